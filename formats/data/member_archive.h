// Member archives (".rea"): a header of three magics around a zlib-packed
// member list and a data block of the members' zlib streams. Scripts open one
// member by its exact name and read it as plain bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"

namespace data::member_archive {

using core::Bytes;
using core::CoreResult;

struct MemberEntry {
  std::vector<uint8_t> name;  // the bytes before the first NUL of the stored name
  uint32_t offset = 0;        // from the start of the data block
  uint32_t size = 0;          // of the member's zlib stream
  friend bool operator==(const MemberEntry&, const MemberEntry&) = default;
};

inline constexpr std::size_t kHeaderSize = 40;  // through the data-block length field
inline constexpr int32_t kMaxNameLength = 255;  // any other stored length ends the list

bool matches(Bytes file);
// The entries of the member list, in file order; a damaged entry ends the list.
CoreResult<std::vector<MemberEntry>> list_members(Bytes file);
// The inflated bytes of the first member whose name equals `name` (cut at its
// first NUL) byte for byte, letter case included.
CoreResult<std::vector<uint8_t>> read_member(Bytes file, Bytes name);

}  // namespace data::member_archive
