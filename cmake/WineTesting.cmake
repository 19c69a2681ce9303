# Running the cross-built Windows programs under Wine on the Linux build machine: the tests, their discovery and any
# program the build runs go through the crosscompiling emulator, in a Wine prefix inside the
# build folder, headless and quiet.
find_program(WINE_PROGRAM wine REQUIRED)
find_program(WINEBOOT_PROGRAM wineboot REQUIRED)
find_program(WINESERVER_PROGRAM wineserver REQUIRED)

set(CFX_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
# mscoree and mshtml off: a new prefix would otherwise offer to install Mono and Gecko.
set(wine_environment
  WINEPREFIX=${CFX_WINE_PREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" DISPLAY=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${wine_environment} ${WINE_PROGRAM})

# A new prefix prints its setup on standard error even with WINEDEBUG=-all, which would reach the
# tests that compare standard error: make it once, before any test program runs (their discovery
# at build time included).
add_custom_command(
  OUTPUT ${CFX_WINE_PREFIX}/system.reg
  COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} ${WINEBOOT_PROGRAM} -i
  COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} ${WINESERVER_PROGRAM} -w
  COMMENT "Making the Wine prefix for the tests")
add_custom_target(wine_prefix ALL DEPENDS ${CFX_WINE_PREFIX}/system.reg)

# Every test under Wine belongs to one fixture whose cleanup, run after the last of them, waits
# for Wine's server to go, so that a run leaves nothing behind. The build has made the prefix.
add_test(NAME Wine.ServerGone COMMAND ${CMAKE_COMMAND} -E env ${wine_environment}
         ${WINESERVER_PROGRAM} -w)
set_tests_properties(Wine.ServerGone PROPERTIES FIXTURES_CLEANUP wine)
set(CFX_TEST_PROPERTIES FIXTURES_REQUIRED wine)

# GoogleTest built from Debian's sources with the same compiler, as no Windows build is packaged.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
