// DOS file handles and the directory search on Win32 file handles.  Names
// are UTF-8 (the entry point made them so from the UTF-16 command line)
// and reach CreateFileW as UTF-16; sizes and positions are 64-bit.  Every
// write is completed or reported: on a full disk WriteFile may succeed
// having written less than it was given.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "interno.h"
#include "pc.h"
#include "riga.h"

namespace {

// Codes with bit 29 set are the application's own, never the system's.
constexpr DWORD una_cartella = 0x20000001;     // a folder where a file was asked for
constexpr DWORD quota_esaurita = 1295;         // ERROR_DISK_QUOTA_EXCEEDED

// The Win32 error of the last call that failed, for dos_causa; 0 when
// the system had nothing to say (a write that moved no byte).
DWORD ultimo_errore = 0;

int codice_dos(DWORD err)
{
    ultimo_errore = err;
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE: return DOS_NON_TROVATO;
    case una_cartella:
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return DOS_ACCESSO_NEGATO;
    default: return DOS_ERRORE_GENERICO;
    }
}

// The program's handles: 1 and 2 are standard output and error, the
// others index this table.
constexpr int massimi = 32;
HANDLE aperti[massimi];

HANDLE di(int handle)
{
    if (handle == DOS_STDOUT)
        return GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == DOS_STDERR)
        return GetStdHandle(STD_ERROR_HANDLE);
    if (handle < 3 || handle >= massimi || aperti[handle] == nullptr)
        return INVALID_HANDLE_VALUE;
    return aperti[handle];
}

int registra(HANDLE h, int *handle)
{
    for (int i = 3; i < massimi; ++i) {
        if (aperti[i] == nullptr) {
            aperti[i] = h;
            *handle = i;
            return 0;
        }
    }
    CloseHandle(h);
    return DOS_TROPPI_FILE;
}

std::wstring nome_w(const char *nome)
{
    const std::u16string n = pc::riga::da_utf8(nome);
    return std::wstring(n.begin(), n.end());
}

