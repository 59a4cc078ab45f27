// DTX and DTL readers and the four-word generator.
#include "dungeon/dtx.h"

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/try.h"

namespace dungeon {

// Loads a table of byte items addressed by row and column, either whole from a DTX file or as one
// set picked from a DTL file. read takes the table's size from the file, while read_dtl uses fixed
// sizes and lets MiniMt, started from the caller's seed, choose the set. Both leave an item of
// length zero as an empty entry, and entry answers null for it just as for a position outside the
// table.
const std::vector<uint8_t>* Dtx::entry(int32_t row, int32_t column) const {
  if (row < 0 || column < 0 || row >= nr_rows || column >= nr_columns) return nullptr;
  const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(nr_columns) + column;
  if (i >= entries.size() || entries[i].empty()) return nullptr;
  return &entries[i];
}

MiniMt::MiniMt(uint32_t seed) {
  // Each word is the one before times 69069, modulo 2^32: seed 1 starts with 1, 69069, 475559465.
  m_state[0] = seed;
  for (std::size_t i = 1; i < 4; ++i) m_state[i] = m_state[i - 1] * 69069u;
}

uint32_t MiniMt::next() {
  // Once all four words are used, they are renewed in place. The order matters: each step after
  // the first mixes in the word just renewed, and the last also reads the new word 0.
  if (m_pos == 4) {
    for (std::size_t i = 0; i < 4; ++i) {
      const uint32_t y = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % 4] & 0x7FFFFFFFu);
      m_state[i] = m_state[(i + 3) % 4] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
    }
    m_pos = 0;
  }
  uint32_t y = m_state[m_pos++];
  // These shifts scramble only the returned copy; the stored word stays as it is for the next
  // renewal.
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

namespace dtx {

DungeonResult<Dtx> read(std::span<const uint8_t> bytes) {
  core::Buffer b(bytes);
  if (bytes.size() < 4 || !b.match_bytes("DTEX")) return std::unexpected(DungeonError::invalid_magic("DTX", "DTEX"));
  Dtx t;
  t.version = TRY(b.read_u32());
  t.nr_rows = TRY(b.read_i32());
  t.nr_columns = TRY(b.read_i32());
  // Must precede the casts below, which would turn a negative size into a huge one.
  if (t.nr_rows < 0 || t.nr_columns < 0)
    return std::unexpected(
        DungeonError::format_error("DTX", fmt::format("negative dimensions {}x{}", t.nr_rows, t.nr_columns)));
  // Every row takes its count and a length per item. A table the bytes left
  // cannot hold gets no entries: its rows are read past until the data ends,
  // for the error of that place.
  const uint64_t row_bytes = 4 + 4 * static_cast<uint64_t>(t.nr_columns);
  // Dividing avoids an overflowing product, and row_bytes is at least 4, so never zero. With 3
  // columns a row takes at least 16 bytes, so 40 bytes left hold at most 2 rows.
  const bool fits = static_cast<uint64_t>(t.nr_rows) <= b.remaining() / row_bytes;
  if (fits) t.entries.resize(static_cast<std::size_t>(t.nr_rows) * static_cast<std::size_t>(t.nr_columns));
  for (int32_t r = 0; r < t.nr_rows; ++r) {
    const int32_t count = TRY(b.read_i32());
    // Each row repeats the column count; a different one would shift the items against their
    // columns.
    if (count != t.nr_columns)
      return std::unexpected(
          DungeonError::format_error("DTX", fmt::format("row {}: expected {} items, got {}", r, t.nr_columns, count)));
    for (int32_t c = 0; c < t.nr_columns; ++c) {
      const uint32_t length = TRY(b.read_u32());
      const core::Bytes item = TRY(b.read_bytes(length));
      if (fits && length > 0)
        t.entries[static_cast<std::size_t>(r) * t.nr_columns + c].assign(item.begin(), item.end());
    }
  }
  if (!fits) return std::unexpected(DungeonError::format_error("DTX", "rows overran the data"));  // not reached
  return t;
}

DungeonResult<Dtx> read_dtl(std::span<const uint8_t> bytes, uint32_t seed) {
  static constexpr uint8_t kMagic[4] = {'D', 'T', 'L', 0};
  core::Buffer b(bytes);
  if (bytes.size() < 12 || !b.match_bytes(kMagic, 4))
    return std::unexpected(DungeonError::invalid_magic("DTL", "DTL\\0"));
  const uint32_t version = TRY(b.read_u32());
  const uint32_t n = TRY(b.read_u32());
  // At least two slots are needed: slot 0 is never picked, and n = 1 would make the modulus below
  // zero.
  if (version != 0 || n < 2 || n > 1000)
    return std::unexpected(
        DungeonError::format_error("DTL", fmt::format("invalid DTL header: version={}, index_size={}", version, n)));
  // The table starts at byte 12 and is read by position, so its full extent is checked first: n =
  // 3 needs 24 bytes.
  if (bytes.size() < 12 + 4 * static_cast<std::size_t>(n))
    return std::unexpected(DungeonError::format_error("DTL", "truncated DTL index table"));
  std::vector<uint32_t> index(n);
  for (uint32_t i = 0; i < n; ++i) index[i] = core::u32_at(bytes, 12 + 4 * static_cast<std::size_t>(i));
  bool any = false;
  for (uint32_t i = 1; i < n; ++i) any = any || index[i] != 0;
  if (!any) return std::unexpected(DungeonError::format_error("DTL", "DTL index table has no non-zero entries"));
  // Zero slots are skipped by drawing again. The four-word generator does not
  // reach every remainder from every seed (seed 0 gives 0 forever), so the
  // draws are bounded.
  MiniMt rng(seed);
  uint32_t offset = 0;
  for (uint32_t draws = 0; offset == 0; ++draws) {
    if (draws == kMaxDtlPickDraws)
      return std::unexpected(DungeonError::format_error(
          "DTL", fmt::format("DTL pick found no texture set in {} draws", kMaxDtlPickDraws)));
    // Picks among slots 1 to n - 1: with n = 5, a draw of 10 gives 1 + 10 % 4 = slot 3. The same
    // bytes and seed lead to the same set.
    offset = index[1 + rng.next() % (n - 1)];
  }
  // An offset equal to the size passes and leaves an empty span, so the first count read below
  // reports the error.
  if (offset > bytes.size())
    return std::unexpected(DungeonError::format_error(
        "DTL", fmt::format("DTL entry offset {} exceeds file size {}", offset, bytes.size())));
  core::Buffer set(bytes.subspan(offset));
  Dtx t;
  t.version = kDtlVersion;
  t.nr_rows = kDtlRows;
  t.nr_columns = kDtlColumns;
  t.entries.resize(kDtlRows * kDtlColumns);
  for (int32_t g = 0; g < kDtlRows; ++g) {
    // Each row has its own item count. A short row leaves its remaining columns empty.
    const uint32_t k = TRY(set.read_u32());
    for (uint32_t j = 0; j < k; ++j) {
      const uint32_t length = TRY(set.read_u32());
      const core::Bytes item = TRY(set.read_bytes(length));
      // Items beyond the last column are still read, so that the next row's count is found, but
      // they are not kept.
      if (j < static_cast<uint32_t>(kDtlColumns) && length > 0)
        t.entries[static_cast<std::size_t>(g) * kDtlColumns + j].assign(item.begin(), item.end());
    }
  }
  return t;
}

}  // namespace dtx
}  // namespace dungeon
