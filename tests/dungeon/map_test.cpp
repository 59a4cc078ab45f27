// The mini-map: cell pictures per library kind, reveal alphas, the centring
// offsets, the facing arrow, the symbol table and the two renderings.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "dungeon/context.h"
#include "gfx/draw.h"
#include "gfx/sprite_ops.h"

namespace map_test {

using dungeon::Dgn;
using dungeon::DgnCell;
using dungeon::DungeonContext;
using dungeon::DungeonVersion;

// R | G << 8 | B << 16 | A << 24
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// The result is packed as rgba() above packs it, so a shift right by 24 leaves the alpha.
uint32_t at(const gfx::Texture& t, int32_t x, int32_t y) { return gfx::texture::get_pixel(t, x, y); }

// A 2 x 1 x 2 grid: cell (0, 0) has a floor, a north wall (enterable), a
// south door and an east event; cell (1, 1) has no floor.
Dgn sample_grid() {
  // The fixture shared by most tests here. Floor 0 is a real texture and counts as a floor; only
  // -1 means none.
  Dgn g(2, 1, 2);
  for (DgnCell& c : g.cells) c.floor = 0;
  DgnCell& a = *g.cell_at(0, 0, 0);
  a.north_wall = 1;
  a.enterable_north = 1;
  a.west_wall = 1;
  a.south_door = 2;
  a.east_event = 5;
  g.cell_at(1, 0, 1)->floor = -1;
  return g;
}

TEST(DungeonMapTest, DrawDungeon1Pictures) {
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  ctx.install_dungeon(sample_grid(), nullptr);
  const dungeon::DungeonMap& m = *ctx.map;
  ASSERT_EQ(m.textures.size(), 1u);
  // The picture is 32 cells of 12 pixels wide however small the grid is, which is why the cells
  // need centring offsets.
  EXPECT_EQ(m.textures[0].width, 32 * 12);
  // Floored cells span x 0..1 and rows 0..1: offsets (31 - 1) / 2 - 0 and (32 - 1) / 2 - 0.
  EXPECT_EQ(m.offset_x, 15);
  EXPECT_EQ(m.offset_y, 15);
  // Rows run downwards while z runs north, so z 0 of 2 is row 1: x is (0 + 15) * 12 = 180 and y is
  // (1 + 15) * 12 = 192.
  const auto [px, py] = m.cell_pixel(*ctx.dgn, 0, 0);  // row 1
  EXPECT_EQ(px, 180);
  EXPECT_EQ(py, 192);
  const gfx::Texture& t = m.textures[0];
  // Hidden until walked: alpha 0 everywhere.
  EXPECT_EQ(at(t, px + 5, py + 5), rgba(0, 0, 0, 0));
  EXPECT_EQ(at(t, px + 5, py), rgba(255, 0, 0, 0));          // enterable north wall: red
  EXPECT_EQ(at(t, px, py + 5), rgba(255, 255, 255, 0));      // west wall: white
  EXPECT_EQ(at(t, px + 11, py + 5), rgba(64, 255, 128, 0));  // east event: green
  EXPECT_EQ(at(t, px + 1, py + 11), rgba(255, 0, 0, 0));     // south door segment
  EXPECT_EQ(at(t, px + 5, py + 11), rgba(0, 0, 0, 0));       // the door's gap (h - 1 = 5, gap 5..6)
  const auto [qx, qy] = m.cell_pixel(*ctx.dgn, 1, 1);
  EXPECT_EQ(at(t, qx + 5, qy + 5), rgba(182, 72, 0, 0));  // no floor
  ctx.set_walked(0, 0, 0, true);
  EXPECT_EQ(at(m.textures[0], px + 5, py + 5) >> 24, 255u);
  std::vector<int32_t> restored{0, 1, 0, 2, 1, 2, 1, 0, 0, 0};
  // The cell stood at 255 from the walk above; loading must bring it down to 128, so the restored
  // state replaces the old alpha instead of keeping the higher one.
  ASSERT_TRUE(ctx.load_walk_data(0, &restored));
  EXPECT_EQ(at(m.textures[0], px + 5, py + 5) >> 24, 128u);  // restored cells at 128
  // Taking the walk back hides the cell again, whether its alpha came from walking or from
  // restored data.
  ctx.set_walked(0, 0, 0, false);
  EXPECT_EQ(at(m.textures[0], px + 5, py + 5) >> 24, 0u);
}

TEST(DungeonMapTest, CentringOffsetsExample) {
  // Floored cells over x 3..8 and rows 10..13 (z = size_z - 1 - row).
  Dgn g(10, 1, 20);
  // Only these four corner cells get a floor. The rest keep none and must not widen the span,
  // though the grid itself is 10 by 20.
  for (int32_t x : {3, 8})
    for (int32_t row : {10, 13}) g.cell_at(x, 0, 19 - row)->floor = 0;
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  ctx.install_dungeon(std::move(g), nullptr);
  // The x span is 8 - 3 = 5, so (31 - 5) / 2 - 3 = 10. The row span is 13 - 10 = 3, so (32 - 3) /
  // 2 is 14 after integer division, and 14 - 10 = 4.
  EXPECT_EQ(ctx.map->offset_x, 10);
  EXPECT_EQ(ctx.map->offset_y, 4);
}

TEST(DungeonMapTest, DrawDungeon2AndFieldReveal) {
  DungeonContext d2(DungeonVersion::DrawDungeon2, 1, 8, 8);
  Dgn g = sample_grid();
  g.start_x = 1;
  g.start_y = 0;
  d2.install_dungeon(std::move(g), nullptr);
  // This kind has a fixed width as well, but of 19 cells of 11 pixels, so pixel positions from the
  // other kinds do not carry over.
  EXPECT_EQ(d2.map->textures[0].width, 19 * 11);
  EXPECT_EQ(d2.map->offset_y, 1);
  d2.set_walked(0, 0, 1, true);  // walked: black; its floored neighbours seen: yellow
  const dungeon::DungeonMap& m = *d2.map;
  const auto [wx, wy] = m.cell_pixel(*d2.dgn, 0, 1);
  EXPECT_EQ(at(m.textures[0], wx + 3, wy + 3), rgba(0, 0, 0, 255));
  // This cell has not been walked itself. It is the south neighbour of the walked one, and it
  // shows although a north wall, an enterable one, lies between them.
  const auto [sx, sy] = m.cell_pixel(*d2.dgn, 0, 0);
  EXPECT_EQ(at(m.textures[0], sx + 3, sy + 3), rgba(255, 255, 0, 255));
  const auto [tx, ty] = m.cell_pixel(*d2.dgn, 1, 0);  // the start cell keeps its colour
  // Walking would turn another cell black; here only the alpha may change.
  d2.set_walked(1, 0, 0, true);
  EXPECT_EQ(at(m.textures[0], tx + 3, ty + 3), rgba(182, 72, 0, 255));

  DungeonContext f(DungeonVersion::DrawField, 1, 8, 8);
  Dgn fg = sample_grid();
  // Texture 0 is a real one, so this cell counts as having stairs.
  fg.cell_at(1, 0, 0)->stairs_texture = 0;
  fg.cell_at(0, 0, 0)->south_door_lock = 1;
  f.install_dungeon(std::move(fg), nullptr);
  const dungeon::DungeonMap& fm = *f.map;
  // Here the picture fits the grid: 2 cells of 12 pixels, with no fixed frame around it.
  EXPECT_EQ(fm.textures[0].width, 24);
  const auto [ax, ay] = fm.cell_pixel(*f.dgn, 0, 0);
  EXPECT_EQ(at(fm.textures[0], ax + 5, ay + 5), rgba(128, 64, 32, 0));
  EXPECT_EQ(at(fm.textures[0], ax + 1, ay + 11), rgba(255, 0, 0, 0));  // locked door: red
  EXPECT_EQ(at(fm.textures[0], ax + 5, ay + 11), rgba(0, 0, 0, 0));    // black gap
  const auto [bx, by] = fm.cell_pixel(*f.dgn, 1, 0);
  EXPECT_EQ(at(fm.textures[0], bx + 5, by + 5), rgba(0, 255, 255, 0));  // stairs here: cyan
  f.set_walked(1, 0, 1, true);
  const auto [cx, cy] = fm.cell_pixel(*f.dgn, 1, 1);
  EXPECT_EQ(at(fm.textures[0], cx + 5, cy + 5) >> 24, 160u);  // floor -1 reveals at 160

  // This kind has no map at all, and installing a dungeon must work without one; code that uses
  // the map has to check that it exists.
  DungeonContext d14(DungeonVersion::DrawDungeon14, 1, 8, 8);
  d14.install_dungeon(sample_grid(), nullptr);
  EXPECT_FALSE(d14.map);
}

TEST(DungeonMapTest, ArrowsAndSymbolBounds) {
  // Angles are in radians and step through quarter turns. The two kinds number the same four
  // directions differently: a quarter turn is symbol 2 for DrawDungeon1 but 1 for DrawField. NaN
  // falls back to symbol 0.
  struct Row {
    float angle;
    int32_t dungeon1;
    int32_t others;
  };
  for (const Row& r : {Row{0, 0, 0}, Row{1.5708f, 2, 1}, Row{3.1416f, 1, 3}, Row{-1.5708f, 3, 2}, Row{NAN, 0, 0}}) {
    EXPECT_EQ(dungeon::map::arrow_symbol(DungeonVersion::DrawDungeon1, r.angle), r.dungeon1) << r.angle;
    EXPECT_EQ(dungeon::map::arrow_symbol(DungeonVersion::DrawField, r.angle), r.others) << r.angle;
  }
  std::array<int32_t, dungeon::kMapSymbols> symbols{};
  EXPECT_TRUE(dungeon::map::set_symbol_sprite(symbols, 13, 7));
  EXPECT_EQ(symbols[13], 7);
  // The first index past the table and the first before it. The message prints 14 as the upper end
  // of the range, though 14 itself is refused.
  for (int32_t bad : {14, -1}) {
    const auto r = dungeon::map::set_symbol_sprite(symbols, bad, 7);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format("SetMapCG format error: index {} out of bounds (0..14)", bad));
  }
}

