// SPDX-License-Identifier: MIT
// The slider playground in a real browser: Debian's Chromium, headless, driven by puppeteer-core,
// loads the page from scripts/playground.sh, opens test photographs, moves sliders, and checks
// the canvas against the tool's exact preview (`slidepack preview --in`), the downloads against
// the tool and the Linux build, the warnings, and that nothing is fetched from anywhere but the
// local server. It also times the
// previews (reported, never asserted) and leaves a screenshot.
//
// Environment: SLIDEPACK_LINUX_BUILD (a Linux build with tools and tests, e.g. build/ci),
// SLIDEPACK_WEB_OUT (where photographs, downloads, timings and the screenshot go), optionally
// CHROMIUM (default: chromium on PATH), SLIDEPACK_README_SCREENSHOT (also writes that PNG) and
// SLIDEPACK_SITE (the site to serve instead of build/wasm/web/site).
// The wasm build must be in build/wasm (scripts/playground.sh --no-build serves it).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import puppeteer from 'puppeteer-core';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const driver = require(path.join(root, 'web/slidepack-driver.js'));
const linux = path.resolve(process.env.SLIDEPACK_LINUX_BUILD || 'build/ci');
const out = path.resolve(process.env.SLIDEPACK_WEB_OUT || 'build/wasm/browser-test');
const tool = path.join(linux, 'tools/slidepack');
const photographer = path.join(linux, 'tests/web/slidepack_test_photograph');
// The site served: the wasm build's, or SLIDEPACK_SITE (another build of the page, to compare).
const site = path.resolve(process.env.SLIDEPACK_SITE || path.join(root, 'build/wasm/web/site'));

// The tool's option for each slider, in the job record's order.
const OPTIONS = {
  whitePoint: '--white-point', tone: '--tone', saturation: '--saturation', black: '--black',
  cyan: '--cyan', magenta: '--magenta', yellow: '--yellow',
};
const ALL_SEVEN = { whitePoint: 20, tone: 10, saturation: 25, black: -10, cyan: 5, magenta: -5,
                    yellow: 8 };

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (scripts/bootstrap.sh web installs Debian\'s); or set CHROMIUM');
}

// The CPUs the browser may run on, as a taskset list: SLIDEPACK_BROWSER_CPUS, else the first four
// this process may run on, so that the timings are those of a four-core machine however large
// this one is ('all' for no limit). Chromium and its workers inherit the limit, and
// navigator.hardwareConcurrency follows it.
function browserCpus() {
  const wanted = process.env.SLIDEPACK_BROWSER_CPUS;
  if (wanted) return wanted === 'all' ? null : wanted;
  const affinity = execFileSync('taskset', ['-pc', String(process.pid)]).toString()
    .split(':').at(-1).trim();
  const cpus = [];
  for (const part of affinity.split(',')) {
    const [low, high = low] = part.split('-').map(Number);
    for (let cpu = low; cpu <= high && cpus.length < 4; ++cpu) cpus.push(cpu);
  }
  return cpus.join(',');
}

