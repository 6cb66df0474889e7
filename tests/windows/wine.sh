#!/bin/sh
# The Wine server of one prefix, kept running for a whole test run:
#   wine.sh avvia PREFIX    start it, and Wine's own services with it
#   wine.sh ferma PREFIX    stop it, and every Wine process of the prefix
#   wine.sh esegui PREFIX PROGRAM [ARG...]   run a test program under it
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
    esegui)
        # On a loaded machine Wine now and then fails to start a program at
        # all: a status that is not 0 in a few hundredths of a second, with
        # nothing written.  A test program always writes before it can
        # fail, so one that wrote nothing is started again, at most twice;
        # what it writes is passed on once it has ended.
        shift 2
        uscita=$(mktemp) errori=$(mktemp)
        trap 'rm -f "$uscita" "$errori"' EXIT
        for prova in 1 2 3; do
            stato=0
            wine "$@" >"$uscita" 2>"$errori" || stato=$?
            [ "$stato" -eq 0 ] || [ -s "$uscita" ] || [ "$prova" -eq 3 ] || {
                echo "wine.sh: Wine did not start $1 (status $stato); starting it again" >&2
                continue
            }
            break
        done
        cat "$uscita"
        cat "$errori" >&2
        exit "$stato" ;;
    *)
        echo "uso: wine.sh avvia|ferma PREFISSO | esegui PREFISSO PROGRAMMA [ARG...]" >&2
        exit 2 ;;
esac
