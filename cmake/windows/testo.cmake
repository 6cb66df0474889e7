# A text file as Windows users read it: lines ending in CR LF and, unless
# -DBOM=OFF (a plain ASCII file needs none), UTF-8 with its byte order
# mark, which older Notepads need to tell it from the ANSI code page.  A
# manual page is first set as plain text by groff; in it, a line
#   .\" dalla pagina di Linux: TITLE
# stands for the section TITLE of the Linux page named by -DPAGINA_LINUX=,
# taken whole up to the next section, so that what both pages say alike
# is written once.
#   cmake -DINGRESSO=... -DUSCITA=... [-DGROFF=...] [-DPAGINA_LINUX=...] [-DBOM=OFF] -P testo.cmake
file(READ ${INGRESSO} testo)
if(PAGINA_LINUX)
  file(READ ${PAGINA_LINUX} linux)
  string(REGEX MATCHALL "\n\\.\\\\\" dalla pagina di Linux: [^\n]*" segni "${testo}")
  foreach(segno IN LISTS segni)
    string(REGEX REPLACE "^.*: " "" titolo "${segno}")
    set(intestazione "\n.SH \"${titolo}\"\n")
    string(FIND "${linux}" "${intestazione}" inizio)
    if(inizio LESS 0)
      message(FATAL_ERROR "${PAGINA_LINUX} has no section ${titolo}, which ${INGRESSO} takes from it")
    endif()
    string(LENGTH "${intestazione}" lunghezza)
    math(EXPR corpo "${inizio} + ${lunghezza}")
    string(SUBSTRING "${linux}" ${corpo} -1 resto)
    string(FIND "${resto}" "\n.SH " fine)
    if(fine GREATER_EQUAL 0)
      string(SUBSTRING "${resto}" 0 ${fine} resto)
    endif()
    string(REPLACE "${segno}" "${intestazione}${resto}" testo "${testo}")
  endforeach()
endif()
if(GROFF)
  set(sorgente ${USCITA}.roff)
  file(WRITE ${sorgente} "${testo}")
  # -P-c -P-b -P-u: no colours, no overstruck bold or underline.
  execute_process(COMMAND ${GROFF} -man -Tutf8 -P-c -P-b -P-u ${sorgente}
    OUTPUT_VARIABLE testo ERROR_VARIABLE avvisi RESULT_VARIABLE esito)
  file(REMOVE ${sorgente})
  if(NOT esito EQUAL 0)
    message(FATAL_ERROR "groff on ${INGRESSO}: ${avvisi}")
  endif()
endif()
string(REPLACE "\r\n" "\n" testo "${testo}")
string(REPLACE "\n" "\r\n" testo "${testo}")
if(DEFINED BOM AND NOT BOM)
  file(WRITE ${USCITA} "${testo}")
else()
  string(ASCII 239 187 191 bom)
  file(WRITE ${USCITA} "${bom}${testo}")
endif()
