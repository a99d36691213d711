// SPDX-License-Identifier: MIT
// Fuzz target over the twelve exports, called the way a driver calls them and checked against
// every promise the module makes it. libFuzzer builds it with clang (scripts/test-fuzz.sh); every
// other build replays the seed corpus through the same checks (replay_main.cpp).
//
// Input layout, read front to back (bytes past the end read as 0):
//   bytes 0..35   the descriptor, in a heap block of exactly 36 bytes
//   then steps    one opcode byte each (taken modulo 13), followed by its arguments:
//     0  AllocatePackager                    -
//     1  DeallocatePackager                  slot
//     2  DllMain                             instance (4), reason (4), reserved (4)
//     3  ResMgrDownloadMediaSignatures       ignored (4)
//     4  ResMgrDownloadResources             slot, flag (bit 0: a null descriptor, when no
//     packager) 5  ResMgrDownloadSliders               - 6  ResMgrGetMediaSignaturesPacket ignored
//     (4), size, pattern 7  ResMgrGetMediaSignaturesPacketSize  - 8  ResMgrGetResourcePacket slot,
//     size, pattern 9  ResMgrGetResourcePacketSize         slot
//    10  ResMgrGetSliderPacket               size, pattern
//    11  ResMgrGetSliderPacketSize           -
//    12  (no call) the driver rewrites one descriptor byte: offset (taken modulo 36), value
//   slot: a live packager (taken modulo 5; 4, or an empty slot, means a null packager)
//   size: a choice byte, modulo 5: 0, one short of the packet, exact, larger by 1 + a byte (1),
//         or any 32-bit value (4); the buffer is exactly that large
//   pattern: seeds the bytes the buffer holds before the call
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "slidepack/slidepack.h"

namespace {

constexpr int kMaxSteps = 32;  // keeps one input's run short; longer sequences add nothing
constexpr int kSlots = 4;
constexpr std::uint32_t kHeapLimit = 256 * 1024;
constexpr std::uint64_t kReservation = std::uint64_t{1} << 32;  // any 32-bit buffer size fits

int step = 0;  // for the report

[[noreturn]] void Broken(const char* call, const char* what) {
  std::fprintf(stderr, "exports fuzzer: step %d, %s: %s\n", step, call, what);
  std::abort();
}

void Expect(bool ok, const char* call, const char* what) {
  if (!ok) {
    Broken(call, what);
  }
}

// No exception may leave an export.
template <class Call>
auto Guarded(const char* call, Call&& body) {
  try {
    return body();
  } catch (...) {
    Broken(call, "an exception left the export");
  }
}

// Every read is a statement of its own, or the only one in its expression: the order of
// evaluation of function arguments is unspecified, and the input must mean the same to every
// compiler that replays it.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return used_ >= size_; }
  std::uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
  std::uint32_t Word() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      value |= std::uint32_t{Byte()} << shift;
    }
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// What a buffer holds before the call: bytes that differ from their neighbours, starting at an
// offset the input chooses, so that no one value written by the module can pass unseen.
const std::uint8_t* Pattern(std::uint8_t seed) {
  static const std::vector<std::uint8_t> pattern = [] {
    std::vector<std::uint8_t> bytes(kHeapLimit + 256);
    std::uint32_t state = 0x2545F491u;
    for (std::uint8_t& byte : bytes) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
  }();
  return pattern.data() + seed;
}

// 4 GiB of address space, committed only where touched, followed by an inaccessible page; a large
// buffer is placed so that it ends exactly at that page.
std::uint8_t* ReservationEnd() {
  static std::uint8_t* end = [] {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* base = mmap(nullptr, kReservation + page, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
      Broken("setup", "cannot reserve 4 GiB of address space for large buffers");
    }
    return static_cast<std::uint8_t*>(base) + kReservation;
  }();
  return end;
}

