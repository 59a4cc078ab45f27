// The mini-map: per-floor pictures, the cell squares of each library kind,
// reveal rules and the small and large map renderings.
#include "dungeon/map.h"

#include <cmath>

#include <fmt/format.h>

#include "core/numeric.h"
#include "dungeon/context.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "gfx/sprite_ops.h"

namespace dungeon {

namespace {

using gfx::Rect;

void fill_rgb(gfx::Texture& t, Rect r, int32_t red, int32_t green, int32_t blue) {
  gfx::draw::fill(t, r, static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                  static_cast<float>(blue) / 255.0f);
}

// Symbol of a DrawDungeon1 cell, or -1.
int32_t dungeon1_symbol(const DungeonMap& m, const Dgn& grid, const DgnCell& c, int32_t x, int32_t y, int32_t z) {
  // Events 11, 12, 16 and 28 stay without a symbol until radar or all_visible is set, which is why
  // changing either flag redraws the event cells.
  int32_t symbol = -1;
  switch (c.floor_event) {
    case 14:
    case 140: symbol = 8; break;
    case 15: symbol = 9; break;
    case 17: symbol = 5; break;
    case 18: symbol = 10; break;
    case 11: symbol = (m.radar || m.all_visible) ? 11 : -1; break;
    case 12: symbol = (m.radar || m.all_visible) ? 12 : -1; break;
    case 16: symbol = (m.radar || m.all_visible) ? 4 : -1; break;
    case 28: symbol = (m.radar || m.all_visible) ? 13 : -1; break;
    default: break;
  }
  // Stairs win over the event's symbol: a cell with event 14 and stairs shows 6, not 8. Symbol 7
  // marks the upper end, a cell whose neighbour one floor down holds the stairs.
  if (c.stairs_texture >= 0) {
    symbol = 6;
  } else if (const DgnCell* below = grid.cell_at(x, y - 1, z); below && below->stairs_texture >= 0) {
    symbol = 7;
  }
  return symbol;
}

void stamp_symbol(const DungeonMap& m, gfx::Texture& pic, int32_t symbol, int32_t px, int32_t py,
                  gfx::SpriteTable* sprites) {
  // An entry of 0, the initial value, or below means that no sprite was set for the symbol, and
  // nothing is drawn. The symbol must be below kMapSymbols, as the index is not checked here.
  if (symbol < 0 || !sprites) return;
  const int32_t n = m.symbol_sprites[static_cast<std::size_t>(symbol)];
  if (n <= 0) return;
  gfx::Sprite* s = gfx::scene::get_sprite(*sprites, static_cast<uint32_t>(n));
  if (!s) return;
  const gfx::Texture& src = gfx::scene::sprite_texture(*s);
  gfx::draw::copy(pic, px, py, src, 0, 0, src.width, src.height);
}

// Two segments of length h - 1 with a gap of 2 along one edge.
void door_segments(gfx::Texture& pic, int32_t px, int32_t py, int32_t h, bool horizontal, int32_t r, int32_t g,
                   int32_t b, bool black_gap) {
  // With h = 6 the segments cover pixels 0 to 4 and 7 to 11, and the gap is 5 and 6, which fills a
  // 12-pixel cell. Without black_gap the gap keeps what was drawn there before, such as the wall's
  // line.
  if (horizontal) {
    fill_rgb(pic, {px, py, h - 1, 1}, r, g, b);
    if (black_gap) fill_rgb(pic, {px + h - 1, py, 2, 1}, 0, 0, 0);
    fill_rgb(pic, {px + h + 1, py, h - 1, 1}, r, g, b);
  } else {
    fill_rgb(pic, {px, py, 1, h - 1}, r, g, b);
    if (black_gap) fill_rgb(pic, {px, py + h - 1, 1, 2}, 0, 0, 0);
    fill_rgb(pic, {px, py + h + 1, 1, h - 1}, r, g, b);
  }
}

}  // namespace

// Picture rows run down while z runs north, so the highest z is the top row. The offsets are in
// cells and are added before scaling: with 20 rows, no offset and 12-pixel cells, z = 0 starts at
// pixel row 228.
std::array<int32_t, 2> DungeonMap::cell_pixel(const Dgn& grid, int32_t x, int32_t z) const {
  const int32_t rows = static_cast<int32_t>(grid.size_z);
  return {(x + offset_x) * grid_size, (rows - 1 - z + offset_y) * grid_size};
}

// The offsets must be settled before the cells are drawn, because draw_cell places its squares
// through cell_pixel.
void DungeonMap::rebuild(DungeonVersion version, const Dgn& grid, gfx::SpriteTable* sprites) {
  textures.clear();
  int64_t cells_x = 0, cells_z = 0;
  switch (version) {
    case DungeonVersion::DrawDungeon2:
      // The picture has a fixed size here. An 18 x 18 grid takes picture rows 1 to 18 and columns
      // 0 to 17, leaving the top row and the last column free.
      cells_x = cells_z = 19;
      offset_x = 0;
      offset_y = 1;
      break;
    case DungeonVersion::DrawField:
      cells_x = grid.size_x;
      cells_z = grid.size_z;
      offset_x = offset_y = 0;
      break;
    // This version has no pictures; the list stays empty, and the drawing code finds no floor to
    // draw.
    case DungeonVersion::DrawDungeon14: return;
    case DungeonVersion::DrawDungeon1: {
      // The box around the cells with a floor is centred in 32 x 32 squares. It is taken over all
      // levels, so that one pair of offsets serves them all and the floors stay aligned.
      cells_x = cells_z = 32;
      int64_t min_x = INT64_MAX, max_x = INT64_MIN, min_r = INT64_MAX, max_r = INT64_MIN;
      for (const DgnCell& c : grid.cells) {
        if (c.floor < 0) continue;
        const int64_t row = static_cast<int64_t>(grid.size_z) - 1 - c.z;
        min_x = std::min<int64_t>(min_x, c.x);
        max_x = std::max<int64_t>(max_x, c.x);
        min_r = std::min(min_r, row);
        max_r = std::max(max_r, row);
      }
      // min_x is untouched only when no cell has a floor; the formulas below would then work on
      // the extreme start values.
      if (min_x == INT64_MAX) {
        offset_x = offset_y = 0;
      } else {
        // Columns 4 to 13 give (31 - 9) / 2 - 4 = 7 and land on 11 to 20, with 11 free on both
        // sides. The 31 and 32 differ only when the free space is odd: for 11 cells the spare
        // column goes to the right and the spare row to the top.
        offset_x = static_cast<int32_t>((31 - (max_x - min_x)) / 2 - min_x);
        offset_y = static_cast<int32_t>((32 - (max_r - min_r)) / 2 - min_r);
      }
      break;
    }
  }
  if (grid.size_y == 0) return;
  // The picture follows the image limit: an oversized floor gets an empty
  // picture (with the texture layer's warning) and draws nothing.
  const int64_t w = cells_x * grid_size, h = cells_z * grid_size;
  // The products are 64-bit, and a side that is too large is passed as INT32_MAX, since a plain
  // cast could wrap to a small size that looks valid. A picture is still added for each floor, so
  // that the index stays equal to y.
  const bool fits = core::image_size_ok(w, h);
  for (uint32_t y = 0; y < grid.size_y; ++y)
    textures.push_back(gfx::texture::new_filled(fits ? static_cast<int32_t>(w) : INT32_MAX,
                                                fits ? static_cast<int32_t>(h) : INT32_MAX, kMapBackground));
  for (uint32_t y = 0; y < grid.size_y; ++y)
    for (uint32_t z = 0; z < grid.size_z; ++z)
      for (uint32_t x = 0; x < grid.size_x; ++x)
        draw_cell(version, grid, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z), sprites);
}

