// elenca: the pairs of a code as quorvex will apply them, and every pair it
// never will, with the reason.
//
// The blocks come from the program's own code-file reader (or, for a typed
// code, from standard input by the typed entry's rules) and go through its
// own decoder, which says where each token was written.  The pairs each
// block applies are those the copy's own rule gives (dovuta and applicata,
// in codice.h), over the bytes after the last one applied up to the end of
// the file; every other pair is told why it never is: its position, a pair
// before it that held it up, the 31st of a block, or a block before that
// ran out of pairs before its 30th.  A typed code has no next block.
//
// The listing fits a terminal of 80 columns: one row a pair, its outcome
// last, and every reason or warning on a line of its own below it,
// indented.  What would hold the whole code back comes first, before the
// header: a file that an editor saved as UTF-16 or with UTF-8's mark.
// Before even that, when the digest file CODICE.sha256 is beside the code
// (impronta.h), whether FILE is the original the code was made for, the
// corrected file already, or neither: FILE is then read whole, and its
// digest made as it is read.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codice.h"
#include "comandi.h"
#include "impronta.h"
#include "sistema.h"

namespace codice {
namespace {

// A token as written, quoted, with the bytes that do not print escaped;
// cut short with "..." past `larghezza` characters.
std::string scritto(const unsigned char *testo, estremi t, std::size_t larghezza)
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

// The widest line the listing writes: an 80-column terminal shows it on
// one row, and none wraps where the last column is filled.
constexpr std::size_t LARGHEZZA = 79;
// Where the reasons and warnings of a pair begin.
const char RIENTRO[] = "        ";

// A note or a warning cut into lines at blanks, each continuation line
// indented as far as the first one's opening word (`rientro` columns).
std::string avvolgi(const std::string &testo, std::size_t rientro)
{
    std::string fuori, riga;
    std::size_t i = 0;
    while (i < testo.size()) {
        const std::size_t fine = std::min(testo.find(' ', i), testo.size());
        const std::string parola = testo.substr(i, fine - i);
        if (!riga.empty() && riga.size() + 1 + parola.size() > LARGHEZZA) {
            fuori += riga + "\n";
            riga = std::string(rientro, ' ');
        } else if (!riga.empty() && riga.find_first_not_of(' ') != std::string::npos) {
            riga += ' ';
        }
        riga += parola;
        i = fine + 1;
    }
    return fuori + riga + "\n";
}

// One character, quoted, as a person can read it: a byte that does not
// print as its code.
std::string carattere(unsigned char c)
{
    char s[8];
    if (c == '\'' || c == '\\')
        std::snprintf(s, sizeof s, "'\\%c'", c);
    else if (c >= 32 && c < 127)
        std::snprintf(s, sizeof s, "'%c'", c);
    else
        std::snprintf(s, sizeof s, "'\\x%02x'", c);
    return s;
}

// What in a pair's text is not what it seems: the digits are counted all
// the same, so the number read differs from the one a person reads.  One
// line each, indented; nothing when the pair reads as it looks.
std::string avvertenze(const unsigned char *testo, estremi posizione, estremi valore, int letto)
{
    std::string a;
    for (int i = posizione.da; i < posizione.a; ++i) {
        const unsigned char c = testo[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            a += std::string(RIENTRO) + "la posizione contiene caratteri che non sono cifre\n";
            break;
        }
    }
    const std::string scritto(reinterpret_cast<const char *>(testo) + valore.da,
                              static_cast<std::size_t>(valore.a - valore.da));
    if (scritto != std::to_string(letto))
        a += std::string(RIENTRO) + "il valore scritto si legge come " + std::to_string(letto) + "\n";
    return a;
}

// The start of the file as an editor may have saved it, which quorvex reads
// byte by byte all the same: UTF-8's mark, or UTF-16, with or without its
// mark (a 0 beside every character).  `b` holds the discarded character and
// the first bytes of the text.  Empty when the file is plain text.
std::string codificadeleditor(const unsigned char b[8])
{
    const auto utf16 = [&b](int zero) {
        for (int i = 0; i < 8; ++i)
            if ((b[i] == 0) != (i % 2 == zero))
                return false;
        return true;
    };
    std::string a;
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        a = "Attenzione: il file del codice comincia con EF BB BF, il segno che alcuni editor "
            "mettono all'inizio di un file UTF-8: quorvex ne salta il primo byte, come ogni primo "
            "carattere, e legge gli altri due come testo del codice. Salvalo senza quel segno "
            "(testo ANSI, o UTF-8 senza BOM).";
    else if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))
        a = std::string("Attenzione: il file del codice e' in UTF-16 (comincia con ") +
            (b[0] == 0xFF ? "FF FE" : "FE FF") +
            "): quorvex ne salta il primo byte e legge tutti gli altri come testo del codice, con "
            "un byte 0 accanto a ogni carattere. Salvalo come testo ANSI, o UTF-8 senza BOM.";
    else if (utf16(1) || utf16(0))
        a = "Attenzione: il file del codice sembra in UTF-16 (un byte 0 accanto a ogni "
            "carattere): quorvex legge anche quei byte come testo del codice. Salvalo come testo "
            "ANSI, o UTF-8 senza BOM.";
    return a.empty() ? a : avvolgi(a, 12);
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

