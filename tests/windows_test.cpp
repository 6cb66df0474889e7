// quorvex.exe and quorvex-codice.exe under Wine, run for run against the
// Linux build.  The cross-built programs of <build>/windows run in the Wine
// prefix beside them: with files and standard input, each case in a folder
// of its own, compared with the same run made in-process (exit status,
// standard output and error, every file left); failures, a full disk among
// them; and on a real console, `wine quorvex.exe` in an 80x25 tmux pane,
// whose screen must equal the Linux build's emulated page of the same run
// cell by cell.
//
// Skipped when wine, tmux or the programs are missing, unless
// QUORVEX_WINDOWS_RICHIESTO is set (as .ci/run sets it): then that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "aiuti.h"
#include "corse_comuni.h"
#include "emul.h"
#include "glifi.h"
#include "pc.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path cartella_exe = fs::path(QUORVEX_BIN).parent_path() / "windows";
const fs::path prefisso = cartella_exe / "wine";

std::string virgolette(const std::string &s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int sistema(const std::string &comando)
{
    const int s = std::system(comando.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

std::string manca_qualcosa(bool anche_tmux)
{
    for (const char *p : {"wine", "wineserver", "timeout"})
        if (sistema(std::string("command -v ") + p + " >/dev/null 2>&1") != 0)
            return std::string(p) + " is not on PATH (apt-get install wine wine64)";
    if (anche_tmux && sistema("tmux -V >/dev/null 2>&1") != 0)
        return "tmux is not installed (apt-get install tmux)";
    for (const char *exe : {"quorvex.exe", "quorvex-codice.exe"})
        if (!fs::exists(cartella_exe / exe))
            return (cartella_exe / exe).string() +
                   " was not built (it needs g++-mingw-w64-x86-64: apt-get install g++-mingw-w64-x86-64)";
    if (!fs::exists(prefisso / "system.reg"))
        return "no Wine prefix in " + prefisso.string() + " (the build makes it when wineboot is there)";
    return {};
}

#define SALTA_SENZA_WINE(tmux)                                                                 \
    do {                                                                                       \
        if (const std::string manca = manca_qualcosa(tmux); !manca.empty()) {                  \
            if (std::getenv("QUORVEX_WINDOWS_RICHIESTO") != nullptr)                           \
                FAIL() << manca;                                                               \
            GTEST_SKIP() << manca;                                                             \
        }                                                                                      \
    } while (0)

// Wine's environment for every command; the server stays for a few seconds
// after its last client, and Wine's services are started with nothing of
// the test's open (they outlive the program that started them).
std::string wine_env()
{
    return "WINEPREFIX=" + virgolette(prefisso.string()) + " WINEDEBUG=-all ";
}

void avvia_wine()
{
    sistema(wine_env() + "wineserver -p10 </dev/null >/dev/null 2>&1; " + wine_env() +
            "timeout 60 wineboot </dev/null >/dev/null 2>&1");
}

struct Esito {
    int stato = -1;
    std::string uscita, errori;
};

// One program under Wine in folder `dove` (or, given `linux`, that
// program of the Linux build), standard input from `ingresso`, output and
// error into files (never pipes: see wine_env); standard output into the
// file `uscita` of the folder when one is named, and then left there.
Esito wine(const fs::path &dove, const std::string &exe, const std::vector<std::string> &argomenti,
           const std::string &ingresso, const std::string &uscita = "", const char *linux = nullptr)
{
    aiuti::scrivi((dove / ".ingresso").string(), ingresso);
    std::string comando = "cd " + virgolette(dove.string()) + " && " +
                          (linux != nullptr ? virgolette(linux)
                                            : wine_env() + "timeout -k 5 60 wine " +
                                                  virgolette((cartella_exe / exe).string()));
    for (const std::string &a : argomenti)
        comando += " " + virgolette(a);
    comando += " <.ingresso >" + virgolette(uscita.empty() ? ".uscita" : uscita) + " 2>.errori";
    Esito e;
    e.stato = sistema(comando);
    if (uscita.empty())
        e.uscita = aiuti::leggi((dove / ".uscita").string());
    e.errori = aiuti::leggi((dove / ".errori").string());
    for (const char *f : {".ingresso", ".uscita", ".errori"})
        fs::remove(dove / f);
    return e;
}

std::map<std::string, std::string> contenuto(const fs::path &cartella)
{
    std::map<std::string, std::string> m;
    for (const fs::directory_entry &e : fs::directory_iterator(cartella))
        m[e.path().filename().string()] = e.is_symlink()     ? "-> " + fs::read_symlink(e.path()).string()
                                          : e.is_directory() ? "/"
                                                             : aiuti::leggi(e.path().string());
    return m;
}

std::string differenze_file(const std::map<std::string, std::string> &win,
                            const std::map<std::string, std::string> &linux)
{
    std::ostringstream s;
    for (const auto &[nome, dati] : linux) {
        const auto t = win.find(nome);
        if (t == win.end())
            s << "  " << nome << ": left by Linux only\n";
        else if (t->second != dati)
            s << "  " << nome << ": " << t->second.size() << " bytes on Windows, " << dati.size()
              << " on Linux\n";
    }
    for (const auto &[nome, dati] : win)
        if (!linux.contains(nome))
            s << "  " << nome << ": left by Windows only (" << dati.size() << " bytes)\n";
    return s.str();
}

// A code file of `coppie` random values, every block 360 bytes.
std::string filecodice(int coppie, long long passo, std::mt19937 &rng)
{
    aiuti::Coppie c;
    for (int j = 0; j < coppie; ++j)
        c.emplace_back(1 + j * passo + j % 5, static_cast<int>(rng() % 256));
    return aiuti::filecodice(c, {.ultimo_pieno = true});
}

struct Caso {
    std::string nome;
    std::vector<std::string> argomenti;  // names in the case's folder
    std::string tasti;                   // typed: standard input, then a line feed
    std::map<std::string, std::string> file;
    std::vector<std::string> cartelle;
    std::string dopo;                    // more standard input after the line feed
    std::vector<std::pair<std::string, std::string>> collegamenti;  // hard links: new, existing
    std::string riferimento;             // a file in the folder the output must equal
};

std::vector<Caso> casi()
{
    std::mt19937 rng(13);
    const std::string piccolo = aiuti::casuali(5000, rng);
    const std::string grande = aiuti::casuali(3 * (1 << 20) + 4321, rng);
    std::string lungo;
    for (int k = 0; k < 40; ++k)
        lungo += aiuti::base62(1 + k * 1700) + "-" + std::to_string(k * 7) + "-";
    lungo.resize(400, 'k');

    std::vector<Caso> v;
    auto caso = [&v](std::string nome, std::vector<std::string> argomenti, std::string tasti,
                     std::map<std::string, std::string> file) -> Caso & {
        Caso c;
        c.nome = std::move(nome);
        c.argomenti = std::move(argomenti);
        c.tasti = std::move(tasti);
        c.file = std::move(file);
        return v.emplace_back(std::move(c));
    };
    // The runs every platform makes; with no console, kbhit never sees the
    // Escape after the Enter (NOTASTO).
    auto comuni = aiuti::corse_comuni();
    for (aiuti::CorsaComune &k : aiuti::corse_da_riga())
        comuni.push_back(std::move(k));
    for (const aiuti::CorsaComune &k : comuni) {
        Caso &c = caso(k.nome, k.argomenti, k.digitato, k.file);
        c.cartelle = k.cartelle;
        c.dopo = k.dopo;
        c.riferimento = k.riferimento;
    }
    // Windows' own: inputs past a few of its blocks, a dense code, a hard
    // link, Unicode names.
    caso("lungo_grande", {"in.dat", "out.dat"}, lungo, {{"in.dat", grande}});
    caso("blocchi_grande", {"in.dat", "out.dat", "codice.txt"}, "",
         {{"in.dat", grande}, {"codice.txt", filecodice(200, 15000, rng)}});
    caso("fitto", {"in.dat", "out.dat", "codice.txt"}, "",
         {{"in.dat", grande}, {"codice.txt", filecodice(3000, 900, rng)}});
    caso("duro", {"in.dat", "duro.dat"}, "1-65", {{"in.dat", piccolo}}).collegamenti = {{"duro.dat", "in.dat"}};
    caso("notasto_grande", {"in.dat", "out.dat"}, "1-65", {{"in.dat", grande}}).dopo = "\x1b";
    caso("unicode", {"caff\u00e8 \u65e5\u672c.dat", "\U0001F600 out.dat"}, "1-65-3-66",
         {{"caff\u00e8 \u65e5\u672c.dat", piccolo}});
    // The output is the code file by a hard link.
    const std::string codice = filecodice(40, 100, rng);
    caso("sulcodiceduro", {"in.dat", "duro.txt", "codice.txt"}, "", {{"in.dat", piccolo}, {"codice.txt", codice}})
        .collegamenti = {{"duro.txt", "codice.txt"}};
    return v;
}

TEST(Windows, EveryRunMatchesTheLinuxBuild)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    for (const Caso &c : casi()) {
        SCOPED_TRACE(c.nome);
        const fs::path w = fs::path(tmp / "w") / c.nome;
        const fs::path l = fs::path(tmp / "l") / c.nome;
        for (const fs::path &base : {w, l}) {
            fs::create_directories(base);
            for (const auto &[nome, dati] : c.file)
                aiuti::scrivi((base / nome).string(), dati);
            for (const std::string &s : c.cartelle)
                fs::create_directory(base / s);
            for (const auto &[nuovo, esistente] : c.collegamenti)
                fs::create_hard_link(base / esistente, base / nuovo);
        }
        const Esito win = wine(w, "quorvex.exe", c.argomenti, c.tasti + "\n" + c.dopo);
        std::vector<std::string> argomenti;
        for (const std::string &a : c.argomenti)
            argomenti.push_back(a[0] == '-' ? a : (l / a).string());
        const aiuti::Esito linux = aiuti::esegui(argomenti, aiuti::digita(c.tasti));
        EXPECT_EQ(win.stato, linux.stato);
        EXPECT_EQ(win.uscita, linux.uscita);
        EXPECT_EQ(win.errori, linux.errori);
        EXPECT_EQ(differenze_file(contenuto(w), contenuto(l)), "");
        if (!c.riferimento.empty()) {
            EXPECT_TRUE(aiuti::leggi((w / c.argomenti[1]).string()) == c.file.at(c.riferimento));
        }
    }
}

// quorvex-codice.exe says what the Linux quorvex-codice says, and writes
// the same code, to a file or to standard output.
TEST(Windows, TheCodeCommandMatchesTheLinuxBuild)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    std::mt19937 rng(5);
    const std::string a = aiuti::casuali(200000, rng);
    std::string b = a;
    for (std::size_t i = 7; i < b.size(); i += 4099)
        b[i] = static_cast<char>(b[i] + 1);
    const std::string campione = (fs::path(QUORVEX_SORGENTI) / "sample").string();
    const std::vector<std::vector<std::string>> comandi = {
        {"crea", "a.dat", "b.dat", "codice.txt"},
        {"crea", "a.dat", "b.dat"},
        {"crea", "a.dat", "a.dat"},
        {"crea", "a.dat", "corto.dat"},
        {"crea", "a.dat", "b.dat", "a.dat"},
        {"crea", "a.dat", "b.dat", "duro.dat"},
        // An existing code is replaced whole, through a link its target.
        {"crea", "a.dat", "b.dat", "vecchio.txt"},
        {"crea", "a.dat", "b.dat", "collegamento.txt"},
        // A failure before the first pair leaves the old code as it was.
        {"crea", "a.dat", "corto.dat", "vecchio.txt"},
        // Any Unicode name, made and then replaced.
        {"crea", "a.dat", "b.dat", "caff\u00e8 \U0001F600.txt"},
        {"crea", "a.dat", "corto.dat", "caff\u00e8 \U0001F600.txt"},
        {"crea", "b.dat", "a.dat", "caff\u00e8 \U0001F600.txt"},
        // Folders, where files are wanted.
        {"crea", "a.dat", "b.dat", "cartella"},
        {"crea", "cartella", "b.dat", "nuovo.txt"},
        {"elenca", "cartella"},
        {"elenca", "codice.txt", "cartella"},
        {"crea", "a.dat", "b.dat", "manca/codice.txt"},
        {"elenca", "codice.txt", "a.dat"},
        {"elenca", "-"},
        {"elenca", "manca.txt"},
        {"sconosciuto"},
        {"--version"},
    };
    const fs::path w = fs::path(tmp / "w"), l = fs::path(tmp / "l");
    for (const fs::path &d : {w, l}) {
        fs::create_directories(d);
        aiuti::scrivi((d / "a.dat").string(), a);
        aiuti::scrivi((d / "b.dat").string(), b);
        aiuti::scrivi((d / "corto.dat").string(), a.substr(0, 100));
        fs::create_hard_link(d / "a.dat", d / "duro.dat");
        aiuti::scrivi((d / "vecchio.txt").string(), "\n1-2-");
        aiuti::scrivi((d / "vero.txt").string(), "\n3-4-");
        fs::create_symlink("vero.txt", d / "collegamento.txt");
        fs::create_directory(d / "cartella");
    }
    for (const std::vector<std::string> &argomenti : comandi) {
        std::string nome;
        for (const std::string &x : argomenti)
            nome += x + " ";
        SCOPED_TRACE(nome);
        const std::string tasti = "5-1-5-2-9-3\n";
        const Esito win = wine(w, "quorvex-codice.exe", argomenti, tasti);
        aiuti::scrivi((l / ".ingresso").string(), tasti);
        std::string comando = "cd " + virgolette(l.string()) + " && " + virgolette(QUORVEX_CODICE_BIN);
        for (const std::string &x : argomenti)
            comando += " " + virgolette(x);
        Esito lin;
        lin.stato = sistema(comando + " <.ingresso >.uscita 2>.errori");
        lin.uscita = aiuti::leggi((l / ".uscita").string());
        lin.errori = aiuti::leggi((l / ".errori").string());
        for (const char *f : {".ingresso", ".uscita", ".errori"})
            fs::remove(l / f);
        EXPECT_EQ(win.stato, lin.stato);
        EXPECT_EQ(win.uscita, lin.uscita);
        EXPECT_EQ(win.errori, lin.errori);
        EXPECT_EQ(differenze_file(contenuto(w), contenuto(l)), "");
    }
}

// quorvex-codice.exe's digests are BCrypt's: for files of sizes around
// SHA-256's block and crea's pieces, and of random sizes, the digest file
// is what sha256sum writes where the two files are, and elenca tells the
// corrected file by it.
TEST(Windows, TheDigestFileIsWhatSha256sumWrites)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    const std::size_t mib = 1 << 20;
    std::vector<std::size_t> dimensioni{0, 55, 56, 63, 64, 65, mib - 1, mib, mib + 1, 4 * mib + 1};
    std::mt19937 rng(25);
    for (int i = 0; i < 2; ++i)
        dimensioni.push_back(std::uniform_int_distribution<std::size_t>(2, 6 * mib)(rng));
    for (const std::size_t n : dimensioni) {
        SCOPED_TRACE(n);
        const fs::path d = fs::path(tmp / std::to_string(n));
        fs::create_directories(d);
        const std::string a = aiuti::casuali(n, rng);
        std::string b = a;
        if (n > 0)
            b[rng() % n] ^= 0x20;
        aiuti::scrivi((d / "orig.dat").string(), a);
        aiuti::scrivi((d / "corr.dat").string(), b);
        const Esito c = wine(d, "quorvex-codice.exe", {"crea", "orig.dat", "corr.dat", "cod.txt"}, "");
        ASSERT_EQ(c.stato, 0) << c.errori;
        ASSERT_EQ(sistema("cd " + virgolette(d.string()) + " && sha256sum orig.dat corr.dat >somme"), 0);
        EXPECT_EQ(aiuti::leggi((d / "cod.txt.sha256").string()), aiuti::leggi((d / "somme").string()));
        const Esito e = wine(d, "quorvex-codice.exe", {"elenca", "cod.txt", "corr.dat"}, "");
        EXPECT_EQ(e.stato, n == 0 ? 0 : 3) << e.errori;
        // Said first, in lines cut at blanks.
        std::string detto = e.uscita.substr(0, e.uscita.find("blocco coppia "));
        std::replace(detto.begin(), detto.end(), '\n', ' ');
        EXPECT_EQ(detto, n == 0 ? "Secondo cod.txt.sha256, corr.dat e' l'originale del codice. "
                                : "Secondo cod.txt.sha256, corr.dat e' gia' il file corretto: il codice non gli serve. ")
            << e.uscita;
    }
}

