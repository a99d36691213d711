// SPDX-License-Identifier: MIT
// The playground's worker: holds the module (slidepack.js, the twelve exports) and the engine
// (slidepack_playground.js, whole images through the module's adjuster), and answers the page.
// Only the newest request counts: a preview still being made for an older setting is dropped.
// A job whose colours are those of the full-size preview last sent (only the device type changed,
// say) is answered with 'unchanged' instead of the same pixels again.
// When the browser isolates the page (crossOriginIsolated: SharedArrayBuffer is there), the engine
// is the one with shared memory: the photograph, the result and the memo live once, in its memory,
// and the full-size preview is made by its threads, one band each, sharing the memo. Otherwise,
// when the browser has cores to spare, the full-size preview is made in horizontal bands, one band
// worker (band-worker.js) each with a memory of its own; on one core here, in one piece.
// The full-size pixels stay here (the photograph and the last full-size preview): the page gets
// them at the size it shows them, and whole only when it asks (a download).
'use strict';

importScripts('slidepack-version.js', 'slidepack-driver.js', 'slidepack.js', 'engine-buffers.js',
              'png-reader.js');

const driver = self.SlidepackDriver;
const { RECORD_SIZE, play } = driver;

// A reduced preview should show within 100 ms of a change: this much of it may go to the engine.
const REDUCED_BUDGET_MS = 45;
// Bands that made a full-size preview within this time make it instead of a reduced one.
const FULL_SOON_MS = 70;
// A full-size preview yields to newer requests this often.
const SLICE_MS = 30;

let slidepack = null;  // the module
let engine = null;     // the playground engine
let sliders = null;    // the engine's table of the sliders: name, field, offset, range
let fields = null;     // and of the record's whole-number fields: field, option, offset
let source = null;     // { width, height, pixels } of the photograph
const reducedCache = new Map();  // subsampling step -> { width, height, pixels }
let pending = null;
let running = false;
let lastReducedKey = null;
let lastFullKey = null;  // the colours of the last full-size preview sent for this photograph

// Cost per pixel (ns) of a reduced preview of this photograph, learnt per kind of setting; until
// then a guess that takes every pixel for a colour of its own.
const costs = new Map();
// The slowest band's time (ms) for a full-size preview of this photograph, per kind of setting.
const bandCosts = new Map();
const DEFAULT_COST_NS = { 0: 30, 1: 1000, 2: 700, 3: 1700 };

// One band per core, up to eight (beyond that the bands get too thin to pay for themselves): a
// band worker each, or with shared memory a thread each (the engine starts eight with it).
const BAND_WORKERS = Math.min(8, navigator.hardwareConcurrency || 1);
// The shared memory needs the browser's cross-origin isolation.
let shared = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
let photoAt = 0;  // the photograph in the shared engine's memory (source.pixels views it)
// The size the page shows the photograph at (its device pixels, never more than the photograph).
let display = { width: 0, height: 0 };
// The last full-size preview sent: its colours' key and its rows, in one or more parts
// ({ y, height, pixels }), for a redraw at another size and for the download.
let shownFull = null;
let bands = null;  // the band workers, once every one has its engine; null: one piece, here
let bandJob = null;  // the full-size preview the bands are making: { id, remaining, results }
let imageNumber = 0;  // counts photographs, so that a band job for an older one is dropped
let onNewer = null;  // called when a newer request or photograph arrives

function startBands() {
  if (BAND_WORKERS < 2) return Promise.resolve(null);
  const workers = [];
  return Promise.all(Array.from({ length: BAND_WORKERS }, () => new Promise((resolve) => {
    let worker;
    try {
      worker = new Worker('band-worker.js');
    } catch (error) {
      resolve(false);
      return;
    }
    workers.push(worker);
    worker.onerror = () => resolve(false);
    worker.onmessage = (event) => {
      const msg = event.data;
      if (msg.type === 'ready') resolve(true);
      else if (msg.type === 'failed') resolve(false);
      else if (msg.type === 'adjusted') bandAdjusted(msg);
    };
  }))).then((ready) => {
    if (ready.every(Boolean)) return workers;
    // Without every band worker, the preview is made here as with one core.
    for (const worker of workers) worker.terminate();
    return null;
  });
}

