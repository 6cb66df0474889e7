// The POSIX calls of quorvex-codice on the C runtime and Win32
// (quorvex_posix.h).  This file sees the runtime's own names.

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../interno.h"
#include "../riga.h"

#undef open
#undef unlink
#undef write
#undef pread
#undef ftruncate
#undef fstat
#undef stat
#undef lstat
#undef fchmod
#undef access
#undef fsync
#undef fchown
#undef readlink
#undef rename
#undef realpath
#undef mkostemp
#undef sigaction
#undef sigprocmask
#undef sigemptyset
#undef sigfillset
#undef sigaddset
#undef sigdelset
#undef sigismember
#undef sigset_t

namespace {

std::wstring largo(const char *nome)
{
    const std::u16string n = pc::riga::da_utf8(nome);
    return std::wstring(n.begin(), n.end());
}

// The errno a Win32 error stands for, as far as this command tells them
// apart.
int errno_di(DWORD err)
{
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case 1295: return EDQUOT;  // ERROR_DISK_QUOTA_EXCEEDED
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION: return EINVAL;
    default: return EIO;
    }
}

// st as fstat and stat give it.  A pipe or a console has no file index
// Windows can be trusted for: the handle itself is the identity, which no
// disk file shares.
int descrivi(HANDLE h, struct quorvex_stat *st)
{
    *st = {};
    pc::Identita id{};
    if (!pc::identita(h, id) && id.tipo == FILE_TYPE_DISK) {
        errno = EIO;
        return -1;
    }
    if (id.tipo != FILE_TYPE_DISK) {
        st->st_dev = ~0ULL;
        st->st_ino = reinterpret_cast<unsigned long long>(h);
        st->st_mode = id.tipo == FILE_TYPE_PIPE ? _S_IFIFO : _S_IFCHR;
        return 0;
    }
    st->st_dev = id.volume;
    st->st_ino = id.indice;
    st->st_size = id.dimensione;
    // Read by all, written by all unless the file is read-only, as the C
    // runtime's stat says; a folder may also be entered.
    FILE_BASIC_INFO base{};
    const bool sola_lettura = GetFileInformationByHandleEx(h, FileBasicInfo, &base, sizeof base) != 0
        && (base.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    st->st_mode = static_cast<unsigned short>((id.cartella ? _S_IFDIR | 0555 : _S_IFREG | 0444)
                                              | (sola_lettura && !id.cartella ? 0 : 0222));
    return 0;
}

}  // namespace

