#!/usr/bin/python3
"""Drives the web page's other uses in headless Chromium for the web tests.

    web_usi.py SITO PAGINA CASI.json RISULTATI

SITO is served on 127.0.0.1, each case from a server of its own (so a new
port, a new origin: no case sees another's service worker or storage); the
page is SITO/PAGINA/index.html, a sub-folder.  Every case is a JSON object:

    nome          the case, and its folder in RISULTATI
    indirizzo     what follows index.html (?codice=...)
    fuori_linea   load once, take the network away, load again: the run is offline
    leggi_impronte  texts (hex) read as digest files by the page: `impronte_lette`,
                  a line each ("si" and the two digests, or "no" and why)
    impronte_tenute   before going offline, wait for the code's digest file
                  (NAME.sha256) to be kept too
    tolti         paths of the page's folder removed from the server once
                  what fuori_linea waits for is kept (a new deploy without
                  them); then the page is loaded online again, and once it
                  keeps none of them and its digests are judged, `impronte_in_linea` is #impronte's
                  data-fonte ("-" for none), before going offline
    aperti        paths of the page's folder opened in the tab before going
                  offline (a code file, the licence, a folder)
    servizio      load once and wait for the service worker, then again
    versioni      deploys, each a folder served at SITO's place in turn:
                  the page is loaded from each online and then offline
    telefono      a 360x740 phone, touch emulated
    ingresso, codice, originale, corretto    files to choose
    verifica      wait for the check (#controllo) before anything else
    avvia         press Avvia
    tasti         keys typed on #schermo after the start (a string)
    testo         text a phone's keyboard types (Input.insertText)
    tocca         buttons touched, in order, by their ids
    durante       once Avvia is pressed, `controllo_durante` is what
                  #controllo says at once
    dopo_verifica wait for the check once the run has ended
    crea          press #crea and wait for its outcome
    niente_memoria  in a browser that refuses this site any storage
    senza_servizio  in a browser with no service worker: outputs are stored
    finestre      [[W, H], ...]: the page first looked at in windows of these
                  inner sizes, before anything is chosen
    axe           axe-core's axe.min.js: the page checked by it before
                  anything is chosen and once the run has ended
    cambia        a file changed once the input is chosen, before the code is
    stallo        the page's event loop watched from the start: `stallo`
                  is its longest stall, in ms, once the check is shown
    tastiera      the run made with the keyboard alone: Tab to the controls,
                  the file named where the chooser has the focus, Enter on
                  Avvia, the keys `tasti`, then, where the output is stored,
                  Tab to the download, Enter (streamed, it comes by itself)

It leaves in RISULTATI/NAME: `stato`, `pagina` (as pilota_web.py),
`scaricati/` (an output streamed into the downloads waited for until
it is whole), `via` (the page's data-scaricamento: download or memoria),
`salvato` (what #salvato says, when shown), `controllo` and `controllo_stato`, `crea` and `crea_stato`,
`avviso` (the refusal shown, when shown), `richieste` (the paths the server
was asked for), `tenuti` (what the origin's caches hold: a line each, the
cache's name up to its version and the path inside the page's folder),
`versioni` (for each deploy, online and offline, the version that
index.html and pagina.js say they are: a meta quorvex-prova and
data-prova on the root element) and, for a phone, `misure` (page width, screen right edge,
whether the touch buttons show) and a screenshot, `telefono.png`; for
`finestre`, `intestazione` (the h1's text, a line, and the sentence under
it) and `finestre` (a line a size: the inner size, the page's scroll
width, then each of h1 header-p ingresso codice avvia schermo as its
rectangle left,top,right,bottom, and the rows of the screen that hold
text) and `finestra-WxH.png`; for `axe`, `axe_prima` and `axe_dopo` (a
violation a line: its rule, impact and the elements); for `tastiera`,
`fuoco` (the id, or tag, of each element Tab reached, a line each: first
from the top of the fresh page, then from Avvia on).  The live regions'
last words are in `annuncio` and `annuncio_verifica`; where the page has
digests, `impronte` (as pilota_web.py) once none is being made.

Exit status 0 when every case ran (whatever it gave), 1 otherwise.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import motori  # noqa: E402
import pilota_web as pw  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

ATTESA = 120


def servi(sito, richieste):
    """A server of its own; `stato` names the folder it serves, which a
    new deploy changes, and whether it is offline: then every request is
    dropped unanswered, as a network that is gone."""
    stato = {'sito': sito, 'fuori': False}

    class Servitore(pw.Servitore):
        def __init__(self, *a, **k):
            super().__init__(*a, directory=stato['sito'], **k)

        def do_GET(self):
            if stato['fuori']:
                self.close_connection = True
                return
            richieste.append(self.path)
            super().do_GET()
    import socketserver
    import threading
    s = socketserver.ThreadingTCPServer(('127.0.0.1', 0), Servitore)
    s.daemon_threads = True
    s.stato = stato
    threading.Thread(target=s.serve_forever, daemon=True).start()
    return s, 'http://127.0.0.1:%d/' % s.server_address[1]


ATTENDI_SERVIZIO = """
const fatto = arguments[arguments.length - 1];
navigator.serviceWorker.ready.then(() => {
  const guarda = () => navigator.serviceWorker.controller ? fatto(true) : setTimeout(guarda, 20);
  guarda();
}, () => fatto(false));
"""

# Whether the page's code is among the files kept for offline use.
CODICE_TENUTO = """
const fatto = arguments[arguments.length - 1];
const nome = new URLSearchParams(location.search).get('codice') + (arguments.length > 1 ? arguments[0] : '');
caches.match(new URL(nome, location.href).href).then((r) => fatto(!!r), () => fatto(false));
"""

# Whether a path of the page's folder is kept in the origin's caches.
TENUTO = """
const fatto = arguments[arguments.length - 1];
caches.match(new URL(arguments[0], location.href).href).then((r) => fatto(!!r), () => fatto(false));
"""

# Each text (its bytes in hex) read as the page reads a digest file: "si
# ORIGINALE CORRETTO", or "no" and what is wrong.
LEGGI_IMPRONTE = """
return arguments[0].map((esa) => {
  let t = '';
  for (let i = 0; i < esa.length; i += 2) t += String.fromCharCode(parseInt(esa.substr(i, 2), 16));
  const r = leggiImpronte(t);
  return r.sbagliato ? 'no ' + r.sbagliato : 'si ' + r.originale + ' ' + r.corretto;
});
"""

# Every entry of every cache of the origin, as "CACHE PATH": the cache's
# name up to a version's hyphen and hex, the path inside the page's folder.
TENUTI = """
const fatto = arguments[arguments.length - 1];
(async () => {
  const cartella = new URL('./', location.href).href;
  const righe = [];
  for (const nome of await caches.keys()) {
    for (const r of await (await caches.open(nome)).keys()) {
      const url = r.url.startsWith(cartella) ? r.url.slice(cartella.length) : r.url;
      righe.push(nome.replace(/-[0-9a-f]{8,}$/, '') + ' ' + (url || './'));
    }
  }
  return righe.sort();
})().then(fatto, (e) => fatto(['errore ' + e]));
"""

# Once the browser has looked for a new service worker: the version
# installed, or given up, and none left waiting.
SERVIZIO_FERMO = """
const fatto = arguments[arguments.length - 1];
(async () => {
  const reg = await navigator.serviceWorker.getRegistration();
  if (!reg) return false;
  await reg.update().catch(() => {});
  const fine = Date.now() + 60000;
  while (Date.now() < fine) {
    if (!reg.installing && !reg.waiting && reg.active && reg.active.state === 'activated') return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
})().then(fatto, () => fatto(false));
"""

VERSIONE_PAGINA = """
const m = document.querySelector('meta[name="quorvex-prova"]');
return (m ? m.content : '-') + ' ' + (document.documentElement.dataset.prova || '-');
"""

MISURE = """
const v = document.getElementById('video').getBoundingClientRect();
return [document.documentElement.scrollWidth, document.documentElement.clientWidth,
        Math.ceil(v.right), !document.getElementById('tocchi').hidden];
"""


def scrivi(cartella, nome, testo):
    with open(os.path.join(cartella, nome), 'w', encoding='utf-8') as f:
        f.write(testo)


def tocca(d, id_):
    r = d.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [r.left + r.width / 2, r.top + r.height / 2];", id_)
    punto = [{'x': r[0], 'y': r[1]}]
    d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchStart', 'touchPoints': punto})
    d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []})


def scaricato(scaricati, nome):
    """Waits until the download named `nome` is whole in the folder."""
    finale = os.path.join(scaricati, nome)
    pw.aspetta(lambda: os.path.exists(finale)
               and not any(n.endswith('.crdownload') for n in os.listdir(scaricati)),
               ATTESA, 'the download of %s did not finish' % nome)


def scarica(d, id_, scaricati):
    el = d.find_element(By.ID, id_)
    if not el.is_displayed():
        return
    d.execute_script('arguments[0].click()', el)
    scaricato(scaricati, el.get_attribute('download'))


def nome_uscita(caso):
    return caso.get('uscita') or os.path.basename(caso.get('ingresso', ''))


def uscita_scaricata(d, caso, cartella, scaricati):
    """The run's output: streamed into the downloads as it was written
    (waited for; only a finished run's is whole), or offered by #scarica."""
    via = attributo(d, 'schermo', 'data-scaricamento') or ''
    scrivi(cartella, 'via', via)
    if d.find_element(By.ID, 'salvato').is_displayed():
        scrivi(cartella, 'salvato', d.find_element(By.ID, 'salvato').text)
    if via == 'download':
        if attributo(d, 'schermo', 'data-uscita') == '0':
            scaricato(scaricati, nome_uscita(caso))
    else:
        scarica(d, 'scarica', scaricati)


def attributo(d, id_, nome):
    return d.find_element(By.ID, id_).get_attribute(nome)


RETTANGOLI = """
const r = (el) => { const b = el.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom].map(Math.round).join(','); };
const parti = [innerWidth + 'x' + innerHeight, String(document.documentElement.scrollWidth)];
const h1 = document.querySelector('h1');
const frase = document.querySelector('header p');
parti.push(h1 ? r(h1) : '-', frase ? r(frase) : '-');
for (const id of ['ingresso', 'codice', 'avvia', 'schermo']) parti.push(r(document.getElementById(id)));
parti.push(String([...document.getElementById('schermo').children].filter((c) => /[A-Za-z]/.test(c.textContent)).length));
return parti.join(' ');
"""

# The longest time the page's event loop did not run a 10 ms timer.
STALLO = """
window.__stallo = 0;
let ultimo = performance.now();
setInterval(() => {
  const t = performance.now();
  window.__stallo = Math.max(window.__stallo, t - ultimo - 10);
  ultimo = t;
}, 10);
"""

AXE = """
const fatto = arguments[arguments.length - 1];
axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice']}})
  .then((r) => fatto(r.violations.map((v) => v.id + ' ' + v.impact + ' ' + v.nodes.map((n) => n.target.join(' ')).join(' | '))),
        (e) => fatto(['axe ' + e]));
"""


def finestre(d, indirizzo, misure, cartella):
    """The fresh page in windows of these inner sizes: what is in the first
    view, and a screenshot of each."""
    righe = []
    for larga, alta in misure:
        d.set_window_size(larga, alta)
        interna = d.execute_script('return [innerWidth, innerHeight]')
        d.set_window_size(2 * larga - interna[0], 2 * alta - interna[1])
        d.get(indirizzo)
        d.execute_script('return document.fonts.ready.then(() => true)')
        righe.append(d.execute_script(RETTANGOLI))
        d.save_screenshot(os.path.join(cartella, 'finestra-%dx%d.png' % (larga, alta)))
    d.set_window_size(1500, 760)
    scrivi(cartella, 'finestre', ''.join(r + '\n' for r in righe))
    scrivi(cartella, 'intestazione', d.execute_script(
        "const h = document.querySelector('h1'), p = document.querySelector('header p');"
        "return (h ? h.textContent : '') + '\\n' + (p ? p.textContent : '') + '\\n';"))


def controlla_axe(d, sorgente, cartella, nome):
    with open(sorgente, encoding='utf-8') as f:
        d.execute_script(f.read())
    scrivi(cartella, nome, ''.join(v + '\n' for v in d.execute_async_script(AXE)))


def attivo(d):
    return d.execute_script('const a = document.activeElement; return a ? (a.id || a.tagName.toLowerCase()) : "-"')


def tab_fino_a(d, id_, fuoco, volte=30):
    for _ in range(volte):
        ActionChains(d).send_keys(Keys.TAB).perform()
        fuoco.append(attivo(d))
        if fuoco[-1] == id_:
            return
    raise RuntimeError('Tab never reached #' + id_)


def solo_tastiera(d, caso, cartella, scaricati):
    """A run with the keyboard alone; the file is named to the chooser that
    has the focus, as its dialog would, by the keyboard too."""
    fuoco = []
    tab_fino_a(d, 'ingresso', fuoco)
    d.switch_to.active_element.send_keys(caso['ingresso'])
    if 'uscita' in caso:
        tab_fino_a(d, 'uscita', fuoco)
        ActionChains(d).send_keys(caso['uscita']).perform()
    tab_fino_a(d, 'avvia', fuoco)
    ActionChains(d).send_keys(Keys.ENTER).perform()
    fuoco.append('--')
    ActionChains(d).send_keys(caso.get('tasti', '')).perform()
    schermo = d.find_element(By.ID, 'schermo')
    pw.aspetta(lambda: schermo.get_attribute('data-uscita') is not None, ATTESA, 'the run did not end')
    fuoco.append(attivo(d))
    scrivi(cartella, 'stato', schermo.get_attribute('data-uscita'))
    with open(os.path.join(cartella, 'pagina'), 'w') as f:
        for riga in d.execute_script(pw.LEGGI_PAGINA):
            for cp, colore, sfondo in riga:
                f.write('%x %s %s\n' % (cp, pw.rgb(colore), pw.rgb(sfondo)))
    if d.find_element(By.ID, 'scarica').is_displayed():
        tab_fino_a(d, 'scarica', fuoco)
        nome = d.find_element(By.ID, 'scarica').get_attribute('download')
        ActionChains(d).send_keys(Keys.ENTER).perform()
        scaricato(scaricati, nome)
    else:
        uscita_scaricata(d, caso, cartella, scaricati)
    scrivi(cartella, 'fuoco', ''.join(f + '\n' for f in fuoco))


def versioni(d, servitore, indirizzo, siti, cartella):
    """Each deploy served in turn at the same address: the page loaded
    online, the new service worker given its time, the page loaded with
    the network gone."""
    righe = []
    d.set_script_timeout(90)  # installing a deploy may take a while on a busy machine
    for sito in siti:
        servitore.stato['sito'] = sito
        d.get(indirizzo)
        if not d.execute_async_script(ATTENDI_SERVIZIO):
            raise RuntimeError('no service worker')
        righe.append('in_linea ' + d.execute_script(VERSIONE_PAGINA))
        if not d.execute_async_script(SERVIZIO_FERMO):
            raise RuntimeError('the service worker did not settle')
        servitore.stato['fuori'] = True
        try:
            d.get(indirizzo)
            righe.append('fuori_linea ' + d.execute_script(VERSIONE_PAGINA))
        finally:
            servitore.stato['fuori'] = False
    scrivi(cartella, 'versioni', ''.join(r + '\n' for r in righe))


def esegui_caso(d, sito, pagina, caso, risultati):
    cartella = os.path.join(risultati, caso['nome'])
    scaricati = os.path.join(cartella, 'scaricati')
    os.makedirs(scaricati, exist_ok=True)
    d.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': scaricati})
    if caso.get('telefono'):
        d.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                          {'width': 360, 'height': 740, 'deviceScaleFactor': 2, 'mobile': True})
        d.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})
    senza = None
    if caso.get('senza_servizio'):
        senza = d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                  {'source': motori.SENZA_SERVIZIO})['identifier']
    richieste = []
    servitore, base = servi(sito, richieste)
    try:
        indirizzo = base + pagina + '/index.html' + caso.get('indirizzo', '')
        if 'versioni' in caso:
            versioni(d, servitore, indirizzo, caso['versioni'], cartella)
        d.get(indirizzo)
        if caso.get('servizio'):
            if not d.execute_async_script(ATTENDI_SERVIZIO):
                raise RuntimeError('no service worker')
            d.get(indirizzo)
        if caso.get('fuori_linea'):
            if not d.execute_async_script(ATTENDI_SERVIZIO):
                raise RuntimeError('no service worker')
            if '?codice=' in indirizzo:
                pw.aspetta(lambda: d.execute_async_script(CODICE_TENUTO), ATTESA, 'the code was not kept')
                if caso.get('impronte_tenute'):
                    pw.aspetta(lambda: d.execute_async_script(CODICE_TENUTO, '.sha256'), ATTESA,
                               'the digest file was not kept')
            for percorso in caso.get('aperti', []):
                d.get(base + pagina + '/' + percorso)
            if 'tolti' in caso:
                for percorso in caso['tolti']:
                    os.remove(os.path.join(servitore.stato['sito'], pagina, percorso))
                d.get(indirizzo)
                for percorso in caso['tolti']:
                    pw.aspetta(lambda: not d.execute_async_script(TENUTO, percorso), ATTESA,
                               'the page still keeps ' + percorso + ', which the server has no more')
                pw.aspetta(lambda: not attributo(d, 'impronte', 'data-calcolo'), ATTESA, 'the digests were not judged')
                scrivi(cartella, 'impronte_in_linea', attributo(d, 'impronte', 'data-fonte') or '-')
            servitore.stato['fuori'] = True
            d.get(indirizzo)
        if 'leggi_impronte' in caso:
            scrivi(cartella, 'impronte_lette', ''.join(r + '\n' for r in d.execute_script(LEGGI_IMPRONTE,
                                                                                        caso['leggi_impronte'])))
        if 'finestre' in caso:
            finestre(d, indirizzo, caso['finestre'], cartella)
            d.get(indirizzo)
        if 'axe' in caso:
            controlla_axe(d, caso['axe'], cartella, 'axe_prima')
        if caso.get('stallo'):
            d.execute_script(STALLO)
        if caso.get('tastiera'):
            solo_tastiera(d, caso, cartella, scaricati)
        for controllo in ('ingresso', 'codice', 'originale', 'corretto'):
            if controllo in caso and not caso.get('tastiera'):
                d.find_element(By.ID, controllo).send_keys(caso[controllo])
            if controllo == 'ingresso' and 'cambia' in caso:
                with open(caso['cambia'], 'ab') as f:
                    f.write(b'!')
        if caso.get('verifica'):
            pw.aspetta(lambda: attributo(d, 'controllo', 'data-stato') is not None, ATTESA, 'no check')
        if caso.get('stallo'):
            scrivi(cartella, 'stallo', '%d' % d.execute_script('return window.__stallo'))
        if caso.get('avvia'):
            d.find_element(By.ID, 'avvia').click()
            if caso.get('durante'):
                scrivi(cartella, 'controllo_durante', d.execute_script("return document.getElementById('controllo').textContent"))
            schermo = d.find_element(By.ID, 'schermo')
            if 'tasti' in caso:
                schermo.send_keys(caso['tasti'])
            if 'testo' in caso:
                d.execute_cdp_cmd('Input.insertText', {'text': caso['testo']})
            for id_ in caso.get('tocca', []):
                tocca(d, id_)
            pw.aspetta(lambda: schermo.get_attribute('data-uscita') is not None, ATTESA, 'the run did not end')
            scrivi(cartella, 'stato', schermo.get_attribute('data-uscita'))
            with open(os.path.join(cartella, 'pagina'), 'w') as f:
                for riga in d.execute_script(pw.LEGGI_PAGINA):
                    for cp, colore, sfondo in riga:
                        f.write('%x %s %s\n' % (cp, pw.rgb(colore), pw.rgb(sfondo)))
            uscita_scaricata(d, caso, cartella, scaricati)
        if caso.get('dopo_verifica'):
            pw.aspetta(lambda: attributo(d, 'controllo', 'data-stato') is not None, ATTESA, 'no check')
        if attributo(d, 'controllo', 'data-stato') is not None:
            scrivi(cartella, 'controllo', d.execute_script("return document.getElementById('controllo').textContent"))
            scrivi(cartella, 'controllo_stato', attributo(d, 'controllo', 'data-stato'))
        if caso.get('crea'):
            d.find_element(By.ID, 'crea').click()
            pw.aspetta(lambda: attributo(d, 'esito-crea', 'data-stato') is not None, ATTESA, 'crea did not end')
            scrivi(cartella, 'crea', d.execute_script("return document.getElementById('esito-crea').textContent"))
            scrivi(cartella, 'crea_stato', attributo(d, 'esito-crea', 'data-stato'))
            if attributo(d, 'esito-crea', 'data-scaricamento') == 'download':
                if attributo(d, 'esito-crea', 'data-stato') == '0':
                    scaricato(scaricati, 'CODICE.TXT')
            else:
                scarica(d, 'scarica-codice', scaricati)
        if 'axe' in caso:
            controlla_axe(d, caso['axe'], cartella, 'axe_dopo')
        if d.find_elements(By.ID, 'impronte') and attributo(d, 'impronte', 'data-fonte'):
            pw.aspetta(lambda: not attributo(d, 'impronte', 'data-calcolo'), ATTESA, 'a digest was not made')
            scrivi(cartella, 'impronte', d.execute_script(pw.LEGGI_IMPRONTE))
        for regione in ('annuncio', 'annuncio-verifica'):
            if d.find_elements(By.ID, regione):
                scrivi(cartella, regione.replace('-', '_'), attributo(d, regione, 'textContent'))
        if d.find_element(By.ID, 'avviso').is_displayed():
            scrivi(cartella, 'avviso', d.find_element(By.ID, 'avviso').text)
        if caso.get('telefono'):
            scrivi(cartella, 'misure', ' '.join(str(x).lower() for x in d.execute_script(MISURE)))
            d.save_screenshot(os.path.join(cartella, 'telefono.png'))
        scrivi(cartella, 'richieste', ''.join(r + '\n' for r in richieste))
        scrivi(cartella, 'tenuti', ''.join(r + '\n' for r in d.execute_async_script(TENUTI)))
        with open(os.path.join(cartella, 'console'), 'w') as f:
            for voce in d.get_log('browser'):
                f.write(voce['message'] + '\n')
    finally:
        if senza:
            d.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': senza})
        if servitore:
            servitore.shutdown()
            servitore.server_close()
        if caso.get('telefono'):
            d.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': False})
            d.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})


def main():
    sito, pagina, file_casi, risultati = sys.argv[1:5]
    with open(file_casi, encoding='utf-8') as f:
        casi = json.load(f)
    riuscito = True
    for niente_memoria in (False, True):
        gruppo = [c for c in casi if bool(c.get('niente_memoria')) == niente_memoria]
        if not gruppo:
            continue
        d = pw.browser(risultati, niente_memoria)
        try:
            for caso in gruppo:
                try:
                    esegui_caso(d, sito, pagina, caso, risultati)
                except Exception as e:
                    riuscito = False
                    print('%s: %s' % (caso['nome'], e), file=sys.stderr)
                    for voce in d.get_log('browser'):
                        print('  ' + voce['message'], file=sys.stderr)
        finally:
            d.quit()
    return 0 if riuscito else 1


if __name__ == '__main__':
    sys.exit(main())
