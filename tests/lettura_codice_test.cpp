// The code file as the copy reads it, block by block: one that cannot be
// opened or read from its start leaves the output alone; one whose reads
// fail part of the way through, or that someone cuts while it is read,
// fails the copy there (and elenca says the error), never taken for the
// end of the code; a FIFO or a file under a lease is waited for; a
// gigabyte of noise is read in bounded memory.  For the in-process runs
// the fault is put between the program and the system: every read of this
// test binary goes through __wrap_read (the binary is linked with
// --wrap=read), which passes it on unless a fault is armed for the file
// being read; for the programs as processes, a library preloaded into them
// does the same.

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "aiuti.h"
#include "codice.h"
#include "processo.h"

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

namespace fs = std::filesystem;
using aiuti::Cartella;
using aiuti::atteso_fallimento;
using aiuti::digita;
using aiuti::leggi;
using aiuti::riga;
using aiuti::scrivi;
using namespace std::chrono_literals;
using processo::Avvio;
using processo::Esito;
using processo::Processo;
using processo::fallito;
using processo::mib;
using processo::riuscito;
using processo::successo;
using aiuti::esegui;
using processo::codice;
using processo::contiene;
using processo::dimensione;
using processo::esegui;
using processo::lancia;
using processo::righe;
using processo::stato_di;
using processo::Riga;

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

TEST(CodeFileReading, ACodeFileThatCannotBeReadLeavesTheOutputAlone)
{
    Cartella d;
    scrivi(d / "in.dat", "abc");
    scrivi(d / "out.dat", "keep me");
    fs::create_directory(d / "cartella");
    for (const std::string &codice : {d / "manca.txt", d / "cartella"}) {
        const aiuti::Esito e = esegui({d / "in.dat", d / "out.dat", codice});
        atteso_fallimento(e, "Non riesco a leggere il file del codice.", codice);
        EXPECT_EQ(leggi(d / "out.dat"), "keep me");
    }
    fs::remove(d / "out.dat");
    esegui({d / "in.dat", d / "out.dat", d / "manca.txt"});
    EXPECT_FALSE(fs::exists(d / "out.dat"));
}

TEST(CodeFileReading, ACodeFileWhoseFirstBlockCannotBeReadLeavesTheOutputAlone)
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

// A code file that cannot be read is a failure of the copy, not an empty
// code; the output is not created.
TEST(CodeFileReading, ACodeFileThatCannotBeReadFailsTheCopy)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(1 * mib, 'q'));
    // Reading a process's own memory at offset 0 fails with EIO.
    fallito(esegui({{d / "in.dat", d / "out.dat", "/proc/self/mem"}}, d),
            "Errore di lettura nel file del codice: copia non riuscita.", "/proc/self/mem");
    EXPECT_FALSE(fs::exists(d / "out.dat"));
}

TEST(CodeFileReading, ACodeFileThatFailsPartWayFailsTheCopyThere)
{
    processo::Restituisci fine;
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

// A code file whose reads fail part of the way through, as on a bad block:
// elenca lists what it could read and says the error, exit 1; quorvex fails
// the copy.  The fault comes from a library preloaded into the program.
TEST(CodeFileReading, ACodeFileThatFailsPartWayIsAnError)
{
    Cartella d;
    std::string file;
    for (int k = 0; k < 3; ++k) {
        std::string testo;
        for (int j = 1; j <= 30; ++j)
            testo += aiuti::base62((k * 30 + j) * 10LL) + "-65-";
        file += "\n" + testo + std::string(LUNGHEZZA_BLOCCO - 1 - testo.size(), ' ');
    }
    scrivi(d / "cod", file);
    scrivi(d / "orig", std::string(5000, 'a'));
    const std::string cod = fs::canonical(d / "cod").string();
    processo::Guasto precaricato;
    precaricato.poni("QUORVEX_GUASTO_NOME", cod);
    precaricato.poni("QUORVEX_GUASTO_DOPO", "500");  // the first block and a bit
    const Esito e = codice({"elenca", d / "cod", d / "orig"});
    const Esito q = lancia({QUORVEX_BIN, d / "orig", d / "out", d / "cod"});

    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.errori, "quorvex-codice: Errore di lettura nel file del codice " + d / "cod"
                            + ": errore del dispositivo.\n");
    const std::vector<Riga> r = righe(e.uscita);
    EXPECT_EQ(r.size(), 30u) << e.uscita;
    EXPECT_FALSE(contiene(e.uscita, "Coppie lette")) << e.uscita;
    EXPECT_EQ(q.stato, 1);
    EXPECT_EQ(q.errori, "Errore di lettura nel file del codice: copia non riuscita.\n");
    EXPECT_FALSE(contiene(q.uscita, "File copiato e corretto!"));
}

