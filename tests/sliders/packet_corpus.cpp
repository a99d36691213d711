// SPDX-License-Identifier: MIT
// Fills the slider packets of a fixed corpus of descriptors through the built module's exports.
// With --out DIR it writes DIR/packets.txt, one line per descriptor (its fields, the fill's result
// and where its packet starts in packets.bin), and DIR/packets.bin, every packet's bytes one after
// the other. Built for every platform; what two platforms write must be identical, byte for byte,
// and the Linux side hashes and compares it (scripts/compare-targets.sh).
// Usage: slidepack_packet_corpus [--out DIR] [--hex N]  (--hex prints line N's packet, a node a
// line; without --out the listing goes to standard output)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "slidepack/slidepack.h"
#include "tests/support/descriptors.h"
#include "tests/support/result_file.h"
#include "tests/support/split_mix64.h"

namespace {

using slidepack::testing::MakeDescriptor;
using slidepack::testing::ResultFile;
using slidepack::testing::Sliders;

// The same sequence on every platform, unlike the standard distributions.
class Generator : public slidepack::testing::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // Uniform in lo..hi (inclusive); the modulo bias is irrelevant here.
  int Between(int lo, int hi) {
    const auto span = static_cast<std::uint64_t>(hi - lo + 1);
    return lo + static_cast<int>(Next() % span);
  }
};

std::int8_t& Slider(Sliders& s, int which) {
  std::int8_t* const all[] = {&s.whitePoint, &s.tone,    &s.saturation, &s.black,
                              &s.cyan,       &s.magenta, &s.yellow};
  return *all[which];
}

std::vector<PackagerDescriptor> Corpus() {
  std::vector<PackagerDescriptor> corpus;
  // Every device type, a few beyond the known ones, both range modes and two others, with all
  // seven sliders set: the packet form and the adjuster variant.
  const Sliders all{13, -7, 25, 5, -3, 9, -11};
  const int deviceTypes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   9,          10,         11,
                             12, 13, 14, 15, 16, -1, -7, 17, 100, 0x7fffffff, -0x7fffffff};
  for (int deviceType : deviceTypes) {
    for (int rangeMode : {0, 1, 2, -1}) {
      corpus.push_back(MakeDescriptor(deviceType, rangeMode, all));
    }
  }
  // Each slider alone, in and beyond -50..+50.
  const int values[] = {-128, -100, -63, -62, -51, -50, -49, -26, -25, -13, -2,  -1,
                        1,    2,    13,  25,  26,  49,  50,  51,  62,  63,  100, 127};
  for (int which = 0; which < 7; ++which) {
    for (int value : values) {
      for (int rangeMode : {0, 1}) {
        for (int deviceType : {0, 7}) {
          Sliders s;
          Slider(s, which) = static_cast<std::int8_t>(value);
          corpus.push_back(MakeDescriptor(deviceType, rangeMode, s));
        }
      }
    }
  }
  // Random settings of all seven, mostly in range, now and then beyond it.
  Generator random(20261222);
  for (int i = 0; i < 600; ++i) {
    Sliders s;
    for (int which = 0; which < 7; ++which) {
      const bool wild = random.Between(0, 19) == 0;
      Slider(s, which) =
          static_cast<std::int8_t>(wild ? random.Between(-128, 127) : random.Between(-50, 50));
    }
    const int deviceType = random.Between(-2, 17);
    const int rangeMode = random.Between(0, 1);
    corpus.push_back(MakeDescriptor(deviceType, rangeMode, s));
  }
  return corpus;
}

}  // namespace

int main(int argc, char** argv) {
  long hexLine = -1;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hex") == 0 && i + 1 < argc) {
      hexLine = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "usage: slidepack_packet_corpus [--out DIR] [--hex N]\n");
      return 2;
    }
  }
  // Without --out the listing goes to standard output and the packets nowhere.
  std::unique_ptr<ResultFile> listing;
  std::unique_ptr<ResultFile> packets;
  if (!out.empty()) {
    listing = std::make_unique<ResultFile>(out + "/packets.txt");
    packets = std::make_unique<ResultFile>(out + "/packets.bin");
  }
  std::vector<std::uint8_t> packet(SLIDEPACK_GRID_PACKET_SIZE);
  long line = 0;
  unsigned long long offset = 0;
  for (const PackagerDescriptor& d : Corpus()) {
    const std::uint32_t size = ResMgrGetSliderPacketSize(&d);
    std::memset(packet.data(), 0xEE, packet.size());
    const int result = ResMgrGetSliderPacket(&d, packet.data(), size);
    char text[160];
    std::snprintf(text, sizeof text,
                  "%ld device %d range %d sliders %d %d %d %d %d %d %d size %u result %d at %llu\n",
                  line, d.deviceType, d.rangeMode, d.whitePointSlider, d.toneSlider,
                  d.saturationSlider, d.blackSlider, d.cyanSlider, d.magentaSlider, d.yellowSlider,
                  size, result, offset);
    if (listing) {
      listing->Print(text);
      packets->Write(packet.data(), size);
    } else {
      std::fputs(text, stdout);
    }
    if (line == hexLine) {
      for (std::uint32_t node = 0; node < size; node += 4) {
        std::printf("  %u %02x %02x %02x %02x\n", node, packet[node], packet[node + 1],
                    packet[node + 2], packet[node + 3]);
      }
    }
    offset += size;
    ++line;
  }
  if (!listing) {
    return 0;
  }
  const bool listed = listing->Close();
  const bool written = packets->Close();
  std::printf("%ld packets, %llu bytes, written to %s\n", line, offset, out.c_str());
  return listed && written ? 0 : 1;
}
