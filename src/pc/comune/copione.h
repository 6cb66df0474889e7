// What the tests script, as the layers see it: the keys a test gives and
// its fake clock, which getch, kbhit and millisecondi look at first; and
// the layer's own screen, which a fresh machine gives back to its start.
// The script itself is the tests' (emul.cpp, in the pc_emul library that
// only the tests link): it installs itself on its first use, so in the
// programs nothing is installed, and nothing they are given, no argument,
// key or environment, can script their keys or their clock.  The tests'
// side of it is emul.h.
#ifndef QUORVEX_PC_COMUNE_COPIONE_H
#define QUORVEX_PC_COMUNE_COPIONE_H

namespace pc::copione {

struct Copione {
    bool (*attivo)();                // a test scripts the keys
    int (*prendi)();                 // the next key; 13 once they are used up
    bool (*pronto)();                // one poll: a scripted key is waiting
    bool (*finto)(long long *adesso);  // the fake clock, when a test set one
};

// Null but in the tests.
inline const Copione *installato = nullptr;

inline bool attivo() { return installato != nullptr && installato->attivo(); }
inline int prendi() { return installato->prendi(); }
inline bool pronto() { return installato->pronto(); }
inline bool finto(long long *adesso) { return installato != nullptr && installato->finto(adesso); }

}  // namespace pc::copione

namespace pc::emul {
void azzera_schermo();  // the terminal or console as at start (the layer's)
}

#endif
