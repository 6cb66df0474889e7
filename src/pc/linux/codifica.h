// How each byte of the page reaches the terminal: the UTF-8 of its code
// page 437 glyph where the locale's character set is UTF-8; where it is
// another set, the glyph in that set when it has one in a single byte (one
// column) and a plain ASCII stand-in when it does not.  Never bytes the
// terminal would take for controls.
#ifndef QUORVEX_PC_LINUX_CODIFICA_H
#define QUORVEX_PC_LINUX_CODIFICA_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::codifica {

// The bytes sent for each of the 256 bytes of the page, built once.
class Tavola {
public:
    // UTF-8, the glyphs of glifi.cpp.
    Tavola();
    // For the character set `insieme`, as named by nl_langinfo(CODESET).
    explicit Tavola(std::string_view insieme);

    std::string_view operator[](std::uint8_t b) const
    {
        return {byte_[b].data(), lunghezza_[b]};
    }
    bool utf8() const { return utf8_; }

private:
    static constexpr std::size_t massimo = 6;
    std::array<std::array<char, massimo>, 256> byte_{};
    std::array<std::uint8_t, 256> lunghezza_{};
    bool utf8_ = true;
};

// The plain ASCII stand-in for byte b: '#' for the blocks and shades, '-',
// '|' and '+' for the box lines, the bare letter for an accented one, a
// look-alike for the rest.  Bytes 32-126 are themselves.
char sostituto(std::uint8_t b);

// True for the names of UTF-8 ("UTF-8", "utf8", any case).
bool e_utf8(std::string_view insieme);

// The character set of the locale that the environment names for
// LC_CTYPE (LC_ALL, then LC_CTYPE, then LANG), as the C library reports
// it.  A locale that is not installed is known by the set its name ends
// with ("it_IT.UTF-8"); one whose name says nothing is the C locale's.
std::string dell_ambiente();

}  // namespace pc::codifica

#endif
