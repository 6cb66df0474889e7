// What the tests script, as the layers see it: the keys a test gives and
// its fake clock, which getch, kbhit and millisecondi look at first; and
// the layer's own screen, which a fresh machine gives back to its start.
// The tests' side of it is emul.h.
#ifndef QUORVEX_PC_COMUNE_COPIONE_H
#define QUORVEX_PC_COMUNE_COPIONE_H

namespace pc::copione {

bool attivo();                  // a test scripts the keys
int prendi();                   // the next key; 13 once they are used up
bool pronto();                  // one poll: a scripted key is waiting
bool finto(long long *adesso);  // the fake clock, when a test set one

}  // namespace pc::copione

namespace pc::emul {
void azzera_schermo();  // the terminal or console as at start (the layer's)
}

#endif
