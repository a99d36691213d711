// SPDX-License-Identifier: MIT
#include "resources/resource_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "slidepack/slidepack.h"
#include "tests/support/descriptors.h"
#include "tests/support/scripted_equals_key.h"

namespace slidepack::testing {
namespace {

// Keys are polymorphic and released through their virtual destructor, a derived key included.
static_assert(std::has_virtual_destructor_v<ResourceKey>);

// Checks how a key is filled from a descriptor and how two keys compare. The classification suites
// build a descriptor with Job, run Classify on a key preloaded by SentinelKey, and compare the
// result with a table row; ExpectOnlyClassificationChanged then confirms that the remaining fields
// kept their marker values. The comparison suite derives two keys from one base, changes them by
// row and asks both sides. The last test replaces Equals in a derived key to see which function
// NotEquals relies on.
PackagerDescriptor Job(std::int32_t categoryCode, std::int32_t levelCode, std::int32_t deviceType) {
  PackagerDescriptor d = MakeDescriptor(deviceType);
  d.categoryCode = categoryCode;
  d.levelCode = levelCode;
  return d;
}

// Every field holds a value that no table produces, so what Classify leaves alone shows.
ResourceKey SentinelKey(bool unclassified) {
  ResourceKey key;
  key.sourceValue = 0xA1;
  key.exactTag = 0xB2;
  // 77, 66 and 55 come back as literals in the two Classify suites, as the expected result where a
  // row has no level or class. Change them here and there together.
  key.resourceLevel = 77;
  key.resourceClass = 66;
  key.resourceSubclass = 55;
  // The flag is a parameter because Classify writes it in both directions, so no single starting
  // value could reveal a missed write.
  key.unclassified = unclassified;
  key.reservedFlag1 = true;
  key.reservedFlag2 = true;
  key.reservedValue = 0xC3;
  return key;
}

// Covers the five fields that Classify must not write. Level, class, subclass and the unclassified
// flag are left to the caller, since their expected values depend on the row.
void ExpectOnlyClassificationChanged(const ResourceKey& key) {
  EXPECT_EQ(key.sourceValue, 0xA1u);
  EXPECT_EQ(key.exactTag, 0xB2u);
  EXPECT_TRUE(key.reservedFlag1);
  EXPECT_TRUE(key.reservedFlag2);
  EXPECT_EQ(key.reservedValue, 0xC3u);
}

TEST(ResourceKey, StartsWithEveryFieldDefined) {
  // No braces here, so the zeros have to come from the class itself and not from value
  // initialisation at the point of use.
  const ResourceKey key;
  EXPECT_EQ(key.sourceValue, 0u);
  EXPECT_EQ(key.exactTag, 0u);
  EXPECT_EQ(key.resourceLevel, 0);
  EXPECT_EQ(key.resourceClass, 0);
  EXPECT_EQ(key.resourceSubclass, 0);
  EXPECT_FALSE(key.unclassified);
  EXPECT_FALSE(key.reservedFlag1);
  EXPECT_FALSE(key.reservedFlag2);
  EXPECT_EQ(key.reservedValue, 0u);
}

struct CategoryCase {
  std::int32_t categoryCode;
  std::int32_t levelCode;
  std::int32_t deviceType;
  // When false, the two numbers after it are ignored: the test expects the sentinels 66 and 55,
  // not the zeros written in those rows.
  bool classified;
  std::int32_t resourceClass;  // when classified
  std::int32_t resourceSubclass;
};

class ClassifyCategory : public ::testing::TestWithParam<CategoryCase> {};

TEST_P(ClassifyCategory, SetsClassAndSubclassOrMarksUnclassified) {
  const CategoryCase c = GetParam();
  // Starting from true shows that a classified job clears an old mark; starting from false shows
  // that a job without a class sets it. Row {7, 4, 1} must end with false, class 5, subclass 0
  // from either start, and row {11, 2, 0} with true, 66, 55.
  for (bool unclassifiedBefore : {false, true}) {
    SCOPED_TRACE(unclassifiedBefore);
    ResourceKey key = SentinelKey(unclassifiedBefore);
    key.Classify(Job(c.categoryCode, c.levelCode, c.deviceType));
    EXPECT_EQ(key.unclassified, !c.classified);
    EXPECT_EQ(key.resourceClass, c.classified ? c.resourceClass : 66);
    EXPECT_EQ(key.resourceSubclass, c.classified ? c.resourceSubclass : 55);
    ExpectOnlyClassificationChanged(key);
  }
}

constexpr std::int32_t kMin = INT32_MIN;
constexpr std::int32_t kMax = INT32_MAX;

// Level code 2 is the neutral choice for rows where the level should not matter. The row {14, 4,
// 2} repeats the level and device pair that moves category 7 and still expects class 2, subclass
// 1, so that exception must stay tied to 7. The kMin device rows would land in class 8 if the
// comparison with 6 were unsigned.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyCategory,
    ::testing::Values(
        // category, level, device -> class, subclass
        CategoryCase{1, 2, 0, true, 0, 0}, CategoryCase{2, 2, 0, true, 4, 0},
        CategoryCase{3, 2, 0, true, 2, 0}, CategoryCase{4, 2, 0, true, 2, 0},
        CategoryCase{5, 2, 0, true, 3, 1}, CategoryCase{6, 2, 0, true, 3, 2},
        CategoryCase{9, 2, 0, true, 3, 3}, CategoryCase{10, 2, 0, true, 3, 4},
        CategoryCase{12, 2, 0, true, 5, 0}, CategoryCase{13, 2, 0, true, 5, 1},
        CategoryCase{15, 2, 0, true, 5, 2}, CategoryCase{16, 2, 0, true, 3, 1},
        // 7 moves to class 5 only at level code 4 on device types 1 and 2.
        CategoryCase{7, 2, 0, true, 3, 0}, CategoryCase{7, 4, 1, true, 5, 0},
        CategoryCase{7, 4, 2, true, 5, 0}, CategoryCase{7, 4, 0, true, 3, 0},
        CategoryCase{7, 4, 3, true, 3, 0}, CategoryCase{7, 4, -1, true, 3, 0},
        CategoryCase{7, 3, 1, true, 3, 0}, CategoryCase{7, 3, 2, true, 3, 0},
        // 8 and 14 split at device type 6, signed.
        CategoryCase{8, 2, 5, true, 2, 1}, CategoryCase{8, 2, 6, true, 8, 0},
        CategoryCase{8, 2, -1, true, 2, 1}, CategoryCase{8, 2, kMin, true, 2, 1},
        CategoryCase{8, 2, kMax, true, 8, 0}, CategoryCase{14, 2, 5, true, 2, 1},
        CategoryCase{14, 2, 6, true, 8, 0}, CategoryCase{14, 2, -1, true, 2, 1},
        CategoryCase{14, 4, 2, true, 2, 1},
        // No class.
        CategoryCase{11, 2, 0, false, 0, 0}, CategoryCase{11, 4, 1, false, 0, 0},
        CategoryCase{0, 2, 0, false, 0, 0}, CategoryCase{17, 2, 0, false, 0, 0},
        CategoryCase{-1, 2, 0, false, 0, 0}, CategoryCase{kMin, 2, 0, false, 0, 0},
        CategoryCase{kMax, 2, 0, false, 0, 0}));

// One level lookup. With known false the last number is unused and the sentinel 77 is expected
// instead.
struct LevelCase {
  std::int32_t levelCode;
  std::int32_t deviceType;
  bool known;
  std::int32_t resourceLevel;  // when known
};

class ClassifyLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ClassifyLevel, SetsTheLevelOrLeavesIt) {
  const LevelCase c = GetParam();
  ResourceKey key = SentinelKey(false);
  // The category stays at 1, so that level code and device type are the sole inputs that vary
  // between rows.
  key.Classify(Job(1, c.levelCode, c.deviceType));
  EXPECT_EQ(key.resourceLevel, c.known ? c.resourceLevel : 77);
  ExpectOnlyClassificationChanged(key);
}

