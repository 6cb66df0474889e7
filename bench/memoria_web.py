#!/usr/bin/python3
"""How much more memory the browser takes for a large output in the page.

For each engine: a run of the page on a 16 MiB input and one on a 4 GiB
input (sparse, so that only the download takes the disk; each with
10,000 corrections from a code file, the output downloaded and checked),
each on a fresh page, the peak
resident memory of all the browser's processes sampled every 50 ms from
the page's opening to the end of the download.  Prints both peaks, their
difference (the page should take at most 100 MiB more for the 4 GiB run),
and which way the output went.  The 16 MiB run is made first and again
last, so a browser that grows with each run is seen.  With
--dopo-verifica each click waits for the check of the input against the
code to be over, so that the check never runs beside the copy (on 16 MiB
it is over before the click anyway).

    bench/memoria_web.py [--motore chromium|firefox|webkit|tutti] [--dir D] [--size-gib N]
                         [--dopo-verifica]
                         [--web build/default/web]

Drives the engines as bench/web.py does (tests/motori.py), under
/usr/bin/python3 for Selenium; WebKit under xvfb-run when there is no
display.  Needs the big run's size free where the browser downloads (in
--dir), and as much again in the browser's profile where the page stores
the output before offering it (Firefox).
"""

import argparse
import os
import random
import shutil
import sys
import tempfile

qui = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.join(qui, '..', 'tests'))
sys.path.insert(0, qui)
import bench  # noqa: E402  the native benchmark's generators
import motori  # noqa: E402  the engines
import pilota_web  # noqa: E402  the browser tests' server
import web  # noqa: E402  the page's benchmark: its run, its sampler

MIB = 1 << 20
GIB = 1 << 30


def uguale_al_corretto(percorso, dimensione, posizioni, valori):
    """Whether the file is the sparse input (all zeros) with the corrections
    put in, read through once: no expected file takes the disk."""
    if os.path.getsize(percorso) != dimensione:
        return False
    k, inizio = 0, 0
    with open(percorso, 'rb') as f:
        while True:
            pezzo = f.read(64 * MIB)
            if not pezzo:
                return k == len(posizioni)
            atteso = bytearray(len(pezzo))
            fine = inizio + len(pezzo)
            while k < len(posizioni) and posizioni[k] <= fine:
                atteso[posizioni[k] - 1 - inizio] = valori[k]
                k += 1
            if pezzo != atteso:
                return False
            inizio = fine


def picco(d, indirizzo, radice, gratta, scaricati, dimensione, rng, dopo_verifica):
    """The peak over one run of `dimensione` bytes, the way it took, its
    seconds.  The input is sparse, so only the download takes the disk."""
    ingresso = os.path.join(gratta, 'm.dat')
    codice = os.path.join(gratta, 'm.txt')
    with open(ingresso, 'wb') as f:
        f.truncate(dimensione)
    posizioni, valori = bench.make_code(codice, dimensione, 10_000, rng)
    try:
        with web.Campionatore(radice) as c:
            b = web.corsa_web(d, indirizzo, ingresso, codice, scarica=scaricati, dopo_verifica=dopo_verifica)
        if not uguale_al_corretto(b['scaricato'], dimensione, posizioni, valori):
            raise RuntimeError('the page output of %d bytes is wrong' % dimensione)
        os.remove(b['scaricato'])
    finally:
        for f in (ingresso, codice):
            if os.path.exists(f):
                os.remove(f)
    return c, b['via'], b['secondi']


def misura(a, motore):
    rng = random.Random(11)
    gratta = tempfile.mkdtemp(prefix='quorvex-web-memoria-', dir=a.dir)
    servitore, indirizzo = pilota_web.servi(os.path.abspath(a.web))
    scaricati = os.path.join(gratta, 'scaricati')
    os.makedirs(scaricati)
    d = motori.apri(motore, scaricati, False)
    try:
        radice = web.radice_di(d)
        grande = a.size_gib * GIB
        righe = []
        for nome, dimensione in (('16 MiB', 16 * MIB), ('%d GiB' % a.size_gib, grande), ('16 MiB again', 16 * MIB)):
            c, via, secondi = picco(d, indirizzo, radice, gratta, scaricati, dimensione, rng, a.dopo_verifica)
            kib = c.picco
            righe.append((nome, kib, c.per_nome))
            print('  %-12s peak RSS of the browser\'s processes %5.0f MiB (the run took %.1f s; the output went %s)'
                  % (nome, kib / 1024, secondi, 'into the downloads' if via == 'download' else 'into the private file system'),
                  flush=True)
        base = min(righe[0][1], righe[2][1])
        print('  %s against 16 MiB: %+.0f MiB (at most +100 wanted)' % (righe[1][0], (righe[1][1] - base) / 1024),
              flush=True)
        # Where it grew: each kind of process's own peak, against the first run.
        for processo in sorted(righe[1][2], key=lambda n: righe[0][2].get(n, 0) - righe[1][2][n]):
            piu = righe[1][2][processo] - righe[0][2].get(processo, 0)
            if abs(piu) >= 10 * 1024:
                print('    %-20s %+5.0f MiB' % (processo, piu / 1024), flush=True)
    finally:
        d.chiudi()
        servitore.shutdown()
        shutil.rmtree(gratta, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--dir', default=None)
    p.add_argument('--web', default=os.path.join(qui, '..', 'build', 'default', 'web'))
    p.add_argument('--size-gib', type=int, default=4)
    p.add_argument('--dopo-verifica', action='store_true')
    p.add_argument('--motore', default='tutti', choices=['chromium', 'firefox', 'webkit', 'tutti'])
    a = p.parse_args()
    if not os.environ.get('DISPLAY') and a.motore in ('webkit', 'tutti') and shutil.which('xvfb-run'):
        # WebKit has no headless mode: the whole run on a display of its own.
        os.execvp('xvfb-run', ['xvfb-run', '-a', '-s', '-screen 0 1600x900x24', sys.executable] + sys.argv)
    for motore in (['chromium', 'firefox', 'webkit'] if a.motore == 'tutti' else [a.motore]):
        perche = motori.manca_motore(motore)
        if perche:
            print('%s: not measured, %s' % (motore, perche), flush=True)
            continue
        print('==== %s' % motore, flush=True)
        misura(a, motore)


if __name__ == '__main__':
    main()
