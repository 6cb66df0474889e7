// elenca: the pairs of a code as quorvex will apply them, and every pair it
// never will, with the reason.
//
// The blocks come from the program's own code-file reader (or, for a typed
// code, from standard input by the typed entry's rules) and go through its
// own decoder.  The walk then follows the copy loop: only the entry at
// errattuale is compared, by equality, with each byte count, so an entry
// applies only if its position lies past the last one applied (and within
// the file); otherwise it holds up every entry after it, in its block and
// in all later ones.  The next block is read right after the 30th
// correction of a block, so a 31st pair is never applied, and a block that
// runs out of pairs before its 30th holds up all the blocks after it.  A
// typed code has no next block.

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codice.h"
#include "comandi.h"

namespace codice {
namespace {

// Where a token lay in the block: bytes [da, a).
struct Tratto {
    int da = 0;
    int a = 0;
};

// Reads the token boundaries back off the decoded buffer.  The decoder
// leaves a separator wherever a token ended (a '-', or a '.' in a value),
// and a value also ends at an end marker (a '/' in it, or the end of the
// text): the same stops at which it summed the digits.
void tratti(int n, Tratto posizioni[], Tratto valori[])
{
    int q = 0;
    for (int j = 0; j < n && j < VOCI_TABELLA; ++j) {
        for (Tratto *t : {&posizioni[j], &valori[j]}) {
            const bool valore = t == &valori[j];
            int k = std::min(q, static_cast<int>(LUNGHEZZA_BLOCCO));
            t->da = k;
            while (k < LUNGHEZZA_BLOCCO && stringa[k] != SEPARATORE &&
                   !(valore && stringa[k] == FINE_TESTO))
                ++k;
            t->a = k;
            q = k + 1;
        }
    }
}

// A token as written, quoted, with the bytes that do not print escaped;
// cut short with "..." past `larghezza` characters.
std::string scritto(const unsigned char *testo, Tratto t, std::size_t larghezza)
{
    std::string s = "\"";
    for (int i = t.da; i < t.a; ++i) {
        const unsigned char c = testo[i];
        std::string pezzo;
        if (c == '\n')
            pezzo = "\\n";
        else if (c == '"' || c == '\\')
            pezzo = std::string("\\") + static_cast<char>(c);
        else if (c >= 32 && c < 127)
            pezzo = std::string(1, static_cast<char>(c));
        else {
            char x[8];
            std::snprintf(x, sizeof x, "\\x%02x", c);
            pezzo = x;
        }
        if (s.size() + pezzo.size() + 1 > larghezza - 3) {
            s += "\"...";
            return s;
        }
        s += pezzo;
    }
    return s + "\"";
}

// What in a pair's text is not what it seems: the digits are counted all
// the same, so the number read differs from the one a person reads.
std::string avvertenze(const unsigned char *testo, Tratto posizione, Tratto valore, int letto)
{
    std::string a;
    for (int i = posizione.da; i < posizione.a; ++i) {
        const unsigned char c = testo[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            a += "; la posizione contiene caratteri che non sono cifre";
            break;
        }
    }
    const std::string scritto(reinterpret_cast<const char *>(testo) + valore.da,
                              static_cast<std::size_t>(valore.a - valore.da));
    if (scritto != std::to_string(letto))
        a += "; il valore scritto si legge come " + std::to_string(letto);
    return a;
}

// The file the code is meant for, when one is named.
struct Bersaglio {
    const char *nome = nullptr;
    int fd = -1;
    long long dimensione = 0;
};

class Elenco {
public:
    Elenco(const Bersaglio &f, bool digitato) : f_(f), digitato_(digitato) {}

    void intestazione()
    {
        riga("blocco coppia  %-18s %10s  %-14s %5s%s  esito\n", "posizione scritta", "decimale",
             "valore scritto", "dec.", f_.nome ? "  nel file" : "");
    }

