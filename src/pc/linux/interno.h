// What the pieces of the Linux stand-in tell each other.  Nothing outside
// src/pc/linux includes this.
#ifndef QUORVEX_PC_LINUX_INTERNO_H
#define QUORVEX_PC_LINUX_INTERNO_H

#include <array>
#include <cstdint>

#include "pagina.h"

namespace pc {

// The errno of a file call that failed, kept for dos_causa (file.cpp):
// every file call of the layer that fails tells it here.
void causa_di_sistema(int err);

// The controlling terminal, when there is one (terminale.cpp).
namespace tty {
bool attivo();                 // the page is being shown on /dev/tty
void avvia();                  // take /dev/tty if there is one; idempotent
void pulisci();                // mode set: the terminal blanked too
void segna(int indice);        // this cell of the page changed
void cursore();                // the BIOS cursor moved
void scarica();                // send what is pending, in one write
void testo_esterno(int fd);    // standard output or error (fd) is about
                               // to write: page sent, colours reset, and
                               // the cursor left where that text puts it
bool pagina_intera();          // the window shows all of the page
bool tasti_dal_terminale();    // keys come from /dev/tty, not standard input
bool tasto_in_serbo();         // a key read from the terminal waits, wherever
                               // the other keys come from
void attendi_ingresso(int fd); // until fd can be read, the page kept drawn
int leggi_tasto();             // waits; PC key codes, 0 then scan code,
                               // TASTIERA_PERSA once the terminal is gone
bool perso();                  // the terminal hung up: nobody sees the page
bool tasto_pronto();           // a PC key code is waiting
void ripristina();             // modes, colours and cursor as they were
}  // namespace tty

// While one lives, SIGPIPE is held back, and one raised meanwhile is taken
// away: a write into a pipe nobody reads then fails with EPIPE instead of
// ending the run (tubo.cpp).
class SigpipeTrattenuto {
public:
    explicit SigpipeTrattenuto(bool attivo);
    ~SigpipeTrattenuto();
    SigpipeTrattenuto(const SigpipeTrattenuto &) = delete;
    SigpipeTrattenuto &operator=(const SigpipeTrattenuto &) = delete;

private:
    bool attivo_;
    bool gia_trattenuto_ = false;
};

}  // namespace pc

#endif
