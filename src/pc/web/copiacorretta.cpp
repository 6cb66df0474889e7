// The browser copies nothing file to file, but the layer's JavaScript
// moves a stretch from the input's slices to the output itself, the toppe
// put in on the way (strato.js, qv_copia): the bytes never pass through
// the program's memory.

#include "pc.h"
#include "strato.h"

int dos_copia_corretta(int da, int a, long long, unsigned n, const struct toppa *toppe, unsigned quante,
                       unsigned *copiati)
{
    return qv_copia(da, a, n, toppe, quante, copiati);
}
