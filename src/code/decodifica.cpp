// The decoder: turns the text in stringa into the table errore, in place,
// and tells where each token was written.  Tokens are first converted to
// digit values byte by byte, then summed.  Every scan stops at the end of
// the buffer, whatever it holds.

#include "codice.h"

unsigned char stringa[LUNGHEZZA_BLOCCO];
struct correzione errore[VOCI_TABELLA];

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

// Converts the bytes of a position token to digit values, summing them as
// it goes, and returns the index after its separator.
static int convertiposizione(int p, unsigned *somma)
{
    unsigned s = 0;
    for (; p < LUNGHEZZA_BLOCCO && stringa[p] != SEPARATORE; ++p) {
        stringa[p] = cifre62.valore[stringa[p]];
        s = s * 62 + stringa[p];
    }
    *somma = s;
    return p + 1;
}

// The same for a value token.  A '.' or '/' converts to a separator or an
// end marker, which ends the value for the sums but not for this pass:
// *semplice then turns false, and the sums must be taken again over the
// converted text.
static int convertivalore(int p, unsigned *somma, bool *semplice)
{
    unsigned s = 0;
    for (; p < LUNGHEZZA_BLOCCO && stringa[p] != SEPARATORE && stringa[p] != FINE_TESTO; ++p) {
        if (stringa[p] == '.' || stringa[p] == '/')
            *semplice = false;
        stringa[p] = static_cast<unsigned char>(stringa[p] - '0');
        s = s * 10 + stringa[p];
    }
    *somma = s;
    return p + 1;
}

// Where the token from p ends in the converted text: at a separator, or
// for a value also at an end marker, or at the end of the buffer.  The
// sums stop there, and so do the spans dovescritti gives.
static int finetoken(int p, bool valore)
{
    for (; p < LUNGHEZZA_BLOCCO; ++p) {
        const unsigned char c = stringa[p];
        if (c == SEPARATORE || (valore && c == FINE_TESTO))
            break;
    }
    return p;
}

// The digits from q to the token's end in the converted text, highest
// first, as a number in the base, wrapping at 32 bits as the positions
// always have; *q moves past the separator.
static unsigned somma(int *q, unsigned base, bool valore)
{
    unsigned s = 0;
    const int fine = finetoken(*q, valore);
    for (int p = *q; p < fine; ++p)
        s = s * base + stringa[p];
    *q = fine + 1;
    return s;
}

// Only the low eight bits of a value are kept, and they are the same for
// the sum taken modulo 2^32.
static void registra(int j, unsigned posizione, unsigned valore)
{
    errore[j].posizione = static_cast<int>(posizione);
    errore[j].valore = static_cast<unsigned char>(valore);
}

int decodifica(void)
{
    for (int j = 0; j < VOCI_TABELLA; ++j)
        errore[j] = correzione{0, 0};
    const int n = (contaseparatori() + 1) / 2;
    // Without a '.' or '/' in a value, the tokens end in the converted text
    // where they ended before, so one pass converts and sums.
    bool semplice = true;
    int p = 0;
    for (int j = 0; j < n && p < LUNGHEZZA_BLOCCO; ++j) {
        unsigned posizione = 0, valore = 0;
        p = convertivalore(convertiposizione(p, &posizione), &valore, &semplice);
        if (j < VOCI_TABELLA)
            registra(j, posizione, valore);
    }
    if (semplice)
        return n;
    int q = 0;
    for (int j = 0; j < n && j < VOCI_TABELLA; ++j) {
        const unsigned posizione = somma(&q, 62, false);
        registra(j, posizione, somma(&q, 10, true));
    }
    return n;
}

void dovescritti(int n, struct estremi posizioni[], struct estremi valori[])
{
    int q = 0;
    for (int j = 0; j < n && j < VOCI_TABELLA; ++j) {
        for (int valore = 0; valore < 2; ++valore) {
            struct estremi *e = valore ? &valori[j] : &posizioni[j];
            e->da = q < LUNGHEZZA_BLOCCO ? q : LUNGHEZZA_BLOCCO;
            e->a = finetoken(e->da, valore != 0);
            q = e->a + 1;
        }
    }
}
