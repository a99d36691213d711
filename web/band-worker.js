// SPDX-License-Identifier: MIT
// One horizontal band of the photograph for preview-worker.js, which runs several of these when
// the browser has cores to spare: the band's pixels and an engine of its own (its own memo of
// colours), so that the full-size preview is made by all of them at once. Answers each request in
// the order it came; preview-worker.js drops answers it no longer wants.
'use strict';

importScripts('engine-buffers.js', 'slidepack_playground.js');

let engine = null;
let band = null;  // { index, y, width, height, pixels } of the photograph's band
let buffers = null;  // this worker's room in its engine's memory
const queue = [];

createPlaygroundEngine().then((e) => {
  engine = e;
  postMessage({ type: 'ready' });
  while (queue.length) handle(queue.shift());
}, (error) => {
  postMessage({ type: 'failed', message: `The engine could not be loaded: ${error}` });
});

onmessage = (event) => {
  if (engine) handle(event.data);
  else queue.push(event.data);
};

function handle(msg) {
  if (msg.type === 'image') {
    band = msg;
    band.pixels = new Uint8Array(msg.pixels);
  } else if (msg.type === 'adjust') {
    try {
      postAdjusted(msg);
    } catch (error) {
      postMessage({ type: 'adjusted', id: msg.id, index: band?.index,
                    error: String(error.message || error) });
    }
  }
}

function postAdjusted(msg) {
  const count = band.width * band.height;
  const bytes = count * 4;
  if (!buffers) buffers = new self.EngineBuffers(engine, msg.record.length);
  buffers.take(msg.record, bytes);
  const started = performance.now();
  engine.HEAPU8.set(band.pixels, buffers.pixels);
  const computed = engine._AdjustImage(buffers.descriptor, buffers.pixels, count);
  if (computed < 0) throw new Error('not enough memory for the preview');
  const pixels = engine.HEAPU8.slice(buffers.pixels, buffers.pixels + bytes);
  postMessage({
    type: 'adjusted', id: msg.id, index: band.index, y: band.y, height: band.height,
    pixels: pixels.buffer, computed, ms: performance.now() - started,
  }, [pixels.buffer]);
}
