// Code page 437, the PC's character set: the glyph of each of its 256
// bytes, in Unicode and as the UTF-8 the terminal is sent.  One table is
// the only way a byte of the page reaches the terminal, and the same table
// read backwards turns a typed character into its byte.
#ifndef QUORVEX_PC_COMUNE_GLIFI_H
#define QUORVEX_PC_COMUNE_GLIFI_H

#include <cstdint>
#include <string_view>

namespace pc::glifi {

// The code point drawn for byte b.  Bytes 1-31 and 127 are the PC's
// pictures (☺ ♥ ◘ ... ⌂), never control characters; 0 is a blank.
char32_t unicode(std::uint8_t b);

// The same glyph in UTF-8, 1 to 3 bytes.
std::string_view utf8(std::uint8_t b);

// The byte whose glyph is c, or -1 when code page 437 has no such glyph.
// The blank is 32 (not 0) and the non-breaking space 255.
int byte_di(char32_t c);

}  // namespace pc::glifi

#endif
