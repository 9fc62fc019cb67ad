# Fuzz target of the install record's reader, the uninstaller's input.
add_fuzzer(fuzz_install_record ${CMAKE_CURRENT_LIST_DIR}/fuzz_install_record.cpp)
target_link_libraries(fuzz_install_record PRIVATE install_record archive framework_core)
# Fuzz target of the shortcut reader: the bytes of the file at a recorded shortcut, and what its size claims.
add_fuzzer(fuzz_shortcut_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_shortcut_file.cpp)
target_include_directories(fuzz_shortcut_file PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(fuzz_shortcut_file PRIVATE install_record archive framework_core)
