// The program on a slow medium: the input on an ext4 in a loop device that
// the kernel reads for the program at 1 MB/s (a block-I/O read throttle of
// a cgroup of its own, v1's blkio or v2's io), with the read-ahead of a
// USB stick, and the program on a pseudo terminal of its own.  While the
// copy is under way, Escape, a new window size and the signals that end a
// run must each be answered within a stretch, and what is left in the
// output must be a prefix of the corrected file.
//
// Needs root (a loop device, a mount, a cgroup) and mkfs.ext4; skips,
// saying why, where any of them is missing or the kernel has no read
// throttle.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "aiuti.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orologio = std::chrono::steady_clock;

constexpr long long mib = 1024 * 1024;
// Bytes a second the medium gives.
constexpr long long velocita = 1000000;
// What a USB stick reads ahead, in KiB; a loop device's own is far more.
constexpr int lettura_avanti_kib = 128;
// The bound: the stretches at this speed take some 30 ms, and the medium
// hands its read-ahead over every 130 ms or so; the rest is room for a
// loaded machine.  A stretch of a few MiB would take seconds.
constexpr auto entro = 1000ms;

std::string comando(const std::string &c, int *stato)
{
    std::string testo;
    FILE *f = popen((c + " 2>&1").c_str(), "r");
    if (f == nullptr) {
        *stato = -1;
        return testo;
    }
    char b[512];
    for (std::size_t n; (n = fread(b, 1, sizeof b, f)) > 0;)
        testo.append(b, n);
    const int s = pclose(f);
    *stato = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    while (!testo.empty() && testo.back() == '\n')
        testo.pop_back();
    return testo;
}

bool scrivi_in(const std::string &file, const std::string &testo)
{
    std::ofstream f(file);
    f << testo;
    f.flush();
    return static_cast<bool>(f);
}

std::string leggi_riga(const std::string &file)
{
    std::ifstream f(file);
    std::string s;
    std::getline(f, s);
    return s;
}

// A cgroup whose reads from one device are throttled: v2's io.max where
// the io controller is on the unified hierarchy, otherwise v1's blkio.
class Freno {
public:
    Freno(dev_t dispositivo, long long byte_al_secondo)
    {
        const std::string dev = std::to_string(major(dispositivo)) + ":" + std::to_string(minor(dispositivo));
        const std::string nome = "quorvex-lento-" + std::to_string(getpid());
        // Only where the io controller is already given to the children:
        // turning it on would change the machine for everybody.
        if (const std::string v2 = radice_v2(); !v2.empty()) {
            const std::string controllori = leggi_riga(v2 + "/cgroup.subtree_control");
            if ((" " + controllori + " ").find(" io ") != std::string::npos) {
                cartella_ = v2 + "/" + nome;
                if (mkdir(cartella_.c_str(), 0755) == 0
                    && scrivi_in(cartella_ + "/io.max", dev + " rbps=" + std::to_string(byte_al_secondo)))
                    return;
                perche_ += "cgroup v2 io.max refused; ";
                togli();
            }
        }
        const std::string v1 = "/sys/fs/cgroup/blkio";
        if (fs::exists(v1 + "/blkio.throttle.read_bps_device")) {
            cartella_ = v1 + "/" + nome;
            if (mkdir(cartella_.c_str(), 0755) == 0
                && scrivi_in(cartella_ + "/blkio.throttle.read_bps_device",
                             dev + " " + std::to_string(byte_al_secondo)))
                return;
            perche_ += "cgroup v1 blkio throttle refused; ";
            togli();
        }
        perche_ += "no block-I/O read throttle in this kernel's cgroups";
    }
    ~Freno() { togli(); }
    Freno(const Freno &) = delete;
    Freno &operator=(const Freno &) = delete;

    bool pronto() const { return !cartella_.empty(); }
    const std::string &perche() const { return perche_; }
    // Written by the child itself, before it becomes the program.
    const std::string processi() const { return cartella_ + "/cgroup.procs"; }

private:
    static std::string radice_v2()
    {
        std::ifstream m("/proc/self/mounts");
        for (std::string riga; std::getline(m, riga);) {
            std::istringstream s(riga);
            std::string da, dove, tipo;
            if (s >> da >> dove >> tipo && tipo == "cgroup2")
                return dove;
        }
        return {};
    }
    void togli()
    {
        if (!cartella_.empty())
            rmdir(cartella_.c_str());
        cartella_.clear();
    }
    std::string cartella_;
    std::string perche_;
};