// For DrawDungeon1 and DrawField the whole square is repainted from its background up, so a cell
// can be drawn again after its data changed. Later steps cover earlier ones, which makes their
// order matter.
void DungeonMap::draw_cell(DungeonVersion version, const Dgn& grid, int32_t x, int32_t y, int32_t z,
                           gfx::SpriteTable* sprites) {
  const DgnCell* cp = grid.cell_at(x, y, z);
  if (!cp) return;
  const DgnCell& c = *cp;
  const int32_t g = grid_size;
  const int32_t h = g / 2;
  const auto [px, py] = cell_pixel(grid, x, z);
  switch (version) {
    case DungeonVersion::DrawDungeon14: return;
    // Only symbols are drawn, on the first picture whatever y is; the colour of the other squares
    // comes from reveal_cell. The grid's start_y is compared with z, not with the level.
    case DungeonVersion::DrawDungeon2: {
      if (textures.empty()) return;
      int32_t symbol = -1;
      if (x == grid.start_x && z == grid.start_y)
        symbol = 4;
      else if (c.floor_event == 17)
        symbol = 5;
      stamp_symbol(*this, textures[0], symbol, px, py, sprites);
      return;
    }
    case DungeonVersion::DrawDungeon1: {
      if (y < 0 || static_cast<std::size_t>(y) >= textures.size()) return;
      gfx::Texture& pic = textures[static_cast<std::size_t>(y)];
      const int32_t symbol = dungeon1_symbol(*this, grid, c, x, y, z);
      // A cell with a floor is black. One without gets the red 182 and green 72 of kMapBackground
      // and so blends into the unused part of the picture.
      if (c.floor >= 0)
        fill_rgb(pic, {px, py, g, g}, 0, 0, 0);
      else
        fill_rgb(pic, {px, py, g, g}, 182, 72, 0);
      // A wall that can be entered is drawn in the red of the doors, but as an unbroken line.
      const auto wall = [&](int32_t tex, int32_t enterable, Rect r) {
        if (tex < 0) return;
        if (enterable != 0)
          fill_rgb(pic, r, 255, 0, 0);
        else
          fill_rgb(pic, r, 255, 255, 255);
      };
      // Each line lies on the cell's own edge pixels, so a wall stored in both cells that share it
      // shows two pixels thick.
      wall(c.north_wall, c.enterable_north, {px, py, g, 1});
      wall(c.south_wall, c.enterable_south, {px, py + g - 1, g, 1});
      wall(c.west_wall, c.enterable_west, {px, py, 1, g});
      wall(c.east_wall, c.enterable_east, {px + g - 1, py, 1, g});
      if (c.north_door >= 0) door_segments(pic, px, py, h, true, 255, 0, 0, false);
      if (c.south_door >= 0) door_segments(pic, px, py + g - 1, h, true, 255, 0, 0, false);
      if (c.west_door >= 0) door_segments(pic, px, py, h, false, 255, 0, 0, false);
      if (c.east_door >= 0) door_segments(pic, px + g - 1, py, h, false, 255, 0, 0, false);
      // An event on a side is painted last over the full edge, so it hides both the wall and the
      // door there.
      if (c.north_event != 0) fill_rgb(pic, {px, py, g, 1}, 64, 255, 128);
      if (c.south_event != 0) fill_rgb(pic, {px, py + g - 1, g, 1}, 64, 255, 128);
      if (c.west_event != 0) fill_rgb(pic, {px, py, 1, g}, 64, 255, 128);
      if (c.east_event != 0) fill_rgb(pic, {px + g - 1, py, 1, g}, 64, 255, 128);
      // The shift by one pixel keeps the symbol off the top and left wall lines.
      stamp_symbol(*this, pic, symbol, px + 1, py + 1, sprites);
      return;
    }
    case DungeonVersion::DrawField: {
      if (y < 0 || static_cast<std::size_t>(y) >= textures.size()) return;
      gfx::Texture& pic = textures[static_cast<std::size_t>(y)];
      // The colours are the reverse of DrawDungeon1: here the cell without a floor is the black
      // one.
      if (c.floor >= 0)
        fill_rgb(pic, {px, py, g, g}, 128, 64, 32);
      else
        fill_rgb(pic, {px, py, g, g}, 0, 0, 0);
      if (c.north_wall >= 0) fill_rgb(pic, {px, py, g, 1}, 255, 255, 255);
      if (c.south_wall >= 0) fill_rgb(pic, {px, py + g - 1, g, 1}, 255, 255, 255);
      if (c.west_wall >= 0) fill_rgb(pic, {px, py, 1, g}, 255, 255, 255);
      if (c.east_wall >= 0) fill_rgb(pic, {px + g - 1, py, 1, g}, 255, 255, 255);
      // Locked doors are red and unlocked ones green. The black gap cuts through the white wall
      // line drawn just before, so that the door stands out from it.
      const auto door = [&](int32_t value, int32_t lock, int32_t dx, int32_t dy, bool horizontal) {
        if (value < 0) return;
        if (lock != 0)
          door_segments(pic, dx, dy, h, horizontal, 255, 0, 0, true);
        else
          door_segments(pic, dx, dy, h, horizontal, 0, 255, 0, true);
      };
      door(c.north_door, c.north_door_lock, px, py, true);
      door(c.south_door, c.south_door_lock, px, py + g - 1, true);
      door(c.west_door, c.west_door_lock, px, py, false);
      door(c.east_door, c.east_door_lock, px + g - 1, py, false);
      // The cell holding the stairs is cyan and the one above it blue; a cell that is both stays
      // cyan. The inset of 2 leaves an 8 x 8 square in a 12-pixel cell, clear of the edge lines.
      const DgnCell* below = grid.cell_at(x, y - 1, z);
      const bool here = c.stairs_texture >= 0;
      if (here || (below && below->stairs_texture >= 0))
        fill_rgb(pic, {px + 2, py + 2, g - 4, g - 4}, 0, here ? 255 : 0, 255);
      return;
    }
  }
}

