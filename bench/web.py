#!/usr/bin/python3
"""The web page against the native build, in Chromium, Firefox or WebKit.

Measures in one run, in a scratch folder removed at the end:
  - the page's wall time for a 1 GiB input with 10,000 corrections from a
    code file, from the click on #avvia to data-uscita, against the native
    build on the same files, round after round (median of the per-round
    ratios);
  - the peak resident memory of all the browser's processes (the sum over
    chromium's process tree, sampled every 50 ms) during the copy of a
    16 MiB and of a 4 GiB input;
  - Escape: from the key press to the end of the run; the longest gap
    between two pages sent by the worker, and the longest stall of the
    page's own event loop, during a copy.
  - quorvex-codice in the page: the check (#controllo, elenca) of the 1 GiB
    input against its code of 10,000 corrections, and a code made in the
    page (#crea) from 256 MiB files differing in 10,000 bytes, each from
    the action to the shown outcome, against the native quorvex-codice on
    the same files, round after round; the code made in the page must
    equal the native one.
  - the digests beside a code: the 1 GiB copy with CODICE.sha256 chosen
    beside the code (the output hashed as it is written, to the page's
    word on it in #impronte) against the same copy without, in turns
    whose order alternates (median of the per-round ratios); the input's
    digest and the check are known before the click, as a person sees
    them before starting; and Escape during that copy with the digests.
Every output is checked: the row of the outcome and the counter on the
page, and once per size the downloaded file against the expected one.

    bench/web.py [--rounds N] [--dir D] [--web build/default/web] [--quorvex build/default/quorvex]
                 [--skip-4g] [--motore chromium|firefox|webkit|tutti] [--solo-copia] [--solo-impronte]

Each engine is driven as the web tests drive it (tests/motori.py): Debian's
chromium and chromium-driver, firefox-esr with npm's puppeteer-core (in
build/default/npm), WebKitGTK's driver (under xvfb-run, which the script
starts itself when there is no display); all through /usr/bin/python3 for
Selenium.  It prints which way each engine wrote the output.  --solo-copia
leaves out Escape, the check and the code made in the page; --solo-impronte
measures only the copy with and without the digests.
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

qui = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.join(qui, '..', 'tests'))
sys.path.insert(0, qui)
import bench  # noqa: E402  the native benchmark's generators and runner
import pilota_web  # noqa: E402  the browser tests' server and browser
import motori  # noqa: E402  the engines

MIB = 1 << 20
GIB = 1 << 30

# Set on the page before the click: the times of the click, of the end, of
# every page the worker sends, of an Escape, and the longest stall of a
# 10 ms timer.
STRUMENTI = """
const s = document.getElementById('schermo');
window.__b = {clic: null, fine: null, pagine: [], creato: null, esc: null, stallo: 0, impronta: null, attese: null};
const imp = document.getElementById('impronte');
new MutationObserver(() => {
  if (imp.dataset.uscita !== undefined && __b.impronta === null) __b.impronta = performance.now();
}).observe(imp, {attributes: true});
document.getElementById('avvia').addEventListener('click', () => { __b.clic = performance.now(); }, true);
new MutationObserver(() => {
  if (s.dataset.uscita !== undefined && __b.fine === null) __b.fine = performance.now();
}).observe(s, {attributes: true});
s.addEventListener('keydown', (e) => { if (e.key === 'Escape') __b.esc = performance.now(); }, true);
const W = window.Worker;
window.Worker = function (u) {
  const w = new W(u);
  w.addEventListener('message', (e) => {
    if (e.data.tipo === 'pagina') __b.pagine.push(performance.now());
    if (e.data.tipo === 'creato') __b.creato = performance.now();
    if (e.data.tipo === 'esito') __b.attese = e.data.attese;
  });
  return w;
};
let ultimo = performance.now();
setInterval(() => {
  const t = performance.now();
  if (__b.clic !== null && __b.fine === null) __b.stallo = Math.max(__b.stallo, t - ultimo - 10);
  ultimo = t;
}, 10);
"""


def albero(radice):
    """The processes under radice, radice excluded."""
    figli = {}
    for voce in os.listdir('/proc'):
        if not voce.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % voce) as f:
                campi = f.read().rsplit(')', 1)[1].split()
            figli.setdefault(int(campi[1]), []).append(int(voce))
        except OSError:
            pass
    tutti, da_vedere = [], [radice]
    while da_vedere:
        p = da_vedere.pop()
        for f in figli.get(p, []):
            tutti.append(f)
            da_vedere.append(f)
    return tutti


def rss_kib(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            for riga in f:
                if riga.startswith('VmRSS:'):
                    return int(riga.split()[1])
    except OSError:
        pass
    return 0


def nome_di(pid):
    try:
        with open('/proc/%d/comm' % pid) as f:
            return f.read().strip()
    except OSError:
        return '?'


class Campionatore:
    """The largest sum of resident memory over the browser's processes;
    per_nome: each kind of process's own largest sum (by process name), to
    tell where a peak is."""

    def __init__(self, radice):
        self.radice, self.picco, self.fermo = radice, 0, threading.Event()
        self.per_nome = {}
        self.filo = threading.Thread(target=self.gira, daemon=True)

    def gira(self):
        while not self.fermo.is_set():
            somme = {}
            for p in albero(self.radice):
                somme[nome_di(p)] = somme.get(nome_di(p), 0) + rss_kib(p)
            self.picco = max(self.picco, sum(somme.values()))
            for nome, kib in somme.items():
                self.per_nome[nome] = max(self.per_nome.get(nome, 0), kib)
            time.sleep(0.05)

    def __enter__(self):
        self.filo.start()
        return self

    def __exit__(self, *a):
        self.fermo.set()
        self.filo.join()


def riga(d, r):
    return d.script("return document.getElementById('schermo').children[%d].textContent" % r)


def corsa_web(d, indirizzo, ingresso, codice, fuga=False, scarica=None, impronte=None, dopo_verifica=False):
    """One run on a fresh page; the page's measures.  A download made as
    the output was written is waited for, and kept when `scarica` asks.
    With `impronte`, that digest file is chosen beside the code, the
    input's digest waited for before the click, and the run's time is to
    the page's word on the output.  With `dopo_verifica` the click waits
    for the check too, so that it does not run beside the copy."""
    d.apri(indirizzo)
    d.script(STRUMENTI)
    d.scegli('ingresso', ingresso)
    d.scegli('codice', codice)
    if impronte:
        d.scegli('file-impronte', impronte)
        pilota_web.aspetta(lambda: d.attributo('impronte', 'data-ingresso') is not None, 3600, 'no word on the input')
        if d.attributo('impronte', 'data-ingresso') != 'originale':
            raise RuntimeError('the page says the input is ' + str(d.attributo('impronte', 'data-ingresso')))
    if dopo_verifica:
        aspetta_stato(d, 'controllo')
    t_clic = time.perf_counter()
    d.clic('avvia')
    if fuga:
        pilota_web.aspetta(lambda: pilota_web.percentuale(riga(d, 6)) >= 1, 600, 'the copy did not begin')
        d.tasti('schermo', ['ESCAPE'])
    pilota_web.aspetta(lambda: d.attributo('schermo', 'data-uscita') is not None, 3600, 'the run did not end')
    if impronte:
        pilota_web.aspetta(lambda: d.attributo('impronte', 'data-uscita') is not None, 3600, 'no word on the output')
        if d.attributo('impronte', 'data-uscita') != ('prefisso' if fuga else 'giusta'):
            raise RuntimeError('the page says the output is ' + str(d.attributo('impronte', 'data-uscita')))
    b = d.script('return window.__b')
    if d.attributo('schermo', 'data-uscita') != '0' or 'File copiato e corretto!' not in riga(d, 9):
        raise RuntimeError('the page run failed: ' + riga(d, 9).strip())
    b['via'] = d.attributo('schermo', 'data-scaricamento')
    nome = os.path.basename(ingresso)
    finale = os.path.join(d.scaricati, nome)
    if b['via'] != 'download' and scarica:
        nome = d.attributo('scarica', 'download')
        finale = os.path.join(d.scaricati, nome)
        d.clic('scarica')
    if b['via'] == 'download' or scarica:
        pilota_web.aspetta(lambda: os.path.exists(finale) and not motori.partite(d.scaricati),
                           3600, 'the download did not finish', 0.05)
        # From the click until the person has the whole file.
        b['al_file'] = time.perf_counter() - t_clic
        if scarica:
            b['scaricato'] = finale
        else:
            os.remove(finale)
    # The copy runs from the output's creation to the last two pages, which
    # show the outcome after the files are closed.
    pagine = [t for t in b['pagine'] if t >= b['creato']]
    b['chiusura'] = b['fine'] - pagine[-3] if len(pagine) >= 3 else 0
    pagine = pagine[:-2]
    b['secondi'] = ((b['impronta'] if impronte else b['fine']) - b['clic']) / 1000
    b['buco'] = max((q - p for p, q in zip(pagine, pagine[1:])), default=0)
    b['contatore'] = riga(d, 6)[25:].strip()
    return b


def aspetta_stato(d, id_):
    pilota_web.aspetta(lambda: d.attributo(id_, 'data-stato') is not None, 3600, id_ + ' did not end')
    return d.attributo(id_, 'data-stato')


def verifica_web(d, indirizzo, ingresso, codice):
    """Seconds from choosing the code to the check shown, and its text."""
    d.apri(indirizzo)
    d.scegli('ingresso', ingresso)
    t = time.perf_counter()
    d.scegli('codice', codice)
    aspetta_stato(d, 'controllo')
    return time.perf_counter() - t, d.script("return document.getElementById('controllo').textContent")


def crea_web(d, indirizzo, originale, corretto, scarica=None):
    """Seconds from the click on #crea to its outcome shown."""
    d.apri(indirizzo)
    d.scegli('originale', originale)
    d.scegli('corretto', corretto)
    t = time.perf_counter()
    d.clic('crea')
    stato = aspetta_stato(d, 'esito-crea')
    secondi = time.perf_counter() - t
    if stato != '0':
        raise RuntimeError('crea in the page failed: ' + d.script("return document.getElementById('esito-crea').textContent"))
    if scarica:
        d.script("document.getElementById('scarica-codice').click()")
        finale = os.path.join(scarica, 'CODICE.TXT')
        pilota_web.aspetta(lambda: os.path.exists(finale) and not motori.partite(scarica),
                           3600, 'the download did not finish')
    return secondi


