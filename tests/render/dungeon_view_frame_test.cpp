// Dungeon and field views in composed frames: a view sprite among other
// sprites, the field characters refreshed before the plug-ins draw, and a
// poisoned view that draws nothing while the frame completes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "dungeon/context.h"
#include "formats/cg/cg.h"
#include "gfx/sprite_ops.h"
#include "hll/state.h"
#include "render/frame.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace dungeon_view_frame_test {

using dungeon::Dgn;
using dungeon::DgnCell;

// Builds 8x8 RGBA pixels, 256 bytes, as vertical stripes two pixels wide. The stripes start with
// `b`: x 0 and 1 give (x / 2) % 2 = 0, so `b`, x 2 and 3 give 1, so `a`, and so on.
std::vector<uint8_t> stripes(std::array<uint8_t, 4> a, std::array<uint8_t, 4> b) {
  std::vector<uint8_t> px;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const auto& c = (x / 2) % 2 ? a : b;
      px.insert(px.end(), c.begin(), c.end());
    }
  return px;
}

// Member order matters: the pool is built before the state that is given it and destroyed after
// it. `view` shares ownership, so a test can still use the view once it has left
// `hs.dungeon_views`.
struct Fixture {
  gfx::WorkerPool pool;
  hll::HllState hs;
  std::shared_ptr<dungeon::SharedContext> view;

  explicit Fixture(int threads = 1) : pool(threads) {
    hs.gfx = *gfx::new_context(96, 72, pool);
    gfx::set_background_color(*hs.gfx, 10, 20, 30, 255);
    gfx::SpriteTable& sprites = hs.gfx->sprites;
    gfx::Scene& scene = hs.gfx->scene;
    gfx::Sprite& back = gfx::scene::get_or_create_sprite(sprites, 1);
    // Covers the whole 96x72 screen, so its colour, not the background's, shows wherever nothing
    // lies above. The poisoned test looks for this 60, 60, 70.
    gfx::scene::create_sprite(back, scene, 96, 72, 60, 60, 70, 255);
    gfx::Sprite& screen = gfx::scene::get_or_create_sprite(sprites, 2);
    gfx::scene::create_sprite(screen, scene, 64, 48, 0, 0, 0, 255);
    // The view sprite spans x 16 to 79 and y 8 to 55. The front sprite starts at (70, 40) with a
    // higher z, so it overlaps the view's lower right corner and the picture also checks the
    // drawing order.
    gfx::scene::set_sprite_pos(screen, scene, 16, 8);
    gfx::scene::set_sprite_z(screen, scene, 1);
    // The character's sprite: its image is shown only inside the view.
    gfx::Sprite& figure = gfx::scene::get_or_create_sprite(sprites, 3);
    gfx::scene::create_sprite(figure, scene, 8, 8, 255, 200, 0, 255);
    gfx::scene::set_sprite_show(figure, scene, false);
    gfx::Sprite& front = gfx::scene::get_or_create_sprite(sprites, 4);
    gfx::scene::create_sprite(front, scene, 20, 20, 200, 40, 40, 255);
    gfx::scene::set_sprite_pos(front, scene, 70, 40);
    gfx::scene::set_sprite_z(front, scene, 2);

    // The view is keyed by the number of the sprite it draws into, here 2, so that sprite has to
    // exist first.
    EXPECT_TRUE(dungeon::init_view(hs.dungeon_views, dungeon::DungeonVersion::DrawField, 2, sprites, scene, &pool));
    view = hs.dungeon_views.at(2);
    dungeon::DungeonContext& ctx = view->ctx;
    dungeon::Dtx t;
    t.version = 0;
    t.nr_rows = 2;
    t.nr_columns = 1;
    // One entry for each row and column: 2 rows x 1 column makes two textures.
    t.entries = {testing_support::qnt_file(8, 8, stripes({200, 190, 170, 255}, {120, 100, 90, 255}), false),
                 testing_support::qnt_file(8, 8, stripes({70, 90, 140, 255}, {40, 60, 100, 255}), false)};
    ctx.renderer = dungeon::DungeonRenderer::build(ctx.version, 0, t, {}, nullptr);
    ctx.dtx = t;
    Dgn g(3, 1, 3);
    // The tests are independent, so a corner cell gets two walls: x 0, z 2 has both west and
    // north. No wall is set here on the z 0 side, where the camera is placed at z -1.
    for (DgnCell& c : g.cells) {
      c.floor = 0;
      if (c.x == 0) c.west_wall = 0;
      if (c.x == 2) c.east_wall = 0;
      if (c.z == 2) c.north_wall = 0;
    }
    ctx.install_dungeon(std::move(g), &sprites);
    ctx.draw_enabled = true;
    ctx.place_camera(2, 0.2f, -1, 0, 0);
    (*ctx.characters)[0].pos = {2, -0.2f, -3};
    (*ctx.characters)[0].show = true;
    // Links character 0 to sprite 3 by number. The sprite is hidden in the scene, yet its image
    // still reaches the frame through the view.
    ctx.set_character_sprite(0, 3, &sprites);
  }
};

