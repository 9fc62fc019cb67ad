# Fuzz target of the window-resource reader, with the installer's portable classes registered.
add_fuzzer(fuzz_window_resource ${CMAKE_CURRENT_LIST_DIR}/fuzz_window_resource.cpp)
target_include_directories(fuzz_window_resource PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(fuzz_window_resource PRIVATE payload archive framework_core)
