"""The browser engines the web tests drive, behind one face.

    Chromium  Debian's chromium, headless, through chromedriver (Selenium)
    WebKit    WebKitGTK's MiniBrowser through WebKitWebDriver (Selenium); it
              has no headless mode, so the caller runs under xvfb-run
    Firefox   Debian's firefox-esr, headless, over WebDriver BiDi by
              puppeteer-core (npm), through the small bridge
              motore_firefox.mjs, which reads one command a line and
              answers one line

Each saves its downloads into one folder given at the start (a case's
downloads are moved out of it by the driver).  What an engine cannot do
for a case (set a storage quota, refuse storage, hide its service worker,
cancel a download) is told by `manca(caso)`, and the case is then skipped.

`manca_motore(nome)` says what is missing for an engine to be driven at
all, or None.
"""
import base64
import json
import os
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'

# Partial downloads: Chromium's, Firefox's, and WebKit's.
PARZIALI = ('.crdownload', '.part', '.download')

NOMI_CHIAVI = {
    'RETURN': 'Enter', 'ESCAPE': 'Escape', 'BACKSPACE': 'Backspace', 'TAB': 'Tab',
    'UP': 'ArrowUp', 'DOWN': 'ArrowDown', 'LEFT': 'ArrowLeft', 'RIGHT': 'ArrowRight',
    'HOME': 'Home', 'END': 'End', **{f'F{i}': f'F{i}' for i in range(1, 13)},
}

# The page as if the browser had no service worker (a private window of
# some browsers, a policy): the output can only be stored.
SENZA_SERVIZIO = "try { delete Navigator.prototype.serviceWorker; } catch (e) {}"


def cartella_puppeteer():
    """Where npm put puppeteer-core for the tests ($QUORVEX_NPM, or the
    default preset's build/default/npm, where the build puts it), or None."""
    qui = os.path.dirname(os.path.abspath(__file__))
    for base in (os.environ.get('QUORVEX_NPM'), os.path.join(qui, '..', 'build', 'default', 'npm'),
                 os.path.join(qui, '..', 'build', 'npm')):
        if base and os.path.isfile(os.path.join(base, 'node_modules', 'puppeteer-core', 'package.json')):
            return os.path.abspath(base)
    return None


def manca_motore(nome):
    if nome == 'chromium':
        for p in ('/usr/bin/chromium', '/usr/bin/chromedriver'):
            if not os.path.exists(p):
                return p + ' is missing (apt-get install chromium chromium-driver)'
    elif nome == 'webkit':
        for p in ('/usr/bin/WebKitWebDriver', MINIBROWSER):
            if not os.path.exists(p):
                return p + ' is missing (apt-get install webkit2gtk-driver)'
        if not os.environ.get('DISPLAY'):
            return 'WebKit needs a display (xvfb-run, apt-get install xvfb)'
    elif nome == 'firefox':
        if not os.path.exists('/usr/bin/firefox-esr'):
            return '/usr/bin/firefox-esr is missing (apt-get install firefox-esr)'
        if not shutil.which('node'):
            return 'node is missing (apt-get install nodejs)'
        if not cartella_puppeteer():
            return 'puppeteer-core is missing (npm install --prefix build/npm puppeteer-core)'
    else:
        return 'no engine ' + nome
    return None


def testo_selenium(nomi):
    from selenium.webdriver.common.keys import Keys
    return ''.join(chr(int(k[2:], 16)) if k.startswith('U+') else getattr(Keys, k) for k in nomi)


