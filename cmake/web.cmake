# The web page, in <build>/web (or QUORVEX_WEB_CARTELLA), when Emscripten is
# at hand; without it the rest of the project builds as ever and the web
# test skips.  Emscripten's own CMake toolchain is found beside emcc.
find_program(QUORVEX_EMCC emcc)
set(QUORVEX_WEB_CARTELLA ${PROJECT_BINARY_DIR}/web CACHE PATH "Where the web page's folder goes")
# Asked for alone (the web preset), the page must be built or fail.
if(QUORVEX_SOLO_WEB)
  set(quorvex_web_mancanza FATAL_ERROR)
else()
  set(quorvex_web_mancanza STATUS)
endif()
if(NOT QUORVEX_EMCC)
  message(${quorvex_web_mancanza} "Web build skipped: it needs Emscripten (Debian: apt-get install emscripten)")
  return()
endif()
if(NOT EXISTS /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)
  message(${quorvex_web_mancanza} "Web build skipped: the page ships DejaVu Sans Mono (Debian: apt-get install fonts-dejavu-core)")
  return()
endif()
file(REAL_PATH ${QUORVEX_EMCC} quorvex_emcc_vero)
get_filename_component(quorvex_emscripten ${quorvex_emcc_vero} DIRECTORY)
set(quorvex_web_toolchain ${quorvex_emscripten}/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${quorvex_web_toolchain})
  message(${quorvex_web_mancanza} "Web build skipped: no ${quorvex_web_toolchain} beside emcc")
  return()
endif()

# Debian's emcc finds its acorn only through NODE_PATH when node is not
# Debian's own.
set(quorvex_web_ambiente ${CMAKE_COMMAND} -E env)
if(EXISTS /usr/share/nodejs/acorn)
  if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
    list(APPEND quorvex_web_ambiente "NODE_PATH=$ENV{NODE_PATH}:/usr/share/nodejs")
  else()
    list(APPEND quorvex_web_ambiente NODE_PATH=/usr/share/nodejs)
  endif()
endif()

include(ExternalProject)
ExternalProject_Add(quorvex_web
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/web
  BINARY_DIR ${PROJECT_BINARY_DIR}/web-cmake
  CONFIGURE_COMMAND ${quorvex_web_ambiente} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR>
    --toolchain ${quorvex_web_toolchain}
    -DQUORVEX_RADICE=${PROJECT_SOURCE_DIR}
    -DQUORVEX_VERSIONE=${PROJECT_VERSION}
    -DQUORVEX_WEB_CARTELLA=${QUORVEX_WEB_CARTELLA}
    -DQUORVEX_WEB_HASH_WASM=${PROJECT_BINARY_DIR}/npm/node_modules/hash-wasm
  BUILD_COMMAND ${quorvex_web_ambiente} ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ""
  # The sub-build tracks its own sources; it is asked every time.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QUORVEX_WEB_CARTELLA}/index.html ${QUORVEX_WEB_CARTELLA}/quorvex.wasm)

# The browser tests drive Firefox through puppeteer-core, from npm, put in
# <build>/npm when it is missing (it downloads no browser).  Without npm,
# or without a network, the build goes on and the Firefox test says what
# is missing.
find_program(QUORVEX_NPM npm)
if(QUORVEX_NPM)
  set(quorvex_npm_cartella ${PROJECT_BINARY_DIR}/npm)
  add_custom_command(OUTPUT ${quorvex_npm_cartella}/node_modules/puppeteer-core/package.json
    COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvex_npm_cartella}
    COMMAND sh -c "'${QUORVEX_NPM}' install --prefix '${quorvex_npm_cartella}' --no-audit --no-fund --silent --fetch-retries=1 --fetch-timeout=30000 puppeteer-core@26 || echo 'npm could not install puppeteer-core: the Firefox test will say so'"
    VERBATIM)
  add_custom_target(quorvex_npm ALL DEPENDS ${quorvex_npm_cartella}/node_modules/puppeteer-core/package.json)
endif()

# The page's SHA-256 (hash-wasm, from npm) goes into the same folder before
# the page is built, after puppeteer-core (one npm at a time in a folder).
# Without it the page is built all the same, and says it makes no digests.
if(QUORVEX_NPM)
  add_custom_command(OUTPUT ${quorvex_npm_cartella}/node_modules/hash-wasm/package.json
    COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvex_npm_cartella}
    COMMAND sh -c "'${QUORVEX_NPM}' install --prefix '${quorvex_npm_cartella}' --no-audit --no-fund --silent --fetch-retries=1 --fetch-timeout=30000 hash-wasm@4 || echo 'npm could not install hash-wasm: the web page will make no digests'"
    DEPENDS ${quorvex_npm_cartella}/node_modules/puppeteer-core/package.json
    VERBATIM)
  add_custom_target(quorvex_npm_impronte DEPENDS ${quorvex_npm_cartella}/node_modules/hash-wasm/package.json)
  add_dependencies(quorvex_web quorvex_npm_impronte)
endif()
