// The copy loop.  It moves the input a block at a time, but every result is
// the one a byte-at-a-time copy would give: only the entry at errattuale is
// ever compared, against each byte count in turn, so an entry whose
// position has already passed (or is 0) holds up all the entries after it;
// the display is brought up to date at every checkpoint and at the end of
// every block; and the keyboard is polled after each block is written, so
// Escape leaves a prefix of the corrected file.

#include "codice.h"
#include "corsa.h"

static unsigned char blocco[DOS_BLOCCO];
static long long corretti;

long long correzioniapplicate(void) { return corretti; }

// Writes the correction due at position `posizione`, which lies in the
// block that starts after byte `base`, and moves to the next entry.
static void correggi(long long posizione, long long base)
{
    blocco[posizione - base - 1] = errore[errattuale].valore;
    ++corretti;
    if (++errattuale >= CORREZIONI_PER_BLOCCO)
        prossimoblocco();
}

static long long prossimocheckpoint(long long conteggio)
{
    return (conteggio / PASSO_STIMA + 1) * PASSO_STIMA;
}

// Applies the corrections and updates the display for the bytes after
// `base` up to `fine`.
static void elaborablocco(long long base, long long fine)
{
    const long long byteperpercento = static_cast<long long>(filedes1.ff_fsize / 100);
    const long long dimensione = static_cast<long long>(filedes1.ff_fsize);
    long long conteggio = base;
    while (conteggio < fine) {
        const long long prossima = errore[errattuale].posizione;
        const long long checkpoint = prossimocheckpoint(conteggio);
        long long fermata = fine < checkpoint ? fine : checkpoint;
        const bool dovuta = prossima > conteggio && prossima <= fermata;
        if (dovuta)
            fermata = prossima;
        conteggio = fermata;
        if (dovuta)
            correggi(conteggio, base);
        if (conteggio == checkpoint || conteggio == fine)
            aggiornaprogresso(conteggio, corretti, byteperpercento, dimensione);
    }
}

// After kbhit, the key itself; an extended key counts by its second code.
static int tasto(void)
{
    int t = getch();
    if (t == 0)
        t = getch();
    return t;
}

const char *copia(int ingresso, int uscita, int ultimotasto)
{
    corretti = 0;
    iniziaprogresso();
    long long conteggio = 0;
    while (ultimotasto != 27) {
        unsigned n = 0;
        if (dos_read(ingresso, blocco, sizeof blocco, &n) != 0)
            return "Errore di lettura nel primo file: copia interrotta.\n";
        if (n == 0)
            break;
        elaborablocco(conteggio, conteggio + n);
        conteggio += n;
        if (dos_write(uscita, blocco, n) != 0)
            return "Errore di scrittura nel secondo file: copia non riuscita.\n";
        if (kbhit())
            ultimotasto = tasto();
    }
    return 0;
}
