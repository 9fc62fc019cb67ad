# Tests of the class-library layer's portable core (streams, window resources and their text form)
# and of the embedded-file component built on it.
include(GoogleTest)
add_executable(framework_tests
  ${CMAKE_CURRENT_LIST_DIR}/framework/ResourceStreamTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framework/ResourceTextTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framework/ClassBindingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framework/FileSourceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framework/StreamsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framework/PngImageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framework/ThreadsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framework/RuntimeThrowsTest.cpp
)
target_include_directories(framework_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(framework_tests PRIVATE payload framework_core ZLIB::ZLIB GTest::gtest_main)
gtest_discover_tests(framework_tests)

# The reader's memory, measured by an allocator that counts every byte (and can fail on demand); it
# replaces operator new for the whole program, hence a program of its own.
add_executable(framework_memory_tests ${CMAKE_CURRENT_LIST_DIR}/framework/LoadMemoryTest.cpp)
target_include_directories(framework_memory_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(framework_memory_tests PRIVATE framework_core GTest::gtest_main)
gtest_discover_tests(framework_memory_tests)

# The built installer's window resource: its text form round-trips, and the payload entry is laid out
# byte for byte as the loader expects.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME window_resource_built
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_window_resource.py)
set_tests_properties(window_resource_built PROPERTIES ENVIRONMENT WRES=$<TARGET_FILE:wres>)

# wres on the command line.
add_test(NAME wres_cli COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_wres_cli.py)
set_tests_properties(wres_cli PROPERTIES ENVIRONMENT WRES=$<TARGET_FILE:wres>)
