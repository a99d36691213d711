// SPDX-License-Identifier: MIT
#include "jpeg_band_starts.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <new>

#include "jpeg_errors.h"

namespace slidepack::tooling {
namespace {

// Rows of MCUs above a band's first row where its entry may be: the lead-in fits the bits of
// about one row in eight, and each row above costs the band's decoder a little reading past.
constexpr int kWindow = 64;

// Bytes a piece's walk goes on past its end, to meet the next piece's (which falls into step
// with the data within a few blocks: 6 to 190 bytes in photographs of 12 to 48 MP). A piece
// that has not met it by then leaves the bands below without an entry, which costs only time.
constexpr std::size_t kOverlap = std::size_t{1} << 14;

void OnAnyMessage(j_common_ptr info, int level) {
  if (level < 0) {
    OnJpegError(info);  // a warning: the whole decoder is the one to judge this file
  }
}

std::size_t BigEndian16(const std::uint8_t* p) {
  return std::size_t{p[0]} << 8 | p[1];
}

// The DC difference's category: how many bits its magnitude takes.
int Category(int value) {
  int magnitude = value < 0 ? -value : value;
  int bits = 0;
  while (magnitude != 0) {
    ++bits;
    magnitude >>= 1;
  }
  return bits;
}

// How far an AC symbol moves along the block: past its run of zeros and its value, sixteen
// zeros, or to the end.
int Advance(int symbol) {
  if ((symbol & 15) != 0) {
    return (symbol >> 4) + 1;
  }
  return symbol == 0xF0 ? 16 : 64;
}

// True when one of the eight bytes is 0xFF.
bool HasFF(std::uint64_t bytes) {
  const std::uint64_t inverted = ~bytes;
  return ((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) != 0;
}

// Bits out, most significant first, a zero byte after every 0xFF as in entropy-coded data.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Put(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) {
      byte_ = static_cast<std::uint8_t>(byte_ << 1 | ((value >> i) & 1));
      if (++bits_ == 8) {
        out_.push_back(byte_);
        if (byte_ == 0xFF) {
          out_.push_back(0x00);
        }
        byte_ = 0;
        bits_ = 0;
      }
    }
  }
  bool Aligned() const { return bits_ == 0; }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint8_t byte_ = 0;
  int bits_ = 0;
};

}  // namespace

