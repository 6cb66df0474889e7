// Runs refused before anything is written: an output that is the input or
// the code file by any name (a link, a bind mount, the code file's own
// handle), an output that cannot be made, an input that cannot be read, a
// code typed where the code file's name goes.  Each says why on row 9 and
// on standard error, exits 1, and leaves every file as it was; the cause
// the system gave goes on the row below, even below a long typed code.  An
// output that is a link to another file is no refusal: it is written
// through, as cp does.  Some runs are in-process, some the built program
// as a process.

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "aiuti.h"
#include "processo.h"

namespace {

namespace fs = std::filesystem;
using aiuti::Cartella;
using aiuti::al_margine;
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

TEST(Refusals, TheOutputBeingTheInputIsRefusedBeforeItIsOpened)
{
    Cartella d;
    const std::string dati(5000, 'k');
    scrivi(d / "in.dat", dati);
    fs::create_hard_link(d / "in.dat", d / "duro.dat");
    fs::create_symlink(d / "in.dat", d / "morbido.dat");
    for (const std::string &uscita : {d / "in.dat", d / "duro.dat", d / "morbido.dat",
                                      d / "." + "/in.dat"}) {
        const aiuti::Esito e = esegui({d / "in.dat", uscita}, digita("1-65"));
        atteso_fallimento(e, "Il secondo file coincide con il primo: non lo tocco.", uscita);
        EXPECT_EQ(leggi(d / "in.dat"), dati);
    }
}

// Later blocks of the code are read during the copy, so an output that is
// the code file would be read back while it is written: refused, by any
// name that reaches it, before anything is opened for writing.
TEST(Refusals, TheOutputBeingTheCodeFileIsRefusedBeforeItIsOpened)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(5000, 'k'));
    std::string codice = "\n";
    for (int i = 1; i <= 40; ++i)
        codice += aiuti::base62(i * 100) + "-66-";
    scrivi(d / "r.code", codice);
    fs::create_hard_link(d / "r.code", d / "duro.code");
    fs::create_symlink(d / "r.code", d / "morbido.code");
    const int aperto = open((d / "r.code").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(aperto, 0);
    for (const std::string &uscita : {d / "r.code", d / "duro.code", d / "morbido.code",
                                      d / "." + "/r.code", "/proc/self/fd/" + std::to_string(aperto)}) {
        const aiuti::Esito e = esegui({d / "in.dat", uscita, d / "r.code"});
        atteso_fallimento(e, "Il secondo file coincide con il file del codice: non lo tocco.", uscita);
        EXPECT_EQ(leggi(d / "r.code"), codice) << uscita;
    }
    // The other way round, the code reached through a link.
    const aiuti::Esito e = esegui({d / "in.dat", d / "r.code", d / "morbido.code"});
    atteso_fallimento(e, "Il secondo file coincide con il file del codice: non lo tocco.", "link");
    EXPECT_EQ(leggi(d / "r.code"), codice);
    close(aperto);
}

// The code file is the program's first handle after the standard three:
// the name of that handle is the code file too.
TEST(Refusals, TheOutputNamedByTheCodeFilesOwnHandleIsRefused)
{
    Cartella d;
    scrivi(d / "in.dat", std::string(1 * mib, 'q'));
    const std::string codice = aiuti::filecodice({{1, 65}, {2, 66}});
    scrivi(d / "r.code", codice);
    const Esito e = esegui({{d / "in.dat", "/proc/self/fd/3", d / "r.code"}}, d);
    fallito(e, "Il secondo file coincide con il file del codice: non lo tocco.", "/proc/self/fd/3");
    EXPECT_EQ(leggi(d / "r.code"), codice);
}

