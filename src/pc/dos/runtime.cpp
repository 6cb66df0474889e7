// What clang's code calls without being asked: memcpy, memset and memmove
// for copies of whole objects, and the 64-bit division helpers.  With
// -ffreestanding clang does not turn loops into calls to these, so they
// cannot call themselves; the copies use the string instructions, with the
// direction flag clear as the start-up left it.

#include "dividi.h"

using dimensione = decltype(sizeof 0);

extern "C" {

void *memcpy(void *destinazione, const void *origine, dimensione n)
{
    void *d = destinazione;
    const void *s = origine;
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return destinazione;
}

void *memset(void *destinazione, int valore, dimensione n)
{
    void *d = destinazione;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(valore) : "memory");
    return destinazione;
}

// Overlapping copies go from the top down when the destination is above.
void *memmove(void *destinazione, const void *origine, dimensione n)
{
    if (destinazione <= origine || n == 0)
        return memcpy(destinazione, origine, n);
    void *d = static_cast<unsigned char *>(destinazione) + n - 1;
    const void *s = static_cast<const unsigned char *>(origine) + n - 1;
    asm volatile("std\n\t"
                 "rep movsb\n\t"
                 "cld"
                 : "+D"(d), "+S"(s), "+c"(n)
                 :
                 : "memory");
    return destinazione;
}

unsigned long long __udivdi3(unsigned long long a, unsigned long long b)
{
    return dos::dividi(a, b).quoziente;
}

unsigned long long __umoddi3(unsigned long long a, unsigned long long b)
{
    return dos::dividi(a, b).resto;
}

long long __divdi3(long long a, long long b)
{
    long long resto;
    return dos::dividiconsegno(a, b, &resto);
}

long long __moddi3(long long a, long long b)
{
    long long resto;
    dos::dividiconsegno(a, b, &resto);
    return resto;
}

}
