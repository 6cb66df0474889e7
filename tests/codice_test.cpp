// quorvex-codice end to end: codes made by crea and applied by quorvex,
// elenca on codes holding every kind of pair that is never applied, and the
// refusals.  Both programs run as child processes in a session of their
// own, so neither can reach a terminal, with standard input given.

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "aiuti.h"
#include "codice.h"
#include "processo.h"

namespace {

using aiuti::Cartella;
using aiuti::leggi;
using aiuti::scrivi;
using processo::Esito;
using processo::Riga;
using processo::codice;
using processo::contiene;
using processo::lancia;
using processo::righe;
namespace fs = std::filesystem;

// ---- crea, then quorvex --------------------------------------------------

using Coppie = std::vector<std::pair<long long, unsigned char>>;

// Reads a code file back by its layout alone, failing the test where it
// breaks the layout; the pairs it holds.
Coppie perlayout(const std::string &testo)
{
    Coppie c;
    EXPECT_EQ(testo.size() % 360, 0u);
    const std::size_t blocchi = testo.size() / 360;
    const std::regex coppia("([0-9a-zA-Z]+)-(0|[1-9][0-9]{0,2})-");
    for (std::size_t b = 0; b < blocchi; ++b) {
        const std::string blocco = testo.substr(b * 360, 360);
        EXPECT_EQ(blocco[0], '\n') << "block " << b + 1;
        std::string corpo = blocco.substr(1);
        corpo.erase(corpo.find_last_not_of(' ') + 1);
        std::size_t n = 0;
        for (std::sregex_iterator i(corpo.begin(), corpo.end(), coppia), fine; i != fine; ++i, ++n) {
            const std::string pos = (*i)[1];
            EXPECT_NE(pos[0], '0') << "leading zero in block " << b + 1;
            const int valore = std::stoi((*i)[2]);
            EXPECT_LE(valore, 255);
            c.emplace_back(aiuti::dabase62(pos), static_cast<unsigned char>(valore));
        }
        // Nothing but whole pairs before the blanks.
        EXPECT_EQ(std::regex_replace(corpo, coppia, ""), "") << "block " << b + 1;
        EXPECT_EQ(n, b + 1 < blocchi ? 30u : c.size() % 30) << "block " << b + 1;
    }
    EXPECT_EQ(blocchi, c.size() / 30 + 1);
    std::size_t salite = 0;
    for (std::size_t i = 1; i < c.size(); ++i)
        salite += c[i - 1].first < c[i].first;
    EXPECT_EQ(salite + 1, std::max<std::size_t>(c.size(), 1)) << "positions must rise";
    return c;
}

std::string riga_da_digitare(const std::string &testo)
{
    const std::string segno = "Da digitare alla richiesta di quorvex: ";
    const auto p = testo.find(segno);
    if (p == std::string::npos)
        return "";
    return testo.substr(p + segno.size(), testo.find('\n', p) - p - segno.size());
}

struct Giro {
    const char *nome;
    std::size_t dimensione;
    std::vector<long long> posizioni;  // explicit ones
    std::size_t casuali = 0;           // and this many random ones
};

TEST(CompanionCrea, CodesMadeByCreaTurnTheOriginalIntoTheCorrectedFile)
{
    const std::size_t mib = 1 << 20;
    std::vector<long long> tutte(3000);
    for (std::size_t i = 0; i < tutte.size(); ++i)
        tutte[i] = static_cast<long long>(i) + 1;
    std::vector<long long> attorno;  // across words, slices and 1 MiB pieces
    for (long long p = 250; p < 550; ++p)
        attorno.push_back(p);
    for (long long p : {mib - 1, mib, mib + 1, 2 * mib, 2 * mib + 3})
        attorno.push_back(static_cast<long long>(p));
    const Giro giri[] = {
        {"none", 5000, {}},
        {"first byte", 5000, {1}},
        {"last byte", 5000, {5000}},
        {"first and last", 5000, {1, 5000}},
        {"30", 5000, {}, 30},
        {"31", 5000, {}, 31},
        {"60", 5000, {}, 60},
        {"every byte", 3000, tutte},
        {"runs across pieces", 2 * mib + 3, attorno},
        {"100000", 1000000, {1, 1000000}, 100000 - 2},
    };
    std::mt19937 rng(6);
    for (const Giro &g : giri) {
        SCOPED_TRACE(g.nome);
        Cartella d;
        const std::string originale = aiuti::casuali(g.dimensione, rng);
        std::set<long long> dove(g.posizioni.begin(), g.posizioni.end());
        std::uniform_int_distribution<long long> qualunque(2, static_cast<long long>(g.dimensione) - 1);
        while (dove.size() < g.posizioni.size() + g.casuali)
            dove.insert(qualunque(rng));
        std::string corretto = originale;
        Coppie attese;
        for (long long p : dove) {
            auto &b = corretto[static_cast<std::size_t>(p - 1)];
            b = static_cast<char>(b ^ static_cast<char>(1 + rng() % 255));
            attese.emplace_back(p, static_cast<unsigned char>(b));
        }
        scrivi(d / "orig", originale);
        scrivi(d / "corr", corretto);

        const Esito c = codice({"crea", d / "orig", d / "corr", d / "cod"});
        ASSERT_EQ(c.stato, 0) << c.errori;
        EXPECT_EQ(c.errori, "");
        const std::string testo = leggi(d / "cod");
        EXPECT_EQ(perlayout(testo), attese);

        const Esito q = lancia({QUORVEX_BIN, d / "orig", d / "out", d / "cod"});
        EXPECT_EQ(q.stato, 0) << q.errori;
        EXPECT_TRUE(leggi(d / "out") == corretto);

        // The same code on standard output; what to type goes to standard
        // error then, and typed at quorvex's prompt it does the same.
        const Esito s = codice({"crea", d / "orig", d / "corr"});
        EXPECT_EQ(s.stato, 0);
        EXPECT_TRUE(s.uscita == testo);
        if (dove.size() <= 30) {
            const std::string riga = riga_da_digitare(c.uscita);
            EXPECT_EQ(riga_da_digitare(s.errori), riga);
            if (dove.empty())
                EXPECT_TRUE(contiene(c.uscita, "Nessuna differenza")) << c.uscita;
            else
                EXPECT_FALSE(riga.empty()) << c.uscita;
            scrivi(d / "tasti", riga + "\n");
            const Esito t = lancia({QUORVEX_BIN, d / "orig", d / "out2"}, d / "tasti");
            EXPECT_EQ(t.stato, 0);
            EXPECT_TRUE(leggi(d / "out2") == corretto);
        } else {
            EXPECT_EQ(s.errori, "");
            EXPECT_EQ(riga_da_digitare(c.uscita), "");
        }

        // elenca agrees: everything applies to the original, nothing changes
        // the corrected file.
        const std::string n = std::to_string(dove.size());
        const Esito e1 = codice({"elenca", d / "cod", d / "orig"});
        EXPECT_EQ(e1.stato, 0);
        EXPECT_TRUE(contiene(e1.uscita, "Coppie lette: " + n + "; saranno applicate: " + n +
                                            "; mai applicate: 0;\napplicate senza effetto: 0.\n"));
        const Esito e2 = codice({"elenca", d / "cod", d / "corr"});
        EXPECT_TRUE(contiene(e2.uscita, "\napplicate senza effetto: " + n +
                                            (dove.empty() ? ".\n"
                                                          : "\n        (il file e' gia' corretto, o non e' "
                                                            "quello giusto).\n")))
            << e2.uscita;
        EXPECT_FALSE(contiene(e1.uscita, "Nota:"));
    }
}

// A pipe whose far end a thread fills with `n` zero bytes but for a few;
// the child reads it as /dev/fd/N.  No page cache is filled, so gigabytes
// cost only the copying.
class Flusso {
public:
    Flusso(long long n, std::vector<std::pair<long long, char>> diversi)
    {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        lettura_ = p[0];
        fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
        scrittore_ = std::thread([fd = p[1], n, diversi] {
            // A reader that gives up makes write fail with EPIPE instead of
            // killing the tests.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            std::vector<char> pezzo(1 << 20, 0);
            for (long long fatto = 0; fatto < n;) {
                const long long m = std::min<long long>(n - fatto, static_cast<long long>(pezzo.size()));
                for (const auto &[dove, b] : diversi)
                    if (dove >= fatto && dove < fatto + m)
                        pezzo[static_cast<std::size_t>(dove - fatto)] = b;
                if (!scrivitutto(fd, pezzo.data(), static_cast<std::size_t>(m)))
                    break;
                for (const auto &d : diversi)
                    if (d.first >= fatto && d.first < fatto + m)
                        pezzo[static_cast<std::size_t>(d.first - fatto)] = 0;
                fatto += m;
            }
            close(fd);
        });
    }
    ~Flusso()
    {
        chiudi();
        scrittore_.join();
    }
    int lettura() const { return lettura_; }
    void chiudi()
    {
        if (lettura_ >= 0)
            close(lettura_);
        lettura_ = -1;
    }

private:
    static bool scrivitutto(int fd, const char *p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t w = write(fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }
    int lettura_ = -1;
    std::thread scrittore_;
};

// Inputs of 2 GiB: the highest position a code can hold is written and
// decodes back; the next one is refused and leaves no code behind.
TEST(CompanionCrea, Positions2147483647AndNoFurther)
{
    Cartella d;
    const long long due31 = 2147483648LL;
    {
        Flusso o(due31, {});
        Flusso c(due31, {{due31 - 2, '\x07'}});
        const Esito r = codice({"crea", "/dev/fd/3", "/dev/fd/4", d / "cod"}, "/dev/null", "",
                               {o.lettura(), c.lettura()});
        ASSERT_EQ(r.stato, 0) << r.errori;
        EXPECT_EQ(riga_da_digitare(r.uscita), "2lkCB1-7");
    }
    // The same size, sparse, for elenca to look into.
    const int fd = open((d / "orig").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(ftruncate(fd, due31), 0);
    close(fd);
    const Esito e = codice({"elenca", d / "cod", d / "orig"});
    EXPECT_EQ(e.stato, 0);
    const std::vector<Riga> r = righe(e.uscita);
    ASSERT_EQ(r.size(), 1u) << e.uscita;
    EXPECT_EQ(r[0].posizione, due31 - 1);
    EXPECT_EQ(r[0].esito, "applicata");

    scrivi(d / "cod", "vecchio codice");
    Flusso o(due31, {});
    Flusso c(due31, {{due31 - 2, '\x07'}, {due31 - 1, '\x01'}});
    const Esito rifiuto = codice({"crea", "/dev/fd/3", "/dev/fd/4", d / "cod"}, "/dev/null", "",
                                 {o.lettura(), c.lettura()});
    EXPECT_EQ(rifiuto.stato, 1);
    EXPECT_TRUE(contiene(rifiuto.errori, "posizione 2147483648")) << rifiuto.errori;
    EXPECT_EQ(rifiuto.uscita, "");
    // A code that cannot be finished leaves what was there as it was.
    EXPECT_EQ(leggi(d / "cod"), "vecchio codice");
}

// The code is written beside the file it replaces, and put in its place
// only when it is whole: a full disk leaves the old code, and the link
// that leads to it, as they were.  A link is followed, not replaced.
TEST(CompanionCrea, ACodeThatCannotBeFinishedLeavesTheOldOneAndItsLink)
{
    Cartella d;
    aiuti::Montato m(64);
    if (!m.pronto())
        GTEST_SKIP() << "cannot mount a tmpfs here (it needs root)";
    std::mt19937 rng(7);
    const std::string originale = aiuti::casuali(200000, rng);
    std::string molti = originale, pochi = originale;
    // 20,000 pairs take about 240 KB of code: far more than the disk holds.
    for (std::size_t i = 0; i < 200000; i += 10)
        molti[i] = static_cast<char>(molti[i] ^ 1);
    pochi[99] = static_cast<char>(pochi[99] ^ 1);
    scrivi(d / "orig", originale);
    scrivi(d / "molti", molti);
    scrivi(d / "pochi", pochi);
    fs::create_directory(m / "sotto");
    const std::string vero = m / "sotto/vero.cod";
    scrivi(vero, "vecchio codice");
    fs::permissions(vero, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(vero, d / "assoluto");
    // A relative link, through another one: its target is found from the
    // link's own folder.
    fs::create_symlink("sotto/vero.cod", m / "relativo");
    fs::create_symlink(m / "relativo", d / "catena");
    const auto intatto = [&](const std::string &caso) {
        EXPECT_EQ(leggi(vero), "vecchio codice") << caso;
        EXPECT_EQ(fs::read_symlink(d / "assoluto"), vero) << caso;
        EXPECT_EQ(fs::read_symlink(d / "catena"), m / "relativo") << caso;
        std::vector<std::string> nomi;
        for (const auto &f : fs::directory_iterator(m / "sotto"))
            nomi.push_back(f.path().filename().string());
        EXPECT_EQ(nomi, std::vector<std::string>{"vero.cod"}) << caso << ": a temporary file is left";
    };
    for (const std::string &link : {d / "assoluto", d / "catena", vero}) {
        SCOPED_TRACE(link);
        const Esito e = codice({"crea", d / "orig", d / "molti", link});
        EXPECT_EQ(e.stato, 1);
        EXPECT_EQ(e.errori, "quorvex-codice: Errore di scrittura nel file del codice " + link +
                                ": spazio esaurito.\n");
        EXPECT_EQ(e.uscita, "");
        intatto("full disk");
    }
    // Whole, it takes the old code's place and its permissions.
    const Esito atteso = codice({"crea", d / "orig", d / "pochi"});
    ASSERT_EQ(atteso.stato, 0);
    for (const std::string &link : {d / "assoluto", d / "catena"}) {
        SCOPED_TRACE(link);
        scrivi(vero, "vecchio codice");
        const Esito e = codice({"crea", d / "orig", d / "pochi", link});
        EXPECT_EQ(e.stato, 0) << e.errori;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(leggi(vero), atteso.uscita);
        EXPECT_EQ(fs::status(vero).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    // A dangling link: the code is made where it points.
    fs::remove(vero);
    const Esito e = codice({"crea", d / "orig", d / "pochi", d / "catena"});
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_TRUE(fs::is_symlink(d / "catena"));
    EXPECT_EQ(leggi(vero), atteso.uscita);
}

// Standard output closed: the code has nowhere to go, which is what is
// said, although the first input opened then takes standard output's
// number.
TEST(CompanionCrea, AClosedStandardOutputIsAWriteError)
{
    Cartella d;
    scrivi(d / "orig", "abc");
    scrivi(d / "corr", "abd");
    const std::string comando = std::string(QUORVEX_CODICE_BIN) + " crea " + d / "orig" + " " + d / "corr" +
                                " </dev/null >&- 2>" + d / "err";
    const int stato = system(("setsid timeout 60 sh -c '" + comando + "'").c_str());
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 1);
    EXPECT_EQ(leggi(d / "err"),
              "quorvex-codice: Errore di scrittura sullo standard output: descrittore di file non valido.\n");
}

// A name as long as its folder allows: the temporary file beside it must
// not need a longer one.
TEST(CompanionCrea, ACodeFileWithTheLongestNameTheFolderAllows)
{
    Cartella d;
    scrivi(d / "orig", "abc");
    scrivi(d / "corr", "abd");
    const long massimo = pathconf((d / "").c_str(), _PC_NAME_MAX);
    ASSERT_GT(massimo, 8);
    const std::string nome = d / std::string(static_cast<std::size_t>(massimo), 'c');
    const Esito atteso = codice({"crea", d / "orig", d / "corr"});
    ASSERT_EQ(atteso.stato, 0);
    for (const std::string caso : {"new", "replaced"}) {
        SCOPED_TRACE(caso);
        const Esito e = codice({"crea", d / "orig", d / "corr", nome});
        EXPECT_EQ(e.stato, 0) << e.errori;
        EXPECT_EQ(leggi(nome), atteso.uscita);
        EXPECT_EQ(std::distance(fs::directory_iterator(d / ""), fs::directory_iterator()), 3);
    }
}

// CODICE that is standard output by another name: the lines that tell what
// was written go to standard error, as they do without CODICE, so that the
// code is all the data there is.
TEST(CompanionCrea, StandardOutputNamedAsTheCodeFileGetsNothingButTheCode)
{
    Cartella d;
    scrivi(d / "orig", "abcdef");
    scrivi(d / "corr", "abXdeY");
    const Esito atteso = codice({"crea", d / "orig", d / "corr"});
    ASSERT_EQ(atteso.stato, 0);
    const std::string c = std::string(QUORVEX_CODICE_BIN) + " crea " + d / "orig" + " " + d / "corr" + " ";
    const std::string f = d / "f", err = d / "err";
    for (const std::string &comando : {c + "/dev/stdout >" + f, c + "/dev/stdout | cat >" + f,
                                       c + "/proc/self/fd/1 >>" + f, c + "/dev/fd/1 1<>" + f}) {
        SCOPED_TRACE(comando);
        scrivi(f, "");
        const int stato = system(("setsid timeout 60 sh -c '" + comando + "' </dev/null 2>" + err).c_str());
        ASSERT_TRUE(WIFEXITED(stato));
        EXPECT_EQ(WEXITSTATUS(stato), 0);
        EXPECT_EQ(leggi(f), atteso.uscita);
        EXPECT_TRUE(contiene(leggi(err), "Da digitare alla richiesta di quorvex: 3-88-6-89\n")) << leggi(err);
    }
}

// A code file its user may not write is not replaced either, though the
// folder would let a new file take its name.  Root may write anything, so
// this runs as nobody.
TEST(CompanionCrea, ACodeFileThatMayNotBeWrittenIsNotReplaced)
{
    if (geteuid() == 0 && system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "setpriv is needed to drop root";
    Cartella d;
    const std::string cartella = d / "aperta";
    fs::create_directory(cartella);
    fs::permissions(fs::path(cartella).parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(cartella, fs::perms::all);
    scrivi(cartella + "/orig", "abc");
    scrivi(cartella + "/corr", "abd");
    scrivi(cartella + "/cod", "vecchio codice");
    fs::permissions(cartella + "/cod", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string comando = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    comando += std::string(QUORVEX_CODICE_BIN) + " crea " + cartella + "/orig " + cartella + "/corr " + cartella
        + "/cod </dev/null >/dev/null 2>" + d / "err.txt";
    const int stato = system(comando.c_str());
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 1);
    EXPECT_EQ(leggi(d / "err.txt"),
              "quorvex-codice: Non riesco a creare il file del codice " + cartella + "/cod: permesso negato.\n");
    EXPECT_EQ(leggi(cartella + "/cod"), "vecchio codice");
    EXPECT_EQ(std::distance(fs::directory_iterator(cartella), fs::directory_iterator()), 3);
}

// Ended by a signal while the code is being made (here: waiting for the
// rest of a corrected file that comes down a FIFO), it takes its temporary
// file away and leaves the old code.
TEST(CompanionCrea, ASignalLeavesNoTemporaryFileBehind)
{
    Cartella d;
    scrivi(d / "orig", std::string(100000, 'a'));
    ASSERT_EQ(mkfifo((d / "corr").c_str(), 0600), 0);
    scrivi(d / "cod", "vecchio codice");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::vector<std::string> parole{QUORVEX_CODICE_BIN, "crea", d / "orig", d / "corr", d / "cod"};
        std::vector<char *> argv;
        for (std::string &p : parole)
            argv.push_back(p.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributi;
        posix_spawnattr_init(&attributi);
        // Whatever this process ignores or blocks, the command must not.
        sigset_t niente, tutti;
        sigemptyset(&niente);
        sigfillset(&tutti);
        posix_spawnattr_setsigmask(&attributi, &niente);
        posix_spawnattr_setsigdefault(&attributi, &tutti);
        posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &azioni, &attributi, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&azioni);
        posix_spawnattr_destroy(&attributi);
        // Half the corrected file, and the FIFO held open: it waits there.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int fifo = -1;
        while ((fifo = open((d / "corr").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0
               && errno == ENXIO && waitpid(pid, nullptr, WNOHANG) == 0
               && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(fifo, 0) << "it never opened the corrected file";
        fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
        const std::string meta(50000, 'b');
        ASSERT_EQ(write(fifo, meta.data(), meta.size()), static_cast<ssize_t>(meta.size()));
        const auto provvisori = [&] {
            int n = 0;
            for (const auto &f : fs::directory_iterator(d / ""))
                n += f.path().filename().string().rfind(".cod.", 0) == 0;
            return n;
        };
        while (provvisori() == 0 && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(provvisori(), 1);
        kill(pid, sig);
        int st = 0;
        waitpid(pid, &st, 0);
        close(fifo);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig);
        EXPECT_EQ(provvisori(), 0);
        EXPECT_EQ(leggi(d / "cod"), "vecchio codice");
    }
}

// The same signal at the worst moment, the instant the temporary file has
// been made and before anything else: a library preloaded into the command
// raises it from inside mkostemp.
TEST(CompanionCrea, ASignalTheMomentTheTemporaryFileIsMadeLeavesNoneBehind)
{
    Cartella d;
    scrivi(d / "orig", "abc");
    scrivi(d / "corr", "abd");
    scrivi(d / "cod", "vecchio codice");
    const std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    const std::string opzioni = "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    const std::string precarica = std::string("LD_PRELOAD=") + QUORVEX_GUASTO_LETTURA;
    // Those that dump a core leave none here.
    rlimit nucleo{};
    getrlimit(RLIMIT_CORE, &nucleo);
    const rlimit niente_nucleo{0, nucleo.rlim_max};
    setrlimit(RLIMIT_CORE, &niente_nucleo);
    // As a terminal, another process, a limit (CPU time) or timeout -s
    // would send them.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGXCPU, SIGRTMIN + 1}) {
        SCOPED_TRACE(strsignal(sig));
        std::vector<std::string> parole{QUORVEX_CODICE_BIN, "crea", d / "orig", d / "corr", d / "cod"};
        std::vector<std::string> ambiente{opzioni, precarica, "QUORVEX_GUASTO_SEGNALE_MKOSTEMP=" + std::to_string(sig)};
        std::vector<char *> argv, envp;
        for (std::string &p : parole)
            argv.push_back(p.data());
        argv.push_back(nullptr);
        for (std::string &a : ambiente)
            envp.push_back(a.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributi;
        posix_spawnattr_init(&attributi);
        sigset_t niente, tutti;
        sigemptyset(&niente);
        sigfillset(&tutti);
        posix_spawnattr_setsigmask(&attributi, &niente);
        posix_spawnattr_setsigdefault(&attributi, &tutti);
        posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &azioni, &attributi, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&azioni);
        posix_spawnattr_destroy(&attributi);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
        EXPECT_EQ(std::distance(fs::directory_iterator(d / ""), fs::directory_iterator()), 3)
            << "a temporary file is left";
        EXPECT_EQ(leggi(d / "cod"), "vecchio codice");
    }
    setrlimit(RLIMIT_CORE, &nucleo);
}

// ---- elenca ---------------------------------------------------------------

std::string ripeti(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Pairs at the positions da..a, all with one value.
std::string pari(int da, int a, int valore)
{
    std::string s;
    for (int p = da; p <= a; ++p)
        s += aiuti::base62(p) + "-" + std::to_string(valore) + "-";
    return s;
}

// A code-file block: the discarded line feed, the text, blanks to 360.
std::string blocco(const std::string &testo)
{
    return "\n" + testo + std::string(359 - testo.size(), ' ');
}

struct Atteso {
    int blocco;
    int coppia;
    long long posizione;
    int valore;
    std::string esito;  // how the reason begins
};

struct Elenco {
    const char *nome;
    std::string codice;     // typed when `digitato`, else the code file
    bool digitato;
    std::string file;       // the file to check against; none when empty
    std::vector<Atteso> coppie;  // the pairs to look at (others: 'applicata')
    int listate;            // pair lines expected
    int stato;
    std::string sommario;
};

TEST(CompanionElenca, EveryPairThatNeverAppliesIsMarkedWithItsReason)
{
    const std::string mai = "mai applicata; ";
    const std::string ferma11 = mai + "bloccata dalla coppia 1 del blocco 1";
    const Elenco casi[] = {
        {"all applied", "1-65-2a-0", true, std::string(200, 'x'),
         {{1, 1, 1, 65, "applicata"}, {1, 2, 134, 0, "applicata"}}, 2, 0,
         "Coppie lette: 2; saranno applicate: 2; mai applicate: 0;\napplicate senza effetto: 0."},
        {"not greater than the one before", "5-1-5-2-9-3", true, "",
         {{1, 1, 5, 1, "applicata"},
          {1, 2, 5, 2, mai + "posizione non maggiore della precedente (5)"},
          {1, 3, 9, 3, mai + "bloccata dalla coppia 2 del blocco 1"}},
         3, 2, "Coppie lette: 3; saranno applicate: 1; mai applicate: 2."},
        {"position 0", "-5-3-7", true, "",
         {{1, 1, 0, 5, mai + "posizione 0"}, {1, 2, 3, 7, ferma11}}, 2, 2,
         "Coppie lette: 2; saranno applicate: 0; mai applicate: 2."},
        {"a position past 2^31 - 1 wraps below 0", "2lkCB2-1-3-4", true, "",
         {{1, 1, -2147483648LL, 1, mai + "posizione negativa"}, {1, 2, 3, 4, ferma11}}, 2, 2,
         "Coppie lette: 2; saranno applicate: 0; mai applicate: 2."},
        {"past the end of the file, and a pair that changes nothing", "3-65-b-66-c-1", true,
         std::string(10, 'A'),
         {{1, 1, 3, 65, "applicata; non cambia nulla"},
          {1, 2, 11, 66, mai + "oltre la fine del file (10 byte); ferma le coppie seguenti"},
          {1, 3, 12, 1, mai + "bloccata dalla coppia 2 del blocco 1"}},
         3, 2,
         "Coppie lette: 3; saranno applicate: 1; mai applicate: 2;\n"
         "applicate senza effetto: 1\n"
         "        (il file e' gia' corretto, o non e' quello giusto)."},
        {"31st pair of a typed code", pari(1, 31, 9), true, "",
         {{1, 30, 30, 9, "applicata"}, {1, 31, 31, 9, mai + "trentunesima coppia (il codice digitato"}},
         31, 2, "Coppie lette: 31; saranno applicate: 30; mai applicate: 1."},
        {"a '.' ends a value and shifts the pairs after it", "1-6.a-2-7", true, "",
         {{1, 1, 1, 6, "applicata"}, {1, 2, 49, 2, "applicata"}}, 2, 0,
         "Coppie lette: 2; saranno applicate: 2; mai applicate: 0."},
        // Applied, but not as they read: counted, and the status says so.
        {"blanks in a value are digits, and a value wraps at 256", "1-65   -2-300", true, "",
         {{1, 1, 1, 248, "applicata; il valore scritto si legge come 248"},
          {1, 2, 2, 44, "applicata; il valore scritto si legge come 44"}},
         2, 2,
         "Coppie lette: 2; saranno applicate: 2; mai applicate: 0.\n"
         "Coppie che si leggono diversamente da come sono scritte: 2."},
        {"a line feed in a value, a Backspace in a position", "\n1-66\n-\x08" "2-3-", false, "",
         {{1, 1, 1, 110, "applicata; il valore scritto si legge come 110"},
          {1, 2, 8 * 62 + 2, 3, "applicata; la posizione contiene caratteri che non sono cifre"}},
         2, 2,
         "Coppie lette: 2; saranno applicate: 2; mai applicate: 0.\n"
         "Coppie che si leggono diversamente da come sono scritte: 2."},
        {"more pairs than the table holds", ripeti("1-1-", 33), true, "",
         {{1, 1, 1, 1, "applicata"},
          {1, 2, 1, 1, mai + "posizione non maggiore della precedente (1)"},
          {1, 30, 1, 1, mai + "bloccata dalla coppia 2 del blocco 1"},
          {1, 31, 1, 1, mai + "trentunesima coppia"}},
         31, 2, "Coppie lette: 33; saranno applicate: 1; mai applicate: 32."},
        {"31st pair of a file block; the next block is read after the 30th",
         blocco(pari(1, 31, 9)) + blocco(pari(100, 101, 8)), false, "",
         {{1, 31, 31, 9, mai + "trentunesima coppia del blocco"},
          {2, 1, 100, 8, "applicata"}, {2, 2, 101, 8, "applicata"}},
         33, 2, "Coppie lette: 33; saranno applicate: 32; mai applicate: 1."},
        {"a short block holds up the blocks after it",
         blocco(pari(1, 2, 9)) + blocco(pari(100, 100, 8)), false, "",
         {{2, 1, 100, 8, mai + "il blocco 1 finisce dopo 2 coppie"}}, 3, 2,
         "Coppie lette: 3; saranno applicate: 2; mai applicate: 1."},
        {"a held-up pair holds up later blocks too",
         blocco(pari(1, 29, 9) + "1-9-") + blocco(pari(100, 100, 8)), false, "",
         {{1, 30, 1, 9, mai + "posizione non maggiore della precedente (29)"},
          {2, 1, 100, 8, mai + "bloccata dalla coppia 30 del blocco 1"}},
         31, 2, "Coppie lette: 31; saranno applicate: 29; mai applicate: 2."},
        {"text mode: a carriage return is dropped, the line feed stays code text",
         "\n1-65-\r\n2-66-", false, "",
         {{1, 1, 1, 65, "applicata"},
          {1, 2, 10 * 62 + 2, 66, "applicata; la posizione contiene caratteri che non sono cifre"}},
         2, 2,
         "Coppie lette: 2; saranno applicate: 2; mai applicate: 0.\n"
         "Coppie che si leggono diversamente da come sono scritte: 1."},
        {"text mode: Ctrl-Z ends the file", "\n1-65-\x1a" "2-66-" + std::string(400, ' '), false,
         "", {{1, 1, 1, 65, "applicata"}}, 1, 0,
         "Coppie lette: 1; saranno applicate: 1; mai applicate: 0."},
    };
    for (const Elenco &c : casi) {
        SCOPED_TRACE(c.nome);
        Cartella d;
        std::vector<std::string> argomenti{"elenca", c.digitato ? "-" : d / "cod"};
        scrivi(d / "cod", c.digitato ? c.codice + "\n" : c.codice);
        if (!c.file.empty()) {
            scrivi(d / "file", c.file);
            argomenti.push_back(d / "file");
        }
        const Esito e = codice(argomenti, d / "cod");
        EXPECT_EQ(e.stato, c.stato) << e.uscita << e.errori;
        EXPECT_EQ(e.errori, "");
        const std::vector<Riga> r = righe(e.uscita);
        EXPECT_EQ(static_cast<int>(r.size()), c.listate) << e.uscita;
        for (const Riga &l : r) {
            const Atteso *a = nullptr;
            for (const Atteso &x : c.coppie)
                if (x.blocco == l.blocco && x.coppia == l.coppia)
                    a = &x;
            if (a == nullptr)
                continue;
            EXPECT_EQ(l.posizione, a->posizione) << l.blocco << "/" << l.coppia;
            EXPECT_EQ(l.valore, a->valore) << l.blocco << "/" << l.coppia;
            EXPECT_EQ(l.esito.rfind(a->esito, 0), 0u) << l.blocco << "/" << l.coppia << ": " << l.esito;
        }
        for (const Atteso &x : c.coppie) {
            bool visto = false;
            for (const Riga &l : r)
                visto = visto || (l.blocco == x.blocco && l.coppia == x.coppia);
            EXPECT_TRUE(visto) << x.blocco << "/" << x.coppia << " not listed:\n" << e.uscita;
        }
        // The summary ends the listing.
        const auto sommario = e.uscita.rfind("Coppie lette: ");
        ASSERT_NE(sommario, std::string::npos) << e.uscita;
        EXPECT_EQ(e.uscita.substr(sommario), c.sommario + "\n");
        // Every line fits a terminal of 80 columns, the summary's too.
        std::istringstream linee(e.uscita);
        for (std::string l; std::getline(linee, l);)
            EXPECT_LE(l.size(), 79u) << l;
    }
}

// A code file as an editor on Windows may save it: quorvex applies it as the
// format says, the first byte skipped and the rest read as pairs, and
// elenca says so on its first line, lists it all the same and exits 2.
TEST(CompanionElenca, ACodeFileSavedAsUtf16OrWithUtf8sMarkIsToldFirst)
{
    const auto utf16 = [](const std::string &t, bool piccolo) {
        std::string u;
        for (char c : t)
            u += piccolo ? std::string{c, '\0'} : std::string{'\0', c};
        return u;
    };
    const std::string testo_codice = "\n1-65-2-66-";
    const struct {
        const char *nome;
        std::string file;
        std::string prima;  // how the first line begins
    } casi[] = {
        {"UTF-8's mark", "\xef\xbb\xbf" + testo_codice,
         "Attenzione: il file del codice comincia con EF BB BF, il segno che alcuni"},
        {"UTF-8's mark before no line feed", "\xef\xbb\xbf-1-65-",
         "Attenzione: il file del codice comincia con EF BB BF, il segno che alcuni"},
        {"UTF-16, little end first", "\xff\xfe" + utf16(testo_codice, true),
         "Attenzione: il file del codice e' in UTF-16 (comincia con FF FE): quorvex ne"},
        {"UTF-16, big end first", "\xfe\xff" + utf16(testo_codice, false),
         "Attenzione: il file del codice e' in UTF-16 (comincia con FE FF): quorvex ne"},
        {"UTF-16 without its mark", utf16(testo_codice, true),
         "Attenzione: il file del codice sembra in UTF-16 (un byte 0 accanto a ogni"},
        {"UTF-16 without its mark, CR LF", utf16("\r" + testo_codice, true),
         "Attenzione: il file del codice sembra in UTF-16 (un byte 0 accanto a ogni"},
    };
    std::mt19937 rng(3);
    const std::string ingresso = aiuti::casuali(20000, rng);
    long long corretti = 0;
    for (const auto &c : casi) {
        SCOPED_TRACE(c.nome);
        Cartella d;
        scrivi(d / "cod", c.file);
        scrivi(d / "in", ingresso);
        const Esito e = codice({"elenca", d / "cod"});
        EXPECT_EQ(e.stato, 2) << e.uscita;
        EXPECT_EQ(e.errori, "");
        EXPECT_EQ(e.uscita.rfind(c.prima, 0), 0u) << e.uscita;
        EXPECT_TRUE(contiene(e.uscita, "\nblocco coppia ")) << e.uscita;
        EXPECT_TRUE(contiene(e.uscita, "Coppie lette: ")) << e.uscita;
        std::istringstream linee(e.uscita);
        for (std::string l; std::getline(linee, l);)
            EXPECT_LE(l.size(), 79u) << l;
        // quorvex reads it as the format says: the first byte skipped, the
        // others code text, as a plain reader of blocks would.
        // Read in text mode: a carriage return dropped, the byte after it
        // taken as it is.
        std::string letti;
        for (std::size_t i = 0; i < c.file.size(); ++i)
            letti += c.file[i] == '\r' && i + 1 < c.file.size() ? c.file[++i] : c.file[i];
        const aiuti::Modello m = aiuti::modello(ingresso, {aiuti::bloccodigitato(letti.substr(1))}, true);
        corretti += m.corretti;
        const Esito q = lancia({QUORVEX_BIN, d / "in", d / "out", d / "cod"});
        EXPECT_EQ(q.stato, 0) << q.errori;
        EXPECT_TRUE(leggi(d / "out") == m.uscita);
    }
    EXPECT_GT(corretti, 0) << "no case had a pair quorvex applies";
    // A plain file, and one whose first character is no line feed: no
    // warning of the kind.
    Cartella d;
    for (const std::string &f : {testo_codice, "\r" + testo_codice, std::string("x1-65-")}) {
        scrivi(d / "cod", f);
        EXPECT_FALSE(contiene(codice({"elenca", d / "cod"}).uscita, "Attenzione")) << f;
    }
}

// The first block's first character is skipped whatever it is; one that is
// no line feed is named before the listing, as it is read.
TEST(CompanionElenca, AFirstCharacterThatIsNoLineFeedIsNamed)
{
    const struct {
        std::string file;
        std::string nota;  // the line before the header, or none
        int stato;
    } casi[] = {
        {"1-65-2-66-", "il primo carattere del blocco, '1', e' saltato: il file comincia con un a capo", 2},
        {"*1-65-", "il primo carattere del blocco, '*', e' saltato: il file comincia con un a capo", 0},
        {"'1-65-", "il primo carattere del blocco, '\\'', e' saltato: il file comincia con un a capo", 0},
        {"\t1-65-", "il primo carattere del blocco, '\\x09', e' saltato: il file comincia con un a", 0},
        {"\n1-65-", "", 0},
        {"\r\n1-65-", "", 0},   // a carriage return and a line feed read as a line feed
        {"", "", 0},              // nothing to skip
    };
    for (const auto &c : casi) {
        SCOPED_TRACE(c.file);
        Cartella d;
        scrivi(d / "cod", c.file);
        const Esito e = codice({"elenca", d / "cod"});
        EXPECT_EQ(e.stato, c.stato) << e.uscita;
        const std::string prima = e.uscita.substr(0, e.uscita.find('\n'));
        if (c.nota.empty()) {
            EXPECT_EQ(prima.rfind("blocco coppia ", 0), 0u) << e.uscita;
        } else {
            EXPECT_EQ(prima, c.nota) << e.uscita;
        }
    }
}

// A typed code on a terminal is asked for with quorvex's own words, which
// read as a prompt, not as an error of the command.
TEST(CompanionElenca, ATypedCodeOnATerminalIsAskedForAsQuorvexAsks)
{
    const int padrone = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(padrone, 0);
    ASSERT_EQ(grantpt(padrone), 0);
    ASSERT_EQ(unlockpt(padrone), 0);
    const std::string schiavo = ptsname(padrone);
    const std::string riga = "1-65-\n";
    ASSERT_EQ(write(padrone, riga.data(), riga.size()), static_cast<ssize_t>(riga.size()));
    const Esito e = codice({"elenca", "-"}, schiavo);
    close(padrone);
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_EQ(e.errori, "Inserire il codice di correzione:\n");
    ASSERT_EQ(righe(e.uscita).size(), 1u) << e.uscita;
    EXPECT_EQ(righe(e.uscita)[0].posizione, 1);
}

// What is shown as written is the text the decoder read, cut where it cut.
TEST(CompanionElenca, ShowsThePositionAsWritten)
{
    Cartella d;
    scrivi(d / "cod", "\n1-65-\r\n2-66-");
    const Esito e = codice({"elenca", d / "cod"});
    const std::vector<Riga> r = righe(e.uscita);
    ASSERT_EQ(r.size(), 2u) << e.uscita;
    EXPECT_EQ(r[0].scritta, "\"1\"");
    EXPECT_EQ(r[1].scritta, "\"\\n2\"");
    scrivi(d / "tasti", "1-6.a-2-7\n");
    const std::vector<Riga> t = righe(codice({"elenca", "-"}, d / "tasti").uscita);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].scritta, "\"a\"");
    EXPECT_EQ(t[1].posizione, 49);
}

// The listing stops where the file stops: an empty last block is shown, no
// block is made up past the end, and a full last block earns a note.
TEST(CompanionElenca, StopsAtTheEndOfTheCodeFile)
{
    Cartella d;
    scrivi(d / "cod", blocco(pari(1, 30, 5)) + blocco(""));
    const Esito vuoto = codice({"elenca", d / "cod"});
    EXPECT_EQ(vuoto.stato, 0);
    EXPECT_TRUE(contiene(vuoto.uscita, "     2      -  nessuna coppia\n")) << vuoto.uscita;
    EXPECT_FALSE(contiene(vuoto.uscita, "\n     3 "));
    EXPECT_FALSE(contiene(vuoto.uscita, "Nota:"));

    scrivi(d / "cod", blocco(pari(1, 30, 5)));
    const Esito pieno = codice({"elenca", d / "cod"});
    EXPECT_EQ(pieno.stato, 0);
    EXPECT_FALSE(contiene(pieno.uscita, "nessuna coppia"));
    EXPECT_TRUE(contiene(pieno.uscita, "Nota: il blocco 1 applica 30 coppie")) << pieno.uscita;
}

// Standard output that is the code or FILE: the list would be read back as
// more code, or written into the file to be corrected.  Refused, both left
// as they were; and a closed standard output, which one of them would
// take, is told as what it is.
TEST(CompanionRefusals, ElencaNeverWritesIntoTheCodeOrTheFile)
{
    Cartella d;
    std::string codice;
    for (int k = 0; k < 100; ++k) {
        std::string testo;
        for (int j = 1; j <= 30; ++j)
            testo += aiuti::base62((k * 30 + j) * 10LL) + "-65-";
        codice += "\n" + testo + std::string(LUNGHEZZA_BLOCCO - 1 - testo.size(), ' ');
    }
    const std::string dati(40000, 'a');
    const std::string cod = d / "cod", file = d / "file", err = d / "err";
    const std::string q = std::string(QUORVEX_CODICE_BIN) + " elenca " + cod + " ";
    struct Caso {
        std::string comando, messaggio;
    };
    for (const Caso &c : {
             Caso{q + ">>" + cod, "Lo standard output coincide con " + cod + ": non lo tocco."},
             Caso{q + "1<>" + cod, "Lo standard output coincide con " + cod + ": non lo tocco."},
             Caso{q + file + " >>" + file, "Lo standard output coincide con " + file + ": non lo tocco."},
             Caso{q + "/dev/stdin <" + cod + " >>" + cod, "Lo standard output coincide con /dev/stdin: non lo tocco."},
             Caso{q + file + " >&-", "Errore di scrittura sullo standard output: descrittore di file non valido."},
         }) {
        SCOPED_TRACE(c.comando);
        scrivi(cod, codice);
        scrivi(file, dati);
        const int stato = system(("setsid timeout 60 sh -c '" + c.comando + " 2>" + err + "'").c_str());
        ASSERT_TRUE(WIFEXITED(stato));
        EXPECT_EQ(WEXITSTATUS(stato), 1);
        EXPECT_EQ(leggi(err), "quorvex-codice: " + c.messaggio + "\n");
        EXPECT_EQ(leggi(cod), codice);
        EXPECT_EQ(leggi(file), dati);
    }
}

// FILE cut while elenca reads it: where its size said there was a byte
// there is none, and no cause of the system's to tell.
TEST(CompanionRefusals, AFileCutWhileElencaReadsItIsAnError)
{
    Cartella d;
    scrivi(d / "cod", "\n" + aiuti::base62(10) + "-65-" + aiuti::base62(20) + "-66-" + aiuti::base62(5000) + "-67-");
    scrivi(d / "orig", std::string(10000, 'a'));
    const std::string orig = fs::canonical(d / "orig").string();
    processo::Guasto precaricato;
    precaricato.poni("QUORVEX_GUASTO_NOME", orig);
    precaricato.poni("QUORVEX_GUASTO_DOPO", "1");  // after the first pair's byte
    precaricato.poni("QUORVEX_GUASTO_TAGLIO", "100");
    const Esito e = codice({"elenca", d / "cod", d / "orig"});

    EXPECT_EQ(fs::file_size(d / "orig"), 100u) << "the cut did not happen";
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.errori, "quorvex-codice: Errore di lettura in " + d / "orig"
                            + ": finisce prima della dimensione che aveva.\n");
}

// ---- Refusals -------------------------------------------------------------

// A command line that is no use: what went wrong, then how both
// subcommands go and where to read more, in lines an 80-column terminal
// shows whole.
TEST(CompanionRefusals, AWrongCommandLineShowsTheUsageOfBothSubcommands)
{
    const std::vector<std::string> casi[] = {{}, {"crea"}, {"crea", "a"}, {"elenca"},
                                             {"elenca", "a", "b", "c"}, {"cambia"}, {"-x"}};
    for (const std::vector<std::string> &argomenti : casi) {
        const Esito e = codice(argomenti);
        SCOPED_TRACE(argomenti.empty() ? "(none)" : argomenti[0]);
        EXPECT_EQ(e.stato, 1);
        EXPECT_EQ(e.uscita, "");
        for (const char *parole : {"Uso: quorvex-codice crea ORIGINALE CORRETTO [CODICE]\n",
                                   "quorvex-codice elenca CODICE [FILE]\n", "quorvex-codice elenca - [FILE]\n",
                                   "quorvex-codice --help", "man quorvex-codice"})
            EXPECT_TRUE(contiene(e.errori, parole)) << parole << "\n" << e.errori;
        std::istringstream linee(e.errori);
        for (std::string l; std::getline(linee, l);)
            EXPECT_LE(l.size(), 79u) << l;
    }
}

TEST(CompanionRefusals, EachRefusalSaysWhyExits1AndLeavesTheInputsAlone)
{
    Cartella d;
    const std::string dati(1000, 'k');
    std::string altri = dati;
    altri[10] = 'j';
    scrivi(d / "orig", dati);
    scrivi(d / "corr", altri);
    scrivi(d / "lungo", dati + "k");
    fs::create_directory(d / "cartella");
    fs::create_hard_link(d / "corr", d / "duro");
    fs::create_symlink(d / "orig", d / "morbido");
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
    // A socket, which no open reaches.
    const int presa = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(presa, 0);
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    const std::string sock = d / "sock";
    ASSERT_LT(sock.size(), sizeof indirizzo.sun_path);
    std::memcpy(indirizzo.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(presa, reinterpret_cast<sockaddr *>(&indirizzo), sizeof indirizzo), 0);
    close(presa);
    struct Caso {
        std::vector<std::string> argomenti;
        std::string messaggio;
        std::string uscita = "";  // standard output, appended to
    };
    const Caso casi[] = {
        {{"crea", d / "orig", d / "lungo", d / "cod"}, "non puo' cambiare la dimensione di un file"},
        {{"crea", d / "manca", d / "corr", d / "cod"}, "Non riesco ad aprire " + d / "manca" + ": non esiste."},
        {{"crea", d / "orig", d / "manca", d / "cod"}, "Non riesco ad aprire " + d / "manca" + ": non esiste."},
        {{"crea", d / "cartella", d / "corr", d / "cod"}, "e' una cartella"},
        {{"crea", d / "orig", d / "corr", d / "manca/cod"}, "Non riesco a creare il file del codice"},
        {{"crea", d / "orig", d / "corr", d / "manca/cod"},
         "Non riesco a creare il file del codice " + d / "manca/cod" + ": una cartella del percorso non esiste."},
        {{"crea", d / "orig", d / "corr", "/dev/full"}, "Errore di scrittura nel file del codice /dev/full: spazio esaurito"},
        {{"crea", d / "orig", d / "corr"}, "Errore di scrittura sullo standard output: spazio esaurito", "/dev/full"},
        {{"crea", d / "orig", d / "corr", d / "orig"}, "coincide con " + d / "orig"},
        {{"crea", d / "orig", d / "corr", d / "duro"}, "coincide con " + d / "corr"},
        {{"crea", d / "orig", d / "corr", d / "morbido"}, "coincide con " + d / "orig"},
        {{"crea", d / "orig", d / "corr"}, "Lo standard output coincide con " + d / "orig", d / "orig"},
        {{"elenca", d / "manca"}, "Non riesco a leggere il file del codice " + d / "manca" + ": non esiste."},
        {{"elenca", d / "cartella"}, "e' una cartella"},
        {{"elenca", sock}, "Non riesco a leggere il file del codice " + sock + ": dispositivo o indirizzo inesistente."},
        {{"crea", d / "orig", d / "corr", sock}, "Non riesco a creare il file del codice " + sock + ": dispositivo o indirizzo inesistente."},
        {{"crea", d / "orig", d / "corr", ""}, "Non riesco a creare il file del codice: il nome e' vuoto."},
        {{"elenca", d / "orig", d / "manca"}, "Non riesco ad aprire " + d / "manca"},
        {{"elenca", d / "orig", d / "cartella"}, "non e' un file ordinario"},
        // Refused at once: opening it would wait for a writer.
        {{"elenca", d / "orig", d / "fifo"}, d / "fifo" + " non e' un file ordinario"},
        // Reading a process's own memory at offset 0 fails with EIO.
        {{"elenca", "/proc/self/mem"}, "Errore di lettura nel file del codice /proc/self/mem: errore del dispositivo."},
        {{"elenca", "-"}, "Errore di scrittura sullo standard output", "/dev/full"},
        {{}, "Uso: quorvex-codice crea"},
        {{"crea", d / "orig"}, "numero di argomenti sbagliato per crea"},
        {{"elenca"}, "numero di argomenti sbagliato per elenca"},
        {{"cambia", "a", "b"}, "comando sconosciuto: cambia"},
    };
    for (const Caso &c : casi) {
        std::string nomi;
        for (const std::string &a : c.argomenti)
            nomi += a + " ";
        SCOPED_TRACE(nomi + c.uscita);
        const Esito e = codice(c.argomenti, "/dev/null", c.uscita);
        EXPECT_EQ(e.stato, 1);
        EXPECT_TRUE(contiene(e.errori, c.messaggio)) << e.errori;
        if (!c.argomenti.empty()) {
            EXPECT_EQ(e.errori.rfind("quorvex-codice: ", 0), 0u) << e.errori;
        }
        EXPECT_EQ(e.uscita, "");
        EXPECT_EQ(leggi(d / "orig"), dati);
        EXPECT_EQ(leggi(d / "corr"), altri);
        EXPECT_FALSE(fs::exists(d / "cod"));
    }
}

}  // namespace
