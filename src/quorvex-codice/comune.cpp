// Messages and the plain, complete reads and writes both subcommands use.
// The messages are Italian in plain ASCII (an accent as an apostrophe), so
// they read the same on any terminal, whatever its character set.

#include <cerrno>
#include <cstdint>

#include "cause.h"
#include "comandi.h"
#include "sistema.h"

namespace codice {

void avvisa(const std::string &testo)
{
    const std::string riga = "quorvex-codice: " + testo + "\n";
    scrivitutto(sistema::STDERR, riga.data(), riga.size());
}

std::string perche(int err)
{
    if (err == ENOENT)
        return "non esiste";
    if (const char *parole = pc::parole_della_causa(err))
        return parole;
    return "errore di sistema " + std::to_string(err);
}

long long leggipieno(int fd, void *buf, std::size_t n)
{
    char *p = static_cast<char *>(buf);
    std::size_t presi = 0;
    // A pipe gives what it has; a block is full only at its end or the input's.
    while (presi < n) {
        const long long r = sistema::leggi(fd, p + presi, n - presi);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        presi += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(presi);
}

int scrivitutto(int fd, const void *buf, std::size_t n)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        const long long w = sistema::scrivi(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return errno;
        if (w == 0)
            return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

unsigned char *allineati(std::vector<unsigned char> &memoria, std::size_t n)
{
    constexpr std::size_t RIGA_DI_CACHE = 64;
    memoria.resize(n + RIGA_DI_CACHE);
    const auto fuori = reinterpret_cast<std::uintptr_t>(memoria.data()) % RIGA_DI_CACHE;
    return memoria.data() + (fuori == 0 ? 0 : RIGA_DI_CACHE - fuori);
}

}  // namespace codice
