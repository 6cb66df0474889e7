// What the DOS layer allows itself (pc.h says what each value is).
#ifndef QUORVEX_PC_DOS_LIMITI_H
#define QUORVEX_PC_DOS_LIMITI_H

enum {
    // The run's buffer shares one 64 KiB segment with code, data and stack.
    DOS_BLOCCO = 32 * 1024,
    // DOS copies nothing file to file (dos_copia_corretta refuses every
    // call), and has no room to spare: every block is read and written by
    // the run, and the stretches below are never used.
    DOS_TOPPE = 1,
    MS_RISPOSTA = 50,
    MS_TRATTO = 30,
    TRATTO_MINIMO = DOS_BLOCCO,
    TRATTO_INIZIALE = DOS_BLOCCO,
    TRATTO_MASSIMO = DOS_BLOCCO
};

#endif
