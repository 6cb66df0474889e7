// The DOS keyboard: getch and kbhit.  Keys come from the console when
// standard input is one, from standard input's bytes otherwise (a line
// feed or carriage return is Enter, and so is the end of the input), or,
// in tests, from a script.  The keys kbhit finds (Escape, during the copy)
// come from the console whenever there is one, as the DOS build takes them
// from the BIOS keyboard when its input is redirected.

#include <windows.h>

#include <deque>

#include "copione.h"
#include "interno.h"
#include "pc.h"

namespace pc {
namespace {

int da_stdin()
{
    unsigned char b = 0;
    DWORD n = 0;
    // A pipe whose writer is gone fails instead of giving 0: the end too.
    if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &b, 1, &n, nullptr) == 0 || n != 1)
        return 13;
    return (b == '\n' || b == '\r') ? 13 : b;
}

}  // namespace

}  // namespace pc

int getch(void)
{
    pc::console::scarica();
    if (pc::copione::attivo())
        return pc::copione::prendi();
    if (pc::console::tasti_dalla_console() || pc::console::in_serbo())
        return pc::console::leggi_tasto();
    return pc::da_stdin();
}

// Looks at the console whatever standard input is: a code piped in does
// not keep Escape from stopping the copy.  A key found there while
// standard input is another is taken, so that getch reads it from the
// console and not from standard input.
int kbhit(void)
{
    pc::console::scarica();
    if (pc::copione::attivo())
        return pc::copione::pronto();
    if (!pc::console::tastiera())
        return 0;
    return pc::console::tasti_dalla_console() ? pc::console::tasto_pronto() : pc::console::trattieni();
}
