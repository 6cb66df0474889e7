// Loaded by every worker of the page that reads or writes by slices.
// Where the engine has no byte streams (WebKit), nothing can be read into
// a buffer of ours: each slice read is a new buffer of the browser's,
// freed only when the collector comes, so late that a 4 GiB copy left
// +900 MiB behind it.  There, detaching a buffer we are done with frees
// its memory at once.  Elsewhere buffers are used again, and detaching
// the few that are not made Chromium's memory grow more (its collector
// then comes later still), so it is left to the collector.
'use strict';

const RILASCIARE = typeof ReadableByteStreamController === 'undefined';

// Nothing may look at `buf` afterwards.
function rilascia(buf) {
  if (!RILASCIARE || !buf || buf.byteLength === 0 || !buf.transfer) return;
  try {
    buf.transfer(0);
  } catch (e) {
    // Held by the engine: left to the collector.
  }
}
