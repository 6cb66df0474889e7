// The service worker's downloads, imported by servizio.js: an output (or a
// code made in the page) goes straight into the browser's downloads as it
// is written, with no copy kept anywhere.  The writer (the run's worker)
// holds one end of a MessageChannel, this worker the other; the page opens
// a hidden iframe on quorvex-scarica/ID/NAME, which is answered here with a
// stream marked as an attachment.  The stream is pulled: a piece is taken
// from the writer only when the download asks for the next, and the writer
// is told each time, so it waits when the download falls behind and memory
// stays bounded.  The writer ends the stream with `chiudi` (a finished or
// stopped run: the file is what was written) or `interrompi` (a failure:
// the download fails, so that a part never looks like the whole file).
//
// Messages, on the channel:
//   writer -> here: pezzo {dati}, chiudi, interrompi, ritira (no download
//                   after all: nothing was asked for in time)
//   here -> writer: pronto (the channel is known here), richiesto (the
//                   download has begun), preso {n, dati} (n bytes went to
//                   the download; the piece given back), annullato (the
//                   download was cancelled)
// and from the page to this worker: quorvex-scarica {id, nome} with the
// channel's end, quorvex-vivo (keeps this worker awake while a download
// goes on), quorvex-interrompi {id} (the page is going away).
'use strict';

const SCARICAMENTI = new Map();  // id -> the download's state
const PREFISSO_SCARICA = 'quorvex-scarica/';

