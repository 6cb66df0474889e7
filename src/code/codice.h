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

// The code file: 0 when it could be opened and its first block is in
// stringa, ready to be decoded; 1 when it cannot be opened, 2 when its first
// block cannot be read (the file is then closed).
int apricodice(const char *nome);
// Reads and decodes the next block, errattuale back to 0.  Past the end of
// the file, or with no code file at all, the block is empty.  1 when the
// file could not be read: the block is empty then too.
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
