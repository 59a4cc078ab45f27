// Dungeon views: creation and release through the view map, projection and
// view matrices, walk flags with their neighbours, walk-data arrays, tables.
#include <gtest/gtest.h>

#include <cmath>

#include "dungeon/context.h"
#include "gfx/scene.h"
#include "gfx/sprite_ops.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/dungeon_writers.h"
#include "testing/temp_dir.h"

namespace context_test {

using dungeon::Dgn;
using dungeon::DungeonContext;
using dungeon::DungeonVersion;
using dungeon::Mat4;

struct Screen {
  gfx::SpriteTable sprites;
  gfx::Scene scene;
  gfx::Sprite& sprite(uint32_t n, int32_t w, int32_t h) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(sprites, n);
    gfx::scene::create_sprite(s, scene, w, h, 0, 0, 0, 255);
    return s;
  }
};

TEST(DungeonViewTest, InitAndReleaseLifecycle) {
  Screen screen;
  dungeon::DungeonViews views;
  EXPECT_FALSE(dungeon::init_view(views, DungeonVersion::DrawDungeon1, 9, screen.sprites, screen.scene, nullptr));
  EXPECT_TRUE(views.empty());

  screen.sprite(3, 0, 5);
  ASSERT_TRUE(dungeon::init_view(views, DungeonVersion::DrawDungeon1, 3, screen.sprites, screen.scene, nullptr));
  const auto first = views.at(3);
  EXPECT_EQ(first->ctx.texture.width, 1);  // width 0 raised to 1
  EXPECT_EQ(first->ctx.texture.height, 5);
  // Init twice: one view, the newer, held by the sprite's plug-in.
  ASSERT_TRUE(dungeon::init_view(views, DungeonVersion::DrawField, 3, screen.sprites, screen.scene, nullptr));
  ASSERT_EQ(views.size(), 1u);
  EXPECT_NE(views.at(3), first);
  auto* plugin = dynamic_cast<dungeon::DungeonPlugin*>(screen.sprites.at(3).plugin.get());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->context(), views.at(3));
  EXPECT_EQ(plugin->name(), "DrawDungeon");
  EXPECT_TRUE(views.at(3)->ctx.characters);
  EXPECT_EQ(views.at(3)->ctx.characters->size(), 256u);

  dungeon::release_view(views, 3, screen.sprites);
  EXPECT_EQ(screen.sprites.at(3).plugin, nullptr);

  // Release keeps the last finished frame on the sprite.
  screen.sprite(4, 2, 5);
  ASSERT_TRUE(dungeon::init_view(views, DungeonVersion::DrawDungeon2, 4, screen.sprites, screen.scene, nullptr));
  auto& ctx = views.at(4)->ctx;
  ctx.output_texture = gfx::texture::new_filled(2, 5, 0x80112233u);
  ctx.has_output_frame = true;
  const auto held = views.at(4);
  dungeon::release_view(views, 4, screen.sprites);
  EXPECT_TRUE(views.empty());
  EXPECT_EQ(screen.sprites.at(4).plugin, nullptr);
  EXPECT_EQ(gfx::texture::get_pixel(*screen.sprites.at(4).texture, 1, 4), 0x80112233u);
  EXPECT_EQ(held.use_count(), 1);
  dungeon::release_view(views, 4, screen.sprites);  // nothing left: no effect
}

TEST(DungeonViewTest, OversizedTargetsAreEmpty) {
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 20000, 4000);
  EXPECT_TRUE(ctx.texture.empty());
  EXPECT_TRUE(ctx.output_texture.empty());
}

void expect_matrix(const Mat4& got, const Mat4& want) {
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "element " << i;
}

