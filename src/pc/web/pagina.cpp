// The page's changes told to the window.  The BIOS video services are the
// other layers' (comune/pagina.cpp), on a page whose cells lie as the
// window reads them: two bytes each, character then attribute, row*80 +
// column, as in video memory.  The window gets the page and its cursor
// after a mode set, a cell changed or the cursor moved, when it is due
// (strato.js), and at once when the run is about to wait.

#include "pagina.h"
#include "strato.h"

namespace {

void mostra(int come)
{
    const pc::Pagina &p = pc::pagina();
    qv_pagina(reinterpret_cast<const unsigned char *>(p.cella.data()), p.riga, p.colonna, come);
}

}  // namespace

// The window has no screen to take.
void pc::schermo::avvia() {}
void pc::schermo::pulisci() { mostra(QV_CELLA); }
void pc::schermo::segna(int) { mostra(QV_CELLA); }
void pc::schermo::cursore() { mostra(QV_CURSORE); }

extern "C" void quorvex_mostra_ora(void) { mostra(QV_SUBITO); }
