// A code file that stops being readable part of the way through: the run
// must fail, not take the rest of the code for its end.  The fault is put
// between the program and the system: every read of this test binary goes
// through __wrap_read (the binary is linked with --wrap=read), which passes
// it on unless a fault is armed for the file being read.

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "aiuti.h"
#include "codice.h"

extern "C" ssize_t __real_read(int fd, void *buf, size_t n);

namespace {

// The armed fault: reads of `nome` give its first `dopo` bytes, then EIO;
// or, with `taglio` set, the file is cut to `taglio` bytes once `dopo`
// have been read, and reads go on as the system gives them.
struct Guasto {
    std::string nome;
    long long dopo = 0;
    long long dati = 0;  // bytes delivered so far
    long long taglio = -1;
} guasto;

bool eil(int fd, const std::string &nome)
{
    char b[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), b, sizeof b);
    return n > 0 && std::string(b, static_cast<std::size_t>(n)) == nome;
}

}  // namespace

extern "C" ssize_t __wrap_read(int fd, void *buf, size_t n)
{
    if (guasto.nome.empty() || !eil(fd, guasto.nome))
        return __real_read(fd, buf, n);
    if (guasto.taglio >= 0) {
        if (guasto.dati >= guasto.dopo && truncate(guasto.nome.c_str(), guasto.taglio) == 0)
            guasto.taglio = -1;
        const ssize_t r = __real_read(fd, buf, n);
        if (r > 0)
            guasto.dati += r;
        return r;
    }
    if (guasto.dati >= guasto.dopo) {
        errno = EIO;
        return -1;
    }
    const long long resta = guasto.dopo - guasto.dati;
    const ssize_t r = __real_read(fd, buf, n < static_cast<size_t>(resta) ? n : static_cast<size_t>(resta));
    if (r > 0)
        guasto.dati += r;
    return r;
}

