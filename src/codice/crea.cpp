// crea: the code that, applied by `quorvex ORIGINALE OUT CODICE`, makes OUT
// byte-identical to CORRETTO.
//
// The file it writes is laid out for the code-file reader (and for the DOS
// program that reader follows):
//
//   every block     360 characters: a line feed, which the reader discards,
//                   then 359 characters of code text
//   code text       up to 30 pairs "position-value-", positions rising, then
//                   blanks to the end of the block
//   position        1-based, base 62, digits 0-9 a-z A-Z, highest first
//   value           decimal, no leading zeros
//   last block      fewer than 30 pairs: an empty block when the count is a
//                   multiple of 30
//
// Every value is closed by '-' because an unclosed one would swallow the
// blanks after it.  The widest pair is 6 + 1 + 3 + 1 = 11 characters (a
// position below 2^31 has at most 6 digits in base 62), so 30 pairs, 330
// characters, always fit in 359.  The last block is short because quorvex
// reads the next block right after the 30th correction of one: a full last
// block would make it ask for a block past the end of the file.
//
// Both files are streamed in 1 MiB pieces compared with memcmp; only a
// piece that differs is looked into, in 256-byte slices and then 8 bytes at
// a time, so two large files cost about what cmp costs.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codice.h"
#include "comandi.h"
#include "sistema.h"