// Works on a clone, so forcing alpha to 255 leaves the composed screen as it was for later checks.
std::vector<uint8_t> png_of(const gfx::Texture& screen) {
  gfx::Texture t = gfx::texture::clone(screen);
  for (std::size_t i = 3; i < t.pixels.size(); i += 4) t.pixels[i] = 255;
  t.has_alpha = false;
  return cg::encode(*gfx::texture::to_cg(t), cg::CgType::Png).value();
}

// The drawn picture is written before any check, so it is there to look at even when the expected
// file is missing. Decoded pixels are compared, not PNG bytes, so a different compression of the
// same picture still passes.
void expect_picture(const gfx::Texture& screen, const std::string& file) {
  const std::vector<uint8_t> png = png_of(screen);
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / file;
  if (FILE* f = std::fopen(out.c_str(), "wb")) {
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  const auto expected = testing_support::read_file(std::string(VEXLON_SOURCE_DIR "/tests/data/dungeon/") + file);
  ASSERT_FALSE(expected.empty()) << "frame written to " << out;
  EXPECT_EQ(*cg::decode(expected)->pixels, *cg::decode(png)->pixels) << "frame written to " << out;
}

TEST(DungeonViewFrameTest, ViewSpriteAmongOtherSprites) {
  Fixture f;
  render::compose_state_frame(f.hs);
  expect_picture(f.hs.gfx->screen, "composed_field_view.png");
  EXPECT_TRUE(f.view->ctx.has_output_frame);
}

// The view's frame is filled in row bands on the pool: the same picture.
TEST(DungeonViewFrameTest, ViewSpriteOnTwoThreads) {
  // Uses the same expected file as the one-thread test, so a seam or gap between bands would show
  // as a difference.
  Fixture f(2);
  render::compose_state_frame(f.hs);
  expect_picture(f.hs.gfx->screen, "composed_field_view.png");
}

TEST(DungeonViewFrameTest, CharactersAreRefreshedBeforeTheViewDraws) {
  Fixture f;
  render::compose_state_frame(f.hs);
  // A copy, because the next compose draws over the screen's pixels.
  const std::vector<uint8_t> first = f.hs.gfx->screen.pixels;
  // The script repaints the character's sprite; the next frame shows it.
  gfx::Sprite& figure = f.hs.gfx->sprites.at(3);
  gfx::draw::fill(gfx::scene::sprite_texture(figure), {0, 0, 8, 8}, 0, 1, 1);
  render::compose_state_frame(f.hs);
  // A reference to the character's own pointer, not a copy of it, so it follows later changes to
  // the cache.
  const auto& cached = (*f.view->ctx.characters)[0].cached_texture;
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->pixels, figure.texture->pixels);
  EXPECT_NE(f.hs.gfx->screen.pixels, first);
  // An unchanged image keeps the copy it has.
  const uint8_t* held = cached->pixels.data();
  render::compose_state_frame(f.hs);
  EXPECT_EQ((*f.view->ctx.characters)[0].cached_texture->pixels.data(), held);
}

TEST(DungeonViewFrameTest, PoisonedViewDrawsNothingAndTheFrameCompletes) {
  Fixture f;
  try {
    // The guard is destroyed while the exception unwinds the try block, and that is what poisons
    // the mutex. Leaving the block normally would not do.
    core::PoisonMutex::Guard guard(f.view->mutex);
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(f.view->mutex.poisoned());
  const uint64_t frames = f.hs.gfx->frame_count;
  render::compose_state_frame(f.hs);
  EXPECT_EQ(f.hs.gfx->frame_count, frames + 1);
  // No frame was composed before the poisoning, so a true flag here could come only from the frame
  // just made.
  EXPECT_FALSE(f.view->ctx.has_output_frame);
  // Where the view would be, the sprite below shows.
  EXPECT_EQ(gfx::texture::get_pixel(f.hs.gfx->screen, 40, 30) & 0xFFFFFFu, 60u | 60u << 8 | 70u << 16);
  // Releasing a poisoned view leaves the sprite's own picture.
  dungeon::release_view(f.hs.dungeon_views, 2, f.hs.gfx->sprites);
  EXPECT_TRUE(f.hs.dungeon_views.empty());
}

}  // namespace dungeon_view_frame_test