// Cut by someone else while the copy reads it: the reader finds the end
// before the size the file had when it was opened, and what was cut off
// was code.  The reader takes 4096 bytes at a time; the code is cut after
// the first of them, to sizes below that and past it.
TEST(CodeFileReading, ACodeFileCutWhileItIsReadFailsTheCopy)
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

// Cut by someone else while elenca reads it: the end comes before the size
// the file had, and is no end of the code.  The reader takes 4096 bytes at
// a time, so the cut falls after the first 11 blocks.
TEST(CodeFileReading, ACodeFileCutWhileItIsReadIsAnError)
{
    Cartella d;
    std::string file;
    for (int k = 0; k < 20; ++k) {
        std::string testo;
        for (int j = 1; j <= 30; ++j)
            testo += aiuti::base62((k * 30 + j) * 10LL) + "-65-";
        file += "\n" + testo + std::string(LUNGHEZZA_BLOCCO - 1 - testo.size(), ' ');
    }
    scrivi(d / "cod", file);
    const std::string cod = fs::canonical(d / "cod").string();
    processo::Guasto precaricato;
    precaricato.poni("QUORVEX_GUASTO_NOME", cod);
    precaricato.poni("QUORVEX_GUASTO_DOPO", "4096");
    precaricato.poni("QUORVEX_GUASTO_TAGLIO", "100");
    const Esito e = codice({"elenca", d / "cod"});

    EXPECT_EQ(fs::file_size(d / "cod"), 100u) << "the cut did not happen";
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.errori, "quorvex-codice: Errore di lettura nel file del codice " + d / "cod"
                            + ": e' stato accorciato mentre lo leggevo.\n");
    EXPECT_EQ(righe(e.uscita).size(), 11u * 30u) << e.uscita;
    EXPECT_FALSE(contiene(e.uscita, "Coppie lette")) << e.uscita;
}