class Selenio:
    """What Selenium gives alike for Chromium and WebKit."""

    def __init__(self, d, scaricati):
        self.d, self.scaricati = d, scaricati

    def el(self, id_):
        from selenium.webdriver.common.by import By
        return self.d.find_element(By.ID, id_)

    def apri(self, indirizzo):
        self.d.get(indirizzo)

    def script(self, js, *argomenti):
        return self.d.execute_script(js, *argomenti)

    def script_async(self, js, *argomenti):
        return self.d.execute_async_script(js, *argomenti)

    def scegli(self, id_, percorso):
        self.el(id_).send_keys(percorso)

    def scrivi(self, id_, testo):
        self.el(id_).send_keys(testo)

    def tasti(self, id_, nomi):
        self.el(id_).send_keys(testo_selenium(nomi))

    def clic(self, id_):
        self.el(id_).click()

    def attributo(self, id_, nome):
        return self.el(id_).get_attribute(nome)

    def visibile(self, id_):
        return self.el(id_).is_displayed()

    def indietro(self):
        self.d.back()

    def schermata(self, percorso):
        self.d.save_screenshot(percorso)

    def console(self):
        return []

    def manca(self, caso):
        return None

    def prima(self, caso, origine):
        pass

    def chiudi(self):
        self.d.quit()


class DevTools:
    """A connection of its own to Chromium's DevTools, on the browser's
    target: chromedriver passes commands on, but not the browser's events
    (a download begun, and its guid).  A WebSocket client of the least kind
    (text frames, no extensions), so that nothing more need be installed."""

    def __init__(self, indirizzo):
        info = json.load(urllib.request.urlopen('http://%s/json/version' % indirizzo, timeout=10))
        url = urllib.parse.urlparse(info['webSocketDebuggerUrl'])
        self.s = socket.create_connection((url.hostname, url.port), timeout=30)
        chiave = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall(('GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                        'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n'
                        % (url.path, url.hostname, url.port, chiave)).encode())
        risposta = b''
        while b'\r\n\r\n' not in risposta:
            pezzo = self.s.recv(4096)
            if not pezzo:
                raise RuntimeError('DevTools closed the connection')
            risposta += pezzo
        testa, self.resto = risposta.split(b'\r\n\r\n', 1)
        if b' 101 ' not in testa.split(b'\r\n', 1)[0]:
            raise RuntimeError('DevTools refused the connection: ' + testa.decode(errors='replace'))
        self.numero = 0
        self.eventi = []

    def _byte(self, n):
        while len(self.resto) < n:
            pezzo = self.s.recv(65536)
            if not pezzo:
                raise RuntimeError('DevTools closed the connection')
            self.resto += pezzo
        dati, self.resto = self.resto[:n], self.resto[n:]
        return dati

    def _manda(self, codice, dati):
        maschera = os.urandom(4)
        n = len(dati)
        testa = bytes([0x80 | codice])
        testa += bytes([0x80 | n]) if n < 126 else (bytes([0x80 | 126]) + struct.pack('>H', n) if n < 65536
                                                    else bytes([0x80 | 127]) + struct.pack('>Q', n))
        self.s.sendall(testa + maschera + bytes(b ^ maschera[i % 4] for i, b in enumerate(dati)))

    def _messaggio(self):
        testo = b''
        while True:
            a, b = self._byte(2)
            n = b & 0x7f
            if n == 126:
                n = struct.unpack('>H', self._byte(2))[0]
            elif n == 127:
                n = struct.unpack('>Q', self._byte(8))[0]
            dati = self._byte(n)
            codice = a & 0x0f
            if codice == 8:
                raise RuntimeError('DevTools closed the connection')
            if codice == 9:
                self._manda(10, dati)
                continue
            if codice in (0, 1, 2):
                testo += dati
                if a & 0x80:
                    return json.loads(testo)

    def comando(self, metodo, **parametri):
        self.numero += 1
        self._manda(1, json.dumps({'id': self.numero, 'method': metodo, 'params': parametri}).encode())
        while True:
            m = self._messaggio()
            if m.get('id') == self.numero:
                if 'error' in m:
                    raise RuntimeError('%s: %s' % (metodo, m['error']))
                return m.get('result', {})
            if 'method' in m:
                self.eventi.append(m)

    def evento(self, condizione, secondi):
        """The first event, come or to come within `secondi`, for which
        condizione(method, params) holds (taken from those kept)."""
        fine = time.monotonic() + secondi
        while True:
            for k, e in enumerate(self.eventi):
                if condizione(e['method'], e.get('params', {})):
                    del self.eventi[k]
                    return e.get('params', {})
            resta = fine - time.monotonic()
            if resta <= 0:
                raise TimeoutError('no such event from DevTools')
            if not self.resto and not select.select([self.s], [], [], resta)[0]:
                continue
            m = self._messaggio()
            if 'method' in m:
                self.eventi.append(m)

    def chiudi(self):
        try:
            self._manda(8, b'')
        except OSError:
            pass
        self.s.close()


