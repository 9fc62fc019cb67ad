# Native tests of the backup archive: format, writer, reader and restore engine.
include(GoogleTest)
add_executable(archive_tests
  ${CMAKE_CURRENT_LIST_DIR}/archive/archive_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/ArchiveFormatTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/FolderAccessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/RestoreEngineTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/archive/RestoreEngineSettingsTest.cpp
)
target_include_directories(archive_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(archive_tests PRIVATE archive GTest::gtest GTest::gtest_main ZLIB::ZLIB)
set_target_properties(archive_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
gtest_discover_tests(archive_tests DISCOVERY_MODE PRE_TEST)
