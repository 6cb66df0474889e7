#!/usr/bin/python3
"""Drives the web page in a browser for the web tests.

    pilota_web.py [--motore chromium|firefox|webkit] CARTELLA_WEB CASI RISULTATI [SCHERMATA.png]

Serves CARTELLA_WEB on 127.0.0.1 (a port of its own, stopped at the end),
runs every case of the file CASI on a freshly loaded page and leaves, in
RISULTATI/NAME/, what the run gave: `stato` (the page's data-uscita),
`via` (how the output was written: download, memoria, or nothing),
`pagina` (the 2000 cells, one a line: the glyph's code point and the
computed colour and background, as hex), `annuncio` (what the live region
said of the run's outcome) and the downloaded output in `scaricati/`.  A
case that the engine cannot give what it needs leaves `saltato` with the
reason instead.  The engines (motori.py): headless
Chromium, Firefox and WebKitGTK.  A case in CASI is a block of lines closed
by `fine`:

    caso NAME
    ingresso PATH | codice PATH | uscita NAME    the controls
    tasti T T ...     keys for #schermo: RETURN ESCAPE BACKSPACE UP DOWN
                      LEFT RIGHT HOME END F1..F12, or U+XXXX for a character
    togli PATH        removed after it is chosen, before the start
    incolla HEX       after the start, this text (UTF-8, in hex) pasted on #schermo
    trascina          the files are dropped on the page instead of chosen
    poi ESCAPE|cambia PATH|chiudi|indietro|annulla    once the copy has begun:
                      Escape, PATH changed, the download cancelled in the
                      browser (Chromium), the page left (then the private
                      file system is listed, during the copy and once the
                      page is gone, into `memoria`, and `stato` is
                      "chiusa"), or the page left and come back to by Back
                      (`lasciata`: the status and rows 6 and 9 as it was
                      left, `ripresa`: what it says then, `bfcache`: whether
                      it was the same page; then the run is made again)
    indietro_dopo     once the run has ended, the page left and come back
                      to by Back before its output is downloaded
    quota N           the origin's storage quota, in bytes
    niente_memoria    in a browser that refuses this site any storage
    senza_servizio    in a browser with no service worker
    schermata         the screenshot is taken of this case
    memoria           the private file system is listed after the run, after
                      a second run, and once the page is gone, into `memoria`
    originale PATH | corretto PATH    the files to make a code from
    impronte PATH     the digest file chosen beside the code (#file-impronte)
    pubblica NAME PATH    PATH served as NAME of the page's folder
    indirizzo ?...    what follows index.html (?codice=NAME)
    crea              no run: the code is made (#crea) instead, leaving
                      `crea` (what the page said), `crea_stato`, `via` and
                      the code in `scaricati/`, and beside it the code's
                      digest file, CODICE.TXT.sha256, once offered

A case with a digest file, or with an address, also leaves `impronte`:
once no digest is being made, #impronte's data-fonte, data-errore,
data-ingresso and data-uscita (a line each, "-" for none), then what it
says of the input and of the output, and the two live regions.

Exit status 0 when every case ran (whatever it gave), 1 otherwise.
"""
import functools
import http.server
import os
import shutil
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import motori  # noqa: E402

ATTESA = 240  # seconds a run may take before the case is given up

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
  // An engine with no private file system has nothing stored.
  if (!navigator.storage || !navigator.storage.getDirectory) return righe;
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


def elenca_dopo_la_pagina(m, indirizzo, riapri=True):
    """The private file system once the page is gone: first from a page of
    the same origin that stores and removes nothing, giving the page's own
    clean-up (and its service worker's) the time it needs; what a page
    going away could not remove (a worker still held the file, and no
    service worker was there to do it) must be gone once the page is opened
    again, which sweeps the folders of pages that are no more.  With
    `riapri` false the page is not opened again."""
    m.apri(indirizzo.rsplit('/', 1)[0] + '/DejaVuSansMono-LICENZA.txt')
    try:
        aspetta(lambda: m.script_async(ELENCA_MEMORIA) == [], 10, '')
        return []
    except TimeoutError:
        pass
    if not riapri:
        return m.script_async(ELENCA_MEMORIA)
    m.apri(indirizzo)
    try:
        aspetta(lambda: m.script_async(ELENCA_MEMORIA) == [], 10, '')
    except TimeoutError:
        pass
    return m.script_async(ELENCA_MEMORIA)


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
            elif chiave in ('ingresso', 'codice', 'originale', 'corretto'):
                caso['file'].append((chiave, ' '.join(resto)))
            elif chiave == 'impronte':
                caso['file'].append(('file-impronte', ' '.join(resto)))
            elif chiave == 'pubblica':
                caso.setdefault('pubblica', []).append((resto[0], ' '.join(resto[1:])))
            elif chiave == 'indirizzo':
                caso['indirizzo'] = ' '.join(resto)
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
            elif chiave in ('niente_memoria', 'schermata', 'memoria', 'trascina', 'senza_servizio',
                            'indietro_dopo', 'crea'):
                caso[chiave] = True
    return casi


