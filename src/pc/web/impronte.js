// The digests that travel beside a code: the file CODICE.sha256, in
// sha256sum's own format (the original's digest and name, then the
// corrected file's), chosen or dropped beside a chosen code file, or
// fetched beside the page's own code (?codice=NAME: NAME.sha256, where its
// absence is no error).  With them, before the copy, #impronte says
// whether the chosen input is the original the code was made for, already
// the corrected file, or neither, in the words quorvex-codice elenca uses;
// after the copy, whether the output is the corrected file, by its digest
// made as it was written.  A copy stopped by Escape is only the corrected
// file's beginning: that is said, never compared.
//
// What is said of the input is in the check's panel (#impronte), of the
// output under the controls (#impronte-uscita).  For the tests and whoever
// reads the page, #impronte carries
//   data-fonte     scelto (a chosen digest file) or pagina (the page's)
//   data-errore    the digest file is not in the format, or cannot be read
//   data-ingresso  originale, corretto or altro, once the input's digest is known
//   data-uscita    giusta or diversa after a whole copy, prefisso after one
//                  stopped by Escape; none after a copy that failed
//   data-calcolo   while what it says is still being found out
//
// Each digest is made in a worker of its own (lavoratore-impronta.js).
'use strict';

const sceltaImpronte = document.getElementById('file-impronte');
const togliImpronte = document.getElementById('togli-impronte');
const quadroImpronte = document.getElementById('impronte');
const rigaIngresso = document.getElementById('impronte-ingresso');
const rigaUscita = document.getElementById('impronte-uscita');

// The longest digest file worth reading: two lines of the longest names
// there are, escaped, with room to spare (as quorvex-codice reads it).
const IMPRONTE_AL_PIU = 8192;
const SUFFISSO_IMPRONTE = '.sha256';

function eImpronte(file) { return file.name.toLowerCase().endsWith(SUFFISSO_IMPRONTE); }

// ---- The digest file ------------------------------------------------------
// Read as sha256sum -c reads it: upper-case digits, '*' for the second
// blank, a carriage return before the line feed and no line feed after
// the last line are taken; anything else, or other than two lines, is no
// digest file of a code.  The text is the file's bytes, one character a
// byte.  The answer: {originale, corretto} in lower case, or {sbagliato}.
function leggiImpronte(testo) {
  if (testo.length > IMPRONTE_AL_PIU) return {sbagliato: "e' troppo grande"};
  if (testo === '') return {sbagliato: "e' vuoto"};
  const t = testo.endsWith('\n') ? testo.slice(0, -1) : testo;
  const righe = t.split('\n');
  if (righe.length !== 2)
    return {sbagliato: 'ha ' + righe.length + (righe.length === 1 ? ' riga' : ' righe') + ' invece di 2'};
  const impronte = [];
  for (let n = 0; n < 2; ++n) {
    let l = righe[n];
    if (l.endsWith('\r')) l = l.slice(0, -1);
    const protetto = l.startsWith('\\');
    if (protetto) l = l.slice(1);
    let sbagliato = null;
    if (!/^[0-9a-fA-F]{64}/.test(l)) sbagliato = 'non comincia con 64 cifre esadecimali';
    else if (!/^ [ *]/.test(l.slice(64))) sbagliato = "dopo l'impronta non ha due spazi";
    else if (l.length === 66) sbagliato = 'non ha il nome del file';
    else if (protetto && /\\([^\\nr]|$)/.test(l.slice(66).replace(/\\[\\nr]/g, '')))
      sbagliato = "ha nel nome una \\ che sha256sum non scrive";
    if (sbagliato) return {sbagliato: 'la riga ' + (n + 1) + ' ' + sbagliato};
    impronte.push(l.slice(0, 64).toLowerCase());
  }
  return {originale: impronte[0], corretto: impronte[1]};
}

function comeTesto(buf) {
  const b = new Uint8Array(buf);
  let s = '';
  for (let i = 0; i < b.length; i += 4096) s += String.fromCharCode.apply(null, b.subarray(i, i + 4096));
  return s;
}

// What a digest file says, from its first bytes: {nome, originale,
// corretto}, or {nome, errore} with the words quorvex-codice says.
function impronteDa(nome, buf) {
  const letto = leggiImpronte(comeTesto(buf));
  if (letto.sbagliato)
    return {nome, errore: 'Il file delle impronte ' + nome + " non e' nel formato di sha256sum: " + letto.sbagliato + '.'};
  return {nome, originale: letto.originale, corretto: letto.corretto};
}

async function impronteScelte(f) {
  try {
    return impronteDa(f.name, await f.slice(0, IMPRONTE_AL_PIU + 1).arrayBuffer());
  } catch (e) {
    return {nome: f.name, errore: 'Non riesco a leggere il file delle impronte ' + f.name +
      ": il file non si legge piu' come quando e' stato scelto."};
  }
}

