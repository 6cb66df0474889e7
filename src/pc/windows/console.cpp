// The page on the Windows console.
//
// The console screen buffer is the PC's text page: a CHAR_INFO holds a
// glyph and an attribute with the PC's bits (blue 1, green 2, red 4,
// intensity 8, the background shifted by 4), so no colour is translated.
// What changed is written with one WriteConsoleOutputW of the rows it
// spans, at the top left of the window as it was when the program began,
// and the BIOS cursor becomes the console's with SetConsoleCursorPosition.
// A buffer too small for the page from there clips it, as the Linux build
// clips the page to a small window: made larger, it would be shown from
// its bottom rows, or (under Wine, which sends the whole buffer to the
// terminal) wrapped and scrolled, and the prompt out of sight.
//
// Keys come from ReadConsoleInputW, key-down events only, on standard
// input when it is the console, on the console's own input (CONIN$)
// otherwise, so that a code given on standard input does not keep Escape
// from stopping the copy; Ctrl-C and Ctrl-Break stay the system's
// (processed input), and end the program.
//
// The modes of both handles are given back on every way out: the normal
// end, a failure, Ctrl-C, Ctrl-Break, closing the window, logging off.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>

#include "glifi.h"
#include "interno.h"
#include "pc.h"
#include "tasto.h"

namespace pc::console {
namespace {

struct Console {
    bool vietata = false;        // tests: never take the console
    bool avviata = false;
    bool attiva = false;         // standard output is a console showing the page
    HANDLE uscita = INVALID_HANDLE_VALUE;
    bool ingresso_console = false;  // standard input is the console
    HANDLE tastiera = INVALID_HANDLE_VALUE;  // the console's input, if any
    DWORD modo_uscita = 0;
    DWORD modo_tastiera = 0;
    SHORT x0 = 0, y0 = 0;        // the page's top left in the buffer
    SMALL_RECT finestra{};       // the part of the buffer the window shows
    int da = righe, a = -1;      // rows changed since the last write
    bool cursore_mosso = false;
    std::deque<int> pronti;      // codes of a key already read
    bool persa = false;          // the console's input failed for good
};

Console &stato()
{
    static Console c;
    return c;
}

// Set once the modes have been given back, so that the handler's thread
// and the main one do it once between them.
std::atomic<bool> ripristinata{false};

BOOL WINAPI alla_fine(DWORD evento)
{
    switch (evento) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Ended here with the status Windows gives an interrupted program:
        // Wine's own handler would end it with 0, as if it had succeeded.
        ripristina();
        ExitProcess(STATUS_CONTROL_C_EXIT);
    default:
        return FALSE;
    }
}

tasto::Evento evento(const KEY_EVENT_RECORD &k)
{
    return {k.bKeyDown != 0, k.wVirtualKeyCode, k.wVirtualScanCode,
            static_cast<char16_t>(k.uChar.UnicodeChar),
            (k.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0,
            (k.dwControlKeyState & ENHANCED_KEY) != 0, (k.dwControlKeyState & SHIFT_PRESSED) != 0,
            (k.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0};
}

bool e_console(HANDLE h, DWORD *modo)
{
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, modo) != 0;
}

}  // namespace

bool attiva() { return stato().attiva; }

bool persa() { return stato().persa; }

void avvia()
{
    Console &c = stato();
    if (c.vietata || c.avviata)
        return;
    c.avviata = true;
    const HANDLE ingresso = GetStdHandle(STD_INPUT_HANDLE);
    c.uscita = GetStdHandle(STD_OUTPUT_HANDLE);
    c.ingresso_console = e_console(ingresso, &c.modo_tastiera);
    if (c.ingresso_console) {
        c.tastiera = ingresso;
    } else {
        // Kept to the end: the modes are given back through it.
        const HANDLE propria = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (e_console(propria, &c.modo_tastiera))
            c.tastiera = propria;
        else if (propria != INVALID_HANDLE_VALUE)
            CloseHandle(propria);
    }
    const bool uscita_console = e_console(c.uscita, &c.modo_uscita);
    // Also with both handles redirected: the console the program runs in
    // still sends Ctrl-C, and Wine would then end it with status 0.
    SetConsoleCtrlHandler(alla_fine, TRUE);
    if (c.tastiera != INVALID_HANDLE_VALUE) {
        // Key events only, no line editing or echo, no mouse or window
        // events; Ctrl-C still processed by the system.
        DWORD modo = c.modo_tastiera;
        modo &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT
                                    | ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
        modo |= ENABLE_PROCESSED_INPUT;
        SetConsoleMode(c.tastiera, modo);
    }
    if (!uscita_console)
        return;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(c.uscita, &info) == 0)
        return;
    c.attiva = true;
    c.x0 = info.srWindow.Left;
    c.y0 = info.srWindow.Top;
    c.finestra = info.srWindow;
}

void pulisci()
{
    Console &c = stato();
    if (!c.attiva)
        return;
    c.da = 0;
    c.a = righe - 1;
    c.cursore_mosso = true;
}

