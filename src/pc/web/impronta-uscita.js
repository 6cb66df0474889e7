// In the run's worker: the output's pieces, as they are written, sent to
// the worker that hashes them (lavoratore-impronta.js), on the channel the
// page gives with the run.  The pieces on their way are copies; when more
// than IN_VOLO bytes are, the copy waits at its next look at the keyboard
// (qv_cedi) until the hash has caught up, so that a hash slower than the
// copy never piles the output up in memory; a key ends the wait, so that
// Escape acts as soon as without a hash.
'use strict';

self.qv.impronta = (() => {
  const IN_VOLO = 32 * 1024 * 1024;
  let porta = null, inVolo = 0, sveglia = null;
  const indietro = () => porta !== null && inVolo > IN_VOLO;
  const svegliati = () => {
    const s = sveglia;
    sveglia = null;
    if (s) s();
  };
  return {
    inizia(p) {
      porta = p || null;
      if (!porta) return;
      porta.onmessage = (e) => {
        if (e.data.tipo !== 'preso') return;
        inVolo -= e.data.n;
        if (!indietro()) svegliati();
      };
    },
    // Bytes just written: a view of the program's memory, copied here.
    scritto(dati) {
      if (!porta || dati.length === 0) return;
      const copia = dati.slice();
      porta.postMessage({tipo: 'pezzo', dati: copia}, [copia.buffer]);
      inVolo += copia.length;
    },
    indietro,
    // `s` is called once the hash is no longer behind, or a key came.
    aspetta(s) {
      if (indietro() && self.qv.tasti.length === 0) sveglia = s; else s();
    },
    tasto: svegliati,
    // Every piece is sent: the digest can be closed.
    fine() {
      if (porta) porta.postMessage({tipo: 'fine'});
      porta = null;
    },
  };
})();
