#!/bin/sh
# The Wine server of one prefix, kept running for a whole test run:
#   wine.sh avvia PREFIX    start it, and Wine's own services with it
#   wine.sh ferma PREFIX    stop it, and every Wine process of the prefix
# Each test otherwise pays seconds of start-up.  Wine's services outlive
# the program that started them: they are started here with nothing of
# the caller's open, or they would hold a test's output open to its end.
set -eu
export WINEPREFIX="$2" WINEDEBUG=-all
case "$1" in
    avvia)
        # Fails when a server of this prefix is already up, which will do.
        wineserver -p </dev/null >/dev/null 2>&1 || true
        wineboot </dev/null >/dev/null 2>&1 ;;
    ferma)
        wineserver -k </dev/null >/dev/null 2>&1 || true ;;
    *)
        echo "uso: wine.sh avvia|ferma PREFISSO" >&2
        exit 2 ;;
esac
