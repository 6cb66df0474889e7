// The web tests' bridge to Firefox: Debian's firefox-esr, headless, over
// WebDriver BiDi by puppeteer-core (npm; it downloads no browser).  Started
// by motori.py as
//
//     node motore_firefox.mjs DOWNLOADS NIENTE_MEMORIA(0|1)
//
// it reads one JSON command a line on standard input and answers each with
// one JSON line, {valore} or {errore}.  Downloads go into DOWNLOADS, as
// FILE.part while they are written.
import {createRequire} from 'node:module';
import readline from 'node:readline';

const require = createRequire(process.cwd() + '/');
const puppeteer = require('puppeteer-core');

const [scaricati, nienteMemoria] = process.argv.slice(2);
const browser = await puppeteer.launch({
  browser: 'firefox',
  executablePath: '/usr/bin/firefox-esr',
  headless: true,
  protocol: 'webDriverBiDi',
  defaultViewport: {width: 1500, height: 760},
  extraPrefsFirefox: {
    'browser.download.dir': scaricati,
    'browser.download.folderList': 2,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.start_downloads_in_tmp_dir': false,
    'browser.download.alwaysOpenPanel': false,
    'browser.download.manager.addToRecentDocs': false,
    'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
    'dom.serviceWorkers.testing.enabled': true,
    // As a person who blocks all site data: no storage, no service worker.
    ...(nienteMemoria === '1' ? {'network.cookie.cookieBehavior': 2} : {}),
  },
});
const pagina = (await browser.pages())[0] || await browser.newPage();
let voci = [];
pagina.on('console', (m) => voci.push(m.text()));
pagina.on('pageerror', (e) => voci.push(String(e)));
let iniezione = null;

function funzione(js, argomenti, asincrono) {
  const a = JSON.stringify(argomenti);
  return asincrono
    ? `new Promise((fatto) => { (function() { ${js}\n}).apply(null, ${a}.concat([fatto])); })`
    : `(function() { ${js}\n}).apply(null, ${a})`;
}

const comandi = {
  pronto: async () => null,
  apri: async (c) => { await pagina.goto(c.indirizzo, {waitUntil: 'load'}); return null; },
  indietro: async () => { await pagina.goBack({waitUntil: 'load'}); return null; },
  script: async (c) => {
    const v = await pagina.evaluate(funzione(c.js, c.argomenti, c.asincrono));
    return v === undefined ? null : v;
  },
  scegli: async (c) => {
    const el = await pagina.$('#' + c.id);
    await el.uploadFile(c.percorso);
    return null;
  },
  clic: async (c) => { await pagina.click('#' + c.id); return null; },
  tasti: async (c) => {
    await pagina.focus('#' + c.id);
    for (const k of c.chiavi) await pagina.keyboard.press(k);
    return null;
  },
  schermata: async (c) => { await pagina.screenshot({path: c.percorso}); return null; },
  console: async () => { const v = voci; voci = []; return v; },
  prima: async (c) => {
    if (iniezione) await pagina.removeScriptToEvaluateOnNewDocument(iniezione.identifier);
    iniezione = c.senza_servizio ? await pagina.evaluateOnNewDocument(c.iniezione) : null;
    return null;
  },
  fine: async () => { await browser.close(); return null; },
};

const righe = readline.createInterface({input: process.stdin});
for await (const riga of righe) {
  const c = JSON.parse(riga);
  let risposta;
  try {
    risposta = {valore: await comandi[c.op](c)};
  } catch (e) {
    risposta = {errore: String(e && e.stack ? e.stack : e)};
  }
  process.stdout.write(JSON.stringify(risposta) + '\n');
  if (c.op === 'fine') break;
}
process.exit(0);
