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