// A negative y turns into a huge index in the comparison and is refused with the floors that have
// no picture. `restored` matters only for DrawDungeon1, where it gives half alpha instead of full.
void DungeonMap::reveal_cell(DungeonVersion version, const Dgn& grid, int32_t x, int32_t y, int32_t z, bool restored) {
  const DgnCell* c = grid.cell_at(x, y, z);
  if (!c || static_cast<std::size_t>(y) >= textures.size()) return;
  gfx::Texture& pic = textures[static_cast<std::size_t>(y)];
  const auto [px, py] = cell_pixel(grid, x, z);
  const Rect r{px, py, grid_size, grid_size};
  switch (version) {
    case DungeonVersion::DrawDungeon1: gfx::draw::fill_amap(pic, r, restored ? 128 : 255); break;
    case DungeonVersion::DrawDungeon2:
      // The start and event 17 squares carry a symbol from draw_cell, so only their alpha is
      // raised. The others are painted over in one flat colour, black when bit 0 of `walked` is
      // set and yellow otherwise.
      if ((x == grid.start_x && z == grid.start_y) || c->floor_event == 17)
        gfx::draw::fill_amap(pic, r, 255);
      else if (c->walked & 1)
        gfx::draw::fill_with_alpha(pic, r, 0, 0, 0, 1);
      else
        gfx::draw::fill_with_alpha(pic, r, 1, 1, 0, 1);
      break;
    case DungeonVersion::DrawField: gfx::draw::fill_amap(pic, r, c->floor == -1 ? 160 : 255); break;
    case DungeonVersion::DrawDungeon14: break;
  }
}

