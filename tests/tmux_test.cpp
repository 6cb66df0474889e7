// The program on a real terminal: quorvex in an 80x25 tmux pane, keys
// typed with send-keys, the screen read back with its colours, and the
// terminal's modes compared before and after, also when the run dies of a
// signal.  Each test has a tmux server of its own on a private socket,
// every wait has a deadline, and the server is killed at the end.
//
// The pane runs a small sh script rather than an interactive shell: bash
// puts the terminal's modes back by itself when a job dies of a signal,
// which would hide whether the program did.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- Commands ------------------------------------------------------------

std::string virgolette(const std::string &s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Uscita {
    int stato = -1;
    std::string testo;
};

Uscita esegui(const std::string &comando)
{
    Uscita u;
    FILE *f = popen(comando.c_str(), "r");
    if (f == nullptr)
        return u;
    char b[4096];
    for (std::size_t n; (n = fread(b, 1, sizeof b, f)) > 0;)
        u.testo.append(b, n);
    const int s = pclose(f);
    u.stato = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return u;
}

std::string leggi_file(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ---- The pane as text and colours ------------------------------------------

struct Cella {
    std::string glifo = " ";
    int fg = -1, bg = -1;  // SGR numbers, -1 for the default, or rgb()
    bool operator==(const Cella &) const = default;
};

// A 24-bit colour, apart from the SGR numbers.
constexpr int rgb(int r, int g, int b) { return 0x1000000 + (r << 16 | g << 8 | b); }
using Schermo = std::vector<std::vector<Cella>>;

// What `capture-pane -p -e` prints: lines of UTF-8 with SGR sequences.
Schermo analizza(const std::string &cattura)
{
    Schermo s;
    std::vector<Cella> riga;
    int fg = -1, bg = -1;
    for (std::size_t i = 0; i < cattura.size();) {
        const auto b = static_cast<unsigned char>(cattura[i]);
        if (b == '\n') {
            s.push_back(riga);
            riga.clear();
            ++i;
        } else if (b == 0x1B && i + 1 < cattura.size() && cattura[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < cattura.size() && !(cattura[j] >= 0x40 && cattura[j] <= 0x7E))
                ++j;
            if (j < cattura.size() && cattura[j] == 'm') {
                std::vector<int> n;
                std::stringstream p(cattura.substr(i + 2, j - i - 2));
                for (std::string x; std::getline(p, x, ';');)
                    n.push_back(x.empty() ? 0 : std::atoi(x.c_str()));
                if (n.empty())
                    n.push_back(0);
                for (std::size_t k = 0; k < n.size(); ++k) {
                    const int v = n[k];
                    if (v == 0)
                        fg = bg = -1;
                    else if (v == 39)
                        fg = -1;
                    else if (v == 49)
                        bg = -1;
                    else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
                        fg = v;
                    else if (v >= 40 && v <= 47)
                        bg = v;
                    else if ((v == 38 || v == 48) && k + 2 < n.size() && n[k + 1] == 5)
                        k += 2;  // 256 colours: none of ours
                    else if ((v == 38 || v == 48) && k + 4 < n.size() && n[k + 1] == 2) {
                        (v == 38 ? fg : bg) = rgb(n[k + 2], n[k + 3], n[k + 4]);
                        k += 4;
                    }
                }
            }
            i = j + 1;
        } else {
            std::size_t n = 1;
            if (b >= 0xF0)
                n = 4;
            else if (b >= 0xE0)
                n = 3;
            else if (b >= 0xC0)
                n = 2;
            riga.push_back(Cella{cattura.substr(i, n), fg, bg});
            i += n;
        }
    }
    if (!riga.empty())
        s.push_back(riga);
    return s;
}

std::string testo(const Schermo &s, int r)
{
    std::string t;
    if (r >= 0 && r < static_cast<int>(s.size()))
        for (const Cella &c : s[static_cast<std::size_t>(r)])
            t += c.glifo;
    return t;
}

Cella cella(const Schermo &s, int r, int c)
{
    if (r < 0 || r >= static_cast<int>(s.size()) || c < 0 ||
        c >= static_cast<int>(s[static_cast<std::size_t>(r)].size()))
        return {};
    return s[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
}

// The row where `parole` starts at column `colonna`, all of it in
// foreground `fg`; "" when so, else what is there.
std::string scritto(const Schermo &s, int r, int colonna, const std::string &parole, int fg)
{
    for (std::size_t i = 0; i < parole.size(); ++i) {
        const Cella c = cella(s, r, colonna + static_cast<int>(i));
        if (c.glifo != std::string(1, parole[i]) || (parole[i] != ' ' && c.fg != fg))
            return "row " + std::to_string(r) + " column " + std::to_string(colonna + static_cast<int>(i)) +
                   ": '" + c.glifo + "' fg " + std::to_string(c.fg) + ", row is [" + testo(s, r) + "]";
    }
    return {};
}

// The lowest row with anything but blanks on it.
int ultima_riga_scritta(const Schermo &s)
{
    int ultima = -1;
    for (int r = 0; r < static_cast<int>(s.size()); ++r)
        if (testo(s, r).find_first_not_of(' ') != std::string::npos)
            ultima = r;
    return ultima;
}

int riga_con(const Schermo &s, const std::string &parole)
{
    for (int r = 0; r < static_cast<int>(s.size()); ++r)
        if (testo(s, r).find(parole) != std::string::npos)
            return r;
    return -1;
}

// ---- One tmux server, one pane ---------------------------------------------

class Tmux : public testing::Test {
protected:
    fs::path base;      // removed at the end, with all below it
    fs::path cartella;  // this run's files
    std::string socket;
    bool acceso = false;

    void SetUp() override
    {
        if (esegui("tmux -V 2>/dev/null").stato != 0)
            GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
        if (esegui("command -v timeout >/dev/null 2>&1").stato != 0)
            GTEST_SKIP() << "timeout (coreutils) is not on PATH";
        std::string modello = (fs::temp_directory_path() / "quorvex-tmux-XXXXXX").string();
        ASSERT_NE(mkdtemp(modello.data()), nullptr);
        base = cartella = modello;
        socket = "quorvex-prova-" + std::to_string(getpid()) + "-" + cartella.filename().string();
        std::ofstream(cartella / "tmux.conf") << "set -g status off\n"
                                                 "set -g escape-time 0\n"
                                                 "set -g remain-on-exit on\n";
    }

    void TearDown() override
    {
        if (acceso)
            esegui(tmux("kill-server") + " 2>/dev/null");
        std::error_code ec;
        if (!base.empty())
            fs::remove_all(base, ec);
    }

    std::string tmux(const std::string &argomenti) const
    {
        return "timeout 10 tmux -L " + socket + " -f " + virgolette((cartella / "tmux.conf").string()) + " " +
               argomenti;
    }

    // How the pane runs the program.  It always has a UTF-8 locale and
    // no COLORTERM unless `ambiente` says otherwise.
    struct Avvio {
        std::string dopo;      // after the input file: the rest of the command
        std::string ambiente;  // shell lines run first (export ...)
        std::string prima;     // shell text before the program, in its subshell
        std::string tubo;      // what the run's standard output is piped into
        int colonne = 80, righe = 25;
        bool riempi = false;  // the window filled with 'x' before the run
    };

    // The pane runs the program on `ingresso`, recording the terminal's
    // modes before and after, the exit status and the program's pid.
    void avvia(const std::string &ingresso, const std::string &dopo_il_comando = "")
    {
        Avvio a;
        a.dopo = " uscita.bin" + dopo_il_comando;
        avvia(ingresso, a);
    }

    void avvia(const std::string &ingresso, const Avvio &a)
    {
        const fs::path d = cartella;
        std::ofstream f(d / "corsa.sh");
        f << "trap : INT\n"
             "ulimit -c 0\n"
             "unset COLORTERM\n"
             "export LC_ALL=C.UTF-8\n"
          << a.ambiente << "\n"
          << "cd " << virgolette(d.string()) << "\n"
          << "stty -g > prima.txt\n"
             "stty -a > prima_a.txt\n";
        if (a.riempi)
            f << "i=1; while [ $i -lt " << a.righe << " ]; do printf '%s\\n' " << std::string(a.colonne, 'x')
              << "; i=$((i+1)); done; printf '%s' " << std::string(a.colonne, 'x') << "\n";
        f << "{ (" << a.prima << " sh -c 'echo $$ > pid.txt; exec \"$0\" \"$@\"' " << virgolette(QUORVEX_BIN) << " "
          << virgolette(ingresso) << a.dopo << "); echo $? > esito.txt; }"
          << (a.tubo.empty() ? "" : " | " + a.tubo) << "\n"
          << "stty -g > dopo.txt\n"
             "stty -a > dopo_a.txt\n"
             "echo FINE=$(cat esito.txt)\n"
             "exec sleep 600\n";
        f.close();
        const std::string dimensioni = "-x " + std::to_string(a.colonne) + " -y " + std::to_string(a.righe);
        const Uscita u = esegui("env -u TMUX " + tmux("new-session -d " + dimensioni + " -s prova " +
                                                      virgolette("sh " + virgolette((d / "corsa.sh").string()))));
        ASSERT_EQ(u.stato, 0) << u.testo;
        acceso = true;
        const Uscita dim = esegui(tmux("display-message -p -t prova '#{pane_width}x#{pane_height}'"));
        ASSERT_EQ(dim.testo, std::to_string(a.colonne) + "x" + std::to_string(a.righe) + "\n");
    }

    // The screen at the code prompt of a run in an 80x25 pane of its own,
    // as reference.
    Schermo alla_richiesta(const std::string &ingresso, const std::string &nome)
    {
        nuovo_caso(nome);
        avvia(ingresso);
        if (!aspetta_testo("Inserire il codice di correzione:"))
            return {};
        return schermo();
    }

    // A case of a test that needs a pane of its own: its own folder and
    // tmux server, the one before it gone.
    void nuovo_caso(const std::string &nome)
    {
        if (acceso)
            esegui(tmux("kill-server") + " 2>/dev/null");
        acceso = false;
        cartella = base / nome;
        fs::create_directory(cartella);
        fs::copy_file(base / "tmux.conf", cartella / "tmux.conf");
        socket += "x";
    }

    // -N: the blanks at the end of a row too, which carry the page's colours.
    Schermo schermo() const { return analizza(esegui(tmux("capture-pane -p -e -N -t prova")).testo); }

    void tasti(const std::string &argomenti) const
    {
        ASSERT_EQ(esegui(tmux("send-keys -t prova " + argomenti)).stato, 0);
    }

    // Polls the pane until `vero` holds; false when the deadline passes.
    bool aspetta(const std::function<bool(const Schermo &)> &vero, std::chrono::milliseconds entro = 15s) const
    {
        const auto fine = std::chrono::steady_clock::now() + entro;
        do {
            if (vero(schermo()))
                return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < fine);
        return false;
    }

    bool aspetta_testo(const std::string &parole, std::chrono::milliseconds entro = 15s) const
    {
        return aspetta([&](const Schermo &s) { return riga_con(s, parole) >= 0; }, entro);
    }

    // Until the script has written `nome`, whole.
    bool aspetta_file(const std::string &nome, std::chrono::milliseconds entro = 15s) const
    {
        const auto fine = std::chrono::steady_clock::now() + entro;
        do {
            const std::string t = leggi_file(cartella / nome);
            if (!t.empty() && t.back() == '\n')
                return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < fine);
        return false;
    }

    std::string pane_tty() const
    {
        std::string t = esegui(tmux("display-message -p -t prova '#{pane_tty}'")).testo;
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        return t;
    }

    // The program's pid, checked to be the program before it is used.
    pid_t pid_programma() const
    {
        if (!aspetta_file("pid.txt"))
            return -1;
        const pid_t pid = std::atoi(leggi_file(cartella / "pid.txt").c_str());
        const std::string nome = leggi_file("/proc/" + std::to_string(pid) + "/comm");
        return nome == "quorvex\n" ? pid : -1;
    }

    // The modes before the run against those after it.
    void modi_restituiti() const
    {
        ASSERT_TRUE(aspetta_file("dopo.txt")) << "the run did not end";
        EXPECT_EQ(leggi_file(cartella / "dopo.txt"), leggi_file(cartella / "prima.txt"))
            << "before:\n" << leggi_file(cartella / "prima_a.txt") << "after:\n"
            << leggi_file(cartella / "dopo_a.txt");
    }

    std::string esito() const
    {
        aspetta_file("esito.txt");
        std::string t = leggi_file(cartella / "esito.txt");
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        return t;
    }

    // An input large enough that a copy is still going when a key or a
    // signal reaches it.  Its zeros are written: the holes of a sparse
    // file would be copied in no time.
    std::string ingresso_grande() const
    {
        const fs::path p = cartella / "grande.bin";
        std::ofstream f(p, std::ios::binary);
        const std::string mib(1 << 20, '\0');
        for (int i = 0; i < 1024; ++i)
            f.write(mib.data(), static_cast<std::streamsize>(mib.size()));
        return p.string();
    }

    // An interactive bash in the pane, with job control, that runs the
    // program on tmux.conf, its pid in pid.txt.
    void shell_con_i_job()
    {
        if (esegui("command -v bash >/dev/null 2>&1").stato != 0)
            GTEST_SKIP() << "bash is not installed";
        const std::string shell =
            "env -u COLORTERM LC_ALL=C.UTF-8 HISTFILE=/dev/null PS1='$ ' bash --norc --noprofile -i";
        const Uscita u = esegui("env -u TMUX " + tmux("new-session -d -x 80 -y 25 -s prova " + virgolette(shell)));
        ASSERT_EQ(u.stato, 0) << u.testo;
        acceso = true;
        ASSERT_TRUE(aspetta_testo("$"));
        tasti("-l " + virgolette("clear; cd " + virgolette(cartella.string()) +
                                 "; sh -c 'echo $$ > pid.txt; exec \"$0\" \"$@\"' " + virgolette(QUORVEX_BIN) +
                                 " tmux.conf uscita.bin"));
        tasti("Enter");
    }

    // Once the copy is under way: the percentage below the bar.
    bool copia_in_corso() const
    {
        return aspetta([](const Schermo &s) { return testo(s, 6).find('%') != std::string::npos; });
    }
};

// The screen as drawn, the typed code echoed, the copy, the final message,
// and the terminal as it was.
TEST_F(Tmux, TypedCodeAndCopy)
{
    std::string dati(100000, '\0');
    for (std::size_t i = 0; i < dati.size(); ++i)
        dati[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(cartella / "ingresso.bin", std::ios::binary) << dati;
    avvia((cartella / "ingresso.bin").string());
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:")) << testo(schermo(), 7);

    const Schermo s = schermo();
    EXPECT_EQ(scritto(s, 1, 2, "Quorvex - Copia e Correzione file", 91), "");
    for (int c = 2; c <= 54; ++c) {
        EXPECT_EQ(cella(s, 3, c).glifo, "\u2588") << c;
        EXPECT_EQ(cella(s, 3, c).fg, 31) << c;
        EXPECT_EQ(cella(s, 5, c).fg, 31) << c;
        EXPECT_EQ(cella(s, 4, c).glifo, "\u2588") << c;
        EXPECT_EQ(cella(s, 4, c).fg, c == 2 || c == 54 ? 31 : 90) << c;
    }
    EXPECT_EQ(scritto(s, 7, 3, "Inserire il codice di correzione:", 36), "");

    // While it runs: no echo, no line editing, signals on.
    std::set<std::string> modi;
    std::stringstream stty(esegui("stty -a -F " + virgolette(pane_tty())).testo);
    for (std::string m; stty >> m;)
        modi.insert(m);
    for (const char *m : {"-icanon", "-echo", "isig", "-ixon"})
        EXPECT_TRUE(modi.count(m)) << m;

    tasti("-l 1-65");
    EXPECT_TRUE(aspetta([](const Schermo &t) { return scritto(t, 9, 3, "1-65", 32).empty(); }))
        << scritto(schermo(), 9, 3, "1-65", 32);
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE=")) << testo(schermo(), 9);
    EXPECT_EQ(esito(), "0");
    const Schermo fine = schermo();
    EXPECT_EQ(scritto(fine, 9, 3, "File copiato e corretto!", 32), "");
    EXPECT_GT(riga_con(fine, "FINE="), 9) << "the shell's text below the program's";
    EXPECT_EQ(scritto(fine, 1, 2, "Quorvex - Copia e Correzione file", 91), "") << "the last screen stays";

    std::string atteso = dati;
    atteso[0] = 'A';
    EXPECT_TRUE(leggi_file(cartella / "uscita.bin") == atteso);
    modi_restituiti();
}

// Escape stops a copy of 1 GiB: a prefix, the final message, status 0.
TEST_F(Tmux, EscapeStopsTheCopy)
{
    avvia(ingresso_grande());
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    tasti("Enter");
    ASSERT_TRUE(copia_in_corso()) << testo(schermo(), 6);
    tasti("Escape");
    ASSERT_TRUE(aspetta_testo("FINE=", 60s));
    EXPECT_EQ(esito(), "0");
    EXPECT_EQ(scritto(schermo(), 9, 3, "File copiato e corretto!", 32), "");
    EXPECT_LT(fs::file_size(cartella / "uscita.bin"), fs::file_size(cartella / "grande.bin"));
    modi_restituiti();
}

// Sixty characters pasted and then Escape, in one go: the keys before it
// do not hold it up, and the copy stops at its next poll.
TEST_F(Tmux, EscapeAfterAPasteStopsTheCopy)
{
    avvia(ingresso_grande());
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    tasti("Enter");
    ASSERT_TRUE(copia_in_corso()) << testo(schermo(), 6);
    tasti("-l " + std::string(60, 'x') + " \\; send-keys -t prova Escape");
    ASSERT_TRUE(aspetta_testo("FINE=", 60s));
    EXPECT_EQ(esito(), "0");
    EXPECT_EQ(scritto(schermo(), 9, 3, "File copiato e corretto!", 32), "");
    EXPECT_LT(fs::file_size(cartella / "uscita.bin"), fs::file_size(cartella / "grande.bin"));
    modi_restituiti();
}

// However the run dies of a signal, the terminal's modes come back, the
// drawn screen stays, and the shell's text goes below it.
TEST_F(Tmux, SignalsGiveTheTerminalBack)
{
    struct Caso {
        const char *nome;
        bool in_copia;  // during the copy, or at the code prompt
        int segnale;
        bool da_tastiera;  // Ctrl-C typed, or kill to the pid
    };
    const Caso casi[] = {
        {"ctrl_c_in_copia", true, SIGINT, true},
        {"sigterm_in_copia", true, SIGTERM, false},
        {"sighup_in_copia", true, SIGHUP, false},
        {"sighup_alla_richiesta", false, SIGHUP, false},
        {"sigterm_alla_richiesta", false, SIGTERM, false},
    };
    for (const Caso &c : casi) {
        SCOPED_TRACE(c.nome);
        cartella = base / c.nome;
        fs::create_directory(cartella);
        fs::copy_file(base / "tmux.conf", cartella / "tmux.conf");
        socket += "x";
        avvia(ingresso_grande());
        ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
        if (c.in_copia) {
            tasti("Enter");
            ASSERT_TRUE(copia_in_corso());
        }
        const Schermo prima = schermo();
        if (c.da_tastiera) {
            tasti("C-c");
        } else {
            const pid_t pid = pid_programma();
            ASSERT_GT(pid, 0);
            ASSERT_EQ(kill(pid, c.segnale), 0);
        }
        ASSERT_TRUE(aspetta_testo("FINE=", 30s));
        EXPECT_EQ(esito(), std::to_string(128 + c.segnale)) << "dies of the signal";
        modi_restituiti();
        // The frame's edges and the title do not change while the copy
        // runs: they must be there untouched.  Whatever the shell writes
        // comes below all that the run drew.
        const Schermo s = schermo();
        for (const int r : {1, 3, 5})
            EXPECT_EQ(testo(s, r), testo(prima, r)) << "row " << r;
        EXPECT_EQ(scritto(s, 1, 2, "Quorvex - Copia e Correzione file", 91), "");
        EXPECT_GT(riga_con(s, "FINE="), ultima_riga_scritta(prima));
        esegui(tmux("kill-server") + " 2>/dev/null");
        acceso = false;
        std::error_code ec;
        fs::remove(cartella / "uscita.bin", ec);
    }
}

// A new window size (SIGWINCH) draws the whole page again from the
// emulated one, even while the program waits for a key: here over junk
// written on the terminal behind its back.
TEST_F(Tmux, ANewWindowRedrawsThePage)
{
    avvia((cartella / "tmux.conf").string());
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    {
        std::ofstream t(pane_tty());
        t << "\x1b[0m\x1b[2J\x1b[1;1HSPORCO" << std::flush;
    }
    ASSERT_TRUE(aspetta([](const Schermo &s) { return riga_con(s, "Inserire") < 0; }));
    const pid_t pid = pid_programma();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGWINCH), 0);
    EXPECT_TRUE(aspetta([](const Schermo &s) {
        return riga_con(s, "SPORCO") < 0 &&
               scritto(s, 1, 2, "Quorvex - Copia e Correzione file", 91).empty() &&
               scritto(s, 7, 3, "Inserire il codice di correzione:", 36).empty() && cella(s, 4, 3).fg == 90;
    })) << testo(schermo(), 0);
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
    modi_restituiti();
}

// Standard output to a file: the program's closing line feeds never reach
// the screen, and still what the shell writes next comes below the final
// message instead of over it.
TEST_F(Tmux, OutputElsewhereShellTextBelow)
{
    avvia((cartella / "tmux.conf").string(), " > stdout.txt");
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
    const Schermo s = schermo();
    EXPECT_EQ(scritto(s, 9, 3, "File copiato e corretto!", 32), "");
    EXPECT_GT(riga_con(s, "FINE="), 9);
    modi_restituiti();
}

// ---- The page on windows of other sizes, themes and colours ------------------

// "" when the cells of rows [0, righe) and columns [0, colonne) of `s` are
// those of `atteso` (where `atteso` has none: a default blank).
std::string uguale_in(const Schermo &s, const Schermo &atteso, int righe, int colonne)
{
    for (int r = 0; r < righe; ++r)
        for (int c = 0; c < colonne; ++c)
            if (!(cella(s, r, c) == cella(atteso, r, c)))
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": '" + cella(s, r, c).glifo +
                       "' fg " + std::to_string(cella(s, r, c).fg) + " bg " + std::to_string(cella(s, r, c).bg) +
                       ", expected '" + cella(atteso, r, c).glifo + "' fg " + std::to_string(cella(atteso, r, c).fg) +
                       " bg " + std::to_string(cella(atteso, r, c).bg) + "; row is [" + testo(s, r) + "]";
    return {};
}

// The whole page is the PC's black page: every cell has a black
// background, and the rows never drawn on are blanks in light grey.
TEST_F(Tmux, TheWholePageOnBlack)
{
    const Schermo s = alla_richiesta((base / "tmux.conf").string(), "80x25");
    ASSERT_FALSE(s.empty());
    ASSERT_GE(s.size(), 25u);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            const Cella k = cella(s, r, c);
            ASSERT_EQ(k.bg, 40) << "row " << r << " column " << c;
            if (r == 0 || r >= 10) {
                ASSERT_EQ(k, (Cella{" ", 37, 40})) << "row " << r << " column " << c;
            }
        }
}

// In a 40x12 pane: exactly the first 40 columns of the first 12 rows of
// the page, nothing wrapped onto the rows below: at the prompt, and at the
// end, where the counter's row runs past column 40.
TEST_F(Tmux, ANarrowWindow)
{
    std::string dati(100000, 'd');
    std::ofstream(base / "ingresso.bin", std::ios::binary) << dati;
    const std::string ingresso = (base / "ingresso.bin").string();
    struct Passo {
        const char *nome;
        int colonne, righe;
    };
    Schermo richiesta[2], fine[2];
    int k = 0;
    for (const Passo p : {Passo{"intera", 80, 25}, Passo{"stretta", 40, 12}}) {
        SCOPED_TRACE(p.nome);
        nuovo_caso(p.nome);
        Avvio a;
        a.dopo = " uscita.bin > stdout.txt";  // the shell's text below, nothing scrolls
        a.colonne = p.colonne;
        a.righe = p.righe;
        avvia(ingresso, a);
        ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
        richiesta[k] = schermo();
        tasti("-l 1-65-3-66");
        tasti("Enter");
        ASSERT_TRUE(aspetta_testo("FINE="));
        EXPECT_EQ(esito(), "0");
        fine[k] = schermo();
        modi_restituiti();
        ++k;
    }
    EXPECT_EQ(uguale_in(richiesta[1], richiesta[0], 12, 40), "") << "at the prompt";
    EXPECT_EQ(uguale_in(fine[1], fine[0], 10, 40), "") << "at the end";
    EXPECT_NE(testo(fine[0], 6).find("Errori corretti finora: 2"), std::string::npos) << testo(fine[0], 6);
    EXPECT_EQ(riga_con(fine[1], "FINE="), 10);
    EXPECT_LE(fine[1].size(), 12u);
    for (const auto &r : {richiesta[1], fine[1]})
        for (const auto &riga : r)
            EXPECT_LE(riga.size(), 40u);
}

// A window that grows from 40x12 to 80x25 while the program waits for a
// key shows the whole page, the part it hid included.
TEST_F(Tmux, TheWindowGrows)
{
    const std::string ingresso = (base / "tmux.conf").string();
    const Schermo intero = alla_richiesta(ingresso, "riferimento");
    ASSERT_FALSE(intero.empty());
    nuovo_caso("cresce");
    Avvio a;
    a.dopo = " uscita.bin";
    a.colonne = 40;
    a.righe = 12;
    avvia(ingresso, a);
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    ASSERT_EQ(esegui(tmux("resize-window -t prova -x 80 -y 25")).stato, 0);
    EXPECT_TRUE(aspetta([&](const Schermo &s) { return uguale_in(s, intero, 25, 80).empty(); }))
        << uguale_in(schermo(), intero, 25, 80);
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
    modi_restituiti();
}

// A storm of new sizes down to 1x1 while the program waits for a key, and
// the window back to 80x25: the page as it was, and the typed code goes on.
TEST_F(Tmux, AStormOfSizes)
{
    const std::string ingresso = (base / "tmux.conf").string();
    const Schermo intero = alla_richiesta(ingresso, "riferimento");
    ASSERT_FALSE(intero.empty());
    nuovo_caso("tempesta");
    avvia(ingresso);
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(esegui(tmux("resize-window -t prova -x " + std::to_string(1 + i * 7 % 90) + " -y " +
                              std::to_string(1 + i * 5 % 30)))
                      .stato,
                  0);
    ASSERT_EQ(esegui(tmux("resize-window -t prova -x 1 -y 1")).stato, 0);
    tasti("-l 1-65");
    ASSERT_EQ(esegui(tmux("resize-window -t prova -x 80 -y 25")).stato, 0);
    EXPECT_TRUE(aspetta([&](const Schermo &s) {
        return uguale_in(s, intero, 9, 80).empty() && scritto(s, 9, 3, "1-65", 32).empty();
    })) << uguale_in(schermo(), intero, 9, 80);
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
    EXPECT_EQ(leggi_file(cartella / "uscita.bin").substr(0, 1), "A");
    modi_restituiti();
}

// The same with the code still to come through a FIFO: the window that
// grows is drawn whole while the program waits on standard input.
TEST_F(Tmux, TheWindowGrowsWhileTheCodeComesFromStdin)
{
    const std::string ingresso = (base / "tmux.conf").string();
    const Schermo intero = alla_richiesta(ingresso, "riferimento");
    ASSERT_FALSE(intero.empty());
    nuovo_caso("cresce");
    ASSERT_EQ(mkfifo((cartella / "codice.fifo").c_str(), 0600), 0);
    Avvio a;
    a.dopo = " uscita.bin 0<>codice.fifo";
    a.colonne = 40;
    a.righe = 12;
    avvia(ingresso, a);
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    ASSERT_EQ(esegui(tmux("resize-window -t prova -x 80 -y 25")).stato, 0);
    EXPECT_TRUE(aspetta([&](const Schermo &s) { return uguale_in(s, intero, 25, 80).empty(); }))
        << uguale_in(schermo(), intero, 25, 80);
    std::ofstream(cartella / "codice.fifo") << "\n";
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
    modi_restituiti();
}

// In a 100x30 pane that was full of text: the page in the top left corner,
// columns 80-99 and rows 25-29 as they were.
TEST_F(Tmux, ALargeWindow)
{
    const std::string ingresso = (base / "tmux.conf").string();
    const Schermo intero = alla_richiesta(ingresso, "riferimento");
    ASSERT_FALSE(intero.empty());
    nuovo_caso("grande");
    Avvio a;
    a.dopo = " uscita.bin";
    a.colonne = 100;
    a.righe = 30;
    a.riempi = true;
    avvia(ingresso, a);
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    const Schermo s = schermo();
    EXPECT_EQ(uguale_in(s, intero, 25, 80), "");
    const Cella x{"x", -1, -1};
    for (int r = 0; r < 30; ++r)
        for (int c = r < 25 ? 80 : 0; c < 100; ++c)
            ASSERT_EQ(cella(s, r, c), x) << "row " << r << " column " << c << ": [" << testo(s, r) << "]";
}

// COLORTERM=truecolor and a tmux that passes 24-bit colours on: the VGA
// palette's own values.
TEST_F(Tmux, TrueColours)
{
    std::ofstream(cartella / "tmux.conf", std::ios::app) << "set -as terminal-features ',*:RGB'\n";
    Avvio a;
    a.dopo = " uscita.bin";
    a.ambiente = "export COLORTERM=truecolor";
    avvia((cartella / "tmux.conf").string(), a);
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    const Schermo s = schermo();
    const int nero = rgb(0, 0, 0);
    EXPECT_EQ(cella(s, 1, 2), (Cella{"Q", rgb(0xFF, 0x55, 0x55), nero})) << "light red";
    EXPECT_EQ(cella(s, 3, 2), (Cella{"\u2588", rgb(0xAA, 0, 0), nero})) << "red";
    EXPECT_EQ(cella(s, 4, 3), (Cella{"\u2588", rgb(0x55, 0x55, 0x55), nero})) << "dark grey";
    EXPECT_EQ(cella(s, 7, 3), (Cella{"I", rgb(0, 0xAA, 0xAA), nero})) << "cyan";
    EXPECT_EQ(cella(s, 20, 40), (Cella{" ", rgb(0xAA, 0xAA, 0xAA), nero})) << "light grey blank";
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(cella(schermo(), 9, 3), (Cella{"F", rgb(0, 0xAA, 0), nero})) << "green";
}

// ---- Terminals that cannot show the page ----------------------------------------

// TERM=dumb: no page at all; the failure on standard error as plain
// text, and the code read from standard input as typed.
TEST_F(Tmux, ADumbTerminal)
{
    Avvio a;
    a.ambiente = "export TERM=dumb";
    a.dopo = " uscita.bin";
    avvia((cartella / "non-esiste").string(), a);
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "1");
    Schermo s = schermo();
    EXPECT_EQ(testo(s, 0).rfind("Errore nel nome del primo file.", 0), 0u) << testo(s, 0);
    EXPECT_EQ(testo(s, 1).rfind("Probabilmente non esiste.", 0), 0u) << testo(s, 1);
    EXPECT_EQ(riga_con(s, "Quorvex"), -1);
    modi_restituiti();

    nuovo_caso("digitato");
    std::ofstream(cartella / "ingresso.bin", std::ios::binary) << std::string(1000, 'z');
    avvia((cartella / "ingresso.bin").string(), a);
    ASSERT_TRUE(aspetta_file("pid.txt"));
    tasti("-l 1-65-3-66");
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
    std::string atteso(1000, 'z');
    atteso[0] = 'A';
    atteso[2] = 'B';
    EXPECT_TRUE(leggi_file(cartella / "uscita.bin") == atteso);
    s = schermo();
    EXPECT_EQ(riga_con(s, "Quorvex"), -1);
    EXPECT_EQ(riga_con(s, "Inserire"), -1);
    modi_restituiti();
}