// The engine with shared memory where the browser allows it; else (or where it cannot start its
// threads) the plain one, with band workers of their own.
async function loadEngine() {
  if (shared) {
    try {
      importScripts('slidepack_playground_threads.js');
      // Its threads load the same script: from a worker, the engine cannot tell its own address.
      return [await createPlaygroundEngineThreads({
        mainScriptUrlOrBlob: 'slidepack_playground_threads.js',
      }), null];
    } catch (error) {
      shared = false;
    }
  }
  importScripts('slidepack_playground.js');
  return Promise.all([createPlaygroundEngine(), startBands()]);
}

Promise.all([createSlidepackModule(), loadEngine()]).then(([m, [e, b]]) => {
  slidepack = m;
  engine = e;
  bands = b;
  sliders = JSON.parse(engineText(engine._SlidersJson()));
  fields = JSON.parse(engineText(engine._RecordFieldsJson()));
  if (source && shared) keepInEngine();
  if (source && bands) sendBands();
  postMessage({ type: 'ready', workers: shared ? BAND_WORKERS : bands ? bands.length : 1,
                sharedMemory: shared, sliders, fields });
}, (error) => {
  postMessage({ type: 'error', message: `The module could not be loaded: ${error}` });
});

// The part of the job record that decides colours: the range mode and the sliders.
function colourKey(record) {
  const view = new DataView(record.buffer, record.byteOffset, RECORD_SIZE);
  const bytes = sliders.map(({ offset }) => record[offset]);
  return `${view.getInt32(20, true) === 1 ? 1 : 0}:${bytes.join(',')}`;
}

// Which stages will run: a rejected slider disables the adjuster, and otherwise the white point
// and saturation stages are the expensive ones, the curves almost free.
function costClass(record) {
  const view = new DataView(record.buffer, record.byteOffset, RECORD_SIZE);
  const descriptor = engine._malloc(RECORD_SIZE);
  engine.HEAPU8.set(record, descriptor);
  const rejected = engine._RejectedSliders(descriptor);
  engine._free(descriptor);
  if (rejected !== 0) return 0;
  const set = (name) => view.getInt8(sliders.find((slider) => slider.name === name).offset) !== 0;
  return (set('whitePoint') ? 1 : 0) + (set('saturation') ? 2 : 0);
}

onmessage = (event) => {
  const msg = event.data;
  if (msg.type === 'image') {
    let pixels;
    try {
      pixels = msg.bitmap ? bitmapPixels(msg.bitmap) : new Uint8Array(msg.pixels);
    } catch (error) {
      postMessage({ type: 'error', message: `The photograph could not be read: ${error.message}` });
      return;
    }
    source = { width: msg.width, height: msg.height, pixels };
    shownFull = null;
    display = fitted(msg.display);
    ++imageNumber;
    postOriginal(true);
    if (shared && engine) {
      try {
        keepInEngine();
      } catch (error) {
        source = null;
        postMessage({ type: 'error', message: String(error.message || error) });
        return;
      }
    }
    reducedCache.clear();
    costs.clear();
    bandCosts.clear();
    lastReducedKey = null;
    lastFullKey = null;
    pending = null;
    if (bands) sendBands();
    if (onNewer) onNewer();
  } else if (msg.type === 'job' || msg.type === 'answers') {
    pending = msg;
    if (onNewer) onNewer();
    pump();
  } else if (msg.type === 'answers-now') {
    reply(msg, async () => ({ answers: await answersFor(msg.id, msg.record) }));
  } else if (msg.type === 'display') {
    resized(msg.display);
  } else if (msg.type === 'pixels') {
    reply(msg, () => wholePicture(msg.which));
  } else if (msg.type === 'photo') {
    reply(msg, () => photoPng(msg.record));
  } else if (msg.type === 'cube') {
    reply(msg, () => ({ text: cubeText(msg.record) }));
  }
};

async function reply(msg, compute) {
  await whenReady();
  try {
    const result = await compute();
    postMessage({ type: 'reply', id: msg.id, ...result });
  } catch (error) {
    postMessage({ type: 'reply', id: msg.id, error: String(error.message || error) });
  }
}

function whenReady() {
  return new Promise((resolve) => {
    const check = () => (engine ? resolve() : setTimeout(check, 10));
    check();
  });
}

