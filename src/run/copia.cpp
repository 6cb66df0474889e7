// The copy loop.  It moves the input a stretch at a time, but every result
// is the one a byte-at-a-time copy would give: the corrections come as the
// code's rule gives them (dovuta, in codice.h), in the order the byte loop
// met them; the display is brought up to date at every checkpoint and at
// the end of every stretch; and the keyboard is polled after each stretch
// is written, so Escape leaves a prefix of the corrected file.
//
// Two ways to move a stretch: where the system can, it copies the stretch
// file to file with the corrections in it, each given as a byte to put in
// place of the input's (a toppa), collected beforehand; otherwise, as on
// DOS, a block is read, corrected in memory and written.

#include "codice.h"
#include "corsa.h"

// The buffer, the toppe and the stretches are the layer's to size (its
// limiti.h, through pc.h): a stretch the system copies takes about
// MS_TRATTO at the speed the last one went, from TRATTO_MINIMO up to
// TRATTO_MASSIMO, and carries DOS_TOPPE corrections at most.
enum {
    // Keys taken at one poll at most: more than a paste of a few lines.
    TASTI_PER_SONDAGGIO = 512
};

static unsigned char blocco[DOS_BLOCCO];
static struct toppa toppe[DOS_TOPPE];
static unsigned raccolte;         // toppe of the stretch not yet copied
static long long finetratto;      // where the stretch under way ends
static long long corretti;
static int uscita;
static unsigned tratto;           // bytes the next stretch asks the system for
static long long partenza;        // when the bytes of the stretch began to move, in ms
static long long arrivo;          // and when they were all there
static bool codiceguasto;         // the next block of the code could not be read

long long correzioniapplicate(void) { return corretti; }

// The correction due has been taken, and the next is due, from the next
// block after the 30th.
static void avanza(void)
{
    if (applicata() && prossimoblocco() != 0)
        codiceguasto = true;
}

// When the copy reached byte `conteggio` of the stretch from `base` to
// `fine`: the bytes of a stretch are taken to have moved at an even pace.
static long long istante(long long conteggio, long long base, long long fine)
{
    return partenza + (arrivo - partenza) * (conteggio - base) / (fine - base);
}

// Applies the corrections to the block in memory, which holds the bytes
// after `base` up to `fine`, and updates the display.
static void elabora(long long base, long long fine)
{
    const long long byteperpercento = static_cast<long long>(filedes1.ff_fsize / 100);
    const long long dimensione = static_cast<long long>(filedes1.ff_fsize);
    long long checkpoint = (base / PASSO_STIMA + 1) * PASSO_STIMA;
    long long conteggio = base;
    while (conteggio < fine) {
        long long fermata = fine < checkpoint ? fine : checkpoint;
        const correzione *c = dovuta(conteggio, fermata);
        if (c != 0)
            fermata = c->posizione;
        conteggio = fermata;
        if (c != 0) {
            blocco[conteggio - base - 1] = c->valore;
            ++corretti;
            avanza();
        }
        if (conteggio == checkpoint || conteggio == fine)
            aggiornaprogresso(conteggio, corretti, byteperpercento, dimensione,
                              istante(conteggio, base, fine));
        if (conteggio == checkpoint)
            checkpoint += PASSO_STIMA;
    }
}

// The toppe of the bytes after `base` up to `fine`, taken from the table
// as the byte loop would meet them.  Returns where the stretch ends: at
// `fine`, or before the first correction that finds the toppe full.
//
// The collecting runs ahead of the bytes: the code is past the stretch
// (and may have read its next block) before the stretch is copied.  That
// is safe because the rule looks only forward and the toppe keep what it
// gave: the toppe of the bytes not yet copied are the next corrections, in
// order, and the next stretch begins where this one ends.  When the system
// stops before the end of the stretch, the rest of it goes next, with its
// toppe, before anything more is collected; when the input ends inside it,
// or the copy is stopped (Escape, a signal), no entry is compared again,
// as none would have been by a byte loop that ended there, and the toppe
// not copied are dropped, uncounted.
static long long raccogli(long long base, long long fine)
{
    raccolte = 0;
    long long conteggio = base;
    for (;;) {
        const correzione *c = dovuta(conteggio, fine);
        if (c == 0)
            return fine;
        if (raccolte == DOS_TOPPE)
            return c->posizione - 1;
        toppe[raccolte].scarto = static_cast<unsigned>(c->posizione - base - 1);
        toppe[raccolte].valore = c->valore;
        ++raccolte;
        conteggio = c->posizione;
        avanza();
    }
}