TEST(DungeonMapTest, SmallAndLargeMapsIntoSprites) {
  gfx::SpriteTable sprites;
  gfx::Scene scene;
  gfx::Sprite& target = gfx::scene::get_or_create_sprite(sprites, 20);
  // The window is 36 pixels, three cells of 12, so the middle cell covers pixels 12 to 23. The
  // colour given here comes back at the end as the fill of a map that has nothing to show.
  gfx::scene::create_sprite(target, scene, 36, 36, 10, 20, 30, 255);
  gfx::Sprite& arrow = gfx::scene::get_or_create_sprite(sprites, 30);
  gfx::scene::create_sprite(arrow, scene, 2, 2, 1, 2, 3, 255);
  DungeonContext ctx(DungeonVersion::DrawField, 1, 8, 8);
  ctx.install_dungeon(sample_grid(), &sprites);
  // Symbol 0 is the arrow this kind uses at angle 0. Its sprite is 2 by 2, so centring puts it at
  // pixel 13.
  ctx.map->symbol_sprites[0] = 30;
  ctx.set_walked(0, 0, 0, true);
  ASSERT_TRUE(dungeon::draw_map(ctx, 20, sprites, scene));
  const gfx::Texture& small = *sprites.at(20).texture;
  // The party's cell (0, 0) sits in the middle of the 36-pixel window.
  EXPECT_EQ(at(small, 12 + 5, 12 + 5), rgba(128, 64, 32, 255));
  EXPECT_EQ(at(small, 13, 13), rgba(1, 2, 3, 255));  // the arrow at ((36 - 12 + 2) / 2)
  EXPECT_EQ(at(small, 0, 0) >> 24, 0u);              // outside the floor: transparent
  ASSERT_TRUE(dungeon::draw_large_map(ctx, 20, sprites, scene));
  // Fetched from the table again, because both maps are drawn into sprite 20; the reference taken
  // for the small map is not used after this second draw.
  const gfx::Texture& large = *sprites.at(20).texture;
  const auto [mx, my] = ctx.map->cell_pixel(*ctx.dgn, 0, 0);
  EXPECT_EQ(at(large, mx + 4, my + 4), rgba(255, 192, 255, 255));  // the party mark
  // Sprite 99 was never created. Both functions return an error that carries their own name, not a
  // silent success.
  const auto missing = dungeon::draw_map(ctx, 99, sprites, scene);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "DrawMap format error: invalid sprite 99");
  EXPECT_EQ(dungeon::draw_large_map(ctx, 99, sprites, scene).error().message(),
            "DrawLMap format error: invalid sprite 99");
  // A floor beyond the grid leaves a plain picture of the create colour.
  ctx.map->small_map_floor = 5;
  ASSERT_TRUE(dungeon::draw_map(ctx, 20, sprites, scene));
  EXPECT_EQ(at(*sprites.at(20).texture, 17, 17), rgba(10, 20, 30, 255));
}

}  // namespace map_test

