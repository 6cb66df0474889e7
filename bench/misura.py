#!/usr/bin/env python3
"""Measures `quorvex-codice crea` against `cmp`, with and without the digest
file, and `elenca` with and without one against `sha256sum`.

Usage: misura.py QUORVEX-CODICE [FOLDER] [--mib N] [--differenze K] [--giri R]
                 [--prima QUORVEX-CODICE] [--disco]

Makes, in FOLDER (default /tmp), a file of N MiB of random bytes (default
1024), an identical copy, and a copy with K scattered differences (default
10,000); reads them once so that they sit in the page cache; then times R
rounds (default 11) of whole-process runs, their order turned each round:

  identical files    crea A COPIA CODICE  (the code and CODICE.sha256)
                     crea A COPIA         (the code on standard output: no
                                           digest file)
                     cmp A COPIA
  K differences      the same with DIVERSO, against cmp -l A DIVERSO
  elenca             elenca CODICE A      (CODICE.sha256 beside it: A is
                                           read whole and its digest made)
                     elenca CODICE2 A     (the same code, no digest file:
                                           only the pairs' bytes are read)
                     sha256sum A

each writing its standard output to a file in FOLDER.  (`cmp` alone stops
at the first difference, so with differences it is `cmp -l`, which reads
both files to the end, that does the same work.)  With --prima, an older
quorvex-codice's crea to standard output runs in the same rounds.

Each round also times the floor of the digests: one SHA-256 of N MiB on
each of two threads at once (Python's hashlib, which is OpenSSL's, the
library quorvex-codice takes it from), over a buffer already in memory.
Where reading is faster than hashing, no crea that makes both digests
can take less.

With --disco (root only) the page cache is dropped before every run, so
that each reads its files from the disk; the floor is timed as before.

Prints every round and, for each case, the medians of the per-round
ratios: crea with its digest file against crea without one, against cmp
and against the floor, and elenca with a digest file against elenca
without one plus sha256sum.  Ratios of runs side by side are what to
quote on a shared machine, not times.
"""

import argparse
import hashlib
import os
import random
import statistics
import subprocess
import sys
import threading
import time

PEZZO = 1 << 20


def genera(cartella, mib, differenze):
    a = os.path.join(cartella, "misura-a.dat")
    copia = os.path.join(cartella, "misura-copia.dat")
    diverso = os.path.join(cartella, "misura-diverso.dat")
    dimensione = mib * PEZZO
    rng = random.Random(6)
    dove = sorted(rng.sample(range(dimensione), differenze))
    with open(a, "wb") as fa, open(copia, "wb") as fc, open(diverso, "wb") as fd:
        k = 0
        for base in range(0, dimensione, PEZZO):
            pezzo = os.urandom(PEZZO)
            fa.write(pezzo)
            fc.write(pezzo)
            cambiato = bytearray(pezzo)
            while k < len(dove) and dove[k] < base + PEZZO:
                cambiato[dove[k] - base] ^= 1 + rng.randrange(255)
                k += 1
            fd.write(cambiato)
    for nome in (a, copia, diverso):
        with open(nome, "rb") as f:
            while f.read(16 * PEZZO):
                pass
    return a, copia, diverso