// A locale whose character set is ASCII: the frame and the bar in '#', the
// page in plain ASCII, never a byte of UTF-8.
TEST_F(Tmux, ALocaleWithoutUtf8)
{
    Avvio a;
    a.ambiente = "export LC_ALL=C";
    a.dopo = " uscita.bin";
    avvia((cartella / "tmux.conf").string(), a);
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    const Schermo s = schermo();
    EXPECT_EQ(scritto(s, 1, 2, "Quorvex - Copia e Correzione file", 91), "");
    EXPECT_EQ(scritto(s, 3, 2, std::string(53, '#'), 31), "");
    EXPECT_EQ(cella(s, 4, 3), (Cella{"#", 90, 40}));
    for (std::size_t r = 0; r < s.size(); ++r)
        for (const Cella &c : s[r])
            ASSERT_EQ(c.glifo.size(), 1u) << "row " << r << ": [" << testo(s, static_cast<int>(r)) << "]";
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
}

// ---- Ways out ---------------------------------------------------------------------

// The shell's next text: two rows below the outcome when the program's
// closing line feeds reach this terminal, the row right below when they
// go elsewhere.
TEST_F(Tmux, TheShellBelowTheDrawing)
{
    struct Caso {
        const char *nome;
        const char *dopo;
        int riga_fine;
    };
    const Caso casi[] = {
        {"uscita_sul_terminale", "", 11},
        {"uscita_in_un_file", " > stdout.txt", 10},
    };
    for (const Caso &c : casi) {
        SCOPED_TRACE(c.nome);
        nuovo_caso(c.nome);
        avvia((base / "tmux.conf").string(), c.dopo);
        ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
        tasti("Enter");
        ASSERT_TRUE(aspetta_testo("FINE="));
        const Schermo s = schermo();
        EXPECT_EQ(scritto(s, 9, 3, "File copiato e corretto!", 32), "");
        EXPECT_EQ(riga_con(s, "FINE="), c.riga_fine);
        modi_restituiti();
    }
}

