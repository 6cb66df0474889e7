// Key events to PC key codes.

#include "tasto.h"

#include "glifi.h"

namespace pc::tasto {

namespace {
// Virtual keys that only modify others: Shift, Ctrl, Alt, the locks, the
// Windows and menu keys.
bool modificatore(unsigned short vk)
{
    switch (vk) {
    case 0x10: case 0x11: case 0x12:          // VK_SHIFT, VK_CONTROL, VK_MENU
    case 0x14: case 0x90: case 0x91:          // VK_CAPITAL, VK_NUMLOCK, VK_SCROLL
    case 0x5B: case 0x5C: case 0x5D:          // VK_LWIN, VK_RWIN, VK_APPS
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4: case 0xA5:  // left and right ones
        return true;
    default:
        return false;
    }
}
// The keys without a character whose code changes with a modifier: the
// scan code Windows gives, then the PC's codes alone, with Shift, with
// Ctrl, with Alt.  F11 and F12 have scan codes of their own on Windows
// (0x57, 0x58) that the PC gives to Shift-F4 and Shift-F5.
struct Esteso {
    unsigned short scansione;
    int codice[4];
};
constexpr Esteso estesi[] = {
    {72, {72, 72, 141, 152}}, {80, {80, 80, 145, 160}}, {77, {77, 77, 116, 157}},
    {75, {75, 75, 115, 155}}, {71, {71, 71, 119, 151}}, {79, {79, 79, 117, 159}},
    {73, {73, 73, 132, 153}}, {81, {81, 81, 118, 161}}, {82, {82, 82, 146, 162}},
    {83, {83, 83, 147, 163}},
    {59, {59, 84, 94, 104}}, {60, {60, 85, 95, 105}}, {61, {61, 86, 96, 106}},
    {62, {62, 87, 97, 107}}, {63, {63, 88, 98, 108}}, {64, {64, 89, 99, 109}},
    {65, {65, 90, 100, 110}}, {66, {66, 91, 101, 111}}, {67, {67, 92, 102, 112}},
    {68, {68, 93, 103, 113}}, {0x57, {133, 135, 137, 139}}, {0x58, {134, 136, 138, 140}},
};

// Alt, then Ctrl, then Shift, as the PC picks one of a key's codes.
int quale(const Evento &e) { return e.alt ? 3 : e.ctrl ? 2 : e.maiuscole ? 1 : 0; }

// The PC's code for Alt with the key of this scan code, or 0 where the PC
// has none or it is left out: Alt-] is 0 and 27 on the PC, which would
// stop a copy.
int alt_di(unsigned short scansione)
{
    if (scansione >= 2 && scansione <= 13)  // 1 ... 0 - =
        return scansione + 118;
    if ((scansione >= 16 && scansione <= 26) || (scansione >= 30 && scansione <= 41)
        || (scansione >= 43 && scansione <= 53))
        return scansione;
    return 0;
}

}  // namespace

int codici(const Evento &e, int codici[2])
{
    char16_t c = e.carattere;
    if (!e.giu) {
        if (e.virtuale != 0x12 || c == 0)  // VK_MENU
            return 0;
    } else if (modificatore(e.virtuale)) {
        return 0;
    } else if (e.alt && !e.esteso && c == 0 && e.scansione >= 0x47 && e.scansione <= 0x53
               && e.scansione != 0x4A && e.scansione != 0x4E) {
        return 0;  // a digit of an Alt code, on the numeric pad
    }
    // Wine may give Escape no character when its console reads a
    // terminal; its scan code is 1.
    if (c == 0 && (e.virtuale == 0x1B || e.scansione == 1))  // VK_ESCAPE
        c = 0x1B;
    const auto esteso = [codici](int codice) {
        codici[0] = 0;
        codici[1] = codice & 0xFF;
        return 2;
    };
    if (c == 0) {
        if (e.scansione == 0)
            return 0;
        for (const Esteso &k : estesi)
            if (k.scansione == e.scansione)
                return esteso(k.codice[quale(e)]);
        return esteso(e.scansione);
    }
    // Alt (not AltGr) with a character key, Tab, Backspace or Enter;
    // Shift-Tab and Ctrl-Tab.
    if (e.giu && e.alt && !e.ctrl) {
        if (c == u'\t')
            return esteso(165);
        if (c == u'\b' || c == 0x7F)
            return esteso(14);
        if (c == u'\r')
            return esteso(28);
        if (c >= 0x20 && alt_di(e.scansione) != 0)
            return esteso(alt_di(e.scansione));
    } else if (e.giu && c == u'\t' && (e.maiuscole || e.ctrl)) {
        return esteso(e.ctrl ? 148 : 15);
    }
    if (c < 0x20 || c == 0x7F) {
        codici[0] = c;
        return 1;
    }
    const int b = glifi::byte_di(c);
    if (b < 0)
        return 0;
    codici[0] = b;
    return 1;
}

}  // namespace pc::tasto
