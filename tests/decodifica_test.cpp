// The decoder against worked codes.

#include <cstring>
#include <gtest/gtest.h>

#include "aiuti.h"
#include "codice.h"

namespace {

using Coppie = std::vector<std::pair<int, int>>;

// The typed form: the text, and every byte after it the end of the text.
int decodificatesto(const std::string &testo)
{
    std::memset(stringa, FINE_TESTO, sizeof stringa);
    std::memcpy(stringa, testo.data(), testo.size());
    return decodifica();
}

Coppie tabella(int n)
{
    Coppie c;
    for (int j = 0; j < n && j < VOCI_TABELLA; ++j)
        c.emplace_back(errore[j].posizione, errore[j].valore);
    return c;
}

TEST(Decoder, WorkedCodes)
{
    struct Caso {
        std::string testo;
        int n;
        Coppie coppie;
    };
    const Caso casi[] = {
        {"", 0, {}},
        {"12345", 0, {}},
        {"1-65", 1, {{1, 65}}},
        {"1-65-", 1, {{1, 65}}},
        {"1-0", 1, {{1, 0}}},
        {"Z-300", 1, {{61, 44}}},
        {"10-0-1a-255", 2, {{62, 0}, {72, 255}}},
        {"A1-7-zz-12", 2, {{2233, 7}, {2205, 12}}},
        {"a-1-A-2", 2, {{10, 1}, {36, 2}}},
        {"-5", 1, {{0, 5}}},
        {"1-256", 1, {{1, 0}}},
        {"1-1000", 1, {{1, 232}}},
        {"1-123456789000", 1, {{1, static_cast<int>(123456789000ULL % 256)}}},
        {"1-6.5-2-7", 2, {{1, 6}, {5, 2}}},
        {"1-6.a-2-7", 2, {{1, 6}, {49, 2}}},
        {"1-6.5-a-7", 2, {{1, 6}, {5, 10}}},
        {"1-65   ", 1, {{1, 248}}},
        {"1-65-   ", 1, {{1, 65}}},
        {"1-65-2-", 2, {{1, 65}, {2, 0}}},
        {"2a-0-1-65", 2, {{134, 0}, {1, 65}}},
        {" -1", 1, {{32, 1}}},
    };
    for (const Caso &c : casi) {
        const int n = decodificatesto(c.testo);
        EXPECT_EQ(n, c.n) << c.testo;
        EXPECT_EQ(tabella(n), c.coppie) << c.testo;
        for (int j = n; j < VOCI_TABELLA; ++j)
            EXPECT_EQ(errore[j].posizione, 0) << c.testo;
    }
}

TEST(Decoder, ATableIsClearedByTheNextDecoding)
{
    decodificatesto("1-2-3-4-5-6");
    decodificatesto("7-8");
    Coppie attese(VOCI_TABELLA, {0, 0});
    attese[0] = {7, 8};
    EXPECT_EQ(tabella(VOCI_TABELLA), attese);
}

TEST(Decoder, PositionsWrapAt32Bits)
{
    // 62^6 = 56800235584, which is 965660736 modulo 2^32.
    decodificatesto("1000000-1");
    EXPECT_EQ(errore[0].posizione, 965660736);
}

TEST(Decoder, MoreThan31PairsKeepTheFirst31AndWriteNothingPastTheTable)
{
    std::string testo;
    for (int i = 1; i <= 40; ++i)
        testo += aiuti::base62(i) + "-" + std::to_string(i + 100) + "-";
    ASSERT_LT(testo.size(), 359u);
    EXPECT_EQ(decodificatesto(testo), 40);
    for (int j = 0; j < VOCI_TABELLA; ++j) {
        EXPECT_EQ(errore[j].posizione, j + 1);
        EXPECT_EQ(errore[j].valore, j + 101);
    }
}

TEST(Decoder, ABufferWithoutAnEndMarkerStaysInsideIt)
{
    // No 255 anywhere and separators only near the start: every scan must
    // stop at the end of the buffer.
    for (unsigned char riempi : {'7', ' ', '.', '/', 'z'}) {
        std::memset(stringa, riempi, sizeof stringa);
        stringa[0] = '-';
        stringa[1] = '-';
        stringa[2] = '-';
        EXPECT_EQ(decodifica(), 2);
        EXPECT_EQ(errore[0].posizione, 0);
        EXPECT_EQ(errore[0].valore, 0);
        EXPECT_EQ(errore[1].posizione, 0);
    }
}

// Where the decoder says each token was written: the stops of its sums, so
// a '.' or '/' in a value moves the tokens after it, a value without a '-'
// runs to the end marker, and a token past the buffer is empty at its end.
TEST(Decoder, WhereEachTokenWasWritten)
{
    using Estremi = std::vector<std::pair<int, int>>;  // position, value: [da, a) each
    struct Caso {
        std::string testo;
        Estremi posizioni, valori;
    };
    const Caso casi[] = {
        {"", {}, {}},
        {"1-65", {{0, 1}}, {{2, 4}}},
        {"1-65-", {{0, 1}}, {{2, 4}}},
        {"-5", {{0, 0}}, {{1, 2}}},
        {"10-0-1a-255", {{0, 2}, {5, 7}}, {{3, 4}, {8, 11}}},
        {"1-65   ", {{0, 1}}, {{2, 7}}},
        // A '.' or '/' ends the value where it stands, and what follows it
        // is the next position.
        {"1-6.5-2-7", {{0, 1}, {4, 5}}, {{2, 3}, {6, 7}}},
        {"1-6/5-2-7", {{0, 1}, {4, 5}}, {{2, 3}, {6, 7}}},
        {"1-2/", {{0, 1}}, {{2, 3}}},
    };
    for (const Caso &c : casi) {
        SCOPED_TRACE(c.testo);
        const int n = decodificatesto(c.testo);
        ASSERT_EQ(static_cast<std::size_t>(n), c.posizioni.size());
        estremi posizioni[VOCI_TABELLA], valori[VOCI_TABELLA];
        dovescritti(n, posizioni, valori);
        for (int j = 0; j < n; ++j) {
            EXPECT_EQ(std::make_pair(posizioni[j].da, posizioni[j].a), c.posizioni[static_cast<std::size_t>(j)]);
            EXPECT_EQ(std::make_pair(valori[j].da, valori[j].a), c.valori[static_cast<std::size_t>(j)]);
        }
    }

    // The last separator at the buffer's end: the value after it lies past
    // the buffer, empty at its end.
    std::memset(stringa, '7', sizeof stringa);
    stringa[0] = stringa[LUNGHEZZA_BLOCCO - 2] = stringa[LUNGHEZZA_BLOCCO - 1] = '-';
    ASSERT_EQ(decodifica(), 2);
    estremi posizioni[VOCI_TABELLA], valori[VOCI_TABELLA];
    dovescritti(2, posizioni, valori);
    EXPECT_EQ(std::make_pair(valori[0].da, valori[0].a), std::make_pair(1, LUNGHEZZA_BLOCCO - 2));
    EXPECT_EQ(std::make_pair(posizioni[1].da, posizioni[1].a), std::make_pair(LUNGHEZZA_BLOCCO - 1, LUNGHEZZA_BLOCCO - 1));
    EXPECT_EQ(std::make_pair(valori[1].da, valori[1].a), std::make_pair(+LUNGHEZZA_BLOCCO, +LUNGHEZZA_BLOCCO));
}

}  // namespace
