// The keyboard: keys are read through DOS, which reads standard input (so
// a redirected file types a code), and tested for in the BIOS buffer.

#include "pc.h"
#include "registri.h"

// Function 08h rather than the direct 07h: it checks for Ctrl-C, which DOS
// then turns into its break interrupt and so ends the program, as the run
// expects of Ctrl-C.  An extended key comes as 0, then its scan code on
// the next call.
int getch(void)
{
    dos::Registri r;
    r.ax = 0x0800;
    dos::dos_int21(&r);
    return r.ax & 0xff;
}

// AH=01h only looks: the key stays in the buffer for getch.
int kbhit(void)
{
    dos::Registri r;
    r.ax = 0x0100;
    dos::dos_int16(&r);
    return !r.zero();
}
