// Windows copies nothing file to file here: the bytes of a stretch go
// through one buffer of ReadFile and WriteFile, the toppe put in there.

#include "emul.h"
#include "pezzi.h"

namespace {
unsigned vie_ammesse = pc::emul::tutte_le_vie;
}

void pc::emul::vie_di_copia(unsigned vie) { vie_ammesse = vie; }

int dos_copia_corretta(int da, int a, long long, unsigned n, const struct toppa *toppe, unsigned quante,
                       unsigned *copiati)
{
    if ((vie_ammesse & pc::emul::via_diretta) == 0) {
        *copiati = 0;
        return DOS_NON_SUPPORTATO;
    }
    return pc::copia_per_pezzi(da, a, n, toppe, quante, copiati);
}
