// The POSIX calls quorvex-codice makes on Windows, through the shim of
// src/pc/windows/posix, under Wine: the headers are the command's own, so
// these are the calls it gets.

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "aiuti.h"

namespace {

namespace fs = std::filesystem;

// stat by name and fstat through a descriptor say the same of one file,
// whatever name reaches it, and tell it from another.
TEST(PosixWindows, StatAndFstatTellFilesApart)
{
    aiuti::Cartella d;
    aiuti::scrivi(d / "a.dat", "abc");
    aiuti::scrivi(d / "b.dat", "abc");
    fs::create_hard_link(fs::path(d / "a.dat"), fs::path(d / "duro.dat"));
    const int fd = open((d / "a.dat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat aperto {};
    ASSERT_EQ(fstat(fd, &aperto), 0);
    close(fd);
    EXPECT_TRUE(S_ISREG(aperto.st_mode));
    EXPECT_EQ(aperto.st_size, 3);
    const auto stesso = [&](const std::string &nome) {
        struct stat st {};
        EXPECT_EQ(stat(nome.c_str(), &st), 0) << nome;
        return st.st_dev == aperto.st_dev && st.st_ino == aperto.st_ino;
    };
    EXPECT_TRUE(stesso(d / "a.dat"));
    EXPECT_TRUE(stesso(d / "duro.dat"));
    EXPECT_TRUE(stesso(d / "." + "\\a.dat"));
    EXPECT_FALSE(stesso(d / "b.dat"));
    struct stat st {};
    EXPECT_EQ(stat((d / "manca.dat").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(lstat((d / "").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(S_ISLNK(st.st_mode));
}

// The permissions say whether a file may be written, and fchmod sets it.
TEST(PosixWindows, ReadOnlyIsTheWritePermission)
{
    aiuti::Cartella d;
    const std::string nome = d / "a.dat";
    aiuti::scrivi(nome, "abc");
    const int fd = open(nome.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666);
    ASSERT_EQ(fchmod(fd, 0444), 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444);
    EXPECT_NE(GetFileAttributesW(fs::path(nome).wstring().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(access(nome.c_str(), W_OK), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(access(nome.c_str(), R_OK), 0);
    ASSERT_EQ(fchmod(fd, 0644), 0);
    EXPECT_EQ(access(nome.c_str(), W_OK), 0);
    EXPECT_EQ(fchown(fd, 1000, 1000), 0);
    EXPECT_EQ(fsync(fd), 0);
    close(fd);
    EXPECT_EQ(fsync(fd), -1) << "a closed descriptor";
}

// mkostemp makes a new file of its own each time, beside the template's
// folder; rename puts it over an existing file in one step.
TEST(PosixWindows, ATemporaryFileReplacesTheOldOne)
{
    aiuti::Cartella d;
    const std::string vecchio = d / "codice.txt";
    aiuti::scrivi(vecchio, "vecchio");
    std::set<std::string> nomi;
    for (int i = 0; i < 20; ++i) {
        std::string modello = d / ".codice.txt.XXXXXX";
        const int fd = mkostemp(modello.data(), O_CLOEXEC);
        ASSERT_GE(fd, 0) << modello;
        EXPECT_TRUE(nomi.insert(modello).second) << modello;
        EXPECT_EQ(modello.substr(0, modello.size() - 6), d / ".codice.txt.");
        EXPECT_EQ(write(fd, "nuovo\n", 6), 6);
        close(fd);
    }
    const std::string primo = *nomi.begin();
    ASSERT_EQ(rename(primo.c_str(), vecchio.c_str()), 0);
    EXPECT_EQ(aiuti::leggi(vecchio), "nuovo\n") << "no line end translated";
    EXPECT_FALSE(fs::exists(primo));
    EXPECT_EQ(rename((d / "manca").c_str(), vecchio.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(aiuti::leggi(vecchio), "nuovo\n");

    std::string senza = d / "codice";
    EXPECT_EQ(mkostemp(senza.data(), 0), -1);
    EXPECT_EQ(errno, EINVAL);
    std::string altrove = d / "manca\\.x.XXXXXX";
    EXPECT_EQ(mkostemp(altrove.data(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

// realpath gives the whole name with '/' between its parts; a folder is
// opened to be read and refused for writing; no link is ever read.
TEST(PosixWindows, NamesAndFolders)
{
    aiuti::Cartella d;
    fs::create_directory(fs::path(d / "sub"));
    aiuti::scrivi(d / "a.dat", "abc");
    char *vero = realpath((d / "sub\\..\\a.dat").c_str(), nullptr);
    ASSERT_NE(vero, nullptr);
    const std::string v = vero;
    std::free(vero);
    EXPECT_EQ(v.find('\\'), std::string::npos) << v;
    EXPECT_EQ(v.substr(1, 2), ":/") << v;
    EXPECT_TRUE(v.ends_with("/a.dat")) << v;
    struct stat a {}, b {};
    ASSERT_EQ(stat(v.c_str(), &a), 0) << v;
    ASSERT_EQ(stat((d / "a.dat").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(realpath((d / "manca.dat").c_str(), nullptr), nullptr);
    EXPECT_EQ(errno, ENOENT);

    const int fd = open((d / "sub").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    close(fd);
    EXPECT_EQ(open((d / "sub").c_str(), O_WRONLY), -1);
    EXPECT_EQ(errno, EISDIR);

    char b2[16];
    EXPECT_EQ(readlink((d / "a.dat").c_str(), b2, sizeof b2), -1);
    EXPECT_EQ(errno, EINVAL);
}

int ricevuti = 0;
void conta(int) { ++ricevuti; }

// A caught signal stays caught; a blocked one waits for sigprocmask to
// unblock it; the signals Windows never raises are accepted and left be.
TEST(PosixWindows, SignalsCaughtBlockedAndAbsent)
{
    ricevuti = 0;
    struct sigaction sa {};
    sa.sa_handler = conta;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &sa, nullptr), 0);
    struct sigaction ora {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &ora), 0);
    EXPECT_EQ(ora.sa_handler, conta);
    raise(SIGTERM);
    raise(SIGTERM);
    EXPECT_EQ(ricevuti, 2);

    sigset_t termine, prima;
    sigemptyset(&termine);
    sigaddset(&termine, SIGTERM);
    EXPECT_EQ(sigismember(&termine, SIGTERM), 1);
    EXPECT_EQ(sigismember(&termine, SIGINT), 0);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &termine, &prima), 0);
    raise(SIGTERM);
    raise(SIGTERM);
    EXPECT_EQ(ricevuti, 2) << "held back";
    ASSERT_EQ(sigprocmask(SIG_SETMASK, &prima, nullptr), 0);
    EXPECT_EQ(ricevuti, 3) << "delivered once on unblocking, as POSIX does";

    sa.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGTERM, &sa, nullptr), 0);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &ora), 0);
    EXPECT_EQ(ora.sa_handler, SIG_IGN);
    raise(SIGTERM);
    EXPECT_EQ(ricevuti, 3);
    sa.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGTERM, &sa, nullptr), 0);

    for (const int sig : {SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
        sa.sa_handler = conta;
        EXPECT_EQ(sigaction(sig, &sa, nullptr), 0) << sig;
        ASSERT_EQ(sigaction(sig, nullptr, &ora), 0) << sig;
        EXPECT_EQ(ora.sa_handler, SIG_DFL) << sig;
        EXPECT_GE(sig, NSIG) << "no number the runtime raises";
    }
    EXPECT_EQ(sigaction(0, &sa, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
