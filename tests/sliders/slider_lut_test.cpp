// SPDX-License-Identifier: MIT
#include "sliders/slider_lut.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "color/color_adjuster.h"
#include "slidepack/slidepack.h"
#include "tests/support/adjuster_probe.h"
#include "tests/support/descriptors.h"
#include "tests/support/throwing_adjuster.h"

namespace slidepack::testing {
namespace {

using Node = std::array<int, 4>;

// Checks the slider packets byte by byte: their size, the order and colours of their nodes, the
// choice of adjuster and what remains after a failure. A node is four bytes, a zero followed by
// red, green and blue, and blue varies fastest. Most tests go through the exports by way of Fill,
// which prefills the buffer so that unwritten bytes can be recognised. The walk and failure tests
// call the builders or FillSliderPacket directly with their own adjusters. ThrowingAdjuster keeps
// its settings and counters in static members, so they must be reset before each use.
Node NodeAt(const std::vector<std::uint8_t>& packet, std::size_t offset) {
  return {packet[offset], packet[offset + 1], packet[offset + 2], packet[offset + 3]};
}

// Returns the whole buffer even when the call fails, so a caller can check that nothing was
// written. The result is checked with EXPECT, so a wrong answer is reported and the test goes on
// to look at the bytes.
std::vector<std::uint8_t> Fill(const PackagerDescriptor& d, std::size_t bufferSize,
                               std::int32_t expectedResult = 0, std::uint8_t fill = 0xEE) {
  std::vector<std::uint8_t> buffer(bufferSize, fill);
  EXPECT_EQ(ResMgrGetSliderPacket(&d, buffer.data(), static_cast<std::uint32_t>(bufferSize)),
            expectedResult);
  return buffer;
}

TEST(DownloadSliders, AnyNonZeroSliderByteCounts) {
  const PackagerDescriptor zero = MakeDescriptor();
  EXPECT_EQ(ResMgrDownloadSliders(&zero), 0);
  // Bytes 24 to 30 are the seven slider bytes. Writing them by offset also pins their place in the
  // descriptor, which named fields would not.
  for (int byte = 24; byte <= 30; ++byte) {
    // Both signs and both extremes of a signed byte: what counts is being non-zero, not being in a
    // usable range.
    for (int value : {-1, 1, 100, -128, 127}) {
      PackagerDescriptor d = MakeDescriptor();
      reinterpret_cast<std::uint8_t*>(&d)[byte] = static_cast<std::uint8_t>(value);
      EXPECT_EQ(ResMgrDownloadSliders(&d), 1) << byte << " " << value;
    }
  }
  PackagerDescriptor d = MakeDescriptor(7, 1);  // other fields do not count
  d.reserved[0] = 1;
  d.auxIndex = 3;
  EXPECT_EQ(ResMgrDownloadSliders(&d), 0);
}

// The large form is 17 * 17 * 17 = 4913 nodes of 4 bytes, 19652 in all. The small one is 729 + 512
// = 1241 nodes, 4964 bytes. Device types 8 and 9 use the small form between 7 and 10, so the
// choice cannot be a simple threshold.
TEST(SliderPacketSize, ByDeviceType) {
  for (std::int32_t device : {7, 10, 11, 12, 13, 14, 15}) {
    const PackagerDescriptor d = MakeDescriptor(device);
    EXPECT_EQ(ResMgrGetSliderPacketSize(&d), 19652u) << device;
  }
  for (std::int32_t device : {0, 1, 2, 3, 4, 5, 6, 8, 9, 16, 17, -1, -7, INT32_MAX, INT32_MIN}) {
    const PackagerDescriptor d = MakeDescriptor(device);
    EXPECT_EQ(ResMgrGetSliderPacketSize(&d), 4964u) << device;
  }
}

struct BufferCase {
  std::int32_t device;
  std::uint32_t bufferSize;
  std::int32_t result;
};

class SliderFillBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(SliderFillBuffer, WritesExactlyThePacketOrNothing) {
  const BufferCase c = GetParam();
  const PackagerDescriptor d = MakeDescriptor(c.device, 0, {.tone = 20});
  const std::vector<std::uint8_t> buffer = Fill(d, c.bufferSize, c.result);
  const std::uint32_t packet = ResMgrGetSliderPacketSize(&d);
  // A refused buffer must be untouched from byte 0, an accepted one from the end of the packet.
  // For bufferSize 5000 on device 0 that leaves 36 bytes to check.
  const std::size_t written = c.result == 0 ? packet : 0;
  for (std::size_t i = written; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " beyond what was written";
  }
  if (c.result == 0) {
    // The first byte of the last node is 0 once written and 0xEE before, so this shows that the
    // fill reached the end of the packet.
    EXPECT_EQ(buffer[packet - 4], 0);
  }
}

// Each form is tried one byte short, at its exact size and with room to spare. A buffer of 4964
// bytes is enough for device 0 but must be refused for device 7.
INSTANTIATE_TEST_SUITE_P(Table, SliderFillBuffer,
                         ::testing::Values(BufferCase{0, 0, -1}, BufferCase{0, 4963, -1},
                                           BufferCase{0, 4964, 0}, BufferCase{0, 5000, 0},
                                           BufferCase{7, 4964, -1}, BufferCase{7, 19651, -1},
                                           BufferCase{7, 19652, 0}, BufferCase{7, 20000, 0}));

// With nothing to adjust, every node holds its lattice colour: this pins node order and offsets.
TEST(SliderFill, InterleavedNodesHoldTheirLatticeColours) {
  const std::vector<std::uint8_t> packet =
      Fill(MakeDescriptor(0), SLIDEPACK_INTERLEAVED_PACKET_SIZE);
  for (int r = 0; r < 9; ++r) {
    for (int g = 0; g < 9; ++g) {
      for (int b = 0; b < 9; ++b) {
        const std::size_t offset = 4 * (81 * r + 9 * g + b);
        // The division truncates, so the steps are uneven: index 3 gives 765 / 8 = 95, index 4
        // gives 127. Rounding to nearest would fail here.
        ASSERT_EQ(NodeAt(packet, offset), (Node{0, (255 * r) / 8, (255 * g) / 8, (255 * b) / 8}));
      }
    }
  }
  for (int r = 0; r < 8; ++r) {
    for (int g = 0; g < 8; ++g) {
      for (int b = 0; b < 8; ++b) {
        // The second lattice starts right after the 729 nodes of the first, at 4 * 729 = 2916. It
        // has 8 points a side, running from 16 to 239.
        const std::size_t offset = 2916 + 4 * (64 * r + 8 * g + b);
        ASSERT_EQ(NodeAt(packet, offset),
                  (Node{0, (223 * r) / 7 + 16, (223 * g) / 7 + 16, (223 * b) / 7 + 16}));
      }
    }
  }
  // Literal offsets and colours, independent of the formulas above: one step in blue is 4 bytes,
  // in green 36, in red 324. Then come the last node of the first lattice and the first two and
  // the last of the second.
  EXPECT_EQ(NodeAt(packet, 4), (Node{0, 0, 0, 31}));
  EXPECT_EQ(NodeAt(packet, 36), (Node{0, 0, 31, 0}));
  EXPECT_EQ(NodeAt(packet, 324), (Node{0, 31, 0, 0}));
  EXPECT_EQ(NodeAt(packet, 2912), (Node{0, 255, 255, 255}));
  EXPECT_EQ(NodeAt(packet, 2916), (Node{0, 16, 16, 16}));
  EXPECT_EQ(NodeAt(packet, 2920), (Node{0, 16, 16, 47}));
  EXPECT_EQ(NodeAt(packet, 4960), (Node{0, 239, 239, 239}));
}

TEST(SliderFill, GridNodesHoldTheirLatticeColours) {
  const std::vector<std::uint8_t> packet = Fill(MakeDescriptor(12), SLIDEPACK_GRID_PACKET_SIZE);
  for (int r = 0; r < 17; ++r) {
    for (int g = 0; g < 17; ++g) {
      for (int b = 0; b < 17; ++b) {
        ASSERT_EQ(NodeAt(packet, 4 * (289 * r + 17 * g + b)),
                  (Node{0, (255 * r) / 16, (255 * g) / 16, (255 * b) / 16}));
      }
    }
  }
  // One step in blue, green and red, then the centre node and the last one. The centre is index 8
  // on each axis: 289 * 8 + 17 * 8 + 8 = 2456, at byte 9824, with 2040 / 16 cut to 127.
  EXPECT_EQ(NodeAt(packet, 4), (Node{0, 0, 0, 15}));
  EXPECT_EQ(NodeAt(packet, 68), (Node{0, 0, 15, 0}));
  EXPECT_EQ(NodeAt(packet, 1156), (Node{0, 15, 0, 0}));
  EXPECT_EQ(NodeAt(packet, 9824), (Node{0, 127, 127, 127}));
  EXPECT_EQ(NodeAt(packet, 19648), (Node{0, 255, 255, 255}));
}

TEST(LatticeCoordinates, AreEachLatticesChannelLevels) {
  const int grid[] = {0, 15, 31, 47, 63, 79, 95, 111, 127, 143, 159, 175, 191, 207, 223, 239, 255};
  const int coarse[] = {0, 31, 63, 95, 127, 159, 191, 223, 255};
  const int fine[] = {16, 47, 79, 111, 143, 175, 207, 239};
  for (int v = 0; v < 17; ++v)
    EXPECT_EQ(GridCoordinate(v), grid[v]);
  for (int v = 0; v < 9; ++v)
    EXPECT_EQ(CoarseCoordinate(v), coarse[v]);
  for (int v = 0; v < 8; ++v)
    EXPECT_EQ(FineCoordinate(v), fine[v]);
}

// Every node is the adjuster's answer for its own lattice colour, in both forms and range modes.
TEST(SliderFill, EachNodeIsAnIndependentAdjustment) {
  const Sliders sliders{.tone = 30, .black = -20, .cyan = 10, .magenta = -40, .yellow = 50};
  for (std::int32_t rangeMode : {0, 1, 2, 4, -1}) {
    for (std::int32_t device : {0, 7}) {
      const PackagerDescriptor d = MakeDescriptor(device, rangeMode, sliders);
      const std::vector<std::uint8_t> packet = Fill(d, ResMgrGetSliderPacketSize(&d));
      ColorAdjuster plain;
      RangeLimitedColorAdjuster limited;
      // Both operands are lvalues, so the derived adjuster is bound as its base without being
      // copied or sliced, and its overrides stay in effect. Modes other than 1 are compared with
      // the plain adjuster.
      ColorAdjuster& reference = rangeMode == 1 ? limited : plain;
      // The arguments are in the order white point, tone, saturation, black, cyan, magenta,
      // yellow, and must agree with the named values above.
      reference.SetSliders(0, 30, 0, -20, 10, -40, 50);
      // For device 0 these loops cover the first lattice, up to byte 2915. The second one is
      // compared in the test with all seven sliders.
      const int points = device == 7 ? 17 : 9;
      for (int r = 0; r < points; ++r) {
        for (int g = 0; g < points; ++g) {
          for (int b = 0; b < points; ++b) {
            auto coordinate = [&](int v) {
              return device == 7 ? GridCoordinate(v) : CoarseCoordinate(v);
            };
            const Rgb out = Adjust(reference, {coordinate(r), coordinate(g), coordinate(b)});
            const std::size_t offset = 4 * ((r * points + g) * points + b);
            ASSERT_EQ(NodeAt(packet, offset), (Node{0, out[0], out[1], out[2]}))
                << "rangeMode " << rangeMode << " device " << device;
          }
        }
      }
    }
  }
}

// With every stage at work the walk's batch path must give each node what AdjustPixel gives its
// lattice colour: both forms (the interleaved one's blocks run across its two lattices) and both
// adjusters, against a walk of AdjustPixel calls in the test's own order.
TEST(SliderFill, AllSevenSlidersGiveEachNodeAdjustPixelsAnswer) {
  const Sliders sliders{.whitePoint = -20,
                        .tone = 15,
                        .saturation = 35,
                        .black = 10,
                        .cyan = -25,
                        .magenta = 5,
                        .yellow = -40};
  for (std::int32_t rangeMode : {0, 1}) {
    for (std::int32_t device : {0, 7}) {
      const PackagerDescriptor d = MakeDescriptor(device, rangeMode, sliders);
      const std::vector<std::uint8_t> packet = Fill(d, ResMgrGetSliderPacketSize(&d));
      ColorAdjuster plain;
      RangeLimitedColorAdjuster limited;
      ColorAdjuster& reference = rangeMode == 1 ? limited : plain;
      // Loads the reference from the same descriptor that produced the packet, so the seven values
      // are written down once.
      LoadSliders(reference, d);
      // Input colours listed in packet order, so that entry i belongs to the node at byte 4 * i.
      std::vector<Rgb> lattice;
      const int points = device == 7 ? 17 : 9;
      for (int r = 0; r < points; ++r)
        for (int g = 0; g < points; ++g)
          for (int b = 0; b < points; ++b) {
            auto c = [&](int v) { return device == 7 ? GridCoordinate(v) : CoarseCoordinate(v); };
            lattice.push_back({c(r), c(g), c(b)});
          }
      // The second lattice follows the first, so its nodes have indexes 729 to 1240.
      if (device != 7) {
        for (int r = 0; r < 8; ++r)
          for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 8; ++b)
              lattice.push_back({FineCoordinate(r), FineCoordinate(g), FineCoordinate(b)});
      }
      // Has to hold before the loop below, which uses the lattice index to read the packet.
      ASSERT_EQ(4 * lattice.size(), packet.size());
      for (std::size_t i = 0; i < lattice.size(); ++i) {
        const Rgb out = Adjust(reference, lattice[i]);
        ASSERT_EQ(NodeAt(packet, 4 * i), (Node{0, out[0], out[1], out[2]}))
            << "rangeMode " << rangeMode << " device " << device << " node " << i;
      }
    }
  }
}

// An adjuster that overrides only AdjustPixel (derived from either of the module's two) is
// called once per node, in node order, and every node holds its answer.
template <class Base>
class RecordingAdjuster : public Base {
 public:
  void AdjustPixel(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) override {
    // Recorded before the assignments below, because the parameters are both the input and the
    // output.
    seen.push_back({red, green, blue});
    red = static_cast<std::uint8_t>(red ^ 0x5a);
    green = static_cast<std::uint8_t>(green + 1);
    // The answer includes the low byte of the call count, so a skipped, repeated or reordered call
    // shows in the packet as well as in the list. Call 300 writes 44.
    blue = static_cast<std::uint8_t>(seen.size());
  }
  std::vector<Rgb> seen;
};

template <class Base>
void ExpectOneCallPerNodeInOrder() {
  for (const bool grid : {false, true}) {
    // A new adjuster for each form, because the list of seen colours is never cleared and the
    // count goes into the answers.
    RecordingAdjuster<Base> adjuster;
    // The sliders are set so that the module's own adjustment would have work to do. The expected
    // bytes come from the override alone.
    adjuster.SetSliders(30, 20, 10, 5, 5, 5, 5);
    std::vector<std::uint8_t> packet(grid ? SLIDEPACK_GRID_PACKET_SIZE
                                          : SLIDEPACK_INTERLEAVED_PACKET_SIZE);
    ASSERT_EQ(
        grid ? BuildGridLut(adjuster, packet.data()) : BuildInterleavedLut(adjuster, packet.data()),
        0);
    // 4913 calls for the grid, 1241 for the interleaved form. Checked first, since the loop
    // indexes the packet by call number.
    ASSERT_EQ(adjuster.seen.size(), packet.size() / 4);
    for (std::size_t i = 0; i < adjuster.seen.size(); ++i) {
      // The node's lattice colour, from its index by the walk's own rule.
      const bool fine = !grid && i >= 729;
      // Index within the node's own lattice: node 729 becomes 0 of the second one, with colour
      // (16, 16, 16).
      const std::size_t k = fine ? i - 729 : i;
      const int points = grid ? 17 : fine ? 8 : 9;
      auto c = [&](int v) {
        return grid ? GridCoordinate(v) : fine ? FineCoordinate(v) : CoarseCoordinate(v);
      };
      // Undoes r * points * points + g * points + b. Node 100 of the 9-point lattice gives 1, 2,
      // 1, so its colour is (31, 63, 31).
      const int r = static_cast<int>(k) / (points * points);
      const int g = static_cast<int>(k) / points % points;
      const int b = static_cast<int>(k) % points;
      const Rgb in{c(r), c(g), c(b)};
      ASSERT_EQ(adjuster.seen[i], in) << "call " << i;
      // The masks repeat the wrap of the byte casts in AdjustPixel: green 255 becomes 0.
      ASSERT_EQ(NodeAt(packet, 4 * i),
                (Node{0, in[0] ^ 0x5a, (in[1] + 1) & 0xff, static_cast<int>((i + 1) & 0xff)}))
          << "node " << i;
    }
  }
}

TEST(SliderWalk, AnAdjusterOverridingOnlyAdjustPixelGetsOneCallPerNodeInOrder) {
  ExpectOneCallPerNodeInOrder<ColorAdjuster>();
  ExpectOneCallPerNodeInOrder<RangeLimitedColorAdjuster>();
}

TEST(SliderFill, RangeModeOneSelectsTheRangeLimitedAdjuster) {
  for (std::int32_t rangeMode : {0, 1, 2, 3, 4, 5, -1}) {
    // All sliders are zero here, so the difference at node 1 comes from the range mapping and not
    // from an adjustment.
    const std::vector<std::uint8_t> packet =
        Fill(MakeDescriptor(0, rangeMode), SLIDEPACK_INTERLEAVED_PACKET_SIZE);
    // Node 1 of the first lattice is (0, 0, 31); the range mapping turns 0 into 1 and 31 into 32.
    EXPECT_EQ(NodeAt(packet, 4), rangeMode == 1 ? (Node{0, 1, 1, 32}) : (Node{0, 0, 0, 31}))
        << rangeMode;
  }
}

TEST(SliderFill, RejectedSliderStillGivesAFullPacket) {
  // Tone 80 is refused, and the acceptable cyan 20 is dropped with it: the packet equals one with
  // no sliders set. The fill still answers 0, as Fill checks by default.
  const std::vector<std::uint8_t> rejected =
      Fill(MakeDescriptor(0, 0, {.tone = 80, .cyan = 20}), SLIDEPACK_INTERLEAVED_PACKET_SIZE);
  const std::vector<std::uint8_t> unchanged =
      Fill(MakeDescriptor(0), SLIDEPACK_INTERLEAVED_PACKET_SIZE);
  EXPECT_EQ(rejected, unchanged);
}

TEST(SliderFill, NeedsNoEarlierCall) {
  const PackagerDescriptor d = MakeDescriptor(11, 1, {.tone = -12, .black = 33});
  // Has to stay ahead of AllocatePackager, since it stands for a fill with no packager made and no
  // size or download query before it.
  const std::vector<std::uint8_t> cold = Fill(d, 19652);
  PackagerDescriptor copy = d;
  SlidepackPackager* packager = AllocatePackager(&copy);
  ASSERT_NE(packager, nullptr);
  EXPECT_EQ(ResMgrDownloadSliders(&copy), 1);
  EXPECT_EQ(ResMgrGetSliderPacketSize(&copy), 19652u);
  EXPECT_EQ(Fill(copy, 19652), cold);
  DeallocatePackager(packager);
}

// The counters and the failing node are static and outlive a test, so SetUp resets them. Tests
// that need a node other than 10 call Reset again.
class ThrowingWalk : public ::testing::Test {
 protected:
  void SetUp() override { ThrowingAdjuster::Reset(10); }
};

TEST_F(ThrowingWalk, InterleavedStopsAtTheFailingNode) {
  std::vector<std::uint8_t> buffer(SLIDEPACK_INTERLEAVED_PACKET_SIZE, 0xEE);
  {
    // The inner scope ends the adjuster's life after the check on destroyed, which would otherwise
    // count this object's own destruction.
    ThrowingAdjuster adjuster;
    EXPECT_EQ(BuildInterleavedLut(adjuster, buffer.data()), -1);
    EXPECT_EQ(ThrowingAdjuster::destroyed, 0);  // the walk never destroys its adjuster
  }
  // A throw at node 10 leaves nine complete nodes, 9 * 4 = 36 bytes. The check relies on none of
  // the written values being 0xEE.
  for (std::size_t i = 0; i < 36; ++i) {
    EXPECT_NE(buffer[i], 0xEE) << i;
  }
  for (std::size_t i = 36; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], 0xEE) << i;
  }
}