// The display once the bytes after `base` up to `fine` have moved, with
// the first `mosse` toppe in them: the count of corrections at each
// checkpoint is that of the toppe before it.
static void mostra(long long base, long long fine, unsigned mosse)
{
    const long long byteperpercento = static_cast<long long>(filedes1.ff_fsize / 100);
    const long long dimensione = static_cast<long long>(filedes1.ff_fsize);
    unsigned t = 0;
    for (long long checkpoint = (base / PASSO_STIMA + 1) * PASSO_STIMA; checkpoint < fine;
         checkpoint += PASSO_STIMA) {
        while (t < mosse && base + toppe[t].scarto < checkpoint)
            ++t;
        aggiornaprogresso(checkpoint, corretti + t, byteperpercento, dimensione,
                          istante(checkpoint, base, fine));
    }
    aggiornaprogresso(fine, corretti + mosse, byteperpercento, dimensione, arrivo);
}

// The length of the next stretch, from the `n` bytes the last one moved
// in `durata` ms: doubled while they go fast, up to TRATTO_MASSIMO; cut at
// once to what would have taken MS_TRATTO when they went slow, so that a
// disk that slows down (or data after holes) costs one late stretch, not
// several.  The cut stops at a block, not at a few MiB, which a slow
// medium would take seconds to read while Escape and the signals wait; on
// a fast disk, a stretch that went slow only because the machine was busy
// then costs a few short stretches, a handful of system calls each, before
// the doubling is back at the top.
static void adattatratto(long long durata, unsigned n)
{
    if (durata < MS_TRATTO / 2 && tratto < TRATTO_MASSIMO) {
        tratto = tratto < TRATTO_MASSIMO / 2 ? tratto * 2 : static_cast<unsigned>(TRATTO_MASSIMO);
    } else if (durata > MS_TRATTO && tratto > TRATTO_MINIMO) {
        const long long giusto = static_cast<long long>(n) * MS_TRATTO / durata / TRATTO_MINIMO * TRATTO_MINIMO;
        tratto = giusto < TRATTO_MINIMO ? static_cast<unsigned>(TRATTO_MINIMO)
                 : giusto < tratto      ? static_cast<unsigned>(giusto)
                                        : tratto;
    }
}

static const char *const errorelettura = "Errore di lettura nel primo file: copia interrotta.\n";
const char errorescrittura[] = "Errore di scrittura nel secondo file: copia non riuscita.\n";
const char erroreletturacodice[] = "Errore di lettura nel file del codice: copia non riuscita.\n";

