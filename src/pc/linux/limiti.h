// What the Linux layer allows itself (pc.h says what each value is).
#ifndef QUORVEX_PC_LINUX_LIMITI_H
#define QUORVEX_PC_LINUX_LIMITI_H

enum {
    // Into a pipe or a device, which the system does not copy to, and past
    // the size the input had, the run reads and writes a block at a time:
    // a read of this size costs about what cp's does.
    DOS_BLOCCO = 128 * 1024,
    // A call carries them all in the stretch's length; with more, the
    // stretch ends before the first that does not fit.
    DOS_TOPPE = 4096,
    // The stretches the system copies take about MS_TRATTO, so that Escape
    // and the signals that wait for a stretch act soon whatever the speed
    // of the disk, well within MS_RISPOSTA.
    MS_RISPOSTA = 50,
    MS_TRATTO = 30,
    // One block of the disk, which a USB stick or a network share at
    // 1 MB/s moves in a few ms.
    TRATTO_MINIMO = 4096,
    // MS_TRATTO at 1 MB/s.  On a fast disk the stretches double from there
    // to TRATTO_MASSIMO within the first few MiB.
    TRATTO_INIZIALE = 32 * 1024,
    // Holes and shared blocks move in no time, so the stretches grow to
    // this length over them, and the data right after them gets it too: no
    // more than a plain copy from the page cache moves well within
    // MS_RISPOSTA.
    TRATTO_MASSIMO = 32 * 1024 * 1024
};

#endif
