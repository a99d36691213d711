// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace slidepack::tooling {

// v2 (2.4: lut16Type, textDescriptionType), which every ICC reader takes, Argyll CMS among them;
// or v4 (4.3: lutAtoBType, multiLocalizedUnicodeType).
enum class IccVersion { kV2, kV4 };

// The creation date written when SOURCE_DATE_EPOCH gives none: 2000-01-01 00:00:00 UTC. A fixed
// date, so that the same sliders always give the same bytes.
inline constexpr std::int64_t kFixedProfileDate = 946684800;

// An ICC device-link profile, RGB to RGB, through Little CMS: its AToB0 table is the grid-form
// slider packet itself (17 points per axis, each node's 8-bit level scaled exactly to 16 bits,
// n x 257). Input curves of 256 entries put each axis level where the module took it from
// (255 i / 16 truncated is grid point i), so a reader gives every lattice colour its node; the
// output curves are identities. description names the setting; created (seconds since 1970, UTC)
// is the header's date, and the profile ID is the MD5 of the profile as the ICC defines it. Throws
// a ToolError when the packet is not grid-form, the date cannot be written or Little CMS fails.
std::vector<std::uint8_t> DeviceLinkFromGridPacket(const std::uint8_t* packet, std::size_t size,
                                                   const std::string& description,
                                                   IccVersion version = IccVersion::kV2,
                                                   std::int64_t created = kFixedProfileDate);

}  // namespace slidepack::tooling
