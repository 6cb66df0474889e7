// The web layer's part for quorvex-codice alone, linked into codice.js
// after strato.js: crea's standard output, the code, written once as it is
// made, the way the copy writes its output (strato.js): streamed into the
// browser's downloads through the page's service worker, each write waiting
// while more than QV.IN_VOLO bytes are on their way; where no service
// worker answers, into a file of the origin's private file system.  The way
// is taken at the first write, so that a refusal that comes before any code
// (files of different sizes) starts no download.  Standard output's writes
// and its close pause the program through Asyncify (fd_write and fd_close
// are among codice's ASYNCIFY_IMPORTS), as qv_scrivi and qv_chiudi do.
//
// self.qv.uscitaCodice, set by lavoratore-codice.js for crea:
//   {cartella, nome}  this page's folder and the file in it, for the fallback
// and filled in here: via (download|memoria|negata), flusso or h, pos.

mergeInto(LibraryManager.library, {
  $CODICE__deps: ['$QV'],
  $CODICE: {
    // A cancelled download, in the words the command gives a reader gone.
    EPIPE: {{{ cDefine('EPIPE') }}},
    EACCES: {{{ cDefine('EACCES') }}},
    EIO: {{{ cDefine('EIO') }}},
    // The way, at the first write: the download, or the private file system.
    apri: async function(u) {
      try {
        const f = await QV.apriFlusso();
        if (f) {
          u.via = 'download';
          u.flusso = f;
          self.qv.creato('download');
          return;
        }
      } catch (e) {
        console.error(e);
      }
      try {
        const radice = await navigator.storage.getDirectory();
        const cartella = await radice.getDirectoryHandle(u.cartella, {create: true});
        const fh = await cartella.getFileHandle(u.nome, {create: true});
        u.h = await fh.createSyncAccessHandle();
        u.h.truncate(0);
        u.via = 'memoria';
        self.qv.creato('memoria');
      } catch (e) {
        console.error(e);
        u.via = 'negata';
      }
    },
    // Until the download has taken all but `resto` bytes, or was cancelled.
    raggiungi: function(f, resto) {
      return new Promise(function(fatto) {
        f.attesa = function() {
          if (!f.annullato && f.inVolo > resto) return;
          f.attesa = null;
          fatto();
        };
        f.attesa();
      });
    },
    // One write's bytes, where the way takes them; 0 or the errno.
    metti: function(u, dati) {
      if (u.via === 'negata') return CODICE.EACCES;
      if (u.flusso) {
        if (u.flusso.annullato) return CODICE.EPIPE;
        u.flusso.porta.postMessage({tipo: 'pezzo', dati: dati}, [dati.buffer]);
        u.flusso.inVolo += dati.length;
        return 0;
      }
      try {
        const n = u.h.write(dati, {at: u.pos});
        if (n !== dati.length) throw new Error('scrittura corta');
      } catch (e) {
        console.error(e);
        u.errore = String(e && e.name ? e.name : e);
        return CODICE.EIO;
      }
      u.pos += dati.length;
      return 0;
    },
    scrivi: async function(u, dati) {
      if (!u.via) await CODICE.apri(u);
      const e = CODICE.metti(u, dati);
      if (e === 0 && u.flusso) await CODICE.raggiungi(u.flusso, QV.IN_VOLO);
      return u.flusso && u.flusso.annullato ? CODICE.EPIPE : e;
    },
  },

  fd_write__deps: ['$CODICE', '$SYSCALLS', '$FS'],
  fd_write: function(fd, iov, iovcnt, pnum) {
    const u = fd === 1 ? self.qv.uscitaCodice : null;
    if (!u) {
      try {
        HEAPU32[pnum >> 2] = SYSCALLS.doWritev(SYSCALLS.getStreamFromFD(fd), iov, iovcnt);
        return 0;
      } catch (e) {
        if (!(e instanceof FS.ErrnoError)) throw e;
        return e.errno;
      }
    }
    // Coming back from a wait: what it gave is the outcome.
    if (Asyncify.state !== Asyncify.State.Normal) return Asyncify.handleSleep(function() {});
    let n = 0;
    for (let i = 0; i < iovcnt; ++i) n += HEAPU32[(iov >> 2) + 2 * i + 1];
    const dati = new Uint8Array(n);
    for (let i = 0, k = 0; i < iovcnt; ++i) {
      const da = HEAPU32[(iov >> 2) + 2 * i], quanti = HEAPU32[(iov >> 2) + 2 * i + 1];
      dati.set(HEAPU8.subarray(da, da + quanti), k);
      k += quanti;
    }
    HEAPU32[pnum >> 2] = n;
    // Within the backlog, on a way already taken: no pause.
    if (u.via && u.via !== 'download') return CODICE.metti(u, dati);
    if (u.via === 'download' && u.flusso.inVolo + n <= QV.IN_VOLO) return CODICE.metti(u, dati);
    return Asyncify.handleAsync(function() { return CODICE.scrivi(u, dati); });
  },

  // Closed once the download has every byte, so that one cancelled at the
  // very end is still told; it ends when the command does (chiudiFlusso).
  fd_close__deps: ['$CODICE', '$SYSCALLS', '$FS'],
  fd_close: function(fd) {
    const u = fd === 1 ? self.qv.uscitaCodice : null;
    if (u && u.flusso) {
      if (Asyncify.state !== Asyncify.State.Normal) return Asyncify.handleSleep(function() {});
      u.flusso.chiuso = true;
      return Asyncify.handleAsync(async function() {
        await CODICE.raggiungi(u.flusso, 0);
        return u.flusso.annullato ? CODICE.EPIPE : 0;
      });
    }
    if (u && u.h) {
      try {
        u.h.flush();
        u.h.close();
      } catch (e) {
        console.error(e);
        u.errore = String(e && e.name ? e.name : e);
        return CODICE.EIO;
      }
      u.h = null;
      return 0;
    }
    try {
      FS.close(SYSCALLS.getStreamFromFD(fd));
      return 0;
    } catch (e) {
      if (!(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
  },
});
