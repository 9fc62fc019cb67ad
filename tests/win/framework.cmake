# The Win32 half of the class-library layer: controls drawn into a bitmap, timers, the registry; the
# threads of the portable core, which are the system's own here; and the standard library's faults as
# the shipped programs raise them.
add_executable(framework_wintests ${CMAKE_CURRENT_LIST_DIR}/framework/ControlsTest.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/framework/ThreadsTest.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/framework/RuntimeThrowsTest.cpp)
target_link_libraries(framework_wintests PRIVATE runtime_throws framework_win gtest)
