// How long the stretches of the copy are, between two looks at the
// keyboard.  The clock here is a fake one that reads the output's size, so
// that the copy seems to move some bytes in no time (as holes and shared
// blocks move) and others slowly (as data from a slow disk); the input is
// all holes, so each stretch ends with the output's length set to where it
// got, and the sizes the clock saw are the stretches' ends.

#include <algorithm>
#include <vector>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "aiuti.h"
#include "codice.h"
#include "corsa.h"
#include "emul.h"

namespace {

using aiuti::Cartella;

constexpr long long kib = 1024;
constexpr long long mib = 1024 * kib;
constexpr long long blocco = 4096;

// A medium: how many ms the copy has taken when the output has n bytes.
struct Mezzo {
    const char *nome;
    long long dimensione;
    long long (*ms)(long long n);
    long long costante;  // from here to the end one speed, or -1
};

const Mezzo mezzi[] = {
    // Holes, then data at 15 ms a MiB.
    {"fast, then slow from 512 MiB", 640 * mib,
     [](long long n) { return n <= 512 * mib ? 0 : (n - 512 * mib) / mib * 15; }, 512 * mib},
    // A USB stick or a network share at 1 MB/s from the first byte.
    {"1 MB/s", 2 * mib, [](long long n) { return n / 1000; }, 0},
    // So slow that one block takes longer than a stretch should.
    {"100 KB/s", 1 * mib, [](long long n) { return n / 100; }, 0},
    // The first MiB at 1 MB/s, and the rest in no time.
    {"1 MB/s, then fast", 256 * mib, [](long long n) { return std::min(n, mib) / 1000; }, -1},
};

TEST(Stretches, EachStretchTakesAbout30MsOfTheSpeedJustMeasured)
{
    const aiuti::Vie vie(pc::emul::tutte_le_vie);
    for (const Mezzo &m : mezzi) {
        SCOPED_TRACE(m.nome);
        Cartella d;
        {
            const int fd = open((d / "in.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, m.dimensione), 0);
            close(fd);
        }
        const std::string uscita = d / "out.dat";
        std::vector<long long> visti;
        const auto orologio = [&]() -> long long {
            struct stat st {};
            const long long n = stat(uscita.c_str(), &st) == 0 ? st.st_size : 0;
            if (visti.empty() || visti.back() != n)
                visti.push_back(n);
            return m.ms(n);
        };
        const aiuti::Esito e = aiuti::esegui({d / "in.dat", uscita}, aiuti::digita(""), {}, orologio);
        ASSERT_EQ(e.stato, 0) << e.errori;
        struct stat st {};
        ASSERT_EQ(stat(uscita.c_str(), &st), 0);
        ASSERT_EQ(st.st_size, m.dimensione);
        ASSERT_LT(st.st_blocks * 512, mib) << "the holes are holes of the output too";

        ASSERT_GE(visti.size(), 3u);
        ASSERT_EQ(visti.front(), 0);
        ASSERT_EQ(visti.back(), m.dimensione);
        // Before anything is known of the medium, a stretch short enough
        // for 100 ms at 1 MB/s.
        EXPECT_LE(visti[1], 100000);
        bool lenti = false;  // a stretch has gone slow
        long long piu_lungo = 0;
        for (std::size_t i = 1; i < visti.size(); ++i) {
            const long long inizio = visti[i - 1], tratto = visti[i] - inizio;
            const long long durata = m.ms(visti[i]) - m.ms(inizio);
            const bool ultimo = visti[i] == m.dimensione;
            SCOPED_TRACE("stretch from " + std::to_string(inizio) + " of " + std::to_string(tratto) + ", "
                         + std::to_string(durata) + " ms");
            // However fast the bytes before went, the next stretch of data
            // takes no more than 32 MiB of them.
            EXPECT_LE(tratto, 32 * mib);
            piu_lungo = std::max(piu_lungo, tratto);
            if (!ultimo) {
                EXPECT_EQ(visti[i] % blocco, 0) << "a stretch ends between two blocks";
            }
            // One stretch that took far too long is enough: from the next
            // one on, each takes about 30 ms at the speed it measured, or
            // is a single block where that takes longer; never the 100 ms
            // that Escape and the signals may wait.
            if (lenti && !ultimo) {
                EXPECT_LE(durata, 100);
                if (m.ms(inizio + blocco) - m.ms(inizio) > 30) {
                    EXPECT_EQ(tratto, blocco);
                } else {
                    EXPECT_LE(durata, 30);
                    // Where the stretch before went at the same speed.
                    if (m.costante >= 0 && visti[i - 2] >= m.costante) {
                        EXPECT_GE(durata, 15) << "shorter than it needs to be";
                    }
                }
            }
            lenti = lenti || durata > 30;
        }
        EXPECT_TRUE(lenti);
        if (m.ms(m.dimensione) == m.ms(m.dimensione / 2)) {
            EXPECT_EQ(piu_lungo, 32 * mib) << "once fast again, the stretches grow back to the longest";
        }
    }
}

// A stretch that goes slow on the way: the layer stops it once it has had
// its time, and the copy goes on from there, with the rest of the stretch
// and its corrections.  The clock reads the output's size: the first
// 40 MiB move in no time, so that the stretches have grown to 32 MiB, and
// the rest at 15 ms a MiB.  The input is data in the page cache, corrected
// all along and densely in places, so that every way of the layer carries
// toppe from one call to the next: the output and the count are the byte
// loop's.  An Escape at the first look at the keyboard past 41 MiB leaves
// a prefix of them, long before the stretch from 32 MiB would have ended.
TEST(Stretches, AStretchThatGoesSlowStopsEarlyAndTheCopyGoesOnFromThere)
{
    Cartella d;
    std::mt19937 rng(41);
    const long long veloci = 40 * mib, dimensione = 64 * mib;
    std::string ingresso = aiuti::casuali(static_cast<std::size_t>(mib), rng);
    while (ingresso.size() < static_cast<std::size_t>(dimensione))
        ingresso += ingresso;
    ingresso.resize(static_cast<std::size_t>(dimensione));
    aiuti::scrivi(d / "in.dat", ingresso);
    std::vector<std::string> blocchi;
    std::string file, testo;
    int coppie = 0;
    for (long long p = 1; p <= dimensione;) {
        testo += aiuti::base62(p) + "-" + std::to_string(rng() % 256) + "-";
        if (++coppie % 30 == 0) {
            testo.resize(359, ' ');
            file += "\n" + testo;
            blocchi.push_back(testo + static_cast<char>(FINE_TESTO));
            testo.clear();
        }
        const bool fitto = p < 2 * mib || (p > 44 * mib && p < 46 * mib);
        p += fitto ? 1 + rng() % 2000 : 1 + rng() % (40 * kib);
    }
    testo.resize(359, ' ');
    file += "\n" + testo;
    blocchi.push_back(testo + static_cast<char>(FINE_TESTO));
    aiuti::scrivi(d / "codice.txt", file);
    const aiuti::Modello m = aiuti::modello(ingresso, blocchi, true);

    const std::string uscita = d / "out.dat";
    bool escape = false;  // press it at the next poll, once past 41 MiB
    const auto orologio = [&]() -> long long {
        struct stat st {};
        const long long n = stat(uscita.c_str(), &st) == 0 ? st.st_size : 0;
        if (escape && n > veloci + mib) {
            pc::emul::tasti_al_sondaggio(pc::emul::sondaggi() + 1, {27});
            escape = false;
        }
        return n <= veloci ? 0 : (n - veloci) * 15 / mib;
    };
    for (const aiuti::ModoDiCopia &modo : aiuti::modi_di_copia) {
        SCOPED_TRACE(modo.nome);
        const aiuti::Vie vie(modo.vie);
        escape = false;
        const aiuti::Esito e = aiuti::esegui({d / "in.dat", uscita, d / "codice.txt"}, {}, {}, orologio);
        ASSERT_EQ(e.stato, 0) << e.errori;
        ASSERT_TRUE(aiuti::leggi(uscita) == m.uscita);
        EXPECT_EQ(correzioniapplicate(), m.corretti);

        escape = true;
        const aiuti::Esito fermato = aiuti::esegui({d / "in.dat", uscita, d / "codice.txt"}, {}, {}, orologio);
        ASSERT_EQ(fermato.stato, 0) << fermato.errori;
        const std::string scritto = aiuti::leggi(uscita);
        EXPECT_GT(scritto.size(), static_cast<std::size_t>(veloci + mib));
        EXPECT_LE(scritto.size(), static_cast<std::size_t>(48 * mib)) << "the stretch went on past its time";
        ASSERT_TRUE(scritto == m.uscita.substr(0, scritto.size())) << scritto.size();
        EXPECT_EQ(correzioniapplicate(), aiuti::modello(ingresso.substr(0, scritto.size()), blocchi, true).corretti);
    }
}

}  // namespace
