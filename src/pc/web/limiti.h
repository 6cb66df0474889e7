// What the web layer allows itself (pc.h says what each value is).
#ifndef QUORVEX_PC_WEB_LIMITI_H
#define QUORVEX_PC_WEB_LIMITI_H

enum {
    // Past the size the File had, the run reads on a block at a time: a
    // read of this size, as on Linux.
    DOS_BLOCCO = 128 * 1024,
    // The toppe go into the layer's buffer, any number of them.
    DOS_TOPPE = 4096,
    // The stretches pass through the slices strato.js reads, a few hundred
    // MB/s, and are sized by the speed they went, as on Linux; a key waits
    // for the stretch, and the page gives the worker's event loop its turn
    // between two.
    MS_RISPOSTA = 50,
    MS_TRATTO = 30,
    TRATTO_MINIMO = 4096,
    TRATTO_INIZIALE = 32 * 1024,
    TRATTO_MASSIMO = 32 * 1024 * 1024
};

#endif
