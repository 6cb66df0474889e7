#!/bin/sh
# The Debian package: made from this build tree with the project's CPack
# settings, checked by lintian, unpacked into a scratch root with dpkg -x,
# and both commands run from there, on the shipped sample as well as with
# --version.
#   pacchetto_deb.sh CMAKE CPACK BUILD SORGENTI VERSIONE
# Exit status 77 (skipped) without dpkg-deb or cpack, and without lintian
# once everything else has passed.
set -u
cmake=$1
cpack=$2
build=$3
sorgenti=$4
versione=$5

for comando in dpkg dpkg-deb timeout; do
    if ! command -v "$comando" >/dev/null 2>&1; then
        echo "$comando manca: pacchetto non provato"
        exit 77
    fi
done
if ! [ -x "$cpack" ]; then
    echo "cpack manca ($cpack): pacchetto non provato"
    exit 77
fi

scratch=$(mktemp -d)
# Every install writes the tree's install_manifest.txt; the one a user's
# own install left there is put back, so it still lists what to remove.
manifesto="$build/install_manifest.txt"
[ -f "$manifesto" ] && cp -p "$manifesto" "$scratch/manifesto"
rimetti() {
    if [ -f "$scratch/manifesto" ]; then cp -p "$scratch/manifesto" "$manifesto"; else rm -f "$manifesto"; fi
    rm -rf "$scratch"
}
trap rimetti EXIT
errori=0
sbaglia() {
    echo "ERRORE: $*"
    errori=$((errori + 1))
}
esci() {
    sbaglia "$@"
    exit 1
}

# cpack by itself first runs the build tree's preinstall target, which
# builds everything: inside ctest that would race with the tests that are
# running the binaries.  So the tree's own install rules put the files into
# a staging root, as cpack would (prefix /usr, stripped), and cpack packs
# that root with everything else as configured.
timeout 60 "$cmake" --install "$build" --prefix "$scratch/stadio/usr" --strip \
    >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; esci "cmake --install"; }
timeout 120 "$cpack" -G DEB -B "$scratch/pacchetto" --config "$build/CPackConfig.cmake" \
    -D CPACK_INSTALL_CMAKE_PROJECTS= -D "CPACK_INSTALLED_DIRECTORIES=$scratch/stadio;." \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; esci "cpack -G DEB"; }

architettura=$(dpkg --print-architecture)
# The first Debian revision of the upstream version.
versione_deb="$versione-1"
deb="$scratch/pacchetto/quorvex_${versione_deb}_${architettura}.deb"
[ -f "$deb" ] || { ls -l "$scratch/pacchetto"; esci "manca $(basename "$deb")"; }

# The control fields a package manager reads.
campo() { dpkg-deb -f "$deb" "$1"; }
[ "$(campo Package)" = quorvex ] || sbaglia "Package: $(campo Package)"
[ "$(campo Version)" = "$versione_deb" ] || sbaglia "Version: $(campo Version), non $versione_deb"
[ "$(campo Architecture)" = "$architettura" ] || sbaglia "Architecture: $(campo Architecture)"
# A plain example address of the project, nothing of any machine in it.
campo Maintainer | grep -Eqx 'Quorvex <quorvex@example\.org>' ||
    sbaglia "Maintainer non e' l'indirizzo del progetto: $(campo Maintainer)"
campo Depends | grep -q 'libc6' || sbaglia "Depends senza libc6: $(campo Depends)"
campo Depends | grep -q 'libstdc++6' || sbaglia "Depends senza libstdc++6: $(campo Depends)"
# quorvex-codice's SHA-256 is OpenSSL's libcrypto, which libssl3 ships.
campo Depends | grep -q 'libssl3' || sbaglia "Depends senza libssl3 (libcrypto): $(campo Depends)"
[ -n "$(campo Description)" ] || sbaglia "Description vuota"

# Exactly the two commands, their two pages compressed, the copyright, the
# Debian changelog and the sample the pages' examples use, under /usr.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$scratch/contenuto"
esempi=./usr/share/doc/quorvex/examples
printf '%s\n' ./usr/bin/quorvex ./usr/bin/quorvex-codice \
    ./usr/share/man/man1/quorvex-codice.1.gz ./usr/share/man/man1/quorvex.1.gz \
    ./usr/share/doc/quorvex/copyright ./usr/share/doc/quorvex/changelog.Debian.gz \
    $esempi/INGRESSO.DAT $esempi/CODICE.TXT $esempi/CODICE.TXT.sha256 $esempi/CORRETTO.DAT \
    | sort >"$scratch/atteso"
diff "$scratch/atteso" "$scratch/contenuto" >/dev/null ||
    sbaglia "contenuto del pacchetto:
$(diff "$scratch/atteso" "$scratch/contenuto")"

radice="$scratch/radice"
dpkg -x "$deb" "$radice" || esci "dpkg -x"
# The changelog names this very version, and is gzip's without a name or
# a time stamp in its header (bytes 4-7 are the time).
doc="$radice/usr/share/doc/quorvex"
gzip -dc "$doc/changelog.Debian.gz" 2>/dev/null | head -n 1 | grep -q "^quorvex ($versione_deb) " ||
    sbaglia "changelog.Debian.gz non comincia con quorvex ($versione_deb)"