def svuota():
    """Drops the page cache, so that the next run reads from the disk."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def pavimento(mib):
    """Two SHA-256 of mib MiB each, on two threads at once (hashlib lets go
    of the interpreter's lock while it hashes a large buffer)."""
    buffer = os.urandom(64 * PEZZO)
    volte, resto = divmod(mib, 64)

    def calcola():
        h = hashlib.sha256()
        for _ in range(volte):
            h.update(buffer)
        h.update(memoryview(buffer)[:resto * PEZZO])

    fili = [threading.Thread(target=calcola) for _ in range(2)]
    inizio = time.perf_counter()
    for f in fili:
        f.start()
    for f in fili:
        f.join()
    return time.perf_counter() - inizio, 0


def tempo(comando, uscita, disco=False):
    if callable(comando):
        return comando()
    if disco:
        svuota()
    # Into a file, not /dev/null: GNU cmp writing to /dev/null stops at the
    # first difference, as -s does.
    with open(uscita, "wb") as f, open(os.devnull, "wb") as nulla:
        inizio = time.perf_counter()
        stato = subprocess.run(comando, stdout=f, stderr=nulla).returncode
        fine = time.perf_counter()
    return fine - inizio, stato


def giri(nome, comandi, n, uscita, disco=False):
    """Runs the named commands in rounds, their order turned each round;
    the times of each, round by round."""
    tempi = {k: [] for k in comandi}
    chiavi = list(comandi)
    for giro in range(n):
        ordine = chiavi[giro % len(chiavi):] + chiavi[:giro % len(chiavi)]
        if giro % 2:
            ordine.reverse()
        for k in ordine:
            comando, atteso = comandi[k]
            t, stato = tempo(comando, uscita, disco)
            if stato != atteso:
                sys.exit(f"{' '.join(comando)}: stato {stato}, atteso {atteso}")
            tempi[k].append(t)
        print(f"{nome}: giro {giro + 1}: " +
              ", ".join(f"{k} {tempi[k][-1]:.3f} s" for k in chiavi), flush=True)
    return tempi


def mediana(nome, descrizione, rapporti):
    print(f"{nome}: mediana {descrizione} = {statistics.median(rapporti):.3f} "
          f"(min {min(rapporti):.3f}, max {max(rapporti):.3f}, {len(rapporti)} giri)", flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("programma")
    p.add_argument("cartella", nargs="?", default="/tmp")
    p.add_argument("--mib", type=int, default=1024)
    p.add_argument("--differenze", type=int, default=10000)
    p.add_argument("--giri", type=int, default=11)
    p.add_argument("--prima", help="an older quorvex-codice, whose crea runs in the same rounds")
    p.add_argument("--disco", action="store_true",
                   help="drop the page cache before every run (root only)")
    arg = p.parse_args()
    if arg.disco and os.geteuid() != 0:
        sys.exit("--disco: only root can drop the page cache")

    a, copia, diverso = genera(arg.cartella, arg.mib, arg.differenze)
    uscita = os.path.join(arg.cartella, "misura-uscita.txt")
    codice = os.path.join(arg.cartella, "misura-codice.txt")
    impronte = codice + ".sha256"
    codice2 = os.path.join(arg.cartella, "misura-codice2.txt")
    casi = [
        ("identici", copia, ["cmp", a, copia], 0),
        (f"{arg.differenze} differenze", diverso, ["cmp", "-l", a, diverso], 1),
    ]
    try:
        for nome, b, cmp, atteso_cmp in casi:
            comandi = {
                "crea+impronte": ([arg.programma, "crea", a, b, codice], 0),
                "crea": ([arg.programma, "crea", a, b], 0),
                "cmp": (cmp, atteso_cmp),
                "pavimento": (lambda: pavimento(arg.mib), 0),
            }
            if arg.prima:
                comandi["prima"] = ([arg.prima, "crea", a, b], 0)
            t = giri(nome, comandi, arg.giri, uscita, arg.disco)
            c, s, m = t["crea+impronte"], t["crea"], t["cmp"]
            mediana(nome, "crea con impronte / crea senza", [x / y for x, y in zip(c, s)])
            mediana(nome, "crea con impronte / cmp", [x / y for x, y in zip(c, m)])
            mediana(nome, "crea senza / cmp", [x / y for x, y in zip(s, m)])
            mediana(nome, "crea con impronte / pavimento",
                    [x / y for x, y in zip(c, t["pavimento"])])
            mediana(nome, "pavimento / crea senza",
                    [x / y for x, y in zip(t["pavimento"], s)])
            if arg.prima:
                mediana(nome, "crea con impronte / crea di prima",
                        [x / y for x, y in zip(c, t["prima"])])

        # The code of the differences, with its digests and without.
        subprocess.run([arg.programma, "crea", a, diverso, codice], check=True,
                       stdout=subprocess.DEVNULL)
        with open(codice, "rb") as f, open(codice2, "wb") as g:
            g.write(f.read())
        comandi = {
            "elenca+impronte": ([arg.programma, "elenca", codice, a], 0),
            "elenca": ([arg.programma, "elenca", codice2, a], 0),
            "sha256sum": (["sha256sum", a], 0),
        }
        t = giri("elenca", comandi, arg.giri, uscita, arg.disco)
        mediana("elenca", "elenca con impronte / (elenca senza + sha256sum)",
                [x / (y + z) for x, y, z in zip(t["elenca+impronte"], t["elenca"], t["sha256sum"])])
        mediana("elenca", "elenca con impronte / elenca senza",
                [x / y for x, y in zip(t["elenca+impronte"], t["elenca"])])
    finally:
        for nome in (a, copia, diverso, uscita, codice, impronte, codice2):
            if os.path.exists(nome):
                os.unlink(nome)


if __name__ == "__main__":
    main()
