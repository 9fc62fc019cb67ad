# Tests of the sbk tool, run as a user runs it.
include(GoogleTest)
add_executable(sbk_cli_tests
  ${CMAKE_CURRENT_LIST_DIR}/archive/archive_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/SbkCliTest.cpp
)
target_include_directories(sbk_cli_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(sbk_cli_tests PRIVATE archive GTest::gtest GTest::gtest_main ZLIB::ZLIB)
target_compile_definitions(sbk_cli_tests PRIVATE SBK_PATH="$<TARGET_FILE:sbk>")
add_dependencies(sbk_cli_tests sbk)
set_target_properties(sbk_cli_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
gtest_discover_tests(sbk_cli_tests DISCOVERY_MODE PRE_TEST)

# Product descriptions, as scripts/package and the build read them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME product_description COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_product_description.py)

# scripts/package --sign: each fault of a certificate or its password, and the files that sign.
add_test(NAME package_signing COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_signing.py)

# pejoin, on small programs of both widths (the installer's own join is tested under Wine end to end).
add_test(NAME pejoin COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_pejoin.py)
