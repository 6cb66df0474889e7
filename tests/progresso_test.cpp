// The progress display: the estimate with a fake clock, the bar and the
// percentage against a display called after every byte, and the counter.

#include <filesystem>
#include <gtest/gtest.h>

#include "aiuti.h"
#include "corsa.h"
#include "emul.h"
#include "schermo.h"

namespace {

using aiuti::riga;

class Estimate : public ::testing::Test {
protected:
    long long adesso = 0;
    void SetUp() override
    {
        pc::emul::azzera();
        puliscischermo();
        adesso = 0;
        iniziaprogresso(adesso);
    }
    // The display at a checkpoint reached `ms` after the previous one.
    void checkpoint(long long conteggio, long long ms, long long dimensione)
    {
        adesso += ms;
        aggiornaprogresso(conteggio, 0, dimensione / 100, dimensione, adesso);
    }
};

TEST_F(Estimate, TheThreeTextsWithTheirTrailingBlanks)
{
    struct Caso {
        long long dimensione, ms;
        std::string testo;
    };
    const Caso casi[] = {
        {8000000, 30000, "Penso che manchino circa 30 secondi...               "},
        {8000000, 59999, "Penso che manchino circa 59 secondi...               "},
        {8000000, 60000, "Penso che manchino circa 1 minuto e 0 secondi...    "},
        {8000000, 119999, "Penso che manchino circa 1 minuto e 59 secondi...    "},
        {8000000, 120000, "Penso che manchino circa 2 minuti e 0 secondi...    "},
        {4000000, 30000, "Penso che manchino circa 0 secondi...               "},
        // A stretch of more than ten seconds counts whole.
        {8000000, 12000, "Penso che manchino circa 12 secondi...               "},
        // Rounded down, to whole seconds.
        {8000000, 1999, "Penso che manchino circa 1 secondi...               "},
        {16000000 + 2000000, 10000, "Penso che manchino circa 35 secondi...               "},
        {2000000000, 100000, "Penso che manchino circa 831 minuti e 40 secondi...    "},
    };
    for (const Caso &c : casi) {
        SetUp();
        checkpoint(4000000, c.ms, c.dimensione);
        EXPECT_EQ(riga(7).substr(3, c.testo.size()), c.testo) << c.ms;
        EXPECT_EQ(pc::pagina().cella[7 * 80 + 3].attr, 3);
    }
}

TEST_F(Estimate, EachEstimateUsesTheLastStretchOnly)
{
    checkpoint(4000000, 60000, 20000000);
    checkpoint(8000000, 2000, 20000000);
    // The minutes drawn before are covered by the seconds text's blanks.
    EXPECT_EQ(riga(7), "   Penso che manchino circa 6 secondi..." + std::string(40, ' '));
}

TEST_F(Estimate, OnlyMultiplesOf4000000AreCheckpoints)
{
    for (long long conteggio : {1LL, 3999999LL, 4000001LL, 7999999LL})
        aggiornaprogresso(conteggio, 0, 100000, 10000000, 1000);
    EXPECT_EQ(riga(7), std::string(80, ' '));
}

// The page after a whole run against the same page with its bar and
// percentage drawn again by a display called after every byte.
TEST(Progress, TheBlockCopyDrawsWhatAByteByByteDisplayDraws)
{
    aiuti::Cartella d;
    std::mt19937 rng(4);
    for (long long dimensione : {1LL, 2LL, 50LL, 99LL, 100LL, 199LL, 201LL, 1050LL, 9999LL, 10000LL,
                                 5000000LL}) {
        aiuti::scrivi(d / "in.dat", aiuti::casuali(static_cast<std::size_t>(dimensione), rng));
        ASSERT_EQ(aiuti::esegui({d / "in.dat", d / "out.dat"}, {13}, {}, [] { return 0LL; }).stato, 0);
        const pc::Pagina dopo = pc::pagina();

        for (int c = 3; c <= 53; ++c)
            stampa(0xdb, 4, c, 8);
        for (int c = 0; c < 80; ++c)
            stampa(' ', 6, c, 7);
        iniziaprogresso(0);
        for (long long conteggio = 1; conteggio <= dimensione; ++conteggio)
            aggiornaprogresso(conteggio, 0, dimensione / 100, dimensione, 0);
        for (int i = 0; i < pc::celle; ++i)
            ASSERT_EQ(dopo.cella[i], pc::pagina().cella[i]) << dimensione << " cell " << i;

        // And the bar ends full, inside the frame, at 100 %.
        EXPECT_EQ(riga(6).substr(0, 8), "   100% ") << dimensione;
        EXPECT_EQ(dopo.cella[4 * 80 + 53].attr, 3) << dimensione;
        EXPECT_EQ(dopo.cella[4 * 80 + 54].attr, 4) << dimensione;
    }
}

TEST(Progress, ThePercentageZeroIsNeverDrawn)
{
    pc::emul::azzera();
    puliscischermo();
    iniziaprogresso(0);
    aggiornaprogresso(99, 0, 100, 10000, 0);
    EXPECT_EQ(riga(6), std::string(80, ' '));
    EXPECT_EQ(riga(4), std::string(80, ' '));
    aggiornaprogresso(100, 0, 100, 10000, 0);
    EXPECT_EQ(riga(6).substr(0, 6), "   1% ");
    EXPECT_EQ(pc::pagina().cella[4 * 80 + 3], (pc::Cella{0xdb, 3}));
}

// The counter stays undrawn until the first correction, and is drawn
// again only when the count changes.
TEST(Progress, TheCounterAppearsWithTheFirstCorrection)
{
    pc::emul::azzera();
    puliscischermo();
    iniziaprogresso(0);
    for (long long conteggio : {1LL, 4000000LL, 5999999LL}) {
        aggiornaprogresso(conteggio, 0, 90000, 9000000, 0);
        EXPECT_EQ(riga(6).substr(20), std::string(60, ' ')) << conteggio;
    }
    aggiornaprogresso(6000000, 1, 90000, 9000000, 0);
    EXPECT_EQ(riga(6).substr(25, 26), "Errori corretti finora: 1 ");
    pc::pagina().cella[6 * 80 + 49].car = '#';
    aggiornaprogresso(6000001, 1, 90000, 9000000, 0);
    EXPECT_EQ(riga(6).substr(25, 26), "Errori corretti finora: # ");
}

// A whole run: the count after the last correction.
TEST(Progress, TheCounterEndsAtTheCorrectionsApplied)
{
    aiuti::Cartella d;
    aiuti::scrivi(d / "in.dat", std::string(9000000, 'a'));
    // 6,000,000 and 8,999,999 in base 62.
    const aiuti::Esito e = aiuti::esegui({d / "in.dat", d / "out.dat"}, aiuti::digita("paSc-66-BLjh-67"));
    ASSERT_EQ(e.stato, 0);
    EXPECT_EQ(riga(6).substr(25, 26), "Errori corretti finora: 2 ");
    const std::string uscita = aiuti::leggi(d / "out.dat");
    EXPECT_EQ(uscita[5999999], 'B');
    EXPECT_EQ(uscita[8999998], 'C');
}

// The estimate of a checkpoint is timed from when the copy reached it,
// even when one stretch of the copy passes several checkpoints: with a
// clock that runs one millisecond a thousand bytes written, every stretch
// of 4,000,000 bytes took four seconds, and the last checkpoint, with
// 1,000,000 bytes to go, says one second.
TEST(Progress, TheEstimateIsTimedWhereTheCheckpointWasReached)
{
    aiuti::Cartella d;
    aiuti::scrivi(d / "in.dat", std::string(9000000, 'a'));
    const std::string uscita = d / "out.dat";
    const auto orologio = [&] {
        std::error_code ec;
        const auto n = std::filesystem::file_size(uscita, ec);
        return ec ? 0LL : static_cast<long long>(n / 1000);
    };
    ASSERT_EQ(aiuti::esegui({d / "in.dat", uscita}, {13}, {}, orologio).stato, 0);
    EXPECT_EQ(riga(7).substr(3, 37), "Penso che manchino circa 1 secondi...");
}

}  // namespace
