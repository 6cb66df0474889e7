# quorvex.exe and quorvex-codice.exe in <build>/windows, cross-built with
# mingw-w64, for the tests that run them under Wine beside this build; and
# the Wine prefix those tests use, <build>/windows/wine, made once here so
# that its start-up messages stay out of every test.  Without the compiler
# the rest builds as ever and the Windows tests skip.
find_program(QUORVEX_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT QUORVEX_MINGW_CXX)
  message(STATUS "Windows build skipped: it needs x86_64-w64-mingw32-g++-posix (Debian: apt-get install g++-mingw-w64-x86-64)")
  return()
endif()

include(ExternalProject)
ExternalProject_Add(quorvex_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/windows
  CMAKE_ARGS
    --toolchain ${PROJECT_SOURCE_DIR}/cmake/windows/toolchain.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_TESTING=OFF
  INSTALL_COMMAND ""
  # The sub-build tracks its own sources; it is asked every time.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${PROJECT_BINARY_DIR}/windows/quorvex.exe ${PROJECT_BINARY_DIR}/windows/quorvex-codice.exe)

find_program(QUORVEX_WINEBOOT wineboot)
if(QUORVEX_WINEBOOT)
  set(prefisso ${PROJECT_BINARY_DIR}/windows/wine)
  add_custom_command(OUTPUT ${prefisso}/system.reg
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${prefisso} WINEDEBUG=-all ${QUORVEX_WINEBOOT} -i
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${prefisso} WINEDEBUG=-all wineserver -w
    COMMENT "Wine prefix for the Windows tests"
    VERBATIM)
  add_custom_target(quorvex_wine_prefisso ALL DEPENDS ${prefisso}/system.reg)
endif()
