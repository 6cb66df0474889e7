// Preloaded into a program under test: reads of one file give its first
// bytes and then fail with EIO, as a disk with a bad block does; or the
// file is cut under the reader; or a signal comes as a temporary file is
// made.
//   QUORVEX_GUASTO_NOME   the file, by the name /proc/self/fd gives for it
//   QUORVEX_GUASTO_DOPO   how many bytes can be read before the fault
//   QUORVEX_GUASTO_TAGLIO when set, the fault is instead the file cut to
//                         this many bytes once those have been read, as
//                         someone else would cut it
//   QUORVEX_GUASTO_SEGNALE a signal number, raised as soon as mkostemp has
//                         made its file: the worst moment for it

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

long long letti = 0;

bool eil(int fd, const char *nome)
{
    char link[64], b[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, b, sizeof b - 1);
    if (n <= 0)
        return false;
    b[n] = 0;
    return std::strcmp(b, nome) == 0;
}

// The cut, once: when `dopo` bytes of the file have been read.
void forse_taglia(const char *nome, const char *dopo, const char *taglio)
{
    static bool tagliato = false;
    if (!tagliato && letti >= std::atoll(dopo))
        tagliato = truncate(nome, std::atoll(taglio)) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
    using Read = ssize_t (*)(int, void *, size_t);
    static const Read vera = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    const char *nome = std::getenv("QUORVEX_GUASTO_NOME");
    const char *dopo = std::getenv("QUORVEX_GUASTO_DOPO");
    if (nome == nullptr || dopo == nullptr || !eil(fd, nome))
        return vera(fd, buf, n);
    if (const char *taglio = std::getenv("QUORVEX_GUASTO_TAGLIO"); taglio != nullptr) {
        forse_taglia(nome, dopo, taglio);
        const ssize_t r = vera(fd, buf, n);
        if (r > 0)
            letti += r;
        return r;
    }
    const long long resta = std::atoll(dopo) - letti;
    if (resta <= 0) {
        errno = EIO;
        return -1;
    }
    const ssize_t r = vera(fd, buf, n < static_cast<size_t>(resta) ? n : static_cast<size_t>(resta));
    if (r > 0)
        letti += r;
    return r;
}

extern "C" int mkostemp(char *modello, int flags)
{
    using Mkostemp = int (*)(char *, int);
    static const Mkostemp vera = reinterpret_cast<Mkostemp>(dlsym(RTLD_NEXT, "mkostemp"));
    const int fd = vera(modello, flags);
    if (const char *segnale = std::getenv("QUORVEX_GUASTO_SEGNALE"); segnale != nullptr && fd >= 0)
        raise(std::atoi(segnale));
    return fd;
}

// Reads at an offset count towards the cut too (elenca reads FILE so).
extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t posizione)
{
    using Pread = ssize_t (*)(int, void *, size_t, off_t);
    static const Pread vera = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    const char *nome = std::getenv("QUORVEX_GUASTO_NOME");
    const char *dopo = std::getenv("QUORVEX_GUASTO_DOPO");
    const char *taglio = std::getenv("QUORVEX_GUASTO_TAGLIO");
    if (nome == nullptr || dopo == nullptr || taglio == nullptr || !eil(fd, nome))
        return vera(fd, buf, n, posizione);
    forse_taglia(nome, dopo, taglio);
    const ssize_t r = vera(fd, buf, n, posizione);
    if (r > 0)
        letti += r;
    return r;
}
