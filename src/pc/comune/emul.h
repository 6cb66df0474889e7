// Control of the PC layer for tests, the same on every platform that keeps
// the page in memory: a fresh machine, scripted keys, a fake clock, and the
// page read back.  The program itself never uses it, and is built without
// it: emul.cpp is the pc_emul library, which only the tests link.  The
// calls declared here that reach a layer's own state (the ways of the
// copy, azzera_schermo) are the layer's, plain setters that only code in
// the same process can call.
#ifndef QUORVEX_PC_COMUNE_EMUL_H
#define QUORVEX_PC_COMUNE_EMUL_H

#include <functional>
#include <string>
#include <vector>

#include "pagina.h"

namespace pc::emul {

// A fresh machine: blank page, cursor home, no terminal or console (the
// tests never take the one they run in), no scripted keys, the real clock.
void azzera();

// What getch delivers, in order; once they are used up, getch gives 13.
// TASTIERA_PERSA among them is a terminal or console that is gone.
void tasti(std::vector<int> codici);

// From the n-th call of kbhit on (1 = the first), these codes are waiting.
void tasti_al_sondaggio(long sondaggio, std::vector<int> codici);

// How many times kbhit has been called since azzera.
long sondaggi();

// A fake clock for millisecondi; an empty function gives the real one back.
void orologio(std::function<long long()> finto);

// The ways the copy with corrections may take (dos_copia_corretta), so
// that each can be tried alone: without via_diretta the call is refused
// and the run reads and writes every block, as on DOS; without any of the
// others the layer reads, corrects and writes.  The ways past the first are
// the Linux system's: elsewhere they change nothing.  Kept across azzera.
enum : unsigned {
    via_diretta = 1,     // the call itself
    via_buchi = 2,       // holes found and kept
    via_condivisa = 4,   // blocks shared with the input
    via_kernel = 8,      // copy_file_range
    tutte_le_vie = 15
};
void vie_di_copia(unsigned vie);

// The bytes of one row of the page, 80 of them.
std::string testo_riga(int riga);

}  // namespace pc::emul

#endif