    // Lines that come before everything else.
    void prima(const std::string &testo) { uscita_ += testo; }

    // What comes before the listing: the file's start as an editor saved
    // it, which holds back the whole code; else its first character, when
    // it is not the line feed the blocks begin with.
    void intestazione(int primo, const unsigned char *testo)
    {
        if (!digitato_ && primo >= 0) {
            const unsigned char b[8] = {static_cast<unsigned char>(primo), testo[0], testo[1], testo[2],
                                        testo[3], testo[4], testo[5], testo[6]};
            const std::string codifica = codificadeleditor(b);
            if (!codifica.empty()) {
                uscita_ += codifica;
                ingannevole_ = true;
            } else if (primo != '\n') {
                uscita_ += avvolgi("il primo carattere del blocco, " + carattere(b[0]) +
                                       ", e' saltato: il file comincia con un a capo",
                                   0);
            }
        }
        riga("blocco coppia %-12s %11s %-12s %4s%s esito\n", "pos. scritta", "decimale", "val. scritto",
             "dec.", f_.nome ? " nel file" : "");
    }

    // The block now in stringa, not yet decoded.  False on a read error of
    // the file.
    bool blocco(int numero)
    {
        unsigned char testo[LUNGHEZZA_BLOCCO];
        std::memcpy(testo, stringa, sizeof testo);
        const int n = decodifica();
        estremi posizioni[VOCI_TABELLA], valori[VOCI_TABELLA];
        dovescritti(n, posizioni, valori);
        if (n == 0)
            riga("%6d      -  nessuna coppia\n", numero);
        // The entries the copy applies, as it meets them: up to the first
        // that never comes, or to the 30th.
        int applicate = 0;
        primacorrezione();
        const long long fino = f_.nome != nullptr ? f_.dimensione : INT_MAX;
        if (fermo_ == Fermo::no)
            for (const correzione *c; (c = dovuta(ultima_, fino)) != nullptr;) {
                ultima_ = c->posizione;
                ++applicate;
                if (applicata())
                    break;
            }
        for (int j = 0; j < n && j < VOCI_TABELLA; ++j) {
            const correzione c = errore[j];
            const bool nellacopia = j < applicate;
            std::string dettagli = nellacopia ? "" : motivo(numero, j, c.posizione);
            ++lette_;
            if (nellacopia)
                ++applicate_;
            else
                ++mai_;
            std::string nelfile;
            if (f_.nome != nullptr) {
                nelfile = "-";
                if (c.posizione >= 1 && c.posizione <= f_.dimensione) {
                    unsigned char b = 0;
                    if (const long long r = sistema::leggidove(f_.fd, &b, 1, c.posizione - 1); r != 1) {
                        // Nothing there, where its size said there was.
                        avvisa(std::string("Errore di lettura in ") + f_.nome + ": " +
                               (r == 0 ? std::string("finisce prima della dimensione che aveva")
                                       : perche(errno)) + ".");
                        return false;
                    }
                    nelfile = std::to_string(b);
                    if (nellacopia && b == c.valore) {
                        ++senzaeffetto_;
                        dettagli += std::string(RIENTRO) + "non cambia nulla\n";
                    }
                }
                nelfile = std::string(9 - std::min<std::size_t>(9, nelfile.size()), ' ') + nelfile;
            }
            const std::string diverso = avvertenze(testo, posizioni[j], valori[j], c.valore);
            if (!diverso.empty())
                ++diversi_;
            riga("%6d %6d %-12s %11d %-12s %4d%s %s\n", numero, j + 1, scritto(testo, posizioni[j], 12).c_str(),
                 c.posizione, scritto(testo, valori[j], 12).c_str(), c.valore, nelfile.c_str(),
                 nellacopia ? "applicata" : "mai applicata");
            uscita_ += dettagli + diverso;
        }
        if (n > VOCI_TABELLA) {
            lette_ += n - VOCI_TABELLA;
            mai_ += n - VOCI_TABELLA;
            char coppie[24];
            if (n > VOCI_TABELLA + 1)
                std::snprintf(coppie, sizeof coppie, "%d-%d", VOCI_TABELLA + 1, n);
            else
                std::snprintf(coppie, sizeof coppie, "%d", n);
            riga("%6d %6s %*s mai applicate\n", numero, coppie, f_.nome ? 51 : 42, "");
            riga("%soltre la trentunesima: la tabella non le decodifica\n", RIENTRO);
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

    // Notes, the summary, and the exit status.
    // The summary's first lines keep one form, which the web page reads:
    // with FILE the count of pairs that change nothing goes on a line of its
    // own, and what that may mean on one below it, so that each fits 80
    // columns whatever the counts; the pairs that read otherwise than they
    // look are counted below them.
    int fine()
    {
        if (pieno_ && !digitato_)
            uscita_ += avvolgi("Nota: il blocco " + std::to_string(ultimob_) +
                                   " applica 30 coppie e il file del codice finisce li': quorvex "
                                   "chiede un blocco oltre la fine (vuoto); un blocco vuoto in fondo lo evita.",
                               6);
        riga("Coppie lette: %lld; saranno applicate: %lld; mai applicate: %lld", lette_, applicate_,
             mai_);
        if (f_.nome != nullptr) {
            riga(";\napplicate senza effetto: %lld", senzaeffetto_);
            if (senzaeffetto_ > 0 && senzaeffetto_ == applicate_)
                riga("\n%s(il file e' gia' corretto, o non e' quello giusto)", RIENTRO);
        }
        riga(".\n");
        if (diversi_ > 0)
            riga("Coppie che si leggono diversamente da come sono scritte: %lld.\n", diversi_);
        if (!svuota())
            return ERRORE;
        return mai_ > 0 || diversi_ > 0 || ingannevole_ ? MAI_APPLICATE : RIUSCITO;
    }

    bool svuota()
    {
        const int err = scrivitutto(sistema::STDOUT, uscita_.data(), uscita_.size());
        uscita_.clear();
        if (err != 0)
            avvisa("Errore di scrittura sullo standard output: " + perche(err) + ".");
        return err == 0;
    }

    bool troppo() const { return uscita_.size() >= 65536; }

private:
    enum class Fermo { no, coppia, blocco };

    // Why the entry j of block `numero`, which the copy never applies, never
    // is: a line each, indented.
    std::string motivo(int numero, int j, int posizione)
    {
        const std::string r = RIENTRO;
        if (j == CORREZIONI_PER_BLOCCO)
            return r + (digitato_ ? "trentunesima coppia (il codice digitato si ferma alla trentesima)\n"
                                  : "trentunesima coppia del blocco: alla trentesima si passa al seguente\n");
        if (fermo_ == Fermo::coppia)
            return r + "bloccata dalla coppia " + std::to_string(fermoc_) + " del blocco " +
                   std::to_string(fermob_) + "\n";
        if (fermo_ == Fermo::blocco)
            return r + "il blocco " + std::to_string(fermob_) + " finisce dopo " + std::to_string(fermoc_) +
                   (fermoc_ == 1 ? " coppia\n" : " coppie\n") + r + "quorvex non legge i blocchi seguenti\n";
        std::string perche;
        if (posizione == 0)
            perche = "posizione 0";
        else if (posizione < 0)
            perche = "posizione negativa (il numero scritto supera 2147483647)";
        else if (posizione <= ultima_)
            perche = "posizione non maggiore della precedente (" + std::to_string(ultima_) + ")";
        else
            perche = "oltre la fine del file (" + std::to_string(f_.dimensione) + " byte)";
        fermo_ = Fermo::coppia;
        fermob_ = numero;
        fermoc_ = j + 1;
        return r + perche + "\n" + r + "ferma le coppie seguenti\n";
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
    long long diversi_ = 0;     // pairs that read otherwise than they look
    bool ingannevole_ = false;  // the file as an editor saved it misleads
};

// The typed entry's rules: bytes up to a line feed, a carriage return or
// the end; those past the room of one block are dropped; the rest of the
// buffer is the end of the text.
void leggidigitato()
{
    // quorvex's own prompt: nothing has gone wrong.
    if (sistema::terminale(sistema::STDIN)) {
        const char richiesta[] = "Inserire il codice di correzione:\n";
        scrivitutto(sistema::STDERR, richiesta, sizeof richiesta - 1);
    }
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
    const int fd = sistema::apri(nome, sistema::LETTURA_SUBITO);
    if (fd < 0)
        return perche(errno);
    sistema::chiudi(fd);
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

// The digest file beside the code: 1 when it is there and read, 0 when
// there is none, -1 on an error, said.
int leggifileimpronte(const std::string &nome, Impronte &impronte)
{
    const int fd = sistema::apri(nome.c_str(), sistema::LETTURA_SUBITO);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return 0;
    const auto nonsilegge = [&nome](const std::string &perche) {
        avvisa("Non riesco a leggere il file delle impronte " + nome + ": " + perche + ".");
        return -1;
    };
    if (fd < 0)
        return nonsilegge(perche(errno));
    sistema::Scheda st;
    if (!sistema::schedadi(fd, st) || !st.ordinario) {
        const int err = errno;
        sistema::chiudi(fd);
        return nonsilegge(st.cartella ? perche(EISDIR) : st.ordinario ? perche(err) : "non e' un file ordinario");
    }
    std::string testo(IMPRONTE_AL_PIU + 1, '\0');
    const long long n = leggipieno(fd, testo.data(), testo.size());
    const int err = errno;
    sistema::chiudi(fd);
    if (n < 0)
        return nonsilegge(perche(err));
    testo.resize(static_cast<std::size_t>(n));
    std::string sbagliato = "e' troppo grande";
    if (testo.size() > IMPRONTE_AL_PIU || !leggiimpronte(testo, impronte, sbagliato)) {
        avvisa("Il file delle impronte " + nome + " non e' nel formato di sha256sum: " + sbagliato + ".");
        return -1;
    }
    return 1;
}

// FILE's digest, FILE read whole from its start: false on an error, said.
bool improntadi(const Bersaglio &f, Impronta &impronta)
{
    Calcolo calcolo;
    if (!calcolo.pronto()) {
        avvisa(std::string("Non riesco a calcolare l'impronta SHA-256 di ") + f.nome + ": il sistema non la calcola.");
        return false;
    }
    constexpr std::size_t PEZZO = std::size_t{1} << 20;
    std::vector<unsigned char> memoria;
    unsigned char *b = allineati(memoria, PEZZO);
    long long letti = 0;
    for (long long n; (n = leggipieno(f.fd, b, PEZZO)) != 0; letti += n) {
        if (n < 0) {
            avvisa(std::string("Errore di lettura in ") + f.nome + ": " + perche(errno) + ".");
            return false;
        }
        calcolo.aggiungi(b, static_cast<std::size_t>(n));
    }
    if (letti < f.dimensione) {
        avvisa(std::string("Errore di lettura in ") + f.nome + ": finisce prima della dimensione che aveva.");
        return false;
    }
    if (!calcolo.fine(impronta)) {
        avvisa(std::string("Non riesco a calcolare l'impronta SHA-256 di ") + f.nome + ": il sistema non la calcola.");
        return false;
    }
    return true;
}

}  // namespace

int elenca(const char *nomecodice, const char *nomefile)
{
    // The list goes to standard output, which must be neither the code nor
    // FILE: closed, it would be taken by one of them when it is opened.
    if (!sistema::aperto(sistema::STDOUT)) {
        avvisa("Errore di scrittura sullo standard output: " + perche(errno) + ".");
        return ERRORE;
    }
    Bersaglio f;
    if (nomefile != nullptr) {
        f.nome = nomefile;
        sistema::Scheda st;
        // Looked at before it is opened: opening a FIFO would wait for a
        // writer, and quorvex refuses it anyway.
        if (sistema::scheda(nomefile, st) && !st.ordinario) {
            avvisa(std::string(nomefile) +
                   " non e' un file ordinario: quorvex non lo accetterebbe come ingresso.");
            return ERRORE;
        }
        f.fd = sistema::apri(nomefile, sistema::LETTURA);
        if (f.fd < 0) {
            avvisa(std::string("Non riesco ad aprire ") + nomefile + ": " + perche(errno) + ".");
            return ERRORE;
        }
        if (!sistema::schedadi(f.fd, st) || !st.ordinario) {
            avvisa(std::string(nomefile) +
                   " non e' un file ordinario: quorvex non lo accetterebbe come ingresso.");
            sistema::chiudi(f.fd);
            return ERRORE;
        }
        f.dimensione = st.dimensione;
        sistema::Scheda sopra;
        if (sistema::schedadi(sistema::STDOUT, sopra) && sistema::stessofile(sopra, st)) {
            avvisa(std::string("Lo standard output coincide con ") + nomefile + ": non lo tocco.");
            sistema::chiudi(f.fd);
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
            sistema::chiudi(f.fd);
        return ERRORE;
    }
    // The list would be read back as more code; a terminal that is both
    // only shows it.
    if (!digitato && !sistema::terminale(sistema::STDOUT) && stessoflussodelcodice(sistema::STDOUT)) {
        avvisa(std::string("Lo standard output coincide con ") + nomecodice + ": non lo tocco.");
        chiudicodice();
        if (f.fd >= 0)
            sistema::chiudi(f.fd);
        return ERRORE;
    }

    Elenco e(f, digitato);
    // What the digests beside the code say of FILE, first of all.
    bool nonoriginale = false;
    if (f.nome != nullptr && !digitato) {
        const std::string nome = nomecodice + std::string(SUFFISSO_IMPRONTE);
        Impronte attese;
        Impronta trovata;
        const int c = leggifileimpronte(nome, attese);
        if (c < 0 || (c > 0 && !improntadi(f, trovata))) {
            chiudicodice();
            sistema::chiudi(f.fd);
            return ERRORE;
        }
        const std::string secondo = "Secondo " + nome + ", " + f.nome;
        if (c > 0 && trovata == attese.originale) {
            e.prima(avvolgi(secondo + " e' l'originale del codice.", 0));
        } else if (c > 0) {
            nonoriginale = true;
            e.prima(avvolgi(secondo + (trovata == attese.corretto
                                           ? " e' gia' il file corretto: il codice non gli serve."
                                           : " non e' ne' l'originale del codice ne' il file corretto."),
                            0));
        }
    }
    e.intestazione(digitato ? -1 : primocarattere(), stringa);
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
        sistema::chiudi(f.fd);
    const int stato = riuscito ? e.fine() : ERRORE;
    return nonoriginale && stato != ERRORE ? NON_ORIGINALE : stato;
}

}  // namespace codice
