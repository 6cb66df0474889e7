// Control of the Windows layer for tests: a fresh machine, scripted keys,
// a fake clock, and the page read back.  The same calls as the Linux
// layer's, so that the tests of the program build on either.
#ifndef QUORVEX_PC_WINDOWS_EMUL_H
#define QUORVEX_PC_WINDOWS_EMUL_H

#include <functional>
#include <string>
#include <vector>

#include "interno.h"

namespace pc::emul {

// A fresh machine: blank page, cursor home, no console (the tests never
// take the one they run in), no scripted keys, the real clock.
void azzera();

// What getch delivers, in order; once they are used up, getch gives 13.
void tasti(std::vector<int> codici);

// From the n-th call of kbhit on (1 = the first), these codes are waiting.
void tasti_al_sondaggio(long sondaggio, std::vector<int> codici);

// How many times kbhit has been called since azzera.
long sondaggi();

// A fake clock for millisecondi; an empty function gives the real one back.
void orologio(std::function<long long()> finto);

// The bytes of one row of the page, 80 of them.
std::string testo_riga(int riga);

}  // namespace pc::emul

#endif
