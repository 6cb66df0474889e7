// The page: the PC's screen, the controls, and the worker that runs the
// program.  Each run is `quorvex INGRESSO USCITA [CODICE]` in a fresh
// worker; the output goes into the browser's downloads as it is written,
// through the service worker, or, where none runs, is stored in this
// page's folder of the origin's private file system and offered for
// download from there, and removed at the next run and when the page goes
// away.
'use strict';

const COLONNE = 80, RIGHE = 25;
const schermo = document.getElementById('schermo');
const cursore = document.getElementById('cursore');
const scarica = document.getElementById('scarica');
const sceltaIngresso = document.getElementById('ingresso');
const sceltaCodice = document.getElementById('codice');
const nomeUscita = document.getElementById('uscita');

// Filled from the program's own tables by the first worker.
let glifi = null;
let colori = null;

// The cells each row shows now, to rebuild only the rows that changed.
const mostrate = new Array(RIGHE).fill('');

for (let r = 0; r < RIGHE; ++r) {
  const riga = document.createElement('div');
  riga.textContent = ' '.repeat(COLONNE);
  riga.style.color = '#aaaaaa';
  schermo.appendChild(riga);
}

// Before the first run the screen says what to do, drawn as the program
// draws: its title and empty frame, and the words in its colours (the VGA
// colours of the attributes 12, 4, 8 and 3).
function benvenuto() {
  const titolo = '#ff5555', bordo = '#aa0000', vuoto = '#555555', testo = '#00aaaa';
  const pieno = (n) => '\u2588'.repeat(n);
  const righe = {
    1: [[2, 'Quorvex - Copia e Correzione file', titolo]],
    3: [[2, pieno(53), bordo]],
    4: [[2, pieno(1), bordo], [3, pieno(51), vuoto], [54, pieno(1), bordo]],
    5: [[2, pieno(53), bordo]],
    7: [[3, "Scegliere il primo file, quello da copiare, e se c'e' il file del codice,", testo]],
    8: [[3, "poi premere Avvia: la copia si vede qui.", testo]],
    10: [[3, "Senza file del codice, dopo l'avvio il codice si digita qui: coppie di", testo]],
    11: [[3, 'posizione (in base 62) e valore (in decimale) separate da -, per esempio', testo]],
    12: [[3, '1-65-2a-0, e Invio per finire. Esc interrompe la copia.', testo]],
  };
  for (const [r, pezzi] of Object.entries(righe)) {
    const riga = schermo.children[r];
    const spans = [];
    let c = 0;
    for (const [da, t, colore] of pezzi) {
      if (da > c) spans.push(cella(' '.repeat(da - c), '#aaaaaa'));
      spans.push(cella(t, colore));
      c = da + t.length;
    }
    if (c < COLONNE) spans.push(cella(' '.repeat(COLONNE - c), '#aaaaaa'));
    riga.replaceChildren(...spans);
  }
  function cella(t, colore) {
    const span = document.createElement('span');
    span.textContent = t;
    span.style.color = colore;
    span.style.backgroundColor = '#000000';
    return span;
  }
}
benvenuto();

function esadecimale(c) { return '#' + c.toString(16).padStart(6, '0'); }

// One span per stretch of one attribute: the glyphs stay plain text, so a
// person can select and copy the page.
function disegna(celle, rigaCursore, colonnaCursore) {
  if (!glifi) return;
  for (let r = 0; r < RIGHE; ++r) {
    const dati = celle.subarray(r * COLONNE * 2, (r + 1) * COLONNE * 2);
    const chiave = String.fromCharCode.apply(null, dati);
    if (chiave === mostrate[r]) continue;
    mostrate[r] = chiave;
    const pezzi = [];
    for (let c = 0; c < COLONNE;) {
      const attr = dati[2 * c + 1];
      let testo = '';
      let d = c;
      for (; d < COLONNE && dati[2 * d + 1] === attr; ++d) testo += String.fromCodePoint(glifi[dati[2 * d]]);
      const span = document.createElement('span');
      span.textContent = testo;
      span.style.color = colori[attr & 15];
      span.style.backgroundColor = colori[(attr >> 4) & 7];
      if (attr & 0x80) span.className = 'lampeggia';
      pezzi.push(span);
      c = d;
    }
    schermo.children[r].replaceChildren(...pezzi);
  }
  const riga = schermo.children[rigaCursore];
  if (riga && colonnaCursore < COLONNE) {
    // Layout sizes, not the scaled ones on the window: the cursor lies in
    // the same scaled box as the screen.
    cursore.style.left = (schermo.offsetLeft + colonnaCursore * schermo.offsetWidth / COLONNE) + 'px';
    cursore.style.top = (riga.offsetTop + riga.offsetHeight - 3) + 'px';
    cursore.hidden = false;
  } else {
    cursore.hidden = true;
  }
}

// ---- The private file system --------------------------------------------
// This page's folder is named by a random id and guarded by a Web Lock of
// the same name for as long as the page lives; folders whose lock nobody
// holds were left by pages that are gone, and are removed at start.

const cartella = 'quorvex-' + (crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2));
let numeroCorsa = 0;
let indirizzo = null;

if (navigator.locks) {
  navigator.locks.request(cartella, () => new Promise(() => {})).catch(() => {});
}

async function radice() {
  return navigator.storage.getDirectory();
}

