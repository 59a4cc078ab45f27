// Kelvaro3 map files: a 28-byte header with the offsets of three info sections
// (map, object and billboard records, each one zlib stream) and of two keyed
// tables (map data and map sound) that give one zlib-packed blob per map.
//
// Every offset and size is checked against the file before a byte behind it is
// read; an unpacked size is bounded by what its stream can inflate to.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/buffer.h"

namespace data::kelvaro3 {

using core::Bytes;
using core::CoreResult;

enum class Kelvaro3Section : uint8_t { MapInfo = 0, ObjectInfo = 1, BillboardInfo = 2 };
enum class Kelvaro3Table : uint8_t { MapData = 0, MapSound = 1 };

struct Kelvaro3InfoTable {
  std::vector<uint8_t> records;
  uint32_t record_count = 0;  // as stated by the file; never compared with the records
  friend bool operator==(const Kelvaro3InfoTable&, const Kelvaro3InfoTable&) = default;
};

inline constexpr char kMagic[4] = {'K', 'V', '3', 'M'};
inline constexpr uint32_t kVersion = 100;
inline constexpr std::size_t kHeaderSize = 28;

// Header check: size, magic and version.
CoreResult<void> check_header(Bytes file);
// The unpacked records of one info section.
CoreResult<Kelvaro3InfoTable> load_section(Bytes file, Kelvaro3Section section);
// The unpacked blob of the first entry of `map` in a table; nothing when the
// table lists no such map (not an error). An error for a damaged file, table,
// entry reached in the walk, or blob.
CoreResult<std::optional<std::vector<uint8_t>>> load_map_blob(Bytes file, Kelvaro3Table table, int32_t map);

}  // namespace data::kelvaro3
