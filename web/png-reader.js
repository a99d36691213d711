// SPDX-License-Identifier: MIT
// PNG files read here rather than by the browser, into the bytes `slidepack preview --in` reads
// through libpng: any bit depth, grey, palette, RGB, with or without alpha; 16-bit samples rounded
// to 8 bits (v / 257, where browsers drop the low byte); grey becomes RGB; alpha and tRNS
// transparency become the fourth channel; Adam7 interlacing undone; turned upright as an eXIf
// chunk before the pixels says. No gamma or colour profile is applied, as the tool applies none.
// The pixels come straight from the file, never through a canvas (which would premultiply alpha).
'use strict';

((root) => {
  const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  const SAMPLES = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };  // per colour type
  const DEPTHS = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] };
  // Adam7: the first column and row of each pass, and its steps.
  const PASSES = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4],
                  [1, 0, 2, 2], [0, 1, 1, 2]];

  class PngError extends Error {}
  const fail = (why) => { throw new PngError(`not a readable PNG: ${why}`); };

  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();
  function crc32(bytes, start, end) {
    let crc = 0xffffffff;
    for (let i = start; i < end; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  function looksLikePng(bytes) {
    return bytes.length >= 8 && SIGNATURE.every((b, i) => bytes[i] === b);
  }

  // The chunks as libpng takes them: a critical chunk with a wrong CRC is an error, an ancillary
  // one is dropped.
  function readChunks(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const chunks = { header: null, palette: null, transparency: null, exif: null, data: [] };
    let at = 8;
    let ended = false;
    while (!ended) {
      if (at + 12 > bytes.length) fail('the file ends early (truncated)');
      const length = view.getUint32(at);
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      if (length > 0x7fffffff || at + 12 + length > bytes.length) {
        fail('the file ends early (truncated)');
      }
      const body = bytes.subarray(at + 8, at + 8 + length);
      const critical = (bytes[at + 4] & 0x20) === 0;
      const intact = crc32(bytes, at + 4, at + 8 + length) === view.getUint32(at + 8 + length);
      if (!intact && critical) fail(`${type}: CRC error`);
      if (critical && !['IHDR', 'PLTE', 'IDAT', 'IEND'].includes(type)) {
        fail(`${type}: unknown critical chunk`);
      }
      if (!chunks.header && type !== 'IHDR') fail('IHDR: missing');
      if (intact) {
        if (type === 'IHDR') chunks.header = body;
        else if (type === 'PLTE') chunks.palette = body;
        else if (type === 'tRNS') chunks.transparency = body;
        else if (type === 'eXIf' && !chunks.data.length) chunks.exif = body;
        else if (type === 'IDAT') chunks.data.push(body);
        else if (type === 'IEND') ended = true;
      }
      at += 12 + length;
    }
    return chunks;
  }

  // zlib's stream through the browser's own inflate (which checks the Adler-32), into exactly the
  // bytes the rows need; data beyond them is ignored, as libpng ignores it.
  async function inflate(parts, size) {
    const out = new Uint8Array(size);
    let filled = 0;
    const reader = new Blob(parts).stream().pipeThrough(new DecompressionStream('deflate'))
      .getReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        const take = Math.min(value.length, size - filled);
        out.set(value.subarray(0, take), filled);
        filled += take;
      }
    } catch (error) {
      if (filled < size) fail(`IDAT: ${error.message || 'corrupt compressed data'}`);
    }
    if (filled < size) fail('Not enough image data');
    return out;
  }

  // Undoes the row filters of one (sub-)image in place. The first row has a row of zeros above
  // it, and the first pixel of a row zeros to its left.
  function unfilter(data, at, rows, rowBytes, bpp) {
    const zeros = new Uint8Array(rowBytes);
    let up = zeros;
    let upAt = 0;
    for (let y = 0; y < rows; ++y, at += rowBytes + 1) {
      const filter = data[at];
      const row = at + 1;
      const end = row + rowBytes;
      if (filter === 1) {
        for (let i = row + bpp; i < end; ++i) data[i] = (data[i] + data[i - bpp]) & 255;
      } else if (filter === 2) {
        for (let i = 0; i < rowBytes; ++i) data[row + i] = (data[row + i] + up[upAt + i]) & 255;
      } else if (filter === 3) {
        for (let i = 0; i < bpp; ++i) data[row + i] = (data[row + i] + (up[upAt + i] >> 1)) & 255;
        for (let i = bpp; i < rowBytes; ++i) {
          data[row + i] = (data[row + i] + ((data[row + i - bpp] + up[upAt + i]) >> 1)) & 255;
        }
      } else if (filter === 4) {
        for (let i = 0; i < bpp; ++i) data[row + i] = (data[row + i] + up[upAt + i]) & 255;
        for (let i = bpp; i < rowBytes; ++i) {
          const a = data[row + i - bpp];
          const b = up[upAt + i];
          const c = up[upAt + i - bpp];
          const pa = Math.abs(b - c);  // |p - a| with p = a + b - c
          const pb = Math.abs(a - c);
          const pc = Math.abs(a + b - 2 * c);
          data[row + i] = (data[row + i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 255;
        }
      } else if (filter !== 0) {
        fail('bad adaptive filter value');
      }
      up = data;
      upAt = row;
    }
  }

  // libpng's png_set_scale_16: round(v / 257), exactly.
  const scale16 = (v) => (v * 255 + 32895) >>> 16;

  // The orientation in an eXIf chunk's TIFF data (IFD0's Orientation, a SHORT of 1..8), else 1.
  function exifOrientation(tiff) {
    if (!tiff || tiff.length < 8) return 1;
    const view = new DataView(tiff.buffer, tiff.byteOffset, tiff.byteLength);
    const order = String.fromCharCode(tiff[0], tiff[1]);
    if (order !== 'II' && order !== 'MM') return 1;
    const little = order === 'II';
    if (view.getUint16(2, little) !== 42) return 1;
    const ifd = view.getUint32(4, little);
    if (ifd + 2 > tiff.length) return 1;
    const count = view.getUint16(ifd, little);
    for (let i = 0; i < count; ++i) {
      const entry = ifd + 2 + 12 * i;
      if (entry + 12 > tiff.length) return 1;
      if (view.getUint16(entry, little) !== 0x0112) continue;
      const short = view.getUint16(entry + 2, little) === 3;
      if (!short || view.getUint32(entry + 4, little) < 1) return 1;
      const value = view.getUint16(entry + 8, little);
      return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
  }

  // The picture upright: each pixel (x, y) from the stored (column, row), as the tool turns it.
  function turn(pixels, width, height, orientation) {
    if (orientation < 2) return { width, height, pixels };
    const swaps = orientation >= 5;
    const w = swaps ? height : width;
    const h = swaps ? width : height;
    const from = new Uint32Array(pixels.buffer);
    const to = new Uint32Array(w * h);
    for (let y = 0, i = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x, ++i) {
        let column = x;
        let row = y;
        switch (orientation) {
          case 2: column = width - 1 - x; break;
          case 3: column = width - 1 - x; row = height - 1 - y; break;
          case 4: row = height - 1 - y; break;
          case 5: column = y; row = x; break;
          case 6: column = y; row = height - 1 - x; break;
          case 7: column = width - 1 - y; row = height - 1 - x; break;
          default: column = width - 1 - y; row = x; break;  // 8
        }
        to[i] = from[row * width + column];
      }
    }
    return { width: w, height: h, pixels: new Uint8Array(to.buffer) };
  }

  // The width and height the header claims, without reading further (null: not a PNG header).
  function claimedSize(bytes) {
    if (bytes.length < 24 || !looksLikePng(bytes)) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (view.getUint32(12) !== 0x49484452) return null;
    return { width: view.getUint32(16), height: view.getUint32(20) };
  }

  // The whole file into { width, height, pixels: RGBA bytes }; a PngError says why not.
  async function readPng(bytes) {
    if (!looksLikePng(bytes)) fail('not a PNG file');
    const chunks = readChunks(bytes);
    const header = chunks.header;
    if (header.length !== 13) fail('IHDR: invalid');
    const hv = new DataView(header.buffer, header.byteOffset, 13);
    const width = hv.getUint32(0);
    const height = hv.getUint32(4);
    const [depth, colorType, compression, filterMethod, interlace] = header.subarray(8, 13);
    if (!width || !height || width > 0x7fffffff || height > 0x7fffffff) fail('IHDR: invalid size');
    if (!DEPTHS[colorType]?.includes(depth) || compression || filterMethod || interlace > 1) {
      fail('IHDR: invalid');
    }
    const samples = SAMPLES[colorType];
    const bits = samples * depth;
    const bpp = Math.max(1, bits >> 3);
    const passes = interlace ? PASSES : [[0, 0, 1, 1]];
    const layout = [];
    let size = 0;
    for (const [x0, y0, dx, dy] of passes) {
      const w = width > x0 ? Math.ceil((width - x0) / dx) : 0;
      const h = height > y0 ? Math.ceil((height - y0) / dy) : 0;
      if (!w || !h) continue;
      const rowBytes = Math.ceil((w * bits) / 8);
      layout.push({ x0, y0, dx, dy, w, h, rowBytes, at: size });
      size += (rowBytes + 1) * h;
    }
    if (colorType === 3 && !chunks.palette) fail('Missing PLTE before IDAT');
    if (!chunks.data.length) fail('Missing IDAT');
    const data = await inflate(chunks.data, size);

    // Palette and transparency in 8-bit RGBA; a grey or RGB tRNS colour at the file's own depth.
    let palette = null;
    if (colorType === 3) {
      const entries = Math.floor(chunks.palette.length / 3);
      palette = new Uint8Array(256 * 4);
      for (let i = 0; i < 256; ++i) {
        if (i < entries) palette.set(chunks.palette.subarray(3 * i, 3 * i + 3), 4 * i);
        palette[4 * i + 3] = 255;
      }
      if (chunks.transparency) {
        for (let i = 0; i < Math.min(entries, chunks.transparency.length); ++i) {
          palette[4 * i + 3] = chunks.transparency[i];
        }
      }
    }
    // The tRNS colour of grey or RGB as its 16-bit samples: one beyond the depth matches nothing.
    let key = null;
    const t = chunks.transparency;
    if (t && colorType === 0 && t.length >= 2) key = [(t[0] << 8) | t[1]];
    if (t && colorType === 2 && t.length >= 6) key = [0, 2, 4].map((i) => (t[i] << 8) | t[i + 1]);
    const mask = depth === 16 ? 0xffff : (1 << depth) - 1;

    const pixels = new Uint8Array(width * height * 4);
    const grey = depth < 8 ? 255 / mask : 1;  // 1, 2, 4 bits stretched to 0..255
    const sample = (row, index) => {
      if (depth === 8) return data[row + index];
      if (depth === 16) return (data[row + 2 * index] << 8) | data[row + 2 * index + 1];
      const bit = index * depth;
      return (data[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & mask;
    };
    const eight = (v) => (depth === 16 ? scale16(v) : depth < 8 ? v * grey : v);
    for (const pass of layout) {
      unfilter(data, pass.at, pass.h, pass.rowBytes, bpp);
      if (depth === 8 && (colorType === 6 || (colorType === 2 && !key)) && !interlace) {
        // Most photographs: the bytes as they stand, at speed.
        for (let y = 0, out = 0; y < height; ++y) {
          let from = pass.at + y * (pass.rowBytes + 1) + 1;
          if (colorType === 6) {
            pixels.set(data.subarray(from, from + 4 * width), out);
            out += 4 * width;
            continue;
          }
          for (let x = 0; x < width; ++x, from += 3, out += 4) {
            pixels[out] = data[from];
            pixels[out + 1] = data[from + 1];
            pixels[out + 2] = data[from + 2];
            pixels[out + 3] = 255;
          }
        }
        continue;
      }
      for (let py = 0; py < pass.h; ++py) {
        const row = pass.at + py * (pass.rowBytes + 1) + 1;
        let out = 4 * ((pass.y0 + py * pass.dy) * width + pass.x0);
        const step = 4 * pass.dx;
        for (let px = 0; px < pass.w; ++px, out += step) {
          if (colorType === 3) {
            const index = sample(row, px);
            pixels.set(palette.subarray(4 * index, 4 * index + 4), out);
          } else if (colorType === 0 || colorType === 4) {
            const v = sample(row, px * samples);
            pixels[out] = pixels[out + 1] = pixels[out + 2] = eight(v);
            pixels[out + 3] = colorType === 4 ? eight(sample(row, px * 2 + 1))
              : key && v === key[0] ? 0 : 255;
          } else {
            const r = sample(row, px * samples);
            const g = sample(row, px * samples + 1);
            const b = sample(row, px * samples + 2);
            pixels[out] = eight(r);
            pixels[out + 1] = eight(g);
            pixels[out + 2] = eight(b);
            pixels[out + 3] = colorType === 6 ? eight(sample(row, px * 4 + 3))
              : key && r === key[0] && g === key[1] && b === key[2] ? 0 : 255;
          }
        }
      }
    }
    return turn(pixels, width, height, exifOrientation(chunks.exif));
  }

  // crc32 also serves the preview worker's PNG writer.
  const api = { looksLikePng, claimedSize, readPng, PngError, crc32 };
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.SlidepackPng = api;
  }
})(typeof self !== 'undefined' ? self : this);
