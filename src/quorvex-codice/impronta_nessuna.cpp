// quorvex-codice in the web page, until the page's worker gives it a
// SHA-256 of the browser's: none here (src/quorvex-codice/impronta.h).  The page
// runs crea with the code on standard output, which makes no digest file,
// and hands elenca no digest file, so neither asks for one; if one does,
// it is told that none can be made.  The Linux and Windows builds leave
// this file out and take their system's own.

#include "impronta.h"

namespace codice {

Calcolo::Calcolo() = default;
Calcolo::~Calcolo() = default;

bool Calcolo::aggiungi(const void *, std::size_t) { return false; }

bool Calcolo::fine(Impronta &) { return false; }

}  // namespace codice
