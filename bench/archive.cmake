# The floor program of the archive benchmark (bench/archive_extract.sh).
add_executable(archive_floor ${CMAKE_CURRENT_LIST_DIR}/archive_floor.cpp)
target_link_libraries(archive_floor PRIVATE archive framework_core ZLIB::ZLIB)
