# Fuzz target of the backup archive's restore engine (stream mode, into a fenced folder).
add_fuzzer(fuzz_restore_stream ${CMAKE_CURRENT_LIST_DIR}/fuzz_restore_stream.cpp)
target_include_directories(fuzz_restore_stream PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(fuzz_restore_stream PRIVATE archive framework_core ZLIB::ZLIB)
# Fuzz target of the strict archive reader (an archive held in a stream, as an install reads its payload).
add_fuzzer(fuzz_archive_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive_reader.cpp)
target_link_libraries(fuzz_archive_reader PRIVATE archive framework_core ZLIB::ZLIB)
