#!/usr/bin/python3
"""Drives the web page in headless Chromium for the web tests.

    pilota_web.py CARTELLA_WEB CASI RISULTATI [SCHERMATA.png]

Serves CARTELLA_WEB on 127.0.0.1 (a port of its own, stopped at the end),
runs every case of the file CASI on a freshly loaded page and leaves, in
RISULTATI/NAME/, what the run gave: `stato` (the page's data-uscita),
`pagina` (the 2000 cells, one a line: the glyph's code point and the
computed colour and background, as hex) and the downloaded output in
`scaricati/`.  A case in CASI is a block of lines closed by `fine`:

    caso NAME
    ingresso PATH | codice PATH | uscita NAME    the controls
    tasti T T ...     keys for #schermo: RETURN ESCAPE BACKSPACE UP DOWN
                      LEFT RIGHT HOME END F1..F12, or U+XXXX for a character
    togli PATH        removed after it is chosen, before the start
    incolla HEX       after the start, this text (UTF-8, in hex) pasted on #schermo
    trascina          the files are dropped on the page instead of chosen
    poi ESCAPE|cambia PATH|chiudi    once the copy has begun: Escape, PATH
                      changed, or the page left (then the private file
                      system is listed into `memoria` and `stato` is "chiusa")
    quota N           the origin's storage quota, in bytes
    niente_memoria    in a browser that refuses this site any storage
    schermata         the screenshot is taken of this case
    memoria           the private file system is listed after the run, after
                      a second run, and once the page is gone, into `memoria`

Exit status 0 when every case ran (whatever it gave), 1 otherwise.
"""
import functools
import http.server
import os
import socketserver
import sys
import threading
import time

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.keys import Keys

ATTESA = 240  # seconds a run may take before the case is given up

NOMI_TASTI = {
    'RETURN': Keys.RETURN, 'ESCAPE': Keys.ESCAPE, 'BACKSPACE': Keys.BACKSPACE,
    'UP': Keys.UP, 'DOWN': Keys.DOWN, 'LEFT': Keys.LEFT, 'RIGHT': Keys.RIGHT,
    'HOME': Keys.HOME, 'END': Keys.END, 'TAB': Keys.TAB,
    **{f'F{i}': getattr(Keys, f'F{i}') for i in range(1, 13)},
}

LEGGI_PAGINA = """
const celle = [];
for (const riga of document.getElementById('schermo').children) {
  const r = [];
  for (const nodo of riga.childNodes) {
    const el = nodo.nodeType === 1 ? nodo : riga;
    const s = getComputedStyle(el);
    for (const c of nodo.textContent) r.push([c.codePointAt(0), s.color, s.backgroundColor]);
  }
  celle.push(r);
}
return celle;
"""


ELENCA_MEMORIA = """
const fatto = arguments[arguments.length - 1];
(async () => {
  const righe = [];
  const radice = await navigator.storage.getDirectory();
  for await (const [nome, h] of radice.entries()) {
    if (h.kind !== 'directory') { righe.push(nome); continue; }
    for await (const [n, f] of h.entries()) righe.push(nome + '/' + n + ' ' + (await f.getFile()).size);
  }
  return righe;
})().then(fatto, (e) => fatto(['errore ' + e]));
"""


# Files made in the page from the bytes given, dropped on #schermo.
TRASCINA = """
const dt = new DataTransfer();
for (const [nome, esa] of arguments[0]) {
  const b = new Uint8Array(esa.length / 2);
  for (let i = 0; i < b.length; ++i) b[i] = parseInt(esa.substr(2 * i, 2), 16);
  dt.items.add(new File([b], nome));
}
document.getElementById('schermo').dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
"""

INCOLLA = """
const dt = new DataTransfer();
dt.setData('text/plain', arguments[0]);
document.getElementById('schermo').dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true}));
"""


def elenca_dopo_la_pagina(d, indirizzo):
    """The private file system once the page is gone: first from a page of
    the same origin that stores and removes nothing, giving the page's own
    clean-up the time it needs; what a page going away could not remove (a
    worker still held the file) must be gone once the page is opened again,
    which sweeps the folders of pages that are no more."""
    d.get(indirizzo.rsplit('/', 1)[0] + '/DejaVuSansMono-LICENZA.txt')
    try:
        aspetta(lambda: d.execute_async_script(ELENCA_MEMORIA) == [], 10, '')
        return []
    except TimeoutError:
        pass
    d.get(indirizzo)
    try:
        aspetta(lambda: d.execute_async_script(ELENCA_MEMORIA) == [], 10, '')
    except TimeoutError:
        pass
    return d.execute_async_script(ELENCA_MEMORIA)


