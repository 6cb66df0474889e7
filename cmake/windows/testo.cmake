# A text file as Windows users read it: UTF-8 with its byte order mark,
# which older Notepads need to tell it from the ANSI code page, and lines
# ending in CR LF.  A manual page is first set as plain text by groff.
#   cmake -DINGRESSO=... -DUSCITA=... [-DGROFF=...] -P testo.cmake
if(GROFF)
  # -P-c -P-b -P-u: no colours, no overstruck bold or underline.
  execute_process(COMMAND ${GROFF} -man -Tutf8 -P-c -P-b -P-u ${INGRESSO}
    OUTPUT_VARIABLE testo ERROR_VARIABLE avvisi RESULT_VARIABLE esito)
  if(NOT esito EQUAL 0)
    message(FATAL_ERROR "groff on ${INGRESSO}: ${avvisi}")
  endif()
else()
  file(READ ${INGRESSO} testo)
endif()
string(REPLACE "\r\n" "\n" testo "${testo}")
string(REPLACE "\n" "\r\n" testo "${testo}")
string(ASCII 239 187 191 bom)
file(WRITE ${USCITA} "${bom}${testo}")