async function pump() {
  if (running) return;
  running = true;
  await whenReady();
  try {
    while (pending) {
      const msg = pending;
      pending = null;
      if (msg.type === 'answers' || !source) {
        await postAnswers(msg);
        continue;
      }
      const key = colourKey(msg.record);
      if (key === lastFullKey) {
        // The full-size preview on screen already has these colours: nothing to redraw.
        lastReducedKey = key;
        await postAnswers(msg);
        postMessage({ type: 'unchanged', quality: 'full', id: msg.id });
        if (shownFull) shownFull.id = msg.id;  // shown for this job too (a redraw at a new size)
        continue;
      }
      // The bands start on a full-size preview first: the reduced preview and the answers are
      // made here meanwhile.
      const inBands = bands && msg.quality === 'full' ? startBandJob(msg) : null;
      const inThreads = threaded() && msg.quality === 'full' ? startThreads(msg) : null;
      // Every change shows a reduced preview first, unless the drag already showed this setting,
      // or the bands made this kind of setting at full size within the reduced preview's time
      // last time (on all the cores, the reduced preview would only delay the full size).
      const bandMs = inBands || inThreads ? bandCosts.get(costClass(msg.record)) : undefined;
      if (key !== lastReducedKey && !(bandMs <= FULL_SOON_MS)) {
        reduced(msg);
        lastReducedKey = key;
      }
      if (inThreads) {
        // This worker waits for the threads: the full size first, the answers right after it.
        fullInThreads(msg, inThreads);
        await postAnswers(msg);
        continue;
      }
      await postAnswers(msg);
      if (msg.quality === 'full' && !pending) {
        await (inBands ? fullInBands(msg, inBands) : fullHere(msg));
      } else if (inBands) {
        bandJob = null;  // its answers are dropped
      }
    }
  } catch (error) {
    postMessage({ type: 'error', message: String(error.message || error) });
  } finally {
    running = false;
  }
}

// The full size is made by the shared engine's threads.
const threaded = () => shared && BAND_WORKERS > 1;

// The photograph moves into the shared engine's memory, its only copy: the reduced previews read
// it there, and the threads read it there and write the preview beside it.
function keepInEngine() {
  const bytes = source.pixels.length;
  // The last photograph's memory and its result's go first, so that the new ones can take their
  // place (a WebAssembly memory never shrinks).
  if (photoAt) engine._free(photoAt);
  photoAt = 0;
  fullBuffers?.release();
  photoAt = engine._malloc(bytes);
  if (!photoAt) throw new Error('not enough memory for this photograph');
  engine.HEAPU8.set(source.pixels, photoAt);
  // A view of shared memory stays valid when the memory grows.
  source.pixels = new Uint8Array(engine.HEAPU8.buffer, photoAt, bytes);
}

// The reduced previews' and this worker's full-size work, in the engine's own memory.
let scratch = null;
function engineBuffers(record, bytes) {
  scratch ??= new self.EngineBuffers(engine, RECORD_SIZE);
  return scratch.take(record, bytes);
}

function adjust(buffers, offset, count) {
  const computed = engine._AdjustImage(buffers.descriptor, buffers.pixels + 4 * offset, count);
  if (computed < 0) throw new Error('not enough memory for the preview');
  return computed;
}

// Every step-th pixel in both directions: the reduced image's colours are the photograph's own,
// so the colours it computes are already remembered when the full-size preview follows.
function subsampled(step) {
  if (step === 1) return source;
  let image = reducedCache.get(step);
  if (image) return image;
  const width = Math.ceil(source.width / step);
  const height = Math.ceil(source.height / step);
  const pixels = new Uint8Array(width * height * 4);
  const from = new Uint32Array(source.pixels.buffer);
  const to = new Uint32Array(pixels.buffer);
  for (let y = 0, i = 0; y < height; ++y) {
    const row = y * step * source.width;
    for (let x = 0; x < width; ++x) to[i++] = from[row + x * step];
  }
  image = { width, height, pixels };
  reducedCache.set(step, image);
  return image;
}