def leggi_casi(nome):
    casi, caso = [], None
    with open(nome, encoding='utf-8') as f:
        for riga in f:
            parole = riga.rstrip('\n').split(' ')
            chiave, resto = parole[0], parole[1:]
            if chiave == 'caso':
                caso = {'nome': resto[0], 'tasti': [], 'file': []}
            elif chiave == 'fine':
                casi.append(caso)
            elif chiave in ('ingresso', 'codice'):
                caso['file'].append((chiave, ' '.join(resto)))
            elif chiave == 'tasti':
                caso['tasti'] += resto
            elif chiave == 'poi':
                caso['poi'] = resto
            elif chiave in ('uscita', 'togli'):
                caso[chiave] = ' '.join(resto)
            elif chiave == 'quota':
                caso['quota'] = int(resto[0])
            elif chiave == 'incolla':
                caso['incolla'] = bytes.fromhex(resto[0]).decode('utf-8')
            elif chiave in ('niente_memoria', 'schermata', 'memoria', 'trascina'):
                caso[chiave] = True
    return casi


def testo_tasti(tasti):
    t = ''
    for k in tasti:
        t += chr(int(k[2:], 16)) if k.startswith('U+') else NOMI_TASTI[k]
    return t


def rgb(css):
    # "rgb(170, 0, 0)" or "rgba(0, 0, 0, 0)", the latter for no colour
    numeri = css[css.index('(') + 1:css.index(')')].split(',')
    if len(numeri) == 4 and float(numeri[3]) == 0:
        return 'trasparente'
    return '%02x%02x%02x' % tuple(int(float(n)) for n in numeri[:3])


def browser(scaricati_base, niente_memoria):
    o = webdriver.ChromeOptions()
    o.binary_location = '/usr/bin/chromium'
    o.add_argument('--headless=new')
    if os.geteuid() == 0:
        o.add_argument('--no-sandbox')
    o.add_argument('--window-size=1500,760')
    o.add_argument('--disable-gpu')
    o.add_argument('--no-first-run')
    prefs = {'download.default_directory': scaricati_base, 'download.prompt_for_download': False}
    if niente_memoria:
        # As a person who blocks all site data: no private file system.
        prefs['profile.default_content_setting_values.cookies'] = 2
    o.add_experimental_option('prefs', prefs)
    o.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    service = Service(executable_path='/usr/bin/chromedriver')
    return webdriver.Chrome(options=o, service=service)


def iniziata(d):
    # The percentage on row 6 reads 1% or more: the copy is under way.
    testo = d.execute_script("return document.getElementById('schermo').children[6].textContent")
    cifre = testo[3:6].strip().rstrip('%')
    return cifre.isdigit() and int(cifre) >= 1


def aspetta(condizione, secondi, cosa):
    fine = time.monotonic() + secondi
    while time.monotonic() < fine:
        if condizione():
            return
        time.sleep(0.01)
    raise TimeoutError(cosa)