bool JpegBandStarts::Prepare(const std::uint8_t* data, std::size_t size,
                             const std::vector<int>& firsts, int pieces) noexcept {
  data_ = data;
  size_ = size;
  published_ = false;
  const int pieceCount = std::max(1, pieces);
  JpegErrors errors;
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.emit_message = OnAnyMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  bool fits = !info.arith_code && !info.progressive_mode && !jpeg_has_multiple_scans(&info) &&
              info.restart_interval == 0 && info.data_precision == 8 &&
              info.comps_in_scan == info.num_components && info.num_components <= 4 &&
              info.image_height > 0;
  try {
    if (fits) {
      scanAt_ = static_cast<std::size_t>(info.src->next_input_byte - data);
      height_ = static_cast<int>(info.image_height);
      // The frame header: where its height stands (the headers read without a warning, so they
      // are segments one after another).
      heightAt_ = 0;
      for (std::size_t at = 2; at + 4 <= scanAt_ && heightAt_ == 0;) {
        if (data[at] != 0xFF) {
          break;
        }
        if (data[at + 1] == 0xFF) {
          ++at;
          continue;
        }
        if (data[at + 1] == 0xC0 || data[at + 1] == 0xC1) {
          heightAt_ = at + 5;
        }
        at += 2 + BigEndian16(data + at + 2);
      }
      fits = heightAt_ != 0 && BigEndian16(data + heightAt_) == info.image_height;
    }
    components_.clear();
    tables_.assign(fits ? 8 : 0, Table{});
    for (int i = 0; fits && i < info.comps_in_scan; ++i) {
      const jpeg_component_info& component = *info.cur_comp_info[i];
      Component c;
      c.dcTable = component.dc_tbl_no;
      c.acTable = 4 + component.ac_tbl_no;
      const JHUFF_TBL* sources[2] = {info.dc_huff_tbl_ptrs[component.dc_tbl_no],
                                     info.ac_huff_tbl_ptrs[component.ac_tbl_no]};
      const int slots[2] = {c.dcTable, c.acTable};
      for (int t = 0; t < 2 && fits; ++t) {
        Table& table = tables_[static_cast<std::size_t>(slots[t])];
        if (sources[t] == nullptr) {
          fits = false;  // tables the decoder would make up itself
          break;
        }
        if (table.present) {
          continue;
        }
        table.present = true;
        std::memcpy(table.values, sources[t]->huffval, sizeof table.values);
        std::int32_t code = 0;
        int k = 0;
        for (int length = 1; length <= 16; ++length) {
          table.valueOffset[length] = k - code;
          for (int i2 = 0; i2 < sources[t]->bits[length]; ++i2) {
            if (k >= 256 || code >= (1 << length)) {
              fits = false;
              break;
            }
            const std::uint8_t symbol = sources[t]->huffval[k++];
            table.code[symbol] = static_cast<std::uint16_t>(code);
            table.codeLength[symbol] = static_cast<std::uint8_t>(length);
            if (length <= kLookBits) {
              const int shift = kLookBits - length;
              for (int fill = 0; fill < (1 << shift); ++fill) {
                table.lookLength[(code << shift) | fill] = static_cast<std::uint8_t>(length);
                table.lookSymbol[(code << shift) | fill] = symbol;
              }
            }
            ++code;
          }
          table.maxCode[length] = sources[t]->bits[length] != 0 ? code - 1 : -1;
          code <<= 1;
        }
        for (std::size_t look = 0; look < (1u << kLookBits); ++look) {
          const int symbol = table.lookSymbol[look];
          table.lookTotal[look] = static_cast<std::uint8_t>(table.lookLength[look] + (symbol & 15));
          table.lookAdvance[look] = static_cast<std::uint8_t>(Advance(symbol));
        }
      }
      if (info.comps_in_scan == 1) {
        c.blocksInMcu = 1;
        c.blocksInRow = static_cast<int>(component.width_in_blocks);
        mcusInRow_ = c.blocksInRow;
        mcuRows_ = static_cast<int>(component.height_in_blocks);
        mcuRowPixels_ = DCTSIZE * info.max_v_samp_factor / component.v_samp_factor;
      } else {
        const int across = DCTSIZE * info.max_h_samp_factor;
        const int down = DCTSIZE * info.max_v_samp_factor;
        mcusInRow_ = static_cast<int>((info.image_width + across - 1) / across);
        mcuRows_ = static_cast<int>((info.image_height + down - 1) / down);
        mcuRowPixels_ = down;
        c.blocksInMcu = component.h_samp_factor * component.v_samp_factor;
        c.blocksInRow = mcusInRow_ * c.blocksInMcu;
      }
      components_.push_back(c);
    }
    targets_.clear();
    for (std::size_t b = 0; fits && b < firsts.size(); ++b) {
      fits = firsts[b] >= 0 && firsts[b] < height_ && (b == 0 || firsts[b] >= firsts[b - 1]);
      targets_.push_back(firsts[b] / mcuRowPixels_ - 1);
    }
    entries_.assign(fits ? firsts.size() : 0, JpegBandEntry{});
    found_.assign(entries_.size(), false);
    pieceAt_.clear();
    for (int piece = 0; fits && piece < pieceCount; ++piece) {
      // In 64 bits: a 32-bit size_t would overflow for a large file on many threads.
      pieceAt_.push_back(scanAt_ +
                         static_cast<std::size_t>(std::uint64_t{size - scanAt_} *
                                                  static_cast<std::uint64_t>(piece) /
                                                  static_cast<std::uint64_t>(pieceCount)));
    }
    pieceAt_.push_back(size);
    marks_.assign(fits ? static_cast<std::size_t>(pieceCount) : 0, {});
    walked_.assign(marks_.size(), false);
    decided_.assign(entries_.size(), false);
    links_.clear();
    linksEnded_ = false;
    piecesLeft_ = pieceCount;
  } catch (const std::bad_alloc&) {
    fits = false;
  }
  jpeg_destroy_decompress(&info);
  if (!fits) {
    Abandon();
  }
  return fits;
}

