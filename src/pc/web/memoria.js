// Loaded by every worker of the page that reads, writes or is handed
// slices.  A buffer freed by the collector is freed late; two kinds of
// them came to hundreds of MiB on a long copy:
// - buffers handed over by another worker: they are not counted in the
//   memory of the worker they reach, so its collector does not hurry for
//   them (the download's service worker, the stored output's writer, the
//   hash's worker).  There each is detached once done with (rilascia);
// - buffers a worker reads itself where the engine has no byte streams
//   (WebKit): nothing can be read into a buffer of ours, so each slice is
//   a new one (a 4 GiB copy left +900 MiB behind).  There each is
//   detached once used (rilasciaLetto).  Elsewhere such buffers are few
//   and counted, and detaching them made Chromium's memory grow more, so
//   they are left to the collector.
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

function rilasciaLetto(buf) {
  if (SENZA_FLUSSI_DI_BYTE) rilascia(buf);
}