// Standard output is the output file: the closing line feeds would land
// in it, and are left out, as on Linux.  Standard output is an input of
// crea: refused, and the input left whole.
TEST(Windows, StandardOutputAsAFileTheRunWrites)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    std::mt19937 rng(21);
    const std::string dati = aiuti::casuali(300000, rng);
    const std::string codice = filecodice(70, 3000, rng);
    struct Corsa {
        const char *nome;
        bool codice;  // quorvex-codice
        std::vector<std::string> argomenti;
        std::string uscita;
    };
    const Corsa corse[] = {
        {"code file", false, {"in.dat", "out.dat", "codice.txt"}, "out.dat"},
        {"typed", false, {"in.dat", "out.dat"}, "out.dat"},
        {"another file", false, {"in.dat", "out.dat", "codice.txt"}, "altro.txt"},
        {"crea", true, {"crea", "in.dat", "out.dat"}, ">in.dat"},
    };
    for (const Corsa &c : corse) {
        SCOPED_TRACE(c.nome);
        const fs::path w = fs::path(tmp / "w") / c.nome, l = fs::path(tmp / "l") / c.nome;
        for (const fs::path &d : {w, l}) {
            fs::create_directories(d);
            aiuti::scrivi((d / "in.dat").string(), dati);
            aiuti::scrivi((d / "out.dat").string(), dati);
            aiuti::scrivi((d / "codice.txt").string(), codice);
        }
        const std::string exe = c.codice ? "quorvex-codice.exe" : "quorvex.exe";
        const Esito win = wine(w, exe, c.argomenti, "1-65-2a-0\n", c.uscita);
        const Esito lin = wine(l, exe, c.argomenti, "1-65-2a-0\n", c.uscita,
                               c.codice ? QUORVEX_CODICE_BIN : QUORVEX_BIN);
        EXPECT_EQ(win.stato, lin.stato);
        EXPECT_EQ(win.errori, lin.errori);
        EXPECT_EQ(differenze_file(contenuto(w), contenuto(l)), "");
    }
    // What the Linux build does, told plainly.
    const fs::path w = fs::path(tmp / "w");
    EXPECT_EQ(aiuti::leggi((w / "code file" / "out.dat").string()).size(), dati.size());
    EXPECT_EQ(aiuti::leggi((w / "another file" / "altro.txt").string()), "\n\n");
    EXPECT_EQ(aiuti::leggi((w / "crea" / "in.dat").string()), dati);
}

