// What quorvex-codice asks of the system, by names of its own.  On POSIX
// systems (Linux, and the web page's Emscripten) sistema_posix.cpp gives
// each the system's own call; on Windows src/pc/windows/sistema_codice.cpp
// makes them of Win32 and the C runtime.  Names are UTF-8.  A call that
// fails leaves its cause in errno, in POSIX's codes.
#ifndef QUORVEX_CODICE_SISTEMA_H
#define QUORVEX_CODICE_SISTEMA_H

#include <cstddef>
#include <string>

namespace codice::sistema {

// First of all: the command line as the command reads it, and the
// standard streams as they are to be (on Windows: the arguments from the
// UTF-16 command line, the streams binary, Ctrl-C and a closed console
// turned into the signals the watch below looks for).
void avvia(int &argc, char **&argv);

inline constexpr int STDIN = 0, STDOUT = 1, STDERR = 2;

// ---- Descriptors -----------------------------------------------------------

// None is inherited by another program.  LETTURA_SUBITO does not wait for a
// FIFO's writer; RISCRITTURA empties the file first.
enum Modo { LETTURA, LETTURA_SUBITO, SCRITTURA, RISCRITTURA };

int apri(const char *nome, Modo modo);  // a descriptor, or -1
bool chiudi(int fd);
bool aperto(int fd);     // open at all
bool terminale(int fd);  // a terminal, or a console

// The bytes moved (0 at the end of a read), or -1.  leggidove reads at a
// position and leaves the descriptor's own where it was.
long long leggi(int fd, void *buf, std::size_t n);
long long leggidove(int fd, void *buf, std::size_t n, long long posizione);
long long scrivi(int fd, const void *buf, std::size_t n);

bool sincronizza(int fd);  // what was written is on the disk
bool proprietario(int fd, unsigned uid, unsigned gid);
bool permessi(int fd, unsigned modo);  // POSIX's 12 bits of a mode
unsigned maschera();                   // the bits a new file does not get

// ---- Files by name -------------------------------------------------------

// What a file is.
struct Scheda {
    bool ordinario = false;
    bool cartella = false;
    bool collegamento = false;  // a symbolic link (schedadelnome only)
    long long dimensione = 0;
    unsigned permessi = 0;      // POSIX's 12 bits of the mode
    unsigned proprietario = 0;
    unsigned gruppo = 0;
    // Which file it is, for stessofile: the system's numbers for it, and
    // how to reach it again where they do not settle it.
    unsigned long long dispositivo = 0;
    unsigned long long indice = 0;
    int fd = -1;
    std::string nome;
};

bool scheda(const char *nome, Scheda &s);         // the file a name leads to
bool schedadi(int fd, Scheda &s);                 // the file open on fd
bool schedadelnome(const char *nome, Scheda &s);  // a link is itself

// One file, whatever names or descriptors the two were looked at by.
bool stessofile(const Scheda &a, const Scheda &b);

bool scrivibile(const char *nome);  // the file may be written
long long leggicollegamento(const char *nome, char *buf, std::size_t n);  // bytes, or -1
bool nomevero(const char *nome, std::string &vero);  // every link followed, whole
bool rinomina(const char *vecchio, const char *nuovo);  // one in place of the other, in one step
bool cancella(const char *nome);

// Where the folder in a name ends: its last separator, or npos.
std::string::size_type finecartella(const std::string &nome);

// The longest name the folder takes, -1 when the system cannot say; and
// the longest there is where it cannot.
long nomemassimo(const char *cartella);
inline constexpr long NOME_PIU_LUNGO = 255;

// ---- The temporary files ------------------------------------------------

// A new file of its own by the template, whose trailing XXXXXX become what
// makes it so: a descriptor, or -1.  From then on a signal that would end
// the command takes the file away first, and ends the command as it would
// have; a signal told to be ignored stays ignored.  No signal comes
// between the file's making and its watch.  Up to PROVVISORI files are
// watched at once.
int provvisorio(std::string &modello);
inline constexpr int PROVVISORI = 4;

// That temporary file is gone (put in place, or removed): nothing left for
// a signal to take away.  Without a name, none of them is.
void lasciaprovvisorio(const std::string &nome);
void lasciaprovvisorio();

// From trattienisegnali to lasciasegnali a signal that would end the
// command waits: what is done in between (the renames that put a code
// and its digests in place) is done whole before the watch can act.
void trattienisegnali();
void lasciasegnali();

}  // namespace codice::sistema

#endif
