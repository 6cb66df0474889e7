// quorvex-codice: the companion command that makes a correction code from
// two files (crea) and explains one (elenca).  It links the program's own
// decoder and code-file reader, so what it says is what quorvex does.
#ifndef QUORVEX_CODICE_COMANDI_H
#define QUORVEX_CODICE_COMANDI_H

#include <cstddef>
#include <string>
#include <vector>

namespace codice {

// Exit statuses.  For elenca, an error outweighs a FILE that is not the
// original, which outweighs pairs that never apply.
enum { RIUSCITO = 0, ERRORE = 1, MAI_APPLICATE = 2, NON_ORIGINALE = 3 };

// The two subcommands; each returns the exit status.  A null `codice` (for
// crea) means standard output; a null `file` (for elenca) means no file to
// check against; "-" as the code of elenca is a typed code on standard input.
int crea(const char *originale, const char *corretto, const char *codice);
int elenca(const char *codice, const char *file);

// ---- Shared by both ------------------------------------------------------

// One line on standard error, after the command's name.
void avvisa(const std::string &testo);

// What an errno means, in a few Italian words.
std::string perche(int err);

// Reads until n bytes or the end; the count, or -1 with errno set.
long long leggipieno(int fd, void *buf, std::size_t n);

// Writes all n bytes; 0, or the errno of the failure.
int scrivitutto(int fd, const void *buf, std::size_t n);

// n bytes of `memoria` that begin on a cache line: the kernel copies a read
// into them up to three times as fast as into a block 16 bytes past one,
// which is where malloc puts a large block.
unsigned char *allineati(std::vector<unsigned char> &memoria, std::size_t n);

}  // namespace codice

#endif
