// The controlling terminal.  For now the page is kept in memory only.

#include "interno.h"

namespace pc {
namespace emul {
void azzera_terminale() {}
}  // namespace emul

namespace tty {
bool attivo() { return false; }
void avvia() {}
void pulisci() {}
void segna(int) {}
void cursore() {}
void scarica() {}
bool tasti_dal_terminale() { return false; }
int leggi_tasto() { return 13; }
bool tasto_pronto() { return false; }
void ripristina() {}
}  // namespace tty
}  // namespace pc
