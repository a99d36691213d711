// SPDX-License-Identifier: MIT
// slidepack: plays the printer driver against the module and shows what the sliders do.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_file.h"
#include "common/png_writer.h"
#include "common/sha256.h"
#include "common/slider_lut_text.h"
#include "slidepack/slidepack.h"
#include "slidepack/version.h"

namespace {

using slidepack::tooling::RgbImage;

constexpr const char* kUsage =
    "usage: slidepack COMMAND [JOB OPTIONS] [-o FILE]\n"
    "\n"
    "Commands:\n"
    "  play      play the driver: allocate a packager, ask every download, size and fill\n"
    "            question, print the answers and the slider packet's size and SHA-256;\n"
    "            with -o, write the slider packet there\n"
    "  dump      the slider packet as text, one node per line (to -o FILE, or stdout)\n"
    "  preview   a PNG of the packet's first lattice: input colours on the left, the\n"
    "            packet's colours on the right, one square per node (needs -o FILE)\n"
    "  --version, --help\n"
    "\n"
    "Job options (the 36-byte job record; defaults 0):\n"
    "  --job FILE          start from a 36-byte record read from FILE\n"
    "  --device N          deviceType: 7, 10..15 give the 17x17x17 grid, others interleaved\n"
    "  --range-mode N      rangeMode: 1 treats channels as 32..255\n"
    "  --category N, --level N, --aux-index N\n"
    "  --white-point S, --tone S, --saturation S, --black S, --cyan S, --magenta S,\n"
    "  --yellow S          sliders, -50..+50 (any signed byte is passed on as a driver would)\n";

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "slidepack: %s\n", message.c_str());
  std::exit(2);
}

std::int64_t ParseInteger(std::string_view option, std::string_view text, std::int64_t low,
                          std::int64_t high) {
  const std::string value(text);
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || errno == ERANGE || parsed < low || parsed > high) {
    Fail(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
         std::to_string(high) + ", not '" + value + "'");
  }
  return parsed;
}

struct Invocation {
  std::string command;
  PackagerDescriptor job{};
  std::optional<std::string> output;
};

PackagerDescriptor ReadJobFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Fail("cannot read job record " + path);
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  if (bytes.size() != sizeof(PackagerDescriptor)) {
    Fail("job record " + path + " has " + std::to_string(bytes.size()) + " bytes, not 36");
  }
  PackagerDescriptor job;
  std::memcpy(&job, bytes.data(), sizeof job);
  return job;
}

Invocation Parse(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    std::exit(2);
  }
  Invocation call;
  call.command = argv[1];
  if (call.command == "--version") {
    std::printf("slidepack %s\n", SLIDEPACK_VERSION_STRING);
    std::exit(0);
  }
  if (call.command == "--help" || call.command == "-h") {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  if (call.command != "play" && call.command != "dump" && call.command != "preview") {
    Fail("unknown command '" + call.command + "' (play, dump, preview; see --help)");
  }
  call.job.size = SLIDEPACK_DESCRIPTOR_SIZE;

  // The record first, so that options given beside --job override its fields.
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--job") {
      call.job = ReadJobFile(argv[i + 1]);
    }
  }
  constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  for (int i = 2; i < argc; ++i) {
    std::string_view option = argv[i];
    std::string_view value;
    if (const auto eq = option.find('='); option.starts_with("--") && eq != option.npos) {
      value = option.substr(eq + 1);
      option = option.substr(0, eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      Fail(std::string(option) + " needs a value");
    }
    auto int32 = [&] {
      return static_cast<std::int32_t>(ParseInteger(option, value, kInt32Min, kInt32Max));
    };
    auto slider = [&] { return static_cast<std::int8_t>(ParseInteger(option, value, -128, 127)); };
    if (option == "--job") {
      continue;  // read above
    } else if (option == "-o" || option == "--output") {
      call.output = std::string(value);
    } else if (option == "--device") {
      call.job.deviceType = int32();
    } else if (option == "--range-mode") {
      call.job.rangeMode = int32();
    } else if (option == "--category") {
      call.job.categoryCode = int32();
    } else if (option == "--level") {
      call.job.levelCode = int32();
    } else if (option == "--aux-index") {
      call.job.auxIndex = int32();
    } else if (option == "--white-point") {
      call.job.whitePointSlider = slider();
    } else if (option == "--tone") {
      call.job.toneSlider = slider();
    } else if (option == "--saturation") {
      call.job.saturationSlider = slider();
    } else if (option == "--black") {
      call.job.blackSlider = slider();
    } else if (option == "--cyan") {
      call.job.cyanSlider = slider();
    } else if (option == "--magenta") {
      call.job.magentaSlider = slider();
    } else if (option == "--yellow") {
      call.job.yellowSlider = slider();
    } else {
      Fail("unknown option '" + std::string(option) + "' (see --help)");
    }
  }
  if (call.command == "preview" && !call.output) {
    Fail("preview needs -o FILE.png");
  }
  return call;
}

// The slider packet exactly as a driver gets it: size query, then a fill of that size.
std::vector<std::uint8_t> FillSliderPacket(const PackagerDescriptor& job) {
  std::vector<std::uint8_t> packet(ResMgrGetSliderPacketSize(&job));
  if (ResMgrGetSliderPacket(&job, packet.data(), static_cast<std::uint32_t>(packet.size())) != 0) {
    Fail("the module could not fill the slider packet");
  }
  return packet;
}