// cmd's redirection holds the file before the program starts, and lets
// no other handle write it: standard output as the output file is still
// the run the Linux build makes, by any spelling, truncating or appending.
TEST(Windows, StandardOutputAsTheOutputThroughCmd)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    std::mt19937 rng(22);
    const std::string dati = aiuti::casuali(200000, rng);
    const fs::path l = fs::path(tmp / "l");
    fs::create_directories(l);
    aiuti::scrivi((l / "in.dat").string(), dati);
    aiuti::scrivi((l / "out.dat").string(), dati);
    const Esito lin = wine(l, "", {"in.dat", "out.dat"}, "1-65-2a-0\n", "out.dat", QUORVEX_BIN);
    ASSERT_EQ(lin.stato, 0) << lin.errori;
    for (const char *redirezione : {"> out.dat", "> OUT.DAT", ">> out.dat"}) {
        SCOPED_TRACE(redirezione);
        const fs::path w = fs::path(tmp / "w");
        fs::remove_all(w);
        fs::create_directories(w);
        aiuti::scrivi((w / "in.dat").string(), dati);
        aiuti::scrivi((w / "out.dat").string(), dati);
        aiuti::scrivi((w / "tasti.txt").string(), "1-65-2a-0\n");
        fs::copy_file(cartella_exe / "quorvex.exe", w / "q.exe");
        const int stato = sistema("cd " + virgolette(w.string()) + " && " + wine_env() +
                                  "timeout -k 5 60 wine cmd /c " +
                                  virgolette(std::string("q.exe in.dat out.dat < tasti.txt ") + redirezione) +
                                  " </dev/null >/dev/null 2>errori.txt");
        EXPECT_EQ(stato, 0) << aiuti::leggi((w / "errori.txt").string());
        EXPECT_EQ(aiuti::leggi((w / "errori.txt").string()), lin.errori);
        EXPECT_TRUE(aiuti::leggi((w / "out.dat").string()) == aiuti::leggi((l / "out.dat").string()));
    }
}

// A code that cannot be finished (a difference past the last position a
// code can write, in two sparse files of 2 GiB) leaves the old code file
// as it was, and no temporary file beside it.
TEST(Windows, ACodeThatCannotBeFinishedLeavesTheOldOne)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    const long long dimensione = 2147483700;
    const fs::path w = fs::path(tmp / "w"), l = fs::path(tmp / "l");
    for (const fs::path &d : {w, l}) {
        fs::create_directories(d);
        for (const char *nome : {"a.dat", "b.dat"}) {
            std::ofstream(d / nome).close();
            fs::resize_file(d / nome, static_cast<std::uintmax_t>(dimensione));
        }
        std::fstream b(d / "b.dat", std::ios::in | std::ios::out | std::ios::binary);
        b.seekp(5);
        b.put('x');
        b.seekp(dimensione - 10);
        b.put('y');
        b.close();
        aiuti::scrivi((d / "codice.txt").string(), "\n1-2-");
    }
    const Esito win = wine(w, "quorvex-codice.exe", {"crea", "a.dat", "b.dat", "codice.txt"}, "");
    const Esito lin = wine(l, "", {"crea", "a.dat", "b.dat", "codice.txt"}, "", "", QUORVEX_CODICE_BIN);
    EXPECT_EQ(win.stato, 1);
    EXPECT_EQ(win.stato, lin.stato);
    EXPECT_EQ(win.errori, lin.errori);
    EXPECT_EQ(win.uscita, lin.uscita);
    std::vector<std::string> rimasti;
    for (const fs::directory_entry &e : fs::directory_iterator(w))
        rimasti.push_back(e.path().filename().string());
    std::sort(rimasti.begin(), rimasti.end());
    EXPECT_EQ(rimasti, (std::vector<std::string>{"a.dat", "b.dat", "codice.txt"}));
    EXPECT_EQ(aiuti::leggi((w / "codice.txt").string()), "\n1-2-");
}

// Windows names: a code file named with backslashes, or on a drive, is
// written from a temporary file in its own folder, and only the code is
// left there.
TEST(Windows, ACodeFileByAWindowsName)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    const fs::path d = fs::path(tmp / "");
    fs::create_directories(d / "sub" / "sotto");
    aiuti::scrivi((d / "a.dat").string(), "abcdefgh");
    aiuti::scrivi((d / "b.dat").string(), "abXdefgY");
    aiuti::scrivi((d / "sub" / "vecchio.txt").string(), "\n1-2-");
    std::string assoluto = "Z:" + (d / "sub" / "assoluto.txt").string();
    for (char &c : assoluto)
        if (c == '/')
            c = '\\';
    const std::string atteso = aiuti::leggi((d / "sub" / "vecchio.txt").string());
    for (const std::string &nome : {std::string("sub\\sotto\\nuovo.txt"), std::string("sub\\vecchio.txt"),
                                    std::string("sub/sotto\\misto.txt"), assoluto}) {
        SCOPED_TRACE(nome);
        const Esito e = wine(d, "quorvex-codice.exe", {"crea", "a.dat", "b.dat", nome}, "");
        EXPECT_EQ(e.stato, 0) << e.errori;
        EXPECT_EQ(e.uscita, "Codice di 2 correzioni in 1 blocco scritto in " + nome +
                                ".\nImpronte SHA-256 dei due file scritte in " + nome +
                                ".sha256.\nDa digitare alla richiesta di quorvex: 3-88-8-89\n");
    }
    // Each code's digests beside it, as sha256sum writes them where the
    // two files are.
    const int somme = sistema("cd " + virgolette(d.string()) + " && sha256sum a.dat b.dat >somme.txt");
    ASSERT_EQ(somme, 0);
    const std::string impronte = aiuti::leggi((d / "somme.txt").string());
    fs::remove(d / "somme.txt");
    std::string codice = "\n3-88-8-89-";
    codice.resize(360, ' ');
    const auto nomi = [](const fs::path &cartella) {
        std::vector<std::string> v;
        for (const fs::directory_entry &e : fs::directory_iterator(cartella))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    };
    // A device as the file to check the code against is looked at, not
    // opened, and refused.
    const Esito nul = wine(d, "quorvex-codice.exe", {"elenca", "sub\\vecchio.txt", "NUL"}, "");
    EXPECT_EQ(nul.stato, 1);
    EXPECT_EQ(nul.errori, "quorvex-codice: NUL non e' un file ordinario: quorvex non lo accetterebbe come ingresso.\n");
    // A read-only code file is not replaced, whoever runs the command.
    const fs::path sola = d / "sub" / "sola.txt";
    aiuti::scrivi(sola.string(), "\n1-2-");
    fs::permissions(sola, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const Esito e = wine(d, "quorvex-codice.exe", {"crea", "a.dat", "b.dat", "sub\\sola.txt"}, "");
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.errori, "quorvex-codice: Non riesco a creare il file del codice sub\\sola.txt: permesso negato.\n");
    EXPECT_EQ(aiuti::leggi(sola.string()), "\n1-2-");
    fs::remove(sola);
    EXPECT_EQ(nomi(d), (std::vector<std::string>{"a.dat", "b.dat", "sub"}));
    EXPECT_EQ(nomi(d / "sub"), (std::vector<std::string>{"assoluto.txt", "assoluto.txt.sha256", "sotto",
                                                        "vecchio.txt", "vecchio.txt.sha256"}));
    EXPECT_EQ(nomi(d / "sub" / "sotto"),
              (std::vector<std::string>{"misto.txt", "misto.txt.sha256", "nuovo.txt", "nuovo.txt.sha256"}));
    for (const fs::path &f : {d / "sub" / "sotto" / "nuovo.txt", d / "sub" / "vecchio.txt",
                              d / "sub" / "sotto" / "misto.txt", d / "sub" / "assoluto.txt"}) {
        EXPECT_EQ(aiuti::leggi(f.string()), codice) << f;
        EXPECT_EQ(aiuti::leggi(f.string() + ".sha256"), impronte) << f;
    }
}

