# Tests of the block codec, the compressed container, the solid form and the FileData value.
include(GoogleTest)
add_executable(payload_tests
  ${CMAKE_CURRENT_LIST_DIR}/payload/BlockCodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload/CompressStreamTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload/SolidStreamTest.cpp
)
target_link_libraries(payload_tests PRIVATE payload archive GTest::gtest_main)
gtest_discover_tests(payload_tests)

# The reader of a program that links no xz decoder (the blocks template's).
add_executable(payload_blocks_only_tests ${CMAKE_CURRENT_LIST_DIR}/payload/BlocksOnlyReaderTest.cpp)
target_link_libraries(payload_blocks_only_tests PRIVATE payload GTest::gtest_main)
set_target_properties(payload_blocks_only_tests PROPERTIES BLOCKS_ONLY ON)
gtest_discover_tests(payload_blocks_only_tests)
