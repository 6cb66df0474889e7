// The digest file beside a code: what crea writes is what sha256sum writes
// where the two files are, and sha256sum -c takes it; the code and its
// digest file are put in place both or neither, whatever fails and
// whatever signal comes; elenca tells FILE by its digest, and its exit
// status says so.  quorvex-codice runs as a child process in a session of
// its own, its faults brought by the library preloaded into it.

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "aiuti.h"
#include "processo.h"

namespace {

using aiuti::Cartella;
using aiuti::leggi;
using aiuti::scrivi;
using processo::Esito;
using processo::codice_nel;
using processo::contiene;
namespace fs = std::filesystem;


int sh(const std::string &comando)
{
    const int s = std::system(comando.c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

std::string virgolette(const std::string &s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What sha256sum writes for these files of the folder, run there.
std::string somme(const std::string &cartella, const std::vector<std::string> &nomi)
{
    Cartella d;
    std::string comando = "cd " + virgolette(cartella) + " && sha256sum --";
    for (const std::string &n : nomi)
        comando += " " + virgolette(n);
    EXPECT_EQ(sh(comando + " >" + d / "somme"), 0) << comando;
    return leggi(d / "somme");
}

// The lines elenca writes before its header, joined as one text.
std::string premessa(const std::string &uscita)
{
    std::string p;
    for (std::size_t i = 0; i < uscita.size();) {
        const std::size_t fine = std::min(uscita.find('\n', i), uscita.size());
        const std::string riga = uscita.substr(i, fine - i);
        if (riga.rfind("blocco coppia ", 0) == 0)
            break;
        p += (p.empty() ? "" : " ") + riga;
        i = fine + 1;
    }
    return p;
}

std::vector<std::string> nomi(const std::string &cartella)
{
    std::vector<std::string> v;
    for (const auto &f : fs::directory_iterator(cartella))
        v.push_back(f.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// ---- What crea writes, and elenca reads back -----------------------------

// Files of sizes around SHA-256's 64-byte block and its 55 bytes of room
// in the last one, around the pieces of 1 MiB the files are read in and
// the ring of 4 the digests are made from, and of random sizes: the digest
// file is sha256sum's, byte for byte, and sha256sum -c takes it; elenca
// tells each file by its digest, which is then sha256sum's too.
TEST(CompanionDigests, CreaWritesWhatSha256sumWritesAndElencaTellsEachFile)
{
    const std::size_t mib = 1 << 20;
    std::vector<std::size_t> dimensioni{0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 4096, mib - 1, mib,
                                        mib + 1, 4 * mib, 4 * mib + 1, 5 * mib - 1};
    std::mt19937 rng(25);
    for (int i = 0; i < 6; ++i)
        dimensioni.push_back(std::uniform_int_distribution<std::size_t>(2, 6 * mib)(rng));
    for (const std::size_t n : dimensioni) {
        SCOPED_TRACE(n);
        Cartella d;
        const std::string originale = aiuti::casuali(n, rng);
        std::string corretto = originale;
        for (int k = 0; n > 0 && k < 5; ++k)
            corretto[rng() % n] ^= static_cast<char>(1 + rng() % 255);
        scrivi(d / "orig.dat", originale);
        scrivi(d / "corr.dat", corretto);
        scrivi(d / "altro.dat", aiuti::casuali(n, rng));
        const Esito c = codice_nel({"crea", d / "orig.dat", d / "corr.dat", d / "cod.txt"});
        ASSERT_EQ(c.stato, 0) << c.errori;
        EXPECT_TRUE(contiene(c.uscita, "Impronte SHA-256 dei due file scritte in " + d / "cod.txt.sha256.\n"))
            << c.uscita;
        EXPECT_EQ(leggi(d / "cod.txt.sha256"), somme(d / "", {"orig.dat", "corr.dat"}));
        EXPECT_EQ(sh("cd " + virgolette(d / "") + " && sha256sum --quiet -c cod.txt.sha256"), 0);

        const bool uguali = originale == corretto;
        const struct {
            const char *file;
            std::string detto;
            int stato;
        } letture[] = {
            {"orig.dat", "e' l'originale del codice.", 0},
            {"corr.dat", uguali ? "e' l'originale del codice." : "e' gia' il file corretto: il codice non gli serve.",
             uguali ? 0 : 3},
            {"altro.dat", n == 0 ? "e' l'originale del codice." : "non e' ne' l'originale del codice ne' il file corretto.",
             n == 0 ? 0 : 3},
        };
        for (const auto &l : letture) {
            SCOPED_TRACE(l.file);
            const Esito e = codice_nel({"elenca", d / "cod.txt", d / l.file});
            EXPECT_EQ(e.stato, l.stato) << e.errori;
            EXPECT_EQ(e.errori, "");
            EXPECT_EQ(premessa(e.uscita), "Secondo " + d / "cod.txt.sha256, " + d / l.file + " " + l.detto);
        }
    }
}

// Names sha256sum escapes (a backslash, a line feed, a carriage return),
// and names it takes as they are: the lines are sha256sum's, and sha256sum
// -c finds each file by them.
TEST(CompanionDigests, NamesAreWrittenAsSha256sumWritesThem)
{
    const std::vector<std::pair<std::string, std::string>> coppie = {
        {"a\\b.dat", "c\nd.dat"},
        {"e\rf.dat", " g *.dat"},
        {"caff\u00e8.dat", "*h.dat"},
    };
    for (const auto &[a, b] : coppie) {
        SCOPED_TRACE(a + " " + b);
        Cartella d;
        scrivi(d / a, "uno");
        scrivi(d / b, "due");
        const Esito c = codice_nel({"crea", a, b, "cod"}, {}, d / "");
        ASSERT_EQ(c.stato, 0) << c.errori;
        EXPECT_EQ(leggi(d / "cod.sha256"), somme(d / "", {a, b}));
        EXPECT_EQ(sh("cd " + virgolette(d / "") + " && sha256sum --quiet -c cod.sha256"), 0);
    }
}

// Only a code file put in place by its name gets digests: not a code on
// standard output, by any name, nor one written into a device.  A digest
// file's name too long for its folder cannot be there, old or new: the
// code is written, and crea says that its digests are not.
TEST(CompanionDigests, NoDigestFileWithoutACodeFileOfItsOwn)
{
    Cartella d;
    scrivi(d / "orig", "abcdef");
    scrivi(d / "corr", "abXdeY");
    const std::string c = std::string(QUORVEX_CODICE_BIN) + " crea " + d / "orig" + " " + d / "corr";
    for (const std::string &comando : {c + " >" + d / "f", c + " /dev/stdout >" + d / "f", c + " /dev/null"}) {
        SCOPED_TRACE(comando);
        EXPECT_EQ(sh("setsid " + comando + " 2>/dev/null </dev/null"), 0);
        EXPECT_EQ(nomi(d / ""), (std::vector<std::string>{"corr", "f", "orig"}));
        EXPECT_FALSE(fs::exists("/dev/null.sha256"));
    }
    const long massimo = pathconf((d / "").c_str(), _PC_NAME_MAX);
    const std::string lungo(static_cast<std::size_t>(massimo) - 3, 'c');
    const Esito e = codice_nel({"crea", d / "orig", d / "corr", d / lungo});
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_TRUE(contiene(e.uscita, "Impronte SHA-256 non scritte: il nome " + d / lungo +
                                       ".sha256 sarebbe troppo lungo.\n"))
        << e.uscita;
    EXPECT_EQ(leggi(d / lungo), leggi(d / "f"));
    EXPECT_EQ(nomi(d / "").size(), 4u);
}

// The digest file is refused as the code file is, before anything is
// written: neither is made nor changed.  A link is followed, and stays.
TEST(CompanionDigests, ADigestFileThatCannotBeWrittenLeavesTheCodeUnwritten)
{
    Cartella d;
    scrivi(d / "orig", "abcdef");
    scrivi(d / "corr", "abXdeY");
    const std::string cod = d / "cod", imp = d / "cod.sha256";
    const struct Caso {
        const char *nome;
        std::function<void()> prepara;
        std::string messaggio;
    } casi[] = {
        {"a folder", [&] { fs::create_directory(imp); },
         "Non riesco a creare il file delle impronte " + imp + ": e' una cartella."},
        {"a FIFO", [&] { mkfifo(imp.c_str(), 0600); },
         "Non riesco a creare il file delle impronte " + imp + ": non e' un file ordinario."},
        {"the original by another name", [&] { fs::create_hard_link(d / "orig", imp); },
         "Il file delle impronte " + imp + " coincide con " + d / "orig" + ": non lo tocco."},
        {"a link to the corrected file", [&] { fs::create_symlink(d / "corr", imp); },
         "Il file delle impronte " + imp + " coincide con " + d / "corr" + ": non lo tocco."},
    };
    for (const Caso &c : casi) {
        SCOPED_TRACE(c.nome);
        for (const bool vecchio : {false, true}) {
            fs::remove(cod);
            if (vecchio)
                scrivi(cod, "vecchio codice");
            c.prepara();
            const Esito e = codice_nel({"crea", d / "orig", d / "corr", cod});
            EXPECT_EQ(e.stato, 1);
            EXPECT_EQ(e.errori, "quorvex-codice: " + c.messaggio + "\n");
            EXPECT_EQ(e.uscita, "");
            EXPECT_EQ(fs::exists(cod), vecchio);
            if (vecchio) {
                EXPECT_EQ(leggi(cod), "vecchio codice");
            }
            EXPECT_EQ(nomi(d / "").size(), vecchio ? 4u : 3u) << "a temporary file is left";
            fs::remove_all(imp);
        }
    }
    // Through a link the digest file replaces the link's target.
    fs::create_directory(d / "sotto");
    scrivi(d / "sotto/vere", "vecchie impronte");
    fs::create_symlink("sotto/vere", imp);
    const Esito e = codice_nel({"crea", d / "orig", d / "corr", cod});
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_TRUE(fs::is_symlink(imp));
    EXPECT_EQ(leggi(d / "sotto/vere"), somme(d / "", {"orig", "corr"}));
}

// ---- Both or neither -----------------------------------------------------

// What a failure or a signal leaves: the two files as they were (an old
// pair, or none), or both new; never one without the other, never a
// temporary file.
struct Prima {
    const char *nome;
    bool codice, impronte;  // there before crea
};
const Prima prime[] = {{"no old files", false, false},
                       {"an old code", true, false},
                       {"an old code and its digests", true, true}};

// In `cartella` the old pair as it was (the old files there are `p`'s),
// beside `altri` files of the test's own, and nothing else.
void vecchi_intatti(const std::string &cartella, const std::string &cod, const std::string &imp, const Prima &p,
                    std::size_t altri)
{
    EXPECT_EQ(fs::exists(cod), p.codice);
    if (p.codice) {
        EXPECT_EQ(leggi(cod), "vecchio codice");
    }
    EXPECT_EQ(fs::exists(imp), p.impronte);
    if (p.impronte) {
        EXPECT_EQ(leggi(imp), "vecchie impronte");
    }
    EXPECT_EQ(nomi(cartella).size(), altri + p.codice + p.impronte) << "a temporary file is left";
}

struct Cartellina {
    Cartella d;
    std::string cod = d / "cod", imp = d / "cod.sha256";
    std::string nuovo, impronte;  // what crea makes

    explicit Cartellina(const Prima &p)
    {
        std::mt19937 rng(9);
        const std::string a = aiuti::casuali(300000, rng);
        std::string b = a;
        for (std::size_t i = 0; i < b.size(); i += 1000)
            b[i] ^= 1;
        scrivi(d / "orig", a);
        scrivi(d / "corr", b);
        const Esito e = codice_nel({"crea", d / "orig", d / "corr"});
        nuovo = e.uscita;
        impronte = somme(d / "", {"orig", "corr"});
        if (p.codice)
            scrivi(cod, "vecchio codice");
        if (p.impronte)
            scrivi(imp, "vecchie impronte");
    }

    // What is there now: the old pair as it was, or the new one.
    void intatti(const Prima &p) const { vecchi_intatti(d / "", cod, imp, p, 2); }
    void nuovi() const
    {
        EXPECT_TRUE(leggi(cod) == nuovo);
        EXPECT_EQ(leggi(imp), impronte);
        EXPECT_EQ(nomi(d / "").size(), 4u) << "a temporary file is left";
    }
};

// Every rename crea makes, failing in turn: the old digest file stepping
// aside, the new one put in place, the code put in place.
TEST(CompanionDigests, ARenameThatFailsLeavesBothFilesAsTheyWere)
{
    const std::string precarica = std::string("LD_PRELOAD=") + QUORVEX_GUASTO_LETTURA;
    for (const Prima &p : prime) {
        SCOPED_TRACE(p.nome);
        const int rinomine = p.impronte ? 3 : 2;
        for (int n = 1; n <= rinomine; ++n) {
            SCOPED_TRACE(n);
            Cartellina c(p);
            const Esito e = codice_nel({"crea", c.d / "orig", c.d / "corr", c.cod},
                                   {precarica, "QUORVEX_GUASTO_RINOMINA=" + std::to_string(n)});
            EXPECT_EQ(e.stato, 1);
            const std::string quale = n == rinomine ? "nel file del codice " + c.cod : "nel file delle impronte " + c.imp;
            EXPECT_EQ(e.errori, "quorvex-codice: Errore di scrittura " + quale + ": errore del dispositivo.\n");
            EXPECT_EQ(e.uscita, "");
            c.intatti(p);
        }
        // One more than there are: none fails.
        Cartellina c(p);
        const Esito e = codice_nel({"crea", c.d / "orig", c.d / "corr", c.cod},
                               {precarica, "QUORVEX_GUASTO_RINOMINA=" + std::to_string(rinomine + 1)});
        EXPECT_EQ(e.stato, 0) << e.errori;
        c.nuovi();
    }
}

// A disk that fills: before the code is whole, or with the code whole and
// no room left for its digest file.
TEST(CompanionDigests, AFullDiskLeavesBothFilesAsTheyWere)
{
    for (const Prima &p : prime) {
        SCOPED_TRACE(p.nome);
        for (const long long liberi : {0LL, 1LL}) {
            SCOPED_TRACE(liberi);
            aiuti::Montato m(256);
            if (!m.pronto())
                GTEST_SKIP() << "cannot mount a tmpfs here (it needs root)";
            Cartellina c(p);
            // The old files on the small disk, and a filler that leaves
            // `liberi` blocks free: the code takes one.
            const std::string cod = m / "cod", imp = m / "cod.sha256";
            if (p.codice)
                scrivi(cod, "vecchio codice");
            if (p.impronte)
                scrivi(imp, "vecchie impronte");
            struct statvfs v {};
            ASSERT_EQ(statvfs((m / "").c_str(), &v), 0);
            ASSERT_GT(v.f_bavail, static_cast<unsigned long>(liberi));
            scrivi(m / "pieno", std::string((v.f_bavail - static_cast<unsigned long>(liberi)) * v.f_frsize, 'x'));
            ASSERT_EQ(statvfs((m / "").c_str(), &v), 0);
            ASSERT_EQ(v.f_bavail, static_cast<unsigned long>(liberi));
            const Esito e = codice_nel({"crea", c.d / "orig", c.d / "corr", cod});
            EXPECT_EQ(e.stato, 1);
            EXPECT_EQ(e.errori, "quorvex-codice: Errore di scrittura nel file " +
                                    (liberi == 0 ? "del codice " + cod : "delle impronte " + imp) +
                                    ": spazio esaurito.\n");
            vecchi_intatti(m / "", cod, imp, p, 1);  // beside them the filler
        }
    }
}

// A signal as each temporary file is made (the code's, the digest file's,
// the name the old digest file steps aside to) leaves both as they were;
// one that comes between the renames waits for them, and then ends the
// command with both new.
TEST(CompanionDigests, ASignalLeavesBothOldOrBothNew)
{
    const std::string precarica = std::string("LD_PRELOAD=") + QUORVEX_GUASTO_LETTURA;
    for (const Prima &p : prime) {
        SCOPED_TRACE(p.nome);
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(strsignal(sig));
            const int provvisori = p.impronte ? 3 : 2;
            for (int n = 1; n <= provvisori; ++n) {
                SCOPED_TRACE("temporary file " + std::to_string(n));
                Cartellina c(p);
                const Esito e = codice_nel({"crea", c.d / "orig", c.d / "corr", c.cod},
                                       {precarica, "QUORVEX_GUASTO_SEGNALE_MKOSTEMP=" + std::to_string(sig),
                                        "QUORVEX_GUASTO_MKOSTEMP=" + std::to_string(n)});
                EXPECT_EQ(e.stato, 128 + sig);
                c.intatti(p);
            }
            const int rinomine = p.impronte ? 3 : 2;
            for (int n = 1; n <= rinomine; ++n) {
                SCOPED_TRACE("after rename " + std::to_string(n));
                Cartellina c(p);
                const Esito e = codice_nel({"crea", c.d / "orig", c.d / "corr", c.cod},
                                       {precarica, "QUORVEX_GUASTO_RINOMINA=" + std::to_string(n),
                                        "QUORVEX_GUASTO_SEGNALE_RINOMINA=" + std::to_string(sig)});
                EXPECT_EQ(e.stato, 128 + sig);
                c.nuovi();
            }
        }
    }
}

// ---- elenca's word --------------------------------------------------------

// The verdict comes first and the status says it: 3 when FILE is not the
// original, over 2 (pairs that never apply), under 1 (an error).  Without
// FILE, or without a digest file, nothing of it.
TEST(CompanionDigests, ElencasStatusWeighsTheVerdictWithThePairs)
{
    Cartella d;
    scrivi(d / "orig", "abcdefgh");
    scrivi(d / "corr", "Abcdefgh");
    scrivi(d / "altro", "xxxxxxxx");
    scrivi(d / "cod.sha256", somme(d / "", {"orig", "corr"}));
    scrivi(d / "buono", "\n1-65-");
    scrivi(d / "buono.sha256", somme(d / "", {"orig", "corr"}));
    scrivi(d / "fermo", "\n1-65-1-66-");  // the second pair never applies
    scrivi(d / "fermo.sha256", somme(d / "", {"orig", "corr"}));
    scrivi(d / "senza", "\n1-65-");
    const std::string orig = d / "orig", corr = d / "corr", altro = d / "altro";
    const struct {
        std::vector<std::string> argomenti;
        std::string uscita;  // standard output, when not captured
        int stato;
        std::string detto;   // what is said before the header
    } casi[] = {
        {{"elenca", d / "buono", orig}, "", 0, "Secondo " + d / "buono.sha256, " + orig + " e' l'originale del codice."},
        {{"elenca", d / "buono", corr}, "", 3,
         "Secondo " + d / "buono.sha256, " + corr + " e' gia' il file corretto: il codice non gli serve."},
        {{"elenca", d / "buono", altro}, "", 3,
         "Secondo " + d / "buono.sha256, " + altro + " non e' ne' l'originale del codice ne' il file corretto."},
        {{"elenca", d / "fermo", orig}, "", 2, "Secondo " + d / "fermo.sha256, " + orig + " e' l'originale del codice."},
        {{"elenca", d / "fermo", altro}, "", 3,
         "Secondo " + d / "fermo.sha256, " + altro + " non e' ne' l'originale del codice ne' il file corretto."},
        {{"elenca", d / "fermo"}, "", 2, ""},
        {{"elenca", d / "buono"}, "", 0, ""},
        {{"elenca", d / "senza", altro}, "", 0, ""},
        {{"elenca", d / "buono", altro}, "/dev/full", 1, ""},
    };
    for (const auto &c : casi) {
        std::string nome;
        for (const std::string &a : c.argomenti)
            nome += a + " ";
        SCOPED_TRACE(nome + c.uscita);
        Esito e;
        if (c.uscita.empty()) {
            e = codice_nel(c.argomenti);
            EXPECT_EQ(e.errori, "");
            EXPECT_EQ(premessa(e.uscita), c.detto) << e.uscita;
            EXPECT_TRUE(contiene(e.uscita, "Coppie lette: ")) << e.uscita;
        } else {
            std::string comando = std::string(QUORVEX_CODICE_BIN);
            for (const std::string &a : c.argomenti)
                comando += " " + virgolette(a);
            e.stato = sh(comando + " >" + c.uscita + " 2>/dev/null </dev/null");
        }
        EXPECT_EQ(e.stato, c.stato);
    }
}

// Every line elenca prints fits a terminal of 80 columns, with FILE and a
// digest file beside the code or without one: the verdict on long names,
// the rows, and the summary however large its counts (a code of thousands
// of pairs applied to the file it made, where all of them change nothing).
TEST(CompanionDigests, EveryLineElencaPrintsFitsEightyColumns)
{
    Cartella base;
    const std::string d = base / "una cartella dal nome lungo quanto basta a portare la riga oltre";
    fs::create_directories(d);
    std::mt19937 rng(23);
    const std::string originale = aiuti::casuali(200000, rng);
    std::string corretto = originale;
    std::vector<std::size_t> dove(originale.size());
    std::iota(dove.begin(), dove.end(), 0);
    std::shuffle(dove.begin(), dove.end(), rng);
    const int n = 1234;
    for (int k = 0; k < n; ++k)
        corretto[dove[k]] ^= static_cast<char>(1 + rng() % 255);
    scrivi(d + "/originale.dat", originale);
    scrivi(d + "/corretto.dat", corretto);
    scrivi(d + "/altro.dat", aiuti::casuali(originale.size(), rng));
    ASSERT_EQ(codice_nel({"crea", d + "/originale.dat", d + "/corretto.dat", d + "/codice.txt"}).stato, 0);
    scrivi(d + "/senza.txt", leggi(d + "/codice.txt"));
    const std::string tutte = std::to_string(n);
    const std::string conti = "Coppie lette: " + tutte + "; saranno applicate: " + tutte + "; mai applicate: 0";
    const struct {
        std::vector<std::string> argomenti;
        int stato;
        std::string sommario;  // how the listing ends
    } casi[] = {
        {{"elenca", d + "/codice.txt", d + "/originale.dat"}, 0, conti + ";\napplicate senza effetto: 0.\n"},
        {{"elenca", d + "/codice.txt", d + "/corretto.dat"}, 3,
         conti + ";\napplicate senza effetto: " + tutte +
             "\n        (il file e' gia' corretto, o non e' quello giusto).\n"},
        {{"elenca", d + "/codice.txt", d + "/altro.dat"}, 3, ";\napplicate senza effetto: "},
        {{"elenca", d + "/senza.txt", d + "/corretto.dat"}, 0,
         conti + ";\napplicate senza effetto: " + tutte +
             "\n        (il file e' gia' corretto, o non e' quello giusto).\n"},
        {{"elenca", d + "/codice.txt"}, 0, conti + ".\n"},
    };
    for (const auto &c : casi) {
        SCOPED_TRACE(c.argomenti.back());
        const Esito e = codice_nel(c.argomenti);
        EXPECT_EQ(e.stato, c.stato) << e.errori;
        EXPECT_EQ(e.errori, "");
        EXPECT_TRUE(contiene(e.uscita, c.sommario)) << e.uscita.substr(e.uscita.rfind("Coppie lette: "));
        if (c.argomenti.size() == 3 && c.argomenti[1] != d + "/senza.txt") {
            EXPECT_TRUE(contiene(e.uscita, "Secondo ")) << e.uscita.substr(0, 400);
        }
        int righe = 0;
        std::istringstream linee(e.uscita);
        for (std::string l; std::getline(linee, l); ++righe)
            EXPECT_LE(l.size(), 79u) << l;
        EXPECT_GT(righe, n);
    }
}

// A digest file that is there must be one: the forms sha256sum -c takes
// are taken, anything else is said, and the status is 1 with no listing.
TEST(CompanionDigests, ADigestFileNotInSha256sumsFormatIsAnError)
{
    Cartella d;
    scrivi(d / "orig", "abcdefgh");
    scrivi(d / "corr", "Abcdefgh");
    scrivi(d / "cod", "\n1-65-");
    const std::string buone = somme(d / "", {"orig", "corr"});
    const std::string prima = buone.substr(0, buone.find('\n') + 1), seconda = buone.substr(prima.size());
    const auto maiuscole = [](std::string s) {
        for (char &c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    const auto sostituisci = [](std::string s, const std::string &da, const std::string &a) {
        return s.replace(s.find(da), da.size(), a);
    };
    const std::string accettate[] = {
        buone,
        maiuscole(prima.substr(0, 64)) + prima.substr(64) + seconda,
        sostituisci(buone, "  orig", " *orig"),
        sostituisci(sostituisci(buone, "orig\n", "orig\r\n"), "corr\n", "corr\r\n"),
        buone.substr(0, buone.size() - 1),
        "\\" + sostituisci(prima, "orig", "o\\\\r\\ni\\rg") + seconda,
    };
    for (const std::string &t : accettate) {
        SCOPED_TRACE(t);
        scrivi(d / "cod.sha256", t);
        const Esito e = codice_nel({"elenca", d / "cod", d / "orig"});
        EXPECT_EQ(e.stato, 0) << e.errori;
        EXPECT_TRUE(contiene(premessa(e.uscita), "e' l'originale del codice.")) << e.uscita;
    }
    const std::string formato = "quorvex-codice: Il file delle impronte " + d / "cod.sha256" +
                                " non e' nel formato di sha256sum: ";
    const struct {
        std::string testo;
        std::string perche;
    } rifiutate[] = {
        {"", "e' vuoto."},
        {prima, "ha 1 riga invece di 2."},
        {buone + prima, "ha 3 righe invece di 2."},
        {buone + "\n", "ha 3 righe invece di 2."},
        {"\n" + buone, "ha 3 righe invece di 2."},
        {sostituisci(buone, prima.substr(0, 64), prima.substr(0, 63) + "g"),
         "la riga 1 non comincia con 64 cifre esadecimali."},
        {prima + seconda.substr(1), "la riga 2 non comincia con 64 cifre esadecimali."},
        {sostituisci(buone, "  orig", " orig"), "la riga 1 dopo l'impronta non ha due spazi."},
        {sostituisci(buone, "  corr", "\tcorr"), "la riga 2 dopo l'impronta non ha due spazi."},
        {sostituisci(buone, "  corr", "  "), "la riga 2 non ha il nome del file."},
        {"\\" + sostituisci(prima, "orig", "o\\x") + seconda, "la riga 1 ha nel nome una \\ che sha256sum non scrive."},
        {"SHA256 (orig) = " + prima.substr(0, 64) + "\n" + seconda, "la riga 1 non comincia con 64 cifre esadecimali."},
        {buone + std::string(8192, ' '), "e' troppo grande."},
    };
    for (const auto &r : rifiutate) {
        SCOPED_TRACE(r.testo);
        scrivi(d / "cod.sha256", r.testo);
        const Esito e = codice_nel({"elenca", d / "cod", d / "orig"});
        EXPECT_EQ(e.stato, 1);
        EXPECT_EQ(e.errori, formato + r.perche + "\n");
        EXPECT_EQ(e.uscita, "");
        // Without FILE it is not needed, and not read.
        EXPECT_EQ(codice_nel({"elenca", d / "cod"}).stato, 0);
    }
    fs::remove(d / "cod.sha256");
    fs::create_directory(d / "cod.sha256");
    const Esito e = codice_nel({"elenca", d / "cod", d / "orig"});
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.errori, "quorvex-codice: Non riesco a leggere il file delle impronte " + d / "cod.sha256" +
                            ": e' una cartella.\n");
    EXPECT_EQ(e.uscita, "");
}

// FILE is read whole for its digest only with a digest file there: cut
// while it is read, it is an error as it is for the listing.
TEST(CompanionDigests, AFileCutWhileItsDigestIsMadeIsAnError)
{
    Cartella d;
    scrivi(d / "orig", std::string(3 << 20, 'a'));
    scrivi(d / "cod", "\n1-65-");
    scrivi(d / "cod.sha256", somme(d / "", {"orig", "orig"}));
    const std::string orig = fs::canonical(d / "orig").string();
    const Esito e = codice_nel({"elenca", d / "cod", d / "orig"},
                           {std::string("LD_PRELOAD=") + QUORVEX_GUASTO_LETTURA, "QUORVEX_GUASTO_NOME=" + orig,
                            "QUORVEX_GUASTO_DOPO=1048576", "QUORVEX_GUASTO_TAGLIO=1048576"});
    EXPECT_EQ(fs::file_size(d / "orig"), 1u << 20) << "the cut did not happen";
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.errori, "quorvex-codice: Errore di lettura in " + d / "orig" +
                            ": finisce prima della dimensione che aveva.\n");
    EXPECT_EQ(e.uscita, "");
}

}  // namespace
