// The system calls of quorvex-codice on POSIX systems: each the system's
// own (sistema.h).

#include "sistema.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(NAME_MAX == codice::sistema::NOME_PIU_LUNGO);
static_assert(STDIN_FILENO == codice::sistema::STDIN && STDOUT_FILENO == codice::sistema::STDOUT &&
              STDERR_FILENO == codice::sistema::STDERR);

namespace codice::sistema {
namespace {

void descrivi(const struct stat &st, Scheda &s)
{
    s.ordinario = S_ISREG(st.st_mode);
    s.cartella = S_ISDIR(st.st_mode);
    s.collegamento = S_ISLNK(st.st_mode);
    s.dimensione = st.st_size;
    s.permessi = st.st_mode & 07777;
    s.proprietario = st.st_uid;
    s.gruppo = st.st_gid;
    s.dispositivo = st.st_dev;
    s.indice = st.st_ino;
}

// The temporary files' names while they exist, for the signals that would
// end the command to take them away first; an empty one is no file.
char provvisori_segnali[PROVVISORI][4096];

// The mask before trattienisegnali, which lasciasegnali gives back: a
// signal that came meanwhile is then delivered.
sigset_t maschera_trattenuta;

// Every signal whose default is to end the command and that another
// process, the terminal or a limit can send (a CPU-time limit, timeout -s,
// kill -USR1), the real-time ones too.  Faults of the command itself
// (SIGSEGV and the like) are left to their own handling.
sigset_t segnali_fatali()
{
    static constexpr int fissi[] = {
        SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ, SIGALRM,
        SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU,
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
    };
    sigset_t s;
    sigemptyset(&s);
    for (const int sig : fissi)
        sigaddset(&s, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&s, sig);
    return s;
}

void via_il_provvisorio(int sig)
{
    for (const char *nome : provvisori_segnali)
        if (nome[0] != 0)
            unlink(nome);
    signal(sig, SIG_DFL);
    raise(sig);
}

// While there is a temporary file a fatal signal removes it; one that is
// ignored stays ignored.
void sorveglia(const std::string &nome)
{
    char *libero = nullptr;
    for (char *n : provvisori_segnali)
        if (n[0] == 0 && libero == nullptr)
            libero = n;
    if (libero == nullptr || nome.size() >= sizeof provvisori_segnali[0])
        return;
    std::memcpy(libero, nome.c_str(), nome.size() + 1);
    const sigset_t fatali = segnali_fatali();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&fatali, sig) != 1)
            continue;
        struct sigaction prima {};
        if (sigaction(sig, nullptr, &prima) == 0 && prima.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = via_il_provvisorio;
        sa.sa_mask = fatali;
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

void avvia(int &, char **&) {}

int apri(const char *nome, Modo modo)
{
    switch (modo) {
    case LETTURA: return open(nome, O_RDONLY | O_CLOEXEC);
    case LETTURA_SUBITO: return open(nome, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    case SCRITTURA: return open(nome, O_WRONLY | O_CLOEXEC);
    case RISCRITTURA: return open(nome, O_WRONLY | O_TRUNC | O_CLOEXEC);
    }
    errno = EINVAL;
    return -1;
}

bool chiudi(int fd) { return close(fd) == 0; }
bool aperto(int fd) { return fcntl(fd, F_GETFD) >= 0; }
bool terminale(int fd) { return isatty(fd) == 1; }

long long leggi(int fd, void *buf, std::size_t n) { return read(fd, buf, n); }
long long leggidove(int fd, void *buf, std::size_t n, long long posizione) { return pread(fd, buf, n, posizione); }
long long scrivi(int fd, const void *buf, std::size_t n) { return write(fd, buf, n); }

bool sincronizza(int fd) { return fsync(fd) == 0; }
bool proprietario(int fd, unsigned uid, unsigned gid) { return fchown(fd, uid, gid) == 0; }
bool permessi(int fd, unsigned modo) { return fchmod(fd, static_cast<mode_t>(modo)) == 0; }

unsigned maschera()
{
    const mode_t m = umask(0);
    umask(m);
    return m;
}

bool scheda(const char *nome, Scheda &s)
{
    struct stat st {};
    if (stat(nome, &st) != 0)
        return false;
    descrivi(st, s);
    return true;
}

bool schedadi(int fd, Scheda &s)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    descrivi(st, s);
    return true;
}

bool schedadelnome(const char *nome, Scheda &s)
{
    struct stat st {};
    if (lstat(nome, &st) != 0)
        return false;
    descrivi(st, s);
    return true;
}

bool stessofile(const Scheda &a, const Scheda &b) { return a.dispositivo == b.dispositivo && a.indice == b.indice; }

bool scrivibile(const char *nome) { return access(nome, W_OK) == 0; }

long long leggicollegamento(const char *nome, char *buf, std::size_t n) { return readlink(nome, buf, n); }

bool nomevero(const char *nome, std::string &vero)
{
    char *v = realpath(nome, nullptr);
    if (v == nullptr)
        return false;
    vero = v;
    std::free(v);
    return true;
}

bool rinomina(const char *vecchio, const char *nuovo) { return rename(vecchio, nuovo) == 0; }
bool cancella(const char *nome) { return unlink(nome) == 0; }

std::string::size_type finecartella(const std::string &nome) { return nome.rfind('/'); }

long nomemassimo(const char *cartella) { return pathconf(cartella, _PC_NAME_MAX); }

int provvisorio(std::string &modello)
{
    const sigset_t fatali = segnali_fatali();
    sigset_t prima;
    sigprocmask(SIG_BLOCK, &fatali, &prima);
    const int fd = mkostemp(modello.data(), O_CLOEXEC);
    const int err = errno;
    if (fd >= 0)
        sorveglia(modello);
    sigprocmask(SIG_SETMASK, &prima, nullptr);
    errno = err;
    return fd;
}

void lasciaprovvisorio(const std::string &nome)
{
    const sigset_t tutti = segnali_fatali();
    sigset_t prima;
    sigprocmask(SIG_BLOCK, &tutti, &prima);
    for (char *n : provvisori_segnali)
        if (nome == n)
            n[0] = 0;
    sigprocmask(SIG_SETMASK, &prima, nullptr);
}

void lasciaprovvisorio()
{
    const sigset_t tutti = segnali_fatali();
    sigset_t prima;
    sigprocmask(SIG_BLOCK, &tutti, &prima);
    for (char *n : provvisori_segnali)
        n[0] = 0;
    sigprocmask(SIG_SETMASK, &prima, nullptr);
}

void trattienisegnali()
{
    const sigset_t tutti = segnali_fatali();
    sigprocmask(SIG_BLOCK, &tutti, &maschera_trattenuta);
}

void lasciasegnali() { sigprocmask(SIG_SETMASK, &maschera_trattenuta, nullptr); }

}  // namespace codice::sistema
