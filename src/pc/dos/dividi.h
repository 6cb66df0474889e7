// Division of 64-bit numbers on a 386, which divides at most 64 bits by
// 32.  clang calls helpers for it (runtime.cpp); they are built on this,
// plain code so that the tests can hold it against the host's division.
#ifndef QUORVEX_PC_DOS_DIVIDI_H
#define QUORVEX_PC_DOS_DIVIDI_H

namespace dos {

struct Divisione {
    unsigned long long quoziente;
    unsigned long long resto;
};

// The divisor must not be 0.  Small numbers, the usual case here (a file
// size over 100, a count over 4,000,000), take the processor's own 32-bit
// division; the others are divided a bit at a time, from the divisor
// shifted up to the dividend's top bit down to the divisor itself.  One
// copy serves all four helpers, which keeps the .COM file smaller.
[[gnu::noinline]] inline Divisione dividi(unsigned long long dividendo, unsigned long long divisore)
{
    if ((dividendo >> 32) == 0 && (divisore >> 32) == 0) {
        const unsigned a = static_cast<unsigned>(dividendo);
        const unsigned b = static_cast<unsigned>(divisore);
        return {a / b, a % b};
    }
    if (divisore > dividendo)
        return {0, dividendo};
    int passi = __builtin_clzll(divisore) - __builtin_clzll(dividendo);
    divisore <<= passi;
    unsigned long long quoziente = 0;
    for (; passi >= 0; --passi) {
        quoziente <<= 1;
        if (dividendo >= divisore) {
            dividendo -= divisore;
            quoziente |= 1;
        }
        divisore >>= 1;
    }
    return {quoziente, dividendo};
}

// Signed division truncates towards zero and the remainder takes the sign
// of the dividend, as C++ says.
inline unsigned long long modulo(long long v)
{
    return v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
}

inline long long dividiconsegno(long long a, long long b, long long *resto)
{
    const Divisione d = dividi(modulo(a), modulo(b));
    const unsigned long long q = (a < 0) != (b < 0) ? 0ULL - d.quoziente : d.quoziente;
    const unsigned long long r = a < 0 ? 0ULL - d.resto : d.resto;
    *resto = static_cast<long long>(r);
    return static_cast<long long>(q);
}

}  // namespace dos

#endif
