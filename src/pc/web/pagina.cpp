// BIOS video, interrupt 10h, on a text page that the window shows: mode
// set, cursor, and character with attribute, as in video memory (a cell is
// row*80 + column, two bytes: character, then attribute).

#include "pc.h"
#include "strato.h"

namespace {

constexpr int colonne = 80;
constexpr int celle = 80 * 25;

unsigned char pagina[celle * 2];
int riga_cursore;
int colonna_cursore;

void mostra() { qv_pagina(pagina, riga_cursore, colonna_cursore, 0); }

// A mode set fills the page with blanks of attribute 7.
void imposta_modo(unsigned char modo)
{
    if (modo != 3)
        return;
    for (int i = 0; i < celle; ++i) {
        pagina[2 * i] = ' ';
        pagina[2 * i + 1] = 7;
    }
    riga_cursore = colonna_cursore = 0;
    mostra();
}

// AH=09h draws control bytes as glyphs too and leaves the cursor alone; a
// column past 79 lands on the next row, and past the page nothing is drawn.
void scrivi_carattere(unsigned char car, unsigned char attr, int volte)
{
    int indice = riga_cursore * colonne + colonna_cursore;
    for (int i = 0; i < volte && indice < celle; ++i, ++indice) {
        pagina[2 * indice] = car;
        pagina[2 * indice + 1] = attr;
    }
    mostra();
}

}  // namespace

int int86(int intno, union REGS *inregs, union REGS *outregs)
{
    if (intno == 0x10) {
        const BYTEREGS r = inregs->h;
        switch (r.ah) {
        case 0x00: imposta_modo(r.al); break;
        case 0x02:
            riga_cursore = r.dh;
            colonna_cursore = r.dl;
            break;
        case 0x09: scrivi_carattere(r.al, r.bl, inregs->x.cx); break;
        default: break;
        }
    }
    *outregs = *inregs;
    return outregs->x.ax;
}

extern "C" void quorvex_mostra_ora(void) { qv_pagina(pagina, riga_cursore, colonna_cursore, 1); }
