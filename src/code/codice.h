// The correction code: one block of its text, the table it decodes to, and
// the code file that holds it block by block.
//
// Text form of a block: position-value pairs, every token separated by '-':
//   position1-value1-position2-value2...[-]
// A position is a 1-based byte position in base 62, highest digit first:
// '0'-'9' are 0-9, 'a'-'z' 10-35, 'A'-'Z' 36-61, any other byte counts its
// own value.  A value is decimal, each byte counting (byte - 48) modulo 256,
// the whole taken modulo 256.  255 ends the text; 254 is a separator after
// decoding.  A '.' or '/' in a value turns into 254 or 255 as it is
// converted and so ends it early: the pairs after it are shifted.
#ifndef QUORVEX_CODICE_H
#define QUORVEX_CODICE_H

enum {
    LUNGHEZZA_BLOCCO = 360,
    VOCI_TABELLA = 31,
    CORREZIONI_PER_BLOCCO = 30,
    FINE_TESTO = 255,
    SEPARATORE = 254
};

struct correzione {
    int posizione;          // 1-based; 0 never matches a byte
    unsigned char valore;
};

extern unsigned char stringa[LUNGHEZZA_BLOCCO];
extern struct correzione errore[VOCI_TABELLA];
extern int errattuale;

int decodifica(void);

// Where a token lay in the block's text: bytes [da, a) of stringa as it was
// before decoding.
struct estremi {
    int da, a;
};
// Right after decodifica has returned n: where the position and the value
// of each entry it filled were written, as the decoder summed them (a '.'
// or '/' in a value moves the tokens after it).
void dovescritti(int n, struct estremi posizioni[], struct estremi valori[]);

// ---- The corrections in the order the copy meets them -------------------
// The byte loop compared only the entry at errattuale, by equality, with
// each byte count in turn: an entry whose position has passed, or is 0,
// never comes, and holds up every entry after it, in its block and in all
// later ones.  A block holds 30: right after its 30th has been applied, the
// first entry of the next block is next.  The copy asks once a correction,
// so these are here to be inlined; nothing else writes errattuale.

// The table just decoded is a new code: its first entry is next.
inline void primacorrezione(void)
{
    errattuale = 0;
}

// The correction due next among the bytes after byte `dopo` up to byte
// `fino` (1-based counts), or 0 when none is.
inline const struct correzione *dovuta(long long dopo, long long fino)
{
    const struct correzione *c = &errore[errattuale];
    return c->posizione > dopo && c->posizione <= fino ? c : 0;
}

// The correction dovuta gave has been applied, and the next entry is next.
// Non-zero when that was the 30th of its block: the next block is due, and
// the caller puts it in the table (prossimoblocco, for the copy).
inline int applicata(void)
{
    return ++errattuale >= CORREZIONI_PER_BLOCCO;
}

// The code file: 0 when it could be opened and its first block is in
// stringa, ready to be decoded; 1 when it cannot be opened, 2 when its first
// block cannot be read (the file is then closed).
int apricodice(const char *nome);
// Reads and decodes the next block, and its first entry is next.  Past the
// end of the file, or with no code file at all, the block is empty.  1 when
// the file could not be read: the block is empty then too.
int prossimoblocco(void);
// Non-zero once a read of the code file has failed, until it is closed;
// from then on the file reads as ended.
int letturafallita(void);
int chiudicodice(void);
// Non-zero when the failed read was the code file ending before the size
// it had when it was opened (cut while it was read); kept after it is
// closed, until the next one is opened.
int codicetagliato(void);
// Non-zero when the handle reaches the open code file.
int stessoflussodelcodice(int handle);
// Non-zero when the open code file is now shorter than it was when opened:
// a file created since, under another name of the same file, emptied it.
int codiceaccorciato(void);
// The block read of both: the next block into stringa, not decoded.  It
// returns how many characters it took from the file, the discarded one
// included, so 0 tells a block that lies wholly past the end.
int leggiblocco(void);
// The character the last block read discarded, as the text mode delivered
// it; -1 when the file had ended before it.
int primocarattere(void);

#endif
