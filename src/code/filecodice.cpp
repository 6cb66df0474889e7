// The code file, read block by block.
//
// Layout, as read in DOS text mode (a carriage return is dropped and the
// byte after it is delivered unexamined; a Ctrl-Z ends the file):
//
//   offset 0      1 byte     any character, read and discarded
//   offset 1    359 bytes    code text of the block, into stringa[0..358]
//
// stringa[359] is always the end of the text.  The next block is read right
// after the 30th correction of the one before has been written (the rule
// is in codice.h), so every block but the last carries 30 pairs and a 31st
// pair is never applied.
// Where the file ends inside a block, the missing bytes are the end of the
// text too, and a block asked for past the end of the file is empty.
// A read that fails ends the file as well, but is remembered: corrections
// that could not be read are no end of the code.  So does an end that
// comes before the size the file had when it was opened: someone cut it
// while it was read, and what was cut off was code.

#include "codice.h"

#include "pc.h"

enum { CR = 13, CTRL_Z = 26, NIENTE = -1 };

// The entry of the table that comes next, moved by the rule in codice.h.
int errattuale;

static int filecodice = -1;
static unsigned char letti[4096];
static unsigned pieni;
static unsigned usati;
static bool guasto;
static bool finito;
static long long dimensioneiniziale;
static long long presitutti;      // bytes read from the file so far
static bool tagliato;
static int saltato = NIENTE;     // what the last block read discarded

// The next byte of the file as it is, or NIENTE at its end.
static int bytegrezzo(void)
{
    if (usati == pieni) {
        usati = 0;
        if (!finito && dos_read(filecodice, letti, sizeof letti, &pieni) != 0)
            guasto = true;
        presitutti += pieni;
        if (!finito && !guasto && pieni == 0 && presitutti < dimensioneiniziale)
            guasto = tagliato = true;
        if (finito || guasto || pieni == 0) {
            pieni = 0;
            finito = true;
            return NIENTE;
        }
    }
    return letti[usati++];
}

// A carriage return or a Ctrl-Z next, the end of what was read, or the end
// of the file.  After the end nothing is left in the buffer, so the quick
// path below never delivers a byte past it.
static int caratterelento(void)
{
    if (filecodice < 0 || finito)
        return NIENTE;
    int c = bytegrezzo();
    if (c == CR)
        c = bytegrezzo();
    else if (c == CTRL_Z)
        c = NIENTE;
    if (c == NIENTE) {
        finito = true;
        usati = pieni = 0;
    }
    return c;
}

// Characters up to the first carriage return or Ctrl-Z in what has been
// read, into stringa from index i on, up to `fino`; returns the new i.
static int copiasemplici(int i, int fino)
{
    const unsigned restano = pieni - usati;
    const unsigned n = static_cast<unsigned>(fino - i) < restano ? static_cast<unsigned>(fino - i) : restano;
    const unsigned char *da = letti + usati;
    unsigned char *a = stringa + i;
    unsigned k = 0;
    for (; k < n; ++k) {
        const unsigned char c = da[k];
        if (c == CR || c == CTRL_Z)
            break;
        a[k] = c;
    }
    usati += k;
    return i + static_cast<int>(k);
}

int leggiblocco(void)
{
    saltato = caratterelento();
    int presi = saltato != NIENTE;
    const int testo = LUNGHEZZA_BLOCCO - 1;
    for (int i = 0; i < testo;) {
        const int prima = i;
        i = copiasemplici(i, testo);
        presi += i - prima;
        if (i == testo)
            break;
        const int c = caratterelento();
        if (c == NIENTE) {
            while (i < testo)
                stringa[i++] = FINE_TESTO;
            break;
        }
        stringa[i++] = static_cast<unsigned char>(c);
        ++presi;
    }
    stringa[testo] = FINE_TESTO;
    return presi;
}

int primocarattere(void)
{
    return saltato;
}

int apricodice(const char *nome)
{
    saltato = NIENTE;
    pieni = usati = 0;
    finito = false;
    guasto = false;
    tagliato = false;
    presitutti = 0;
    if (dos_open(nome, &filecodice) != 0) {
        filecodice = -1;
        return 1;
    }
    if (dos_lunghezza(filecodice, &dimensioneiniziale) != 0)
        dimensioneiniziale = 0;
    leggiblocco();
    if (guasto) {
        chiudicodice();
        return 2;
    }
    return 0;
}

int prossimoblocco(void)
{
    leggiblocco();
    // Half a block that could not be read is no block.
    if (guasto)
        for (int i = 0; i < LUNGHEZZA_BLOCCO; ++i)
            stringa[i] = FINE_TESTO;
    decodifica();
    primacorrezione();
    return guasto ? 1 : 0;
}

int letturafallita(void)
{
    return guasto ? 1 : 0;
}

int codiceaccorciato(void)
{
    long long ora = 0;
    return filecodice >= 0 && dos_lunghezza(filecodice, &ora) == 0 && ora < dimensioneiniziale;
}

int codicetagliato(void)
{
    return tagliato ? 1 : 0;
}

int stessoflussodelcodice(int handle)
{
    return filecodice >= 0 && dos_stessoflusso(handle, filecodice);
}

int chiudicodice(void)
{
    // What was read ahead goes with the file: the quick path would deliver
    // it to the next block otherwise.  So does a failed read.
    pieni = usati = 0;
    guasto = false;
    if (filecodice < 0)
        return 0;
    dos_close(filecodice);
    filecodice = -1;
    return 0;
}
