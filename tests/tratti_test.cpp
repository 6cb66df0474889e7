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
#include "emul.h"

namespace {

using aiuti::Cartella;

constexpr long long mib = 1024 * 1024;

TEST(Tratti, DataAfterFastStretchesComesInShortStretches)
{
    Cartella d;
    const long long dimensione = 640 * mib;
    const long long lento = 512 * mib;  // from here on, 15 ms a MiB
    {
        const int fd = open((d / "in.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, dimensione), 0);
        close(fd);
    }
    const std::string uscita = d / "out.dat";
    std::vector<long long> visti;
    const auto orologio = [&]() -> long long {
        struct stat st {};
        const long long n = stat(uscita.c_str(), &st) == 0 ? st.st_size : 0;
        if (visti.empty() || visti.back() != n)
            visti.push_back(n);
        return n <= lento ? 0 : (n - lento) / mib * 15;
    };
    const aiuti::Vie vie(pc::emul::tutte_le_vie);
    const aiuti::Esito e = aiuti::esegui({d / "in.dat", uscita}, aiuti::digita(""), {}, orologio);
    ASSERT_EQ(e.stato, 0) << e.errori;
    struct stat st {};
    ASSERT_EQ(stat(uscita.c_str(), &st), 0);
    ASSERT_EQ(st.st_size, dimensione);
    ASSERT_LT(st.st_blocks * 512, mib) << "the holes are holes of the output too";

    ASSERT_GE(visti.size(), 3u);
    ASSERT_EQ(visti.back(), dimensione);
    bool lenti = false;  // a stretch has gone slow
    for (std::size_t i = 1; i < visti.size(); ++i) {
        const long long inizio = visti[i - 1], tratto = visti[i] - inizio;
        SCOPED_TRACE("stretch from " + std::to_string(inizio) + " of " + std::to_string(tratto));
        // However fast the bytes before went, the next stretch of data
        // takes no more than 32 MiB of them.
        EXPECT_LE(tratto, 32 * mib);
        // One stretch that took far too long is enough: 8 MiB, the least,
        // from the next one on (15 ms a MiB gives 2 MiB in 30 ms).
        if (lenti && visti[i] != dimensione) {
            EXPECT_EQ(tratto, 8 * mib);
        }
        lenti = lenti || visti[i] > lento;
    }
}

}  // namespace