namespace {

using aiuti::Cartella;
using aiuti::leggi;
using aiuti::riga;
using aiuti::scrivi;
namespace fs = std::filesystem;

const std::string messaggio = "Errore di lettura nel file del codice: copia non riuscita.";

class Armato {
public:
    Armato(const std::string &nome, long long dopo, long long taglio = -1)
    {
        guasto = {fs::canonical(nome).string(), dopo, 0, taglio};
    }
    ~Armato() { guasto = {}; }
    Armato(const Armato &) = delete;
    Armato &operator=(const Armato &) = delete;
};

// Three blocks of 30 pairs, a correction every 1000 bytes from byte 1000:
// the second block is read after byte 30,000, the third after 60,000.
std::vector<std::string> blocchi()
{
    std::vector<std::string> b;
    for (int k = 0; k < 3; ++k) {
        std::string testo;
        for (int j = 1; j <= 30; ++j)
            testo += aiuti::base62((k * 30 + j) * 1000LL) + "-" + std::to_string(40 + j) + "-";
        b.push_back(testo + std::string(LUNGHEZZA_BLOCCO - 1 - testo.size(), ' '));
    }
    return b;
}

TEST(LetturaGuasta, ACodeFileThatFailsPartWayFailsTheCopyThere)
{
    Cartella d;
    std::mt19937 rng(31);
    // Far longer than the first stretch the copy moves: a copy that went on
    // past the fault would show in the size.
    const std::string dati = aiuti::casuali(40u << 20, rng);
    scrivi(d / "in.dat", dati);
    std::string file;
    for (const std::string &b : blocchi())
        file += "\n" + b;
    scrivi(d / "codice.txt", file);
    const aiuti::Modello tutto = aiuti::modello(dati, blocchi(), true);

    struct Caso {
        long long dopo;         // readable bytes of the code file
        long long corretti;     // corrections that were read before the fault
    };
    for (const Caso &c : {Caso{360, 30}, Caso{500, 30}, Caso{720, 60}, Caso{1000, 60}}) {
        SCOPED_TRACE("readable for " + std::to_string(c.dopo) + " bytes");
        fs::remove(d / "out.dat");
        aiuti::Esito e;
        {
            Armato a(d / "codice.txt", c.dopo);
            e = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"});
        }
        EXPECT_EQ(e.stato, 1);
        EXPECT_EQ(e.errori, messaggio + "\n");
        EXPECT_EQ(riga(9).substr(3, messaggio.size()), messaggio);
        EXPECT_EQ(riga(8).find_first_not_of(' '), std::string::npos);
        // It stopped in the stretch of the fault, with every correction it
        // could read written, and none of the block it could not.
        const std::string uscita = leggi(d / "out.dat");
        const std::size_t ultima = static_cast<std::size_t>(c.corretti) * 1000;
        ASSERT_GE(uscita.size(), ultima + 1000);
        EXPECT_LT(uscita.size(), dati.size());
        EXPECT_EQ(uscita.compare(0, ultima, tutto.uscita, 0, ultima), 0);
        EXPECT_EQ(uscita.compare(ultima, 1001, dati, ultima, 1001), 0);
    }
    // The fault went with the file: a typed code of a full block, after
    // which the next (empty) block is asked for, copies as ever.
    std::string trenta;
    for (int j = 1; j <= 30; ++j)
        trenta += aiuti::base62(j) + "-" + std::to_string(60 + j) + "-";
    const aiuti::Esito e = aiuti::esegui({d / "in.dat", d / "out.dat"}, aiuti::digita(trenta));
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_TRUE(leggi(d / "out.dat") == aiuti::modello(dati, {aiuti::bloccodigitato(trenta)}, false).uscita);
}

// Cut by someone else while the copy reads it: the reader finds the end
// before the size the file had when it was opened, and what was cut off
// was code.  The reader takes 4096 bytes at a time; the code is cut after
// the first of them, to sizes below that and past it.
TEST(LetturaGuasta, ACodeFileCutWhileItIsReadFailsTheCopy)
{
    Cartella d;
    std::mt19937 rng(37);
    std::string file;
    std::vector<std::string> b;
    for (int k = 0; k < 20; ++k) {
        std::string testo;
        for (int j = 1; j <= 30; ++j)
            testo += aiuti::base62((k * 30 + j) * 100LL) + "-" + std::to_string(40 + j) + "-";
        b.push_back(testo + std::string(LUNGHEZZA_BLOCCO - 1 - testo.size(), ' '));
        file += "\n" + b.back();
    }
    const std::string dati = aiuti::casuali(20u * 30u * 100u + 5000u, rng);
    scrivi(d / "in.dat", dati);
    for (const long long taglio : {0LL, 1000LL, 4096LL, 5000LL}) {
        SCOPED_TRACE("cut to " + std::to_string(taglio) + " bytes");
        scrivi(d / "codice.txt", file);
        aiuti::Esito e;
        {
            Armato a(d / "codice.txt", 4096, taglio);
            e = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"});
        }
        EXPECT_EQ(e.stato, 1);
        EXPECT_EQ(e.errori, messaggio + "\n");
        EXPECT_EQ(riga(9).substr(3, messaggio.size()), messaggio);
    }
    // Cut only once it has all been read: nothing was lost.
    scrivi(d / "codice.txt", file);
    aiuti::Esito e;
    {
        Armato a(d / "codice.txt", static_cast<long long>(file.size()), 0);
        e = aiuti::esegui({d / "in.dat", d / "out.dat", d / "codice.txt"});
    }
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_TRUE(leggi(d / "out.dat") == aiuti::modello(dati, b, true).uscita);
}

TEST(LetturaGuasta, ACodeFileWhoseFirstBlockCannotBeReadLeavesTheOutputAlone)
{
    Cartella d;
    scrivi(d / "in.dat", "abcdef");
    scrivi(d / "codice.txt", "\n1-65-2-66-");
    scrivi(d / "tenuto.dat", "keep me");
    struct Caso {
        std::string nome, codice;
        long long dopo;  // readable bytes; -1: no fault armed
    };
    // Reading a process's own memory at offset 0 fails with EIO.
    for (const Caso &c : {Caso{"own memory", "/proc/self/mem", -1}, Caso{"at once", d / "codice.txt", 0},
                          Caso{"inside the first block", d / "codice.txt", 5}}) {
        SCOPED_TRACE(c.nome);
        for (const std::string &uscita : {d / "nuovo.dat", d / "tenuto.dat"}) {
            aiuti::Esito e;
            if (c.dopo >= 0) {
                Armato a(c.codice, c.dopo);
                e = aiuti::esegui({d / "in.dat", uscita, c.codice});
            } else {
                e = aiuti::esegui({d / "in.dat", uscita, c.codice});
            }
            EXPECT_EQ(e.stato, 1);
            EXPECT_EQ(e.errori, messaggio + "\n");
            EXPECT_EQ(riga(9).substr(3, messaggio.size()), messaggio);
        }
        EXPECT_FALSE(fs::exists(d / "nuovo.dat"));
        EXPECT_EQ(leggi(d / "tenuto.dat"), "keep me");
    }
}

}  // namespace
