#include "corse_comuni.h"

#include <filesystem>
#include <random>

#include "aiuti.h"

namespace aiuti {

namespace {

// The inputs the runs share, the same in every test that asks.
struct Ingressi {
    std::string piccolo, medio, grande;
    Ingressi()
    {
        std::mt19937 rng(86);
        piccolo = casuali(5000, rng);
        medio = casuali(70000, rng);
        grande = casuali(200000, rng);
    }
};

const Ingressi &ingressi()
{
    static const Ingressi i;
    return i;
}

CorsaComune corsa(std::string nome, std::vector<std::string> argomenti, std::string digitato,
                  std::map<std::string, std::string> file)
{
    CorsaComune c;
    c.nome = std::move(nome);
    c.argomenti = std::move(argomenti);
    c.digitato = std::move(digitato);
    c.file = std::move(file);
    return c;
}

}  // namespace

std::vector<CorsaComune> corse_comuni()
{
    const Ingressi &i = ingressi();
    std::mt19937 rng(87);
    std::vector<CorsaComune> v;

    v.push_back(corsa("BREVE", {"IN.DAT", "OUT.DAT"}, "1-65-2a-0", {{"IN.DAT", i.piccolo}}));
    v.back().corretti = 2;
    // 40 pairs, of which the first 30 are applied: a typed code has no
    // block after them.  Then keys past the 359 that are kept, among them
    // Backspace and Escape, which are code text like any other.
    std::string lungo;
    for (int k = 0; k < 40; ++k)
        lungo += base62(1 + k * 1700 + k % 7) + "-" + std::to_string(rng() % 256) + "-";
    lungo += "zz\x08yy\x1b";
    lungo.resize(380, 'k');
    v.push_back(corsa("LUNGO", {"IN.DAT", "OUT.DAT"}, lungo, {{"IN.DAT", i.medio}}));
    v.back().corretti = 30;
    v.push_back(corsa("PICCOLO", {"IN.DAT", "OUT.DAT"}, "1-65-a-66", {{"IN.DAT", i.piccolo.substr(0, 50)}}));
    v.back().corretti = 2;
    v.push_back(corsa("VUOTO", {"IN.DAT", "OUT.DAT"}, "1-65", {{"IN.DAT", ""}}));
    // Past 4,000,000 bytes the estimate is drawn, from each clock.
    v.push_back(corsa("STIMA", {"IN.DAT", "OUT.DAT"}, "1-65-zzz-0", {{"IN.DAT", casuali(4100000, rng)}}));
    v.back().stima = true;
    v.back().corretti = 2;
    // A code file of four blocks, the last one ending with the file.
    Coppie quattro;
    for (int k = 0; k < 105; ++k)
        quattro.emplace_back(1 + k * 1901 + k % 11, static_cast<int>(rng() % 256));
    v.push_back(corsa("BLOCCHI", {"IN.DAT", "OUT.DAT", "CODICE.TXT"}, "",
                      {{"IN.DAT", i.grande}, {"CODICE.TXT", filecodice(quattro)}}));
    v.back().corretti = 105;
    // The shipped sample, whose corrected file is shipped too.
    const std::filesystem::path esempio = std::filesystem::path(QUORVEX_SORGENTI) / "sample";
    std::map<std::string, std::string> campione;
    for (const char *nome : {"INGRESSO.DAT", "CODICE.TXT", "CORRETTO.DAT"})
        campione[nome] = leggi((esempio / nome).string());
    v.push_back(corsa("ESEMPIO", {"INGRESSO.DAT", "OUT.DAT", "CODICE.TXT"}, "", campione));
    v.back().riferimento = "CORRETTO.DAT";
    v.push_back(corsa("NOCODICE", {"IN.DAT", "OUT.DAT", "NOCODE.TXT"}, "", {{"IN.DAT", i.piccolo}}));
    v.push_back(corsa("NIENTE", {}, "", {}));
    return v;
}

std::vector<CorsaComune> corse_da_riga()
{
    const Ingressi &i = ingressi();
    std::mt19937 rng(88);
    std::vector<CorsaComune> v;
    v.push_back(corsa("UNO", {"IN.DAT"}, "", {{"IN.DAT", i.piccolo}}));
    v.push_back(corsa("MANCA", {"NONCE.DAT", "OUT.DAT"}, "", {}));
    v.push_back(corsa("CARTELLA", {"SUB", "OUT.DAT"}, "", {}));
    v.back().cartelle = {"SUB"};
    v.push_back(corsa("STESSO", {"IN.DAT", "./IN.DAT"}, "1-65", {{"IN.DAT", i.piccolo}}));
    v.push_back(corsa("NOCREA", {"IN.DAT", "SUB"}, "1-65", {{"IN.DAT", i.piccolo}}));
    v.back().cartelle = {"SUB"};
    // The output is the code file, which the copy would still read.
    Coppie quaranta;
    for (int k = 0; k < 40; ++k)
        quaranta.emplace_back(1 + k * 100 + k % 5, static_cast<int>(rng() % 256));
    v.push_back(corsa("SULCOD", {"IN.DAT", "CODICE.TXT", "CODICE.TXT"}, "",
                      {{"IN.DAT", i.piccolo}, {"CODICE.TXT", filecodice(quaranta)}}));
    v.push_back(corsa("AIUTO", {"-h"}, "", {}));
    v.push_back(corsa("VERSIONE", {"--version"}, "", {}));
    // Escape in standard input after the Enter: it is no key of the
    // keyboard, and the copy goes on.
    v.push_back(corsa("NOTASTO", {"IN.DAT", "OUT.DAT"}, "1-65", {{"IN.DAT", i.medio}}));
    v.back().dopo = "\x1b";
    return v;
}

}  // namespace aiuti
