# The installer window with its real components, driven through its handlers. The test program
# carries the demo product's resources, as the demo's installer does.
set(DEMO_WORK ${CMAKE_BINARY_DIR}/src/app/demo)
set(UNINSTALLER_VALUE ${CMAKE_BINARY_DIR}/src/app/Desinstalar.blocks.value)  # as the demo's template carries it
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/app_wintests.rc CONTENT
"T_FINSTALL RCDATA \"${DEMO_WORK}/T_FINSTALL.bin\"
PAYLOAD_SHA256 RCDATA \"${DEMO_WORK}/payload.sha256\"
PRODUCT RCDATA \"${DEMO_WORK}/product.txt\"
UNINSTALLER RCDATA \"${UNINSTALLER_VALUE}\"
")
add_executable(app_wintests ${CMAKE_CURRENT_LIST_DIR}/app/FinishTest.cpp ${CMAKE_CURRENT_LIST_DIR}/app/ClassTablesTest.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/app_wintests.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/app_wintests.rc PROPERTIES
  OBJECT_DEPENDS "${DEMO_WORK}/T_FINSTALL.bin;${DEMO_WORK}/payload.sha256;${DEMO_WORK}/product.txt;${UNINSTALLER_VALUE}")
add_dependencies(app_wintests Instala_Vardo_Scan Desinstalar)
target_link_libraries(app_wintests PRIVATE installer_window gtest)
