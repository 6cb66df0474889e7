# QUORVEX.COM, its test build QVXPROVA.COM and the test's helpers, in
# <build>/dos, when clang and ld.lld are at hand; without them the rest of
# the project builds as ever and the DOS test skips.
find_program(QUORVEX_DOS_CLANGXX NAMES clang++ clang++-14)
find_program(QUORVEX_DOS_LLD NAMES ld.lld ld.lld-14)
if(NOT QUORVEX_DOS_CLANGXX OR NOT QUORVEX_DOS_LLD)
  message(STATUS "DOS build skipped: it needs clang and ld.lld (Debian: apt-get install clang lld)")
  return()
endif()

include(ExternalProject)
ExternalProject_Add(quorvex_dos
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/dos
  BINARY_DIR ${PROJECT_BINARY_DIR}/dos
  CMAKE_ARGS
    --toolchain ${PROJECT_SOURCE_DIR}/cmake/dos/toolchain.cmake
    -DQUORVEX_RADICE=${PROJECT_SOURCE_DIR}
    -DQUORVEX_VERSIONE=${PROJECT_VERSION}
  INSTALL_COMMAND ""
  # The sub-build tracks its own sources; it is asked every time.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${PROJECT_BINARY_DIR}/dos/QUORVEX.COM ${PROJECT_BINARY_DIR}/dos/QVXPROVA.COM
    ${PROJECT_BINARY_DIR}/dos/QVXCTRLC.COM
    ${PROJECT_BINARY_DIR}/dos/INFILA.COM ${PROJECT_BINARY_DIR}/dos/VUOTO.COM
    ${PROJECT_BINARY_DIR}/dos/LANCIA.COM ${PROJECT_BINARY_DIR}/dos/GUARDA.COM)