void WriteOutput(const std::string& path, const void* data, std::size_t size) {
  const std::string error = slidepack::tooling::WriteFileWhole(path, data, size);
  if (!error.empty()) {
    Fail(error);
  }
}

int Play(Invocation& call) {
  PackagerDescriptor& job = call.job;
  const PackagerDescriptor given = job;
  SlidepackPackager* packager = AllocatePackager(&job);
  if (packager == nullptr) {
    std::printf("AllocatePackager                     null (record size %u, not 36)\n",
                static_cast<unsigned>(job.size));
  } else {
    std::printf("AllocatePackager                     packager\n");
    if (job.rangeMode != given.rangeMode) {
      std::printf("  rangeMode corrected                %d -> %d\n", given.rangeMode,
                  job.rangeMode);
    }
    if (job.auxIndex != given.auxIndex) {
      std::printf("  auxIndex corrected                 %d -> %d\n", given.auxIndex, job.auxIndex);
    }
  }

  const std::int32_t downloadResources = ResMgrDownloadResources(&job, packager);
  const std::uint32_t resourceSize = ResMgrGetResourcePacketSize(packager);
  std::vector<std::uint8_t> resources(resourceSize);
  const std::int32_t resourceFill =
      ResMgrGetResourcePacket(resources.data(), resourceSize, packager);
  std::printf("ResMgrDownloadResources              %d\n", downloadResources);
  std::printf("ResMgrGetResourcePacketSize          %u\n", resourceSize);
  std::printf("ResMgrGetResourcePacket              %d\n", resourceFill);

  std::uint8_t signature = 0xFF;
  std::printf("ResMgrDownloadMediaSignatures        %d\n", ResMgrDownloadMediaSignatures(0));
  const std::uint32_t signatureSize = ResMgrGetMediaSignaturesPacketSize();
  std::printf("ResMgrGetMediaSignaturesPacketSize   %u\n", signatureSize);
  std::printf("ResMgrGetMediaSignaturesPacket       %d\n",
              ResMgrGetMediaSignaturesPacket(0, &signature, 1));

  std::printf("ResMgrDownloadSliders                %d\n", ResMgrDownloadSliders(&job));
  const std::vector<std::uint8_t> packet = FillSliderPacket(job);
  std::printf("ResMgrGetSliderPacketSize            %zu\n", packet.size());
  std::printf("ResMgrGetSliderPacket                0\n");
  DeallocatePackager(packager);

  std::printf("slider packet                        %zu bytes, %s form\n", packet.size(),
              slidepack::tooling::ShapeOfPacket(packet.size()).form);
  std::printf("sha256                               %s\n",
              slidepack::tooling::Sha256Hex(packet.data(), packet.size()).c_str());
  if (call.output) {
    WriteOutput(*call.output, packet.data(), packet.size());
    std::printf("written to                           %s\n", call.output->c_str());
  }
  return 0;
}

int Dump(const Invocation& call) {
  const std::vector<std::uint8_t> packet = FillSliderPacket(call.job);
  const std::string text = slidepack::tooling::SliderLutText(packet.data(), packet.size());
  if (call.output) {
    WriteOutput(*call.output, text.data(), text.size());
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return 0;
}

// Lays the lattice out as slices of constant red, each a square of green rows and blue columns.
int Preview(const Invocation& call) {
  const std::vector<std::uint8_t> packet = FillSliderPacket(call.job);
  const auto& lattice = slidepack::tooling::ShapeOfPacket(packet.size()).lattices[0];
  constexpr int kCell = 12;
  constexpr int kGap = 6;
  const int n = lattice.points;
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  const int rows = (n + columns - 1) / columns;
  const int slice = n * kCell;
  const int panelWidth = columns * (slice + kGap) + kGap;
  const int height = rows * (slice + kGap) + kGap;
  RgbImage image(2 * panelWidth + kGap, height, 48);
  const std::uint8_t* node = packet.data();
  for (int r = 0; r < n; ++r) {
    const int sliceX = kGap + (r % columns) * (slice + kGap);
    const int sliceY = kGap + (r / columns) * (slice + kGap);
    for (int g = 0; g < n; ++g) {
      for (int b = 0; b < n; ++b, node += 4) {
        for (int y = 0; y < kCell; ++y) {
          for (int x = 0; x < kCell; ++x) {
            const int px = sliceX + b * kCell + x;
            const int py = sliceY + (n - 1 - g) * kCell + y;
            image.Set(px, py, static_cast<std::uint8_t>(lattice.coordinate(r)),
                      static_cast<std::uint8_t>(lattice.coordinate(g)),
                      static_cast<std::uint8_t>(lattice.coordinate(b)));
            image.Set(panelWidth + kGap + px, py, node[1], node[2], node[3]);
          }
        }
      }
    }
  }
  const std::vector<std::uint8_t> png = slidepack::tooling::EncodePng(image);
  WriteOutput(*call.output, png.data(), png.size());
  std::printf(
      "%s: %dx%d, %d slices of constant red (green up, blue right); left the lattice, "
      "right the packet\n",
      call.output->c_str(), image.width, image.height, n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Invocation call = Parse(argc, argv);
  if (call.command == "play") {
    return Play(call);
  }
  if (call.command == "dump") {
    return Dump(call);
  }
  return Preview(call);
}
