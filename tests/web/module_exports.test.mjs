// SPDX-License-Identifier: MIT
// The module built for WebAssembly, used as a driver uses it: through the exports of slidepack.js,
// under Node. And the playground's engine against the packets that module fills.
// Needs SLIDEPACK_SITE_DIR (the wasm build's web/site) and SLIDEPACK_GOLDEN_DIR.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { describe, test } from 'node:test';

const require = createRequire(import.meta.url);
const site = process.env.SLIDEPACK_SITE_DIR && path.resolve(process.env.SLIDEPACK_SITE_DIR);
const goldenDir = process.env.SLIDEPACK_GOLDEN_DIR;
assert.ok(site && goldenDir, 'SLIDEPACK_SITE_DIR and SLIDEPACK_GOLDEN_DIR must be set');

const driver = require(path.join(site, 'slidepack-driver.js'));
const slidepack = await require(path.join(site, 'slidepack.js'))();
const engine = await require(path.join(site, 'slidepack_playground.js'))();

// A null-terminated text the engine handed out.
const engineText = (pointer) => {
  let end = pointer;
  while (engine.HEAPU8[end] !== 0) ++end;
  return Buffer.from(engine.HEAPU8.slice(pointer, end)).toString('utf8');
};
// The sliders as the engine describes them: the record's layout the page uses too.
const sliders = JSON.parse(engineText(engine._SlidersJson()));
const fields = JSON.parse(engineText(engine._RecordFieldsJson()));
const encodeJob = (job) => driver.encodeJob(job, sliders, fields);

const TWELVE = [
  'AllocatePackager', 'DeallocatePackager', 'DllMain', 'ResMgrDownloadMediaSignatures',
  'ResMgrDownloadResources', 'ResMgrDownloadSliders', 'ResMgrGetMediaSignaturesPacket',
  'ResMgrGetMediaSignaturesPacketSize', 'ResMgrGetResourcePacket', 'ResMgrGetResourcePacketSize',
  'ResMgrGetSliderPacket', 'ResMgrGetSliderPacketSize',
];

// The tool's job options, as the golden files name them.
const OPTIONS = {
  '--device': (job, v) => { job.deviceType = v; },
  '--range-mode': (job, v) => { job.rangeMode = v; },
  '--white-point': (job, v) => { job.sliders.whitePoint = v; },
  '--tone': (job, v) => { job.sliders.tone = v; },
  '--saturation': (job, v) => { job.sliders.saturation = v; },
  '--black': (job, v) => { job.sliders.black = v; },
  '--cyan': (job, v) => { job.sliders.cyan = v; },
  '--magenta': (job, v) => { job.sliders.magenta = v; },
  '--yellow': (job, v) => { job.sliders.yellow = v; },
};

function jobFromArgs(args) {
  const job = { sliders: {} };
  const words = args.trim().split(/\s+/);
  for (let i = 0; i < words.length; i += 2) {
    const set = OPTIONS[words[i]];
    assert.ok(set, `golden option ${words[i]} unknown here`);
    set(job, Number(words[i + 1]));
  }
  return job;
}

