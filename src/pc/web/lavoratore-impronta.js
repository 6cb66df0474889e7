// The worker that makes one SHA-256 digest: of a chosen File, read here
// slice after slice (the input, before the copy), or of the pieces a run's
// worker writes, sent to it on a channel as they are written (the output,
// during the copy).  Either way the answer to the page is
// {tipo: 'impronta', esa, byte}, or {tipo: 'errore', testo}.
//
// The digest is hash-wasm's (sha256.js, installed by the build from npm):
// SubtleCrypto makes a digest only of bytes held whole.  A worker of its
// own, so that the copy and the hash run side by side.
'use strict';

importScripts('memoria.js');
try {
  importScripts('sha256.js');
} catch (e) {
  // answered below, at the first request
}

const PEZZO = 8 * 1024 * 1024;

function calcolo() {
  if (typeof hashwasm === 'undefined' || !hashwasm.createSHA256)
    return Promise.reject(new Error('questa pagina e\' stata costruita senza il calcolo SHA-256'));
  return hashwasm.createSHA256().then((h) => {
    h.init();
    return h;
  });
}

function errore(e) {
  self.postMessage({tipo: 'errore', testo: String(e && e.message ? e.message : e)});
}

// The File read by slices, the next one always on its way while this one
// is hashed; one that reads short changed since it was chosen.
async function diFile(file) {
  const h = await calcolo();
  const leggi = (a) => (a >= file.size ? null : file.slice(a, Math.min(file.size, a + PEZZO)).arrayBuffer());
  let prossimo = leggi(0);
  const cambiato = new Error("il file non si legge piu' come quando e' stato scelto");
  for (let a = 0; a < file.size;) {
    // The browser's own words for a failed read are not the page's.
    const dati = new Uint8Array(await prossimo.catch(() => { throw cambiato; }));
    if (dati.length !== Math.min(file.size, a + PEZZO) - a) throw cambiato;
    a += dati.length;
    prossimo = leggi(a);
    h.update(dati);
    rilasciaSenzaFlussi(dati.buffer);
  }
  self.postMessage({tipo: 'impronta', esa: h.digest('hex'), byte: file.size});
}

// The pieces of a run's output, in the order written; each is told back
// once hashed, so that the writer keeps only so much on its way.  `fine`
// closes the digest.
function diPezzi(porta) {
  let byte = 0, guasto = null;
  const pronto = calcolo().catch((e) => { guasto = e; return null; });
  let coda = Promise.resolve();
  porta.onmessage = (e) => {
    const m = e.data;
    coda = coda.then(async () => {
      const h = await pronto;
      if (m.tipo === 'pezzo') {
        if (h) h.update(m.dati);
        const n = m.dati.length;
        rilascia(m.dati.buffer);
        porta.postMessage({tipo: 'preso', n});
        byte += n;
      } else if (m.tipo === 'fine') {
        if (guasto) errore(guasto);
        else self.postMessage({tipo: 'impronta', esa: h.digest('hex'), byte});
      }
    });
  };
}

self.onmessage = (e) => {
  const m = e.data;
  if (m.tipo === 'file') diFile(m.file).catch(errore);
  else if (m.tipo === 'porta') diPezzi(m.porta);
};