// ---- Beside the page's code -----------------------------------------------
// NAME.sha256 of the page's folder, taken by the same rules as the code:
// only a file's own content counts (not a redirect, an error page or a
// listing), and what is taken is kept, as the code is, for use offline.
// A server that answers that it has none makes a kept one go, so that an
// old deploy's digests never outlive it (dimenticaCodice).

const nomeCodicePagina = codicePagina ? new URLSearchParams(location.search).get('codice') : null;
const indirizzoImpronte = nomeCodicePagina !== null ? nellaCartella(nomeCodicePagina + SUFFISSO_IMPRONTE) : null;

async function prendiImprontePagina() {
  if (!indirizzoImpronte) return null;
  const nome = codicePagina.nome + SUFFISSO_IMPRONTE;
  let r, dati;
  try {
    r = await fetch(indirizzoImpronte, {cache: 'no-cache', redirect: 'manual'});
    dati = await r.blob();
  } catch (e) {
    return null;  // neither the network nor a kept copy: there is none
  }
  const inizio = await dati.slice(0, IMPRONTE_AL_PIU + 1).arrayBuffer();
  if (!contenutoDelFile(r, indirizzoImpronte, new Uint8Array(inizio.slice(0, 1024)))) {
    await dimenticaCodice(r, indirizzoImpronte);
    return null;
  }
  await tieniCodice(indirizzoImpronte, dati);
  return impronteDa(nome, inizio);
}
if (indirizzoImpronte) prendiImprontePagina();

// The digests that go with the code in use now: the chosen digest file
// beside a chosen code, or, with the page's code, its own; null when there
// are none.  A typed code has none, as in quorvex-codice.
async function impronteInUso() {
  const scelte = sceltaImpronte.files[0];
  if (scelte && (sceltaCodice.files[0] || codicePagina)) return {...await impronteScelte(scelte), fonte: 'scelto'};
  if (!scelte && !sceltaCodice.files[0] && codicePagina) {
    const p = await prendiImprontePagina();
    return p ? {...p, fonte: 'pagina'} : null;
  }
  return null;
}

// ---- The digests made here --------------------------------------------------

function lavoratoreImpronta(alla) {
  const w = new Worker('lavoratore-impronta.js');
  const fatta = new Promise((fatto) => {
    w.onmessage = (e) => { if (e.data.tipo === 'impronta' || e.data.tipo === 'errore') fatto(e.data); };
    w.onerror = (e) => { e.preventDefault(); fatto({tipo: 'errore', testo: String(e.message)}); };
  });
  alla(w);
  return {w, fatta: fatta.finally(() => w.terminate())};
}

// ---- Before the copy: the input -----------------------------------------------

let turnoIngresso = 0;
let improntaIngresso = null;  // the worker hashing the input
let dettoIngresso = '';       // what #impronte says of it, for the live region
let ultimaVerifica = '';      // the last check's summary, as told

function mostra(riga, testo, allarme) {
  riga.textContent = testo;
  riga.hidden = testo === '';
  riga.classList.toggle('allarme', !!allarme);
  quadroImpronte.hidden = rigaIngresso.hidden;
}

// Whether something is still being found out, for data-calcolo.
let ingressoInCorso = false;
function segnaCalcolo() {
  if (ingressoInCorso || chiusaImpronte) quadroImpronte.dataset.calcolo = 'si';
  else delete quadroImpronte.dataset.calcolo;
}

async function giudicaIngresso() {
  ingressoInCorso = true;
  segnaCalcolo();
  const turno = ++turnoIngresso;
  try {
    await giudica(turno);
  } finally {
    if (turno === turnoIngresso) {
      ingressoInCorso = false;
      segnaCalcolo();
    }
  }
}

