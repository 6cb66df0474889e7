// quorvex-codice's system calls on Windows (src/quorvex-codice/sistema.h), made of
// Win32 and the C runtime:
//
//   - the arguments come from the UTF-16 command line as UTF-8, names go
//     back to UTF-16, and every file and standard stream is binary: no
//     CR/LF translation;
//   - files are told apart as quorvex.exe tells them (file.cpp): by the
//     volume serial number and the file index, and by a lock where those
//     cannot tell (a serial of 0, every drive under Wine); a pipe or a
//     console is its handle;
//   - the permission bits say whether the file is read-only, which is the
//     one permission Windows keeps; a file has no POSIX owner to give;
//   - a rename replaces an existing file in one step, as POSIX's does;
//   - a write returns what was written when the disk fills part of the
//     way, and the next one fails with ENOSPC (Wine's runtime takes such a
//     write for a failure, with no cause); a console gets a name's UTF-16;
//   - no symbolic link is seen: a name is looked at through any link;
//   - Ctrl-C, Ctrl-Break and the console closed are the runtime's SIGINT,
//     SIGBREAK and SIGTERM, raised on the thread Windows starts for them,
//     which the temporary file's watch takes away the file for.

#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "argomenti.h"
#include "interno.h"
#include "riga.h"
#include "sistema.h"

