// Test control of the layers: the scripted keys, the fake clock, a fresh
// machine and the page read back.  Linked into the tests alone (pc_emul):
// the layers reach the script through copione.h, where it installs itself.

#include "emul.h"

#include <deque>

#include "copione.h"

namespace pc {
namespace {

struct Copione {
    bool attivo = false;
    std::deque<int> pronti;      // for getch now
    long soglia = 0;             // kbhit call from which `attesi` wait
    std::deque<int> attesi;
    long sondaggi = 0;
};

Copione &il_copione()
{
    static Copione c;
    return c;
}

std::function<long long()> &orologio_finto()
{
    static std::function<long long()> f;
    return f;
}

bool attivo() { return il_copione().attivo; }

int prendi()
{
    Copione &c = il_copione();
    if (c.pronti.empty())
        return 13;
    const int codice = c.pronti.front();
    c.pronti.pop_front();
    return codice;
}

bool pronto()
{
    Copione &c = il_copione();
    ++c.sondaggi;
    if (!c.attesi.empty() && c.sondaggi >= c.soglia) {
        c.pronti.insert(c.pronti.end(), c.attesi.begin(), c.attesi.end());
        c.attesi.clear();
    }
    return !c.pronti.empty();
}

bool orario_finto(long long *adesso)
{
    if (!orologio_finto())
        return false;
    *adesso = orologio_finto()();
    return true;
}

const copione::Copione il_nostro{attivo, prendi, pronto, orario_finto};

// Every way into the script goes through here first.
void installa() { copione::installato = &il_nostro; }

}  // namespace

namespace emul {

void azzera()
{
    installa();
    pagina() = Pagina{};
    il_copione() = Copione{};
    azzera_schermo();
    orologio({});
}

void tasti(std::vector<int> codici)
{
    installa();
    il_copione().attivo = true;
    il_copione().pronti.assign(codici.begin(), codici.end());
}

void tasti_al_sondaggio(long sondaggio, std::vector<int> codici)
{
    installa();
    il_copione().attivo = true;
    il_copione().soglia = sondaggio;
    il_copione().attesi.assign(codici.begin(), codici.end());
}

long sondaggi() { return il_copione().sondaggi; }

void orologio(std::function<long long()> finto)
{
    installa();
    orologio_finto() = std::move(finto);
}

std::string testo_riga(int riga)
{
    std::string s;
    for (int c = 0; c < colonne; ++c)
        s += static_cast<char>(pagina().cella[riga * colonne + c].car);
    return s;
}

}  // namespace emul
}  // namespace pc
