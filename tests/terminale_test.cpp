// The terminal layer: the byte stream sent for the page, read back by a
// strict model of a terminal that knows only the sequences the layer
// documents; and, on a pseudo terminal, its modes and its keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <iconv.h>
#include <iterator>
#include <memory>
#include <optional>
#include <cstdlib>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <fstream>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "codifica.h"
#include "emul.h"
#include "glifi.h"
#include "interno.h"
#include "pc.h"
#include "terminale.h"

namespace {

// ---- Driving the page through BIOS video ------------------------------

void modo3()
{
    REGS r{};
    r.h.ah = 0x00;
    r.h.al = 0x03;
    int86(0x10, &r, &r);
}

void posa(int riga, int colonna)
{
    REGS r{};
    r.h.ah = 0x02;
    r.h.dh = static_cast<unsigned char>(riga);
    r.h.dl = static_cast<unsigned char>(colonna);
    int86(0x10, &r, &r);
}

void scrivi(int car, int attr, int volte = 1)
{
    REGS r{};
    r.h.ah = 0x09;
    r.h.al = static_cast<unsigned char>(car);
    r.h.bl = static_cast<unsigned char>(attr);
    r.x.cx = static_cast<unsigned short>(volte);
    int86(0x10, &r, &r);
}

void scrivi_a(int riga, int colonna, int car, int attr)
{
    posa(riga, colonna);
    scrivi(car, attr);
}

// ---- What each byte and attribute should look like ---------------------

// The glyphs of the control bytes, as the PC draws them.
const char32_t immagini[] = U"\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
static_assert(std::size(immagini) == 33);

// Bytes 128-255 from the C library's own code page 437 table, which is
// right for the upper half (it is the lower half it makes controls of).
std::optional<std::array<char32_t, 128>> meta_alta_da_iconv()
{
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::array<char32_t, 128> t{};
    for (int b = 128; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[4];
        char *pi = &in, *po = out;
        std::size_t ni = 1, no = 4;
        if (iconv(cd, &pi, &ni, &po, &no) == static_cast<std::size_t>(-1) || no != 0) {
            iconv_close(cd);
            return std::nullopt;
        }
        t[static_cast<std::size_t>(b - 128)] =
            static_cast<char32_t>(static_cast<unsigned char>(out[0]) |
                                  static_cast<unsigned char>(out[1]) << 8 |
                                  static_cast<unsigned char>(out[2]) << 16);
    }
    iconv_close(cd);
    return t;
}

char32_t glifo_atteso(int b)
{
    static const auto alta = meta_alta_da_iconv();
    if (b < 32)
        return immagini[b];
    if (b == 127)
        return U'⌂';
    if (b < 127)
        return static_cast<char32_t>(b);
    if (alta)
        return (*alta)[static_cast<std::size_t>(b - 128)];
    return pc::glifi::unicode(static_cast<std::uint8_t>(b));
}

// SGR colour numbers of the sixteen PC colours, and of the eight
// backgrounds.
constexpr int primo_piano[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr int sfondo[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// The VGA palette, written out again here from the PC's documentation, so
// that a wrong entry in the layer's table is caught.  A 24-bit colour is
// kept as 0x1000000 + RGB, apart from the SGR numbers above.
constexpr int vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                         0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr int rgb(int c) { return 0x1000000 + c; }

// ---- A strict terminal ---------------------------------------------------

struct Vista {
    char32_t c = U' ';
    int fg = -1, bg = -1;  // -1: the terminal's default colours
    bool lampeggia = false;
    bool operator==(const Vista &) const = default;
};

// Knows the sequences the layer documents and nothing else; anything
// else, an erase (it would reach past the page), a move or a glyph off its
// window, a glyph that would rely on the terminal's own wrapping, or a
// control byte, is a fault.  Its window is the top left corner of the
// page, all of it unless told.  Counts what it saw, and the colours and
// moves that changed nothing.
class Terminale {
public:
    std::array<Vista, pc::celle> cella{};
    int larghezza = pc::colonne, altezza = pc::righe;
    bool otto_bit = false;  // each byte a glyph of an 8-bit set, not UTF-8
    int riga = 0, colonna = 0;
    bool sospeso = false;  // at the last column, waiting to wrap
    bool nascosto = false;
    int fg = -1, bg = -1;
    bool lampeggia = false;

    int glifi = 0, colori = 0, mosse = 0;
    int colori_inutili = 0, mosse_inutili = 0;

    // "" when the stream is well formed, else what is wrong and where.
    std::string applica(const std::string &s)
    {
        glifi = colori = mosse = colori_inutili = mosse_inutili = 0;
        std::size_t i = 0;
        while (i < s.size()) {
            const auto b = static_cast<unsigned char>(s[i]);
            std::string errore;
            if (b == 0x1B)
                errore = sequenza(s, i);
            else if (b < 0x20 || b == 0x7F)
                errore = "control byte " + std::to_string(b);
            else
                errore = carattere(s, i);
            if (!errore.empty())
                return errore + " at offset " + std::to_string(i);
        }
        return {};
    }

private:
    std::string sequenza(const std::string &s, std::size_t &i)
    {
        if (i + 1 >= s.size() || s[i + 1] != '[')
            return "ESC not followed by [";
        std::size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E))
            ++j;
        if (j == s.size())
            return "unfinished sequence";
        const std::string p = s.substr(i + 2, j - i - 2);
        const char f = s[j];
        i = j + 1;
        if (f == 'm' && p == "0") {
            fg = bg = -1;
            lampeggia = false;
            return {};
        }
        if ((f == 'l' || f == 'h') && p == "?25") {
            nascosto = f == 'l';
            return {};
        }
        int n[13] = {};
        int campi = 0;
        for (std::size_t k = 0; k <= p.size(); ++k) {
            if (k == p.size() || p[k] == ';') {
                ++campi;
                if (campi > 13)
                    return "too many parameters";
            } else if (p[k] >= '0' && p[k] <= '9') {
                n[campi] = n[campi] * 10 + (p[k] - '0');
            } else {
                return "unknown sequence ESC[" + p + f;
            }
        }
        if (f == 'H' && campi == 2) {
            if (n[0] < 1 || n[0] > altezza || n[1] < 1 || n[1] > larghezza)
                return "move off the window";
            if (!sospeso && riga == n[0] - 1 && colonna == n[1] - 1)
                ++mosse_inutili;
            riga = n[0] - 1;
            colonna = n[1] - 1;
            sospeso = false;
            ++mosse;
            return {};
        }
        if (f == 'm' && (campi == 3 || campi == 4) && n[0] == 0) {
            const bool f_ok = (n[1] >= 30 && n[1] <= 37) || (n[1] >= 90 && n[1] <= 97);
            if (!f_ok || n[2] < 40 || n[2] > 47 || (campi == 4 && n[3] != 5))
                return "unknown colours ESC[" + p + f;
            const bool l = campi == 4;
            if (fg == n[1] && bg == n[2] && lampeggia == l)
                ++colori_inutili;
            fg = n[1];
            bg = n[2];
            lampeggia = l;
            ++colori;
            return {};
        }
        // 0;38;2;R;G;B;48;2;R;G;B, and ;5 for blink
        if (f == 'm' && (campi == 11 || campi == 12) && n[0] == 0 && n[1] == 38 && n[2] == 2 && n[6] == 48 &&
            n[7] == 2) {
            for (const int k : {3, 4, 5, 8, 9, 10})
                if (n[k] > 255)
                    return "colour out of range ESC[" + p + f;
            if (campi == 12 && n[11] != 5)
                return "unknown colours ESC[" + p + f;
            const int v = rgb(n[3] << 16 | n[4] << 8 | n[5]);
            const int s_ = rgb(n[8] << 16 | n[9] << 8 | n[10]);
            const bool l = campi == 12;
            if (fg == v && bg == s_ && lampeggia == l)
                ++colori_inutili;
            fg = v;
            bg = s_;
            lampeggia = l;
            ++colori;
            return {};
        }
        return "unknown sequence ESC[" + p + f;
    }

    std::string carattere(const std::string &s, std::size_t &i)
    {
        const auto b0 = static_cast<unsigned char>(s[i]);
        int n = 0;
        char32_t c = 0;
        if (otto_bit) {
            c = b0;
        } else if (b0 < 0x80) {
            c = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            n = 2;
            c = b0 & 0x0F;
        } else {
            return "not a UTF-8 lead byte of a code page 437 glyph";
        }
        if (i + static_cast<std::size_t>(n) >= s.size())
            return "truncated UTF-8";
        for (int k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80)
                return "bad UTF-8 continuation";
            c = (c << 6) | (b & 0x3F);
        }
        if ((n == 2 && c < 0x800) || (c >= 0xD800 && c <= 0xDFFF))
            return "overlong or surrogate UTF-8";
        if (c >= 0x80 && c <= 0x9F)
            return "C1 control";
        i += static_cast<std::size_t>(n) + 1;
        if (sospeso)
            return "glyph past the last column";
        cella[static_cast<std::size_t>(riga * pc::colonne + colonna)] = Vista{c, fg, bg, lampeggia};
        if (colonna + 1 < larghezza)
            ++colonna;
        else
            sospeso = true;
        ++glifi;
        return {};
    }
};

