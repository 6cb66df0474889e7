// quorvex-codice: the command line, the help and the version.

#include <cstring>
#include <string>

#include "comandi.h"
#include "sistema.h"

namespace {

const char aiuto[] =
    "Uso: quorvex-codice crea ORIGINALE CORRETTO [CODICE]\n"
    "     quorvex-codice elenca CODICE [FILE]\n"
    "     quorvex-codice elenca - [FILE]\n"
    "\n"
    "crea    confronta i due file, della stessa dimensione, e scrive il codice di\n"
    "        correzione che, applicato da \"quorvex ORIGINALE USCITA CODICE\", rende\n"
    "        USCITA identico a CORRETTO. Senza CODICE il codice va sullo standard\n"
    "        output; con CODICE, accanto a lui va anche CODICE.sha256, le impronte\n"
    "        SHA-256 dei due file, che \"sha256sum -c CODICE.sha256\" controlla.\n"
    "        Se il codice ha al massimo 30 correzioni, dice anche la riga da\n"
    "        digitare alla richiesta di quorvex (sullo standard output se c'e'\n"
    "        CODICE, altrimenti sullo standard error).\n"
    "elenca  mostra le coppie del codice come quorvex le applichera', e quelle che\n"
    "        non applichera' mai, con il motivo. Con \"-\" legge dallo standard input\n"
    "        un codice digitato (una riga). Con FILE, il file da correggere, mostra\n"
    "        anche il byte che contiene a ogni posizione, e se accanto al codice\n"
    "        c'e' CODICE.sha256 dice prima se FILE e' l'originale del codice.\n"
    "\n"
    "Stato di uscita: 0 riuscito; 1 errore; 2 (elenca) qualche coppia non sara'\n"
    "mai applicata, o non si legge come e' scritta, o il file e' salvato in un\n"
    "modo che quorvex legge diversamente (UTF-16, il segno iniziale di UTF-8);\n"
    "3 (elenca) secondo CODICE.sha256 FILE non e' l'originale del codice.\n"
    "  -h, --help   mostra questo aiuto\n"
    "  --version    mostra la versione\n";

// After a command line that is no use: how each subcommand goes, and
// where to read more.
const char uso[] =
    "Uso: quorvex-codice crea ORIGINALE CORRETTO [CODICE]\n"
    "     quorvex-codice elenca CODICE [FILE]\n"
    "     quorvex-codice elenca - [FILE]\n"
    "Per saperne di piu': quorvex-codice --help, o man quorvex-codice\n";

// QUORVEX_VERSIONE must expand to a string literal, since the compiler joins it to the two beside
// it; a bare number would not compile.
const char versione[] = "quorvex-codice " QUORVEX_VERSIONE "\n";

// Writes the text and gives back the exit status for main. A failed write turns a stato of 0 into
// ERRORE, so help or a version that could not be written does not pass for success; a stato that
// already tells of an error is kept.
int scrivi(int fd, const char *testo, int stato)
{
    if (codice::scrivitutto(fd, testo, std::strlen(testo)) != 0 && stato == 0)
        return codice::ERRORE;
    return stato;
}

}  // namespace

int main(int argc, char **argv)
{
    // Before anything looks at the arguments: it takes argc and argv by reference and may replace
    // both.
    codice::sistema::avvia(argc, argv);
    // With no arguments comando is empty, matches nothing below, and the run ends with the usage
    // alone.
    const std::string comando = argc > 1 ? argv[1] : "";
    // Help and version count only when they stand alone: "--help x" has an argc of 3 and is
    // reported as an unknown command, "crea --help" as a wrong number of arguments.
    if (argc == 2 && (comando == "-h" || comando == "--help"))
        return scrivi(codice::sistema::STDOUT, aiuto, codice::RIUSCITO);
    if (argc == 2 && comando == "--version")
        return scrivi(codice::sistema::STDOUT, versione, codice::RIUSCITO);
    // argc counts the program and the subcommand too: 4 is the two files, 5 adds CODICE. A null
    // pointer says that CODICE was not given.
    if (comando == "crea" && (argc == 4 || argc == 5))
        return codice::crea(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    // A "-" in place of CODICE is handed on as it is; a null pointer says that FILE was not given.
    if (comando == "elenca" && (argc == 3 || argc == 4))
        return codice::elenca(argv[2], argc == 4 ? argv[3] : nullptr);
    // A known subcommand gets this far only when its argument count did not fit above.
    if (comando == "crea" || comando == "elenca")
        codice::avvisa("numero di argomenti sbagliato per " + comando + ".");
    else if (argc > 1)
        codice::avvisa("comando sconosciuto: " + comando + ".");
    // The usage goes to standard error, so that a standard output redirected to a file doesn't
    // receive it. The status is ERRORE whether or not the write succeeds.
    return scrivi(codice::sistema::STDERR, uso, codice::ERRORE);
}