// The worker of a page just gone may still hold its file, and the page its
// lock, for a moment: hence the few tries, as for this page's own outputs.
async function pulisciAbbandonate() {
  for (let prova = 0; prova < 20; ++prova) {
    let rimaste = 0;
    try {
      const tenute = new Set();
      if (navigator.locks) {
        const stato = await navigator.locks.query();
        for (const l of [...stato.held, ...stato.pending]) tenute.add(l.name);
      }
      const r = await radice();
      for await (const nome of r.keys()) {
        if (!nome.startsWith('quorvex-') || nome === cartella) continue;
        // A lock still held may be a page that is only now going away:
        // looked at again with the others, a few times.
        if (tenute.has(nome)) ++rimaste;
        else await r.removeEntry(nome, {recursive: true}).catch(() => { ++rimaste; });
      }
    } catch (e) {
      return;  // no private file system here: a run will say so when it needs one
    }
    if (rimaste === 0) return;
    await new Promise((fatto) => setTimeout(fatto, 100));
  }
}

// Everything this page stored for its runs.  A worker just ended may still hold its
// file for a moment, hence the few tries.
async function rimuoviUscite(tranne) {
  for (let prova = 0; prova < 20; ++prova) {
    try {
      const c = await (await radice()).getDirectoryHandle(cartella, {create: false});
      let rimaste = 0;
      for await (const nome of c.keys()) {
        if (nome === tranne || nome.startsWith('codice-')) continue;  // a code made here stays
        try { await c.removeEntry(nome); } catch (e) { ++rimaste; }
      }
      if (rimaste === 0) return;
    } catch (e) {
      return;  // no folder yet, or no storage at all
    }
    await new Promise((fatto) => setTimeout(fatto, 100));
  }
}

// ---- Outputs streamed into the downloads ----------------------------------
// Where a service worker of this page's folder runs, an output goes
// straight into the browser's downloads as it is written (scaricamento.js):
// the page hands the service worker one end of a channel and the writer the
// other, and opens the download in a hidden frame (WebKit would send an
// <a download> to the network instead).  Without one, the writer stores the
// output in the private file system and #scarica offers it from there.

const salvato = document.getElementById('salvato');
// The run's download, and the code's: each {id, attivo, telaio, vivo, finito}.
let scaricamento = null;
let scaricamentoCodice = null;

function nuovoId() {
  return crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2) + String(Date.now());
}

// The service worker that can answer a download, or null.  On a first
// visit it may still be installing: it is waited for a while, so that the
// output is written once from the first run on.
async function servizioAttivo() {
  try {
    const reg = (await registrazione) || ('serviceWorker' in navigator ? await navigator.serviceWorker.getRegistration() : null);
    if (!reg) return null;
    const nuovo = reg.installing || reg.waiting;
    if (!reg.active && nuovo) {
      await new Promise((fatto) => {
        const tempo = setTimeout(fatto, 10000);
        nuovo.addEventListener('statechange', () => {
          if (nuovo.state === 'activated' || nuovo.state === 'redundant') {
            clearTimeout(tempo);
            fatto();
          }
        });
      });
    }
    return reg.active;
  } catch (e) {
    return null;
  }
}

// Firefox keeps in its own memory, for as long as it runs, every byte that
// a service worker streams into a download (firefox-esr 153: 1.1 GiB more
// for each GiB, never given back), and takes them at about 100 MB/s, a
// third of what it writes from a file: there the output is stored as it is
// written and offered from the private file system, which its download
// then reads from the disk as it goes.  Nothing the page can ask tells
// this, hence the name.
const STREAM_TRATTENUTI = /\bFirefox\//.test(navigator.userAgent);

// The channel's end for the writer, or null.  The frame is opened once the
// writer holds its end, so that nothing the service worker says is lost.
async function apriScaricamento(nome, scrittore) {
  if (STREAM_TRATTENUTI) return null;
  const attivo = await servizioAttivo();
  if (!attivo) return null;
  const canale = new MessageChannel();
  const id = nuovoId();
  const pronto = await new Promise((fatto) => {
    const tempo = setTimeout(() => fatto(false), 5000);
    canale.port2.onmessage = (e) => {
      if (e.data && e.data.tipo === 'pronto') {
        clearTimeout(tempo);
        fatto(true);
      }
    };
    attivo.postMessage({tipo: 'quorvex-scarica', id, nome}, [canale.port1]);
  });
  canale.port2.onmessage = null;
  if (!pronto) return null;
  const telaio = document.createElement('iframe');
  telaio.hidden = true;
  telaio.className = 'scaricamento';
  telaio.title = 'Scaricamento di ' + nome;
  telaio.src = 'quorvex-scarica/' + id + '/' + encodeURIComponent(nome);
  return {porta: canale.port2, s: {id, attivo, telaio, finito: false}, apri: () => document.body.appendChild(telaio)};
}

// A writer's request for a download: answered with the channel, or with
// none.  `di` says whose it is (corsa, codice), `prendi(s)` whether the
// writer still wants it (a run or a code made since has taken its place),
// and keeps it.
function daiScaricamento(w, nome, di, prendi) {
  apriScaricamento(nome, w).then((a) => {
    if (!a) {
      w.postMessage({tipo: 'flusso', porta: null});
      return;
    }
    if (!prendi(a.s)) return;
    a.s.telaio.dataset.di = di;
    w.postMessage({tipo: 'flusso', porta: a.porta}, [a.porta]);
    a.apri();
    // The service worker is left running only while something happens.
    a.s.vivo = setInterval(() => a.s.attivo.postMessage({tipo: 'quorvex-vivo'}), 10000);
  });
}

