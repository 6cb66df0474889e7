// The terminal's signal path (segnali.cpp): what a signal that ends the
// run, stops it (Ctrl-Z) or changes the window does to the terminal, with
// only async-signal-safe calls, and the few values its handlers read,
// which the terminal layer (terminale.cpp) sets from its main flow.  Also
// where the shell's prompt lands after the page, one rule for every way
// out: a signal, the end of the run, a message on standard error.
#ifndef QUORVEX_PC_LINUX_SEGNALI_H
#define QUORVEX_PC_LINUX_SEGNALI_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <termios.h>

#include "pagina.h"

namespace pc::segnali {

inline constexpr std::string_view azzera_attributi = "\x1b[0m";
inline constexpr std::string_view mostra_cursore = "\x1b[?25h";

// ---- Bytes without allocating, as a handler needs them -------------------

inline constexpr std::size_t lunghezza_uscita = 32;

// n counts every byte asked for, kept or not, so that the longest string
// shows at compile time (below); at run time nothing past the room is kept.
struct Byte {
    std::array<char, lunghezza_uscita> b{};
    std::size_t n = 0;

    constexpr void metti(char c)
    {
        if (n < b.size())
            b[n] = c;
        ++n;
    }
    constexpr void metti(std::string_view s)
    {
        for (const char c : s)
            metti(c);
    }
    constexpr void numero(int v)
    {
        if (v < 0) {
            metti('-');
            v = -v;
        }
        char cifre[12]{};
        int k = 0;
        do {
            cifre[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (k > 0)
            metti(cifre[--k]);
    }
    // ESC[r;cH, the cursor to row r and column c counted from 1.
    constexpr void muovi(int riga, int colonna)
    {
        metti("\x1b[");
        numero(riga + 1);
        metti(';');
        numero(colonna + 1);
        metti('H');
    }
    constexpr std::string_view testo() const { return {b.data(), std::min(n, b.size())}; }
};

// ---- Where the shell's prompt lands ----------------------------------------

// What the layer knows of the terminal when it sends a frame: the row its
// cursor is on (-1: unknown), the lowest row holding something drawn (-1:
// none), the window's height in rows.
struct Fondo {
    int riga = -1;
    int riga_bassa = -1;
    int altezza = righe;
};

// The cursor to the start of the row below what was drawn, unless it is
// there already, for a shell that writes next with nothing in between.
// Below the window's last row there is none: a line feed there scrolls
// the drawing up by one.
constexpr Byte sotto_il_disegno(const Fondo &f)
{
    Byte s;
    if (f.riga_bassa < 0 || f.riga > f.riga_bassa)
        return s;
    if (f.riga_bassa + 1 < f.altezza) {
        s.muovi(f.riga_bassa + 1, 0);
    } else {
        s.muovi(f.altezza - 1, 0);
        s.metti("\r\n");
    }
    return s;
}

// What a fatal signal sends before the modes go back: colours off, the
// cursor below the drawing, the cursor shown.
constexpr Byte uscita_da_segnale(const Fondo &f)
{
    Byte s;
    s.metti(azzera_attributi);
    s.metti(sotto_il_disegno(f).testo());
    s.metti(mostra_cursore);
    return s;
}

// The longest of them, for every terminal the page can be on: any height,
// any lowest row, and the cursor above, on or below it (the rule looks at
// nothing else of the cursor's row).
constexpr std::size_t piu_lunga()
{
    std::size_t m = 0;
    for (int altezza = 1; altezza <= righe; ++altezza)
        for (int bassa = -1; bassa < righe; ++bassa)
            for (const int riga : {-1, bassa, bassa + 1})
                m = std::max(m, uscita_da_segnale({riga, bassa, altezza}).n);
    return m;
}
static_assert(piu_lunga() <= lunghezza_uscita, "a signal's bytes would not fit");

// ---- What the handlers are told ------------------------------------------

// The terminal whose modes a fatal signal gives back: its descriptor, its
// modes as found and ours (which a stop gives back when we go on).  Told
// before the handlers may look, taken away as the main flow gives the
// modes back itself.
void affida(int fd, const termios &originali, const termios &nostri);
void ritira();

// The handlers, for every signal that would end the process, Ctrl-Z, the
// going on after a stop, and a new window size.  A signal the shell told
// us to ignore (nohup, a background job) stays ignored.
void installa();

// The bytes a fatal signal sends, for the terminal as the frame about to
// be sent leaves it.  Called before each frame: a signal that comes while
// it is written sends them as they will be.
void prepara(const Fondo &f);

// The window changed size, or we went on after a stop: the page is to be
// painted anew.  Told by the handlers, or by a test (nuova_finestra).
bool finestra_cambiata();
void finestra_vista();
void nuova_finestra();

// The write end of a pipe that a handler writes a byte into when the
// window changed, to wake a wait for a key; -1 for none.
void sveglia(int fd);

}  // namespace pc::segnali

#endif
