// The copy with corrections, on Linux.  Only the input's data extents are
// moved (SEEK_DATA, SEEK_HOLE): its holes become holes of the output, and a
// correction inside one is the only byte written there.  Each extent goes
// the cheapest way the two files allow:
//
//  - shared with the input (FICLONERANGE), where the file system shares
//    blocks between files; each corrected block is then written whole and
//    aligned, read from the input, so that it alone stops being shared and
//    the file system copies no old block to change one byte of it;
//  - where corrections are few, copy_file_range (page cache to page
//    cache, as cp does), each correction then written with pwrite;
//  - where they are many, read, corrected and written, 128 KiB at a time.
//    A mapping of the input written out with pwritev would copy the bytes
//    once instead of twice, but the copy from freshly mapped pages costs
//    more here than two copies through one small buffer that stays in the
//    TLB, and a mapping big enough to pay would cost its size in memory.
//
// The signals that end a run from outside (Ctrl-C, a kill, a lost
// terminal), and the file-size limit's, wait while a call moves its
// stretch, since the bytes are moved first and corrected after: the run
// then ends between stretches, with the output a prefix of the corrected
// file, as after Escape.  (Past the limit a write fails with EFBIG while
// SIGXFSZ waits.)
//
// A way the system refuses (another file system, a file that cannot be
// shared) is not asked for again for the same two files.  An input that
// ends before the stretch does ends the copy where a byte-at-a-time read
// would have found its end.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "emul.h"
#include "interno.h"
#include "pc.h"

namespace {

constexpr int rifiutato = -1;  // this way will not do: the next one, from where it stopped
constexpr int non_qui = -2;    // not for this extent: the next way, asking again next time

int codice_scrittura(int err)
{
    pc::causa_di_sistema(err);
    switch (err) {
    case ENOSPC:
    case EDQUOT: return DOS_DISCO_PIENO;
    case EACCES:
    case EPERM:
    case EROFS: return DOS_ACCESSO_NEGATO;
    default: return DOS_ERRORE_GENERICO;
    }
}

unsigned vie_ammesse = pc::emul::tutte_le_vie;

// The two files of the last call, and the ways they refused.
struct Coppia {
    dev_t di = 0, du = 0;
    ino_t ii = 0, iu = 0;
    unsigned rifiutate = 0;
    long blocco = 0;  // the output file system's block, for sharing
    // The input's data extent the last SEEK_DATA and SEEK_HOLE found: a
    // stretch inside it asks no more.  On tmpfs each SEEK_HOLE walks the
    // pages up to the hole, all the rest of a file that has none.
    long long dati = 0, buco = 0;
};
Coppia coppia;

// One call's stretch: where the toppe are, and how far the output got.
struct Lavoro {
    int da, a;
    long long base;
    const toppa *toppe;
    unsigned quante;
    unsigned prossima = 0;   // the first toppa not yet written
    bool finito = false;     // the input ended at `fine_ingresso`
    long long fine_ingresso = 0;

