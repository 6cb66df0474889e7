// The code-file reader over any file: apricodice, then prossimoblocco for
// some of the blocks the file holds, or all of them and past its end, then
// chiudicodice and two blocks more.  Each block must be the model's
// text-mode block, decoded as the model decodes it, and once the file is
// closed the block is empty, whatever was left unread.  The last byte of
// the fuzz input says after how many blocks the file is closed; the rest
// is the file.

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
    const std::size_t chiusura = n > 0 ? dati[n - 1] : 0;
    const std::size_t lunghezza = n > 0 ? n - 1 : 0;
    file.scrivi(dati, lunghezza);
    const std::vector<modello::Blocco> blocchi =
        modello::blocchi(std::string(reinterpret_cast<const char *>(dati), lunghezza));
    const auto blocco = [&](std::size_t i) { return i < blocchi.size() ? blocchi[i] : modello::vuoto(); };

    // Garbage where the reader writes: none of it may survive.
    std::memset(stringa, 0x5a, sizeof stringa);
    if (apricodice(file.nome().c_str()) != 0)
        std::abort();
    uguale_al_testo(blocco(0));
    decodifica();
    uguale_al_decodificato(blocco(0));
    for (std::size_t i = 1; i <= chiusura && i < blocchi.size() + 2; ++i) {
        errattuale = 29;
        prossimoblocco();
        if (errattuale != 0)
            std::abort();
        uguale_al_decodificato(blocco(i));
    }
    chiudicodice();
    for (int volte = 0; volte < 2; ++volte) {
        prossimoblocco();
        uguale_al_decodificato(modello::vuoto());
    }
    return 0;
}
