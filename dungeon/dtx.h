// Dtx: the texture table of a dungeon, read from a DTX file or picked out of
// the shared DTL file; MiniMt, the four-word generator behind that pick and
// the maze.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "dungeon/error.h"

namespace dungeon {

struct Dtx {
  uint32_t version = 0;
  int32_t nr_rows = 0;
  int32_t nr_columns = 0;
  // Undecoded image files in row order; empty means no image.
  std::vector<std::vector<uint8_t>> entries;

  // The entry of (row, column), or none outside the table or for an empty entry.
  const std::vector<uint8_t>* entry(int32_t row, int32_t column) const;
};

// The MT19937 recurrence and tempering over a state of four words with a
// middle offset of 3.
class MiniMt {
 public:
  explicit MiniMt(uint32_t seed);
  uint32_t next();

 private:
  std::array<uint32_t, 4> m_state{};
  uint32_t m_pos = 4;
};

namespace dtx {

// A DTL texture set has four rows of this many columns.
constexpr int32_t kDtlColumns = 46;
constexpr int32_t kDtlRows = 4;
// Draws the DTL pick makes before it gives up on an index whose non-zero slots
// the generator does not reach; far beyond what a reachable slot needs among
// at most 999 candidates.
constexpr uint32_t kMaxDtlPickDraws = 100000;
// The version of a table taken from a DTL file.
constexpr uint32_t kDtlVersion = 0xFFFFFFFFu;

DungeonResult<Dtx> read(std::span<const uint8_t> bytes);
DungeonResult<Dtx> read_dtl(std::span<const uint8_t> bytes, uint32_t seed);

}  // namespace dtx
}  // namespace dungeon
