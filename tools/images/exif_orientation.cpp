// SPDX-License-Identifier: MIT
#include "exif_orientation.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <exception>
#include <vector>

namespace slidepack::tooling {

// Brings both accepted layouts to the one libexif is given, a TIFF structure behind the six-byte
// Exif header, then takes a single tag from the parsed result. Every failure on the way ends in 1,
// the value for an image shown as stored, so a caller cannot tell missing data from unreadable
// data.
int ExifOrientation(const std::uint8_t* data, std::size_t size, bool tiffOnly) {
  static constexpr std::uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  // A segment or chunk holds at most 64 KiB and 2^31 bytes; libexif takes an unsigned int.
  if (size < 8 || size > 0x7FFFFFFF) {
    return 1;
  }
  std::vector<std::uint8_t> prefixed;
  if (tiffOnly) {
    try {
      // The only allocation for the copy: both inserts below fit in the reserved space, so they
      // need no handler of their own.
      prefixed.reserve(size + sizeof kHeader);
    } catch (const std::exception&) {
      return 1;
    }
    prefixed.insert(prefixed.end(), kHeader, kHeader + sizeof kHeader);
    prefixed.insert(prefixed.end(), data, data + size);
    data = prefixed.data();
    size = prefixed.size();
  } else if (std::memcmp(data, kHeader, sizeof kHeader) != 0) {
    return 1;
  }
  ExifData* exif = exif_data_new();
  if (exif == nullptr) {
    return 1;
  }
  // Read only: no tags added or corrected, and no maker notes parsed.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(exif, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
  exif_data_load_data(exif, data, static_cast<unsigned int>(size));
  int orientation = 1;
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
      entry->data != nullptr && entry->size >= 2) {
    // The two bytes follow the byte order of the TIFF data: 00 06 is 6 in big-endian data, 06 00
    // is 6 in little-endian.
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    if (value >= 1 && value <= 8) {
      orientation = value;
    }
  }
  exif_data_unref(exif);
  return orientation;
}

}  // namespace slidepack::tooling
