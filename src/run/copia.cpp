// The copy loop.  It moves the input a stretch at a time, but every result
// is the one a byte-at-a-time copy would give: only the entry at errattuale
// is ever compared, against each byte count in turn, so an entry whose
// position has already passed (or is 0) holds up all the entries after it;
// the display is brought up to date at every checkpoint and at the end of
// every stretch; and the keyboard is polled after each stretch is written,
// so Escape leaves a prefix of the corrected file.
//
// Two ways to move a stretch, chosen by how dense the corrections ahead
// are: where they are few, the system copies a long stretch file to file
// and each correction is then written at its place (a write costs some
// microseconds); where they are many, a block is read, corrected in memory
// and written.

#include "codice.h"
#include "corsa.h"

enum {
    // A stretch the system copies takes about MS_TRATTO, so that Escape
    // acts soon whatever the speed of the disk; its length follows.
    TRATTO_MINIMO = 8 * 1024 * 1024,
    TRATTO_MASSIMO = 256 * 1024 * 1024,
    MS_TRATTO = 30,
    // Corrections closer than this on average go through memory.
    SPAZIO_PER_CORREZIONE = 32 * 1024
};

static unsigned char blocco[DOS_BLOCCO];
static long long corretti;
static int uscita;
static unsigned tratto;           // bytes the next stretch asks the system for
static bool inmemoria;            // the stretch is in `blocco`, not in the output yet
static bool guasto;               // a correction could not be written
static long long partenza;        // when the bytes of the stretch began to move, in ms
static long long arrivo;          // and when they were all there

long long correzioniapplicate(void) { return corretti; }

// Writes the correction due at position `posizione` of the stretch that
// starts after byte `base`, and moves to the next entry.
static void correggi(long long posizione, long long base)
{
    if (inmemoria)
        blocco[posizione - base - 1] = errore[errattuale].valore;
    else if (dos_scrivi_a(uscita, posizione - 1, &errore[errattuale].valore, 1) != 0)
        guasto = true;
    ++corretti;
    if (++errattuale >= CORREZIONI_PER_BLOCCO)
        prossimoblocco();
}

// When the copy reached byte `conteggio` of the stretch from `base` to
// `fine`: the bytes of a stretch are taken to have moved at an even pace.
static long long istante(long long conteggio, long long base, long long fine)
{
    return partenza + (arrivo - partenza) * (conteggio - base) / (fine - base);
}

// Applies the corrections and updates the display for the bytes after
// `base` up to `fine`.
static void elabora(long long base, long long fine)
{
    const long long byteperpercento = static_cast<long long>(filedes1.ff_fsize / 100);
    const long long dimensione = static_cast<long long>(filedes1.ff_fsize);
    long long checkpoint = (base / PASSO_STIMA + 1) * PASSO_STIMA;
    long long conteggio = base;
    while (conteggio < fine) {
        const long long prossima = errore[errattuale].posizione;
        long long fermata = fine < checkpoint ? fine : checkpoint;
        const bool dovuta = prossima > conteggio && prossima <= fermata;
        if (dovuta)
            fermata = prossima;
        conteggio = fermata;
        if (dovuta)
            correggi(conteggio, base);
        if (conteggio == checkpoint || conteggio == fine)
            aggiornaprogresso(conteggio, corretti, byteperpercento, dimensione,
                              istante(conteggio, base, fine));
        if (conteggio == checkpoint)
            checkpoint += PASSO_STIMA;
    }
}

// Whether the corrections ahead are too many for a stretch copied by the
// system, each written on its own afterwards: judged from the entries left
// in the table, the next ones due.
static bool fitte(long long conteggio)
{
    long long ultima = conteggio;
    long long quante = 0;
    for (int j = errattuale; j < CORREZIONI_PER_BLOCCO; ++j) {
        const long long p = errore[j].posizione;
        if (p <= ultima || p > conteggio + tratto)
            break;
        ultima = p;
        ++quante;
    }
    return quante * SPAZIO_PER_CORREZIONE > ultima - conteggio;
}

static void adattatratto(long long durata)
{
    if (durata < MS_TRATTO / 2 && tratto < TRATTO_MASSIMO)
        tratto *= 2;
    else if (durata > MS_TRATTO && tratto > TRATTO_MINIMO)
        tratto /= 2;
}

static const char *const errorelettura = "Errore di lettura nel primo file: copia interrotta.\n";
static const char *const errorescrittura = "Errore di scrittura nel secondo file: copia non riuscita.\n";

// One stretch copied by the system.  0 with *n the bytes moved, or a
// failure (nothing moved): the stretch is then read and written instead.
static int trattodiretto(int ingresso, long long conteggio, unsigned *n)
{
    const long long prima = millisecondi();
    if (dos_copia(ingresso, uscita, tratto, n) != 0)
        return 1;
    partenza = prima;
    arrivo = millisecondi();
    adattatratto(arrivo - partenza);
    inmemoria = false;
    elabora(conteggio, conteggio + *n);
    return 0;
}

// One block read, corrected in memory and written.
static const char *bloccoletto(int ingresso, long long conteggio, unsigned *n)
{
    partenza = millisecondi();
    if (dos_read(ingresso, blocco, sizeof blocco, n) != 0)
        return errorelettura;
    arrivo = millisecondi();
    inmemoria = true;
    elabora(conteggio, conteggio + *n);
    if (dos_write(uscita, blocco, *n) != 0)
        return errorescrittura;
    return 0;
}

// After kbhit, the key itself; an extended key counts by its second code.
static int tasto(void)
{
    int t = getch();
    if (t == 0)
        t = getch();
    return t;
}

// Every key waiting at a poll, up to an Escape: the byte loop looked once a
// byte, so keys typed or pasted during a stretch never hid one behind them.
static int tastiinattesa(int ultimotasto)
{
    while (ultimotasto != 27 && kbhit())
        ultimotasto = tasto();
    return ultimotasto;
}

const char *copia(int ingresso, int fileuscita, int ultimotasto)
{
    uscita = fileuscita;
    corretti = 0;
    guasto = false;
    tratto = TRATTO_MINIMO;
    iniziaprogresso(millisecondi());
    long long conteggio = 0;
    bool copiabile = true;  // the system will copy these two files
    while (ultimotasto != 27) {
        unsigned n = 0;
        if (copiabile && !fitte(conteggio)) {
            if (trattodiretto(ingresso, conteggio, &n) != 0) {
                copiabile = false;
                continue;
            }
            if (guasto)
                return errorescrittura;
        } else if (const char *esito = bloccoletto(ingresso, conteggio, &n); esito != 0) {
            return esito;
        }
        if (n == 0)
            break;
        conteggio += n;
        ultimotasto = tastiinattesa(ultimotasto);
    }
    return 0;
}