def rgb(css):
    # "rgb(170, 0, 0)" or "rgba(0, 0, 0, 0)", the latter for no colour
    numeri = css[css.index('(') + 1:css.index(')')].split(',')
    if len(numeri) == 4 and float(numeri[3]) == 0:
        return 'trasparente'
    return '%02x%02x%02x' % tuple(int(float(n)) for n in numeri[:3])


def browser(scaricati_base, niente_memoria):
    """Headless Chromium through Selenium, downloads into scaricati_base."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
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
    return percentuale(testo) >= 1


def percentuale(testo):
    cifre = testo[3:6].strip().rstrip('%')
    return int(cifre) if cifre.isdigit() else 0


def aspetta(condizione, secondi, cosa, passo=0.01):
    fine = time.monotonic() + secondi
    while time.monotonic() < fine:
        if condizione():
            return
        time.sleep(passo)
    raise TimeoutError(cosa)


RIGA_6 = "return document.getElementById('schermo').children[6].textContent"


def scrivi(cartella, nome, testo):
    with open(os.path.join(cartella, nome), 'w', encoding='utf-8') as f:
        f.write(testo)


def raccogli_scaricati(m, cartella, intero):
    """Once the browser has written what it downloads, the files move from
    its download folder to the case's: `intero` is the name of a file that
    must come whole, or None when none may (a run with no output, or one
    whose download was failed)."""
    base = m.scaricati
    if intero:
        aspetta(lambda: os.path.exists(os.path.join(base, intero)) and not motori.partite(base),
                ATTESA, 'the download did not finish', 0.05)
    else:
        # A failed download may take a moment to be given up.
        try:
            aspetta(lambda: not motori.partite(base), 10, '', 0.05)
        except TimeoutError:
            pass
    for n in os.listdir(base):
        shutil.move(os.path.join(base, n), os.path.join(cartella, 'scaricati', n))


def esegui_caso(m, indirizzo, caso, risultati, schermata):
    cartella = os.path.join(risultati, caso['nome'])
    os.makedirs(os.path.join(cartella, 'scaricati'), exist_ok=True)
    perche = m.manca(caso)
    if perche:
        scrivi(cartella, 'saltato', perche)
        return
    for n in os.listdir(m.scaricati):
        p = os.path.join(m.scaricati, n)
        shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
    m.prima(caso, indirizzo.rsplit('/', 1)[0])
    PUBBLICATI.clear()
    PUBBLICATI.update({'/' + nome: percorso for nome, percorso in caso.get('pubblica', [])})
    m.apri(indirizzo + caso.get('indirizzo', ''))
    if caso.get('crea'):
        esegui_crea(m, caso, cartella)
        return
    scegli(m, caso)
    m.clic('avvia')
    schermo = 'schermo'
    if caso['tasti']:
        m.tasti(schermo, caso['tasti'])
    if 'incolla' in caso:
        m.script(INCOLLA, caso['incolla'])
    finita = lambda: m.attributo(schermo, 'data-uscita') is not None  # noqa: E731
    if 'poi' in caso:
        aspetta(lambda: percentuale(m.script(RIGA_6)) >= 1 or finita(), ATTESA, 'the copy did not begin')
        if caso['poi'][0] == 'ESCAPE':
            m.tasti(schermo, ['ESCAPE'])
        elif caso['poi'][0] == 'annulla':
            m.annulla()
        elif caso['poi'][0] == 'chiudi':
            # Stored during the copy, then once the page is gone.
            via = m.attributo(schermo, 'data-scaricamento') or ''
            durante = m.script_async(ELENCA_MEMORIA)
            dopo = elenca_dopo_la_pagina(m, indirizzo, riapri=via == 'memoria')
            scrivi(cartella, 'memoria', ''.join(v + '\n' for v in durante) + '--\n'
                   + ''.join(v + '\n' for v in dopo) + '--\n')
            raccogli_scaricati(m, cartella, None)
            scrivi(cartella, 'stato', 'chiusa')
            return
        elif caso['poi'][0] == 'indietro':
            lascia_e_torna(m, indirizzo, cartella)
            # Then the same run again, on the page come back to.
            raccogli_scaricati(m, cartella, None)
            os.rename(os.path.join(cartella, 'scaricati'), os.path.join(cartella, 'scaricati_lasciata'))
            os.makedirs(os.path.join(cartella, 'scaricati'))
            scegli(m, caso)
            m.clic('avvia')
            if caso['tasti']:
                m.tasti(schermo, caso['tasti'])
        else:
            with open(caso['poi'][1], 'ab') as f:
                f.write(b'!')
    aspetta(finita, ATTESA, 'the run did not end')
    stato = m.attributo(schermo, 'data-uscita')
    via = m.attributo(schermo, 'data-scaricamento') or ''
    celle = m.script(LEGGI_PAGINA)
    with open(os.path.join(cartella, 'pagina'), 'w') as f:
        for riga in celle:
            for cp, colore, sfondo in riga:
                f.write('%x %s %s\n' % (cp, rgb(colore), rgb(sfondo)))
    if caso.get('schermata') and schermata:
        # From the top, heading and all, as the page is first seen.
        m.script('window.scrollTo(0, 0)')
        m.schermata(schermata)
    if caso.get('indietro_dopo'):
        lascia_e_torna(m, indirizzo, cartella)
    nome = None
    if via == 'download':
        nome = caso.get('uscita') or os.path.basename(dict(caso['file']).get('ingresso', ''))
        raccogli_scaricati(m, cartella, nome if stato == '0' else None)
    elif m.visibile('scarica'):
        nome = m.attributo('scarica', 'download')
        m.clic('scarica')
        raccogli_scaricati(m, cartella, nome)
    else:
        raccogli_scaricati(m, cartella, None)
    scrivi(cartella, 'via', via)
    if 'indirizzo' in caso or any(c == 'file-impronte' for c, _ in caso['file']):
        aspetta(lambda: m.attributo('impronte', 'data-calcolo') is None, ATTESA, 'a digest was not made')
        scrivi(cartella, 'impronte', m.script(LEGGI_IMPRONTE))
    if m.visibile('salvato'):
        scrivi(cartella, 'salvato', m.script("return document.getElementById('salvato').textContent"))
    scrivi(cartella, 'annuncio', m.script("return document.getElementById('annuncio').textContent"))
    if caso.get('memoria'):
        elenchi = [m.script_async(ELENCA_MEMORIA)]
        m.clic('avvia')
        if caso['tasti']:
            m.tasti(schermo, caso['tasti'])
        aspetta(finita, ATTESA, 'the second run did not end')
        elenchi.append(m.script_async(ELENCA_MEMORIA))
        elenchi.append(elenca_dopo_la_pagina(m, indirizzo))
        with open(os.path.join(cartella, 'memoria'), 'w') as f:
            for elenco in elenchi:
                f.write(''.join(voce + '\n' for voce in elenco) + '--\n')
        raccogli_scaricati(m, cartella, None)
    scrivi(cartella, 'stato', stato)
    scrivi(cartella, 'console', ''.join(v + '\n' for v in m.console()))


def esegui_crea(m, caso, cartella):
    """A code made in the page: what it said, and the code, streamed into
    the downloads as it was made or offered by #scarica-codice."""
    scegli(m, caso)
    m.clic('crea')
    aspetta(lambda: m.attributo('esito-crea', 'data-stato') is not None, ATTESA, 'crea did not end')
    stato = m.attributo('esito-crea', 'data-stato')
    via = m.attributo('esito-crea', 'data-scaricamento') or ''
    scrivi(cartella, 'crea', m.script("return document.getElementById('esito-crea').textContent"))
    scrivi(cartella, 'crea_stato', stato)
    scrivi(cartella, 'via', via)
    if m.visibile('salvato-codice'):
        scrivi(cartella, 'salvato', m.script("return document.getElementById('salvato-codice').textContent"))
    if via == 'download':
        raccogli_scaricati(m, cartella, 'CODICE.TXT' if stato == '0' else None)
    elif m.visibile('scarica-codice'):
        m.clic('scarica-codice')
        raccogli_scaricati(m, cartella, 'CODICE.TXT')
    else:
        raccogli_scaricati(m, cartella, None)
    if stato == '0':
        # The code's digest file, offered once both files are hashed.
        aspetta(lambda: m.attributo('scarica-impronte-codice', 'data-stato') is not None, ATTESA,
                'the code got no digest file')
        if m.attributo('scarica-impronte-codice', 'data-stato') == 'pronto':
            m.clic('scarica-impronte-codice')
            raccogli_scaricati(m, cartella, 'CODICE.TXT.sha256')
    scrivi(cartella, 'stato', stato)
    scrivi(cartella, 'console', ''.join(v + '\n' for v in m.console()))