TEST_F(ThrowingWalk, GridStopsAtTheFailingNode) {
  ThrowingAdjuster::Reset(300);
  std::vector<std::uint8_t> buffer(SLIDEPACK_GRID_PACKET_SIZE, 0xEE);
  ThrowingAdjuster adjuster;
  EXPECT_EQ(BuildGridLut(adjuster, buffer.data()), -1);
  // Node 300 fails, so 299 nodes or 1196 bytes are written: byte 1195 is the last of them and byte
  // 1196 must still hold the prefill.
  EXPECT_NE(buffer[4 * 299 - 1], 0xEE);
  EXPECT_EQ(buffer[4 * 299], 0xEE);
}

// A throw at node k, wherever k falls against the batch path's blocks: nodes before k written,
// none from k on.
TEST_F(ThrowingWalk, EveryFailingNodeLeavesExactlyTheNodesBeforeIt) {
  for (const bool grid : {false, true}) {
    // Nodes 729 and 730 lie on either side of the join between the two lattices, and 1241 is the
    // last interleaved node. In the grid form the same numbers fall inside its single lattice.
    for (const int node : {1, 2, 64, 65, 100, 729, 730, 1241}) {
      ThrowingAdjuster::Reset(node);
      // Grid size for both forms, so in the interleaved case the 14688 bytes past the packet are
      // checked too.
      std::vector<std::uint8_t> buffer(SLIDEPACK_GRID_PACKET_SIZE, 0xEE);
      ThrowingAdjuster adjuster;
      adjuster.SetSliders(30, 20, 10, 5, 5, 5, 5);
      EXPECT_EQ(grid ? BuildGridLut(adjuster, buffer.data())
                     : BuildInterleavedLut(adjuster, buffer.data()),
                -1);
      const std::size_t written = 4 * static_cast<std::size_t>(node - 1);
      // Looks at the leading zero of each node alone, because with sliders set a colour byte may
      // happen to be 0xEE. For node 1 nothing is written and this loop does not run.
      for (std::size_t i = 0; i < written; i += 4) {
        ASSERT_EQ(buffer[i], 0) << "node " << node << ", byte " << i;
      }
      for (std::size_t i = written; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], 0xEE) << "node " << node << ", byte " << i;
      }
    }
  }
}

