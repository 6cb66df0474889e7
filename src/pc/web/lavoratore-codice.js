// The worker of quorvex-codice: one per command.  The page sends the
// arguments and the Files; they are mounted read-only under the names the
// arguments give (/ingresso/NAME, /codice/NAME, /originale/NAME,
// /corretto/NAME), a typed code is standard input, and standard output is
// either text sent back at the end (elenca) or, for crea, a file of the
// private file system written as it comes, so that a code is never held
// whole here.  The answer: exit status, standard output, standard error.
'use strict';

self.qv = {
  file: {},          // the code file, for the program's own reader
  cartella: '',
  nomeUscita: '',
  tasti: [],
  svegliaTasto: null,
  posta: () => {},
};

let richiesta = null;
let pronto = false;
let entrata = [];        // standard input's bytes
let uscitaTesto = [];    // standard output's bytes, when it is text
let erroriTesto = [];
let scrittura = null;    // for crea: {h, pos, buf, usati, errore}

const TAMPONE = 1 << 20;

function versa() {
  const s = scrittura;
  if (!s || s.usati === 0 || s.errore) return;
  try {
    const n = s.h.write(s.buf.subarray(0, s.usati), {at: s.pos});
    if (n !== s.usati) throw new Error('scrittura corta');
    s.pos += n;
  } catch (e) {
    s.errore = String(e && e.name ? e.name : e);
  }
  s.usati = 0;
}

var Module = {
  noInitialRun: true,
  stdin: () => (entrata.length > 0 ? entrata.shift() : null),
  stdout: (b) => {
    if (b === null) return;
    if (!scrittura) { uscitaTesto.push(b & 255); return; }
    scrittura.buf[scrittura.usati++] = b & 255;
    if (scrittura.usati === TAMPONE) versa();
  },
  stderr: (b) => { if (b !== null) erroriTesto.push(b & 255); },
  onRuntimeInitialized: () => { pronto = true; corri(); },
};

self.onmessage = (e) => {
  richiesta = e.data;
  corri();
};

function testo(bytes) {
  // The command writes plain ASCII; anything else is shown as Latin-1.
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.slice(i, i + 8192));
  return s;
}

async function corri() {
  if (!pronto || !richiesta) return;
  const m = richiesta;
  richiesta = null;
  let stato = 1;
  try {
    for (const [nome, f] of Object.entries(m.file)) {
      const cartella = nome.slice(0, nome.lastIndexOf('/'));
      FS.mkdir(cartella);
      FS.mount(FS.filesystems.WORKERFS, {files: [f]}, cartella);
      if (cartella === '/codice') self.qv.file[nome] = f;
    }
    entrata = m.digitato ? [...m.digitato, 10] : [];
    if (m.uscita) {
      try {
        const radice = await navigator.storage.getDirectory();
        const cartella = await radice.getDirectoryHandle(m.uscita.cartella, {create: true});
        const fh = await cartella.getFileHandle(m.uscita.nome, {create: true});
        const h = await fh.createSyncAccessHandle();
        h.truncate(0);
        scrittura = {h, pos: 0, buf: new Uint8Array(TAMPONE), usati: 0, errore: null};
      } catch (e) {
        // As crea says it of a code file it cannot create.
        console.error(e);
        self.postMessage({stato: 1, uscita: '', guasto: null,
          errori: 'quorvex-codice: Non riesco a creare il file del codice CODICE.TXT: ' +
            'il browser non concede spazio a questa pagina.\n'});
        return;
      }
    }
    const argv = Module._malloc(4 * (m.argomenti.length + 1));
    m.argomenti.forEach((a, i) => { HEAP32[(argv >> 2) + i] = Module.allocateUTF8(a); });
    HEAP32[(argv >> 2) + m.argomenti.length] = 0;
    stato = await Module.ccall('main', 'number', ['number', 'number'], [m.argomenti.length, argv], {async: true});
    if (scrittura) {
      versa();
      try { scrittura.h.flush(); scrittura.h.close(); } catch (e) { scrittura.errore = scrittura.errore || String(e); }
    }
  } catch (e) {
    erroriTesto.push(...new TextEncoder().encode(String(e) + '\n'));
    stato = 1;
  }
  self.postMessage({
    stato,
    uscita: testo(uscitaTesto),
    errori: testo(erroriTesto),
    guasto: scrittura && scrittura.errore,
  });
}

importScripts('codice.js');
