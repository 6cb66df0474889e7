// Test control of the terminal layer: the page shown on a terminal that is
// not the developer's.  The program itself never uses it.
#ifndef QUORVEX_PC_LINUX_TERMINALE_H
#define QUORVEX_PC_LINUX_TERMINALE_H

#include <string>
#include <string_view>

namespace pc::emul {

// From now on the page is shown on a fake terminal: every byte the layer
// would send to /dev/tty is appended to *uscita instead, as it would be
// written (at each flush).  Its content is taken as unknown, so the first
// flush clears it and draws the whole page.  Keys do not come from it.
// emul::azzera() or nullptr switches it off.
void terminale_in_stringa(std::string *uscita);

// The same on a real terminal device, such as the slave of a pseudo
// terminal: its modes are taken as /dev/tty's would be and given back by
// tty::ripristina(), and keys are read from it whatever standard input is.
// No signal handler or exit hook is installed; the descriptor stays the
// caller's.  emul::azzera() or -1 gives it back.
void terminale_su(int fd);

// As if the window had changed size (SIGWINCH).
void finestra_cambiata();

// What the program learns from its environment when it takes /dev/tty, set
// instead for the terminal in use, which is then painted anew: the
// character set (as nl_langinfo(CODESET) names it; UTF-8 until told), and
// true colours (COLORTERM=truecolor; off until told).
void terminale_codifica(std::string_view insieme);
void terminale_colori_veri(bool si);

// The fake terminal's window is now colonne x righe (0 x 0, as at start:
// its size cannot be read), and it says so (SIGWINCH).  A terminal device
// has its own size, set on its master side (TIOCSWINSZ).
void terminale_finestra(int colonne, int righe);

}  // namespace pc::emul

#endif
