# Tests of the block codec, the compressed container, the solid form and the FileData value.
include(GoogleTest)
add_executable(payload_tests
  ${CMAKE_CURRENT_LIST_DIR}/payload/BlockCodecTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload/CompressStreamTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload/SolidStreamTest.cpp
)
target_link_libraries(payload_tests PRIVATE payload archive GTest::gtest_main)
gtest_discover_tests(payload_tests)
