# The Win32 half of the class-library layer: controls drawn into a bitmap, timers, the registry; and
# the threads of the portable core, which are the system's own here.
add_executable(framework_wintests ${CMAKE_CURRENT_LIST_DIR}/framework/ControlsTest.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/framework/ThreadsTest.cpp)
target_link_libraries(framework_wintests PRIVATE framework_win gtest)
