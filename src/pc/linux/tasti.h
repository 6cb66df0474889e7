// Terminal bytes to PC key codes.  No I/O: the terminal layer feeds what it
// reads and says when nothing more came within a short wait, which is the
// only way to tell the Escape key from the start of a key sequence.
#ifndef QUORVEX_PC_LINUX_TASTI_H
#define QUORVEX_PC_LINUX_TASTI_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "tastipc.h"

namespace pc::tasti {

// Scan codes the decoder gives outside its table: getch gives 0 and then
// one of these.
namespace scansione {
inline constexpr int ctrl_chiocciola = 3;  // Ctrl-@, the terminal's NUL byte
}  // namespace scansione

// ---- The keys, as the PC codes them and as terminals write them --------

// How a terminal writes a key.
enum class Forma : std::uint8_t {
    nessuna,  // no more forms for this key
    csi,      // ESC [ x; with xterm's modifier m, ESC [ 1 ; m x
    ss3,      // ESC O x; with a modifier, ESC O m x or ESC O 1 ; m x
    tilde,    // ESC [ n ~ and ESC [ n ; m ~; rxvt's ESC [ n $ (Shift),
              // ESC [ n ^ (Ctrl) and ESC [ n @ (Ctrl and Shift)
    console,  // ESC [ [ x, the Linux console's F1-F5
    alt,      // ESC x: the terminal's Alt (or Meta) with the key x
};

// xterm's modifier bits: its parameter m is 1 plus these.
namespace modificatore {
inline constexpr std::uint8_t maiuscole = 1, alt = 2, ctrl = 4, meta = 8;
}

struct Scrittura {
    Forma forma = Forma::nessuna;
    std::uint8_t chiave = 0;     // x, the final byte, or n, the number
    std::uint8_t implicito = 0;  // modifiers the form carries by itself
};

// One key of the PC keyboard (its codes are the PC's table's, tastipc.h)
// and the forms in which terminals send it.
struct Tasto {
    const tastipc::Tasto *pc;
    std::array<Scrittura, 5> scritture;
};

// Every key the decoder gives as 0 and a scan code, but Ctrl-@: each key of
// the PC's table, once.
std::span<const Tasto> tabella();

// The scan code for a key written in this form with these modifiers
// (xterm's bits): 0 when the PC has no code for it, -1 when no key is
// written that way.
int scansione_di(Forma forma, int chiave, int modificatori);

// ---- The decoder ---------------------------------------------------------

// How long to wait, after an Escape, for the rest of a sequence.  A
// terminal sends a whole sequence in one write, so a few milliseconds would
// do locally; this leaves room for a slow link and still lets Escape stop
// a copy well within 50 ms.
inline constexpr int attesa_escape_ms = 25;

// The longest control string (OSC, DCS, APC, PM) swallowed: past it, the
// string is given up and the bytes count as keys again, so that a string
// whose end never comes cannot eat a paste whole.  Terminals' replies are
// far shorter.
inline constexpr std::size_t stringa_massima = 4096;

class Decodificatore {
public:
    void metti(std::uint8_t b);
    void metti(std::span<const std::uint8_t> bytes);

    // Nothing more came within the wait: a pending Escape is the Escape
    // key, and an unfinished sequence is dropped.
    void scaduto();

    // In the middle of an escape sequence: the caller should wait
    // attesa_escape_ms for more and call scaduto() if none comes.
    bool a_meta_sequenza() const;

    bool pronto() const { return !codici_.empty(); }
    int prendi();  // the next code; only when pronto()

private:
    enum class Stato { terra, esc, csi, csi_linux, ss3, mouse, stringa, stringa_esc, utf8 };

    void da_terra(std::uint8_t b);
    void da_esc(std::uint8_t b);
    void da_csi(std::uint8_t b);
    void da_stringa(std::uint8_t b);
    void da_utf8(std::uint8_t b);
    void inizia_utf8(std::uint8_t b, bool scarta);
    void fine_csi(std::uint8_t finale);
    void fine_ss3(std::uint8_t finale);
    void esteso(int scan);
    void azzera_sequenza();

    Stato stato_ = Stato::terra;
    std::deque<int> codici_;

    // The parameter bytes of a CSI or SS3 sequence; a longer one is
    // swallowed all the same, without being looked at.
    std::array<std::uint8_t, 16> parametri_{};
    std::size_t n_parametri_ = 0;
    bool sconosciuta_ = false;
    bool dollaro_ = false;  // ESC [ n $ so far: rxvt's Shift, or more to come

    std::size_t da_saltare_ = 0;  // bytes of a mouse report still to come
    std::size_t in_stringa_ = 0;  // bytes of a control string so far

    // A UTF-8 character being put together.
    char32_t carattere_ = 0;
    int mancanti_ = 0;
    std::uint8_t basso_ = 0x80, alto_ = 0xBF;  // range of the next byte
    bool scarta_ = false;                      // Alt with a character
};

}  // namespace pc::tasti

#endif
