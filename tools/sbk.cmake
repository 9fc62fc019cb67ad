# sbk, the backup-archive tool (host and Windows builds).
add_library(tool_command_line STATIC ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp)
add_executable(sbk
  ${CMAKE_CURRENT_LIST_DIR}/sbk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sbk_platform_$<IF:$<BOOL:${WIN32}>,win32,posix>.cpp
)
target_link_libraries(sbk PRIVATE install_record installer_classes archive tool_command_line)
# The tools write the solid form: on Windows they link liblzma's encoder, which the installer does not.
set_target_properties(sbk PROPERTIES XZ_ENCODER ON)
