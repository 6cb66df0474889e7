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
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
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
    int fg = -1, bg = -1;  // SGR numbers, -1 for the default
};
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

    // The pane runs the program on `ingresso`, recording the terminal's
    // modes before and after, the exit status and the program's pid.
    void avvia(const std::string &ingresso, const std::string &dopo_il_comando = "")
    {
        const fs::path d = cartella;
        std::ofstream(d / "corsa.sh") << "trap : INT\n"
                                         "cd " << virgolette(d.string()) << "\n"
                                         "stty -g > prima.txt\n"
                                         "stty -a > prima_a.txt\n"
                                         "sh -c 'echo $$ > pid.txt; exec \"$0\" \"$@\"' "
                                      << virgolette(QUORVEX_BIN) << " " << virgolette(ingresso)
                                      << " uscita.bin" << dopo_il_comando << "\n"
                                         "echo $? > esito.txt\n"
                                         "stty -g > dopo.txt\n"
                                         "stty -a > dopo_a.txt\n"
                                         "echo FINE=$(cat esito.txt)\n"
                                         "exec sleep 600\n";
        const Uscita u = esegui("env -u TMUX " + tmux("new-session -d -x 80 -y 25 -s prova " +
                                                      virgolette("sh " + virgolette((d / "corsa.sh").string()))));
        ASSERT_EQ(u.stato, 0) << u.testo;
        acceso = true;
        const Uscita dim = esegui(tmux("display-message -p -t prova '#{pane_width}x#{pane_height}'"));
        ASSERT_EQ(dim.testo, "80x25\n");
    }

    Schermo schermo() const { return analizza(esegui(tmux("capture-pane -p -e -t prova")).testo); }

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

    // Once the copy is under way: the percentage below the bar.
    bool copia_in_corso() const
    {
        return aspetta([](const Schermo &s) { return testo(s, 6).find('%') != std::string::npos; });
    }
};

// The screen as drawn, the typed code echoed, the copy, the final message,
// and the terminal as it was.
TEST_F(Tmux, CodiceDigitatoECopia)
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
TEST_F(Tmux, EscapeFermaLaCopia)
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
TEST_F(Tmux, EscapeDopoUnaIncollaturaFermaLaCopia)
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
TEST_F(Tmux, SegnaliRestituisconoIlTerminale)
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
TEST_F(Tmux, NuovaFinestraRidisegnaLaPagina)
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
TEST_F(Tmux, UscitaAltroveTestoDellaShellSotto)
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

}  // namespace
