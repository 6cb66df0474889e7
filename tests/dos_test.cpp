// QUORVEX.COM under DOSBox, run for run against the Linux build.  In DOSBox
// the BIOS video, the keyboard and the DOS file calls are real ones, written
// by nobody here.  Every case runs in a folder of its own, all of them in
// one DOSBox session; the test build QVXPROVA.COM leaves the final text page
// in SCHERMO.BIN, which must equal the emulated page of the same run made
// in-process, cell by cell.  Exit status, standard output (with DOS's
// carriage returns) and every file left in the folder must match too.
//
// Skipped when dosbox or the .COM files are missing, unless
// QUORVEX_DOS_RICHIESTO is set (as .ci/dos sets it): then that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "aiuti.h"
#include "corse_comuni.h"
#include "emul.h"

namespace {

namespace fs = std::filesystem;

const fs::path cartella_com = fs::path(QUORVEX_BIN).parent_path() / "dos";

bool sul_percorso(const std::string &programma)
{
    const char *percorso = std::getenv("PATH");
    std::stringstream s(percorso != nullptr ? percorso : "");
    for (std::string d; std::getline(s, d, ':');) {
        std::error_code ec;
        if (!d.empty() && fs::is_regular_file(fs::path(d) / programma, ec))
            return true;
    }
    return false;
}

constexpr const char *programmi[] = {"QUORVEX.COM", "QVXPROVA.COM", "QVXCTRLC.COM", "INFILA.COM",
                                     "VUOTO.COM", "LANCIA.COM", "GUARDA.COM"};

std::string manca_qualcosa()
{
    for (const char *p : {"dosbox", "timeout"})
        if (!sul_percorso(p))
            return std::string(p) + " is not on PATH (apt-get install dosbox, or run .ci/dos)";
    for (const char *com : programmi)
        if (!fs::exists(cartella_com / com))
            return (cartella_com / com).string()
                + " was not built (the DOS build needs clang and ld.lld: apt-get install lld)";
    return {};
}

struct Caso {
    std::string cartella;         // a DOS name, at most 8 letters
    bool prova = true;            // QVXPROVA.COM and its page, or QUORVEX.COM
    std::string riga;             // the command line typed at the DOS prompt
    std::vector<std::string> argomenti;  // the same run on Linux: names in the folder
    std::string tasti;            // typed through standard input, then Enter
    std::map<std::string, std::string> file;
    std::vector<std::string> sottocartelle;
    bool pagina = true;           // false where the run leaves the screen alone
    bool stima = false;           // row 7 holds a time estimate, which varies
    std::string dopo_invio;       // more of standard input, after the Enter
    bool fuga = false;            // Escape waits in the BIOS keyboard buffer
    std::string riferimento;      // a file in the folder that OUT.DAT must equal
    long long corretti = -1;      // the count the Linux page must show, if any
    std::optional<std::string> grezzo;  // standard input as it is, instead of tasti
    std::string da = "KEYS.TXT";  // where standard input comes from
    std::string lanciatore;       // LANCIA.COM and its options: riga goes in CODA.TXT
    bool chiusi = false;          // started with standard output and error closed
    bool buffer_vuoto = false;    // the BIOS keyboard buffer must be empty after the run
    std::string svuotato;         // a file that the DOS run empties, as DOS cannot help
    std::string versione;         // the DOS version DOSBox reports for this run, if not 5.0
    std::string causa;            // the cause the Linux build names below row 9; DOS names none
    bool uso = false;             // the usage line, which DOS writes on its screen, at row 2
    bool terzo_com_e = false;     // the third argument as typed, not a name in the folder
};

// The keys the Linux build takes from standard input bytes when it is no
// terminal: a line feed or a carriage return is Enter, and so is the end.
std::vector<int> tasti_da_byte(const std::string &byte)
{
    std::vector<int> t;
    for (unsigned char b : byte)
        t.push_back(b == '\n' || b == '\r' ? 13 : b);
    t.push_back(13);
    return t;
}

// The code file, every block's discarded byte an asterisk; the last block
// ends with the file.
std::string filecodice(const aiuti::Coppie &coppie) { return aiuti::filecodice(coppie, {.primo = '*'}); }

std::vector<std::pair<long long, int>> coppie(int n, long long passo, std::mt19937 &rng)
{
    std::vector<std::pair<long long, int>> c;
    for (int k = 0; k < n; ++k)
        c.emplace_back(1 + k * passo + k % 7, static_cast<int>(rng() % 256));
    return c;
}

std::vector<Caso> casi()
{
    std::mt19937 rng(86);
    const std::string piccolo = aiuti::casuali(5000, rng);
    const std::string medio = aiuti::casuali(70000, rng);
    const std::string grande = aiuti::casuali(200000, rng);

    const std::string codice = filecodice(coppie(105, 1901, rng));
    const std::map<std::string, std::string> con_codice = {{"IN.DAT", grande},
                                                           {"CODICE.TXT", codice}};

    std::vector<Caso> v;
    // A run whose Linux arguments are the DOS words, without their quotes.
    auto corsa = [&v](std::string cartella, std::string riga, std::string tasti,
                      std::map<std::string, std::string> file) -> Caso & {
        Caso c;
        c.cartella = std::move(cartella);
        c.riga = std::move(riga);
        c.tasti = std::move(tasti);
        c.file = std::move(file);
        std::string parola;
        std::istringstream s(c.riga);
        while (s >> parola) {
            std::erase(parola, '"');
            c.argomenti.push_back(parola);
        }
        return v.emplace_back(std::move(c));
    };
    // The runs every platform makes, typed at the DOS prompt as their words
    // are, with DOS's separator in a path.
    auto comuni = aiuti::corse_comuni();
    for (aiuti::CorsaComune &k : aiuti::corse_da_riga())
        comuni.push_back(std::move(k));
    for (const aiuti::CorsaComune &k : comuni) {
        std::string riga;
        for (std::string a : k.argomenti) {
            std::replace(a.begin(), a.end(), '/', '\\');
            riga += (riga.empty() ? "" : " ") + a;
        }
        Caso &c = corsa(k.nome, riga, k.digitato, k.file);
        c.argomenti = k.argomenti;
        c.sottocartelle = k.cartelle;
        c.dopo_invio = k.dopo;
        c.corretti = k.corretti;
        c.stima = k.stima;
        c.riferimento = k.riferimento;
        const bool opzione = !k.argomenti.empty() && k.argomenti[0][0] == '-';
        c.prova = c.pagina = !opzione;
        c.uso = !opzione && k.argomenti.size() < 2;
    }
    // What DOS says or reads in its own way: the words of a command line
    // quoted and apart by blanks and tabs, a name in any case, and no
    // cause below a failure to create.
    const auto caso = [&v](const std::string &nome) -> Caso & {
        return *std::find_if(v.begin(), v.end(), [&](const Caso &c) { return c.cartella == nome; });
    };
    caso("BLOCCHI").riga = "\"IN.DAT\"  OUT.DAT\tCODICE.TXT";
    caso("STESSO").riga = "IN.DAT .\\in.dat";
    caso("NOCREA").causa = "e' una cartella";

    Caso &vero = corsa("VERO", "IN.DAT OUT.DAT CODICE.TXT", "", con_codice);
    vero.prova = false;
    vero.corretti = 105;
    // A code where the code file's name goes: the row below says so.
    corsa("CODARG", "IN.DAT OUT.DAT 1y-117-1W-114", "", {{"IN.DAT", piccolo}}).terzo_com_e = true;
    // An output with a wildcard names no file DOS can make; on Linux the
    // same refusal comes from a folder.
    for (const auto &[cartella, nome] : {std::pair{"JOLLY", "O*.DAT"}, {"JOLLY2", "OUT.D?T"}}) {
        Caso &c = corsa(cartella, std::string("IN.DAT ") + nome, "1-65", {{"IN.DAT", piccolo}});
        c.argomenti = {"IN.DAT", "SUB"};
        c.sottocartelle = {"SUB"};
        c.causa = "e' una cartella";
    }
    // An Escape in standard input after the Enter (NOTASTO): getch would
    // read it, but with the BIOS buffer empty kbhit finds no key and the
    // copy goes on.  Here kbhit finds the key: the copy stops after its first block with
    // the corrected bytes so far.  DOS's blocks are not Linux's, so the
    // output is a prefix of the Linux one, and the bar and the counters
    // stop earlier.
    Caso &fuga = corsa("ESC", "IN.DAT OUT.DAT", "1-65", {{"IN.DAT", medio}});
    fuga.dopo_invio = "\x1b";
    fuga.fuga = true;
    // The same with no Escape in standard input: the key is taken from the
    // BIOS buffer itself, which is then left empty.
    Caso &sola = corsa("ESCSOLO", "IN.DAT OUT.DAT", "", {{"IN.DAT", medio}});
    sola.grezzo = "1-65";
    sola.fuga = true;
    sola.buffer_vuoto = true;
    fuga.buffer_vuoto = true;
    // A typed code from a file or NUL: a line feed ends it as a carriage
    // return does, and so does the end, with or without a Ctrl-Z.
    const struct {
        const char *cartella, *ingresso;
        long long corretti;
    } redirezioni[] = {{"LF", "1-65\n2-66\r", 1}, {"SENZAFIN", "1-65-2a-0", 2}, {"CTRLZ", "1-65-\x1a", 1},
                       {"CTRLZFIN", "1-65-\r\x1a", 1}, {"NIENTEIN", "", 0}};
    for (const auto &r : redirezioni) {
        Caso &c = corsa(r.cartella, "IN.DAT OUT.DAT", "", {{"IN.DAT", piccolo}});
        c.grezzo = r.ingresso;
        // No correction, no counter: the copy is then the input itself.
        if (r.corretti > 0)
            c.corretti = r.corretti;
        else
            c.riferimento = "IN.DAT";
    }
    Caso &nul = corsa("NUL", "IN.DAT OUT.DAT", "", {{"IN.DAT", piccolo}});
    nul.grezzo = "";
    nul.da = "NUL";
    nul.riferimento = "IN.DAT";
    // A device that is not the console, read as a file is: DOSBox's AUX
    // gives nothing, so the code is empty; DOS's console call would wait
    // on it for ever.
    Caso &aux = corsa("SERIALE", "IN.DAT OUT.DAT", "", {{"IN.DAT", piccolo}});
    aux.grezzo = "";
    aux.da = "AUX";
    aux.riferimento = "IN.DAT";
    // The code file named as the output too (SULCOD), by another spelling.
    Caso &codusc = corsa("CODUSC2", "IN.DAT .\\codice.txt CODICE.TXT", "", con_codice);
    codusc.argomenti = {"IN.DAT", "./CODICE.TXT", "CODICE.TXT"};
    // D: is the same folder as C:, which no comparison of names can tell.
    // Creating the output has emptied the input before anything could
    // know; the run must say so, not report a copy.
    Caso &alias = corsa("ALIAS", "A9.DAT D:\\ALIAS\\A9.DAT CODICE.TXT", "",
                        {{"A9.DAT", grande}, {"CODICE.TXT", codice}});
    alias.argomenti = {"A9.DAT", "./A9.DAT", "CODICE.TXT"};
    alias.svuotato = "A9.DAT";
    // The same with the code file as the output.
    Caso &alias_codice = corsa("ALIASCOD", "IN.DAT D:\\ALIASCOD\\CODICE.TXT CODICE.TXT", "", con_codice);
    alias_codice.argomenti = {"IN.DAT", "./CODICE.TXT", "CODICE.TXT"};
    alias_codice.svuotato = "CODICE.TXT";
    // Started with handles 1 and 2 closed: the output would get one of
    // them, and its line feeds would become CR LF.
    const std::string a_capo = aiuti::casuali(3000, rng) + std::string(500, '\n');
    Caso &chiusi = corsa("CHIUSI", "IN.DAT OUT.DAT CODICE.TXT", "",
                         {{"IN.DAT", a_capo}, {"CODICE.TXT", "*1-10-2-10-3-65-"}});
    chiusi.lanciatore = "LANCIA.COM /C";
    chiusi.chiusi = true;
    chiusi.corretti = 3;
    Caso &tipo = corsa("CHIUSIT", "IN.DAT OUT.DAT", "1-10-5-13", {{"IN.DAT", a_capo}});
    tipo.lanciatore = "LANCIA.COM /C";
    tipo.chiusi = true;
    tipo.corretti = 2;
    // DOS's own way to ask for help.
    Caso &aiuto = corsa("AIUTODOS", "/?", "", {});
    aiuto.argomenti = {"-h"};
    aiuto.prova = false;
    aiuto.pagina = false;
    // All 127 characters of a command tail, which only a program can pass:
    // the last one ends the name of the code file.
    {
        const std::string fine = " CODICE.TXT";
        std::string t = " IN.DAT OUT.DAT";
        t += std::string(127 - t.size() - fine.size(), ' ') + fine;
        Caso &coda = corsa("CODA127", t, "", {{"IN.DAT", piccolo}, {"CODICE.TXT", "*1-65-"},
                                               {"CODICE.TX", "*2-66-"}});
        coda.lanciatore = "LANCIA.COM";
        coda.corretti = 1;
    }
    // Past 16 MiB, with a correction on each side of 2^24 and five
    // estimates on the way.
    {
        constexpr long long venti = 20 * 1024 * 1024, sedici = 16 * 1024 * 1024;
        std::vector<std::pair<long long, int>> c;
        for (long long p = 1; p < sedici - 1; p += 401057)
            c.emplace_back(p, static_cast<int>(rng() % 256));
        for (long long p : {sedici - 1, sedici, sedici + 1, sedici + 2, sedici + 4000001, venti - 1, venti})
            c.emplace_back(p, static_cast<int>(rng() % 256));
        Caso &venti_mib = corsa("VENTI", "IN.DAT OUT.DAT CODICE.TXT", "",
                                {{"IN.DAT", aiuti::casuali(venti, rng)}, {"CODICE.TXT", filecodice(c)}});
        venti_mib.stima = true;
        venti_mib.corretti = static_cast<long long>(c.size());
    }
    // DOS 3.3 has no extended open (6Ch): the files are opened and created
    // the old way.
    Caso &dos3 = corsa("DOS3", "IN.DAT OUT.DAT CODICE.TXT", "", con_codice);
    dos3.versione = "3 30";
    dos3.corretti = 105;
    return v;
}

// The files of a folder, by name, with what is in them; folders as "/".
std::map<std::string, std::string> contenuto(const fs::path &cartella,
                                             const std::vector<std::string> &tranne)
{
    std::map<std::string, std::string> m;
    for (const fs::directory_entry &e : fs::directory_iterator(cartella)) {
        const std::string nome = e.path().filename().string();
        if (std::find(tranne.begin(), tranne.end(), nome) != tranne.end())
            continue;
        m[nome] = e.is_directory() ? "/" : aiuti::leggi(e.path().string());
    }
    return m;
}

// What differs between the files the two runs left, told briefly: files
// of megabytes are not printed.
std::string differenze_file(const std::map<std::string, std::string> &dos,
                            const std::map<std::string, std::string> &linux)
{
    std::ostringstream s;
    for (const auto &[nome, dati] : linux) {
        const auto trovato = dos.find(nome);
        if (trovato == dos.end()) {
            s << "  " << nome << ": left by Linux only\n";
            continue;
        }
        const std::string &d = trovato->second;
        if (d == dati)
            continue;
        const auto primo = std::mismatch(d.begin(), d.end(), dati.begin(), dati.end());
        s << "  " << nome << ": " << d.size() << " bytes on DOS, " << dati.size()
          << " on Linux, first difference at offset " << (primo.first - d.begin()) << "\n";
    }
    for (const auto &[nome, dati] : dos)
        if (!linux.contains(nome))
            s << "  " << nome << ": left by DOS only (" << dati.size() << " bytes)\n";
    return s.str();
}

std::string con_a_capo_dos(const std::string &s)
{
    std::string t;
    for (char c : s) {
        if (c == '\n')
            t += '\r';
        t += c;
    }
    return t;
}

std::string riga_della_pagina(const std::string &pagina, int r)
{
    std::string s;
    for (int c = 0; c < 80; ++c) {
        const unsigned char b = static_cast<unsigned char>(pagina[static_cast<std::size_t>((r * 80 + c) * 2)]);
        s += b >= 32 && b < 127 ? static_cast<char>(b) : '.';
    }
    return s;
}

// The cells that differ, told as a person would read them, rows first.
std::string differenze(const std::string &dos, const std::string &linux,
                       const std::vector<int> &righe_saltate)
{
    std::ostringstream s;
    int n = 0;
    for (int i = 0; i < 2000; ++i) {
        if (std::find(righe_saltate.begin(), righe_saltate.end(), i / 80) != righe_saltate.end())
            continue;
        const std::size_t k = static_cast<std::size_t>(i) * 2;
        if (dos.compare(k, 2, linux, k, 2) == 0)
            continue;
        if (++n <= 8)
            s << "  row " << i / 80 << " col " << i % 80 << ": DOS "
              << int(static_cast<unsigned char>(dos[k])) << "/" << int(static_cast<unsigned char>(dos[k + 1]))
              << ", Linux " << int(static_cast<unsigned char>(linux[k])) << "/"
              << int(static_cast<unsigned char>(linux[k + 1])) << "\n";
    }
    if (n == 0)
        return {};
    s << "  " << n << " cells differ; DOS page, then Linux page:\n";
    for (int r = 0; r < 25; ++r)
        s << "  |" << riga_della_pagina(dos, r) << "|  |" << riga_della_pagina(linux, r) << "|\n";
    return s.str();
}

// The batch file: each case in its folder, the exit status kept in RC.TXT.
// ERRORLEVEL n is true for a status of n or more.  DOSBox opens the file
// of a redirection before it looks at the IF, so each status has its own
// line behind a label.
std::string batch(const std::vector<Caso> &tutti)
{
    std::string b = "@echo off\r\n";
    auto stato = [&b](const std::string &e, const std::string &file) {
        b += "if errorlevel 2 goto " + e + "X\r\n";
        b += "if errorlevel 1 goto " + e + "U\r\n";
        b += "echo 0 > " + file + "\r\ngoto " + e + "F\r\n";
        b += ":" + e + "U\r\necho 1 > " + file + "\r\ngoto " + e + "F\r\n";
        b += ":" + e + "X\r\necho altro > " + file + "\r\n";
        b += ":" + e + "F\r\n";
    };
    for (std::size_t i = 0; i < tutti.size(); ++i) {
        const Caso &c = tutti[i];
        const std::string e = "E" + std::to_string(i);
        b += "cd \\" + c.cartella + "\r\n";
        if (!c.versione.empty())
            b += "ver set " + c.versione + "\r\n";
        if (c.fuga)
            b += "C:\\INFILA.COM\r\n";
        const std::string programma = std::string("C:\\") + (c.prova ? "QVXPROVA.COM" : "QUORVEX.COM");
        if (c.lanciatore.empty())
            b += programma + " " + c.riga;
        else
            b += "C:\\" + c.lanciatore + " " + programma;
        b += " < " + c.da + " > STDOUT.TXT\r\n";
        stato(e, "RC.TXT");
        if (!c.versione.empty())
            b += "ver set 5 0\r\n";
        if (c.buffer_vuoto) {
            b += "C:\\VUOTO.COM\r\n";
            stato(e + "B", "BUFFER.TXT");
        }
    }
    b += "cd \\\r\necho fatto > FINE.TXT\r\n";
    return b;
}

constexpr const char *configurazione =
    "[sdl]\nfullscreen=false\n"
    "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
    "[cpu]\ncore=auto\ncycles=max\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[dos]\nxms=false\nems=false\numb=false\nkeyboardlayout=none\n";

std::string ritaglia(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// One headless DOSBox session: C: and D: are both `c_dos`, `altro` mounts
// more, and C:\T.BAT runs, which must end by writing FINE.TXT.  HOME is
// the scratch folder, so that DOSBox keeps nothing of its own in the real
// one; the timeout bounds a run that waits for a key.
testing::AssertionResult dosbox(const fs::path &radice, const fs::path &c_dos, const std::string &altro = "")
{
    aiuti::scrivi((radice / "dosbox.conf").string(), configurazione);
    const std::string r = radice.string();
    const std::string comando = "cd " + r + " && HOME=" + r
        + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 180 dosbox -noconsole"
          " -conf " + r + "/dosbox.conf -c \"mount c " + c_dos.string()
        + "\" -c \"mount d " + c_dos.string() + "\" " + altro + " -c c: -c \"call T.BAT\" -c exit </dev/null >" + r
        + "/dosbox.log 2>&1";
    const int stato = std::system(comando.c_str());
    if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0)
        return testing::AssertionFailure() << "DOSBox: status " << stato << "\n" << aiuti::leggi(r + "/dosbox.log");
    if (!fs::exists(c_dos / "FINE.TXT"))
        return testing::AssertionFailure() << "the batch file did not run to its end\n"
                                           << aiuti::leggi(r + "/dosbox.log");
    return testing::AssertionSuccess();
}

TEST(Dos, EveryRunMatchesTheLinuxBuild)
{
    if (const std::string manca = manca_qualcosa(); !manca.empty()) {
        if (std::getenv("QUORVEX_DOS_RICHIESTO") != nullptr)
            FAIL() << manca;
        GTEST_SKIP() << manca;
    }
    const std::vector<Caso> tutti = casi();
    aiuti::Cartella tmp;
    const fs::path radice = tmp / "";
    const fs::path c_dos = radice / "C";
    const fs::path c_linux = radice / "linux";
    ASSERT_EQ(radice.string().find_first_of(" \"'"), std::string::npos);
    for (const Caso &c : tutti) {
        for (const fs::path &base : {c_dos, c_linux}) {
            fs::create_directories(base / c.cartella);
            for (const auto &[nome, dati] : c.file)
                aiuti::scrivi((base / c.cartella / nome).string(), dati);
            for (const std::string &s : c.sottocartelle)
                fs::create_directory(base / c.cartella / s);
        }
        aiuti::scrivi((c_dos / c.cartella / "KEYS.TXT").string(),
                      c.grezzo ? *c.grezzo : c.tasti + "\r" + c.dopo_invio);
        if (!c.lanciatore.empty())
            aiuti::scrivi((c_dos / c.cartella / "CODA.TXT").string(), c.riga);
    }
    for (const char *com : programmi)
        fs::copy_file(cartella_com / com, c_dos / com);
    aiuti::scrivi((c_dos / "T.BAT").string(), batch(tutti));

    ASSERT_TRUE(dosbox(radice, c_dos));

    for (const Caso &c : tutti) {
        SCOPED_TRACE(c.cartella + ": " + c.riga);
        const fs::path d = c_dos / c.cartella;
        const fs::path l = c_linux / c.cartella;
        std::vector<std::string> argomenti;
        for (const std::string &a : c.argomenti)
            argomenti.push_back(a[0] == '-' || (c.terzo_com_e && argomenti.size() == 2) ? a : (l / a).string());
        const aiuti::Esito linux = aiuti::esegui(
            argomenti, c.grezzo ? tasti_da_byte(*c.grezzo) : aiuti::digita(c.tasti));

        EXPECT_EQ(ritaglia(aiuti::leggi((d / "RC.TXT").string())), std::to_string(linux.stato));
        // With standard output closed the closing line feeds go nowhere.
        EXPECT_EQ(aiuti::leggi((d / "STDOUT.TXT").string()),
                  c.chiusi ? std::string() : con_a_capo_dos(linux.uscita));
        if (c.buffer_vuoto) {
            EXPECT_EQ(ritaglia(aiuti::leggi((d / "BUFFER.TXT").string())), "0")
                << "a key was left in the BIOS keyboard buffer";
        }
        auto file_dos = contenuto(d, {"KEYS.TXT", "STDOUT.TXT", "RC.TXT", "SCHERMO.BIN", "BUFFER.TXT",
                                      "CODA.TXT"});
        auto file_linux = contenuto(l, {});
        if (!c.svuotato.empty()) {
            EXPECT_EQ(file_dos[c.svuotato], "") << c.svuotato;
            EXPECT_EQ(file_linux[c.svuotato], c.file.at(c.svuotato)) << c.svuotato;
            file_dos.erase(c.svuotato);
            file_linux.erase(c.svuotato);
        }
        if (c.fuga) {
            const std::string parte = file_dos["OUT.DAT"], tutto = file_linux["OUT.DAT"];
            EXPECT_TRUE(!parte.empty() && parte.size() < tutto.size()
                        && tutto.compare(0, parte.size(), parte) == 0)
                << "Escape left " << parte.size() << " bytes of " << tutto.size();
            file_dos.erase("OUT.DAT");
            file_linux.erase("OUT.DAT");
        }
        EXPECT_EQ(differenze_file(file_dos, file_linux), "");
        if (!c.riferimento.empty()) {
            EXPECT_EQ(file_dos["OUT.DAT"], c.file.at(c.riferimento));
        }
        // The runs did what the fixture was made for, not merely the same.
        if (c.corretti >= 0) {
            const std::string conto = "Errori corretti finora: " + std::to_string(c.corretti) + " ";
            EXPECT_EQ(aiuti::riga(6).substr(25, conto.size()), conto);
        }

        if (!c.prova) {
            EXPECT_FALSE(fs::exists(d / "SCHERMO.BIN")) << "QUORVEX.COM dumped its page";
            continue;
        }
        const std::string pagina_dos = aiuti::leggi((d / "SCHERMO.BIN").string());
        EXPECT_EQ(pagina_dos.size(), 4000u) << "SCHERMO.BIN";
        if (!c.pagina || pagina_dos.size() != 4000)
            continue;
        std::string pagina_linux;
        for (const pc::Cella &cella : pc::pagina().cella) {
            pagina_linux += static_cast<char>(cella.car);
            pagina_linux += static_cast<char>(cella.attr);
        }
        // Where the DOS page differs by design: the cause the Linux build
        // names, which DOS cannot; the usage line DOS writes on its screen.
        const auto riscrivi = [&pagina_linux](int r, int colonna, const std::string &testo, int attributo) {
            for (int i = 0; i < 80; ++i) {
                const std::size_t k = static_cast<std::size_t>((r * 80 + i) * 2);
                const bool dentro = i >= colonna && i < colonna + static_cast<int>(testo.size());
                pagina_linux[k] = dentro ? testo[static_cast<std::size_t>(i - colonna)] : ' ';
                pagina_linux[k + 1] = static_cast<char>(dentro ? attributo : 7);
            }
        };
        if (!c.causa.empty()) {
            EXPECT_EQ(riga_della_pagina(pagina_linux, 10), "   (" + c.causa + ")" + std::string(75 - c.causa.size(), ' '));
            riscrivi(10, 0, "", 7);
        }
        if (c.uso) {
            std::string uso = linux.errori.substr(linux.errori.find('\n') + 1);
            EXPECT_EQ(uso.rfind("Uso: quorvex ", 0), 0u) << linux.errori;
            uso.pop_back();
            riscrivi(2, 0, uso, 7);
        }
        std::vector<int> saltate;
        if (c.stima)
            saltate = {7};
        if (c.fuga)
            saltate = {4, 6};
        EXPECT_EQ(differenze(pagina_dos, pagina_linux, saltate), "");
        if (c.stima) {
            EXPECT_EQ(riga_della_pagina(pagina_dos, 7).substr(3, 25), "Penso che manchino circa ");
        }
    }
}

// An entry of the floppy's root: 8 + 3 letters as in the directory, the
// attributes, and what it holds (at most one cluster); a folder (attribute
// 10h) holds its "." and ".." entries instead.
struct Voce {
    std::string nome;
    unsigned char attributi;
    std::string dati;
};

// The offset of the first byte of a 32-byte entry of a directory, and the
// number of entries of the root, in the layout of dischetto below.
constexpr std::size_t radice_floppy = 512 * 19, voci_radice = 224;

// A 1.44 MB floppy of FAT12 with the entries given, each in one cluster
// of its own from cluster 2 on.  Laid out as DOS formats it: boot sector,
// two FATs of nine sectors, a root of 224 entries from sector 19, the data
// from sector 33.
std::string dischetto(const std::vector<Voce> &voci)
{
    std::string d(2880 * 512, '\0');
    const auto parola = [&d](std::size_t a, unsigned v) {
        d[a] = static_cast<char>(v & 0xFF);
        d[a + 1] = static_cast<char>(v >> 8);
    };
    d.replace(0, 11, "\xEB\x3C\x90MSDOS5.0");
    parola(11, 512);  // bytes a sector
    d[13] = 1;        // sectors a cluster
    parola(14, 1);    // reserved sectors
    d[16] = 2;        // FATs
    parola(17, 224);  // root entries
    parola(19, 2880); // sectors
    d[21] = static_cast<char>(0xF0);
    parola(22, 9);    // sectors a FAT
    parola(24, 18);   // sectors a track
    parola(26, 2);    // heads
    d[510] = 0x55;
    d[511] = static_cast<char>(0xAA);
    // Clusters 0 and 1 reserved; each entry's cluster the last of its
    // chain (FFFh).  Twelve bits a cluster: an even one takes the low
    // twelve of the two bytes at 3n/2, an odd one the high twelve.
    const auto fat = [&](unsigned cluster, unsigned valore) {
        for (std::size_t inizio : {512u, 512u * 10}) {
            const std::size_t a = inizio + cluster * 3 / 2;
            unsigned v = static_cast<unsigned char>(d[a]) | static_cast<unsigned char>(d[a + 1]) << 8;
            v = cluster % 2 == 0 ? (v & 0xF000) | valore : (v & 0x000F) | valore << 4;
            parola(a, v);
        }
    };
    fat(0, 0xFF0);
    fat(1, 0xFFF);
    const auto voce = [&](std::size_t a, const std::string &nome, unsigned char attributi, unsigned cluster,
                          std::size_t dimensione) {
        d.replace(a, 11, nome);
        d[a + 11] = static_cast<char>(attributi);
        parola(a + 26, cluster);
        parola(a + 28, static_cast<unsigned>(dimensione));
    };
    for (std::size_t i = 0; i < voci.size(); ++i) {
        const unsigned cluster = static_cast<unsigned>(2 + i);
        const std::size_t dati = 512 * (33 + i);
        fat(cluster, 0xFFF);
        if (voci[i].attributi & 0x10) {
            voce(radice_floppy + 32 * i, voci[i].nome, voci[i].attributi, cluster, 0);
            voce(dati, ".          ", 0x10, cluster, 0);
            voce(dati + 32, "..         ", 0x10, 0, 0);
        } else {
            voce(radice_floppy + 32 * i, voci[i].nome, voci[i].attributi, cluster, voci[i].dati.size());
            d.replace(dati, voci[i].dati.size(), voci[i].dati);
        }
    }
    return d;
}

// The output on a floppy (a disk image in DOSBox, whose FAT is DOSBox's
// own): a read-only file there is not emptied, and a disk that fills up is
// a failed copy.  The Linux build has no twin for either, so what each run
// must do is written here.
TEST(Dos, OutputOnAFloppy)
{
    if (const std::string manca = manca_qualcosa(); !manca.empty()) {
        if (std::getenv("QUORVEX_DOS_RICHIESTO") != nullptr)
            FAIL() << manca;
        GTEST_SKIP() << manca;
    }
    aiuti::Cartella tmp;
    const fs::path radice = tmp / "";
    const fs::path c_dos = radice / "C";
    ASSERT_EQ(radice.string().find_first_of(" \"'"), std::string::npos);
    std::mt19937 rng(24);
    const std::string protetto = "da non toccare\r\n";
    const std::string immagine = dischetto({{"RO      DAT", 0x01 | 0x20, protetto}, {"SUBDIR     ", 0x10, ""}});
    aiuti::scrivi((radice / "A.IMG").string(), immagine);

    struct Prova {
        const char *cartella, *uscita;
        std::size_t byte;  // of the input
        const char *esito;  // row 9 of the page
    };
    const Prova prove[] = {
        {"SOLALETT", "A:\\RO.DAT", 5000, "Non riesco a creare il secondo file."},
        {"CARTELLA", "A:\\SUBDIR", 5000, "Non riesco a creare il secondo file."},
        {"PIENO", "A:\\PIENO.DAT", 1600 * 1024, "Errore di scrittura nel secondo file: copia non riuscita."},
    };
    std::string b = "@echo off\r\n";
    for (const Prova &p : prove) {
        fs::create_directories(c_dos / p.cartella);
        aiuti::scrivi((c_dos / p.cartella / "IN.DAT").string(), aiuti::casuali(p.byte, rng));
        aiuti::scrivi((c_dos / p.cartella / "COD.TXT").string(), "*1-65-");
        const std::string e = p.cartella;
        b += "cd \\" + e + "\r\nC:\\QVXPROVA.COM IN.DAT " + p.uscita + " COD.TXT < NUL > STDOUT.TXT\r\n";
        b += "if errorlevel 1 goto " + e + "U\r\necho 0 > RC.TXT\r\ngoto " + e + "F\r\n";
        b += ":" + e + "U\r\necho 1 > RC.TXT\r\n:" + e + "F\r\n";
    }
    b += "cd \\\r\necho fatto > FINE.TXT\r\n";
    aiuti::scrivi((c_dos / "T.BAT").string(), b);
    fs::copy_file(cartella_com / "QVXPROVA.COM", c_dos / "QVXPROVA.COM");
    ASSERT_TRUE(dosbox(radice, c_dos, "-c \"imgmount a " + (radice / "A.IMG").string() + " -t floppy\""));

    for (const Prova &p : prove) {
        SCOPED_TRACE(p.cartella);
        const fs::path d = c_dos / p.cartella;
        EXPECT_EQ(ritaglia(aiuti::leggi((d / "RC.TXT").string())), "1");
        const std::string pagina = aiuti::leggi((d / "SCHERMO.BIN").string());
        ASSERT_EQ(pagina.size(), 4000u);
        EXPECT_EQ(ritaglia(riga_della_pagina(pagina, 9)), std::string("   ") + p.esito);
    }
    // The read-only file's entry and its cluster, as they were.
    const std::string dopo = aiuti::leggi((radice / "A.IMG").string());
    ASSERT_EQ(dopo.size(), immagine.size());
    EXPECT_EQ(dopo.substr(radice_floppy, 32), immagine.substr(radice_floppy, 32)) << "the read-only file's entry";
    EXPECT_EQ(dopo.substr(512 * 33, protetto.size()), protetto) << "the read-only file's data";
    // The folder's entry as it was, and no second entry of its name: that
    // would be a damaged directory for CHKDSK.
    EXPECT_EQ(dopo.substr(radice_floppy + 32, 32), immagine.substr(radice_floppy + 32, 32)) << "the folder's entry";
    int cartelle = 0;
    for (std::size_t i = 0; i < voci_radice; ++i)
        if (dopo.compare(radice_floppy + 32 * i, 11, "SUBDIR     ") == 0)
            ++cartelle;
    EXPECT_EQ(cartelle, 1) << "entries named SUBDIR in the root";
}

// Standard output redirected into the program's own files.  DOS cannot
// tell that two handles are one file, so the closing line feeds go there
// as the DOS page says: over the output's first bytes, or where the old
// output ended, at the end of the input or of the code file, and into a
// file the shell emptied first.  (The Linux build leaves them out.)
TEST(Dos, RedirectionsIntoItsOwnFiles)
{
    if (const std::string manca = manca_qualcosa(); !manca.empty()) {
        if (std::getenv("QUORVEX_DOS_RICHIESTO") != nullptr)
            FAIL() << manca;
        GTEST_SKIP() << manca;
    }
    aiuti::Cartella tmp;
    const fs::path radice = tmp / "";
    const fs::path c_dos = radice / "C";
    ASSERT_EQ(radice.string().find_first_of(" \"'"), std::string::npos);
    const std::string ingresso = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", codice = "*1-97", vecchia = "vecchio";
    const std::string corretto = "a" + ingresso.substr(1), a_capo = "\r\n\r\n";
    struct Prova {
        const char *cartella, *redirezione;
        bool vecchia;  // OUT.DAT there before the run
        std::string in, cod, out;  // what each file holds after it
    };
    const Prova prove[] = {
        {"AGGIN", ">> IN.DAT", false, ingresso + a_capo, codice, corretto},
        {"AGGCOD", ">> CODICE.TXT", false, ingresso, codice + a_capo, corretto},
        {"SOVRIN", "> IN.DAT", false, a_capo, codice, ""},
        {"SOVRCOD", "> CODICE.TXT", false, ingresso, a_capo, ingresso},
        {"SOVROUT", "> OUT.DAT", false, ingresso, codice, a_capo + corretto.substr(4)},
        {"AGGOUT", ">> OUT.DAT", true, ingresso, codice,
         corretto.substr(0, vecchia.size()) + a_capo + corretto.substr(vecchia.size() + 4)},
    };
    std::string b = "@echo off\r\n";
    for (const Prova &p : prove) {
        const fs::path d = c_dos / p.cartella;
        fs::create_directories(d);
        aiuti::scrivi((d / "IN.DAT").string(), ingresso);
        aiuti::scrivi((d / "CODICE.TXT").string(), codice);
        if (p.vecchia)
            aiuti::scrivi((d / "OUT.DAT").string(), vecchia);
        b += std::string("cd \\") + p.cartella + "\r\nC:\\QUORVEX.COM IN.DAT OUT.DAT CODICE.TXT " + p.redirezione
            + "\r\n";
    }
    b += "cd \\\r\necho fatto > FINE.TXT\r\n";
    aiuti::scrivi((c_dos / "T.BAT").string(), b);
    fs::copy_file(cartella_com / "QUORVEX.COM", c_dos / "QUORVEX.COM");
    ASSERT_TRUE(dosbox(radice, c_dos));
    for (const Prova &p : prove) {
        SCOPED_TRACE(std::string(p.cartella) + ": " + p.redirezione);
        const fs::path d = c_dos / p.cartella;
        EXPECT_EQ(aiuti::leggi((d / "IN.DAT").string()), p.in);
        EXPECT_EQ(aiuti::leggi((d / "CODICE.TXT").string()), p.cod);
        EXPECT_EQ(aiuti::leggi((d / "OUT.DAT").string()), p.out);
    }
}

// Ctrl-C, raised by the test build QVXCTRLC.COM where CTRLC.TXT says, as
// DOS raises it when it finds the key (DOSBox delivers none): at the code
// prompt, and during the copy after two blocks.  The run ends as on the
// other builds' interrupt signal: status 130, the page as it was, no
// closing line feeds, and what the batch file writes next (DOPO) on the
// row below the drawing; the output, when there is one, a prefix of the
// corrected file; DOS's handlers of Ctrl-C and critical errors back, as
// GUARDA.COM finds them before and after the run.
TEST(Dos, CtrlCEndsTheRunAsTheSignalDoes)
{
    if (const std::string manca = manca_qualcosa(); !manca.empty()) {
        if (std::getenv("QUORVEX_DOS_RICHIESTO") != nullptr)
            FAIL() << manca;
        GTEST_SKIP() << manca;
    }
    aiuti::Cartella tmp;
    const fs::path radice = tmp / "";
    const fs::path c_dos = radice / "C";
    ASSERT_EQ(radice.string().find_first_of(" \"'"), std::string::npos);
    std::mt19937 rng(23);
    const std::string ingresso = aiuti::casuali(200000, rng);
    std::string corretto = ingresso;
    corretto[0] = 'A';
    corretto[1] = 'B';
    corretto[69999] = 'C';

    struct Prova {
        const char *cartella, *riga, *tasti, *quando;
        std::size_t uscita;             // bytes of the output; none when 0
        std::vector<std::string> righe; // rows 0 to 9 of the page, right-trimmed
    };
    const std::vector<Prova> prove = {
        {"DOMANDA", "IN.DAT OUT.DAT", "1-65\r", "T3", 0,
         {"", "  Quorvex - Copia e Correzione file", "", "", "", "", "",
          "   Inserire il codice di correzione:", "", "   1-"}},
        {"COPIA", "IN.DAT OUT.DAT COD.TXT", "", "S2", 2 * 32768,
         {"", "  Quorvex - Copia e Correzione file", "", "", "", "", "   32%                   Errori corretti finora: 2"}},
    };
    std::string b = "@echo off\r\n";
    for (const Prova &p : prove) {
        const fs::path d = c_dos / p.cartella;
        fs::create_directories(d);
        aiuti::scrivi((d / "IN.DAT").string(), ingresso);
        aiuti::scrivi((d / "COD.TXT").string(), "*1-65-2-66-" + aiuti::base62(70000) + "-67-");
        aiuti::scrivi((d / "KEYS.TXT").string(), p.tasti);
        aiuti::scrivi((d / "CTRLC.TXT").string(), p.quando);
        const std::string e = p.cartella;
        b += "cd \\" + e + "\r\nC:\\GUARDA.COM PRIMA.BIN\r\n";
        b += std::string("C:\\QVXCTRLC.COM ") + p.riga + " < KEYS.TXT > STDOUT.TXT\r\n";
        b += "if errorlevel 131 goto " + e + "X\r\nif errorlevel 130 goto " + e + "C\r\n";
        b += "echo altro > RC.TXT\r\ngoto " + e + "F\r\n:" + e + "C\r\necho 130 > RC.TXT\r\ngoto " + e + "F\r\n";
        b += ":" + e + "X\r\necho altro > RC.TXT\r\n:" + e + "F\r\n";
        b += "echo DOPO\r\nC:\\GUARDA.COM DOPO.BIN\r\n";
    }
    b += "cd \\\r\necho fatto > FINE.TXT\r\n";
    aiuti::scrivi((c_dos / "T.BAT").string(), b);
    for (const char *com : {"QVXCTRLC.COM", "GUARDA.COM"})
        fs::copy_file(cartella_com / com, c_dos / com);
    ASSERT_TRUE(dosbox(radice, c_dos));

    for (const Prova &p : prove) {
        SCOPED_TRACE(p.cartella);
        const fs::path d = c_dos / p.cartella;
        EXPECT_EQ(ritaglia(aiuti::leggi((d / "RC.TXT").string())), "130");
        EXPECT_EQ(aiuti::leggi((d / "STDOUT.TXT").string()), "") << "no closing line feeds";
        if (p.uscita == 0) {
            EXPECT_FALSE(fs::exists(d / "OUT.DAT")) << "the output was made before the code";
        } else {
            EXPECT_TRUE(aiuti::leggi((d / "OUT.DAT").string()) == corretto.substr(0, p.uscita))
                << "the output is not the first " << p.uscita << " bytes of the corrected file";
        }
        const std::string prima = aiuti::leggi((d / "PRIMA.BIN").string());
        const std::string dopo = aiuti::leggi((d / "DOPO.BIN").string());
        ASSERT_EQ(prima.size(), 4008u);
        ASSERT_EQ(dopo.size(), 4008u);
        EXPECT_EQ(dopo.substr(0, 8), prima.substr(0, 8)) << "the vectors of int 23h and 24h";
        // The page the run left, and the screen after the batch file wrote
        // on it: the same rows, and DOPO on the first row below them.
        const std::string pagina = aiuti::leggi((d / "SCHERMO.BIN").string());
        ASSERT_EQ(pagina.size(), 4000u);
        const std::string schermo = dopo.substr(8);
        for (std::size_t r = 0; r < p.righe.size(); ++r) {
            EXPECT_EQ(ritaglia(riga_della_pagina(pagina, static_cast<int>(r))).substr(0, p.righe[r].size()),
                      p.righe[r]) << "row " << r;
            EXPECT_EQ(riga_della_pagina(schermo, static_cast<int>(r)), riga_della_pagina(pagina, static_cast<int>(r)))
                << "row " << r << " after the run";
        }
        EXPECT_EQ(ritaglia(riga_della_pagina(schermo, static_cast<int>(p.righe.size()))), "DOPO");
    }
}

}  // namespace
