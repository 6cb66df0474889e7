// The worker that writes a stored output: it holds the output's
// FileSystemSyncAccessHandle in the origin's private file system and
// writes the pieces the run's worker sends it, in order, each at the
// position given.  A worker of its own, so that the writes go on while the
// run's worker reads the next slices.  Firefox puts the whole file on the
// disk when it is closed (about a second a gigabyte here, after the copy,
// with nothing else going on); asked for every DISCO bytes instead, that
// writing goes on during the copy, and closing is quick.
//
// From the run's worker: {tipo: 'apri', cartella, nome}, then
// {tipo: 'pezzo', dati, at, torna} and at the end {tipo: 'chiudi'}.
// Answers: {tipo: 'aperto'}; {tipo: 'preso', n, dati} for each piece
// written, with its buffer given back when `torna` asks for it (a slice's,
// to be read into again); {tipo: 'chiuso'}; and {tipo: 'errore', nome,
// messaggio} once, when opening, a write or the closing failed, after
// which nothing more is written and the file is closed at once.
'use strict';

const DISCO = 256 * 1024 * 1024;

let maniglia = null;
let guasto = false;
let daMettere = 0;  // bytes written since the disk was last asked for them

importScripts('memoria.js');

function fallisce(e) {
  guasto = true;
  self.postMessage({tipo: 'errore', nome: e && e.name ? e.name : 'Error',
    messaggio: String(e && e.message ? e.message : e)});
  try {
    chiudi();
  } catch (x) {
    // the failure is told already
  }
}

function chiudi() {
  if (!maniglia) return;
  const h = maniglia;
  maniglia = null;
  h.close();
}

async function apri(cartella, nome) {
  try {
    const radice = await navigator.storage.getDirectory();
    const c = await radice.getDirectoryHandle(cartella, {create: true});
    const fh = await c.getFileHandle(nome, {create: true});
    maniglia = await fh.createSyncAccessHandle();
    maniglia.truncate(0);
    self.postMessage({tipo: 'aperto'});
  } catch (e) {
    fallisce(e);
  }
}

self.onmessage = (e) => {
  const m = e.data;
  if (m.tipo === 'apri') {
    apri(m.cartella, m.nome);
  } else if (m.tipo === 'pezzo') {
    if (guasto) return;
    try {
      const n = maniglia.write(m.dati, {at: m.at});
      if (n !== m.dati.length) throw new Error('scrittura corta');
      daMettere += n;
      if (daMettere >= DISCO) {
        daMettere = 0;
        maniglia.flush();
      }
    } catch (x) {
      fallisce(x);
      return;
    }
    if (m.torna) {
      self.postMessage({tipo: 'preso', n: m.dati.length, dati: m.dati}, [m.dati.buffer]);
    } else {
      self.postMessage({tipo: 'preso', n: m.dati.length});
      rilascia(m.dati.buffer);
    }
  } else if (m.tipo === 'chiudi') {
    if (!guasto) {
      try {
        chiudi();
      } catch (x) {
        fallisce(x);
        return;
      }
    }
    self.postMessage({tipo: 'chiuso'});
  }
};
