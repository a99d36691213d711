// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace slidepack::tooling {

// Where a band's decoder can start without reading the Huffman data above it: a stream of its own
// that is the file's headers (the frame's height cut), one row of MCUs of lead-in whose blocks
// bring the DC predictors to their values at row `row`, then the file's own bits from that row on.
// Its rows from leadRows + (y - row) on are the picture's rows y, for every y at least one row of
// MCUs below `row` (the row just below the lead-in has wrong chroma context).
struct JpegBandEntry {
  int row = 0;       // the picture's row where the file's bits take over (a row of MCUs)
  int leadRows = 0;  // rows of lead-in in front of it
  std::vector<std::uint8_t> prefix;  // headers, lead-in, and the rest of the byte the row starts in
  std::size_t restAt = 0;            // where in the file the stream goes on after prefix
};

// Quick passes over a single-scan Huffman JPEG's entropy-coded data (symbols only: no
// coefficients kept, no transform) that find an entry for each band. The data is cut into pieces
// walked at once on several threads: each piece but the first starts at a guess (a block's first
// bit at the piece's first byte); Huffman codes fall back into step within a few blocks, and where
// a piece's MCUs meet those of the piece before at the same bit, it is in step from there on, its
// DC predictors off by what the piece before says. A piece that never meets the one before leaves
// the bands from there on without an entry.
class JpegBandStarts {
 public:
  // For bands starting at rows firsts (ascending), the data cut into `pieces`. False for a file
  // this cannot walk: not one sequential scan of Huffman-coded data, restart markers, tables
  // missing.
  bool Prepare(const std::uint8_t* data, std::size_t size, const std::vector<int>& firsts,
               int pieces = 1) noexcept;

  // Walks piece `piece` (each once, on any threads, at the same time); then hands out the entries
  // of the bands the pieces walked so far settle (band b's needs the pieces up to about b).
  void WalkPiece(int piece) noexcept;

  // Every piece, one after the other.
  void Walk() noexcept;

  // Gives up: every band has no entry (for pieces that will never be walked).
  void Abandon() noexcept;

  // Frees what piece `piece`'s walk noted, once every band's entry is known: on the thread that
  // walked it, rather than all pieces' together on one thread at the end. Entries stay.
  void ReleasePiece(int piece) noexcept;

  // Waits until band b's entry is known: it, or null when there is none (the band's decoder
  // then reads past the rows above, as libjpeg does).
  const JpegBandEntry* Entry(std::size_t band) noexcept;

 private:
  // One Huffman table, for decoding (a look-up on the next kLookBits bits, then code by code)
  // and for encoding the lead-in.
  static constexpr int kLookBits = 10;
  struct Table {
    bool present = false;
    std::uint8_t lookLength[1 << kLookBits] = {};  // the code's length, 0 when longer
    std::uint8_t lookSymbol[1 << kLookBits] = {};
    // For AC codes: the code's and the value's bits together, and how far the symbol moves
    // along the block (64 for the end of block).
    std::uint8_t lookTotal[1 << kLookBits] = {};
    std::uint8_t lookAdvance[1 << kLookBits] = {};
    std::int32_t maxCode[18] = {};  // the largest code of each length, -1 for none
    std::int32_t valueOffset[18] = {};
    std::uint8_t values[256] = {};
    std::uint16_t code[256] = {};  // each symbol's code, codeLength 0 when it has none
    std::uint8_t codeLength[256] = {};
  };
  struct Component {
    int dcTable = 0, acTable = 0;
    int blocksInMcu = 1;  // blocks of this component in one MCU
    int blocksInRow = 1;  // blocks of this component in one row of MCUs
  };
  struct State {
    std::size_t byte = 0;  // the byte the next bit is in
    int usedBits = 0;      // bits of it already read
    int dc[4] = {};        // the DC predictors
  };
  // Where an MCU starts, as a piece's walk saw it: the bit (byte * 8 + bits used) and the DC
  // predictors counted from the piece's start.
  struct Mark {
    std::uint64_t bit;
    std::int32_t dc[4];
  };
  // A piece in step from its mark `first` on, whose MCU is number base + first of the scan, its
  // DC predictors off by dcOffset.
  struct Link {
    std::size_t first = 0;
    std::int64_t base = 0;
    std::int32_t dcOffset[4] = {};
  };
  bool LeadIn(const State& state, std::vector<std::uint8_t>* prefix) const;
  // Links the pieces walked so far and finds the entries they settle; under mutex_.
  void Settle();
  void Publish(bool found);

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t scanAt_ = 0;    // where the entropy-coded data begins
  std::size_t heightAt_ = 0;  // where the frame's height stands
  int height_ = 0;
  int mcuRowPixels_ = 8;
  int mcuRows_ = 0;
  int mcusInRow_ = 0;
  std::vector<Component> components_;
  std::vector<Table> tables_;  // DC 0..3, then AC 0..3
  std::vector<int> targets_;   // per band: the row of MCUs its entry is to be at or above
  std::vector<JpegBandEntry> entries_;
  std::vector<bool> found_;
  std::vector<std::size_t> pieceAt_;      // where each piece's walk starts, and the end
  std::vector<std::vector<Mark>> marks_;  // each piece's MCUs
  std::atomic<int> piecesLeft_{0};
  // Under mutex_:
  std::vector<bool> walked_;   // by piece
  std::vector<Link> links_;    // the pieces linked so far, in order
  bool linksEnded_ = false;    // a piece never fell into step with the one before
  std::vector<bool> decided_;  // by band: its entry, or that it has none, is known

  std::mutex mutex_;
  std::condition_variable reached_;
  bool published_ = false;
};

}  // namespace slidepack::tooling