def esegui_caso(d, indirizzo, caso, risultati, schermata):
    cartella = os.path.join(risultati, caso['nome'])
    scaricati = os.path.join(cartella, 'scaricati')
    os.makedirs(scaricati, exist_ok=True)
    d.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': scaricati})
    origine = indirizzo.rsplit('/', 1)[0]
    if 'quota' in caso:
        d.execute_cdp_cmd('Storage.overrideQuotaForOrigin', {'origin': origine, 'quotaSize': caso['quota']})
    else:
        d.execute_cdp_cmd('Storage.overrideQuotaForOrigin', {'origin': origine})
    d.get(indirizzo)
    if caso.get('trascina'):
        file = []
        for _, percorso in caso['file']:
            with open(percorso, 'rb') as f:
                file.append([os.path.basename(percorso), f.read().hex()])
        d.execute_script(TRASCINA, file)
    else:
        for controllo, percorso in caso['file']:
            d.find_element(By.ID, controllo).send_keys(percorso)
    if 'uscita' in caso:
        d.find_element(By.ID, 'uscita').send_keys(caso['uscita'])
    if 'togli' in caso:
        os.remove(caso['togli'])
    d.find_element(By.ID, 'avvia').click()
    schermo = d.find_element(By.ID, 'schermo')
    if caso['tasti']:
        schermo.send_keys(testo_tasti(caso['tasti']))
    if 'incolla' in caso:
        d.execute_script(INCOLLA, caso['incolla'])
    if 'poi' in caso:
        aspetta(lambda: iniziata(d) or schermo.get_attribute('data-uscita') is not None, ATTESA,
                'the copy did not begin')
        if caso['poi'][0] == 'ESCAPE':
            schermo.send_keys(Keys.ESCAPE)
        elif caso['poi'][0] == 'chiudi':
            with open(os.path.join(cartella, 'memoria'), 'w') as f:
                f.write(''.join(voce + '\n' for voce in elenca_dopo_la_pagina(d, indirizzo)) + '--\n')
            with open(os.path.join(cartella, 'stato'), 'w') as f:
                f.write('chiusa')
            return
        else:
            with open(caso['poi'][1], 'ab') as f:
                f.write(b'!')
    aspetta(lambda: schermo.get_attribute('data-uscita') is not None, ATTESA, 'the run did not end')
    stato = schermo.get_attribute('data-uscita')
    celle = d.execute_script(LEGGI_PAGINA)
    with open(os.path.join(cartella, 'pagina'), 'w') as f:
        for riga in celle:
            for cp, colore, sfondo in riga:
                f.write('%x %s %s\n' % (cp, rgb(colore), rgb(sfondo)))
    if caso.get('schermata') and schermata:
        d.save_screenshot(schermata)
    scarica = d.find_element(By.ID, 'scarica')
    if scarica.is_displayed():
        nome = scarica.get_attribute('download')
        scarica.click()
        finale = os.path.join(scaricati, nome)
        aspetta(lambda: os.path.exists(finale)
                and not any(n.endswith('.crdownload') for n in os.listdir(scaricati)),
                ATTESA, 'the download did not finish')
    if caso.get('memoria'):
        elenchi = [d.execute_async_script(ELENCA_MEMORIA)]
        d.find_element(By.ID, 'avvia').click()
        if caso['tasti']:
            schermo.send_keys(testo_tasti(caso['tasti']))
        aspetta(lambda: schermo.get_attribute('data-uscita') is not None, ATTESA, 'the second run did not end')
        elenchi.append(d.execute_async_script(ELENCA_MEMORIA))
        elenchi.append(elenca_dopo_la_pagina(d, indirizzo))
        with open(os.path.join(cartella, 'memoria'), 'w') as f:
            for elenco in elenchi:
                f.write(''.join(voce + '\n' for voce in elenco) + '--\n')
    with open(os.path.join(cartella, 'stato'), 'w') as f:
        f.write(stato)
    with open(os.path.join(cartella, 'console'), 'w') as f:
        for voce in d.get_log('browser'):
            f.write(voce['message'] + '\n')


class Servitore(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *argomenti):
        pass


def servi(web):
    """The folder served on 127.0.0.1 from a thread; the server and the
    page's address."""
    servitore = socketserver.ThreadingTCPServer(('127.0.0.1', 0), functools.partial(Servitore, directory=web))
    servitore.daemon_threads = True
    threading.Thread(target=servitore.serve_forever, daemon=True).start()
    return servitore, 'http://127.0.0.1:%d/index.html' % servitore.server_address[1]


def main():
    web, file_casi, risultati = sys.argv[1:4]
    schermata = sys.argv[4] if len(sys.argv) > 4 else None
    casi = leggi_casi(file_casi)

    servitore, indirizzo = servi(web)
    riuscito = True
    try:
        for niente_memoria in (False, True):
            gruppo = [c for c in casi if bool(c.get('niente_memoria')) == niente_memoria]
            if not gruppo:
                continue
            d = browser(risultati, niente_memoria)
            try:
                for caso in gruppo:
                    try:
                        esegui_caso(d, indirizzo, caso, risultati, schermata)
                    except Exception as e:
                        riuscito = False
                        print('%s: %s' % (caso['nome'], e), file=sys.stderr)
                        for voce in d.get_log('browser'):
                            print('  ' + voce['message'], file=sys.stderr)
            finally:
                d.quit()
    finally:
        servitore.shutdown()
        servitore.server_close()
    return 0 if riuscito else 1


if __name__ == '__main__':
    sys.exit(main())