def prepara(cartella, nome, dimensione, correzioni, rng):
    ingresso = os.path.join(cartella, nome + '.dat')
    codice = os.path.join(cartella, nome + '.txt')
    atteso = os.path.join(cartella, nome + '.atteso')
    bench.make_input(ingresso, dimensione)
    posizioni, valori = bench.make_code(codice, dimensione, correzioni, rng)
    bench.make_expected(ingresso, atteso, posizioni, valori)
    return ingresso, codice, atteso


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('--rounds', type=int, default=5)
    p.add_argument('--dir', default=None)
    p.add_argument('--web', default=os.path.join(qui, '..', 'build', 'default', 'web'))
    p.add_argument('--quorvex', default=os.path.join(qui, '..', 'build', 'default', 'quorvex'))
    p.add_argument('--codice', default=os.path.join(qui, '..', 'build', 'default', 'quorvex-codice'))
    p.add_argument('--skip-4g', action='store_true')
    p.add_argument('--motore', default='chromium', choices=['chromium', 'firefox', 'webkit', 'tutti'])
    p.add_argument('--solo-copia', action='store_true')
    p.add_argument('--solo-impronte', action='store_true')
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


def radice_di(d):
    """The process whose descendants are all the browser's processes."""
    if isinstance(d, motori.Firefox):
        return d.p.pid
    return d.d.service.process.pid


