// SPDX-License-Identifier: MIT
#include "resources/resource_key.h"

#include <array>
#include <cstddef>

namespace slidepack {

namespace {

struct CategoryRow {
  bool classified;
  std::int32_t resourceClass;
  std::int32_t resourceSubclass;
};

// Indexed by categoryCode. A code without a class here, or outside the table, leaves class and
// subclass as they were. Rows 7, 8 and 14 hold the usual pair; Classify moves them by the job.
constexpr std::array<CategoryRow, 17> kCategoryRows = {{
    // classified, class, subclass     categoryCode
    {false, 0, 0},  // 0
    {true, 0, 0},   // 1
    {true, 4, 0},   // 2
    {true, 2, 0},   // 3
    {true, 2, 0},   // 4
    {true, 3, 1},   // 5
    {true, 3, 2},   // 6
    {true, 3, 0},   // 7: class 5 at levelCode 4 on the folding device types
    {true, 2, 1},   // 8: (8, 0) from kSplitDeviceType up
    {true, 3, 3},   // 9
    {true, 3, 4},   // 10
    {false, 0, 0},  // 11
    {true, 5, 0},   // 12
    {true, 5, 1},   // 13
    {true, 2, 1},   // 14: as 8
    {true, 5, 2},   // 15
    {true, 3, 1},   // 16
}};

// Indexed by levelCode; on the folding device types levelCode 4 gives the level of 3.
constexpr std::array<std::int32_t, 5> kLevels = {-2, -1, 0, +1, +2};

constexpr std::int32_t kTopLevelCode = 4;
constexpr CategoryRow kSplitRow = {true, 8, 0};
// Categories 8 and 14 take kSplitRow from this device type up; the test is signed, so negative
// device types stay below it.
constexpr std::int32_t kSplitDeviceType = 6;

// The device types on which the top level folds onto the one below it.
bool FoldsTopLevel(std::int32_t deviceType) {
  return deviceType == 1 || deviceType == 2;
}

}  // namespace

ResourceKey::~ResourceKey() = default;

bool ResourceKey::Matches(const ResourceKey& other) const {
  return sourceValue == other.sourceValue && resourceLevel == other.resourceLevel &&
         (unclassified || resourceClass == other.resourceClass);
}

bool ResourceKey::Equals(const ResourceKey& other) const {
  return sourceValue == other.sourceValue && resourceClass == other.resourceClass &&
         resourceLevel == other.resourceLevel && exactTag == other.exactTag;
}

bool ResourceKey::NotEquals(const ResourceKey& other) const {
  return !Equals(other);
}

void ResourceKey::Classify(const PackagerDescriptor& descriptor) {
  const std::int32_t category = descriptor.categoryCode;
  const std::int32_t levelCode = descriptor.levelCode;
  const std::int32_t deviceType = descriptor.deviceType;
  const bool topLevelFolds = levelCode == kTopLevelCode && FoldsTopLevel(deviceType);

  unclassified = false;
  if (category < 0 || static_cast<std::size_t>(category) >= kCategoryRows.size() ||
      !kCategoryRows[static_cast<std::size_t>(category)].classified) {
    unclassified = true;
  } else {
    CategoryRow row = kCategoryRows[static_cast<std::size_t>(category)];
    if (category == 7 && topLevelFolds) {
      row.resourceClass = 5;
    }
    if ((category == 8 || category == 14) && deviceType >= kSplitDeviceType) {
      row = kSplitRow;
    }
    resourceClass = row.resourceClass;
    resourceSubclass = row.resourceSubclass;
  }

  if (levelCode >= 0 && static_cast<std::size_t>(levelCode) < kLevels.size()) {
    resourceLevel =
        topLevelFolds ? kLevels[kTopLevelCode - 1] : kLevels[static_cast<std::size_t>(levelCode)];
  }
}

}  // namespace slidepack
