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
    "\n"
    "Il codice e' fatto di coppie posizione-valore, tutto separato da \"-\": la\n"
    "posizione del byte, contando da 1, in base 62 (0-9, a-z, A-Z valgono da 0\n"
    "a 61), e il valore da scrivere, in base 10. Per esempio 1y-117-1W-114\n"
    "scrive 117 nel byte 96 e 114 nel byte 120.\n"
    "\n"
    "Alla richiesta ogni tasto tranne Invio e' testo del codice: Backspace ed\n"
    "Esc non cancellano, entrano nel codice. Se sbagli, interrompi con Ctrl-C e\n"
    "ricomincia.\n"
    "\n"
    "quorvex-codice crea il codice da due file, e dice che cosa fara' quorvex\n"
    "con un codice, coppia per coppia; il manuale: man quorvex\n"
    "  -h, --help   mostra questo aiuto\n"
    "  --version    mostra la versione\n";

// After "Non mi hai detto tutto...", where the shell's prompt comes.
static const char uso[] = "Uso: quorvex INGRESSO USCITA [CODICE]   (quorvex --help per saperne di piu')\n";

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

// The first row below the outcome that holds nothing of the run's: row
// 10, or the row after the echo of a typed code that ran past the page's
// width onto the rows below.
static int rigalibera;

// The cause the system gives for a failure, in brackets, on a row of its
// own below the message, cut short with "..." where the page ends.
enum { LARGHEZZA_CAUSA = 80 - 3 };
static char causa_scritta[LARGHEZZA_CAUSA + 1];

static void mostracausa(const char *causa)
{
    int lunga = 0;
    while (causa[lunga] != 0)
        ++lunga;
    const bool tagliata = lunga + 2 > LARGHEZZA_CAUSA;
    const int presi = tagliata ? LARGHEZZA_CAUSA - 2 - 3 : lunga;
    int n = 0;
    causa_scritta[n++] = '(';
    for (int i = 0; i < presi; ++i)
        causa_scritta[n++] = causa[i] == '\n' ? ' ' : causa[i];
    for (int i = 0; tagliata && i < 3; ++i)
        causa_scritta[n++] = '.';
    causa_scritta[n++] = ')';
    causa_scritta[n] = '\n';
    locpr(3, rigalibera, causa_scritta, 3);
}

// The same, with the cause the system gives: on the page below the
// message, and on standard error after it.  A system that names no cause
// adds nothing.
static void avvisaperche(int colonna, int riga, const char *testo)
{
    const char *causa = dos_causa();
    if (causa == 0) {
        avvisa(colonna, riga, testo);
        return;
    }
    locpr(colonna, riga, testo, 3);
    mostracausa(causa);
    if (schermo_visibile())
        return;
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
        // Columns 80 to 255 land on the rows below; the BIOS takes no
        // column past 255.
        const int colonna = i + 2 < 255 ? i + 2 : 255;
        rigalibera = 10 + colonna / 80;
    }
}

// A code typed where the name of the code file goes, and no file by that
// name: pairs of base-62 digits and decimal digits, each token but the
// last closed by '-', and nothing else.
static bool codicealpostodelfile(const char *nome)
{
    int parole = 0;
    for (const char *p = nome;;) {
        int n = 0;
        for (; p[n] != 0 && p[n] != '-'; ++n) {
            const char c = p[n];
            const bool cifra = c >= '0' && c <= '9';
            const bool lettera = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (!cifra && (parole % 2 == 1 || !lettera))
                return false;
        }
        if (n == 0)
            return false;
        ++parole;
        p += n;
        if (*p == 0 || *++p == 0)
            break;
    }
    struct ffblk altro;
    return parole % 2 == 0 && findfirst(nome, &altro, FA_NORMALE) != 0;
}

static const char creazione[] = "Non riesco a creare il secondo file.\n";
static const char stessoingresso[] = "Il secondo file coincide con il primo: non lo tocco.\n";
static const char stessocodice[] = "Il secondo file coincide con il file del codice: non lo tocco.\n";

// Standard output is the output file or the pipe it goes to, the input, or
// the code file: the closing line feeds would be data, or written into a
// file the program promises not to touch.
static bool stdoutneifile;

// Row 8 blanked and the outcome on row 9, as the end of every run that got
// as far as the copy.  A failure to make or write the output comes with
// its cause; `poi`, when given, says on the row below what to do instead.
static int conclude(const char *esito, const char *poi = 0)
{
    for (int c = 3; c <= 62; ++c)
        locpr(c, 8, " \n", 3);
    if (esito == creazione || esito == errorescrittura)
        avvisaperche(3, 9, esito);
    else if (esito != 0)
        avvisa(3, 9, esito);
    else
        locpr(3, 9, "File copiato e corretto!\n", 2);
    if (poi != 0)
        avvisa(3, rigalibera, poi);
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
        return conclude(stessoingresso);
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
        return conclude(primo ? stessoingresso : stessocodice);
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
    primacorrezione();
    stdoutneifile = false;
    rigalibera = 10;
    puliscischermo();
    if (argc <= 2) {
        avvisa(3, 1, "Non mi hai detto tutto...\n");
        scrivi(DOS_STDOUT, "\n");
        // On a row of its own below the message, wherever the line feed
        // went: a console's text goes where the cursor is.
        cursore(2, 0);
        scrivi(DOS_STDERR, uso);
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
            return conclude(erroreletturacodice);
        if (aperto != 0)
            return conclude("Non riesco a leggere il file del codice.\n",
                            codicealpostodelfile(argv[3])
                                ? "Il terzo argomento e' il nome di un file; il codice si scrive alla richiesta.\n"
                                : 0);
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
        return conclude(stessocodice);
    }
    const int esito = copiafile(argv[1], argv[2]);
    chiudicodice();
    return esito;
}
