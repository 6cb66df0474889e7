// The copy and the file's extents: a sparse input stays sparse, with every
// correction in its holes; on a file system that shares blocks (XFS in a
// loop image, when the tests run as root and mkfs.xfs is there) the output
// shares every block with the input but the corrected ones, and those of
// a stretch corrected so densely that it is copied whole.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "aiuti.h"
#include "codice.h"
#include "corsa.h"
#include "emul.h"

namespace {

using aiuti::Cartella;

constexpr long long kib = 1024;
constexpr long long mib = 1024 * kib;

// Corrections as position (1-based) and value.
using Coppie = std::map<long long, int>;

// A code file of 30 pairs a block, every block 360 bytes, the last under 30.
std::string filecodice(const Coppie &coppie)
{
    return aiuti::filecodice(aiuti::Coppie(coppie.begin(), coppie.end()),
                             {.ultimo_pieno = true, .blocco_finale = true});
}

struct Pezzo {
    long long inizio;
    std::string dati;
};

// A file of `dimensione` bytes with data only in the pieces: the rest is
// never written.
void creasparso(const std::string &nome, long long dimensione, const std::vector<Pezzo> &pezzi)
{
    const int fd = open(nome.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, dimensione), 0);
    for (const Pezzo &p : pezzi)
        ASSERT_EQ(pwrite(fd, p.dati.data(), p.dati.size(), p.inizio), static_cast<ssize_t>(p.dati.size()));
    ASSERT_EQ(fsync(fd), 0);
    close(fd);
}

