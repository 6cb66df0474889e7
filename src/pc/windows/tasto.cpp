// Key events to PC key codes, from the PC's table (tastipc.h) by the scan
// code Windows reports.

#include "tasto.h"

#include "glifi.h"
#include "tastipc.h"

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

using tastipc::Tasto;

// The PC's code for the key with the modifiers held.
int codice(const Tasto &t, const Evento &e) { return t.codici[tastipc::colonna(e.alt, e.ctrl, e.maiuscole)]; }

// The key without a character of this scan code, or null.
const Tasto *senza_carattere(unsigned short scansione)
{
    const Tasto *t = tastipc::per_scansione(scansione);
    return t != nullptr && tastipc::senza_carattere(*t) ? t : nullptr;
}

// The character key of this scan code, or null: Alt-] is not there, since
// its code on the PC, 0 and 27, would stop a copy.
const Tasto *di_carattere(unsigned short scansione)
{
    const Tasto *t = tastipc::per_scansione(scansione);
    return t != nullptr && tastipc::di_carattere(*t) ? t : nullptr;
}

constexpr const Tasto &tab = *tastipc::per_nome("Tab");
constexpr const Tasto &backspace = *tastipc::per_nome("Backspace");
constexpr const Tasto &invio = *tastipc::per_nome("Invio");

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
        if (const Tasto *t = senza_carattere(e.scansione))
            return esteso(codice(*t, e));
        return esteso(e.scansione);
    }
    // Alt (not AltGr) with a character key, Tab, Backspace or Enter;
    // Shift-Tab and Ctrl-Tab.
    if (e.giu && e.alt && !e.ctrl) {
        if (c == u'\t')
            return esteso(tab.codici[tastipc::con_alt]);
        if (c == u'\b' || c == 0x7F)
            return esteso(backspace.codici[tastipc::con_alt]);
        if (c == u'\r')
            return esteso(invio.codici[tastipc::con_alt]);
        if (const Tasto *t = di_carattere(e.scansione); t != nullptr && c >= 0x20)
            return esteso(t->codici[tastipc::con_alt]);
    } else if (e.giu && c == u'\t' && (e.maiuscole || e.ctrl)) {
        return esteso(tab.codici[e.ctrl ? tastipc::con_ctrl : tastipc::con_maiuscole]);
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
