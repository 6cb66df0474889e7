#!/usr/bin/env python3
"""Measures `quorvex-codice crea` against `cmp` on two large files.

Usage: misura.py QUORVEX-CODICE [FOLDER] [--mib N] [--differenze K] [--giri R]

Makes, in FOLDER (default /tmp), a file of N MiB of random bytes (default
1024), an identical copy, and a copy with K scattered differences (default
10,000); reads them once so that they sit in the page cache; then times R
alternating pairs (default 11) of whole-process runs:

  identical files    crea A COPIA       against  cmp A COPIA
  K differences      crea A DIVERSO     against  cmp -l A DIVERSO

each writing its standard output to a file in FOLDER.
(`cmp` alone stops at the first difference, so with differences it is
`cmp -l`, which reads both files to the end, that does the same work.)
Prints every pair and the median ratio crea / cmp of each case.  Ratios
of runs side by side are what to quote on a shared machine, not times.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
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


def tempo(comando, uscita):
    # Into a file, not /dev/null: GNU cmp writing to /dev/null stops at the
    # first difference, as -s does.
    with open(uscita, "wb") as f, open(os.devnull, "wb") as nulla:
        inizio = time.perf_counter()
        stato = subprocess.run(comando, stdout=f, stderr=nulla).returncode
        fine = time.perf_counter()
    return fine - inizio, stato


def main():
    p = argparse.ArgumentParser()
    p.add_argument("programma")
    p.add_argument("cartella", nargs="?", default="/tmp")
    p.add_argument("--mib", type=int, default=1024)
    p.add_argument("--differenze", type=int, default=10000)
    p.add_argument("--giri", type=int, default=11)
    arg = p.parse_args()

    a, copia, diverso = genera(arg.cartella, arg.mib, arg.differenze)
    uscita = os.path.join(arg.cartella, "misura-uscita.txt")
    casi = [
        ("identici", [arg.programma, "crea", a, copia], ["cmp", a, copia], 0, 0),
        (f"{arg.differenze} differenze", [arg.programma, "crea", a, diverso],
         ["cmp", "-l", a, diverso], 0, 1),
    ]
    try:
        for nome, crea, cmp, atteso_crea, atteso_cmp in casi:
            rapporti = []
            for giro in range(arg.giri):
                ordine = [(crea, atteso_crea), (cmp, atteso_cmp)]
                if giro % 2:
                    ordine.reverse()
                tempi = {}
                for comando, atteso in ordine:
                    t, stato = tempo(comando, uscita)
                    if stato != atteso:
                        sys.exit(f"{' '.join(comando)}: stato {stato}, atteso {atteso}")
                    tempi[comando[0]] = t
                r = tempi[arg.programma] / tempi["cmp"]
                rapporti.append(r)
                print(f"{nome}: giro {giro + 1}: crea {tempi[arg.programma]:.3f} s, "
                      f"cmp {tempi['cmp']:.3f} s, rapporto {r:.3f}", flush=True)
            print(f"{nome}: mediana crea / cmp = {statistics.median(rapporti):.3f} "
                  f"(min {min(rapporti):.3f}, max {max(rapporti):.3f}, {arg.giri} giri)",
                  flush=True)
    finally:
        for nome in (a, copia, diverso, uscita):
            if os.path.exists(nome):
                os.unlink(nome)


if __name__ == "__main__":
    main()