long long blocchi(const std::string &nome)
{
    struct stat st {};
    return stat(nome.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
}

long long dimensione(const std::string &nome)
{
    struct stat st {};
    return stat(nome.c_str(), &st) == 0 ? st.st_size : -1;
}

// The output against the input with the corrections before `fino`,
// compared a MiB at a time: "" when they agree, else where they do not.
std::string confronta(const std::string &ingresso, const std::string &uscita, const Coppie &coppie,
                      long long fino)
{
    const int a = open(ingresso.c_str(), O_RDONLY), b = open(uscita.c_str(), O_RDONLY);
    std::string x(static_cast<std::size_t>(mib), '\0'), y = x;
    std::string esito;
    for (long long inizio = 0; inizio < fino && esito.empty(); inizio += mib) {
        const std::size_t n = static_cast<std::size_t>(std::min(mib, fino - inizio));
        if (pread(a, x.data(), n, inizio) != static_cast<ssize_t>(n)
            || pread(b, y.data(), n, inizio) != static_cast<ssize_t>(n)) {
            esito = "short read at " + std::to_string(inizio);
            break;
        }
        for (auto it = coppie.upper_bound(inizio); it != coppie.end() && it->first <= inizio + static_cast<long long>(n); ++it)
            x[static_cast<std::size_t>(it->first - 1 - inizio)] = static_cast<char>(it->second);
        if (x.compare(0, n, y, 0, n) != 0)
            esito = "differs in the MiB at " + std::to_string(inizio);
    }
    close(a);
    close(b);
    return esito;
}

// 1 GiB with 4 MiB of data in three places, one of them not aligned and
// one at the very end, and corrections in the holes, on every edge of the
// data, and inside it.
struct Sparso {
    long long dimensione = 1024 * mib;
    std::vector<Pezzo> pezzi;
    Coppie coppie;
};

Sparso sparso()
{
    std::mt19937 rng(31);
    Sparso s;
    s.pezzi = {{0, aiuti::casuali(static_cast<std::size_t>(mib), rng)},
               {300 * mib + 1000, aiuti::casuali(static_cast<std::size_t>(2 * mib), rng)},
               {s.dimensione - mib, aiuti::casuali(static_cast<std::size_t>(mib), rng)}};
    for (const Pezzo &p : s.pezzi) {
        const long long primo = p.inizio + 1, ultimo = p.inizio + static_cast<long long>(p.dati.size());
        for (long long q : {primo - 1, primo, primo + 1, ultimo - 1, ultimo, ultimo + 1})
            if (q >= 1 && q <= s.dimensione)
                s.coppie[q] = 1 + static_cast<int>(rng() % 255);
    }
    // Inside the holes, some in one block, some far apart.
    for (long long q : {5 * mib, 5 * mib + 7, 5 * mib + 4096, 123 * mib + 5, 700 * mib, 1000 * mib + 3})
        s.coppie[q] = 1 + static_cast<int>(rng() % 255);
    for (int i = 0; i < 100; ++i)
        s.coppie[300 * mib + 2000 + static_cast<long long>(rng() % mib)] = static_cast<int>(rng() % 256);
    return s;
}

TEST(Extents, ASparseInputStaysSparseWithEveryCorrection)
{
    Cartella d;
    const Sparso s = sparso();
    creasparso(d / "in.dat", s.dimensione, s.pezzi);
    aiuti::scrivi(d / "codice.txt", filecodice(s.coppie));
    const long long dati = blocchi(d / "in.dat");
    ASSERT_LT(dati, 16 * mib) << "this file system keeps no holes";

    const aiuti::Esito e = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"});
    ASSERT_EQ(e.stato, 0) << e.errori;
    EXPECT_EQ(correzioniapplicate(), static_cast<long long>(s.coppie.size()));
    EXPECT_EQ(dimensione(d / "out.dat"), s.dimensione);
    EXPECT_EQ(confronta(d / "in.dat", d / "out.dat", s.coppie, s.dimensione), "");
    // The data, and a block for each correction in a hole at the most.
    EXPECT_LE(blocchi(d / "out.dat"), dati + 16 * 64 * kib);
    EXPECT_GE(blocchi(d / "out.dat"), 4 * mib);

    // Escape after the first stretch: a prefix, holes and all.
    const aiuti::Esito fermato =
        aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"}, {}, {1, {27}});
    ASSERT_EQ(fermato.stato, 0);
    const long long parte = dimensione(d / "out.dat");
    EXPECT_GT(parte, 0);
    EXPECT_LT(parte, s.dimensione);
    EXPECT_EQ(confronta(d / "in.dat", d / "out.dat", s.coppie, parte), "");
    EXPECT_LE(blocchi(d / "out.dat"), dati + 16 * 64 * kib);
}

// ---- XFS in a loop image ---------------------------------------------

std::string esegui_comando(const std::string &comando, int *stato = nullptr)
{
    std::string uscita;
    FILE *f = popen((comando + " 2>&1").c_str(), "r");
    if (f == nullptr)
        return uscita;
    char b[4096];
    while (const std::size_t n = fread(b, 1, sizeof b, f))
        uscita.append(b, n);
    const int s = pclose(f);
    if (stato != nullptr)
        *stato = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return uscita;
}

// A 512 MiB XFS (sparse image file) mounted for the life of the object; a
// message instead when it cannot be had.
class Xfs {
public:
    explicit Xfs(const Cartella &d) : immagine_(d / "xfs.img"), punto_(d / "xfs")
    {
        if (geteuid() != 0) {
            perche_ = "not root: no loop mount";
            return;
        }
        int stato = 0;
        esegui_comando("command -v mkfs.xfs", &stato);
        if (stato != 0) {
            perche_ = "mkfs.xfs is missing (xfsprogs)";
            return;
        }
        std::filesystem::create_directory(punto_);
        const std::string creato = esegui_comando("truncate -s 512M " + immagine_ + " && mkfs.xfs -q -f -m reflink=1 "
                                                  + immagine_ + " && mount -o loop " + immagine_ + " " + punto_,
                                                  &stato);
        if (stato != 0) {
            perche_ = "no XFS in a loop image here: " + creato;
            return;
        }
        montato_ = true;
    }
    ~Xfs()
    {
        if (montato_)
            esegui_comando("umount " + punto_ + " || umount -l " + punto_);
    }
    Xfs(const Xfs &) = delete;
    Xfs &operator=(const Xfs &) = delete;

    bool montato() const { return montato_; }
    const std::string &perche() const { return perche_; }
    std::string operator/(const std::string &nome) const { return punto_ + "/" + nome; }

private:
    std::string immagine_, punto_, perche_;
    bool montato_ = false;
};

// The byte ranges of a file that are data not shared with another file,
// from `xfs_io -c "fiemap -v"` (offsets in 512-byte units, flag 0x2000
// for shared).
std::vector<std::pair<long long, long long>> non_condivisi(const std::string &nome, bool *letto)
{
    int stato = 0;
    const std::string testo = esegui_comando("xfs_io -r -c 'fiemap -v' " + nome, &stato);
    std::vector<std::pair<long long, long long>> r;
    std::istringstream righe(testo);
    std::string riga;
    int estensioni = 0;
    while (std::getline(righe, riga)) {
        long long da = 0, a = 0;
        char tipo[32] = {};
        unsigned bandiere = 0;
        long long totale = 0;
        // "   0: [0..20479]:      192..20671       20480 0x2001"
        if (std::sscanf(riga.c_str(), " %*d: [%lld..%lld]: %31s %lld 0x%x", &da, &a, tipo, &totale, &bandiere) != 5)
            continue;
        ++estensioni;
        if (std::string(tipo) == "hole")
            continue;
        if (!(bandiere & 0x2000))
            r.emplace_back(da * 512, (a + 1) * 512);
    }
    *letto = stato == 0 && estensioni > 0;
    return r;
}

TEST(Extents, OnXfsTheOutputSharesEveryBlockButTheCorrectedOnes)
{
    Cartella d;
    const Xfs xfs(d);
    if (!xfs.montato())
        GTEST_SKIP() << "XFS test skipped: " << xfs.perche();

    std::mt19937 rng(32);
    // Not a whole number of blocks, so that the last one is cut short.
    const long long n = 64 * mib + 1234;
    const std::string ingresso = aiuti::casuali(static_cast<std::size_t>(n), rng);
    creasparso(xfs / "in.dat", n, {{0, ingresso}});
    Coppie coppie;
    for (long long q : {1LL, 2LL, 4095LL, 4096LL, 4097LL, 8192LL, 8193LL, n - 1234, n - 1233, n - 1, n})
        coppie[q] = static_cast<int>(rng() % 256);
    for (int i = 0; i < 300; ++i)
        coppie[1 + static_cast<long long>(rng() % static_cast<unsigned>(n))] = static_cast<int>(rng() % 256);
    // The 8 MiB from 8 MiB on corrected every few KiB: so many that those
    // bytes are all written anew rather than shared.
    const long long fitto = 8 * mib;
    for (int i = 0; i < 2000; ++i)
        coppie[fitto + 1 + static_cast<long long>(rng() % static_cast<unsigned>(fitto))] = static_cast<int>(rng() % 256);
    aiuti::scrivi(d / "codice.txt", filecodice(coppie));
    std::string atteso = ingresso;
    std::set<long long> corretti;  // the blocks of their own, by offset
    for (const auto &[p, v] : coppie) {
        atteso[static_cast<std::size_t>(p - 1)] = static_cast<char>(v);
        corretti.insert((p - 1) / 4096 * 4096);
    }
    for (long long b = fitto; b < 2 * fitto; b += 4096)
        corretti.insert(b);

    // Every way, and the output on another file system (the blocks cannot
    // be shared there): the same bytes.
    for (const aiuti::ModoDiCopia &modo : aiuti::modi_di_copia) {
        for (const std::string &uscita : {xfs / "out.dat", d / "out.dat"}) {
            SCOPED_TRACE(std::string(modo.nome) + ", " + uscita);
            const aiuti::Vie vie(modo.vie);
            const aiuti::Esito e = aiuti::esegui({xfs / "in.dat", uscita, d / "codice.txt"});
            ASSERT_EQ(e.stato, 0) << e.errori;
            EXPECT_EQ(correzioniapplicate(), static_cast<long long>(coppie.size()));
            EXPECT_TRUE(aiuti::leggi(uscita) == atteso);
            std::filesystem::remove(uscita);
        }
    }

    // Escape after a few stretches, on every way: a prefix of the
    // corrected file, shared blocks and all.
    for (const aiuti::ModoDiCopia &modo : aiuti::modi_di_copia) {
        for (long sondaggio : {1L, 2L, 3L}) {
            SCOPED_TRACE(std::string(modo.nome) + ", Escape at poll " + std::to_string(sondaggio));
            const aiuti::Vie vie(modo.vie);
            const aiuti::Esito e = aiuti::esegui({xfs / "in.dat", xfs / "out.dat", d / "codice.txt"}, {},
                                                 {sondaggio, {27}});
            ASSERT_EQ(e.stato, 0) << e.errori;
            const std::string uscita = aiuti::leggi(xfs / "out.dat");
            EXPECT_LT(uscita.size(), atteso.size());
            EXPECT_TRUE(uscita == atteso.substr(0, uscita.size()));
            std::filesystem::remove(xfs / "out.dat");
        }
    }

    // Sharing: every way allowed, output beside the input.
    const aiuti::Esito e = aiuti::esegui({xfs / "in.dat", xfs / "out.dat", d / "codice.txt"});
    ASSERT_EQ(e.stato, 0) << e.errori;
    ASSERT_TRUE(aiuti::leggi(xfs / "out.dat") == atteso);
    bool letto = false;
    const auto propri = non_condivisi(xfs / "out.dat", &letto);
    ASSERT_TRUE(letto) << "xfs_io gave no extents";
    std::set<long long> trovati;
    for (const auto &[da, a] : propri)
        for (long long b = da; b < a; b += 4096)
            trovati.insert(b);
    EXPECT_EQ(trovati, corretti) << "the blocks of their own must be the corrected ones and the dense 8 MiB";

    // A sparse input on XFS keeps its holes, shared or not.
    const Sparso s = sparso();
    creasparso(xfs / "sparso.dat", s.dimensione, s.pezzi);
    aiuti::scrivi(d / "codice.txt", filecodice(s.coppie));
    const aiuti::Esito es = aiuti::esegui({xfs / "sparso.dat", xfs / "out2.dat", d / "codice.txt"});
    ASSERT_EQ(es.stato, 0) << es.errori;
    EXPECT_EQ(confronta(xfs / "sparso.dat", xfs / "out2.dat", s.coppie, s.dimensione), "");
    // A block written into a shared extent reserves XFS's copy-on-write
    // extent (32 blocks by default), which st_blocks counts.
    EXPECT_LE(blocchi(xfs / "out2.dat"),
              blocchi(xfs / "sparso.dat") + static_cast<long long>(s.coppie.size()) * 128 * kib);
}

}  // namespace
