// Archive index records shared by several formats: the AFA version 1/2 index
// entry with the test that decides its layout, and the ALD entry header.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/archive/archive.h"
#include "core/buffer.h"

namespace archive::afa {

// One index record in memory, shared by every AFA version.
struct IndexRecord {
  std::vector<uint8_t> name;
  uint32_t offset = 0;
  uint32_t size = 0;
  int32_t number = 0;
  int32_t unknown0 = 0;
  int32_t unknown1 = 0;
};

// Reads one record at the reader's position. The caller sets entry.number to
// the record's position first; a stored number x of 1 or more gives x - 1 and
// any other stored number gives minus the position.
core::CoreResult<void> read_index_entry(core::Buffer& reader, bool numbered, IndexRecord& entry);
// True when a table of `count` records tiles exactly with the number field.
bool entries_have_number_field(uint32_t version, uint32_t count, core::Bytes index);

}  // namespace archive::afa

namespace archive::ald {

struct EntryHeader {
  uint32_t header_size = 0;
  uint32_t data_size = 0;
  std::vector<uint8_t> name;
};

// The entry header at byte `offset` of volume `volume`, or nothing when it is
// malformed or would reach past the volume.
std::optional<EntryHeader> read_entry_header(const std::vector<std::optional<core::Bytes>>& volumes, std::size_t volume,
                                             uint64_t offset);

}  // namespace archive::ald