namespace codice::sistema {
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
    case 1295: return 122;  // ERROR_DISK_QUOTA_EXCEEDED: EDQUOT, which the runtime lacks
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

bool fallito(DWORD err)
{
    errno = errno_di(err);
    return false;
}

HANDLE maniglia(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A handle that reads nothing on the file a name leads to: a folder opens
// too, and a file others hold open.
HANDLE per_guardare(const std::wstring &nome)
{
    return CreateFileW(nome.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The Scheda of what a handle reaches.  A pipe or a console has no file
// index Windows can be trusted for: the handle itself is the identity,
// which no disk file shares.
constexpr unsigned long long non_un_file = ~0ULL;

bool descrivi(HANDLE h, Scheda &s)
{
    pc::Identita id{};
    if (!pc::identita(h, id) && id.tipo == FILE_TYPE_DISK) {
        errno = EIO;
        return false;
    }
    if (id.tipo != FILE_TYPE_DISK) {
        s.dispositivo = non_un_file;
        s.indice = reinterpret_cast<unsigned long long>(h);
        return true;
    }
    s.dispositivo = id.volume;
    s.indice = id.indice;
    s.dimensione = id.dimensione;
    s.cartella = id.cartella;
    s.ordinario = !id.cartella;
    // Read by all, written by all unless the file is read-only, as the C
    // runtime's stat says; a folder may also be entered.
    FILE_BASIC_INFO base{};
    const bool sola_lettura = GetFileInformationByHandleEx(h, FileBasicInfo, &base, sizeof base) != 0
        && (base.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    s.permessi = (id.cartella ? 0555 : 0444) | (sola_lettura && !id.cartella ? 0 : 0222);
    return true;
}

// ---- The temporary file's watch ------------------------------------------
//
// The handlers run on the thread Windows starts for Ctrl-C, Ctrl-Break or
// the closed console, while the command goes on in its own: the names are
// kept under a lock, which a signal waits for while a file is being made
// or put in place, and from trattienisegnali to lasciasegnali.  The
// command's own thread may take it again inside those.

std::recursive_mutex custode;
std::wstring provvisori_segnali[PROVVISORI];  // an empty one is no file

constexpr int segnali_fatali[] = {SIGINT, SIGBREAK, SIGTERM};

void via_il_provvisorio(int sig)
{
    // The runtime gives the signal its default before it calls: a second
    // Ctrl-C, meanwhile, still finds the file to take away.
    signal(sig, via_il_provvisorio);
    {
        const std::lock_guard<std::recursive_mutex> chiuso(custode);
        for (std::wstring &nome : provvisori_segnali) {
            if (!nome.empty())
                DeleteFileW(nome.c_str());
            nome.clear();
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Ctrl-C and Ctrl-Break become the runtime's signals, the console closed
// (or the user logging off) its SIGTERM: the watch runs, and the runtime's
// default ends the command with status 3.  Wine's own handler would end it
// with 0, as if it had succeeded.
BOOL WINAPI interrotto(DWORD evento)
{
    switch (evento) {
    case CTRL_C_EVENT: raise(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: raise(SIGBREAK); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        raise(SIGTERM);
        // Still here: SIGTERM is ignored, and the console goes all the same.
        ExitProcess(STATUS_CONTROL_C_EXIT);
    default: return FALSE;
    }
}

}  // namespace

void avvia(int &argc, char **&argv)
{
    SetConsoleCtrlHandler(interrotto, TRUE);
    for (int fd = 0; fd <= 2; ++fd)
        _setmode(fd, _O_BINARY);
    argc = pc::argomenti(&argv);
}

int apri(const char *nome, Modo modo)
{
    int flag = _O_BINARY | _O_NOINHERIT;
    switch (modo) {
    case LETTURA:
    case LETTURA_SUBITO: flag |= _O_RDONLY; break;
    case SCRITTURA: flag |= _O_WRONLY; break;
    case RISCRITTURA: flag |= _O_WRONLY | _O_TRUNC; break;
    }
    const std::wstring w = largo(nome);
    const int fd = _wopen(w.c_str(), flag);
    const DWORD attributi = fd < 0 && errno == EACCES ? GetFileAttributesW(w.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributi == INVALID_FILE_ATTRIBUTES || (attributi & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return fd;
    // The C runtime opens no folder.  POSIX opens one to be read, where
    // schedadi then tells what it is, and refuses it for writing.
    if (modo == SCRITTURA || modo == RISCRITTURA) {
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

bool chiudi(int fd) { return _close(fd) == 0; }

bool aperto(int fd)
{
    if (maniglia(fd) == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    return true;
}

bool terminale(int fd) { return _isatty(fd) != 0; }

long long leggi(int fd, void *buf, std::size_t n)
{
    return _read(fd, buf, static_cast<unsigned>(n < 0x40000000 ? n : 0x40000000));
}

long long leggidove(int fd, void *buf, std::size_t n, long long posizione)
{
    const long long qui = _lseeki64(fd, 0, SEEK_CUR);
    if (qui < 0 || _lseeki64(fd, posizione, SEEK_SET) < 0)
        return -1;
    const long long letti = leggi(fd, buf, n);
    const int err = errno;
    _lseeki64(fd, qui, SEEK_SET);
    errno = err;
    return letti;
}

long long scrivi(int fd, const void *buf, std::size_t n)
{
    const HANDLE h = maniglia(fd);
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
        return chiesti;
    }
    if (WriteFile(h, buf, chiesti, &scritti, nullptr) == 0) {
        errno = errno_di(GetLastError());
        return -1;
    }
    return scritti;
}

bool sincronizza(int fd)
{
    const HANDLE h = maniglia(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    return FlushFileBuffers(h) != 0 || fallito(GetLastError());
}

// A file has no POSIX owner to give: done.
bool proprietario(int fd, unsigned, unsigned) { return aperto(fd); }

// Windows keeps one permission a program can set on a file: whether it
// may be written.
bool permessi(int fd, unsigned modo)
{
    const HANDLE h = maniglia(fd);
    FILE_BASIC_INFO base{};
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &base, sizeof base) == 0)
        return fallito(GetLastError());
    const DWORD prima = base.FileAttributes;
    if ((modo & 0200) != 0)
        base.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    else
        base.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (base.FileAttributes == 0)
        base.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (base.FileAttributes != prima && SetFileInformationByHandle(h, FileBasicInfo, &base, sizeof base) == 0)
        return fallito(GetLastError());
    return true;
}

unsigned maschera()
{
    const int m = _umask(0);
    _umask(m);
    return static_cast<unsigned>(m);
}

bool scheda(const char *nome, Scheda &s)
{
    s = Scheda{};
    const std::wstring w = largo(nome);
    const HANDLE h = per_guardare(w);
    if (h == INVALID_HANDLE_VALUE)
        return fallito(GetLastError());
    const bool fatto = descrivi(h, s);
    CloseHandle(h);
    s.nome = nome;
    return fatto;
}

bool schedadi(int fd, Scheda &s)
{
    s = Scheda{};
    const HANDLE h = maniglia(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    s.fd = fd;
    return descrivi(h, s);
}

// Links are not seen: the name is looked at through them.
bool schedadelnome(const char *nome, Scheda &s) { return scheda(nome, s); }

bool stessofile(const Scheda &a, const Scheda &b)
{
    if (a.dispositivo != b.dispositivo || a.indice != b.indice)
        return false;
    if (a.dispositivo == non_un_file)
        return true;
    // The numbers agree: the lock may still tell two files apart.  Each is
    // reached again by the descriptor or the name it was looked at by.
    HANDLE h[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    std::wstring nomi[2];
    bool aperti[2] = {false, false};
    const Scheda *s[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        if (s[i]->fd >= 0) {
            h[i] = maniglia(s[i]->fd);
        } else if (!s[i]->nome.empty()) {
            nomi[i] = largo(s[i]->nome.c_str());
            h[i] = per_guardare(nomi[i]);
            aperti[i] = h[i] != INVALID_HANDLE_VALUE;
        }
    }
    // Neither can be looked at again: one file, as the numbers say.
    const bool uno = h[0] == INVALID_HANDLE_VALUE || h[1] == INVALID_HANDLE_VALUE
        || pc::stessi(h[0], h[1], nomi[0], nomi[1]);
    for (int i = 0; i < 2; ++i)
        if (aperti[i])
            CloseHandle(h[i]);
    return uno;
}

// Only a read-only file refuses to be written; what the folder's ACL
// allows shows when the file is opened.
bool scrivibile(const char *nome)
{
    const DWORD attributi = GetFileAttributesW(largo(nome).c_str());
    if (attributi == INVALID_FILE_ATTRIBUTES)
        return fallito(GetLastError());
    if ((attributi & FILE_ATTRIBUTE_READONLY) != 0 && (attributi & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

// No name is taken for a symbolic link.
long long leggicollegamento(const char *, char *, std::size_t)
{
    errno = EINVAL;
    return -1;
}

// The whole name of the file a name reaches, every link and junction
// followed, as the system's handle to it knows it; the parts separated by
// '/', which Windows takes as '\', so that the folder is found as on POSIX
// systems.
bool nomevero(const char *nome, std::string &vero)
{
    const std::wstring w = largo(nome);
    const HANDLE h = per_guardare(w);
    if (h == INVALID_HANDLE_VALUE)
        return fallito(GetLastError());
    std::wstring tutto(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, tutto.data(), static_cast<DWORD>(tutto.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            // A volume with no drive letter: the name made whole is the
            // best there is, links in it left as they are.
            const DWORD m = GetFullPathNameW(w.c_str(), static_cast<DWORD>(tutto.size()), tutto.data(), nullptr);
            if (m == 0) {
                const DWORD err = GetLastError();
                CloseHandle(h);
                return fallito(err);
            }
            if (m >= tutto.size()) {
                tutto.resize(m);
                continue;
            }
            tutto.resize(m);
            break;
        }
        if (n < tutto.size()) {
            tutto.resize(n);
            break;
        }
        tutto.resize(n + 1);
    }
    CloseHandle(h);
    if (tutto.starts_with(L"\\\\?\\UNC\\"))
        tutto = L"\\\\" + tutto.substr(8);
    else if (tutto.starts_with(L"\\\\?\\"))
        tutto = tutto.substr(4);
    for (wchar_t &c : tutto)
        if (c == L'\\')
            c = L'/';
    vero = pc::riga::in_utf8(std::u16string(tutto.begin(), tutto.end()));
    return true;
}

// As POSIX's: an existing file under the new name is replaced in one step,
// and the change is on the disk when the call returns.
bool rinomina(const char *vecchio, const char *nuovo)
{
    return MoveFileExW(largo(vecchio).c_str(), largo(nuovo).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0
        || fallito(GetLastError());
}

bool cancella(const char *nome) { return _wunlink(largo(nome).c_str()) == 0; }

// A Windows name also ends its folder with a backslash, and its drive
// with ':'.
std::string::size_type finecartella(const std::string &nome) { return nome.find_last_of("/\\:"); }

// NTFS, FAT32 with long names and exFAT all take names of 255 characters.
long nomemassimo(const char *) { return 255; }

// The trailing XXXXXX become letters and digits until a name is free.
// Deleting the file is allowed while it is open, for the signal that must
// take it away; and no program started later inherits it.
int provvisorio(std::string &modello)
{
    const std::size_t n = modello.size();
    if (n < 6 || modello.compare(n - 6, 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static constexpr char cifre[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned long long seme = 0;
    if (seme == 0)
        seme = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
    const std::lock_guard<std::recursive_mutex> chiuso(custode);
    for (int prova = 0; prova < 1000; ++prova) {
        unsigned long long x = seme = seme * 6364136223846793005ULL + 1442695040888963407ULL;
        for (std::size_t i = n - 6; i < n; ++i, x /= 62)
            modello[i] = cifre[(x >> 11) % 62];
        const std::wstring w = largo(modello.c_str());
        const HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
                continue;
            errno = errno_di(err);
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
        if (fd < 0) {
            DeleteFileW(w.c_str());
            CloseHandle(h);
            errno = EMFILE;
            return -1;
        }
        for (std::wstring &nome : provvisori_segnali) {
            if (nome.empty()) {
                nome = w;
                break;
            }
        }
        for (const int sig : segnali_fatali)
            if (signal(sig, via_il_provvisorio) == SIG_IGN)
                signal(sig, SIG_IGN);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void lasciaprovvisorio(const std::string &nome)
{
    const std::wstring w = largo(nome.c_str());
    const std::lock_guard<std::recursive_mutex> chiuso(custode);
    for (std::wstring &n : provvisori_segnali)
        if (n == w)
            n.clear();
}

void lasciaprovvisorio()
{
    const std::lock_guard<std::recursive_mutex> chiuso(custode);
    for (std::wstring &n : provvisori_segnali)
        n.clear();
}

void trattienisegnali() { custode.lock(); }

void lasciasegnali() { custode.unlock(); }

}  // namespace codice::sistema