// The page as the strict terminal should show it, every cell of its
// window painted, in SGR or in 24-bit colours; the cells past the window
// as `fuori` says.
std::string confronta(const Terminale &t, bool veri = false, Vista fuori = Vista{})
{
    for (int i = 0; i < pc::celle; ++i) {
        const pc::Cella p = pc::pagina().cella[static_cast<std::size_t>(i)];
        const Vista v = t.cella[static_cast<std::size_t>(i)];
        const Vista attesa =
            i / pc::colonne >= t.altezza || i % pc::colonne >= t.larghezza ? fuori
            : veri ? Vista{glifo_atteso(p.car), rgb(vga[p.attr & 15]), rgb(vga[(p.attr >> 4) & 7]),
                           (p.attr & 0x80) != 0}
                   : Vista{glifo_atteso(p.car), primo_piano[p.attr & 15], sfondo[(p.attr >> 4) & 7],
                           (p.attr & 0x80) != 0};
        if (v != attesa)
            return "cell " + std::to_string(i) + " (byte " + std::to_string(p.car) + ", attribute " +
                   std::to_string(p.attr) + ") shows U+" + std::to_string(static_cast<unsigned>(v.c)) +
                   " fg " + std::to_string(v.fg) + " bg " + std::to_string(v.bg);
    }
    return {};
}

class TerminalCapture : public testing::Test {
protected:
    std::string uscita;
    Terminale vt;

    void SetUp() override
    {
        pc::emul::azzera();
        pc::emul::terminale_in_stringa(&uscita);
        modo3();
        ASSERT_EQ(scarica(), "");
    }
    void TearDown() override { pc::emul::azzera(); }

    // Flushes and applies what was sent; "" when well formed.
    std::string scarica()
    {
        uscita.clear();
        pc::tty::scarica();
        return vt.applica(uscita);
    }

    void cursore_segue()
    {
        EXPECT_EQ(vt.riga, std::clamp(pc::pagina().riga, 0, pc::righe - 1));
        EXPECT_EQ(vt.colonna, std::clamp(pc::pagina().colonna, 0, pc::colonne - 1));
        EXPECT_FALSE(vt.nascosto);
    }
};

// ---- Glyphs ----------------------------------------------------------------

TEST_F(TerminalCapture, EveryByteItsGlyph)
{
    for (int b = 0; b < 256; ++b)
        scrivi_a(b / pc::colonne, b % pc::colonne, b, 7);
    ASSERT_EQ(scarica(), "");
    EXPECT_EQ(confronta(vt), "");
    struct Riga {
        int byte;
        const char *utf8;
    };
    const Riga note[] = {{0, " "},   {1, "☺"},  {8, "◘"},  {13, "♪"}, {27, "←"},
                         {127, "⌂"}, {130, "é"}, {138, "è"}, {219, "█"}, {254, "■"}};
    for (const Riga &r : note)
        EXPECT_EQ(pc::glifi::utf8(static_cast<std::uint8_t>(r.byte)), r.utf8) << r.byte;
    // NBSP is shown as a blank: either is fine, nothing else is.
    const std::string_view ultimo = pc::glifi::utf8(255);
    EXPECT_TRUE(ultimo == "\xc2\xa0" || ultimo == " ");
}

TEST(Glyphs, AllDistinctAndNoControls)
{
    std::set<char32_t> visti;
    for (int b = 1; b < 256; ++b) {
        const char32_t c = pc::glifi::unicode(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(visti.insert(c).second) << "byte " << b << " repeats a glyph";
        EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F)) << "byte " << b << " is a control";
        EXPECT_EQ(pc::glifi::byte_di(c), b);
    }
    EXPECT_EQ(pc::glifi::byte_di(U' '), 32);
    EXPECT_EQ(pc::glifi::byte_di(U'€'), -1);
}

TEST(Glyphs, TheHighHalfAsTheCLibraryHasIt)
{
    const auto alta = meta_alta_da_iconv();
    if (!alta)
        GTEST_SKIP() << "iconv has no IBM437 here";
    for (int b = 128; b < 255; ++b)
        EXPECT_EQ(pc::glifi::unicode(static_cast<std::uint8_t>(b)), (*alta)[static_cast<std::size_t>(b - 128)])
            << "byte " << b;
}

// ---- Character sets other than UTF-8 ------------------------------------------