namespace codice {
namespace {

constexpr std::size_t PEZZO = std::size_t{1} << 20;
constexpr long long MASSIMA = 2147483647;  // positions are signed 32-bit
constexpr char CIFRE62[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The code as it is made: whole blocks gathered in a buffer and written out
// about a mebibyte at a time.
class Scrittore {
public:
    explicit Scrittore(int fd) : fd_(fd), buf_(PEZZO + 2 * LUNGHEZZA_BLOCCO) { apriblocco(); }

    // False once a write has failed; errore() then tells why.
    bool coppia(long long posizione, unsigned char valore)
    {
        char cifre[8];
        int m = 0;
        for (auto v = static_cast<unsigned long long>(posizione); m == 0 || v != 0; v /= 62)
            cifre[m++] = CIFRE62[v % 62];
        char *p = buf_.data() + usati_;
        while (m > 0)
            *p++ = cifre[--m];
        *p++ = '-';
        if (valore >= 100)
            *p++ = static_cast<char>('0' + valore / 100);
        if (valore >= 10)
            *p++ = static_cast<char>('0' + valore / 10 % 10);
        *p++ = static_cast<char>('0' + valore % 10);
        *p++ = '-';
        usati_ = static_cast<std::size_t>(p - buf_.data());
        ++totale_;
        if (++nelblocco_ == CORREZIONI_PER_BLOCCO) {
            chiudiblocco();
            if (usati_ >= PEZZO && !svuota())
                return false;
            apriblocco();
        }
        return true;
    }

    // The last, short block, and everything still in the buffer.
    bool fine()
    {
        chiudiblocco();
        return svuota();
    }

    int errore() const { return err_; }
    long long coppie() const { return totale_; }
    long long blocchi() const { return blocchi_; }
    // The first block's pairs without the closing '-': the whole code, typed
    // at the prompt, when there are at most 30 pairs.
    const std::string &primariga() const { return prima_; }

private:
    void apriblocco()
    {
        inizio_ = usati_;
        buf_[usati_++] = '\n';
        nelblocco_ = 0;
    }

    void chiudiblocco()
    {
        if (blocchi_ == 0 && nelblocco_ > 0)
            prima_.assign(buf_.data() + inizio_ + 1, usati_ - inizio_ - 2);
        const std::size_t fineblocco = inizio_ + LUNGHEZZA_BLOCCO;
        std::fill(buf_.data() + usati_, buf_.data() + fineblocco, ' ');
        usati_ = fineblocco;
        ++blocchi_;
    }

    bool svuota()
    {
        if (usati_ > 0)
            err_ = scrivitutto(fd_, buf_.data(), usati_);
        usati_ = 0;
        return err_ == 0;
    }

    int fd_;
    std::vector<char> buf_;
    std::size_t usati_ = 0;
    std::size_t inizio_ = 0;
    int nelblocco_ = 0;
    long long totale_ = 0;
    long long blocchi_ = 0;
    int err_ = 0;
    std::string prima_;
};

// Calls f(position, corrected byte) for every byte where a and b differ, in
// order, and stops as soon as f returns false.
template <class F>
bool differenze(const unsigned char *a, const unsigned char *b, std::size_t n, long long base, F &&f)
{
    constexpr std::size_t FETTA = 256;
    for (std::size_t i = 0; i < n; i += FETTA) {
        const std::size_t fine = std::min(n, i + FETTA);
        if (std::memcmp(a + i, b + i, fine - i) == 0)
            continue;
        std::size_t k = i;
        if constexpr (std::endian::native == std::endian::little) {
            for (; k + 8 <= fine; k += 8) {
                std::uint64_t x, y;
                std::memcpy(&x, a + k, 8);
                std::memcpy(&y, b + k, 8);
                // The lowest set bit is in the first differing byte.
                for (std::uint64_t d = x ^ y; d != 0;) {
                    const int j = std::countr_zero(d) / 8;
                    if (!f(base + static_cast<long long>(k) + j + 1, b[k + j]))
                        return false;
                    d &= ~(std::uint64_t{0xff} << (8 * j));
                }
            }
        }
        for (; k < fine; ++k)
            if (a[k] != b[k] && !f(base + static_cast<long long>(k) + 1, b[k]))
                return false;
    }
    return true;
}

struct Ingresso {
    const char *nome;
    int fd = -1;
    sistema::Scheda st{};
};

bool apri(Ingresso &i)
{
    i.fd = sistema::apri(i.nome, sistema::LETTURA);
    if (i.fd < 0) {
        avvisa(std::string("Non riesco ad aprire ") + i.nome + ": " + perche(errno) + ".");
        return false;
    }
    if (!sistema::schedadi(i.fd, i.st) || i.st.cartella) {
        avvisa(std::string("Non riesco a leggere ") + i.nome + ": " + perche(EISDIR) + ".");
        return false;
    }
    return true;
}

const std::string DIMENSIONE =
    ": il codice di correzione cambia byte, non puo' cambiare la dimensione di un file.";

// The output.  A code file that is, or will be, an ordinary file is written
// into a temporary file beside it, and put in its place only once the whole
// code is written and on the disk: a code that cannot be finished (a full
// disk, a read error) then leaves whatever was there untouched, and nobody
// ever finds half a code.  A symbolic link stays, and its target is what
// is replaced.  Anything else (a device, a FIFO) is written directly.
struct Uscita {
    const char *nome = nullptr;  // null: standard output
    int fd = sistema::STDOUT;
    std::string vero;            // the file the name leads to
    bool sustdout = false;       // standard output is that file, by another name
    std::string provvisorio;     // the temporary file, while there is one

    // A code that could not be finished: the temporary file goes.
    void abbandona()
    {
        if (nome == nullptr)
            return;
        sistema::chiudi(fd);
        if (!provvisorio.empty())
            sistema::cancella(provvisorio.c_str());
        sistema::lasciaprovvisorio();
    }

    // Closes the file, and puts the temporary one in place; 0, or the errno.
    int completa()
    {
        if (provvisorio.empty())
            return sistema::chiudi(fd) ? 0 : errno;
        int err = sistema::sincronizza(fd) ? 0 : errno;
        if (!sistema::chiudi(fd) && err == 0)
            err = errno;
        if (err == 0 && !sistema::rinomina(provvisorio.c_str(), vero.c_str()))
            err = errno;
        if (err != 0)
            sistema::cancella(provvisorio.c_str());
        sistema::lasciaprovvisorio();
        provvisorio.clear();
        return err;
    }
};

// The name with every symbolic link of its last part followed: the file a
// write through it would reach, whether it exists or not.
bool seguilink(const char *nome, std::string &vero)
{
    vero = nome;
    for (int salti = 0; salti < 40; ++salti) {
        sistema::Scheda st;
        if (!sistema::schedadelnome(vero.c_str(), st) || !st.collegamento)
            return true;
        std::vector<char> b(static_cast<std::size_t>(st.dimensione > 0 ? st.dimensione : 4096) + 1);
        const long long n = sistema::leggicollegamento(vero.c_str(), b.data(), b.size());
        if (n < 0 || static_cast<std::size_t>(n) >= b.size())
            return false;
        const std::string dove(b.data(), static_cast<std::size_t>(n));
        const auto barra = vero.rfind('/');
        vero = dove.front() == '/' || barra == std::string::npos ? dove : vero.substr(0, barra + 1) + dove;
    }
    errno = ELOOP;
    return false;
}

bool apriuscita(Uscita &u, const Ingresso &o, const Ingresso &c)
{
    const std::string chi = u.nome ? std::string("Il file del codice ") + u.nome : "Lo standard output";
    // A file being made is missing anyway: what is missing is its folder.
    const auto noncreo = [&u](int err) {
        avvisa(std::string("Non riesco a creare il file del codice ") + u.nome + ": " +
               (err == ENOENT ? std::string("una cartella del percorso non esiste") : perche(err)) + ".");
        return false;
    };
    // An empty name names no file: made in the current folder, the
    // temporary file could only fail to be renamed.
    if (u.nome != nullptr && *u.nome == 0) {
        avvisa("Non riesco a creare il file del codice: il nome e' vuoto.");
        return false;
    }
    sistema::Scheda st;
    bool esiste = false;
    if (u.nome != nullptr) {
        esiste = sistema::scheda(u.nome, st);
        if (!esiste && errno != ENOENT)
            return noncreo(errno);
    } else if (!sistema::schedadi(u.fd, st)) {
        avvisa(chi + ": " + perche(errno) + ".");
        return false;
    } else {
        esiste = true;
    }
    for (const Ingresso *i : {&o, &c}) {
        if (esiste && sistema::stessofile(st, i->st)) {
            avvisa(chi + " coincide con " + i->nome + ": non lo tocco.");
            return false;
        }
    }
    if (u.nome == nullptr)
        return true;
    sistema::Scheda so;
    u.sustdout = esiste && sistema::schedadi(sistema::STDOUT, so) && sistema::stessofile(so, st);
    if (esiste && !st.ordinario) {
        u.fd = sistema::apri(u.nome, sistema::SCRITTURA);
        return u.fd >= 0 || noncreo(errno);
    }
    // An existing file by its real name, every link resolved by the system;
    // a new one where the links of the name lead.
    if (esiste) {
        if (!sistema::nomevero(u.nome, u.vero))
            return noncreo(errno);
        // Replacing it must take what writing it takes: a code file made
        // read-only stays as it is.
        if (!sistema::scrivibile(u.vero.c_str()))
            return noncreo(errno);
        sistema::Scheda qui;
        if (!sistema::scheda(u.vero.c_str(), qui) || !sistema::stessofile(qui, st)) {
            // A name no path leads back to (a deleted file behind
            // /proc/self/fd): written in place, as it is.
            u.fd = sistema::apri(u.nome, sistema::RISCRITTURA);
            return u.fd >= 0 || noncreo(errno);
        }
    } else if (!seguilink(u.nome, u.vero)) {
        return noncreo(errno);
    }
    const auto barra = sistema::finecartella(u.vero);
    const std::string cartella = barra == std::string::npos ? "" : u.vero.substr(0, barra + 1);
    const std::string base = barra == std::string::npos ? u.vero : u.vero.substr(barra + 1);
    // Beside a name as long as its folder allows, the dot and the suffix
    // would make one too long: the temporary file takes what fits of it.
    const long massimo = sistema::nomemassimo(cartella.empty() ? "." : cartella.c_str());
    const std::size_t lungo = static_cast<std::size_t>(massimo > 8 ? massimo : sistema::NOME_PIU_LUNGO) - 8;
    std::string modello = cartella + "." + base.substr(0, lungo) + ".XXXXXX";
    // Watched from its making on: a signal that ends the command takes it away.
    u.fd = sistema::provvisorio(modello);
    if (u.fd < 0)
        return noncreo(errno);
    u.provvisorio = modello;
    // The permissions of the file it replaces, or those a new file gets.
    unsigned modo = 0666;
    if (esiste) {
        modo = st.permessi;
        if (!sistema::proprietario(u.fd, st.proprietario, st.gruppo)) {
            // Not ours to give away: the code is still written, as ours.
        }
    } else {
        modo &= ~sistema::maschera();
    }
    sistema::permessi(u.fd, modo);
    return true;
}

}  // namespace

int crea(const char *originale, const char *corretto, const char *codice)
{
    // A closed standard output would be taken by the first file opened,
    // and then look like one of the inputs.
    if (codice == nullptr && !sistema::aperto(sistema::STDOUT)) {
        avvisa("Errore di scrittura sullo standard output: " + perche(errno) + ".");
        return ERRORE;
    }
    Ingresso o{originale};
    Ingresso c{corretto};
    const auto chiudiingressi = [&] {
        for (const Ingresso *i : {&o, &c})
            if (i->fd >= 0)
                sistema::chiudi(i->fd);
    };
    if (!apri(o) || !apri(c)) {
        chiudiingressi();
        return ERRORE;
    }
    if (o.st.ordinario && c.st.ordinario && o.st.dimensione != c.st.dimensione) {
        avvisa(std::string(originale) + " ha " + std::to_string(o.st.dimensione) + " byte e " +
               corretto + " ne ha " + std::to_string(c.st.dimensione) + DIMENSIONE);
        chiudiingressi();
        return ERRORE;
    }
    Uscita u;
    u.nome = codice;
    if (!apriuscita(u, o, c)) {
        chiudiingressi();
        return ERRORE;
    }

    Scrittore s(u.fd);
    std::vector<unsigned char> a(PEZZO), b(PEZZO);
    long long base = 0;
    long long oltre = 0;  // a difference the format cannot express
    bool riuscito = true;
    while (riuscito) {
        const long long na = leggipieno(o.fd, a.data(), PEZZO);
        const int erra = errno;
        const long long nb = na < 0 ? 0 : leggipieno(c.fd, b.data(), PEZZO);
        if (na < 0 || nb < 0) {
            avvisa(std::string("Errore di lettura in ") + (na < 0 ? originale : corretto) + ": " +
                   perche(na < 0 ? erra : errno) + ".");
            riuscito = false;
            break;
        }
        const auto n = static_cast<std::size_t>(std::min(na, nb));
        if (std::memcmp(a.data(), b.data(), n) != 0) {
            riuscito = differenze(a.data(), b.data(), n, base, [&](long long posizione, unsigned char v) {
                if (posizione > MASSIMA) {
                    oltre = posizione;
                    return false;
                }
                return s.coppia(posizione, v);
            });
            if (!riuscito)
                break;
        }
        if (na != nb) {
            avvisa(std::string(na < nb ? originale : corretto) + " finisce prima di " +
                   (na < nb ? corretto : originale) + DIMENSIONE);
            riuscito = false;
            break;
        }
        if (na == 0)
            break;
        base += na;
    }
    if (riuscito && !s.fine())
        riuscito = false;
    if (!riuscito && s.errore() != 0)
        avvisa(std::string("Errore di scrittura ") +
               (codice ? std::string("nel file del codice ") + codice : "sullo standard output") +
               ": " + perche(s.errore()) + ".");
    if (oltre != 0)
        avvisa("Differenza alla posizione " + std::to_string(oltre) +
               ": il codice di correzione scrive posizioni fino a 2147483647.");
    chiudiingressi();
    if (!riuscito) {
        u.abbandona();
        return ERRORE;
    }
    // Data written earlier may fail only now, on a network disk or a full one.
    if (const int err = codice != nullptr ? u.completa() : sistema::chiudi(u.fd) ? 0 : errno; err != 0) {
        avvisa(std::string("Errore di scrittura ") +
               (codice ? std::string("nel file del codice ") + codice : "sullo standard output") +
               ": " + perche(err) + ".");
        return ERRORE;
    }

    // What to type instead goes where the code does not: standard error
    // when the code went to standard output by one of its other names.
    std::string detto;
    if (codice != nullptr)
        detto = "Codice di " + std::to_string(s.coppie()) + " correzioni in " +
                std::to_string(s.blocchi()) + (s.blocchi() == 1 ? " blocco" : " blocchi") +
                " scritto in " + codice + ".\n";
    if (s.coppie() == 0)
        detto += "Nessuna differenza: alla richiesta di quorvex basta premere Invio.\n";
    else if (s.coppie() <= CORREZIONI_PER_BLOCCO)
        detto += "Da digitare alla richiesta di quorvex: " + s.primariga() + "\n";
    const int dove = codice != nullptr && !u.sustdout ? sistema::STDOUT : sistema::STDERR;
    const int err = detto.empty() ? 0 : scrivitutto(dove, detto.data(), detto.size());
    if (err != 0 && dove == sistema::STDOUT) {
        avvisa("Errore di scrittura sullo standard output: " + perche(err) + ".");
        return ERRORE;
    }
    return RIUSCITO;
}

}  // namespace codice
