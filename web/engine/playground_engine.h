// SPDX-License-Identifier: MIT
// The slider playground's engine: what the page needs beyond the module's twelve exports, computed
// by the module's own classes. Plain C++ (no emscripten headers), so that it also builds natively
// and is tested there against the adjuster directly.
#pragma once

#include <cstdint>

#include "slidepack/slidepack.h"

extern "C" {

// Adjusts count RGBA pixels in place (alpha untouched), each colour exactly as a slider packet
// node is made: through the adjuster the slider fill would make for this descriptor, loaded the
// way the fill loads it. Colours are remembered between calls while the descriptor's sliders and
// adjuster variant stay the same, so a colour is computed once per setting. Returns how many
// colours had to be computed, or -1 when there was no memory for the adjuster or the memo.
int32_t AdjustImage(const PackagerDescriptor* descriptor, uint8_t* rgba, uint32_t count);

// The same colours, count RGBA pixels read from `from` and written to `to` (the same place or
// another, of count pixels each; alpha copied), in `bands` bands of consecutive pixels on threads
// of their own that share one memo: a colour is computed by the first band to meet it, and by
// another only when both meet it at once. Without threads (a WebAssembly build without shared
// memory) the bands run one after another. Returns how many colours the bands computed, or -1 as
// AdjustImage.
int32_t AdjustImageInBands(const PackagerDescriptor* descriptor, const uint8_t* from, uint8_t* to,
                           uint32_t count, uint32_t bands);

// AdjustImageInBands in two halves: Start returns once the bands' threads run (0, or -1 as
// AdjustImage), Finish waits for them and returns how many colours they computed. Meanwhile the
// caller may run AdjustImage with the same setting (its colours join the same memo); anything
// else waits for the bands first.
int32_t StartAdjustImageInBands(const PackagerDescriptor* descriptor, const uint8_t* from,
                                uint8_t* to, uint32_t count, uint32_t bands);
int32_t FinishAdjustImageInBands();

// The sliders the module rejects for this descriptor: bit i stands for descriptor byte 24 + i
// (white point, tone, saturation, black, cyan, magenta, yellow). A rejected slider leaves the whole
// adjuster disabled; the white point is never rejected (see WhitePointInEffect).
uint32_t RejectedSliders(const PackagerDescriptor* descriptor);

// The white point slider value the module works with: the descriptor's, held to the ends of its
// table, beyond which the module acts as at the nearest end.
int32_t WhitePointInEffect(const PackagerDescriptor* descriptor);

// The sliders, in record order, as one JSON array: each slider's "name" (the page's), "option"
// (the tool's, without the dashes), "words", "field" (the record's), "offset" (its byte in the
// record), the range it is made for ("lowest", "highest"), "clampedBeyond" (0 when the module
// rejects a value outside that range, else the limit it clamps to) and "default". Null-terminated;
// valid until the next call that returns JSON.
const char* SlidersJson();

// The record's whole-number fields, first field first, as one JSON array: each one's "field"
// (the record's name), "option" (the tool's, without the dashes) and "offset" (its first byte in
// the record; four bytes, little-endian, signed). Valid until the next call that returns JSON.
const char* RecordFieldsJson();

// The tool's warnings for this descriptor's sliders, word for word, as the JSON array that
// `slidepack play --json` gives under "warnings". Valid until the next call that returns JSON.
const char* SliderWarningsJson(const PackagerDescriptor* descriptor);

// The driver's questions, in the order `slidepack play` asks and lists them, as one JSON array
// of names: the order PlaySummaryJson takes their answers in. Valid until the next call that
// returns JSON.
const char* PlayQuestionsJson();

// The summary `slidepack play --json` prints, byte for byte, of one driver session: the record as
// given and as AllocatePackager left it, each question's answer (a number, in PlayQuestionsJson's
// order; AllocatePackager's is non-zero for a packager), the slider packet, whether the sliders
// took effect (non-zero: the packet differs from the one of the same record with every slider 0),
// and the version and the packet's SHA-256 as the caller has them. No files: "output" and
// "jobRecordOutput" are null. Null-terminated, valid until the next call that returns JSON; null
// when there was no memory for it.
const char* PlaySummaryJson(const PackagerDescriptor* given, const PackagerDescriptor* corrected,
                            const double* answers, const uint8_t* packet, uint32_t packetSize,
                            int32_t slidersTakeEffect, const char* version, const char* sha256);

// The form of a slider packet of this size, as the tool names it ("grid", "interleaved"); ""
// for a size that is no packet's.
const char* PacketForm(uint32_t size);

// The .cube file of the descriptor's sliders, exactly as `slidepack cube` writes it: the
// grid-form (17 x 17 x 17) packet through the tool's own formatter, titled with the tool's words.
// Null-terminated; valid until the next call. Null when the module could not fill the packet.
const char* CubeText(const PackagerDescriptor* descriptor);

// Releases the memo and the adjuster (for tests and for a page that drops its photograph).
void ResetEngine();

}  // extern "C"