// The name as Content-Disposition gives it: plain ASCII for old readers,
// the whole name in UTF-8 for the others.
function disposizione(nome) {
  const ascii = nome.replace(/[^ -~]/g, '_').replace(/["\\]/g, '_');
  const utf8 = encodeURIComponent(nome).replace(/['()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
  return 'attachment; filename="' + ascii + '"; filename*=UTF-8\'\'' + utf8;
}

function finisci(s, come) {
  if (s.finito) return;
  s.finito = come;
  SCARICAMENTI.delete(s.id);
  if (s.sveglia) s.sveglia();
}

// A page gone without a word (a crash, a tab killed) leaves a stream that
// nobody feeds: it is failed, rather than left open for ever.
async function sorveglia(s) {
  while (!s.finito) {
    await new Promise((fatto) => setTimeout(fatto, 2000));
    if (s.finito || !s.cliente) continue;
    const c = await self.clients.get(s.cliente).catch(() => undefined);
    if (!c && !s.finito) {
      s.coda.length = 0;
      finisci(s, 'interrompi');
    }
  }
}

function riceviDalloScrittore(s, m) {
  if (!m || s.finito) return;
  if (m.tipo === 'pezzo') {
    s.coda.push(m.dati);
  } else if (m.tipo === 'chiudi' || m.tipo === 'interrompi' || m.tipo === 'ritira') {
    if (m.tipo !== 'chiudi') s.coda.length = 0;
    finisci(s, m.tipo);
    return;
  }
  if (s.sveglia) s.sveglia();
}

self.addEventListener('message', (e) => {
  const m = e.data;
  if (!m || typeof m.tipo !== 'string' || !m.tipo.startsWith('quorvex-')) return;
  if (m.tipo === 'quorvex-scarica' && e.ports[0] && typeof m.id === 'string') {
    const s = {id: m.id, nome: String(m.nome || 'uscita'), porta: e.ports[0], cliente: e.source && e.source.id,
      coda: [], sveglia: null, richiesto: false, finito: null};
    SCARICAMENTI.set(s.id, s);
    s.porta.onmessage = (ev) => riceviDalloScrittore(s, ev.data);
    s.porta.postMessage({tipo: 'pronto'});
    // Not asked for within a minute: the page went away first.
    setTimeout(() => { if (!s.richiesto) finisci(s, 'ritira'); }, 60000);
  } else if (m.tipo === 'quorvex-interrompi') {
    const s = SCARICAMENTI.get(m.id);
    if (s) {
      s.coda.length = 0;
      finisci(s, 'interrompi');
    }
  } else if (m.tipo === 'quorvex-pulisci' && typeof m.cartella === 'string' && m.cartella.startsWith('quorvex-')) {
    e.waitUntil(pulisci(m.cartella));
  }
  // quorvex-vivo: the message itself is what keeps this worker running.
});

// A page gone away leaves its folder of the private file system to be
// removed here, once the page's lock is free (its worker has let its file
// go): the page itself may not live long enough to do it.
async function pulisci(cartella) {
  if (!navigator.storage || !navigator.storage.getDirectory) return;
  for (let prova = 0; prova < 100; ++prova) {
    try {
      let tenuta = false;
      if (navigator.locks) {
        const stato = await navigator.locks.query();
        tenuta = [...stato.held, ...stato.pending].some((l) => l.name === cartella);
      }
      if (!tenuta) {
        await (await navigator.storage.getDirectory()).removeEntry(cartella, {recursive: true});
        return;
      }
    } catch (e) {
      if (e && e.name === 'NotFoundError') return;
    }
    await new Promise((fatto) => setTimeout(fatto, 100));
  }
}

// The next piece for the download, when it asks: the writer learns that
// these bytes are gone.
function tira(s, c) {
  return new Promise((fatto) => {
    const prova = () => {
      s.sveglia = null;
      // The download has taken the last piece before it asks for the
      // next: its memory is given back now (memoria.js).
      if (s.dato) rilascia(s.dato.buffer);
      s.dato = null;
      if (s.coda.length > 0) {
        const dati = s.coda.shift();
        if (SENZA_FLUSSI_DI_BYTE) {
          // The piece itself, detached once taken.
          s.dato = dati;
          c.enqueue(dati);
          s.porta.postMessage({tipo: 'preso', n: dati.byteLength});
        } else {
          // The download gets a copy made here, and the piece goes back to
          // the writer to be filled again: a buffer that came from another
          // worker is not counted in this one's memory, so pieces left
          // here for the collector pile up to hundreds of MiB on a long
          // copy.
          c.enqueue(new Uint8Array(dati));
          s.porta.postMessage({tipo: 'preso', n: dati.byteLength, dati: dati}, [dati.buffer]);
        }
        fatto();
      } else if (s.finito === 'chiudi') {
        c.close();
        fatto();
      } else if (s.finito) {
        c.error(new Error('copia non riuscita'));
        fatto();
      } else {
        s.sveglia = prova;
      }
    };
    prova();
  });
}

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  const base = new URL(PREFISSO_SCARICA, self.registration.scope);
  if (url.origin !== base.origin || !url.pathname.startsWith(base.pathname)) return;
  // Ours alone: the page's own files are not looked at for it.
  e.stopImmediatePropagation();
  const id = url.pathname.slice(base.pathname.length).split('/')[0];
  const s = SCARICAMENTI.get(id);
  if (!s || s.richiesto) {
    // Asked again (a reload of the frame, a second try): the bytes are
    // gone, so nothing that could pass for the file is given.
    e.respondWith(new Response('', {status: 410, statusText: 'Gone'}));
    return;
  }
  s.richiesto = true;
  const corpo = new ReadableStream({
    pull: (c) => tira(s, c),
    cancel: () => {
      s.coda.length = 0;
      if (!s.finito) {
        finisci(s, 'annullato');
        s.porta.postMessage({tipo: 'annullato'});
      }
    },
  }, {highWaterMark: 0});
  e.respondWith(new Response(corpo, {headers: {
    'Content-Type': 'application/octet-stream',
    'Content-Disposition': disposizione(s.nome),
    'X-Content-Type-Options': 'nosniff',
    'Cache-Control': 'no-store',
  }}));
  s.porta.postMessage({tipo: 'richiesto'});
  sorveglia(s);
});