namespace map_test {

TEST(DungeonMapTest, RadarRedrawsOnlyEventCells) {
  Dgn g = sample_grid();
  // The only event in the middle of a floor; cell (0, 1), compared with it below, has a floor but
  // no event.
  g.cell_at(1, 0, 0)->floor_event = 11;
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  ctx.install_dungeon(std::move(g), nullptr);
  dungeon::DungeonMap& m = *ctx.map;
  // Paint over both cells; only the event cell is drawn again.
  gfx::draw::fill_with_alpha(m.textures[0], {0, 0, m.textures[0].width, m.textures[0].height}, 1, 1, 1, 0);
  // Switching the flag on redraws the event cell, which turns from white back to the black floor.
  // No sprite table is passed, so no symbol covers the pixel that is checked.
  m.set_radar(ctx.version, &*ctx.dgn, true, nullptr);
  const auto [ex, ey] = m.cell_pixel(*ctx.dgn, 1, 0);
  const auto [ox, oy] = m.cell_pixel(*ctx.dgn, 0, 1);
  EXPECT_EQ(at(m.textures[0], ex + 5, ey + 5), rgba(0, 0, 0, 0));
  EXPECT_EQ(at(m.textures[0], ox + 5, oy + 5), rgba(255, 255, 255, 0));
  EXPECT_TRUE(m.radar);
  // The same flag again changes nothing.
  gfx::draw::fill_with_alpha(m.textures[0], {ex, ey, 12, 12}, 1, 1, 1, 0);
  // If the call did its work again, the repainted cell would be black once more; it staying white
  // shows that an unchanged flag returns without drawing.
  m.set_radar(ctx.version, &*ctx.dgn, true, nullptr);
  EXPECT_EQ(at(m.textures[0], ex + 5, ey + 5), rgba(255, 255, 255, 0));
}

TEST(DungeonMapTest, DrawDungeon1SymbolsByEventRadarAndStairs) {
  struct Row {
    int32_t floor_event;
    bool radar, all_visible, stairs_below;
    int32_t symbol;  // -1: none
  };
  // Events 14, 15, 17 and 18 show their symbols without radar, while 11 and 16 do not. The
  // all-visible flag brings symbols out as radar does. Event 99 has no symbol, and stairs on the
  // floor below win over the event: 17 gives 7 there instead of 5.
  const Row rows[] = {{11, true, false, false, 11},  {12, true, false, false, 12},  {14, true, false, false, 8},
                      {140, true, false, false, 8},  {15, true, false, false, 9},   {16, true, false, false, 4},
                      {17, true, false, false, 5},   {18, true, false, false, 10},  {28, true, false, false, 13},
                      {99, true, false, false, -1},  {14, false, false, false, 8},  {15, false, false, false, 9},
                      {17, false, false, false, 5},  {18, false, false, false, 10}, {11, false, false, false, -1},
                      {16, false, false, false, -1}, {28, false, true, false, 13},  {16, false, true, false, 4},
                      {12, false, true, false, 12},  {0, false, false, true, 7},    {17, false, false, true, 7}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.floor_event << " radar " << r.radar << " all " << r.all_visible);
    gfx::SpriteTable sprites;
    gfx::Scene scene;
    for (int32_t i = 0; i < static_cast<int32_t>(dungeon::kMapSymbols); ++i) {
      gfx::Sprite& s = gfx::scene::get_or_create_sprite(sprites, 40 + i);
      // The red value names the symbol: symbol 13 is painted 135, so one pixel tells which of them
      // was drawn.
      gfx::scene::create_sprite(s, scene, 1, 1, 10 * i + 5, 1, 2, 255);
    }
    Dgn g(1, 2, 1);
    for (DgnCell& c : g.cells) c.floor = 0;
    // The event lies on the upper floor and the stairs on the lower one, so the result is read
    // from the second picture.
    g.cell_at(0, 1, 0)->floor_event = r.floor_event;
    if (r.stairs_below) g.cell_at(0, 0, 0)->stairs_texture = 0;
    DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
    for (int32_t i = 0; i < static_cast<int32_t>(dungeon::kMapSymbols); ++i) ctx.map->symbol_sprites[i] = 40 + i;
    // Symbols and flags are set before the dungeon is installed, because installing draws the
    // pictures. The constructor has already made the map.
    ctx.map->radar = r.radar;
    ctx.map->all_visible = r.all_visible;
    ctx.install_dungeon(std::move(g), &sprites);
    const auto [px, py] = ctx.map->cell_pixel(*ctx.dgn, 0, 0);
    // Symbols sit one pixel in from the cell's corner and take alpha 0 like the rest of an
    // unwalked cell. Without a symbol the black floor shows.
    const uint32_t expected = r.symbol < 0 ? rgba(0, 0, 0, 0) : rgba(10 * r.symbol + 5, 1, 2, 0);
    EXPECT_EQ(at(ctx.map->textures[1], px + 1, py + 1), expected);
  }
}

