// DOS copies nothing file to file: the run then reads and writes every
// block itself.  The size of a file is a seek to its end and back.

#include "pc.h"
#include "registri.h"

namespace {

// int 21h AH=42h: move the file pointer; AL says from where.
int sposta(int handle, unsigned char da, unsigned long scostamento, unsigned long *nuovo)
{
    dos::Registri r;
    r.ax = static_cast<unsigned short>(0x4200 | da);
    r.bx = static_cast<unsigned short>(handle);
    r.cx = static_cast<unsigned short>(scostamento >> 16);
    r.dx = static_cast<unsigned short>(scostamento & 0xFFFF);
    dos::dos_int21(&r);
    if (r.portatore())
        return r.ax;
    *nuovo = (static_cast<unsigned long>(r.dx) << 16) | r.ax;
    return 0;
}

}  // namespace

int dos_lunghezza(int handle, long long *lunghezza)
{
    unsigned long qui = 0, fine = 0, la = 0;
    if (const int e = sposta(handle, 1, 0, &qui); e != 0)
        return e;
    if (const int e = sposta(handle, 2, 0, &fine); e != 0)
        return e;
    *lunghezza = static_cast<long long>(fine);
    return sposta(handle, 0, qui, &la);
}

int dos_copia_corretta(int, int, long long, unsigned, const struct toppa *, unsigned, unsigned *copiati)
{
    *copiati = 0;
    return DOS_NON_SUPPORTATO;
}
