# The 32-bit tree's Windows tests (scripts/test32 runs them inside scripts/emu32): the i686 Windows
# unit tests and the shipped 32-bit installer end to end, under the 32-bit Wine. Each prefix is made
# fresh once per run by a fixture; the tests run one at a time, with nothing else beside them.
set(WIN32T ${CMAKE_SOURCE_DIR}/build/out/win32t)  # the i686 build of the tests (and of the probe)
set(SHIPPED ${CMAKE_SOURCE_DIR}/build/out/win32/Instala_Vardo_Scan.exe)
set(WINE32 ${CMAKE_SOURCE_DIR}/build/wine32)

# Prefix "wine32" as Wine sets it up; prefix "win98" claims Windows 98, as a compatibility setting
# would, to every program in it.
set(PREFIX_wine32 WINEARCH=win32)
set(PREFIX_win98 WINEARCH=win32 WINEPREFIX=${WINE32}/prefix98 WINE_HOME=${WINE32}/home98)
add_test(NAME wine32_prefix_setup COMMAND ${SCRIPTS}/wine-prefix)
add_test(NAME wine32_prefix_stop COMMAND ${SCRIPTS}/wine-prefix stop)
add_test(NAME win98_prefix_setup COMMAND ${SCRIPTS}/wine-prefix win98)
add_test(NAME win98_prefix_stop COMMAND ${SCRIPTS}/wine-prefix stop)
foreach(prefix wine32 win98)
  set_tests_properties(${prefix}_prefix_setup PROPERTIES FIXTURES_SETUP ${prefix} RUN_SERIAL ON
    ENVIRONMENT "${PREFIX_${prefix}}")
  set_tests_properties(${prefix}_prefix_stop PROPERTIES FIXTURES_CLEANUP ${prefix} RUN_SERIAL ON
    ENVIRONMENT "${PREFIX_${prefix}}")
endforeach()

function(add_wine32_test name prefix)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${prefix} RUN_SERIAL ON
    ENVIRONMENT "${PREFIX_${prefix}};E2E_INSTALLER=${SHIPPED};E2E_PROBE=${WIN32T}/e2e_probe.exe")
endfunction()

foreach(area framework system app)
  add_wine32_test(${area}_wintests wine32 ${SCRIPTS}/wine-run ${WIN32T}/${area}_wintests.exe)
endforeach()
add_wine32_test(e2e_install_shipped wine32 ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_e2e_install.py)
# No DLL planted beside the shipped programs is loaded (the planted DLL and its yardstick built i686).
add_wine32_test(e2e_planted_dlls_shipped wine32 ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_e2e_planted_dlls.py)
# The shipped installer as deployment tools run it: switches, folders, log and exit codes.
add_wine32_test(e2e_deploy_shipped wine32 ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_e2e_deploy.py)
# A solid product's 32-bit installer (the xz decoder's template), packaged and installed silently.
add_wine32_test(e2e_solid_shipped wine32 ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_e2e_solid.py)
add_wine32_test(e2e_install_shipped_win98 win98 ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_e2e_install.py)
set_property(TEST e2e_install_shipped_win98 APPEND PROPERTY ENVIRONMENT E2E_WINDOWS_VERSION=win98)
