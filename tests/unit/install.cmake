# Native tests of the install record and of the removal of an install.
include(GoogleTest)
add_executable(install_tests
  ${CMAKE_CURRENT_LIST_DIR}/install/InstallRecordTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install/UninstallTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install/Sha256Test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install/InstallTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install/InstallSessionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install/InstallArgumentsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install/InstallScopeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install/ProductCheckTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/archive_support.cpp
)
target_include_directories(install_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/archive ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(install_tests PRIVATE install_record GTest::gtest GTest::gtest_main ZLIB::ZLIB)
set_target_properties(install_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
gtest_discover_tests(install_tests DISCOVERY_MODE PRE_TEST)