namespace {
// Cells without a floor event are skipped, because both flags change only the symbols of events.
void redraw_events(DungeonMap& m, DungeonVersion version, const Dgn& grid, gfx::SpriteTable* sprites) {
  for (const DgnCell& c : grid.cells)
    if (c.floor_event != 0) m.draw_cell(version, grid, c.x, c.y, c.z, sprites);
}
}  // namespace

// The flag must be stored before the redraw, since dungeon1_symbol reads it from the map. Without
// a grid only the flag changes, and the next rebuild draws by it.
void DungeonMap::set_radar(DungeonVersion version, const Dgn* grid, bool flag, gfx::SpriteTable* sprites) {
  if (flag == radar) return;
  radar = flag;
  if (grid) redraw_events(*this, version, *grid, sprites);
}

// Beyond the event symbols, this flag is read again whenever a map is drawn into a sprite, where
// it makes the whole picture opaque. The alpha of the floor pictures is not raised here, so
// clearing the flag brings back the walked state.
void DungeonMap::set_all_visible(DungeonVersion version, const Dgn* grid, bool flag, gfx::SpriteTable* sprites) {
  if (flag == all_visible) return;
  all_visible = flag;
  if (grid) redraw_events(*this, version, *grid, sprites);
}

namespace map {

DungeonResult<void> set_symbol_sprite(std::array<int32_t, kMapSymbols>& symbol_sprites, int32_t index, int32_t sprite) {
  if (index < 0 || index >= static_cast<int32_t>(kMapSymbols))
    return std::unexpected(
        DungeonError::format_error("SetMapCG", fmt::format("index {} out of bounds (0..14)", index)));
  symbol_sprites[static_cast<std::size_t>(index)] = sprite;
  return {};
}

int32_t arrow_symbol(DungeonVersion version, float angle) {
  // The yaw is rounded to quarter turns, and the mask wraps it into 0 to 3, negative turns
  // included. A yaw of -1.57 gives -1, which becomes 3: symbol 3 for DrawDungeon1 and 2 for the
  // others.
  const int32_t d = core::saturating_i32(std::round(static_cast<double>(angle * 2.0f / 3.1415927f))) & 3;
  static constexpr std::array<int32_t, 4> kDungeon1{0, 2, 1, 3};
  static constexpr std::array<int32_t, 4> kOthers{0, 1, 3, 2};
  return version == DungeonVersion::DrawDungeon1 ? kDungeon1[static_cast<std::size_t>(d)]
                                                 : kOthers[static_cast<std::size_t>(d)];
}

}  // namespace map

