// The bytes each glyph of the page is sent as, for the character set of
// the user's locale.

#include "codifica.h"

#include <algorithm>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include "glifi.h"

namespace pc::codifica {
namespace {

// The stand-ins of bytes 0-31, then of 127-255; 32-126 are themselves.
constexpr std::string_view controlli = " oo****.#o#oo***><|!PS_|^v><L-^v";
constexpr std::string_view alti =
    "^"                  // 0x7F the house
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--?" "?!<>"  // 0xA0
    "###|++++++|+++++"   // 0xB0 shades, then box lines
    "++++-++++++++-++"   // 0xC0
    "+++++++++++#####"   // 0xD0 box lines, then blocks
    "aBGpSsutFTOd8fen"   // 0xE0 Greek and mathematics
    "=+><()/~o..vn2# ";  // 0xF0
static_assert(controlli.size() == 32 && alti.size() == 129);

bool controllo(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The code point that bytes p[0..n) of the set read as; 0 when they do
// not read as exactly one.
char32_t rilette(iconv_t cd, const char *p, std::size_t n)
{
    char in[8];
    std::copy(p, p + n, in);
    char out[8];
    char *pi = in, *po = out;
    std::size_t ni = n, no = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &pi, &ni, &po, &no) == static_cast<std::size_t>(-1) || ni != 0 || sizeof out - no != 4)
        return 0;
    return static_cast<char32_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8 |
                                 static_cast<unsigned char>(out[2]) << 16 |
                                 static_cast<unsigned char>(out[3]) << 24);
}

}  // namespace

char sostituto(std::uint8_t b)
{
    if (b < 32)
        return controlli[b];
    if (b < 127)
        return static_cast<char>(b);
    return alti[b - 127u];
}

bool e_utf8(std::string_view insieme)
{
    std::string s;
    for (const char c : insieme)
        if (c != '-' && c != '_')
            s += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s == "utf8";
}

Tavola::Tavola()
{
    for (int b = 0; b < 256; ++b) {
        const std::string_view g = glifi::utf8(static_cast<std::uint8_t>(b));
        std::copy(g.begin(), g.end(), byte_[static_cast<std::size_t>(b)].begin());
        lunghezza_[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(g.size());
    }
}

// Each glyph converted alone, the converter's shift state closed after
// it; a glyph the set lacks, that comes out holding a control byte (the
// escapes of a stateful set), or that the converter only approximates (it
// reads back as another), gets its stand-in.  So does one that takes more
// than a byte: in the double-byte sets of the CJK locales (GB18030, Big5,
// EUC-JP) a character is as many columns wide as it has bytes, and a cell
// is one column.
Tavola::Tavola(std::string_view insieme) : Tavola()
{
    if (e_utf8(insieme))
        return;
    utf8_ = false;
    const std::string nome(insieme);
    const iconv_t cd = iconv_open(nome.c_str(), "UTF-32LE");
    const iconv_t indietro = iconv_open("UTF-32LE", nome.c_str());
    const bool converte = cd != reinterpret_cast<iconv_t>(-1) && indietro != reinterpret_cast<iconv_t>(-1);
    for (int b = 0; b < 256; ++b) {
        auto &uscita = byte_[static_cast<std::size_t>(b)];
        auto &n = lunghezza_[static_cast<std::size_t>(b)];
        n = 0;
        if (converte) {
            const char32_t u = glifi::unicode(static_cast<std::uint8_t>(b));
            char in[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                          static_cast<char>((u >> 16) & 0xFF), 0};
            char *pi = in, *po = uscita.data();
            std::size_t ni = sizeof in, no = massimo;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const bool fatto = iconv(cd, &pi, &ni, &po, &no) != static_cast<std::size_t>(-1) && ni == 0 &&
                               iconv(cd, nullptr, nullptr, &po, &no) != static_cast<std::size_t>(-1);
            const std::size_t k = massimo - no;
            if (fatto && k == 1 &&
                std::none_of(uscita.data(), uscita.data() + k,
                             [](char c) { return controllo(static_cast<unsigned char>(c)); }) &&
                rilette(indietro, uscita.data(), k) == u)
                n = static_cast<std::uint8_t>(k);
        }
        if (n == 0) {
            uscita[0] = sostituto(static_cast<std::uint8_t>(b));
            n = 1;
        }
    }
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
    if (indietro != reinterpret_cast<iconv_t>(-1))
        iconv_close(indietro);
}

std::string dell_ambiente()
{
    const locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (l != static_cast<locale_t>(nullptr)) {
        std::string s = nl_langinfo_l(CODESET, l);
        freelocale(l);
        return s;
    }
    const char *nome = nullptr;
    for (const char *v : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *e = std::getenv(v);
        if (e != nullptr && *e != 0) {
            nome = e;
            break;
        }
    }
    std::string_view s = nome != nullptr ? nome : "";
    const std::size_t punto = s.find('.');
    s = punto == std::string_view::npos ? std::string_view{} : s.substr(punto + 1);
    s = s.substr(0, s.find('@'));
    return s.empty() ? std::string("ANSI_X3.4-1968") : std::string(s);
}

}  // namespace pc::codifica
