// The screen routines, read back from the emulated page.

#include <gtest/gtest.h>

#include "emul.h"
#include "schermo.h"

namespace {

using pc::emul::testo_riga;

pc::Cella cella(int riga, int colonna) { return pc::pagina().cella[riga * 80 + colonna]; }

class Screen : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc::emul::azzera();
        puliscischermo();
    }
};

TEST_F(Screen, PuliscischermoBlanksEveryCellToGreyBlank)
{
    stampa('x', 3, 3, 12);
    puliscischermo();
    for (const pc::Cella &c : pc::pagina().cella)
        ASSERT_EQ(c, (pc::Cella{' ', 7}));
}

TEST_F(Screen, StampaDrawsControlBytesAsGlyphsAndLeavesTheCursorOnTheCell)
{
    for (int b : {13, 10, 8, 0, 219}) {
        stampa(b, 2, 5, 4);
        EXPECT_EQ(cella(2, 5), (pc::Cella{static_cast<std::uint8_t>(b), 4})) << b;
        EXPECT_EQ(pc::pagina().riga, 2);
        EXPECT_EQ(pc::pagina().colonna, 5);
        EXPECT_EQ(cella(2, 6), (pc::Cella{' ', 7}));
        EXPECT_EQ(cella(3, 0), (pc::Cella{' ', 7}));
    }
}

TEST_F(Screen, ColumnsPast79ContinueOnTheNextRowAndPastThePageNothingIsDrawn)
{
    stampa('a', 1, 80, 2);
    stampa('b', 1, 85, 2);
    EXPECT_EQ(cella(2, 0), (pc::Cella{'a', 2}));
    EXPECT_EQ(cella(2, 5), (pc::Cella{'b', 2}));
    const auto prima = pc::pagina().cella;
    stampa('z', 24, 80, 2);  // cell 2000: past the page
    EXPECT_EQ(pc::pagina().cella, prima);
}

TEST_F(Screen, LocprDrawsUpToTheLineFeedAndCountsIt)
{
    EXPECT_EQ(locpr(3, 1, "\n", 3), 0);
    EXPECT_EQ(testo_riga(1), std::string(80, ' '));
    EXPECT_EQ(locpr(3, 1, "Ciao\0mondo\n", 3), 10);
    EXPECT_EQ(testo_riga(1).substr(0, 15), std::string("   Ciao\0mondo  ", 15));
    EXPECT_EQ(cella(1, 3).attr, 3);
    EXPECT_EQ(lunghezza("abc\ndef\n"), 3);
}

TEST_F(Screen, LocprnumPutsNumbersWithoutPadding)
{
    struct Caso {
        const char *testo;
        std::vector<long long> valori;
        std::string atteso;
    };
    const Caso casi[] = {
        {"\x7f%\n", {0}, "0%"},
        {"\x7f%\n", {7}, "7%"},
        {"\x7f%\n", {100}, "100%"},
        {"\x7f%\n", {105}, "105%"},
        {"\x7f%\n", {99999}, "99999%"},
        {"n \x7f\n", {123456}, "n 123456"},
        {"n \x7f\n", {-42}, "n -42"},
        {"\x7f minuti e \x7f secondi\n", {123, 5}, "123 minuti e 5 secondi"},
        {"\x7f\x7f\n", {10, 0}, "100"},
    };
    for (const Caso &c : casi) {
        puliscischermo();
        const int consumati = locprnum(3, 6, c.testo, 3, c.valori.data());
        EXPECT_EQ(consumati, lunghezza(c.testo));
        EXPECT_EQ(testo_riga(6).substr(3, c.atteso.size() + 1), c.atteso + " ") << c.atteso;
        EXPECT_EQ(cella(6, 3).attr, 3);
    }
}

TEST_F(Screen, AShorterNumberLeavesTheOldCharactersToItsRight)
{
    const long long lungo[1] = {1234};
    const long long corto[1] = {5};
    locprnum(3, 6, "\x7f\n", 3, lungo);
    locprnum(3, 6, "\x7f\n", 3, corto);
    EXPECT_EQ(testo_riga(6).substr(3, 4), "5234");
}

}  // namespace
