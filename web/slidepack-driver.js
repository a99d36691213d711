// SPDX-License-Identifier: MIT
// Plays the printer driver against slidepack.js, the module built for WebAssembly: the 36-byte job
// record, then every download, size and fill question in the order a driver asks them, as
// `slidepack play` does natively. A classic script, so that a worker can importScripts() it and
// Node can require() it.
(function (root) {
  'use strict';

  const RECORD_SIZE = 36;

  // A job: { size, deviceType, auxIndex, categoryCode, levelCode, rangeMode, sliders: {...} };
  // anything left out is 0 (size 36). `sliders` and `fields` are the engine's tables of the
  // record (SlidersJson, RecordFieldsJson: each entry's name and its byte in the record); a
  // slider or field they do not name is an error, not a 0.
  function encodeJob(job, sliders = [], fields = []) {
    const record = new Uint8Array(RECORD_SIZE);
    const view = new DataView(record.buffer);
    view.setUint32(0, job.size ?? RECORD_SIZE, true);
    for (const key of Object.keys(job)) {
      if (key !== 'size' && key !== 'sliders' && !fields.some(({ field }) => field === key)) {
        throw new Error(`no field '${key}' in the record`);
      }
    }
    for (const { field, offset } of fields) view.setInt32(offset, job[field] ?? 0, true);
    const given = job.sliders || {};
    for (const name of Object.keys(given)) {
      if (!sliders.some((slider) => slider.name === name)) {
        throw new Error(`no slider '${name}' in the record`);
      }
    }
    for (const { name, offset } of sliders) view.setInt8(offset, given[name] || 0);
    return record;
  }

  function decodeJob(record, sliders = [], fields = []) {
    const view = new DataView(record.buffer, record.byteOffset, RECORD_SIZE);
    const job = { size: view.getUint32(0, true) };
    for (const { field, offset } of fields) job[field] = view.getInt32(offset, true);
    job.sliders = {};
    for (const { name, offset } of sliders) job.sliders[name] = view.getInt8(offset);
    return job;
  }

  // The module's memory can grow between calls, so views are taken afresh each time.
  function bytesAt(module, pointer, size) {
    return module.HEAPU8.slice(pointer, pointer + size);
  }

  // One driver session for one job record. Later calls get the record as AllocatePackager left
  // it, as a driver passes its own (corrected) record on. Every result is the module's own.
  function play(module, record) {
    const m = module;
    const job = m._malloc(RECORD_SIZE);
    m.HEAPU8.set(record, job);
    const packager = m._AllocatePackager(job) >>> 0;
    const corrected = bytesAt(m, job, RECORD_SIZE);

    const downloadResources = m._ResMgrDownloadResources(job, packager);
    const resourceSize = m._ResMgrGetResourcePacketSize(packager) >>> 0;
    const resources = m._malloc(Math.max(resourceSize, 1));
    const resourceFill = m._ResMgrGetResourcePacket(resources, resourceSize, packager);
    m._free(resources);

    const signature = m._malloc(1);
    m.HEAPU8[signature] = 0xff;
    const downloadSignatures = m._ResMgrDownloadMediaSignatures(0);
    const signatureSize = m._ResMgrGetMediaSignaturesPacketSize() >>> 0;
    const signatureFill = m._ResMgrGetMediaSignaturesPacket(0, signature, 1);
    const signatureByte = m.HEAPU8[signature];
    m._free(signature);

    const downloadSliders = m._ResMgrDownloadSliders(job);
    const sliderSize = m._ResMgrGetSliderPacketSize(job) >>> 0;
    const buffer = m._malloc(sliderSize);
    const sliderFill = m._ResMgrGetSliderPacket(job, buffer, sliderSize);
    const packet = bytesAt(m, buffer, sliderSize);
    m._free(buffer);

    m._DeallocatePackager(packager);
    m._free(job);
    return {
      record: corrected,
      answers: {
        AllocatePackager: packager !== 0,
        ResMgrDownloadResources: downloadResources,
        ResMgrGetResourcePacketSize: resourceSize,
        ResMgrGetResourcePacket: resourceFill,
        ResMgrDownloadMediaSignatures: downloadSignatures,
        ResMgrGetMediaSignaturesPacketSize: signatureSize,
        ResMgrGetMediaSignaturesPacket: signatureFill,
        mediaSignatureByte: signatureByte,
        ResMgrDownloadSliders: downloadSliders,
        ResMgrGetSliderPacketSize: sliderSize,
        ResMgrGetSliderPacket: sliderFill,
      },
      packet,
    };
  }

  const api = { RECORD_SIZE, encodeJob, decodeJob, play };
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.SlidepackDriver = api;
  }
})(typeof self !== 'undefined' ? self : this);