// The writer is over (finito: it ended itself, and closed or failed its
// download), or it was stopped here: its download fails.
function chiudiScaricamento(s, finito) {
  if (!s || s.finito) return;
  clearInterval(s.vivo);
  s.finito = true;
  if (!finito) s.attivo.postMessage({tipo: 'quorvex-interrompi', id: s.id});
}

// Frames of the run's downloads already over, at the next run.
function togliTelai() {
  scaricamento = null;
  for (const t of document.querySelectorAll('iframe.scaricamento[data-di="corsa"]')) t.remove();
  salvato.hidden = true;
  salvato.textContent = '';
  delete schermo.dataset.scaricamento;
}

// ---- Runs -----------------------------------------------------------------

let lavoratore = null;

function ritira() {
  if (indirizzo) URL.revokeObjectURL(indirizzo);
  indirizzo = null;
  scarica.hidden = true;
  scarica.removeAttribute('href');
  scarica.removeAttribute('download');
}

function ferma() {
  if (lavoratore) {
    lavoratore.terminate();
    chiudiScaricamento(scaricamento, false);
  }
  lavoratore = null;
}

async function offri(nomeInterno, nome, corsa) {
  try {
    const c = await (await radice()).getDirectoryHandle(cartella);
    // A File of the private file system is read from disk when the
    // download asks for it: no copy of it is made in memory.
    const file = await (await c.getFileHandle(nomeInterno)).getFile();
    if (corsa !== numeroCorsa) return;  // a new run has started meanwhile
    indirizzo = URL.createObjectURL(file);
    scarica.href = indirizzo;
    scarica.download = nome;
    scarica.textContent = 'Scarica ' + nome + ' (' + file.size.toLocaleString('it-IT') + ' byte)';
    scarica.hidden = false;
  } catch (e) {
    console.error(e);
  }
}

function avvia() {
  ferma();
  ritira();
  togliTelai();
  tornata(false);
  delete schermo.dataset.uscita;
  const ingresso = sceltaIngresso.files[0];
  const codice = sceltaCodice.files[0];
  let attesa = Promise.resolve();
  const nome = nomeUscita.value !== '' ? nomeUscita.value : (ingresso ? ingresso.name : '');
  const nomeInterno = 'uscita-' + (++numeroCorsa);

  // The same command line as on the PC; the names say which File is meant.
  const argomenti = ['quorvex'];
  const file = {};
  if (ingresso) {
    argomenti.push('/ingresso/' + ingresso.name, '/uscita/' + nome);
    file['/ingresso/' + ingresso.name] = ingresso;
    if (codice) {
      argomenti.push('/codice/' + codice.name);
      file['/codice/' + codice.name] = codice;
    } else if (codicePagina) {
      // Fetched now: a code that cannot be had is the program's own
      // failure to read it.
      const nomeCodice = '/codice/' + codicePagina.nome;
      argomenti.push(nomeCodice);
      attesa = prendiCodicePagina().then((f) => { if (f) file[nomeCodice] = f; });
    }
  }

  const w = new Worker('lavoratore.js');
  lavoratore = w;
  const v = verificatore;
  if (v && !v.fatta) rimandaVerifica(v.ingresso, v.codice, v.digitato);
  let creato = false;
  let esito = null;
  w.onmessage = (e) => {
    if (w !== lavoratore) return;
    const m = e.data;
    if (m.tipo === 'tavole') {
      glifi = m.glifi;
      colori = m.tavolozza.map(esadecimale);
    } else if (m.tipo === 'pagina') {
      disegna(m.celle, m.riga, m.colonna);
    } else if (m.tipo === 'scarica') {
      daiScaricamento(w, nome, 'corsa', (s) => {
        if (w !== lavoratore) return false;
        scaricamento = s;
        return true;
      });
    } else if (m.tipo === 'creato') {
      // Written into the downloads as it goes, or stored for #scarica.
      schermo.dataset.scaricamento = m.via;
      if (m.via === 'download') {
        salvato.textContent = 'Il secondo file va nei download del browser: ' + nome;
        salvato.hidden = false;
      } else {
        creato = true;
      }
    } else if (m.tipo === 'esito') {
      esito = m;
    } else if (m.tipo === 'digitato') {
      if (ingresso) verifica(ingresso, null, m.byte);
    } else if (m.tipo === 'testo') {
      (m.canale === 2 ? console.error : console.log)(m.testo);
    } else if (m.tipo === 'fine') {
      // A failure just as the page starts to go away may be the going
      // itself (WebKit stops the worker's reads of a chosen file then):
      // told once it is known whether the page goes.
      if (m.stato !== 0 && performance.now() - lasciandoDa < FORSE_LASCIATA_MS) {
        setTimeout(() => { if (w === lavoratore) concludi(m); }, FORSE_LASCIATA_MS);
        return;
      }
      concludi(m);
    }
  };
  const concludi = (m) => {
    if (m.guasto) console.error('quorvex: ' + m.guasto);
    chiudiScaricamento(scaricamento, true);
    const impronta = chiudiImpronteCorsa(m.stato);
    ferma();
    riprendiVerifica();
    const corsa = numeroCorsa;
    // A failed run failed its download; where a browser leaves the part
    // it had (WebKit, under the file's own name) the page says what it is.
    if (m.stato !== 0 && schermo.dataset.scaricamento === 'download') {
      salvato.textContent = "Il download di " + nome + " e' stato interrotto: " +
        "se ne resta una parte nei download, non e' il file intero.";
    }
    const fatto = () => {
      if (corsa !== numeroCorsa) return;
      schermo.dataset.uscita = String(m.stato);
      impronta.then((detto) => { if (corsa === numeroCorsa) annunciaEsito(esito, detto); });
    };
    if (creato) offri(nomeInterno, nome, corsa).then(fatto); else fatto();
  };
  w.onerror = (e) => {
    console.error(e.message);
    if (w === lavoratore) {
      ferma();
      riprendiVerifica();
      schermo.dataset.uscita = '1';
    }
  };
  // The run starts once the outputs of earlier runs are gone; keys typed
  // meanwhile wait in the worker.
  // The output is hashed as it is written when there are digests to
  // compare it with (impronte.js).
  const impronta = preparaImpronteCorsa(ingresso, nome);
  Promise.all([rimuoviUscite(nomeInterno), attesa, impronta]).then(([, , porta]) => {
    if (w === lavoratore)
      w.postMessage({tipo: 'avvia', argomenti, file, cartella, nomeUscita: nomeInterno, impronta: porta}, porta ? [porta] : []);
  });
  prendiTasti();
}

