// The terminal's signal path.  A fatal signal gives the terminal back as
// the shell expects it (the bytes prepared for it, then the modes as we
// found them) and then ends the process as it would have, core included,
// so the parent sees it; Ctrl-Z does the same, and on going on takes the
// terminal again and has the page painted anew; a new window size has it
// painted anew.  The handlers call only tcsetattr, write, fcntl, sigaction,
// sigprocmask and raise, and read only what is written before they may
// look, or handed over whole by an atomic index.

#include "segnali.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pc::segnali {
namespace {

// ---- What the handlers read ----------------------------------------------

volatile sig_atomic_t g_fd = -1;  // the terminal whose modes we changed
termios g_originali{};            // its modes as we found them
termios g_nostri{};               // its modes while we run
volatile sig_atomic_t g_finestra = 0;  // the window changed size
volatile sig_atomic_t g_sveglia = -1;  // see sveglia()

// The bytes for a fatal signal.  Two copies: the handler reads the one
// g_quale names while the other is rewritten, and the index moves only
// once the copy it names is whole.  Until the first frame, those for a
// terminal with nothing drawn.
constinit Byte g_uscite[2] = {uscita_da_segnale({}), uscita_da_segnale({})};
std::atomic<int> g_quale{0};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may read only a lock-free atomic");

// Without waiting: a terminal that takes nothing more (a stalled
// connection) must not hold the handler, and with it the end the signal
// asks for.  What it takes now it gets; the descriptor is ours alone.
void scrivi_da_segnale(int fd)
{
    const std::string_view s = g_uscite[g_quale.load(std::memory_order_acquire)].testo();
    const char *p = s.data();
    std::size_t n = s.size();
    const int modo = fcntl(fd, F_GETFL);
    if (modo >= 0)
        fcntl(fd, F_SETFL, modo | O_NONBLOCK);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    if (modo >= 0)
        fcntl(fd, F_SETFL, modo);
}

// The terminal taken away from the main flow, which is not to find it
// again: a handler that returns (a stop) gives it back itself.
int prendi_terminale()
{
    const int fd = g_fd;
    std::atomic_signal_fence(std::memory_order_acquire);
    if (fd >= 0)
        g_fd = -1;
    return fd;
}

// The closing bytes, and the modes as we found them.
void rendi(int fd)
{
    scrivi_da_segnale(fd);
    tcsetattr(fd, TCSANOW, &g_originali);
}

// The signal's own disposition back, and the signal raised again: it is
// delivered as the handler returns.
void rialza(int sig)
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    raise(sig);
}

// The page is to be painted anew, by the main flow.
void ridisegno()
{
    g_finestra = 1;
    const int fd = g_sveglia;
    if (fd >= 0) {
        const char b = 0;
        [[maybe_unused]] const ssize_t n = write(fd, &b, 1);  // a full pipe wakes as well
    }
}

// Every signal that would end the process: the terminal as it was, and
// then the death the signal would have given.
void al_segnale(int sig)
{
    const int e = errno;
    if (const int fd = prendi_terminale(); fd >= 0)
        rendi(fd);
    rialza(sig);
    errno = e;
}

void alla_sospensione(int);

void installa_sospensione()
{
    struct sigaction sa {};
    sa.sa_handler = alla_sospensione;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
}

// Ctrl-Z: the shell gets its terminal back while we are stopped; when we
// go on, our modes again and the page drawn anew.  While stopped the
// terminal is the shell's: a signal that ends us meanwhile (`kill %1`, then
// SIGCONT) must leave its screen and its modes alone.
void alla_sospensione(int)
{
    const int e = errno;
    const int fd = prendi_terminale();
    if (fd >= 0)
        rendi(fd);
    rialza(SIGTSTP);
    sigset_t ferma;
    sigemptyset(&ferma);
    sigaddset(&ferma, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &ferma, nullptr);  // stopped here
    installa_sospensione();
    if (fd >= 0) {
        tcsetattr(fd, TCSANOW, &g_nostri);
        g_fd = fd;
    }
    ridisegno();
    errno = e;
}

void alla_finestra(int)
{
    const int e = errno;
    ridisegno();
    errno = e;
}

// Going on after a stop that could not be caught (SIGSTOP): the shell may
// have set its own modes meanwhile.
void al_seguito(int)
{
    const int e = errno;
    const int fd = g_fd;
    std::atomic_signal_fence(std::memory_order_acquire);
    if (fd >= 0)
        tcsetattr(fd, TCSANOW, &g_nostri);
    ridisegno();
    errno = e;
}

// The signals whose default is to end the process, with a core or
// without, but for SIGKILL; the real-time ones are added at run time.
constexpr int segnali_fatali[] = {
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM, SIGUSR1, SIGUSR2,
    SIGVTALRM, SIGPROF, SIGIO, SIGXFSZ, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS,
    SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

template <typename F> void per_ogni_segnale_fatale(F f)
{
    for (const int sig : segnali_fatali)
        f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        f(sig);
}

bool ignorato(int sig)
{
    struct sigaction vecchia {};
    return sigaction(sig, nullptr, &vecchia) == 0 && vecchia.sa_handler == SIG_IGN;
}

}  // namespace

void affida(int fd, const termios &originali, const termios &nostri)
{
    g_originali = originali;
    g_nostri = nostri;
    std::atomic_signal_fence(std::memory_order_release);
    g_fd = fd;
}

void ritira() { g_fd = -1; }

// While one handler runs, every other signal waits.
void installa()
{
    struct sigaction sa {};
    sa.sa_handler = al_segnale;
    sa.sa_flags = SA_RESTART;
    sigfillset(&sa.sa_mask);
    per_ogni_segnale_fatale([&](int sig) {
        if (!ignorato(sig))
            sigaction(sig, &sa, nullptr);
    });
    if (!ignorato(SIGTSTP))
        installa_sospensione();
    struct sigaction finestra {};
    finestra.sa_handler = alla_finestra;
    finestra.sa_flags = SA_RESTART;
    sigemptyset(&finestra.sa_mask);
    sigaction(SIGWINCH, &finestra, nullptr);
    finestra.sa_handler = al_seguito;
    sigaction(SIGCONT, &finestra, nullptr);
}

void prepara(const Fondo &f)
{
    const int libera = 1 - g_quale.load(std::memory_order_relaxed);
    g_uscite[libera] = uscita_da_segnale(f);
    g_quale.store(libera, std::memory_order_release);
}

bool finestra_cambiata() { return g_finestra != 0; }
void finestra_vista() { g_finestra = 0; }
void nuova_finestra() { g_finestra = 1; }

void sveglia(int fd) { g_sveglia = fd; }

}  // namespace pc::segnali
