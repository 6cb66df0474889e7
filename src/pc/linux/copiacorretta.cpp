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
// SIGXFSZ waits.)  So a call stops once it has taken MS_TRATTO, between two
// pieces, and says how far it got; the run asks for the rest.
//
// A way the system refuses (another file system, a file that cannot be
// shared) is not asked for again for the same two files.  An input that
// ends before the stretch does ends the copy where a byte-at-a-time read
// would have found its end.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <csignal>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "emul.h"
#include "interno.h"
#include "pc.h"

namespace {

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

// One call's stretch: the two files, and its toppe.
struct Lavoro {
    int da, a;
    long long base;
    const toppa *toppe;
    unsigned quante;
    long long dimensione;    // the input's, when the call began
    long long partenza;      // when it began, in ms
    unsigned prossima = 0;   // the first toppa not yet in the output
    long long assaggio = TRATTO_INIZIALE;  // the next piece the medium must give

    bool ammessa(unsigned via) const { return (vie_ammesse & via) && !(coppia.rifiutate & via); }
};

// Where the next toppa goes; past every offset when none is left.
long long dove_prossima(const Lavoro &l)
{
    return l.prossima < l.quante ? l.base + l.toppe[l.prossima].scarto : LLONG_MAX;
}

// The next toppa, taken, when it goes before offset `fino`; otherwise
// none.  The toppe are taken here alone, in order, each once: those before
// where the output has got to are always taken.
const toppa *prendi_toppa(Lavoro &l, long long fino)
{
    return dove_prossima(l) < fino ? &l.toppe[l.prossima++] : nullptr;
}

// What a way of copying did with the bytes from x up to q it was given,
// and so what comes next.
struct Esito {
    enum Come {
        fatto,      // the output holds them all, toppe and all: fino is q
        finito,     // the input ended at fino, and so does the output
        rifiutata,  // the system will not copy these two files this way:
                    // the output is done up to fino, the rest goes another
                    // way, and this one is not asked again
        non_qui,    // not for these bytes: nothing done (fino is x), and
                    // the next bytes may ask this way again
        sospesa,    // the call has had its time: the output is done up to
                    // fino, and the rest is asked for again
        fallita     // codice, a DOS code, says why
    } come;
    long long fino;
    int codice = 0;
};

Esito fatto(long long q) { return {Esito::fatto, q}; }
Esito finito(long long dove) { return {Esito::finito, dove}; }
Esito fallita(int codice) { return {Esito::fallita, 0, codice}; }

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
    while (const toppa *t = prendi_toppa(l, fino))
        buf[l.base + t->scarto - inizio] = t->valore;
}

// The toppe before offset `fino` written one by one where they go: after
// the kernel's copy, and in a hole.
int scrivi_toppe(Lavoro &l, long long fino)
{
    while (const toppa *t = prendi_toppa(l, fino))
        if (const int e = scrivi_a(l.a, &t->valore, 1, l.base + t->scarto); e != 0)
            return e;
    return 0;
}

// ---- What the page cache holds ---------------------------------------------

// A mapping of the input, never touched: mincore says which of its pages
// the page cache holds.  Where the system will not say (a file neither
// ours nor writable by us), it says they all are.
struct Vista {
    void *inizio = MAP_FAILED;
    long long lunghezza = 0;
};
Vista vista;

// The input of a copy that begins; no mapping where the system gives none.
void guarda(int da, long long dimensione)
{
    if (vista.inizio != MAP_FAILED)
        munmap(vista.inizio, static_cast<std::size_t>(vista.lunghezza));
    vista = Vista{};
    if (dimensione <= 0)
        return;
    void *p = mmap(nullptr, static_cast<std::size_t>(dimensione), PROT_READ, MAP_SHARED, da, 0);
    if (p != MAP_FAILED)
        vista = Vista{p, dimensione};
}

long pagina()
{
    static const long p = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    return p;
}

// Whether the page of the input at offset `dove` is in the page cache.
bool in_cache(long long dove)
{
    unsigned char c = 0;
    return dove < vista.lunghezza
        && mincore(static_cast<char *>(vista.inizio) + dove / pagina() * pagina(), 1, &c) == 0 && (c & 1);
}

