// The key decoder.  Bytes are taken one at a time through a small state
// machine shaped like the terminals' own parser (ECMA-48): an Escape opens
// a sequence, which runs to its final byte and is then either a key the PC
// has or nothing at all.  A sequence must never come out as a 27, because
// the run takes a 27 as the order to stop copying.
//
// Keys (the table below, with every form a terminal writes them in):
//   ESC[A..D ESC[H ESC[F  ESCOA..D ESCOH ESCOF     arrows, Home, End
//   ESC[1~ .. ESC[8~                                Home Ins Del End PgUp PgDn
//   ESCOP..S ESC[1;2P..S ESC[11~..15~ ESC[[A..E     F1-F5 (the last: Linux console)
//   ESC[17~..21~ ESC[23~ ESC[24~                    F6-F10 F11 F12
//   ESC[25~..34~                                    rxvt's and the console's
//                                                   F13-F20: Shift-F3..F10
//   ESC[Z                                           Shift-Tab
//   ESC and a character                             Alt with that key
// with xterm's modifier (ESC[1;5A is Ctrl-Up, ESC[3;2~ Shift-Del) and
// rxvt's (ESC[a Shift-Up, ESCOa Ctrl-Up, ESC[5^ Ctrl-PgUp, ESC[2$
// Shift-Ins), coded as the PC codes them.  Also the keypad in application
// mode: ESCOM ESCOj..ESCOy ESCOX.
//
// Swallowed whole: every other CSI or SS3 sequence (replies, SGR mouse
// reports, focus, paste markers), the X10 mouse report ESC[M and three
// bytes, and the control strings OSC (ESC] ... BEL or ESC\), DCS (ESCP),
// APC (ESC_) and PM (ESC^), which end at BEL or ESC\, at an Escape that
// opens something else, when the wait runs out, or past stringa_massima.
//
// Left out on purpose: Alt-[ Alt-O Alt-P Alt-] Alt-_ Alt-^, whose bytes
// open sequences, and Alt-}, which the PC gives as 0,27, the stop of a
// copy; rxvt's Alt-arrows (ESC ESC[A), which tmux sends for Escape and Up;
// Alt-Escape (ESC ESC), two Escapes.

#include "tasti.h"

#include <algorithm>

#include "glifi.h"

