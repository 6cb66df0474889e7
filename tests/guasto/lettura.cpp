// Preloaded into a program under test: reads of one file give its first
// bytes and then fail with EIO, as a disk with a bad block does (reads at
// an offset, pread and copy_file_range, fail from that offset of the file
// on); or the file is cut under the reader; or a signal comes in the middle
// of the reads, or as a temporary file is made.
//   QUORVEX_GUASTO_NOME   the file, by the name /proc/self/fd gives for it
//   QUORVEX_GUASTO_DOPO   how many bytes can be read before the fault
//   QUORVEX_GUASTO_TAGLIO when set, the fault is instead the file cut to
//                         this many bytes once those have been read, as
//                         someone else would cut it
//   QUORVEX_GUASTO_SEGNALE  a signal's number: then the reads at an offset
//                           never fail, and the first one that reaches the
//                           fault's offset sends that signal to the
//                           process once it has read, as a Ctrl-C or a
//                           kill landing in the middle of the copy would
//   QUORVEX_GUASTO_SEGNALE_MKOSTEMP  a signal's number, raised as soon as
//                           mkostemp has made its file: the worst moment
//                           for it; the first file, or the one
//   QUORVEX_GUASTO_MKOSTEMP the n-th (from 1) mkostemp makes
//   QUORVEX_GUASTO_RINOMINA the n-th (from 1) rename fails with EIO, as a
//                           disk that fails then would; or, with
//   QUORVEX_GUASTO_SEGNALE_RINOMINA  a signal's number, that rename is
//                           made and the signal raised right after it

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dlfcn.h>
#include <sys/types.h>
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

// For a read of n bytes at `dove` of fd: how many may be read, -1 for none
// (errno set), or n when fd is not the file.
ssize_t concessi(int fd, long long dove, size_t n)
{
    const char *nome = std::getenv("QUORVEX_GUASTO_NOME");
    const char *dopo = std::getenv("QUORVEX_GUASTO_DOPO");
    if (nome == nullptr || dopo == nullptr || !eil(fd, nome))
        return static_cast<ssize_t>(n);
    if (std::getenv("QUORVEX_GUASTO_SEGNALE") != nullptr)
        return static_cast<ssize_t>(n);
    const long long resta = std::atoll(dopo) - dove;
    if (resta <= 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(n < static_cast<size_t>(resta) ? n : static_cast<size_t>(resta));
}

// After `quanti` bytes were read at `dove` of fd: the signal, once, when
// they reach the fault's offset.
ssize_t dopo_la_lettura(int fd, long long dove, ssize_t quanti)
{
    static bool mandato = false;
    const char *nome = std::getenv("QUORVEX_GUASTO_NOME");
    const char *dopo = std::getenv("QUORVEX_GUASTO_DOPO");
    const char *segnale = std::getenv("QUORVEX_GUASTO_SEGNALE");
    if (!mandato && segnale != nullptr && nome != nullptr && dopo != nullptr && quanti > 0
        && dove + quanti > std::atoll(dopo) && eil(fd, nome)) {
        mandato = true;
        const int e = errno;
        kill(getpid(), std::atoi(segnale));
        errno = e;
    }
    return quanti;
}

}  // namespace

// Reads at an offset count towards the cut too (elenca reads FILE so).
extern "C" ssize_t pread64(int fd, void *buf, size_t n, off_t dove)
{
    using Pread = ssize_t (*)(int, void *, size_t, off_t);
    static const Pread vera = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread64"));
    const char *nome = std::getenv("QUORVEX_GUASTO_NOME");
    const char *dopo = std::getenv("QUORVEX_GUASTO_DOPO");
    const char *taglio = std::getenv("QUORVEX_GUASTO_TAGLIO");
    if (nome != nullptr && dopo != nullptr && taglio != nullptr && eil(fd, nome)) {
        forse_taglia(nome, dopo, taglio);
        const ssize_t r = vera(fd, buf, n, dove);
        if (r > 0)
            letti += r;
        return r;
    }
    const ssize_t m = concessi(fd, dove, n);
    return m < 0 ? -1 : dopo_la_lettura(fd, dove, vera(fd, buf, static_cast<size_t>(m), dove));
}

extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t dove)
{
    return pread64(fd, buf, n, dove);
}

extern "C" ssize_t copy_file_range(int da, off_t *dove_da, int a, off_t *dove_a, size_t n, unsigned bandiere)
{
    using Copia = ssize_t (*)(int, off_t *, int, off_t *, size_t, unsigned);
    static const Copia vera = reinterpret_cast<Copia>(dlsym(RTLD_NEXT, "copy_file_range"));
    const long long dove = dove_da != nullptr ? *dove_da : lseek(da, 0, SEEK_CUR);
    const ssize_t m = concessi(da, dove, n);
    return m < 0 ? -1 : dopo_la_lettura(da, dove, vera(da, dove_da, a, dove_a, static_cast<size_t>(m), bandiere));
}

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
    static int fatti = 0;
    const int fd = vera(modello, flags);
    const char *quale = std::getenv("QUORVEX_GUASTO_MKOSTEMP");
    if (const char *segnale = std::getenv("QUORVEX_GUASTO_SEGNALE_MKOSTEMP"); segnale != nullptr && fd >= 0
        && ++fatti == (quale != nullptr ? std::atoi(quale) : 1))
        raise(std::atoi(segnale));
    return fd;
}

extern "C" int rename(const char *vecchio, const char *nuovo)
{
    using Rename = int (*)(const char *, const char *);
    static const Rename vera = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    static int fatte = 0;
    const char *quale = std::getenv("QUORVEX_GUASTO_RINOMINA");
    if (quale == nullptr || ++fatte != std::atoi(quale))
        return vera(vecchio, nuovo);
    if (const char *segnale = std::getenv("QUORVEX_GUASTO_SEGNALE_RINOMINA"); segnale != nullptr) {
        const int r = vera(vecchio, nuovo);
        const int e = errno;
        raise(std::atoi(segnale));
        errno = e;
        return r;
    }
    errno = EIO;
    return -1;
}