for compresso in "$doc/changelog.Debian.gz" "$radice"/usr/share/man/man1/*.gz; do
    [ "$(od -An -tx1 -j3 -N5 "$compresso" | tr -d ' ')" = 0000000000 ] ||
        sbaglia "$(basename "$compresso"): nome o data nell'intestazione gzip"
done
bin="$radice/usr/bin"

uscita=$(timeout 10 "$bin/quorvex" --version </dev/null 2>&1)
[ "$uscita" = "quorvex $versione" ] || sbaglia "quorvex --version: \"$uscita\""
uscita=$(timeout 10 "$bin/quorvex-codice" --version </dev/null 2>&1)
[ "$uscita" = "quorvex-codice $versione" ] || sbaglia "quorvex-codice --version: \"$uscita\""
timeout 10 "$bin/quorvex-codice" --help </dev/null 2>&1 | head -n 1 | grep -q '^Uso: quorvex-codice crea' ||
    sbaglia "quorvex-codice --help non comincia con l'uso"

# The pages' examples, on the packaged sample: the packaged crea makes the
# code the package ships, the packaged quorvex applies it and gives the
# corrected file, elenca finds every pair applied.  setsid takes away the
# controlling terminal, so quorvex draws nowhere and reads no key: the run
# needs no one.
campione="$radice/usr/share/doc/quorvex/examples"
for f in INGRESSO.DAT CODICE.TXT CODICE.TXT.sha256 CORRETTO.DAT; do
    cmp -s "$campione/$f" "$sorgenti/sample/$f" || sbaglia "esempio $f diverso da sample/$f"
done
if command -v setsid >/dev/null 2>&1; then
    timeout 30 "$bin/quorvex-codice" crea "$campione/INGRESSO.DAT" "$campione/CORRETTO.DAT" \
        "$scratch/CODICE.TXT" >/dev/null </dev/null 2>&1 || sbaglia "quorvex-codice crea sul campione"
    timeout 30 setsid -w "$bin/quorvex" "$campione/INGRESSO.DAT" "$scratch/USCITA.DAT" \
        "$scratch/CODICE.TXT" </dev/null >/dev/null 2>"$scratch/errori" ||
        sbaglia "quorvex sul campione: $(cat "$scratch/errori")"
    cmp -s "$scratch/USCITA.DAT" "$campione/CORRETTO.DAT" ||
        sbaglia "il quorvex del pacchetto non da' CORRETTO.DAT dal campione"
    cmp -s "$scratch/CODICE.TXT" "$campione/CODICE.TXT" ||
        sbaglia "il crea del pacchetto non rifa' il CODICE.TXT degli esempi"
    cmp -s "$scratch/CODICE.TXT.sha256" "$campione/CODICE.TXT.sha256" ||
        sbaglia "il crea del pacchetto non rifa' il CODICE.TXT.sha256 degli esempi"
    ( cd "$campione" && sha256sum -c --quiet CODICE.TXT.sha256 ) >"$scratch/somme" 2>&1 ||
        sbaglia "sha256sum -c sugli esempi: $(cat "$scratch/somme")"
    timeout 30 "$bin/quorvex-codice" elenca "$campione/CODICE.TXT" "$campione/INGRESSO.DAT" \
        </dev/null >"$scratch/elenco" 2>&1 || sbaglia "elenca sugli esempi: $(cat "$scratch/elenco")"
    # Said first, in lines cut at blanks.
    sed '/^blocco coppia/,$d' "$scratch/elenco" | tr '\n' ' ' | grep -q "INGRESSO.DAT e' l'originale del codice" ||
        sbaglia "elenca non dice prima che INGRESSO.DAT e' l'originale: $(head -n 3 "$scratch/elenco")"
    timeout 30 "$bin/quorvex-codice" elenca "$campione/CODICE.TXT" "$campione/CORRETTO.DAT" \
        </dev/null >/dev/null 2>&1
    [ $? = 3 ] || sbaglia "elenca sul file gia' corretto non esce con lo stato 3"
else
    echo "setsid manca: il giro sul campione non si fa"
fi

# The packaged pages, read as a user would.
if command -v man >/dev/null 2>&1; then
    for pagina in quorvex quorvex-codice; do
        MANWIDTH=80 man -l "$radice/usr/share/man/man1/$pagina.1.gz" 2>/dev/null |
            grep -q "^ *$pagina - " || sbaglia "man -l $pagina.1 del pacchetto non mostra NOME"
    done
fi

# lintian's verdict: any error fails; warnings and the rest are shown.
if command -v lintian >/dev/null 2>&1; then
    timeout 180 lintian --tag-display-limit 0 --display-info --fail-on error "$deb" >"$scratch/lintian" 2>&1
    esito_lintian=$?
    cat "$scratch/lintian"
    if [ "$esito_lintian" -ne 0 ] || grep -q '^E: ' "$scratch/lintian"; then
        sbaglia "lintian trova errori (uscita $esito_lintian)"
    fi
else
    lintian_manca=1
fi

[ "$errori" -eq 0 ] || exit 1
if [ -n "${lintian_manca:-}" ]; then
    echo "lintian manca: pacchetto provato senza lintian (apt-get install lintian)"
    exit 77
fi
echo "pacchetto provato: $(basename "$deb")"