namespace pc::tasti {
namespace {

constexpr std::uint8_t esc = 0x1B;

bool parametro(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool intermedio(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool finale(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

using enum Forma;
namespace m = modificatore;

constexpr Scrittura con(Forma f, int chiave, std::uint8_t implicito = 0)
{
    return {f, static_cast<std::uint8_t>(chiave), implicito};
}
constexpr Scrittura a(int carattere) { return con(alt, carattere, m::alt); }

// Every key, named as in the PC's table (tastipc.h), with the forms
// terminals write it in.
constexpr const tastipc::Tasto *k(std::string_view nome) { return tastipc::per_nome(nome); }

constexpr Tasto tasti[] = {
    {k("Su"),        {con(csi, 'A'), con(ss3, 'A'), con(csi, 'a', m::maiuscole), con(ss3, 'a', m::ctrl)}},
    {k("Giu"),       {con(csi, 'B'), con(ss3, 'B'), con(csi, 'b', m::maiuscole), con(ss3, 'b', m::ctrl)}},
    {k("Destra"),    {con(csi, 'C'), con(ss3, 'C'), con(csi, 'c', m::maiuscole), con(ss3, 'c', m::ctrl)}},
    {k("Sinistra"),  {con(csi, 'D'), con(ss3, 'D'), con(csi, 'd', m::maiuscole), con(ss3, 'd', m::ctrl)}},
    {k("Inizio"),    {con(csi, 'H'), con(ss3, 'H'), con(tilde, 1), con(tilde, 7)}},
    {k("Fine"),      {con(csi, 'F'), con(ss3, 'F'), con(tilde, 4), con(tilde, 8)}},
    {k("PaginaSu"),  {con(tilde, 5)}},
    {k("PaginaGiu"), {con(tilde, 6)}},
    {k("Inserisci"), {con(tilde, 2)}},
    {k("Cancella"),  {con(tilde, 3)}},
    {k("F1"),        {con(ss3, 'P'), con(csi, 'P'), con(tilde, 11), con(console, 'A')}},
    {k("F2"),        {con(ss3, 'Q'), con(csi, 'Q'), con(tilde, 12), con(console, 'B')}},
    {k("F3"),        {con(ss3, 'R'), con(csi, 'R'), con(tilde, 13), con(console, 'C'), con(tilde, 25, m::maiuscole)}},
    {k("F4"),        {con(ss3, 'S'), con(csi, 'S'), con(tilde, 14), con(console, 'D'), con(tilde, 26, m::maiuscole)}},
    {k("F5"),        {con(tilde, 15), con(console, 'E'), con(tilde, 28, m::maiuscole)}},
    {k("F6"),        {con(tilde, 17), con(tilde, 29, m::maiuscole)}},
    {k("F7"),        {con(tilde, 18), con(tilde, 31, m::maiuscole)}},
    {k("F8"),        {con(tilde, 19), con(tilde, 32, m::maiuscole)}},
    {k("F9"),        {con(tilde, 20), con(tilde, 33, m::maiuscole)}},
    {k("F10"),       {con(tilde, 21), con(tilde, 34, m::maiuscole)}},
    {k("F11"),       {con(tilde, 23)}},
    {k("F12"),       {con(tilde, 24)}},
    // Only the combinations of these are extended keys.
    {k("Tab"),       {con(csi, 'Z', m::maiuscole), a('\t')}},
    {k("Backspace"), {a(0x7F), a('\b')}},
    {k("Invio"),     {a('\r'), a('\n')}},
    // Alt with a character key, Shift or not.
    {k("Q"), {a('q'), a('Q')}}, {k("W"), {a('w'), a('W')}}, {k("E"), {a('e'), a('E')}},
    {k("R"), {a('r'), a('R')}}, {k("T"), {a('t'), a('T')}}, {k("Y"), {a('y'), a('Y')}},
    {k("U"), {a('u'), a('U')}}, {k("I"), {a('i'), a('I')}}, {k("O"), {a('o')}},
    {k("P"), {a('p')}},         {k("A"), {a('a'), a('A')}}, {k("S"), {a('s'), a('S')}},
    {k("D"), {a('d'), a('D')}}, {k("F"), {a('f'), a('F')}}, {k("G"), {a('g'), a('G')}},
    {k("H"), {a('h'), a('H')}}, {k("J"), {a('j'), a('J')}}, {k("K"), {a('k'), a('K')}},
    {k("L"), {a('l'), a('L')}}, {k("Z"), {a('z'), a('Z')}}, {k("X"), {a('x'), a('X')}},
    {k("C"), {a('c'), a('C')}}, {k("V"), {a('v'), a('V')}}, {k("B"), {a('b'), a('B')}},
    {k("N"), {a('n'), a('N')}}, {k("M"), {a('m'), a('M')}},
    {k("1"), {a('1'), a('!')}}, {k("2"), {a('2'), a('@')}}, {k("3"), {a('3'), a('#')}},
    {k("4"), {a('4'), a('$')}}, {k("5"), {a('5'), a('%')}}, {k("6"), {a('6')}},
    {k("7"), {a('7'), a('&')}}, {k("8"), {a('8'), a('*')}}, {k("9"), {a('9'), a('(')}},
    {k("0"), {a('0'), a(')')}}, {k("-"), {a('-')}},         {k("="), {a('='), a('+')}},
    {k("`"), {a('`'), a('~')}}, {k("["), {a('{')}},         {k(";"), {a(';'), a(':')}},
    {k("'"), {a('\''), a('"')}}, {k("\\"), {a('\\'), a('|')}}, {k(","), {a(','), a('<')}},
    {k("."), {a('.'), a('>')}}, {k("/"), {a('/'), a('?')}},
};
// A name the PC's table lacks is a null key, which cannot be read here.
static_assert(std::ranges::all_of(tasti, [](const Tasto &t) { return !t.pc->nome.empty(); }));

// Which of a key's four codes, from xterm's bits: Meta counts as Alt.
tastipc::Colonna colonna(int modificatori)
{
    return tastipc::colonna((modificatori & (m::alt | m::meta)) != 0, (modificatori & m::ctrl) != 0,
                            (modificatori & m::maiuscole) != 0);
}

// xterm's modifier parameter to its bits; absent or 1 is none, and bits
// past Meta (Caps Lock, Num Lock) are no modifier a PC has.
int bit_del_modificatore(int valore)
{
    return valore > 1 ? (valore - 1) & 0x0F : 0;
}

// The numbers of a sequence's parameters, as far as they are plain: at
// most two fields of digits; -1 for an absent field.  False for anything
// else (private marks, more fields, numbers past 999).
struct Campi {
    int primo = -1, secondo = -1;
    int quanti = 1;
};

bool campi(std::span<const std::uint8_t> parametri, Campi &c)
{
    for (const std::uint8_t p : parametri) {
        if (p == ';') {
            if (++c.quanti > 2)
                return false;
            continue;
        }
        if (p < '0' || p > '9')
            return false;
        int &n = c.quanti == 1 ? c.primo : c.secondo;
        n = (n < 0 ? 0 : n * 10) + (p - '0');
        if (n > 999)
            return false;
    }
    return true;
}

}  // namespace

std::span<const Tasto> tabella() { return tasti; }

int scansione_di(Forma forma, int chiave, int modificatori)
{
    for (const Tasto &t : tasti)
        for (const Scrittura &s : t.scritture)
            if (s.forma == forma && s.chiave == chiave)
                return t.pc->codici[colonna(modificatori | s.implicito)];
    return -1;
}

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
            esteso(scansione_di(console, b, 0));
        else if (b < 0x20 || b > 0x7E)
            da_terra(b);  // broken off: the byte counts by itself
        break;
    case Stato::mouse:
        // Button and position, one byte each, whatever their values.
        if (--da_saltare_ == 0)
            stato_ = Stato::terra;
        break;
    case Stato::stringa: da_stringa(b); break;
    case Stato::stringa_esc:
        // ESC \ is the string's end; an Escape with anything else opens a
        // sequence of its own, as in a terminal's parser.
        if (b == '\\') {
            stato_ = Stato::terra;
        } else if (b == esc) {
            stato_ = Stato::esc;
        } else {
            stato_ = Stato::esc;
            da_esc(b);
        }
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
    switch (b) {
    case '[': stato_ = Stato::csi; return;
    case 'O': stato_ = Stato::ss3; return;
    case ']':  // OSC
    case 'P':  // DCS
    case '_':  // APC
    case '^':  // PM
        stato_ = Stato::stringa;
        in_stringa_ = 0;
        return;
    default: break;
    }
    if (b >= 0x80) {
        inizia_utf8(b, true);  // Alt with a character: dropped with it
        return;
    }
    // ESC and a key, in one write, as a terminal sends Alt with it.
    stato_ = Stato::terra;
    esteso(scansione_di(alt, b, 0));
}

void Decodificatore::da_csi(std::uint8_t b)
{
    if (stato_ == Stato::csi && n_parametri_ == 0 && !sconosciuta_) {
        if (b == '[') {
            stato_ = Stato::csi_linux;
            return;
        }
        if (b == 'M') {
            stato_ = Stato::mouse;
            da_saltare_ = 3;
            return;
        }
    }
    if (dollaro_) {
        // More after ESC [ n $: the '$' was an intermediate byte of some
        // other sequence, unless the sequence is broken off right there.
        dollaro_ = false;
        if (!parametro(b) && !intermedio(b) && !finale(b)) {
            stato_ = Stato::terra;
            fine_csi('$');
            da_terra(b);
            return;
        }
        sconosciuta_ = true;
    }
    if (parametro(b) || intermedio(b)) {
        if (b == '$' && stato_ == Stato::csi && !sconosciuta_ && n_parametri_ > 0)
            dollaro_ = true;  // rxvt's Shift, if the sequence ends here
        else if (intermedio(b) || n_parametri_ == parametri_.size())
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

// The body of a control string: swallowed to its end.
void Decodificatore::da_stringa(std::uint8_t b)
{
    if (b == esc) {
        stato_ = Stato::stringa_esc;
        return;
    }
    if (b == 7) {  // BEL, xterm's end of an OSC
        stato_ = Stato::terra;
        return;
    }
    if (++in_stringa_ > stringa_massima) {
        stato_ = Stato::terra;
        da_terra(b);
    }
}

// ESC [ n ~ and rxvt's $ ^ @ for the numbered keys, ESC [ x for the
// lettered ones, the first parameter then absent or 1.
void Decodificatore::fine_csi(std::uint8_t f)
{
    Campi c;
    if (!campi(std::span(parametri_.data(), n_parametri_), c))
        return;
    int scan = 0;
    if (f == '~') {
        scan = scansione_di(tilde, c.primo, bit_del_modificatore(c.secondo));
    } else if (f == '$' || f == '^' || f == '@') {
        if (c.quanti == 1) {
            const int bit = f == '$' ? m::maiuscole : f == '^' ? m::ctrl : m::ctrl | m::maiuscole;
            scan = scansione_di(tilde, c.primo, bit);
        }
    } else if (c.primo <= 1) {
        scan = scansione_di(csi, f, bit_del_modificatore(c.secondo));
    }
    esteso(scan);
}

void Decodificatore::fine_ss3(std::uint8_t f)
{
    Campi c;
    if (!campi(std::span(parametri_.data(), n_parametri_), c))
        return;
    // Old xterms put the modifier alone: ESC O 5 A.
    const int mod = c.quanti == 1 ? c.primo : c.primo <= 1 ? c.secondo : 0;
    if (const int scan = scansione_di(ss3, f, bit_del_modificatore(mod)); scan >= 0) {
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

// 0 and the scan code; nothing for a key the PC has no code for.
void Decodificatore::esteso(int scan)
{
    if (scan <= 0)
        return;
    codici_.push_back(0);
    codici_.push_back(scan);
}

void Decodificatore::azzera_sequenza()
{
    n_parametri_ = 0;
    sconosciuta_ = false;
    dollaro_ = false;
}

void Decodificatore::scaduto()
{
    if (stato_ == Stato::esc)
        codici_.push_back(27);
    // rxvt's ESC [ n $ alone.  An Escape inside a string is taken as the
    // start of its end, never as the key.
    if (stato_ == Stato::csi && dollaro_)
        fine_csi('$');
    if (a_meta_sequenza())
        stato_ = Stato::terra;
}

bool Decodificatore::a_meta_sequenza() const
{
    return stato_ == Stato::esc || stato_ == Stato::csi || stato_ == Stato::csi_linux ||
           stato_ == Stato::ss3 || stato_ == Stato::mouse || stato_ == Stato::stringa ||
           stato_ == Stato::stringa_esc;
}

int Decodificatore::prendi()
{
    const int c = codici_.front();
    codici_.pop_front();
    return c;
}

}  // namespace pc::tasti
