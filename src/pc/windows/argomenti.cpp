// The command line of the process, split and made UTF-8.

#include <windows.h>

#include <string>
#include <vector>

#include "argomenti.h"
#include "riga.h"

namespace pc {

int argomenti(char ***argv)
{
    static std::vector<std::string> parole;
    static std::vector<char *> puntatori;
    const auto *riga = reinterpret_cast<const char16_t *>(GetCommandLineW());
    for (const std::u16string &p : riga::dividi(riga != nullptr ? riga : u""))
        parole.push_back(riga::in_utf8(p));
    // Pointers are taken only once parole is complete: a push_back that reallocates moves the
    // strings, and earlier pointers into them could dangle.
    for (std::string &p : parole)
        puntatori.push_back(p.data());
    puntatori.push_back(nullptr);
    *argv = puntatori.data();
    // Counted on parole, since puntatori holds one entry more, the closing null.
    return static_cast<int>(parole.size());
}

}  // namespace pc
