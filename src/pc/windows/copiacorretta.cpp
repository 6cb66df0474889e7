// Windows copies nothing file to file here: the bytes of a stretch go
// through one buffer of ReadFile and WriteFile, the toppe put in there.

#include "pezzi.h"

int dos_copia_corretta(int da, int a, long long, unsigned n, const struct toppa *toppe, unsigned quante,
                       unsigned *copiati)
{
    return pc::copia_per_pezzi(da, a, n, toppe, quante, copiati);
}