// A typed code long enough that its echo runs from row 9 onto row 12 (the
// 253rd key lands on column 255, the last the BIOS can address): the
// closing line feeds, and the shell's text after them, come below the echo
// instead of over its rows.
TEST_F(Tmux, TheShellBelowALongCode)
{
    avvia((base / "tmux.conf").string());
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    tasti("-l " + std::string(253, 'x'));
    ASSERT_TRUE(aspetta([](const Schermo &s) { return cella(s, 12, 15).glifo == "x"; })) << testo(schermo(), 12);
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
    const Schermo s = schermo();
    EXPECT_EQ(scritto(s, 9, 3, "File copiato e corretto!", 32), "");
    EXPECT_EQ(testo(s, 11), std::string(80, 'x'));
    EXPECT_EQ(testo(s, 12).substr(0, 17), std::string(16, 'x') + " ");
    EXPECT_GT(riga_con(s, "FINE="), 12);
    modi_restituiti();
}

// An input that is not there: the run ends with no closing line feed, and
// still the shell's text comes on the row below the failure's two lines,
// not over their last character.
TEST_F(Tmux, AMissingFirstFileShellBelow)
{
    avvia((cartella / "non-esiste").string());
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "1");
    const Schermo s = schermo();
    EXPECT_EQ(scritto(s, 1, 3, "Errore nel nome del primo file.", 36), "");
    EXPECT_EQ(scritto(s, 2, 3, "Probabilmente non esiste.", 36), "");
    EXPECT_EQ(riga_con(s, "FINE="), 3) << testo(s, 2);
    modi_restituiti();
}