// How far from x, up to q, the page cache holds the input: all the way
// when it holds the last page, otherwise up to the first page it does not,
// found by halving, as where a read of the file's start or an earlier copy
// stopped.  A page or two asked, almost always.
long long in_memoria(long long x, long long q)
{
    if (in_cache(q - 1))
        return q;
    if (!in_cache(x))
        return x;
    long long dentro = x / pagina(), fuori = (q - 1) / pagina();
    while (fuori - dentro > 1) {
        const long long mezzo = dentro + (fuori - dentro) / 2;
        (in_cache(mezzo * pagina()) ? dentro : fuori) = mezzo;
    }
    return fuori * pagina();
}

// ---- The three ways, each for the bytes from x up to q -------------------

// Read, corrected and written.  It always takes the bytes.
Esito a_pezzi(Lavoro &l, long long x, long long q)
{
    // Pieces aligned to the buffer's size, so that no write begins or ends
    // inside a page except at the ends of the stretch.
    static unsigned char buf[128 * 1024];
    constexpr long long misura = sizeof buf;
    while (x < q) {
        const std::size_t m = static_cast<std::size_t>(std::min(q, (x / misura + 1) * misura) - x);
        std::size_t letti = 0;
        if (leggi_a(l.da, buf, m, x, &letti) != 0)
            return fallita(DOS_ERRORE_LETTURA);
        applica(l, buf, x, x + static_cast<long long>(letti));
        if (letti > 0)
            if (const int e = scrivi_a(l.a, buf, letti, x); e != 0)
                return fallita(e);
        x += static_cast<long long>(letti);
        if (letti < m)
            return finito(x);
    }
    return fatto(q);
}

// copy_file_range, then each toppa.
Esito dal_kernel(Lavoro &l, long long x, long long q)
{
    Esito esito = fatto(q);
    while (x < q) {
        loff_t di = x, du = x;
        const ssize_t r = copy_file_range(l.da, &di, l.a, &du, static_cast<std::size_t>(std::min<long long>(q - x, 1 << 30)), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            // What was copied gets its toppe; the rest goes another way.
            esito = {Esito::rifiutata, x};
            break;
        }
        if (r == 0) {
            esito = finito(x);
            break;
        }
        x += r;
    }
    if (const int e = scrivi_toppe(l, x); e != 0)
        return fallita(e);
    return esito;
}

// Shared with the input (FICLONERANGE): the aligned part of the bytes
// shared, then each corrected block written whole; the unaligned ends are
// read and written.
Esito condiviso(Lavoro &l, long long x, long long q)
{
    static unsigned char blocco[64 * 1024];
    const long long b = coppia.blocco;
    const long long dentro = (x + b - 1) / b * b;
    const long long fuori = q == l.dimensione ? q : q / b * b;
    if (dentro >= fuori || b > static_cast<long long>(sizeof blocco))
        return {Esito::non_qui, x};
    file_clone_range r{};
    r.src_fd = l.da;
    r.src_offset = static_cast<__u64>(dentro);
    r.src_length = static_cast<__u64>(fuori - dentro);
    r.dest_offset = static_cast<__u64>(dentro);
    if (ioctl(l.a, FICLONERANGE, &r) != 0)
        return {Esito::rifiutata, x};
    if (const Esito e = a_pezzi(l, x, dentro); e.come != Esito::fatto)
        return e;
    while (dove_prossima(l) < fuori) {
        const long long inizio = dove_prossima(l) / b * b;
        const std::size_t m = static_cast<std::size_t>(std::min(b, fuori - inizio));
        std::size_t letti = 0;
        if (leggi_a(l.da, blocco, m, inizio, &letti) != 0)
            return fallita(DOS_ERRORE_LETTURA);
        // Cut under the copy, the input holds only what is there now.
        const long long fino = inizio + static_cast<long long>(letti);
        applica(l, blocco, inizio, fino);
        if (const int e = scrivi_a(l.a, blocco, letti, inizio); e != 0)
            return fallita(e);
        if (letti < m)
            return finito(fino);
    }
    return a_pezzi(l, fuori, q);
}

