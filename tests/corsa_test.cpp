// The whole run in-process: the screen, the typed entry, the copy, the
// outcome and every failure.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "aiuti.h"
#include "codice.h"
#include "corsa.h"
#include "emul.h"

namespace {

using aiuti::attributo;
using aiuti::Cartella;
using aiuti::digita;
using aiuti::esegui;
using aiuti::leggi;
using aiuti::riga;
using aiuti::scrivi;

std::string spazi(std::size_t n) { return std::string(n, ' '); }
const std::string blocco = "\xdb";

// Attributes of a row from column `da` on, as a string of hex digits.
std::string colori(int r, int da, int n)
{
    std::string s;
    for (int c = da; c < da + n; ++c)
        s += "0123456789abcdef"[attributo(r, c) & 0xf];
    return s;
}

std::string ripeti(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Then how the command goes, on standard error: below the page where the
// shell's prompt comes, never on it.  The cursor waits at the start of row
// 2, where a console (DOS, Windows) writes that line.
TEST(Run, MissingArgumentsAreToldOnRow1AndExit1)
{
    for (const std::vector<std::string> &argomenti :
         {std::vector<std::string>{}, std::vector<std::string>{"solo"}}) {
        const aiuti::Esito e = esegui(argomenti);
        EXPECT_EQ(e.stato, 1);
        EXPECT_EQ(riga(1), spazi(3) + "Non mi hai detto tutto..." + spazi(52));
        EXPECT_EQ(colori(1, 3, 3), "333");
        EXPECT_EQ(e.uscita, "\n");
        EXPECT_EQ(e.errori, "Non mi hai detto tutto...\n"
                            "Uso: quorvex INGRESSO USCITA [CODICE]   (quorvex --help per saperne di piu')\n");
        for (int r : {2, 3})
            EXPECT_EQ(riga(r), spazi(80)) << r;
        EXPECT_EQ(pc::pagina().riga, 2);
        EXPECT_EQ(pc::pagina().colonna, 0);
    }
}

TEST(Run, AnInputThatIsNoOrdinaryFileIsNotFound)
{
    Cartella d;
    std::filesystem::create_directory(d / "cartella");
    for (const std::string &nome : {d / "manca.dat", d / "cartella", std::string("/dev/null")}) {
        const aiuti::Esito e = esegui({nome, d / "out.dat"});
        EXPECT_EQ(e.stato, 1) << nome;
        EXPECT_EQ(riga(1).substr(0, 35), "   Errore nel nome del primo file. ");
        EXPECT_EQ(riga(2).substr(0, 29), "   Probabilmente non esiste. ");
        EXPECT_EQ(colori(2, 3, 3), "333");
        EXPECT_EQ(e.uscita, "");
        EXPECT_EQ(e.errori, "Errore nel nome del primo file.\nProbabilmente non esiste.\n");
        EXPECT_FALSE(std::filesystem::exists(d / "out.dat"));
    }
}

TEST(Run, TypedCodeRunDrawsTheLayoutEchoesTheCodeAndCorrects)
{
    Cartella d;
    std::mt19937 rng(1);
    const std::string dati = aiuti::casuali(300, rng);
    scrivi(d / "in.dat", dati);
    const aiuti::Esito e = esegui({d / "in.dat", d / "out.dat"}, digita("1-65-2a-0"));

    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(e.uscita, "\n\n");
    EXPECT_EQ(e.errori, "");
    std::string atteso = dati;
    atteso[0] = 'A';
    atteso[133] = 0;
    EXPECT_EQ(leggi(d / "out.dat"), atteso);

    EXPECT_EQ(riga(1).substr(0, 36), "  Quorvex - Copia e Correzione file ");
    EXPECT_EQ(colori(1, 2, 33), std::string(33, 'c'));
    EXPECT_EQ(riga(3), spazi(2) + ripeti(blocco, 53) + spazi(25));
    EXPECT_EQ(riga(5), riga(3));
    EXPECT_EQ(colori(3, 2, 53), std::string(53, '4'));
    EXPECT_EQ(colori(5, 2, 53), std::string(53, '4'));
    EXPECT_EQ(riga(4), spazi(2) + ripeti(blocco, 53) + spazi(25));
    // The bar is full: a 300-byte input reaches 100 %.
    EXPECT_EQ(colori(4, 2, 53), "4" + std::string(51, '3') + "4");
    EXPECT_EQ(riga(7).substr(0, 37), "   Inserire il codice di correzione: ");
    EXPECT_EQ(colori(7, 3, 33), std::string(33, '3'));
    EXPECT_EQ(riga(8), spazi(80));
    EXPECT_EQ(riga(9), spazi(3) + "File copiato e corretto!" + spazi(53));
    EXPECT_EQ(colori(9, 3, 24), std::string(24, '2'));
}

TEST(Run, TheEchoKeepsEveryKeyAsItsGlyphAndOutlivesTheFinalMessage)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(150, 'x'));
    // 25 keys hidden by the final message, then the ones to look at.
    std::string lungo = "1-66-" + std::string(20, 'z') + std::string("\x08\x1b\x00H", 4) + "zz";
    std::vector<int> tasti;
    for (unsigned char c : lungo)
        tasti.push_back(c);
    tasti.push_back(13);
    const aiuti::Esito e = esegui({d / "in.dat", d / "out.dat"}, tasti);
    EXPECT_EQ(e.stato, 0);
    // Backspace erased nothing: the code still starts 1-66.
    EXPECT_EQ(leggi(d / "out.dat"), "B" + std::string(149, 'x'));
    EXPECT_EQ(riga(9).substr(0, 27), "   File copiato e corretto!");
    EXPECT_EQ(riga(9).substr(27), lungo.substr(24) + spazi(53 - (lungo.size() - 24)));
    EXPECT_EQ(colori(9, 27, 7), std::string(7, '2'));
}