// In a terminal too, the cause of a failed output is told, on the page on
// the row below the message; and after missing arguments the usage line
// comes below the page, where the shell's text follows it.
TEST_F(Tmux, TheCauseAndTheUsageLineOnATerminal)
{
    fs::create_directory(cartella / "sub");
    std::ofstream(cartella / "cod.txt") << "\n1-65-";
    Avvio a;
    a.dopo = " " + virgolette((cartella / "sub").string()) + " " + virgolette((cartella / "cod.txt").string());
    avvia((base / "tmux.conf").string(), a);
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "1");
    Schermo s = schermo();
    EXPECT_EQ(scritto(s, 9, 3, "Non riesco a creare il secondo file.", 36), "");
    EXPECT_EQ(scritto(s, 10, 3, "(e' una cartella)", 36), "");
    // The closing line feeds leave a blank row below it, as below an outcome.
    EXPECT_EQ(riga_con(s, "FINE="), 12) << testo(s, 10);
    modi_restituiti();

    nuovo_caso("uso");
    a.dopo = "";
    avvia((base / "tmux.conf").string(), a);
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "1");
    s = schermo();
    EXPECT_EQ(scritto(s, 1, 3, "Non mi hai detto tutto...", 36), "");
    EXPECT_EQ(testo(s, 2).rfind("Uso: quorvex INGRESSO USCITA [CODICE]   (quorvex --help per saperne di piu')", 0), 0u)
        << testo(s, 2);
    EXPECT_EQ(riga_con(s, "FINE="), 3) << testo(s, 2);
    modi_restituiti();
}