// A bind mount shows one file under a second name, on the same device and
// inode: as the output, the input or the code file by that name is refused
// all the same, and neither of them is touched.  Mounting needs root.
TEST(Refusals, TheInputOrTheCodeFileThroughABindMountIsRefusedAsTheOutput)
{
    Cartella d;
    const std::string dati(1 * mib, 'q');
    const std::string codice = aiuti::filecodice({{1, 65}, {2, 66}});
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

TEST(Refusals, AnOutputThatCannotBeCreated)
{
    Cartella d;
    scrivi(d / "in.dat", "abc");
    fs::create_directory(d / "cartella");
    // A dangling link is not written through: the output would land
    // wherever it points.
    fs::create_symlink(d / "manca.dat", d / "penzola");
    fs::create_symlink(d / "manca/out.dat", d / "penzola2");
    const std::pair<std::string, std::string> casi[] = {
        {d / "manca/out.dat", "una cartella del percorso non esiste"},
        {d / "cartella", "e' una cartella"},
        {d / "in.dat/out.dat", "una parte del percorso non e' una cartella"},
        {d / "penzola", "collegamento simbolico a un file che non c'e'"},
        {d / "penzola2", "collegamento simbolico a un file che non c'e'"},
    };
    for (const auto &[uscita, causa] : casi) {
        const aiuti::Esito e = esegui({d / "in.dat", uscita}, digita(""));
        atteso_fallimento(e, "Non riesco a creare il secondo file.", uscita, causa);
    }
    EXPECT_FALSE(fs::exists(d / "manca.dat"));
    EXPECT_TRUE(fs::is_symlink(d / "penzola"));
}

// A link to a file that exists is written through, as cp does: the file
// gets the copy and the link stays.
TEST(Refusals, AnOutputThatIsALinkToAFileIsWrittenThrough)
{
    Cartella d;
    scrivi(d / "in.dat", "abcdef");
    scrivi(d / "vecchio.dat", "una cosa molto piu' lunga");
    fs::create_symlink(d / "vecchio.dat", d / "link");
    const aiuti::Esito e = esegui({d / "in.dat", d / "link"}, digita("2-66"));
    EXPECT_EQ(e.stato, 0);
    EXPECT_EQ(e.errori, "");
    EXPECT_TRUE(fs::is_symlink(d / "link"));
    EXPECT_EQ(leggi(d / "vecchio.dat"), "aBcdef");
}

// The same user, with an output in a folder it may not write: the cause
// follows the message.
TEST(Refusals, AnOutputInAFolderNotWritableSaysWhy)
{
    Cartella d;
    const std::string cartella = d / "chiusa";
    fs::create_directory(cartella);
    fs::permissions(fs::path(cartella).parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(cartella, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::string ingresso = cartella + "/in.dat";
    scrivi(ingresso, "aperto");
    fs::permissions(ingresso, fs::perms::owner_all | fs::perms::others_read);
    // setpriv starts the program itself: started by setsid as nobody, a
    // build under root's closed home would not be found.
    std::string comando = "setsid ";
    if (geteuid() == 0) {
        if (system("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "setpriv is needed to drop root (apt-get install util-linux)";
        comando += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    } else {
        // The folder is this user's own: closed to its owner too.
        fs::permissions(cartella, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read
                        | fs::perms::others_exec);
    }
    comando += QUORVEX_BIN + (" " + ingresso) + " " + cartella
        + "/out.dat </dev/null >/dev/null 2>" + d / "err.txt";
    const int stato = system(comando.c_str());
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 1);
    EXPECT_EQ(leggi(d / "err.txt"), "Non riesco a creare il secondo file. (permesso negato)\n");
    EXPECT_FALSE(fs::exists(cartella + "/out.dat"));
}

// The built program, as a user who may not read the input: root reads
// everything, so it runs as nobody then.
TEST(Refusals, AnInputFoundButNotReadable)
{
    Cartella d;
    const std::string cartella = d / "aperta";
    fs::create_directory(cartella);
    fs::permissions(fs::path(cartella).parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(cartella, fs::perms::all);
    const std::string ingresso = cartella + "/in.dat";
    scrivi(ingresso, "segreto");
    fs::permissions(ingresso, fs::perms::none);
    // setpriv starts the program itself: started by setsid as nobody, a
    // build under root's closed home would not be found.
    std::string comando = "setsid ";
    if (geteuid() == 0) {
        if (system("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "setpriv is needed to drop root (apt-get install util-linux)";
        comando += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    comando += QUORVEX_BIN + (" " + ingresso) + " " + cartella
        + "/out.dat </dev/null >/dev/null 2>" + cartella + "/err.txt";
    const int stato = system(comando.c_str());
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 1);
    EXPECT_EQ(leggi(cartella + "/err.txt"), "Non riesco a leggere il primo file.\n");
    EXPECT_FALSE(fs::exists(cartella + "/out.dat"));
}

// The cause goes below the echo of a typed code that ran onto the rows
// below row 9, none of which it covers; one too long for the row is cut.
TEST(Refusals, TheCauseOfAFailureGoesBelowALongTypedCode)
{
    Cartella d;
    scrivi(d / "in.dat", "abc");
    fs::create_directory(d / "cartella");
    // 157 keys, echoed from column 3: the last one on row 10, column 79.
    const std::string tasti = "1-65-" + std::string(152, 'x');
    const aiuti::Esito e = esegui({d / "in.dat", d / "cartella"}, digita(tasti));
    EXPECT_EQ(e.errori, "Non riesco a creare il secondo file. (e' una cartella)\n");
    EXPECT_EQ(riga(10), std::string(80, 'x'));
    EXPECT_EQ(riga(11), al_margine("(e' una cartella)"));
    // One key more reaches row 11, and the cause goes to row 12.
    esegui({d / "in.dat", d / "cartella"}, digita(tasti + "y"));
    EXPECT_EQ(riga(11), "y" + std::string(79, ' '));
    EXPECT_EQ(riga(12), al_margine("(e' una cartella)"));
    // Past column 255 the BIOS draws no further down: 300 keys end on row 12.
    esegui({d / "in.dat", d / "cartella"}, digita("1-65-" + std::string(295, 'x')));
    EXPECT_EQ(riga(13), al_margine("(e' una cartella)"));
}

// A code typed where the code file's name goes, and no file by that name:
// the row below the message says where each goes.  Only what reads as a
// whole code, position and value in their own digits, is taken for one.
TEST(Refusals, ACodeGivenAsTheThirdArgumentIsToldWhereItGoes)
{
    Cartella d;
    scrivi(d / "in.dat", "abc");
    fs::create_directory(d / "2-66");
    const std::string consiglio = "Il terzo argomento e' il nome di un file; il codice si scrive alla richiesta.";
    const struct {
        std::string terzo;
        bool codice;
    } casi[] = {
        {"1y-117-1W-114", true},
        {"1-65", true},
        {"1-65-", true},
        {"zZ9-255-A0-7-", true},
        {d / "2-66", false},   // a folder there: a name, however it reads
        {"1-65-2", false},     // half a pair
        {"a-b", false},        // a value is decimal
        {"-5", false},         // no position
        {"1--65", false},
        {"1-6.5", false},
        {"1-65 2-66", false},
        {"codice.txt", false},
        {d / "manca.txt", false},
    };
    for (const auto &c : casi) {
        const aiuti::Esito e = esegui({d / "in.dat", d / "out.dat", c.terzo});
        EXPECT_EQ(e.stato, 1) << c.terzo;
        EXPECT_EQ(riga(9).substr(3, 40), "Non riesco a leggere il file del codice.") << c.terzo;
        if (c.codice) {
            EXPECT_EQ(riga(10), "   " + consiglio) << c.terzo;
            EXPECT_EQ(e.errori, "Non riesco a leggere il file del codice.\n" + consiglio + "\n") << c.terzo;
        } else {
            EXPECT_EQ(riga(10), std::string(80, ' ')) << c.terzo;
            EXPECT_EQ(e.errori, "Non riesco a leggere il file del codice.\n") << c.terzo;
        }
        EXPECT_EQ(e.uscita, "\n\n") << c.terzo;
        EXPECT_FALSE(fs::exists(d / "out.dat")) << c.terzo;
    }
}

}  // namespace
