// What the start-up calls after main.  The test build, QVXPROVA.COM, copies
// the text page (80 x 25 cells of character and attribute at B800:0000) to
// SCHERMO.BIN in the current folder, so that a test can read back what a
// person would see; QUORVEX.COM does nothing here.

#include "pc.h"
#include "registri.h"

extern "C" void dos_congedo(void)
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
