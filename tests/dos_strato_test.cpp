// The plain parts of the DOS layer, built for the host: the command line
// split into words, the 64-bit division that the DOS build's helpers are
// made of, held against the host's own division, and the start-up's test
// for a 386, against models of the processors it must tell apart.

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "../src/pc/dos/dividi.h"
#include "../src/pc/dos/riga.h"

// The start-up's processor check, assembled for the host from the very
// text the start-up includes.  No emulator at hand can be a 286, so what a
// processor does to FLAGS is played by two masks: after each write of
// FLAGS, the bits in `uno` read back as 1 and those not in `tieni` as 0.
// 1 when the check lets the program go on.
extern "C" int quorvex_prova386(unsigned uno, unsigned tieni);
asm(R"(
        .include ")" QUORVEX_SORGENTI R"(/src/pc/dos/processore.inc"
        .macro  flagsmodello
        andw    %dx, %ax
        orw     %cx, %ax
        .endm
        .pushsection .text
        .globl  quorvex_prova386
        .type   quorvex_prova386, @function
quorvex_prova386:
        pushq   %rbx
        movl    %edi, %ecx
        movl    %esi, %edx
        controlla386 flagsmodello, 1f
        movl    $1, %eax
        popq    %rbx
        ret
1:
        xorl    %eax, %eax
        popq    %rbx
        ret
        .size   quorvex_prova386, . - quorvex_prova386
        .popsection
)");