// A failure in a window that does not show its row, or not all of it:
// the message also goes to standard error, whole, below the drawing, and
// the shell's text comes below it.
TEST_F(Tmux, AFailureInASmallWindow)
{
    const std::string messaggio = "Non riesco a leggere il file del codice.";  // row 9, columns 3-42
    struct Caso {
        const char *nome;
        int colonne, righe;
    };
    for (const Caso c : {Caso{"bassa", 80, 8}, Caso{"stretta", 42, 25}}) {
        SCOPED_TRACE(c.nome);
        nuovo_caso(c.nome);
        Avvio a;
        a.dopo = " uscita.bin " + virgolette(cartella.string());  // a folder as the code file
        a.colonne = c.colonne;
        a.righe = c.righe;
        avvia((base / "tmux.conf").string(), a);
        ASSERT_TRUE(aspetta_testo("FINE="));
        EXPECT_EQ(esito(), "1");
        const Schermo s = schermo();
        const int r = riga_con(s, messaggio);
        EXPECT_GE(r, 0) << testo(s, 0) << "\n" << testo(s, c.righe - 1);
        EXPECT_GT(riga_con(s, "FINE="), r);
        modi_restituiti();
    }
}

// Every signal whose default ends the process, sent at the code prompt:
// the modes come back and the run dies of that very signal.
TEST_F(Tmux, EveryFatalSignal)
{
    const int segnali[] = {SIGQUIT, SIGPIPE, SIGALRM,  SIGUSR1,  SIGUSR2, SIGVTALRM, SIGPROF,
                           SIGIO,   SIGPWR,  SIGSTKFLT, SIGXFSZ, SIGXCPU, SIGABRT,   SIGSEGV,
                           SIGBUS,  SIGFPE,  SIGILL,   SIGTRAP,  SIGSYS,  SIGRTMIN,  SIGRTMAX};
    for (const int sig : segnali) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(sig) + " " + strsignal(sig));
        nuovo_caso("segnale" + std::to_string(sig));
        avvia((base / "tmux.conf").string());
        ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
        const pid_t pid = pid_programma();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_TRUE(aspetta_testo("FINE=", 30s));
        EXPECT_EQ(esito(), std::to_string(128 + sig));
        modi_restituiti();
        EXPECT_EQ(scritto(schermo(), 1, 2, "Quorvex - Copia e Correzione file", 91), "");
    }
}

