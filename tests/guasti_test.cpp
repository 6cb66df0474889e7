// Faults of the machine around the built program: devices that fill up,
// outputs that cannot be, an input that shrinks under the copy, standard
// streams that are closed or empty, code files that are no files.  Each
// run is the real process, in a session of its own (so it never finds a
// terminal), under `timeout`, with a deadline of our own on top: none of
// these tests can hang.

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "aiuti.h"

namespace {

namespace fs = std::filesystem;
using aiuti::Cartella;
using aiuti::leggi;
using aiuti::scrivi;
using namespace std::chrono_literals;

constexpr long long mib = 1 << 20;
const std::string successo = "File copiato e corretto!";
constexpr int secondi_timeout = 60;

// ---- The program as a process ------------------------------------------

struct Avvio {
    std::vector<std::string> argomenti;   // after the program's name
    std::string ingresso = "/dev/null";   // standard input; empty: closed
    bool senza_uscita = false;            // standard output closed
    bool non_bloccante = false;           // standard input opened O_NONBLOCK
    rlim_t limite_file = RLIM_INFINITY;   // largest file it may write
};

struct Esito {
    int stato = -1;  // exit status; -1 when it did not exit
    std::string uscita, errori;
    long picco_kib = 0;  // peak resident set
};

class Processo {
public:
    Processo(const Avvio &a, const Cartella &d)
        : uscita_(d / "stdout.txt"), errori_(d / "stderr.txt")
    {
        // Everything the child needs is made before the fork.
        std::vector<std::string> parole{"timeout", "-k", "5", std::to_string(secondi_timeout),
                                        QUORVEX_BIN};
        parole.insert(parole.end(), a.argomenti.begin(), a.argomenti.end());
        std::vector<char *> argv;
        for (std::string &p : parole)
            argv.push_back(p.data());
        argv.push_back(nullptr);
        const rlimit limite{a.limite_file, a.limite_file};

        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork");
        if (pid_ == 0) {
            setsid();
            // Each stream opened elsewhere and moved into place, closed
            // ones last, so that no open lands on a number meant to stay
            // free.
            const auto metti = [](int fd, int dove) {
                if (fd < 0 || (fd != dove && (dup2(fd, dove) < 0 || close(fd) != 0)))
                    _exit(126);
            };
            metti(open(errori_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            if (!a.ingresso.empty())
                metti(open(a.ingresso.c_str(), O_RDONLY | O_NOCTTY | (a.non_bloccante ? O_NONBLOCK : 0)),
                      STDIN_FILENO);
            if (!a.senza_uscita)
                metti(open(uscita_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            if (a.ingresso.empty())
                close(STDIN_FILENO);
            if (a.senza_uscita)
                close(STDOUT_FILENO);
            // Nothing of ours is inherited: the program's first handle of
            // its own is 3, as it would be from a shell.
            close_range(3, ~0U, 0);
            // A write past the limit fails with EFBIG instead of killing.
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limite);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }

    ~Processo()
    {
        if (!finito_) {
            kill(-pid_, SIGKILL);
            aspetta();
        }
    }

    Processo(const Processo &) = delete;
    Processo &operator=(const Processo &) = delete;

    pid_t gruppo() const { return pid_; }

    // The program itself: the child of `timeout`.
    std::optional<pid_t> programma() const
    {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
        pid_t p = 0;
        if (f >> p)
            return p;
        return std::nullopt;
    }

    // Waits for the end, killing the group after twice the timeout.
    Esito aspetta()
    {
        Esito e;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(2 * secondi_timeout);
        int st = 0;
        rusage uso{};
        for (;;) {
            const pid_t r = wait4(pid_, &st, WNOHANG, &uso);
            if (r == pid_)
                break;
            if (r < 0 && errno != EINTR)
                throw std::runtime_error("wait4");
            if (std::chrono::steady_clock::now() > limite)
                kill(-pid_, SIGKILL);
            std::this_thread::sleep_for(2ms);
        }
        finito_ = true;
        e.stato = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        e.uscita = leggi(uscita_);
        e.errori = leggi(errori_);
        e.picco_kib = uso.ru_maxrss;
        return e;
    }

private:
    std::string uscita_, errori_;
    pid_t pid_ = -1;
    bool finito_ = false;
};

Esito esegui(const Avvio &a, const Cartella &d)
{
    Processo p(a, d);
    return p.aspetta();
}

// The failure as the user sees it with no screen: exit 1, the message on
// standard error, and nowhere a word of success.
void fallito(const Esito &e, const std::string &messaggio, const std::string &caso)
{
    EXPECT_EQ(e.stato, 1) << caso;
    EXPECT_EQ(e.errori, messaggio + "\n") << caso;
    EXPECT_EQ(e.uscita.find(successo), std::string::npos) << caso;
    EXPECT_EQ(e.errori.find(successo), std::string::npos) << caso;
}

// A copy that ran to its end: exit 0, the closing line feeds, no message.
void riuscito(const Esito &e, const std::string &caso)
{
    EXPECT_EQ(e.stato, 0) << caso;
    EXPECT_EQ(e.uscita, "\n\n") << caso;
    EXPECT_EQ(e.errori, "") << caso;
}

// Another file system than the temporary folder's, or nothing: there the
// system cannot copy file to file, and the program reads and writes.
std::optional<std::string> altro_file_system(const std::string &vicino)
{
    struct stat a {}, b {};
    if (stat("/dev/shm", &b) != 0 || access("/dev/shm", W_OK) != 0 || stat(vicino.c_str(), &a) != 0
        || a.st_dev == b.st_dev)
        return std::nullopt;
    return "/dev/shm";
}

// A folder on /dev/shm, removed at the end.
class CartellaAltrove {
public:
    explicit CartellaAltrove(const std::string &base)
    {
        std::string m = base + "/quorvex-guasti-XXXXXX";
        if (mkdtemp(m.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        percorso_ = m;
    }
    ~CartellaAltrove()
    {
        std::error_code ec;
        fs::remove_all(percorso_, ec);
    }
    CartellaAltrove(const CartellaAltrove &) = delete;
    CartellaAltrove &operator=(const CartellaAltrove &) = delete;
    std::string operator/(const std::string &nome) const { return percorso_ + "/" + nome; }

private:
    std::string percorso_;
};

// A code file of one block with these pairs.
std::string filecodice(const std::vector<std::pair<long long, int>> &coppie)
{
    std::string testo;
    for (const auto &[p, v] : coppie)
        testo += aiuti::base62(p) + "-" + std::to_string(v) + "-";
    return "\n" + testo;
}

// ---- Outputs that cannot be written ------------------------------------

TEST(Guasti, AnOutputThatCannotBeWrittenIsAFailureOfTheProcess)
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
    };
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
    if (sola_lettura.pronto())
        casi.push_back({"read-only file system", sola_lettura / "out.dat", creazione,
                        "disco in sola lettura"});
    for (const Caso &c : casi) {
        Avvio a;
        a.argomenti = {d / "in.dat", c.uscita};
        a.limite_file = c.limite;
        fallito(esegui(a, d), c.messaggio + " (" + c.causa + ")", c.nome);
    }
    EXPECT_EQ(leggi(d / "in.dat"), std::string(4 * mib, 'r'));
}

// The code file is the program's first handle after the standard three:
// the name of that handle is the code file too.
TEST(Guasti, TheOutputNamedByTheCodeFilesOwnHandleIsRefused)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(1 * mib, 'q'));
    const std::string codice = filecodice({{1, 65}, {2, 66}});
    scrivi(d / "r.code", codice);
    const Esito e = esegui({{d / "in.dat", "/proc/self/fd/3", d / "r.code"}}, d);
    fallito(e, "Il secondo file coincide con il file del codice: non lo tocco.", "/proc/self/fd/3");
    EXPECT_EQ(leggi(d / "r.code"), codice);
}

// A bind mount shows one file under a second name, on the same device and
// inode: as the output, the input or the code file by that name is refused
// all the same, and neither of them is touched.  Mounting needs root.
TEST(Guasti, TheInputOrTheCodeFileThroughABindMountIsRefusedAsTheOutput)
{
    Cartella d;
    const std::string dati(1 * mib, 'q');
    const std::string codice = filecodice({{1, 65}, {2, 66}});
    scrivi(d / "in.dat", dati);
    scrivi(d / "r.code", codice);
    struct Caso {
        std::string originale, messaggio;
    };
    for (const Caso &c : {Caso{d / "in.dat", "Il secondo file coincide con il primo: non lo tocco."},
                          Caso{d / "r.code", "Il secondo file coincide con il file del codice: non lo tocco."}}) {
        SCOPED_TRACE(c.originale);
        scrivi(d / "legato", "altro");
        if (mount(c.originale.c_str(), (d / "legato").c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount here (it needs root)";
        const Esito e = esegui({{d / "in.dat", d / "legato", d / "r.code"}}, d);
        umount2((d / "legato").c_str(), MNT_DETACH);
        fallito(e, c.messaggio, c.originale);
        EXPECT_TRUE(leggi(d / "in.dat") == dati);
        EXPECT_EQ(leggi(d / "r.code"), codice);
    }
}

// A code file that cannot be read is a failure of the copy, not an empty
// code; the output is not created.
TEST(Guasti, ACodeFileThatCannotBeReadFailsTheCopy)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(1 * mib, 'q'));
    // Reading a process's own memory at offset 0 fails with EIO.
    fallito(esegui({{d / "in.dat", d / "out.dat", "/proc/self/mem"}}, d),
            "Errore di lettura nel file del codice: copia non riuscita.", "/proc/self/mem");
    EXPECT_FALSE(fs::exists(d / "out.dat"));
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

long long dimensione(const std::string &nome)
{
    struct stat st {};
    return stat(nome.c_str(), &st) == 0 ? st.st_size : -1;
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

char stato_di(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string riga;
    std::getline(f, riga);
    const auto chiusa = riga.rfind(')');
    return chiusa == std::string::npos || chiusa + 2 >= riga.size() ? '?' : riga[chiusa + 2];
}

// Stopped once it has begun, the input cut well past what it has read,
// and let go: it must stop exactly at the new end, with the corrections
// before it and none after, and say that it copied less than the file it
// was given.  The cut falls on a multiple of 32 MiB, where
// the code corrects the last byte before and the first byte after.
TEST(Guasti, AnInputCutWhileTheCopyIsStoppedEndsItAtTheNewEnd)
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
    scrivi(d / "codice.txt", filecodice(coppie));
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
TEST(Guasti, AnInputCutBelowWhatWasCopiedEndsTheCopyAtItsNextRead)
{
    Cartella d;
    constexpr long long nuova = mib + 8192;
    const std::vector<std::pair<long long, int>> coppie = {{1, 65}, {2 * mib, 66}, {500 * mib, 67}};
    scrivi(d / "codice.txt", filecodice(coppie));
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

// ---- Standard input and output -----------------------------------------

// With no terminal the typed code comes from standard input, and its end,
// or no standard input at all, is the Enter that closes the entry.
TEST(Guasti, StandardInputClosedOrEndedEndsTheTypedEntry)
{
    Cartella d;
    std::mt19937 rng(21);
    const std::string dati = aiuti::casuali(300000, rng);
    scrivi(d / "in.dat", dati);
    scrivi(d / "codice.txt", "1-65");  // no Enter after it
    fs::create_directory(d / "cartella");
    std::string corretto = dati;
    corretto[0] = 'A';
    struct Caso {
        std::string nome, ingresso;
        bool senza_uscita;
        std::string atteso;
    };
    for (const Caso &c : {
             Caso{"standard input closed", "", false, dati},
             Caso{"standard input empty", "/dev/null", false, dati},
             Caso{"a code and then the end", d / "codice.txt", false, corretto},
             Caso{"standard input a directory", d / "cartella", false, dati},
             // The output must not be taken for standard output when both
             // standard streams are closed and it gets their number.
             Caso{"standard input and output closed", "", true, dati},
         }) {
        Avvio a;
        a.argomenti = {d / "in.dat", d / "out.dat"};
        a.ingresso = c.ingresso;
        a.senza_uscita = c.senza_uscita;
        const Esito e = esegui(a, d);
        EXPECT_EQ(e.stato, 0) << c.nome;
        EXPECT_EQ(e.errori, "") << c.nome;
        if (!c.senza_uscita) {
            EXPECT_EQ(e.uscita, "\n\n") << c.nome;
        }
        EXPECT_TRUE(leggi(d / "out.dat") == c.atteso) << c.nome;
        fs::remove(d / "out.dat");
    }
}

// Standard input a terminal that is not the program's own, as when it is
// started in a session of its own: the code is typed there.  Ctrl-D at the
// start of a line is the end, and so Enter; the terminal hanging up before
// Enter (its window closed) leaves what was typed no code.
TEST(Guasti, StandardInputATerminalThatHangsUpGivesNoCode)
{
    Cartella d;
    scrivi(d / "in.dat", "abcdef");
    struct Caso {
        std::string nome, digitato;
        bool riattacca;
    };
    for (const Caso &c : {Caso{"Ctrl-D after the code", "1-65\x04\x04", false},
                          Caso{"hung up while typing", "1-65-2", true}}) {
        const int padrone = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(padrone, 0);
        ASSERT_EQ(grantpt(padrone), 0);
        ASSERT_EQ(unlockpt(padrone), 0);
        const std::string schiavo = ptsname(padrone);
        ASSERT_EQ(write(padrone, c.digitato.data(), c.digitato.size()),
                  static_cast<ssize_t>(c.digitato.size()));
        Avvio a;
        a.argomenti = {d / "in.dat", d / "out.dat"};
        a.ingresso = schiavo;
        Processo p(a, d);
        if (c.riattacca) {
            // Once the process holds the terminal as its standard input.
            const std::string fd0 = "/proc/" + std::to_string(p.gruppo()) + "/fd/0";
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(secondi_timeout);
            std::error_code ec;
            while (fs::read_symlink(fd0, ec) != schiavo && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(2ms);
            close(padrone);
        }
        const Esito e = p.aspetta();
        if (!c.riattacca)
            close(padrone);
        if (c.riattacca) {
            fallito(e, "Il terminale non c'e' piu': nessun codice.", c.nome);
            EXPECT_FALSE(fs::exists(d / "out.dat")) << c.nome;
        } else {
            riuscito(e, c.nome);
            EXPECT_EQ(leggi(d / "out.dat"), "Abcdef") << c.nome;
        }
        fs::remove(d / "out.dat");
    }
}

// Standard input left non-blocking by whoever shares it, with the code
// still to come: the program waits for it, as on a blocking one.  The
// code is written once the program waits (or, wrongly, has ended).
TEST(Guasti, StandardInputNonBlockingWaitsForTheCode)
{
    Cartella d;
    scrivi(d / "in.dat", "abcdef");
    ASSERT_EQ(mkfifo((d / "tasti").c_str(), 0600), 0);
    const int scrittore = open((d / "tasti").c_str(), O_RDWR);  // a writer, so no end
    ASSERT_GE(scrittore, 0);
    Avvio a;
    a.argomenti = {d / "in.dat", d / "out.dat"};
    a.ingresso = d / "tasti";
    a.non_bloccante = true;
    Processo p(a, d);
    const auto in_attesa = [&p] {
        const std::optional<pid_t> q = p.programma();
        if (stato_di(p.gruppo()) == 'Z' || (q && stato_di(*q) == 'Z'))
            return true;
        if (!q)
            return false;
        std::ifstream f("/proc/" + std::to_string(*q) + "/wchan");
        std::string dove;
        std::getline(f, dove);
        return dove.find("poll") != std::string::npos;
    };
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(secondi_timeout / 2);
    while (!in_attesa() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(write(scrittore, "1-65\n", 5), 5);
    close(scrittore);
    const Esito e = p.aspetta();
    riuscito(e, "non-blocking");
    EXPECT_EQ(leggi(d / "out.dat"), "Abcdef");
}

// Standard output that is the output file, or the pipe the output goes
// to: the closing line feeds would be part of the data, so they are left
// out; with standard output anywhere else they stay.
TEST(Guasti, TheClosingLineFeedsNeverGoIntoTheOutput)
{
    Cartella d;
    std::mt19937 rng(41);
    const std::string dati = aiuti::casuali(200000, rng);
    scrivi(d / "in.dat", dati);
    scrivi(d / "codice.txt", filecodice({{1, 65}, {200000, 66}}));
    std::string corretto = dati;
    corretto.front() = 'A';
    corretto.back() = 'B';
    const std::string q = std::string(QUORVEX_BIN) + " " + d / "in.dat" + " ";
    const std::string c = " " + d / "codice.txt" + " </dev/null";
    const std::string f = d / "f", o = d / "o";
    struct Caso {
        std::string comando, dati_in, atteso;  // what `dati_in` must hold
    };
    for (const Caso &k : {
             Caso{q + "/dev/stdout" + c + " >" + f, f, corretto},
             Caso{q + "/dev/stdout" + c + " | cat >" + f, f, corretto},
             Caso{q + f + c + " >" + f, f, corretto},
             Caso{q + f + c + " >>" + f, f, corretto},
             Caso{q + f + c + " 1<>" + f, f, corretto},
             Caso{q + "/proc/self/fd/1" + c + " >" + f, f, corretto},
             Caso{q + o + c + " >" + f, f, "\n\n"},
             Caso{q + o + c + " | cat >" + f, o, corretto},
         }) {
        SCOPED_TRACE(k.comando);
        fs::remove(f);
        fs::remove(o);
        const int stato = system(("setsid timeout 60 sh -c '" + k.comando + "'").c_str());
        ASSERT_TRUE(WIFEXITED(stato));
        EXPECT_EQ(WEXITSTATUS(stato), 0);
        EXPECT_TRUE(leggi(k.dati_in) == k.atteso) << leggi(k.dati_in).size() << " bytes";
    }
}

// Standard output that is the input or the code file, by whatever name:
// the closing line feeds would write into a file the run must leave as it
// is, also when the output is refused for being one of them.
TEST(Guasti, TheClosingLineFeedsNeverGoIntoTheInputOrTheCodeFile)
{
    Cartella d;
    std::mt19937 rng(43);
    const std::string dati = aiuti::casuali(200000, rng);
    const std::string codice = filecodice({{1, 65}, {200000, 66}});
    std::string corretto = dati;
    corretto.front() = 'A';
    corretto.back() = 'B';
    const std::string in = d / "in.dat", cod = d / "codice.txt", o = d / "o";
    const std::string q = std::string(QUORVEX_BIN) + " " + in + " ";
    const std::string c = " " + cod + " </dev/null";
    struct Caso {
        std::string comando;
        int stato;
    };
    scrivi(in, dati);
    fs::create_hard_link(in, d / "duro.dat");
    for (const Caso &k : {
             Caso{q + o + c + " >>" + in, 0},
             Caso{q + o + c + " 1<>" + in, 0},
             Caso{q + o + c + " >>" + d / "duro.dat", 0},
             Caso{q + o + c + " >>" + cod, 0},
             Caso{q + o + c + " 1<>" + cod, 0},
             Caso{q + "/dev/stdout" + c + " >>" + cod, 1},
             Caso{q + "/dev/stdout" + c + " 1<>" + cod, 1},
             Caso{q + "/dev/stdout" + c + " >>" + in, 1},
             Caso{q + "/dev/stdout" + c + " 1<>" + in, 1},
             // Refused before the input is opened for the copy.
             Caso{q + o + " " + d / "manca" + " </dev/null >>" + in, 1},
             Caso{q + cod + c + " >>" + in, 1},
         }) {
        SCOPED_TRACE(k.comando);
        scrivi(in, dati);
        scrivi(cod, codice);
        fs::remove(o);
        const int stato = system(("setsid timeout 60 sh -c '" + k.comando + "'").c_str());
        ASSERT_TRUE(WIFEXITED(stato));
        EXPECT_EQ(WEXITSTATUS(stato), k.stato);
        EXPECT_TRUE(leggi(in) == dati) << leggi(in).size() << " bytes";
        EXPECT_EQ(leggi(cod), codice);
        if (k.stato == 0) {
            EXPECT_TRUE(leggi(o) == corretto);
        }
    }
}

// ---- Code files that are no ordinary files -----------------------------

// A FIFO whose writer comes late: read, as every reader reads a FIFO, by
// waiting for the writer.  The writer here can only open once the program
// holds the reading end, so it always comes after the program's open.
TEST(Guasti, ACodeFileThatIsAFifoWaitsForItsWriter)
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
    const std::string testo = filecodice({{1, 65}, {6, 70}});
    ASSERT_EQ(write(fd, testo.data(), testo.size()), static_cast<ssize_t>(testo.size()));
    close(fd);
    riuscito(p.aspetta(), "fifo");
    EXPECT_EQ(leggi(d / "out.dat"), "AbcdeF");
}

// An input or a code file under a write lease: opened as `cat` opens it,
// waiting for the holder (this test) to give the lease up, not refused.
TEST(Guasti, AFileUnderALeaseIsWaitedFor)
{
    Cartella d;
    scrivi(d / "in.dat", "abcdef");
    scrivi(d / "codice.txt", filecodice({{2, 66}}));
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
TEST(Guasti, AGigabyteOfRandomBytesAsTheCodeFileInBoundedMemory)
{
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
    scrivi(d / "piccolo.txt", filecodice({{1, 65}}));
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
