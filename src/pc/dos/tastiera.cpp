// The keyboard.  From the console, keys are read through DOS and tested for
// in the BIOS buffer.  When standard input is a file or NUL instead, the
// typed code is read from it as bytes, as the Linux build reads a pipe (a
// line feed, a carriage return or the end is Enter), and the keys of the
// copy (Escape) come from the BIOS keyboard itself: DOS would give the
// next byte of the file instead, and leave the key in the buffer.  NUL is
// an empty input, never read: DOSBox's answers every read with zeros.

#include "pc.h"
#include "registri.h"

namespace {

// What standard input is, asked once.
enum Ingresso { NON_CHIESTO, CONSOLE, FILE_O_DEVICE, NUL };
Ingresso ingresso = NON_CHIESTO;
bool dal_bios = false;    // kbhit found a key in the BIOS buffer; getch takes it
int seconda = -1;         // the scan code due after the 0 of an extended key

// IOCTL 4400h: DX bit 7 says a device, bit 0 the console's input and bit
// 2 the NUL device.  Any other device (AUX, a serial port) is read as a
// file is: DOS's console call would wait on it for ever for a key.
Ingresso standard(void)
{
    if (ingresso == NON_CHIESTO) {
        dos::Registri r;
        r.ax = 0x4400;
        r.bx = 0;
        dos::dos_int21(&r);
        if (r.portatore() || (r.dx & 0x80) == 0)
            ingresso = FILE_O_DEVICE;
        else if ((r.dx & 0x04) != 0)
            ingresso = NUL;
        else
            ingresso = (r.dx & 0x01) != 0 ? CONSOLE : FILE_O_DEVICE;
    }
    return ingresso;
}

bool reindirizzato(void) { return standard() != CONSOLE; }

int dal_file(void)
{
    unsigned char b = 0;
    dos::Registri r;
    r.ax = 0x3F00;
    r.bx = 0;
    r.cx = 1;
    r.dx = dos::vicino(&b);
    dos::dos_int21(&r);
    if (r.portatore() || r.ax == 0)
        return 13;
    return b == '\r' || b == '\n' ? 13 : b;
}

// int 16h AH=00h takes the key out of the buffer: AL the character, or 0
// for an extended key, whose scan code in AH comes on the next call.
int dalla_tastiera(void)
{
    dos::Registri r;
    r.ax = 0x0000;
    dos::dos_int16(&r);
    if ((r.ax & 0xff) != 0)
        return r.ax & 0xff;
    seconda = r.ax >> 8;
    return 0;
}

}  // namespace

// In congedo.cpp: nothing in the program; Ctrl-C raised at a chosen key
// read or poll in a test build.
extern "C" void dos_prova_interruzione(char dove);

// From the console, function 08h rather than the direct 07h: it checks for
// Ctrl-C, which DOS then turns into its break interrupt, whose handler ends
// the run (avvio.S), as the run expects of Ctrl-C.  An extended key comes
// as 0, then its scan code on the next call.
int getch(void)
{
    dos_prova_interruzione('T');
    if (seconda >= 0) {
        const int t = seconda;
        seconda = -1;
        return t;
    }
    if (!reindirizzato()) {
        dos::Registri r;
        r.ax = 0x0800;
        dos::dos_int21(&r);
        return r.ax & 0xff;
    }
    if (dal_bios) {
        dal_bios = false;
        return dalla_tastiera();
    }
    return standard() == NUL ? 13 : dal_file();
}

// AH=01h only looks: the key stays in the buffer for getch.
int kbhit(void)
{
    dos_prova_interruzione('S');
    if (seconda >= 0)
        return 1;
    dos::Registri r;
    r.ax = 0x0100;
    dos::dos_int16(&r);
    const bool tasto = !r.zero();
    if (reindirizzato())
        dal_bios = tasto;
    return tasto;
}
