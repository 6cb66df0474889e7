// The DOS keyboard: getch and kbhit.  Keys come from the console when
// standard input is one, from standard input's bytes otherwise (a line
// feed or carriage return is Enter, and so is the end of the input; kbhit
// is then never true), or, in tests, from a script.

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
    if (pc::console::tasti_dalla_console())
        return pc::console::leggi_tasto();
    return pc::da_stdin();
}

int kbhit(void)
{
    pc::console::scarica();
    if (pc::copione::attivo())
        return pc::copione::pronto();
    return pc::console::tasti_dalla_console() && pc::console::tasto_pronto();
}
