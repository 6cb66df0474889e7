// The DOS keyboard: getch and kbhit.  Keys come from the terminal when
// standard input is one, from standard input's bytes otherwise (a line
// feed or carriage return is Enter, and so is the end of the input, but a
// terminal there that hangs up is gone), or, in tests, from a script.  The
// keys kbhit finds (Escape, during the copy) come from the terminal
// whenever there is one, as the DOS build takes them from the BIOS keyboard
// when its input is redirected.

#include <cerrno>
#include <deque>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "copione.h"
#include "interno.h"
#include "pc.h"

namespace pc {
namespace {

// A terminal that is standard input without being ours (the program was
// started in a session of its own) reads as ended when it hangs up, as
// Ctrl-D at the start of a line does; only the hung-up one refuses to give
// its modes.
bool riattaccato()
{
    termios t{};
    return tcgetattr(STDIN_FILENO, &t) != 0 && errno == EIO;
}

int da_stdin()
{
    unsigned char b = 0;
    for (;;) {
        pc::tty::attendi_ingresso(STDIN_FILENO);
        const ssize_t n = read(STDIN_FILENO, &b, 1);
        if (n == 1)
            return (b == '\n' || b == '\r') ? 13 : b;
        if (n < 0 && errno == EINTR)
            continue;
        // Left non-blocking by whoever shares it: the key is still to come.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pf{STDIN_FILENO, POLLIN, 0};
            poll(&pf, 1, -1);
            continue;
        }
        if ((n < 0 && errno == EIO) || (n == 0 && riattaccato()))
            return TASTIERA_PERSA;
        return 13;
    }
}

}  // namespace

}  // namespace pc

int getch(void)
{
    pc::tty::scarica();
    if (pc::copione::attivo())
        return pc::copione::prendi();
    if (pc::tty::tasti_dal_terminale() || pc::tty::tasto_in_serbo())
        return pc::tty::leggi_tasto();
    return pc::da_stdin();
}

// Looks at the terminal whatever standard input is: a code piped in does
// not keep Escape from stopping the copy.
int kbhit(void)
{
    pc::tty::scarica();
    if (pc::copione::attivo())
        return pc::copione::pronto();
    return pc::tty::attivo() && pc::tty::tasto_pronto();
}
