// The POSIX calls of quorvex-codice on the C runtime and Win32
// (quorvex_posix.h).  This file sees the runtime's own names.

#include <windows.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>

#include "../riga.h"

#undef open
#undef unlink
#undef pread
#undef ftruncate
#undef fstat
#undef stat

namespace {
std::wstring largo(const char *nome)
{
    const std::u16string n = pc::riga::da_utf8(nome);
    return std::wstring(n.begin(), n.end());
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
    return _wopen(largo(nome).c_str(), flag | _O_BINARY,
                  (permessi & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD);
}

int quorvex_unlink(const char *nome) { return _wunlink(largo(nome).c_str()); }

int quorvex_fstat(int fd, struct quorvex_stat *st)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    *st = quorvex_stat{};
    const DWORD tipo = GetFileType(h);
    if (tipo != FILE_TYPE_DISK) {
        // A pipe or a console: no file index; the handle itself is the
        // identity, which no disk file shares.
        st->st_dev = ~0ULL;
        st->st_ino = reinterpret_cast<unsigned long long>(h);
        st->st_mode = tipo == FILE_TYPE_PIPE ? _S_IFIFO : _S_IFCHR;
        return 0;
    }
    // FILE_ID_INFO first: Wine gives it for the standard handles it
    // inherits, which GetFileInformationByHandle refuses.
    FILE_STANDARD_INFO misura{};
    if (GetFileInformationByHandleEx(h, FileStandardInfo, &misura, sizeof misura) == 0) {
        errno = EIO;
        return -1;
    }
    st->st_mode = misura.Directory ? _S_IFDIR : _S_IFREG;
    st->st_size = misura.EndOfFile.QuadPart;
    FILE_ID_INFO id{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id) != 0) {
        unsigned long long basso = 0, alto = 0;
        static_assert(sizeof id.FileId.Identifier == 16);
        std::memcpy(&basso, id.FileId.Identifier, 8);
        std::memcpy(&alto, id.FileId.Identifier + 8, 8);
        st->st_dev = id.VolumeSerialNumber;
        st->st_ino = basso ^ alto;
        // Wine gives no serial number for the standard handles it inherits
        // from a Unix shell; such a file is on the drive of the current
        // folder (Z:, where Wine puts the whole Unix tree).
        if (st->st_dev == 0) {
            const HANDLE qui = CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            FILE_ID_INFO cartella{};
            if (qui != INVALID_HANDLE_VALUE
                && GetFileInformationByHandleEx(qui, FileIdInfo, &cartella, sizeof cartella) != 0)
                st->st_dev = cartella.VolumeSerialNumber;
            if (qui != INVALID_HANDLE_VALUE)
                CloseHandle(qui);
        }
    } else if (GetFileInformationByHandle(h, &info) != 0) {
        st->st_dev = info.dwVolumeSerialNumber;
        st->st_ino = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    } else {
        errno = EIO;
        return -1;
    }
    return 0;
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

}  // extern "C"