    long long dove(unsigned i) const { return base + toppe[i].scarto; }
    bool ammessa(unsigned via) const { return (vie_ammesse & via) && !(coppia.rifiutate & via); }
};

int scrivi_a(int fd, const void *buf, std::size_t n, long long off)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        const ssize_t w = pwrite(fd, p, n, off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? codice_scrittura(errno) : DOS_ERRORE_GENERICO;
        p += w;
        off += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

// Reads up to n bytes, fewer only at the end of the file.
int leggi_a(int fd, void *buf, std::size_t n, long long off, std::size_t *letti)
{
    char *p = static_cast<char *>(buf);
    *letti = 0;
    while (*letti < n) {
        const ssize_t r = pread(fd, p + *letti, n - *letti, off + static_cast<long long>(*letti));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return DOS_ERRORE_LETTURA;
        if (r == 0)
            break;
        *letti += static_cast<std::size_t>(r);
    }
    return 0;
}

// The toppe before offset `fino` put into a buffer that holds the input
// from offset `inizio`.
void applica(Lavoro &l, unsigned char *buf, long long inizio, long long fino)
{
    for (; l.prossima < l.quante && l.dove(l.prossima) < fino; ++l.prossima)
        buf[l.dove(l.prossima) - inizio] = l.toppe[l.prossima].valore;
}

void fine_dell_ingresso(Lavoro &l, long long dove)
{
    l.finito = true;
    l.fine_ingresso = dove;
}

// ---- Read, corrected and written ----------------------------------------

int a_pezzi(Lavoro &l, long long x, long long q)
{
    // Pieces aligned to the buffer's size, so that no write begins or ends
    // inside a page except at the ends of the stretch.
    static unsigned char buf[128 * 1024];
    constexpr long long misura = sizeof buf;
    while (x < q) {
        const std::size_t m = static_cast<std::size_t>(std::min(q, (x / misura + 1) * misura) - x);
        std::size_t letti = 0;
        if (leggi_a(l.da, buf, m, x, &letti) != 0)
            return DOS_ERRORE_LETTURA;
        applica(l, buf, x, x + static_cast<long long>(letti));
        if (letti > 0)
            if (const int e = scrivi_a(l.a, buf, letti, x); e != 0)
                return e;
        x += static_cast<long long>(letti);
        if (letti < m) {
            fine_dell_ingresso(l, x);
            return 0;
        }
    }
    return 0;
}

// ---- The toppe alone, in a hole of the input -----------------------------

int nel_buco(Lavoro &l, long long q)
{
    for (; l.prossima < l.quante && l.dove(l.prossima) < q; ++l.prossima)
        if (const int e = scrivi_a(l.a, &l.toppe[l.prossima].valore, 1, l.dove(l.prossima)); e != 0)
            return e;
    return 0;
}

// ---- copy_file_range, then each toppa ------------------------------------

int dal_kernel(Lavoro &l, long long &x, long long q)
{
    const long long inizio = x;
    while (x < q) {
        loff_t di = x, du = x;
        const ssize_t r = copy_file_range(l.da, &di, l.a, &du, static_cast<std::size_t>(std::min<long long>(q - x, 1 << 30)), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            if (x > inizio)
                break;  // what was copied gets its toppe; the rest goes another way
            return rifiutato;
        }
        if (r == 0) {
            fine_dell_ingresso(l, x);
            break;
        }
        x += r;
    }
    for (; l.prossima < l.quante && l.dove(l.prossima) < x; ++l.prossima)
        if (const int e = scrivi_a(l.a, &l.toppe[l.prossima].valore, 1, l.dove(l.prossima)); e != 0)
            return e;
    return x < q && !l.finito ? rifiutato : 0;
}

// ---- Shared with the input ------------------------------------------------

// The aligned part of [x, q) shared, then each corrected block written
// whole; the unaligned ends are read and written.
int condiviso(Lavoro &l, long long &x, long long q, long long dimensione)
{
    static unsigned char blocco[64 * 1024];
    const long long b = coppia.blocco;
    const long long dentro = (x + b - 1) / b * b;
    const long long fuori = q == dimensione ? q : q / b * b;
    if (dentro >= fuori || b > static_cast<long long>(sizeof blocco))
        return non_qui;
    file_clone_range r{};
    r.src_fd = l.da;
    r.src_offset = static_cast<__u64>(dentro);
    r.src_length = static_cast<__u64>(fuori - dentro);
    r.dest_offset = static_cast<__u64>(dentro);
    if (ioctl(l.a, FICLONERANGE, &r) != 0)
        return rifiutato;
    if (const int e = a_pezzi(l, x, dentro); e != 0 || l.finito)
        return e;
    while (l.prossima < l.quante && l.dove(l.prossima) < fuori) {
        const long long inizio = l.dove(l.prossima) / b * b;
        const std::size_t m = static_cast<std::size_t>(std::min(b, fuori - inizio));
        std::size_t letti = 0;
        if (leggi_a(l.da, blocco, m, inizio, &letti) != 0)
            return DOS_ERRORE_LETTURA;
        if (letti < m) {
            // Cut under the copy: what is there now is all there is.
            applica(l, blocco, inizio, inizio + static_cast<long long>(letti));
            if (const int e = scrivi_a(l.a, blocco, letti, inizio); e != 0)
                return e;
            fine_dell_ingresso(l, inizio + static_cast<long long>(letti));
            return 0;
        }
        applica(l, blocco, inizio, inizio + static_cast<long long>(m));
        if (const int e = scrivi_a(l.a, blocco, m, inizio); e != 0)
            return e;
    }
    x = fuori;
    return a_pezzi(l, x, q);
}

// Whether the toppe from the next one up to offset `q` are too many to be
// written one by one after the bytes: a write of its own costs some
// microseconds, as much as copying tens of KiB.  Judged over 1 MiB at the
// least: the short stretches a copy begins with, and those of a slow
// medium, would otherwise find a few corrections close together dense,
// and write anew blocks that could have been shared; over so few bytes
// either way costs next to nothing.
bool fitte(const Lavoro &l, long long x, long long q)
{
    constexpr long long spazio_per_toppa = 32 * 1024;
    constexpr long long giudicati = 1024 * 1024;
    unsigned t = l.prossima;
    while (t < l.quante && l.dove(t) < q)
        ++t;
    return static_cast<long long>(t - l.prossima) * spazio_per_toppa > std::max(q - x, giudicati);
}

// One data extent [x, q), a piece at a time, each by the first way that
// takes it: where its toppe are few, its blocks shared, or else copied by
// the kernel; where they are many, read and written (writing most blocks
// anew costs less than sharing them all and then unsharing most).
int estensione(Lavoro &l, long long x, long long q, long long dimensione)
{
    constexpr long long pezzo = 8 * 1024 * 1024;
    while (x < q && !l.finito) {
        const long long y = std::min(q, (x / pezzo + 1) * pezzo);
        const bool poche = !fitte(l, x, y);
        int e = rifiutato;
        if (poche && l.ammessa(pc::emul::via_condivisa)) {
            e = condiviso(l, x, y, dimensione);
            if (e == rifiutato)
                coppia.rifiutate |= pc::emul::via_condivisa;
        }
        if (e < 0 && poche && l.ammessa(pc::emul::via_kernel)) {
            e = dal_kernel(l, x, y);
            if (e == rifiutato)
                coppia.rifiutate |= pc::emul::via_kernel;
        }
        if (e < 0)
            e = a_pezzi(l, x, y);
        if (e != 0)
            return e;
        x = y;
    }
    return 0;
}

// Holds back the signals that end a run from outside for its own life.
class Riparo {
public:
    Riparo()
    {
        sigset_t s;
        sigemptyset(&s);
        for (const int n : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ})
            sigaddset(&s, n);
        pthread_sigmask(SIG_BLOCK, &s, &prima_);
    }
    ~Riparo() { pthread_sigmask(SIG_SETMASK, &prima_, nullptr); }
    Riparo(const Riparo &) = delete;
    Riparo &operator=(const Riparo &) = delete;

private:
    sigset_t prima_;
};

}  // namespace

