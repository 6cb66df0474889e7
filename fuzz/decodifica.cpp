// decodifica over any 360-byte buffer: the table, the count and the
// converted buffer are the model's, and nothing beside stringa and errore
// moves.  An input shorter than a block is padded with end markers, as a
// typed code is; bytes past the block are not looked at.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codice.h"
#include "modello.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n)
{
    modello::Blocco testo = modello::vuoto();
    std::memcpy(testo.data(), dati, n < testo.size() ? n : testo.size());
    std::memcpy(stringa, testo.data(), LUNGHEZZA_BLOCCO);
    // Whatever the last run left in the table must not matter.
    for (correzione &e : errore)
        e = correzione{0x5a5a5a5a, 0xa5};
    errattuale = 0x1234;

    const int coppie = decodifica();
    const modello::Decodificato atteso = modello::decodifica(testo);

    if (coppie != atteso.coppie || errattuale != 0x1234)
        std::abort();
    for (int j = 0; j < VOCI_TABELLA; ++j)
        if (errore[j].posizione != atteso.tabella[static_cast<std::size_t>(j)].posizione
            || errore[j].valore != atteso.tabella[static_cast<std::size_t>(j)].valore)
            std::abort();
    if (std::memcmp(stringa, atteso.testo.data(), LUNGHEZZA_BLOCCO) != 0)
        std::abort();
    return 0;
}
