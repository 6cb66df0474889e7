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

// The ways the copy with corrections may take (dos_copia_corretta), with
// the Linux layer's names so that the same tests try each: here there is
// the call itself, through one buffer, or without it the run's own blocks,
// as on DOS.  The other ways are the Linux system's and change nothing
// here.  Kept across azzera.
enum : unsigned {
    via_diretta = 1,
    via_buchi = 2,
    via_condivisa = 4,
    via_kernel = 8,
    tutte_le_vie = 15
};
void vie_di_copia(unsigned vie);

// The bytes of one row of the page, 80 of them.
std::string testo_riga(int riga);

}  // namespace pc::emul

#endif
