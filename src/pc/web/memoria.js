// Loaded by every worker of the page that reads, writes or is handed
// slices.  A buffer freed by the collector is freed late, and two kinds of
// them came to hundreds of MiB on a long copy:
// - buffers handed over by another worker, in the worker they reach: they
//   are not counted in its memory, so its collector does not hurry for
//   them (the stored output's writer, the hash's worker).  Each is
//   detached there once written or hashed (rilascia);
// - where the engine has no byte streams (WebKit), every slice read: a
//   new buffer each time, since nothing can be read into one of ours (a
//   4 GiB copy left +900 MiB behind), and the pieces the download's
//   service worker hands on.  Each is detached once used
//   (rilasciaSenzaFlussi).
// Elsewhere a buffer given to the browser (a piece handed to a download)
// or read by the worker itself is left to the collector: in Chromium,
// detaching the pieces once the download had taken them made a 4 GiB run
// take +1361 and +3414 MiB, where it took +110 to +260 without.
// Detaching a buffer frees its memory at once; nothing may look at it
// afterwards.
'use strict';

const SENZA_FLUSSI_DI_BYTE = typeof ReadableByteStreamController === 'undefined';

function rilascia(buf) {
  if (!buf || buf.byteLength === 0 || !buf.transfer) return;
  try {
    buf.transfer(0);
  } catch (e) {
    // Held by the engine: left to the collector.
  }
}

function rilasciaSenzaFlussi(buf) {
  if (SENZA_FLUSSI_DI_BYTE) rilascia(buf);
}
