// The service worker: the page's own files, kept for when there is no
// network, and nothing else.
//
// The build lists the page's files, each with its revision (the SHA-256 of
// its bytes).  Installing fetches every file of the list from the server,
// past the HTTP cache, checks each against its revision and keeps them in
// a store named by the list's version, each under its own address; one
// that is missing or does not match fails the install, and the version
// before stays in use: a version is kept whole or not at all.
//
// Every request of this folder goes to the network first, with the HTTP
// cache revalidated, so that a page online gets the files as they are on
// the server now, all of one deploy.  Only when there is no network is a
// kept file given: the page itself for a navigation to the folder or to
// index.html (whatever its query), any other file under its own address.
// Nothing fetched on the way is kept, so a licence, a code file or a
// folder listing opened in a tab never takes the page's place.  The code
// named by ?codice= is kept by the page, once it has seen that it is a
// file, in a store of its own (pagina.js).
'use strict';

// Outputs streamed into the downloads: a part of its own, whose fetch
// listener comes before the one of the page's files and answers only the
// download addresses.
importScripts('memoria.js', 'scaricamento.js');

// Filled in by the build (cmake/web/elenco.cmake).
const VERSIONE = '';
const PAGINA = [];

const PREFISSO = 'quorvex-pagina';
const CASSA = PREFISSO + '-' + VERSIONE;
const CODICI = 'quorvex-codici';

function indirizzo(nome) { return new URL(nome, self.registration.scope).href; }

function esadecimale(buf) {
  return [...new Uint8Array(buf)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

async function tieniLaPagina() {
  const cassa = await caches.open(CASSA);
  try {
    await Promise.all(PAGINA.map(async ([nome, revisione]) => {
      // A redirect would be no answer to give a navigation.
      const r = await fetch(indirizzo(nome), {cache: 'no-cache', redirect: 'error'});
      if (r.status !== 200) throw new Error(nome + ': ' + r.status);
      const impronta = esadecimale(await crypto.subtle.digest('SHA-256', await r.clone().arrayBuffer()));
      // The server holds part of another deploy.
      if (impronta !== revisione) throw new Error(nome + ' is not the revision listed');
      await cassa.put(indirizzo(nome), r);
    }));
  } catch (errore) {
    await caches.delete(CASSA);
    throw errore;
  }
}

self.addEventListener('install', (e) => {
  e.waitUntil(tieniLaPagina().then(() => self.skipWaiting()));
});

// The versions before go once this one is whole; the codes stay.
self.addEventListener('activate', (e) => {
  e.waitUntil((async () => {
    for (const nome of await caches.keys())
      if (nome.startsWith(PREFISSO) && nome !== CASSA) await caches.delete(nome);
    await self.clients.claim();
  })());
});

// Only this folder's own files: anything else (another origin, a file
// outside the folder) is not this worker's business.
function nostra(richiesta) {
  if (richiesta.method !== 'GET') return false;
  const url = new URL(richiesta.url);
  const cartella = new URL('./', self.registration.scope);
  return url.origin === cartella.origin && url.pathname.startsWith(cartella.pathname);
}

// The folder itself, or index.html, with any query (?codice=...).
function laPagina(url) {
  const cartella = new URL('./', self.registration.scope).pathname;
  return url.pathname === cartella || url.pathname === cartella + 'index.html';
}

// The HTTP cache may hold an older deploy that it takes for fresh (a file
// served with Last-Modified and no Cache-Control): it is asked to check
// with the server.  A navigation keeps its own redirects, which the
// browser follows as a navigation.
function dallaRete(richiesta) {
  const cache = richiesta.cache === 'no-store' || richiesta.cache === 'reload' ? richiesta.cache : 'no-cache';
  if (richiesta.mode === 'navigate')
    return fetch(richiesta.url, {cache, redirect: 'manual', credentials: 'same-origin'});
  return fetch(richiesta, {cache});
}

// An answer given to the page is marked to be checked again before it is
// used again: the browser's memory of what a page loaded would otherwise
// give the next page the deploy before, without asking, for as long as
// the server's dates make it look fresh.  A redirect goes as it came, so
// that the page can see it for one.
function daRivedere(r) {
  if (r.type === 'opaqueredirect' || r.type === 'opaque' || r.redirected) return r;
  const intestazioni = new Headers(r.headers);
  intestazioni.set('Cache-Control', 'no-cache');
  return new Response(r.body, {status: r.status, statusText: r.statusText, headers: intestazioni});
}

async function tenuta(richiesta) {
  const url = new URL(richiesta.url);
  url.hash = '';
  const pagina = await caches.open(CASSA);
  if (richiesta.mode === 'navigate' && laPagina(url)) return pagina.match(indirizzo('index.html'));
  return (await pagina.match(url.href)) || (await (await caches.open(CODICI)).match(url.href));
}

self.addEventListener('fetch', (e) => {
  if (!nostra(e.request)) return;
  e.respondWith((async () => {
    try {
      return daRivedere(await dallaRete(e.request));
    } catch (errore) {
      const r = await tenuta(e.request);
      if (r) return daRivedere(r);
      throw errore;
    }
  })());
});