function reduced(msg) {
  const kind = costClass(msg.record);
  const costNs = costs.get(kind) ?? DEFAULT_COST_NS[kind];
  const affordable = (REDUCED_BUDGET_MS * 1e6) / costNs;
  // Never finer than the page shows it: a finer one would only be scaled down there.
  const step = Math.max(1, Math.ceil(Math.sqrt((source.width * source.height) / affordable)),
                        Math.ceil(source.width / display.width),
                        Math.ceil(source.height / display.height));
  const image = subsampled(step);
  const count = image.width * image.height;
  const started = performance.now();
  const buffers = engineBuffers(msg.record, count * 4);
  engine.HEAPU8.set(image.pixels, buffers.pixels);
  const computed = adjust(buffers, 0, count);
  const pixels = engine.HEAPU8.slice(buffers.pixels, buffers.pixels + count * 4);
  const computeMs = performance.now() - started;
  if (count >= 4096) {
    const measured = (computeMs * 1e6) / count;
    // Up at once, down gently: a preview that came too late must not come too late again.
    const previous = costs.get(kind);
    costs.set(kind, previous === undefined || measured > previous ? measured
                                                                  : (previous + measured) / 2);
  }
  if (step === 1) {
    postFull(msg, [{ y: 0, height: image.height, pixels }], { computeMs, computed });
    msg.quality = 'done';
    return;
  }
  postMessage({
    type: 'preview', quality: 'reduced', id: msg.id,
    width: image.width, height: image.height, pixels: pixels.buffer, computeMs, computed,
  }, [pixels.buffer]);
}

const yieldToMessages = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(0);
});

// Each band worker gets its rows of the photograph once (a copy: the page keeps its own).
function sendBands() {
  const { width, height } = source;
  const rows = Math.ceil(height / bands.length);
  bands.forEach((worker, index) => {
    const y = Math.min(height, index * rows);
    const bandHeight = Math.min(rows, height - y);
    const pixels = source.pixels.slice(4 * y * width, 4 * (y + bandHeight) * width);
    worker.postMessage({ type: 'image', index, y, width, height: bandHeight,
                         pixels: pixels.buffer }, [pixels.buffer]);
  });
}

function bandAdjusted(msg) {
  if (!bandJob || msg.id !== bandJob.id) return;  // no longer wanted
  if (msg.error) {
    bandJob.finish(new Error(msg.error));
    return;
  }
  bandJob.results[msg.index] = msg;
  if (--bandJob.remaining === 0) bandJob.finish(null);
}

// Every band worker adjusts its band of the photograph at once.
function startBandJob(msg) {
  const job = {
    id: msg.id, image: imageNumber, started: performance.now(), remaining: bands.length,
    results: [], failure: null,
  };
  job.done = new Promise((resolve) => {
    job.finish = (error) => {
      job.failure = error;
      resolve(true);
    };
  });
  bandJob = job;
  const request = { type: 'adjust', id: msg.id, record: msg.record };
  for (const worker of bands) worker.postMessage(request);
  return job;
}

// Waits for the bands and sends them as they are: the page draws each where it belongs. A newer
// request or photograph stops the wait (the bands' answers for this one are then dropped).
async function fullInBands(msg, job) {
  const newer = new Promise((resolve) => { onNewer = () => resolve(false); });
  const finished = await Promise.race([job.done, newer]);
  if (bandJob === job) bandJob = null;
  onNewer = null;
  if (!finished || pending || job.image !== imageNumber) return;
  if (job.failure) throw job.failure;
  const computeMs = performance.now() - job.started;
  bandCosts.set(costClass(msg.record), Math.max(...job.results.map((r) => r.ms)));
  const parts = job.results.filter((r) => r.height > 0)
    .map(({ y, height: rows, pixels }) => ({ y, height: rows, pixels: new Uint8Array(pixels) }));
  postFull(msg, parts, {
    computeMs, computed: job.results.reduce((sum, r) => sum + r.computed, 0),
  });
}

// The threads adjust their bands from the photograph into a result of its own (not the reduced
// preview's buffers, which this worker uses meanwhile), sharing the memo.
let fullBuffers = null;
function startThreads(msg) {
  const bytes = source.width * source.height * 4;
  fullBuffers ??= new self.EngineBuffers(engine, RECORD_SIZE);
  fullBuffers.take(msg.record, bytes);
  const started = performance.now();
  if (engine._StartAdjustImageInBands(fullBuffers.descriptor, photoAt, fullBuffers.pixels,
                                      bytes / 4, BAND_WORKERS) < 0) {
    throw new Error('not enough memory for the preview');
  }
  return { started };
}

