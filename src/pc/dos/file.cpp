// Files through DOS handles, and the directory search.  One DOS read or
// write moves at most 65,535 bytes, so longer ones go in pieces; standard
// output and standard error are text streams, whose line feeds DOS wants
// as carriage return and line feed.  Handles 1 and 2 are always those two
// streams: when the program was started with them closed, the start-up
// has put NUL in their place (dos_standard), so no file gets them.

#include "pc.h"
#include "registri.h"

namespace {

constexpr unsigned pezzo_massimo = 0xFFFF;

// The attribute bits that make a directory entry no ordinary file.
constexpr unsigned char attributi_esclusi = 0x02 | 0x04 | 0x08 | 0x10 | 0x40;

// The disk transfer area of findfirst: ours, so that the default one at
// PSP:0080h, where the command line was, is left alone.
struct Dta {
    unsigned char riservato[21];
    unsigned char attributo;
    unsigned char ora[2];
    unsigned char data[2];
    unsigned char dimensione[4];  // little-endian, 32 bits
    char nome[13];
};
static_assert(sizeof(Dta) == 43, "the DTA is 43 bytes");
Dta dta;

int esito(const dos::Registri &r) { return r.portatore() ? r.ax : 0; }

// Writes all n bytes as they are; a short count with no error means a
// full disk.  A write of 0 bytes would cut the file there, so none is made.
int scrivitutto(int handle, const unsigned char *p, unsigned n)
{
    while (n > 0) {
        const unsigned pezzo = n < pezzo_massimo ? n : pezzo_massimo;
        dos::Registri r;
        r.ax = 0x4000;
        r.bx = static_cast<unsigned short>(handle);
        r.cx = static_cast<unsigned short>(pezzo);
        r.dx = dos::vicino(p);
        dos::dos_int21(&r);
        if (r.portatore())
            return r.ax;
        if (r.ax != pezzo)
            return DOS_DISCO_PIENO;
        p += pezzo;
        n -= pezzo;
    }
    return 0;
}

int nomevero(const char *nome, char *vero)
{
    dos::Registri r;
    r.ax = 0x6000;
    r.si = dos::vicino(nome);
    r.di = dos::vicino(vero);
    dos::dos_int21(&r);
    return esito(r);
}

// The DOS version, major number, from int 21h AH=30h.
int versione_dos(void)
{
    static int versione = -1;
    if (versione < 0) {
        dos::Registri r;
        r.ax = 0x3000;
        dos::dos_int21(&r);
        versione = r.ax & 0xff;
    }
    return versione;
}

// Opens or creates through int 21h AX=6C00h, DOS 4 and later, with BX bit
// 12, the extended size: on DOS 7.1 and FAT32 a file may then hold up to
// 4 GiB - 1 bytes, where 3Dh and 3Ch stop it at 2 GiB.  `accesso` is the
// access mode of BX, `azione` what DX says to do with a file that is there
// (01h open it, 02h empty it) or not (10h create it).  A DOS before 4, or
// one that says the call or the flag is unknown to it (1, invalid function;
// 0Ch, invalid access), is asked with `vecchia` (3Dh or 3Ch) instead.
int apri(const char *nome, unsigned short accesso, unsigned short azione, unsigned short vecchia,
         int *handle)
{
    constexpr unsigned short dimensione_estesa = 0x1000;
    dos::Registri r;
    if (versione_dos() >= 4) {
        r.ax = 0x6C00;
        r.bx = static_cast<unsigned short>(dimensione_estesa | accesso);
        r.cx = 0;
        r.dx = azione;
        r.si = dos::vicino(nome);
        dos::dos_int21(&r);
        if (!r.portatore()) {
            *handle = r.ax;
            return 0;
        }
        if (r.ax != DOS_FUNZIONE_SCONOSCIUTA && r.ax != DOS_ACCESSO_SCONOSCIUTO)
            return r.ax;
    }
    r = dos::Registri{};
    r.ax = static_cast<unsigned short>(vecchia | (vecchia == 0x3D00 ? accesso : 0));
    r.cx = 0;
    r.dx = dos::vicino(nome);
    dos::dos_int21(&r);
    if (r.portatore())
        return r.ax;
    *handle = r.ax;
    return 0;
}

}  // namespace

// Called by the start-up before anything is opened.  A program may be
// started with standard input, output or error closed; DOS would then give
// that number to the next file opened, and whatever the program means for
// standard output (the closing line feeds, with their line ends changed)
// would go into the file.  Each one closed (IOCTL 4400h: invalid handle) is
// given NUL, which takes the lowest free number, its own.
extern "C" void dos_standard(void)
{
    static const char nul[] = "NUL";
    for (unsigned short h = 0; h <= 2; ++h) {
        dos::Registri r;
        r.ax = 0x4400;
        r.bx = h;
        dos::dos_int21(&r);
        if (!r.portatore())
            continue;
        r = dos::Registri{};
        r.ax = 0x3D02;
        r.dx = dos::vicino(nul);
        dos::dos_int21(&r);
    }
}

