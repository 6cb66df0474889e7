// The run, from the command line to the exit status: the screen, the code
// (typed, or from a code file), the files, the copy, the outcome.

#include "codice.h"
#include "corsa.h"
#include "schermo.h"

struct ffblk filedes1;

static const char aiuto[] =
    "Uso: quorvex INGRESSO USCITA [CODICE]\n"
    "Copia INGRESSO in USCITA e scrive, alle posizioni elencate dal codice di\n"
    "correzione, i valori indicati. Il codice si scrive alla richiesta (Invio\n"
    "per finire) oppure si legge dal file CODICE. Esc interrompe la copia.\n"
    "  -h, --help   mostra questo aiuto\n"
    "  --version    mostra la versione\n";

static const char versione[] = "quorvex " QUORVEX_VERSIONE "\n";

static bool uguali(const char *a, const char *b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static void scrivi(int handle, const char *testo)
{
    int n = 0;
    while (testo[n] != 0)
        ++n;
    dos_write(handle, testo, static_cast<unsigned>(n));
}

// A failure is drawn where the program puts it; with nobody looking at the
// screen it also goes to standard error.
static void avvisa(int colonna, int riga, const char *testo)
{
    locpr(colonna, riga, testo, 3);
    if (!schermo_visibile())
        dos_write(DOS_STDERR, testo, static_cast<unsigned>(lunghezza(testo) + 1));
}

// The same, and on standard error the cause the system gives, after it.
static void avvisaperche(int colonna, int riga, const char *testo)
{
    const char *causa = dos_causa();
    if (causa == 0 || schermo_visibile()) {
        avvisa(colonna, riga, testo);
        return;
    }
    locpr(colonna, riga, testo, 3);
    dos_write(DOS_STDERR, testo, static_cast<unsigned>(lunghezza(testo)));
    scrivi(DOS_STDERR, " (");
    scrivi(DOS_STDERR, causa);
    scrivi(DOS_STDERR, ")\n");
}

static void disegnacornice(void)
{
    const char titolo[] = "Quorvex ";
    for (int i = 0; i < 8; ++i) {
        const char lettera[2] = {titolo[i], '\n'};
        locpr(2 + i, 1, lettera, 12);
    }
    locpr(10, 1, "- Copia e Correzione file\n", 12);
    for (int c = 2; c <= 54; ++c)
        locpr(c, 3, "\xdb\n", 4);
    for (int c = 2; c <= 54; ++c)
        locpr(c, 5, "\xdb\n", 4);
    locpr(2, 4, "\xdb\n", 4);
    locpr(54, 4, "\xdb\n", 4);
    for (int c = 3; c <= 53; ++c)
        locpr(c, 4, "\xdb\n", 8);
}

// The typed entry: every key but Enter is code text, echoed as its glyph;
// there is no editing.  Keys past the room of one block are ignored.
// Non-zero when the keyboard went away before Enter: what was typed may be
// half a code, and is not used.
static int leggicodice(void)
{
    locpr(3, 7, "Inserire il codice di correzione:\n", 3);
    cursore(8, 3);
    for (int i = 0; i < LUNGHEZZA_BLOCCO; ++i)
        stringa[i] = FINE_TESTO;
    for (int i = 0;;) {
        const int t = getch();
        if (t == TASTIERA_PERSA)
            return 1;
        if (t == 13)
            return 0;
        if (i == LUNGHEZZA_BLOCCO - 1)
            continue;
        stringa[i] = static_cast<unsigned char>(t);
        stampa(t, 9, i + 3, 2);
        ++i;
    }
}

static const char creazione[] = "Non riesco a creare il secondo file.\n";

// Standard output is the output file or the pipe it goes to, the input, or
// the code file: the closing line feeds would be data, or written into a
// file the program promises not to touch.
static bool stdoutneifile;

// Row 8 blanked and the outcome on row 9, as the end of every run that got
// as far as the copy.  A failure to make or write the output comes with
// its cause.
static int conclude(const char *esito)
{
    for (int c = 3; c <= 62; ++c)
        locpr(c, 8, " \n", 3);
    if (esito == creazione || esito == errorescrittura)
        avvisaperche(3, 9, esito);
    else if (esito != 0)
        avvisa(3, 9, esito);
    else
        locpr(3, 9, "File copiato e corretto!\n", 2);
    if (!stdoutneifile)
        scrivi(DOS_STDOUT, "\n\n");
    return esito != 0;
}

static int copiafile(const char *nomeingresso, const char *nomeuscita)
{
    int ingresso = -1;
    int uscita = -1;
    if (dos_open(nomeingresso, &ingresso) != 0)
        return conclude("Non riesco a leggere il primo file.\n");
    if (dos_stessofile(nomeingresso, nomeuscita)) {
        dos_close(ingresso);
        return conclude("Il secondo file coincide con il primo: non lo tocco.\n");
    }
    if (dos_creat(nomeuscita, &uscita) != 0) {
        dos_close(ingresso);
        return conclude(creazione);
    }
    if (dos_stessoflusso(DOS_STDOUT, uscita))
        stdoutneifile = true;
    // A second drive letter, SUBST, JOIN or a network drive can name the
    // input, or the code file, in a way no comparison of names sees:
    // creating the output has then emptied it.
    long long ora = 0;
    const bool primo = dos_lunghezza(ingresso, &ora) == 0
        && ora < static_cast<long long>(filedes1.ff_fsize);
    if (primo || codiceaccorciato()) {
        dos_close(ingresso);
        dos_close(uscita);
        return conclude(primo ? "Il secondo file coincide con il primo: non lo tocco.\n"
                              : "Il secondo file coincide con il file del codice: non lo tocco.\n");
    }
    const char *esito = copia(ingresso, uscita, 13);
    dos_close(ingresso);
    if (dos_close(uscita) != 0 && esito == 0)
        esito = errorescrittura;
    return conclude(esito);
}

int esegui(int argc, char **argv)
{
    if (argc == 2 && (uguali(argv[1], "-h") || uguali(argv[1], "--help"))) {
        scrivi(DOS_STDOUT, aiuto);
        return 0;
    }
    if (argc == 2 && uguali(argv[1], "--version")) {
        scrivi(DOS_STDOUT, versione);
        return 0;
    }
    errattuale = 0;
    stdoutneifile = false;
    puliscischermo();
    if (argc <= 2) {
        avvisa(3, 1, "Non mi hai detto tutto...\n");
        scrivi(DOS_STDOUT, "\n");
        return 1;
    }
    if (findfirst(argv[1], &filedes1, FA_NORMALE) != 0) {
        avvisa(3, 1, "Errore nel nome del primo file.\n");
        avvisa(3, 2, "Probabilmente non esiste.\n");
        return 1;
    }
    // Looked at before any outcome can be told, so that none sends the
    // closing line feeds into the input.
    int ingresso = -1;
    if (dos_open(argv[1], &ingresso) == 0) {
        if (dos_stessoflusso(DOS_STDOUT, ingresso))
            stdoutneifile = true;
        dos_close(ingresso);
    }
    disegnacornice();
    if (argc == 4) {
        const int aperto = apricodice(argv[3]);
        if (aperto == 2)
            return conclude("Errore di lettura nel file del codice: copia non riuscita.\n");
        if (aperto != 0)
            return conclude("Non riesco a leggere il file del codice.\n");
        if (stessoflussodelcodice(DOS_STDOUT))
            stdoutneifile = true;
    } else if (leggicodice() != 0) {
        return conclude("Il terminale non c'e' piu': nessun codice.\n");
    }
    decodifica();
    // Later blocks of the code are read while the copy runs: written over,
    // the code would be read back as the output.
    if (argc == 4 && dos_stessofile(argv[3], argv[2])) {
        chiudicodice();
        return conclude("Il secondo file coincide con il file del codice: non lo tocco.\n");
    }
    const int esito = copiafile(argv[1], argv[2]);
    chiudicodice();
    return esito;
}