    // The block now in stringa, not yet decoded.  False on a read error of
    // the file.
    bool blocco(int numero)
    {
        unsigned char testo[LUNGHEZZA_BLOCCO];
        std::memcpy(testo, stringa, sizeof testo);
        const int n = decodifica();
        Tratto posizioni[VOCI_TABELLA], valori[VOCI_TABELLA];
        tratti(n, posizioni, valori);
        if (n == 0)
            riga("%6d      -  nessuna coppia\n", numero);
        int applicate = 0;
        for (int j = 0; j < n && j < VOCI_TABELLA; ++j) {
            const correzione c = errore[j];
            std::string esito = motivo(numero, j, c.posizione);
            const bool applicata = esito.empty();
            ++lette_;
            if (applicata) {
                ++applicate;
                ++applicate_;
                ultima_ = c.posizione;
                esito = "applicata";
            } else {
                ++mai_;
            }
            std::string nelfile;
            if (f_.nome != nullptr) {
                nelfile = "-";
                if (c.posizione >= 1 && c.posizione <= f_.dimensione) {
                    unsigned char b = 0;
                    if (const ssize_t r = pread(f_.fd, &b, 1, c.posizione - 1); r != 1) {
                        // Nothing there, where its size said there was.
                        avvisa(std::string("Errore di lettura in ") + f_.nome + ": " +
                               (r == 0 ? std::string("finisce prima della dimensione che aveva")
                                       : perche(errno)) + ".");
                        return false;
                    }
                    nelfile = std::to_string(b);
                    if (applicata && b == c.valore) {
                        ++senzaeffetto_;
                        esito += ", non cambia nulla";
                    }
                }
                nelfile = std::string(10 - std::min<std::size_t>(10, nelfile.size()), ' ') + nelfile;
            }
            esito += avvertenze(testo, posizioni[j], valori[j], c.valore);
            riga("%6d %6d  %-18s %10d  %-14s %5d%s  %s\n", numero, j + 1,
                 scritto(testo, posizioni[j], 18).c_str(), c.posizione,
                 scritto(testo, valori[j], 14).c_str(), c.valore, nelfile.c_str(), esito.c_str());
        }
        if (n > VOCI_TABELLA) {
            lette_ += n - VOCI_TABELLA;
            mai_ += n - VOCI_TABELLA;
            riga("%6d  %d-%d  mai applicate: oltre la trentunesima, la tabella non le decodifica\n",
                 numero, VOCI_TABELLA + 1, n);
        }
        // Past its last pair a block's next entry is position 0, which never
        // comes: nothing after it is read.
        if (fermo_ == Fermo::no && applicate < CORREZIONI_PER_BLOCCO) {
            fermo_ = Fermo::blocco;
            fermob_ = numero;
            fermoc_ = applicate;
        }
        pieno_ = fermo_ == Fermo::no;
        ultimob_ = numero;
        return true;
    }

    // Notes, the summary line, and the exit status.
    int fine()
    {
        if (pieno_ && !digitato_)
            riga("Nota: il blocco %d applica 30 coppie e il file del codice finisce li': quorvex "
                 "chiede un blocco oltre la fine (vuoto); un blocco vuoto in fondo lo evita.\n",
                 ultimob_);
        riga("Coppie lette: %lld; saranno applicate: %lld; mai applicate: %lld", lette_, applicate_,
             mai_);
        if (f_.nome != nullptr) {
            riga("; applicate senza effetto: %lld", senzaeffetto_);
            if (senzaeffetto_ > 0 && senzaeffetto_ == applicate_)
                riga(" (il file e' gia' corretto, o non e' quello giusto)");
        }
        riga(".\n");
        if (!svuota())
            return ERRORE;
        return mai_ > 0 ? MAI_APPLICATE : RIUSCITO;
    }

    bool svuota()
    {
        const int err = scrivitutto(STDOUT_FILENO, uscita_.data(), uscita_.size());
        uscita_.clear();
        if (err != 0)
            avvisa("Errore di scrittura sullo standard output: " + perche(err) + ".");
        return err == 0;
    }

    bool troppo() const { return uscita_.size() >= 65536; }

private:
    enum class Fermo { no, coppia, blocco };

    // Why the entry j of block `numero` will never be applied, or nothing
    // when it will be.
    std::string motivo(int numero, int j, int posizione)
    {
        if (j == CORREZIONI_PER_BLOCCO)
            return digitato_ ? "mai applicata: trentunesima coppia (il codice digitato si ferma "
                               "alla trentesima)"
                             : "mai applicata: trentunesima coppia del blocco (alla trentesima "
                               "si passa al blocco seguente)";
        if (fermo_ == Fermo::coppia)
            return "mai applicata: ferma dietro la coppia " + std::to_string(fermoc_) +
                   " del blocco " + std::to_string(fermob_);
        if (fermo_ == Fermo::blocco)
            return "mai applicata: il blocco " + std::to_string(fermob_) + " finisce dopo " +
                   std::to_string(fermoc_) + (fermoc_ == 1 ? " coppia" : " coppie") +
                   ", quorvex non legge i blocchi seguenti";
        std::string perche;
        if (posizione == 0)
            perche = "posizione 0";
        else if (posizione < 0)
            perche = "posizione negativa (il numero scritto supera 2147483647)";
        else if (posizione <= ultima_)
            perche = "posizione non maggiore della precedente (" + std::to_string(ultima_) + ")";
        else if (f_.nome != nullptr && posizione > f_.dimensione)
            perche = "oltre la fine del file (" + std::to_string(f_.dimensione) + " byte)";
        else
            return "";
        fermo_ = Fermo::coppia;
        fermob_ = numero;
        fermoc_ = j + 1;
        return "mai applicata: " + perche + "; ferma le coppie seguenti";
    }