def misura(a, motore):
    rng = random.Random(7)
    gratta = tempfile.mkdtemp(prefix='quorvex-web-bench-', dir=a.dir)
    servitore, indirizzo = pilota_web.servi(os.path.abspath(a.web))
    scaricati = os.path.join(gratta, 'scaricati')
    os.makedirs(scaricati)
    d = motori.apri(motore, scaricati, False)
    try:
        radice = radice_di(d)
        if a.solo_impronte:
            impronte(a, d, indirizzo, gratta, rng)
            return
        print('1 GiB, 10,000 corrections from a code file (%d rounds)' % a.rounds, flush=True)
        ingresso, codice, atteso = prepara(gratta, 'giga', GIB, 10_000, rng)
        uscita = os.path.join(gratta, 'nativa.dat')
        rapporti, pagina, nativa = [], [], []
        for giro in range(a.rounds):
            t_nativa = bench.run([a.quorvex, ingresso, uscita, codice], stdout=subprocess.DEVNULL)[0]
            if giro == 0 and not bench.same(uscita, atteso):
                raise RuntimeError('the native output is wrong')
            os.remove(uscita)
            b = corsa_web(d, indirizzo, ingresso, codice, scarica=scaricati if giro == 0 else None)
            if giro == 0:
                if not bench.same(b['scaricato'], atteso):
                    raise RuntimeError('the page output is wrong')
                os.remove(b['scaricato'])
            if b['contatore'] != 'Errori corretti finora: 10000':
                raise RuntimeError('the page counted ' + b['contatore'])
            nativa.append(t_nativa)
            pagina.append(b['secondi'])
            rapporti.append(b['secondi'] / t_nativa)
            attese = b['attese'] or {'lettura': 0, 'scaricamento': 0}
            print('  round %d: page %.2f s, native %.2f s, ratio %.1f; waiting for the input %.2f s, for the '
                  'download (or the stored output\'s writer) %.2f s; during the copy the longest gap between pages %.0f ms, the longest stall of '
                  'the page %.0f ms; closing and outcome %.0f ms'
                  % (giro + 1, b['secondi'], t_nativa, rapporti[-1], attese['lettura'] / 1000,
                     attese['scaricamento'] / 1000, b['buco'], b['stallo'], b['chiusura']),
                  flush=True)
        print('  median: page %.2f s, native %.2f s; median ratio %.1f (target: at most %d); the output went %s'
              % (statistics.median(pagina), statistics.median(nativa), statistics.median(rapporti),
                 5 if motore == 'chromium' else 10,
                 'into the downloads as it was written' if b['via'] == 'download' else 'into the private file system'))
        if a.solo_copia:
            for f in (ingresso, codice, atteso):
                os.remove(f)

        if not a.solo_copia:
            latenze = []
            for giro in range(a.rounds):
                b = corsa_web(d, indirizzo, ingresso, codice, fuga=True)
                latenze.append(b['fine'] - b['esc'])
            print('Escape during the 1 GiB copy: key to the end of the run, median %.0f ms, worst %.0f ms'
                  % (statistics.median(latenze), max(latenze)))

            print('The check (elenca) of the 1 GiB input against its 10,000 corrections', flush=True)
            rapporti = []
            for giro in range(a.rounds):
                t_nativa = bench.run([a.codice, 'elenca', codice, ingresso], stdout=subprocess.DEVNULL)[0]
                t_pagina, testo = verifica_web(d, indirizzo, ingresso, codice)
                if 'Coppie lette: 10000; saranno applicate: 10000' not in testo:
                    raise RuntimeError('the check says: ' + testo[-200:])
                rapporti.append(t_pagina / t_nativa)
                print('  round %d: page %.2f s, native %.2f s, ratio %.1f' % (giro + 1, t_pagina, t_nativa, rapporti[-1]),
                      flush=True)
            print('  median ratio %.1f' % statistics.median(rapporti))
            for f in (ingresso, codice, atteso):
                os.remove(f)

            print('A code made from 256 MiB files differing in 10,000 bytes', flush=True)
            originale = os.path.join(gratta, 'originale.dat')
            corretto = os.path.join(gratta, 'corretto.dat')
            bench.make_input(originale, 256 * MIB)
            shutil.copyfile(originale, corretto)
            with open(corretto, 'r+b') as f:
                for pos in sorted(rng.sample(range(256 * MIB), 10_000)):
                    f.seek(pos)
                    b = f.read(1)[0]
                    f.seek(pos)
                    f.write(bytes([b ^ 0xa5]))
            nativo = os.path.join(gratta, 'nativo.txt')
            rapporti = []
            for giro in range(a.rounds):
                t_nativa = bench.run([a.codice, 'crea', originale, corretto, nativo], stdout=subprocess.DEVNULL)[0]
                t_pagina = crea_web(d, indirizzo, originale, corretto, scarica=scaricati if giro == 0 else None)
                if giro == 0:
                    fatto = os.path.join(scaricati, 'CODICE.TXT')
                    if not bench.same(fatto, nativo):
                        raise RuntimeError('the code made in the page differs from the native one')
                    os.remove(fatto)
                rapporti.append(t_pagina / t_nativa)
                print('  round %d: page %.2f s, native %.2f s, ratio %.1f' % (giro + 1, t_pagina, t_nativa, rapporti[-1]),
                      flush=True)
            print('  median ratio %.1f' % statistics.median(rapporti))
            for f in (originale, corretto, nativo):
                os.remove(f)

        picchi = {}
        misure = [('16 MiB', 16 * MIB)] + ([] if a.skip_4g else [('4 GiB', 4 * GIB)])
        for nome, dimensione in misure:
            ingresso, codice, atteso = prepara(gratta, 'm', dimensione, 10_000, rng)
            with Campionatore(radice) as c:
                b = corsa_web(d, indirizzo, ingresso, codice, scarica=scaricati)
            if not bench.same(b['scaricato'], atteso):
                raise RuntimeError('the page output of %s is wrong' % nome)
            os.remove(b['scaricato'])
            for f in (ingresso, codice, atteso):
                os.remove(f)
            picchi[nome] = c.picco
            print('%s with 10,000 corrections: the page took %.2f s; peak RSS of the browser\'s processes '
                  '%.0f MiB' % (nome, b['secondi'], c.picco / 1024), flush=True)
        if len(picchi) == 2:
            print('  4 GiB against 16 MiB: %+.0f MiB (target: at most +100)'
                  % ((picchi['4 GiB'] - picchi['16 MiB']) / 1024))
        impronte(a, d, indirizzo, gratta, rng)
    finally:
        d.chiudi()
        servitore.shutdown()
        shutil.rmtree(gratta, ignore_errors=True)


