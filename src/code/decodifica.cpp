// The decoder: turns the text in stringa into the table errore, in place.
// Tokens are first converted to digit values byte by byte, then summed.
// Every scan stops at the end of the buffer, whatever it holds.

#include "codice.h"

unsigned char stringa[LUNGHEZZA_BLOCCO];
struct correzione errore[VOCI_TABELLA];
int errattuale;

// The digit value of every byte in a position, looked up once per byte.
struct Cifre {
    unsigned char valore[256];
};

static constexpr Cifre cifre62 = [] {
    Cifre t{};
    for (int c = 0; c < 256; ++c) {
        int v = c;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            v = c - 'A' + 36;
        t.valore[c] = static_cast<unsigned char>(v);
    }
    return t;
}();

static int contaseparatori(void)
{
    int n = 0;
    for (int i = 0; i < LUNGHEZZA_BLOCCO; ++i) {
        const unsigned char c = stringa[i] == '-' ? static_cast<unsigned char>(SEPARATORE) : stringa[i];
        stringa[i] = c;
        n += c == SEPARATORE;
    }
    return n;
}

// Converts the bytes of one token to digit values and returns the index
// after its separator.
static int convertiposizione(int p)
{
    for (; p < LUNGHEZZA_BLOCCO && stringa[p] != SEPARATORE; ++p)
        stringa[p] = cifre62.valore[stringa[p]];
    return p + 1;
}

static int convertivalore(int p)
{
    for (; p < LUNGHEZZA_BLOCCO && stringa[p] != SEPARATORE && stringa[p] != FINE_TESTO; ++p)
        stringa[p] = static_cast<unsigned char>(stringa[p] - '0');
    return p + 1;
}

// The digits from q to the token's end, highest first, as a number in the
// base, wrapping at 32 bits as the positions always have; *q moves past the
// separator.
static unsigned somma(int *q, unsigned base, bool anche_fine_testo)
{
    unsigned s = 0;
    int p = *q;
    for (; p < LUNGHEZZA_BLOCCO; ++p) {
        const unsigned char c = stringa[p];
        if (c == SEPARATORE || (anche_fine_testo && c == FINE_TESTO))
            break;
        s = s * base + c;
    }
    *q = p + 1;
    return s;
}

int decodifica(void)
{
    for (int j = 0; j < VOCI_TABELLA; ++j)
        errore[j] = correzione{0, 0};
    const int n = (contaseparatori() + 1) / 2;
    int p = 0;
    for (int j = 0; j < n && p < LUNGHEZZA_BLOCCO; ++j)
        p = convertivalore(convertiposizione(p));
    int q = 0;
    for (int j = 0; j < n && j < VOCI_TABELLA; ++j) {
        errore[j].posizione = static_cast<int>(somma(&q, 62, false));
        // Only the low eight bits of a value are kept, and they are the same
        // for the sum taken modulo 2^32.
        errore[j].valore = static_cast<unsigned char>(somma(&q, 10, true));
    }
    return n;
}