bool JpegBandStarts::LeadIn(const State& state, std::vector<std::uint8_t>* prefix) const {
  // One row of MCUs of blocks with only a DC value, the first of each component stepping its
  // predictor from 0 to the value it has at the row (in steps the table can code), the rest
  // standing still; then the rest of the byte the row starts in. The whole must end on a byte,
  // so that the file's own bytes follow.
  int remaining[4] = {};
  for (std::size_t c = 0; c < components_.size(); ++c) {
    remaining[c] = state.dc[c];
  }
  std::uint64_t bits = 0;
  std::vector<std::uint8_t> unused;
  BitWriter writer(prefix != nullptr ? *prefix : unused);
  for (int mcu = 0; mcu < mcusInRow_; ++mcu) {
    for (std::size_t c = 0; c < components_.size(); ++c) {
      const Table& dc = tables_[static_cast<std::size_t>(components_[c].dcTable)];
      const Table& ac = tables_[static_cast<std::size_t>(components_[c].acTable)];
      for (int block = 0; block < components_[c].blocksInMcu; ++block) {
        int step = 0;
        int category = 0;
        if (remaining[c] != 0) {
          const int magnitude = remaining[c] < 0 ? -remaining[c] : remaining[c];
          category = std::min(Category(magnitude), 15);
          while (category > 0 && dc.codeLength[category] == 0) {
            --category;
          }
          if (category == 0) {
            return false;
          }
          const int most = (1 << category) - 1;
          step = std::min(magnitude, most);
          step = remaining[c] < 0 ? -step : step;
          remaining[c] -= step;
        }
        if (dc.codeLength[category] == 0 || ac.codeLength[0] == 0) {
          return false;
        }
        bits += dc.codeLength[category] + static_cast<unsigned>(category) + ac.codeLength[0];
        if (prefix != nullptr) {
          writer.Put(dc.code[category], dc.codeLength[category]);
          if (category != 0) {
            const int low = step > 0 ? step : step + (1 << category) - 1;
            writer.Put(static_cast<std::uint32_t>(low), category);
          }
          writer.Put(ac.code[0], ac.codeLength[0]);  // end of block
        }
      }
    }
  }
  for (std::size_t c = 0; c < components_.size(); ++c) {
    if (remaining[c] != 0) {
      return false;
    }
  }
  if (bits % 8 != static_cast<unsigned>(state.usedBits)) {
    return false;
  }
  if (prefix != nullptr) {
    const int left = 8 - state.usedBits;
    writer.Put(data_[state.byte] & ((1u << left) - 1), left);
    return writer.Aligned();
  }
  return true;
}

void JpegBandStarts::Publish(bool found) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!found) {
      found_.assign(found_.size(), false);
    }
    published_ = true;
  }
  reached_.notify_all();
}

void JpegBandStarts::Abandon() noexcept {
  Publish(false);
}

const JpegBandEntry* JpegBandStarts::Entry(std::size_t band) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  reached_.wait(lock,
                [this, band] { return published_ || (band < decided_.size() && decided_[band]); });
  return band < found_.size() && found_[band] ? &entries_[band] : nullptr;
}

void JpegBandStarts::ReleasePiece(int piece) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (published_ && piece >= 0 && static_cast<std::size_t>(piece) < marks_.size()) {
    std::vector<Mark>().swap(marks_[static_cast<std::size_t>(piece)]);
  }
}

void JpegBandStarts::Walk() noexcept {
  for (std::size_t piece = 0; piece < marks_.size(); ++piece) {
    WalkPiece(static_cast<int>(piece));
  }
}

