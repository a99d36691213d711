// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "slidepack/slidepack.h"
#include "tests/support/descriptors.h"
#include "tests/support/failing_allocator.h"

namespace slidepack::testing {
namespace {

TEST(AllocationFailure, AllocatePackagerGivesNull) {
  PackagerDescriptor d = MakeDescriptor();
  // Allows no allocation, so the very first one fails. One attempt in total means the export gives
  // up there and does not try again.
  FailingAllocations failing(0);
  EXPECT_EQ(AllocatePackager(&d), nullptr);
  EXPECT_EQ(failing.attempts(), 1);
}

TEST(AllocationFailure, SliderFillGivesMinusOneAndWritesNothing) {
  for (std::int32_t rangeMode : {0, 1}) {
    const PackagerDescriptor d = MakeDescriptor(7, rangeMode, {.tone = 10});
    std::vector<std::uint8_t> buffer(SLIDEPACK_GRID_PACKET_SIZE, 0xCD);
    {
      // Begins after the buffer exists and ends with this block. The comparison below builds a
      // vector of its own, which would fail too if the failing were still on.
      FailingAllocations failing(0);
      EXPECT_EQ(ResMgrGetSliderPacket(&d, buffer.data(), static_cast<std::uint32_t>(buffer.size())),
                -1);
      EXPECT_EQ(failing.attempts(), 1);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.size(), 0xCD), buffer);
  }
}

TEST(AllocationFailure, SliderFillAllocatesOnlyItsAdjuster) {
  const PackagerDescriptor d = MakeDescriptor(0, 0, {.tone = 10, .black = 5});
  std::vector<std::uint8_t> buffer(SLIDEPACK_INTERLEAVED_PACKET_SIZE);
  // Started after the descriptor and the buffer are made, so the count of 1 belongs to the fill
  // alone.
  AllocationCounter counter;
  EXPECT_EQ(ResMgrGetSliderPacket(&d, buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0);
  EXPECT_EQ(counter.count(), 1);
}

// What one export call gave: its result and the bytes it may write (the record, the buffer).
struct Answer {
  long result = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Answer&) const = default;
};

// Googletest finds this by argument-dependent lookup when it reports a failed comparison, so it
// must stay in Answer's namespace. Only the number of bytes is printed: two answers that differ in
// a byte's value look alike in the message.
void PrintTo(const Answer& a, std::ostream* os) {
  *os << "result " << a.result << ", " << a.bytes.size() << " bytes";
}

// Runs the export call alone with the allocations after the first `allowed` ones failing (none
// when `allowed` is empty), and counts the allocations it tried.
class Injection {
 public:
  explicit Injection(std::optional<int> allowed) : allowed_(allowed) {}

  template <class Call>
  void Run(Call&& call) {
    // Without a limit the call runs with no failing allocator at all, and attempts_ keeps its 0.
    if (!allowed_) {
      call();
      return;
    }
    // Lives only as long as the call, so the inputs an export case prepares before Run and the
    // answer it builds afterwards are neither counted nor made to fail. The attempts must be read
    // before it goes out of scope.
    FailingAllocations failing(*allowed_);
    call();
    attempts_ = failing.attempts();
  }
  int attempts() const { return attempts_; }

