// DungeonMap: the mini-map of a view, one picture per floor drawn cell by
// cell when a grid is installed and kept hidden (alpha 0) until a cell is
// walked. The small map (a window of the party's floor with the facing
// arrow) and the large map (the whole floor) are drawn into script sprites
// only when a script asks. The revealed state lives in the pictures' alpha
// alone, so a rebuild hides every cell again.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dungeon/dgn.h"
#include "dungeon/error.h"
#include "dungeon/renderer.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"

namespace dungeon {

// The mini-map pictures start as red 182, green 72, blue 0, alpha 0.
constexpr uint32_t kMapBackground = 0x000048B6u;
constexpr std::size_t kMapSymbols = 14;

struct DungeonMap {
  std::vector<gfx::Texture> textures;
  std::array<int32_t, kMapSymbols> symbol_sprites{};
  int32_t grid_size = 12;
  int32_t small_map_floor = -1;
  int32_t large_map_floor = -1;
  int32_t offset_x = 0;
  int32_t offset_y = 0;
  bool radar = false;
  bool all_visible = false;

  void rebuild(DungeonVersion version, const Dgn& grid, gfx::SpriteTable* sprites);
  void draw_cell(DungeonVersion version, const Dgn& grid, int32_t x, int32_t y, int32_t z, gfx::SpriteTable* sprites);
  void reveal_cell(DungeonVersion version, const Dgn& grid, int32_t x, int32_t y, int32_t z, bool restored);
  void set_radar(DungeonVersion version, const Dgn* grid, bool flag, gfx::SpriteTable* sprites);
  void set_all_visible(DungeonVersion version, const Dgn* grid, bool flag, gfx::SpriteTable* sprites);
  // The cell's square on its floor's picture: (px, py).
  std::array<int32_t, 2> cell_pixel(const Dgn& grid, int32_t x, int32_t z) const;
};

namespace map {
DungeonResult<void> set_symbol_sprite(std::array<int32_t, kMapSymbols>& symbol_sprites, int32_t index, int32_t sprite);
// The arrow symbol for a camera yaw in radians.
int32_t arrow_symbol(DungeonVersion version, float angle);
}  // namespace map

}  // namespace dungeon
