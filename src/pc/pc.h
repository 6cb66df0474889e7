// The machine as the program sees it: BIOS video, the DOS keyboard, the
// DOS directory search, DOS file handles, a clock.  The screen, code and
// run folders include this header and nothing else, so the same sources
// build wherever these few calls can be provided.
#ifndef QUORVEX_PC_H
#define QUORVEX_PC_H

// ---- BIOS services through a software interrupt -------------------------

struct WORDREGS {
    unsigned short ax, bx, cx, dx, si, di, cflag, flags;
};

struct BYTEREGS {
    unsigned char al, ah, bl, bh, cl, ch, dl, dh;
};

union REGS {
    struct WORDREGS x;
    struct BYTEREGS h;
};

// Only interrupt 10h is served: AH=00h (AL=03h: text mode 3, page blanked),
// AH=02h (cursor to DH,DL), AH=09h (AL with attribute BL at the cursor).
int int86(int intno, union REGS *inregs, union REGS *outregs);

// ---- Keyboard -----------------------------------------------------------

// Waits for a key, no echo.  Enter is 13, Escape 27, Backspace 8; an
// extended key comes as 0 and then its scan code.
int getch(void);

// What getch gives, instead of a key, once the keyboard is gone for good
// (the terminal hung up); a DOS keyboard never gives it.
enum { TASTIERA_PERSA = -1 };

// Non-zero when a key is waiting; never waits.
int kbhit(void);

// ---- Directory search ---------------------------------------------------

enum { FA_NORMALE = 0 };

struct ffblk {
    unsigned char ff_attrib;
    unsigned long long ff_fsize;
};

// 0 when the name is an ordinary file (attribute 0: no directories or
// devices); ff_fsize then holds its size in bytes.
int findfirst(const char *pathname, struct ffblk *ffblk, int attrib);

// ---- Files, as DOS handles ---------------------------------------------
// Each call returns 0 when done and a DOS error code otherwise.

// The DOS error codes the layers give, by DOS's own numbers.  The web
// layer's JavaScript (strato.js) repeats the three it gives.
enum {
    DOS_FUNZIONE_SCONOSCIUTA = 0x01,
    DOS_NON_TROVATO = 0x02,
    DOS_PERCORSO_SCONOSCIUTO = 0x03,
    DOS_TROPPI_FILE = 0x04,
    DOS_ACCESSO_NEGATO = 0x05,
    DOS_HANDLE_ERRATO = 0x06,
    DOS_ACCESSO_SCONOSCIUTO = 0x0C,
    DOS_ERRORE_LETTURA = 0x1E,  // "read fault"
    DOS_ERRORE_GENERICO = 0x1F,
    DOS_DISCO_PIENO = 0x27
};

enum {
    DOS_STDOUT = 1,
    DOS_STDERR = 2
};

int dos_open(const char *nome, int *handle);   // read only, binary
int dos_creat(const char *nome, int *handle);  // created or emptied, binary
// Reads up to n bytes; *letti is 0 only at the end of the file.
int dos_read(int handle, void *buf, unsigned n, unsigned *letti);
// Writes all n bytes, or fails.
int dos_write(int handle, const void *buf, unsigned n);
// Fails when data written earlier could not be stored.
int dos_close(int handle);
// The size of an open file as the system knows it now.
int dos_lunghezza(int handle, long long *lunghezza);

// Non-zero when both open handles reach one and the same file or pipe.
int dos_stessoflusso(int primo, int secondo);

// Why the last file call that failed did, in a few words of plain-ASCII
// Italian ("spazio esaurito"), or 0 where the system does not say.
const char *dos_causa(void);

// Non-zero when both names reach one and the same existing file.
int dos_stessofile(const char *primo, const char *secondo);

// ---- Copies the system makes with the corrections in them --------------

// A byte that goes in place of the input's: `scarto` bytes after the first
// byte of the stretch.
struct toppa {
    unsigned scarto;
    unsigned char valore;
};

enum {
    // The two files cannot be copied that way: the caller reads and writes.
    DOS_NON_SUPPORTATO = DOS_FUNZIONE_SCONOSCIUTA,
    // The copy stopped part way, on time, and goes on from there: no DOS
    // code.
    DOS_SOSPESA = -1
};

// Copies the n bytes from `posizione` of one file to the same place in the
// other, with the toppe (rising `scarto`s, DOS_TOPPE at most) in place of
// the input's bytes, and leaves both positions after them.  Where the
// input has holes, the output gets holes too.  *copiati is n, or less when
// the input ends first: nothing past its end is written, toppe included.
// 0 when done; DOS_SOSPESA when the layer stopped before the n bytes, the
// call having taken MS_TRATTO: *copiati bytes (never 0) are there with
// their toppe, and the rest is asked for again; DOS_ERRORE_LETTURA when
// the input could not be read; another DOS code when the output could not
// be written; DOS_NON_SUPPORTATO, with nothing done, when these two files
// cannot be copied this way, which a call with n = 0 tells beforehand.
int dos_copia_corretta(int da, int a, long long posizione, unsigned n, const struct toppa *toppe,
                       unsigned quante, unsigned *copiati);

// ---- What the layer allows itself ----------------------------------------
// Each layer gives these, in limiti.h of its own folder, and the run sizes
// its buffer and its stretches by them:
//   DOS_BLOCCO       bytes the run reads, corrects and writes at a time,
//                    where the system copies nothing file to file
//   DOS_TOPPE        the toppe one dos_copia_corretta carries at most
//   MS_RISPOSTA      how long Escape and the signals may wait for the
//                    stretch under way, where the medium is fast
//   MS_TRATTO        how long a stretch the system copies should take
//   TRATTO_MINIMO    the shortest stretch, whatever the speed: a block of
//                    the disk; every stretch is a multiple of it
//   TRATTO_INIZIALE  the first stretch, before any speed is known
//   TRATTO_MASSIMO   the longest, however fast the bytes go
#include "limiti.h"

static_assert(DOS_BLOCCO > 0 && DOS_TOPPE > 0, "room for a block and a toppa");
static_assert(MS_TRATTO > 0 && MS_TRATTO < MS_RISPOSTA, "a stretch is over before Escape has waited too long");
static_assert(TRATTO_MINIMO > 0 && TRATTO_INIZIALE % TRATTO_MINIMO == 0 && TRATTO_MASSIMO % TRATTO_MINIMO == 0
                  && TRATTO_MINIMO <= TRATTO_INIZIALE && TRATTO_INIZIALE <= TRATTO_MASSIMO,
              "stretches of whole blocks, the first between the shortest and the longest");

// ---- Clock and screen ---------------------------------------------------

// Milliseconds from an arbitrary start; never goes back.
long long millisecondi(void);

// Non-zero when the page is shown to a person; otherwise failures must
// also be told on standard error.
int schermo_visibile(void);

#endif