async function giudica(turno) {
  if (improntaIngresso) improntaIngresso.terminate();
  improntaIngresso = null;
  dettoIngresso = '';
  for (const a of ['fonte', 'errore', 'ingresso']) delete quadroImpronte.dataset[a];
  togliImpronte.hidden = !sceltaImpronte.files[0];
  const impronte = await impronteInUso();
  if (turno !== turnoIngresso) return;
  if (!impronte) {
    mostra(rigaIngresso, sceltaImpronte.files[0] ? "Il file delle impronte vale con il file del codice: sceglierne uno." : '');
    return;
  }
  quadroImpronte.dataset.fonte = impronte.fonte;
  if (impronte.errore) {
    quadroImpronte.dataset.errore = 'si';
    mostra(rigaIngresso, impronte.errore, true);
    dice(impronte.errore);
    return;
  }
  const ingresso = sceltaIngresso.files[0];
  if (!ingresso) {
    mostra(rigaIngresso, 'Impronte da ' + impronte.nome + ': scegliere il primo file per sapere se e\' l\'originale del codice.');
    return;
  }
  mostra(rigaIngresso, "Calcolo dell'impronta di " + ingresso.name + '...');
  const h = lavoratoreImpronta((w) => {
    improntaIngresso = w;
    w.postMessage({tipo: 'file', file: ingresso});
  });
  const r = await h.fatta;
  if (turno !== turnoIngresso) return;
  improntaIngresso = null;
  if (r.tipo === 'errore') {
    mostra(rigaIngresso, "Non riesco a calcolare l'impronta SHA-256 di " + ingresso.name + ': ' + r.testo + '.', true);
    dice(rigaIngresso.textContent);
    return;
  }
  const secondo = 'Secondo ' + impronte.nome + ', ' + ingresso.name;
  const giudizio = r.esa === impronte.originale ? 'originale' : r.esa === impronte.corretto ? 'corretto' : 'altro';
  quadroImpronte.dataset.ingresso = giudizio;
  mostra(rigaIngresso, secondo + (giudizio === 'originale' ? " e' l'originale del codice."
    : giudizio === 'corretto' ? " e' gia' il file corretto: il codice non gli serve."
      : " non e' ne' l'originale del codice ne' il file corretto."), giudizio !== 'originale');
  dice(rigaIngresso.textContent);
}

// Told in the check's live region, before the check's summary whichever
// comes first; a summary of a check still going on is an old one.
function dice(testo) {
  dettoIngresso = testo;
  const ancora = ultimaVerifica !== '' && controllo.dataset.stato !== undefined;
  annuncia(annuncioVerifica, ancora ? testo + ' ' + ultimaVerifica : testo);
}
function annunciaConImpronte(testo) {
  ultimaVerifica = testo;
  annuncia(annuncioVerifica, dettoIngresso === '' ? testo : dettoIngresso + ' ' + testo);
}

// ---- After the copy: the output ---------------------------------------------
// The run's worker sends each piece it writes to a worker that hashes it,
// on a channel given with the run (impronta-uscita.js).  The output is as
// long as the input: a shorter one was stopped.

let corsaImpronte = null;    // {w, fatta, impronte, ingresso, nome} of the run going on
let chiusaImpronte = null;   // the same of a run just ended, still hashing
let turnoCorsa = 0;

function fermaImpronteCorsa() {
  ++turnoCorsa;
  for (const c of [corsaImpronte, chiusaImpronte]) if (c) c.w.terminate();
  corsaImpronte = chiusaImpronte = null;
  segnaCalcolo();
  delete quadroImpronte.dataset.uscita;
  mostra(rigaUscita, '');
}

// The channel's end for the run's worker, or null when there is nothing
// to compare the output with.
async function preparaImpronteCorsa(ingresso, nome) {
  fermaImpronteCorsa();
  const turno = ++turnoCorsa;
  if (!ingresso) return null;
  const impronte = await impronteInUso();
  if (!impronte || impronte.errore || turno !== turnoCorsa) return null;
  const canale = new MessageChannel();
  const h = lavoratoreImpronta((w) => w.postMessage({tipo: 'porta', porta: canale.port1}, [canale.port1]));
  corsaImpronte = {w: h.w, fatta: h.fatta, impronte, ingresso, nome};
  return canale.port2;
}

// Once the run has ended with `stato`: what #impronte then says of the
// output ('' when nothing).
async function chiudiImpronteCorsa(stato) {
  const c = corsaImpronte;
  corsaImpronte = null;
  if (!c) return '';
  if (stato !== 0) {
    c.w.terminate();
    return '';
  }
  chiusaImpronte = c;
  segnaCalcolo();
  mostra(rigaUscita, "Calcolo dell'impronta di " + c.nome + '...');
  const r = await c.fatta;
  if (chiusaImpronte !== c) return '';
  chiusaImpronte = null;
  let giudizio = null, testo;
  if (r.tipo === 'errore') {
    testo = "Non riesco a calcolare l'impronta SHA-256 di " + c.nome + ': ' + r.testo + '.';
  } else if (r.byte < c.ingresso.size) {
    giudizio = 'prefisso';
    testo = "La copia e' stata interrotta: " + c.nome + " e' solo l'inizio del file corretto (" +
      r.byte.toLocaleString('it-IT') + ' byte su ' + c.ingresso.size.toLocaleString('it-IT') + '), la sua impronta non si confronta.';
  } else if (r.esa === c.impronte.corretto) {
    giudizio = 'giusta';
    testo = 'Secondo ' + c.impronte.nome + ', ' + c.nome + " e' il file corretto.";
  } else {
    giudizio = 'diversa';
    testo = 'ATTENZIONE: secondo ' + c.impronte.nome + ', ' + c.nome + " non e' il file corretto: la sua impronta e' diversa.";
  }
  if (giudizio) quadroImpronte.dataset.uscita = giudizio;
  mostra(rigaUscita, testo, giudizio !== 'giusta');
  segnaCalcolo();
  return testo;
}

