// The TES table reader.
#include "dungeon/tes.h"

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/try.h"

namespace dungeon {

std::optional<int32_t> Tes::value(int32_t row, int32_t column) const {
  if (row < 0 || column < 0 || row >= nr_rows || column >= nr_columns) return std::nullopt;
  return entries[static_cast<std::size_t>(row) * static_cast<std::size_t>(nr_columns) + column];
}

DungeonResult<Tes> tes::read(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kMagic[8] = {'T', 'E', 'S', 0, 0, 0, 0, 0};
  core::Buffer b(bytes);
  if (bytes.size() < 8 || !b.match_bytes(kMagic, 8))
    return std::unexpected(DungeonError::invalid_magic("TES", "TES\\0\\0\\0\\0\\0"));
  Tes t;
  t.nr_columns = TRY(b.read_i32());
  t.nr_rows = TRY(b.read_i32());
  if (t.nr_columns < 0 || t.nr_rows < 0)
    return std::unexpected(
        DungeonError::format_error("TES", fmt::format("negative dimensions {}x{}", t.nr_rows, t.nr_columns)));
  const uint64_t count = static_cast<uint64_t>(t.nr_columns) * static_cast<uint64_t>(t.nr_rows);
  // More values than bytes: no table is made; the values there are are read
  // past so the error names where the data ends.
  if (count > b.remaining() / 4) {
    TRY(b.skip(b.remaining() / 4 * 4));
    TRY(b.read_i32());
    return std::unexpected(DungeonError::format_error("TES", "values overran the data"));  // not reached
  }
  t.entries.resize(count);
  for (int32_t& v : t.entries) v = TRY(b.read_i32());
  return t;
}

}  // namespace dungeon
