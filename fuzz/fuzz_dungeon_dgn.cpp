// Fuzz target: the DGN reader in both modes, then the grid's queries; a grid
// that reads is written again and must read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dungeon/dgn.h"
#include "testing/dungeon_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (bool field_mode : {false, true}) {
    auto grid = dungeon::dgn::read(bytes, field_mode);
    if (!grid) continue;
    if (grid->cells.size() != static_cast<uint64_t>(grid->size_x) * grid->size_y * grid->size_z) std::abort();
    const auto written = testing_support::write_dgn(*grid, field_mode).bytes;
    auto again = dungeon::dgn::read(written, field_mode);
    if (!again || testing_support::write_dgn(*again, field_mode).bytes != written) std::abort();
    if (!grid->cells.empty()) {
      const auto& c = grid->cells.back();
      const auto list = grid->visible_cells(c.x, c.y, c.z);
      if (!grid->pvs && list.size() != grid->cells.size()) std::abort();
      grid->visible_cells(-1, 2, 3);
    }
    grid->calc_lightmaps();
    grid->exit_x = 1;
    grid->paint_step(0, 0);
  }
  return 0;
}
