// BIOS video, interrupt 10h, on the real machine: the registers go to the
// BIOS as they are, and come back with the flags.

#include "pc.h"
#include "registri.h"

int int86(int intno, union REGS *inregs, union REGS *outregs)
{
    dos::Registri r;
    r.ax = inregs->x.ax;
    r.bx = inregs->x.bx;
    r.cx = inregs->x.cx;
    r.dx = inregs->x.dx;
    r.si = inregs->x.si;
    r.di = inregs->x.di;
    // The program needs only the video services; any other number fails.
    if (intno == 0x10)
        dos::dos_int10(&r);
    else
        r.flags = 0x0001;
    outregs->x.ax = r.ax;
    outregs->x.bx = r.bx;
    outregs->x.cx = r.cx;
    outregs->x.dx = r.dx;
    outregs->x.si = r.si;
    outregs->x.di = r.di;
    outregs->x.cflag = r.portatore();
    outregs->x.flags = r.flags;
    return outregs->x.ax;
}
