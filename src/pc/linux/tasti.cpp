// The key decoder.  Bytes are taken one at a time through a small state
// machine shaped like the terminals' own parser (ECMA-48): an Escape opens
// a sequence, which runs to its final byte and is then either a key the PC
// has or nothing at all.  A sequence must never come out as a 27, because
// the run takes a 27 as the order to stop copying.
//
// Recognised, with any modifier parameter (ESC[1;5A is still Up):
//   ESC[A ESC[B ESC[C ESC[D ESC[H ESC[F    ESCOA..ESCOD ESCOH ESCOF
//   ESC[1~ .. ESC[6~, ESC[7~ ESC[8~        Home Ins Del End PgUp PgDn
//   ESCOP..ESCOS, ESC[1;2P..S, ESC[11~..ESC[15~    F1-F5
//   ESC[17~..ESC[21~ ESC[23~ ESC[24~        F6-F10 F11 F12
//   ESC[[A..ESC[[E                         F1-F5 on the Linux console
//   ESCOM ESCOj..ESCOy ESCOX               the keypad in application mode
// Anything else that starts with Escape, Alt with a key included, is
// swallowed whole.

#include "tasti.h"

#include "glifi.h"

namespace pc::tasti {
namespace {

constexpr std::uint8_t esc = 0x1B;

bool parametro(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool intermedio(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool finale(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The scan code of ESC[n~, or 0.
int tilde(int n)
{
    using namespace scansione;
    switch (n) {
    case 1: case 7: return inizio;
    case 2: return inserisci;
    case 3: return cancella;
    case 4: case 8: return fine;
    case 5: return pagina_su;
    case 6: return pagina_giu;
    case 11: case 12: case 13: case 14: case 15: return f1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return f1 + 5 + (n - 17);
    case 23: return f11;
    case 24: return f12;
    default: return 0;
    }
}

// The scan code of the final letter of ESC[x or ESCOx, or 0.
int lettera(std::uint8_t f)
{
    using namespace scansione;
    switch (f) {
    case 'A': return su;
    case 'B': return giu;
    case 'C': return destra;
    case 'D': return sinistra;
    case 'H': return inizio;
    case 'F': return fine;
    case 'P': case 'Q': case 'R': case 'S': return f1 + (f - 'P');
    default: return 0;
    }
}

}  // namespace

void Decodificatore::metti(std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t b : bytes)
        metti(b);
}

void Decodificatore::metti(std::uint8_t b)
{
    switch (stato_) {
    case Stato::terra: da_terra(b); break;
    case Stato::esc: da_esc(b); break;
    case Stato::csi:
    case Stato::ss3: da_csi(b); break;
    case Stato::csi_linux:
        stato_ = Stato::terra;
        if (b >= 'A' && b <= 'E')
            esteso(scansione::f1 + (b - 'A'));
        else if (b < 0x20 || b > 0x7E)
            da_terra(b);  // broken off: the byte counts by itself
        break;
    case Stato::intermedi:
        if (intermedio(b))
            break;
        stato_ = Stato::terra;
        if (b < 0x30 || b > 0x7E)
            da_terra(b);
        break;
    case Stato::utf8: da_utf8(b); break;
    }
}

void Decodificatore::da_terra(std::uint8_t b)
{
    switch (b) {
    case esc: stato_ = Stato::esc; return;
    case 13:
    case 10: codici_.push_back(13); return;
    case 127:
    case 8: codici_.push_back(8); return;
    // The PC gives Ctrl-@ as an extended key; a lone 0 would make the
    // next key look like a scan code.
    case 0: esteso(scansione::ctrl_chiocciola); return;
    default: break;
    }
    if (b < 0x80)
        codici_.push_back(b);
    else
        inizia_utf8(b, false);
}

void Decodificatore::da_esc(std::uint8_t b)
{
    if (b == esc) {
        // Escape and then a sequence in one read, as tmux sends
        // Escape-Up: the first one was a key of its own.
        codici_.push_back(27);
        return;
    }
    azzera_sequenza();
    if (b == '[') {
        stato_ = Stato::csi;
    } else if (b == 'O') {
        stato_ = Stato::ss3;
    } else if (intermedio(b)) {
        stato_ = Stato::intermedi;
    } else if (b >= 0x80) {
        inizia_utf8(b, true);  // Alt with a character: dropped with it
    } else {
        stato_ = Stato::terra;  // Alt with an ASCII key or a control
    }
}

void Decodificatore::da_csi(std::uint8_t b)
{
    if (stato_ == Stato::csi && n_parametri_ == 0 && !sconosciuta_ && b == '[') {
        stato_ = Stato::csi_linux;
        return;
    }
    if (parametro(b) || intermedio(b)) {
        if (intermedio(b) || n_parametri_ == parametri_.size())
            sconosciuta_ = true;
        else
            parametri_[n_parametri_++] = b;
        return;
    }
    const Stato era = stato_;
    stato_ = Stato::terra;
    if (!finale(b)) {
        // Broken off by a byte that no sequence holds: what came so far is
        // dropped and the byte counts by itself (an Escape opens anew).
        da_terra(b);
        return;
    }
    if (!sconosciuta_) {
        if (era == Stato::csi)
            fine_csi(b);
        else
            fine_ss3(b);
    }
}

// The parameters must be digits and at most one ';' with the modifier
// after it; the first, when present, is the key's number.
void Decodificatore::fine_csi(std::uint8_t f)
{
    int primo = -1;  // absent
    int campi = 1;
    for (std::size_t i = 0; i < n_parametri_; ++i) {
        const std::uint8_t p = parametri_[i];
        if (p == ';') {
            ++campi;
        } else if (p >= '0' && p <= '9') {
            if (campi == 1)
                primo = (primo < 0 ? 0 : primo * 10) + (p - '0');
            if (primo > 999)
                return;
        } else {
            return;  // private marks: replies and reports, not keys
        }
    }
    if (campi > 2)
        return;
    int scan = 0;
    if (f == '~')
        scan = primo < 0 ? 0 : tilde(primo);
    else if (primo <= 1)
        scan = lettera(f);
    if (scan != 0)
        esteso(scan);
}

void Decodificatore::fine_ss3(std::uint8_t f)
{
    for (std::size_t i = 0; i < n_parametri_; ++i)
        if (parametri_[i] != ';' && (parametri_[i] < '0' || parametri_[i] > '9'))
            return;
    if (const int scan = lettera(f); scan != 0) {
        esteso(scan);
        return;
    }
    // A terminal left with its keypad in application mode.
    if (f == 'M')
        codici_.push_back(13);
    else if (f == 'X')
        codici_.push_back('=');
    else if (f >= 'j' && f <= 'y')
        codici_.push_back("*+,-./0123456789"[f - 'j']);
}

void Decodificatore::inizia_utf8(std::uint8_t b, bool scarta)
{
    scarta_ = scarta;
    basso_ = 0x80;
    alto_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        carattere_ = b & 0x1F;
        mancanti_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        carattere_ = b & 0x0F;
        mancanti_ = 2;
        if (b == 0xE0)
            basso_ = 0xA0;  // no overlong forms
        if (b == 0xED)
            alto_ = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        carattere_ = b & 0x07;
        mancanti_ = 3;
        if (b == 0xF0)
            basso_ = 0x90;
        if (b == 0xF4)
            alto_ = 0x8F;
    } else {
        stato_ = Stato::terra;  // a byte no character starts with
        return;
    }
    stato_ = Stato::utf8;
}

void Decodificatore::da_utf8(std::uint8_t b)
{
    if (b < basso_ || b > alto_) {
        stato_ = Stato::terra;
        da_terra(b);
        return;
    }
    carattere_ = (carattere_ << 6) | (b & 0x3F);
    basso_ = 0x80;
    alto_ = 0xBF;
    if (--mancanti_ > 0)
        return;
    stato_ = Stato::terra;
    if (scarta_)
        return;
    // ♪ and ← are the pictures of 13 and 27: as keys those bytes are Enter
    // and Escape, which a pasted character must not become.
    const int byte = glifi::byte_di(carattere_);
    if (byte >= 0 && byte != 13 && byte != 27)
        codici_.push_back(byte);
}

void Decodificatore::esteso(int scan)
{
    codici_.push_back(0);
    codici_.push_back(scan);
}

void Decodificatore::azzera_sequenza()
{
    n_parametri_ = 0;
    sconosciuta_ = false;
}

void Decodificatore::scaduto()
{
    if (stato_ == Stato::esc)
        codici_.push_back(27);
    if (a_meta_sequenza())
        stato_ = Stato::terra;
}

bool Decodificatore::a_meta_sequenza() const
{
    return stato_ == Stato::esc || stato_ == Stato::csi || stato_ == Stato::csi_linux ||
           stato_ == Stato::ss3 || stato_ == Stato::intermedi;
}

int Decodificatore::prendi()
{
    const int c = codici_.front();
    codici_.pop_front();
    return c;
}

}  // namespace pc::tasti