// Standard output into a pipe whose reader is gone: the closing line feeds
// are dropped, the run still ends with its outcome and the modes back.
// The copy's own data into that pipe is another matter: SIGPIPE ends the
// run, the modes back.  And a file-size limit reached by the copy:
// SIGXFSZ, the modes back.
TEST_F(Tmux, AClosedPipeAndTheFileSizeLimit)
{
    avvia((base / "tmux.conf").string(), Avvio{" uscita.bin", "", "", "{ exec 0<&-; echo > chiuso.txt; }"});
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    ASSERT_TRUE(aspetta_file("chiuso.txt"));
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
    EXPECT_EQ(scritto(schermo(), 9, 3, "File copiato e corretto!", 32), "");
    modi_restituiti();

    nuovo_caso("dati_nel_tubo");
    std::ofstream(cartella / "dati.bin", std::ios::binary) << std::string(1 << 20, 'q');
    avvia((cartella / "dati.bin").string(), Avvio{" /dev/stdout", "", "", "{ exec 0<&-; echo > chiuso.txt; }"});
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    ASSERT_TRUE(aspetta_file("chiuso.txt"));
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), std::to_string(128 + SIGPIPE));
    modi_restituiti();

    nuovo_caso("limite");
    std::ofstream(cartella / "pieno.bin", std::ios::binary) << std::string(1 << 20, 'p');
    avvia((cartella / "pieno.bin").string(), Avvio{" uscita.bin", "", "ulimit -f 64;", ""});
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE=", 60s));
    EXPECT_EQ(esito(), std::to_string(128 + SIGXFSZ));
    modi_restituiti();
}