namespace {

gfx::Sprite* target_sprite(gfx::SpriteTable& sprites, uint32_t n) { return gfx::scene::get_sprite(sprites, n); }

void install_picture(gfx::SpriteTable& sprites, gfx::Scene& scene, uint32_t n, gfx::Texture t) {
  gfx::Sprite* s = target_sprite(sprites, n);
  if (!s) return;
  s->texture = std::move(t);
  gfx::scene::set_sprite_show(*s, scene, true);
}

void stamp_arrow(const DungeonContext& ctx, gfx::SpriteTable& sprites, gfx::Texture& t, int32_t x, int32_t y) {
  const int32_t symbol = map::arrow_symbol(ctx.version, ctx.camera.angle);
  const int32_t n = ctx.map->symbol_sprites[static_cast<std::size_t>(symbol)];
  if (n <= 0) return;
  gfx::Sprite* s = gfx::scene::get_sprite(sprites, static_cast<uint32_t>(n));
  if (!s) return;
  const gfx::Texture& src = gfx::scene::sprite_texture(*s);
  gfx::draw::copy(t, x, y, src, 0, 0, src.width, src.height);
}

// Steps 6.3 onward: the whole floor over T, with the party marked.
void render_large(DungeonContext& ctx, gfx::SpriteTable& sprites, gfx::Texture& t) {
  // Both callers have checked that the map and the grid exist.
  const DungeonMap& m = *ctx.map;
  const Dgn& grid = *ctx.dgn;
  const int32_t g = m.grid_size;
  // A negative floor setting means the party's floor. `f` keeps the value before clamping because
  // the last line compares it with the party's level.
  const int32_t f = m.large_map_floor >= 0 ? m.large_map_floor : ctx.player_pos[1];
  const int32_t floor = std::max(f, 0);
  if (static_cast<std::size_t>(floor) >= m.textures.size()) return;
  const gfx::Texture& pic = m.textures[static_cast<std::size_t>(floor)];
  gfx::draw::copy_with_alpha_map(t, 0, 0, pic, 0, 0, pic.width, pic.height);
  // This must come before the arrow: the arrow's square may be dimmed to 128 below, and a later
  // fill would undo that.
  if (m.all_visible) gfx::draw::fill_amap(t, {0, 0, t.width, t.height}, 255);
  const auto [mx, my] = m.cell_pixel(grid, ctx.player_pos[0], ctx.player_pos[2]);
  // The party is a 4 x 4 mark in the middle of its cell, at pixels 4 to 7 of 12, without a
  // direction.
  if (ctx.version == DungeonVersion::DrawField) {
    fill_rgb(t, {mx + (g - 4) / 2, my + (g - 4) / 2, 4, 4}, 255, 192, 255);
    return;
  }
  stamp_arrow(ctx, sprites, t, mx + 1, my + 1);
  // Setting the alpha shows the party's square even where the cell was not revealed. It is half
  // transparent when another floor than the party's is displayed.
  gfx::draw::fill_amap(t, {mx + 1, my + 1, g - 2, g - 2}, f == ctx.player_pos[1] ? 255 : 128);
}

}  // namespace

