# The installer window with its real components, driven through its handlers.
add_executable(app_wintests ${CMAKE_CURRENT_LIST_DIR}/app/FinishTest.cpp ${CMAKE_CURRENT_LIST_DIR}/app/ClassTablesTest.cpp
  ${CMAKE_BINARY_DIR}/src/app/Instala_Vardo_Scan.rc)
add_dependencies(app_wintests Instala_Vardo_Scan_window Instala_Vardo_Scan_payload_hash Desinstalar)  # the rc carries them
target_link_libraries(app_wintests PRIVATE Instala_Vardo_Scan_product installer_window gtest)