describe('slidepack.wasm', () => {
  test('exports the twelve driver entry points, malloc and free, and nothing else', () => {
    const runtime = ['___wasm_call_ctors'];  // emscripten's start-up, called by slidepack.js
    const exported = Object.keys(slidepack)
      .filter((k) => k.startsWith('_') && typeof slidepack[k] === 'function')
      .filter((k) => !runtime.includes(k));
    assert.deepEqual(exported.sort(), [...TWELVE, 'malloc', 'free'].map((n) => `_${n}`).sort());
    // The .wasm file itself: those functions plus the start-up, its memory and its table.
    const wasm = new WebAssembly.Module(fs.readFileSync(path.join(site, 'slidepack.wasm')));
    const kinds = WebAssembly.Module.exports(wasm).map((e) => e.kind);
    assert.equal(kinds.filter((k) => k === 'function').length, TWELVE.length + 2 + runtime.length);
    assert.deepEqual(kinds.filter((k) => k !== 'function').sort(), ['memory', 'table']);
  });

  test('answers the protocol with 32-bit arguments and results, as on every platform', () => {
    const m = slidepack;
    const job = m._malloc(36);
    const record = (fields) => { m.HEAPU8.set(encodeJob(fields), job); };
    const view = () => driver.decodeJob(m.HEAPU8.slice(job, job + 36), sliders, fields);

    record({ size: 35, rangeMode: 9, auxIndex: 40 });
    assert.equal(m._AllocatePackager(job), 0);
    assert.deepEqual([view().rangeMode, view().auxIndex], [9, 40]);

    const corrections = [[4, 4], [5, 0], [-1, -1]];
    for (const [given, kept] of corrections) {
      record({ rangeMode: given, auxIndex: given + 28 });
      const packager = m._AllocatePackager(job);
      assert.notEqual(packager, 0);
      assert.deepEqual([view().rangeMode, view().auxIndex], [kept, given + 28 >= 32 ? 0 : given + 28]);
      m._DeallocatePackager(packager);
    }
    m._DeallocatePackager(0);
    assert.equal(m._DllMain(0, 1, 0), 1);

    // Resources with no packager, media signatures: fixed answers.
    assert.deepEqual([m._ResMgrDownloadResources(job, 0), m._ResMgrGetResourcePacketSize(0),
                      m._ResMgrGetResourcePacket(0, 0, 0)], [0, 0, -1]);
    const buffer = m._malloc(20000);
    m.HEAPU8.fill(0xee, buffer, buffer + 20000);
    assert.deepEqual([m._ResMgrDownloadMediaSignatures(0x7fffffff),
                      m._ResMgrGetMediaSignaturesPacketSize(),
                      m._ResMgrGetMediaSignaturesPacket(0, buffer, 0),
                      m._ResMgrGetMediaSignaturesPacket(0, buffer, 8)], [0, 1, -1, 0]);
    assert.deepEqual([...m.HEAPU8.slice(buffer, buffer + 2)], [0, 0xee]);

    // Slider sizes by device type; a buffer one byte short is refused and left untouched; a huge
    // size (an unsigned 32-bit value) is accepted as large enough.
    for (const [deviceType, size] of [[7, 19652], [15, 19652], [8, 4964], [-1, 4964]]) {
      record({ deviceType, sliders: { tone: 10 } });
      assert.equal(m._ResMgrDownloadSliders(job), 1);
      assert.equal(m._ResMgrGetSliderPacketSize(job) >>> 0, size);
      m.HEAPU8.fill(0xee, buffer, buffer + 20000);
      assert.equal(m._ResMgrGetSliderPacket(job, buffer, size - 1), -1);
      assert.ok(m.HEAPU8.slice(buffer, buffer + 20000).every((b) => b === 0xee));
      assert.equal(m._ResMgrGetSliderPacket(job, buffer, 0xffffffff), 0);
      assert.equal(m.HEAPU8[buffer + size], 0xee);
    }
    record({});
    assert.equal(m._ResMgrDownloadSliders(job), 0);
    m._free(buffer);
    m._free(job);
  });

  for (const file of fs.readdirSync(goldenDir).filter((f) => f.endsWith('.txt')).sort()) {
    test(`fills the golden packet ${file}`, () => {
      const lines = fs.readFileSync(path.join(goldenDir, file), 'utf8').split('\n');
      const args = lines[0].replace(/^# args: /, '');
      const expected = lines.filter((l) => l && !l.startsWith('#'))
        .map((l) => l.trim().split(/\s+/).slice(-3).map(Number));
      const { answers, packet } = driver.play(slidepack, encodeJob(jobFromArgs(args)));
      assert.equal(answers.ResMgrGetSliderPacket, 0);
      assert.equal(packet.length, expected.length * 4, `${args}: packet size`);
      expected.forEach((rgb, node) => {
        const got = [...packet.slice(4 * node, 4 * node + 4)];
        assert.deepEqual(got, [0, ...rgb], `${args}: node ${node}`);
      });
    });
  }
});

describe('the playground engine', () => {
  // The grid lattice's colours, in packet order, as RGBA pixels.
  const lattice = new Uint8Array(4913 * 4);
  for (let node = 0; node < 4913; ++node) {
    const coordinate = (v) => (255 * v) >> 4;
    lattice.set([coordinate(Math.floor(node / 289)), coordinate(Math.floor(node / 17) % 17),
                 coordinate(node % 17), 255], 4 * node);
  }

  function adjust(job, pixels) {
    const e = engine;
    const descriptor = e._malloc(36);
    e.HEAPU8.set(encodeJob(job), descriptor);
    const buffer = e._malloc(pixels.length);
    e.HEAPU8.set(pixels, buffer);
    const computed = e._AdjustImage(descriptor, buffer, pixels.length / 4);
    const out = e.HEAPU8.slice(buffer, buffer + pixels.length);
    e._free(buffer);
    e._free(descriptor);
    return { computed, out };
  }

  const jobs = [
    { deviceType: 7, sliders: { whitePoint: 30, tone: 20, saturation: 30, black: -15, cyan: 10,
                                magenta: -10, yellow: 5 } },
    { deviceType: 7, rangeMode: 1, sliders: { tone: 50, saturation: -40, whitePoint: -62 } },
    { deviceType: 7, rangeMode: 1, sliders: { tone: 60, cyan: 10 } },  // rejected: range map only
    { deviceType: 7, sliders: { whitePoint: 100, magenta: -50 } },
  ];

  test('gives every lattice colour exactly the node the module fills, memo or not', () => {
    for (const job of [...jobs, jobs[0]]) {
      const { packet } = driver.play(slidepack, encodeJob(job));
      const first = adjust(job, lattice);
      const again = adjust(job, lattice);
      assert.ok(first.computed > 0, 'a new setting computes its colours afresh');
      assert.equal(again.computed, 0, 'the same setting again takes every colour from the memo');
      for (const { out } of [first, again]) {
        for (let node = 0; node < 4913; ++node) {
          const want = [...packet.slice(4 * node + 1, 4 * node + 4), 255];
          assert.deepEqual([...out.slice(4 * node, 4 * node + 4)], want,
                           `${JSON.stringify(job)}: node ${node}`);
        }
      }
    }
  });

  // The build without shared memory runs the bands one after another; from one buffer into another.
  test('in bands, gives every lattice colour the node the module fills, the source untouched',
       () => {
    const e = engine;
    for (const job of jobs) {
      const { packet } = driver.play(slidepack, encodeJob(job));
      const descriptor = e._malloc(36);
      e.HEAPU8.set(encodeJob({ ...job, sliders: { ...job.sliders, yellow: 1 } }),
                   descriptor);
      e._AdjustImage(descriptor, descriptor + 36, 0);  // another setting first: nothing known
      e.HEAPU8.set(encodeJob(job), descriptor);
      const from = e._malloc(lattice.length);
      const to = e._malloc(lattice.length);
      e.HEAPU8.set(lattice, from);
      assert.ok(e._AdjustImageInBands(descriptor, from, to, lattice.length / 4, 3) > 0);
      const out = e.HEAPU8.slice(to, to + lattice.length);
      assert.deepEqual(e.HEAPU8.slice(from, from + lattice.length), lattice);
      for (let node = 0; node < 4913; ++node) {
        assert.deepEqual([...out.slice(4 * node, 4 * node + 4)],
                         [...packet.slice(4 * node + 1, 4 * node + 4), 255],
                         `${JSON.stringify(job)}: node ${node}`);
      }
      for (const p of [from, to, descriptor]) e._free(p);
    }
  });

  test('keeps alpha and names the sliders the module rejects', () => {
    const pixel = new Uint8Array([200, 100, 50, 7]);
    assert.equal(adjust(jobs[0], pixel).out[3], 7);
    const e = engine;
    const descriptor = e._malloc(36);
    const ask = (job) => {
      e.HEAPU8.set(encodeJob(job), descriptor);
      return [e._RejectedSliders(descriptor), e._WhitePointInEffect(descriptor)];
    };
    assert.deepEqual(ask({ sliders: { tone: 51, yellow: -51, saturation: 50, whitePoint: 127 } }),
                     [(1 << 1) | (1 << 6), 62]);
    assert.deepEqual(ask({ sliders: { black: -128, whitePoint: -63 } }), [1 << 3, -62]);
    assert.deepEqual(ask({ sliders: { whitePoint: 61 } }), [0, 61]);
    e._free(descriptor);
  });

  test('describes the sliders, and gives the tool\'s warnings and packet forms', () => {
    assert.deepEqual(sliders.map((s) => [s.name, s.offset, s.lowest, s.highest]), [
      ['whitePoint', 24, -50, 50], ['tone', 25, -50, 50], ['saturation', 26, -50, 50],
      ['black', 27, -50, 50], ['cyan', 28, -50, 50], ['magenta', 29, -50, 50],
      ['yellow', 30, -50, 50],
    ]);
    const e = engine;
    const descriptor = e._malloc(36);
    e.HEAPU8.set(encodeJob({ rangeMode: 1, sliders: { tone: 60, whitePoint: 100 } }), descriptor);
    const warnings = JSON.parse(engineText(e._SliderWarningsJson(descriptor)));
    e._free(descriptor);
    assert.deepEqual(warnings.map((w) => [w.field, w.value, w.effect]),
                     [['whitePointSlider', 100, 'clamped'], ['toneSlider', 60, 'rejected']]);
    assert.equal(warnings[1].message, 'tone slider +60 (--tone) is outside -50..+50: the module ' +
                 'rejects it and then leaves every colour as it is apart from the 32..255 range ' +
                 'mapping, so no slider takes effect');
    assert.equal(engineText(e._PacketForm(19652)), 'grid');
    assert.equal(engineText(e._PacketForm(4964)), 'interleaved');
    // A slider the table does not name would be a 0 in the record without a word: refused.
    assert.throws(() => encodeJob({ sliders: { tint: 5 } }), /no slider 'tint'/);
    assert.throws(() => driver.encodeJob({ sliders: { tone: 5 } }), /no slider 'tone'/);
    // So is a field: the record's whole numbers are the engine's table too, written and read
    // back at the bytes the module reads.
    assert.throws(() => encodeJob({ deviceTyp: 7 }), /no field 'deviceTyp'/);
    assert.throws(() => driver.encodeJob({ deviceType: 7 }, sliders), /no field 'deviceType'/);
    const job = { size: 36, deviceType: -7, auxIndex: 40, categoryCode: 2 ** 31 - 1,
                  levelCode: -(2 ** 31), rangeMode: 1, sliders: { tone: -3, yellow: 9 } };
    const record = encodeJob(job);
    const view = new DataView(record.buffer);
    assert.deepEqual([4, 8, 12, 16, 20].map((at) => view.getInt32(at, true)),
                     [-7, 40, 2 ** 31 - 1, -(2 ** 31), 1]);
    const back = driver.decodeJob(record, sliders, fields);
    assert.deepEqual({ ...back, sliders: {} }, { ...job, sliders: {} });
    assert.deepEqual([back.sliders.tone, back.sliders.yellow, back.sliders.cyan], [-3, 9, 0]);
  });
});
