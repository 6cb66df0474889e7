// The key decoder over any byte stream, split into reads in any way, with
// the wait after an Escape running out anywhere, and the codes taken at
// any moment.  The fuzz input is read from both ends: from the back, one
// control byte per read (its length, whether the wait runs out after it,
// whether the codes are taken then); from the front, the bytes of the
// reads.  The checks:
//  - only the timeouts matter, not how the bytes were split or when the
//    codes were taken: the same stream fed a byte at a time with the same
//    timeouts gives the same codes;
//  - every code is a byte, and a 0 is always followed by a scan code of
//    the table (never 27, which would stop a copy);
//  - a 27 comes only from a lone Escape: a timeout, or an Escape right
//    before another;
//  - after a timeout the decoder is never left waiting inside a sequence
//    (the terminal layer would wait again and again);
//  - a stream with no Escape and no byte past ASCII is its own bytes, with
//    line feed as Enter, Delete as Backspace and NUL as Ctrl-@.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

#include "tasti.h"

namespace {

using pc::tasti::Decodificatore;
constexpr std::uint8_t esc = 0x1B;

struct Lettura {
    std::vector<std::uint8_t> byte;
    bool scade = false;
    bool prendi = false;
};

void prendi_tutto(Decodificatore &d, std::vector<int> &codici)
{
    while (d.pronto())
        codici.push_back(d.prendi());
}

void scade(Decodificatore &d)
{
    d.scaduto();
    if (d.a_meta_sequenza())
        std::abort();
}

bool scansione_nota(int s)
{
    if (s == pc::tasti::scansione::ctrl_chiocciola)
        return true;
    for (const pc::tasti::Tasto &t : pc::tasti::tabella())
        for (const int c : t.pc->codici)
            if (c != 0 && c == s)
                return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *dati, std::size_t n)
{
    FuzzedDataProvider fdp(dati, n);
    std::vector<Lettura> letture;
    while (fdp.remaining_bytes() > 0) {
        const std::uint8_t c = fdp.ConsumeIntegral<std::uint8_t>();
        Lettura l;
        l.byte = fdp.ConsumeBytes<std::uint8_t>(c & 0x3f);
        l.scade = (c & 0x40) != 0;
        l.prendi = (c & 0x80) != 0;
        letture.push_back(std::move(l));
    }

    // As the terminal layer feeds it, the end of the input a timeout too.
    Decodificatore a;
    std::vector<int> codici;
    for (const Lettura &l : letture) {
        a.metti(l.byte);
        if (l.prendi)
            prendi_tutto(a, codici);
        if (l.scade)
            scade(a);
    }
    scade(a);
    prendi_tutto(a, codici);

    // The same stream a byte at a time, codes taken at the end.
    Decodificatore b;
    std::vector<int> tuttiinsieme;
    std::vector<std::uint8_t> flusso;
    std::size_t scadenze = 1, coppie_esc = 0;
    for (const Lettura &l : letture) {
        for (const std::uint8_t x : l.byte) {
            coppie_esc += x == esc && !flusso.empty() && flusso.back() == esc;
            flusso.push_back(x);
            b.metti(x);
        }
        if (l.scade) {
            scade(b);
            ++scadenze;
        }
    }
    scade(b);
    prendi_tutto(b, tuttiinsieme);
    if (codici != tuttiinsieme)
        std::abort();

    std::size_t escape = 0;
    for (std::size_t i = 0; i < codici.size(); ++i) {
        if (codici[i] < 0 || codici[i] > 255)
            std::abort();
        if (codici[i] == 0) {
            if (i + 1 == codici.size() || !scansione_nota(codici[i + 1]))
                std::abort();
            ++i;  // the scan code is no key of its own
        } else {
            escape += codici[i] == 27;
        }
    }
    if (escape > scadenze + coppie_esc || codici.size() > 2 * flusso.size())
        std::abort();

    bool semplice = true;
    for (const std::uint8_t x : flusso)
        semplice = semplice && x != esc && x < 0x80;
    if (semplice) {
        std::vector<int> attesi;
        for (const std::uint8_t x : flusso) {
            if (x == 10 || x == 13)
                attesi.push_back(13);
            else if (x == 127 || x == 8)
                attesi.push_back(8);
            else if (x == 0)
                attesi.insert(attesi.end(), {0, pc::tasti::scansione::ctrl_chiocciola});
            else
                attesi.push_back(x);
        }
        if (codici != attesi)
            std::abort();
    }
    return 0;
}