def scegli(m, caso):
    if caso.get('trascina'):
        file = []
        for _, percorso in caso['file']:
            with open(percorso, 'rb') as f:
                file.append([os.path.basename(percorso), f.read().hex()])
        m.script(TRASCINA, file)
    else:
        for controllo, percorso in caso['file']:
            m.scegli(controllo, percorso)
    if 'uscita' in caso:
        # A page come back to by Back keeps what was typed there.
        m.script("document.getElementById('uscita').value = '';")
        m.scrivi('uscita', caso['uscita'])
    if 'togli' in caso and os.path.exists(caso['togli']):
        os.remove(caso['togli'])


def lascia_e_torna(m, indirizzo, cartella):
    """Another page, then Back: `bfcache` says whether the page come back
    to is the one left (kept by the browser), `ripresa` what it says."""
    scrivi(cartella, 'lasciata', m.script(
        "const s = document.getElementById('schermo');"
        "return 'data-uscita ' + s.dataset.uscita + '\\n' + s.children[6].textContent + '\\n'"
        " + s.children[9].textContent + '\\n';"))
    m.script("window.__quorvex_prima = 1; window.__quorvex_mostrata = false;"
             "addEventListener('pageshow', () => { window.__quorvex_mostrata = true; });")
    m.apri(indirizzo.rsplit('/', 1)[0] + '/DejaVuSansMono-LICENZA.txt')
    m.indietro()
    aspetta(lambda: m.script("return document.readyState === 'complete' && !!document.getElementById('schermo')"
                             " && (window.__quorvex_prima !== 1 || window.__quorvex_mostrata)"),
            30, 'the page did not come back')
    tenuta = m.script('return window.__quorvex_prima === 1')
    scrivi(cartella, 'bfcache', 'si' if tenuta else 'no')
    scrivi(cartella, 'ripresa', m.script(
        "const r = document.getElementById('ripresa'); return r && !r.hidden ? r.textContent : '';") or '')


