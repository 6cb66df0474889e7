// The built programs run as processes, for the tests that need the real
// thing: in a session of their own (so they never find a terminal), under
// `timeout`, with a deadline of our own on top, so that none can hang; and
// what quorvex-codice elenca prints, taken apart.
#ifndef QUORVEX_TEST_PROCESSO_H
#define QUORVEX_TEST_PROCESSO_H

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <malloc.h>
#include <optional>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include "aiuti.h"

extern char **environ;

namespace processo {

namespace fs = std::filesystem;
using aiuti::Cartella;
using aiuti::leggi;
using namespace std::chrono_literals;

// ---- quorvex ------------------------------------------------------------

constexpr long long mib = 1 << 20;
inline const std::string successo = "File copiato e corretto!";

constexpr int secondi_timeout = 60;

struct Avvio {
    std::vector<std::string> argomenti;   // after the program's name
    std::string ingresso = "/dev/null";   // standard input; empty: closed
    bool senza_uscita = false;            // standard output closed
    bool non_bloccante = false;           // standard input opened O_NONBLOCK
    rlim_t limite_file = RLIM_INFINITY;   // largest file it may write
    bool limite_uccide = false;           // past it, SIGXFSZ as from a shell
};

struct Esito {
    int stato = -1;  // exit status; -1 when it did not exit (lancia, codice_nel: 128 + the signal)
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
            signal(SIGXFSZ, a.limite_uccide ? SIG_DFL : SIG_IGN);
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

inline Esito esegui(const Avvio &a, const Cartella &d)
{
    Processo p(a, d);
    return p.aspetta();
}

// The failure as the user sees it with no screen: exit 1, the message on
// standard error, and nowhere a word of success.
inline void fallito(const Esito &e, const std::string &messaggio, const std::string &caso)
{
    EXPECT_EQ(e.stato, 1) << caso;
    EXPECT_EQ(e.errori, messaggio + "\n") << caso;
    EXPECT_EQ(e.uscita.find(successo), std::string::npos) << caso;
    EXPECT_EQ(e.errori.find(successo), std::string::npos) << caso;
}

// A copy that ran to its end: exit 0, the closing line feeds, no message.
inline void riuscito(const Esito &e, const std::string &caso)
{
    EXPECT_EQ(e.stato, 0) << caso;
    EXPECT_EQ(e.uscita, "\n\n") << caso;
    EXPECT_EQ(e.errori, "") << caso;
}

// Another file system than the temporary folder's, or nothing: there the
// system cannot copy file to file, and the program reads and writes.
inline std::optional<std::string> altro_file_system(const std::string &vicino)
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

// Memory the big buffers of a test took goes back to the system at its
// end: a later test forks its runs from this process, and a child's peak
// would count what stayed resident here.
struct Restituisci {
    ~Restituisci() { malloc_trim(0); }
};

#ifdef QUORVEX_GUASTO_LETTURA
// The read fault (tests/guasto) preloaded into the programs a test starts,
// aimed by the variables given to poni, for as long as this lives; afterwards the
// environment is as it was, even when an assertion ends the test early.  A
// sanitized program wants its runtime first: this library only passes reads
// on, so ASAN_OPTIONS lets it come first.
class Guasto {
public:
    Guasto()
    {
        const char *asan = getenv("ASAN_OPTIONS");
        const std::string prima = asan ? asan : "";
        poni("ASAN_OPTIONS", prima + (prima.empty() ? "" : ":") + "verify_asan_link_order=0");
        poni("LD_PRELOAD", QUORVEX_GUASTO_LETTURA);
    }
    Guasto(const Guasto &) = delete;
    Guasto &operator=(const Guasto &) = delete;
    ~Guasto()
    {
        for (auto i = prima_.rbegin(); i != prima_.rend(); ++i) {
            if (i->second)
                setenv(i->first.c_str(), i->second->c_str(), 1);
            else
                unsetenv(i->first.c_str());
        }
    }
    void poni(const std::string &nome, const std::string &valore)
    {
        ricorda(nome);
        setenv(nome.c_str(), valore.c_str(), 1);
    }
    void togli(const std::string &nome)
    {
        ricorda(nome);
        unsetenv(nome.c_str());
    }

private:
    void ricorda(const std::string &nome)
    {
        for (const auto &p : prima_)
            if (p.first == nome)
                return;
        const char *valore = getenv(nome.c_str());
        prima_.emplace_back(nome, valore ? std::optional<std::string>(valore) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> prima_;
};
#endif

inline long long dimensione(const std::string &nome)
{
    struct stat st {};
    return stat(nome.c_str(), &st) == 0 ? st.st_size : -1;
}

inline char stato_di(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string riga;
    std::getline(f, riga);
    const auto chiusa = riga.rfind(')');
    return chiusa == std::string::npos || chiusa + 2 >= riga.size() ? '?' : riga[chiusa + 2];
}

// ---- Any program, and quorvex-codice ------------------------------------

// The exit status of a program started (128 + the signal that ended it),
// killed once it has run for two minutes.
inline int fine_di(pid_t pid, const std::string &nome)
{
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > limite) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            ADD_FAILURE() << nome << " did not end in 120 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs a program; standard output goes to `uscita` when one is named
// (appended to), else it is captured.  Killed if it runs past the bound.
inline Esito lancia(const std::vector<std::string> &argomenti, const std::string &ingresso = "/dev/null",
             const std::string &uscita = "", const std::vector<int> &altri = {})
{
    Cartella d;
    const std::string out = uscita.empty() ? d / "out" : uscita;
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    for (std::size_t i = 0; i < altri.size(); ++i)
        posix_spawn_file_actions_adddup2(&azioni, altri[i], 3 + static_cast<int>(i));
    posix_spawn_file_actions_addopen(&azioni, 0, ingresso.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&azioni, 2, (d / "err").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawnattr_t attributi;
    posix_spawnattr_init(&attributi);
    posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID);
    std::vector<std::string> copie = argomenti;
    std::vector<char *> argv;
    for (std::string &a : copie)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Esito e;
    const int r = posix_spawn(&pid, argv[0], &azioni, &attributi, argv.data(), environ);
    posix_spawn_file_actions_destroy(&azioni);
    posix_spawnattr_destroy(&attributi);
    if (r != 0) {
        ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << r;
        return e;
    }
    e.stato = fine_di(pid, argv[0]);
    if (uscita.empty())
        e.uscita = leggi(out);
    e.errori = leggi(d / "err");
    return e;
}

inline Esito codice(const std::vector<std::string> &argomenti, const std::string &ingresso = "/dev/null",
             const std::string &uscita = "", const std::vector<int> &altri = {})
{
    std::vector<std::string> a{QUORVEX_CODICE_BIN};
    a.insert(a.end(), argomenti.begin(), argomenti.end());
    return lancia(a, ingresso, uscita, altri);
}

inline bool contiene(const std::string &testo, const std::string &pezzo)
{
    return testo.find(pezzo) != std::string::npos;
}

// A pair line of elenca, taken apart, with the reasons and warnings on the
// lines below it joined to its outcome by "; ".
struct Riga {
    int blocco;
    int coppia;
    std::string scritta;  // the position as written, quoted
    long long posizione;
    int valore;
    std::string esito;
};

inline std::vector<Riga> righe(const std::string &uscita)
{
    static const std::regex forma(
        R"(^ *(\d+) +(\d+) ("(?:[^"\\]|\\.)*"(?:\.\.\.)?) +(-?\d+) ("(?:[^"\\]|\\.)*"(?:\.\.\.)?) +(\d+)(?: +(?:\d+|-))? (applicata|mai applicata)$)");
    static const std::regex sotto(R"(^        (\S.*)$)");
    std::vector<Riga> r;
    std::istringstream s(uscita);
    bool dopo_una_coppia = false;
    for (std::string l; std::getline(s, l);) {
        std::smatch m;
        if (std::regex_match(l, m, forma)) {
            r.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], std::stoll(m[4]), std::stoi(m[6]), m[7]});
            dopo_una_coppia = true;
        } else if (dopo_una_coppia && std::regex_match(l, m, sotto)) {
            r.back().esito += "; " + m[1].str();
        } else {
            dopo_una_coppia = false;
        }
    }
    return r;
}

// quorvex-codice with these arguments, in folder `dove` when one is given,
// with `ambiente` added to the environment and every signal at its default.
inline Esito codice_nel(const std::vector<std::string> &argomenti, const std::vector<std::string> &ambiente = {},
             const std::string &dove = "")
{
    Cartella d;
    std::vector<std::string> parole{QUORVEX_CODICE_BIN};
    parole.insert(parole.end(), argomenti.begin(), argomenti.end());
    std::vector<char *> argv, envp;
    for (std::string &p : parole)
        argv.push_back(p.data());
    argv.push_back(nullptr);
    std::vector<std::string> tutto(ambiente);
    for (char **e = environ; *e != nullptr; ++e)
        tutto.emplace_back(*e);
    // A sanitized program wants its runtime first; the preloaded library
    // only passes calls on.
    tutto.emplace_back("ASAN_OPTIONS=" + std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
                       ":verify_asan_link_order=0");
    for (std::string &a : tutto)
        envp.push_back(a.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    if (!dove.empty())
        posix_spawn_file_actions_addchdir_np(&azioni, dove.c_str());
    posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 1, (d / "out").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&azioni, 2, (d / "err").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawnattr_t attributi;
    posix_spawnattr_init(&attributi);
    sigset_t niente, tutti;
    sigemptyset(&niente);
    sigfillset(&tutti);
    posix_spawnattr_setsigmask(&attributi, &niente);
    posix_spawnattr_setsigdefault(&attributi, &tutti);
    posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    Esito e;
    const int r = posix_spawn(&pid, argv[0], &azioni, &attributi, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&azioni);
    posix_spawnattr_destroy(&attributi);
    if (r != 0) {
        ADD_FAILURE() << "posix_spawn: " << r;
        return e;
    }
    e.stato = fine_di(pid, argv[0]);
    e.uscita = leggi(d / "out");
    e.errori = leggi(d / "err");
    return e;
}

}  // namespace processo

#endif