// The code from standard input, the page on the terminal: the keys of the
// copy still come from the terminal, so Escape stops it.  The Escape is
// typed at the prompt, waits in the terminal while the code comes from a
// FIFO, and stops the copy at its first look at the keyboard.
TEST_F(Tmux, CodeFromStdinEscapeFromTheTerminal)
{
    ASSERT_EQ(mkfifo((cartella / "codice.fifo").c_str(), 0600), 0);
    Avvio a;
    a.dopo = " uscita.bin 0<>codice.fifo";
    avvia(ingresso_grande(), a);
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    tasti("Escape");
    // Until the Escape is in the terminal's input queue.
    const int tty = open(pane_tty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    int in_coda = 0;
    const auto fine = std::chrono::steady_clock::now() + 15s;
    while ((ioctl(tty, FIONREAD, &in_coda) != 0 || in_coda == 0) && std::chrono::steady_clock::now() < fine)
        std::this_thread::sleep_for(10ms);
    close(tty);
    ASSERT_GT(in_coda, 0);
    std::ofstream(cartella / "codice.fifo") << "1-65\n";
    ASSERT_TRUE(aspetta_testo("FINE=", 60s));
    EXPECT_EQ(esito(), "0");
    EXPECT_EQ(scritto(schermo(), 9, 3, "File copiato e corretto!", 32), "");
    EXPECT_LT(fs::file_size(cartella / "uscita.bin"), fs::file_size(cartella / "grande.bin"));
    modi_restituiti();
}

// ---- Job control ---------------------------------------------------------------

// A run stopped with Ctrl-Z and then killed from the shell (`kill %1`,
// which bash follows with SIGCONT): the terminal has been the shell's since
// the stop, so the death writes nothing on it.  The shell's text goes on
// below the stop notice, not over it.
TEST_F(Tmux, SuspendedAndKilledLeavesTheShellAlone)
{
    shell_con_i_job();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    const pid_t pid = pid_programma();
    ASSERT_GT(pid, 0);
    tasti("-l 1-65");
    ASSERT_TRUE(aspetta([](const Schermo &t) { return scritto(t, 9, 3, "1-65", 32).empty(); }));
    tasti("C-z");
    ASSERT_TRUE(aspetta_testo("Stopped")) << testo(schermo(), 10);
    tasti("-l " + virgolette("kill %1"));
    tasti("Enter");
    // Dead once it is a zombie or gone.
    const auto vivo = [&] {
        const std::string stat = leggi_file("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t k = stat.rfind(')');
        return k != std::string::npos && k + 2 < stat.size() && stat[k + 2] != 'Z';
    };
    const auto fine = std::chrono::steady_clock::now() + 30s;
    while (vivo() && std::chrono::steady_clock::now() < fine)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(vivo()) << "kill %1 did not end the run";
    tasti("-l " + virgolette("echo SEGNO"));
    tasti("Enter");
    ASSERT_TRUE(aspetta([](const Schermo &t) {
        for (int r = 0; r < static_cast<int>(t.size()); ++r)
            if (testo(t, r).rfind("SEGNO", 0) == 0)
                return true;
        return false;
    }));
    const Schermo s = schermo();
    const int fermo = riga_con(s, "Stopped");
    EXPECT_GT(fermo, 9) << "the stop notice, below the page, is still there: [" << testo(s, 10) << "]";
    EXPECT_GT(riga_con(s, "kill %1"), fermo) << testo(s, 12);
    EXPECT_GT(riga_con(s, "echo SEGNO"), riga_con(s, "kill %1")) << testo(s, 13);
    EXPECT_EQ(scritto(s, 9, 3, "1-65", 32), "");
}

// Ctrl-Z at the code prompt, the window made 40x12 while the run is
// stopped, then fg: the page drawn again for the new window, and the code
// typed on from where it was.
TEST_F(Tmux, SuspendedResizedAndResumed)
{
    shell_con_i_job();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    tasti("-l 1-6");
    ASSERT_TRUE(aspetta([](const Schermo &t) { return scritto(t, 9, 3, "1-6", 32).empty(); }));
    tasti("C-z");
    ASSERT_TRUE(aspetta_testo("Stopped"));
    ASSERT_EQ(esegui(tmux("resize-window -t prova -x 40 -y 12")).stato, 0);
    tasti("-l fg");
    tasti("Enter");
    EXPECT_TRUE(aspetta([](const Schermo &t) {
        return riga_con(t, "Stopped") < 0 && scritto(t, 1, 2, "Quorvex - Copia e Correzione f", 91).empty() &&
               scritto(t, 7, 3, "Inserire il codice di correzione:", 36).empty() &&
               scritto(t, 9, 3, "1-6", 32).empty();
    })) << testo(schermo(), 1);
    tasti("-l 5");
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("File copiato e corretto!"));
    EXPECT_TRUE(aspetta([&](const Schermo &) { return leggi_file(cartella / "uscita.bin").substr(0, 1) == "A"; }));
}

}  // namespace

