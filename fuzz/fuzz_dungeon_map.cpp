// Fuzz target: both map-file loaders and every query over a spread of
// arguments; none may read outside the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dungeon/map_file.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"

// Both loaders try the same bytes independently, so one input may reach the queries of either,
// both or neither. Results are dropped, so only a crash or sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  dungeon::MapLoaderMap map;
  if (map.load(bytes)) {
    map.level();
    map.turn();
    // Makes 11 by 22 calls, negative coordinates included, whatever size the file gives.
    for (int32_t y = -1; y <= 9; ++y)
      for (int32_t x = -1; x <= 20; ++x) map.is_move(x, y);
    map.figure(1, 2);
    gfx::Scene scene;
    gfx::Sprite sprite;
    map.load_cg(sprite, scene);
    map.load_unit_back_cg(sprite, scene);
  }
  dungeon::LegacyMap legacy;
  if (legacy.load(bytes)) {
    legacy.width();
    legacy.height();
    legacy.id();
    // Indexes run from -1 to 3 without consulting the count.
    for (int32_t i = -1; i < 4; ++i) legacy.base_cg(i);
    legacy.base_cg_count();
    for (int32_t y = -1; y <= 4; ++y)
      for (int32_t x = -1; x <= 4; ++x) {
        legacy.is_move(x, y);
        legacy.figure(x, y);
      }
    for (uint32_t k : {0u, 4u, 8u, 12u}) legacy.info_word(k);
  }
  return 0;
}
