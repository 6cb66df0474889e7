// The JavaScript half of the web layer, linked into quorvex.js: it runs in
// the worker, next to the program.  State lives in self.qv, which
// lavoratore.js sets up before the program is loaded.
//
// Input: a chosen File, read by slices of PEZZO bytes, the next AVANTI
// always on their way (each through a reader of the File's stream, into
// buffers used again) while the program writes the last; only the first slice, and one
// that is not in when needed, is read with FileReaderSync.  Each slice costs a round trip to the browser, and
// the browser reads several at once faster than one after another: in
// Chromium here one 8 MiB slice at a time reads at about 550 MB/s, three at
// once at about 1 GB/s.
// Output: streamed into the browser's downloads through the page's
// service worker (scaricamento.js), each piece as it is written, the
// writes waiting while more than IN_VOLO bytes are on their way; where the
// page has no service worker to do it, and in Firefox, a file of the
// origin's private file system for the page to offer, written by a worker
// of its own (lavoratore-scrittura.js) that is handed the pieces in the
// same way.  Nothing is held whole.
// The copy's stretches (qv_copia) go from the slices read to the output
// with no pass through the program's memory: a slice the stretch takes
// whole is handed over as it is, the corrections put in it, and only the
// part of a slice at a stretch's end is copied, once.
//
// Seven calls give control back to the worker's event loop through
// Asyncify, so that key messages and slices read ahead can arrive while the
// program runs: qv_aspetta_tasto (getch with nothing queued), qv_cedi
// (kbhit, at most every CEDI_MS), qv_prepara (a read that needs the slice
// still being read ahead), qv_crea (opening the download or the private
// file system is asynchronous), qv_scrivi and qv_chiudi on a download
// (waiting for it to take what was written), and qv_copia (both).

