// The worker: one per run.  It loads the program, receives the Files, the
// arguments and the keys from the page, runs main, and sends back the text
// page as it changes and the exit status at the end.
'use strict';

self.qv = {
  file: {},          // argument name -> chosen File
  cartella: '',      // this page's folder in the private file system
  nomeUscita: '',    // the output's file in it, for this run
  tasti: [],         // PC key codes, as getch will take them
  digitato: null,    // with no code file: the bytes typed before Enter
  svegliaTasto: null,
  posta: (messaggio) => self.postMessage(messaggio),
  // The channel to the service worker for a download, from the page, or
  // null: the output is then stored in the private file system.
  chiediScaricamento: () => new Promise((fatto) => {
    attesaScaricamento = fatto;
    self.postMessage({tipo: 'scarica'});
  }),
  chiudiFlusso: null,  // set by the program's layer
};

let attesaScaricamento = null;

let avvio = null;
let pronto = false;

self.onmessage = (e) => {
  const m = e.data;
  if (m.tipo === 'avvia') {
    avvio = m;
    corri();
  } else if (m.tipo === 'flusso' && attesaScaricamento) {
    const fatto = attesaScaricamento;
    attesaScaricamento = null;
    fatto(m.porta || null);
  } else if (m.tipo === 'tasti') {
    inAttesa.push(...m.voci);
    accoda();
  }
};

// Keys typed before the program is loaded wait for its table.
const inAttesa = [];

// A character becomes its code page 437 byte; one the PC cannot type is
// dropped.  Numbers are PC codes already.
function accoda() {
  if (!pronto) return;
  for (const v of inAttesa.splice(0)) {
    let b = v;
    if (typeof v !== 'number') {
      b = Module._quorvex_byte_di(v.codePointAt(0));
      if (b < 0) continue;
    }
    self.qv.tasti.push(b);
    digita(b);
  }
  if (self.qv.svegliaTasto && self.qv.tasti.length > 0) self.qv.svegliaTasto();
  if (self.qv.tasti.length > 0) self.qv.impronta.tasto();
}

var Module = {
  noInitialRun: true,
  print: (t) => console.log(t),
  printErr: (t) => console.error(t),
  onRuntimeInitialized: () => {
    pronto = true;
    const glifi = [], tavolozza = [];
    for (let b = 0; b < 256; ++b) glifi.push(Module._quorvex_glifo(b));
    for (let i = 0; i < 16; ++i) tavolozza.push(Module._quorvex_colore(i));
    self.postMessage({tipo: 'tavole', glifi, tavolozza});
    accoda();
    corri();
  },
};

// The prompt takes every key as code text up to Enter, with no editing:
// those bytes are the typed code, told to the page for its check.
function digita(b) {
  const d = self.qv.digitato;
  if (!d) return;
  if (b === 13) {
    self.qv.digitato = null;
    self.postMessage({tipo: 'digitato', byte: d});
  } else {
    d.push(b);
  }
}

function corri() {
  if (!pronto || !avvio) return;
  const m = avvio;
  avvio = null;
  self.qv.file = m.file;
  self.qv.cartella = m.cartella;
  self.qv.nomeUscita = m.nomeUscita;
  self.qv.impronta.inizia(m.impronta);
  // Only a run with an input and no code file asks for a typed code; the
  // keys already queued are its first.
  if (m.argomenti.length === 3) {
    self.qv.digitato = [];
    for (const b of self.qv.tasti) digita(b);
  }
  const argv = Module._malloc(4 * (m.argomenti.length + 1));
  m.argomenti.forEach((a, i) => { HEAP32[(argv >> 2) + i] = Module.allocateUTF8(a); });
  HEAP32[(argv >> 2) + m.argomenti.length] = 0;
  const fine = (stato, guasto) => {
    Module._quorvex_mostra_ora();
    self.postMessage({tipo: 'esito', riga: QV.esito.riga, da: QV.esito.da, a: QV.esito.a, prima: QV.esito.prima,
      attese: QV.attese});
    if (self.qv.chiudiFlusso) self.qv.chiudiFlusso(stato === 0 && !guasto);
    self.qv.impronta.fine();
    self.postMessage({tipo: 'fine', stato, guasto});
  };
  try {
    Promise.resolve(Module.ccall('main', 'number', ['number', 'number'], [m.argomenti.length, argv], {async: true}))
      .then((stato) => fine(stato, null), (e) => fine(1, String(e)));
  } catch (e) {
    fine(1, String(e));
  }
}

// A fault of the program itself (a trap in the wasm) ends the run, said as
// it is, instead of leaving the page waiting.
self.addEventListener('error', (e) => {
  if (self.qv.chiudiFlusso) self.qv.chiudiFlusso(false);
  self.postMessage({tipo: 'fine', stato: 1, guasto: e.error && e.error.stack ? e.error.stack : e.message});
});

importScripts('memoria.js', 'impronta-uscita.js', 'quorvex.js');
