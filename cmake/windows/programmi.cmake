# The Windows programs on the Windows layer, included by the top level
# after the targets are defined.
set(quorvex_windows ${PROJECT_SOURCE_DIR}/src/pc/windows)

# quorvex.exe starts from the layer's entry point, which takes the
# arguments from the UTF-16 command line.
set_property(TARGET quorvex PROPERTY SOURCES ${quorvex_windows}/avvio.cpp)
target_include_directories(quorvex PRIVATE ${quorvex_windows} ${PROJECT_SOURCE_DIR}/src/pc/comune)

# quorvex-codice.exe: the command's own sources, with its system calls
# made of Win32 and the C runtime instead of POSIX's, and the system's
# SHA-256 (BCrypt).
list(FILTER codice_sources EXCLUDE REGEX "/sistema_posix\\.cpp$")
set_property(TARGET quorvex-codice PROPERTY SOURCES ${codice_sources} ${quorvex_windows}/sistema_codice.cpp
  ${quorvex_windows}/impronta_codice.cpp)
target_link_libraries(quorvex-codice PRIVATE bcrypt)
target_include_directories(quorvex-codice PRIVATE ${quorvex_windows} ${PROJECT_SOURCE_DIR}/src/quorvex-codice
  ${PROJECT_SOURCE_DIR}/src/pc/comune)

# Both programs carry the application manifest (long paths, the Windows
# versions they are written for), compiled by windres as a resource.
enable_language(RC)
set(quorvex_manifesto ${PROJECT_SOURCE_DIR}/cmake/windows/programmi.manifest)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/manifesto.rc.in ${PROJECT_BINARY_DIR}/manifesto.rc @ONLY)
set_property(SOURCE ${PROJECT_BINARY_DIR}/manifesto.rc APPEND PROPERTY OBJECT_DEPENDS ${quorvex_manifesto})
target_sources(quorvex PRIVATE ${PROJECT_BINARY_DIR}/manifesto.rc)
target_sources(quorvex-codice PRIVATE ${PROJECT_BINARY_DIR}/manifesto.rc)

# The tests run under Wine, in a prefix of their own inside this build tree
# and with its messages off; a CMAKE_CROSSCOMPILING_EMULATOR given by the
# caller is kept.
if(BUILD_TESTING)
  find_program(QUORVEX_WINE wine)
  if(QUORVEX_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(QUORVEX_WINE_PREFISSO ${PROJECT_BINARY_DIR}/wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR
      sh ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh esegui ${QUORVEX_WINE_PREFISSO})
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_subdirectory(tests/windows)
  else()
    message(STATUS "Windows tests not built: wine is missing (Debian: apt-get install wine wine64)")
  endif()
endif()

# ---- The zip --------------------------------------------------------------
# cpack -G ZIP, run in the build tree, packs both programs, the manual
# pages set as text, the Italian LEGGIMI and the licence, in one folder.
# quorvex's page is written for Windows (cmake/windows/quorvex.1), with the
# code's form taken from the Linux page.
find_program(QUORVEX_GROFF groff)
set(testi)
set(testo_cmake ${PROJECT_SOURCE_DIR}/cmake/windows/testo.cmake)
foreach(pagina quorvex quorvex-codice)
  if(pagina STREQUAL quorvex)
    set(sorgente ${PROJECT_SOURCE_DIR}/cmake/windows/quorvex.1)
  else()
    set(sorgente ${PROJECT_SOURCE_DIR}/man/${pagina}.1)
  endif()
  if(QUORVEX_GROFF)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${pagina}.txt
      COMMAND ${CMAKE_COMMAND} -DGROFF=${QUORVEX_GROFF} -DINGRESSO=${sorgente}
        -DPAGINA_LINUX=${PROJECT_SOURCE_DIR}/man/${pagina}.1
        -DUSCITA=${PROJECT_BINARY_DIR}/${pagina}.txt -P ${testo_cmake}
      DEPENDS ${sorgente} ${PROJECT_SOURCE_DIR}/man/${pagina}.1 ${testo_cmake}
      COMMENT "Manual page ${pagina} as text"
      VERBATIM)
    list(APPEND testi ${PROJECT_BINARY_DIR}/${pagina}.txt)
  else()
    message(WARNING "The zip lacks the manual: groff is missing (Debian: apt-get install groff-base)")
  endif()
endforeach()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/LEGGIMI.txt
  COMMAND ${CMAKE_COMMAND} -DINGRESSO=${PROJECT_SOURCE_DIR}/cmake/windows/LEGGIMI.txt
    -DUSCITA=${PROJECT_BINARY_DIR}/LEGGIMI.txt -P ${testo_cmake}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/windows/LEGGIMI.txt ${testo_cmake}
  VERBATIM)
# The licence, plain ASCII: CR LF lines and no byte order mark.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -DINGRESSO=${PROJECT_SOURCE_DIR}/LICENSE -DBOM=OFF
    -DUSCITA=${PROJECT_BINARY_DIR}/LICENSE.txt -P ${testo_cmake}
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${testo_cmake}
  VERBATIM)
list(APPEND testi ${PROJECT_BINARY_DIR}/LEGGIMI.txt ${PROJECT_BINARY_DIR}/LICENSE.txt)
add_custom_target(quorvex_testi ALL DEPENDS ${testi})

install(TARGETS quorvex quorvex-codice RUNTIME DESTINATION .)
install(FILES ${testi} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvex)
set(CPACK_PACKAGE_VENDOR "Quorvex")
set(CPACK_PACKAGE_FILE_NAME quorvex-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