class Chromium(Selenio):
    nome = 'chromium'

    def __init__(self, scaricati, niente_memoria):
        import pilota_web
        super().__init__(pilota_web.browser(scaricati, niente_memoria), scaricati)
        self.d.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': scaricati})
        self.iniezione = None
        self.devtools = None

    def console(self):
        return [v['message'] for v in self.d.get_log('browser')]

    def prima(self, caso, origine):
        if self.devtools:
            # Left by a case that failed before its download was cancelled.
            self.devtools.chiudi()
            self.devtools = None
        if caso.get('poi', [''])[0] == 'annulla':
            # The download's guid comes only as an event, from the start.
            self.devtools = DevTools(self.d.capabilities['goog:chromeOptions']['debuggerAddress'])
            self.devtools.comando('Browser.setDownloadBehavior', behavior='allow', downloadPath=self.scaricati,
                                  eventsEnabled=True)
        if 'quota' in caso:
            self.d.execute_cdp_cmd('Storage.overrideQuotaForOrigin', {'origin': origine, 'quotaSize': caso['quota']})
        else:
            self.d.execute_cdp_cmd('Storage.overrideQuotaForOrigin', {'origin': origine})
        if self.iniezione:
            self.d.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': self.iniezione})
            self.iniezione = None
        if caso.get('senza_servizio'):
            self.iniezione = self.d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                                    {'source': SENZA_SERVIZIO})['identifier']

    def annulla(self):
        """The run's download cancelled, as the person would from the
        browser's list of downloads; once Chromium says it is."""
        dt, self.devtools = self.devtools, None
        try:
            guid = dt.evento(lambda m, p: m == 'Browser.downloadWillBegin', 60)['guid']
            dt.comando('Browser.cancelDownload', guid=guid)
            dt.evento(lambda m, p: m == 'Browser.downloadProgress' and p.get('guid') == guid
                      and p.get('state') == 'canceled', 60)
        finally:
            dt.chiudi()


class WebKit(Selenio):
    nome = 'webkit'

    def __init__(self, scaricati, niente_memoria):
        from selenium import webdriver
        from selenium.webdriver.webkitgtk.options import Options
        # MiniBrowser saves into the download folder that user-dirs names.
        self.config = tempfile.mkdtemp(prefix='quorvex-webkit-')
        with open(os.path.join(self.config, 'user-dirs.dirs'), 'w') as f:
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % scaricati)
        os.environ['XDG_CONFIG_HOME'] = self.config
        o = Options()
        o.binary_location = MINIBROWSER
        o.add_argument('--automation')
        o.add_argument('--geometry=1500x760')
        super().__init__(webdriver.WebKitGTK(executable_path='/usr/bin/WebKitWebDriver', options=o), scaricati)

    def manca(self, caso):
        for chiave in ('quota', 'niente_memoria', 'senza_servizio'):
            if caso.get(chiave):
                return 'WebKitWebDriver cannot set ' + chiave
        if caso.get('poi', [''])[0] == 'annulla':
            return 'WebKitWebDriver cannot cancel a download'
        return None

    def chiudi(self):
        try:
            self.d.quit()
        finally:
            shutil.rmtree(self.config, ignore_errors=True)


