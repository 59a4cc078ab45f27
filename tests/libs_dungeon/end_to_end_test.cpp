// A maze game end to end: a writer-built game folder (the texture library
// and the event images) run headless through the library calls a DrawDungeon2
// script makes (Init, BeginLoad, SetCamera, SetDrawFlag, DrawMap), and the
// composed frames against committed pictures.
#include <gtest/gtest.h>

#include <cstdio>

#include "formats/cg/cg.h"
#include "render/frame.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/dungeon_writers.h"
#include "tests/libs_dungeon/view_game.h"

namespace end_to_end_test {

using namespace view_game;

constexpr const char* kLib = "DrawDungeon2";

// An 8 x 8 checker of two colours with a dark edge, so orientation shows.
std::vector<uint8_t> checker(std::array<uint8_t, 3> a, std::array<uint8_t, 3> b) {
  std::vector<uint8_t> px;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool edge = x == 0 || y == 0;
      const auto& c = edge ? std::array<uint8_t, 3>{20, 20, 20} : ((x / 2 + y / 2) % 2 ? a : b);
      px.insert(px.end(), {c[0], c[1], c[2], 255});
    }
  return testing_support::qnt_file(8, 8, px, false);
}

// The screen (300 x 226) holds a backdrop (sprite 1), the view (sprite 3,
// 64 x 48 at (4, 4)) and the map (sprite 4, 220 x 220 at (76, 3)), which
// takes the maze's 18 x 18 cells of 12 pixels.
struct MazeGame : Game {
  MazeGame() {
    state->with([&](hll::HllState& hs) {
      hs.gfx.emplace(std::move(*gfx::new_context(300, 226, pool)));
      gfx::set_background_color(*hs.gfx, 10, 20, 30, 255);
      const auto make = [&](uint32_t n, int32_t w, int32_t h, int32_t x, int32_t y, int32_t z,
                            std::array<int32_t, 3> rgb) {
        gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, n);
        gfx::scene::create_sprite(sp, hs.gfx->scene, w, h, rgb[0], rgb[1], rgb[2], 255);
        gfx::scene::set_sprite_pos(sp, hs.gfx->scene, x, y);
        gfx::scene::set_sprite_z(sp, hs.gfx->scene, z);
      };
      make(1, 300, 226, 0, 0, 0, {60, 60, 70});
      make(3, 64, 48, 4, 4, 1, {0, 0, 0});
      make(4, 220, 220, 76, 3, 2, {0, 0, 0});
    });
    // Walls, floors, ceilings and doors, four of each in every set.
    testing_support::DtlSet set;
    const std::array<std::array<uint8_t, 3>, 4> tints = {
        {{180, 170, 150}, {90, 110, 160}, {80, 140, 70}, {200, 120, 60}}};
    for (std::size_t group = 0; group < set.size(); ++group)
      for (std::size_t k = 0; k < 4; ++k) {
        auto a = tints[group], b = tints[group];
        for (auto& c : b) c = static_cast<uint8_t>(c * (3 - k % 2) / 4);
        set[group].push_back(checker(a, b));
      }
    std::map<uint32_t, testing_support::DtlSet> sets;
    for (uint32_t slot = 0; slot < 4; ++slot) sets[slot] = set;
    write("Data/Texture.dtl", testing_support::write_dtl(4, sets));
    write("Data/Event.alk", testing_support::write_alk({{checker({250, 250, 0}, {200, 0, 0}), {}, {}}}));
  }
  gfx::Texture frame() {
    return state->with([](hll::HllState& hs) {
      render::compose_state_frame(hs);
      return gfx::texture::clone(hs.gfx->screen);
    });
  }
};

void expect_picture(const gfx::Texture& screen, const std::string& file) {
  gfx::Texture t = gfx::texture::clone(screen);
  for (std::size_t i = 3; i < t.pixels.size(); i += 4) t.pixels[i] = 255;
  t.has_alpha = false;
  const auto png = cg::encode(*gfx::texture::to_cg(t), cg::CgType::Png).value();
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / file;
  if (FILE* f = std::fopen(out.c_str(), "wb")) {
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  const auto expected = testing_support::read_file(std::string(VEXLON_SOURCE_DIR "/tests/data/dungeon/") + file);
  ASSERT_FALSE(expected.empty()) << "frame written to " << out;
  EXPECT_EQ(*cg::decode(expected)->pixels, t.pixels) << "frame written to " << out;
  if (testing_support::convert_available()) {
    EXPECT_EQ(testing_support::convert_to_rgba(png, "png"), t.pixels);
  }
}

TEST(MazeGameEndToEnd, ComposedFramesOfTheViewAndItsMap) {
  MazeGame g;
  ASSERT_EQ(g.run(kLib, "Init", {I(3)}), "Int(1)");
  ASSERT_EQ(g.run(kLib, "BeginLoad", {I(3), I(2)}), "Bool(true)");
  std::vector<vm::HllValue> start = {I(3), vm::cell::RefInt{1, 0, 0}, vm::cell::RefInt{1, 1, 0}};
  ASSERT_EQ(g.run_refs(kLib, "GetPlayerStartPos", start), "Void");
  const int32_t sx = std::get<vm::cell::RefInt>(start[1]).value, sz = std::get<vm::cell::RefInt>(start[2]).value;
  const float x = 2.0f * static_cast<float>(sx), z = 2.0f * static_cast<float>(sz);
  EXPECT_EQ(g.run(kLib, "SetCamera", {I(3), F(x), F(0), F(z), F(0), F(0)}), "Void");
  // Drawing off: the view shows nothing of the maze yet.
  const gfx::Texture off = g.frame();
  EXPECT_EQ(g.run(kLib, "SetDrawFlag", {I(3), I(1)}), "Void");
  EXPECT_EQ(g.run(kLib, "SetWalked", {I(3), I(sx), I(0), I(sz), I(1)}), "Void");
  EXPECT_EQ(g.run(kLib, "DrawMap", {I(3), I(4)}), "Void");
  const gfx::Texture first = g.frame();
  EXPECT_NE(first.pixels, off.pixels);
  expect_picture(first, "maze_game_start.png");
  // Turned a quarter to the right: another frame.
  EXPECT_EQ(g.run(kLib, "SetCamera", {I(3), F(x), F(0), F(z), F(90), F(0)}), "Void");
  EXPECT_EQ(g.run(kLib, "DrawMap", {I(3), I(4)}), "Void");
  expect_picture(g.frame(), "maze_game_turned.png");
}

}  // namespace end_to_end_test