// Without a map or a grid the call succeeds and leaves the sprite alone.
DungeonResult<void> draw_map(DungeonContext& ctx, uint32_t n, gfx::SpriteTable& sprites, gfx::Scene& scene) {
  if (!ctx.map || !ctx.dgn) return {};
  gfx::Sprite* s = target_sprite(sprites, n);
  if (!s) return std::unexpected(DungeonError::format_error("DrawMap", "invalid sprite " + std::to_string(n)));
  // The picture starts from the sprite's creation colour, not from its present content, so an
  // earlier map does not show through.
  const gfx::Texture& own = gfx::scene::sprite_texture(*s);
  const auto& cc = s->create_color;
  // Red goes in the lowest byte and alpha in the highest, as in kMapBackground. Creation colour
  // 10, 20, 30 on a sprite without alpha gives 0xFF1E140A.
  const uint32_t colour =
      cc[0] | (cc[1] << 8) | (cc[2] << 16) | (uint32_t{s->node.has_alpha ? cc[3] : uint8_t{255}} << 24);
  gfx::Texture t = gfx::texture::new_filled(own.width, own.height, colour);
  // This version has no scrolling window; its small map is the whole floor too.
  if (ctx.version == DungeonVersion::DrawDungeon2) {
    render_large(ctx, sprites, t);
  } else {
    const DungeonMap& m = *ctx.map;
    const int32_t g = m.grid_size;
    const int32_t f = m.small_map_floor >= 0 ? m.small_map_floor : ctx.player_pos[1];
    const int32_t floor = std::max(f, 0);
    if (static_cast<std::size_t>(floor) < m.textures.size()) {
      gfx::draw::fill_with_alpha(t, {0, 0, t.width, t.height}, 182.0f / 255.0f, 72.0f / 255.0f, 0, 0);
      const gfx::Texture& pic = m.textures[static_cast<std::size_t>(floor)];
      // The window's origin is chosen so that the party's cell sits in the middle. For a 120-pixel
      // sprite, 12-pixel cells, offset 0 and x = 3, sx is 36 - 54 = -18, which puts the cell at
      // pixel 54. The origin is negative near the left or top edge.
      const int32_t sx = (m.offset_x + ctx.player_pos[0]) * g - (t.width - g) / 2;
      const int32_t sy =
          (static_cast<int32_t>(ctx.dgn->size_z) - 1 - ctx.player_pos[2] + m.offset_y) * g - (t.height - g) / 2;
      gfx::draw::copy_with_alpha_map(t, 0, 0, pic, sx, sy, t.width, t.height);
      // One pixel inside the centred cell: 55 in the example above, matching the inset used on the
      // large map.
      stamp_arrow(ctx, sprites, t, (t.width - g + 2) / 2, (t.height - g + 2) / 2);
      if (m.all_visible) gfx::draw::fill_amap(t, {0, 0, t.width, t.height}, 255);
    }
  }
  install_picture(sprites, scene, n, std::move(t));
  return {};
}

DungeonResult<void> draw_large_map(DungeonContext& ctx, uint32_t n, gfx::SpriteTable& sprites, gfx::Scene& scene) {
  if (!ctx.map || !ctx.dgn) return {};
  gfx::Sprite* s = target_sprite(sprites, n);
  if (!s) return std::unexpected(DungeonError::format_error("DrawLMap", "invalid sprite " + std::to_string(n)));
  // The map is laid over a copy of what the sprite shows now, unlike draw_map, which starts from a
  // plain colour.
  gfx::Texture t = gfx::texture::clone(gfx::scene::sprite_texture(*s));
  render_large(ctx, sprites, t);
  install_picture(sprites, scene, n, std::move(t));
  return {};
}

}  // namespace dungeon
