// Screen output: characters with a colour attribute at a column and row of
// the 80x25 text screen, through BIOS video.  A text ends at its first line
// feed, which is not drawn; in texts with numbers the byte 127 stands for
// the next number.
#ifndef QUORVEX_SCHERMO_H
#define QUORVEX_SCHERMO_H

int puliscischermo(void);
int cursore(int riga, int colonna);
int stampa(int carattere, int riga, int colonna, int attributo);
int lunghezza(const char *testo);
int locpr(int colonna, int riga, const char *testo, int attributo);
int locprnum(int colonna, int riga, const char *testo, int attributo, const long long *valori);

#endif