// One stretch copied by the system, up to the input's size as it is now
// (`lunghezza`), or the rest of the one the system stopped early.  *n is
// the bytes moved; *finito says the input ended before the stretch did,
// and with it the copy.  A stretch ends at a multiple of its length: the
// short ones a copy begins with then add up to the lengths that follow,
// and no stretch ends inside a block, nor inside the larger pieces in
// which the system judges how to move the bytes.
static const char *trattodiretto(int ingresso, long long conteggio, long long lunghezza, unsigned *n,
                                 bool *finito)
{
    if (conteggio >= finetratto) {
        long long fine = (conteggio / tratto + 1) * tratto;
        if (fine > lunghezza)
            fine = lunghezza;
        finetratto = raccogli(conteggio, fine);
    }
    partenza = millisecondi();
    const int e = dos_copia_corretta(ingresso, uscita, conteggio, static_cast<unsigned>(finetratto - conteggio),
                                     toppe, raccolte, n);
    if (e != 0 && e != DOS_SOSPESA)
        return e == DOS_ERRORE_LETTURA ? errorelettura : errorescrittura;
    arrivo = millisecondi();
    adattatratto(arrivo - partenza, *n);
    *finito = e == 0 && conteggio + *n < finetratto;
    // The toppe of the bytes moved; when they are not all of the stretch,
    // those of the rest stay, for the rest.
    unsigned mosse = raccolte;
    if (conteggio + *n < finetratto)
        for (mosse = 0; mosse < raccolte && toppe[mosse].scarto < *n;)
            ++mosse;
    if (*n > 0)
        mostra(conteggio, conteggio + *n, mosse);
    corretti += mosse;
    raccolte -= mosse;
    for (unsigned t = 0; e == DOS_SOSPESA && t < raccolte; ++t) {
        toppe[t].scarto = toppe[mosse + t].scarto - *n;
        toppe[t].valore = toppe[mosse + t].valore;
    }
    return 0;
}

// Non-zero while the system has the rest of a stretch to copy.
static bool trattoaperto(long long conteggio)
{
    return conteggio < finetratto;
}

// One block read, corrected in memory and written.
static const char *bloccoletto(int ingresso, long long conteggio, unsigned *n)
{
    partenza = millisecondi();
    if (dos_read(ingresso, blocco, sizeof blocco, n) != 0)
        return errorelettura;
    arrivo = millisecondi();
    elabora(conteggio, conteggio + *n);
    if (dos_write(uscita, blocco, *n) != 0)
        return errorescrittura;
    return 0;
}

// The input ended before the size the directory search gave, and its
// handle now says it is shorter: it was cut under the copy, which then
// copied less than the file the run was asked to correct.
static bool accorciato(int ingresso, long long letti)
{
    const long long dimensione = static_cast<long long>(filedes1.ff_fsize);
    long long ora = 0;
    return letti < dimensione && dos_lunghezza(ingresso, &ora) == 0 && ora < dimensione;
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
// So many at most, though: on DOS with standard input redirected, getch
// reads the file while kbhit looks at the BIOS buffer, which then never
// empties.
static int tastiinattesa(int ultimotasto)
{
    for (int i = 0; i < TASTI_PER_SONDAGGIO && ultimotasto != 27 && kbhit(); ++i)
        ultimotasto = tasto();
    return ultimotasto;
}

const char *copia(int ingresso, int fileuscita, int ultimotasto)
{
    uscita = fileuscita;
    codiceguasto = false;
    corretti = 0;
    raccolte = 0;
    finetratto = 0;
    tratto = TRATTO_INIZIALE;
    iniziaprogresso(millisecondi());
    long long conteggio = 0;
    unsigned n = 0;
    // Whether the system will copy these two files; where it stops at a
    // size it knows, the copy reads on, and a read finds the true end.
    const bool copiabile = dos_copia_corretta(ingresso, uscita, 0, 0, toppe, 0, &n) == 0;
    while (ultimotasto != 27) {
        long long lunghezza = 0;
        bool finito = false;
        if (copiabile
            && (trattoaperto(conteggio) || (dos_lunghezza(ingresso, &lunghezza) == 0 && lunghezza > conteggio))) {
            if (const char *esito = trattodiretto(ingresso, conteggio, lunghezza, &n, &finito); esito != 0)
                return esito;
        } else if (const char *esito = bloccoletto(ingresso, conteggio, &n); esito != 0) {
            return esito;
        }
        if (n == 0 || finito) {
            if (accorciato(ingresso, conteggio + n))
                return errorelettura;
            break;
        }
        conteggio += n;
        // The code ends there: nothing more would be corrected.
        if (codiceguasto && !trattoaperto(conteggio))
            break;
        ultimotasto = tastiinattesa(ultimotasto);
    }
    return codiceguasto ? erroreletturacodice : 0;
}
