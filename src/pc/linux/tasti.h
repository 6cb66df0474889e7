// Terminal bytes to PC key codes.  No I/O: the terminal layer feeds what it
// reads and says when nothing more came within a short wait, which is the
// only way to tell the Escape key from the start of a key sequence.
#ifndef QUORVEX_PC_LINUX_TASTI_H
#define QUORVEX_PC_LINUX_TASTI_H

#include <array>
#include <cstdint>
#include <deque>
#include <span>

namespace pc::tasti {

// Scan codes of the extended keys: getch gives 0 and then one of these.
namespace scansione {
inline constexpr int su = 72, giu = 80, sinistra = 75, destra = 77;
inline constexpr int inizio = 71, fine = 79, pagina_su = 73, pagina_giu = 81;
inline constexpr int inserisci = 82, cancella = 83;
inline constexpr int f1 = 59, f10 = 68, f11 = 133, f12 = 134;
inline constexpr int ctrl_chiocciola = 3;  // Ctrl-@, the terminal's NUL byte
}  // namespace scansione

// How long to wait, after an Escape, for the rest of a sequence.  A
// terminal sends a whole sequence in one write, so a few milliseconds would
// do locally; this leaves room for a slow link and still lets Escape stop
// a copy well within 50 ms.
inline constexpr int attesa_escape_ms = 25;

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
    enum class Stato { terra, esc, csi, csi_linux, ss3, intermedi, utf8 };

    void da_terra(std::uint8_t b);
    void da_esc(std::uint8_t b);
    void da_csi(std::uint8_t b);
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

    // A UTF-8 character being put together.
    char32_t carattere_ = 0;
    int mancanti_ = 0;
    std::uint8_t basso_ = 0x80, alto_ = 0xBF;  // range of the next byte
    bool scarta_ = false;                      // Alt with a character
};

}  // namespace pc::tasti

#endif
