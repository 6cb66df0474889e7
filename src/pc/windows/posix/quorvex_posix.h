// The few POSIX calls of quorvex-codice, on Windows.  Its sources include
// the usual <fcntl.h>, <sys/stat.h>, <unistd.h>, <csignal> and <cerrno>;
// the headers of this folder come first on its include path, take the C
// runtime's and add what it lacks or gets wrong for this program:
//
//   - open, unlink, stat, access and rename take UTF-8 names (the entry
//     point made the arguments UTF-8), and every file is binary: no CR/LF
//     translation;
//   - fstat and stat tell one file from another by the volume serial
//     number and the file index, as the C runtime's st_ino (always 0)
//     cannot; the permission bits say whether the file is read-only;
//   - rename replaces an existing file, atomically, as POSIX's does;
//   - write returns what was written when the disk fills part of the way,
//     and the next write fails with ENOSPC (Wine's runtime takes such a
//     write for a failure, with no cause);
//   - mkostemp, fsync, fchmod (the read-only attribute), fchown (nothing
//     to do: a file has no POSIX owner), realpath;
//   - no symbolic links are seen: lstat is stat, which reaches through
//     one, S_ISLNK is never true and readlink fails with EINVAL;
//   - sigaction and sigprocmask over the runtime's signal(), for the
//     signals it has; SIGHUP, SIGQUIT, SIGPIPE and SIGXFSZ, which Windows
//     never raises, are accepted and nothing is done;
//   - pread, O_CLOEXEC, O_NONBLOCK, EDQUOT.
#ifndef QUORVEX_POSIX_H
#define QUORVEX_POSIX_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct quorvex_stat {
    unsigned long long st_dev;
    unsigned long long st_ino;
    unsigned short st_mode;
    long long st_size;
    unsigned st_uid;  // always 0
    unsigned st_gid;
};

int quorvex_open(const char *nome, int flag, ...);
int quorvex_unlink(const char *nome);
int quorvex_fstat(int fd, struct quorvex_stat *st);
int quorvex_stat(const char *nome, struct quorvex_stat *st);
int quorvex_ftruncate(int fd, long long lunghezza);
ssize_t quorvex_pread(int fd, void *buf, size_t n, long long posizione);
ssize_t quorvex_write(int fd, const void *buf, size_t n);
int quorvex_access(const char *nome, int modo);
int quorvex_rename(const char *vecchio, const char *nuovo);
int quorvex_fsync(int fd);
int quorvex_fchmod(int fd, mode_t modo);
int quorvex_fchown(int fd, unsigned uid, unsigned gid);
ssize_t quorvex_readlink(const char *nome, char *buf, size_t n);
char *quorvex_realpath(const char *nome, char *risolto);
int quorvex_mkostemp(char *modello, int flag);
int quorvex_fcntl(int fd, int comando, ...);
long quorvex_pathconf(const char *nome, int nome_limite);

// ---- Signals ---------------------------------------------------------------

typedef unsigned long long quorvex_sigset_t;

struct quorvex_sigaction {
    void (*sa_handler)(int);
    quorvex_sigset_t sa_mask;
    int sa_flags;
};

int quorvex_sigaction(int sig, const struct quorvex_sigaction *nuova, struct quorvex_sigaction *vecchia);
int quorvex_sigprocmask(int come, const quorvex_sigset_t *insieme, quorvex_sigset_t *prima);
int quorvex_sigemptyset(quorvex_sigset_t *insieme);
int quorvex_sigfillset(quorvex_sigset_t *insieme);
int quorvex_sigaddset(quorvex_sigset_t *insieme, int sig);
int quorvex_sigdelset(quorvex_sigset_t *insieme, int sig);
int quorvex_sigismember(const quorvex_sigset_t *insieme, int sig);

#ifdef __cplusplus
}
#endif

#endif
