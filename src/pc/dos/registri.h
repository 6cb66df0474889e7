// How the DOS layer reaches BIOS and DOS: a block of registers and one
// software interrupt.  Our code is 32-bit code running in a 16-bit segment
// (clang -m16), so the registers are loaded whole, but only their low
// halves mean anything to the services.  Pointers are offsets into the one
// segment that CS, DS, ES and SS all name, so a near pointer goes straight
// into DX, SI or DI.
#ifndef QUORVEX_PC_DOS_REGISTRI_H
#define QUORVEX_PC_DOS_REGISTRI_H

namespace dos {

struct Registri {
    unsigned short ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    unsigned short flags = 0;
    // Carry: the DOS call failed and AX holds the error code.
    bool portatore() const { return (flags & 0x0001) != 0; }
    // Zero: int 16h AH=01h found no key.
    bool zero() const { return (flags & 0x0040) != 0; }
};
static_assert(sizeof(Registri) == 14, "interruzioni.S reads seven 16-bit fields");

// In interruzioni.S: the int instruction takes its number in the code.
extern "C" void dos_int10(Registri *r);
extern "C" void dos_int16(Registri *r);
extern "C" void dos_int21(Registri *r);

inline unsigned short vicino(const void *p)
{
    return static_cast<unsigned short>(reinterpret_cast<unsigned long>(p));
}

// Memory outside our segment: the BIOS data area and the text page.
inline unsigned long leggilontano32(unsigned short segmento, unsigned short scostamento)
{
    unsigned long v;
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "movl %%es:(%2), %0\n\t"
                 "popw %%es"
                 : "=r"(v)
                 : "r"(static_cast<unsigned long>(segmento)),
                   "b"(static_cast<unsigned long>(scostamento))
                 : "memory");
    return v;
}

inline void copialontano(unsigned short segmento, unsigned short scostamento, void *dove,
                         unsigned short n)
{
    unsigned long si = scostamento, di = vicino(dove), cx = n;
    asm volatile("pushw %%ds\n\t"
                 "movw %w3, %%ds\n\t"
                 "rep movsb\n\t"
                 "popw %%ds"
                 : "+S"(si), "+D"(di), "+c"(cx)
                 : "a"(static_cast<unsigned long>(segmento))
                 : "memory");
}

}  // namespace dos

#endif
