// SPDX-License-Identifier: MIT
// The playground page: the controls, the split view, the downloads, and the conversation with the
// worker that runs the module. Nothing here computes a colour: every adjusted pixel, every answer
// and every packet comes from the module in preview-worker.js.
'use strict';

(() => {
  const { encodeJob: encodeRecord } = self.SlidepackDriver;
  const $ = (id) => document.getElementById(id);

  const LABELS = {
    whitePoint: 'White point', tone: 'Tone', saturation: 'Saturation', black: 'Black',
    cyan: 'Cyan', magenta: 'Magenta', yellow: 'Yellow',
  };
  const FORMS = {
    grid: 'grid form: 17 × 17 × 17 nodes, 19652 bytes',
    interleaved: 'interleaved form: 9³ then 8³ nodes, 4964 bytes',
  };
  const MAX_PIXELS = 40e6;  // beyond this the page would need several hundred MB
  const signed = (value) => `${value > 0 ? '+' : value < 0 ? '−' : ''}${Math.abs(value)}`;

  const job = { deviceType: 0, rangeMode: 0, sliders: {} };
  // The sliders as the worker's engine describes them (name, field, range), once it is ready;
  // until then the page has none, and the record's slider bytes are 0.
  let sliders = [];
  let fields = [];  // and the record's whole-number fields
  const encodeJob = (j) => encodeRecord(j, sliders, fields);

  $('version').textContent = self.SLIDEPACK_VERSION;
  const stage = $('stage');
  const before = $('before');
  const after = $('after');
  const afterReduced = $('after-reduced');

  // What the browser test and a curious reader can look at: every preview shown, with its timing.
  const shown = [];
  let readyResolve;
  const playground = {
    ready: new Promise((resolve) => { readyResolve = resolve; }),
    shown,
    job,
    answers: null,
    photo: null,
    redraws: 0,
    latestJob: () => jobId,
    sliders: null,  // the engine's table of the sliders
    fields: null,  // and of the record's whole-number fields
    workers: null,  // the workers or threads that make a full-size preview
    sharedMemory: null,  // true when they share one memory (the browser isolates the page)
    // The whole photograph ('before') or the full-size preview shown ('after'), from the worker:
    // { width, height, pixels } (the canvases show them at the display size only).
    pixels: async (which) => {
      const reply = await ask({ type: 'pixels', which });
      return { width: reply.width, height: reply.height, pixels: new Uint8Array(reply.pixels) };
    },
  };
  window.playground = playground;

  // ---- the worker -------------------------------------------------------------------------

  const worker = new Worker('preview-worker.js');
  let jobId = 0;
  let shownId = 0;
  let answeredId = 0;
  let lastJob = 0;  // the newest job asked for (ids are shared with other questions to the worker)
  const requested = new Map();  // job id -> time of the request
  const waiting = new Map();    // job id -> resolvers of requests for its results

  // The requests of one task make one job, the last, at the best quality any of them asked: a key
  // press on a slider gives 'input' and 'change' in one task (with microtasks run between the
  // two), and the full size is then made at once instead of after a reduced preview that it
  // replaces. A reduced request waits for a task of its own, queued behind the one that asked,
  // for a 'change' that may follow; a full one leaves at once, with whatever waits.
  let queued = null;
  const flush = new MessageChannel();
  const send = () => {
    const message = queued;
    queued = null;
    if (message) worker.postMessage(message);
  };
  flush.port1.onmessage = send;
  function request(quality) {
    if (!playground.photo) {
      requestAnswers();
      return;
    }
    const id = ++jobId;
    requested.set(id, performance.now());
    lastJob = id;
    const first = !queued;
    const best = quality === 'full' || queued?.quality === 'full' ? 'full' : quality;
    queued = { type: 'job', id, quality: best, record: encodeJob(job) };
    if (best === 'full') send();
    else if (first) flush.port2.postMessage(null);
  }

  function requestAnswers() {
    const id = ++jobId;
    requested.set(id, performance.now());
    worker.postMessage({ type: 'answers', id, record: encodeJob(job) });
  }

  function ask(message) {
    return new Promise((resolve, reject) => {
      const id = ++jobId;
      waiting.set(id, { resolve, reject });
      worker.postMessage({ ...message, id });
    });
  }

  worker.onmessage = (event) => {
    const msg = event.data;
    if (msg.type === 'ready') {
      playground.workers = msg.workers;
      playground.sharedMemory = msg.sharedMemory;
      playground.sliders = msg.sliders;
      playground.fields = fields = msg.fields;
      addSliders(msg.sliders);
      readyResolve();
      requestAnswers();
    } else if (msg.type === 'original') {
      showOriginal(msg);
    } else if (msg.type === 'preview') {
      showPreview(msg);
    } else if (msg.type === 'unchanged') {
      showUnchanged(msg);
    } else if (msg.type === 'answers') {
      if (msg.id >= answeredId) {
        answeredId = msg.id;
        showAnswers(msg);
      }
    } else if (msg.type === 'reply') {
      const w = waiting.get(msg.id);
      waiting.delete(msg.id);
      if (w) (msg.error ? w.reject(new Error(msg.error)) : w.resolve(msg));
    } else if (msg.type === 'error') {
      showMessage(msg.message);
    }
  };
  worker.onerror = (event) => {
    showMessage(`The module could not be started: ${event.message || 'worker failed'}`);
  };

  // Pixels from the worker onto a canvas, which takes their size.
  function draw(target, msg) {
    if (target.width !== msg.width || target.height !== msg.height) {
      target.width = msg.width;
      target.height = msg.height;
    }
    target.getContext('2d').putImageData(
      new ImageData(new Uint8ClampedArray(msg.pixels), msg.width, msg.height), 0, 0);
  }

  // The photograph at the size shown; a new one is shown on both sides until its preview comes.
  function showOriginal(msg) {
    draw(before, msg);
    if (msg.fresh) draw(after, msg);
  }

  const fullShown = [];  // resolvers waiting for a full-size preview of a job: [job, resolve]
  function showPreview(msg) {
    if (msg.id < shownId) return;  // a newer setting is already on screen
    shownId = msg.id;
    const drawStarted = performance.now();
    draw(msg.quality === 'full' ? after : afterReduced, msg);
    const drawMs = performance.now() - drawStarted;
    if (msg.resized) return;  // the same preview at a new size
    if (msg.quality === 'full') fullArrived(msg.id);
    ++playground.redraws;
    stage.classList.toggle('reduced', msg.quality !== 'full');
    const asked = requested.get(msg.id);
    requestAnimationFrame(() => {
      record({
        job: msg.id, quality: msg.quality, width: msg.width, height: msg.height,
        latencyMs: performance.now() - asked, computeMs: msg.computeMs, adjustMs: msg.adjustMs,
        computed: msg.computed, drawMs, downscaleMs: msg.downscaleMs,
      });
    });
  }

  // The colours on screen are already this job's (only the device type changed, say).
  function showUnchanged(msg) {
    if (msg.id < shownId) return;
    shownId = msg.id;
    fullArrived(msg.id);
    stage.classList.remove('reduced');
    const asked = requested.get(msg.id);
    requestAnimationFrame(() => {
      record({
        job: msg.id, quality: 'full', width: after.width, height: after.height, unchanged: true,
        latencyMs: performance.now() - asked, computeMs: 0, computed: 0,
      });
    });
  }

  // The full size of job `id` (or a later one) is shown: what waited for it goes on.
  let fullId = 0;
  function fullArrived(id) {
    fullId = Math.max(fullId, id);
    for (let i = fullShown.length - 1; i >= 0; --i) {
      if (fullShown[i][0] <= fullId) fullShown.splice(i, 1)[0][1]();
    }
  }
  const fullOf = (id) => new Promise((resolve) => {
    if (fullId >= id) resolve();
    else fullShown.push([id, resolve]);
  });

  function record(entry) {
    shown.push(entry);
    if (shown.length > 500) shown.splice(0, shown.length - 500);
    showTiming(entry);
  }

  function showTiming(entry) {
    if (entry.unchanged) {
      $('timing').textContent = 'no colour changes: the preview stays as it is';
      return;
    }
    // The full size is the photograph's, whatever size the view shows it at.
    const { photo } = playground;
    const what = entry.quality === 'full' && photo ? `full size ${photo.width}×${photo.height}`
      : `reduced ${entry.width}×${entry.height}`;
    $('timing').textContent =
      `${what}: shown ${Math.round(entry.latencyMs)} ms after the ` +
      `change, ${Math.round(entry.computeMs)} ms in the module, ` +
      `${entry.computed.toLocaleString('en')} colours computed`;
  }

  // ---- the module's answers -------------------------------------------------------------

  // The summary is `slidepack play --json`'s, made in the worker; shown here as the tool's text
  // report shows it.
  function showAnswers(msg) {
    playground.answers = msg;
    const { summary } = msg;
    const rows = [];
    const row = (name, value, note) => rows.push({ name, value, note });
    row('AllocatePackager', summary.answers.AllocatePackager ? 'packager' : 'null');
    for (const c of summary.corrections) row(`  ${c.field} corrected`, `${c.from} → ${c.to}`, true);
    for (const [name, value] of Object.entries(summary.answers)) {
      if (name !== 'AllocatePackager') row(name, String(value));
    }
    row('slider packet', `${summary.packet.size} bytes, ${summary.packet.form} form`, true);
    $('device-form').textContent = FORMS[summary.packet.form] ?? '';
    row('sha256', summary.packet.sha256, true);
    row('sliders take effect',
        summary.packet.slidersTakeEffect ? 'yes' : 'no (the packet is the one of no sliders)', true);
    const body = $('answers').tBodies[0];
    body.replaceChildren(...rows.map(({ name, value, note }) => {
      const tr = document.createElement('tr');
      if (note) tr.className = 'note';
      if (name === 'sha256') {
        // The whole width of the table for the digest: two lines instead of a narrow column.
        tr.classList.add('digest');
        const td = document.createElement('td');
        td.colSpan = 2;
        const code = document.createElement('code');
        code.id = 'sha256';
        code.textContent = value;
        td.append(`${name} `, code);
        tr.append(td);
        return tr;
      }
      for (const text of [name, value]) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.append(td);
      }
      return tr;
    }));
    showWarnings(summary.warnings);
    for (const button of document.querySelectorAll('[data-download]')) {
      button.disabled = button.dataset.download === 'photo' && !playground.photo;
    }
  }

  // The tool's warnings, word for word; a rejected slider's row is marked as well.
  function showWarnings(warnings) {
    const marked = new Set(warnings.filter((w) => w.effect === 'rejected').map((w) => w.field));
    for (const { name, field } of sliders) rows[name].classList.toggle('rejected', marked.has(field));
    $('warnings').replaceChildren(...warnings.map((warning) => {
      const p = document.createElement('p');
      p.className = 'warning';
      p.setAttribute('role', 'alert');
      p.dataset.effect = warning.effect;
      p.textContent = `${warning.message[0].toUpperCase()}${warning.message.slice(1)}.`;
      return p;
    }));
  }

  // One message at a time: a new one replaces the last. `source` names what it is about, so that
  // mending that (a valid number, a photograph that opens) takes it away again.
  const message = $('message');
  function showMessage(text, source = 'page') {
    message.textContent = text;
    message.dataset.source = source;
    message.hidden = false;
  }
  function clearMessage(source) {
    if (message.hidden || (source && message.dataset.source !== source)) return;
    message.hidden = true;
    message.textContent = '';
    delete message.dataset.source;
  }

  // Number boxes whose text is not a value: shown as invalid, and the job keeps its last value.
  const invalidBoxes = new Map();  // input -> what the message says
  function markBox(input, problem) {
    if (problem) {
      input.setAttribute('aria-invalid', 'true');
      invalidBoxes.delete(input);
      invalidBoxes.set(input, problem);
      showMessage(problem, 'input');
    } else if (invalidBoxes.has(input) || input.hasAttribute('aria-invalid')) {
      input.removeAttribute('aria-invalid');
      invalidBoxes.delete(input);
      const others = [...invalidBoxes.values()];
      if (others.length) showMessage(others.at(-1), 'input');
      else clearMessage('input');
    }
  }

  // What is wrong with a number box's text, in a sentence that names the value still in force;
  // null when it holds a whole number within [min, max].
  function boxProblem(input, what, min, max, inForce) {
    const value = Number(input.value);
    if (input.value !== '' && Number.isInteger(value) && value >= min && value <= max) return null;
    const typed = input.validity.badInput ? 'is not a number'
      : input.value === '' ? 'is empty'
        : `holds ${input.value}`;
    return `${what} ${typed}: type a whole number from ${min} to ${max}. Until then the ` +
           `module keeps ${inForce}.`;
  }

  // ---- controls ----------------------------------------------------------------------------

  const rows = {};
  const sliderBox = $('sliders');
  function addSliders(table) {
    sliders = table;
    for (const slider of table) addSlider(slider);
  }
  function addSlider({ name, words, lowest, highest }) {
    job.sliders[name] = 0;
    // A slider the page has no label for yet goes by the tool's words.
    const labelText = LABELS[name] ?? `${words[0].toUpperCase()}${words.slice(1)}`;
    const row = document.createElement('div');
    row.className = 'slider-row';
    const id = `slider-${name}`;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = labelText;
    const range = Object.assign(document.createElement('input'), {
      type: 'range', min: lowest, max: highest, step: 1, value: 0, id,
    });
    range.dataset.slider = name;
    const number = Object.assign(document.createElement('input'), {
      type: 'number', min: -128, max: 127, step: 1, value: 0,
    });
    number.dataset.slider = name;
    number.setAttribute('aria-label', `${labelText} value`);
    row.append(label, range, number);
    sliderBox.insertBefore(row, $('reset'));
    rows[name] = row;

    range.addEventListener('input', () => {
      number.value = range.value;
      job.sliders[name] = Number(range.value);
      request('reduced');
    });
    range.addEventListener('change', () => {
      job.sliders[name] = Number(range.value);
      request('full');
    });
    number.addEventListener('input', () => {
      const problem = boxProblem(number, `The ${labelText.toLowerCase()} box`, -128, 127,
                                 `${labelText.toLowerCase()} ${signed(job.sliders[name])}`);
      markBox(number, problem);
      if (problem) return;
      const value = Number(number.value);
      range.value = String(Math.max(lowest, Math.min(highest, value)));
      job.sliders[name] = value;
      request('full');
    });
    range.addEventListener('input', () => markBox(number, null));
  }

  $('reset').addEventListener('click', () => {
    for (const { name } of sliders) {
      job.sliders[name] = 0;
      for (const input of rows[name].querySelectorAll('input')) {
        input.value = 0;
        markBox(input, null);
      }
    }
    request('full');
  });

  function int32Input(input, field, describe) {
    const what = input.labels[0].firstChild.textContent.trim();
    const apply = () => {
      const problem = boxProblem(input, `The ${what.toLowerCase()} box`, -2147483648, 2147483647,
                                 `${what.toLowerCase()} ${job[field]}`);
      markBox(input, problem);
      if (problem) return;
      const value = Number(input.value);
      job[field] = value;
      describe(value);
      request('full');
    };
    input.addEventListener('input', apply);
    describe(Number(input.value));
  }
  // The packet's form is the module's answer for the device type: shown with the answers.
  int32Input($('device-type'), 'deviceType', () => {});
  int32Input($('range-mode'), 'rangeMode', (v) => {
    $('range-hint').textContent = v === 1
      ? 'range-limited: channels taken as 32..255'
      : v >= 5 ? 'AllocatePackager resets this to 0; plain adjuster'
               : 'plain adjuster, channels 0..255';
  });

  // ---- photographs --------------------------------------------------------------------------

  // What a file's first bytes say: its kind ('png', 'jpeg', or null for anything else, which the
  // tool refuses too) and, where the PNG's IHDR or the JPEG's start-of-frame marker says, the
  // width and height it claims and (a JPEG's) its number of components.
  async function fileHeader(file) {
    const kind = (head) => (self.SlidepackPng.looksLikePng(head) ? 'png'
      : head.length >= 3 && head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff ? 'jpeg'
        : null);
    let head = new Uint8Array(await file.slice(0, 1 << 18).arrayBuffer());
    const what = { kind: kind(head), claimed: null, components: null };
    if (what.kind === 'png') {
      what.claimed = self.SlidepackPng.claimedSize(head);
      return what;
    }
    if (what.kind !== 'jpeg') return what;
    // The start of frame comes after the APPn segments, which may hold more than the first
    // 256 KiB: then the whole file is looked at.
    let frame = jpegFrame(head);
    if (frame === undefined && head.length < file.size) {
      head = new Uint8Array(await file.arrayBuffer());
      frame = jpegFrame(head);
    }
    if (frame) Object.assign(what, frame);
    return what;
  }

  // A JPEG's start-of-frame: { claimed, components }, null where there is none before the scan,
  // undefined where the bytes end first.
  function jpegFrame(bytes) {
    const head = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const byte = (i) => head.getUint8(i);
    let at = 2;
    while (at + 4 <= head.byteLength) {
      if (byte(at) !== 0xff) return null;
      const marker = byte(at + 1);
      if (marker === 0xff) { ++at; continue; }  // fill bytes
      if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
        at += 2;
        continue;
      }
      const length = head.getUint16(at + 2);
      // SOF0..SOF15, but for DHT (C4), JPG (C8) and DAC (CC).
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 &&
          marker !== 0xcc) {
        if (at + 10 > head.byteLength) return undefined;
        return { claimed: { width: head.getUint16(at + 7), height: head.getUint16(at + 5) },
                 components: byte(at + 9) };
      }
      if (marker === 0xda || marker === 0xd9) return null;
      at += 2 + length;
    }
    return undefined;
  }

  function tooLarge(width, height, name) {
    if (width * height <= MAX_PIXELS) return false;
    showMessage(`${name} has ${(width * height / 1e6).toFixed(1)} megapixels (${width} × ` +
                `${height}); this page takes at most ${MAX_PIXELS / 1e6}.`, 'photo');
    return true;
  }

  let opening = 0;  // the newest photograph asked for: an older one still decoding is dropped
  async function openPhotograph(file) {
    const mine = ++opening;
    // Refused before anything decodes it, as the tool refuses it: not a PNG or JPEG, a CMYK
    // JPEG, or larger than the file says.
    let header = { kind: null, claimed: null, components: null };
    try {
      header = await fileHeader(file);
    } catch (error) {
      header.kind = undefined;  // unreadable: the decoder says so below
    }
    if (mine !== opening) return;
    if (header.kind === null) {
      showMessage(`${file.name}: ${file.size ? '' : 'empty, '}not a PNG or JPEG image.`, 'photo');
      return;
    }
    if (header.kind === 'jpeg' && header.components === 4) {
      // libjpeg takes every four-component JPEG for CMYK or YCCK; the browser would convert it
      // with a guess of its own.
      showMessage(`${file.name}: not a readable JPEG: a CMYK JPEG; the sliders apply to RGB and ` +
                  'grey images.', 'photo');
      return;
    }
    if (header.claimed && tooLarge(header.claimed.width, header.claimed.height, file.name)) return;
    if (header.kind === 'png') {
      // Read here, not by the browser: its 16-bit samples must be rounded as the tool rounds them.
      let picture;
      try {
        picture = await self.SlidepackPng.readPng(new Uint8Array(await file.arrayBuffer()));
      } catch (error) {
        if (mine === opening) {
          const why = error instanceof self.SlidepackPng.PngError ? error.message
            : `not a readable PNG: ${error.message}`;
          showMessage(`${file.name}: ${why}.`, 'photo');
        }
        return;
      }
      if (mine === opening) usePicture(picture, file.name);
      return;
    }
    let bitmap;
    try {
      // The file's own pixel values, as the tool reading it sees them: no colour management, no
      // premultiplied alpha. The browser decodes JPEG with libjpeg-turbo, as the tool does.
      bitmap = await createImageBitmap(file, {
        colorSpaceConversion: 'none', premultiplyAlpha: 'none', imageOrientation: 'from-image',
      });
    } catch (error) {
      if (mine === opening) {
        showMessage(`${file.name} could not be read: not an image this browser can decode.`,
                    'photo');
      }
      return;
    }
    if (mine !== opening) {
      bitmap.close();
      return;
    }
    usePicture(bitmap, file.name);
  }

  function usePicture(picture, name) {
    const { width, height } = picture;
    if (tooLarge(width, height, name)) {
      if (picture.close) picture.close();
      return;
    }
    clearMessage('photo');
    playground.photo = { name, width, height };
    stage.style.setProperty('--aspect', String(width / height));
    stage.classList.remove('empty', 'reduced');
    $('photo-name').textContent = `${name}, ${width} × ${height}`;
    // The photograph goes to the worker, its only copy; the page gets it back at the size shown.
    // Decoded pixels go as they are: a canvas keeps colours premultiplied by alpha, and would give
    // back others where a pixel is partly transparent. A bitmap the worker reads itself.
    const message = { type: 'image', width, height, display: displaySize() };
    if (picture instanceof ImageBitmap) {
      worker.postMessage({ ...message, bitmap: picture }, [picture]);
    } else {
      const data = picture instanceof ImageData ? picture.data : picture.pixels;
      const whole = data.byteOffset === 0 && data.byteLength === data.buffer.byteLength;
      const pixels = whole ? data.buffer : data.slice().buffer;
      worker.postMessage({ ...message, pixels }, [pixels]);
    }
    shownDisplay = message.display;
    request('full');
  }

  // The size the view shows a photograph at, in device pixels: the canvases are made that size
  // (the worker keeps the full size), so that the page holds no full-size pixels of its own.
  function displaySize() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(stage.clientWidth * ratio) || 1024;
    const { photo } = playground;
    return { width, height: photo ? Math.round((width * photo.height) / photo.width) : width };
  }
  let shownDisplay = null;
  new ResizeObserver(() => {
    if (!playground.photo) return;
    const size = displaySize();
    if (size.width === shownDisplay?.width) return;
    shownDisplay = size;
    worker.postMessage({ type: 'display', display: size });
  }).observe(stage);

  // A test chart drawn here, for a first look without a photograph: hues from top to bottom
  // across lightness, a grey ramp, skin-like and saturated patches. Its two halves mirror each
  // other, so that the split shows the same colours before and after.
  function sampleChart() {
    const width = 1200;
    const height = 800;
    const image = new ImageData(width, height);
    const d = image.data;
    const hsl = (h, s, l) => {
      const k = (n) => (n + h / 30) % 12;
      const a = s * Math.min(l, 1 - l);
      const f = (n) => l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1));
      return [f(0), f(8), f(4)].map((v) => Math.round(v * 255));
    };
    const skin = [[255, 224, 196], [241, 194, 125], [224, 172, 105], [198, 134, 66],
                  [141, 85, 36], [94, 58, 36]];
    const vivid = [[255, 0, 0], [255, 255, 0], [0, 255, 0], [0, 255, 255], [0, 0, 255],
                   [255, 0, 255]];
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const fromEdge = Math.min(x, width - 1 - x) / (width / 2 - 1);  // 0 at the edges, 1 mid
        const patch = Math.min(5, Math.floor(fromEdge * 6));
        let rgb;
        if (y < 560) {
          rgb = hsl((y / 560) * 360, 0.85, 0.06 + 0.88 * fromEdge);
        } else if (y < 620) {
          const level = Math.round(fromEdge * 255);
          rgb = [level, level, level];
        } else {
          rgb = y < 710 ? skin[patch] : vivid[patch];
        }
        d.set([...rgb, 255], 4 * (y * width + x));
      }
    }
    return image;
  }

  $('photo').addEventListener('change', (event) => {
    const [file] = event.target.files;
    if (file) openPhotograph(file);
    event.target.value = '';  // so that choosing the same file again opens it again
  });
  $('sample').addEventListener('click', () => {
    ++opening;
    usePicture(sampleChart(), 'sample chart');
  });

  for (const type of ['dragenter', 'dragover']) {
    stage.addEventListener(type, (event) => {
      event.preventDefault();
      stage.classList.add('dragover');
    });
  }
  for (const type of ['dragleave', 'drop']) {
    stage.addEventListener(type, () => stage.classList.remove('dragover'));
  }
  stage.addEventListener('drop', (event) => {
    event.preventDefault();
    const [file] = event.dataTransfer.files;
    if (file) openPhotograph(file);
  });

  // ---- the split ---------------------------------------------------------------------------

  const divider = $('divider');
  function setSplit(percent) {
    const p = Math.max(0, Math.min(100, percent));
    stage.style.setProperty('--split', `${p}%`);
    divider.setAttribute('aria-valuenow', String(Math.round(p)));
  }
  let dragging = false;
  stage.addEventListener('pointerdown', (event) => {
    if (stage.classList.contains('empty')) return;
    dragging = true;
    stage.setPointerCapture(event.pointerId);
    setSplit(((event.clientX - stage.getBoundingClientRect().left) / stage.clientWidth) * 100);
  });
  stage.addEventListener('pointermove', (event) => {
    if (!dragging) return;
    setSplit(((event.clientX - stage.getBoundingClientRect().left) / stage.clientWidth) * 100);
  });
  stage.addEventListener('pointerup', () => { dragging = false; });
  divider.addEventListener('keydown', (event) => {
    const now = Number(divider.getAttribute('aria-valuenow'));
    const step = { ArrowLeft: -2, ArrowRight: 2, Home: -100, End: 100 }[event.key];
    if (step !== undefined) {
      event.preventDefault();
      setSplit(now + step);
    }
  });

  // ---- downloads ---------------------------------------------------------------------------

  function save(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = Object.assign(document.createElement('a'), { href: url, download: name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // The answers for exactly the settings on screen: wait for them when a change is in flight.
  async function currentAnswers() {
    const record = encodeJob(job);
    const same = (a) => a && a.given.every((b, i) => b === record[i]);
    if (same(playground.answers)) return playground.answers;
    const reply = await ask({ type: 'answers-now', record });
    return reply.answers;
  }

  for (const button of document.querySelectorAll('[data-download]')) {
    button.addEventListener('click', async () => {
      try {
        const msg = await currentAnswers();
        const what = button.dataset.download;
        if (what === 'packet') {
          save('slider-packet.bin', msg.packet, 'application/octet-stream');
        } else if (what === 'record') {
          save('job-record.bin', msg.given, 'application/octet-stream');
        } else if (what === 'cube') {
          const reply = await ask({ type: 'cube', record: msg.given });
          save('sliders.cube', reply.text, 'text/plain');
        } else if (what === 'photo') {
          // The full size of the settings on screen, from the worker (the canvas shows less).
          await fullOf(lastJob);
          const reply = await ask({ type: 'photo', record: msg.given });
          save('adjusted.png', reply.blob, 'image/png');
        } else if (what === 'summary') {
          save('slidepack-summary.json', `${JSON.stringify(msg.summary, null, 2)}\n`,
               'application/json');
        }
      } catch (error) {
        showMessage(`Download failed: ${error.message}`, 'download');
      }
    });
  }
})();
