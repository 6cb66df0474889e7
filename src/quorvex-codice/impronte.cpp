// The digest file beside a code, written and read back (its layout is in
// impronta.h).

#include <string_view>

#include "impronta.h"
#include "sistema.h"

namespace codice {
namespace {

// One line as sha256sum writes it for a file of that name.
std::string riga(const Impronta &impronta, const std::string &nome)
{
    static constexpr char cifre[] = "0123456789abcdef";
    // finecartella gives the last separator or npos, so a name without a folder is kept whole, and
    // "dir/a.bin" becomes "a.bin".
    const auto barra = sistema::finecartella(nome);
    const std::string base = barra == std::string::npos ? nome : nome.substr(barra + 1);
    std::string r;
    // The marker must be the first character: the loop over the name looks at r[0] to know whether
    // to escape. Without it r[0] is a hexadecimal digit, which can't be mistaken for a backslash.
    if (base.find_first_of("\\\n\r") != std::string::npos)
        r = "\\";
    for (const unsigned char b : impronta) {
        // High half first: the byte 0x4b gives '4', then 'b'.
        r += cifre[b >> 4];
        r += cifre[b & 15];
    }
    r += "  ";
    for (const char c : base) {
        if (r[0] != '\\')
            r += c;
        else if (c == '\\')
            r += "\\\\";
        else if (c == '\n')
            r += "\\n";
        else if (c == '\r')
            r += "\\r";
        else
            r += c;
    }
    return r + "\n";
}

// The value of a hexadecimal digit of either case, or -1 for any other character; 'b' and 'B' both
// give 11.
int cifra(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A line without its line feed: its digest, or why it is none.
bool leggiriga(std::string_view l, Impronta &impronta, std::string &sbagliato)
{
    // Just one carriage return goes, as part of the line end; riga writes one that belongs to a
    // name as an escape.
    if (!l.empty() && l.back() == '\r')
        l.remove_suffix(1);
    const bool protetto = !l.empty() && l.front() == '\\';
    if (protetto)
        l.remove_prefix(1);
    // This has to come before the loop, which reads up to l[63] without looking at the length.
    if (l.size() < 2 * BYTE_IMPRONTA) {
        sbagliato = "non comincia con 64 cifre esadecimali";
        return false;
    }
    for (std::size_t i = 0; i < BYTE_IMPRONTA; ++i) {
        const int alta = cifra(l[2 * i]), bassa = cifra(l[2 * i + 1]);
        if (alta < 0 || bassa < 0) {
            sbagliato = "non comincia con 64 cifre esadecimali";
            return false;
        }
        // The inverse of riga: '4' and 'b' give 4 << 4 | 11, which is 75. The digits before a bad
        // one are already stored when the loop gives up.
        impronta[i] = static_cast<unsigned char>(alta << 4 | bassa);
    }
    l.remove_prefix(2 * BYTE_IMPRONTA);
    if (l.size() < 2 || l[0] != ' ' || (l[1] != ' ' && l[1] != '*')) {
        sbagliato = "dopo l'impronta non ha due spazi";
        return false;
    }
    l.remove_prefix(2);
    if (l.empty()) {
        sbagliato = "non ha il nome del file";
        return false;
    }
    // The name is not needed: the digest says which file it is.  Its
    // escapes must still be sha256sum's.
    for (std::size_t i = 0; protetto && i < l.size(); ++i) {
        if (l[i] != '\\')
            continue;
        // The end is tested first, so that l[i + 1] is not read past a final backslash.
        if (i + 1 == l.size() || (l[i + 1] != '\\' && l[i + 1] != 'n' && l[i + 1] != 'r')) {
            sbagliato = "ha nel nome una \\ che sha256sum non scrive";
            return false;
        }
        // Steps over the escaped character too; otherwise the second of two backslashes would be
        // taken as the start of another escape.
        ++i;
    }
    return true;
}

}  // namespace

std::string testoimpronte(const Impronta &originale, const std::string &nomeoriginale,
                          const Impronta &corretto, const std::string &nomecorretto)
{
    return riga(originale, nomeoriginale) + riga(corretto, nomecorretto);
}

// On false, impronte may already hold the first line's digest or part of one, so it is good only
// after true.
bool leggiimpronte(const std::string &testo, Impronte &impronte, std::string &sbagliato)
{
    if (testo.empty()) {
        sbagliato = "e' vuoto";
        return false;
    }
    std::string_view t = testo;
    // One line feed at most is dropped: a blank line after the second makes three lines and is
    // refused. back() needs the test for an empty text above.
    if (t.back() == '\n')
        t.remove_suffix(1);
    std::size_t righe = 1;
    for (const char c : t)
        righe += c == '\n';
    if (righe != 2) {
        sbagliato = "ha " + std::to_string(righe) + (righe == 1 ? " riga" : " righe") + " invece di 2";
        return false;
    }
    // With two lines exactly one line feed is left, so find can't give npos, and the second substr
    // stays in range even when that line is empty.
    const auto a_capo = t.find('\n');
    for (int n = 1; n <= 2; ++n) {
        const std::string_view l = n == 1 ? t.substr(0, a_capo) : t.substr(a_capo + 1);
        if (!leggiriga(l, n == 1 ? impronte.originale : impronte.corretto, sbagliato)) {
            // leggiriga's words continue this phrase, as in "la riga 2 non ha il nome del file".
            sbagliato = "la riga " + std::to_string(n) + " " + sbagliato;
            return false;
        }
    }
    return true;
}

}  // namespace codice
