// The few POSIX calls of quorvex-codice, on Windows.  Its sources include
// the usual <fcntl.h>, <sys/stat.h>, <unistd.h> and <cerrno>; the headers
// of this folder come first on its include path, take the C runtime's and
// add what it lacks or gets wrong for this program:
//
//   - open and unlink take UTF-8 names (the entry point made the arguments
//     UTF-8), and every file is binary: no CR/LF translation;
//   - fstat tells one file from another by the volume serial number and
//     the file index, as the C runtime's st_ino (always 0) cannot;
//   - pread, O_CLOEXEC, O_NONBLOCK, EDQUOT.
#ifndef QUORVEX_POSIX_H
#define QUORVEX_POSIX_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct quorvex_stat {
    unsigned long long st_dev;
    unsigned long long st_ino;
    unsigned short st_mode;
    long long st_size;
};

int quorvex_open(const char *nome, int flag, ...);
int quorvex_unlink(const char *nome);
int quorvex_fstat(int fd, struct quorvex_stat *st);
int quorvex_ftruncate(int fd, long long lunghezza);
ssize_t quorvex_pread(int fd, void *buf, size_t n, long long posizione);

#ifdef __cplusplus
}
#endif

#endif
