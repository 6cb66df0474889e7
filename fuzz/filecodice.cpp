// The code-file reader over any file: apricodice, then prossimoblocco for
// every block the file holds and two more, then chiudicodice.  Each block
// must be the model's text-mode block, decoded as the model decodes it,
// and once the file is closed the block is empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codice.h"
#include "memoria.h"
#include "modello.h"

namespace {

void uguale_al_testo(const modello::Blocco &atteso)
{
    if (std::memcmp(stringa, atteso.data(), LUNGHEZZA_BLOCCO) != 0)
        std::abort();
}

void uguale_al_decodificato(const modello::Blocco &testo)
{
    const modello::Decodificato atteso = modello::decodifica(testo);
    uguale_al_testo(atteso.testo);
    for (int j = 0; j < VOCI_TABELLA; ++j)
        if (errore[j].posizione != atteso.tabella[static_cast<std::size_t>(j)].posizione
            || errore[j].valore != atteso.tabella[static_cast<std::size_t>(j)].valore)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n)
{
    static memoria::File file("codice");
    file.scrivi(dati, n);
    const std::vector<modello::Blocco> blocchi =
        modello::blocchi(std::string(reinterpret_cast<const char *>(dati), n));
    const auto blocco = [&](std::size_t i) { return i < blocchi.size() ? blocchi[i] : modello::vuoto(); };

    // Garbage where the reader writes: none of it may survive.
    std::memset(stringa, 0x5a, sizeof stringa);
    if (apricodice(file.nome().c_str()) != 0)
        std::abort();
    uguale_al_testo(blocco(0));
    decodifica();
    uguale_al_decodificato(blocco(0));
    for (std::size_t i = 1; i < blocchi.size() + 2; ++i) {
        errattuale = 29;
        prossimoblocco();
        if (errattuale != 0)
            std::abort();
        uguale_al_decodificato(blocco(i));
    }
    chiudicodice();
    prossimoblocco();
    uguale_al_decodificato(modello::vuoto());
    return 0;
}
