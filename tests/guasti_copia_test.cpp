// Faults of the machine while the copy runs: an output that cannot be
// written (a full device, a file-size limit), an input that cannot be read
// part of the way through, an input that shrinks under the copy, a signal
// in the middle of a stretch.  The copy ends where the fault is, says so
// and never reports a copy; what it wrote before is the corrected input.

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "aiuti.h"
#include "processo.h"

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
using processo::CartellaAltrove;
using processo::Restituisci;
using processo::altro_file_system;
using processo::dimensione;
using processo::esegui;
using processo::stato_di;

TEST(FaultsDuringTheCopy, ReadAndWriteErrorsAreNotTheEndOfTheCopy)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(300000, 'w'));
    // Reading a process's own memory at offset 0 fails with EIO.
    atteso_fallimento(esegui({"/proc/self/mem", d / "out.dat"}, digita("")),
                      "Errore di lettura nel primo file: copia interrotta.", "lettura");
    atteso_fallimento(esegui({d / "in.dat", "/dev/full"}, digita("1-65")),
                      "Errore di scrittura nel secondo file: copia non riuscita.", "scrittura",
                      "spazio esaurito");
}

TEST(FaultsDuringTheCopy, AnOutputThatCannotBeWrittenIsAFailureOfTheProcess)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(4 * mib, 'r'));
    fs::create_directory(d / "cartella");
    {
        const int presa = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(presa, 0);
        sockaddr_un indirizzo{};
        indirizzo.sun_family = AF_UNIX;
        const std::string sock = d / "sock";
        ASSERT_LT(sock.size(), sizeof indirizzo.sun_path);
        std::memcpy(indirizzo.sun_path, sock.c_str(), sock.size() + 1);
        ASSERT_EQ(bind(presa, reinterpret_cast<sockaddr *>(&indirizzo), sizeof indirizzo), 0);
        close(presa);
    }
    const std::optional<std::string> altrove = altro_file_system(d / "in.dat");
    std::optional<CartellaAltrove> lontana;
    if (altrove)
        lontana.emplace(*altrove);

    const std::string scrittura = "Errore di scrittura nel secondo file: copia non riuscita.";
    const std::string creazione = "Non riesco a creare il secondo file.";
    // After the message, the cause.
    struct Caso {
        std::string nome, uscita, messaggio, causa;
        rlim_t limite = RLIM_INFINITY;
        std::string ingresso = "in.dat";
    };
    // 64 MiB with 252 KiB of data at the start, the rest a hole; one code
    // corrects two bytes in the hole, 10 and 20 MiB in.
    {
        const int fd = open((d / "buchi.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string dati(252 * 1024, 'h');
        ASSERT_EQ(pwrite(fd, dati.data(), dati.size(), 0), static_cast<ssize_t>(dati.size()));
        ASSERT_EQ(ftruncate(fd, 64 * mib), 0);
        close(fd);
    }
    scrivi(d / "nelbuco.txt", aiuti::filecodice({{10 * mib, 1}, {20 * mib, 2}}));
    std::vector<Caso> casi = {
        {"full device", "/dev/full", scrittura, "spazio esaurito"},
        {"missing folder", d / "manca/out.dat", creazione, "una cartella del percorso non esiste"},
        {"directory", d / "cartella", creazione, "e' una cartella"},
        {"socket", d / "sock", creazione, "dispositivo o indirizzo inesistente"},
        {"empty name", "", creazione, "il nome e' vuoto"},
        // The file grows past what it may a megabyte into the copy, on
        // the way where the system copies file to file...
        {"full after 1 MiB", d / "out.dat", scrittura, "file troppo grande", static_cast<rlim_t>(mib)},
    };
    // ...and where the program reads and writes.
    if (lontana)
        casi.push_back({"full after 1 MiB, elsewhere", *lontana / "out.dat", scrittura,
                        "file troppo grande", static_cast<rlim_t>(mib)});
    // A file system that fills up, and one that cannot be written.
    aiuti::Montato piccolo(256), sola_lettura(256, true);
    if (piccolo.pronto())
        casi.push_back({"full file system", piccolo / "out.dat", scrittura, "spazio esaurito"});
    // Holes: a correction in one that finds the file system full, and one
    // at the end that would make the file larger than it may be.
    if (piccolo.pronto())
        casi.push_back({"full file system, in a hole", piccolo / "out.dat", scrittura, "spazio esaurito",
                        RLIM_INFINITY, "buchi.dat nelbuco.txt"});
    casi.push_back({"a hole past the limit", d / "out.dat", scrittura, "file troppo grande",
                    static_cast<rlim_t>(mib), "buchi.dat"});
    if (sola_lettura.pronto())
        casi.push_back({"read-only file system", sola_lettura / "out.dat", creazione,
                        "disco in sola lettura"});
    for (const Caso &c : casi) {
        Avvio a;
        std::istringstream parole(c.ingresso);
        std::string ingresso, codice;
        parole >> ingresso >> codice;
        a.argomenti = {d / ingresso, c.uscita};
        if (!codice.empty())
            a.argomenti.push_back(d / codice);
        a.limite_file = c.limite;
        fallito(esegui(a, d), c.messaggio + " (" + c.causa + ")", c.nome);
    }
    EXPECT_EQ(leggi(d / "in.dat"), std::string(4 * mib, 'r'));
}

// A bad spot in the input, part of the way through: however the bytes
// would have moved (by the kernel with few corrections, read and written
// with many, after a hole, to another file system), the copy fails there
// with the read error, and what was written before the bad spot is the
// corrected input.
TEST(FaultsDuringTheCopy, AnInputThatCannotBeReadPartWayFailsTheCopyOnEveryWay)
{
    const Restituisci restituisci;
    Cartella d;
    const long long n = 24 * mib, guasto = 20 * mib + 5;
    std::mt19937 rng(41);
    const std::string dati = aiuti::casuali(static_cast<std::size_t>(n), rng);
    scrivi(d / "pieno.dat", dati);
    // The same bytes from 16 MiB on, after a hole.
    {
        const int fd = open((d / "buco.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, n), 0);
        ASSERT_EQ(pwrite(fd, dati.data() + 16 * mib, static_cast<std::size_t>(n - 16 * mib), 16 * mib),
                  static_cast<ssize_t>(n - 16 * mib));
        close(fd);
    }
    // A few corrections, one in the block of the bad spot (a file system
    // that shares blocks reads that one); or one every KiB.
    std::map<long long, int> poche = {{1, 7}, {guasto + 10, 8}, {n, 9}}, fitte;
    for (long long q = 1; q <= n; q += 1024)
        fitte[q] = static_cast<int>(q % 251);
    const auto codice = [](const std::map<long long, int> &coppie) {
        std::string file, testo;
        int k = 0;
        for (const auto &[q, v] : coppie) {
            testo += aiuti::base62(q) + "-" + std::to_string(v) + "-";
            if (++k % 30 == 0) {
                file += "\n" + testo + std::string(359 - testo.size(), ' ');
                testo.clear();
            }
        }
        return file + "\n" + testo;
    };
    scrivi(d / "poche.txt", codice(poche));
    scrivi(d / "fitte.txt", codice(fitte));
    const std::optional<std::string> altrove = altro_file_system(d / "pieno.dat");
    std::optional<CartellaAltrove> lontana;
    if (altrove)
        lontana.emplace(*altrove);

    processo::Guasto precaricato;
    precaricato.poni("QUORVEX_GUASTO_DOPO", std::to_string(guasto));
    for (const std::string ingresso : {"pieno.dat", "buco.dat"}) {
        std::string atteso = ingresso == "pieno.dat" ? dati : std::string(static_cast<std::size_t>(16 * mib), '\0') + dati.substr(16 * mib);
        for (const auto &[nome, coppie] : {std::pair{"poche.txt", &poche}, std::pair{"fitte.txt", &fitte}}) {
            std::string corretto = atteso;
            for (const auto &[q, v] : *coppie)
                corretto[static_cast<std::size_t>(q - 1)] = static_cast<char>(v);
            std::vector<std::string> uscite = {d / "out.dat"};
            if (lontana)
                uscite.push_back(*lontana / "out.dat");
            for (const std::string &uscita : uscite) {
                const std::string caso = ingresso + ", " + nome + ", " + uscita;
                precaricato.poni("QUORVEX_GUASTO_NOME", fs::canonical(d / ingresso));
                const Esito e = esegui({{d / ingresso, uscita, d / nome}}, d);
                fallito(e, "Errore di lettura nel primo file: copia interrotta.", caso);
                // (Where blocks are shared, some past the bad spot may have
                // been shared before it was met.)
                const std::string scritto = leggi(uscita).substr(0, static_cast<std::size_t>(guasto));
                EXPECT_TRUE(scritto == corretto.substr(0, scritto.size())) << caso;
                fs::remove(uscita);
            }
        }
    }
}

// ---- An input that shrinks under the copy ------------------------------

// 512 MiB, mostly holes, with a marked page at every MiB, so that a byte
// out of place shows.
constexpr long long grande = 512 * mib;

std::array<char, 4096> marca(long long mega)
{
    std::array<char, 4096> m{};
    std::mt19937 rng(static_cast<unsigned>(mega) + 1);
    for (char &c : m)
        c = static_cast<char>(rng());
    return m;
}

void crea_grande(const std::string &nome)
{
    const int fd = open(nome.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, grande), 0);
    for (long long m = 0; m < grande / mib; ++m) {
        const auto pagina = marca(m);
        ASSERT_EQ(pwrite(fd, pagina.data(), pagina.size(), m * mib), static_cast<ssize_t>(pagina.size()));
    }
    close(fd);
}

// The output against the big input with the corrections applied, as far
// as it goes.
void come_il_grande(const std::string &uscita, const std::vector<std::pair<long long, int>> &coppie,
                    const std::string &caso)
{
    std::ifstream f(uscita, std::ios::binary);
    std::vector<char> blocco(static_cast<std::size_t>(mib));
    long long inizio = 0;
    while (f.read(blocco.data(), static_cast<std::streamsize>(blocco.size())) || f.gcount() > 0) {
        const long long n = f.gcount();
        std::vector<char> atteso(static_cast<std::size_t>(mib), 0);
        const auto pagina = marca(inizio / mib);
        std::copy(pagina.begin(), pagina.end(), atteso.begin());
        for (const auto &[p, v] : coppie)
            if (p > inizio && p <= inizio + mib)
                atteso[static_cast<std::size_t>(p - 1 - inizio)] = static_cast<char>(v);
        ASSERT_EQ(std::memcmp(blocco.data(), atteso.data(), static_cast<std::size_t>(n)), 0)
            << caso << ": MiB " << inizio / mib;
        inizio += n;
    }
}

// Waits until the output has grown to `almeno` bytes, or the run is over.
void attendi_uscita(const std::string &uscita, long long almeno, const Processo &p)
{
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (dimensione(uscita) < almeno && std::chrono::steady_clock::now() < limite) {
        if (kill(p.gruppo(), 0) != 0)
            return;
        std::this_thread::yield();
    }
}

// Stopped once it has begun, the input cut well past what it has read,
// and let go: it must stop exactly at the new end, with the corrections
// before it and none after, and say that it copied less than the file it
// was given.  The cut falls on a multiple of 32 MiB, where
// the code corrects the last byte before and the first byte after.
TEST(FaultsDuringTheCopy, AnInputCutWhileTheCopyIsStoppedEndsItAtTheNewEnd)
{
    constexpr long long passo = 32 * mib;
    Cartella d;
    crea_grande(d / "in.dat");
    std::vector<std::pair<long long, int>> coppie = {{1, 65}};
    for (long long k = 1; k < grande / passo - 1; ++k) {
        coppie.emplace_back(k * passo, static_cast<int>(k));
        coppie.emplace_back(k * passo + 1, static_cast<int>(100 + k));
    }
    ASSERT_LE(coppie.size(), 30u);
    scrivi(d / "codice.txt", aiuti::filecodice(coppie));
    const std::optional<std::string> altrove = altro_file_system(d / "in.dat");
    std::optional<CartellaAltrove> lontana;
    if (altrove)
        lontana.emplace(*altrove);

    std::vector<std::pair<std::string, std::string>> uscite = {{"beside the input", d / "out.dat"}};
    if (lontana)
        uscite.emplace_back("on another file system", *lontana / "out.dat");
    for (const auto &[caso, uscita] : uscite) {
        Processo p({{d / "in.dat", uscita, d / "codice.txt"}}, d);
        attendi_uscita(uscita, 1, p);
        ASSERT_EQ(kill(-p.gruppo(), SIGSTOP), 0);
        const auto limite = std::chrono::steady_clock::now() + 10s;
        std::optional<pid_t> q;
        while ((!(q = p.programma()) || stato_di(*q) != 'T') && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(q && stato_di(*q) == 'T') << caso;
        // It has read what it wrote and at most one block more: the cut
        // lies at least a MiB past that.
        const long long scritti = dimensione(uscita);
        ASSERT_GT(scritti, 0) << caso;
        const long long nuova = (scritti + mib) / passo * passo + passo;
        ASSERT_LT(nuova, grande - passo) << caso << ": the copy got too far before it was stopped";
        ASSERT_EQ(truncate((d / "in.dat").c_str(), nuova), 0);
        ASSERT_EQ(kill(-p.gruppo(), SIGCONT), 0);
        fallito(p.aspetta(), "Errore di lettura nel primo file: copia interrotta.", caso);
        EXPECT_EQ(dimensione(uscita), nuova) << caso;
        come_il_grande(uscita, coppie, caso);
        fs::remove(uscita);
        crea_grande(d / "in.dat");
    }
}

// Cut while it runs, below what it has already copied: it ends at its next
// read with the read error, and the output is the input as it was read, a
// prefix of at least the new size.  A run that was over before the cut proves nothing about
// it, so there are a few tries.
TEST(FaultsDuringTheCopy, AnInputCutBelowWhatWasCopiedEndsTheCopyAtItsNextRead)
{
    Cartella d;
    constexpr long long nuova = mib + 8192;
    const std::vector<std::pair<long long, int>> coppie = {{1, 65}, {2 * mib, 66}, {500 * mib, 67}};
    scrivi(d / "codice.txt", aiuti::filecodice(coppie));
    bool dentro = false;
    for (int prova = 0; prova < 5 && !dentro; ++prova) {
        crea_grande(d / "in.dat");
        Processo p({{d / "in.dat", d / "out.dat", d / "codice.txt"}}, d);
        attendi_uscita(d / "out.dat", 32 * mib, p);
        const long long prima = dimensione(d / "out.dat");
        ASSERT_EQ(truncate((d / "in.dat").c_str(), nuova), 0);
        const Esito e = p.aspetta();
        const long long fine = dimensione(d / "out.dat");
        if (fine < grande)
            fallito(e, "Errore di lettura nel primo file: copia interrotta.", "cut");
        else
            riuscito(e, "over before the cut");
        EXPECT_GE(fine, prima);
        EXPECT_GE(fine, nuova);
        EXPECT_LE(fine, grande);
        come_il_grande(d / "out.dat", coppie, "cut");
        dentro = fine < grande;
    }
    EXPECT_TRUE(dentro) << "every copy was over before the cut";
}

// Ctrl-C, a kill, a lost terminal, or the file-size limit, in the middle
// of a stretch the system copies (the bytes moved, their corrections not
// yet written): the run ends of that signal, and the output is still a
// prefix of the corrected input.
TEST(FaultsDuringTheCopy, ASignalThatEndsTheRunMidStretchLeavesAPrefixOfTheCorrectedFile)
{
    const Restituisci restituisci;
    Cartella d;
    const long long n = 48 * mib;
    std::mt19937 rng(42);
    const std::string dati = aiuti::casuali(static_cast<std::size_t>(n), rng);
    scrivi(d / "in.dat", dati);
    std::vector<std::pair<long long, int>> coppie;
    for (long long q = 1; q < n && coppie.size() < 30; q += 1 * mib + 4321)
        coppie.emplace_back(q, static_cast<int>(static_cast<unsigned char>(dati[static_cast<std::size_t>(q - 1)]) ^ 0x5a));
    scrivi(d / "codice.txt", aiuti::filecodice(coppie));
    std::string corretto = dati;
    for (const auto &[q, v] : coppie)
        corretto[static_cast<std::size_t>(q - 1)] = static_cast<char>(v);

    processo::Guasto precaricato;
    // In the second stretch, past its first piece.
    precaricato.poni("QUORVEX_GUASTO_DOPO", std::to_string(17 * mib));
    for (const int segnale : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
        Avvio a;
        a.argomenti = {d / "in.dat", d / "out.dat", d / "codice.txt"};
        // The limit's signal from the limit itself, at the same place.
        if (segnale == SIGXFSZ) {
            precaricato.togli("QUORVEX_GUASTO_NOME");
            a.limite_file = static_cast<rlim_t>(17 * mib);
            a.limite_uccide = true;
        } else {
            precaricato.poni("QUORVEX_GUASTO_NOME", fs::canonical(d / "in.dat"));
        }
        precaricato.poni("QUORVEX_GUASTO_SEGNALE", std::to_string(segnale));
        const std::string caso = strsignal(segnale);
        const Esito e = esegui(a, d);
        EXPECT_NE(e.stato, 0) << caso;
        EXPECT_EQ(e.uscita.find(successo), std::string::npos) << caso;
        const std::string scritto = leggi(d / "out.dat");
        EXPECT_GT(scritto.size(), 0u) << caso;
        EXPECT_LT(scritto.size(), corretto.size()) << caso;
        EXPECT_TRUE(scritto == corretto.substr(0, scritto.size())) << caso;
        fs::remove(d / "out.dat");
    }
}

}  // namespace