void JpegBandStarts::WalkPiece(int piece) noexcept {
  const auto p = static_cast<std::size_t>(piece);
  try {
    std::vector<Mark>& marks = marks_[p];
    const bool last = p + 1 == marks_.size();
    const std::size_t mcus = static_cast<std::size_t>(mcuRows_) * mcusInRow_;
    // Past its end a piece goes on a little, to meet the next piece's walk once it is in step.
    const std::size_t stopAt = last ? size_ : std::min(size_, pieceAt_[p + 1] + kOverlap);
    std::size_t startAt = pieceAt_[p];
    if (startAt > scanAt_ && data_[startAt - 1] == 0xFF) {
      ++startAt;  // the zero after a 0xFF data byte
    }
    if (startAt < stopAt) {
      // Room for the piece's MCUs and some, grown when a piece has more.
      marks.resize(mcus / marks_.size() + mcus / 16 + 16);
      std::size_t marked = 0;
      // Bits most significant first in acc, count of them, loaded from the bytes before pos.
      std::uint64_t acc = 0;
      int count = 0;
      std::size_t pos = startAt;
      bool stopped = false;  // a marker or the file's end: no more bytes
      const auto fill = [&] {
        if (count > 56) {
          return;
        }
        if (pos + 8 <= size_) {
          std::uint64_t bytes = 0;
          std::memcpy(&bytes, data_ + pos, 8);
          if constexpr (std::endian::native == std::endian::little) {
            bytes = __builtin_bswap64(bytes);
          }
          if (!HasFF(bytes)) {
            const int take = (64 - count) / 8;
            acc |= (bytes >> (64 - 8 * take)) << (64 - count - 8 * take);
            pos += static_cast<std::size_t>(take);
            count += 8 * take;
            return;
          }
        }
        while (count <= 56 && !stopped) {
          if (pos >= size_) {
            stopped = true;
            break;
          }
          const std::uint8_t byte = data_[pos];
          if (byte == 0xFF) {
            if (pos + 1 >= size_ || data_[pos + 1] != 0x00) {
              stopped = true;
              break;
            }
            pos += 2;
          } else {
            pos += 1;
          }
          acc |= std::uint64_t{byte} << (56 - count);
          count += 8;
        }
      };
      // The byte the next bit is in: back from pos over the bytes still in acc.
      const auto nextByte = [&] {
        std::size_t at = pos;
        for (int left = (count + 7) / 8; left > 0; --left) {
          at -= at >= 2 && data_[at - 1] == 0x00 && data_[at - 2] == 0xFF ? 2 : 1;
        }
        return at;
      };
      // The next symbol of table t and its code's length; length 0 for a code the table lacks.
      const auto decode = [&](const Table& t, int& length) -> int {
        const std::size_t look = static_cast<std::size_t>(acc >> (64 - kLookBits));
        length = t.lookLength[look];
        if (length != 0) {
          return t.lookSymbol[look];
        }
        for (int l = kLookBits + 1; l <= 16; ++l) {
          const auto code = static_cast<std::int32_t>(acc >> (64 - l));
          if (code <= t.maxCode[l]) {
            length = l;
            return t.values[(code + t.valueOffset[l]) & 0xFF];
          }
        }
        return 0;
      };
      Mark mark{};
      bool bad = false;
      while (marked < mcus) {
        fill();
        if (count == 0) {
          break;  // the data ends here
        }
        const std::size_t byte = nextByte();
        if (byte >= stopAt) {
          break;
        }
        mark.bit = std::uint64_t{byte} * 8 + static_cast<unsigned>((8 - count % 8) % 8);
        if (marked == marks.size()) {
          marks.resize(2 * marked);
        }
        marks[marked++] = mark;
        for (std::size_t c = 0; c < components_.size() && !bad; ++c) {
          const Table& dc = tables_[static_cast<std::size_t>(components_[c].dcTable)];
          const Table& ac = tables_[static_cast<std::size_t>(components_[c].acTable)];
          for (int block = 0; block < components_[c].blocksInMcu; ++block) {
            if (count < 32) {
              fill();
            }
            int length = 0;
            const int s = decode(dc, length);
            if (length == 0 || s > 15 || length + s > count) {
              bad = true;
              break;
            }
            acc <<= length;
            if (s != 0) {
              const auto value = static_cast<int>(acc >> (64 - s));
              acc <<= s;
              mark.dc[c] += value < (1 << (s - 1)) ? value - (1 << s) + 1 : value;
            }
            count -= length + s;
            for (int k = 1; k < 64;) {
              if (count < 32) {
                fill();
              }
              const std::size_t look = static_cast<std::size_t>(acc >> (64 - kLookBits));
              int total = ac.lookTotal[look];
              int advance = ac.lookAdvance[look];
              if (ac.lookLength[look] == 0) {
                const int symbol = decode(ac, length);
                total = length + (symbol & 15);
                advance = Advance(symbol);
                if (length == 0) {
                  bad = true;
                  break;
                }
              }
              if (total > count) {
                bad = true;
                break;
              }
              acc <<= total;  // at most 31
              count -= total;
              k += advance;
            }
            if (bad) {
              break;
            }
          }
        }
        if (bad) {
          break;
        }
      }
      // A code no table has ends the piece's walk where it is: decoders differ on what follows
      // one (some read on as if it were a zero, some stop), so no band enters beyond it; the
      // bands there read past the rows above, as the whole decoder reads.
      marks.resize(marked);
    }
  } catch (const std::bad_alloc&) {
    marks_[p].clear();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    walked_[p] = true;
    try {
      Settle();
    } catch (const std::bad_alloc&) {
      decided_.assign(decided_.size(), true);  // the bands not yet given an entry get none
    }
    if (--piecesLeft_ == 0) {
      published_ = true;
    }
  }
  reached_.notify_all();
}

