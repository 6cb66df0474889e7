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
// a time, so two large files cost less than cmp costs.  Beside a code file
// the two files' digests go into CODICE.sha256 (impronta.h), made from the
// same pieces as they are read.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "codice.h"
#include "comandi.h"
#include "impronta.h"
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

// An output: the code file, or the digest file beside it.  A code file
// that is, or will be, an ordinary file is written into a temporary file
// beside it, and put in its place only once the whole code is written and
// on the disk: a code that cannot be finished (a full disk, a read error)
// then leaves whatever was there untouched, and nobody ever finds half a
// code.  A symbolic link stays, and its target is what is replaced.
// Anything else (a device, a FIFO) is written directly; a digest file
// never is.
struct Uscita {
    const char *nome = nullptr;           // null: standard output
    const char *cosa = "file del codice";  // how the messages name it
    int fd = sistema::STDOUT;
    std::string vero;                     // the file the name leads to
    bool sustdout = false;                // standard output is that file, by another name
    bool esiste = false;                  // there was a file by that name
    unsigned modo = 0666;                 // the permissions the new file gets
    sistema::Scheda st{};                 // the file that was there
    std::string provvisorio;              // the temporary file, while there is one

    // Not finished: the temporary file goes.
    void abbandona()
    {
        if (nome == nullptr)
            return;
        if (fd >= 0)
            sistema::chiudi(fd);
        fd = -1;
        if (!provvisorio.empty()) {
            sistema::cancella(provvisorio.c_str());
            sistema::lasciaprovvisorio(provvisorio);
        }
        provvisorio.clear();
    }

    // Everything written is on the disk, and the file closed; 0, or the
    // errno.  Data written earlier may fail only now, on a network disk
    // or a full one.
    int chiudi()
    {
        int err = !provvisorio.empty() && !sistema::sincronizza(fd) ? errno : 0;
        if (!sistema::chiudi(fd) && err == 0)
            err = errno;
        fd = -1;
        return err;
    }