    [[gnu::format(printf, 2, 3)]] void riga(const char *formato, ...)
    {
        char b[512];
        std::va_list argomenti;
        va_start(argomenti, formato);
        const int n = std::vsnprintf(b, sizeof b, formato, argomenti);
        va_end(argomenti);
        uscita_.append(b, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof b) - 1)));
    }

    const Bersaglio &f_;
    const bool digitato_;
    std::string uscita_;
    long long ultima_ = 0;  // position of the last correction applied
    Fermo fermo_ = Fermo::no;
    int fermob_ = 0;
    int fermoc_ = 0;
    bool pieno_ = false;
    int ultimob_ = 0;
    long long lette_ = 0;
    long long applicate_ = 0;
    long long mai_ = 0;
    long long senzaeffetto_ = 0;
};

// The typed entry's rules: bytes up to a line feed, a carriage return or
// the end; those past the room of one block are dropped; the rest of the
// buffer is the end of the text.
void leggidigitato()
{
    if (isatty(STDIN_FILENO))
        avvisa("Inserire il codice di correzione:");
    std::memset(stringa, FINE_TESTO, sizeof stringa);
    int i = 0;
    for (int c; (c = std::getchar()) != EOF && c != '\n' && c != '\r';)
        if (i < LUNGHEZZA_BLOCCO - 1)
            stringa[i++] = static_cast<unsigned char>(c);
}

// The reason a code file cannot be read, asked of the system again: the
// reader only says that it could not.
std::string perchenonsilegge(const char *nome)
{
    const int fd = open(nome, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return perche(errno);
    close(fd);
    return perche(EISDIR);
}

// Right after the reader found it could not read: nothing has been asked
// of the system since, so errno still holds the cause, unless the file
// simply ended before its size.
std::string erroredelcodice(const char *nome)
{
    return std::string("Errore di lettura nel file del codice ") + nome + ": " +
           (codicetagliato() ? std::string("e' stato accorciato mentre lo leggevo") : perche(errno)) + ".";
}

}  // namespace

int elenca(const char *nomecodice, const char *nomefile)
{
    // The list goes to standard output, which must be neither the code nor
    // FILE: closed, it would be taken by one of them when it is opened.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        avvisa("Errore di scrittura sullo standard output: " + perche(errno) + ".");
        return ERRORE;
    }
    Bersaglio f;
    if (nomefile != nullptr) {
        f.nome = nomefile;
        struct stat st {};
        // Looked at before it is opened: opening a FIFO would wait for a
        // writer, and quorvex refuses it anyway.
        if (stat(nomefile, &st) == 0 && !S_ISREG(st.st_mode)) {
            avvisa(std::string(nomefile) +
                   " non e' un file ordinario: quorvex non lo accetterebbe come ingresso.");
            return ERRORE;
        }
        f.fd = open(nomefile, O_RDONLY | O_CLOEXEC);
        if (f.fd < 0) {
            avvisa(std::string("Non riesco ad aprire ") + nomefile + ": " + perche(errno) + ".");
            return ERRORE;
        }
        if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            avvisa(std::string(nomefile) +
                   " non e' un file ordinario: quorvex non lo accetterebbe come ingresso.");
            close(f.fd);
            return ERRORE;
        }
        f.dimensione = st.st_size;
        struct stat sopra {};
        if (fstat(STDOUT_FILENO, &sopra) == 0 && sopra.st_dev == st.st_dev && sopra.st_ino == st.st_ino) {
            avvisa(std::string("Lo standard output coincide con ") + nomefile + ": non lo tocco.");
            close(f.fd);
            return ERRORE;
        }
    }
    const bool digitato = std::strcmp(nomecodice, "-") == 0;
    if (digitato) {
        leggidigitato();
    } else if (const int aperto = apricodice(nomecodice); aperto != 0) {
        if (aperto == 2)
            avvisa(erroredelcodice(nomecodice));
        else
            avvisa(std::string("Non riesco a leggere il file del codice ") + nomecodice + ": " +
                   perchenonsilegge(nomecodice) + ".");
        if (f.fd >= 0)
            close(f.fd);
        return ERRORE;
    }
    // The list would be read back as more code; a terminal that is both
    // only shows it.
    if (!digitato && !isatty(STDOUT_FILENO) && stessoflussodelcodice(STDOUT_FILENO)) {
        avvisa(std::string("Lo standard output coincide con ") + nomecodice + ": non lo tocco.");
        chiudicodice();
        if (f.fd >= 0)
            close(f.fd);
        return ERRORE;
    }

    Elenco e(f, digitato);
    e.intestazione();
    bool riuscito = e.blocco(1);
    // A typed code is one block; a file ends where a block finds nothing of it.
    for (int numero = 2; riuscito && !digitato; ++numero) {
        if (leggiblocco() == 0 || letturafallita())
            break;
        riuscito = e.blocco(numero);
        if (riuscito && e.troppo())
            riuscito = e.svuota();
    }
    // A read that failed is no end of the code: what was listed stays, and
    // the list is not the code's.
    if (riuscito && !digitato && letturafallita()) {
        const std::string messaggio = erroredelcodice(nomecodice);
        e.svuota();
        avvisa(messaggio);
        riuscito = false;
    }
    if (!digitato)
        chiudicodice();
    if (f.fd >= 0)
        close(f.fd);
    return riuscito ? e.fine() : ERRORE;
}

}  // namespace codice
