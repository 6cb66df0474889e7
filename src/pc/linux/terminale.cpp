// The controlling terminal: the emulated page drawn on /dev/tty, keys read
// from it, and its modes given back on every way out.
//
// Everything this file sends to the terminal:
//   ESC[0m             all attributes off: before text that the program
//                      writes on standard output or error, and on the way
//                      out (exit, signal, Ctrl-Z)
//   ESC[0;F;Bm         the colours of a PC attribute: F is 30-37 (dark) or
//   ESC[0;F;B;5m       90-97 (bright) for the foreground, B is 40-47 for
//                      the background, 5 is blink
//   ESC[0;38;2;R;G;B;48;2;R;G;Bm   the same in the VGA palette's own
//                      colours (tavolozza.h), with ;5 before the m for
//                      blink, when COLORTERM says truecolor or 24bit
//   ESC[r;cH           cursor to row r, column c, both counted from 1: to a
//                      cell, to the BIOS cursor, and on the way out (a
//                      signal too) to the row below what was drawn
//   ESC[?25l ESC[?25h  hide the cursor while a frame is drawn, show it after
//                      and on the way out
//   CR LF              on the way out with the drawing on the window's last
//                      row: the screen scrolls, so the shell's prompt goes
//                      below it (segnali.h)
// and, for the cells, one glyph each: the UTF-8 of its code page 437 glyph
// (glifi.cpp), or, where the locale's character set is another, that set's
// bytes for it or a plain ASCII stand-in (codifica.cpp).  No alternate
// screen: as on the PC, the last screen stays visible after the program
// ends.
//
// A mode set paints all 2,000 cells of the page, blanks included (light
// grey on black), and so does every repaint after the window changed size
// or a stop; otherwise only the cells that changed are sent.  Nothing
// outside the 80x25 page is ever written, nor anything past the window's
// right or bottom edge (TIOCGWINSZ, read again after each SIGWINCH), so the
// terminal never wraps a row.
//
// One frame is built in one buffer and sent with one write loop, at each
// flush: before any wait for a key, at each keyboard poll, at exit, and
// before the program's own text goes to standard output or error
// (dos_write, in file.cpp, calls testo_esterno first).  The bytes a fatal
// signal sends are prepared as each frame goes (segnali.cpp, where the
// handlers are).

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "codifica.h"
#include "interno.h"
#include "pc.h"
#include "segnali.h"
#include "tasti.h"
#include "tavolozza.h"
#include "terminale.h"

namespace pc {
namespace {

// ---- The state of the layer -------------------------------------------

enum class Tipo { nessuno, tty, stringa, descrittore };

struct Terminale {
    Tipo tipo = Tipo::nessuno;
    bool vietato = false;  // tests: /dev/tty is never opened
    bool avviato = false;  // /dev/tty has been tried
    int fd = -1;
    bool nostro = false;   // fd opened here, closed here
    bool modi_presi = false;
    termios originali{};   // the terminal's modes as we found them
    termios nostri{};      // and while we run
    bool tasti = false;    // keys come from fd
    bool perso = false;    // the terminal is gone: nothing read or written
    int sveglia = -1;      // a pipe a signal wakes a wait for a key by
    int sveglia_scrittura = -1;
    std::string *cattura = nullptr;

    // How the terminal is spoken to, learnt at start.
    codifica::Tavola tavola;  // the bytes of each glyph
    bool colori_veri = false; // 24-bit colours
    // The part of the page the window shows: all of it unless the window
    // is smaller.  The fake terminal of the tests has a window of its own
    // (0 x 0: its size cannot be read).
    int larghezza = colonne, altezza = righe;
    int finestra_colonne = 0, finestra_righe = 0;

    std::string uscita;  // the frame being built