// The ways that copy file to file, cheapest first, for bytes whose toppe
// are few; reading and writing comes after them.
struct Via {
    unsigned via;
    Esito (*copia)(Lavoro &, long long, long long);
};
constexpr Via vie_di_sistema[] = {
    {pc::emul::via_condivisa, condiviso},
    {pc::emul::via_kernel, dal_kernel},
};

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
    while (t < l.quante && l.base + l.toppe[t].scarto < q)
        ++t;
    return static_cast<long long>(t - l.prossima) * spazio_per_toppa > std::max(q - x, giudicati);
}

// One data extent [x, q), a piece at a time, each by the first way that
// takes it: where its toppe are few, its blocks shared, or else copied by
// the kernel; where they are many, read and written (writing most blocks
// anew costs less than sharing them all and then unsharing most).
//
// The call stops between two pieces once it has taken MS_TRATTO, so that
// Escape and the signals that wait for it are not kept long: what the page
// cache holds goes in pieces of up to 8 MiB, which take a few ms, but what
// the medium must give goes in short ones, from TRATTO_INIZIALE (MS_TRATTO
// at 1 MB/s) doubling while there is time.  A stretch sized by the speed
// of the cache, or of holes, then never meets a slow medium whole.
Esito estensione(Lavoro &l, long long x, long long q)
{
    constexpr long long pezzo = 8 * 1024 * 1024;
    while (x < q) {
        long long y = std::min(q, (x / pezzo + 1) * pezzo);
        if (const long long c = in_memoria(x, y); c > x) {
            y = c;
        } else {
            y = std::min(y, (x / l.assaggio + 1) * l.assaggio);
            l.assaggio = std::min(2 * l.assaggio, pezzo);
        }
        Esito e{Esito::non_qui, x};
        if (!fitte(l, x, y))
            for (const Via &v : vie_di_sistema) {
                if (!l.ammessa(v.via))
                    continue;
                e = v.copia(l, x, y);
                if (e.come == Esito::rifiutata)
                    coppia.rifiutate |= v.via;
                if (e.come != Esito::rifiutata && e.come != Esito::non_qui)
                    break;
                x = e.fino;
            }
        if (e.come == Esito::rifiutata || e.come == Esito::non_qui)
            e = a_pezzi(l, x, y);
        if (e.come != Esito::fatto)
            return e;
        x = y;
        if (x < q && millisecondi() - l.partenza >= MS_TRATTO)
            return {Esito::sospesa, x};
    }
    return fatto(q);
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
        guarda(da, si.st_size);
        return 0;
    }

    const Riparo riparo;
    const long long dimensione = si.st_size;
    Lavoro l{da, a, posizione, toppe, quante, dimensione, millisecondi()};
    const long long fine = std::min(posizione + static_cast<long long>(n), std::max(dimensione, posizione));
    // Data extents and holes in turn, while each is done.
    Esito e = fatto(posizione);
    while (e.come == Esito::fatto && e.fino < fine) {
        const long long p = e.fino;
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
            // is now: past that, the input has ended.  Its toppe are the
            // only bytes written in it.
            struct stat ora {};
            if (fstat(da, &ora) != 0)
                return DOS_ERRORE_LETTURA;
            const long long fino = std::min(dati, std::max<long long>(p, ora.st_size));
            if (const int errore = scrivi_toppe(l, fino); errore != 0)
                return errore;
            e = fino < dati ? finito(fino) : fatto(fino);
            continue;
        }
        e = estensione(l, p, buco);
    }
    if (e.come == Esito::fallita)
        return e.codice;
    const long long arrivo = e.fino;
    // A hole at the end of the stretch is the output's length, not a
    // write; an input that ended early leaves nothing after its end.  (A
    // call stopped on time has written nothing past where it got.)
    struct stat so {};
    if (fstat(a, &so) != 0)
        return codice_scrittura(errno);
    if ((so.st_size < arrivo || (e.come == Esito::finito && so.st_size > arrivo)) && ftruncate(a, arrivo) != 0)
        return codice_scrittura(errno);
    if (lseek(da, arrivo, SEEK_SET) < 0 || lseek(a, arrivo, SEEK_SET) < 0)
        return DOS_ERRORE_GENERICO;
    *copiati = static_cast<unsigned>(arrivo - posizione);
    return e.come == Esito::sospesa ? DOS_SOSPESA : 0;
}