TEST(DungeonMapTest, DrawDungeon2SymbolsOfEveryFloorGoOnTheFirstPicture) {
  gfx::SpriteTable sprites;
  gfx::Scene scene;
  gfx::Sprite& s = gfx::scene::get_or_create_sprite(sprites, 45);
  gfx::scene::create_sprite(s, scene, 1, 1, 77, 1, 2, 255);
  Dgn g(1, 2, 1);
  g.start_x = 5;  // no start cell inside
  // An event on the upper floor; 17 is drawn with symbol 5, whose sprite has red 77. No cell has a
  // floor, so the background is the no-floor colour.
  g.cell_at(0, 1, 0)->floor_event = 17;
  DungeonContext ctx(DungeonVersion::DrawDungeon2, 1, 8, 8);
  ctx.map->symbol_sprites[5] = 45;
  ctx.install_dungeon(std::move(g), &sprites);
  ASSERT_EQ(ctx.map->textures.size(), 2u);
  const auto [px, py] = ctx.map->cell_pixel(*ctx.dgn, 0, 0);
  EXPECT_EQ(at(ctx.map->textures[0], px, py), rgba(77, 1, 2, 0));  // at the corner, not one pixel in
  // The event's own floor keeps the plain background at the same pixel, so the symbol is not drawn
  // there as well.
  EXPECT_EQ(at(ctx.map->textures[1], px, py), rgba(182, 72, 0, 0));
}