TEST(TerminalCharset, GlyphsInTheLocalesCharset)
{
    struct Riga {
        const char *insieme;
        int byte;
        const char *atteso;
    };
    const Riga righe[] = {
        // Latin-1 has the accented letters and some signs, no lines or blocks.
        {"ISO-8859-1", 130, "\xE9"},
        {"ISO-8859-1", 156, "\xA3"},
        {"ISO-8859-1", 241, "\xB1"},
        {"ISO-8859-1", 'A', "A"},
        {"ISO-8859-1", 0, " "},
        {"ISO-8859-1", 219, "#"},
        {"ISO-8859-1", 176, "#"},
        {"ISO-8859-1", 178, "#"},
        {"ISO-8859-1", 223, "#"},
        {"ISO-8859-1", 196, "-"},
        {"ISO-8859-1", 205, "-"},
        {"ISO-8859-1", 179, "|"},
        {"ISO-8859-1", 186, "|"},
        {"ISO-8859-1", 218, "+"},
        {"ISO-8859-1", 206, "+"},
        {"ISO-8859-1", 1, "o"},
        {"ISO-8859-1", 24, "^"},
        {"ISO-8859-1", 127, "^"},
        {"ISO-8859-15", 130, "\xE9"},
        // The PC's own sets and KOI8-R have the lines and blocks.
        {"CP850", 219, "\xDB"},
        {"CP850", 196, "\xC4"},
        {"CP850", 130, "\x82"},
        {"KOI8-R", 196, "\x80"},
        {"KOI8-R", 219, "\x8D"},
        {"KOI8-R", 130, "e"},
        // ASCII, the C locale's: stand-ins for all but ASCII.
        {"ANSI_X3.4-1968", 130, "e"},
        {"ANSI_X3.4-1968", 154, "U"},
        {"ANSI_X3.4-1968", 219, "#"},
        {"ANSI_X3.4-1968", 'q', "q"},
        {"ANSI_X3.4-1968", 255, " "},
        // A set that needs escapes to reach its line glyphs, and one the
        // converter does not know: stand-ins.
        {"ISO-2022-JP", 196, "-"},
        {"ISO-2022-JP", 'z', "z"},
        {"nessun-insieme-cosi", 130, "e"},
        {"nessun-insieme-cosi", 'z', "z"},
        // UTF-8 by any of its names.
        {"UTF-8", 219, "\xe2\x96\x88"},
        {"utf8", 219, "\xe2\x96\x88"},
        {"UTF8", 1, "\xe2\x98\xba"},
    };
    for (const Riga &r : righe) {
        const pc::codifica::Tavola t(r.insieme);
        EXPECT_EQ(t[static_cast<std::uint8_t>(r.byte)], r.atteso) << r.insieme << " byte " << r.byte;
    }
}

