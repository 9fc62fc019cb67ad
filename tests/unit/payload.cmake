# Tests of the block codec, the compressed container and the FileData value.
include(GoogleTest)
add_executable(payload_tests
  ${CMAKE_CURRENT_LIST_DIR}/payload/BlockCodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload/CompressStreamTest.cpp
)
target_link_libraries(payload_tests PRIVATE payload GTest::gtest_main)
gtest_discover_tests(payload_tests)