// ---- A code made in the page: its digest file ------------------------------------
// As quorvex-codice crea writes CODICE.sha256 beside the code it makes,
// the page offers CODICE.TXT.sha256 beside CODICE.TXT once the code is
// made: the original's digest and name, then the corrected file's, in
// sha256sum's format.  Both files are read once more for it, each in a
// worker of its own.  #scarica-impronte-codice carries data-stato: pronto
// when it is offered, errore when the digests could not be made.

const scaricaImpronteCodice = document.getElementById('scarica-impronte-codice');
let indirizzoImpronteCodice = null;
let turnoCodice = 0;
let lavoriCodice = [];

function ritiraImpronteCodice() {
  ++turnoCodice;
  for (const w of lavoriCodice) w.terminate();
  lavoriCodice = [];
  if (indirizzoImpronteCodice) URL.revokeObjectURL(indirizzoImpronteCodice);
  indirizzoImpronteCodice = null;
  scaricaImpronteCodice.hidden = true;
  scaricaImpronteCodice.removeAttribute('href');
  delete scaricaImpronteCodice.dataset.stato;
}

// One line as sha256sum writes it: a name holding a backslash, a line
// feed or a carriage return is escaped, and its line begins with a
// backslash.
function rigaImpronta(esa, nome) {
  const protetto = /[\\\n\r]/.test(nome);
  const n = protetto ? nome.replace(/[\\\n\r]/g, (c) => (c === '\\' ? '\\\\' : c === '\n' ? '\\n' : '\\r')) : nome;
  return (protetto ? '\\' : '') + esa + '  ' + n + '\n';
}

async function offriImpronteCodice(originale, corretto) {
  ritiraImpronteCodice();
  const turno = turnoCodice;
  const fatte = [originale, corretto].map((f) => lavoratoreImpronta((w) => {
    lavoriCodice.push(w);
    w.postMessage({tipo: 'file', file: f});
  }).fatta);
  const [o, c] = await Promise.all(fatte);
  if (turno !== turnoCodice) return;
  lavoriCodice = [];
  if (o.tipo === 'errore' || c.tipo === 'errore') {
    scaricaImpronteCodice.dataset.stato = 'errore';
    esitoCrea.textContent += "Non riesco a calcolare le impronte SHA-256 dei due file: " +
      (o.tipo === 'errore' ? o.testo : c.testo) + '.\n';
    return;
  }
  const testo = rigaImpronta(o.esa, originale.name) + rigaImpronta(c.esa, corretto.name);
  indirizzoImpronteCodice = URL.createObjectURL(new Blob([new TextEncoder().encode(testo)]));
  scaricaImpronteCodice.href = indirizzoImpronteCodice;
  scaricaImpronteCodice.download = 'CODICE.TXT.sha256';
  scaricaImpronteCodice.textContent = 'Scarica CODICE.TXT.sha256 (le impronte dei due file, da tenere accanto al codice)';
  scaricaImpronteCodice.hidden = false;
  scaricaImpronteCodice.dataset.stato = 'pronto';
}

// ---- Choosing and dropping ------------------------------------------------------

// Of the files dropped, a digest file goes to its chooser; the others are
// left as they were, for the input and the code.
function scartaImpronte(file, bersaglio) {
  const impronte = bersaglio === sceltaImpronte ? file.slice(0, 1) : file.filter(eImpronte).slice(0, 1);
  if (impronte.length === 0) return file;
  metti(sceltaImpronte, impronte[0]);
  return file.filter((f) => f !== impronte[0]);
}

togliImpronte.addEventListener('click', () => {
  sceltaImpronte.value = '';
  mostraDimensione(sceltaImpronte);
  giudicaIngresso();
});
sceltaImpronte.addEventListener('change', () => mostraDimensione(sceltaImpronte));
for (const scelta of [sceltaIngresso, sceltaCodice, sceltaImpronte])
  scelta.addEventListener('change', giudicaIngresso);
// Leaving the page stops the digests being made; a page shown again by
// Back makes the input's again, and keeps what it said of a finished run.
let daRifare = false;
window.addEventListener('pagehide', () => {
  daRifare = ingressoInCorso;
  if (improntaIngresso) improntaIngresso.terminate();
  improntaIngresso = null;
  ++turnoIngresso;
  ingressoInCorso = false;
  segnaCalcolo();
  if (corsaImpronte || chiusaImpronte) fermaImpronteCorsa();
  if (lavoriCodice.length > 0) ritiraImpronteCodice();
});
window.addEventListener('pageshow', (e) => { if (e.persisted && daRifare) giudicaIngresso(); });
if (codicePagina) giudicaIngresso();
