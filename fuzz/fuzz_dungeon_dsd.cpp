// Fuzz target: a DSD cell stream for sizes from the first three bytes; a grid
// that reads is written again and must give the same grid back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/buffer.h"
#include "dungeon/dsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  core::Buffer b(data + 3, size - 3);
  auto grid = dungeon::field::read_dsd_cells(b, data[0], data[1], data[2]);
  if (!grid) return 0;
  const auto stream = dungeon::field::write_dsd_cells(*grid);
  core::Buffer again(stream);
  auto back = dungeon::field::read_dsd_cells(again, data[0], data[1], data[2]);
  if (!back || dungeon::field::write_dsd_cells(*back) != stream) std::abort();
  return 0;
}
