// Every character on the screen costs two BIOS calls: the cursor, then the
// character.  Nothing relies on the console moving the cursor.

#include "schermo.h"

#include "pc.h"

union REGS regs;

int puliscischermo(void)
{
    regs.h.ah = 0x00;
    regs.h.al = 0x03;
    return int86(0x10, &regs, &regs);
}

int cursore(int riga, int colonna)
{
    regs.h.ah = 0x02;
    regs.h.bh = 0;
    regs.h.dh = static_cast<unsigned char>(riga);
    regs.h.dl = static_cast<unsigned char>(colonna);
    return int86(0x10, &regs, &regs);
}

int stampa(int carattere, int riga, int colonna, int attributo)
{
    cursore(riga, colonna);
    regs.h.ah = 0x09;
    regs.h.al = static_cast<unsigned char>(carattere);
    regs.h.bh = 0;
    regs.h.bl = static_cast<unsigned char>(attributo);
    regs.x.cx = 1;
    return int86(0x10, &regs, &regs);
}

int lunghezza(const char *testo)
{
    int n = 0;
    while (testo[n] != '\n')
        ++n;
    return n;
}

int locpr(int colonna, int riga, const char *testo, int attributo)
{
    const int n = lunghezza(testo);
    for (int i = 0; i < n; ++i)
        stampa(static_cast<unsigned char>(testo[i]), riga, colonna + i, attributo);
    return n;
}

// Draws v in decimal from the given column without leading zeros, a '-'
// first when it is negative; returns the columns used.
static int numero(long long v, int riga, int colonna, int attributo)
{
    unsigned long long resto = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                     : static_cast<unsigned long long>(v);
    char cifre[20];
    int n = 0;
    do {
        cifre[n++] = static_cast<char>('0' + resto % 10);
        resto /= 10;
    } while (resto != 0);
    int usate = 0;
    if (v < 0)
        stampa('-', riga, colonna + usate++, attributo);
    while (n > 0)
        stampa(cifre[--n], riga, colonna + usate++, attributo);
    return usate;
}

int locprnum(int colonna, int riga, const char *testo, int attributo, const long long *valori)
{
    const int n = lunghezza(testo);
    int fuori = 0;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(testo[i]);
        if (b == 127)
            fuori += numero(valori[k++], riga, colonna + fuori, attributo);
        else
            stampa(b, riga, colonna + fuori++, attributo);
    }
    return n;
}