class Firefox:
    """firefox-esr through the node bridge, one JSON command a line."""
    nome = 'firefox'

    def __init__(self, scaricati, niente_memoria):
        qui = os.path.dirname(os.path.abspath(__file__))
        ambiente = dict(os.environ, NODE_PATH=os.path.join(cartella_puppeteer(), 'node_modules'))
        self.p = subprocess.Popen(['node', os.path.join(qui, 'motore_firefox.mjs'), scaricati,
                                   '1' if niente_memoria else '0'],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=ambiente, text=True,
                                  cwd=cartella_puppeteer())
        self.scaricati = scaricati
        self.chiedi('pronto')

    def chiedi(self, op, **campi):
        self.p.stdin.write(json.dumps(dict(campi, op=op)) + '\n')
        self.p.stdin.flush()
        riga = self.p.stdout.readline()
        if not riga:
            raise RuntimeError('the Firefox bridge is gone')
        r = json.loads(riga)
        if 'errore' in r:
            raise RuntimeError('Firefox: ' + r['errore'])
        return r.get('valore')

    def apri(self, indirizzo):
        self.chiedi('apri', indirizzo=indirizzo)

    def script(self, js, *argomenti):
        return self.chiedi('script', js=js, argomenti=list(argomenti), asincrono=False)

    def script_async(self, js, *argomenti):
        return self.chiedi('script', js=js, argomenti=list(argomenti), asincrono=True)

    def scegli(self, id_, percorso):
        self.chiedi('scegli', id=id_, percorso=percorso)

    def scrivi(self, id_, testo):
        self.chiedi('tasti', id=id_, chiavi=list(testo))

    def tasti(self, id_, nomi):
        chiavi = [chr(int(k[2:], 16)) if k.startswith('U+') else NOMI_CHIAVI[k] for k in nomi]
        self.chiedi('tasti', id=id_, chiavi=chiavi)

    def clic(self, id_):
        self.chiedi('clic', id=id_)

    def attributo(self, id_, nome):
        return self.script('const e = document.getElementById(arguments[0]); return e.getAttribute(arguments[1]);',
                           id_, nome)

    def visibile(self, id_):
        return self.script('const e = document.getElementById(arguments[0]); '
                           'return !!e && !e.hidden && e.getClientRects().length > 0;', id_)

    def indietro(self):
        self.chiedi('indietro')

    def schermata(self, percorso):
        self.chiedi('schermata', percorso=percorso)

    def console(self):
        return self.chiedi('console')

    def manca(self, caso):
        if caso.get('quota'):
            return 'Firefox cannot be given a storage quota from here'
        if caso.get('niente_memoria'):
            return "Firefox's cookie setting still gives the page its storage"
        if 'incolla' in caso:
            return 'Firefox gives a paste made by a script no text'
        if caso.get('poi', [''])[0] == 'cambia':
            return 'Firefox reads a chosen file as it was chosen, whatever is done to it afterwards'
        if caso.get('poi', [''])[0] == 'annulla':
            return "Firefox's output is stored as it is written: no download goes on during the copy to be cancelled"
        return None

    def prima(self, caso, origine):
        self.chiedi('prima', senza_servizio=bool(caso.get('senza_servizio')), iniezione=SENZA_SERVIZIO)

    def chiudi(self):
        try:
            self.chiedi('fine')
        finally:
            self.p.stdin.close()
            self.p.wait(timeout=30)


MOTORI = {'chromium': Chromium, 'firefox': Firefox, 'webkit': WebKit}


def apri(nome, scaricati, niente_memoria):
    return MOTORI[nome](scaricati, niente_memoria)


def aperti_in(cartella):
    """The files of the folder that some process of ours holds open: a
    browser that writes a download under its own name (WebKitGTK) holds it
    until the download is over."""
    cartella = os.path.realpath(cartella) + os.sep
    aperti = set()
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            fds = os.listdir('/proc/%s/fd' % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                dove = os.readlink('/proc/%s/fd/%s' % (pid, fd))
            except OSError:
                continue
            if dove.startswith(cartella):
                aperti.add(dove[len(cartella):])
    return aperti


def partite(cartella):
    """Downloads still being written into the folder: named as partial, or
    else still held open by the browser (which takes a look through every
    process: only when no name tells)."""
    nominate = [n for n in os.listdir(cartella) if n.endswith(PARZIALI)]
    return nominate or sorted(aperti_in(cartella))