extern "C" {

int quorvex_open(const char *nome, int flag, ...)
{
    int permessi = 0;
    if ((flag & O_CREAT) != 0) {
        va_list a;
        va_start(a, flag);
        permessi = va_arg(a, int);
        va_end(a);
    }
    // Windows knows only whether the owner may write.
    const std::wstring w = largo(nome);
    const int fd = _wopen(w.c_str(), flag | _O_BINARY, (permessi & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD);
    const DWORD attributi = fd < 0 && errno == EACCES ? GetFileAttributesW(w.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributi == INVALID_FILE_ATTRIBUTES || (attributi & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return fd;
    // The C runtime opens no folder.  POSIX opens one to be read, where
    // fstat then tells what it is, and refuses it for writing.
    if ((flag & (O_WRONLY | O_RDWR)) != 0) {
        errno = EISDIR;
        return -1;
    }
    const HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EACCES;
        return -1;
    }
    const int cartella = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
    if (cartella < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return cartella;
}

int quorvex_unlink(const char *nome) { return _wunlink(largo(nome).c_str()); }

int quorvex_fstat(int fd, struct quorvex_stat *st)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return descrivi(h, st);
}

// The file the name reaches, looked at through a handle that reads
// nothing: a folder opens too, and a file others hold open.
int quorvex_stat(const char *nome, struct quorvex_stat *st)
{
    const HANDLE h = CreateFileW(largo(nome).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_di(GetLastError());
        return -1;
    }
    const int esito = descrivi(h, st);
    CloseHandle(h);
    return esito;
}

int quorvex_ftruncate(int fd, long long lunghezza)
{
    const errno_t e = _chsize_s(fd, lunghezza);
    if (e != 0) {
        errno = e;
        return -1;
    }
    return 0;
}

ssize_t quorvex_pread(int fd, void *buf, size_t n, long long posizione)
{
    const long long qui = _lseeki64(fd, 0, SEEK_CUR);
    if (qui < 0 || _lseeki64(fd, posizione, SEEK_SET) < 0)
        return -1;
    const int letti = _read(fd, buf, static_cast<unsigned>(n));
    const int err = errno;
    _lseeki64(fd, qui, SEEK_SET);
    errno = err;
    return letti;
}

ssize_t quorvex_write(int fd, const void *buf, size_t n)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD scritti = 0;
    const DWORD chiesti = n < 0x40000000 ? static_cast<DWORD>(n) : 0x40000000;
    // A console shows the bytes through its code page, where the UTF-8 of
    // a name would be another text: it is given the name's UTF-16.
    DWORD modo = 0;
    if (GetConsoleMode(h, &modo) != 0) {
        const std::u16string testo = pc::riga::da_utf8(std::string_view(static_cast<const char *>(buf), chiesti));
        if (WriteConsoleW(h, testo.data(), static_cast<DWORD>(testo.size()), &scritti, nullptr) == 0) {
            errno = errno_di(GetLastError());
            return -1;
        }
        return static_cast<ssize_t>(chiesti);
    }
    if (WriteFile(h, buf, chiesti, &scritti, nullptr) == 0) {
        errno = errno_di(GetLastError());
        return -1;
    }
    return static_cast<ssize_t>(scritti);
}

int quorvex_access(const char *nome, int modo)
{
    const DWORD attributi = GetFileAttributesW(largo(nome).c_str());
    if (attributi == INVALID_FILE_ATTRIBUTES) {
        errno = errno_di(GetLastError());
        return -1;
    }
    // Only a read-only file refuses to be written; what the folder's ACL
    // allows shows when the file is opened.
    if ((modo & W_OK) != 0 && (attributi & FILE_ATTRIBUTE_READONLY) != 0
        && (attributi & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

// As POSIX's: an existing file under the new name is replaced in one step,
// and the change is on the disk when the call returns.
int quorvex_rename(const char *vecchio, const char *nuovo)
{
    if (MoveFileExW(largo(vecchio).c_str(), largo(nuovo).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        errno = errno_di(GetLastError());
        return -1;
    }
    return 0;
}

// Only F_GETFD is asked: whether the descriptor is open at all.
int quorvex_fcntl(int fd, int comando, ...)
{
    if (comando != F_GETFD) {
        errno = EINVAL;
        return -1;
    }
    if (_get_osfhandle(fd) == -1) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

// NTFS, FAT32 with long names and exFAT all take names of 255 characters.
long quorvex_pathconf(const char *, int nome_limite)
{
    if (nome_limite != _PC_NAME_MAX) {
        errno = EINVAL;
        return -1;
    }
    return 255;
}

int quorvex_fsync(int fd)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (FlushFileBuffers(h) == 0) {
        errno = errno_di(GetLastError());
        return -1;
    }
    return 0;
}

// Windows keeps one permission a program can set on a file: whether it
// may be written.
int quorvex_fchmod(int fd, mode_t modo)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FILE_BASIC_INFO base{};
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &base, sizeof base) == 0) {
        errno = errno_di(GetLastError());
        return -1;
    }
    const DWORD prima = base.FileAttributes;
    if ((modo & 0200) != 0)
        base.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    else
        base.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (base.FileAttributes == 0)
        base.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (base.FileAttributes != prima
        && SetFileInformationByHandle(h, FileBasicInfo, &base, sizeof base) == 0) {
        errno = errno_di(GetLastError());
        return -1;
    }
    return 0;
}

// A file has no POSIX owner to give: done.
int quorvex_fchown(int fd, unsigned, unsigned)
{
    if (_get_osfhandle(fd) == -1) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

// No name is taken for a symbolic link (lstat is stat).
ssize_t quorvex_readlink(const char *, char *, size_t)
{
    errno = EINVAL;
    return -1;
}

// The whole name of the file a name reaches, every link and junction
// followed, as the system's handle to it knows it; the parts separated by
// '/', which Windows takes as '\', so that the folder is found as on POSIX
// systems.
char *quorvex_realpath(const char *nome, char *risolto)
{
    const std::wstring w = largo(nome);
    const HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_di(GetLastError());
        return nullptr;
    }
    std::wstring vero(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, vero.data(), static_cast<DWORD>(vero.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            // A volume with no drive letter: the name made whole is the
            // best there is, links in it left as they are.
            const DWORD m = GetFullPathNameW(w.c_str(), static_cast<DWORD>(vero.size()), vero.data(), nullptr);
            if (m == 0) {
                const int err = errno_di(GetLastError());
                CloseHandle(h);
                errno = err;
                return nullptr;
            }
            if (m >= vero.size()) {
                vero.resize(m);
                continue;
            }
            vero.resize(m);
            break;
        }
        if (n < vero.size()) {
            vero.resize(n);
            break;
        }
        vero.resize(n + 1);
    }
    CloseHandle(h);
    if (vero.starts_with(L"\\\\?\\UNC\\"))
        vero = L"\\\\" + vero.substr(8);
    else if (vero.starts_with(L"\\\\?\\"))
        vero = vero.substr(4);
    for (wchar_t &c : vero)
        if (c == L'\\')
            c = L'/';
    const std::string u = pc::riga::in_utf8(std::u16string(vero.begin(), vero.end()));
    if (risolto != nullptr) {
        if (u.size() >= MAX_PATH) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        std::memcpy(risolto, u.c_str(), u.size() + 1);
        return risolto;
    }
    char *copia = static_cast<char *>(std::malloc(u.size() + 1));
    if (copia == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(copia, u.c_str(), u.size() + 1);
    return copia;
}

// A new file of its own, made only if no file has the name: the trailing
// XXXXXX become letters and digits until one is free.  Deleting it is
// allowed while it is open, for the signal that must take it away.
int quorvex_mkostemp(char *modello, int flag)
{
    const std::size_t n = std::strlen(modello);
    if (n < 6 || std::strcmp(modello + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static constexpr char cifre[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned long long seme = 0;
    if (seme == 0)
        seme = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
    for (int prova = 0; prova < 1000; ++prova) {
        unsigned long long x = seme = seme * 6364136223846793005ULL + 1442695040888963407ULL;
        for (std::size_t i = n - 6; i < n; ++i, x /= 62)
            modello[i] = cifre[(x >> 11) % 62];
        const HANDLE h = CreateFileW(largo(modello).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
                continue;
            errno = errno_di(err);
            return -1;
        }
        // Not inherited by any child, O_CLOEXEC or not: CreateFileW's
        // handles never are unless asked.
        (void)flag;
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
        if (fd < 0) {
            DeleteFileW(largo(modello).c_str());
            CloseHandle(h);
            errno = EMFILE;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // extern "C"

// ---- Signals ---------------------------------------------------------------
//
// The runtime calls a handler for SIGINT from the thread Windows starts for
// Ctrl-C, having first set the signal back to SIG_DFL.  Each signal caught
// through sigaction therefore goes through one trampoline, which sets
// itself again, holds back a signal that is blocked until sigprocmask
// unblocks it, and blocks the handler's sa_mask while it runs.

namespace {

using Gestore = void (*)(int);
std::atomic<Gestore> gestori[NSIG];
std::atomic<unsigned long long> maschere[NSIG];
std::atomic<unsigned long long> bloccati{0};
std::atomic<unsigned long long> sospesi{0};

// The signals the runtime raises; signal() refuses the others.
bool del_runtime(int sig)
{
    switch (sig) {
    case SIGINT:
    case SIGILL:
    case SIGFPE:
    case SIGSEGV:
    case SIGTERM:
    case SIGBREAK:
    case SIGABRT: return true;
    default: return false;
    }
}

unsigned long long bit(int sig) { return 1ULL << sig; }

void consegna(int sig)
{
    const Gestore g = gestori[sig].load();
    if (g == nullptr)
        return;
    const unsigned long long prima = bloccati.fetch_or(maschere[sig].load() | bit(sig));
    g(sig);
    bloccati.store(prima);
}

void consegna_sospesi()
{
    for (;;) {
        const unsigned long long pronti = sospesi.load() & ~bloccati.load();
        if (pronti == 0)
            return;
        const int sig = __builtin_ctzll(pronti);
        if ((sospesi.fetch_and(~bit(sig)) & bit(sig)) != 0)
            consegna(sig);
    }
}

void trampolino(int sig)
{
    if (gestori[sig].load() != nullptr)
        signal(sig, trampolino);
    if ((bloccati.load() & bit(sig)) != 0) {
        sospesi.fetch_or(bit(sig));
        return;
    }
    consegna(sig);
    consegna_sospesi();
}

bool valido(int sig) { return sig > 0 && sig < 64; }

}  // namespace

extern "C" {

int quorvex_sigaction(int sig, const struct quorvex_sigaction *nuova, struct quorvex_sigaction *vecchia)
{
    if (!valido(sig)) {
        errno = EINVAL;
        return -1;
    }
    if (!del_runtime(sig)) {
        // Never raised: as if it kept its default, whatever is asked.
        if (vecchia != nullptr)
            *vecchia = {};
        return 0;
    }
    if (vecchia != nullptr) {
        *vecchia = {};
        if (const Gestore g = gestori[sig].load(); g != nullptr) {
            vecchia->sa_handler = g;
            vecchia->sa_mask = maschere[sig].load();
        } else {
            // The runtime tells the disposition only by replacing it.
            const Gestore ora = signal(sig, SIG_DFL);
            signal(sig, ora);
            vecchia->sa_handler = ora == SIG_ERR ? SIG_DFL : ora;
        }
    }
    if (nuova == nullptr)
        return 0;
    if (nuova->sa_handler == SIG_DFL || nuova->sa_handler == SIG_IGN) {
        gestori[sig].store(nullptr);
        if (signal(sig, nuova->sa_handler) == SIG_ERR)
            return -1;
        return 0;
    }
    maschere[sig].store(nuova->sa_mask);
    gestori[sig].store(nuova->sa_handler);
    return signal(sig, trampolino) == SIG_ERR ? -1 : 0;
}

int quorvex_sigprocmask(int come, const quorvex_sigset_t *insieme, quorvex_sigset_t *prima)
{
    const unsigned long long ora = bloccati.load();
    if (prima != nullptr)
        *prima = ora;
    if (insieme == nullptr)
        return 0;
    switch (come) {
    case SIG_BLOCK: bloccati.fetch_or(*insieme); break;
    case SIG_UNBLOCK: bloccati.fetch_and(~*insieme); break;
    case SIG_SETMASK: bloccati.store(*insieme); break;
    default: errno = EINVAL; return -1;
    }
    consegna_sospesi();
    return 0;
}

int quorvex_sigemptyset(quorvex_sigset_t *insieme)
{
    *insieme = 0;
    return 0;
}

int quorvex_sigfillset(quorvex_sigset_t *insieme)
{
    *insieme = ~0ULL;
    return 0;
}

int quorvex_sigaddset(quorvex_sigset_t *insieme, int sig)
{
    if (!valido(sig)) {
        errno = EINVAL;
        return -1;
    }
    *insieme |= bit(sig);
    return 0;
}

int quorvex_sigdelset(quorvex_sigset_t *insieme, int sig)
{
    if (!valido(sig)) {
        errno = EINVAL;
        return -1;
    }
    *insieme &= ~bit(sig);
    return 0;
}

int quorvex_sigismember(const quorvex_sigset_t *insieme, int sig)
{
    if (!valido(sig)) {
        errno = EINVAL;
        return -1;
    }
    return (*insieme & bit(sig)) != 0;
}

}  // extern "C"
