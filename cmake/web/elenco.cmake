# servizio.js with the list of the page's own files put in: each file's
# name and revision (the SHA-256 of its bytes), and the version of the
# whole list, so that a deploy that changes any file changes the service
# worker too, and the browser installs it.
#
#   cmake -DCARTELLA=DIR -DFILE=a,b,... -DSORGENTE=src/pc/web/servizio.js -DUSCITA=DIR/servizio.js -P elenco.cmake
foreach(v CARTELLA FILE SORGENTE USCITA)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "elenco.cmake needs -D${v}=...")
  endif()
endforeach()
string(REPLACE "," ";" nomi "${FILE}")
set(voci "")
foreach(nome IN LISTS nomi)
  file(SHA256 "${CARTELLA}/${nome}" revisione)
  string(APPEND voci "  ['${nome}', '${revisione}'],\n")
endforeach()
string(SHA256 versione "${voci}")
string(SUBSTRING "${versione}" 0 16 versione)
file(READ "${SORGENTE}" testo)
foreach(segno "const VERSIONE = '';" "const PAGINA = [];")
  string(FIND "${testo}" "${segno}" dove)
  if(dove LESS 0)
    message(FATAL_ERROR "${SORGENTE} has no line \"${segno}\" to fill in")
  endif()
endforeach()
string(REPLACE "const VERSIONE = '';" "const VERSIONE = '${versione}';" testo "${testo}")
string(REPLACE "const PAGINA = [];" "const PAGINA = [\n${voci}];" testo "${testo}")
file(WRITE "${USCITA}.nuovo" "${testo}")
file(RENAME "${USCITA}.nuovo" "${USCITA}")