void JpegBandStarts::Settle() {
  // Each piece in step from its mark `first` on, whose MCU is number base + first of the scan,
  // its DC predictors off by dcOffset: linked in order, as far as the pieces walked reach.
  while (!linksEnded_ && links_.size() < marks_.size() && walked_[links_.size()]) {
    const std::size_t p = links_.size();
    if (p == 0) {
      if (marks_[0].empty()) {
        linksEnded_ = true;
        break;
      }
      links_.push_back(Link{});
      continue;
    }
    const std::vector<Mark>& before = marks_[p - 1];
    const std::vector<Mark>& after = marks_[p];
    std::size_t a = links_[p - 1].first;
    std::size_t b = 0;
    while (a < before.size() && b < after.size() && before[a].bit != after[b].bit) {
      if (before[a].bit < after[b].bit) {
        ++a;
      } else {
        ++b;
      }
    }
    if (a >= before.size() || b >= after.size()) {
      linksEnded_ = true;  // never in step: the bands from here on have no entry
      break;
    }
    Link link;
    link.first = b;
    link.base = links_[p - 1].base + static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
    for (std::size_t c = 0; c < 4; ++c) {
      link.dcOffset[c] = before[a].dc[c] + links_[p - 1].dcOffset[c] - after[b].dc[c];
    }
    links_.push_back(link);
  }
  // Every piece linked that will be: the pieces still to walk can add nothing.
  const bool final = linksEnded_ || links_.size() == marks_.size();
  // The state at the start of MCU n of the scan, from a piece in step there (any such piece has
  // the same one).
  const auto stateAt = [&](std::int64_t n, State& state) {
    for (std::size_t p = links_.size(); p-- > 0;) {
      const Link& link = links_[p];
      const std::int64_t index = n - link.base;
      if (index >= static_cast<std::int64_t>(link.first) &&
          index < static_cast<std::int64_t>(marks_[p].size())) {
        const Mark& mark = marks_[p][static_cast<std::size_t>(index)];
        state.byte = static_cast<std::size_t>(mark.bit / 8);
        state.usedBits = static_cast<int>(mark.bit % 8);
        for (std::size_t c = 0; c < 4; ++c) {
          state.dc[c] = mark.dc[c] + link.dcOffset[c];
        }
        return true;
      }
    }
    return false;
  };
  // A band is decided once every row of MCUs its search looks at is known; so each band gets
  // the entry it would get with every piece walked, as soon as the pieces up to it are.
  for (std::size_t band = 0; band < targets_.size(); ++band) {
    if (decided_[band]) {
      continue;
    }
    const int target = targets_[band];
    bool known = true;
    for (int row = target; row >= 1 && row >= target - kWindow; --row) {
      State state;
      if (!stateAt(std::int64_t{row} * mcusInRow_, state)) {
        if (!final) {
          known = false;
          break;
        }
        continue;
      }
      if (!LeadIn(state, nullptr)) {
        continue;
      }
      JpegBandEntry& entry = entries_[band];
      entry.row = row * mcuRowPixels_;
      entry.leadRows = mcuRowPixels_;
      entry.prefix.assign(data_, data_ + scanAt_);
      const int height = entry.leadRows + height_ - entry.row;
      entry.prefix[heightAt_] = static_cast<std::uint8_t>(height >> 8);
      entry.prefix[heightAt_ + 1] = static_cast<std::uint8_t>(height);
      entry.restAt = state.byte + (data_[state.byte] == 0xFF ? 2 : 1);
      found_[band] = LeadIn(state, &entry.prefix);
      break;
    }
    decided_[band] = known;
  }
}

}  // namespace slidepack::tooling