// The caller's buffer: exactly `size` bytes, holding a pattern before the call. Small buffers are
// heap blocks, guarded at both ends by AddressSanitizer. A large one ends at the reservation's
// guard page and only its first pages are accessible, so any access beyond the packet and a
// margin faults; the accessible part is what Unchanged checks.
class CallerBuffer {
 public:
  CallerBuffer(std::uint32_t size, std::uint8_t seed) : size_(size), seed_(seed) {
    if (size <= kHeapLimit) {
      heap_ = std::make_unique<std::uint8_t[]>(size);
      data_ = heap_.get();
      checked_ = size;
    } else {
      const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
      data_ = ReservationEnd() - size;
      const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data_) & ~(page - 1);
      const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(data_) + kHeapLimit;
      open_ = reinterpret_cast<std::uint8_t*>(first);
      openSize_ = ((last + page - 1) & ~(page - 1)) - first;
      checked_ = kHeapLimit;
      Expect(mprotect(open_, openSize_, PROT_READ | PROT_WRITE) == 0, "setup", "mprotect failed");
    }
    std::memcpy(data_, Pattern(seed_), checked_);
  }
  ~CallerBuffer() {
    if (open_ != nullptr) {
      madvise(open_, openSize_, MADV_DONTNEED);
      mprotect(open_, openSize_, PROT_NONE);
    }
  }
  CallerBuffer(const CallerBuffer&) = delete;
  CallerBuffer& operator=(const CallerBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  std::uint32_t size() const { return size_; }
  // True when no byte from `from` on was changed by the call.
  bool Unchanged(std::uint32_t from) const {
    return from >= checked_ ||
           std::memcmp(data_ + from, Pattern(seed_) + from, checked_ - from) == 0;
  }

 private:
  std::uint32_t size_;
  std::uint8_t seed_;
  std::uint32_t checked_ = 0;
  std::unique_ptr<std::uint8_t[]> heap_;
  std::uint8_t* data_ = nullptr;
  std::uint8_t* open_ = nullptr;
  std::size_t openSize_ = 0;
};

std::uint32_t ChooseSize(Input& in, std::uint32_t packetSize) {
  switch (in.Byte() % 5) {
    case 0:
      return 0;
    case 1:
      return packetSize - 1;  // for an empty packet this wraps to the largest size
    case 2:
      return packetSize;
    case 3:
      return packetSize + 1u + in.Byte();
    default:
      return in.Word();
  }
}

bool IsGridDevice(std::int32_t deviceType) {
  return deviceType == 7 || (deviceType >= 10 && deviceType <= 15);
}

// What a slider packet depends on: the form, whether the range-limited adjuster is chosen, and
// the seven sliders. Descriptors that agree on these must give the same packet.
struct PacketKey {
  bool grid;
  bool rangeLimited;
  std::array<std::int8_t, 7> sliders;
  bool operator==(const PacketKey&) const = default;
};

PacketKey KeyOf(const PackagerDescriptor& d) {
  return {IsGridDevice(d.deviceType),
          d.rangeMode == 1,
          {d.whitePointSlider, d.toneSlider, d.saturationSlider, d.blackSlider, d.cyanSlider,
           d.magentaSlider, d.yellowSlider}};
}

using Bytes = std::array<std::uint8_t, sizeof(PackagerDescriptor)>;

Bytes BytesOf(const PackagerDescriptor& d) {
  Bytes bytes;
  std::memcpy(bytes.data(), &d, bytes.size());
  return bytes;
}

