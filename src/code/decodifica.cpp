// The decoder: turns the text in stringa into the table errore, in place.
// Tokens are first converted to digit values byte by byte, then summed.
// Every scan stops at the end of the buffer, whatever it holds.

#include "codice.h"

unsigned char stringa[LUNGHEZZA_BLOCCO];
struct correzione errore[VOCI_TABELLA];
int errattuale;

// Wraps at 32 bits, as the positions always have.
int pot(int base, int esponente)
{
    unsigned risultato = 1;
    for (int i = 0; i < esponente; ++i)
        risultato *= static_cast<unsigned>(base);
    return static_cast<int>(risultato);
}

static unsigned char cifra62(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A' + 36);
    return c;
}

static int contaseparatori(void)
{
    int n = 0;
    for (int i = 0; i < LUNGHEZZA_BLOCCO; ++i) {
        if (stringa[i] == '-')
            stringa[i] = SEPARATORE;
        if (stringa[i] == SEPARATORE)
            ++n;
    }
    return n;
}

// Converts the bytes of one token to digit values and returns the index
// after its separator.
static int convertiposizione(int p)
{
    for (; p < LUNGHEZZA_BLOCCO && stringa[p] != SEPARATORE; ++p)
        stringa[p] = cifra62(stringa[p]);
    return p + 1;
}

static int convertivalore(int p)
{
    for (; p < LUNGHEZZA_BLOCCO && stringa[p] != SEPARATORE && stringa[p] != FINE_TESTO; ++p)
        stringa[p] = static_cast<unsigned char>(stringa[p] - '0');
    return p + 1;
}

static bool finetoken(int p, bool anche_fine_testo)
{
    return p >= LUNGHEZZA_BLOCCO || stringa[p] == SEPARATORE
        || (anche_fine_testo && stringa[p] == FINE_TESTO);
}

// The digits from q to the token's end, highest first, as a number in the
// base; *q moves past the separator.
static unsigned somma(int *q, int base, bool anche_fine_testo)
{
    int k = 0;
    while (!finetoken(*q + k, anche_fine_testo))
        ++k;
    unsigned s = 0;
    for (int i = 0; i < k; ++i)
        s += stringa[*q + i] * static_cast<unsigned>(pot(base, k - 1 - i));
    *q += k + 1;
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
        errore[j].valore = static_cast<unsigned char>(somma(&q, 10, true));
    }
    return n;
}
