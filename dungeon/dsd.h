// DSD cell streams (a field's cells as run records in script data) and the
// zero-run packing of script array images.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/buffer.h"
#include "dungeon/dgn.h"

namespace dungeon::field {

// One record: a run byte r (the record stands for r + 1 equal cells) and a
// payload of this many bytes.
constexpr std::size_t kDsdPayloadBytes = 128;
constexpr std::size_t kDsdRecordBytes = 1 + kDsdPayloadBytes;
// Sizes come from scripts: a field of three 128 x 128 levels fits well below
// this, and nothing larger is made from a script's numbers.
constexpr uint64_t kMaxDsdCells = uint64_t{1} << 18;

// Rebuilds a grid of the given size from the records in the rest of `b`.
DungeonResult<Dgn> read_dsd_cells(core::Buffer& b, uint32_t size_x, uint32_t size_y, uint32_t size_z);
std::vector<uint8_t> write_dsd_cells(const Dgn& grid);

std::vector<uint8_t> pack_zero_runs(std::span<const uint8_t> bytes);
// None when a zero byte has no count after it, its count is 0, or the bytes
// would unpack to more than `max_size` (a few packed bytes stand for many).
std::optional<std::vector<uint8_t>> unpack_zero_runs(std::span<const uint8_t> packed, std::size_t max_size);

}  // namespace dungeon::field
