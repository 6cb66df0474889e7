// The text page of video mode 3 as the BIOS services leave it, for the
// layers that keep it in memory and show it on a screen of their own (a
// terminal, a console, a web page's window).  The services themselves are
// in pagina.cpp; the layer is told of every change through the four calls
// below.
#ifndef QUORVEX_PC_COMUNE_PAGINA_H
#define QUORVEX_PC_COMUNE_PAGINA_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

inline constexpr int colonne = 80;
inline constexpr int righe = 25;
inline constexpr int celle = colonne * righe;

struct Cella {
    std::uint8_t car = ' ';
    std::uint8_t attr = 7;
    bool operator==(const Cella &) const = default;
};

// The page and its cursor, as the program drew them.  The cells lie as in
// video memory, two bytes each, character then attribute: the web page's
// window reads them so.
struct Pagina {
    std::array<Cella, celle> cella{};
    int riga = 0;
    int colonna = 0;
};
static_assert(sizeof(Cella) == 2 && offsetof(Cella, car) == 0 && offsetof(Cella, attr) == 1);
static_assert(sizeof(Pagina::cella) == 2 * celle);
Pagina &pagina();

// What the layer does with its own screen when the page changes.
namespace schermo {
void avvia();           // the mode set: take the screen if there is one
void pulisci();         // and show the blank page on it
void segna(int indice); // this cell changed
void cursore();         // the cursor moved
}  // namespace schermo

}  // namespace pc

#endif