// An ext4 in a loop device of its own, its read-ahead a USB stick's,
// mounted on a fresh folder while a case runs and unmounted between cases,
// so that each reads the input from the medium and not from the cache.
class Chiavetta {
public:
    explicit Chiavetta(const aiuti::Cartella &d) : immagine_(d / "chiavetta.img"), punto_(d / "chiavetta")
    {
        if (geteuid() != 0) {
            perche_ = "not root: no loop device";
            return;
        }
        int stato = 0;
        comando("command -v mkfs.ext4", &stato);
        if (stato != 0) {
            perche_ = "mkfs.ext4 is missing (e2fsprogs)";
            return;
        }
        fs::create_directory(punto_);
        const std::string fatto = comando("truncate -s 48M " + immagine_ + " && mkfs.ext4 -q -F " + immagine_, &stato);
        if (stato != 0) {
            perche_ = "mkfs.ext4 failed: " + fatto;
            return;
        }
        dispositivo_ = comando("losetup -f --show " + immagine_, &stato);
        if (stato != 0 || dispositivo_.rfind("/dev/", 0) != 0) {
            perche_ = "no loop device: " + dispositivo_;
            dispositivo_.clear();
            return;
        }
        coda_ = "/sys/block/" + fs::path(dispositivo_).filename().string() + "/queue/read_ahead_kb";
        lettura_avanti_prima_ = leggi_riga(coda_);
        if (!scrivi_in(coda_, std::to_string(lettura_avanti_kib))) {
            perche_ = "cannot set " + coda_;
            return;
        }
        if (!monta()) {
            perche_ = std::string("cannot mount the loop device: ") + std::strerror(errno);
            return;
        }
        pronto_ = true;
    }
    ~Chiavetta()
    {
        smonta();
        if (!lettura_avanti_prima_.empty())
            scrivi_in(coda_, lettura_avanti_prima_);
        if (!dispositivo_.empty()) {
            int stato = 0;
            comando("losetup -d " + dispositivo_, &stato);
        }
    }
    Chiavetta(const Chiavetta &) = delete;
    Chiavetta &operator=(const Chiavetta &) = delete;

    bool pronto() const { return pronto_; }
    const std::string &perche() const { return perche_; }
    std::string operator/(const std::string &nome) const { return punto_ + "/" + nome; }
    dev_t numero() const
    {
        struct stat st {};
        return stat(dispositivo_.c_str(), &st) == 0 ? st.st_rdev : 0;
    }
    bool monta()
    {
        montato_ = mount(dispositivo_.c_str(), punto_.c_str(), "ext4", 0, nullptr) == 0;
        return montato_;
    }
    void smonta()
    {
        if (montato_ && umount2(punto_.c_str(), 0) != 0)
            umount2(punto_.c_str(), MNT_DETACH);
        montato_ = false;
    }

private:
    std::string immagine_, punto_, dispositivo_, perche_;
    std::string coda_, lettura_avanti_prima_;  // the device's read-ahead, and what it was
    bool pronto_ = false, montato_ = false;
};