class Session {
 public:
  explicit Session(Input& in) : in_(in), descriptor_(std::make_unique<PackagerDescriptor>()) {
    std::uint8_t record[sizeof(PackagerDescriptor)];
    for (std::uint8_t& byte : record) {
      byte = in_.Byte();
    }
    std::memcpy(descriptor_.get(), record, sizeof record);
  }
  ~Session() {
    for (SlidepackPackager*& packager : slots_) {
      if (packager != nullptr) {
        DeallocatePackager(packager);
      }
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Run() {
    for (step = 0; step < kMaxSteps && !in_.empty(); ++step) {
      const Bytes before = BytesOf(*descriptor_);
      const int op = in_.Byte() % 13;
      if (op == 0) {
        Allocate(before);
        continue;
      }
      if (op == 12) {
        const int offset = in_.Byte() % 36;
        reinterpret_cast<std::uint8_t*>(descriptor_.get())[offset] = in_.Byte();
        continue;
      }
      const char* call = Call(op);
      Expect(BytesOf(*descriptor_) == before, call, "the descriptor changed");
    }
  }

 private:
  SlidepackPackager** Slot() { return &slots_[in_.Byte() % (kSlots + 1)]; }
  SlidepackPackager* Packager() {
    SlidepackPackager** slot = Slot();
    return slot == &slots_[kSlots] ? nullptr : *slot;
  }

  void Allocate(const Bytes& before) {
    const char* call = "AllocatePackager";
    PackagerDescriptor expected = *descriptor_;
    SlidepackPackager* packager =
        Guarded(call, [&] { return AllocatePackager(descriptor_.get()); });
    if (expected.size != SLIDEPACK_DESCRIPTOR_SIZE) {
      Expect(packager == nullptr, call, "a packager from a record whose size is not 36");
      Expect(BytesOf(*descriptor_) == before, call, "a record of the wrong size was changed");
      return;
    }
    Expect(packager != nullptr, call, "no packager from a valid record");
    if (expected.rangeMode >= 5) {
      expected.rangeMode = 0;
    }
    if (expected.auxIndex >= 32) {
      expected.auxIndex = 0;
    }
    Expect(BytesOf(*descriptor_) == BytesOf(expected), call,
           "the record changed other than rangeMode >= 5 and auxIndex >= 32 reset to 0");
    for (SlidepackPackager* live : slots_) {
      Expect(live != packager, call, "a live packager was handed out again");
    }
    SlidepackPackager*& slot = slots_[next_++ % kSlots];
    if (slot != nullptr) {
      DeallocatePackager(slot);
    }
    slot = packager;
  }

  const char* Call(int op) {
    switch (op) {
      case 1: {
        SlidepackPackager** slot = Slot();
        SlidepackPackager* packager = slot == &slots_[kSlots] ? nullptr : *slot;
        Guarded("DeallocatePackager", [&] {
          DeallocatePackager(packager);
          return 0;
        });
        *slot = nullptr;
        return "DeallocatePackager";
      }
      case 2: {
        const auto instance = reinterpret_cast<void*>(std::uintptr_t{in_.Word()});
        const std::uint32_t reason = in_.Word();
        const auto reserved = reinterpret_cast<void*>(std::uintptr_t{in_.Word()});
        Expect(Guarded("DllMain", [&] { return DllMain(instance, reason, reserved); }) == 1,
               "DllMain", "not 1");
        return "DllMain";
      }
      case 3: {
        const std::uint32_t ignored = in_.Word();
        Expect(Guarded("ResMgrDownloadMediaSignatures",
                       [&] { return ResMgrDownloadMediaSignatures(ignored); }) == 0,
               "ResMgrDownloadMediaSignatures", "not 0");
        return "ResMgrDownloadMediaSignatures";
      }
      case 4: {
        SlidepackPackager* packager = Packager();
        const bool nullDescriptor = (in_.Byte() & 1) != 0 && packager == nullptr;
        const PackagerDescriptor* d = nullDescriptor ? nullptr : descriptor_.get();
        // No packager in this module has a resource source: nothing is ever to be downloaded.
        Expect(Guarded("ResMgrDownloadResources",
                       [&] { return ResMgrDownloadResources(d, packager); }) == 0,
               "ResMgrDownloadResources", "not 0");
        return "ResMgrDownloadResources";
      }
      case 5: {
        const PackagerDescriptor& d = *descriptor_;
        const bool anySet = d.whitePointSlider != 0 || d.toneSlider != 0 ||
                            d.saturationSlider != 0 || d.blackSlider != 0 || d.cyanSlider != 0 ||
                            d.magentaSlider != 0 || d.yellowSlider != 0;
        Expect(
            Guarded("ResMgrDownloadSliders",
                    [&] { return ResMgrDownloadSliders(descriptor_.get()); }) == (anySet ? 1 : 0),
            "ResMgrDownloadSliders", "not 1 exactly when a slider byte is non-zero");
        return "ResMgrDownloadSliders";
      }
      case 6:
        FillMediaSignatures();
        return "ResMgrGetMediaSignaturesPacket";
      case 7:
        Expect(Guarded("ResMgrGetMediaSignaturesPacketSize",
                       [] { return ResMgrGetMediaSignaturesPacketSize(); }) == 1,
               "ResMgrGetMediaSignaturesPacketSize", "not 1");
        return "ResMgrGetMediaSignaturesPacketSize";
      case 8:
        FillResources();
        return "ResMgrGetResourcePacket";
      case 9: {
        SlidepackPackager* packager = Packager();
        Expect(Guarded("ResMgrGetResourcePacketSize",
                       [&] { return ResMgrGetResourcePacketSize(packager); }) == 0,
               "ResMgrGetResourcePacketSize", "not 0");
        return "ResMgrGetResourcePacketSize";
      }
      case 10:
        FillSliders();
        return "ResMgrGetSliderPacket";
      default:
        Expect(Guarded("ResMgrGetSliderPacketSize",
                       [&] { return ResMgrGetSliderPacketSize(descriptor_.get()); }) ==
                   SliderPacketSize(),
               "ResMgrGetSliderPacketSize", "not the size deviceType gives");
        return "ResMgrGetSliderPacketSize";
    }
  }

  std::uint32_t SliderPacketSize() const {
    return IsGridDevice(descriptor_->deviceType) ? SLIDEPACK_GRID_PACKET_SIZE
                                                 : SLIDEPACK_INTERLEAVED_PACKET_SIZE;
  }

  void FillMediaSignatures() {
    const char* call = "ResMgrGetMediaSignaturesPacket";
    const std::uint32_t ignored = in_.Word();
    const std::uint32_t size = ChooseSize(in_, SLIDEPACK_MEDIA_SIGNATURES_PACKET_SIZE);
    CallerBuffer buffer(size, in_.Byte());
    const int result = Guarded(call, [&] {
      return ResMgrGetMediaSignaturesPacket(ignored, buffer.data(), buffer.size());
    });
    if (buffer.size() == 0) {
      Expect(result == -1, call, "not -1 for an empty buffer");
      return;
    }
    Expect(result == 0, call, "not 0 for a buffer that holds the packet");
    Expect(buffer.data()[0] == 0, call, "the packet byte is not 0");
    Expect(buffer.Unchanged(1), call, "wrote past the one-byte packet");
  }

  void FillResources() {
    const char* call = "ResMgrGetResourcePacket";
    SlidepackPackager* packager = Packager();
    // The resource packet is empty: a fill with a packager succeeds and writes nothing.
    const std::uint32_t size = ChooseSize(in_, 0);
    CallerBuffer buffer(size, in_.Byte());
    const int result = Guarded(
        call, [&] { return ResMgrGetResourcePacket(buffer.data(), buffer.size(), packager); });
    Expect(result == (packager == nullptr ? -1 : 0), call, "not -1 without a packager, 0 with one");
    Expect(buffer.Unchanged(0), call, "wrote into the buffer");
  }

  void FillSliders() {
    const char* call = "ResMgrGetSliderPacket";
    const std::uint32_t packetSize = SliderPacketSize();
    const std::uint32_t size = ChooseSize(in_, packetSize);
    CallerBuffer buffer(size, in_.Byte());
    const int result = Guarded(call, [&] {
      return ResMgrGetSliderPacket(descriptor_.get(), buffer.data(), buffer.size());
    });
    if (buffer.size() < packetSize) {
      Expect(result == -1, call, "not -1 for a buffer smaller than the packet");
      Expect(buffer.Unchanged(0), call, "wrote into a buffer smaller than the packet");
      return;
    }
    Expect(result == 0, call, "not 0 for a buffer that holds the packet");
    Expect(buffer.Unchanged(packetSize), call, "wrote past the packet");
    for (std::uint32_t node = 0; node < packetSize; node += 4) {
      Expect(buffer.data()[node] == 0, call, "a node's byte 0 is not 0");
    }
    std::vector<std::uint8_t> packet(buffer.data(), buffer.data() + packetSize);
    const PacketKey key = KeyOf(*descriptor_);
    for (const auto& [seenKey, seenPacket] : packets_) {
      if (seenKey == key) {
        Expect(seenPacket == packet, call,
               "another packet for the same form, adjuster and sliders than before");
        return;
      }
    }
    packets_.emplace_back(key, std::move(packet));
  }

  Input& in_;
  std::unique_ptr<PackagerDescriptor> descriptor_;      // exactly 36 bytes, like a driver's record
  std::array<SlidepackPackager*, kSlots + 1> slots_{};  // the last one stays null
  unsigned next_ = 0;
  std::vector<std::pair<PacketKey, std::vector<std::uint8_t>>> packets_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Session session(in);
  session.Run();
  return 0;
}