// Waits for the threads; the result stays where they wrote it, and only its shown size leaves. A
// reduced preview that turned out full size (a small photograph) already showed it.
function fullInThreads(msg, job) {
  const computed = engine._FinishAdjustImageInBands();
  if (msg.quality !== 'full') return;
  const { height } = source;
  const bandsMs = performance.now() - job.started;
  bandCosts.set(costClass(msg.record), bandsMs);
  const at = fullBuffers.pixels;
  const pixels = engine.HEAPU8.subarray(at, at + source.pixels.length);
  postFull(msg, [{ y: 0, height, pixels }], { computeMs: bandsMs, adjustMs: bandsMs, computed });
}

async function fullHere(msg) {
  const { width, height } = source;
  const count = width * height;
  const started = performance.now();
  const buffers = engineBuffers(msg.record, count * 4);
  if (shared) {
    engine.HEAPU8.copyWithin(buffers.pixels, photoAt, photoAt + count * 4);
  } else {
    engine.HEAPU8.set(source.pixels, buffers.pixels);
  }
  let computed = 0;
  let sliceStart = started;
  const rows = Math.max(1, Math.floor(65536 / width));
  for (let y = 0; y < height; y += rows) {
    computed += adjust(buffers, y * width, Math.min(rows, height - y) * width);
    if (performance.now() - sliceStart > SLICE_MS) {
      await yieldToMessages();
      if (pending) return;  // a newer setting: this one is no longer wanted
      engine.HEAPU8.set(msg.record, buffers.descriptor);
      sliceStart = performance.now();
    }
  }
  // A copy: the reduced previews use these buffers next.
  const pixels = engine.HEAPU8.slice(buffers.pixels, buffers.pixels + count * 4);
  postFull(msg, [{ y: 0, height, pixels }], { computeMs: performance.now() - started, computed });
}

// ---- the sizes shown, the whole picture ---------------------------------------------------------

// The page's display size for this photograph, never larger than the photograph itself.
function fitted(size) {
  const width = Math.max(1, Math.min(source.width, Math.round(size?.width || source.width)));
  const height = width === source.width ? source.height
    : Math.max(1, Math.min(source.height, Math.round((width * source.height) / source.width)));
  return { width, height };
}

// A JPEG the page had the browser decode: its pixels as they are, read through a canvas here.
function bitmapPixels(bitmap) {
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const { data } = context.getImageData(0, 0, width, height);
  canvas.width = canvas.height = 1;  // its memory goes now, not at the next collection
  return new Uint8Array(data.buffer);
}

// A picture of rows in parts ({ y, height, pixels }) at the display size: each shown pixel the
// mean of 2 x 2 samples spread over the photograph's pixels it covers; at the photograph's own
// size, its pixels as they are.
function downscaled(parts, width, height) {
  const to = display;
  const out = new Uint8Array(to.width * to.height * 4);
  if (to.width === width && to.height === height) {
    for (const part of parts) {
      out.set(part.pixels.subarray(0, part.height * width * 4), part.y * width * 4);
    }
    return out;
  }
  const words = parts.map((part) => new Uint32Array(part.pixels.buffer, part.pixels.byteOffset,
                                                    part.height * width));
  const row = (y) => {
    let i = 0;
    while (parts[i].y + parts[i].height <= y) ++i;
    return { words: words[i], at: (y - parts[i].y) * width };
  };
  const xs = new Uint32Array(2 * to.width);
  for (let x = 0; x < to.width; ++x) {
    xs[2 * x] = Math.floor(((x + 0.25) * width) / to.width);
    xs[2 * x + 1] = Math.floor(((x + 0.75) * width) / to.width);
  }
  const result = new Uint32Array(out.buffer);
  const even = 0x00ff00ff;
  for (let y = 0, i = 0; y < to.height; ++y) {
    const a = row(Math.floor(((y + 0.25) * height) / to.height));
    const b = row(Math.floor(((y + 0.75) * height) / to.height));
    for (let x = 0; x < to.width; ++x, ++i) {
      const p = a.words[a.at + xs[2 * x]];
      const q = a.words[a.at + xs[2 * x + 1]];
      const r = b.words[b.at + xs[2 * x]];
      const s = b.words[b.at + xs[2 * x + 1]];
      // Two channels at a time, each in 16 bits of its own; rounded to nearest.
      const low = (p & even) + (q & even) + (r & even) + (s & even) + 0x00020002;
      const high = ((p >>> 8) & even) + ((q >>> 8) & even) + ((r >>> 8) & even) +
                   ((s >>> 8) & even) + 0x00020002;
      result[i] = ((low >>> 2) & even) | (((high >>> 2) & even) << 8);
    }
  }
  return out;
}

