// What the pieces of the Windows console layer tell each other.  Nothing
// outside src/pc/windows (and the tests) includes this; quorvex-codice's
// system calls (sistema_codice.cpp) take from it how files are told apart.
#ifndef QUORVEX_PC_WINDOWS_INTERNO_H
#define QUORVEX_PC_WINDOWS_INTERNO_H

#include <array>
#include <cstdint>
#include <string>

#include "pagina.h"

namespace pc {

// The console, when standard output is one (console.cpp).
namespace console {
bool attiva();                 // the page is shown on the console
void avvia();                  // take the console if there is one; idempotent
void pulisci();                // mode set: the console's page blanked too
void segna(int indice);        // this cell of the page changed
void cursore();                // the BIOS cursor moved
void scarica();                // write what changed, in one call
bool tasti_dalla_console();    // standard input is a console
bool tastiera();               // the console's input is there, as standard
                               // input or not
int leggi_tasto();             // waits; PC key codes, 0 then scan code;
                               // TASTIERA_PERSA once the console is gone
bool persa();                  // the console's input failed for good
bool tasto_pronto();           // a key-down is waiting; takes nothing
bool trattieni();              // as tasto_pronto, and the key taken into
                               // the store leggi_tasto gives first
bool in_serbo();               // codes of a key taken are still to be read
void ripristina();             // the console's modes as they were
}  // namespace console

// What tells one open file or pipe from another (file.cpp): the handle's
// GetFileType, the volume serial number and the file index (for a pipe,
// the index where the system gives one).  False when the system cannot
// say.
struct Identita {
    int tipo = 0;
    unsigned long long volume = 0;
    unsigned long long indice = 0;
    bool cartella = false;
    long long dimensione = 0;
};
bool identita(void *handle, Identita &id);

// Both handles reach one and the same file or pipe (file.cpp): the numbers
// of identita, and where those cannot tell two files apart (a volume that
// gives the serial 0, every drive under Wine) a byte-range lock, which the
// system keeps per file.  A handle that only looks at its file comes with
// the file's name, so that the file can be opened again for the lock.
// Both programs tell files apart by this.
bool stessi(void *a, void *b, const std::wstring &nome_a = {}, const std::wstring &nome_b = {});

}  // namespace pc

#endif
