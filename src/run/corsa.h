// The copy-and-correct run and its progress display.
#ifndef QUORVEX_CORSA_H
#define QUORVEX_CORSA_H

#include "pc.h"

// The directory-search record of the input file: its size drives the
// progress display.
extern struct ffblk filedes1;

// The whole run, from the command line to the exit status.
int esegui(int argc, char **argv);

// The copy loop: 0 when the input was copied to its end or Escape stopped
// it, otherwise the text of what went wrong.
const char *copia(int ingresso, int uscita, int ultimotasto);
// The outcome of an output that could not be written, by the copy or at
// its close; the run tells the system's cause after it.
extern const char errorescrittura[];
// The outcome of a code file that could not be read, first block or later.
extern const char erroreletturacodice[];
long long correzioniapplicate(void);

// The progress display.  iniziaprogresso starts the first stretch of the
// estimate at the given time; aggiornaprogresso is called at the byte
// counts where the display can change (at the least at every checkpoint,
// and at the end of every block), never twice at the same count, with the
// time in milliseconds at which the copy reached that count.
enum { PASSO_STIMA = 4000000 };
void iniziaprogresso(long long adesso);
void aggiornaprogresso(long long conteggio, long long corretti,
                       long long byteperpercento, long long dimensione, long long adesso);

#endif
