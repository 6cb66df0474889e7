# The Windows programs on the Windows layer, included by the top level
# after the targets are defined.
set(quorvex_windows ${PROJECT_SOURCE_DIR}/src/pc/windows)

# quorvex.exe starts from the layer's entry point, which takes the
# arguments from the UTF-16 command line.
set_property(TARGET quorvex PROPERTY SOURCES ${quorvex_windows}/avvio.cpp)
target_include_directories(quorvex PRIVATE ${quorvex_windows})

# quorvex-codice.exe: the command's main is called by the layer's entry
# point, and its POSIX calls go through the shim in posix/.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/codice/main.cpp
  PROPERTIES COMPILE_DEFINITIONS main=quorvex_codice_main)
target_sources(quorvex-codice PRIVATE ${quorvex_windows}/avvio_codice.cpp ${quorvex_windows}/posix/posix.cpp)
target_include_directories(quorvex-codice BEFORE PRIVATE ${quorvex_windows}/posix)
target_include_directories(quorvex-codice PRIVATE ${quorvex_windows})

# The tests run under Wine, in a prefix of their own inside this build tree
# and with its messages off; a CMAKE_CROSSCOMPILING_EMULATOR given by the
# caller is kept.
if(BUILD_TESTING)
  find_program(QUORVEX_WINE wine)
  if(QUORVEX_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(QUORVEX_WINE_PREFISSO ${PROJECT_BINARY_DIR}/wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${QUORVEX_WINE_PREFISSO} WINEDEBUG=-all ${QUORVEX_WINE})
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_subdirectory(tests/windows)
  else()
    message(STATUS "Windows tests not built: wine is missing (Debian: apt-get install wine wine64)")
  endif()
endif()