def sha256(nome):
    h = hashlib.sha256()
    with open(nome, 'rb') as f:
        while True:
            pezzo = f.read(MIB)
            if not pezzo:
                return h.hexdigest()
            h.update(pezzo)


def impronte(a, d, indirizzo, gratta, rng):
    """The 1 GiB copy with the digest file beside the code against without."""
    print('1 GiB, 10,000 corrections, with CODICE.sha256 against without (%d rounds)' % a.rounds, flush=True)
    ingresso, codice, atteso = prepara(gratta, 'impronte', GIB, 10_000, rng)
    file_impronte = codice + '.sha256'
    with open(file_impronte, 'w') as f:
        f.write('%s  %s\n%s  %s\n' % (sha256(ingresso), os.path.basename(ingresso), sha256(atteso),
                                       os.path.basename(atteso)))
    rapporti, con, senza = [], [], []
    for giro in range(a.rounds):
        tempi = {}
        for quale in ((True, False) if giro % 2 == 0 else (False, True)):
            b = corsa_web(d, indirizzo, ingresso, codice, impronte=file_impronte if quale else None,
                          dopo_verifica=True)
            tempi[quale] = b['secondi']
        con.append(tempi[True])
        senza.append(tempi[False])
        rapporti.append(tempi[True] / tempi[False])
        print('  round %d: with the digests %.2f s (to the word on the output), without %.2f s, ratio %.2f'
              % (giro + 1, tempi[True], tempi[False], rapporti[-1]), flush=True)
    print('  median: with %.2f s, without %.2f s; median ratio %.2f (target: at most 1.3)'
          % (statistics.median(con), statistics.median(senza), statistics.median(rapporti)))
    latenze = []
    for giro in range(a.rounds):
        b = corsa_web(d, indirizzo, ingresso, codice, fuga=True, impronte=file_impronte, dopo_verifica=True)
        latenze.append(b['fine'] - b['esc'])
    print('Escape during the 1 GiB copy with the digests: key to the end of the run, median %.0f ms, worst %.0f ms'
          % (statistics.median(latenze), max(latenze)))
    for f in (ingresso, codice, atteso, file_impronte):
        os.remove(f)


if __name__ == '__main__':
    main()