namespace pc::emul {

void vie_di_copia(unsigned vie)
{
    vie_ammesse = vie;
    coppia = Coppia{};
}

}  // namespace pc::emul

int dos_copia_corretta(int da, int a, long long posizione, unsigned n, const struct toppa *toppe,
                       unsigned quante, unsigned *copiati)
{
    *copiati = 0;
    struct stat si {}, su {};
    if (!(vie_ammesse & pc::emul::via_diretta) || fstat(da, &si) != 0 || fstat(a, &su) != 0
        || !S_ISREG(si.st_mode) || !S_ISREG(su.st_mode))
        return DOS_NON_SUPPORTATO;
    if (si.st_dev != coppia.di || si.st_ino != coppia.ii || su.st_dev != coppia.du || su.st_ino != coppia.iu) {
        coppia = Coppia{si.st_dev, su.st_dev, si.st_ino, su.st_ino, 0, 0};
        struct statfs sf {};
        coppia.blocco = fstatfs(a, &sf) == 0 && sf.f_bsize > 0 ? sf.f_bsize : 4096;
    }
    if (n == 0) {
        // A copy begins: the input may have changed since the last one.
        coppia.dati = coppia.buco = 0;
        return 0;
    }

    const Riparo riparo;
    Lavoro l{da, a, posizione, toppe, quante};
    const long long dimensione = si.st_size;
    const long long fine = std::min(posizione + static_cast<long long>(n), std::max(dimensione, posizione));
    long long p = posizione;
    while (p < fine && !l.finito) {
        long long dati = p, buco = fine;
        if (l.ammessa(pc::emul::via_buchi) && p >= coppia.dati && p < coppia.buco) {
            buco = std::min(coppia.buco, fine);
        } else if (l.ammessa(pc::emul::via_buchi)) {
            dati = lseek(da, p, SEEK_DATA);
            if (dati < 0 && errno == ENXIO) {
                dati = fine;  // a hole to the end
            } else if (dati < 0) {
                coppia.rifiutate |= pc::emul::via_buchi;
                dati = p;
            } else {
                buco = lseek(da, dati, SEEK_HOLE);
                if (buco < 0) {
                    buco = fine;
                } else {
                    coppia.dati = dati;
                    coppia.buco = buco;
                }
            }
            dati = std::min(dati, fine);
            buco = std::min(std::max(buco, dati), fine);
        }
        if (dati > p) {
            // A hole is read as zeros only up to the end of the input as it
            // is now: past that, the input has ended.
            struct stat ora {};
            if (fstat(da, &ora) != 0)
                return DOS_ERRORE_LETTURA;
            const long long fino = std::min(dati, std::max<long long>(p, ora.st_size));
            if (const int e = nel_buco(l, fino); e != 0)
                return e;
            if (fino < dati)
                fine_dell_ingresso(l, fino);
            p = fino;
            continue;
        }
        if (const int e = estensione(l, p, buco, dimensione); e != 0)
            return e;
        p = buco;
    }
    const long long arrivo = l.finito ? l.fine_ingresso : fine;
    // A hole at the end of the stretch is the output's length, not a
    // write; an input that ended early leaves nothing after its end.
    struct stat so {};
    if (fstat(a, &so) != 0)
        return codice_scrittura(errno);
    if ((so.st_size < arrivo || (l.finito && so.st_size > arrivo)) && ftruncate(a, arrivo) != 0)
        return codice_scrittura(errno);
    if (lseek(da, arrivo, SEEK_SET) < 0 || lseek(a, arrivo, SEEK_SET) < 0)
        return DOS_ERRORE_GENERICO;
    *copiati = static_cast<unsigned>(arrivo - posizione);
    return 0;
}
