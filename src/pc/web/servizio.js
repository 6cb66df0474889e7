// The service worker: the page's own files, kept for when there is no
// network.  Every request of this folder goes to the network first, so a
// page that is online always gets the files as they are now, and each
// answer is kept; without a network the kept answer is given.  Code files
// named by ?codice= are kept the same way once fetched.
'use strict';

// Outputs streamed into the downloads: a section of its own, whose fetch
// listener comes before the one of the page's files.
importScripts('scaricamento.js');

const CASSA = 'quorvex-pagina';
const PAGINA = [
  './', 'index.html', 'stile.css', 'pagina.js', 'lavoratore.js', 'quorvex.js', 'quorvex.wasm',
  'codice.js', 'codice.wasm', 'lavoratore-codice.js', 'DejaVuSansMono.ttf', 'DejaVuSansMono-LICENZA.txt',
  'quorvex.webmanifest', 'icona.svg',
];

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CASSA).then((c) => c.addAll(PAGINA)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(self.clients.claim());
});

// Only this folder's own files: anything else (another origin, a file
// outside the folder) is not this worker's business.
function nostra(richiesta) {
  if (richiesta.method !== 'GET') return false;
  const url = new URL(richiesta.url);
  const cartella = new URL('./', self.registration.scope);
  return url.origin === cartella.origin && url.pathname.startsWith(cartella.pathname);
}

self.addEventListener('fetch', (e) => {
  if (!nostra(e.request)) return;
  // The page with any query (?codice=...) is the one page.
  const navigazione = e.request.mode === 'navigate';
  e.respondWith((async () => {
    const cassa = await caches.open(CASSA);
    try {
      const risposta = await fetch(e.request);
      // Kept when it can be (a partial answer or a full quota cannot):
      // the answer is given either way.
      if (risposta.ok && risposta.status === 200) {
        const chiave = navigazione ? new URL('index.html', self.registration.scope).href : e.request;
        await cassa.put(chiave, risposta.clone()).catch(() => {});
      }
      return risposta;
    } catch (errore) {
      const tenuta = navigazione
        ? await cassa.match('index.html')
        : await cassa.match(e.request, {ignoreSearch: false});
      if (tenuta) return tenuta;
      throw errore;
    }
  })());
});
