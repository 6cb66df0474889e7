// A console key event to PC key codes.  No Windows header is needed: the
// caller copies the few fields of KEY_EVENT_RECORD that matter.
#ifndef QUORVEX_PC_WINDOWS_TASTO_H
#define QUORVEX_PC_WINDOWS_TASTO_H

namespace pc::tasto {

struct Evento {
    bool giu = true;             // bKeyDown
    unsigned short virtuale = 0; // wVirtualKeyCode
    unsigned short scansione = 0;// wVirtualScanCode, the PC scan code
    char16_t carattere = 0;      // uChar.UnicodeChar
    bool alt = false;            // an Alt key is held (dwControlKeyState)
    bool esteso = false;         // ENHANCED_KEY: not a key of the numeric pad
    bool maiuscole = false;      // a Shift key is held
    bool ctrl = false;           // a Ctrl key is held (with Alt: AltGr)
};

// The codes getch gives for the event, in codici[0..n-1]; n is 0 for a
// release, a modifier pressed alone, or a character code page 437 lacks.
// A character goes through the glyph table; Enter, Escape, Backspace and
// the other control characters are their own codes; a key without a
// character is 0 and its PC code: the arrows, the editing keys and F1-F12
// with Shift, Ctrl or Alt as the PC's BIOS codes them, and Alt with a
// character key (not AltGr, which is Alt with Ctrl) the PC's Alt code.  A character typed as Alt and digits
// of the numeric pad comes, as Windows delivers it, with the release of
// Alt; the digits themselves are no key.
int codici(const Evento &e, int codici[2]);

}  // namespace pc::tasto

#endif
