# Windows tests of the system components, with the helper program they start.
add_executable(system_testchild WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/system/child/TestChild.cpp)
target_link_libraries(system_testchild PRIVATE system)

file(GLOB system_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/system/*.cpp)
add_executable(system_wintests ${system_test_sources})
target_link_libraries(system_wintests PRIVATE system archive gtest advapi32)
add_dependencies(system_wintests system_testchild)
