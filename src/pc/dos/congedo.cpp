// What the start-up calls after main, and after Ctrl-C, and what differs in
// the test builds.  QVXPROVA.COM copies the text page (80 x 25 cells of
// character and attribute at B800:0000) to SCHERMO.BIN in the current
// folder, so that a test can read back what a person would see; so does
// QVXCTRLC.COM, which also raises Ctrl-C itself where CTRLC.TXT says, as
// DOS raises it when it finds the key.  QUORVEX.COM does none of that.

#include "pc.h"
#include "registri.h"

namespace {

void lascia_la_pagina(void)
{
#if defined(QUORVEX_DOS_SCHERMATA)
    static unsigned char pagina[80 * 25 * 2];
    dos::copialontano(0xB800, 0, pagina, sizeof pagina);
    int handle = -1;
    if (dos_creat("SCHERMO.BIN", &handle) == 0) {
        dos_write(handle, pagina, sizeof pagina);
        dos_close(handle);
    }
#endif
}

}  // namespace

extern "C" void dos_congedo(void) { lascia_la_pagina(); }

// After Ctrl-C, before the program ends: the cursor goes below the lowest
// row with anything drawn on it (DOS's ^C among it), so that what DOS
// writes next, its prompt, comes below the page instead of over it, as
// the Linux build's shell prompt does after a signal.  From the last row
// the page scrolls by one.
extern "C" void dos_interrotto(void)
{
    static unsigned char riga[80 * 2];
    int bassa = -1;
    for (int r = 24; r >= 0 && bassa < 0; --r) {
        dos::copialontano(0xB800, static_cast<unsigned short>(r * sizeof riga), riga, sizeof riga);
        for (unsigned c = 0; c < sizeof riga; c += 2)
            if (riga[c] != ' ' && riga[c] != 0)
                bassa = r;
    }
    dos::Registri r;
    r.ax = 0x0200;
    r.dx = static_cast<unsigned short>((bassa < 24 ? bassa + 1 : 24) << 8);
    dos::dos_int10(&r);
    if (bassa == 24) {
        r = dos::Registri{};
        r.ax = 0x0E0A;
        dos::dos_int10(&r);
    }
    lascia_la_pagina();
}

// Called by getch ('T') and kbhit ('S') each time.  In QVXCTRLC.COM,
// CTRLC.TXT holds one of those letters and a count: at that key read, or
// that poll of the keyboard, Ctrl-C comes.
#if defined(QUORVEX_DOS_CTRLC)
extern "C" void dos_prova_interruzione(char dove)
{
    static char voluto = 0;
    static int quando = -1, tasti = 0, sondaggi = 0;
    if (quando < 0) {
        quando = 0;
        static char testo[8];
        int handle = -1;
        unsigned letti = 0;
        if (dos_open("CTRLC.TXT", &handle) == 0) {
            dos_read(handle, testo, sizeof testo - 1, &letti);
            dos_close(handle);
        }
        voluto = testo[0];
        for (unsigned i = 1; i < letti && testo[i] >= '0' && testo[i] <= '9'; ++i)
            quando = quando * 10 + (testo[i] - '0');
    }
    const int n = dove == 'T' ? ++tasti : ++sondaggi;
    if (dove == voluto && n == quando)
        asm volatile("int $0x23");
}
#else
extern "C" void dos_prova_interruzione(char) {}
#endif