// A read-only output is not replaced, by any spelling of its name, even
// when Wine runs as the Unix root, which may write anything.
TEST(Windows, AReadOnlyOutputIsLeftAsItWas)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    const fs::path d = fs::path(tmp / "");
    aiuti::scrivi((d / "in.dat").string(), "abcdefgh");
    const fs::path sola = d / "sola.dat";
    aiuti::scrivi(sola.string(), "vecchio");
    fs::permissions(sola, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::string assoluto = "Z:" + sola.string();
    std::replace(assoluto.begin(), assoluto.end(), '/', '\\');
    for (const std::string &nome : {std::string("sola.dat"), std::string("SOLA.DAT"), assoluto}) {
        SCOPED_TRACE(nome);
        const Esito e = wine(d, "quorvex.exe", {"in.dat", nome}, "1-65\n");
        EXPECT_EQ(e.stato, 1);
        EXPECT_EQ(e.errori, "Non riesco a creare il secondo file. (permesso negato)\n");
        EXPECT_EQ(aiuti::leggi(sola.string()), "vecchio");
    }
}

// A full disk: a tmpfs of 1 MiB that cannot hold the copy, whether the
// bytes go through the system's stretches or through memory, and whether
// the corrections are written in place.  Then an input that cannot be
// read while the output can be written.
TEST(Windows, AFullDiskIsAFailureWithItsMessage)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    const fs::path disco = fs::path(tmp / "disco");
    fs::create_directory(disco);
    if (mount("quorvex", disco.c_str(), "tmpfs", 0, "size=1m") != 0) {
        if (std::getenv("QUORVEX_WINDOWS_RICHIESTO") != nullptr && geteuid() == 0)
            FAIL() << "cannot mount a tmpfs as root";
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // Unmounted however the test ends, before the folder is removed.
    struct Smonta {
        fs::path p;
        ~Smonta() { umount2(p.c_str(), MNT_DETACH); }
    } smonta{disco};
    std::mt19937 rng(3);
    const std::string dati = aiuti::casuali(3 << 20, rng);
    const fs::path w = fs::path(tmp / "w");
    fs::create_directory(w);
    aiuti::scrivi((w / "in.dat").string(), dati);
    aiuti::scrivi((w / "fitto.txt").string(), filecodice(2000, 1000, rng));
    aiuti::scrivi((w / "rado.txt").string(), filecodice(60, 40000, rng));
    const std::string fuori = (disco / "out.dat").string();
    // With its cause, as the Linux build tells it.
    const std::string messaggio = "Errore di scrittura nel secondo file: copia non riuscita. (spazio esaurito)\n";
    for (const std::vector<std::string> &argomenti :
         {std::vector<std::string>{"in.dat", fuori}, {"in.dat", fuori, "fitto.txt"},
          {"in.dat", fuori, "rado.txt"}}) {
        const Esito e = wine(w, "quorvex.exe", argomenti, "1-65-zz-66\n");
        EXPECT_EQ(e.stato, 1) << argomenti.size();
        EXPECT_EQ(e.errori, messaggio) << argomenti.size();
        EXPECT_EQ(e.uscita, "\n\n");
        fs::remove(fuori);
        std::vector<std::string> linux_argomenti;
        for (const std::string &a : argomenti)
            linux_argomenti.push_back(a == fuori ? a : (w / a).string());
        const aiuti::Esito linux = aiuti::esegui(linux_argomenti, aiuti::digita("1-65-zz-66"));
        EXPECT_EQ(e.errori, linux.errori) << argomenti.size();
        fs::remove(fuori);
    }
    EXPECT_EQ(aiuti::leggi((w / "in.dat").string()), dati);

    // crea over an old code on the full disk: the new one cannot be
    // written whole, and the old one stays, alone.
    std::string altri = dati.substr(0, 400000);
    for (char &c : altri)
        c = static_cast<char>(c ^ 0x55);
    aiuti::scrivi((w / "a.dat").string(), dati.substr(0, 400000));
    aiuti::scrivi((w / "b.dat").string(), altri);
    const std::string codice = (disco / "codice.txt").string();
    const std::vector<std::string> crea = {"crea", "a.dat", "b.dat", codice};
    aiuti::scrivi(codice, "\n1-2-");
    const Esito win = wine(w, "quorvex-codice.exe", crea, "");
    std::vector<std::string> lasciati;
    for (const fs::directory_entry &e : fs::directory_iterator(disco))
        lasciati.push_back(e.path().filename().string());
    EXPECT_EQ(lasciati, std::vector<std::string>{"codice.txt"});
    EXPECT_EQ(aiuti::leggi(codice), "\n1-2-");
    const Esito lin = wine(w, "", crea, "", "", QUORVEX_CODICE_BIN);
    EXPECT_EQ(win.stato, 1);
    EXPECT_EQ(win.stato, lin.stato);
    EXPECT_EQ(win.errori, lin.errori);
    EXPECT_EQ(win.errori, "quorvex-codice: Errore di scrittura nel file del codice " + codice +
                              ": spazio esaurito.\n");
}

// A hidden or a system file is no input, as DOS's search with attribute 0
// does not find it: the run fails as for a name that is not there, and
// makes no output.
TEST(Windows, AHiddenOrSystemInputIsNotFound)
{
    SALTA_SENZA_WINE(false);
    avvia_wine();
    aiuti::Cartella tmp;
    const fs::path d = fs::path(tmp / "");
    for (const char *attributo : {"+h", "+s", "+r"}) {
        SCOPED_TRACE(attributo);
        aiuti::scrivi((d / "in.dat").string(), "abcdef");
        ASSERT_EQ(sistema("cd " + virgolette(d.string()) + " && " + wine_env() + "timeout 60 wine attrib " +
                          attributo + " in.dat </dev/null >/dev/null 2>&1"),
                  0);
        const Esito e = wine(d, "quorvex.exe", {"in.dat", "out.dat"}, "1-65\n");
        if (std::string(attributo) == "+r") {
            // Read-only is ordinary.
            EXPECT_EQ(e.stato, 0) << e.errori;
            EXPECT_EQ(aiuti::leggi((d / "out.dat").string()), "Abcdef");
        } else {
            EXPECT_EQ(e.stato, 1);
            EXPECT_EQ(e.errori, "Errore nel nome del primo file.\nProbabilmente non esiste.\n");
            EXPECT_EQ(e.uscita, "");
            EXPECT_FALSE(fs::exists(d / "out.dat"));
        }
        fs::remove(d / "in.dat");
        fs::remove(d / "out.dat");
    }
}