// Whatever the set, every byte of the page is sent as something, never
// as a control byte; and what is not its stand-in is, read back in that
// set, the byte's own glyph: the converter's near misses (EUC-JP's
// backslash for the yen sign) are not taken.
TEST(TerminalCharset, NeverAControlAlwaysTheGlyphOrAStandIn)
{
    for (const char *insieme : {"ISO-8859-1", "ISO-8859-2", "ISO-8859-15", "CP850", "CP437", "KOI8-R",
                                "ANSI_X3.4-1968", "EUC-JP", "GB18030", "ISO-2022-JP", "nessuno"}) {
        const pc::codifica::Tavola t(insieme);
        EXPECT_FALSE(t.utf8()) << insieme;
        iconv_t cd = iconv_open("UTF-32LE", insieme);
        for (int b = 0; b < 256; ++b) {
            const std::string_view v = t[static_cast<std::uint8_t>(b)];
            ASSERT_FALSE(v.empty()) << insieme << " byte " << b;
            for (const char c : v)
                ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << insieme << " byte " << b;
            if (v.size() == 1 && v[0] == pc::codifica::sostituto(static_cast<std::uint8_t>(b)))
                continue;
            ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << insieme << " byte " << b;
            std::string in(v);
            char out[8];
            char *pi = in.data(), *po = out;
            std::size_t ni = in.size(), no = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(iconv(cd, &pi, &ni, &po, &no), static_cast<std::size_t>(-1)) << insieme << " byte " << b;
            ASSERT_EQ(sizeof out - no, 4u) << insieme << " byte " << b;
            const char32_t c = static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8 |
                               static_cast<unsigned char>(out[2]) << 16;
            EXPECT_EQ(c, pc::glifi::unicode(static_cast<std::uint8_t>(b))) << insieme << " byte " << b;
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
}

// In the double-byte sets of the CJK locales a character takes as many
// columns as it has bytes: the block of the frame, two bytes in GB18030,
// would make the frame twice as wide.  Each cell goes as one byte, the
// glyph's own where the set has it in one, else its stand-in.
TEST(TerminalCharset, OneCellOneByteInDoubleByteCharsets)
{
    for (const char *insieme : {"GB18030", "GBK", "BIG5", "EUC-JP", "EUC-KR", "SHIFT_JIS"}) {
        const pc::codifica::Tavola t(insieme);
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(t[static_cast<std::uint8_t>(b)].size(), 1u) << insieme << " byte " << b;
        EXPECT_EQ(t[219], "#") << insieme;
        EXPECT_EQ(t['A'], "A") << insieme;
    }
}

TEST(TerminalCharset, StandInsInPrintableAscii)
{
    for (int b = 0; b < 256; ++b) {
        const char c = pc::codifica::sostituto(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << b;
        if (b >= 32 && b < 127) {
            EXPECT_EQ(c, b);
        }
    }
    // The lines and blocks of the program's frame and bar.
    for (const int b : {176, 177, 178, 219, 220, 221, 222, 223, 254})
        EXPECT_EQ(pc::codifica::sostituto(static_cast<std::uint8_t>(b)), '#') << b;
    for (const int b : {196, 205})
        EXPECT_EQ(pc::codifica::sostituto(static_cast<std::uint8_t>(b)), '-') << b;
    for (const int b : {179, 186})
        EXPECT_EQ(pc::codifica::sostituto(static_cast<std::uint8_t>(b)), '|') << b;
    for (int b = 180; b <= 218; ++b)
        if (b != 186 && b != 196 && b != 205) {
            EXPECT_EQ(pc::codifica::sostituto(static_cast<std::uint8_t>(b)), '+') << b;
        }
}

// The set named by the environment: LC_ALL over LC_CTYPE over LANG; a
// locale that is not installed by the end of its name; nothing said, the
// C locale's ASCII.
TEST(TerminalCharset, CharsetFromTheEnvironment)
{
    struct Riga {
        const char *lc_all, *lc_ctype, *lang;
        const char *atteso;
    };
    const Riga righe[] = {
        {"C", nullptr, nullptr, "ANSI_X3.4-1968"},
        {"C.UTF-8", nullptr, nullptr, "UTF-8"},
        {nullptr, "C.UTF-8", "C", "UTF-8"},
        {nullptr, nullptr, "C.UTF-8", "UTF-8"},
        {"POSIX", "C.UTF-8", nullptr, "ANSI_X3.4-1968"},
        {"xx_YY.ISO-8859-15", nullptr, nullptr, "ISO-8859-15"},
        {"xx_YY.KOI8-R@variante", nullptr, nullptr, "KOI8-R"},
        {"xx_YY", nullptr, nullptr, "ANSI_X3.4-1968"},
        {nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
    };
    const char *nomi[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::optional<std::string> prima[3];
    for (int i = 0; i < 3; ++i)
        if (const char *v = std::getenv(nomi[i]))
            prima[i] = v;
    for (const Riga &r : righe) {
        const char *valori[] = {r.lc_all, r.lc_ctype, r.lang};
        for (int i = 0; i < 3; ++i) {
            if (valori[i] != nullptr)
                setenv(nomi[i], valori[i], 1);
            else
                unsetenv(nomi[i]);
        }
        EXPECT_EQ(pc::codifica::dell_ambiente(), r.atteso)
            << (r.lc_all ? r.lc_all : "-") << " " << (r.lc_ctype ? r.lc_ctype : "-") << " " << (r.lang ? r.lang : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (prima[i])
            setenv(nomi[i], prima[i]->c_str(), 1);
        else
            unsetenv(nomi[i]);
    }
}

// A whole page in Latin-1: one byte a cell, a Latin-1 glyph where the
// page's glyph is one, its stand-in otherwise.
TEST_F(TerminalCapture, PageInLatin1)
{
    pc::emul::terminale_codifica("ISO-8859-1");
    for (int b = 0; b < 256; ++b)
        scrivi_a(b / pc::colonne, b % pc::colonne, b, 7);
    vt = Terminale{};
    vt.otto_bit = true;
    ASSERT_EQ(scarica(), "");
    EXPECT_EQ(vt.glifi, pc::celle);
    for (int b = 0; b < 256; ++b) {
        const char32_t u = pc::glifi::unicode(static_cast<std::uint8_t>(b));
        const char32_t atteso = u < 0x100 ? u : static_cast<char32_t>(pc::codifica::sostituto(static_cast<std::uint8_t>(b)));
        EXPECT_EQ(vt.cella[static_cast<std::size_t>(b)].c, atteso) << "byte " << b;
    }
}

// ---- Colours ---------------------------------------------------------------

TEST_F(TerminalCapture, AttributesInSgr)
{
    struct Riga {
        int attr;
        const char *sgr;
    };
    const Riga righe[] = {
        {0x02, "\x1b[0;32;40m"},   {0x03, "\x1b[0;36;40m"},   {0x04, "\x1b[0;31;40m"},
        {0x01, "\x1b[0;34;40m"},   {0x06, "\x1b[0;33;40m"},   {0x07, "\x1b[0;37;40m"},
        {0x08, "\x1b[0;90;40m"},   {0x0C, "\x1b[0;91;40m"},   {0x0E, "\x1b[0;93;40m"},
        {0x1F, "\x1b[0;97;44m"},   {0x70, "\x1b[0;30;47m"},   {0x4E, "\x1b[0;93;41m"},
        {0x9C, "\x1b[0;91;44;5m"}, {0x80, "\x1b[0;30;40;5m"}, {0xF0, "\x1b[0;30;47;5m"},
    };
    int colonna = 0;
    for (const Riga &r : righe) {
        scrivi_a(2, colonna, 'X', r.attr);
        ASSERT_EQ(scarica(), "");
        EXPECT_NE(uscita.find(std::string(r.sgr) + "X"), std::string::npos)
            << "attribute " << r.attr << ": " << testing::PrintToString(uscita);
        EXPECT_EQ(vt.colori, 1);
        colonna += 2;
    }
    EXPECT_EQ(confronta(vt), "");
}

// Every byte with every attribute, 2000 cells a screen: the stream holds
// only documented sequences and glyphs, and the terminal shows the page.
TEST_F(TerminalCapture, EveryByteAttributePair)
{
    for (int inizio = 0; inizio < 65536; inizio += pc::celle) {
        for (int i = 0; i < pc::celle; ++i) {
            const int k = (inizio + i) % 65536;
            scrivi_a(i / pc::colonne, i % pc::colonne, k & 255, k >> 8);
        }
        posa(24, 79);
        ASSERT_EQ(scarica(), "") << "screen from pair " << inizio;
        ASSERT_EQ(confronta(vt), "") << "screen from pair " << inizio;
        EXPECT_EQ(vt.colori_inutili, 0);
        EXPECT_EQ(vt.mosse_inutili, 0);
        cursore_segue();
    }
}

// ---- Only what changed ---------------------------------------------------

TEST_F(TerminalCapture, OnlyTheCellsThatChanged)
{
    for (int r = 0; r < pc::righe; ++r) {
        posa(r, 0);
        scrivi('#', 0x1E, pc::colonne);
    }
    ASSERT_EQ(scarica(), "");
    ASSERT_EQ(vt.glifi, pc::celle);

    struct Riga {
        const char *nome;
        std::vector<std::array<int, 4>> celle;  // row, column, byte, attribute
        int glifi;
    };
    const Riga righe[] = {
        {"niente", {}, 0},
        {"una", {{3, 4, 'a', 0x1E}}, 1},
        {"sparse", {{0, 0, 'b', 0x1E}, {12, 40, 'c', 0x1E}, {24, 79, 'd', 0x1E}}, 3},
        {"solo_colore", {{5, 5, '#', 0x2E}}, 1},
        {"uguale_a_prima", {{7, 7, '#', 0x1E}}, 0},
        {"cambiata_e_rimessa", {{8, 8, 'x', 0x1E}, {8, 8, '#', 0x1E}}, 0},
    };
    for (const Riga &r : righe) {
        for (const auto &c : r.celle)
            scrivi_a(c[0], c[1], c[2], c[3]);
        posa(24, 0);
        ASSERT_EQ(scarica(), "") << r.nome;
        EXPECT_EQ(vt.glifi, r.glifi) << r.nome;
        EXPECT_EQ(confronta(vt), "") << r.nome;
        cursore_segue();
    }
    EXPECT_EQ(scarica(), "");
    EXPECT_EQ(uscita, "") << "nothing changed, nothing sent";
}

TEST_F(TerminalCapture, OneColourAndOneMovePerRun)
{
    struct Riga {
        const char *nome;
        std::vector<std::array<int, 4>> celle;
        int fine_riga, fine_colonna;  // the BIOS cursor afterwards
        int colori, mosse;
    };
    const Riga righe[] = {
        // A word: one move to its start, one colour; the cursor ends
        // right after it, where the terminal's already is.
        {"parola", {{3, 5, 'C', 2}, {3, 6, 'i', 2}, {3, 7, 'a', 2}, {3, 8, 'o', 2}}, 3, 9, 1, 1},
        // Same colour on two rows: a move each, one colour.
        {"due_righe", {{5, 0, 'a', 3}, {6, 0, 'b', 3}}, 6, 1, 1, 2},
        // The colour already in use is not sent again.
        {"stesso_colore", {{6, 1, 'c', 3}}, 6, 2, 0, 0},
        // Written out of order, still drawn left to right in one run.
        {"alla_rovescia", {{10, 12, 'z', 3}, {10, 11, 'y', 3}, {10, 10, 'x', 3}}, 10, 13, 0, 1},
        // The last column: the next row is reached by a move, not a wrap.
        {"a_capo", {{11, 79, 'p', 4}, {12, 0, 'q', 4}}, 12, 1, 1, 2},
        {"angolo", {{24, 79, 'r', 4}}, 0, 0, 0, 2},
    };
    for (const Riga &r : righe) {
        for (const auto &c : r.celle)
            scrivi_a(c[0], c[1], c[2], c[3]);
        posa(r.fine_riga, r.fine_colonna);
        ASSERT_EQ(scarica(), "") << r.nome;
        EXPECT_EQ(vt.colori, r.colori) << r.nome;
        EXPECT_EQ(vt.mosse, r.mosse) << r.nome << ": " << testing::PrintToString(uscita);
        EXPECT_EQ(vt.colori_inutili + vt.mosse_inutili, 0) << r.nome;
        EXPECT_EQ(confronta(vt), "") << r.nome;
        cursore_segue();
    }
}

// ---- The cursor --------------------------------------------------------------

TEST_F(TerminalCapture, TheCursorFollowsTheBiosCursor)
{
    struct Riga {
        int riga, colonna;
        const char *atteso;  // the whole stream
    };
    const Riga righe[] = {
        {7, 2, "\x1b[8;3H"},   {7, 2, ""},           {0, 0, "\x1b[1;1H"},
        {8, 85, "\x1b[9;80H"}, {30, 3, "\x1b[25;4H"}, {24, 79, "\x1b[25;80H"},
    };
    for (const Riga &r : righe) {
        posa(r.riga, r.colonna);
        ASSERT_EQ(scarica(), "");
        EXPECT_EQ(uscita, r.atteso);
        cursore_segue();
    }
}

// ---- Mode set, new window, new terminal, way out -----------------------------

// The mode set paints the PC's black page whatever the terminal showed:
// 2,000 blanks, light grey on black, with one colour and a move a row.
TEST_F(TerminalCapture, AModeSetPaintsThePage)
{
    scrivi_a(4, 4, 'a', 0x4F);
    ASSERT_EQ(scarica(), "");
    vt = Terminale{};
    vt.cella.fill(Vista{U'?', -1, -1, false});  // a light theme's text
    modo3();
    ASSERT_EQ(scarica(), "");
    EXPECT_EQ(vt.glifi, pc::celle);
    EXPECT_EQ(vt.colori, 1);
    EXPECT_EQ(vt.mosse, pc::righe + 1) << "a move a row, and the cursor home";
    EXPECT_EQ(confronta(vt), "");
    for (const Vista &v : vt.cella)
        ASSERT_EQ(v, (Vista{U' ', 37, 40, false}));
    cursore_segue();
    // The painted cells are known: writing the same blank sends nothing.
    scrivi_a(0, 5, ' ', 7);
    ASSERT_EQ(scarica(), "");
    EXPECT_EQ(vt.glifi, 0);
}

TEST_F(TerminalCapture, AfterANewWindowEverythingAgain)
{
    int piene = 0;
    for (int i = 0; i < pc::celle; i += 7, ++piene)
        scrivi_a(i / pc::colonne, i % pc::colonne, 'A' + i % 26, 1 + i % 15);
    posa(9, 9);
    ASSERT_EQ(scarica(), "");
    vt = Terminale{};
    vt.cella.fill(Vista{U'?', 1, 1, true});  // scrambled by the resize
    pc::emul::finestra_cambiata();
    ASSERT_EQ(scarica(), "");
    EXPECT_EQ(vt.glifi, pc::celle) << piene << " cells drawn and every blank";
    EXPECT_EQ(confronta(vt), "");
    cursore_segue();
}

TEST_F(TerminalCapture, ANewTerminalGetsTheWholePage)
{
    scrivi_a(2, 2, 'k', 0x0A);
    scrivi_a(20, 70, 'w', 0x0C);
    posa(3, 3);
    std::string altra;
    pc::emul::terminale_in_stringa(&altra);
    pc::tty::scarica();
    Terminale nuovo;
    nuovo.cella.fill(Vista{U'?', 1, 1, true});
    ASSERT_EQ(nuovo.applica(altra), "");
    EXPECT_EQ(nuovo.glifi, pc::celle);
    EXPECT_EQ(confronta(nuovo), "");
}

// ---- Windows smaller than the page -------------------------------------------

// A page with something in every cell, so that a cell sent or not sent
// shows.
void pagina_piena()
{
    for (int i = 0; i < pc::celle; ++i)
        scrivi_a(i / pc::colonne, i % pc::colonne, 'A' + i % 26, 1 + i % 15);
}

// Only the cells the window shows are sent, none past its right edge or
// its bottom, so nothing wraps; a size that cannot be read (0 x 0) or a
// bigger window takes the whole page.  The cursor stays in the window.
TEST_F(TerminalCapture, OnlyTheWindow)
{
    struct Riga {
        int colonne, righe;  // the window
        int vista_colonne, vista_righe;
    };
    const Riga righe[] = {
        {40, 12, 40, 12}, {80, 25, 80, 25}, {100, 30, 80, 25}, {79, 25, 79, 25},
        {80, 24, 80, 24}, {1, 1, 1, 1},     {0, 0, 80, 25},    {120, 10, 80, 10},
    };
    const Vista fuori{U'?', 1, 1, true};
    pagina_piena();
    int nuovo = 0x0E;
    for (const Riga &r : righe) {
        ++nuovo;
        SCOPED_TRACE(std::to_string(r.colonne) + "x" + std::to_string(r.righe));
        pc::emul::terminale_finestra(r.colonne, r.righe);
        posa(24, 79);
        vt = Terminale{};
        vt.larghezza = r.vista_colonne;
        vt.altezza = r.vista_righe;
        vt.cella.fill(fuori);
        ASSERT_EQ(scarica(), "");
        EXPECT_EQ(vt.glifi, r.vista_colonne * r.vista_righe);
        EXPECT_EQ(confronta(vt, false, fuori), "");
        EXPECT_EQ(vt.riga, r.vista_righe - 1);
        EXPECT_EQ(vt.colonna, r.vista_colonne - 1);
        // Later changes inside and outside the window: only those inside
        // are sent.
        scrivi_a(0, 0, '1', nuovo);
        scrivi_a(0, 45, '2', nuovo);
        scrivi_a(13, 3, '3', nuovo);
        scrivi_a(24, 79, '4', nuovo);
        ASSERT_EQ(scarica(), "");
        const int dentro = 1 + (r.vista_colonne > 45) + (r.vista_righe > 13 && r.vista_colonne > 3) +
                           (r.vista_righe == 25 && r.vista_colonne == 80);
        EXPECT_EQ(vt.glifi, dentro);
        EXPECT_EQ(confronta(vt, false, fuori), "");
    }
}

// When the window grows, the cells it hid are painted; changes made to
// them while hidden included.
TEST_F(TerminalCapture, TheWindowGrowsAndShowsTheRest)
{
    pagina_piena();
    pc::emul::terminale_finestra(40, 12);
    ASSERT_EQ(scarica(), "");
    scrivi_a(20, 60, '*', 0x0C);  // hidden
    scrivi_a(2, 2, '+', 0x0C);    // shown
    ASSERT_EQ(scarica(), "");
    vt.larghezza = pc::colonne;
    vt.altezza = pc::righe;
    pc::emul::terminale_finestra(80, 25);
    ASSERT_EQ(scarica(), "");
    EXPECT_EQ(vt.glifi, pc::celle);
    EXPECT_EQ(confronta(vt), "");
}

// ---- 24-bit colours ------------------------------------------------------------

// Every attribute in the VGA palette's own colours, foreground and
// background, blink as in SGR.
TEST_F(TerminalCapture, TrueColoursFromThePalette)
{
    pc::emul::terminale_colori_veri(true);
    for (int a = 0; a < 256; ++a)
        scrivi_a(a / 16, (a % 16) * 2, 'x', a);
    ASSERT_EQ(scarica(), "");
    EXPECT_EQ(confronta(vt, true), "");
    EXPECT_EQ(vt.colori_inutili, 0);
    struct Riga {
        int attr;
        const char *sgr;
    };
    const Riga note[] = {
        {0x03, "\x1b[0;38;2;0;170;170;48;2;0;0;0mx"},
        {0x0C, "\x1b[0;38;2;255;85;85;48;2;0;0;0mx"},
        {0x06, "\x1b[0;38;2;170;85;0;48;2;0;0;0mx"},
        {0x9E, "\x1b[0;38;2;255;255;85;48;2;0;0;170;5mx"},
    };
    for (const Riga &r : note) {
        scrivi_a(20, 0, 'x', r.attr);
        ASSERT_EQ(scarica(), "");
        EXPECT_NE(uscita.find(r.sgr), std::string::npos) << r.attr << ": " << testing::PrintToString(uscita);
    }
    // Off again: the 16 SGR colours, the page painted anew in them.
    pc::emul::terminale_colori_veri(false);
    ASSERT_EQ(scarica(), "");
    EXPECT_EQ(confronta(vt), "");
}

TEST_F(TerminalCapture, RestoreSendsThePageFirst)
{
    scrivi_a(1, 1, 'z', 2);
    posa(9, 3);
    uscita.clear();
    pc::tty::ripristina();
    EXPECT_FALSE(pc::tty::attivo());
    ASSERT_EQ(vt.applica(uscita), "");
    EXPECT_EQ(confronta(vt), "");
    const std::string coda = "\x1b[0m\x1b[?25h";
    ASSERT_GE(uscita.size(), coda.size());
    EXPECT_EQ(uscita.substr(uscita.size() - coda.size()), coda);
    EXPECT_EQ(vt.riga, 9);
    EXPECT_EQ(vt.colonna, 3) << "the cursor stays where the run left it";
    uscita.clear();
    scrivi_a(1, 2, 'y', 2);
    pc::tty::scarica();
    EXPECT_EQ(uscita, "") << "nothing after the way out";
}

// Text on standard output goes where the cursor is, in plain colours, and
// the layer does not pull the cursor back afterwards.
TEST_F(TerminalCapture, OutsideTextFindsThePageUpToDate)
{
    scrivi_a(9, 3, 'F', 2);
    posa(10, 0);
    uscita.clear();
    pc::tty::testo_esterno(DOS_STDOUT);
    ASSERT_EQ(vt.applica(uscita), "");
    EXPECT_EQ(confronta(vt), "");
    EXPECT_EQ(vt.riga, 10);
    EXPECT_EQ(vt.fg, -1) << "colours off for the text";
    pc::tty::scarica();
    EXPECT_EQ(uscita.substr(uscita.size() - 4), "\x1b[0m");
    uscita.clear();
    pc::tty::scarica();
    EXPECT_EQ(uscita, "");
    // The next cell is reached by a move of its own.
    scrivi_a(9, 4, 'G', 2);
    uscita.clear();
    pc::tty::scarica();
    EXPECT_EQ(uscita.rfind("\x1b[?25l\x1b[10;5H\x1b[0;32;40mG", 0), 0u) << testing::PrintToString(uscita);
}

TEST(TerminalOff, AFreshMachineDoesNotTakeTheTerminal)
{
    std::string uscita;
    pc::emul::azzera();
    pc::emul::terminale_in_stringa(&uscita);
    ASSERT_TRUE(pc::tty::attivo());
    pc::emul::azzera();
    EXPECT_FALSE(pc::tty::attivo());
    modo3();  // a mode set would take /dev/tty in the program
    EXPECT_FALSE(pc::tty::attivo());
    EXPECT_FALSE(pc::tty::tasti_dal_terminale());
    EXPECT_EQ(schermo_visibile(), 0);
    scrivi('a', 7);
    pc::tty::scarica();
    EXPECT_EQ(uscita, "");
}

// ---- On a pseudo terminal ------------------------------------------------------

class Pty : public testing::Test {
protected:
    int master = -1;
    int slave = -1;
    termios prima{};

    void SetUp() override
    {
        pc::emul::azzera();
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            GTEST_SKIP() << "no pseudo terminals here";
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        ASSERT_EQ(tcgetattr(slave, &prima), 0);
        pc::emul::terminale_su(slave);
    }
    void TearDown() override
    {
        pc::emul::azzera();
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }

    // Typed on the terminal; back once the bytes can be read on our side.
    void digita(const std::string &s)
    {
        ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
        if (s.empty())
            return;
        pollfd pf{slave, POLLIN, 0};
        ASSERT_EQ(poll(&pf, 1, 2000), 1);
    }

    // What the layer sent, read back from the master side.
    std::string ricevuto()
    {
        std::string s;
        char b[4096];
        pollfd pf{master, POLLIN, 0};
        while (poll(&pf, 1, 50) > 0) {
            const ssize_t n = read(master, b, sizeof b);
            if (n <= 0)
                break;
            s.append(b, static_cast<std::size_t>(n));
        }
        return s;
    }

    static long long ms_da(std::chrono::steady_clock::time_point t0)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    }
};

TEST_F(Pty, ModesTakenAndGivenBack)
{
    termios m{};
    ASSERT_EQ(tcgetattr(slave, &m), 0);
    EXPECT_FALSE(m.c_lflag & ICANON);
    EXPECT_FALSE(m.c_lflag & ECHO);
    EXPECT_TRUE(m.c_lflag & ISIG) << "Ctrl-C stays a signal";
    EXPECT_FALSE(m.c_iflag & IXON);
    EXPECT_FALSE(m.c_iflag & ICRNL);
    EXPECT_EQ(m.c_cc[VMIN], 1);
    EXPECT_EQ(m.c_oflag, prima.c_oflag) << "output processing untouched";
    EXPECT_TRUE(pc::tty::tasti_dal_terminale());
    pc::tty::ripristina();
    ASSERT_EQ(tcgetattr(slave, &m), 0);
    EXPECT_EQ(m.c_iflag, prima.c_iflag);
    EXPECT_EQ(m.c_oflag, prima.c_oflag);
    EXPECT_EQ(m.c_cflag, prima.c_cflag);
    EXPECT_EQ(m.c_lflag, prima.c_lflag);
    EXPECT_EQ(std::memcmp(m.c_cc, prima.c_cc, sizeof m.c_cc), 0);
    EXPECT_FALSE(pc::tty::attivo());
}

// The page reaches the device, clipped to the size the device reports, at
// start and after the window changes.
TEST_F(Pty, ThePageReachesTheDevice)
{
    modo3();
    scrivi_a(0, 0, 0xDB, 4);
    EXPECT_EQ(kbhit(), 0);  // a keyboard poll flushes
    const std::string s = ricevuto();
    EXPECT_NE(s.find("\x1b[0;31;40m\xe2\x96\x88"), std::string::npos) << testing::PrintToString(s);
    Terminale vt;
    ASSERT_EQ(vt.applica(s), "");
    EXPECT_EQ(vt.glifi, pc::celle);

    struct Riga {
        unsigned short colonne, righe;
        int celle;
    };
    for (const Riga r : {Riga{40, 12, 40 * 12}, Riga{100, 30, pc::celle}, Riga{80, 3, 80 * 3}}) {
        winsize w{};
        w.ws_col = r.colonne;
        w.ws_row = r.righe;
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &w), 0);
        pc::emul::finestra_cambiata();  // the SIGWINCH, to this process
        EXPECT_EQ(kbhit(), 0);
        Terminale t;
        t.larghezza = std::min<int>(r.colonne, pc::colonne);
        t.altezza = std::min<int>(r.righe, pc::righe);
        ASSERT_EQ(t.applica(ricevuto()), "") << r.colonne << "x" << r.righe;
        EXPECT_EQ(t.glifi, r.celle) << r.colonne << "x" << r.righe;
    }
}

TEST_F(Pty, KeysFromTheTerminal)
{
    struct Riga {
        const char *byte;
        std::vector<int> codici;
    };
    const Riga righe[] = {
        {"\x1b", {27}},
        {"\x1b\x1b[A", {27, 0, 72}},
        {"\x1b[B", {0, 80}},
        {"\x1bOP", {0, 59}},
        {"\x1b[200~q", {'q'}},
        {"\xc3\xa8\r", {138, 13}},
        {"\x7f", {8}},
    };
    for (const Riga &r : righe) {
        digita(r.byte);
        std::vector<int> codici;
        for (std::size_t i = 0; i < r.codici.size(); ++i)
            codici.push_back(getch());
        EXPECT_EQ(codici, r.codici) << testing::PrintToString(std::string(r.byte));
        EXPECT_FALSE(kbhit()) << "nothing left over";
    }
}

// Escape alone is known after the short wait, within the 50 ms a copy
// allows; a whole sequence needs no wait; no key, no wait.  The best of a
// few tries, so that a busy machine does not decide.
TEST_F(Pty, TheWaitAfterEscape)
{
    struct Riga {
        const char *nome;
        const char *byte;
        bool pronto;
        long long almeno_ms, al_piu_ms;
    };
    const Riga righe[] = {
        {"esc_solo", "\x1b", true, 20, 50},
        {"sequenza_intera", "\x1b[A", true, 0, 10},
        {"niente", "", false, 0, 5},
        {"sequenza_ignota", "\x1b[?1;2c", false, 0, 10},
    };
    for (const Riga &r : righe) {
        long long migliore = 1'000'000;
        for (int prova = 0; prova < 3; ++prova) {
            digita(r.byte);
            const auto t0 = std::chrono::steady_clock::now();
            const bool pronto = kbhit() != 0;
            migliore = std::min(migliore, ms_da(t0));
            EXPECT_EQ(pronto, r.pronto) << r.nome;
            while (kbhit())
                getch();
        }
        EXPECT_GE(migliore, r.almeno_ms) << r.nome;
        EXPECT_LT(migliore, r.al_piu_ms) << r.nome;
    }
}

// Signals while the wait after an Escape runs (a window being dragged
// sends one new size after another) do not make the wait longer than its
// 25 ms: a lone Escape is a key once they have passed, by the clock.  Each
// signal here moves a fake clock 10 ms on; the flood stops after 1,000
// signals, and the Escape must have been taken before that.
std::atomic<long long> g_orologio_finto{0};
std::atomic<int> g_segnali{0};
extern "C" void avanza_orologio(int)
{
    g_orologio_finto += 10;
    ++g_segnali;
}

TEST_F(Pty, SignalsDoNotLengthenTheWaitAfterEscape)
{
    struct sigaction sa {}, prima_sa {};
    sa.sa_handler = avanza_orologio;
    sigemptyset(&sa.sa_mask);  // no SA_RESTART: each one wakes the wait
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &prima_sa), 0);
    pc::emul::orologio([] { return g_orologio_finto.load(); });
    for (const bool con_getch : {false, true}) {
        SCOPED_TRACE(con_getch ? "getch" : "kbhit");
        g_segnali = 0;
        std::atomic<bool> finito{false}, esaurito{false};
        digita("\x1b");
        const pthread_t principale = pthread_self();
        // One signal at a time, each once the one before has been taken,
        // with a breath between: faster, a slow build (the sanitizers)
        // spends the whole flood in the handler before the wait has begun.
        std::thread tempesta([&] {
            while (!finito && g_segnali < 1000) {
                const int presi = g_segnali;
                pthread_kill(principale, SIGUSR1);
                while (g_segnali == presi && !finito)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            esaurito = g_segnali >= 1000;
        });
        int tasto = -1;
        if (con_getch)
            tasto = getch();
        else
            while (tasto < 0 && !esaurito)
                tasto = kbhit() ? getch() : -1;
        finito = true;
        tempesta.join();
        EXPECT_EQ(tasto, 27);
        EXPECT_FALSE(esaurito) << "the Escape waited for the end of the signals";
    }
    pc::emul::orologio({});
    sigaction(SIGUSR1, &prima_sa, nullptr);
}

TEST_F(Pty, GetchWaitsForTheKey)
{
    std::thread dopo([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(write(master, "k", 1), 1);
    });
    const auto t0 = std::chrono::steady_clock::now();
    const int c = getch();
    const long long ms = ms_da(t0);
    dopo.join();
    EXPECT_EQ(c, 'k');
    EXPECT_GE(ms, 30);
}

// With standard output elsewhere (here the test's own), the program's
// closing line feeds never reach the terminal: on the way out the cursor
// goes below the drawing, so that the prompt does not land on it.
TEST_F(Pty, RestoreGoesBelowTheDrawingWhenTheOutputGoesElsewhere)
{
    struct Riga {
        const char *nome;
        int riga_testo, riga_cursore;
        const char *coda;  // what the way out sends
    };
    const Riga righe[] = {
        {"cursore_sopra", 5, 2, "\x1b[0m\x1b[7;1H\x1b[?25h"},
        {"cursore_sulla_riga", 5, 5, "\x1b[0m\x1b[7;1H\x1b[?25h"},
        {"cursore_gia_sotto", 5, 10, "\x1b[0m\x1b[?25h"},
        {"ultima_riga", 24, 0, "\x1b[0m\x1b[25;1H\r\n\x1b[?25h"},
    };
    // Bytes as sent: no output processing to turn LF into CR LF.
    pc::emul::terminale_su(-1);
    termios m = prima;
    m.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &m), 0);
    for (const Riga &r : righe) {
        pc::emul::terminale_su(slave);
        modo3();
        scrivi_a(r.riga_testo, 10, 'T', 7);
        posa(r.riga_cursore, 4);
        kbhit();
        ricevuto();
        pc::tty::ripristina();
        EXPECT_EQ(ricevuto(), r.coda) << r.nome;
    }
}

