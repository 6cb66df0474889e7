// Test control of the layer.

#include "emul.h"

namespace pc::emul {

void azzera()
{
    pagina() = Pagina{};
    azzera_tastiera();
    azzera_console();
    orologio({});
}

std::string testo_riga(int riga)
{
    std::string s;
    for (int c = 0; c < colonne; ++c)
        s += static_cast<char>(pagina().cella[riga * colonne + c].car);
    return s;
}

}  // namespace pc::emul
