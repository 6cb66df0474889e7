// DOS file handles and the directory search on POSIX descriptors.  Every
// call restarts after a signal and every write is completed or reported; a
// write on standard output or error first has the terminal send its page.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cause.h"
#include "interno.h"
#include "pc.h"

namespace {

// The errno of the last call that failed, for dos_causa; a dangling
// symbolic link, which the system does not refuse, has its own.
constexpr int penzolante = -1;
constexpr int vuoto = -2;
int ultimo_errore = 0;

int codice_dos(int err)
{
    ultimo_errore = err;
    switch (err) {
    case ENOENT:
    case ENOTDIR: return DOS_NON_TROVATO;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return DOS_ACCESSO_NEGATO;
    default: return DOS_ERRORE_GENERICO;
    }
}

}  // namespace

void pc::causa_di_sistema(int err) { ultimo_errore = err; }

int findfirst(const char *pathname, struct ffblk *ffblk, int attrib)
{
    struct stat st {};
    if (attrib != FA_NORMALE || stat(pathname, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    ffblk->ff_attrib = 0;
    ffblk->ff_fsize = static_cast<unsigned long long>(st.st_size);
    return 0;
}

// Opened as every reader opens: a FIFO waits for its writer, a file under
// a lease for the lease to be broken.  A directory is refused as DOS
// refuses it.
int dos_open(const char *nome, int *handle)
{
    int fd;
    do
        fd = open(nome, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return codice_dos(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return DOS_ACCESSO_NEGATO;
    }
    *handle = fd;
    return 0;
}

// An existing file is emptied, through a symbolic link too; a new one is
// created, but never through a dangling link, which would put the output
// wherever the link happens to point (cp refuses it as well).
int dos_creat(const char *nome, int *handle)
{
    // The system would blame a folder of the path.
    if (nome[0] == 0) {
        ultimo_errore = vuoto;
        return DOS_NON_TROVATO;
    }
    for (int prova = 0; prova < 2; ++prova) {
        int fd = open(nome, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            fd = open(nome, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Whatever failed before has nothing to say about this file.
            ultimo_errore = 0;
            *handle = fd;
            return 0;
        }
        if (errno == EINTR)
            continue;
        // O_EXCL fails on any symbolic link; one that is not dangling
        // appeared between the two opens, and the first open will take it.
        struct stat st {};
        if (errno == EEXIST && lstat(nome, &st) == 0 && S_ISLNK(st.st_mode)
            && stat(nome, &st) != 0) {
            ultimo_errore = penzolante;
            return DOS_ACCESSO_NEGATO;
        }
        if (errno != EEXIST)
            return codice_dos(errno);
    }
    return codice_dos(EEXIST);
}

int dos_read(int handle, void *buf, unsigned n, unsigned *letti)
{
    for (;;) {
        const ssize_t r = read(handle, buf, n);
        if (r >= 0) {
            *letti = static_cast<unsigned>(r);
            return 0;
        }
        if (errno != EINTR) {
            *letti = 0;
            return codice_dos(errno);
        }
    }
}

int dos_write(int handle, const void *buf, unsigned n)
{
    // A call into the terminal layer: text on standard output or error
    // lands after the page drawn so far, where the shell expects it
    // (terminale.cpp).
    if (handle == DOS_STDOUT || handle == DOS_STDERR)
        pc::tty::testo_esterno(handle);
    // The program's own text into a pipe nobody reads is a failed write,
    // not worth dying for; data into such a pipe still is.
    const pc::SigpipeTrattenuto trattenuto(handle == DOS_STDOUT || handle == DOS_STDERR);
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        const ssize_t w = write(handle, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return codice_dos(errno);
        if (w == 0) {
            ultimo_errore = 0;  // nothing the system would explain
            return DOS_ERRORE_GENERICO;
        }
        p += w;
        n -= static_cast<unsigned>(w);
    }
    return 0;
}

int dos_close(int handle)
{
    return close(handle) == 0 ? 0 : codice_dos(errno);
}

int dos_lunghezza(int handle, long long *lunghezza)
{
    struct stat st {};
    if (fstat(handle, &st) != 0)
        return codice_dos(errno);
    *lunghezza = st.st_size;
    return 0;
}

int dos_stessofile(const char *primo, const char *secondo)
{
    struct stat a {}, b {};
    if (stat(primo, &a) != 0 || stat(secondo, &b) != 0)
        return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int dos_stessoflusso(int primo, int secondo)
{
    struct stat a {}, b {};
    if (fstat(primo, &a) != 0 || fstat(secondo, &b) != 0)
        return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const char *dos_causa(void)
{
    switch (ultimo_errore) {
    case 0: return nullptr;
    case penzolante: return "collegamento simbolico a un file che non c'e'";
    case vuoto: return "il nome e' vuoto";
    case ENOENT: return "una cartella del percorso non esiste";
    default: break;
    }
    if (const char *parole = pc::parole_della_causa(ultimo_errore))
        return parole;
    static char testo[32];
    std::snprintf(testo, sizeof testo, "errore di sistema %d", ultimo_errore);
    return testo;
}