void segna(int indice)
{
    Console &c = stato();
    if (!c.attiva)
        return;
    const int r = indice / colonne;
    if (r < c.da)
        c.da = r;
    if (r > c.a)
        c.a = r;
}

void cursore()
{
    if (stato().attiva)
        stato().cursore_mosso = true;
}

void scarica()
{
    Console &c = stato();
    if (!c.attiva)
        return;
    if (c.da <= c.a) {
        static CHAR_INFO celle_console[celle];
        const Pagina &p = pagina();
        for (int i = c.da * colonne; i < (c.a + 1) * colonne; ++i) {
            celle_console[i].Char.UnicodeChar = static_cast<WCHAR>(glifi::unicode(p.cella[i].car));
            celle_console[i].Attributes = p.cella[i].attr;
        }
        SMALL_RECT dove{static_cast<SHORT>(c.x0), static_cast<SHORT>(c.y0 + c.da),
                        static_cast<SHORT>(c.x0 + colonne - 1), static_cast<SHORT>(c.y0 + c.a)};
        WriteConsoleOutputW(c.uscita, celle_console + c.da * colonne,
                            COORD{colonne, static_cast<SHORT>(c.a - c.da + 1)}, COORD{0, 0}, &dove);
        c.da = righe;
        c.a = -1;
    }
    // Kept inside the window, which the console would otherwise move to
    // show the cursor (past a small window's edge, or on column 80 and
    // beyond, where a long typed code leaves it).
    if (c.cursore_mosso) {
        const Pagina &p = pagina();
        const int x = std::clamp(c.x0 + p.colonna, static_cast<int>(c.finestra.Left),
                                 static_cast<int>(c.finestra.Right));
        const int y = std::clamp(c.y0 + p.riga, static_cast<int>(c.finestra.Top),
                                 static_cast<int>(c.finestra.Bottom));
        SetConsoleCursorPosition(c.uscita, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
        c.cursore_mosso = false;
    }
}

bool tasti_dalla_console()
{
    avvia();
    return stato().ingresso_console;
}

bool tastiera()
{
    avvia();
    return stato().tastiera != INVALID_HANDLE_VALUE;
}

bool in_serbo() { return !stato().pronti.empty(); }

int leggi_tasto()
{
    Console &c = stato();
    while (c.pronti.empty()) {
        INPUT_RECORD r{};
        DWORD letti = 0;
        if (c.persa)
            return TASTIERA_PERSA;
        // The console is gone (its window closed, its handle no longer
        // one): no key will ever come, and none is made up.
        if (ReadConsoleInputW(c.tastiera, &r, 1, &letti) == 0) {
            c.persa = true;
            continue;
        }
        if (letti == 0 || r.EventType != KEY_EVENT)
            continue;
        const KEY_EVENT_RECORD &k = r.Event.KeyEvent;
        int codici[2];
        const int n = tasto::codici(evento(k), codici);
        for (WORD volta = 0; volta < (k.wRepeatCount > 0 ? k.wRepeatCount : 1); ++volta)
            for (int i = 0; i < n; ++i)
                c.pronti.push_back(codici[i]);
    }
    const int codice = c.pronti.front();
    c.pronti.pop_front();
    return codice;
}

bool tasto_pronto()
{
    Console &c = stato();
    if (!c.pronti.empty())
        return true;
    if (c.persa)
        return false;
    // Events that are no key are taken out of the way; a key stays there
    // for getch.
    for (;;) {
        INPUT_RECORD r{};
        DWORD visti = 0;
        if (PeekConsoleInputW(c.tastiera, &r, 1, &visti) == 0 || visti == 0)
            return false;
        if (r.EventType == KEY_EVENT) {
            const KEY_EVENT_RECORD &k = r.Event.KeyEvent;
            int codici[2];
            if (tasto::codici(evento(k), codici) > 0)
                return true;
        }
        DWORD letti = 0;
        if (ReadConsoleInputW(c.tastiera, &r, 1, &letti) == 0)
            return false;
    }
}

bool trattieni()
{
    Console &c = stato();
    if (!c.pronti.empty())
        return true;
    if (!tasto_pronto())
        return false;
    // A key-down is first in the console's queue: this does not wait.
    c.pronti.push_front(leggi_tasto());
    return true;
}

// Called from the handler's thread too, so it draws nothing: the page is
// written by the main thread before it ends.
void ripristina()
{
    Console &c = stato();
    if (!c.avviata || ripristinata.exchange(true))
        return;
    if (c.tastiera != INVALID_HANDLE_VALUE)
        SetConsoleMode(c.tastiera, c.modo_tastiera);
    if (c.attiva)
        SetConsoleMode(c.uscita, c.modo_uscita);
}

}  // namespace pc::console

namespace pc::emul {

void azzera_schermo()
{
    pc::console::Console &c = pc::console::stato();
    c = pc::console::Console{};
    c.vietata = true;
}

}  // namespace pc::emul

// The page's changes go to the console.
void pc::schermo::avvia() { console::avvia(); }
void pc::schermo::pulisci() { console::pulisci(); }
void pc::schermo::segna(int indice) { console::segna(indice); }
void pc::schermo::cursore() { console::cursore(); }
