// SHA-256 digests, and the digest file that travels beside a code.
//
// The digest itself comes from the system's own implementation, never
// ours: OpenSSL's libcrypto on Linux (src/pc/linux/impronta_codice.cpp),
// BCrypt on Windows (src/pc/windows/impronta_codice.cpp).  Each defines the
// members of Calcolo below; nothing else here knows which it is.
//
// The digest file is sha256sum's own, so that `sha256sum -c CODICE.sha256`
// run where the two files are checks both with no tool of ours:
//
//   line 1     the original's digest, two blanks, its name without folder
//   line 2     the corrected file's, the same way
//   digest     64 hexadecimal digits, lower case as written
//   name       as sha256sum escapes it: a name holding a backslash, a line
//              feed or a carriage return is written with \\, \n and \r,
//              and its line begins with a backslash
//   line end   a line feed
//
// Read back, a file is taken as sha256sum -c takes it: upper-case digits,
// '*' (binary) for the second blank, a carriage return before the line
// feed and no line feed after the last line are all accepted; anything
// else, or other than two lines, is not a digest file of a code.
#ifndef QUORVEX_CODICE_IMPRONTA_H
#define QUORVEX_CODICE_IMPRONTA_H

#include <array>
#include <cstddef>
#include <string>

namespace codice {

inline constexpr std::size_t BYTE_IMPRONTA = 32;
using Impronta = std::array<unsigned char, BYTE_IMPRONTA>;

// One digest being made, piece after piece.  Each may be made on a thread
// of its own.
class Calcolo {
public:
    Calcolo();
    ~Calcolo();
    Calcolo(const Calcolo &) = delete;
    Calcolo &operator=(const Calcolo &) = delete;

    // False when the system's implementation could not be had, or has
    // failed on a piece: then no digest comes of it.
    bool pronto() const { return stato_ != nullptr && !guasto_; }
    bool aggiungi(const void *dati, std::size_t n);
    // The digest of every byte added; false, and nothing, if not pronto().
    bool fine(Impronta &impronta);

private:
    void *stato_ = nullptr;
    bool guasto_ = false;
};

// The suffix that makes the digest file's name from the code's.
inline constexpr char SUFFISSO_IMPRONTE[] = ".sha256";

// The digest file's text: the original's line, then the corrected file's.
std::string testoimpronte(const Impronta &originale, const std::string &nomeoriginale,
                          const Impronta &corretto, const std::string &nomecorretto);

// A digest file's two digests.  False, with what is wrong in a few words,
// when the text is no digest file of a code.
struct Impronte {
    Impronta originale{};
    Impronta corretto{};
};
bool leggiimpronte(const std::string &testo, Impronte &impronte, std::string &sbagliato);

// The longest digest file worth reading: two lines of the longest names
// there are, escaped, with room to spare.
inline constexpr std::size_t IMPRONTE_AL_PIU = 8192;

}  // namespace codice

#endif