// Two file systems mounted side by side, as Wine shows them: under Z:, each
// drive with the serial number 0, and the Unix inode as the file index, so
// that the first file of each fresh tmpfs has the same number as the other.
// Two files are still two, and one file reached by a hard link or through
// a second mount is still one: every run of both programs as the Linux
// build makes it.
TEST(Windows, FilesOnTwoFileSystemsAreTwoFiles)
{
    SALTA_SENZA_WINE(false);
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    avvia_wine();
    aiuti::Cartella tmp;
    std::vector<fs::path> montati;
    // Unmounted however the test ends, the last mounted first.
    struct Smonta {
        std::vector<fs::path> &p;
        ~Smonta()
        {
            for (auto i = p.rbegin(); i != p.rend(); ++i)
                umount2(i->c_str(), MNT_DETACH);
        }
    } smonta{montati};
    std::mt19937 rng(31);
    const std::string dati = aiuti::casuali(200000, rng);
    const std::string codice = filecodice(40, 3000, rng);
    std::string corretti = dati;
    for (const std::size_t i : {std::size_t{7}, std::size_t{9000}, corretti.size() - 1})
        corretti[i] = static_cast<char>(~corretti[i]);
    struct Prova {
        const char *nome;
        // Made in this order, each the first of its tmpfs where it is the
        // first named under it; "duro" names a hard link to "uno/in.dat".
        std::vector<std::pair<std::string, std::string>> file;
        std::vector<std::string> argomenti;
        std::string uscita;  // standard output into this file
        const char *stesso;  // the two that must have the same number
        const char *altro;
        bool comando = false;  // quorvex-codice
    };
    const Prova prove[] = {
        {"input and output", {{"uno/in.dat", dati}, {"due/out.dat", "vecchio"}},
         {"uno/in.dat", "due/out.dat", "codice.txt"}, "", "uno/in.dat", "due/out.dat"},
        {"code file and output", {{"uno/codice.txt", codice}, {"due/out.dat", "vecchio"}, {"in.dat", dati}},
         {"in.dat", "due/out.dat", "uno/codice.txt"}, "", "uno/codice.txt", "due/out.dat"},
        // Standard output through cmd: Wine's handles inherited from a Unix
        // shell take no lock, and are left the same file as the numbers say.
        {"output and standard output", {{"uno/x.txt", ""}, {"due/out.dat", "vecchio"}, {"in.dat", dati}},
         {"in.dat", "due/out.dat", "codice.txt"}, "uno/x.txt", "uno/x.txt", "due/out.dat"},
        {"code file and standard output", {{"uno/codice.txt", codice}, {"due/x.txt", ""}, {"in.dat", dati}},
         {"in.dat", "out.dat", "uno/codice.txt"}, "due/x.txt", "uno/codice.txt", "due/x.txt"},
        // One file, still refused.
        {"hard link", {{"uno/in.dat", dati}, {"due/out.dat", "vecchio"}, {"duro", "uno/duro.dat"}},
         {"uno/in.dat", "uno/duro.dat", "codice.txt"}, "", "uno/in.dat", "due/out.dat"},
        {"second mount", {{"uno/in.dat", dati}, {"due/out.dat", "vecchio"}},
         {"uno/in.dat", "bis/in.dat", "codice.txt"}, "", "uno/in.dat", "due/out.dat"},
        {"code file by a second mount", {{"uno/codice.txt", codice}, {"due/out.dat", "vecchio"}, {"in.dat", dati}},
         {"in.dat", "bis/codice.txt", "uno/codice.txt"}, "", "uno/codice.txt", "due/out.dat"},
        {"output and standard output, one file", {{"uno/in.dat", dati}, {"due/out.dat", "vecchio"}},
         {"uno/in.dat", "due/out.dat", "codice.txt"}, "due/out.dat", "uno/in.dat", "due/out.dat"},
        // quorvex-codice: a code written over an old one, or on standard
        // output, where the other file system's file has an input's number;
        // and a list on standard output with the number of its FILE.
        {"crea with the code file", {{"uno/in.dat", dati}, {"due/codice.txt", "vecchio"}, {"b.dat", corretti}},
         {"crea", "uno/in.dat", "b.dat", "due/codice.txt"}, "", "uno/in.dat", "due/codice.txt", true},
        {"crea with standard output", {{"uno/in.dat", dati}, {"due/x.txt", ""}, {"b.dat", corretti}},
         {"crea", "uno/in.dat", "b.dat"}, "due/x.txt", "uno/in.dat", "due/x.txt", true},
        {"elenca with standard output", {{"uno/in.dat", dati}, {"due/x.txt", ""}},
         {"elenca", "codice.txt", "uno/in.dat"}, "due/x.txt", "uno/in.dat", "due/x.txt", true},
        // One file, still refused.
        {"crea with a hard link",
         {{"uno/in.dat", dati}, {"due/out.dat", "vecchio"}, {"b.dat", corretti}, {"duro", "uno/duro.dat"}},
         {"crea", "uno/in.dat", "b.dat", "uno/duro.dat"}, "", "uno/in.dat", "due/out.dat", true},
        {"crea with a second mount", {{"uno/in.dat", dati}, {"due/out.dat", "vecchio"}, {"b.dat", corretti}},
         {"crea", "uno/in.dat", "b.dat", "bis/in.dat"}, "", "uno/in.dat", "due/out.dat", true},
    };
    for (const Prova &c : prove) {
        SCOPED_TRACE(c.nome);
        const fs::path w = fs::path(tmp / "w") / c.nome, l = fs::path(tmp / "l") / c.nome;
        for (const fs::path &d : {w, l}) {
            for (const char *sotto : {"uno", "due", "bis"})
                fs::create_directories(d / sotto);
            for (const char *sotto : {"uno", "due"}) {
                ASSERT_EQ(mount("quorvex", (d / sotto).c_str(), "tmpfs", 0, "size=4m"), 0) << sotto;
                montati.push_back(d / sotto);
            }
            ASSERT_EQ(mount((d / "uno").c_str(), (d / "bis").c_str(), nullptr, MS_BIND, nullptr), 0);
            montati.push_back(d / "bis");
            aiuti::scrivi((d / "codice.txt").string(), codice);
            for (const auto &[nome, dati_file] : c.file) {
                if (nome == "duro")
                    fs::create_hard_link(d / "uno/in.dat", d / dati_file);
                else
                    aiuti::scrivi((d / nome).string(), dati_file);
            }
            struct stat a {}, b {};
            ASSERT_EQ(stat((d / c.stesso).c_str(), &a), 0);
            ASSERT_EQ(stat((d / c.altro).c_str(), &b), 0);
            ASSERT_EQ(a.st_ino, b.st_ino) << "the two tmpfs number their files apart";
            ASSERT_NE(a.st_dev, b.st_dev);
        }
        const std::string exe = c.comando ? "quorvex-codice.exe" : "quorvex.exe";
        Esito win;
        if (c.uscita.empty() || (!c.comando && c.uscita == c.argomenti[1])) {
            win = wine(w, exe, c.argomenti, "", c.uscita);
        } else {
            std::string riga = "q.exe";
            for (const std::string &a : c.argomenti)
                riga += " " + a;
            riga += " > " + c.uscita + " 2> errori.txt";
            std::replace(riga.begin(), riga.end(), '/', '\\');
            fs::copy_file(cartella_exe / exe, w / "q.exe");
            win.stato = sistema("cd " + virgolette(w.string()) + " && " + wine_env() + "timeout -k 5 60 wine cmd /c " +
                                virgolette(riga) + " </dev/null >/dev/null 2>&1");
            win.errori = aiuti::leggi((w / "errori.txt").string());
            fs::remove(w / "q.exe");
            fs::remove(w / "errori.txt");
        }
        const Esito lin = wine(l, "", c.argomenti, "", c.uscita, c.comando ? QUORVEX_CODICE_BIN : QUORVEX_BIN);
        EXPECT_EQ(win.stato, lin.stato);
        EXPECT_EQ(win.errori, lin.errori);
        EXPECT_EQ(win.uscita, lin.uscita);
        for (const char *sotto : {"", "uno", "due"})
            EXPECT_EQ(differenze_file(contenuto(w / sotto), contenuto(l / sotto)), "") << sotto;
        for (const fs::path &d : {w, l})
            for (const char *sotto : {"bis", "due", "uno"}) {
                umount2((d / sotto).c_str(), MNT_DETACH);
                montati.erase(std::find(montati.begin(), montati.end(), d / sotto));
            }
    }
}

// ---- A real console ----------------------------------------------------

struct Cella {
    std::string glifo = " ";
    int fg = -1, bg = -1;  // SGR numbers, -1 for the default
};
using Schermo = std::vector<std::vector<Cella>>;

// What `capture-pane -p -e` prints: lines of UTF-8 with SGR sequences.
Schermo analizza(const std::string &cattura)
{
    Schermo s(1);
    int fg = -1, bg = -1;
    for (std::size_t i = 0; i < cattura.size();) {
        const auto b = static_cast<unsigned char>(cattura[i]);
        if (b == '\n') {
            s.emplace_back();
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
                for (const int v : n) {
                    if (v == 0)
                        fg = bg = -1;
                    else if (v == 39)
                        fg = -1;
                    else if (v == 49)
                        bg = -1;
                    else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
                        fg = v;
                    else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107))
                        bg = v;
                }
            }
            i = j + 1;
        } else {
            const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            s.back().push_back(Cella{cattura.substr(i, n), fg, bg});
            i += n;
        }
    }
    return s;
}

