// The code file: its text-mode reading, block by block, and codes of any
// length applied.

#include <cstring>
#include <gtest/gtest.h>

#include "aiuti.h"
#include "codice.h"

namespace {

using aiuti::Cartella;

const char fine = static_cast<char>(FINE_TESTO);

// One block of the file: the skipped character, then the text padded with
// blanks to 359 characters.
std::string blocco(const std::string &testo)
{
    std::string b = testo;
    b.resize(359, ' ');
    return "\n" + b;
}

std::string buffer() { return std::string(reinterpret_cast<const char *>(stringa), LUNGHEZZA_BLOCCO); }

TEST(CodeFile, ReadInDosTextMode)
{
    struct Caso {
        const char *nome;
        std::string file;
        std::string primo;  // what the first block's 360 bytes start with
        int coppie;         // pairs of the second block
        correzione prima;   // and its first
    };
    const std::string riempi(400, 'x');
    const std::string pieno(359, 'p');
    const Caso casi[] = {
        {"CR LF is one line feed", "#a\r\nb" + riempi, "a\nbxx", 0, {}},
        {"a lone CR vanishes", "#a\rb" + riempi, "abxx", 0, {}},
        {"CR CR delivers the second", "#a\r\rb", std::string("a\rb") + fine, 0, {}},
        {"CR before Ctrl-Z delivers it", "#a\r\x1a" "b", std::string("a\x1a" "b") + fine, 0, {}},
        {"Ctrl-Z ends the file", "#ab\x1a" "cd" + riempi, std::string("ab") + fine + fine, 0, {}},
        {"the file ends inside a block", "#12-3", std::string("12-3") + fine, 0, {}},
        {"an empty file", "", std::string(3, fine), 0, {}},
        {"the second block's first character is skipped", "#" + pieno + "\nq-1", "ppp", 1, {26, 1}},
        {"CR LF ending the first block is its skipped line feed",
         "#" + pieno + "\r\n5-1-", "ppp", 1, {5, 1}},
        {"Ctrl-Z before the second block leaves it empty", "#" + pieno + "\x1a\n5-1-", "ppp", 0, {}},
    };
    Cartella d;
    for (const Caso &c : casi) {
        aiuti::scrivi(d / "codice.txt", c.file);
        ASSERT_EQ(apricodice((d / "codice.txt").c_str()), 0) << c.nome;
        EXPECT_EQ(buffer().substr(0, c.primo.size()), c.primo) << c.nome;
        EXPECT_EQ(stringa[359], FINE_TESTO) << c.nome;
        errattuale = 7;
        prossimoblocco();
        EXPECT_EQ(errattuale, 0);
        int coppie = 0;
        while (coppie < VOCI_TABELLA && errore[coppie].posizione != 0)
            ++coppie;
        EXPECT_EQ(coppie, c.coppie) << c.nome;
        EXPECT_EQ(errore[0].posizione, c.prima.posizione) << c.nome;
        EXPECT_EQ(errore[0].valore, c.prima.valore) << c.nome;
        chiudicodice();
    }
}

// Block edges: the text after a separator that closes a position becomes
// its value, and an unclosed last value takes in what follows it; only the
// last eight bytes of a value count, so seven blanks or more make it 144.
TEST(CodeFile, WhatTheBlanksAfterTheLastPairDo)
{
    struct Caso {
        std::string testo;
        std::vector<std::pair<int, int>> coppie;
    };
    const Caso casi[] = {
        {"1-65-", {{1, 65}}},
        {"1-65-2-", {{1, 65}, {2, 144}}},
        {"1-65\n", {{1, 144}}},
        {"1-7\n", {{1, 144}}},
        {"1-65-2-77\n", {{1, 65}, {2, 144}}},
    };
    Cartella d;
    for (const Caso &c : casi) {
        aiuti::scrivi(d / "codice.txt", blocco(c.testo));
        ASSERT_EQ(apricodice((d / "codice.txt").c_str()), 0);
        decodifica();
        chiudicodice();
        for (std::size_t j = 0; j < c.coppie.size(); ++j) {
            EXPECT_EQ(errore[j].posizione, c.coppie[j].first) << c.testo;
            EXPECT_EQ(errore[j].valore, c.coppie[j].second) << c.testo;
        }
        EXPECT_EQ(errore[c.coppie.size()].posizione, 0) << c.testo;
    }
}

// A file of blocks of 30 pairs, the last with fewer, from rising
// positions; the expected output is made straight from the pairs.
struct Codice {
    std::string file;
    std::string atteso;
};

Codice codicelungo(const std::string &ingresso, const std::vector<long long> &posizioni,
                   std::mt19937 &rng)
{
    Codice c{"", ingresso};
    std::string testo;
    for (std::size_t i = 0; i < posizioni.size(); ++i) {
        const unsigned valore = rng() % 256;
        testo += aiuti::base62(posizioni[i]) + "-" + std::to_string(valore) + "-";
        c.atteso[static_cast<std::size_t>(posizioni[i] - 1)] = static_cast<char>(valore);
        if (i % 30 == 29) {
            c.file += blocco(testo);
            testo.clear();
        }
    }
    c.file += blocco(testo);
    return c;
}

TEST(CodeFile, CodesOfAnyLengthAreApplied)
{
    std::mt19937 rng(5);
    Cartella d;
    for (int n : {0, 1, 29, 30, 31, 59, 60, 61, 100000}) {
        const std::size_t dimensione = n < 1000 ? 5000 : 3000000;
        const std::string ingresso = aiuti::casuali(dimensione, rng);
        std::vector<long long> posizioni;
        long long p = 0;
        for (int i = 0; i < n; ++i)
            posizioni.push_back(p += 1 + rng() % (dimensione / (n + 1)));
        const Codice c = codicelungo(ingresso, posizioni, rng);
        aiuti::scrivi(d / "in.dat", ingresso);
        aiuti::scrivi(d / "codice.txt", c.file);
        const aiuti::Esito e = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"});
        ASSERT_EQ(e.stato, 0) << n;
        ASSERT_TRUE(aiuti::leggi(d / "out.dat") == c.atteso) << n;
        // What the counter shows is every pair of the code.
        EXPECT_EQ(aiuti::riga(6).substr(25, 30),
                  n == 0 ? std::string(30, ' ')
                         : ("Errori corretti finora: " + std::to_string(n)).append(30, ' ').substr(0, 30));
    }
}

// The second block is read right after the 30th correction of the first:
// its first pair is due at a position the first block's 31st pair names
// as well, and wins; and a block whose first position is already passed
// holds up the rest of the code.
TEST(CodeFile, TheNextBlockComesRightAfterThe30thCorrection)
{
    Cartella d;
    const std::string ingresso(200, '.');
    aiuti::scrivi(d / "in.dat", ingresso);
    std::string primo;
    for (int i = 1; i <= 30; ++i)
        primo += aiuti::base62(i) + "-65-";
    struct Caso {
        std::string secondo, terzo, atteso;
    };
    const Caso casi[] = {
        {"v-66-w-66-", "", std::string(30, 'A') + "BB" + std::string(168, '.')},
        {"u-66-w-66-", "", std::string(30, 'A') + std::string(170, '.')},
        {"", "v-67", std::string(30, 'A') + std::string(170, '.')},
    };
    for (const Caso &c : casi) {
        aiuti::scrivi(d / "codice.txt", blocco(primo + "v-90-") + blocco(c.secondo) + blocco(c.terzo));
        const aiuti::Esito e = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"});
        EXPECT_EQ(e.stato, 0);
        EXPECT_EQ(aiuti::leggi(d / "out.dat"), c.atteso) << c.secondo;
    }
}

// DOS line ends give the corrections they give on DOS: the same code with
// LF and with CR LF line ends.
TEST(CodeFile, ACodeFileWithCarriageReturnsGivesTheSameCorrections)
{
    Cartella d;
    std::mt19937 rng(9);
    const std::string ingresso = aiuti::casuali(3000, rng);
    aiuti::scrivi(d / "in.dat", ingresso);
    std::string righe;
    for (int b = 0; b < 3; ++b) {
        std::string testo;
        for (int i = 1; i <= 30; ++i)
            testo += aiuti::base62(b * 30 + i) + "-" + std::to_string(i + b) + "-";
        testo.resize(359, ' ');
        righe += "\n" + testo;
    }
    std::string dos;
    for (char c : righe)
        dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string uscite[2];
    for (int i = 0; i < 2; ++i) {
        aiuti::scrivi(d / "codice.txt", i == 0 ? righe : dos);
        ASSERT_EQ(aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"}).stato, 0);
        uscite[i] = aiuti::leggi(d / "out.dat");
    }
    EXPECT_TRUE(uscite[0] == uscite[1]);
    EXPECT_EQ(uscite[1][89], static_cast<char>(32));  // the 90th pair, value 30 + 2
    EXPECT_EQ(aiuti::riga(6).substr(25, 26), "Errori corretti finora: 90");
}

// Once the file is closed there is no code file, and the block is empty,
// though the reader had more of the file in its buffer when it was closed.
TEST(CodeFile, AfterTheFileIsClosedTheNextBlockIsEmpty)
{
    Cartella d;
    aiuti::scrivi(d / "codice.txt", blocco("1-65-") + blocco("2-66-"));
    ASSERT_EQ(apricodice((d / "codice.txt").c_str()), 0);
    chiudicodice();
    prossimoblocco();
    EXPECT_EQ(buffer(), std::string(LUNGHEZZA_BLOCCO, fine));
    EXPECT_EQ(errore[0].posizione, 0);
}

}  // namespace