document.getElementById('avvia').addEventListener('click', avvia);

// ---- A code named by the page's address ----------------------------------
// index.html?codice=NAME: the code file NAME of this page's own folder
// (or a folder inside it), so that a publisher can put the page, the code
// and a link in one place.  Any other name is refused here: a code of
// another site, or out of this folder, is not this page's to apply.

const avviso = document.getElementById('avviso');
const cartellaPagina = new URL('./', location.href);

// The URL of NAME inside the page's folder, or null.  Each part is
// encoded as it is, so no %2e%2e can turn into a step up.
function nellaCartella(nome) {
  if (nome === '' || /[\\:\x00-\x1f]/.test(nome)) return null;
  const parti = nome.split('/');
  if (parti.some((p) => p === '' || p === '.' || p === '..')) return null;
  const url = new URL(parti.map(encodeURIComponent).join('/'), cartellaPagina);
  if (url.origin !== cartellaPagina.origin || !url.pathname.startsWith(cartellaPagina.pathname)) return null;
  return url;
}

const codicePagina = (() => {
  const nome = new URLSearchParams(location.search).get('codice');
  if (nome === null) return null;
  const url = nellaCartella(nome);
  if (!url) {
    avviso.textContent = 'Codice rifiutato: "' + nome + '" non e\' un file della cartella di questa pagina.';
    avviso.hidden = false;
    return null;
  }
  sceltaCodice.nextElementSibling.textContent = 'dalla pagina: ' + nome;
  return {nome: parti(nome), url};
  function parti(n) { return n.slice(n.lastIndexOf('/') + 1); }
})();

