// SPDX-License-Identifier: MIT
// A worker's working room in the engine's memory: the job record's descriptor and one pixel
// buffer, grown when a larger photograph needs more (a WebAssembly memory never shrinks, so a
// smaller one reuses it). preview-worker.js and band-worker.js both take theirs from here.
'use strict';

self.EngineBuffers = class EngineBuffers {
  constructor(engine, descriptorBytes) {
    this.engine = engine;
    this.descriptorBytes = descriptorBytes;
    this.descriptor = 0;
    this.pixels = 0;
    this.capacity = 0;
  }

  // Room for `bytes` of pixels, and the record copied into the descriptor; throws without memory.
  take(record, bytes) {
    const { engine } = this;
    if (!this.descriptor) this.descriptor = engine._malloc(this.descriptorBytes);
    if (!this.descriptor) throw new Error('not enough memory for the job record');
    if (bytes > this.capacity) {
      this.release();
      this.pixels = engine._malloc(bytes);
      if (!this.pixels) throw new Error('not enough memory for this photograph');
      this.capacity = bytes;
    }
    engine.HEAPU8.set(record, this.descriptor);
    return this;
  }

  // Gives the pixels back, so that a new photograph can take their place.
  release() {
    if (this.pixels) this.engine._free(this.pixels);
    this.pixels = 0;
    this.capacity = 0;
  }
};