Cella cella(const Schermo &s, int r, int c)
{
    if (r >= static_cast<int>(s.size()) || c >= static_cast<int>(s[static_cast<std::size_t>(r)].size()))
        return {};
    return s[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
}

std::string testo(const Schermo &s, int r)
{
    std::string t;
    for (int c = 0; c < 80; ++c)
        t += cella(s, r, c).glifo;
    return t;
}

// The SGR colours a cell of the PC page shows in: the PC's colour order is
// not ANSI's (red is 4 on the PC, 1 in ANSI), and Wine draws attribute 7,
// its console's default, in the terminal's default colours.
Cella attesa(const pc::Cella &c)
{
    const auto ansi = [](int pc_colore) { return (pc_colore & 2) | (pc_colore & 1) << 2 | (pc_colore & 4) >> 2; };
    Cella e;
    e.glifo = std::string(pc::glifi::utf8(c.car));
    const int fg = c.attr & 15, bg = c.attr >> 4 & 7;
    e.fg = fg == 7 ? -1 : fg < 8 ? 30 + ansi(fg) : 90 + ansi(fg - 8);
    e.bg = bg == 0 ? -1 : 40 + ansi(bg);
    return e;
}

// The cells that differ, rows first, as a person would read them; in a
// smaller window, the part of the page it shows.
std::string differenze(const Schermo &s, int colonne = 80, int righe = 25)
{
    std::ostringstream o;
    int n = 0;
    for (int r = 0; r < righe; ++r)
        for (int c = 0; c < colonne; ++c) {
            const Cella w = cella(s, r, c);
            const Cella l = attesa(pc::pagina().cella[static_cast<std::size_t>(r * 80 + c)]);
            const bool vuota = l.glifo == " ";
            if (w.glifo == l.glifo && w.bg == l.bg && (vuota || w.fg == l.fg))
                continue;
            if (++n <= 8)
                o << "  row " << r << " col " << c << ": Wine '" << w.glifo << "' " << w.fg << "/" << w.bg
                  << ", Linux '" << l.glifo << "' " << l.fg << "/" << l.bg << "\n";
        }
    if (n == 0)
        return {};
    o << "  " << n << " cells differ; Wine's screen, then the Linux page:\n";
    for (int r = 0; r < 25; ++r)
        o << "  |" << testo(s, r) << "|  |" << aiuti::riga(r) << "|\n";
    return o.str();
}

class WindowsConsole : public testing::Test {
protected:
    std::unique_ptr<aiuti::Cartella> tmp;
    fs::path d;
    std::string socket;
    bool acceso = false;
    bool senza_hup = false;  // the run outlives the terminal, and then ends
    int larghezza = 80, altezza = 25;  // the pane's size

    void SetUp() override
    {
        SALTA_SENZA_WINE(true);
        avvia_wine();
        tmp = std::make_unique<aiuti::Cartella>();
        d = fs::path(*tmp / "");
        socket = "quorvex-wine-" + std::to_string(getpid());
        std::ofstream(d / "tmux.conf") << "set -g status off\nset -g escape-time 0\n";
    }

    void TearDown() override
    {
        if (acceso)
            sistema(tmux("kill-server") + " >/dev/null 2>&1");
    }

    std::string tmux(const std::string &argomenti) const
    {
        return "timeout 10 tmux -L " + socket + " -f " + virgolette((d / "tmux.conf").string()) + " " + argomenti;
    }

    std::string cattura(const std::string &argomenti) const
    {
        const std::string f = (d / ".cattura").string();
        sistema(tmux(argomenti) + " >" + virgolette(f) + " 2>/dev/null");
        return aiuti::leggi(f);
    }

    // The pane runs quorvex.exe under Wine, recording the terminal's modes
    // before and after and the exit status.
    void avvia(const std::vector<std::string> &argomenti, const std::string &redirezione = "",
               const std::string &exe = "quorvex.exe")
    {
        std::string riga = wine_env() + "wine " + virgolette((cartella_exe / exe).string());
        for (const std::string &a : argomenti)
            riga += " " + virgolette(a);
        avvia_riga(riga + redirezione);
    }

    // The line as the pane's shell runs it, in the case's folder.
    void avvia_riga(const std::string &riga)
    {
        const std::string cartella = "cd " + virgolette(d.string()) + "\n";
        if (senza_hup)
            std::ofstream(d / "corsa.sh") << "trap '' HUP\n" << cartella << riga << "\n"
                                          << "echo $? > esito.txt\n";
        else
            std::ofstream(d / "corsa.sh") << "trap : INT\n" << cartella << "stty -g > prima.txt\n"
                                          << riga << "\n"
                                          << "echo $? > esito.txt\n"
                                             "stty -g > dopo.txt\n"
                                             "exec sleep 600\n";
        ASSERT_EQ(sistema("env -u TMUX " + tmux("new-session -d -x " + std::to_string(larghezza) + " -y " +
                                                std::to_string(altezza) + " -s prova " +
                                                virgolette("sh " + virgolette((d / "corsa.sh").string())))),
                  0);
        acceso = true;
    }

    Schermo schermo() const { return analizza(cattura("capture-pane -p -e -t prova")); }

    void tasti(const std::string &argomenti) const
    {
        ASSERT_EQ(sistema(tmux("send-keys -t prova " + argomenti)), 0);
    }

    bool aspetta(const std::function<bool()> &vero, std::chrono::milliseconds entro = 30s) const
    {
        const auto fine = std::chrono::steady_clock::now() + entro;
        do {
            if (vero())
                return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < fine);
        return false;
    }

    bool aspetta_testo(int r, const std::string &parole) const
    {
        return aspetta([&] { return testo(schermo(), r).find(parole) != std::string::npos; });
    }

    bool aspetta_file(const std::string &nome) const
    {
        return aspetta([&] {
            const std::string t = aiuti::leggi((d / nome).string());
            return !t.empty() && t.back() == '\n';
        });
    }

    std::string esito() const
    {
        std::string t = aiuti::leggi((d / "esito.txt").string());
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        return t;
    }
};

// Typed code with keys of every kind: characters, an extended key (Home,
// End: 0 and the scan code, both stored as code text), Escape and
// Backspace (code text too), a character of code page 437 typed as
// Unicode; then the copy and the outcome, on the screen as on the page.
TEST_F(WindowsConsole, TheScreenIsTheLinuxPage)
{
    std::mt19937 rng(8);
    const std::string dati = aiuti::casuali(300000, rng);
    aiuti::scrivi((d / "in.dat").string(), dati);
    fs::create_directory(d / "l");
    aiuti::scrivi((d / "l" / "in.dat").string(), dati);
    avvia({"in.dat", "out.dat"});
    ASSERT_TRUE(aspetta_testo(7, "Inserire il codice di correzione:")) << testo(schermo(), 7);

    // Each group of keys is sent once the one before is echoed, so that
    // Wine's console reads an Escape on its own.
    struct Gruppo {
        std::string invio;        // send-keys arguments
        std::vector<int> codici;  // what getch gives for them
    };
    const Gruppo gruppi[] = {
        {"-l 1-65-2a-0-", {'1', '-', '6', '5', '-', '2', 'a', '-', '0', '-'}},
        {virgolette("\x1bOH"), {0, 71}},  // Home, as the terminal sends it
        {"Escape", {27}},
        {"-l x", {'x'}},
        {virgolette("\x1bOF"), {0, 79}},  // End
        {"BSpace", {8}},
        {"-l \u00e8", {0x8A}},
    };
    std::vector<int> premuti;
    for (const Gruppo &g : gruppi) {
        tasti(g.invio);
        premuti.insert(premuti.end(), g.codici.begin(), g.codici.end());
        const int colonna = 3 + static_cast<int>(premuti.size()) - 1;
        const std::string glifo(pc::glifi::utf8(static_cast<std::uint8_t>(premuti.back())));
        ASSERT_TRUE(aspetta([&] { return cella(schermo(), 9, colonna).glifo == glifo; }))
            << g.invio << ": " << testo(schermo(), 9);
    }
    premuti.push_back(13);
    tasti("Enter");
    ASSERT_TRUE(aspetta_file("esito.txt")) << testo(schermo(), 9);
    EXPECT_EQ(esito(), "0");

    const aiuti::Esito linux = aiuti::esegui({(d / "l" / "in.dat").string(), (d / "l" / "out.dat").string()}, premuti);
    ASSERT_EQ(linux.stato, 0);
    EXPECT_EQ(differenze(schermo()), "");
    EXPECT_TRUE(aiuti::leggi((d / "out.dat").string()) == aiuti::leggi((d / "l" / "out.dat").string()));
    EXPECT_EQ(aiuti::leggi((d / "dopo.txt").string()), aiuti::leggi((d / "prima.txt").string()));
}

// Escape during the copy: kbhit finds it on the console, the copy stops
// with a prefix, and the run ends as a copy does.
TEST_F(WindowsConsole, EscapeStopsTheCopy)
{
    const fs::path grande = d / "grande.dat";
    std::ofstream(grande).close();
    // Large enough that the copy is still going when the key arrives.
    fs::resize_file(grande, 4ull << 30);
    avvia({"grande.dat", "out.dat"});
    ASSERT_TRUE(aspetta_testo(7, "Inserire il codice di correzione:")) << testo(schermo(), 7);
    tasti("Enter");
    ASSERT_TRUE(aspetta_testo(6, "%")) << testo(schermo(), 6);
    tasti("Escape");
    ASSERT_TRUE(aspetta_file("esito.txt")) << testo(schermo(), 9);
    EXPECT_EQ(esito(), "0");
    EXPECT_NE(testo(schermo(), 9).find("File copiato e corretto!"), std::string::npos) << testo(schermo(), 9);
    EXPECT_LT(fs::file_size(d / "out.dat"), fs::file_size(grande));
}

// A window smaller than the page shows it from its top left corner, the
// rest cut off, as the Linux build clips it: the prompt is in sight, and
// so is the outcome.
TEST_F(WindowsConsole, ASmallWindowShowsThePageFromItsTopLeft)
{
    larghezza = 60;
    altezza = 15;
    aiuti::scrivi((d / "in.dat").string(), "abcdefgh");
    fs::create_directory(d / "l");
    aiuti::scrivi((d / "l" / "in.dat").string(), "abcdefgh");
    avvia({"in.dat", "out.dat"});
    ASSERT_TRUE(aspetta_testo(7, "Inserire il codice di correzione:")) << testo(schermo(), 7);
    EXPECT_NE(testo(schermo(), 1).find("Quorvex - Copia e Correzione file"), std::string::npos);
    tasti("-l 1-66");
    ASSERT_TRUE(aspetta([&] { return cella(schermo(), 9, 6).glifo == "6"; })) << testo(schermo(), 9);
    tasti("Enter");
    ASSERT_TRUE(aspetta_file("esito.txt")) << testo(schermo(), 9);
    EXPECT_EQ(esito(), "0");
    const aiuti::Esito linux =
        aiuti::esegui({(d / "l" / "in.dat").string(), (d / "l" / "out.dat").string()}, aiuti::digita("1-66"));
    ASSERT_EQ(linux.stato, 0);
    EXPECT_EQ(differenze(schermo(), 60, 15), "");
    EXPECT_EQ(aiuti::leggi((d / "out.dat").string()), "Bbcdefgh");
}

// The code on standard input, from a file or through a pipe, in a console:
// Escape during the copy still comes from the console, and stops it with
// a prefix of the corrected file.  Through cmd, as a Windows user starts
// it: Wine started from a Unix shell with standard input redirected reads
// its console's keys from that input, and none from the terminal.
TEST_F(WindowsConsole, EscapeStopsTheCopyWhateverStandardInputIs)
{
    const fs::path grande = d / "grande.dat";
    std::ofstream(grande).close();
    fs::resize_file(grande, 4ull << 30);
    aiuti::scrivi((d / "tasti.txt").string(), "1-65\r\n");
    fs::copy_file(cartella_exe / "quorvex.exe", d / "q.exe");
    for (const char *comando : {"q.exe grande.dat out.dat < tasti.txt", "type tasti.txt | q.exe grande.dat out.dat"}) {
        SCOPED_TRACE(comando);
        avvia_riga(wine_env() + "wine cmd /c " + virgolette(comando));
        ASSERT_TRUE(aspetta_testo(6, "%")) << testo(schermo(), 6);
        tasti("Escape");
        ASSERT_TRUE(aspetta_file("esito.txt")) << testo(schermo(), 6);
        EXPECT_EQ(esito(), "0");
        EXPECT_NE(testo(schermo(), 9).find("File copiato e corretto!"), std::string::npos) << testo(schermo(), 9);
        EXPECT_LT(fs::file_size(d / "out.dat"), fs::file_size(grande));
        std::ifstream uscita(d / "out.dat", std::ios::binary);
        EXPECT_EQ(uscita.get(), 'A');
        uscita.close();
        sistema(tmux("kill-server") + " >/dev/null 2>&1");
        acceso = false;
        for (const char *f : {"esito.txt", "out.dat"})
            fs::remove(d / f);
    }
}

// Keys from standard input, the page on the console.
// Keys with Shift, Ctrl or Alt come as the PC's codes, the ones the Linux
// build gives for the same keys, and land in the code as those bytes.
TEST_F(WindowsConsole, KeysWithModifiersAreThePcCodes)
{
    aiuti::scrivi((d / "in.dat").string(), "abcdefgh");
    fs::create_directory(d / "l");
    aiuti::scrivi((d / "l" / "in.dat").string(), "abcdefgh");
    avvia({"in.dat", "out.dat"});
    ASSERT_TRUE(aspetta_testo(7, "Inserire il codice di correzione:")) << testo(schermo(), 7);
    struct Gruppo {
        const char *invio;
        std::vector<int> codici;
    };
    const Gruppo gruppi[] = {
        {"-l 1-", {'1', '-'}}, {"F11", {0, 133}}, {"F12", {0, 134}}, {"S-F1", {0, 84}},
        {"C-Up", {0, 141}}, {"M-F4", {0, 107}}, {"M-a", {0, 30}}, {"M-1", {0, 120}},
        {"-l 5", {'5'}},
    };
    std::vector<int> premuti;
    for (const Gruppo &g : gruppi) {
        tasti(g.invio);
        premuti.insert(premuti.end(), g.codici.begin(), g.codici.end());
        const int colonna = 3 + static_cast<int>(premuti.size()) - 1;
        const std::string glifo(pc::glifi::utf8(static_cast<std::uint8_t>(premuti.back())));
        ASSERT_TRUE(aspetta([&] { return cella(schermo(), 9, colonna).glifo == glifo; }))
            << g.invio << ": " << testo(schermo(), 9);
    }
    premuti.push_back(13);
    tasti("Enter");
    ASSERT_TRUE(aspetta_file("esito.txt")) << testo(schermo(), 9);
    EXPECT_EQ(esito(), "0");
    const aiuti::Esito linux = aiuti::esegui({(d / "l" / "in.dat").string(), (d / "l" / "out.dat").string()}, premuti);
    ASSERT_EQ(linux.stato, 0);
    EXPECT_EQ(differenze(schermo()), "");
    EXPECT_TRUE(aiuti::leggi((d / "out.dat").string()) == aiuti::leggi((d / "l" / "out.dat").string()));
}

TEST_F(WindowsConsole, KeysFromStandardInputAndThePageOnTheConsole)
{
    std::mt19937 rng(9);
    const std::string dati = aiuti::casuali(100000, rng);
    aiuti::scrivi((d / "in.dat").string(), dati);
    aiuti::scrivi((d / "tasti.txt").string(), "1-65-2a-0-zz\n");
    avvia({"in.dat", "out.dat"}, " < tasti.txt");
    ASSERT_TRUE(aspetta_file("esito.txt")) << testo(schermo(), 9);
    EXPECT_EQ(esito(), "0");
    fs::create_directory(d / "l");
    aiuti::scrivi((d / "l" / "in.dat").string(), dati);
    aiuti::esegui({(d / "l" / "in.dat").string(), (d / "l" / "out.dat").string()}, aiuti::digita("1-65-2a-0-zz"));
    EXPECT_EQ(differenze(schermo()), "");
    EXPECT_TRUE(aiuti::leggi((d / "out.dat").string()) == aiuti::leggi((d / "l" / "out.dat").string()));
}

// Ctrl-C during a copy with both standard handles redirected: the program
// still runs in the console, which sends it; it must not end as if the
// copy had succeeded.
TEST_F(WindowsConsole, CtrlCDuringACopyWithoutConsoleHandlesIsNoSuccess)
{
    const fs::path grande = d / "grande.dat";
    std::ofstream(grande).close();
    fs::resize_file(grande, 4ull << 30);
    aiuti::scrivi((d / "tasti.txt").string(), "\n");
    avvia({"grande.dat", "out.dat"}, " < tasti.txt > uscita.txt 2> errori.txt");
    ASSERT_TRUE(aspetta([&] {
        std::error_code ec;
        return fs::file_size(d / "out.dat", ec) > 0 && !ec;
    })) << "the copy did not start";
    tasti("C-c");
    ASSERT_TRUE(aspetta_file("esito.txt"));
    EXPECT_NE(esito(), "0");
    EXPECT_LT(fs::file_size(d / "out.dat"), fs::file_size(grande));
}

// A failure on the console is drawn, not written to standard error too.
TEST_F(WindowsConsole, AFailureIsDrawnWhereTheLinuxBuildDrawsIt)
{
    avvia({"manca.dat", "out.dat"});
    ASSERT_TRUE(aspetta_file("esito.txt")) << testo(schermo(), 1);
    EXPECT_EQ(esito(), "1");
    aiuti::esegui({(d / "manca.dat").string(), (d / "out.dat").string()});
    EXPECT_EQ(differenze(schermo()), "");
}

// The cause of a failure on the row below it, as on Linux; after missing
// arguments the usage line goes where the console's cursor waits, on the
// row below the message, not over it.
TEST_F(WindowsConsole, TheCauseAndTheUsageLineAreWhereTheLinuxBuildPutsThem)
{
    fs::create_directories(d / "sub");
    fs::create_directories(d / "l" / "sub");
    for (const fs::path &c : {d, d / "l"}) {
        aiuti::scrivi((c / "in.dat").string(), "abc");
        aiuti::scrivi((c / "cod.txt").string(), "\n1-65-");
    }
    avvia({"in.dat", "sub", "cod.txt"});
    ASSERT_TRUE(aspetta_file("esito.txt")) << testo(schermo(), 9);
    EXPECT_EQ(esito(), "1");
    aiuti::esegui({(d / "l" / "in.dat").string(), (d / "l" / "sub").string(), (d / "l" / "cod.txt").string()});
    EXPECT_EQ(aiuti::riga(10).substr(0, 20), "   (e' una cartella)");
    EXPECT_EQ(differenze(schermo()), "");

    sistema(tmux("kill-server") + " >/dev/null 2>&1");
    acceso = false;
    fs::remove(d / "esito.txt");
    avvia({});
    ASSERT_TRUE(aspetta_file("esito.txt")) << testo(schermo(), 1);
    EXPECT_EQ(esito(), "1");
    const Schermo s = schermo();
    EXPECT_EQ(testo(s, 1).substr(0, 28), "   Non mi hai detto tutto...");
    EXPECT_EQ(testo(s, 2).rfind("Uso: quorvex INGRESSO USCITA [CODICE]   (quorvex --help per saperne di piu') ", 0), 0u)
        << testo(s, 2);
}

// Ctrl-C at the prompt ends the program with a status that is not 0, and
// the terminal's modes are those it had before.
TEST_F(WindowsConsole, CtrlCAtThePromptEndsTheRunAndGivesTheTerminalBack)
{
    aiuti::scrivi((d / "in.dat").string(), "abc");
    avvia({"in.dat", "out.dat"});
    ASSERT_TRUE(aspetta_testo(7, "Inserire il codice di correzione:")) << testo(schermo(), 7);
    tasti("-l 1-6");
    ASSERT_TRUE(aspetta([&] { return cella(schermo(), 9, 5).glifo == "6"; }));
    tasti("C-c");
    ASSERT_TRUE(aspetta_file("dopo.txt")) << testo(schermo(), 8);
    EXPECT_NE(esito(), "0");
    EXPECT_EQ(aiuti::leggi((d / "dopo.txt").string()), aiuti::leggi((d / "prima.txt").string()));
    EXPECT_FALSE(fs::exists(d / "out.dat"));
}

// Ctrl-C while crea writes a code over an old one: the temporary file goes
// with the command, which ends with a status that is not 0, and the old
// code stays as it was.
TEST_F(WindowsConsole, CtrlCDuringCreaTakesTheTemporaryFileAway)
{
    // Large enough that crea is still comparing when the key arrives; the
    // first 2 MiB differ everywhere, so that the temporary file has been
    // written to, and is watched, by then.
    std::mt19937 rng(6);
    aiuti::scrivi((d / "b.dat").string(), aiuti::casuali(2 << 20, rng));
    for (const char *nome : {"a.dat", "b.dat"}) {
        std::ofstream(d / nome, std::ios::app).close();
        fs::resize_file(d / nome, 16ull << 30);
    }
    aiuti::scrivi((d / "codice.txt").string(), "\n1-2-");
    const auto provvisori = [&](bool scritti) {
        int n = 0;
        for (const fs::directory_entry &e : fs::directory_iterator(d)) {
            std::error_code ec;
            n += e.path().filename().string().starts_with(".codice.txt.")
                 && (!scritti || (fs::file_size(e.path(), ec) > 0 && !ec));
        }
        return n;
    };
    avvia({"crea", "a.dat", "b.dat", "codice.txt"}, "", "quorvex-codice.exe");
    ASSERT_TRUE(aspetta([&] { return provvisori(true) == 1; })) << "no temporary file written";
    tasti("C-c");
    ASSERT_TRUE(aspetta_file("esito.txt"));
    EXPECT_NE(esito(), "0");
    EXPECT_EQ(provvisori(false), 0);
    EXPECT_EQ(aiuti::leggi((d / "codice.txt").string()), "\n1-2-");
}

// Ctrl-C while crea writes to standard output, with no file to take away:
// no success either.
// quorvex-codice's words on the console name a file as it is named, not
// its UTF-8 bytes through the console's code page; redirected, they are
// the UTF-8 the Linux build writes.
TEST_F(WindowsConsole, TheCodeCommandNamesAFileOnTheConsoleAsItIsNamed)
{
    const std::string nome = "caff\u00e8 \u65e5\u672c.txt";
    avvia({"elenca", nome}, "", "quorvex-codice.exe");
    ASSERT_TRUE(aspetta_file("esito.txt"));
    EXPECT_EQ(esito(), "1");
    const std::string riga = "quorvex-codice: Non riesco a leggere il file del codice " + nome;
    const std::string schermata = cattura("capture-pane -p -t prova");
    EXPECT_NE(schermata.find(riga), std::string::npos) << schermata;
    sistema(tmux("kill-server") + " >/dev/null 2>&1");
    acceso = false;
    fs::remove(d / "esito.txt");
    avvia({"elenca", nome}, " 2> errori.txt", "quorvex-codice.exe");
    ASSERT_TRUE(aspetta_file("esito.txt"));
    EXPECT_EQ(aiuti::leggi((d / "errori.txt").string()), riga + ": non esiste.\n");
}

TEST_F(WindowsConsole, CtrlCDuringCreaOnStandardOutputIsNoSuccess)
{
    // The first 2 MiB differ everywhere: more than a mebibyte of code is
    // written out while the rest is still being compared.
    std::mt19937 rng(4);
    aiuti::scrivi((d / "b.dat").string(), aiuti::casuali(2 << 20, rng));
    for (const char *nome : {"a.dat", "b.dat"}) {
        std::ofstream(d / nome, std::ios::app).close();
        fs::resize_file(d / nome, 16ull << 30);
    }
    avvia({"crea", "a.dat", "b.dat"}, " > codice.txt", "quorvex-codice.exe");
    ASSERT_TRUE(aspetta([&] {
        std::error_code ec;
        return fs::file_size(d / "codice.txt", ec) > 0 && !ec;
    })) << "crea wrote nothing";
    tasti("C-c");
    ASSERT_TRUE(aspetta_file("esito.txt"));
    EXPECT_NE(esito(), "0");
}

// The terminal goes away at the prompt, with part of a code typed: that is
// no code.  The run fails as the Linux build's does, on standard error
// since nobody sees the page, and the output is not made.
TEST_F(WindowsConsole, ALostConsoleAtThePromptIsNoCode)
{
    senza_hup = true;
    aiuti::scrivi((d / "in.dat").string(), "abcdef");
    avvia({"in.dat", "out.dat"}, " 2> errori.txt");
    ASSERT_TRUE(aspetta_testo(7, "Inserire il codice di correzione:")) << testo(schermo(), 7);
    tasti("-l 1-65");
    ASSERT_TRUE(aspetta([&] { return cella(schermo(), 9, 6).glifo == "5"; })) << testo(schermo(), 9);
    sistema(tmux("kill-server") + " >/dev/null 2>&1");
    acceso = false;
    ASSERT_TRUE(aspetta_file("esito.txt"));
    std::vector<int> tasti = aiuti::digita("1-65");
    tasti.back() = TASTIERA_PERSA;
    fs::create_directory(d / "l");
    aiuti::scrivi((d / "l" / "in.dat").string(), "abcdef");
    const aiuti::Esito linux = aiuti::esegui({(d / "l" / "in.dat").string(), (d / "l" / "out.dat").string()}, tasti);
    EXPECT_EQ(esito(), std::to_string(linux.stato));
    EXPECT_EQ(aiuti::leggi((d / "errori.txt").string()), linux.errori);
    EXPECT_EQ(linux.errori, "Il terminale non c'e' piu': nessun codice.\n");
    EXPECT_FALSE(fs::exists(d / "out.dat"));
}

}  // namespace