// Keys as tmux sends them, through the decoder to the echo at the prompt:
// modified and Alt keys as the PC's 0 and scan code, and what a terminal
// may send that is no key (an OSC string, an X10 mouse report) not at all.
TEST_F(Tmux, ExtendedKeysAndSequencesAtThePrompt)
{
    std::ofstream(cartella / "ingresso.bin", std::ios::binary) << std::string(1000, 'k');
    avvia((cartella / "ingresso.bin").string());
    ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
    for (const char *k : {"C-Up", "S-F1", "M-a", "BTab", "-H 1b 5d 30 3b 74 07 78", "-H 1b 5b 4d 20 21 21", "-l q"})
        tasti(k);
    // 0,141  0,84  0,30  0,15  'x'  'q', each byte as its glyph.
    const std::vector<std::string> attesi = {" ", "\u00EC", " ", "T", " ", "\u25B2", " ", "\u263C", "x", "q"};
    const auto eco = [](const Schermo &s) {
        std::vector<std::string> g;
        for (int c = 3; c < 3 + 12; ++c)
            g.push_back(cella(s, 9, c).glifo);
        return g;
    };
    ASSERT_TRUE(aspetta([](const Schermo &s) { return cella(s, 9, 12).glifo == "q"; })) << testo(schermo(), 9);
    std::vector<std::string> visti = eco(schermo());
    EXPECT_EQ(std::vector<std::string>(visti.begin(), visti.begin() + 10), attesi) << testo(schermo(), 9);
    EXPECT_EQ(visti[10], " ") << "nothing after the q";
    EXPECT_EQ(cella(schermo(), 9, 4).fg, 32);
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo("FINE="));
    EXPECT_EQ(esito(), "0");
    modi_restituiti();
}

// The terminal lost at the code prompt with SIGHUP ignored (a shell's
// trap, nohup): the entry was cut short, so there is no code.  Exit status
// 1, the failure on standard error, and the output neither created nor
// emptied, whether the window or the pane goes.
TEST_F(Tmux, ALostTerminalAtThePromptGivesNoCode)
{
    struct Caso {
        const char *nome;
        bool esisteva;  // the output was there before
        const char *chiusura;
    };
    const Caso casi[] = {
        {"uscita_nuova_finestra_chiusa", false, "kill-window -t prova"},
        {"uscita_esistente_riquadro_chiuso", true, "kill-pane -t prova"},
    };
    for (const Caso &c : casi) {
        SCOPED_TRACE(c.nome);
        cartella = base / c.nome;
        fs::create_directory(cartella);
        fs::copy_file(base / "tmux.conf", cartella / "tmux.conf");
        socket += "x";
        std::ofstream(cartella / "ingresso.bin", std::ios::binary) << std::string(1000, 'k');
        if (c.esisteva)
            std::ofstream(cartella / "uscita.bin") << "keep me";
        std::ofstream(cartella / "corsa.sh") << "trap '' HUP\n"
                                                "cd " << virgolette(cartella.string()) << "\n"
                                             << virgolette(QUORVEX_BIN)
                                             << " ingresso.bin uscita.bin 2>errori.txt\n"
                                                "echo $? > esito.txt\n";
        const Uscita u = esegui("env -u TMUX " + tmux("new-session -d -x 80 -y 25 -s prova " +
                                                      virgolette("sh " + virgolette((cartella / "corsa.sh").string()))));
        ASSERT_EQ(u.stato, 0) << u.testo;
        acceso = true;
        ASSERT_TRUE(aspetta_testo("Inserire il codice di correzione:"));
        tasti("-l 1y-117-1W-1");
        ASSERT_TRUE(aspetta([](const Schermo &s) { return scritto(s, 9, 3, "1y-117-1W-1", 32).empty(); }))
            << testo(schermo(), 9);
        ASSERT_EQ(esegui(tmux(c.chiusura)).stato, 0);
        ASSERT_TRUE(aspetta_file("esito.txt", 30s)) << "the run did not end";
        EXPECT_EQ(esito(), "1");
        EXPECT_EQ(leggi_file(cartella / "errori.txt"), "Il terminale non c'e' piu': nessun codice.\n");
        if (c.esisteva) {
            EXPECT_EQ(leggi_file(cartella / "uscita.bin"), "keep me");
        } else {
            EXPECT_FALSE(fs::exists(cartella / "uscita.bin"));
        }
        esegui(tmux("kill-server") + " 2>/dev/null");
        acceso = false;
    }
}
