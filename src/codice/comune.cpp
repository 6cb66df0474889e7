// Messages and the plain, complete reads and writes both subcommands use.
// The messages are Italian in plain ASCII (an accent as an apostrophe), so
// they read the same on any terminal, whatever its character set.

#include <cerrno>
#include <unistd.h>

#include "comandi.h"

namespace codice {

// Turns failed system calls into a line on standard error, and repeats reads and writes until the
// full count has moved. A caller passes an error number to perche, sets the words into its own
// sentence and hands that to avvisa, which prints through scrivitutto. The two loops report
// failure differently: leggipieno returns -1 and leaves the cause in errno, while scrivitutto
// returns the cause itself. avvisa ignores a failed write, and may change errno, so errno has to
// be read before calling it.
void avvisa(const std::string &testo)
{
    const std::string riga = "quorvex-codice: " + testo + "\n";
    scrivitutto(STDERR_FILENO, riga.data(), riga.size());
}

// Gives a fragment with no capital or full stop, because callers put it after a colon and close
// the sentence themselves.
std::string perche(int err)
{
    switch (err) {
    case ENOENT: return "non esiste";
    case ENOTDIR: return "una parte del percorso non e' una cartella";
    case EACCES:
    case EPERM: return "permesso negato";
    case EISDIR: return "e' una cartella";
    case EROFS: return "il disco e' in sola lettura";
    case ENOSPC: return "spazio esaurito sul disco";
    case EDQUOT: return "quota del disco esaurita";
    case EFBIG: return "file troppo grande";
    case EIO: return "errore del dispositivo";
    case ENAMETOOLONG: return "nome troppo lungo";
    case ELOOP: return "troppi collegamenti simbolici";
    case EPIPE: return "chi leggeva ha chiuso";
    case ETXTBSY: return "file in uso";
    case EAGAIN: return "non accetta dati senza attendere";
    case EBADF: return "descrittore di file non valido";
    case EBUSY: return "dispositivo o risorsa occupati";
    case EEXIST: return "il file esiste gia'";
    case EFAULT: return "indirizzo non valido";
    case EINTR: return "interrotto da un segnale";
    case EINVAL: return "operazione non valida per questo file";
    case EMFILE: return "troppi file aperti dal programma";
    case ENFILE: return "troppi file aperti nel sistema";
    case ENODEV: return "dispositivo inesistente";
    case ENOMEM: return "memoria esaurita";
    case ENXIO: return "dispositivo o indirizzo inesistente";
    case EOPNOTSUPP: return "operazione non supportata";
    case EOVERFLOW: return "valore troppo grande per la chiamata";
    case ESPIPE: return "non ci si puo' spostare nel file";
    case EDESTADDRREQ: return "socket senza destinatario";
    case ENOTCONN: return "socket non connesso";
    case ECONNRESET: return "connessione chiusa dall'altra parte";
    case ESTALE: return "file non piu' valido sul disco di rete";
    case ETIMEDOUT: return "tempo scaduto";
    default: return "errore di sistema " + std::to_string(err);
    }
}

// Returns less than n only at the end of the input; crea relies on this when it takes unequal
// counts as one file ending first. With n = 1048576 and a pipe giving 65536 bytes a time, it takes
// 16 reads.
long long leggipieno(int fd, void *buf, std::size_t n)
{
    char *p = static_cast<char *>(buf);
    std::size_t presi = 0;
    // A pipe gives what it has; a block is full only at its end or the input's.
    while (presi < n) {
        const ssize_t r = read(fd, p + presi, n - presi);
        if (r < 0 && errno == EINTR)
            continue;
        // Bytes already stored in buf by earlier rounds are not reported: the caller learns only
        // of the failure.
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        presi += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(presi);
}

// Returns 0 or an errno value, never a count, so after a failure part of the data may already be
// written.
int scrivitutto(int fd, const void *buf, std::size_t n)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return errno;
        // A write that takes nothing sets no errno and would repeat forever, so it is reported as
        // a device error.
        if (w == 0)
            return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

}  // namespace codice
