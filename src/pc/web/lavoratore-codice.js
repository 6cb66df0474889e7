// The worker of quorvex-codice: one per command.  The page sends the
// arguments and the Files; they are mounted read-only under the names the
// arguments give (/ingresso/NAME, /codice/NAME, /originale/NAME,
// /corretto/NAME), a typed code is standard input, and standard output is
// either text sent back at the end (elenca) or, for crea, the code, which
// goes as it comes into the browser's downloads, or where that cannot be
// done into a file of the private file system (strato-codice.js), so that
// a code is never held whole here.  The answer: exit status, standard
// output, standard error.
'use strict';

self.qv = {
  file: {},          // the code file, for the program's own reader
  cartella: '',
  nomeUscita: '',
  tasti: [],
  svegliaTasto: null,
  posta: () => {},
  uscitaCodice: null,  // for crea: where the code goes (strato-codice.js)
  // The channel to the service worker for the code's download, from the
  // page, or null.
  chiediScaricamento: () => new Promise((fatto) => {
    attesaScaricamento = fatto;
    self.postMessage({tipo: 'scarica'});
  }),
  creato: (via) => self.postMessage({tipo: 'creato', via}),
  chiudiFlusso: null,  // set by the program's layer
};
let attesaScaricamento = null;

let richiesta = null;
let pronto = false;
let entrata = [];        // standard input's bytes
let uscitaTesto = [];    // standard output's bytes, when it is text
let erroriTesto = [];
let elenco = null;       // for elenca: the listing as it is kept (nuovoElenco)

var Module = {
  noInitialRun: true,
  stdin: () => (entrata.length > 0 ? entrata.shift() : null),
  stdout: (b) => { if (b !== null) uscitaTesto.push(b & 255); },
  stderr: (b) => { if (b !== null) erroriTesto.push(b & 255); },
  onRuntimeInitialized: () => { pronto = true; corri(); },
};

self.onmessage = (e) => {
  if (e.data.tipo === 'flusso') {
    if (attesaScaricamento) attesaScaricamento(e.data.porta || null);
    attesaScaricamento = null;
    return;
  }
  richiesta = e.data;
  corri();
};

// ---- The check's input, read by large slices -------------------------------
// elenca reads the byte at each pair's position, one read a pair.  A read
// of a chosen File costs the browser about a millisecond and a half
// whatever its length, so reads go through one slice kept here: while the
// positions come close together (less than VICINO apart) the slice is
// read from there on, twice as long each time up to MASSIMO, so the input
// is read once through at the speed of long reads; a position far from
// the one before costs one short read, as the bytes between would cost
// more.  Never more than one slice is held.
// A long slice is read through the File's stream into one buffer of ours,
// used again each time, the command pausing meanwhile (pread is one of
// the calls that may pause): a new buffer of the browser's for each slice
// (FileReaderSync) leaves up to a GiB behind on a large input before it
// is collected.  A short one, or where the browser has no such reader, is
// read with FileReaderSync.
const CORTO = 4096, PRIMO = 1 << 20, MASSIMO = 32 << 20, VICINO = 1 << 20;
const EIO = 29;  // Emscripten's errno: what a failed read says

// n bytes of the File from `da` into buf (grown when it is shorter), as
// a view on it: fewer where the File ends first.  The reader is held in
// `tieni` while it reads: one that nothing holds may be collected with
// its read, which then never ends.
async function leggiFlusso(file, da, n, buf, tieni) {
  const lettore = file.slice(da, da + n).stream().getReader({mode: 'byob'});
  tieni.lettore = lettore;
  if (buf.byteLength < n) buf = new ArrayBuffer(n);
  let fatti = 0;
  try {
    while (fatti < n) {
      const r = await lettore.read(new Uint8Array(buf, fatti, n - fatti));
      if (r.value) buf = r.value.buffer;
      if (r.done) break;
      fatti += r.value.byteLength;
    }
  } finally {
    lettore.releaseLock();
    tieni.lettore = null;
  }
  return new Uint8Array(buf, 0, fatti);
}

function conFlusso(file) {
  try {
    file.slice(0, 0).stream().getReader({mode: 'byob'}).releaseLock();
    return true;
  } catch (e) {
    return false;
  }
}