// A terminal that goes away ends the typed entry instead of hanging it,
// and says so: no key has the code it gives.  Nobody sees the page then.
TEST_F(Pty, ALostTerminal)
{
    EXPECT_EQ(schermo_visibile(), 1);
    close(master);
    master = -1;
    auto promessa = std::make_shared<std::promise<int>>();
    auto futuro = promessa->get_future();
    std::thread([promessa] { promessa->set_value(getch()); }).detach();
    ASSERT_EQ(futuro.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "getch hangs";
    EXPECT_EQ(futuro.get(), TASTIERA_PERSA);
    EXPECT_EQ(getch(), TASTIERA_PERSA) << "and for good";
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(schermo_visibile(), 0);
}

// ---- The program's own text into a closed pipe --------------------------------

// With no terminal (a session of its own) and standard output a pipe with
// no reader, the closing line feeds fail and the run ends as it would have:
// status 0, the output corrected; the same for a failure, status 1, with
// its message on standard error into a closed pipe as well.
// A terminal that takes nothing more (a stalled connection, a frozen
// window): the program, blocked writing a frame to it, still ends on
// SIGTERM, with the terminal's modes given back.  The pty's other side is
// never read, and new window sizes make the program paint the page again
// and again until it is stuck in write.
TEST(StoppedTerminal, SigtermStillKills)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo terminals here";
    const std::string nome_slave = ptsname(master);
    termios prima{};
    {
        const int s = open(nome_slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(s, 0);
        ASSERT_EQ(tcgetattr(s, &prima), 0);
        close(s);
    }
    const std::string ingresso = std::string(QUORVEX_SORGENTI) + "/sample/INGRESSO.DAT";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        const int s = open(nome_slave.c_str(), O_RDWR);  // the controlling terminal
        ioctl(s, TIOCSCTTY, 0);
        dup2(s, STDIN_FILENO);
        dup2(s, STDOUT_FILENO);
        dup2(s, STDERR_FILENO);
        setenv("COLORTERM", "truecolor", 1);
        setenv("TERM", "xterm", 1);
        execl(QUORVEX_BIN, QUORVEX_BIN, ingresso.c_str(), "/dev/null", static_cast<char *>(nullptr));
        _exit(127);
    }
    const auto chiamata = [&] {
        std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
        std::string n;
        f >> n;
        return n;
    };
    const std::string scrive = std::to_string(SYS_write);
    if (chiamata().empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(master);
        GTEST_SKIP() << "/proc/PID/syscall cannot be read here";
    }
    bool bloccato = false;
    for (int i = 0; i < 2000 && !bloccato; ++i) {
        kill(pid, SIGWINCH);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bloccato = chiamata() == scrive;
    }
    if (!bloccato) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(master);
        GTEST_SKIP() << "the program never blocked in write (" << chiamata() << ")";
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int st = 0;
    pid_t fatto = 0;
    for (int i = 0; i < 3000 && fatto == 0; ++i) {
        fatto = waitpid(pid, &st, WNOHANG);
        if (fatto == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fatto == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_EQ(fatto, pid) << "still alive 30 s after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
    termios dopo{};
    ASSERT_EQ(tcgetattr(master, &dopo), 0);
    EXPECT_EQ(dopo.c_lflag, prima.c_lflag);
    EXPECT_EQ(dopo.c_iflag, prima.c_iflag);
    close(master);
}

TEST(ClosedPipe, TheClosingLineFeedsDoNotKill)
{
    const std::string campione = std::string(QUORVEX_SORGENTI) + "/sample/";
    char modello[] = "/tmp/quorvex-tubo-XXXXXX";
    ASSERT_NE(mkdtemp(modello), nullptr);
    const std::string uscita = std::string(modello) + "/USCITA.DAT";
    struct Riga {
        const char *nome;
        std::string ingresso;
        int stato;
    };
    const Riga righe[] = {
        {"copia", campione + "INGRESSO.DAT", 0},
        {"fallimento", campione + "NON-ESISTE.DAT", 1},
    };
    for (const Riga &r : righe) {
        int tubo[2];
        ASSERT_EQ(pipe(tubo), 0);
        close(tubo[0]);  // nobody will ever read
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setsid();
            signal(SIGPIPE, SIG_DFL);
            dup2(tubo[1], STDOUT_FILENO);
            dup2(tubo[1], STDERR_FILENO);
            const int nulla = open("/dev/null", O_RDONLY);
            dup2(nulla, STDIN_FILENO);
            const std::string codice = campione + "CODICE.TXT";
            execl(QUORVEX_BIN, QUORVEX_BIN, r.ingresso.c_str(), uscita.c_str(), codice.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(tubo[1]);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_FALSE(WIFSIGNALED(st)) << r.nome << ": killed by signal " << WTERMSIG(st);
        ASSERT_TRUE(WIFEXITED(st)) << r.nome;
        EXPECT_EQ(WEXITSTATUS(st), r.stato) << r.nome;
    }
    std::ifstream a(uscita, std::ios::binary), b(campione + "CORRETTO.DAT", std::ios::binary);
    const std::string fatto((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string giusto((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(giusto.empty());
    EXPECT_TRUE(fatto == giusto);
    unlink(uscita.c_str());
    rmdir(modello);
}

}  // namespace