TEST(Run, EnterAtOnceCopiesTheFileUnchanged)
{
    Cartella d;
    std::mt19937 rng(2);
    const std::string dati = aiuti::casuali(1000, rng);
    scrivi(d / "in.dat", dati);
    EXPECT_EQ(esegui({d / "in.dat", d / "out.dat"}, {13}).stato, 0);
    EXPECT_EQ(leggi(d / "out.dat"), dati);
    EXPECT_EQ(riga(6).substr(20), spazi(60));  // no correction counted
}

TEST(Run, FourOrMoreArgumentsAskForATypedCode)
{
    Cartella d;
    scrivi(d / "in.dat", "abc");
    const aiuti::Esito e = esegui({d / "in.dat", d / "out.dat", d / "manca", "x"}, digita("2-90"));
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(leggi(d / "out.dat"), "aZc");
    EXPECT_EQ(riga(7).substr(3, 33), "Inserire il codice di correzione:");
}

TEST(Run, AnEmptyInputGivesAnEmptyOutput)
{
    Cartella d;
    scrivi(d / "in.dat", "");
    scrivi(d / "out.dat", "old contents");
    EXPECT_EQ(esegui({d / "in.dat", d / "out.dat"}, digita("1-65")).stato, 0);
    EXPECT_EQ(leggi(d / "out.dat"), "");
    EXPECT_EQ(riga(6), spazi(80));
    EXPECT_EQ(riga(9).substr(3, 24), "File copiato e corretto!");
}

TEST(Run, EscapeOrAnExtendedKeyEndingIn27StopsTheCopyWithAPrefix)
{
    Cartella d;
    std::mt19937 rng(3);
    // Longer than the stretches the copy moves between two polls.
    std::string dati = aiuti::casuali(1 << 20, rng);
    while (dati.size() < 40u << 20)
        dati += dati;
    dati += "tail";
    scrivi(d / "in.dat", dati);
    struct Caso {
        std::vector<int> tasti;
        long sondaggio;
    };
    // Keys waiting before the Escape, as a paste leaves them, hide it from
    // no poll: the copy stops at the poll that finds them.
    std::vector<int> incollati(60, 'v');
    incollati.insert(incollati.end(), {0, 72, 0, 27});
    std::vector<int> incollati_esc(60, 'w');
    incollati_esc.push_back(27);
    incollati_esc.insert(incollati_esc.end(), 40, 'w');
    for (const Caso &c : {Caso{{27}, 2}, Caso{{0, 27}, 1}, Caso{{'q', 27}, 3}, Caso{incollati, 1},
                          Caso{incollati_esc, 2}}) {
        const aiuti::Esito e =
            esegui({d / "in.dat", d / "out.dat"}, digita("1-65"), {c.sondaggio, c.tasti});
        const std::string uscita = leggi(d / "out.dat");
        EXPECT_EQ(e.stato, 0);
        EXPECT_EQ(e.uscita, "\n\n");
        EXPECT_LT(uscita.size(), dati.size());
        EXPECT_GT(uscita.size(), 0u);
        std::string atteso = dati.substr(0, uscita.size());
        atteso[0] = 'A';
        EXPECT_EQ(uscita, atteso);
        EXPECT_EQ(riga(9).substr(3, 24), "File copiato e corretto!");
    }
}