TEST(DungeonViewTest, PerspectiveClamps) {
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 200, 100);
  expect_matrix(ctx.proj_transform,
                {1.7320509f / 2, 0, 0, 0, 0, 1.7320509f, 0, 0, 0, 0, -1.0100503f, -1, 0, 0, -1.0050251f, 0});
  // near 0 and far 1000 use 0.4 and 500.
  ctx.set_perspective(100, 100, 0, 1000, 90);
  expect_matrix(ctx.proj_transform, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (0.4f + 500) / (0.4f - 500), -1, 0, 0,
                                     2 * 0.4f * 500 / (0.4f - 500), 0});
  // near 10 and far 5 use far 10.1; a width below 2 counts as 1.
  ctx.set_perspective(1, 4, 10, 5, 90);
  expect_matrix(ctx.proj_transform, {4, 0, 0, 0, 0, 1, 0, 0, 0, 0, (10 + 10.1f) / (10 - 10.1f), -1, 0, 0,
                                     2 * 10 * 10.1f / (10 - 10.1f), 0});
}

TEST(DungeonViewTest, ViewMatrixIsTheLookAt) {
  // Facing east (script yaw -90 turns to +90 degrees in render space):
  // forward (1, 0, 0), side (0, 0, 1), up (0, 1, 0).
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  ctx.place_camera(4, 2, 6, -90, 0);
  EXPECT_EQ(ctx.player_pos, (std::array<int32_t, 3>{2, 1, 3}));
  // The eye stands 0.9 behind the position (4, 2, -6): at (3.1, 2, -6).
  const Mat4 want{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 6, -2, 3.1f, 1};
  expect_matrix(ctx.view_matrix(), want);
  // The field camera stands on the position itself.
  DungeonContext field(DungeonVersion::DrawField, 1, 8, 8);
  field.place_camera(4, 2, 6, -90, 0);
  EXPECT_EQ(field.player_pos, (std::array<int32_t, 3>{0, 0, 0}));
  expect_matrix(field.view_matrix(), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 6, -2, 4, 1});
  // Halves round away from zero; NaN and huge values saturate.
  ctx.place_camera(-3, NAN, 1e12f, 0, 0);
  EXPECT_EQ(ctx.player_pos, (std::array<int32_t, 3>{-2, 0, INT32_MAX}));
}

TEST(DungeonViewTest, ViewMatrixLookingStraightUpOrDownIsSound) {
  // At a pitch of 90 degrees either way the forward direction has no
  // horizontal part; the matrix is still a rotation, and it is the one just
  // short of the pole (not turned half round, not NaN).
  for (DungeonVersion version : {DungeonVersion::DrawDungeon1, DungeonVersion::DrawField})
    for (float yaw : {0.0f, 30.0f, -90.0f, 180.0f})
      for (float pitch : {90.0f, -90.0f}) {
        SCOPED_TRACE(::testing::Message()
                     << "version " << static_cast<int>(version) << " yaw " << yaw << " pitch " << pitch);
        DungeonContext pole(version, 1, 8, 8);
        pole.place_camera(4, 2, 6, yaw, pitch);
        const Mat4 m = pole.view_matrix();
        for (float e : m) EXPECT_TRUE(std::isfinite(e));
        // The rows of the upper 3x3 (side, up, backward) are orthonormal.
        const auto row = [&](int r) { return std::array<float, 3>{m[r], m[4 + r], m[8 + r]}; };
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) {
            const auto ra = row(a), rb = row(b);
            EXPECT_NEAR(ra[0] * rb[0] + ra[1] * rb[1] + ra[2] * rb[2], a == b ? 1.0f : 0.0f, 1e-5f);
          }
        DungeonContext near(version, 1, 8, 8);
        near.place_camera(4, 2, 6, yaw, pitch > 0 ? 89.99f : -89.99f);
        const Mat4 n = near.view_matrix();
        for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], n[i], 5e-3f) << "element " << i;
      }
}

Dgn floor_grid(uint32_t sx, uint32_t sz) {
  Dgn g(sx, 1, sz);
  for (auto& c : g.cells) c.floor = 0;
  return g;
}

