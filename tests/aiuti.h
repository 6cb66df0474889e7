// Shared pieces of the tests: scratch folders, files, the run in-process,
// and a plain byte-at-a-time model of the copy to compare against.
#ifndef QUORVEX_TEST_AIUTI_H
#define QUORVEX_TEST_AIUTI_H

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace aiuti {

// A fresh folder, removed with everything in it at the end of the test.
class Cartella {
public:
    Cartella();
    ~Cartella();
    Cartella(const Cartella &) = delete;
    Cartella &operator=(const Cartella &) = delete;
    std::string operator/(const std::string &nome) const { return (percorso_ / nome).string(); }

private:
    std::filesystem::path percorso_;
};

void scrivi(const std::string &nome, const std::string &contenuto);
std::string leggi(const std::string &nome);
std::string casuali(std::size_t n, std::mt19937 &rng);

// A position as a code writes it: base 62, 0-9 a-z A-Z, highest digit first;
// and back, -1 for a text that holds another character.
std::string base62(long long n);
long long dabase62(const std::string &cifre);

// Corrections as a code gives them: a 1-based position and a value.
using Coppie = std::vector<std::pair<long long, int>>;

// How a code file is laid out: 30 pairs a block, each block 360 bytes but
// the last, which ends with its last pair unless told otherwise.
struct FormaCodice {
    char primo = '\n';            // each block's first byte, which the reader skips
    bool ultimo_pieno = false;    // the last block filled with blanks to 360 too
    bool blocco_finale = false;   // after a last block of 30 pairs (or none), one with none
};

// The code file of these pairs, in that order.
std::string filecodice(const Coppie &coppie, const FormaCodice &forma = {});

// What one run of the program gave.
struct Esito {
    int stato = -1;
    std::string uscita;   // standard output
    std::string errori;   // standard error
};

// Keys that wait from the n-th keyboard poll of the copy on.
struct TastiDopo {
    long sondaggio = 0;
    std::vector<int> tasti;
};

// The run in-process on a fresh machine: argv[0] is added; keys are what
// getch delivers, then Enter for ever; the clock is a fake one when given.
Esito esegui(const std::vector<std::string> &argomenti, const std::vector<int> &tasti = {},
             const TastiDopo &dopo = {}, std::function<long long()> orologio = {});

// Keys for a typed text, closed by Enter.
std::vector<int> digita(const std::string &testo);

// The page as a person sees it: row texts, and the attribute of a cell.
std::string riga(int r);
int attributo(int riga, int colonna);

// The byte-at-a-time copy, written from the description of the run: the
// blocks are the code texts, each already laid out as the 360 bytes that
// go into the buffer (for a typed code, a single block; `dafile` tells
// whether further blocks come from a file or there are none).
struct Modello {
    std::string uscita;
    long long corretti = 0;
};
Modello modello(const std::string &ingresso, const std::vector<std::string> &blocchi, bool dafile);

// The 360-byte buffer a typed text gives.
std::string bloccodigitato(const std::string &testo);

// A row of the page as text starting at column 3, blanks to its end.
std::string al_margine(const std::string &testo);

// A failure of the run in-process, as the user sees it: exit status 1,
// the message on row 9 and on standard error, never the success text; a
// failure to make or write the output also gives the cause the system
// gave, on a row of its own below the message and after it on standard
// error.
void atteso_fallimento(const Esito &e, const std::string &messaggio, const std::string &caso,
                       const std::string &causa = "");

// A small tmpfs of its own, mounted on a fresh folder (read-only when
// asked) and unmounted at the end.  Mounting needs root: pronto() is false
// where it is not allowed, and the test then skips.
class Montato {
public:
    Montato(long long kib, bool sola_lettura = false);
    ~Montato();
    Montato(const Montato &) = delete;
    Montato &operator=(const Montato &) = delete;
    bool pronto() const { return pronto_; }
    std::string operator/(const std::string &nome) const { return cartella_ / nome; }

private:
    Cartella cartella_;
    std::string punto_;
    bool pronto_ = false;
};

// The ways the copy may take (pc::emul::vie_di_copia) for the life of
// this object; all of them again after it.
class Vie {
public:
    explicit Vie(unsigned vie);
    ~Vie();
    Vie(const Vie &) = delete;
    Vie &operator=(const Vie &) = delete;
};

// Each way the copy can move the bytes, alone, named: a copy must give the
// same result whichever it takes.
struct ModoDiCopia {
    const char *nome;
    unsigned vie;
};
extern const std::vector<ModoDiCopia> modi_di_copia;

}  // namespace aiuti

#endif
