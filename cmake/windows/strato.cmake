# The PC layer on the Win32 console and file calls.  quorvex.exe's entry
# point (avvio.cpp) and quorvex-codice.exe's system calls and SHA-256
# (sistema_codice.cpp, impronta_codice.cpp) belong to the programs, not to
# the layer.
file(GLOB pc_windows_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/pc/windows/*.cpp)
list(FILTER pc_windows_sources EXCLUDE REGEX "/(avvio|sistema_codice|impronta_codice)\\.cpp$")
add_library(pc_windows STATIC ${pc_windows_sources} ${pc_comune_sources})
# Its folder gives pc.h the layer's limiti.h.
target_include_directories(pc_windows PUBLIC ${PROJECT_SOURCE_DIR}/src/pc ${PROJECT_SOURCE_DIR}/src/pc/windows
  PRIVATE ${PROJECT_SOURCE_DIR}/src/pc/comune)
set(quorvex_pc pc_windows)