    // What the terminal shows, and the cells of the page changed since.
    std::array<Cella, celle> mostrata{};
    std::array<bool, celle> segnata{};
    std::vector<int> sporche;
    bool tutte = false;      // paint every cell the window shows
    bool cursore_mosso = false;
    // Standard output or error wrote on this terminal after the last
    // frame: the cursor is where that text left it.
    bool testo_dopo = false;

    // The terminal's own state as far as we know it; -1 is unknown.
    int attributo = -1;
    int riga = -1, colonna = -1;
    int riga_bassa = -1;  // lowest row holding something drawn

    tasti::Decodificatore decodificatore;
};

Terminale &stato()
{
    static Terminale t;
    return t;
}

// ---- Writing -----------------------------------------------------------

// The one write loop; false when the terminal can take no more.
bool scrivi_tutto(int fd, const char *p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

segnali::Fondo fondo(const Terminale &t) { return {t.riga, t.riga_bassa, t.altezza}; }

// The frame built so far, sent; and first the bytes a fatal signal would
// send, for the terminal as the frame leaves it.
void invia(Terminale &t)
{
    segnali::prepara(fondo(t));
    if (t.uscita.empty())
        return;
    if (t.tipo == Tipo::stringa)
        t.cattura->append(t.uscita);
    else if (!t.perso && !scrivi_tutto(t.fd, t.uscita.data(), t.uscita.size()))
        t.perso = true;
    t.uscita.clear();
}

void numero(std::string &s, int n)
{
    char b[12];
    const auto r = std::to_chars(b, b + sizeof b, n);
    s.append(b, r.ptr);
}

void muovi(std::string &s, int riga, int colonna)
{
    segnali::Byte b;
    b.muovi(riga, colonna);
    s += b.testo();
}

// The PC numbers its colours blue-green-red from bit 0, ANSI red-green-
// blue: bits 0 and 2 trade places.
constexpr int ansi(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

void rgb(std::string &s, const char *piano, int colore)
{
    const tavolozza::Colore c = tavolozza::vga[static_cast<std::size_t>(colore)];
    s += piano;
    numero(s, c.r);
    s += ';';
    numero(s, c.g);
    s += ';';
    numero(s, c.b);
}

void colori(std::string &s, std::uint8_t attributo, bool veri)
{
    const int primo = attributo & 15;
    const int sfondo = (attributo >> 4) & 7;
    if (veri) {
        rgb(s, "\x1b[0;38;2;", primo);
        rgb(s, ";48;2;", sfondo);
    } else {
        s += "\x1b[0;";
        numero(s, primo < 8 ? 30 + ansi(primo) : 90 + ansi(primo - 8));
        s += ';';
        numero(s, 40 + ansi(sfondo));
    }
    if (attributo & 0x80)
        s += ";5";
    s += 'm';
}

// ---- Drawing -----------------------------------------------------------

using segnali::azzera_attributi;
using segnali::mostra_cursore;
constexpr std::string_view nascondi_cursore = "\x1b[?25l";

bool visibile(const Terminale &t, int i) { return i / colonne < t.altezza && i % colonne < t.larghezza; }

void disegna(Terminale &t, int i)
{
    const Cella c = pagina().cella[static_cast<std::size_t>(i)];
    const int riga = i / colonne;
    const int colonna = i % colonne;
    if (riga != t.riga || colonna != t.colonna)
        muovi(t.uscita, riga, colonna);
    if (c.attr != t.attributo) {
        colori(t.uscita, c.attr, t.colori_veri);
        t.attributo = c.attr;
    }
    t.uscita += t.tavola[c.car];
    t.mostrata[static_cast<std::size_t>(i)] = c;
    if (c != Cella{})
        t.riga_bassa = std::max(t.riga_bassa, riga);
    // After the window's last column the terminal waits to wrap; where its
    // cursor is then depends on the terminal, so the next cell moves there
    // anew.
    const bool ultima = colonna + 1 >= t.larghezza;
    t.riga = ultima ? -1 : riga;
    t.colonna = ultima ? -1 : colonna + 1;
}

// The window's size, where it can be read; the whole page otherwise.
void leggi_finestra(Terminale &t)
{
    int c = t.finestra_colonne, r = t.finestra_righe;
    if (t.tipo != Tipo::stringa) {
        winsize w{};
        c = r = 0;
        if (ioctl(t.fd, TIOCGWINSZ, &w) == 0) {
            c = w.ws_col;
            r = w.ws_row;
        }
    }
    const bool nota = c > 0 && r > 0;
    t.larghezza = nota ? std::min(c, colonne) : colonne;
    t.altezza = nota ? std::min(r, righe) : righe;
}

// Where the shell's prompt is to land (segnali.h), after this frame.
void sotto_il_disegno(Terminale &t) { t.uscita += segnali::sotto_il_disegno(fondo(t)).testo(); }

// ---- Modes (the signals are segnali.cpp's) ------------------------------

// No line editing and no echo, bytes as they come; signals stay, so
// Ctrl-C is still SIGINT, as Ctrl-Break is on the PC.  Flow control off,
// or Ctrl-S would stall the copy on its next frame.
void prendi_modi(Terminale &t)
{
    if (tcgetattr(t.fd, &t.originali) != 0)
        return;
    t.nostri = t.originali;
    t.nostri.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    t.nostri.c_lflag |= ISIG;
    t.nostri.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    t.nostri.c_cc[VMIN] = 1;
    t.nostri.c_cc[VTIME] = 0;
    t.modi_presi = tcsetattr(t.fd, TCSANOW, &t.nostri) == 0;
}

void rendi_modi(Terminale &t)
{
    if (!t.modi_presi)
        return;
    // Given back before the handlers are told: a signal in between then
    // gives them back once more, which is harmless; the other way round it
    // would find nothing to do and leave our modes behind.
    tcsetattr(t.fd, TCSANOW, &t.originali);
    segnali::ritira();
    t.modi_presi = false;
}

void alla_fine() { tty::ripristina(); }

// The device of the terminal behind a descriptor.  /dev/tty is a device of
// its own (5,0) that stands for the controlling terminal: TIOCGDEV names
// the one it stands for, as it names the terminal behind any other.
bool dispositivo(int fd, unsigned &numero, dev_t &rdev)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    rdev = st.st_rdev;
    if (ioctl(fd, TIOCGDEV, &numero) != 0)
        numero = 0;
    return true;
}

// What is written on descriptor fd reaches this terminal (the fake one of
// the tests counts as reached).
bool arriva_qui(const Terminale &t, int fd)
{
    if (t.tipo == Tipo::stringa)
        return true;
    unsigned na = 0, nb = 0;
    dev_t ra = 0, rb = 0;
    if (!dispositivo(fd, na, ra) || !dispositivo(t.fd, nb, rb))
        return false;
    return na != 0 && nb != 0 ? na == nb : ra == rb;
}

// The window shows the whole page.
bool intera(const Terminale &t) { return t.larghezza == colonne && t.altezza == righe; }

// Off, without a word to the terminal; the state as new but for what
// tests have forbidden.
void spegni(Terminale &t)
{
    rendi_modi(t);
    if (t.nostro)
        close(t.fd);
    if (t.sveglia >= 0) {
        segnali::sveglia(-1);
        close(t.sveglia_scrittura);
        close(t.sveglia);
    }
    const bool vietato = t.vietato;
    const bool avviato = t.avviato;
    t = Terminale{};
    t.vietato = vietato;
    t.avviato = avviato;
    segnali::finestra_vista();
}

// A terminal whose content nobody knows: every cell the window shows
// painted, with no colour or position taken for granted.
void da_ridisegnare(Terminale &t)
{
    t.tutte = true;
    t.cursore_mosso = true;
    t.attributo = -1;
    t.riga = t.colonna = -1;
}

// How to speak to the terminal, from the environment: its character set
// from the locale, true colours from COLORTERM.
void impara_ambiente(Terminale &t)
{
    t.tavola = codifica::Tavola(codifica::dell_ambiente());
    const char *c = std::getenv("COLORTERM");
    t.colori_veri = c != nullptr && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

// ---- Keys ----------------------------------------------------------------

enum class Attesa { byte, niente, segnale };

Attesa attendi(const Terminale &t, int ms)
{
    pollfd pf[2] = {{t.fd, POLLIN, 0}, {t.sveglia, POLLIN, 0}};
    const int r = poll(pf, t.sveglia >= 0 ? 2 : 1, ms);
    if (r > 0 && t.sveglia >= 0 && pf[1].revents != 0) {
        char b[64];
        while (read(t.sveglia, b, sizeof b) > 0) {
        }
        if (pf[0].revents == 0)
            return Attesa::segnale;
    }
    if (r > 0)
        return Attesa::byte;
    if (r == 0)
        return Attesa::niente;
    return errno == EINTR ? Attesa::segnale : Attesa::byte;
}

// The wait for the rest of a sequence: attesa_escape_ms from its last
// byte by the clock, however many signals wake the wait meanwhile (a
// window being dragged sends one new size after another).
class Scadenza {
public:
    int resto()
    {
        const long long ora = millisecondi();
        if (fine_ < 0)
            fine_ = ora + tasti::attesa_escape_ms;
        return static_cast<int>(std::clamp(fine_ - ora, 0LL, static_cast<long long>(tasti::attesa_escape_ms)));
    }
    void azzera() { fine_ = -1; }

private:
    long long fine_ = -1;
};

// One read of what is there, into the decoder.  A terminal that reads as
// ended or fails is gone.
void leggi(Terminale &t)
{
    std::array<std::uint8_t, 256> b;
    const ssize_t n = read(t.fd, b.data(), b.size());
    if (n > 0) {
        t.decodificatore.metti(std::span(b.data(), static_cast<std::size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        t.perso = true;
        t.decodificatore.scaduto();
    }
}

}  // namespace

// ---- The face to pagina.cpp and tastiera.cpp ----------------------------

namespace tty {

bool attivo() { return stato().tipo != Tipo::nessuno; }

bool perso() { return stato().perso; }

void avvia()
{
    Terminale &t = stato();
    if (t.tipo != Tipo::nessuno || t.vietato || t.avviato)
        return;
    t.avviato = true;
    // A terminal that says it cannot place the cursor gets no page: the
    // run goes on as with no terminal at all.
    const char *term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0)
        return;
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    t.tipo = Tipo::tty;
    t.fd = fd;
    t.nostro = true;
    t.tasti = isatty(STDIN_FILENO) == 1;
    impara_ambiente(t);
    leggi_finestra(t);
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC | O_NONBLOCK) == 0) {
        t.sveglia = tubo[0];
        t.sveglia_scrittura = tubo[1];
        segnali::sveglia(tubo[1]);
    }
    prendi_modi(t);
    if (t.modi_presi)
        segnali::affida(fd, t.originali, t.nostri);
    da_ridisegnare(t);
    invia(t);  // nothing to send yet: the bytes for a signal, before it may come
    segnali::installa();
    std::atexit(alla_fine);
}

void pulisci()
{
    Terminale &t = stato();
    if (!attivo())
        return;
    for (const int i : t.sporche)
        t.segnata[static_cast<std::size_t>(i)] = false;
    t.sporche.clear();
    t.tutte = true;
    t.cursore_mosso = true;
}

void segna(int indice)
{
    Terminale &t = stato();
    if (!attivo() || indice < 0 || indice >= celle)
        return;
    bool &s = t.segnata[static_cast<std::size_t>(indice)];
    if (!s) {
        s = true;
        t.sporche.push_back(indice);
    }
}

void cursore()
{
    if (attivo())
        stato().cursore_mosso = true;
}

void scarica()
{
    Terminale &t = stato();
    if (!attivo())
        return;
    if (segnali::finestra_cambiata()) {
        segnali::finestra_vista();
        leggi_finestra(t);
        da_ridisegnare(t);
    }
    if (t.sporche.empty() && !t.tutte && !t.cursore_mosso && t.uscita.empty())
        return;

    bool nascosto = false;
    const auto cella = [&](int i) {
        if (!visibile(t, i) ||
            (!t.tutte && pagina().cella[static_cast<std::size_t>(i)] == t.mostrata[static_cast<std::size_t>(i)]))
            return;
        if (!nascosto) {
            t.uscita += nascondi_cursore;
            nascosto = true;
        }
        disegna(t, i);
    };
    if (t.tutte) {
        t.riga_bassa = -1;
        for (int i = 0; i < celle; ++i)
            cella(i);
    } else {
        // In page order, so a run of cells needs one move.
        std::sort(t.sporche.begin(), t.sporche.end());
        for (const int i : t.sporche)
            cella(i);
    }
    for (const int i : t.sporche)
        t.segnata[static_cast<std::size_t>(i)] = false;
    t.sporche.clear();
    t.tutte = false;

    // The terminal's cursor follows the BIOS one, kept on the page.
    if (nascosto || t.cursore_mosso) {
        const int riga = std::clamp(pagina().riga, 0, t.altezza - 1);
        const int colonna = std::clamp(pagina().colonna, 0, t.larghezza - 1);
        if (riga != t.riga || colonna != t.colonna) {
            muovi(t.uscita, riga, colonna);
            t.riga = riga;
            t.colonna = colonna;
        }
        t.cursore_mosso = false;
    }
    if (nascosto)
        t.uscita += mostra_cursore;
    if (!t.uscita.empty())
        t.testo_dopo = false;
    invia(t);
}

// A message on standard error (a failure the window may not show whole)
// starts at the beginning of a row below the drawing, not where the
// cursor, kept inside the window, sits on it.  Standard output only ever
// gets line feeds: they start from the drawing's lowest row, so that they
// end below it even when it reaches below the cursor (a long typed code).
void testo_esterno(int fd)
{
    Terminale &t = stato();
    if (!attivo())
        return;
    scarica();
    const bool qui = arriva_qui(t, fd);
    if (qui && !t.testo_dopo && fd == STDERR_FILENO) {
        if (t.riga > t.riga_bassa && t.colonna > 0)
            t.uscita += '\r';  // a blank row below the drawing: its start
        sotto_il_disegno(t);
    } else if (qui && !t.testo_dopo && t.riga < t.riga_bassa) {
        muovi(t.uscita, t.riga_bassa, 0);
    }
    t.uscita += azzera_attributi;
    t.attributo = -1;
    t.riga = t.colonna = -1;
    if (qui)
        t.testo_dopo = true;
    invia(t);
}

bool tasti_dal_terminale()
{
    const Terminale &t = stato();
    return attivo() && t.tasti;
}

bool tasto_in_serbo() { return attivo() && stato().decodificatore.pronto(); }

// A wait on standard input is a wait for a key too: a new window size met
// meanwhile is drawn at once, not at the next byte.
void attendi_ingresso(int fd)
{
    Terminale &t = stato();
    if (!attivo() || t.sveglia < 0)
        return;
    for (;;) {
        pollfd pf[2] = {{fd, POLLIN, 0}, {t.sveglia, POLLIN, 0}};
        const int r = poll(pf, 2, -1);
        if (r < 0 && errno != EINTR)
            return;
        if (r > 0 && pf[0].revents != 0)
            return;
        if (r > 0 && pf[1].revents != 0) {
            char b[64];
            while (read(t.sveglia, b, sizeof b) > 0) {
            }
        }
        scarica();
    }
}

bool pagina_intera()
{
    if (segnali::finestra_cambiata())
        scarica();
    return intera(stato());
}

int leggi_tasto()
{
    Terminale &t = stato();
    tasti::Decodificatore &d = t.decodificatore;
    Scadenza s;
    for (;;) {
        if (d.pronto())
            return d.prendi();
        if (t.perso)
            return TASTIERA_PERSA;
        if (!t.tasti)
            return 13;
        switch (attendi(t, d.a_meta_sequenza() ? s.resto() : -1)) {
        case Attesa::byte: leggi(t); s.azzera(); break;
        case Attesa::niente: d.scaduto(); s.azzera(); break;
        case Attesa::segnale: scarica(); break;  // a new window size, say
        }
    }
}

// The keys of the copy come from the terminal even when the typed code
// came from standard input, so Escape stops a copy whose page is shown.
bool tasto_pronto()
{
    Terminale &t = stato();
    tasti::Decodificatore &d = t.decodificatore;
    if (d.pronto())
        return true;
    if (t.tipo == Tipo::stringa || t.perso)
        return false;
    if (attendi(t, 0) == Attesa::byte)
        leggi(t);
    // After an Escape, a short wait tells the key from a sequence.
    Scadenza s;
    while (!d.pronto() && d.a_meta_sequenza() && !t.perso) {
        switch (attendi(t, s.resto())) {
        case Attesa::byte: leggi(t); s.azzera(); break;
        case Attesa::niente: d.scaduto(); s.azzera(); break;
        case Attesa::segnale: break;
        }
    }
    return d.pronto();
}

// The page drawn so far, then the colours and cursor as a shell expects
// them and the modes as they were.  The cursor stays where the run's own
// text left it, so the program's closing line feeds and the prompt come
// below; when standard output goes elsewhere those line feeds never reach
// the screen, and when the run wrote none (the input not found) there are
// none: the cursor goes below the drawing instead.
void ripristina()
{
    Terminale &t = stato();
    if (!attivo())
        return;
    scarica();
    t.uscita += azzera_attributi;
    if (!t.testo_dopo)
        sotto_il_disegno(t);
    t.uscita += mostra_cursore;
    invia(t);
    spegni(t);
}

}  // namespace tty

// ---- Test control ----------------------------------------------------------

namespace emul {

void azzera_schermo()
{
    Terminale &t = stato();
    spegni(t);
    t.vietato = true;
}

void terminale_in_stringa(std::string *uscita)
{
    Terminale &t = stato();
    spegni(t);
    if (uscita == nullptr)
        return;
    t.tipo = Tipo::stringa;
    t.cattura = uscita;
    leggi_finestra(t);
    da_ridisegnare(t);
}

void terminale_su(int fd)
{
    Terminale &t = stato();
    spegni(t);
    if (fd < 0)
        return;
    t.tipo = Tipo::descrittore;
    t.fd = fd;
    t.tasti = true;
    leggi_finestra(t);
    prendi_modi(t);
    da_ridisegnare(t);
}

void finestra_cambiata() { segnali::nuova_finestra(); }

void terminale_codifica(std::string_view insieme)
{
    Terminale &t = stato();
    t.tavola = codifica::Tavola(insieme);
    da_ridisegnare(t);
}

void terminale_colori_veri(bool si)
{
    Terminale &t = stato();
    t.colori_veri = si;
    da_ridisegnare(t);
}

void terminale_finestra(int colonne_, int righe_)
{
    Terminale &t = stato();
    t.finestra_colonne = colonne_;
    t.finestra_righe = righe_;
    segnali::nuova_finestra();
}

}  // namespace emul
}  // namespace pc

// The page's changes go to the terminal.
void pc::schermo::avvia() { tty::avvia(); }
void pc::schermo::pulisci() { tty::pulisci(); }
void pc::schermo::segna(int indice) { tty::segna(indice); }
void pc::schermo::cursore() { tty::cursore(); }