// The photograph as shown; `fresh` when it is a new one (the page shows it on both sides then).
function postOriginal(fresh) {
  const pixels = downscaled([{ y: 0, height: source.height, pixels: source.pixels }],
                            source.width, source.height);
  postMessage({ type: 'original', fresh, width: display.width, height: display.height,
                pixels: pixels.buffer }, [pixels.buffer]);
}

// A full-size preview made: kept here whole, sent at the display size.
function postFull(msg, parts, figures) {
  shownFull = { key: colourKey(msg.record), parts };
  lastFullKey = shownFull.key;
  const started = performance.now();
  const pixels = downscaled(parts, source.width, source.height);
  postMessage({
    type: 'preview', quality: 'full', id: msg.id, width: display.width, height: display.height,
    pixels: pixels.buffer, ...figures, computeMs: figures.computeMs + performance.now() - started,
    downscaleMs: performance.now() - started,
  }, [pixels.buffer]);
  shownFull.id = msg.id;
}

// The page shows the photograph at another size: both sides again at that size.
function resized(size) {
  if (!source) return;
  const now = fitted(size);
  if (now.width === display.width && now.height === display.height) return;
  display = now;
  reducedCache.clear();
  postOriginal(false);
  if (shownFull) {
    const pixels = downscaled(shownFull.parts, source.width, source.height);
    postMessage({ type: 'preview', quality: 'full', id: shownFull.id, width: display.width,
                  height: display.height, pixels: pixels.buffer, resized: true },
                [pixels.buffer]);
  }
}

// The rows of the photograph ('before') or of the full-size preview shown ('after') in one piece.
function wholeRows(which) {
  if (which === 'after' && shownFull) return shownFull.parts;
  return [{ y: 0, height: source.height, pixels: source.pixels }];
}

// A copy of the whole picture, for the page to compare or save.
function wholePicture(which) {
  if (!source) throw new Error('no photograph is open');
  const { width, height } = source;
  const pixels = new Uint8Array(width * height * 4);
  for (const part of wholeRows(which)) {
    pixels.set(part.pixels.subarray(0, part.height * width * 4), part.y * width * 4);
  }
  return { width, height, pixels: pixels.buffer };
}

// The full-size preview as a PNG file: 8-bit RGB where every pixel is opaque (as the tool writes
// an opaque picture), RGBA otherwise; rows unfiltered, deflated by the browser.
function pngChunk(type, data) {
  const chunk = new Uint8Array(12 + data.length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) chunk[4 + i] = type.charCodeAt(i);
  chunk.set(data, 8);
  view.setUint32(8 + data.length, self.SlidepackPng.crc32(chunk, 4, 8 + data.length));
  return chunk;
}

async function photoPng(record) {
  if (!source || !shownFull) throw new Error('no full-size preview yet');
  if (colourKey(record) !== shownFull.key) {
    throw new Error('the preview is not yet at these settings');
  }
  const { width, height } = source;
  // Rows in the shared memory are copied first: the threads write the next preview there while
  // the file is being deflated.
  const parts = shownFull.parts.map((part) => (part.pixels.buffer instanceof ArrayBuffer ? part
    : { ...part, pixels: part.pixels.slice(0, part.height * width * 4) }));
  let opaque = true;
  for (const part of parts) {
    const bytes = part.pixels;
    for (let i = 3, end = part.height * width * 4; i < end && opaque; i += 4) {
      opaque = bytes[i] === 255;
    }
  }
  const channels = opaque ? 3 : 4;
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, opaque ? 2 : 6, 0, 0, 0], 8);
  const stream = new CompressionStream('deflate');
  const writer = stream.writable.getWriter();
  const reader = stream.readable.getReader();
  const idat = [];
  const reading = (async () => {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      idat.push(pngChunk('IDAT', value));
    }
  })();
  const rowBytes = 1 + width * channels;
  const rowsAtOnce = Math.max(1, Math.floor((1 << 20) / rowBytes));
  for (const part of parts) {
    for (let y = 0; y < part.height; y += rowsAtOnce) {
      const rows = Math.min(rowsAtOnce, part.height - y);
      const block = new Uint8Array(rows * rowBytes);  // filter type 0 leads every row
      for (let r = 0; r < rows; ++r) {
        const from = part.pixels.subarray((y + r) * width * 4, (y + r + 1) * width * 4);
        const to = r * rowBytes + 1;
        if (opaque) {
          for (let x = 0, i = 0; x < width; ++x, i += 4) {
            block[to + 3 * x] = from[i];
            block[to + 3 * x + 1] = from[i + 1];
            block[to + 3 * x + 2] = from[i + 2];
          }
        } else {
          block.set(from, to);
        }
      }
      await writer.write(block);
    }
  }
  await writer.close();
  await reading;
  const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return { blob: new Blob([signature, pngChunk('IHDR', header), ...idat,
                           pngChunk('IEND', new Uint8Array(0))], { type: 'image/png' }) };
}