namespace {

TEST(DosProcessor, OnlyA386OrLaterGoesOn)
{
    struct Caso {
        const char *processore;
        unsigned uno, tieni;
        bool va;
    };
    const Caso casi[] = {
        // Bits 12 to 15 of FLAGS are not there and read as 1.
        {"8086, 8088, 80186", 0xF000, 0xFFFF, false},
        // In real mode IOPL and NT cannot be set and read as 0.
        {"286 in real mode", 0x0000, 0x0FFF, false},
        // Bit 15 is always 0; IOPL and NT keep what was written.
        {"386 and later in real mode", 0x0000, 0x7FFF, true},
        // Under a memory manager: IOPL is the monitor's (3 or 0), NT is ours.
        {"386 in virtual 8086 mode, IOPL 3", 0x3000, 0x7FFF, true},
        {"386 in virtual 8086 mode, IOPL 0", 0x0000, 0x4FFF, true},
        // One whose top bits read 1 only when written 1 is a 386 too.
        {"bits 12 to 15 as written", 0x0000, 0xFFFF, true},
    };
    for (const Caso &c : casi)
        EXPECT_EQ(quorvex_prova386(c.uno, c.tieni) != 0, c.va) << c.processore;
}

// The command line as DOS lays it out at PSP:0080h.
std::vector<std::string> parole(const std::string &linea, int posti = 64)
{
    std::vector<unsigned char> coda(1 + 128, 0);
    coda[0] = static_cast<unsigned char>(linea.size());
    for (std::size_t i = 0; i < linea.size() && i < 128; ++i)
        coda[1 + i] = static_cast<unsigned char>(linea[i]);
    // A guard after the 128 bytes of room: nothing may be written there.
    std::vector<char> testi(dos::CODA_MASSIMA + 1 + 8, '#');
    std::vector<char *> trovate(static_cast<std::size_t>(posti) + 1, nullptr);
    const int n = dos::dividiriga(coda.data(), testi.data(), trovate.data(), posti);
    for (std::size_t i = dos::CODA_MASSIMA + 1; i < testi.size(); ++i)
        EXPECT_EQ(testi[i], '#') << "written past the room: " << linea;
    EXPECT_EQ(trovate[static_cast<std::size_t>(n)], nullptr);
    return {trovate.begin(), trovate.begin() + n};
}

TEST(DosCommandLine, WordsQuotesAndTheEndOfTheLine)
{
    using V = std::vector<std::string>;
    struct Caso {
        std::string linea;
        V attese;
    };
    const Caso casi[] = {
        {"", {}},
        {"   \t ", {}},
        {" IN.DAT OUT.DAT", {"IN.DAT", "OUT.DAT"}},
        {"\tA\t\tB  C ", {"A", "B", "C"}},
        {" \"NOME LUNGO.DAT\" B", {"NOME LUNGO.DAT", "B"}},
        {" A\"B C\"D E", {"AB CD", "E"}},
        {" \"\" B", {"", "B"}},
        {" \"\"", {""}},
        {" \"APERTA FINO", {"APERTA FINO"}},
        {" C:\\DATI\\IN.DAT \"C:\\X Y\\\"", {"C:\\DATI\\IN.DAT", "C:\\X Y\\"}},
        // DOS closes the line with a carriage return inside the count.
        {" A B\rC D", {"A", "B"}},
        {"\r A", {}},
    };
    for (const Caso &c : casi)
        EXPECT_EQ(parole(c.linea), c.attese) << c.linea;
}

TEST(DosCommandLine, TheLongestLinesStayInTheirRoom)
{
    // 127 one-letter words cannot be: 64 words fill 127 characters.
    std::string fitta;
    for (int i = 0; i < 64; ++i)
        fitta += i == 0 ? "A" : " A";
    ASSERT_EQ(fitta.size(), 127u);
    EXPECT_EQ(parole(fitta).size(), 64u);

    // One word of 127 characters, and one of 125 between quotes.
    EXPECT_EQ(parole(std::string(127, 'X')), std::vector<std::string>{std::string(127, 'X')});
    EXPECT_EQ(parole("\"" + std::string(125, 'Y') + "\""),
              std::vector<std::string>{std::string(125, 'Y')});

    // The length byte counts, even past 127 and past a shorter text.
    std::string lunga(128, 'Z');
    EXPECT_EQ(parole(lunga), std::vector<std::string>{std::string(127, 'Z')});

    // No more words than places.
    EXPECT_EQ(parole(" A B C D E", 3), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(DosDivision, AgreesWithTheHostsDivision)
{
    const unsigned long long u_max = ULLONG_MAX;
    const std::vector<std::pair<unsigned long long, unsigned long long>> bordi = {
        {0, 1},
        {1, 1},
        {u_max, 1},
        {u_max, u_max},
        {u_max - 1, u_max},
        {u_max, 2},
        {1ULL << 63, 3},
        {1ULL << 32, 1ULL << 32},
        {(1ULL << 32) - 1, (1ULL << 32) + 1},
        {(1ULL << 32) + 5, 7},
        {4000000000ULL * 3, 4000000},
        {123456789012345ULL, 100},
        {u_max, (1ULL << 63) + 1},
        {0x8000000000000000ULL, 0xFFFFFFFFULL},
        {5, 0x100000000ULL},
    };
    std::mt19937_64 rng(8);
    std::vector<std::pair<unsigned long long, unsigned long long>> coppie = bordi;
    for (int i = 0; i < 20000; ++i) {
        // Divisors of every width, so that every shift count is met.
        const unsigned long long a = rng() >> (rng() % 64);
        unsigned long long b = rng() >> (rng() % 64);
        if (b == 0)
            b = 1;
        coppie.emplace_back(a, b);
    }
    for (const auto &[a, b] : coppie) {
        const dos::Divisione d = dos::dividi(a, b);
        ASSERT_EQ(d.quoziente, a / b) << a << " / " << b;
        ASSERT_EQ(d.resto, a % b) << a << " % " << b;

        // The same bits as signed numbers, and with the signs turned.
        const long long sa = static_cast<long long>(a);
        const long long sb = static_cast<long long>(b);
        for (const auto &[x, y] : {std::pair{sa, sb}, std::pair{-(sa / 2), sb},
                                   std::pair{sa, -(sb / 2)}}) {
            if (y == 0 || (x == LLONG_MIN && y == -1))
                continue;
            long long resto = 0;
            ASSERT_EQ(dos::dividiconsegno(x, y, &resto), x / y) << x << " / " << y;
            ASSERT_EQ(resto, x % y) << x << " % " << y;
        }
    }
}

}  // namespace
