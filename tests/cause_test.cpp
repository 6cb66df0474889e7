// The cause told after a failed output: every errno the layer's file calls
// can end with (open, read, write, pwrite, close, fstat, by their manual
// pages) is told in words, in plain ASCII, never as a bare number.

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

#include "interno.h"
#include "pc.h"

namespace {

TEST(ErrorWords, EveryErrnoOfTheFileCallsIsToldInWords)
{
    const int errori[] = {
        EACCES,  EAGAIN, EBADF,  EBUSY,     EDQUOT,  EEXIST,       EFAULT,   EFBIG,
        EINTR,   EINVAL, EIO,    EISDIR,    ELOOP,   EMFILE,       ENAMETOOLONG,
        ENFILE,  ENODEV, ENOENT, ENOMEM,    ENOSPC,  ENOTDIR,      ENXIO,    EOPNOTSUPP,
        EOVERFLOW, EPERM, EROFS, ETXTBSY,   EPIPE,   ESPIPE,       EDESTADDRREQ,
        ENOTCONN, ECONNRESET, ESTALE, ETIMEDOUT,
    };
    for (const int err : errori) {
        SCOPED_TRACE("errno " + std::to_string(err));
        pc::causa_di_sistema(err);
        const char *causa = dos_causa();
        ASSERT_NE(causa, nullptr);
        const std::string testo = causa;
        EXPECT_NE(testo.rfind("errore di sistema", 0), 0u) << testo;
        EXPECT_FALSE(testo.empty());
        for (const char c : testo)
            EXPECT_TRUE(c >= 32 && c < 127) << testo;
    }
    // One nobody can meet still tells its number rather than nothing.
    pc::causa_di_sistema(EHWPOISON);
    ASSERT_NE(dos_causa(), nullptr);
    EXPECT_EQ(std::string(dos_causa()), "errore di sistema " + std::to_string(EHWPOISON));
    pc::causa_di_sistema(0);
}

}  // namespace