// The driver's whole conversation with the module for this record, summed up by the tool's own
// code exactly as `slidepack play --json` sums it up (no output file here).
async function answersFor(id, given) {
  const session = play(slidepack, given);
  // The same record with every slider 0: equal packets mean that no slider took effect.
  const neutralRecord = session.record.slice();
  for (const { offset } of sliders) neutralRecord[offset] = 0;
  const neutral = play(slidepack, neutralRecord).packet;
  const slidersTakeEffect = neutral.length !== session.packet.length ||
                            neutral.some((b, i) => b !== session.packet[i]);
  const sha256 = await sha256Hex(session.packet);

  const e = engine;
  const questions = JSON.parse(engineText(e._PlayQuestionsJson()));
  const answers = new Float64Array(questions.map((q) => {
    if (!(q in session.answers)) throw new Error(`the driver gave no answer to ${q}`);
    return Number(session.answers[q]);
  }));
  const texts = [self.SLIDEPACK_VERSION, sha256].map((t) => new TextEncoder().encode(`${t}\0`));
  const sizes = [RECORD_SIZE, RECORD_SIZE, answers.byteLength, session.packet.length || 1,
                 texts[0].length, texts[1].length];
  // One block, each part at a multiple of 8 bytes (the answers are doubles).
  const starts = [];
  let total = 0;
  for (const size of sizes) {
    starts.push(total);
    total += Math.ceil(size / 8) * 8;
  }
  const block = e._malloc(total);
  if (!block) throw new Error('no memory for the summary');
  const at = starts.map((start) => block + start);
  e.HEAPU8.set(given, at[0]);
  e.HEAPU8.set(session.record, at[1]);
  e.HEAPU8.set(new Uint8Array(answers.buffer), at[2]);
  e.HEAPU8.set(session.packet, at[3]);
  e.HEAPU8.set(texts[0], at[4]);
  e.HEAPU8.set(texts[1], at[5]);
  const text = e._PlaySummaryJson(at[0], at[1], at[2], at[3], session.packet.length,
                                  slidersTakeEffect ? 1 : 0, at[4], at[5]);
  e._free(block);
  if (!text) throw new Error('no memory for the summary');
  const summary = JSON.parse(engineText(text));
  return { id, given, record: session.record, packet: session.packet, summary };
}

async function postAnswers(msg) {
  const answers = await answersFor(msg.id, msg.record);
  postMessage({ type: 'answers', ...answers });
}

function cubeText(record) {
  const e = engine;
  const descriptor = e._malloc(RECORD_SIZE);
  e.HEAPU8.set(record, descriptor);
  const text = e._CubeText(descriptor);
  e._free(descriptor);
  if (!text) throw new Error('the module could not fill the grid packet');
  return engineText(text);
}

// A null-terminated text the engine handed out.
function engineText(pointer) {
  let end = pointer;
  while (engine.HEAPU8[end] !== 0) ++end;
  // A copy: TextDecoder reads no shared memory.
  return new TextDecoder().decode(engine.HEAPU8.slice(pointer, end));
}

// Web Crypto exists only in a secure context (localhost, https); the page says so otherwise.
async function sha256Hex(bytes) {
  if (!self.crypto || !crypto.subtle) return 'unavailable here (needs localhost or https)';
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}
