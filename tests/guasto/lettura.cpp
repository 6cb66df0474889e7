// Preloaded into a program under test: reads of one file give its first
// bytes and then fail with EIO, as a disk with a bad block does.
//   QUORVEX_GUASTO_NOME   the file, by the name /proc/self/fd gives for it
//   QUORVEX_GUASTO_DOPO   how many bytes can be read before the fault

#include <cerrno>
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

}  // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
    using Read = ssize_t (*)(int, void *, size_t);
    static const Read vera = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    const char *nome = std::getenv("QUORVEX_GUASTO_NOME");
    const char *dopo = std::getenv("QUORVEX_GUASTO_DOPO");
    if (nome == nullptr || dopo == nullptr || !eil(fd, nome))
        return vera(fd, buf, n);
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
