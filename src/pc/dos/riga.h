// The DOS command line as words.  DOS hands a program its command line as
// it was typed, after the program's name: at PSP:0080h a length byte and
// up to 127 characters, closed by a carriage return.  Blanks and tabs
// separate the words; a double quote begins or ends a stretch in which
// they do not, and is itself dropped, so "A B" is the one word A B and ""
// an empty word.  A backslash is only a backslash: it is how DOS writes
// folders.  Plain code with no library, so that the tests build it too.
#ifndef QUORVEX_PC_DOS_RIGA_H
#define QUORVEX_PC_DOS_RIGA_H

namespace dos {

enum { CODA_MASSIMA = 127 };

// Splits the command line `coda` (length byte first) into at most `posti`
// words, whose texts go one after the other into `parole`, which has room
// for CODA_MASSIMA + 1 bytes: no word is longer than its own part of the
// line and each closing 0 takes the place of a separator or of the end.
// Returns how many words were put in `parole_trovate`.
inline int dividiriga(const unsigned char *coda, char *parole, char **parole_trovate, int posti)
{
    int lunghezza = coda[0] < CODA_MASSIMA ? coda[0] : int{CODA_MASSIMA};
    const unsigned char *c = coda + 1;
    for (int i = 0; i < lunghezza; ++i)
        if (c[i] == '\r')
            lunghezza = i;
    int n = 0;
    int i = 0;
    while (n < posti) {
        while (i < lunghezza && (c[i] == ' ' || c[i] == '\t'))
            ++i;
        if (i == lunghezza)
            break;
        parole_trovate[n++] = parole;
        bool tra_virgolette = false;
        for (; i < lunghezza; ++i) {
            if (c[i] == '"')
                tra_virgolette = !tra_virgolette;
            else if (!tra_virgolette && (c[i] == ' ' || c[i] == '\t'))
                break;
            else
                *parole++ = static_cast<char>(c[i]);
        }
        *parole++ = 0;
    }
    return n;
}

}  // namespace dos

#endif
