#!/usr/bin/python3
"""How soon the person has the output, by the page's two ways.

For a 1 GiB input with 10,000 corrections from a code file, round after
round: the native build, the page as built (in Chromium and WebKitGTK the
output streamed into the downloads as it is written) and the same page
with the output stored in the private file system and then offered by
#scarica (the way Firefox takes, and every engine where no service worker
runs), each timed from the click on #avvia until the whole file is in the
downloads.  Prints each round and the medians of the ratios to the
native build timed in the same round, and the page's own time for the
stored way's run without its download (how the stored way was timed
before the output was streamed).

    bench/scarica_web.py [--rounds N] [--dir D] [--web build/default/web]

Chromium only: Firefox takes the stored way anyway, and WebKitGTK has no
storage the page can write a file through.  Run under /usr/bin/python3
for Selenium.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

qui = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.join(qui, '..', 'tests'))
sys.path.insert(0, qui)
import bench  # noqa: E402  the native benchmark's generators and runner
import motori  # noqa: E402  the engines
import pilota_web  # noqa: E402  the browser tests' server
import web  # noqa: E402  the page's benchmark: its run

GIB = 1 << 30
FIREFOX = 'const STREAM_TRATTENUTI = /\\bFirefox\\//.test(navigator.userAgent);'


def pagina_memorizzata(web_dir, gratta):
    """A copy of the page that stores every output first, as it does in
    Firefox."""
    copia = os.path.join(gratta, 'pagina-memorizzata')
    shutil.copytree(web_dir, copia)
    percorso = os.path.join(copia, 'pagina.js')
    with open(percorso) as f:
        testo = f.read()
    if FIREFOX not in testo:
        raise RuntimeError('pagina.js no longer says which engines store the output first')
    with open(percorso, 'w') as f:
        f.write(testo.replace(FIREFOX, 'const STREAM_TRATTENUTI = true;'))
    return copia


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--rounds', type=int, default=5)
    p.add_argument('--dir', default=None)
    p.add_argument('--web', default=os.path.join(qui, '..', 'build', 'default', 'web'))
    p.add_argument('--quorvex', default=os.path.join(qui, '..', 'build', 'default', 'quorvex'))
    a = p.parse_args()
    perche = motori.manca_motore('chromium')
    if perche:
        sys.exit('chromium: not measured, %s' % perche)
    gratta = tempfile.mkdtemp(prefix='quorvex-web-scarica-', dir=a.dir)
    scaricati = os.path.join(gratta, 'scaricati')
    os.makedirs(scaricati)
    servitori = []
    d = None
    try:
        rng = random.Random(7)
        ingresso, codice, atteso = web.prepara(gratta, 'giga', GIB, 10_000, rng)
        uscita = os.path.join(gratta, 'nativa.dat')
        modi = []
        for nome, cartella in (('streamed', os.path.abspath(a.web)), ('stored', pagina_memorizzata(a.web, gratta))):
            servitore, indirizzo = pilota_web.servi(cartella)
            servitori.append(servitore)
            modi.append((nome, indirizzo))
        d = motori.apri('chromium', scaricati, False)
        rapporti = {nome: [] for nome, _ in modi}
        corsa_sola = []
        print('==== chromium: 1 GiB, 10,000 corrections, from the click to the whole file in the downloads',
              flush=True)
        for giro in range(a.rounds):
            t_nativa = bench.run([a.quorvex, ingresso, uscita, codice], stdout=subprocess.DEVNULL)[0]
            if giro == 0 and not bench.same(uscita, atteso):
                raise RuntimeError('the native output is wrong')
            os.remove(uscita)
            riga = '  round %d: native %.2f s' % (giro + 1, t_nativa)
            # The two ways take turns first, so neither always has the warmer cache.
            for nome, indirizzo in (modi if giro % 2 == 0 else modi[::-1]):
                b = web.corsa_web(d, indirizzo, ingresso, codice, scarica=scaricati)
                if (b['via'] == 'download') != (nome == 'streamed'):
                    raise RuntimeError('the %s page wrote its output %s' % (nome, b['via']))
                if giro == 0 and not bench.same(b['scaricato'], atteso):
                    raise RuntimeError('the %s page output is wrong' % nome)
                os.remove(b['scaricato'])
                rapporti[nome].append(b['al_file'] / t_nativa)
                if nome == 'stored':
                    corsa_sola.append(b['secondi'] / t_nativa)
                riga += ', %s %.2f s (ratio %.1f)' % (nome, b['al_file'], rapporti[nome][-1])
            print(riga, flush=True)
        for nome, _ in modi:
            print('  %s: median ratio %.1f' % (nome, statistics.median(rapporti[nome])))
        print('  stored, its run alone (the click to the end of the run, no download): median ratio %.1f'
              % statistics.median(corsa_sola))
    finally:
        if d:
            d.chiudi()
        for s in servitori:
            s.shutdown()
        shutil.rmtree(gratta, ignore_errors=True)


if __name__ == '__main__':
    main()
