#!/bin/sh
# The zip: made from this build tree with cpack -G ZIP, unpacked into a
# scratch folder, its texts checked (UTF-8 with a byte order mark, CR LF
# lines, the manual's own words: written for Windows, and naming every
# message the Linux page names), the licence (the project's, CR LF, plain
# ASCII), and both programs run from there under Wine on the shipped
# sample.
#   pacchetto_zip.sh CMAKE CPACK BUILD SORGENTI VERSIONE WINEPREFIX
set -u
cmake=$1
cpack=$2
build=$3
sorgenti=$4
versione=$5
export WINEPREFIX="$6" WINEDEBUG=-all

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
errori=0
sbaglia() {
    echo "ERRORE: $*"
    errori=$((errori + 1))
}

( cd "$build" && "$cpack" -G ZIP -B "$scratch/pacchetto" ) >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log"; exit 1; }
zip="$scratch/pacchetto/quorvex-$versione-win64.zip"
[ -f "$zip" ] || { echo "ERRORE: $zip non c'e'"; ls "$scratch/pacchetto"; exit 1; }
( cd "$scratch" && "$cmake" -E tar xf "$zip" ) || { echo "ERRORE: lo zip non si apre"; exit 1; }
d="$scratch/quorvex-$versione-win64"

elenco=$(cd "$d" && ls | sort | tr '\n' ' ')
[ "$elenco" = "LEGGIMI.txt LICENSE.txt quorvex-codice.exe quorvex-codice.txt quorvex.exe quorvex.txt " ] \
    || sbaglia "nello zip: $elenco"

for testo in LEGGIMI.txt quorvex.txt quorvex-codice.txt; do
    f="$d/$testo"
    [ -f "$f" ] || continue
    [ "$(head -c 3 "$f" | od -An -tx1 | tr -d ' \n')" = efbbbf ] || sbaglia "$testo: senza BOM"
    righe=$(wc -l <"$f")
    crlf=$(grep -c "$(printf '\r')\$" "$f")
    [ "$righe" -gt 10 ] && [ "$righe" = "$crlf" ] || sbaglia "$testo: $crlf righe CR LF su $righe"
    if grep -q "$(printf '\033')" "$f"; then sbaglia "$testo: sequenze di escape"; fi
done
grep -q "QUORVEX(1)" "$d/quorvex.txt" || sbaglia "quorvex.txt: non e' il manuale"
grep -q "Non riesco a leggere il primo file." "$d/quorvex.txt" || sbaglia "quorvex.txt: manca un messaggio"

# The manual of the Windows program: no promise of the Linux build's, and
# what a Windows user needs.
manuale=$(tr -d '\r' <"$d/quorvex.txt" | tr -s ' \n' ' ')
for linux in /dev/tty SIGHUP "130 per Ctrl" "Mi sospende" "(fg)" COLORTERM "printf "; do
    case "$manuale" in *"$linux"*) sbaglia "quorvex.txt promette quel che fa Linux: $linux" ;; esac
done
for windows in "-1073741510" "%errorlevel%" "if errorlevel 1" "Blocco note" "UTF-8 con BOM" \
    "CON LE REDIREZIONI" "IL CODICE DI CORREZIONE" "fc /b"; do
    case "$manuale" in *"$windows"*) ;; *) sbaglia "quorvex.txt non dice: $windows" ;; esac
done
# Every message the Linux page lists, the Windows one lists too.
awk '/^\.SH DIAGNOSTICA/ { d = 1; next } /^\.SH/ { d = 0 }
     d && /^\.B / { sub(/^\.B +/, ""); gsub(/\\-/, "-"); gsub(/^"|"$/, ""); print }' \
    "$sorgenti/man/quorvex.1" | tr -s ' ' >"$scratch/messaggi.txt"  # blanks squeezed as in $manuale
[ -s "$scratch/messaggi.txt" ] || sbaglia "nessun messaggio nella pagina di Linux"
while IFS= read -r messaggio; do
    case "$manuale" in *"$messaggio"*) ;; *) sbaglia "quorvex.txt: manca il messaggio $messaggio" ;; esac
done <"$scratch/messaggi.txt"

# The licence: the project's, as Notepad shows it.
if [ -f "$d/LICENSE.txt" ]; then
    [ "$(tr -d '\r' <"$d/LICENSE.txt")" = "$(cat "$sorgenti/LICENSE")" ] || sbaglia "LICENSE.txt non e' LICENSE"
    righe=$(wc -l <"$d/LICENSE.txt")
    crlf=$(grep -c "$(printf '\r')\$" "$d/LICENSE.txt")
    [ "$righe" -gt 5 ] && [ "$righe" = "$crlf" ] || sbaglia "LICENSE.txt: $crlf righe CR LF su $righe"
    LC_ALL=C grep -q '[^ -~'"$(printf '\r')"']' "$d/LICENSE.txt" && sbaglia "LICENSE.txt: non e' ASCII"
    grep -q "MIT License" "$d/LICENSE.txt" || sbaglia "LICENSE.txt: non e' la licenza MIT"
fi
grep -q "QUORVEX-CODICE(1)" "$d/quorvex-codice.txt" || sbaglia "quorvex-codice.txt: non e' il manuale"
grep -q "Quorvex per Windows" "$d/LEGGIMI.txt" || sbaglia "LEGGIMI.txt: non e' il LEGGIMI"

cp "$sorgenti/sample/INGRESSO.DAT" "$sorgenti/sample/CODICE.TXT" "$scratch/"
cd "$scratch" || exit 1
timeout 60 wine "$d/quorvex.exe" INGRESSO.DAT USCITA.DAT CODICE.TXT </dev/null >uscita.txt 2>errori.txt
stato=$?
[ "$stato" = 0 ] || sbaglia "quorvex.exe: stato $stato: $(cat errori.txt)"
cmp -s USCITA.DAT "$sorgenti/sample/CORRETTO.DAT" || sbaglia "quorvex.exe: USCITA.DAT non e' CORRETTO.DAT"
timeout 60 wine "$d/quorvex-codice.exe" --version </dev/null >versione.txt 2>&1
[ "$(cat versione.txt)" = "quorvex-codice $versione" ] || sbaglia "quorvex-codice.exe --version: $(cat versione.txt)"

[ "$errori" = 0 ] && echo "zip in ordine: $elenco"
[ "$errori" = 0 ]