// Known codes map to code minus 2, so 0 gives -2 and 4 gives 2. On device types 1 and 2 code 4 is
// treated as 3 and gives 1. The row {5, 1} makes sure this folding does not catch codes above 4.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyLevel,
    ::testing::Values(
        // level code, device -> level
        LevelCase{0, 0, true, -2}, LevelCase{1, 0, true, -1}, LevelCase{2, 0, true, 0},
        LevelCase{3, 0, true, 1}, LevelCase{4, 0, true, 2},
        // Device types 1 and 2 fold level code 4 onto 3; only 4 changes.
        LevelCase{4, 1, true, 1}, LevelCase{4, 2, true, 1}, LevelCase{4, 3, true, 2},
        LevelCase{4, -1, true, 2}, LevelCase{3, 1, true, 1}, LevelCase{3, 2, true, 1},
        LevelCase{0, 1, true, -2}, LevelCase{2, 2, true, 0},
        // Unknown codes leave the level as it was.
        LevelCase{5, 0, false, 0}, LevelCase{-1, 0, false, 0}, LevelCase{5, 1, false, 0},
        LevelCase{kMin, 0, false, 0}, LevelCase{kMax, 0, false, 0}));

using KeyChange = void (*)(ResourceKey&);

// Equality has one expected answer because it must be symmetric, while Matches has one for each
// direction because it may not be.
struct ComparisonCase {
  const char* name;
  KeyChange changeA;  // null: A stays the base key
  KeyChange changeB;
  bool equal;
  bool aMatchesB;
  bool bMatchesA;
};

