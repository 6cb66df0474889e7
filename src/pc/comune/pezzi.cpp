// Read a piece, put the toppe that fall in it, write it: one pass through
// memory, and one read and one write call a MiB whatever the number of
// corrections.

#include "pezzi.h"

namespace pc {
namespace {

constexpr unsigned pezzo = 1024 * 1024;
unsigned char buffer[pezzo];

}  // namespace

int copia_per_pezzi(int da, int a, unsigned n, const toppa *toppe, unsigned quante, unsigned *copiati)
{
    *copiati = 0;
    unsigned t = 0;
    while (*copiati < n) {
        const unsigned chiesti = n - *copiati < pezzo ? n - *copiati : pezzo;
        unsigned letti = 0;
        if (dos_read(da, buffer, chiesti, &letti) != 0)
            return DOS_ERRORE_LETTURA;
        if (letti == 0)
            return 0;  // the input ended first: nothing past it is written
        for (; t < quante && toppe[t].scarto < *copiati + letti; ++t)
            buffer[toppe[t].scarto - *copiati] = toppe[t].valore;
        if (const int e = dos_write(a, buffer, letti); e != 0)
            return e;
        *copiati += letti;
    }
    return 0;
}

}  // namespace pc