    // What the messages call it.
    std::string detto() const { return std::string(cosa) + " " + nome; }
    void errorediscrittura(int err) const
    {
        avvisa("Errore di scrittura nel " + detto() + ": " + perche(err) + ".");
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

// A file being made is missing anyway: what is missing is its folder.
bool noncreo(const Uscita &u, int err)
{
    avvisa("Non riesco a creare il " + u.detto() + ": " +
           (err == ENOENT ? std::string("una cartella del percorso non esiste") : perche(err)) + ".");
    return false;
}

// Whether the output can be written, and how: the name it is put in place
// of (u.vero), or the descriptor of a file written directly.  `nuovo`:
// only a file put in place by its name will do (the digest file).
bool guardauscita(Uscita &u, const Ingresso &o, const Ingresso &c, bool nuovo)
{
    const std::string chi = u.nome ? "Il " + u.detto() : "Lo standard output";
    // An empty name names no file: made in the current folder, the
    // temporary file could only fail to be renamed.
    if (u.nome != nullptr && *u.nome == 0) {
        avvisa("Non riesco a creare il file del codice: il nome e' vuoto.");
        return false;
    }
    sistema::Scheda &st = u.st;
    bool &esiste = u.esiste;
    if (u.nome != nullptr) {
        esiste = sistema::scheda(u.nome, st);
        if (!esiste && errno != ENOENT)
            return noncreo(u, errno);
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
        if (nuovo && st.cartella)
            return noncreo(u, EISDIR);
        if (nuovo) {
            avvisa("Non riesco a creare il " + u.detto() + ": non e' un file ordinario.");
            return false;
        }
        u.fd = sistema::apri(u.nome, sistema::SCRITTURA);
        return u.fd >= 0 || noncreo(u, errno);
    }
    // An existing file by its real name, every link resolved by the system;
    // a new one where the links of the name lead.
    if (esiste) {
        if (!sistema::nomevero(u.nome, u.vero))
            return noncreo(u, errno);
        // Replacing it must take what writing it takes: a code file made
        // read-only stays as it is.
        if (!sistema::scrivibile(u.vero.c_str()))
            return noncreo(u, errno);
        sistema::Scheda qui;
        if (!sistema::scheda(u.vero.c_str(), qui) || !sistema::stessofile(qui, st)) {
            // A name no path leads back to (a deleted file behind
            // /proc/self/fd): written in place, as it is.
            if (nuovo) {
                avvisa("Non riesco a creare il " + u.detto() + ": non e' un file ordinario.");
                return false;
            }
            u.fd = sistema::apri(u.nome, sistema::RISCRITTURA);
            return u.fd >= 0 || noncreo(u, errno);
        }
    } else if (!seguilink(u.nome, u.vero)) {
        return noncreo(u, errno);
    }
    // The permissions of the file it replaces, or those a new file gets.
    u.modo = esiste ? st.permessi : 0666 & ~sistema::maschera();
    u.fd = -1;
    return true;
}

// A temporary file of its own beside the file the name leads to, watched
// from its making on: a signal that ends the command takes it away.  Its
// name is in `nome`.
int provvisoriaccanto(const std::string &vero, std::string &nome)
{
    const auto barra = sistema::finecartella(vero);
    const std::string cartella = barra == std::string::npos ? "" : vero.substr(0, barra + 1);
    const std::string base = barra == std::string::npos ? vero : vero.substr(barra + 1);
    // Beside a name as long as its folder allows, the dot and the suffix
    // would make one too long: the temporary file takes what fits of it.
    const long massimo = sistema::nomemassimo(cartella.empty() ? "." : cartella.c_str());
    const std::size_t lungo = static_cast<std::size_t>(massimo > 8 ? massimo : sistema::NOME_PIU_LUNGO) - 8;
    nome = cartella + "." + base.substr(0, lungo) + ".XXXXXX";
    return sistema::provvisorio(nome);
}

// The output's temporary file, with the permissions the output gets.
bool apriprovvisorio(Uscita &u)
{
    std::string nome;
    u.fd = provvisoriaccanto(u.vero, nome);
    if (u.fd < 0)
        return noncreo(u, errno);
    u.provvisorio = nome;
    if (u.esiste && !sistema::proprietario(u.fd, u.st.proprietario, u.st.gruppo)) {
        // Not ours to give away: the file is still written, as ours.
    }
    sistema::permessi(u.fd, u.modo);
    return true;
}

bool apriuscita(Uscita &u, const Ingresso &o, const Ingresso &c)
{
    if (!guardauscita(u, o, c, false))
        return false;
    return u.fd >= 0 || apriprovvisorio(u);
}

// The digest file's name fits its folder.  One that does not cannot be
// there either, old and out of date.
bool entra(const std::string &nome)
{
    const auto barra = sistema::finecartella(nome);
    const std::string cartella = barra == std::string::npos ? "." : nome.substr(0, barra + 1);
    const long massimo = sistema::nomemassimo(cartella.c_str());
    const std::size_t base = barra == std::string::npos ? nome.size() : nome.size() - barra - 1;
    return base <= static_cast<std::size_t>(massimo > 0 ? massimo : sistema::NOME_PIU_LUNGO);
}

// Puts the code, and beside it its digest file when there is one, in place
// of their names as one step: a signal that would end the command waits
// until it is done, and a rename that fails puts back what was there.
// The digest file goes first and the code last, so that the code is only
// ever replaced with its digests already in place; the old digest file
// meanwhile steps aside (to `accanto`, a name of its own made for it) and
// comes back if the code cannot take its place.  0, or the errno, with
// `fallita` the output whose rename failed.
int mettialposto(Uscita &u, Uscita *s, const std::string &accanto, const Uscita *&fallita)
{
    sistema::trattienisegnali();
    int err = 0;
    bool spostato = false;  // the old digest file is at `accanto`
    bool messo = false;     // the new one is in place
    if (s != nullptr) {
        if (!accanto.empty() && sistema::rinomina(s->vero.c_str(), accanto.c_str()))
            spostato = true;
        else if (!accanto.empty() && errno != ENOENT)
            err = errno;
        if (err == 0 && !sistema::rinomina(s->provvisorio.c_str(), s->vero.c_str()))
            err = errno;
        messo = err == 0;
        fallita = s;
    }
    if (err == 0 && !sistema::rinomina(u.provvisorio.c_str(), u.vero.c_str())) {
        err = errno;
        fallita = &u;
    }
    if (err != 0) {
        // What was there comes back: the old digest file, or none.  Should
        // the old one not come back, no digest file is better than a new
        // one beside the old code; the old one is then left where it went.
        if (spostato && sistema::rinomina(accanto.c_str(), s->vero.c_str()))
            spostato = false;
        else if (messo)
            sistema::cancella(s->vero.c_str());
        if (spostato)
            avvisa("Il vecchio " + s->detto() + " e' rimasto in " + accanto + ".");
        sistema::cancella(u.provvisorio.c_str());
        if (s != nullptr && !messo)
            sistema::cancella(s->provvisorio.c_str());
    } else if (spostato) {
        sistema::cancella(accanto.c_str());
        spostato = false;
    }
    if (!accanto.empty() && !spostato)
        sistema::cancella(accanto.c_str());
    const std::string *lasciati[] = {&u.provvisorio, s != nullptr ? &s->provvisorio : nullptr, &accanto};
    for (const std::string *p : lasciati)
        if (p != nullptr && !p->empty())
            sistema::lasciaprovvisorio(*p);
    u.provvisorio.clear();
    if (s != nullptr)
        s->provvisorio.clear();
    sistema::lasciasegnali();
    return err;
}

// The pieces of the two files, read side by side into a ring of slots.
// With digests, each file's is made on a thread of its own a few pieces
// behind the reading: SHA-256 of a piece takes longer than reading it from
// the page cache, so one thread making both would take about three times
// as long as the comparison.  A slot is read into again only once both
// digests have taken it in.  The threads run only while the pieces are
// read: no temporary file is made or put in place meanwhile, and a signal
// that comes to one of them finds the watch as the command's own thread
// left it.  Where no thread can be had, the digests are made in turn.
class Pezzi {
public:
    explicit Pezzi(bool impronte) : impronte_(impronte), posti_(impronte ? POSTI : 1)
    {
        unsigned char *p = allineati(memoria_, static_cast<std::size_t>(posti_) * 2 * PEZZO);
        for (int k = 0; k < posti_; ++k)
            for (auto &b : buf_[k]) {
                b = p;
                p += PEZZO;
            }
        if (!impronte_ || !calcolo_[0].pronto() || !calcolo_[1].pronto())
            return;
        try {
            for (int i = 0; i < 2; ++i) {
                fili_[i] = std::thread(&Pezzi::calcola, this, i);
                ++avviati_;
            }
        } catch (const std::system_error &) {
            ferma();
        }
    }
    ~Pezzi() { ferma(); }
    Pezzi(const Pezzi &) = delete;
    Pezzi &operator=(const Pezzi &) = delete;

    // The engine is there (it may not be, in a build that has none).
    bool pronti() const { return !impronte_ || (calcolo_[0].pronto() && calcolo_[1].pronto()); }

    // Where the next pieces go: a slot both digests are done with.
    unsigned char *a() { return buf_[posto()][0]; }
    unsigned char *b() { return buf_[posto()][1]; }

    // The slot now holds na and nb bytes of the two files.
    void letti(std::size_t na, std::size_t nb)
    {
        if (!impronte_)
            return;
        const int p = posto();
        if (avviati_ < 2) {
            calcolo_[0].aggiungi(buf_[p][0], na);
            calcolo_[1].aggiungi(buf_[p][1], nb);
            ++posati_;
            return;
        }
        const std::lock_guard<std::mutex> l(m_);
        quanti_[p][0] = na;
        quanti_[p][1] = nb;
        ++posati_;
        cv_.notify_all();
    }

    // After the last piece: the two digests.  False if the engine failed.
    bool impronte(Impronta &originale, Impronta &corretto)
    {
        aspetta(false);
        return calcolo_[0].fine(originale) && calcolo_[1].fine(corretto);
    }

    // Nothing more is wanted of them.
    void ferma() { aspetta(true); }

private:
    static constexpr int POSTI = 4;

    int posto()
    {
        const long long k = posati_;
        if (avviati_ == 2) {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [&] { return fatti_[0] > k - POSTI && fatti_[1] > k - POSTI; });
        }
        return static_cast<int>(k % posti_);
    }

    void aspetta(bool subito)
    {
        {
            const std::lock_guard<std::mutex> l(m_);
            chiuso_ = true;
            via_ = via_ || subito;
            cv_.notify_all();
        }
        for (int i = 0; i < avviati_; ++i)
            fili_[i].join();
        avviati_ = 0;
    }

    // The thread of file i: each piece in turn, as it is read.
    void calcola(int i)
    {
        for (long long k = 0;; ++k) {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [&] { return posati_ > k || chiuso_; });
            if (posati_ <= k || via_)
                return;
            const int p = static_cast<int>(k % POSTI);
            const std::size_t n = quanti_[p][i];
            l.unlock();
            calcolo_[i].aggiungi(buf_[p][i], n);
            l.lock();
            fatti_[i] = k + 1;
            cv_.notify_all();
        }
    }

