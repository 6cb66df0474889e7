// BIOS video, interrupt 10h, on the page in memory: mode set, cursor, and
// character with attribute.  A cell is row*80 + column, as in video memory,
// so a column past 79 lands on the next row and past the page nothing is
// drawn.

#include "pagina.h"

#include "pc.h"

namespace pc {

Pagina &pagina()
{
    static Pagina p;
    return p;
}

namespace {

void imposta_modo(std::uint8_t modo)
{
    if (modo != 3)
        return;
    pagina() = Pagina{};
    schermo::avvia();
    schermo::pulisci();
}

void posa_cursore(std::uint8_t riga, std::uint8_t colonna)
{
    pagina().riga = riga;
    pagina().colonna = colonna;
    schermo::cursore();
}

// AH=09h draws the byte as a glyph, control bytes too, and leaves the
// cursor where it is.
void scrivi_carattere(std::uint8_t car, std::uint8_t attr, int volte)
{
    Pagina &p = pagina();
    int indice = p.riga * colonne + p.colonna;
    for (int i = 0; i < volte && indice < celle; ++i, ++indice) {
        if (p.cella[indice] == Cella{car, attr})
            continue;
        p.cella[indice] = Cella{car, attr};
        schermo::segna(indice);
    }
}

}  // namespace
}  // namespace pc

int int86(int intno, union REGS *inregs, union REGS *outregs)
{
    if (intno != 0x10)
        return 0;
    const BYTEREGS r = inregs->h;
    switch (r.ah) {
    case 0x00: pc::imposta_modo(r.al); break;
    case 0x02: pc::posa_cursore(r.dh, r.dl); break;
    case 0x09: pc::scrivi_carattere(r.al, r.bl, inregs->x.cx); break;
    default: break;
    }
    *outregs = *inregs;
    return outregs->x.ax;
}