// What the server answered is the file's content: not a redirect (a
// folder's to its listing, or to anything elsewhere), not an error page,
// not a page at all.  A listing is HTML and begins with a tag; a code
// file never does, so a code that a server sends as text/html, or under
// any other type, is still taken.  `dati` are the answer's first bytes.
function contenutoDelFile(r, url, dati) {
  if (r.type === 'opaqueredirect' || r.redirected) return false;
  if (r.url && new URL(r.url).pathname !== url.pathname) return false;
  if (r.status !== 200 && r.status !== 203) return false;
  const tipo = (r.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
  if (tipo !== 'text/html' && tipo !== 'application/xhtml+xml') return true;
  let i = dati[0] === 0xef && dati[1] === 0xbb && dati[2] === 0xbf ? 3 : 0;
  while (i < dati.length && (dati[i] === 32 || (dati[i] >= 9 && dati[i] <= 13))) ++i;
  return dati[i] !== 0x3c;  // '<'
}

// The code, once it is known to be a file, is kept for use offline in a
// store of its own, under its own address (the service worker answers
// from it when there is no network): a page carrying its code works
// offline from the first visit on, and nothing else is ever kept as it.
const CODICI = 'quorvex-codici';
async function tieniCodice(url, dati) {
  if (!window.caches) return;
  try {
    await (await caches.open(CODICI)).put(url.href, new Response(dati, {headers: {'Content-Type': 'application/octet-stream'}}));
  } catch (e) {
    // no room, or no storage for this site: it works online all the same
  }
}

// A file the server answers it has no more: the kept copy goes before the
// page says so, so that a code (or its digests) taken off the server is
// not applied offline afterwards, and a tab closed right after does not
// find it kept.
async function dimenticaCodice(r, url) {
  if (!window.caches || r.status !== 404) return;
  try {
    await (await caches.open(CODICI)).delete(url.href);
  } catch (e) {
    // no storage for this site: nothing was kept either
  }
}

// The page's code as a File, or null when it cannot be had as a file.
async function prendiCodicePagina() {
  try {
    const r = await fetch(codicePagina.url, {cache: 'no-cache', redirect: 'manual'});
    const dati = await r.blob();
    if (!contenutoDelFile(r, codicePagina.url, new Uint8Array(await dati.slice(0, 1024).arrayBuffer()))) {
      await dimenticaCodice(r, codicePagina.url);
      return null;
    }
    await tieniCodice(codicePagina.url, dati);
    return new File([dati], codicePagina.nome);
  } catch (e) {
    return null;
  }
}
if (codicePagina) prendiCodicePagina();

// ---- The check before the copy -------------------------------------------
// What `quorvex-codice elenca CODICE FILE` says, from the same sources
// built for the page, beside the screen: the pairs, those never applied
// and why, and how many change nothing.  Each new choice starts a new
// check; the one it overtakes is stopped.

const controllo = document.getElementById('controllo');
let verificatore = null;

// `avanza` hears of the check's progress; `scrittore`, for crea, the
// worker's asking for a download (scarica) and the way it took (creato).
function comandoCodice(argomenti, file, altro, tieni, avanza, scrittore) {
  return new Promise((fatto) => {
    const w = new Worker('lavoratore-codice.js');
    if (tieni) tieni(w);
    w.onmessage = (e) => {
      if (e.data.tipo === 'avanzamento') {
        if (avanza) avanza(e.data);
        return;
      }
      if (e.data.tipo === 'scarica' || e.data.tipo === 'creato') {
        if (scrittore) scrittore(w, e.data);
        return;
      }
      w.terminate();
      fatto(e.data);
    };
    w.onerror = (e) => { w.terminate(); fatto({stato: 1, uscita: '', errori: String(e.message) + '\n'}); };
    w.postMessage({argomenti, file, ...altro});
  });
}

// A check and a run read the same input: a check that would go on beside
// a run waits for the run's end and is made then (on a 4 GiB input the
// check beside the copy took some 100 MiB more in Firefox, and the copy
// read its slices more slowly).
let verificaRimandata = null;
function rimandaVerifica(ingresso, codice, digitato) {
  annullaVerifica();
  verificaRimandata = {ingresso, codice, digitato};
  delete controllo.dataset.stato;
  controllo.classList.remove('allarme');
  controllo.textContent = 'Verifica rimandata alla fine della copia, che legge lo stesso file.';
}
function riprendiVerifica() {
  const r = verificaRimandata;
  verificaRimandata = null;
  if (r) verifica(r.ingresso, r.codice, r.digitato);
}

// A check overtaken by a newer one is stopped where it is.
function annullaVerifica() {
  if (!verificatore) return;
  verificatore.annullata = true;
  if (verificatore.w) verificatore.w.terminate();
  verificatore = null;
}

function verifica(ingresso, codice, digitato) {
  if (lavoratore) {
    rimandaVerifica(ingresso, codice, digitato);
    return;
  }
  annullaVerifica();
  verificaRimandata = null;
  const questa = {annullata: false, w: null, fatta: false, ingresso, codice, digitato};
  verificatore = questa;
  delete controllo.dataset.stato;
  controllo.classList.remove('allarme');
  controllo.textContent = 'Verifica in corso...';
  const file = {['/ingresso/' + ingresso.name]: ingresso};
  const argomenti = ['quorvex-codice', 'elenca'];
  if (codice) {
    file['/codice/' + codice.name] = codice;
    argomenti.push('/codice/' + codice.name);
  } else {
    argomenti.push('-');
  }
  argomenti.push('/ingresso/' + ingresso.name);
  const avanza = (a) => {
    if (!questa.annullata) controllo.textContent = 'Verifica in corso... ' + a.righe.toLocaleString('it-IT') + ' righe';
  };
  comandoCodice(argomenti, file, digitato ? {digitato} : {}, (w) => { questa.w = w; }, avanza).then((r) => {
    if (questa.annullata) return;
    questa.fatta = true;
    // A long listing comes as its head and its tail, where the summary is.
    const elenco = r.omesse > 0
      ? r.uscita + '[... ' + r.omesse.toLocaleString('it-IT') + ' righe non mostrate ...]\n' + r.coda
      : r.uscita + (r.coda || '');
    const testo = elenco + r.errori;
    const riassunto = /Coppie lette: (\d+); saranno applicate: (\d+); mai applicate: (\d+);\napplicate senza effetto: (\d+)/.exec(elenco);
    let titolo = '';
    if (riassunto && +riassunto[2] > 0 && riassunto[4] === riassunto[2]) {
      titolo = 'ATTENZIONE: nessuna coppia cambia il file: e\' gia\' corretto, o non e\' quello giusto.\n\n';
      controllo.classList.add('allarme');
    } else if (riassunto && +riassunto[3] > 0) {
      titolo = 'Attenzione: ' + riassunto[3] + ' coppie non saranno mai applicate.\n\n';
    }
    controllo.textContent = titolo + testo;
    controllo.dataset.stato = String(r.stato);
    annunciaVerifica(titolo, elenco, r.errori);
  });
}

// A check as soon as there is an input and a code file (chosen, dropped,
// or the page's own).
const SENZA_VERIFICA = controllo.textContent;
async function verificaScelte() {
  const ingresso = sceltaIngresso.files[0];
  let codice = sceltaCodice.files[0];
  if (ingresso && !codice && codicePagina) codice = await prendiCodicePagina();
  if (ingresso !== sceltaIngresso.files[0]) return;  // chosen again meanwhile
  if (ingresso && codice) {
    verifica(ingresso, codice, null);
    return;
  }
  // Nothing to check (yet): nothing said about files no longer chosen.
  annullaVerifica();
  verificaRimandata = null;
  delete controllo.dataset.stato;
  controllo.classList.remove('allarme');
  controllo.textContent = SENZA_VERIFICA;
}

// ---- A code made in the page ---------------------------------------------
// `quorvex-codice crea ORIGINALE CORRETTO`, both files streamed as the copy
// streams its input; the code goes, as it is written, into the browser's
// downloads as CODICE.TXT, the same way as a run's output; where no service
// worker runs, into this page's folder of the private file system, and is
// offered from there (#scarica-codice).  What the command says (the line to
// type, or why it refused) is shown.

const sceltaOriginale = document.getElementById('originale');
const sceltaCorretto = document.getElementById('corretto');
const esitoCrea = document.getElementById('esito-crea');
const scaricaCodice = document.getElementById('scarica-codice');
const bottoneCrea = document.getElementById('crea');
const salvatoCodice = document.getElementById('salvato-codice');
let indirizzoCodice = null;
let numeroCodice = 0;
let creatore = null;  // the worker making the code

async function crea() {
  const originale = sceltaOriginale.files[0], corretto = sceltaCorretto.files[0];
  if (indirizzoCodice) URL.revokeObjectURL(indirizzoCodice);
  indirizzoCodice = null;
  scaricaCodice.hidden = true;
  scaricaCodice.removeAttribute('href');
  delete esitoCrea.dataset.stato;
  delete esitoCrea.dataset.scaricamento;
  salvatoCodice.hidden = true;
  salvatoCodice.textContent = '';
  ritiraImpronteCodice();
  scaricamentoCodice = null;
  for (const t of document.querySelectorAll('iframe.scaricamento[data-di="codice"]')) t.remove();
  if (!originale || !corretto) {
    esitoCrea.textContent = 'Scegliere il file originale e il file corretto.';
    return;
  }
  esitoCrea.textContent = 'Creazione del codice...';
  bottoneCrea.disabled = true;
  const corsa = ++numeroCodice;
  const nome = 'codice-' + corsa;
  // Only the latest code made is kept.
  try {
    const c = await (await radice()).getDirectoryHandle(cartella, {create: false});
    for await (const n of c.keys()) if (n.startsWith('codice-')) await c.removeEntry(n).catch(() => {});
  } catch (e) {
    // nothing stored yet
  }
  let via = null;
  const scrittore = (w, m) => {
    if (corsa !== numeroCodice) return;
    if (m.tipo === 'scarica') {
      daiScaricamento(w, 'CODICE.TXT', 'codice', (s) => {
        if (corsa !== numeroCodice || w !== creatore) return false;
        scaricamentoCodice = s;
        return true;
      });
    } else {
      via = m.via;
      esitoCrea.dataset.scaricamento = via;
      if (via === 'download') {
        salvatoCodice.textContent = 'Il codice va nei download del browser: CODICE.TXT';
        salvatoCodice.hidden = false;
      }
    }
  };
  const r = await comandoCodice(
    ['quorvex-codice', 'crea', 'originale/' + originale.name, 'corretto/' + corretto.name],
    {['/originale/' + originale.name]: originale, ['/corretto/' + corretto.name]: corretto},
    {uscita: {cartella, nome}}, (w) => { creatore = w; }, null, scrittore);
  // Perhaps stopped by the page going away (as a run: avvia).
  if (r.stato !== 0 && performance.now() - lasciandoDa < FORSE_LASCIATA_MS)
    await new Promise((fatto) => setTimeout(fatto, FORSE_LASCIATA_MS));
  if (corsa !== numeroCodice) return;
  creatore = null;
  bottoneCrea.disabled = false;
  chiudiScaricamento(scaricamentoCodice, true);
  let stato = r.stato;
  let testo = r.errori + r.uscita;
  if (stato === 0 && r.guasto) {
    stato = 1;
    testo += 'Errore di scrittura del codice nella memoria del browser: ' + r.guasto + '\n';
  }
  if (stato === 0 && via === 'memoria') {
    try {
      const c = await (await radice()).getDirectoryHandle(cartella);
      const f = await (await c.getFileHandle(nome)).getFile();
      indirizzoCodice = URL.createObjectURL(f);
      scaricaCodice.href = indirizzoCodice;
      scaricaCodice.textContent = 'Scarica CODICE.TXT (' + f.size.toLocaleString('it-IT') + ' byte)';
      scaricaCodice.hidden = false;
    } catch (e) {
      stato = 1;
      testo += 'Non riesco a leggere il codice dalla memoria del browser.\n';
    }
  }
  esitoCrea.textContent = testo;
  esitoCrea.dataset.stato = String(stato);
  // Its digest file, as crea writes it beside the code (impronte.js).
  if (stato === 0) offriImpronteCodice(originale, corretto);
}

bottoneCrea.addEventListener('click', crea);

// A code being made stops with its page, and its download fails.
function fermaCrea() {
  if (!creatore) return;
  creatore.terminate();
  creatore = null;
  chiudiScaricamento(scaricamentoCodice, false);
  ++numeroCodice;
  ritiraImpronteCodice();
  bottoneCrea.disabled = false;
  esitoCrea.textContent = "La creazione del codice e' stata interrotta quando si e' lasciata la pagina: " +
    'premere "Crea il codice" per rifarla.';
  esitoCrea.dataset.stato = '1';
}

// ---- What a screen reader is told ----------------------------------------
// The screen is drawn cell by cell and the check's panel can list a million
// lines: neither is read out as it changes.  Two live regions carry the
// outcomes instead: #annuncio the last text the program drew when a run
// ends (its outcome, in the program's own words), #annuncio-verifica the
// summary of a check, with the page's warning before it.

// Each in a region of its own, as a run and its check end in either order.
const annuncio = document.getElementById('annuncio');
const annuncioVerifica = document.getElementById('annuncio-verifica');

// The same words twice differ by a blank, so that they are said twice.
function annuncia(regione, testo) {
  regione.textContent = regione.textContent === testo ? testo + '\u00a0' : testo;
}

// `poi`: what the output's digest says, after the outcome.  A failure's
// cause, in brackets on a row of its own, is drawn after the message: the
// message is said first, or the cause alone would be all that is heard.
function annunciaEsito(esito, poi) {
  const testoDi = (e) => {
    const riga = e && schermo.children[e.riga];
    return riga ? riga.textContent.slice(e.da, e.a).trim() : '';
  };
  let testo = testoDi(esito);
  const messaggio = /^\(.*\)$/.test(testo) ? testoDi(esito.prima) : '';
  if (messaggio !== '') testo = messaggio + ' ' + testo;
  annuncia(annuncio, (testo !== '' ? testo : 'Fine del programma.') + (poi ? ' ' + poi : ''));
}

// The check's last line, its summary, or what it said of a failure.
function annunciaVerifica(titolo, elenco, errori) {
  const righe = (elenco + errori).trimEnd().split('\n');
  annunciaConImpronte('Verifica: ' + titolo.trim() + (titolo ? ' ' : '') + righe[righe.length - 1].trim());
}

// ---- Keys ---------------------------------------------------------------
// What getch gives on the PC: Enter 13, Escape 27, Backspace 8, Tab 9; the
// extended keys as 0 and their scan code; a character as its code page 437
// byte (the worker looks it up in the program's table).  Combinations with
// Ctrl, Alt or Meta stay the browser's; AltGr, which types characters, is
// not one of them.  With no run going every key is the browser's, Tab to
// move on from the screen included.

const scansione = {
  ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77,
  Home: 71, End: 79, PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
  F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68,
  F11: 133, F12: 134,
};
const semplici = {Enter: 13, Escape: 27, Backspace: 8, Tab: 9};

function manda(voci) {
  if (lavoratore && voci.length > 0) lavoratore.postMessage({tipo: 'tasti', voci});
}

function tasto(e) {
  if (!lavoratore) return;
  const altgr = e.getModifierState && e.getModifierState('AltGraph');
  if ((e.ctrlKey || e.altKey || e.metaKey) && !altgr) return;
  let voci = null;
  if (e.key in semplici) voci = [semplici[e.key]];
  else if (e.key in scansione) voci = [0, scansione[e.key]];
  else if ([...e.key].length === 1) voci = [e.key];
  if (!voci) return;
  e.preventDefault();
  manda(voci);
}
schermo.addEventListener('keydown', tasto);

// A pasted code is typed; a line break is Enter, as a terminal gives it.
function incolla(e) {
  if (!lavoratore) return;
  e.preventDefault();
  const testo = (e.clipboardData || window.clipboardData).getData('text');
  const voci = [];
  for (let i = 0; i < testo.length;) {
    const c = String.fromCodePoint(testo.codePointAt(i));
    i += c.length;
    if (c === '\r' || c === '\n') {
      voci.push(13);
      if (c === '\r' && testo[i] === '\n') ++i;
    } else {
      voci.push(c);
    }
  }
  manda(voci);
}
schermo.addEventListener('paste', incolla);

// ---- Phones and small windows -------------------------------------------
// The screen is scaled to the width there is.  On a touch screen, buttons
// give Invio and Esc, and the keys of the phone's own keyboard, which
// sends text rather than keys, reach the program through a text field out
// of sight that takes the focus in place of the screen.

const video = document.getElementById('video');
const cornice = document.getElementById('cornice');
const tastiera = document.getElementById('tastiera');
const tocchi = document.getElementById('tocchi');

// Beside the controls when the screen keeps at least ACCANTO of its size
// there (a laptop's window: the choosers, Avvia and the screen in one
// view), above them at the width of the window otherwise.
const ACCANTO = 0.7;
const lato = document.getElementById('lato');

function adatta() {
  video.style.transform = '';
  const larga = video.offsetWidth, alta = video.offsetHeight;
  const stile = getComputedStyle(document.querySelector('main'));
  const margine = parseFloat(stile.paddingLeft) || 0;
  const spazio = document.documentElement.clientWidth - 2 * margine;
  const accanto = (spazio - (parseFloat(stile.columnGap) || 0) - (parseFloat(getComputedStyle(lato).flexBasis) || 0) - 1) / larga;
  const scala = Math.min(1, accanto >= ACCANTO ? accanto : spazio / larga);
  video.style.transform = scala < 1 ? 'scale(' + scala + ')' : '';
  cornice.style.width = (larga * scala) + 'px';
  cornice.style.height = (alta * scala) + 'px';
}
window.addEventListener('resize', adatta);
adatta();
if (document.fonts) document.fonts.ready.then(adatta);

const tattile = () => navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches;
function mostraTocchi() { tocchi.hidden = !tattile(); }
mostraTocchi();
matchMedia('(pointer: coarse)').addEventListener('change', mostraTocchi);

function prendiTasti() {
  if (tattile()) tastiera.focus(); else schermo.focus();
}
schermo.addEventListener('click', () => { if (tattile()) tastiera.focus(); });

tastiera.addEventListener('keydown', tasto);
tastiera.addEventListener('paste', incolla);
// Text the keyboard typed (a letter, a word it completed): each character
// as a key, a line break as Enter; the field is emptied for the next.
tastiera.addEventListener('input', (e) => {
  if (e.isComposing) return;
  svuotaTastiera();
});
tastiera.addEventListener('compositionend', svuotaTastiera);
function svuotaTastiera() {
  const testo = tastiera.value;
  tastiera.value = '';
  if (!lavoratore) return;
  const voci = [];
  for (const c of testo) voci.push(c === '\n' || c === '\r' ? 13 : c);
  manda(voci);
}

for (const [id, codice] of [['tasto-invio', 13], ['tasto-esc', 27]]) {
  const b = document.getElementById(id);
  // The focus stays where the keys go, so the phone's keyboard stays up.
  b.addEventListener('pointerdown', (e) => e.preventDefault());
  b.addEventListener('click', () => manda([codice]));
}

// ---- Chosen and dropped files --------------------------------------------

// The size is shown as soon as a file is chosen.  Reading it also fixes
// the File's snapshot there and then: a file changed or removed after
// that can no longer be read, and the run says so, rather than copying
// whatever the name holds at the start.
function mostraDimensione(scelta) {
  const f = scelta.files[0];
  scelta.nextElementSibling.textContent = f ? f.size.toLocaleString('it-IT') + ' byte' : '';
}
for (const scelta of [sceltaIngresso, sceltaCodice, sceltaOriginale, sceltaCorretto])
  scelta.addEventListener('change', () => mostraDimensione(scelta));
for (const scelta of [sceltaIngresso, sceltaCodice])
  scelta.addEventListener('change', verificaScelte);

function metti(scelta, file) {
  const dt = new DataTransfer();
  dt.items.add(file);
  scelta.files = dt.files;
  mostraDimensione(scelta);
}

document.addEventListener('dragover', (e) => {
  e.preventDefault();
  document.body.classList.add('trascina');
});
document.addEventListener('dragleave', () => document.body.classList.remove('trascina'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('trascina');
  const file = scartaImpronte([...e.dataTransfer.files], e.target);
  if (e.target === sceltaCodice && file.length > 0) {
    metti(sceltaCodice, file[0]);
  } else {
    if (file.length > 0) metti(sceltaIngresso, file[0]);
    if (file.length > 1) metti(sceltaCodice, file[1]);
  }
  verificaScelte();
  giudicaIngresso();
});

// ---- The page going away, and coming back ------------------------------
// A run does not outlive its page: leaving it (closing the tab, another
// address, Back) stops the run, whose download then fails, and removes
// what it stored.  A page the browser keeps to show again on Back or
// Forward keeps a finished run's output offered, and, shown again after
// leaving in the middle of a copy, says that the copy was stopped and is
// ready for another.

const ripresa = document.getElementById('ripresa');
let lasciataInCorsa = false;

// When the page last began to go away; a run that fails soon after is
// held until pagehide says whether the page went (avvia).
const FORSE_LASCIATA_MS = 2000;
let lasciandoDa = -1e9;
window.addEventListener('beforeunload', () => { lasciandoDa = performance.now(); });

function tornata(interrotta) {
  ripresa.textContent = interrotta
    ? "La copia e' stata interrotta quando si e' lasciata la pagina: il secondo file non e' stato scritto per intero. " +
      'Premere Avvia per rifarla.'
    : '';
  ripresa.hidden = !interrotta;
}

// What the page stored, removed by the service worker once this page's
// lock is free, since the page itself may be gone before its worker lets
// the file go.
function affidaPulizia() {
  if (!('serviceWorker' in navigator)) return;
  navigator.serviceWorker.getRegistration().then((reg) => {
    if (reg && reg.active) reg.active.postMessage({tipo: 'quorvex-pulisci', cartella});
  }).catch(() => {});
}

window.addEventListener('pagehide', (e) => {
  const inCorsa = lavoratore !== null;
  ferma();
  fermaCrea();
  if (e.persisted) {
    lasciataInCorsa = inCorsa;
    if (inCorsa) {
      ritira();
      rimuoviUscite(null);
    }
    return;
  }
  ritira();
  affidaPulizia();
  // The worker just stopped may hold its output a moment longer: a few
  // tries, for as long as the page is given.
  (async () => {
    for (let prova = 0; prova < 20; ++prova) {
      try {
        await (await radice()).removeEntry(cartella, {recursive: true});
        return;
      } catch (e) {
        if (e && e.name === 'NotFoundError') return;
      }
      await new Promise((fatto) => setTimeout(fatto, 50));
    }
  })();
});

window.addEventListener('pageshow', (e) => {
  if (!e.persisted) return;
  if (lasciataInCorsa) tornata(true);
  lasciataInCorsa = false;
  riprendiVerifica();  // waiting for the run that leaving stopped
});

pulisciAbbandonate();

// Offline: the service worker keeps the page's files after the first visit.
const registrazione = 'serviceWorker' in navigator
  ? navigator.serviceWorker.register('servizio.js').catch(() => null) : Promise.resolve(null);