 private:
  std::optional<int> allowed_;
  int attempts_ = 0;
};

// Takes the whole record rather than chosen fields, so a change to a field that should have been
// left alone also makes two answers differ.
std::vector<std::uint8_t> BytesOf(const PackagerDescriptor& d) {
  std::vector<std::uint8_t> bytes(sizeof d);
  std::memcpy(bytes.data(), &d, sizeof d);
  return bytes;
}

// A record AllocatePackager corrects, and the record corrected.
PackagerDescriptor RecordToCorrect() {
  // Range mode 9 and auxiliary index 40 are the two values to be corrected, both to 0. The tone of
  // 20 must come through unchanged.
  PackagerDescriptor d = MakeDescriptor(7, 9, {.tone = 20});
  d.auxIndex = 40;
  return d;
}
PackagerDescriptor Corrected() {
  PackagerDescriptor d = RecordToCorrect();
  d.rangeMode = 0;
  d.auxIndex = 0;
  return d;
}

// A call of one export with fresh inputs, and what the module promises when an allocation fails
// during it; empty for the exports that must not allocate at all.
struct ExportCase {
  const char* name;
  // A plain function pointer, which the captureless lambdas in the table convert to. The test
  // calls it once per round, so it has to build its inputs anew each time and release what it made
  // before it returns.
  Answer (*call)(Injection& injection);
  // The test compares this with the answer of every round in which an allocation failed. When it
  // is empty, a single attempted allocation is enough to fail the test.
  std::optional<Answer> failed;
};

enum class ResourceQuery { kDownload, kSize, kFill };

// One resource query, of a packager made before the call or of none.
Answer ResourceCall(Injection& injection, ResourceQuery query, bool withPackager) {
  PackagerDescriptor d = MakeDescriptor(2);
  // Made outside Run, so its own allocation always gets through and only the query is put under
  // failure.
  SlidepackPackager* packager = withPackager ? AllocatePackager(&d) : nullptr;
  std::vector<std::uint8_t> buffer(8, 0xEE);
  long result = 0;
  // One query per Run: the attempts counted then belong to that export and not to the sequence a
  // driver would go through.
  injection.Run([&] {
    switch (query) {
      case ResourceQuery::kDownload:
        result = ResMgrDownloadResources(&d, packager);
        break;
      case ResourceQuery::kSize:
        result = ResMgrGetResourcePacketSize(packager);
        break;
      case ResourceQuery::kFill:
        result = ResMgrGetResourcePacket(buffer.data(), 8, packager);
        break;
    }
  });
  DeallocatePackager(packager);
  return {result, buffer};
}

// A slider fill of `bufferSize` bytes for `d`.
Answer SliderFill(Injection& injection, const PackagerDescriptor& d, std::uint32_t bufferSize) {
  // Allocated before Run and returned whole, so bytes beyond the packet are compared as well. With
  // a buffer that is too small, the refusal and the failure for memory look the same: -1 and every
  // byte still 0xEE.
  std::vector<std::uint8_t> buffer(bufferSize, 0xEE);
  long result = 0;
  injection.Run([&] { result = ResMgrGetSliderPacket(&d, buffer.data(), bufferSize); });
  return {result, buffer};
}

const PackagerDescriptor kGridRangeLimited = MakeDescriptor(7, 1, {13, -7, 25, 5, -3, 9, -11});
const PackagerDescriptor kInterleaved = MakeDescriptor(3, 0, {.whitePoint = -30, .saturation = 40});

const ExportCase kExportCases[] = {
    {"AllocatePackager",
     [](Injection& injection) {
       PackagerDescriptor d = RecordToCorrect();
       SlidepackPackager* packager = nullptr;
       injection.Run([&] { packager = AllocatePackager(&d); });
       // The pointer is reduced to 1 or 0, because its address may differ from one call to the
       // next and would make equal outcomes compare unequal. The record is copied after the call
       // to catch the corrections.
       const Answer answer{packager != nullptr ? 1 : 0, BytesOf(d)};
       DeallocatePackager(packager);
       return answer;
     },
     // The corrections come before the allocation, so they are made even when it fails.
     Answer{0, BytesOf(Corrected())}},
    {"DeallocatePackager",
     [](Injection& injection) {
       PackagerDescriptor d = MakeDescriptor();
       SlidepackPackager* packager = AllocatePackager(&d);
       // The release has no result, so the answer is constant. What this row tests is that no
       // allocation is attempted and that no block stays behind.
       injection.Run([&] { DeallocatePackager(packager); });
       return Answer{};
     },
     std::nullopt},
    {"DllMain",
     [](Injection& injection) {
       long result = 0;
       injection.Run([&] { result = DllMain(nullptr, 1, nullptr); });
       return Answer{result, {}};
     },
     std::nullopt},
    {"ResMgrDownloadMediaSignatures",
     [](Injection& injection) {
       long result = 0;
       injection.Run([&] { result = ResMgrDownloadMediaSignatures(5); });
       return Answer{result, {}};
     },
     std::nullopt},
    {"ResMgrGetMediaSignaturesPacketSize",
     [](Injection& injection) {
       long result = 0;
       injection.Run([&] { result = ResMgrGetMediaSignaturesPacketSize(); });
       return Answer{result, {}};
     },
     std::nullopt},
    {"ResMgrGetMediaSignaturesPacket",
     [](Injection& injection) {
       std::vector<std::uint8_t> buffer(4, 0xEE);
       long result = 0;
       injection.Run([&] { result = ResMgrGetMediaSignaturesPacket(0, buffer.data(), 4); });
       return Answer{result, buffer};
     },
     std::nullopt},
    // The resource exports catch whatever is thrown and answer 0, 0 and -1.
    {"ResMgrDownloadResources",
     [](Injection& injection) { return ResourceCall(injection, ResourceQuery::kDownload, true); },
     Answer{0, std::vector<std::uint8_t>(8, 0xEE)}},
    {"ResMgrDownloadResources without packager",
     [](Injection& injection) { return ResourceCall(injection, ResourceQuery::kDownload, false); },
     std::nullopt},
    {"ResMgrGetResourcePacketSize",
     [](Injection& injection) { return ResourceCall(injection, ResourceQuery::kSize, true); },
     Answer{0, std::vector<std::uint8_t>(8, 0xEE)}},
    {"ResMgrGetResourcePacketSize without packager",
     [](Injection& injection) { return ResourceCall(injection, ResourceQuery::kSize, false); },
     std::nullopt},
    {"ResMgrGetResourcePacket",
     [](Injection& injection) { return ResourceCall(injection, ResourceQuery::kFill, true); },
     Answer{-1, std::vector<std::uint8_t>(8, 0xEE)}},
    {"ResMgrGetResourcePacket without packager",
     [](Injection& injection) { return ResourceCall(injection, ResourceQuery::kFill, false); },
     std::nullopt},
    {"ResMgrDownloadSliders",
     [](Injection& injection) {
       long result = 0;
       injection.Run([&] { result = ResMgrDownloadSliders(&kGridRangeLimited); });
       return Answer{result, {}};
     },
     std::nullopt},
    {"ResMgrGetSliderPacketSize",
     [](Injection& injection) {
       long result = 0;
       injection.Run([&] { result = ResMgrGetSliderPacketSize(&kGridRangeLimited); });
       return Answer{result, {}};
     },
     std::nullopt},
    // A fill that fails for memory writes nothing, whatever the buffer.
    {"ResMgrGetSliderPacket grid, range-limited",
     [](Injection& injection) {
       // The three extra bytes must still be 0xEE after a failure, and after a success they are
       // compared with those of the undisturbed call.
       return SliderFill(injection, kGridRangeLimited, SLIDEPACK_GRID_PACKET_SIZE + 3);
     },
     Answer{-1, std::vector<std::uint8_t>(SLIDEPACK_GRID_PACKET_SIZE + 3, 0xEE)}},
    {"ResMgrGetSliderPacket interleaved",
     [](Injection& injection) {
       return SliderFill(injection, kInterleaved, SLIDEPACK_INTERLEAVED_PACKET_SIZE);
     },
     Answer{-1, std::vector<std::uint8_t>(SLIDEPACK_INTERLEAVED_PACKET_SIZE, 0xEE)}},
    {"ResMgrGetSliderPacket buffer too small",
     [](Injection& injection) { return SliderFill(injection, kInterleaved, 100); },
     Answer{-1, std::vector<std::uint8_t>(100, 0xEE)}},
};

class EveryAllocationFails : public ::testing::TestWithParam<ExportCase> {};

// Fails the first allocation of the call, then the second (the first succeeding), and so on,
// until the call gets through without a failure; it must then give what it gives untouched. No
// block may be left allocated either way.
TEST_P(EveryAllocationFails, AnswerIsThePromisedOneUntilTheCallGetsThrough) {
  const ExportCase& c = GetParam();
  Injection untouched(std::nullopt);
  // The reference answer, taken before any counter or failing allocator exists.
  const Answer success = c.call(untouched);
  // For an export that allocates twice, round 0 fails the first allocation and round 1 the second;
  // in round 2 both attempts are within the limit, so the answer must equal the reference and the
  // loop ends. An export that allocates nothing ends in round 0.
  for (int allowed = 0;; ++allowed) {
    // Stops the loop if a call keeps asking for more memory however much it is allowed.
    ASSERT_LT(allowed, 100) << "still failing after 100 allocations";
    Injection injection(allowed);
    // Created after the reference answer, whose bytes are still allocated and must not count as
    // live blocks of this round.
    const AllocationCounter counter;
    {
      // The inner block destroys the answer before live() is read; its byte vector would otherwise
      // be counted as a leak.
      const Answer answer = c.call(injection);
      if (injection.attempts() <= allowed) {
        EXPECT_EQ(answer, success) << "no allocation failed";
      } else {
        // Must come before the dereference below, which is undefined on an empty optional. A
        // failed ASSERT leaves the test at once.
        ASSERT_TRUE(c.failed.has_value()) << "allocated, but has no way to report a failure";
        EXPECT_EQ(answer, *c.failed) << "allocation " << allowed + 1 << " failed";
      }
    }
    EXPECT_EQ(counter.live(), 0) << "blocks left allocated, allocation " << allowed + 1
                                 << " failing";
    // The same condition as above, asked again here because the leak check has to run in the last
    // round too.
    if (injection.attempts() <= allowed) {
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, EveryAllocationFails, ::testing::ValuesIn(kExportCases),
                         [](const ::testing::TestParamInfo<ExportCase>& row) {
                           // Googletest accepts only letters, digits and underscores in these
                           // names, and they must be unique within the suite.
                           // "ResMgrGetSliderPacket grid, range-limited" becomes
                           // "ResMgrGetSliderPacket_grid__range_limited". Two rows whose names
                           // differ only in punctuation would collide.
                           std::string name = row.param.name;
                           for (char& ch : name) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace slidepack::testing
