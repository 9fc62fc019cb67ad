# Native tests of the installer's portable parts.
include(GoogleTest)
add_executable(app_tests ${CMAKE_CURRENT_LIST_DIR}/app/ProductTest.cpp)
target_link_libraries(app_tests PRIVATE installer_classes GTest::gtest GTest::gtest_main)
set_target_properties(app_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
gtest_discover_tests(app_tests DISCOVERY_MODE PRE_TEST)