mergeInto(LibraryManager.library, {
  $QV__postset: 'QV.inizia();',
  $QV: {
    PEZZO: 8 * 1024 * 1024,
    AVANTI: 3,
    CEDI_MS: 10,
    PAGINA_MS: 40,
    // DOS error codes: pc.h's DOS_NON_TROVATO, DOS_ACCESSO_NEGATO, DOS_ERRORE_GENERICO.
    NON_TROVATO: 2,
    NEGATO: 5,
    GUASTO: 31,
    // dos_copia_corretta's own: not for these files; the input unreadable.
    NON_SUPPORTATO: 1,
    ERRORE_LETTURA: 30,
    maniglie: [],
    causa: null,
    lettore: null,
    ultimaCessione: 0,
    ultimaPagina: -1e9,
    sospesa: null,
    canale: null,
    // Where a run's time went while it waited, in ms, for bench/web.py:
    // for the input's slices, for the download to take what was written.
    attese: {lettura: 0, scaricamento: 0},
    inizia: function() {
      QV.maniglie = [null, null, null];
      self.qv.chiudiFlusso = QV.chiudiFlusso;
    },
    nuova: function(m) {
      QV.maniglie.push(m);
      return QV.maniglie.length - 1;
    },
    // The next slice of an input into its buffer; false at the end.  The
    // first slice read ahead is taken when it is there, otherwise the slice
    // is read now; either way the slices after it are on their way, so
    // the browser reads while the program writes.  m.avanti holds the
    // slices read ahead, one after another from m.pos.
    riempi: function(m) {
      if (m.pos >= m.file.size) return false;
      let dati;
      const avanti = m.avanti[0];
      const atteso = Math.min(m.file.size, m.pos + QV.PEZZO) - m.pos;
      if (avanti && avanti.a === m.pos && avanti.dati && avanti.dati.length === atteso) {
        m.avanti.shift();
        dati = avanti.dati;
      } else {
        // Not in yet, or it failed or came short: read now, and only a
        // failure of this read is the file's (a stream that stopped early
        // is not a File that changed).
        if (avanti && avanti.a === m.pos) m.avanti.shift();
        const fine = Math.min(m.file.size, m.pos + QV.PEZZO);
        if (!QV.lettore) QV.lettore = new FileReaderSync();
        dati = new Uint8Array(QV.lettore.readAsArrayBuffer(m.file.slice(m.pos, fine)));
      }
      // A File that shrank under us reads short: that is a read error too.
      if (dati.length !== atteso) throw new Error('lettura corta');
      QV.libera(m.buf);
      m.buf = dati;
      m.inizio = 0;
      m.pos += dati.length;
      QV.leggiAvanti(m);
      return true;
    },
    // Each slice ahead is read through a reader of its own of the File's
    // stream, into a buffer of ours, used again once the program is done
    // with it: reading each slice into a new buffer of the browser's
    // (Blob.arrayBuffer, FileReaderSync) leaves hundreds of MiB behind it on
    // a long copy before they are collected.  A reader for each slice, as
    // each read of a Blob, finds a File changed since it was chosen; one
    // reader from the start to the end would read on into the new bytes.
    // Where the browser gives no such reader, each slice is its own
    // Blob.arrayBuffer.
    leggiAvanti: function(m) {
      let a = m.avanti.length > 0 ? m.avanti[m.avanti.length - 1].b : m.pos;
      while (m.avanti.length < QV.AVANTI && a < m.file.size) {
        const b = Math.min(m.file.size, a + QV.PEZZO);
        const avanti = {a: a, b: b, dati: null, errore: null, pronto: null, lettore: null, blob: null};
        const blob = m.file.slice(a, b), lettore = QV.lettoreDi(blob);
        // Held here, with its Blob: a reader nothing holds may be collected
        // with the read it was doing, which then never ends.
        avanti.lettore = lettore;
        avanti.blob = blob;
        if (lettore) {
          avanti.pronto = QV.leggiIn(lettore, QV.liberi.pop() || new ArrayBuffer(QV.PEZZO), b - a);
        } else {
          avanti.pronto = m.file.slice(a, b).arrayBuffer().then(function(buf) { return new Uint8Array(buf); });
        }
        avanti.pronto = avanti.pronto.then(
          function(dati) { avanti.dati = dati; avanti.lettore = avanti.blob = null; },
          function(e) { avanti.errore = e || new Error('lettura'); avanti.lettore = avanti.blob = null; });
        m.avanti.push(avanti);
        a = b;
      }
    },
    // A reader of the Blob that fills the buffers it is given, or null.
    conLettori: true,
    lettoreDi: function(blob) {
      if (!QV.conLettori) return null;
      try {
        return blob.stream().getReader({mode: 'byob'});
      } catch (e) {
        QV.conLettori = false;
        return null;
      }
    },
    // n bytes into buf (n at most its size), as a view on it; fewer only
    // where the File ends first.
    leggiIn: async function(lettore, buf, n) {
      let fatti = 0;
      while (fatti < n) {
        const r = await lettore.read(new Uint8Array(buf, fatti, n - fatti));
        if (r.done) {
          buf = r.value ? r.value.buffer : buf;
          break;
        }
        buf = r.value.buffer;
        fatti += r.value.byteLength;
      }
      return new Uint8Array(buf, 0, fatti);
    },
    // A slice's buffer that the program is done with, or that the
    // download gave back, to be read into again; those the slices ahead,
    // the one in use and those on their way to the download can hold.
    // Those not kept are detached where there are no byte streams
    // (memoria.js).
    liberi: [],
    libera: function(dati) {
      if (QV.conLettori && dati.buffer.byteLength === QV.PEZZO && QV.liberi.length < QV.AVANTI + 2 + QV.IN_VOLO / QV.PEZZO)
        QV.liberi.push(dati.buffer);
      else
        rilasciaSenzaFlussi(dati.buffer);
    },
    // The buffer is used up and the slice read ahead is not in yet.
    daAspettare: function(m) {
      const avanti = m && m.tipo === 'ingresso' ? m.avanti[0] : null;
      return !!avanti && m.inizio === m.buf.length && avanti.a === m.pos && !avanti.dati && !avanti.errore;
    },
    // A stretch of the copy, moved as far as it goes now: a promise to
    // wait for before going on (a slice still being read, the output's
    // writer behind), or null once done or failed, with s.esito the outcome.
    avanzaCopia: function(s) {
      const m = s.ingresso, u = s.uscita, f = u.flusso;
      while (s.resto > 0) {
        if (m.inizio === m.buf.length) {
          if (m.pos >= m.file.size) break;  // the input ended first
          if (QV.daAspettare(m)) return m.avanti[0].pronto;
          try {
            QV.riempi(m);
          } catch (e) {
            QV.annota(e);
            s.esito = QV.ERRORE_LETTURA;
            return null;
          }
        }
        if (f.annullato) {
          QV.rifiutato(f);
          s.esito = QV.GUASTO;
          return null;
        }
        if (f.inVolo > QV.IN_VOLO) {
          return new Promise(function(fatto) {
            f.attesa = function() {
              f.attesa = null;
              fatto();
            };
          });
        }
        const k = Math.min(s.resto, m.buf.length - m.inizio);
        const intero = m.inizio === 0 && k === m.buf.length && m.buf.byteLength === m.buf.buffer.byteLength;
        let pezzo = m.buf.subarray(m.inizio, m.inizio + k);
        for (; s.t < s.toppe.length && s.toppe[s.t][0] < s.fatti + k; ++s.t)
          pezzo[s.toppe[s.t][0] - s.fatti] = s.toppe[s.t][1];
        // The output's hash gets its copy before the piece is handed over.
        if (self.qv.impronta) self.qv.impronta.scritto(pezzo);
        // Handed over whole, or the part copied, the rest kept here; a
        // whole slice comes back to be read into again, where it can be.
        if (!intero) pezzo = pezzo.slice();
        f.porta.postMessage({tipo: 'pezzo', dati: pezzo, at: u.pos, torna: intero && QV.conLettori}, [pezzo.buffer]);
        f.inVolo += k;
        if (intero) m.buf = new Uint8Array(0);
        else m.inizio += k;
        u.pos += k;
        s.fatti += k;
        s.resto -= k;
      }
      s.esito = 0;
      return null;
    },
    // What a failure was, in the words dos_causa gives.
    annota: function(e) {
      console.error(e);
      const nome = e && e.name;
      QV.causa = nome === 'QuotaExceededError' ? 'spazio concesso dal browser esaurito'
        : nome === 'NotReadableError' ? "il file non si legge piu' come quando e' stato scelto"
        : nome === 'SecurityError' || nome === 'NotAllowedError' ? 'il browser non concede spazio a questa pagina'
        : nome === 'NoModificationAllowedError' ? 'file in uso'
        : String(e && e.message ? e.message : e).replace(/[^ -~]/g, '?').slice(0, 80);
    },
    // The last text drawn, for the page to tell a screen reader: the
    // characters written one after another on one row, as the program
    // draws its texts (the cursor stands on each as it is written), the
    // outcome last of all.  Columns [da, a) of `riga`; `prima`, the text
    // drawn before it (a failure's cause comes after its message).
    esito: {riga: -1, da: 0, a: 0, prima: null},
    scritto: function(riga, colonna) {
      const e = QV.esito;
      if (riga === e.riga && colonna === e.a - 1) return;  // the same, shown again
      if (riga === e.riga && colonna === e.a) e.a += 1;
      else QV.esito = {riga: riga, da: colonna, a: colonna + 1, prima: {riga: e.riga, da: e.da, a: e.a}};
    },
    // ---- An output streamed to the downloads ----
    // The channel to the service worker comes from the page (self.qv.
    // chiediScaricamento); the download has begun once the service worker
    // says `richiesto`.  Null when there is no channel, or when nothing
    // was asked for in time (the frame went to the network: no service
    // worker answers there), and the private file system is used instead.
    IN_VOLO: 16 * 1024 * 1024,
    ATTESA_DOWNLOAD_MS: 15000,
    apriFlusso: async function() {
      const porta = self.qv.chiediScaricamento ? await self.qv.chiediScaricamento() : null;
      if (!porta) return null;
      const f = {porta: porta, inVolo: 0, annullato: false, attesa: null, chiuso: false};
      const iniziato = await new Promise(function(fatto) {
        const tempo = setTimeout(function() { fatto(false); }, QV.ATTESA_DOWNLOAD_MS);
        porta.onmessage = function(e) {
          const m = e.data;
          if (m.tipo === 'richiesto') {
            clearTimeout(tempo);
            fatto(true);
          } else if (m.tipo === 'preso') {
            f.inVolo -= m.n;
            if (m.dati) QV.libera(m.dati);
          } else if (m.tipo === 'annullato') {
            f.annullato = true;
            clearTimeout(tempo);
            fatto(true);
          }
          if (f.attesa) f.attesa();
        };
      });
      if (!iniziato) {
        porta.postMessage({tipo: 'ritira'});
        return null;
      }
      QV.flusso = f;
      return f;
    },
    // Once the run is over: the download ends with the file written, or
    // fails when the run did.  A stored output's writer that is still
    // there (the run ended without closing it) is stopped, and the file
    // let go with it.
    chiudiFlusso: function(riuscito) {
      const f = QV.flusso;
      QV.flusso = null;
      if (!f) return;
      if (f.scrittore) {
        if (!f.finito) f.scrittore.terminate();
        return;
      }
      if (f.annullato) return;
      f.porta.postMessage({tipo: riuscito && f.chiuso ? 'chiudi' : 'interrompi'});
    },
    // Why the output took no more: the stored file's own failure, or the
    // download cancelled.
    rifiutato: function(f) {
      if (f.errore) QV.annota(f.errore);
      else QV.causa = 'scaricamento annullato';
    },
    // ---- An output stored in the private file system ----
    // Its writer, a worker of its own, takes the pieces as a download
    // does, and says when each is written; the file is closed once all of
    // them are (`finito`).  A failure to open it, to write or to close
    // it comes as `errore`, with the browser's name for it.
    apriScrittore: function() {
      return new Promise(function(fatto, fallito) {
        const w = new Worker('lavoratore-scrittura.js');
        const f = {porta: w, inVolo: 0, annullato: false, attesa: null, chiuso: false,
                   scrittore: w, aperto: false, finito: false, errore: null};
        // Before the file is open there is no output: the create fails.
        // After, the run learns of it at its next write or its close.
        const guasto = function(errore) {
          if (!f.aperto) {
            w.terminate();
            fallito(errore);
            return;
          }
          f.annullato = true;
          f.errore = errore;
          if (f.attesa) f.attesa();
        };
        w.onmessage = function(e) {
          const m = e.data;
          if (m.tipo === 'errore') {
            guasto({name: m.nome, message: m.messaggio});
            return;
          }
          if (m.tipo === 'aperto') {
            f.aperto = true;
            QV.flusso = f;
            fatto(f);
          } else if (m.tipo === 'preso') {
            f.inVolo -= m.n;
            if (m.dati) QV.libera(m.dati);
          } else if (m.tipo === 'chiuso') {
            f.finito = true;
          }
          if (f.attesa) f.attesa();
        };
        // The worker's script not loaded (a page left half-deployed, offline
        // without it): no way to store the output.
        w.onerror = function(e) {
          e.preventDefault();
          guasto({name: 'Error', message: e.message || 'lavoratore-scrittura.js'});
        };
        w.postMessage({tipo: 'apri', cartella: self.qv.cartella, nome: self.qv.nomeUscita});
      });
    },
    // Sleeps, in the event loop, until the download or the writer has
    // taken enough of what was written (`tutto`: all of it, and the stored
    // file closed), or was cancelled or failed.
    aspettaFlusso: function(f, tutto) {
      return Asyncify.handleSleep(function(sveglia) {
        f.attesa = function() {
          if (!f.annullato && (f.inVolo > (tutto ? 0 : QV.IN_VOLO) || (tutto && f.scrittore && !f.finito))) return;
          f.attesa = null;
          QV.ultimaCessione = performance.now();
          if (f.annullato) QV.rifiutato(f);
          sveglia(f.annullato ? QV.GUASTO : 0);
        };
        f.attesa();
      });
    },
    posta: function(riga, colonna, celle) {
      QV.ultimaPagina = performance.now();
      QV.sospesa = null;
      self.qv.posta({tipo: 'pagina', celle: HEAPU8.slice(celle, celle + 4000), riga: riga, colonna: colonna});
    },
  },

  qv_pagina__deps: ['$QV'],
  // come: 0 a cell written, 1 shown at once (before a wait for a key, at
  // the end), 2 the cursor moved (strato.h).  Only the first is a character
  // written: the cursor may stand anywhere after the others.
  qv_pagina: function(celle, riga, colonna, come) {
    if (come === 0) QV.scritto(riga, colonna);
    if (come === 1 || performance.now() - QV.ultimaPagina >= QV.PAGINA_MS)
      QV.posta(riga, colonna, celle);
    else
      QV.sospesa = [riga, colonna, celle];
  },

  qv_tasto: function() {
    return self.qv.tasti.length > 0 ? self.qv.tasti.shift() : -1;
  },

  qv_pronto: function() {
    return self.qv.tasti.length > 0 ? 1 : 0;
  },

  qv_aspetta_tasto: function() {
    return Asyncify.handleSleep(function(sveglia) {
      self.qv.svegliaTasto = function() {
        self.qv.svegliaTasto = null;
        sveglia(self.qv.tasti.shift());
      };
    });
  },

  // A message to ourselves is the quickest way through the event loop: a
  // timer would be held to 4 ms once timers nest.
  qv_cedi__deps: ['$QV'],
  qv_cedi: function() {
    const ora = performance.now();
    if (QV.sospesa && ora - QV.ultimaPagina >= QV.PAGINA_MS)
      QV.posta(QV.sospesa[0], QV.sospesa[1], QV.sospesa[2]);
    // Coming back from the pause, Asyncify calls this again and must find
    // the same handleSleep, however recent the pause.
    // The output's hash, when it is behind, is waited for here too.
    const impronta = self.qv.impronta;
    if (Asyncify.state === Asyncify.State.Normal && ora - QV.ultimaCessione < QV.CEDI_MS
        && !(impronta && impronta.indietro())) return;
    return Asyncify.handleSleep(function(sveglia) {
      if (!QV.canale) QV.canale = new MessageChannel();
      QV.canale.port2.onmessage = function() {
        const fatto = function() {
          QV.ultimaCessione = performance.now();
          sveglia();
        };
        if (impronta) impronta.aspetta(fatto); else fatto();
      };
      QV.canale.port1.postMessage(0);
    });
  },

  // Before a read: waits, in the event loop, for the slice
  // read ahead when the program needs it now.
  qv_prepara__deps: ['$QV'],
  qv_prepara: function(handle) {
    const m = QV.maniglie[handle];
    if (Asyncify.state === Asyncify.State.Normal && !QV.daAspettare(m)) return;
    return Asyncify.handleSleep(function(sveglia) {
      m.avanti[0].pronto.then(function() {
        QV.ultimaCessione = performance.now();
        sveglia();
      });
    });
  },

  // dos_copia_corretta: the stretch moves from the slices read to the
  // output (avanzaCopia), pausing while a slice is still on its way or
  // the download is behind.
  qv_copia__deps: ['$QV'],
  qv_copia: function(da, a, n, toppe, quante, copiati) {
    // Coming back from a pause: what the stretch came to.
    if (Asyncify.state !== Asyncify.State.Normal) return Asyncify.handleSleep(function() {});
    const m = QV.maniglie[da], u = QV.maniglie[a];
    if (!m || m.tipo !== 'ingresso' || !u || u.tipo !== 'uscita') return QV.NON_SUPPORTATO;
    HEAPU32[copiati >> 2] = 0;
    if (n === 0) return 0;
    const s = {ingresso: m, uscita: u, resto: n, fatti: 0, toppe: [], t: 0, esito: 0};
    for (let i = 0; i < quante; ++i) s.toppe.push([HEAPU32[(toppe >> 2) + 2 * i], HEAPU8[toppe + 8 * i + 4]]);
    let attesa = QV.avanzaCopia(s);
    if (!attesa) {
      HEAPU32[copiati >> 2] = s.fatti;
      return s.esito;
    }
    return Asyncify.handleAsync(async function() {
      while (attesa) {
        const prima = performance.now();
        const di = m.inizio === m.buf.length ? 'lettura' : 'scaricamento';
        await attesa;
        QV.ultimaCessione = performance.now();
        QV.attese[di] += QV.ultimaCessione - prima;
        attesa = QV.avanzaCopia(s);
      }
      HEAPU32[copiati >> 2] = s.fatti;
      return s.esito;
    });
  },

  qv_dimensione: function(nome) {
    const f = self.qv.file[UTF8ToString(nome)];
    return f ? f.size : -1;
  },

  // Opening reads the first slice, so that a File that can no longer be
  // read (moved, changed since it was chosen) fails here, as open would.
  qv_apri__deps: ['$QV'],
  qv_apri: function(nome, handle) {
    const f = self.qv.file[UTF8ToString(nome)];
    if (!f) return QV.NON_TROVATO;
    const m = {tipo: 'ingresso', file: f, pos: 0, buf: new Uint8Array(0), inizio: 0, avanti: []};
    try {
      QV.riempi(m);
    } catch (e) {
      QV.annota(e);
      return QV.NEGATO;
    }
    HEAP32[handle >> 2] = QV.nuova(m);
    return 0;
  },

  qv_crea__deps: ['$QV'],
  qv_crea: function(nome, handle) {
    // Opening the private file system can take a while: what is drawn so
    // far is shown meanwhile.
    if (QV.sospesa) QV.posta(QV.sospesa[0], QV.sospesa[1], QV.sospesa[2]);
    return Asyncify.handleAsync(async function() {
      try {
        const f = await QV.apriFlusso();
        if (f) {
          HEAP32[handle >> 2] = QV.nuova({tipo: 'uscita', flusso: f, pos: 0});
          self.qv.posta({tipo: 'creato', via: 'download'});
          return 0;
        }
      } catch (e) {
        console.error(e);
      }
      try {
        const f = await QV.apriScrittore();
        HEAP32[handle >> 2] = QV.nuova({tipo: 'uscita', flusso: f, pos: 0});
        self.qv.posta({tipo: 'creato', via: 'memoria'});
        return 0;
      } catch (e) {
        QV.annota(e);
        return QV.NEGATO;
      }
    });
  },

  qv_leggi__deps: ['$QV'],
  qv_leggi: function(handle, buf, n, letti) {
    const m = QV.maniglie[handle];
    HEAPU32[letti >> 2] = 0;
    if (!m || m.tipo !== 'ingresso') return QV.NEGATO;
    try {
      if (m.inizio === m.buf.length && !QV.riempi(m)) return 0;
    } catch (e) {
      QV.annota(e);
      return QV.GUASTO;
    }
    const k = Math.min(n, m.buf.length - m.inizio);
    HEAPU8.set(m.buf.subarray(m.inizio, m.inizio + k), buf);
    m.inizio += k;
    HEAPU32[letti >> 2] = k;
    return 0;
  },

  qv_scrivi__deps: ['$QV'],
  qv_scrivi: function(handle, buf, n) {
    const m = QV.maniglie[handle];
    if (!m || m.tipo !== 'uscita') return QV.NEGATO;
    // Coming back from a wait, the piece is already on its way.
    const f = m.flusso;
    if (Asyncify.state === Asyncify.State.Normal) {
      if (f.annullato) {
        QV.rifiutato(f);
        return QV.GUASTO;
      }
      const dati = HEAPU8.slice(buf, buf + n);
      if (self.qv.impronta) self.qv.impronta.scritto(dati);
      f.porta.postMessage({tipo: 'pezzo', dati: dati, at: m.pos, torna: false}, [dati.buffer]);
      f.inVolo += n;
      m.pos += n;
      if (f.inVolo <= QV.IN_VOLO) return 0;
    }
    return QV.aspettaFlusso(f, false);
  },

  qv_chiudi__deps: ['$QV'],
  qv_chiudi: function(handle) {
    const m = QV.maniglie[handle];
    if (m && m.flusso) {
      // Closed once the download has every byte, so that a cancelled one
      // is still told; it ends when the run does (chiudiFlusso).  A stored
      // file, once its writer has written every piece and closed it, as
      // close(2) closes, without asking for the data on the disk (Firefox
      // writes it there all the same); an error in what was written shows
      // here.
      if (Asyncify.state === Asyncify.State.Normal) {
        m.flusso.chiuso = true;
        if (m.flusso.scrittore && !m.flusso.annullato) m.flusso.porta.postMessage({tipo: 'chiudi'});
      }
      const e = QV.aspettaFlusso(m.flusso, true);
      if (Asyncify.state === Asyncify.State.Normal) QV.maniglie[handle] = null;
      return e;
    }
    if (!m) return QV.NEGATO;
    QV.maniglie[handle] = null;
    return 0;
  },

  qv_lunghezza__deps: ['$QV'],
  qv_lunghezza: function(handle) {
    const m = QV.maniglie[handle];
    if (!m) return -1;
    return m.tipo === 'ingresso' ? m.file.size : m.pos;
  },

  qv_causa__deps: ['$QV'],
  qv_causa: function(testo, n) {
    if (!QV.causa) return 0;
    stringToUTF8(QV.causa, testo, n);
    return 1;
  },

  qv_testo: function(canale, buf, n) {
    self.qv.posta({tipo: 'testo', canale: canale, testo: UTF8ArrayToString(HEAPU8.slice(buf, buf + n), 0)});
  },
});
