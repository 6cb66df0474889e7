// The standard streams as the program finds them.  Without a terminal the
// typed code comes from standard input: closed, ended, non-blocking, a
// terminal that is not the program's own and hangs up; an entry cut by a
// lost terminal is no code.  The closing line feeds go to standard output
// unless it is the output, the input or the code file.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "aiuti.h"
#include "pc.h"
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
using processo::esegui;
using processo::secondi_timeout;
using processo::stato_di;

// With no terminal the typed code comes from standard input, and its end,
// or no standard input at all, is the Enter that closes the entry.
TEST(StandardStreams, StandardInputClosedOrEndedEndsTheTypedEntry)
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

// Standard input left non-blocking by whoever shares it, with the code
// still to come: the program waits for it, as on a blocking one.  The
// code is written once the program waits (or, wrongly, has ended).
TEST(StandardStreams, StandardInputNonBlockingWaitsForTheCode)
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

// Standard input a terminal that is not the program's own, as when it is
// started in a session of its own: the code is typed there.  Ctrl-D at the
// start of a line is the end, and so Enter; the terminal hanging up before
// Enter (its window closed) leaves what was typed no code.
TEST(StandardStreams, StandardInputATerminalThatHangsUpGivesNoCode)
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

// A typed entry that ends because the terminal hung up may be half a
// code: none is used, and the output is neither created nor emptied.
TEST(StandardStreams, ATypedEntryCutByALostTerminalIsNoCode)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(500, 'k'));
    std::vector<int> tasti;
    for (const char c : std::string("1y-117-1W-1"))
        tasti.push_back(c);
    tasti.push_back(TASTIERA_PERSA);
    const std::string messaggio = "Il terminale non c'e' piu': nessun codice.";
    for (const bool esisteva : {false, true}) {
        if (esisteva)
            scrivi(d / "out.dat", "keep me");
        const aiuti::Esito e = esegui({d / "in.dat", d / "out.dat"}, tasti);
        atteso_fallimento(e, messaggio, esisteva ? "existing output" : "no output");
        if (esisteva) {
            EXPECT_EQ(leggi(d / "out.dat"), "keep me");
        } else {
            EXPECT_FALSE(fs::exists(d / "out.dat"));
        }
    }
    // At once, before any key: the same.
    const aiuti::Esito e = esegui({d / "in.dat", d / "out.dat"}, {TASTIERA_PERSA});
    atteso_fallimento(e, messaggio, "no key");
    EXPECT_EQ(leggi(d / "out.dat"), "keep me");

    // Without a terminal, the end of a piped standard input is still the
    // Enter that closes the code.
    if (system("command -v setsid >/dev/null") != 0)
        GTEST_SKIP() << "setsid is needed to run without a terminal";
    const std::string comando = "printf '1-65' | setsid -w " + std::string(QUORVEX_BIN) + " " + d / "in.dat" +
                                " " + d / "out.dat" + " >/dev/null 2>&1";
    const int stato = system(comando.c_str());
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 0);
    EXPECT_EQ(leggi(d / "out.dat"), "A" + std::string(499, 'k'));
}

// Standard output that is the output file, or the pipe the output goes
// to: the closing line feeds would be part of the data, so they are left
// out; with standard output anywhere else they stay.
TEST(StandardStreams, TheClosingLineFeedsNeverGoIntoTheOutput)
{
    Cartella d;
    std::mt19937 rng(41);
    const std::string dati = aiuti::casuali(200000, rng);
    scrivi(d / "in.dat", dati);
    scrivi(d / "codice.txt", aiuti::filecodice({{1, 65}, {200000, 66}}));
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
TEST(StandardStreams, TheClosingLineFeedsNeverGoIntoTheInputOrTheCodeFile)
{
    Cartella d;
    std::mt19937 rng(43);
    const std::string dati = aiuti::casuali(200000, rng);
    const std::string codice = aiuti::filecodice({{1, 65}, {200000, 66}});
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

}  // namespace