// A handle on the name that reads nothing: it tells what the file is.
HANDLE per_guardare(const char *nome)
{
    return CreateFileW(nome_w(nome).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The file's identity and attributes.
bool informazioni(const char *nome, BY_HANDLE_FILE_INFORMATION *info, bool *disco)
{
    const HANDLE h = per_guardare(nome);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    *disco = GetFileType(h) == FILE_TYPE_DISK;
    const bool fatto = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return fatto;
}

// Wine's own ntdll names its version; Windows' does not.
bool sotto_wine()
{
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// Two files that give the same volume serial number and file index may
// still be two where the serial number tells no file system from another:
// a volume that gives 0, and every drive under Wine, which gives one serial
// to all that lies under a drive letter (all of the Unix tree under Z:)
// and takes the Unix inode for the index, so that the first files of two
// tmpfs look alike.  Their final paths cannot settle it, since a hard link
// or a folder mounted twice reaches one file by two paths.  A lock can:
// the system (Windows, or Wine's server) keeps byte-range locks per file,
// and a lock taken through one handle stops the same lock through the
// other only when both reach one file.  The byte locked lies far past any
// file's end, where nothing is ever read or written, and is let go at
// once.  True only when both locks were granted: whatever else happens
// (a handle that may not lock, as Wine's standard handles inherited from
// a Unix shell, a file system without locks, someone else's lock there)
// leaves them the same file, as the numbers say.
bool due_per_i_lucchetti(HANDLE a, HANDLE b)
{
    constexpr DWORD lontano_basso = 0xFFFFFFF0, lontano_alto = 0x7FFFFFFF;
    constexpr DWORD modo = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    OVERLAPPED primo{}, secondo{};
    primo.Offset = secondo.Offset = lontano_basso;
    primo.OffsetHigh = secondo.OffsetHigh = lontano_alto;
    if (LockFileEx(a, modo, 0, 1, 0, &primo) == 0)
        return false;
    const bool due = LockFileEx(b, modo, 0, 1, 0, &secondo) != 0;
    if (due)
        UnlockFileEx(b, 0, 1, 0, &secondo);
    UnlockFileEx(a, 0, 1, 0, &primo);
    return due;
}

// Both handles reach one and the same file or pipe.  A handle that only
// looks at its file comes with the file's name, so that the file can be
// opened again for the lock.
bool stesso(HANDLE a, HANDLE b, const std::wstring &nome_a = {}, const std::wstring &nome_b = {})
{
    pc::Identita x{}, y{};
    if (!pc::identita(a, x) || !pc::identita(b, y))
        return false;
    if (x.tipo != y.tipo || (x.tipo != FILE_TYPE_DISK && x.tipo != FILE_TYPE_PIPE))
        return false;
    if (x.volume != y.volume || x.indice != y.indice)
        return false;
    if (x.tipo != FILE_TYPE_DISK || (x.volume != 0 && !sotto_wine()))
        return true;
    // Opened to be read, or else written, for the lock: a handle that
    // only looks at a file may not lock it.
    const auto per_il_lucchetto = [](HANDLE h, const std::wstring &nome) {
        if (nome.empty())
            return h;
        for (const DWORD accesso : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
            const HANDLE aperto = CreateFileW(nome.c_str(), accesso,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
            if (aperto != INVALID_HANDLE_VALUE)
                return aperto;
        }
        return h;
    };
    const HANDLE la = per_il_lucchetto(a, nome_a), lb = per_il_lucchetto(b, nome_b);
    // The handles opened for the lock must still be the files looked at:
    // a name may have been given to another file meanwhile.
    pc::Identita xa{}, yb{};
    const bool gli_stessi = (la == a || (pc::identita(la, xa) && xa.indice == x.indice))
        && (lb == b || (pc::identita(lb, yb) && yb.indice == y.indice));
    const bool due = gli_stessi && due_per_i_lucchetti(la, lb);
    if (la != a)
        CloseHandle(la);
    if (lb != b)
        CloseHandle(lb);
    return !due;
}

// Writes all n bytes at the handle's position.
int scrivi_tutto(HANDLE h, const char *p, DWORD n)
{
    while (n > 0) {
        DWORD scritti = 0;
        if (WriteFile(h, p, n, &scritti, nullptr) == 0)
            return codice_dos(GetLastError());
        if (scritti == 0) {
            ultimo_errore = 0;  // the disk is full, but the system does not say so
            return DOS_ERRORE_GENERICO;
        }
        p += scritti;
        n -= scritti;
    }
    return 0;
}

// Standard output, when it is the file of this name, opened by whoever
// started the program and shared with no other writer (cmd's "> out.dat"):
// a handle of its own on it, the file emptied, as creating it would.
HANDLE uscita_standard_su(const std::wstring &nome)
{
    const HANDLE uscita = GetStdHandle(STD_OUTPUT_HANDLE);
    if (uscita == INVALID_HANDLE_VALUE || uscita == nullptr || GetFileType(uscita) != FILE_TYPE_DISK)
        return INVALID_HANDLE_VALUE;
    const HANDLE qui = CreateFileW(nome.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (qui == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    const bool uno = stesso(qui, uscita, nome);
    CloseHandle(qui);
    HANDLE copia = INVALID_HANDLE_VALUE;
    if (!uno
        || DuplicateHandle(GetCurrentProcess(), uscita, GetCurrentProcess(), &copia, 0, FALSE,
                           DUPLICATE_SAME_ACCESS) == 0)
        return INVALID_HANDLE_VALUE;
    if (SetFilePointerEx(copia, LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(copia) == 0) {
        CloseHandle(copia);
        return INVALID_HANDLE_VALUE;
    }
    return copia;
}

}  // namespace

// The name is taken as it is: no wildcard is expanded, and a folder, a
// device (NUL, CON, COM1...) or a hidden or system file is not an
// ordinary file, as DOS's search with attribute 0 finds none of them.
// The attributes are the file's own: Wine's listings also show a name
// that begins with a dot as hidden, a file's handle does not.
int findfirst(const char *pathname, struct ffblk *ffblk, int attrib)
{
    BY_HANDLE_FILE_INFORMATION info{};
    bool disco = false;
    constexpr DWORD non_ordinario = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attrib != FA_NORMALE || !informazioni(pathname, &info, &disco) || !disco
        || (info.dwFileAttributes & non_ordinario) != 0)
        return -1;
    ffblk->ff_attrib = 0;
    ffblk->ff_fsize = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return 0;
}

// Others may read and write the input meanwhile, as on Linux; a folder is
// refused as DOS refuses it.
int dos_open(const char *nome, int *handle)
{
    const HANDLE h = CreateFileW(nome_w(nome).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return codice_dos(GetLastError());
    return registra(h, handle);
}

int dos_creat(const char *nome, int *handle)
{
    const std::wstring w = nome_w(nome);
    // A read-only file is not replaced, whoever runs the program: Windows
    // refuses it, but Wine lets its Unix root through.
    const DWORD prima = GetFileAttributesW(w.c_str());
    if (prima != INVALID_FILE_ATTRIBUTES && (prima & FILE_ATTRIBUTE_READONLY) != 0
        && (prima & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return codice_dos(ERROR_ACCESS_DENIED);
    const HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
        if (const HANDLE uscita = uscita_standard_su(w); uscita != INVALID_HANDLE_VALUE)
            return registra(uscita, handle);
        SetLastError(ERROR_SHARING_VIOLATION);
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // Windows refuses a folder as it refuses a file it may not write;
        // the cause told is the one that holds.
        const DWORD attributi = GetFileAttributesW(w.c_str());
        const bool cartella = err == ERROR_ACCESS_DENIED && attributi != INVALID_FILE_ATTRIBUTES
            && (attributi & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return codice_dos(cartella ? una_cartella : err);
    }
    // Whatever failed before has nothing to say about this file.
    ultimo_errore = 0;
    return registra(h, handle);
}

int dos_read(int handle, void *buf, unsigned n, unsigned *letti)
{
    DWORD presi = 0;
    *letti = 0;
    if (ReadFile(di(handle), buf, n, &presi, nullptr) == 0) {
        const DWORD err = GetLastError();
        // A pipe whose writer has gone is at its end.
        if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF)
            return 0;
        return err == ERROR_INVALID_HANDLE ? DOS_HANDLE_ERRATO : codice_dos(err);
    }
    *letti = presi;
    return 0;
}

int dos_write(int handle, const void *buf, unsigned n)
{
    // Text on standard output or error lands after the page drawn so far.
    if (handle == DOS_STDOUT || handle == DOS_STDERR)
        pc::console::scarica();
    return scrivi_tutto(di(handle), static_cast<const char *>(buf), n);
}

// FlushFileBuffers is not asked for: Windows reports a full disk at the
// write itself, and a flush of every output would cost the whole file's
// trip to the disk.
int dos_close(int handle)
{
    if (handle < 3 || handle >= massimi || aperti[handle] == nullptr)
        return DOS_HANDLE_ERRATO;
    const HANDLE h = aperti[handle];
    aperti[handle] = nullptr;
    return CloseHandle(h) != 0 ? 0 : codice_dos(GetLastError());
}

// One file is one volume serial number and one file index, whatever name
// or hard link reaches it (with the serial 0, see stesso).
int dos_stessofile(const char *primo, const char *secondo)
{
    const HANDLE a = per_guardare(primo);
    if (a == INVALID_HANDLE_VALUE)
        return 0;
    const HANDLE b = per_guardare(secondo);
    if (b == INVALID_HANDLE_VALUE) {
        CloseHandle(a);
        return 0;
    }
    const bool uno = stesso(a, b, nome_w(primo), nome_w(secondo));
    CloseHandle(a);
    CloseHandle(b);
    return uno;
}

bool pc::stessi(void *a, void *b, const std::wstring &nome_a, const std::wstring &nome_b)
{
    return stesso(static_cast<HANDLE>(a), static_cast<HANDLE>(b), nome_a, nome_b);
}

bool pc::identita(void *handle, Identita &id)
{
    const HANDLE h = static_cast<HANDLE>(handle);
    id = Identita{};
    id.tipo = static_cast<int>(GetFileType(h));
    if (id.tipo != FILE_TYPE_DISK && id.tipo != FILE_TYPE_PIPE)
        return true;
    if (id.tipo == FILE_TYPE_DISK) {
        FILE_STANDARD_INFO misura{};
        if (GetFileInformationByHandleEx(h, FileStandardInfo, &misura, sizeof misura) == 0)
            return false;
        id.cartella = misura.Directory != 0;
        id.dimensione = misura.EndOfFile.QuadPart;
    }
    // FILE_ID_INFO first: Wine gives it for the standard handles it
    // inherits, which GetFileInformationByHandle refuses, and for pipes.
    FILE_ID_INFO fid{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandleEx(h, FileIdInfo, &fid, sizeof fid) != 0) {
        unsigned long long basso = 0, alto = 0;
        static_assert(sizeof fid.FileId.Identifier == 16);
        std::memcpy(&basso, fid.FileId.Identifier, 8);
        std::memcpy(&alto, fid.FileId.Identifier + 8, 8);
        id.volume = fid.VolumeSerialNumber;
        id.indice = basso ^ alto;
        // Wine gives no serial number for the standard handles it inherits
        // from a Unix shell; such a file is on the drive of the current
        // folder (Z:, where Wine puts the whole Unix tree).
        if (id.volume == 0 && id.tipo == FILE_TYPE_DISK) {
            const HANDLE qui = CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            FILE_ID_INFO cartella{};
            if (qui != INVALID_HANDLE_VALUE
                && GetFileInformationByHandleEx(qui, FileIdInfo, &cartella, sizeof cartella) != 0)
                id.volume = cartella.VolumeSerialNumber;
            if (qui != INVALID_HANDLE_VALUE)
                CloseHandle(qui);
        }
    } else if (id.tipo == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0) {
        id.volume = info.dwVolumeSerialNumber;
        id.indice = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    } else if (id.tipo == FILE_TYPE_DISK) {
        return false;
    }
    // A pipe Windows names no index for is one nobody can tell.
    return id.tipo == FILE_TYPE_DISK || id.indice != 0;
}

// A pipe or a device has no size; a pipe's is 0, as on POSIX systems.
int dos_lunghezza(int handle, long long *lunghezza)
{
    const HANDLE h = di(handle);
    const DWORD tipo = GetFileType(h);
    if (tipo == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
        return codice_dos(GetLastError());
    if (tipo != FILE_TYPE_DISK) {
        *lunghezza = 0;
        return 0;
    }
    LARGE_INTEGER n{};
    if (GetFileSizeEx(h, &n) == 0)
        return codice_dos(GetLastError());
    *lunghezza = n.QuadPart;
    return 0;
}

// Files by volume serial number and file index (with the serial 0, see
// stesso); pipes by the index Wine gives them (Windows gives none: never
// the same, as far as it can tell); a console is never taken for a file.
int dos_stessoflusso(int primo, int secondo) { return stesso(di(primo), di(secondo)); }

// The same words as the Linux layer's where the meaning is the same.
const char *dos_causa(void)
{
    switch (ultimo_errore) {
    case 0: return nullptr;
    case una_cartella: return "e' una cartella";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "spazio esaurito";
    case quota_esaurita: return "quota del disco esaurita";
    case ERROR_FILE_TOO_LARGE: return "file troppo grande";
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_REMOVED: return "errore del dispositivo";
    case ERROR_ACCESS_DENIED: return "permesso negato";
    case ERROR_WRITE_PROTECT: return "disco in sola lettura";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "una cartella del percorso non esiste";
    case ERROR_INVALID_DRIVE: return "l'unita' non esiste";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return "nome non valido";
    case ERROR_FILENAME_EXCED_RANGE: return "nome troppo lungo";
    case ERROR_CANT_RESOLVE_FILENAME: return "troppi collegamenti simbolici";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "file in uso";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "chi leggeva ha chiuso";
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR: return "la rete non risponde";
    default: {
        static char testo[32];
        std::snprintf(testo, sizeof testo, "errore di sistema %lu", static_cast<unsigned long>(ultimo_errore));
        return testo;
    }
    }
}
