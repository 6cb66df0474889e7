// A copy with the corrections in it, for layers whose system copies
// nothing file to file: the bytes pass through one buffer of the layer,
// the toppe are put in there, and every failure says which side it was.
#ifndef QUORVEX_PC_COMUNE_PEZZI_H
#define QUORVEX_PC_COMUNE_PEZZI_H

#include "pc.h"

namespace pc {

// dos_copia_corretta on the layer's own dos_read and dos_write, from the
// positions the two handles are at (the copy keeps them at `posizione`).
int copia_per_pezzi(int da, int a, unsigned n, const toppa *toppe, unsigned quante, unsigned *copiati);

}  // namespace pc

#endif