LEGGI_IMPRONTE = """
const q = document.getElementById('impronte');
const t = (id) => document.getElementById(id).textContent;
return ['fonte', 'errore', 'ingresso', 'uscita'].map((a) => q.dataset[a] === undefined ? '-' : q.dataset[a])
  .concat([t('impronte-ingresso'), t('impronte-uscita'), t('annuncio'), t('annuncio-verifica')])
  .map((r) => r.replace(/\\s+/g, ' ').trim() + '\\n').join('');
"""

# The files a case publishes in the page's folder: path -> file.
PUBBLICATI = {}


class Servitore(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *argomenti):
        pass

    def translate_path(self, percorso):
        nome = percorso.split('?', 1)[0].split('#', 1)[0]
        if nome in PUBBLICATI:
            return PUBBLICATI[nome]
        return super().translate_path(percorso)


def servi(web):
    """The folder served on 127.0.0.1 from a thread; the server and the
    page's address."""
    servitore = socketserver.ThreadingTCPServer(('127.0.0.1', 0), functools.partial(Servitore, directory=web))
    servitore.daemon_threads = True
    threading.Thread(target=servitore.serve_forever, daemon=True).start()
    return servitore, 'http://127.0.0.1:%d/index.html' % servitore.server_address[1]


def main():
    argomenti = sys.argv[1:]
    motore = 'chromium'
    if argomenti[:1] == ['--motore']:
        motore, argomenti = argomenti[1], argomenti[2:]
    web, file_casi, risultati = argomenti[:3]
    schermata = argomenti[3] if len(argomenti) > 3 else None
    casi = leggi_casi(file_casi)

    servitore, indirizzo = servi(web)
    riuscito = True
    scaricati = os.path.abspath(os.path.join(risultati, '.scaricati'))
    try:
        for niente_memoria in (False, True):
            gruppo = [c for c in casi if bool(c.get('niente_memoria')) == niente_memoria]
            if not gruppo:
                continue
            shutil.rmtree(scaricati, ignore_errors=True)
            os.makedirs(scaricati)
            m = motori.apri(motore, scaricati, niente_memoria)
            try:
                for caso in gruppo:
                    try:
                        esegui_caso(m, indirizzo, caso, risultati, schermata)
                    except Exception as e:
                        riuscito = False
                        print('%s: %s' % (caso['nome'], e), file=sys.stderr)
                        try:
                            for voce in m.console():
                                print('  ' + voce, file=sys.stderr)
                        except Exception:
                            pass
            finally:
                m.chiudi()
    finally:
        servitore.shutdown()
        servitore.server_close()
        shutil.rmtree(scaricati, ignore_errors=True)
    return 0 if riuscito else 1


if __name__ == '__main__':
    sys.exit(main())
