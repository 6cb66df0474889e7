#!/usr/bin/python3
"""The check before the copy against the copy itself, both in the page.

On a 256 MiB input with a code of 10,000 corrections (from a code file),
round after round in headless Chromium: the copy, from the click on #avvia
to data-uscita, and the check (#controllo, quorvex-codice elenca), from
choosing the code to data-stato, each on a fresh page.  Prints each round
and the median of the per-round ratios check / copy; the check must say
that all 10,000 pairs will be applied, and the copy must end well.

    bench/verifica_web.py [--rounds N] [--size MIB] [--dir D] [--web build/default/web]

Needs Debian's chromium, chromium-driver and python3-selenium, so it runs
under /usr/bin/python3.
"""

import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile
import time

qui = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.join(qui, '..', 'tests'))
sys.path.insert(0, qui)
import bench  # noqa: E402  the native benchmark's generators
import pilota_web  # noqa: E402  the browser tests' server and browser

from selenium.webdriver.common.by import By  # noqa: E402

MIB = 1 << 20


def attendi(d, id_, attributo):
    el = d.find_element(By.ID, id_)
    pilota_web.aspetta(lambda: el.get_attribute(attributo) is not None, 3600, id_ + ' did not end')
    return el.get_attribute(attributo)


def copia(d, indirizzo, ingresso, codice):
    d.get(indirizzo)
    d.find_element(By.ID, 'ingresso').send_keys(ingresso)
    d.find_element(By.ID, 'codice').send_keys(codice)
    # The check that choosing them starts is left to end first: it would
    # share the machine with the copy.
    attendi(d, 'controllo', 'data-stato')
    t = time.perf_counter()
    d.find_element(By.ID, 'avvia').click()
    stato = attendi(d, 'schermo', 'data-uscita')
    secondi = time.perf_counter() - t
    riga = d.execute_script("return document.getElementById('schermo').children[9].textContent")
    if stato != '0' or 'File copiato e corretto!' not in riga:
        raise RuntimeError('the copy failed: ' + riga.strip())
    return secondi


def verifica(d, indirizzo, ingresso, codice, coppie):
    d.get(indirizzo)
    d.find_element(By.ID, 'ingresso').send_keys(ingresso)
    t = time.perf_counter()
    d.find_element(By.ID, 'codice').send_keys(codice)
    attendi(d, 'controllo', 'data-stato')
    secondi = time.perf_counter() - t
    testo = d.execute_script("return document.getElementById('controllo').textContent")
    if 'Coppie lette: %d; saranno applicate: %d;' % (coppie, coppie) not in testo:
        raise RuntimeError('the check says: ' + testo[-300:])
    return secondi


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--rounds', type=int, default=5)
    p.add_argument('--size', type=int, default=256, help='the input, in MiB')
    p.add_argument('--pairs', type=int, default=10_000)
    p.add_argument('--dir', default=None)
    p.add_argument('--web', default=os.path.join(qui, '..', 'build', 'default', 'web'))
    a = p.parse_args()
    gratta = tempfile.mkdtemp(prefix='quorvex-verifica-bench-', dir=a.dir)
    servitore, indirizzo = pilota_web.servi(os.path.abspath(a.web))
    d = pilota_web.browser(os.path.join(gratta, 'scaricati'), False)
    try:
        ingresso = os.path.join(gratta, 'ingresso.dat')
        codice = os.path.join(gratta, 'codice.txt')
        bench.make_input(ingresso, a.size * MIB)
        bench.make_code(codice, a.size * MIB, a.pairs, random.Random(11))
        print('%d MiB, %d corrections from a code file (%d rounds), page %s'
              % (a.size, a.pairs, a.rounds, os.path.abspath(a.web)), flush=True)
        rapporti, copie, verifiche = [], [], []
        for giro in range(a.rounds):
            # Alternated, so that a slower moment of the machine falls on both.
            if giro % 2 == 0:
                t_copia = copia(d, indirizzo, ingresso, codice)
                t_verifica = verifica(d, indirizzo, ingresso, codice, a.pairs)
            else:
                t_verifica = verifica(d, indirizzo, ingresso, codice, a.pairs)
                t_copia = copia(d, indirizzo, ingresso, codice)
            copie.append(t_copia)
            verifiche.append(t_verifica)
            rapporti.append(t_verifica / t_copia)
            print('  round %d: check %.2f s, copy %.2f s, ratio %.2f' % (giro + 1, t_verifica, t_copia, rapporti[-1]),
                  flush=True)
        print('  median: check %.2f s, copy %.2f s; median ratio check / copy %.2f (target: at most 1)'
              % (statistics.median(verifiche), statistics.median(copie), statistics.median(rapporti)))
    finally:
        d.quit()
        servitore.shutdown()
        shutil.rmtree(gratta, ignore_errors=True)


if __name__ == '__main__':
    main()
