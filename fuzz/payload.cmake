# Fuzz targets of the block codec and the compressed container (seed corpora in corpus/<target>/).
foreach(target fuzz_decompress_block fuzz_decompress_container fuzz_codec_roundtrip)
  add_fuzzer(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
  target_link_libraries(${target} PRIVATE payload framework_core)
  # The step-by-step model of the codec that the unit tests use as their oracle.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/payload)
endforeach()
# The solid form's reader (liblzma's decoder on its own thread).
add_fuzzer(fuzz_solid_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_solid_reader.cpp)
target_link_libraries(fuzz_solid_reader PRIVATE payload framework_core)
