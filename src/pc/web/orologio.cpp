// The clock, and what the worker reads from the shared tables once: the
// glyph of each byte and the byte of a typed character, the VGA colours.

#include <emscripten.h>

#include "glifi.h"
#include "pc.h"
#include "tavolozza.h"

long long millisecondi(void) { return static_cast<long long>(emscripten_get_now()); }

// The page is always shown, in the window.
int schermo_visibile(void) { return 1; }

extern "C" {

EMSCRIPTEN_KEEPALIVE int quorvex_glifo(int b)
{
    return static_cast<int>(pc::glifi::unicode(static_cast<unsigned char>(b)));
}

EMSCRIPTEN_KEEPALIVE int quorvex_byte_di(int c) { return pc::glifi::byte_di(static_cast<char32_t>(c)); }

EMSCRIPTEN_KEEPALIVE int quorvex_colore(int i)
{
    const pc::tavolozza::Colore c = pc::tavolozza::vga[static_cast<unsigned>(i) & 15];
    return c.r << 16 | c.g << 8 | c.b;
}

}
