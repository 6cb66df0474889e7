/*
 * Keeps files in memory and runs the whole program on them in-process. A target writes its inputs,
 * passes the files' names to the run as arguments, then reads the output back through the
 * descriptor held here.
 */
#include "memoria.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "corsa.h"
#include "emul.h"

namespace memoria {

File::File(const char *etichetta) : fd_(memfd_create(etichetta, MFD_CLOEXEC))
{
    if (fd_ < 0)
        std::abort();
    // Opening this name gives the run a file offset of its own, and its closing that handle leaves
    // fd_ open.
    nome_ = "/proc/self/fd/" + std::to_string(fd_);
}

File::~File() { close(fd_); }

void File::scrivi(const void *dati, std::size_t n)
{
    // Without this, 7 bytes written over 4096 would leave 4089 old ones after them.
    if (ftruncate(fd_, 0) != 0)
        std::abort();
    const char *p = static_cast<const char *>(dati);
    for (std::size_t fatto = 0; fatto < n;) {
        const ssize_t w = pwrite(fd_, p + fatto, n - fatto, static_cast<off_t>(fatto));
        // An interrupted call aborts too, so no signal storm may be running here.
        if (w <= 0)
            std::abort();
        fatto += static_cast<std::size_t>(w);
    }
}

std::string File::leggi() const
{
    std::string s;
    char b[65536];
    for (off_t a = 0;;) {
        const ssize_t r = pread(fd_, b, sizeof b, a);
        if (r < 0)
            std::abort();
        if (r == 0)
            return s;
        s.append(b, static_cast<std::size_t>(r));
        a += r;
    }
}

int esegui(const std::vector<std::string> &argomenti, const std::vector<int> &tasti,
           long sondaggio, const std::vector<int> &dopo)
{
    pc::emul::azzera();
    // A clock that stands still: every stretch of the copy goes fast, so
    // their lengths, and with them what an Escape leaves, do not hang on
    // how busy the machine is.
    pc::emul::orologio([] { return 0LL; });
    pc::emul::tasti(tasti);
    if (!dopo.empty())
        pc::emul::tasti_al_sondaggio(sondaggio, dopo);
    std::vector<std::string> copie{"quorvex"};
    copie.insert(copie.end(), argomenti.begin(), argomenti.end());
    // Pointers are taken only once copie is complete: growing it could move the strings.
    std::vector<char *> argv;
    for (std::string &a : copie)
        argv.push_back(a.data());
    // The null is not counted: two arguments give a count of 3 and a null argv[3].
    argv.push_back(nullptr);
    return ::esegui(static_cast<int>(copie.size()), argv.data());
}

void silenzia()
{
    const int nulla = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nulla < 0 || dup2(nulla, STDOUT_FILENO) < 0)
        std::abort();
    close(nulla);
}

}  // namespace memoria