TEST(DungeonViewTest, WalkFlagsMarkNeighboursPerVersion) {
  struct Row {
    DungeonVersion version;
    int32_t self;
    int32_t floored_neighbour;
    int32_t wall_neighbour;
  };
  for (const Row& r : {Row{DungeonVersion::DrawDungeon1, 1, 0, 1}, Row{DungeonVersion::DrawDungeon2, 3, 2, 0},
                       Row{DungeonVersion::DrawDungeon14, 1, 0, 0}, Row{DungeonVersion::DrawField, 1, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(r.version));
    DungeonContext ctx(r.version, 1, 8, 8);
    Dgn g = floor_grid(3, 3);
    g.cell_at(0, 0, 1)->floor = -1;  // west neighbour has no floor
    ctx.install_dungeon(std::move(g), nullptr);
    ctx.set_walked(1, 0, 1, true);
    EXPECT_EQ(ctx.walked(1, 0, 1), r.self);
    EXPECT_EQ(ctx.walked(2, 0, 1), r.floored_neighbour);
    EXPECT_EQ(ctx.walked(0, 0, 1), r.wall_neighbour);
    EXPECT_EQ(ctx.walked(0, 0, 0), 0);  // diagonals untouched
    ctx.set_walked(1, 0, 1, false);
    EXPECT_EQ(ctx.walked(1, 0, 1), 0);
    EXPECT_EQ(ctx.walked(9, 0, 9), 0);
  }
}

TEST(DungeonViewTest, ConquerPercent) {
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  EXPECT_EQ(ctx.conquer_percent(), 0);
  Dgn g = floor_grid(4, 1);
  for (int i = 0; i < 3; ++i) g.cells[i].enterable = 1;
  g.cells[0].walked = 1;
  g.cells[3].walked = 1;  // not enterable: not counted
  ctx.install_dungeon(std::move(g), nullptr);
  EXPECT_EQ(ctx.conquer_percent(), 33);
}

TEST(DungeonViewTest, WalkDataBlocks) {
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  ctx.install_dungeon(floor_grid(2, 1), nullptr);
  ctx.dgn->cells[1].walked = 1;
  // Blocks of dungeons 3 and 5 (sizes 1x1x1 and 2x1x1); saving 7 appends.
  std::optional<std::vector<int32_t>> values = std::vector<int32_t>{0, 2, 3, 1, 1, 1, 9, 5, 2, 1, 1, 4, 4};
  ASSERT_TRUE(ctx.save_walk_data(7, values));
  EXPECT_EQ(*values, (std::vector<int32_t>{0, 3, 3, 1, 1, 1, 9, 5, 2, 1, 1, 4, 4, 7, 2, 1, 1, 0, 1}));
  // Again: overwritten in place.
  ctx.dgn->cells[0].walked = 1;
  ASSERT_TRUE(ctx.save_walk_data(7, values));
  EXPECT_EQ(values->size(), 19u);
  EXPECT_EQ((*values)[17], 1);
  // Loading block 5 restores its values.
  ASSERT_TRUE(ctx.load_walk_data(5, &*values));
  EXPECT_EQ(ctx.walked(0, 0, 0), 4);
  // Not found: true and nothing changes; absent values: true.
  ASSERT_TRUE(ctx.load_walk_data(8, &*values));
  EXPECT_TRUE(ctx.load_walk_data(8, nullptr));
  // A block for the same number with other sizes is invalid: load refuses,
  // save starts a new array with only this dungeon.
  std::optional<std::vector<int32_t>> wrong = std::vector<int32_t>{0, 1, 7, 3, 1, 1, 0, 0, 0};
  EXPECT_FALSE(ctx.load_walk_data(7, &*wrong));
  ASSERT_TRUE(ctx.save_walk_data(7, wrong));
  EXPECT_EQ(*wrong, (std::vector<int32_t>{0, 1, 7, 2, 1, 1, 4, 4}));
  // Invalid shapes: short, bad first word, negative count, negative or giant sizes.
  for (const std::vector<int32_t>& bad : std::vector<std::vector<int32_t>>{
           {0}, {1, 0}, {0, -1}, {0, 1, 3, -1, 1, 1}, {0, 1, 3, 2147483647, 2147483647, 2147483647}, {0, 2, 3, 1, 1}}) {
    EXPECT_FALSE(ctx.load_walk_data(7, &bad));
    EXPECT_EQ(dungeon::walk_data::find_block(bad, 7, *ctx.dgn).result,
              dungeon::walk_data::BlockSearch::Result::Invalid);
  }
  std::optional<std::vector<int32_t>> none;
  ASSERT_TRUE(ctx.save_walk_data(2, none));
  EXPECT_EQ(*none, (std::vector<int32_t>{0, 1, 2, 2, 1, 1, 4, 4}));
}

TEST(DungeonViewTest, WalkDataOfDrawDungeon2HasTheHeader) {
  DungeonContext ctx(DungeonVersion::DrawDungeon2, 1, 8, 8);
  ctx.install_dungeon(floor_grid(2, 1), nullptr);
  ctx.dgn->cells[0].walked = 3;
  std::optional<std::vector<int32_t>> values = std::vector<int32_t>(7, 0);
  ASSERT_TRUE(ctx.save_walk_data(0, values));
  EXPECT_EQ(*values, (std::vector<int32_t>{1977, 0, 2, 1, 1, 3, 0}));
  std::optional<std::vector<int32_t>> short_values = std::vector<int32_t>(6, 0);
  EXPECT_FALSE(ctx.save_walk_data(0, short_values));
  std::vector<int32_t> restored{1977, 0, 2, 1, 1, 0, 2};
  ASSERT_TRUE(ctx.load_walk_data(0, &restored));
  EXPECT_EQ(ctx.walked(1, 0, 0), 2);
  restored[0] = 1976;
  EXPECT_FALSE(ctx.load_walk_data(0, &restored));
  EXPECT_FALSE(ctx.load_walk_data(0, nullptr));
  DungeonContext field(DungeonVersion::DrawField, 1, 8, 8);
  field.install_dungeon(floor_grid(2, 1), nullptr);
  EXPECT_FALSE(field.load_walk_data(0, &restored));
}

TEST(DungeonViewTest, TablesLoadAndLoadedFlag) {
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  dungeon::Dtx table;
  table.version = 0;
  table.nr_rows = 1;
  table.nr_columns = 1;
  table.entries.resize(1);
  const auto dtx_bytes = testing_support::write_dtx(table).bytes;
  EXPECT_TRUE(ctx.load_textures(dtx_bytes, std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(ctx.loaded);  // no grid yet
  EXPECT_FALSE(ctx.tes);     // a TES that fails to parse leaves none
  EXPECT_EQ(dungeon::tes::lookup(ctx.tes, 0, 0), -1);
  const auto dgn_bytes = testing_support::write_dgn(floor_grid(1, 1), false).bytes;
  EXPECT_TRUE(ctx.load_dgn(dgn_bytes, nullptr));
  EXPECT_TRUE(ctx.loaded);
  EXPECT_FALSE(ctx.load_dgn(std::vector<uint8_t>{1, 2}, nullptr));
  EXPECT_TRUE(ctx.dgn);
  dungeon::Tes tes;
  tes.nr_rows = 2;
  tes.nr_columns = 2;
  tes.entries = {1, 2, 3, 4};
  ASSERT_TRUE(ctx.load_textures(dtx_bytes, testing_support::write_tes(tes).bytes));
  EXPECT_EQ(dungeon::tes::lookup(ctx.tes, 1, 0), 3);
  EXPECT_EQ(dungeon::tes::lookup(ctx.tes, 0, 2), -1);
  EXPECT_EQ(dungeon::tes::lookup(ctx.tes, -1, 0), -1);
  // A table that fails to parse changes nothing; an empty TES drops the old one.
  EXPECT_FALSE(ctx.load_textures(std::vector<uint8_t>{1, 2}, std::vector<uint8_t>{}));
  EXPECT_EQ(dungeon::tes::lookup(ctx.tes, 1, 0), 3);
  ASSERT_TRUE(ctx.load_textures(dtx_bytes, std::vector<uint8_t>{}));
  EXPECT_FALSE(ctx.tes);
}

TEST(DungeonViewTest, FloorFillTextureIsTheOpaqueFloorMaterial) {
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  dungeon::Dtx table;
  table.nr_rows = 2;
  table.nr_columns = 2;
  // Floors row: column 0 without alpha, column 1 with alpha.
  table.entries = {{},
                   {},
                   testing_support::qnt_file(1, 1, {1, 2, 3, 255}, false),
                   testing_support::qnt_file(1, 1, {1, 2, 3, 9}, true)};
  Dgn g = floor_grid(4, 1);
  g.cells[1].floor = 1;
  g.cells[2].floor = 2;  // beyond the columns
  g.cells[3].floor = -1;
  ctx.install_dungeon(std::move(g), nullptr);
  EXPECT_FALSE(ctx.is_floor_fill_texture(0, 0, 0));  // no renderer data yet
  ASSERT_TRUE(ctx.load_textures(testing_support::write_dtx(table).bytes, std::vector<uint8_t>{}));
  EXPECT_TRUE(ctx.is_floor_fill_texture(0, 0, 0));
  EXPECT_FALSE(ctx.is_floor_fill_texture(1, 0, 0));
  EXPECT_FALSE(ctx.is_floor_fill_texture(2, 0, 0));
  EXPECT_FALSE(ctx.is_floor_fill_texture(3, 0, 0));
  EXPECT_FALSE(ctx.is_floor_fill_texture(4, 0, 0));
}

}  // namespace context_test

namespace context_test {

TEST(DungeonViewTest, EventTexturesFromTheGameFolder) {
  testing_support::TempDir dir;
  EXPECT_FALSE(dungeon::load_event_textures(dir.path().string()));
  const auto image = testing_support::qnt_file(2, 2, std::vector<uint8_t>(16, 200), true);
  // Slot 0 decodes, slot 1 is not an image, slot 2 is empty and slot 3
  // decodes: the list has one element per slot, so the image after the empty
  // slot keeps its number although the archive counts three entries.
  const auto wide = testing_support::qnt_file(3, 1, std::vector<uint8_t>(12, 90), true);
  const auto alk = testing_support::write_alk(
      {{image, {}, {}}, {std::vector<uint8_t>{1, 2, 3}, {}, {}}, {{}, {}, {}}, {wide, {}, {}}});
  dir.write("data/EVENT.ALK", alk);
  const auto images = dungeon::load_event_textures(dir.path().string());
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 4u);
  ASSERT_TRUE((*images)[0]);
  EXPECT_EQ((*images)[0]->width, 2);
  EXPECT_FALSE((*images)[1]);
  EXPECT_FALSE((*images)[2]);
  ASSERT_TRUE((*images)[3]);
  EXPECT_EQ((*images)[3]->width, 3);
  // A folder in the archive's place reads as missing.
  testing_support::TempDir other;
  std::filesystem::create_directories(other.path() / "Data" / "Event.alk");
  EXPECT_FALSE(dungeon::load_event_textures(other.path().string()));
}

TEST(DungeonViewTest, PluginAsksForARedrawOnlyWhenLoadedAndEnabled) {
  Screen screen;
  dungeon::DungeonViews views;
  screen.sprite(3, 4, 4);
  ASSERT_TRUE(dungeon::init_view(views, DungeonVersion::DrawDungeon1, 3, screen.sprites, screen.scene, nullptr));
  auto& plugin = *screen.sprites.at(3).plugin;
  auto& ctx = views.at(3)->ctx;
  for (const auto& [loaded, enabled] :
       std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {false, true}, {true, true}}) {
    ctx.loaded = loaded;
    ctx.draw_enabled = enabled;
    EXPECT_EQ(plugin.flag(3), loaded && enabled) << loaded << enabled;
  }
}

TEST(DungeonViewTest, PlaceCameraRoundsThePartyCellAwayFromZero) {
  DungeonContext ctx(DungeonVersion::DrawDungeon1, 1, 8, 8);
  ctx.place_camera(3, 1, 5, 90, 10);
  EXPECT_EQ(ctx.camera.pos, (std::array<float, 3>{3, 1, -5}));
  EXPECT_EQ(ctx.camera.angle, 90 * -0.017453292f);
  EXPECT_EQ(ctx.camera.angle_p, 10 * 0.017453292f);
  EXPECT_EQ(ctx.player_pos, (std::array<int32_t, 3>{2, 1, 3}));  // halves away from zero; z as given
  ctx.place_camera(-3, -1, -5, 0, 0);
  EXPECT_EQ(ctx.player_pos, (std::array<int32_t, 3>{-2, -1, -3}));
  ctx.place_camera(std::nanf(""), 1e20f, -1e20f, 0, 0);
  EXPECT_EQ(ctx.player_pos, (std::array<int32_t, 3>{0, INT32_MAX, INT32_MIN}));
  DungeonContext field(DungeonVersion::DrawField, 1, 8, 8);
  field.place_camera(4, 2, 6, 0, 0);
  EXPECT_EQ(field.camera.pos, (std::array<float, 3>{4, 2, -6}));
  EXPECT_EQ(field.player_pos, (std::array<int32_t, 3>{0, 0, 0}));
}

TEST(DungeonViewTest, WalkAllPerVersionAndTesLookupBounds) {
  for (DungeonVersion v : {DungeonVersion::DrawDungeon1, DungeonVersion::DrawDungeon2}) {
    DungeonContext ctx(v, 1, 8, 8);
    ctx.set_walked_all();  // no grid: nothing
    Dgn g = floor_grid(2, 1);
    g.cells[1].floor = -1;
    ctx.install_dungeon(std::move(g), nullptr);
    ctx.set_walked_all();
    const bool dd2 = v == DungeonVersion::DrawDungeon2;
    EXPECT_EQ(ctx.walked(0, 0, 0), dd2 ? 3 : 1);
    EXPECT_EQ(ctx.walked(1, 0, 0), dd2 ? 0 : 1);
  }
  EXPECT_EQ(dungeon::tes::lookup(std::nullopt, 0, 0), -1);
}

TEST(DungeonViewTest, WalkDataAppendCutsTrailingValuesAndCountsToTheEnd) {
  DungeonContext ctx(DungeonVersion::DrawDungeon14, 1, 8, 8);
  ctx.install_dungeon(floor_grid(2, 1), nullptr);
  ctx.dgn->cells[0].walked = 1;
  // Trailing values after the last block are cut off by the append.
  std::optional<std::vector<int32_t>> values = std::vector<int32_t>{0, 1, 3, 1, 1, 1, 9, 99, 99, 99, 99, 99, 99, 99};
  ASSERT_TRUE(ctx.save_walk_data(7, values));
  EXPECT_EQ(*values, (std::vector<int32_t>{0, 2, 3, 1, 1, 1, 9, 7, 2, 1, 1, 1, 0}));
  // An empty block that ends exactly at the end is whole.
  values = std::vector<int32_t>{0, 1, 3, 0, 0, 0};
  ASSERT_TRUE(ctx.save_walk_data(7, values));
  EXPECT_EQ(*values, (std::vector<int32_t>{0, 2, 3, 0, 0, 0, 7, 2, 1, 1, 1, 0}));
  // A block that reaches past the end is invalid: this dungeon's and another's.
  for (const std::vector<int32_t>& bad :
       std::vector<std::vector<int32_t>>{{0, 1, 3, 2, 1, 1, 0}, {0, 1, 7, 2, 1, 1, 0}}) {
    EXPECT_FALSE(ctx.load_walk_data(7, &bad));
  }
  // DrawDungeon2 wants a zero second word.
  DungeonContext dd2(DungeonVersion::DrawDungeon2, 1, 8, 8);
  dd2.install_dungeon(floor_grid(2, 1), nullptr);
  const std::vector<int32_t> second{1977, 1, 2, 1, 1, 0, 0};
  EXPECT_FALSE(dd2.load_walk_data(0, &second));
}

}  // namespace context_test