class KeyComparison : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(KeyComparison, EqualsAndMatchesReadTheirOwnFields) {
  const ComparisonCase c = GetParam();
  ResourceKey a;
  a.sourceValue = 1;
  a.resourceClass = 3;
  a.resourceSubclass = 1;
  a.resourceLevel = 0;
  // The copy is taken before either change runs, so the two keys differ in exactly what the row's
  // functions did.
  ResourceKey b = a;
  if (c.changeA != nullptr) {
    c.changeA(a);
  }
  if (c.changeB != nullptr) {
    c.changeB(b);
  }
  // Both orders are asked, and NotEquals must be the exact opposite in both.
  EXPECT_EQ(a.Equals(b), c.equal);
  EXPECT_EQ(b.Equals(a), c.equal);
  EXPECT_EQ(a.NotEquals(b), !c.equal);
  EXPECT_EQ(b.NotEquals(a), !c.equal);
  EXPECT_EQ(a.Matches(b), c.aMatchesB);
  EXPECT_EQ(b.Matches(a), c.bMatchesA);
}

// Sets the flag and leaves class 3 in place, so a row can tell an ignored class from an equal one.
constexpr KeyChange kUnclassify = [](ResourceKey& k) { k.unclassified = true; };
constexpr KeyChange kOtherClass = [](ResourceKey& k) { k.resourceClass = 5; };

// Together the rows fix two rules. Equals compares source, exact tag, class and level, and ignores
// subclass, the unclassified flag and the reserved fields. Matches needs equal source and level,
// ignores the exact tag, and skips the class if the key being asked is unclassified. With A
// unclassified in class 3 and B in class 5, A matches B, but B does not match A.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyComparison,
    ::testing::Values(
        ComparisonCase{"Identical", nullptr, nullptr, true, true, true},
        ComparisonCase{"SubclassDiffers", nullptr, [](ResourceKey& k) { k.resourceSubclass = 4; },
                       true, true, true},
        ComparisonCase{"UnclassifiedDiffersSameClass", kUnclassify, nullptr, true, true, true},
        ComparisonCase{"ReservedDiffer", nullptr,
                       [](ResourceKey& k) {
                         k.reservedFlag1 = true;
                         k.reservedFlag2 = true;
                         k.reservedValue = 9;
                       },
                       true, true, true},
        ComparisonCase{"ExactTagDiffers", nullptr, [](ResourceKey& k) { k.exactTag = 7; }, false,
                       true, true},
        ComparisonCase{"ClassDiffers", nullptr, kOtherClass, false, false, false},
        // Only the key asked looks at its own flag.
        ComparisonCase{"UnclassifiedAgainstOtherClass", kUnclassify, kOtherClass, false, true,
                       false},
        ComparisonCase{"BothUnclassifiedOtherClass", kUnclassify,
                       [](ResourceKey& k) {
                         // B now has its own flag, so it matches A in spite of class 5 against 3.
                         // Equals still says no, because it does not look at the flag.
                         k.unclassified = true;
                         k.resourceClass = 5;
                       },
                       false, true, true},
        ComparisonCase{"LevelDiffers", nullptr, [](ResourceKey& k) { k.resourceLevel = 1; }, false,
                       false, false},
        ComparisonCase{"LevelDiffersUnclassified", kUnclassify,
                       [](ResourceKey& k) { k.resourceLevel = -1; }, false, false, false},
        ComparisonCase{"SourceDiffers", nullptr, [](ResourceKey& k) { k.sourceValue = 2; }, false,
                       false, false},
        ComparisonCase{"SourceDiffersUnclassified", kUnclassify,
                       [](ResourceKey& k) { k.sourceValue = 0; }, false, false, false}),
    [](const ::testing::TestParamInfo<ComparisonCase>& row) { return row.param.name; });

TEST(ResourceKeyNotEquals, GoesThroughTheVirtualEquals) {
  ResourceKey same;
  ResourceKey otherClass;
  otherClass.resourceClass = 5;
  // Each time the scripted answer is the opposite of what the fields alone would give.
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    const ScriptedEqualsKey key(answer);
    // Going through the base type means the scripted answer can be reached by virtual dispatch
    // alone.
    const ResourceKey& asBase = key;
    // With answer true the other key has class 5, so the fields differ while the script says
    // equal, and NotEquals must return false. With answer false the fields agree and NotEquals
    // must return true.
    EXPECT_EQ(asBase.NotEquals(answer ? otherClass : same), !answer);
    // Exactly one call: a NotEquals that compared fields itself would leave this at 0.
    EXPECT_EQ(key.equalsCalls, 1);
  }
}

}  // namespace
}  // namespace slidepack::testing
