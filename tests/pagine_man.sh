#!/bin/sh
# The manual pages: groff and man-db read both without a single warning,
# the pages carry the project's version, and every fixed text that quorvex
# can show (its messages, the prompt, the progress lines) is in its page,
# word for word, so that a changed message cannot leave the page behind.
#   pagine_man.sh SORGENTI VERSIONE
# Exit status 77 (skipped) without groff.
set -u
sorgenti=$1
versione=$2
pagine="$sorgenti/man/quorvex.1 $sorgenti/man/quorvex-codice.1"

if ! command -v groff >/dev/null 2>&1; then
    echo "groff manca (Debian: apt-get install groff-base): pagine non controllate"
    exit 77
fi

errori=0
sbaglia() {
    echo "ERRORE: $*"
    errori=$((errori + 1))
}

for pagina in $pagine; do
    [ -f "$pagina" ] || { sbaglia "$pagina non c'e'"; continue; }
    avvisi=$(groff -man -Tutf8 -ww "$pagina" 2>&1 >/dev/null)
    [ -z "$avvisi" ] || sbaglia "groff -ww su $pagina:
$avvisi"
    if command -v man >/dev/null 2>&1; then
        # man-db adds its own preprocessors and line length.
        avvisi=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$pagina" 2>&1 >/dev/null)
        [ -z "$avvisi" ] || sbaglia "man -l su $pagina:
$avvisi"
    fi
    grep -q "^\.TH .*\"quorvex $versione\"" "$pagina" ||
        sbaglia "$pagina non dice la versione $versione nella riga .TH"
done

# The fixed texts of the run: the messages, the prompt and the final line
# ("Capital ... ." ending the line), and the progress lines up to their
# first number.
testi=$(cat "$sorgenti"/src/run/*.cpp |
    grep -oE '"[A-Z][^"\\]*([.!:]\\n|\\x7f)"?' |
    sed -e 's/^"//' -e 's/\\n"$//' -e 's/ *\\x7f"\{0,1\}$//')
[ -n "$testi" ] || sbaglia "nessun testo trovato nei sorgenti di src/run"
pagina="$sorgenti/man/quorvex.1"
vecchio_ifs=$IFS
IFS='
'
for testo in $testi; do
    grep -qF -- "$testo" "$pagina" || sbaglia "quorvex.1 non riporta \"$testo\""
done
IFS=$vecchio_ifs

[ "$errori" -eq 0 ] || exit 1
echo "pagine controllate: $pagine"