    const bool impronte_;
    const int posti_;
    std::vector<unsigned char> memoria_;
    unsigned char *buf_[POSTI][2] = {};
    std::size_t quanti_[POSTI][2] = {};
    Calcolo calcolo_[2];
    std::thread fili_[2];
    int avviati_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    long long posati_ = 0;
    long long fatti_[2] = {0, 0};
    bool chiuso_ = false;
    bool via_ = false;
};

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
        for (Ingresso *i : {&o, &c})
            if (i->fd >= 0)
                sistema::chiudi(i->fd);
        o.fd = c.fd = -1;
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
    // The digests go beside a code file put in place by its name, under the
    // code's name and the suffix, and are looked at before anything is
    // written: one that cannot be written leaves the code unwritten too.
    Uscita s;
    s.cosa = "file delle impronte";
    s.fd = -1;
    const std::string nomeimpronte = codice != nullptr ? codice + std::string(SUFFISSO_IMPRONTE) : "";
    s.nome = nomeimpronte.c_str();
    bool impronte = false;
    bool troppolungo = false;
    if (!apriuscita(u, o, c)) {
        chiudiingressi();
        return ERRORE;
    }
    if (codice != nullptr && !u.provvisorio.empty() && !u.sustdout) {
        troppolungo = !entra(nomeimpronte);
        impronte = !troppolungo;
    }
    if (impronte && !guardauscita(s, o, c, true)) {
        u.abbandona();
        chiudiingressi();
        return ERRORE;
    }
    const auto fallito = [&] {
        u.abbandona();
        s.abbandona();
        chiudiingressi();
        return ERRORE;
    };

    Scrittore scrittore(u.fd);
    Pezzi pezzi(impronte);
    if (!pezzi.pronti()) {
        avvisa("Non riesco a calcolare le impronte SHA-256 dei due file: il sistema non le calcola.");
        return fallito();
    }
    long long base = 0;
    long long oltre = 0;  // a difference the format cannot express
    bool riuscito = true;
    while (riuscito) {
        unsigned char *a = pezzi.a(), *b = pezzi.b();
        const long long na = leggipieno(o.fd, a, PEZZO);
        const int erra = errno;
        const long long nb = na < 0 ? 0 : leggipieno(c.fd, b, PEZZO);
        if (na < 0 || nb < 0) {
            avvisa(std::string("Errore di lettura in ") + (na < 0 ? originale : corretto) + ": " +
                   perche(na < 0 ? erra : errno) + ".");
            riuscito = false;
            break;
        }
        const auto n = static_cast<std::size_t>(std::min(na, nb));
        if (std::memcmp(a, b, n) != 0) {
            riuscito = differenze(a, b, n, base, [&](long long posizione, unsigned char v) {
                if (posizione > MASSIMA) {
                    oltre = posizione;
                    return false;
                }
                return scrittore.coppia(posizione, v);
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
        pezzi.letti(static_cast<std::size_t>(na), static_cast<std::size_t>(nb));
        base += na;
    }
    if (riuscito && !scrittore.fine())
        riuscito = false;
    const std::string nelcodice =
        codice ? std::string("nel file del codice ") + codice : std::string("sullo standard output");
    if (!riuscito && scrittore.errore() != 0)
        avvisa("Errore di scrittura " + nelcodice + ": " + perche(scrittore.errore()) + ".");
    if (oltre != 0)
        avvisa("Differenza alla posizione " + std::to_string(oltre) +
               ": il codice di correzione scrive posizioni fino a 2147483647.");
    if (!riuscito) {
        pezzi.ferma();
        return fallito();
    }
    chiudiingressi();

    // The digest file, whole, then both on the disk and in place.
    std::string accanto;
    if (impronte) {
        Impronta io, ic;
        if (!pezzi.impronte(io, ic)) {
            avvisa("Non riesco a calcolare le impronte SHA-256 dei due file: il sistema non le calcola.");
            return fallito();
        }
        const std::string testo = testoimpronte(io, originale, ic, corretto);
        if (!apriprovvisorio(s))
            return fallito();
        if (const int err = scrivitutto(s.fd, testo.data(), testo.size()); err != 0) {
            s.errorediscrittura(err);
            return fallito();
        }
        // The name the old digest file steps aside to.
        if (s.esiste) {
            const int fd = provvisoriaccanto(s.vero, accanto);
            if (fd < 0) {
                noncreo(s, errno);
                return fallito();
            }
            sistema::chiudi(fd);
        }
    }
    for (Uscita *x : {&u, &s}) {
        if (x->fd < 0 || (x == &u && codice == nullptr))
            continue;
        if (const int err = x->chiudi(); err != 0) {
            x->errorediscrittura(err);
            if (!accanto.empty()) {
                sistema::cancella(accanto.c_str());
                sistema::lasciaprovvisorio(accanto);
            }
            return fallito();
        }
    }
    if (codice == nullptr) {
        if (!sistema::chiudi(u.fd)) {
            avvisa("Errore di scrittura sullo standard output: " + perche(errno) + ".");
            return ERRORE;
        }
    } else if (!u.provvisorio.empty()) {
        const Uscita *fallita = nullptr;
        if (const int err = mettialposto(u, impronte ? &s : nullptr, accanto, fallita); err != 0) {
            fallita->errorediscrittura(err);
            return ERRORE;
        }
    }

    // What to type instead goes where the code does not: standard error
    // when the code went to standard output by one of its other names.
    std::string detto;
    if (codice != nullptr)
        detto = "Codice di " + std::to_string(scrittore.coppie()) + " correzioni in " +
                std::to_string(scrittore.blocchi()) + (scrittore.blocchi() == 1 ? " blocco" : " blocchi") +
                " scritto in " + codice + ".\n";
    if (impronte)
        detto += "Impronte SHA-256 dei due file scritte in " + nomeimpronte + ".\n";
    else if (troppolungo)
        detto += "Impronte SHA-256 non scritte: il nome " + nomeimpronte + " sarebbe troppo lungo.\n";
    if (scrittore.coppie() == 0)
        detto += "Nessuna differenza: alla richiesta di quorvex basta premere Invio.\n";
    else if (scrittore.coppie() <= CORREZIONI_PER_BLOCCO)
        detto += "Da digitare alla richiesta di quorvex: " + scrittore.primariga() + "\n";
    const int dove = codice != nullptr && !u.sustdout ? sistema::STDOUT : sistema::STDERR;
    const int err = detto.empty() ? 0 : scrivitutto(dove, detto.data(), detto.size());
    if (err != 0 && dove == sistema::STDOUT) {
        avvisa("Errore di scrittura sullo standard output: " + perche(err) + ".");
        return ERRORE;
    }
    return RIUSCITO;
}

}  // namespace codice
