# Fuzz target of the install record's reader, the uninstaller's input.
add_fuzzer(fuzz_install_record ${CMAKE_CURRENT_LIST_DIR}/fuzz_install_record.cpp)
target_link_libraries(fuzz_install_record PRIVATE install_record archive framework_core)
