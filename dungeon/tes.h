// Tes: the table of integers the dungeon libraries consult per texture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dungeon/error.h"

namespace dungeon {

struct Tes {
  int32_t nr_columns = 0;
  int32_t nr_rows = 0;
  // Row order: (row, column) at row * nr_columns + column.
  std::vector<int32_t> entries;

  std::optional<int32_t> value(int32_t row, int32_t column) const;
};

namespace tes {
DungeonResult<Tes> read(std::span<const uint8_t> bytes);
}  // namespace tes

}  // namespace dungeon