// A FIFO whose writer comes late: read, as every reader reads a FIFO, by
// waiting for the writer.  The writer here can only open once the program
// holds the reading end, so it always comes after the program's open.
TEST(CodeFileReading, ACodeFileThatIsAFifoWaitsForItsWriter)
{
    Cartella d;
    scrivi(d / "in.dat", "abcdef");
    ASSERT_EQ(mkfifo((d / "codice").c_str(), 0600), 0);
    Processo p({{d / "in.dat", d / "out.dat", d / "codice"}}, d);
    const auto limite = std::chrono::steady_clock::now() + 30s;
    int fd = -1;
    while ((fd = open((d / "codice").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO
           && stato_di(p.gruppo()) != 'Z' && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(fd, 0) << "the program never opened the code file: " << std::strerror(errno);
    const std::string testo = aiuti::filecodice({{1, 65}, {6, 70}});
    ASSERT_EQ(write(fd, testo.data(), testo.size()), static_cast<ssize_t>(testo.size()));
    close(fd);
    riuscito(p.aspetta(), "fifo");
    EXPECT_EQ(leggi(d / "out.dat"), "AbcdeF");
}

// An input or a code file under a write lease: opened as `cat` opens it,
// waiting for the holder (this test) to give the lease up, not refused.
TEST(CodeFileReading, AFileUnderALeaseIsWaitedFor)
{
    Cartella d;
    scrivi(d / "in.dat", "abcdef");
    scrivi(d / "codice.txt", aiuti::filecodice({{2, 66}}));
    // The break of the lease is told with SIGIO, which would end the tests.
    struct sigaction ignora {}, prima {};
    ignora.sa_handler = SIG_IGN;
    sigaction(SIGIO, &ignora, &prima);
    for (const std::string &nome : {d / "in.dat", d / "codice.txt"}) {
        SCOPED_TRACE(nome);
        const int fd = open(nome.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
            close(fd);
            sigaction(SIGIO, &prima, nullptr);
            GTEST_SKIP() << "no lease on this file system: " << std::strerror(errno);
        }
        Processo p({{d / "in.dat", d / "out.dat", d / "codice.txt"}}, d);
        // While the lease is being broken it reads as what it will become:
        // a read lease, for a reader.
        const auto limite = std::chrono::steady_clock::now() + 30s;
        while (fcntl(fd, F_GETLEASE) == F_WRLCK && stato_di(p.gruppo()) != 'Z'
               && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(fcntl(fd, F_GETLEASE), F_RDLCK) << "nobody asked for the lease";
        fcntl(fd, F_SETLEASE, F_UNLCK);
        close(fd);
        riuscito(p.aspetta(), nome);
        EXPECT_EQ(leggi(d / "out.dat"), "aBcdef");
        fs::remove(d / "out.dat");
    }
    sigaction(SIGIO, &prima, nullptr);
}

// A gigabyte of random bytes as the code: the reader takes a block at a
// time, so the peak memory is that of a run with a one-line code file.
// The peak that wait4 gives is never below the program's own (it also
// counts this process as it was when forked), so a bound on it holds.
TEST(CodeFileReading, AGigabyteOfRandomBytesAsTheCodeFileInBoundedMemory)
{
    // Whatever an earlier test of this process left resident would count
    // in the child's peak too.
    malloc_trim(0);
    Cartella d;
    std::mt19937 rng(22);
    const std::string dati = aiuti::casuali(4 * static_cast<std::size_t>(mib), rng);
    scrivi(d / "in.dat", dati);
    {
        // splitmix64, 64 random bits a step: a gigabyte in a moment.
        std::uint64_t stato = 23;
        std::ofstream f(d / "enorme.txt", std::ios::binary);
        std::vector<std::uint64_t> pezzo(static_cast<std::size_t>(mib) / 8);
        for (int m = 0; m < 1024; ++m) {
            for (std::uint64_t &x : pezzo) {
                std::uint64_t z = (stato += 0x9e3779b97f4a7c15u);
                z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
                z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
                x = z ^ (z >> 31);
            }
            f.write(reinterpret_cast<const char *>(pezzo.data()), static_cast<std::streamsize>(mib));
        }
        ASSERT_TRUE(f.good());
    }
    scrivi(d / "piccolo.txt", aiuti::filecodice({{1, 65}}));
    ASSERT_EQ(dimensione(d / "enorme.txt"), 1024 * mib);

    const Esito piccolo = esegui({{d / "in.dat", d / "out.dat", d / "piccolo.txt"}}, d);
    riuscito(piccolo, "one-line code");
    const Esito enorme = esegui({{d / "in.dat", d / "out.dat", d / "enorme.txt"}}, d);
    riuscito(enorme, "1 GiB code");
    EXPECT_EQ(dimensione(d / "out.dat"), static_cast<long long>(dati.size()));
    EXPECT_LE(enorme.picco_kib, piccolo.picco_kib + 4096)
        << "peak " << enorme.picco_kib << " KiB against " << piccolo.picco_kib << " KiB";
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers' shadow memory would count in a build with them.
    EXPECT_LT(enorme.picco_kib, 16 * 1024);
#endif
}

}  // namespace
