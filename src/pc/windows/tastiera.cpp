// The DOS keyboard: getch and kbhit.  Keys come from the console when
// standard input is one, from standard input's bytes otherwise (a line
// feed or carriage return is Enter, and so is the end of the input; kbhit
// is then never true), or, in tests, from a script.

#include <windows.h>

#include <deque>

#include "emul.h"
#include "interno.h"
#include "pc.h"

namespace pc {
namespace {

struct Copione {
    bool attivo = false;
    std::deque<int> pronti;      // for getch now
    long soglia = 0;             // kbhit call from which `attesi` wait
    std::deque<int> attesi;
    long sondaggi = 0;
};

Copione &copione()
{
    static Copione c;
    return c;
}

int da_copione()
{
    Copione &c = copione();
    if (c.pronti.empty())
        return 13;
    const int codice = c.pronti.front();
    c.pronti.pop_front();
    return codice;
}

bool pronto_nel_copione()
{
    Copione &c = copione();
    ++c.sondaggi;
    if (!c.attesi.empty() && c.sondaggi >= c.soglia) {
        c.pronti.insert(c.pronti.end(), c.attesi.begin(), c.attesi.end());
        c.attesi.clear();
    }
    return !c.pronti.empty();
}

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

namespace emul {

void tasti(std::vector<int> codici)
{
    copione().attivo = true;
    copione().pronti.assign(codici.begin(), codici.end());
}

void tasti_al_sondaggio(long sondaggio, std::vector<int> codici)
{
    copione().attivo = true;
    copione().soglia = sondaggio;
    copione().attesi.assign(codici.begin(), codici.end());
}

long sondaggi() { return copione().sondaggi; }

void azzera_tastiera() { copione() = Copione{}; }

}  // namespace emul
}  // namespace pc

int getch(void)
{
    pc::console::scarica();
    if (pc::copione().attivo)
        return pc::da_copione();
    if (pc::console::tasti_dalla_console())
        return pc::console::leggi_tasto();
    return pc::da_stdin();
}

int kbhit(void)
{
    pc::console::scarica();
    if (pc::copione().attivo)
        return pc::pronto_nel_copione();
    return pc::console::tasti_dalla_console() && pc::console::tasto_pronto();
}