// Chromium started through taskset on those CPUs (puppeteer starts the executable it is given).
function chromiumOnCpus(chromium) {
  const cpus = browserCpus();
  if (!cpus) return chromium;
  const wrapper = path.join(out, 'chromium-on-cpus.sh');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec taskset -c '${cpus}' '${chromium}' "$@"\n`,
                   { mode: 0o755 });
  return wrapper;
}

function jobOptions(job) {
  const args = ['--device', String(job.deviceType ?? 0), '--range-mode', String(job.rangeMode ?? 0)];
  for (const [name, option] of Object.entries(OPTIONS)) {
    args.push(option, String(job.sliders?.[name] ?? 0));
  }
  return args;
}

// The Linux build's slider packet for a job, as `slidepack play -o` writes it.
function linuxPacket(job, name) {
  const file = path.join(out, `${name}.linux.bin`);
  execFileSync(tool, ['play', ...jobOptions(job), '-o', file], { stdio: 'pipe' });
  return fs.readFileSync(file);
}

// The tool's exact preview of a photograph: every pixel through the module's adjuster.
function referencePreview(photo, job, name) {
  const file = path.join(out, `${name}.reference.png`);
  execFileSync(tool, ['preview', '--in', photo, ...jobOptions(job), '-o', file], { stdio: 'pipe' });
  return file;
}

// What the tool prints to standard output for this job.
function toolOutput(command, job, extra = []) {
  return execFileSync(tool, [command, ...jobOptions(job), ...extra],
                      { stdio: ['ignore', 'pipe', 'pipe'] }).toString('utf8');
}

// The memory of the browser's renderers (their resident set, MB, from /proc), the largest first:
// the page, its workers and their threads run in one of them. Peak is the resident set's high-water
// mark. Chromium's renderers are its descendants with --type=renderer.
function rendererMemory(browserPid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  const renderers = [];
  const todo = [browserPid];
  while (todo.length) {
    const pid = todo.pop();
    for (const child of children.get(pid) ?? []) {
      todo.push(child);
      try {
        const cmdline = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8');
        if (!cmdline.includes('--type=renderer')) continue;
        const status = fs.readFileSync(`/proc/${child}/status`, 'utf8');
        const kB = (name) => Number(
          status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
        renderers.push({ pid: child, rssMB: Math.round(kB('VmRSS') / 1024),
                         peakMB: Math.round(kB('VmHWM') / 1024) });
      } catch { /* gone meanwhile */ }
    }
  }
  return renderers.sort((a, b) => b.rssMB - a.rssMB);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// CRC-32 as PNG chunks carry it.
function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// A small PNG whose header claims width x height pixels (its data is one empty row).
function pngClaiming(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);  // 8 bits, RGBA
  return Buffer.concat([PNG_SIGNATURE, pngChunk('IHDR', header),
                        pngChunk('IDAT', zlib.deflateSync(Buffer.alloc(1))),
                        pngChunk('IEND', Buffer.alloc(0))]);
}

// A PNG of the depths and layouts the tool never writes (16 bits, a 4-bit palette, Adam7, an
// eXIf orientation): `sample(x, y, c)` gives each sample; the rows take the five filters in turn,
// so that undoing each is tried at every depth.
function pngOf({ width, height, depth, colorType, sample, interlace = false, palette, exif }) {
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colorType];
  const bits = channels * depth;
  const bpp = Math.max(1, bits >> 3);
  const passes = interlace
    ? [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2],
       [0, 1, 1, 2]]
    : [[0, 0, 1, 1]];
  const rows = [];
  let filter = 0;
  for (const [x0, y0, dx, dy] of passes) {
    const w = width > x0 ? Math.ceil((width - x0) / dx) : 0;
    const h = height > y0 ? Math.ceil((height - y0) / dy) : 0;
    if (!w || !h) continue;
    const rowBytes = Math.ceil((w * bits) / 8);
    let previous = Buffer.alloc(rowBytes);
    for (let py = 0; py < h; ++py) {
      const row = Buffer.alloc(rowBytes);
      for (let px = 0; px < w; ++px) {
        for (let c = 0; c < channels; ++c) {
          const v = sample(x0 + px * dx, y0 + py * dy, c);
          const index = px * channels + c;
          if (depth === 16) row.writeUInt16BE(v, 2 * index);
          else if (depth === 8) row[index] = v;
          else row[(index * depth) >> 3] |= v << (8 - depth - ((index * depth) & 7));
        }
      }
      const type = filter++ % 5;
      const out = Buffer.alloc(rowBytes + 1);
      out[0] = type;
      for (let i = 0; i < rowBytes; ++i) {
        const a = i >= bpp ? row[i - bpp] : 0;
        const b = previous[i];
        const c = i >= bpp ? previous[i - bpp] : 0;
        const p = a + b - c;
        const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
          : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
        out[i + 1] = (row[i] - [0, a, b, (a + b) >> 1, paeth][type]) & 255;
      }
      rows.push(out);
      previous = row;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([depth, colorType, 0, 0, interlace ? 1 : 0], 8);
  const chunks = [PNG_SIGNATURE, pngChunk('IHDR', header)];
  if (exif) {
    // Little-endian TIFF, IFD0 with one entry: Orientation (0x0112), a SHORT.
    const tiff = Buffer.alloc(26);
    tiff.write('II', 0, 'latin1');
    tiff.writeUInt16LE(42, 2);
    tiff.writeUInt32LE(8, 4);
    tiff.writeUInt16LE(1, 8);
    tiff.writeUInt16LE(0x0112, 10);
    tiff.writeUInt16LE(3, 12);
    tiff.writeUInt32LE(1, 14);
    tiff.writeUInt16LE(exif.orientation, 18);
    chunks.push(pngChunk('eXIf', tiff));
  }
  if (palette) chunks.push(pngChunk('PLTE', Buffer.from(palette.flat())));
  chunks.push(pngChunk('IDAT', zlib.deflateSync(Buffer.concat(rows))));
  chunks.push(pngChunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(chunks);
}

// A small JPEG whose start-of-frame claims width x height, behind an APP1 (EXIF) segment of
// `exifBytes`, as cameras write them.
function jpegClaiming(width, height, exifBytes = 0) {
  const segment = (marker, data) => {
    const head = Buffer.from([0xff, marker, 0, 0]);
    head.writeUInt16BE(data.length + 2, 2);
    return Buffer.concat([head, data]);
  };
  const exif = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), Buffer.alloc(exifBytes)]);
  const frame = Buffer.from([8, 0, 0, 0, 0, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
  frame.writeUInt16BE(height, 1);
  frame.writeUInt16BE(width, 3);
  return Buffer.concat([Buffer.from([0xff, 0xd8]), segment(0xe1, exif), segment(0xc0, frame),
                        Buffer.from([0xff, 0xd9])]);
}

// Chromium on the test's CPUs with a profile of its own, and the page at `address`, ready.
async function openPage(address, profile, pageErrors, foreign) {
  const executablePath = chromiumOnCpus(findChromium());
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses root otherwise
  const browser = await puppeteer.launch({
    executablePath, headless: true, userDataDir: profile, args,
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });
  // Every request the page or its worker makes is seen here; any beyond the local server fails
  // the test (and cannot reach anything: no host name resolves but 127.0.0.1).
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(address) && !url.startsWith('data:') && !url.startsWith('blob:')) {
      foreign.push(url);
    }
  });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior',
                 { behavior: 'allow', downloadPath: path.join(out, 'downloads') });
  await page.goto(address, { waitUntil: 'load' });
  await page.evaluate(() => window.playground.ready);
  return { browser, page };
}

// The playground's server on a free port, with these options beyond the site's folder; resolves
// with the process and the address it prints.
async function startServer(command, args) {
  const server = spawn(command, args, { cwd: root, stdio: ['ignore', 'pipe', 'pipe'],
                                        detached: true });
  let serverLog = '';
  server.stderr.on('data', (chunk) => { serverLog = (serverLog + chunk).slice(-4000); });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (match) resolve(match[0]);
    });
    server.on('exit', (code) => {
      reject(new Error(`${command} exited ${code}: ${text}${serverLog}`));
    });
  });
  return { server, address };
}

describe('the playground in headless Chromium', { timeout: 900000 }, () => {
  let server;
  let browser;
  let page;
  let address;
  let profile;
  const foreign = [];
  const pageErrors = [];
  const photos = {};
  const timings = [];

  before(async () => {
    fs.rmSync(out, { recursive: true, force: true });
    fs.mkdirSync(path.join(out, 'downloads'), { recursive: true });
    photos.png = path.join(out, 'photograph.png');
    photos.jpeg = path.join(out, 'photograph.jpg');
    photos.distinct = path.join(out, 'every-colour-once.png');
    execFileSync(photographer, [photos.png]);
    execFileSync(photographer, ['--jpeg', photos.jpeg]);
    execFileSync(photographer, ['--distinct', photos.distinct]);
    photos.large = path.join(out, 'photograph-12mp.png');
    execFileSync(photographer, [photos.large, '4000', '3000']);

    ({ server, address } = await startServer(path.join(root, 'scripts/playground.sh'),
                                             ['--site', site, '--port', '0']));

    profile = fs.mkdtempSync(path.join(os.tmpdir(), 'slidepack-chromium-'));
    ({ browser, page } = await openPage(address, profile, pageErrors, foreign));
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) {
      try { process.kill(-server.pid); } catch { /* already gone */ }
    }
    if (profile) fs.rmSync(profile, { recursive: true, force: true });
    if (timings.length) {
      fs.writeFileSync(path.join(out, 'timings.json'), `${JSON.stringify(timings, null, 2)}\n`);
    }
  });

  // ---- driving the page ----------------------------------------------------------------------

  const latestJob = () => page.evaluate(() => window.playground.latestJob());

  // Resolves with the preview of that quality shown for job `id` or a later one.
  function shownFor(id, quality) {
    return page.waitForFunction((job, q) => window.playground.shown.find(
      (s) => s.job >= job && (s.quality === q || (q === 'reduced' && s.quality === 'full'))),
    { timeout: 120000, polling: 'mutation' }, id, quality).then((handle) => handle.jsonValue());
  }

  // Moves a slider the way a pointer does: 'input' while dragging, 'change' when released. Gives
  // the first and the last job that the move asked for.
  async function slide(name, value, { release = true } = {}) {
    const first = (await latestJob()) + 1;
    await page.evaluate((n, v, r) => {
      const range = document.querySelector(`input[type=range][data-slider="${n}"]`);
      range.value = String(v);
      range.dispatchEvent(new Event('input', { bubbles: true }));
      if (r) range.dispatchEvent(new Event('change', { bubbles: true }));
    }, name, value, release);
    return { first, last: await latestJob() };
  }

  // A real key press on a slider, through the browser's own input (DevTools Input.dispatchKeyEvent):
  // 'input' and 'change' then come in one task, with microtasks run between them. Gives the jobs
  // asked since, the previews shown for them, and the full size.
  async function pressKey(name, key) {
    const range = `input[type=range][data-slider="${name}"]`;
    await page.focus(range);
    const before = await latestJob();
    await page.keyboard.press(key);
    await page.waitForFunction((b) => window.playground.latestJob() > b, {}, before);
    const last = await latestJob();
    const full = await shownFor(last, 'full');
    const shown = await page.evaluate((b) => window.playground.shown.filter((s) => s.job > b),
                                      before);
    return { before, last, shown, full, value: Number(await page.$eval(range, (e) => e.value)) };
  }

  // Types a value into a slider's number field (any signed byte).
  async function type(name, value) {
    await page.evaluate((n, v) => {
      const number = document.querySelector(`input[type=number][data-slider="${n}"]`);
      number.value = String(v);
      number.dispatchEvent(new Event('input', { bubbles: true }));
    }, name, value);
    return latestJob();
  }

  async function setField(id, value) {
    await page.evaluate((i, v) => {
      const input = document.getElementById(i);
      input.value = String(v);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, id, value);
    return latestJob();
  }

  // Sets the whole job and waits for its full-size preview (or its answers without a photograph).
  async function setJob(job) {
    await setField('device-type', job.deviceType ?? 0);
    await setField('range-mode', job.rangeMode ?? 0);
    let id = 0;
    for (const name of Object.keys(OPTIONS)) id = await type(name, job.sliders?.[name] ?? 0);
    await shownFor(id, 'full');
    await page.waitForFunction((j) => window.playground.answers?.id >= j, {}, id);
    return id;
  }

  async function openPhotograph(file) {
    if (await page.evaluate(() => window.playground.photo?.name) === path.basename(file)) return;
    const input = await page.$('#photo');
    await input.uploadFile(file);
    await page.waitForFunction((name) => window.playground.photo?.name === name, {},
                               path.basename(file));
    await shownFor(await latestJob(), 'full');
  }

  // A drop onto the view, as a file dragged from the desktop arrives.
  async function dropPhotograph(file, type) {
    const data = fs.readFileSync(file).toString('base64');
    await page.evaluate((name, base64, mime) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name, { type: mime }));
      document.getElementById('stage')
        .dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, path.basename(file), data, type);
    await page.waitForFunction((name) => window.playground.photo?.name === name, {},
                               path.basename(file));
    await shownFor(await latestJob(), 'full');
  }

  // Compares the whole picture behind a canvas ('before': the photograph, 'after': the full-size
  // preview; the canvases show them at the display size) pixel for pixel with a PNG file,
  // decoded by the browser without any colour management, or with the other one.
  function compareCanvas(id, pngFile, otherCanvas) {
    const data = pngFile ? fs.readFileSync(pngFile).toString('base64') : null;
    return page.evaluate(async (canvasId, base64, other) => {
      // An older page (SLIDEPACK_SITE) without playground.pixels holds them in its canvases.
      const whole = window.playground.pixels ?? (async (which) => {
        const c = document.getElementById(which);
        return { width: c.width, height: c.height,
                 pixels: c.getContext('2d').getImageData(0, 0, c.width, c.height).data };
      });
      let want;
      let width;
      let height;
      if (base64) {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                               { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        ({ width, height } = bitmap);
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        want = context.getImageData(0, 0, width, height).data;
      } else {
        ({ width, height, pixels: want } = await whole(other));
      }
      const picture = await whole(canvasId);
      if (picture.width !== width || picture.height !== height) {
        return { size: `${picture.width}x${picture.height}, want ${width}x${height}` };
      }
      const got = picture.pixels;
      let differing = 0;
      let first = null;
      for (let i = 0; i < got.length; i += 4) {
        if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2] ||
            got[i + 3] !== want[i + 3]) {
          if (!first) {
            first = { x: (i / 4) % width, y: Math.floor(i / 4 / width),
                      got: Array.from(got.slice(i, i + 4)), want: Array.from(want.slice(i, i + 4)) };
          }
          ++differing;
        }
      }
      return { width, height, differing, first };
    }, id, data, otherCanvas);
  }

  function assertSame(result, what) {
    assert.equal(result.size, undefined, `${what}: canvas size ${result.size}`);
    assert.equal(result.differing, 0,
                 `${what}: ${result.differing} pixels differ, first ${JSON.stringify(result.first)}`);
  }

  async function download(what, name) {
    const file = path.join(out, 'downloads', name);
    fs.rmSync(file, { force: true });
    await page.click(`[data-download="${what}"]`);
    const deadline = Date.now() + 30000;
    while (!fs.existsSync(file) || fs.existsSync(`${file}.crdownload`)) {
      if (Date.now() > deadline) throw new Error(`no ${name} downloaded`);
      await new Promise((r) => setTimeout(r, 50));
    }
    return fs.readFileSync(file);
  }

  // ---- the checks ----------------------------------------------------------------------------

  test('is isolated by its server, so that the engine and its threads share one memory',
       async () => {
    const state = await page.evaluate(() => ({
      isolated: window.crossOriginIsolated, sharedMemory: window.playground.sharedMemory,
      workers: window.playground.workers, cores: navigator.hardwareConcurrency,
    }));
    assert.equal(state.isolated, true, JSON.stringify(state));
    assert.equal(state.sharedMemory, true, JSON.stringify(state));
    assert.equal(state.workers, Math.min(8, state.cores));
  });

  test('opens a photograph and shows it unchanged before any slider moves', async () => {
    await openPhotograph(photos.png);
    assertSame(await compareCanvas('before', photos.png), 'the original');
    assertSame(await compareCanvas('after', photos.png), 'all sliders 0');
  });

  const jobs = [
    { name: 'all-seven', job: { deviceType: 0, sliders: ALL_SEVEN } },
    { name: 'range-limited-grid',
      job: { deviceType: 7, rangeMode: 1, sliders: { whitePoint: -35, tone: 30, saturation: -20,
                                                     black: 15, yellow: -12 } } },
    { name: 'white-point-saturation',
      job: { deviceType: 12, sliders: { whitePoint: 50, saturation: 50, cyan: -50 } } },
  ];
  for (const { name, job } of jobs) {
    test(`computes every pixel exactly as the module's adjuster: ${name}`, async () => {
      await setJob(job);
      assertSame(await compareCanvas('after', referencePreview(photos.png, job, name)), name);
    });
  }

  test('downloads the module\'s packet, job record, .cube and summary', async () => {
    const job = jobs[1].job;
    await setJob(job);
    const packet = await download('packet', 'slider-packet.bin');
    assert.ok(packet.equals(linuxPacket(job, 'downloaded')), 'packet equals the Linux build\'s');

    const record = await download('record', 'job-record.bin');
    const { sliders, fields } = await page.evaluate(() => window.playground);
    assert.deepEqual([...record], [...driver.encodeJob(job, sliders, fields)]);
    // The tool plays the downloaded record to the same packet.
    const fromRecord = path.join(out, 'from-record.bin');
    execFileSync(tool, ['play', '--job', path.join(out, 'downloads/job-record.bin'), '-o', fromRecord],
                 { stdio: 'pipe' });
    assert.ok(fs.readFileSync(fromRecord).equals(packet));

    // The .cube and the summary are the tool's, byte for byte.
    const cube = (await download('cube', 'sliders.cube')).toString('utf8');
    assert.equal(cube, toolOutput('cube', job, ['-o', '-']));
    const summary = (await download('summary', 'slidepack-summary.json')).toString('utf8');
    assert.equal(summary, toolOutput('play', job, ['--json']));
    assert.equal(JSON.parse(summary).packet.sha256,
                 crypto.createHash('sha256').update(packet).digest('hex'));
  });

  // The canvases hold what the screen shows (its device pixels), not the photograph's size: the
  // full-size pixels stay in the worker, and the download gives them whole.
  test('shows the photograph at the display size and downloads it whole', async () => {
    const pngReader = require(path.join(root, 'web/png-reader.js'));
    const sizes = () => page.evaluate(() => {
      const size = (id) => {
        const c = document.getElementById(id);
        return { width: c.width, height: c.height };
      };
      const stage = document.getElementById('stage');
      return { before: size('before'), after: size('after'), reduced: size('after-reduced'),
               shown: Math.round(stage.clientWidth * devicePixelRatio) };
    });
    // 1600 x 1250, wider than the view: the canvases are smaller than the photograph.
    const displayed = (shown) => ({ width: shown, height: Math.round((shown * 1250) / 1600) });
    await openPhotograph(photos.png);
    const job = { sliders: { whitePoint: 15, tone: -10, saturation: 30 } };
    await setJob(job);
    // A drag's reduced preview is no larger either.
    const { first } = await slide('saturation', 31, { release: false });
    await shownFor(first, 'reduced');
    await setJob(job);
    const wide = await sizes();
    assert.ok(wide.shown < 1600, JSON.stringify(wide));
    assert.deepEqual(wide.before, displayed(wide.shown), JSON.stringify(wide));
    assert.deepEqual(wide.after, displayed(wide.shown), JSON.stringify(wide));
    assert.ok(wide.reduced.width <= wide.shown && wide.reduced.width > 0, JSON.stringify(wide));
    // What is shown is this setting's preview, scaled as the photograph is: it differs from the
    // original side with the sliders set, and equals it with none.
    const shownDiffering = () => page.evaluate(() => {
      const read = (id) => {
        const c = document.getElementById(id);
        return c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      };
      const [a, b] = [read('before'), read('after')];
      let differing = 0;
      for (let i = 0; i < a.length; ++i) differing += a[i] !== b[i];
      return differing;
    });
    assert.ok(await shownDiffering() > 0, 'the adjusted side shows the adjustment');
    await setJob({});
    assert.equal(await shownDiffering(), 0, 'with no slider set both sides are the same');
    await setJob(job);
    const reference = referencePreview(photos.png, job, 'display-size');
    const want = await pngReader.readPng(new Uint8Array(fs.readFileSync(reference)));
    const downloaded = async (what) => {
      const file = await download('photo', 'adjusted.png');
      const got = await pngReader.readPng(new Uint8Array(file));
      assert.deepEqual([got.width, got.height], [1600, 1250], what);
      assert.ok(Buffer.from(got.pixels).equals(Buffer.from(want.pixels)),
                `${what}: the tool's pixels`);
    };
    await downloaded('the download');
    // A narrower window: both sides are drawn again at its size, and the download stays whole.
    await page.setViewport({ width: 900, height: 700 });
    try {
      await page.waitForFunction((w) => document.getElementById('after').width !== w
        && document.getElementById('before').width === document.getElementById('after').width,
      {}, wide.after.width);
      const narrow = await sizes();
      assert.ok(narrow.shown < wide.shown, JSON.stringify(narrow));
      assert.deepEqual(narrow.before, displayed(narrow.shown), JSON.stringify(narrow));
      assert.deepEqual(narrow.after, displayed(narrow.shown), JSON.stringify(narrow));
      assertSame(await compareCanvas('after', reference), 'after the resize');
      await downloaded('the download after the resize');
    } finally {
      await page.setViewport({ width: 1400, height: 900 });
    }
  });

  test('says when the module rejects or clamps a slider, as the tool says it', async () => {
    const cases = [
      { job: { sliders: { tone: 60, saturation: 20 } }, rejected: ['tone'],
        text: /Tone slider \+60 \(--tone\) is outside -50\.\.\+50: the module rejects it and then passes every colour through unchanged, so no slider takes effect/ },
      { job: { rangeMode: 1, sliders: { black: -51, yellow: 127 } }, rejected: ['black', 'yellow'],
        text: /apart from the 32\.\.255 range mapping/ },
      { job: { deviceType: 7, sliders: { whitePoint: 100, cyan: 10 } }, rejected: [],
        text: /White point slider \+100 \(--white-point\) is beyond -62\.\.\+62: the module clamps it to \+62/ },
      { job: { sliders: { whitePoint: -55 } }, rejected: [], text: /the module takes it as -50/ },
    ];
    for (const { job, rejected, text } of cases) {
      await setJob(job);
      assert.match(await page.$eval('#warnings', (e) => e.textContent), text);
      const marked = await page.$$eval('.slider-row.rejected [data-slider][type=number]',
                                       (inputs) => inputs.map((i) => i.dataset.slider));
      assert.deepEqual(marked, rejected);
      // The warnings are the tool's: the summary equals `slidepack play --json`.
      const summary = (await download('summary', 'slidepack-summary.json')).toString('utf8');
      assert.equal(summary, toolOutput('play', job, ['--json']), JSON.stringify(job));
      if (rejected.length && job.rangeMode !== 1) {
        assertSame(await compareCanvas('after', null, 'before'), 'a rejected slider passes through');
      } else {
        assertSame(await compareCanvas('after', referencePreview(photos.png, job, 'warned')),
                   JSON.stringify(job));
      }
    }
    await setJob({});
    assert.equal(await page.$eval('#warnings', (e) => e.textContent), '');
  });

  test('takes a JPEG dropped onto the view', async () => {
    await dropPhotograph(photos.jpeg, 'image/jpeg');
    const job = jobs[0].job;
    await setJob(job);
    // Chromium decodes with libjpeg-turbo, like the tool: the same pixels, adjusted the same.
    assertSame(await compareCanvas('after', referencePreview(photos.jpeg, job, 'jpeg')), 'JPEG');
  });

  test('a real key press on a slider makes one job: the full size, no reduced preview first',
       async () => {
    // Half a megapixel: the bands make it at full size well within 70 ms, even on busy cores.
    const small = path.join(out, 'photograph-small.png');
    execFileSync(photographer, [small, '800', '625']);
    await openPhotograph(small);
    await setJob({ sliders: { saturation: 10 } });
    const workers = await page.evaluate(() => window.playground.workers ?? 1);
    // The first press teaches the bands what this kind of setting costs at full size.
    await pressKey('saturation', 'ArrowRight');
    for (const key of ['ArrowRight', 'ArrowLeft', 'ArrowUp', 'PageUp', 'End']) {
      const press = await pressKey('saturation', key);
      const jobs = [...new Set(press.shown.map((s) => s.job))];
      // 'input' alone would be a job of its own, shown (reduced, or whole on a small picture)
      // before the one of 'change'.
      assert.deepEqual(jobs, [press.last], `${key}: previews ${JSON.stringify(press.shown)}`);
      assert.equal(press.full.job, press.last);
      assert.equal(await page.evaluate(() => window.playground.job.sliders.saturation),
                   press.value);
      if (workers > 1) {
        // The bands made this kind of setting at full size within 70 ms: the full size comes
        // straight away.
        assert.deepEqual(press.shown.map((s) => s.quality), ['full'],
                         `${key}: ${JSON.stringify(press.shown)}`);
      }
    }
    assertSame(await compareCanvas('after', referencePreview(
      small, { sliders: { saturation: 50 } }, 'key-press')), 'after End');
  });

  // Read by the page itself, as libpng reads them for the tool: a browser drops the low byte of a
  // 16-bit sample where the tool rounds (v / 257), half the levels one apart.
  const unusualPngs = [
    { name: 'rgb16.png', png: { width: 256, height: 256, depth: 16, colorType: 2,
      // every 16-bit value once in each channel
      sample: (x, y, c) => [(y << 8) | x, 65535 - ((y << 8) | x),
                            (((y << 8) | x) * 7919) & 0xffff][c] } },
    { name: 'rgba16-opaque.png', png: { width: 67, height: 45, depth: 16, colorType: 6,
      sample: (x, y, c) => (c === 3 ? 65535 : (x * 977 + y * 4099 + c * 21011) & 0xffff) } },
    { name: 'grey16-adam7-turned.png', png: { width: 61, height: 37, depth: 16, colorType: 0,
      interlace: true, exif: { orientation: 6 }, sample: (x, y) => (x * 1031 + y * 517) & 0xffff } },
    { name: 'palette4-adam7.png', png: { width: 50, height: 30, depth: 4, colorType: 3,
      interlace: true, sample: (x, y) => (x + 3 * y) % 16,
      palette: Array.from({ length: 16 }, (_, i) => [i * 16, 255 - i * 11, (i * 97) % 256]) } },
    { name: 'grey2.png', png: { width: 41, height: 23, depth: 2, colorType: 0,
      sample: (x, y) => (x ^ y) & 3 } },
  ];
  test('reads PNGs to the tool\'s bytes: 16 bits rounded, low-bit, interlaced, turned', async () => {
    for (const { name, png } of unusualPngs) {
      const file = path.join(out, name);
      fs.writeFileSync(file, pngOf(png));
      await openPhotograph(file);
      assertSame(await compareCanvas('before', referencePreview(file, {}, `${name}-unchanged`)),
                 `${name} as read`);
      const job = { sliders: ALL_SEVEN };
      await setJob(job);
      assertSame(await compareCanvas('after', referencePreview(file, job, `${name}-adjusted`)),
                 `${name} adjusted`);
      await setJob({});
    }
  });

  // Transparency, which a canvas cannot show exactly (it premultiplies): the page's reader under
  // Node against the tool's preview with no slider set, read back the same way.
  test('reads transparency and alpha as the tool does', async () => {
    const pngReader = require(path.join(root, 'web/png-reader.js'));
    const withTrns = (png, trns) => {
      const at = png.indexOf(Buffer.from('IDAT')) - 4;
      return Buffer.concat([png.subarray(0, at), pngChunk('tRNS', Buffer.from(trns)),
                            png.subarray(at)]);
    };
    const cases = {
      'grey16-trns': withTrns(pngOf({ width: 40, height: 30, depth: 16, colorType: 0,
                                      sample: (x, y) => (x * 1000 + y) & 0xffff }), [0x1f, 0x40]),
      'rgb8-trns': withTrns(pngOf({ width: 40, height: 30, depth: 8, colorType: 2,
                                    sample: (x, y, c) => (x * 7 + y * 3 + c) & 255 }),
                            [0, 10, 0, 11, 0, 12]),
      'rgb16-adam7-trns': withTrns(pngOf({ width: 40, height: 30, depth: 16, colorType: 2,
                                           interlace: true,
                                           sample: (x, y, c) => (x * 700 + y * 3 + c) & 0xffff }),
                                   [0x1b, 0x58, 0x1b, 0x59, 0x1b, 0x5a]),
      'palette2-trns': withTrns(pngOf({ width: 40, height: 30, depth: 2, colorType: 3,
                                        sample: (x, y) => (x + y) & 3,
                                        palette: [[1, 2, 3], [40, 50, 60], [200, 100, 0]] }),
                                [0, 128]),
      'grey-alpha16': pngOf({ width: 40, height: 30, depth: 16, colorType: 4,
                              sample: (x, y, c) => (c ? x * 1500 : y * 2100 + x) & 0xffff }),
      'rgba8-adam7-turned': pngOf({ width: 33, height: 17, depth: 8, colorType: 6, interlace: true,
                                    exif: { orientation: 8 },
                                    sample: (x, y, c) => (x * 5 + y * 11 + c * 60) & 255 }),
    };
    for (const [name, bytes] of Object.entries(cases)) {
      const file = path.join(out, `${name}.png`);
      fs.writeFileSync(file, bytes);
      const mine = await pngReader.readPng(new Uint8Array(bytes));
      const tools = await pngReader.readPng(new Uint8Array(fs.readFileSync(
        referencePreview(file, {}, name))));
      assert.deepEqual([mine.width, mine.height], [tools.width, tools.height], name);
      assert.ok(Buffer.from(mine.pixels).equals(Buffer.from(tools.pixels)), name);
      assert.ok(mine.pixels.some((v, i) => i % 4 === 3 && v < 255), `${name} has transparency`);
    }
  });

  // What the tool refuses to read, the page refuses in the tool's words, before decoding it.
  test('refuses a CMYK JPEG and a file neither PNG nor JPEG, as the tool does', async () => {
    await openPhotograph(photos.png);
    const cmyk = path.join(out, 'cmyk.jpg');
    execFileSync(photographer, ['--cmyk', cmyk, '320', '240']);
    const gif = path.join(out, 'picture.gif');
    fs.writeFileSync(gif, Buffer.from('R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=', 'base64'));
    await page.evaluate(() => {
      const decode = window.createImageBitmap;
      window.decodes = 0;
      window.createImageBitmap = (...args) => {
        ++window.decodes;
        return decode(...args);
      };
    });
    for (const file of [cmyk, gif]) {
      let refusal = null;
      try {
        execFileSync(tool, ['preview', '--in', file, '-o', path.join(out, 'refused.png')],
                     { stdio: 'pipe' });
      } catch (error) {
        refusal = error.stderr.toString('utf8').trim();
      }
      assert.ok(refusal, `the tool reads ${file}`);
      const said = refusal.replace(/^slidepack: /, '').replace(file, path.basename(file));
      await (await page.$('#photo')).uploadFile(file);
      await page.waitForFunction((n) => document.getElementById('message').textContent.includes(n),
                                 {}, path.basename(file));
      assert.equal((await message()).text, `${said}.`);
      assert.equal(await page.evaluate(() => window.decodes), 0, `${file} was decoded`);
      assert.equal(await page.evaluate(() => window.playground.photo.name), 'photograph.png');
    }
    await openPhotograph(photos.distinct);
    assert.equal((await message()).count, 0);
  });

  // Timing on 2-megapixel pictures: a drag (one preview awaited per step), then the release; a
  // jump (the value changes at once: 'input' and 'change' from the script); and real key presses.
  const scenarios = [
    { name: 'saturation', setup: {}, slider: 'saturation', values: [4, 8, 12, 16, 20, 24, 28, 32] },
    { name: 'white point', setup: {}, slider: 'whitePoint', values: [-4, -8, -12, -16, -20, -24, -28, -32] },
    { name: 'all seven set, dragging tone', setup: { sliders: ALL_SEVEN }, slider: 'tone',
      values: [12, 14, 16, 18, 20, 22, 24, 26] },
  ];
  const pictureNames = { png: 'the test photograph', distinct: 'every colour once',
                         large: 'a 12-megapixel photograph' };
  for (const picture of ['png', 'distinct', 'large']) {
    test(`times the previews on ${pictureNames[picture]}`, async () => {
      await openPhotograph(photos[picture]);
      const browserCores = await page.evaluate(() => navigator.hardwareConcurrency);
      const workers = await page.evaluate(() => window.playground.workers ?? 1);
      for (const scenario of scenarios) {
        await setJob(scenario.setup);
        const reduced = [];
        for (const value of scenario.values) {
          const { first } = await slide(scenario.slider, value, { release: false });
          reduced.push(await shownFor(first, 'reduced'));
        }
        // The release repeats the last value: only the full-size preview is left to make.
        const released = await slide(scenario.slider, scenario.values.at(-1));
        const full = await shownFor(released.last, 'full');
        const jump = await slide(scenario.slider, scenario.values[0] - 10);
        const jumpReduced = await shownFor(jump.first, 'reduced');
        const jumpFull = await shownFor(jump.last, 'full');
        const entry = {
          picture: path.basename(photos[picture]),
          scenario: scenario.name,
          browserCores,
          workers,
          // The first reduced size rests on a guess; later ones on what the first cost.
          reducedSizes: [...new Set(reduced.map((r) => `${r.width}x${r.height}`))].join(' '),
          reducedMedianMs: Math.round(median(reduced.map((r) => r.latencyMs))),
          reducedMaxMs: Math.round(Math.max(...reduced.map((r) => r.latencyMs))),
          fullAfterReleaseMs: Math.round(full.latencyMs),
          jumpReducedMs: Math.round(jumpReduced.latencyMs),
          jumpFullMs: Math.round(jumpFull.latencyMs),
          // Of which the workers' part (the adjustment and its copies) and the page's drawing.
          jumpFullComputeMs: Math.round(jumpFull.computeMs),
          jumpFullDrawMs: Math.round(jumpFull.drawMs),
          // Once when the full size came first (then both are the same preview).
          jumpColoursComputed: (jumpReduced.quality === 'full' ? 0 : jumpReduced.computed) +
                               jumpFull.computed,
        };
        // Real key presses (each a jump of one step, the browser's own 'input' and 'change').
        const presses = [];
        for (const key of ['ArrowRight', 'ArrowLeft', 'ArrowRight', 'ArrowLeft', 'ArrowRight']) {
          presses.push(await pressKey(scenario.slider, key));
        }
        entry.keyFullMedianMs = Math.round(median(presses.map((p) => p.full.latencyMs)));
        entry.keyFullMaxMs = Math.round(Math.max(...presses.map((p) => p.full.latencyMs)));
        entry.keyReducedFirst = presses.filter((p) => p.shown[0]?.quality !== 'full').length;
        timings.push(entry);
        console.log(`timing: ${JSON.stringify(entry)}`);
      }
    });
  }

  // ---- without cross-origin isolation, and a 24-megapixel photograph ---------------------------

  // The same page from a server that sends no isolation headers, in a browser of its own: the
  // page then works as in a browser without SharedArrayBuffer (band workers, a memory each). The
  // helpers above drive whichever page `page` is while `fn` runs.
  async function withoutIsolation(fn) {
    const errors = [];
    const requests = [];
    const { server: plainServer, address: plainAddress } = await startServer('/usr/bin/python3', [
      '-I', '-u', path.join(root, 'scripts/playground_server.py'), '--directory',
      site, '--port', '0', '--no-isolation']);
    const plainProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'slidepack-chromium-'));
    const mainPage = page;
    let plain;
    try {
      plain = await openPage(plainAddress, plainProfile, errors, requests);
      page = plain.page;
      await fn(plain.browser);
    } finally {
      page = mainPage;
      if (plain) await plain.browser.close();
      try { process.kill(-plainServer.pid); } catch { /* already gone */ }
      fs.rmSync(plainProfile, { recursive: true, force: true });
    }
    assert.deepEqual(requests.filter((url) => !url.startsWith(plainAddress)), [],
                     'requests beyond the local server');
    assert.deepEqual(errors, [], 'errors on the page without isolation');
  }

  test('without cross-origin isolation, band workers with memories of their own give the same ' +
       'pixels', async () => {
    await withoutIsolation(async () => {
      const state = await page.evaluate(() => ({
        isolated: window.crossOriginIsolated, sharedMemory: window.playground.sharedMemory,
        workers: window.playground.workers, cores: navigator.hardwareConcurrency,
      }));
      assert.equal(state.isolated, false, JSON.stringify(state));
      assert.equal(state.sharedMemory, false, JSON.stringify(state));
      assert.equal(state.workers, Math.min(8, state.cores));
      await openPhotograph(photos.png);
      for (const { name, job } of jobs) {
        await setJob(job);
        assertSame(await compareCanvas('after', referencePreview(photos.png, job, `plain-${name}`)),
                   `${name} without isolation`);
      }
      await setJob({ sliders: { saturation: 10 } });
      await pressKey('saturation', 'ArrowRight');
      assertSame(await compareCanvas('after', referencePreview(
        photos.png, { sliders: { saturation: 11 } }, 'plain-key')),
      'a key press without isolation');
    });
  });

  // 20 slider changes on a 24-megapixel photograph, through the browser's own input: ten key
  // presses on saturation, ten mouse clicks along tone's track (a press: 'input', a reduced
  // preview; a release: 'change', the full size). Then the renderer's memory, with the page
  // isolated (one shared memory) and without (a memory per worker). The figures are reported in
  // timings.json; the last preview is checked against the tool's, pixel for pixel.
  // SLIDEPACK_PLAYGROUND_SIZES (e.g. 4000x3000,6000x4000,8000x5000) measures other sizes in turn
  // (bench/playground_memory.sh).
  test('a 24-megapixel photograph: 20 changes by key and mouse, then the renderer\'s memory',
       async () => {
    const sizes = (process.env.SLIDEPACK_PLAYGROUND_SIZES || '6000x4000').split(',')
      .map((size) => size.split('x'));
    const twenty = async (mode, someBrowser, [width, height]) => {
      const large = path.join(out, `photograph-${width}x${height}.png`);
      if (!fs.existsSync(large)) execFileSync(photographer, [large, width, height]);
      await openPhotograph(large);
      await setJob({ sliders: { whitePoint: 10 } });
      const keys = [];
      for (let i = 0; i < 10; ++i) {
        keys.push(await pressKey('saturation', i % 2 ? 'ArrowDown' : 'ArrowUp'));
      }
      const clicks = [];
      const track = await page.$eval('input[type=range][data-slider="tone"]', (e) => {
        e.scrollIntoView({ block: 'center' });
        const r = e.getBoundingClientRect();
        return { left: r.left, width: r.width, y: r.top + r.height / 2 };
      });
      for (const at of [0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.15, 0.85, 0.35, 0.65]) {
        const before = await latestJob();
        await page.mouse.click(track.left + at * track.width, track.y);
        await page.waitForFunction((b) => window.playground.latestJob() > b, {}, before);
        // The release's job follows the press's in the same click.
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
        const last = await latestJob();
        clicks.push({ full: await shownFor(last, 'full') });
      }
      const memory = rendererMemory(someBrowser.process().pid);
      const metrics = await page.metrics();
      const sliders = await page.evaluate(() => ({ ...window.playground.job.sliders }));
      const entry = {
        picture: path.basename(large), mode,
        browserCores: await page.evaluate(() => navigator.hardwareConcurrency),
        workers: await page.evaluate(() => window.playground.workers),
        changes: keys.length + clicks.length,
        keyFullMedianMs: Math.round(median(keys.map((k) => k.full.latencyMs))),
        keyFullMaxMs: Math.round(Math.max(...keys.map((k) => k.full.latencyMs))),
        keyFullComputeMedianMs: Math.round(median(keys.map((k) => k.full.computeMs))),
        keyFullDrawMedianMs: Math.round(median(keys.map((k) => k.full.drawMs))),
        // The worker's scaling of the result to the display size, within the compute time.
        keyFullDownscaleMedianMs: Math.round(median(keys.map((k) => k.full.downscaleMs ?? 0))),
        mouseFullMedianMs: Math.round(median(clicks.map((c) => c.full.latencyMs))),
        mouseFullMaxMs: Math.round(Math.max(...clicks.map((c) => c.full.latencyMs))),
        rendererMB: memory[0]?.rssMB, rendererPeakMB: memory[0]?.peakMB,
        renderers: memory.length,
        jsHeapMB: Math.round(metrics.JSHeapTotalSize / 2 ** 20),
      };
      timings.push(entry);
      console.log(`timing: ${JSON.stringify(entry)}`);
      assertSame(await compareCanvas('after', referencePreview(large, { sliders },
                                                               `${width}x${height}-${mode}`)),
                 `${width} x ${height}, ${mode}`);
    };
    for (const size of sizes) await twenty('shared memory', browser, size);
    await withoutIsolation(async (plainBrowser) => {
      for (const size of sizes) await twenty('a memory per worker', plainBrowser, size);
    });
  });

  // ---- the page as people use it --------------------------------------------------------------

  const message = () => page.evaluate(() => {
    const visible = [...document.querySelectorAll('#notices .error, #notices [role=alert]')]
      .filter((e) => !e.hidden && e.getClientRects().length > 0);
    return { count: visible.length, text: visible.map((e) => e.textContent).join(' | ') };
  });

  test('shows an emptied or invalid number box as invalid, says so, and keeps the value in force',
       async () => {
    await openPhotograph(photos.png);
    await setJob({ sliders: { tone: 20 } });
    const before = await latestJob();
    const invalid = (selector) => page.$eval(selector, (e) => e.getAttribute('aria-invalid'));
    const tone = 'input[type=number][data-slider="tone"]';
    for (const value of ['', '1.5', '200', '-129']) {
      await type('tone', value);
      assert.equal(await latestJob(), before, `"${value}" must not be applied`);
      assert.equal(await invalid(tone), 'true', `"${value}" is marked invalid`);
      const shown = await message();
      assert.equal(shown.count, 1);
      assert.match(shown.text, /tone box .*whole number from -128 to 127.*keeps tone \+20/,
                   `"${value}": ${shown.text}`);
    }
    assert.equal(await page.evaluate(() => window.playground.job.sliders.tone), 20);
    // Emptied from the keyboard, as a person does it.
    await type('tone', 7);
    await page.click(tone, { clickCount: 3 });
    await page.keyboard.press('Backspace');
    assert.equal(await invalid(tone), 'true');
    assert.match((await message()).text, /tone box is empty.*keeps tone \+7/);
    // A whole number again: applied, and the message goes.
    const id = await type('tone', 20);
    assert.ok(id > before);
    assert.equal(await invalid(tone), null);
    assert.equal((await message()).count, 0);
    // The job's boxes too.
    await setField('device-type', 7);
    const jobBefore = await setField('device-type', '');
    assert.equal(await invalid('#device-type'), 'true');
    assert.match((await message()).text, /device type box is empty.*keeps device type 7/);
    assert.equal(await latestJob(), jobBefore);
    await setJob({});
    assert.equal(await invalid('#device-type'), null);
    assert.equal((await message()).count, 0);
  });

  test('shows one message at a time', async () => {
    const broken = [path.join(out, 'broken-one.png'), path.join(out, 'broken-two.jpg')];
    fs.writeFileSync(broken[0], 'not a photograph');
    fs.writeFileSync(broken[1], Buffer.from([0xff, 0xd8, 0xff, 0x00, 1, 2, 3]));
    await type('saturation', '');  // an invalid box's message first
    const input = await page.$('#photo');
    for (const file of broken) {
      await input.uploadFile(file);
      await page.waitForFunction((name) => document.getElementById('message').textContent
        .includes(name), {}, path.basename(file));
      const shown = await message();
      assert.equal(shown.count, 1, shown.text);
    }
    await setJob({});
    await openPhotograph(photos.jpeg);
    assert.equal((await message()).count, 0, 'a photograph that opens takes its message away');
  });

  test('does not redraw the photograph when only the device type changes', async () => {
    await openPhotograph(photos.png);
    const job = { deviceType: 0, sliders: { whitePoint: 12, saturation: 20 } };
    await setJob(job);
    const redraws = await page.evaluate(() => window.playground.redraws);
    assert.equal(typeof redraws, 'number');
    for (const deviceType of [7, 12, 3]) {
      const id = await setField('device-type', deviceType);
      const entry = await shownFor(id, 'full');
      await page.waitForFunction((j) => window.playground.answers?.id >= j, {}, id);
      assert.equal(entry.unchanged, true, JSON.stringify(entry));
      assert.equal(await page.evaluate(() => window.playground.redraws), redraws);
    }
    assertSame(await compareCanvas('after', referencePreview(photos.png, { ...job, deviceType: 3 },
                                                             'device-type')), 'device type 3');
    // A colour change still redraws.
    const id = await type('saturation', 21);
    await shownFor(id, 'full');
    assert.ok(await page.evaluate(() => window.playground.redraws) > redraws);
  });

  test('refuses a too-large image before decoding it, where the file says its size', async () => {
    await openPhotograph(photos.png);
    await page.evaluate(() => {
      const decode = window.createImageBitmap;
      const readPng = window.SlidepackPng.readPng;
      window.decodes = 0;
      window.createImageBitmap = (...args) => {
        ++window.decodes;
        return decode(...args);
      };
      window.SlidepackPng.readPng = (...args) => {
        ++window.decodes;
        return readPng(...args);
      };
    });
    const files = [['huge.png', pngClaiming(12000, 12000)],
                   ['huge.jpg', jpegClaiming(12000, 12000)],
                   ['huge-with-exif.jpg', jpegClaiming(16000, 9000, 60000)]];
    for (const [name, bytes] of files) {
      const file = path.join(out, name);
      fs.writeFileSync(file, bytes);
      await (await page.$('#photo')).uploadFile(file);
      await page.waitForFunction((n) => document.getElementById('message').textContent.includes(n),
                                 {}, name);
      assert.match((await message()).text, /144\.0 megapixels .*at most 40/);
      assert.equal(await page.evaluate(() => window.decodes), 0, `${name} was decoded`);
      assert.equal(await page.evaluate(() => window.playground.photo.name), 'photograph.png');
    }
    // Within the limit, the photograph opens as before.
    await openPhotograph(photos.distinct);
    assert.equal(await page.evaluate(() => window.decodes), 1);
    assert.equal((await message()).count, 0);
  });

  // Every control big enough to hit: 24 x 24 CSS pixels at least.
  async function smallTargets() {
    return page.evaluate(() => [...document.querySelectorAll(
      'button, input:not([type=file]), .button, #divider span')]
      .filter((e) => e.getClientRects().length > 0)
      .map((e) => {
        const r = e.getBoundingClientRect();
        return { what: e.id || e.dataset.slider || e.dataset.download || e.textContent.trim(),
                 type: e.type, width: r.width, height: r.height };
      })
      .filter((t) => t.width < 24 || t.height < 24));
  }

  async function axeViolations(what) {
    const axe = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
    if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axe);
    const violations = await page.evaluate(async () => (await window.axe.run(document))
      .violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target).join(', ')})`));
    assert.deepEqual(violations, [], `axe-core on ${what}`);
  }

  test('at 1280 x 800 the downloads are in view and the digest fits on two lines', async () => {
    await page.setViewport({ width: 1280, height: 800 });
    try {
      await openPhotograph(photos.png);
      await setJob({ deviceType: 7, sliders: { whitePoint: -28, tone: 12, saturation: 30 } });
      await page.evaluate(() => window.scrollTo(0, 0));
      const layout = await page.evaluate(() => {
        const downloads = [...document.querySelectorAll('[data-download]')]
          .map((b) => b.getBoundingClientRect().bottom);
        const digest = document.getElementById('sha256');
        const lines = digest.getClientRects().length;
        return { downloadsBottom: Math.max(...downloads), digestLines: lines,
                 digest: digest.textContent, height: innerHeight };
      });
      assert.ok(layout.downloadsBottom <= layout.height, JSON.stringify(layout));
      assert.match(layout.digest, /^[0-9a-f]{64}$/);
      assert.ok(layout.digestLines <= 2, JSON.stringify(layout));
      assert.deepEqual(await smallTargets(), []);
      await axeViolations('the page at 1280 x 800');
      await page.screenshot({ path: path.join(out, 'playground-1280x800.png') });
      // With a warning, an invalid box and its message on the page.
      await setJob({ sliders: { tone: 60, saturation: 20 } });
      await type('black', '');
      await axeViolations('the page with warnings and an invalid box');
      await page.screenshot({ path: path.join(out, 'playground-1280x800-warnings.png') });
      await setJob({});
    } finally {
      await page.setViewport({ width: 1400, height: 900 });
    }
  });

  test('at 390 x 844 the warning is in view where the slider is', async () => {
    await page.setViewport({ width: 390, height: 844 });
    try {
      await openPhotograph(photos.png);
      await setJob({});
      assert.deepEqual(await smallTargets(), []);
      await axeViolations('the page at 390 x 844');
      for (const slider of ['whitePoint', 'tone', 'yellow']) {
        await page.$eval(`input[type=number][data-slider="${slider}"]`,
                         (e) => e.scrollIntoView({ block: 'center' }));
        const id = await type(slider, 60);
        await page.waitForFunction((j) => window.playground.answers?.id >= j, {}, id);
        const where = await page.evaluate(() => {
          const r = document.querySelector('#warnings .warning').getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, height: innerHeight };
        });
        assert.ok(where.top >= 0 && where.bottom <= where.height,
                  `${slider} in view: warning at ${JSON.stringify(where)}`);
        await setJob({});
      }
      await page.$eval('input[type=number][data-slider="tone"]',
                       (e) => e.scrollIntoView({ block: 'center' }));
      await type('tone', 60);
      await page.waitForSelector('#warnings .warning');
      await axeViolations('the page at 390 x 844 with a warning');
      await page.screenshot({ path: path.join(out, 'playground-390x844.png') });
      await page.screenshot({ path: path.join(out, 'playground-390-whole-page.png'),
                              fullPage: true });
      await setJob({});
    } finally {
      await page.setViewport({ width: 1400, height: 900 });
    }
  });

  test('leaves a screenshot, with no error on the page and no request beyond the local server',
       async () => {
    const job = { deviceType: 7, sliders: { whitePoint: -30, tone: 12, saturation: 30 } };
    await openPhotograph(photos.png);
    await setJob(job);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(out, 'playground.png') });
    if (process.env.SLIDEPACK_README_SCREENSHOT) {
      // The sliders that the playground page's caption names, so that the picture shows what it says.
      const caption = fs.readFileSync(path.join(root, 'docs', 'playground.md'), 'utf8')
        .match(/!\[The playground: a photograph before and after ([^\]]*)\]\(pictures\/playground\.png\)/);
      assert.ok(caption, 'docs/playground.md\'s caption of docs/pictures/playground.png');
      const sliders = {};
      for (const part of caption[1].split(', ')) {
        const [, words, value] = part.match(/^([a-z ]+) ([-+]\d+)$/);
        sliders[words.replace(/ (\w)/g, (_, c) => c.toUpperCase())] = Number(value);
      }
      assert.deepEqual(Object.keys(sliders).filter((name) => !(name in OPTIONS)), []);
      await page.setViewport({ width: 1200, height: 720 });
      await setJob({ sliders });
      for (const [name, value] of Object.entries(sliders)) {
        assert.equal(await page.$eval(`input[type=number][data-slider="${name}"]`, (e) => e.value),
                     String(value));
      }
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.resolve(process.env.SLIDEPACK_README_SCREENSHOT) });
    }
    assert.deepEqual(foreign, [], 'requests beyond the local server');
    assert.deepEqual(pageErrors, [], 'errors on the page');
  });
});
