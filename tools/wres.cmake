add_executable(wres ${CMAKE_CURRENT_LIST_DIR}/wres.cpp)
target_link_libraries(wres PRIVATE installer_classes archive payload framework_core tool_command_line)
set_target_properties(wres PROPERTIES XZ_ENCODER ON)