int findfirst(const char *pathname, struct ffblk *ffblk, int attrib)
{
    dos::Registri r;
    r.ax = 0x1A00;
    r.dx = dos::vicino(&dta);
    dos::dos_int21(&r);
    r = dos::Registri{};
    r.ax = 0x4E00;
    r.cx = static_cast<unsigned short>(attrib);
    r.dx = dos::vicino(pathname);
    dos::dos_int21(&r);
    // Attribute 0 asks for ordinary files, but a device name answers any
    // search; read-only and archived files are ordinary.
    if (r.portatore() || (dta.attributo & attributi_esclusi) != 0)
        return -1;
    ffblk->ff_attrib = dta.attributo;
    ffblk->ff_fsize = dta.dimensione[0] | dta.dimensione[1] << 8 | dta.dimensione[2] << 16
        | static_cast<unsigned long long>(dta.dimensione[3]) << 24;
    return 0;
}

int dos_open(const char *nome, int *handle)
{
    return apri(nome, 0x00, 0x01, 0x3D00, handle);
}

// A name with a wildcard names no one file: a DOS asked to create it may
// make a file that no command can name again (DOSBox keeps the * in the
// name).  A read-only file is not emptied, nor is a folder made a file:
// DOS itself refuses both, but not every DOS does (DOSBox, on a disk
// image, empties the file, and beside the folder adds a file of the same
// name, which CHKDSK then finds a damaged directory), so the attributes
// are asked first.
int dos_creat(const char *nome, int *handle)
{
    constexpr unsigned sola_lettura = 0x01, cartella = 0x10;
    for (const char *c = nome; *c != 0; ++c)
        if (*c == '*' || *c == '?')
            return DOS_PERCORSO_SCONOSCIUTO;
    dos::Registri r;
    r.ax = 0x4300;
    r.dx = dos::vicino(nome);
    dos::dos_int21(&r);
    if (!r.portatore() && (r.cx & (sola_lettura | cartella)) != 0)
        return DOS_ACCESSO_NEGATO;
    return apri(nome, 0x02, 0x12, 0x3C00, handle);
}

// Fills the buffer while DOS gives whole pieces; a short piece is the end
// of a file, or a line from a device, and waiting for more would block.
int dos_read(int handle, void *buf, unsigned n, unsigned *letti)
{
    unsigned char *p = static_cast<unsigned char *>(buf);
    *letti = 0;
    while (n > 0) {
        const unsigned pezzo = n < pezzo_massimo ? n : pezzo_massimo;
        dos::Registri r;
        r.ax = 0x3F00;
        r.bx = static_cast<unsigned short>(handle);
        r.cx = static_cast<unsigned short>(pezzo);
        r.dx = dos::vicino(p);
        dos::dos_int21(&r);
        if (r.portatore())
            return *letti > 0 ? 0 : r.ax;
        *letti += r.ax;
        if (r.ax < pezzo)
            break;
        p += pezzo;
        n -= pezzo;
    }
    return 0;
}

int dos_write(int handle, const void *buf, unsigned n)
{
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    if (handle != DOS_STDOUT && handle != DOS_STDERR)
        return scrivitutto(handle, p, n);
    static const unsigned char a_capo[2] = {'\r', '\n'};
    unsigned inizio = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] != '\n')
            continue;
        if (const int e = scrivitutto(handle, p + inizio, i - inizio); e != 0)
            return e;
        if (const int e = scrivitutto(handle, a_capo, 2); e != 0)
            return e;
        inizio = i + 1;
    }
    return scrivitutto(handle, p + inizio, n - inizio);
}

// DOS writes its buffers out on closing, and says so when it cannot.
int dos_close(int handle)
{
    dos::Registri r;
    r.ax = 0x3E00;
    r.bx = static_cast<unsigned short>(handle);
    dos::dos_int21(&r);
    return esito(r);
}

// TRUENAME gives the full, upper-case name with drive and folders, so two
// spellings of one file compare equal.  It does not look at the disk, so
// the first name is also asked for its attributes, which only an existing
// entry has.
int dos_stessofile(const char *primo, const char *secondo)
{
    static char vero1[128], vero2[128];
    if (nomevero(primo, vero1) != 0 || nomevero(secondo, vero2) != 0)
        return 0;
    for (int i = 0; vero1[i] == vero2[i]; ++i) {
        if (vero1[i] != 0)
            continue;
        dos::Registri r;
        r.ax = 0x4300;
        r.dx = dos::vicino(primo);
        dos::dos_int21(&r);
        return !r.portatore() && (r.cx & 0x10) == 0;
    }
    return 0;
}