function letturaAPezzi(file) {
  let da = 0, dati = new Uint8Array(0), ultima = -Infinity, lungo = 0, lettore = null, guasto = false;
  let tampone = new ArrayBuffer(0);
  const flusso = conFlusso(file), tieni = {lettore: null};
  return function (stream, buffer, offset, length, position) {
    if (Asyncify.state === Asyncify.State.Rewinding) {
      Asyncify.handleSleep(function () {});  // back with the slice read (or not)
    } else if (position < file.size) {
      const n = Math.min(length, file.size - position);
      if (position < da || position + n > da + dati.length) {
        const vicina = position > ultima && position - ultima < VICINO;
        lungo = vicina ? Math.min(MASSIMO, Math.max(PRIMO, 2 * lungo)) : 0;
        const fine = Math.min(file.size, position + Math.max(n, vicina ? lungo : CORTO));
        da = position;
        // A slice of the browser's own is not read into again (memoria.js).
        if (dati.buffer !== tampone) rilasciaSenzaFlussi(dati.buffer);
        dati = new Uint8Array(0);
        if (flusso && fine - position > CORTO) {
          Asyncify.handleSleep(function (sveglia) {
            leggiFlusso(file, position, fine - position, tampone, tieni).then(function (letti) {
              dati = letti;
              tampone = letti.buffer;
              sveglia(0);
            }, function () {
              guasto = true;
              sveglia(0);
            });
          });
          return 0;  // pausing: nothing read yet
        }
        try {
          if (!lettore) lettore = new FileReaderSync();
          dati = new Uint8Array(lettore.readAsArrayBuffer(file.slice(position, fine)));
        } catch (e) {
          guasto = true;
        }
      }
    }
    // Changed or gone since it was chosen: a read error, as elenca says it.
    if (guasto) {
      guasto = false;
      dati = new Uint8Array(0);
      throw new FS.ErrnoError(EIO);
    }
    if (position >= file.size) return 0;
    const n = Math.min(length, file.size - position);
    if (position < da || position + n > da + dati.length) throw new FS.ErrnoError(EIO);
    buffer.set(dati.subarray(position - da, position - da + n), offset);
    ultima = position + n - 1;
    return n;
  };
}

// ---- The check's listing, kept within bounds -----------------------------
// A code of a million pairs lists a million lines.  What the panel shows is
// the head of the listing and its tail, which ends with the summary; the
// lines between are counted, not kept, so the listing of a code of any
// length takes the same memory.  Every AVANZA_MS the page is told how many
// lines the check has listed so far.
const TESTA_RIGHE = 1000, TESTA_BYTE = 256 << 10, CODA_RIGHE = 100, CODA_BYTE = 64 << 10;
const ERRORI_BYTE = 64 << 10, AVANZA_MS = 250;

function nuovoElenco() {
  return {testa: [], byteTesta: 0, righeTesta: 0, pieno: false, coda: [], byteCoda: 0, righe: 0, ultimo: 10,
    avvisato: performance.now()};
}

function righeIn(b) {
  let n = 0;
  for (let i = b.indexOf(10); i >= 0; i = b.indexOf(10, i + 1)) ++n;
  return n;
}

// Standard output's bytes as elenca writes them, a block of whole lines at
// a time.  Lines are counted by their line feeds.
function elenca(e, b) {
  if (b.length === 0) return;
  let resto = b;
  if (!e.pieno) {
    // The head takes whole lines until it has its lines or its bytes.
    let i = 0;
    while (i < resto.length && e.righeTesta < TESTA_RIGHE) {
      const a = resto.indexOf(10, i);
      const fine = a < 0 ? resto.length : a + 1;
      if (e.byteTesta + fine - i > TESTA_BYTE) break;
      e.byteTesta += fine - i;
      if (a >= 0) ++e.righeTesta;
      i = fine;
    }
    e.testa.push(resto.slice(0, i));
    if (i < resto.length) e.pieno = true;
    resto = resto.subarray(i);
  }
  if (resto.length > 0) {
    // The tail keeps the last blocks that hold CODA_BYTE bytes.
    e.coda.push(resto.slice());
    e.byteCoda += resto.length;
    while (e.coda.length > 1 && e.byteCoda - e.coda[0].length >= CODA_BYTE) e.byteCoda -= e.coda.shift().length;
  }
  e.righe += righeIn(b);
  e.ultimo = b[b.length - 1];
  const ora = performance.now();
  if (ora - e.avvisato >= AVANZA_MS) {
    e.avvisato = ora;
    self.postMessage({tipo: 'avanzamento', righe: e.righe});
  }
}

