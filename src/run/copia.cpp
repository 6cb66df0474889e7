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
    TRATTO = 8 * 1024 * 1024,     // bytes the system copies at a time
    PER_TRATTO_DIRETTO = 256      // corrections a stretch may have to be copied that way
};

static unsigned char blocco[DOS_BLOCCO];
static long long corretti;
static int uscita;
static bool inmemoria;            // the stretch is in `blocco`, not in the output yet
static bool guasto;               // a correction could not be written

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
            aggiornaprogresso(conteggio, corretti, byteperpercento, dimensione);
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
        if (p <= ultima || p > conteggio + TRATTO)
            break;
        ultima = p;
        ++quante;
    }
    return quante * TRATTO > PER_TRATTO_DIRETTO * (ultima - conteggio);
}

static const char *const errorelettura = "Errore di lettura nel primo file: copia interrotta.\n";
static const char *const errorescrittura = "Errore di scrittura nel secondo file: copia non riuscita.\n";

// One stretch copied by the system.  0 with *n the bytes moved, or a
// failure (nothing moved): the stretch is then read and written instead.
static int trattodiretto(int ingresso, long long conteggio, unsigned *n)
{
    if (dos_copia(ingresso, uscita, TRATTO, n) != 0)
        return 1;
    inmemoria = false;
    elabora(conteggio, conteggio + *n);
    return 0;
}

// One block read, corrected in memory and written.
static const char *bloccoletto(int ingresso, long long conteggio, unsigned *n)
{
    if (dos_read(ingresso, blocco, sizeof blocco, n) != 0)
        return errorelettura;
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

const char *copia(int ingresso, int fileuscita, int ultimotasto)
{
    uscita = fileuscita;
    corretti = 0;
    guasto = false;
    iniziaprogresso();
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
        if (kbhit())
            ultimotasto = tasto();
    }
    return 0;
}