// Keys after the room of one block are neither stored nor echoed.
TEST(Run, TheTypedEntryStopsStoringAt359Keys)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(400, 'x'));
    std::string testo = "5-66-" + std::string(354, ' ');  // 359 keys
    ASSERT_EQ(testo.size(), 359u);
    const aiuti::Esito e = esegui({d / "in.dat", d / "out.dat"}, digita(testo + "7-67"));
    EXPECT_EQ(e.stato, 0);
    std::string atteso(400, 'x');
    atteso[4] = 'B';
    EXPECT_EQ(leggi(d / "out.dat"), atteso);
}

// A typed code has no next block: after its 30th correction nothing more is
// written, however the buffer looks after decoding.
TEST(Run, ATypedCodeEndsAfterIts30thCorrection)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(100, '.'));
    std::string codice;
    for (int i = 1; i <= 31; ++i)
        codice += aiuti::base62(i) + "-65-";
    const aiuti::Esito e = esegui({d / "in.dat", d / "out.dat"}, digita(codice));
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(leggi(d / "out.dat"), std::string(30, 'A') + std::string(70, '.'));
    EXPECT_EQ(riga(6).substr(25, 26), "Errori corretti finora: 30");
}

// The help shows the code by an example, which must decode as it says;
// every line fits a terminal of 80 columns.
TEST(Run, TheHelpShowsTheCodeByAnExampleThatDecodesAsItSays)
{
    pc::emul::azzera();
    std::vector<std::string> copie{"quorvex", "--help"};
    std::vector<char *> argv{copie[0].data(), copie[1].data(), nullptr};
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(::esegui(2, argv.data()), 0);
    const std::string aiuto = ::testing::internal::GetCapturedStdout();
    std::istringstream righe(aiuto);
    for (std::string r; std::getline(righe, r);)
        EXPECT_LE(r.size(), 79u) << r;
    std::string unito = aiuto;
    std::replace(unito.begin(), unito.end(), '\n', ' ');
    std::smatch m;
    ASSERT_TRUE(std::regex_search(unito, m, std::regex("Per esempio (\\S+) +scrive (\\d+) +nel +byte +(\\d+) +e +"
                                                       "(\\d+) +nel +byte +(\\d+)\\.")))
        << aiuto;
    std::memcpy(stringa, aiuti::bloccodigitato(m[1]).data(), LUNGHEZZA_BLOCCO);
    ASSERT_EQ(decodifica(), 2);
    EXPECT_EQ(errore[0].valore, std::stoi(m[2]));
    EXPECT_EQ(errore[0].posizione, std::stoi(m[3]));
    EXPECT_EQ(errore[1].valore, std::stoi(m[4]));
    EXPECT_EQ(errore[1].posizione, std::stoi(m[5]));
    // What a newcomer needs next: the keys at the prompt, the way out of a
    // slip, the companion command and the manual.
    for (const char *parole : {"Backspace", "Esc", "Ctrl-C", "quorvex-codice", "man quorvex"})
        EXPECT_NE(unito.find(parole), std::string::npos) << parole;
}

TEST(Run, HelpAndVersionPrintWithoutTakingTheScreen)
{
    for (const std::string opzione : {"-h", "--help", "--version"}) {
        pc::emul::azzera();
        pc::pagina().cella[0] = {'#', 5};
        std::vector<std::string> copie{"quorvex", opzione};
        std::vector<char *> argv{copie[0].data(), copie[1].data(), nullptr};
        ::testing::internal::CaptureStdout();
        const int stato = ::esegui(2, argv.data());
        const std::string uscita = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(stato, 0);
        EXPECT_EQ(pc::pagina().cella[0], (pc::Cella{'#', 5})) << opzione;
        if (opzione == "--version")
            EXPECT_EQ(uscita.rfind("quorvex ", 0), 0u);
        else
            EXPECT_NE(uscita.find("Uso: quorvex INGRESSO USCITA [CODICE]"), std::string::npos);
    }
}

}  // namespace
