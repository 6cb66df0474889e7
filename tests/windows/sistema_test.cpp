// quorvex-codice's system calls on Windows (src/pc/windows/sistema_codice.cpp),
// under Wine: the calls the command makes, by the names it makes them.

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "aiuti.h"
#include "sistema.h"

namespace {

namespace fs = std::filesystem;
namespace sistema = codice::sistema;

// By name and through a descriptor, one file says the same whatever name
// reaches it, and is told from another.
TEST(WindowsSystemCalls, FilesAreToldApartByNameAndDescriptor)
{
    aiuti::Cartella d;
    aiuti::scrivi(d / "a.dat", "abc");
    aiuti::scrivi(d / "b.dat", "abc");
    fs::create_hard_link(fs::path(d / "a.dat"), fs::path(d / "duro.dat"));
    const int fd = sistema::apri((d / "a.dat").c_str(), sistema::LETTURA);
    ASSERT_GE(fd, 0);
    sistema::Scheda aperto;
    ASSERT_TRUE(sistema::schedadi(fd, aperto));
    EXPECT_TRUE(aperto.ordinario);
    EXPECT_FALSE(aperto.cartella);
    EXPECT_EQ(aperto.dimensione, 3);
    const auto stesso = [&](const std::string &nome) {
        sistema::Scheda s;
        EXPECT_TRUE(sistema::scheda(nome.c_str(), s)) << nome;
        return sistema::stessofile(s, aperto) && sistema::stessofile(aperto, s);
    };
    EXPECT_TRUE(stesso(d / "a.dat"));
    EXPECT_TRUE(stesso(d / "duro.dat"));
    EXPECT_TRUE(stesso(d / "." + "\\a.dat"));
    EXPECT_FALSE(stesso(d / "b.dat"));
    sistema::chiudi(fd);
    sistema::Scheda s;
    EXPECT_FALSE(sistema::scheda((d / "manca.dat").c_str(), s));
    EXPECT_EQ(errno, ENOENT);
    ASSERT_TRUE(sistema::schedadelnome((d / "").c_str(), s));
    EXPECT_TRUE(s.cartella);
    EXPECT_FALSE(s.ordinario);
    EXPECT_FALSE(s.collegamento);
}

// The permissions say whether a file may be written, and permessi sets it.
TEST(WindowsSystemCalls, ReadOnlyIsTheWritePermission)
{
    aiuti::Cartella d;
    const std::string nome = d / "a.dat";
    aiuti::scrivi(nome, "abc");
    const int fd = sistema::apri(nome.c_str(), sistema::SCRITTURA);
    ASSERT_GE(fd, 0);
    sistema::Scheda s;
    ASSERT_TRUE(sistema::schedadi(fd, s));
    EXPECT_EQ(s.permessi & 0777, 0666u);
    ASSERT_TRUE(sistema::permessi(fd, 0444));
    ASSERT_TRUE(sistema::schedadi(fd, s));
    EXPECT_EQ(s.permessi & 0777, 0444u);
    EXPECT_NE(GetFileAttributesW(fs::path(nome).wstring().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(sistema::scrivibile(nome.c_str()));
    EXPECT_EQ(errno, EACCES);
    ASSERT_TRUE(sistema::permessi(fd, 0644));
    EXPECT_TRUE(sistema::scrivibile(nome.c_str()));
    EXPECT_TRUE(sistema::proprietario(fd, 1000, 1000));
    EXPECT_TRUE(sistema::sincronizza(fd));
    sistema::chiudi(fd);
    EXPECT_FALSE(sistema::sincronizza(fd)) << "a closed descriptor";
    EXPECT_FALSE(sistema::aperto(fd));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(sistema::aperto(sistema::STDERR));
}

// provvisorio makes a new file of its own each time, beside the template's
// folder; rinomina puts it over an existing file in one step.
TEST(WindowsSystemCalls, ATemporaryFileReplacesTheOldOne)
{
    aiuti::Cartella d;
    const std::string vecchio = d / "codice.txt";
    aiuti::scrivi(vecchio, "vecchio");
    std::set<std::string> nomi;
    for (int i = 0; i < 20; ++i) {
        std::string modello = d / ".codice.txt.XXXXXX";
        const int fd = sistema::provvisorio(modello);
        ASSERT_GE(fd, 0) << modello;
        EXPECT_TRUE(nomi.insert(modello).second) << modello;
        EXPECT_EQ(modello.substr(0, modello.size() - 6), d / ".codice.txt.");
        EXPECT_EQ(sistema::scrivi(fd, "nuovo\n", 6), 6);
        sistema::chiudi(fd);
    }
    sistema::lasciaprovvisorio();
    const std::string primo = *nomi.begin();
    ASSERT_TRUE(sistema::rinomina(primo.c_str(), vecchio.c_str()));
    EXPECT_EQ(aiuti::leggi(vecchio), "nuovo\n") << "no line end translated";
    EXPECT_FALSE(fs::exists(primo));
    EXPECT_FALSE(sistema::rinomina((d / "manca").c_str(), vecchio.c_str()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(aiuti::leggi(vecchio), "nuovo\n");

    std::string senza = d / "codice";
    EXPECT_EQ(sistema::provvisorio(senza), -1);
    EXPECT_EQ(errno, EINVAL);
    std::string altrove = d / "manca\\.x.XXXXXX";
    EXPECT_EQ(sistema::provvisorio(altrove), -1);
    EXPECT_EQ(errno, ENOENT);
}

// nomevero gives the whole name with '/' between its parts; a folder is
// opened to be read and refused for writing; no link is ever read.
TEST(WindowsSystemCalls, NamesAndFolders)
{
    aiuti::Cartella d;
    fs::create_directory(fs::path(d / "sub"));
    aiuti::scrivi(d / "a.dat", "abc");
    std::string v;
    ASSERT_TRUE(sistema::nomevero((d / "sub\\..\\a.dat").c_str(), v));
    EXPECT_EQ(v.find('\\'), std::string::npos) << v;
    EXPECT_EQ(v.substr(1, 2), ":/") << v;
    EXPECT_TRUE(v.ends_with("/a.dat")) << v;
    sistema::Scheda a, b;
    ASSERT_TRUE(sistema::scheda(v.c_str(), a)) << v;
    ASSERT_TRUE(sistema::scheda((d / "a.dat").c_str(), b));
    EXPECT_EQ(a.indice, b.indice);
    EXPECT_TRUE(sistema::stessofile(a, b));
    std::string manca;
    EXPECT_FALSE(sistema::nomevero((d / "manca.dat").c_str(), manca));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(v.substr(0, sistema::finecartella(v) + 1) + "a.dat", v);
    EXPECT_EQ(sistema::finecartella("C:a.dat"), 1u);
    EXPECT_EQ(sistema::finecartella("sub\\a.dat"), 3u);
    EXPECT_EQ(sistema::finecartella("a.dat"), std::string::npos);

    const int fd = sistema::apri((d / "sub").c_str(), sistema::LETTURA);
    ASSERT_GE(fd, 0);
    sistema::Scheda st;
    ASSERT_TRUE(sistema::schedadi(fd, st));
    EXPECT_TRUE(st.cartella);
    sistema::chiudi(fd);
    EXPECT_EQ(sistema::apri((d / "sub").c_str(), sistema::SCRITTURA), -1);
    EXPECT_EQ(errno, EISDIR);

    char b2[16];
    EXPECT_EQ(sistema::leggicollegamento((d / "a.dat").c_str(), b2, sizeof b2), -1);
    EXPECT_EQ(errno, EINVAL);
}

// Ctrl-C, Ctrl-Break and the closed console, as the runtime's signals, take
// the temporary file away and end the command as the runtime would: with
// status 3.  Each in a process of its own, which leaves nothing in the
// folder.
TEST(WindowsSystemCalls, ASignalTakesTheTemporaryFileAway)
{
    const fs::path d = fs::temp_directory_path() / "quorvex-sistema-segnale";
    fs::create_directories(d);
    for (const int sig : {SIGINT, SIGBREAK, SIGTERM}) {
        for (const fs::path &f : fs::directory_iterator(d))
            fs::remove(f);
        EXPECT_EXIT(
            {
                std::string modello = (d / ".codice.txt.XXXXXX").string();
                if (sistema::provvisorio(modello) >= 0)
                    raise(sig);
                std::exit(0);
            },
            testing::ExitedWithCode(3), "")
            << sig;
        EXPECT_TRUE(fs::is_empty(d)) << sig;
    }
    // Once the file is put in place, a signal has nothing to take.
    EXPECT_EXIT(
        {
            std::string modello = (d / ".codice.txt.XXXXXX").string();
            const int fd = sistema::provvisorio(modello);
            sistema::chiudi(fd);
            sistema::rinomina(modello.c_str(), (d / "codice.txt").string().c_str());
            sistema::lasciaprovvisorio();
            raise(SIGINT);
            std::exit(0);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_TRUE(fs::exists(d / "codice.txt"));
    fs::remove_all(d);
}

// Several temporary files are watched at once, and a signal takes away
// those not let go; from trattienisegnali to lasciasegnali a signal from
// another thread, as Ctrl-C comes, waits: what is done meanwhile is done.
TEST(WindowsSystemCalls, SeveralTemporaryFilesAndASignalThatWaits)
{
    const fs::path d = fs::temp_directory_path() / "quorvex-sistema-trattenuto";
    fs::remove_all(d);
    fs::create_directories(d);
    EXPECT_EXIT(
        {
            std::string codice = (d / ".codice.txt.XXXXXX").string();
            std::string impronte = (d / ".codice.txt.sha256.XXXXXX").string();
            sistema::chiudi(sistema::provvisorio(codice));
            sistema::chiudi(sistema::provvisorio(impronte));
            sistema::lasciaprovvisorio(impronte);
            sistema::rinomina(impronte.c_str(), (d / "lasciato").string().c_str());
            sistema::trattienisegnali();
            std::thread([] { raise(SIGINT); }).detach();
            Sleep(300);
            aiuti::scrivi((d / "fatto").string(), "");
            sistema::lasciasegnali();
            Sleep(5000);
            std::exit(0);
        },
        testing::ExitedWithCode(3), "");
    std::set<std::string> rimasti;
    for (const fs::path &f : fs::directory_iterator(d))
        rimasti.insert(f.filename().string());
    EXPECT_EQ(rimasti, (std::set<std::string>{"fatto", "lasciato"}));
    fs::remove_all(d);
}

}  // namespace
