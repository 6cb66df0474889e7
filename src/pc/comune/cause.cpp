// The words of every errno a file call of either program can give.  A
// system without a code (Windows has no EDQUOT or ESTALE) has no words
// for it either.

#include "cause.h"

#include <cerrno>

namespace pc {

// Turns an errno into a short Italian phrase with one switch, with no table and no state. Each
// phrase is a string literal, so it lasts for the whole run and the caller must not free or change
// it.
const char *parole_della_causa(int err)
{
    switch (err) {
    case ENOSPC: return "spazio esaurito";
#ifdef EDQUOT
    case EDQUOT: return "quota del disco esaurita";
#endif
    case EFBIG: return "file troppo grande";
    case EIO: return "errore del dispositivo";
    case EACCES:
    // EACCES falls through to here, so both refusals read the same.
    case EPERM: return "permesso negato";
    case EROFS: return "disco in sola lettura";
    // The accent is written as an apostrophe after the vowel, which keeps the text ASCII.
    case ENOTDIR: return "una parte del percorso non e' una cartella";
    case EISDIR: return "e' una cartella";
    case ENAMETOOLONG: return "nome troppo lungo";
    case ELOOP: return "troppi collegamenti simbolici";
    case ETXTBSY: return "file in uso";
    case EPIPE: return "chi leggeva ha chiuso";
    // On Linux EWOULDBLOCK has this same value, so a case of its own would be a duplicate label
    // and not compile.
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
    // The same holds for ENOTSUP on Linux.
    case EOPNOTSUPP: return "operazione non supportata";
    case EOVERFLOW: return "valore troppo grande per la chiamata";
    case ESPIPE: return "non ci si puo' spostare nel file";
    case EDESTADDRREQ: return "socket senza destinatario";
    case ENOTCONN: return "socket non connesso";
    case ECONNRESET: return "connessione chiusa dall'altra parte";
#ifdef ESTALE
    case ESTALE: return "file non piu' valido sul disco di rete";
#endif
    case ETIMEDOUT: return "tempo scaduto";
    // Reached by 0 and ENOENT, among others; test for null before building a message.
    default: return nullptr;
    }
}

}  // namespace pc