TEST_F(ThrowingWalk, FillDestroysTheAdjusterOnceAndFails) {
  for (std::int32_t device : {0, 7}) {
    // Without a reset per device the counts would add up, and the second round would see 2 where 1
    // is expected.
    ThrowingAdjuster::Reset(10);
    const PackagerDescriptor d = MakeDescriptor(device);
    std::vector<std::uint8_t> buffer(SLIDEPACK_GRID_PACKET_SIZE, 0xEE);
    // FillSliderPacket makes its adjuster through the factory passed in and has to release it even
    // when the walk fails. The test never holds the object, so the static counters are its
    // evidence.
    EXPECT_EQ(FillSliderPacket(d, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                               &ThrowingAdjuster::Make),
              -1);
    EXPECT_EQ(ThrowingAdjuster::made, 1);
    EXPECT_EQ(ThrowingAdjuster::destroyed, 1);
    EXPECT_EQ(buffer[36], 0xEE);
  }
}

TEST_F(ThrowingWalk, TooSmallBufferStillDestroysTheAdjuster) {
  std::vector<std::uint8_t> buffer(100, 0xEE);
  EXPECT_EQ(FillSliderPacket(MakeDescriptor(0), buffer.data(), 100, &ThrowingAdjuster::Make), -1);
  // The adjuster is made even though 100 bytes are too few, so the refusal is a second exit that
  // has to release it.
  EXPECT_EQ(ThrowingAdjuster::made, 1);
  EXPECT_EQ(ThrowingAdjuster::destroyed, 1);
  // 100 bytes would hold 25 nodes, yet none may be written: the size is judged for the whole
  // packet, before the first node.
  EXPECT_EQ(std::vector<std::uint8_t>(100, 0xEE), buffer);
}

}  // namespace
}  // namespace slidepack::testing
