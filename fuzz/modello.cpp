// The models, step by step.  A scan that would run past the 360 bytes of
// the buffer stops at its end: past the buffer there is no text.

#include "modello.h"

namespace modello {

namespace {

constexpr std::uint8_t separatore = 254;
constexpr std::uint8_t fine_testo = 255;

std::uint8_t cifra_posizione(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - 48);
    if (c >= 'a' && c <= 'z')
        return static_cast<std::uint8_t>(c - 87);
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint8_t>(c - 29);
    return c;
}

}  // namespace

Decodificato decodifica(const Blocco &testo)
{
    Decodificato d;
    Blocco &s = d.testo;
    s = testo;
    int separatori = 0;
    for (std::uint8_t &c : s) {
        if (c == '-')
            c = separatore;
        separatori += c == separatore;
    }
    d.coppie = (separatori + 1) / 2;

    // Digits converted in place, token after token.
    int p = 0;
    for (int j = 0; j < d.coppie; ++j) {
        for (; p < lunghezza_blocco && s[p] != separatore; ++p)
            s[p] = cifra_posizione(s[p]);
        ++p;
        for (; p < lunghezza_blocco && s[p] != separatore && s[p] != fine_testo; ++p)
            s[p] = static_cast<std::uint8_t>(s[p] - 48);
        ++p;
    }

    // Then summed, by Horner's rule: the same number modulo 2^32 and 2^8
    // as the sum of digits times powers.
    int q = 0;
    for (int j = 0; j < d.coppie; ++j) {
        std::uint32_t posizione = 0;
        for (; q < lunghezza_blocco && s[q] != separatore; ++q)
            posizione = posizione * 62u + s[q];
        ++q;
        std::uint8_t valore = 0;
        for (; q < lunghezza_blocco && s[q] != separatore && s[q] != fine_testo; ++q)
            valore = static_cast<std::uint8_t>(valore * 10u + s[q]);
        ++q;
        if (j < static_cast<int>(d.tabella.size()))
            d.tabella[static_cast<std::size_t>(j)] = Voce{static_cast<std::int32_t>(posizione), valore};
    }
    return d;
}

Blocco vuoto()
{
    Blocco b;
    b.fill(fine_testo);
    return b;
}

std::vector<Blocco> blocchi(const std::string &file)
{
    // Text mode: a carriage return goes and the byte after it comes
    // unexamined; a Ctrl-Z is the end.
    std::string caratteri;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\r') {
            if (++i == file.size())
                break;
        } else if (file[i] == '\x1a') {
            break;
        }
        caratteri += file[i];
    }
    std::vector<Blocco> b;
    for (std::size_t inizio = 0; inizio < caratteri.size(); inizio += lunghezza_blocco) {
        Blocco blocco = vuoto();
        // The first character of each block is thrown away.
        for (std::size_t i = 1; i < lunghezza_blocco && inizio + i < caratteri.size(); ++i)
            blocco[i - 1] = static_cast<std::uint8_t>(caratteri[inizio + i]);
        b.push_back(blocco);
    }
    return b;
}

std::string ingresso(std::size_t n)
{
    static std::string pronto;
    for (std::size_t i = pronto.size(); i < n; ++i)
        pronto += static_cast<char>((i * 131 + 7) ^ (i >> 8));
    return pronto.substr(0, n);
}

Copia copia(const std::string &ingresso, const std::vector<Blocco> &blocchi, std::size_t fermata)
{
    std::size_t prossimo = 0;
    Decodificato tabella;
    const auto carica = [&] {
        tabella = decodifica(prossimo < blocchi.size() ? blocchi[prossimo] : vuoto());
        ++prossimo;
    };
    carica();
    int attuale = 0;
    // Every byte as read, and then each byte in turn looked at.
    Copia c;
    c.uscita = ingresso.substr(0, fermata);
    for (std::size_t i = 0; i < c.uscita.size(); ++i) {
        const long long conteggio = static_cast<long long>(i) + 1;
        const Voce &v = tabella.tabella[static_cast<std::size_t>(attuale)];
        if (conteggio == v.posizione) {
            c.uscita[i] = static_cast<char>(v.valore);
            ++c.corretti;
            if (++attuale == 30) {
                carica();
                attuale = 0;
            }
        }
    }
    return c;
}

}  // namespace modello