// The program on a pseudo terminal of 80x25 that is its controlling
// terminal, in the throttled cgroup.  What it draws is read all along, so
// that it never waits on a full terminal.
class Corsa {
public:
    Corsa(const std::vector<std::string> &argomenti, const std::string &gruppo)
    {
        padrone_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (padrone_ < 0 || grantpt(padrone_) != 0 || unlockpt(padrone_) != 0)
            return;
        winsize w{};
        w.ws_col = 80;
        w.ws_row = 25;
        const std::string schiavo = ptsname(padrone_);
        std::vector<std::string> copie{QUORVEX_BIN};
        copie.insert(copie.end(), argomenti.begin(), argomenti.end());
        std::vector<char *> argv;
        for (std::string &a : copie)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            const int t = open(schiavo.c_str(), O_RDWR);
            if (t < 0)
                _exit(125);
            ioctl(t, TIOCSCTTY, 0);
            ioctl(t, TIOCSWINSZ, &w);
            dup2(t, 0);
            dup2(t, 1);
            dup2(t, 2);
            const rlimit niente{0, 0};
            setrlimit(RLIMIT_CORE, &niente);
            const int g = open(gruppo.c_str(), O_WRONLY);
            char numero[16];
            const int n = std::snprintf(numero, sizeof numero, "%d", static_cast<int>(getpid()));
            if (g < 0 || write(g, numero, static_cast<std::size_t>(n)) != n)
                _exit(124);
            close(g);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Corsa()
    {
        if (pid_ > 0 && !finita_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (padrone_ >= 0)
            close(padrone_);
    }
    Corsa(const Corsa &) = delete;
    Corsa &operator=(const Corsa &) = delete;

    bool partita() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int padrone() const { return padrone_; }
    std::string &disegnato() { return disegnato_; }

    // Reads what the program draws, for up to `per`.
    void leggi(std::chrono::milliseconds per)
    {
        const auto fine = orologio::now() + per;
        do {
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fine - orologio::now());
            pollfd pf{padrone_, POLLIN, 0};
            if (poll(&pf, 1, static_cast<int>(std::max<long long>(0, resta.count()))) <= 0)
                return;
            char b[4096];
            const ssize_t n = ::read(padrone_, b, sizeof b);
            if (n <= 0)
                return;
            disegnato_.append(b, static_cast<std::size_t>(n));
        } while (orologio::now() < fine);
    }

    // Its wait status once it has ended, reading meanwhile; none when
    // `limite` passes first.
    std::optional<int> fine(orologio::time_point limite)
    {
        while (orologio::now() < limite) {
            int stato = 0;
            if (waitpid(pid_, &stato, WNOHANG) == pid_) {
                finita_ = true;
                return stato;
            }
            leggi(1ms);
        }
        return std::nullopt;
    }

private:
    int padrone_ = -1;
    pid_t pid_ = -1;
    bool finita_ = false;
    std::string disegnato_;
};

// A code file of the corrections, 30 pairs a block, every block 360
// bytes, the last under 30.
std::string filecodice(const aiuti::Coppie &coppie)
{
    return aiuti::filecodice(coppie, {.ultimo_pieno = true, .blocco_finale = true});
}

struct Caso {
    const char *nome;
    int segnale;      // 0 for a key, SIGWINCH for a new window size
    const char *tasto;
};

// An input on the medium, and the corrected file it must give.
struct Ingresso {
    std::string nome;
    std::string corretto;
    // Where the medium is first read at its own speed: the bytes before it
    // are in the page cache, or holes.
    long long lento_da;
};

// One run of the copy, answered while it reads from the slow part of the
// medium: Escape, a new window size or a signal, within the bound, and
// what is left in the output a prefix of the corrected file.
void prova(const Caso &c, const Ingresso &in, const aiuti::Cartella &d, const std::string &codice,
           const std::string &gruppo)
{
    const std::string uscita = d / "out.dat";
    fs::remove(uscita);
    Corsa corsa({in.nome, uscita, codice}, gruppo);
    ASSERT_TRUE(corsa.partita());

    // Under way on the slow part: a few stretches of it in the output.
    const long long dimensione = static_cast<long long>(in.corretto.size());
    const auto soglia = static_cast<std::uintmax_t>(in.lento_da + 128 * 1024);
    const auto limite = orologio::now() + 30s;
    std::error_code ec;
    while (orologio::now() < limite && (fs::file_size(uscita, ec) < soglia || ec))
        corsa.leggi(5ms);
    ASSERT_LT(orologio::now(), limite) << "the copy did not get under way";
    if (fs::file_size(uscita, ec) > static_cast<std::uintmax_t>(in.lento_da + (dimensione - in.lento_da) / 2))
        GTEST_SKIP() << "slow medium test skipped: the throttle did not slow the medium";
    corsa.leggi(20ms);

    const auto prima = orologio::now();
    if (c.segnale == 0) {
        ASSERT_EQ(write(corsa.padrone(), c.tasto, 1), 1);
    } else if (c.segnale == SIGWINCH) {
        corsa.disegnato().clear();
        winsize w{};
        w.ws_col = 100;
        w.ws_row = 30;
        ASSERT_EQ(ioctl(corsa.padrone(), TIOCSWINSZ, &w), 0);
    } else {
        ASSERT_EQ(kill(corsa.pid(), c.segnale), 0);
    }
    std::optional<int> stato;
    if (c.segnale == SIGWINCH) {
        // The page drawn anew, title and all, while the copy goes on.
        while (orologio::now() < limite && corsa.disegnato().find("Correzione") == std::string::npos)
            corsa.leggi(1ms);
        const auto ridisegno = orologio::now() - prima;
        EXPECT_LT(ridisegno, entro) << "the page came back after "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(ridisegno).count()
                                    << " ms";
        ASSERT_EQ(write(corsa.padrone(), "\x1b", 1), 1);
        stato = corsa.fine(orologio::now() + 30s);
    } else {
        stato = corsa.fine(orologio::now() + 30s);
        const auto risposta = orologio::now() - prima;
        EXPECT_LT(risposta, entro) << "it ended "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(risposta).count()
                                   << " ms later";
    }
    ASSERT_TRUE(stato.has_value()) << "the run did not end";
    if (c.segnale == 0 || c.segnale == SIGWINCH) {
        EXPECT_TRUE(WIFEXITED(*stato) && WEXITSTATUS(*stato) == 0) << "wait status " << *stato;
    } else {
        EXPECT_TRUE(WIFSIGNALED(*stato) && WTERMSIG(*stato) == c.segnale) << "wait status " << *stato;
    }
    const std::string scritto = aiuti::leggi(uscita);
    EXPECT_GT(scritto.size(), 0u);
    EXPECT_LT(scritto.size(), in.corretto.size());
    EXPECT_TRUE(scritto == in.corretto.substr(0, scritto.size()))
        << "not a prefix of the corrected file (" << scritto.size() << " bytes)";
}

// The first `n` bytes of a file read, here, where the medium is not
// throttled: they are then in the page cache.
void leggi_testa(const std::string &nome, long long n)
{
    std::ifstream f(nome, std::ios::binary);
    std::vector<char> b(1 << 20);
    for (long long letti = 0; letti < n && f.read(b.data(), static_cast<std::streamsize>(b.size()));)
        letti += f.gcount();
}

// Escape, a new window size and the signals, while the copy reads at
// 1 MB/s: from the first byte; after its start was read at full speed,
// from the page cache (a second try after Escape), over which the stretches
// have grown long; and after long holes, which move in no time too.
TEST(SlowMedium, EscapeNewSizesAndSignalsAnsweredSoonAt1MBPerSecond)
{
    aiuti::Cartella d;
    Chiavetta chiavetta(d);
    if (!chiavetta.pronto())
        GTEST_SKIP() << "slow medium test skipped: " << chiavetta.perche();
    const Freno freno(chiavetta.numero(), velocita);
    if (!freno.pronto())
        GTEST_SKIP() << "slow medium test skipped: " << freno.perche();

    std::mt19937 rng(8);
    const long long dimensione = 24 * mib;
    const std::string ingresso = aiuti::casuali(static_cast<std::size_t>(dimensione), rng);
    aiuti::scrivi(chiavetta / "in.dat", ingresso);
    std::vector<std::pair<long long, int>> coppie;
    std::string corretto = ingresso;
    for (long long p = 1; p < 4 * mib; p += 997) {
        coppie.emplace_back(p, static_cast<int>(rng() % 256));
        corretto[static_cast<std::size_t>(p - 1)] = static_cast<char>(coppie.back().second);
    }
    // The same data after 32 MiB of holes, corrected in the holes and past
    // them.
    const long long buchi = 32 * mib, dati = 6 * mib;
    std::string dopobuchi = std::string(static_cast<std::size_t>(buchi), '\0') + ingresso.substr(0, dati);
    for (long long p = buchi + 1; p < buchi + 4 * mib; p += 997 * 64)
        coppie.emplace_back(p, static_cast<int>(rng() % 256));
    for (const auto &[p, v] : coppie) {
        if (p <= static_cast<long long>(dopobuchi.size()))
            dopobuchi[static_cast<std::size_t>(p - 1)] = static_cast<char>(v);
    }
    {
        std::ofstream f(chiavetta / "buchi.dat", std::ios::binary);
        f.seekp(buchi);
        f.write(ingresso.data(), dati);
        ASSERT_TRUE(f.good());
    }
    // Those past the holes lie past the end of the other input.
    aiuti::scrivi(d / "codice.txt", filecodice(coppie));

    const Caso tutti[] = {
        {"Escape", 0, "\x1b"},
        {"a new window size", SIGWINCH, nullptr},
        {"SIGINT", SIGINT, nullptr},
        {"SIGTERM", SIGTERM, nullptr},
        {"SIGHUP", SIGHUP, nullptr},
        {"SIGQUIT", SIGQUIT, nullptr},
    };
    const Caso alcuni[] = {tutti[0], tutti[3]};
    const long long in_cache = 12 * mib;
    struct Inizio {
        const char *nome;
        Ingresso in;
        long long gia_letti;  // bytes read into the page cache before the run
        std::vector<Caso> casi;
    };
    const Inizio inizi[] = {
        {"from the first byte", {chiavetta / "in.dat", corretto, 0}, 0, {std::begin(tutti), std::end(tutti)}},
        {"its start in the page cache", {chiavetta / "in.dat", corretto, in_cache}, in_cache,
         {std::begin(alcuni), std::end(alcuni)}},
        {"after 32 MiB of holes", {chiavetta / "buchi.dat", dopobuchi, buchi}, 0,
         {std::begin(alcuni), std::end(alcuni)}},
    };
    for (const Inizio &i : inizi) {
        for (const Caso &c : i.casi) {
            SCOPED_TRACE(std::string(i.nome) + ", " + c.nome);
            chiavetta.smonta();  // what was read of the input is forgotten
            ASSERT_TRUE(chiavetta.monta());
            leggi_testa(i.in.nome, i.gia_letti);
            prova(c, i.in, d, d / "codice.txt", freno.processi());
            if (HasFatalFailure() || IsSkipped())
                return;
        }
    }
}

}  // namespace