TEST(DungeonMapTest, LargeMapOnAnotherFloorMarksThePartyAtHalfAlpha) {
  gfx::SpriteTable sprites;
  gfx::Scene scene;
  gfx::Sprite& target = gfx::scene::get_or_create_sprite(sprites, 20);
  gfx::scene::create_sprite(target, scene, 400, 400, 0, 0, 0, 0);
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  Dgn g(1, 2, 1);
  for (DgnCell& c : g.cells) c.floor = 0;
  ctx.install_dungeon(std::move(g), &sprites);
  const auto [mx, my] = ctx.map->cell_pixel(*ctx.dgn, 0, 0);
  // Floor -1 follows the party, which stands on floor 0, so it gives the same mark as 0. Floor 1
  // is not the party's and halves the mark's alpha to 128. No cell is walked, so what shows here
  // is the mark itself.
  for (const auto& [floor, alpha] : std::vector<std::pair<int32_t, uint32_t>>{{-1, 255}, {0, 255}, {1, 128}}) {
    ctx.map->large_map_floor = floor;
    ASSERT_TRUE(dungeon::draw_large_map(ctx, 20, sprites, scene));
    EXPECT_EQ(at(*sprites.at(20).texture, mx + 5, my + 5) >> 24, alpha) << floor;
    EXPECT_EQ(at(*sprites.at(20).texture, mx, my) >> 24, 0u) << floor;  // the square's rim stays hidden
  }
}

TEST(DungeonMapTest, OversizedPicturesAreEmpty) {
  // 1400 cells of 12 pixels is a picture 16800 wide: the limit is on the
  // pixels in all.
  DungeonContext wide(DungeonVersion::DrawField, 1, 8, 8);
  // 16800 by 12 is only 201600 pixels, so the picture is made although one side is very long.
  wide.install_dungeon(Dgn(1400, 1, 1), nullptr);
  ASSERT_EQ(wide.map->textures.size(), 1u);
  EXPECT_EQ(std::pair(wide.map->textures[0].width, wide.map->textures[0].height), std::pair(16800, 12));
  // Cells of 9000 pixels make a picture of 18000 x 9000, past 64 Mpx.
  DungeonContext ctx(DungeonVersion::DrawField, 1, 8, 8);
  // Set before installing, since the pictures are sized at that point. 18000 by 9000 is 162
  // million pixels.
  ctx.map->grid_size = 9000;
  ctx.install_dungeon(Dgn(2, 1, 1), nullptr);
  // The floor keeps its entry in the list even when its picture is empty, so indexing by floor
  // still works.
  ASSERT_EQ(ctx.map->textures.size(), 1u);
  EXPECT_TRUE(ctx.map->textures[0].empty());
  ctx.set_walked(1, 0, 0, true);  // nothing to reveal, nothing breaks
  // The walk is recorded in the dungeon's own state, apart from the picture, and so survives
  // without one.
  EXPECT_EQ(ctx.walked(1, 0, 0), 1);
}

}  // namespace map_test