function unisci(pezzi) {
  const tutto = new Uint8Array(pezzi.reduce((n, p) => n + p.length, 0));
  let k = 0;
  for (const p of pezzi) { tutto.set(p, k); k += p.length; }
  return tutto;
}

// The head; the tail, its last CODA_RIGHE whole lines within CODA_BYTE
// bytes; and how many lines lie between them, not shown.
function chiudiElenco(e) {
  const testa = unisci(e.testa);
  if (!e.pieno) return {testa, coda: new Uint8Array(0), omesse: 0};
  const dietro = unisci(e.coda);
  const righe = e.righe + (e.ultimo !== 10 ? 1 : 0);  // a last line without its line feed
  let inizio = dietro.length, prese = 0;
  // Back from the end, a line at a time: each starts after the line feed before it.
  let i = dietro.length - (e.ultimo === 10 ? 2 : 1);
  while (inizio > 0 && prese < CODA_RIGHE) {
    const a = i >= 0 ? dietro.lastIndexOf(10, i) : -1;
    if (dietro.length - (a + 1) > CODA_BYTE) break;
    inizio = a + 1;
    ++prese;
    i = a - 1;
  }
  return {testa, coda: dietro.subarray(inizio), omesse: righe - e.righeTesta - prese};
}

// For elenca: its input read by slices, and its listing kept within bounds.
function preparaElenco(m) {
  for (const [nome, f] of Object.entries(m.file)) {
    if (!nome.startsWith('/ingresso/')) continue;
    const nodo = FS.lookupPath(nome).node;
    nodo.stream_ops = Object.assign({}, nodo.stream_ops, {read: letturaAPezzi(f)});
  }
  const e = nuovoElenco();
  const uscita = FS.getStream(1);
  uscita.stream_ops = Object.assign({}, uscita.stream_ops, {
    write: (stream, buffer, offset, length) => {
      elenca(e, new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length));
      return length;
    },
  });
  return e;
}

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
    if (m.argomenti[1] === 'elenca') elenco = preparaElenco(m);
    entrata = m.digitato ? [...m.digitato, 10] : [];
    if (m.uscita) self.qv.uscitaCodice = {cartella: m.uscita.cartella, nome: m.uscita.nome, via: null, pos: 0};
    const argv = Module._malloc(4 * (m.argomenti.length + 1));
    m.argomenti.forEach((a, i) => { HEAP32[(argv >> 2) + i] = Module.allocateUTF8(a); });
    HEAP32[(argv >> 2) + m.argomenti.length] = 0;
    stato = await Module.ccall('main', 'number', ['number', 'number'], [m.argomenti.length, argv], {async: true});
  } catch (e) {
    erroriTesto.push(...new TextEncoder().encode(String(e) + '\n'));
    stato = 1;
  }
  const u = self.qv.uscitaCodice;
  // The download ends with the code, or fails with the command.
  if (self.qv.chiudiFlusso) self.qv.chiudiFlusso(stato === 0);
  let errori = testo(erroriTesto);
  if (u && u.via === 'negata') {
    // As crea says it of a code file it cannot create.
    errori = 'quorvex-codice: Non riesco a creare il file del codice CODICE.TXT: ' +
      'il browser non concede spazio a questa pagina.\n';
  } else if (u && u.flusso && u.flusso.annullato) {
    // What the command calls standard output is the download here.
    errori = errori.replace(/Errore di scrittura sullo standard output: [^\n]*/,
      'Errore di scrittura nel file del codice CODICE.TXT: scaricamento annullato.');
  }
  const risposta = {
    stato,
    uscita: testo(uscitaTesto),
    errori,
    guasto: u && u.errore,
  };
  if (elenco) {
    // The listing's head as the output, then its tail after the lines not kept.
    const e = chiudiElenco(elenco);
    Object.assign(risposta, {uscita: testo(e.testa), coda: testo(e.coda), omesse: e.omesse});
  }
  self.postMessage(risposta);
}

importScripts('memoria.js', 'codice.js');
