# The Win32 half of the class-library layer: controls drawn into a bitmap, timers, the registry.
add_executable(framework_wintests ${CMAKE_CURRENT_LIST_DIR}/framework/ControlsTest.cpp)
target_link_libraries(framework_wintests PRIVATE framework_win gtest)
