// Parts in composed frames: a scene built through the parts engine's own
// operations from CGs in an archive and a text font, drawn among sprites in one z order, and
// the back scene drawn as one entry.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "frame_golden.h"
#include "gfx/draw.h"
#include "hll/state.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/draw.h"
#include "parts/engine.h"
#include "parts/gui_api.h"
#include "parts/layout_box.h"
#include "parts/numeral.h"
#include "parts/picture.h"
#include "parts/refresh.h"
#include "render/frame.h"
#include "testing/cg_writers.h"
#include "testing/headless_state.h"
#include "tests/gfx/font_util.h"
#include "tests/render/cg_game.h"

namespace parts_frame_test {

namespace {

using core::VexlonString;
using testing_support::ByteVec;

// Colours read back with red in the lowest byte and alpha in the highest, so the clear colour set
// in Screen (16, 16, 24, 255) is expected as 0xFF181010.
uint32_t pixel(const gfx::Texture& t, int x, int y) { return gfx::texture::get_pixel(t, x, y); }
VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }

// RGBA pictures for the archive.
ByteVec gradient(int w, int h) {
  ByteVec px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // The largest picture is 160 by 120, so red ends at 40 + 159 = 199 and green at 30 + 119 =
      // 149: neither wraps, and each column and row keeps its own shade.
      p[0] = static_cast<uint8_t>(40 + x);
      p[1] = static_cast<uint8_t>(30 + y);
      p[2] = static_cast<uint8_t>(90);
      p[3] = 255;
    }
  return px;
}
// A filled circle of colour c (red in the low byte, top byte ignored) with a soft rim: alpha is
// full up to 1.5 pixels inside the radius and falls to 0 at the radius.
ByteVec disc(int size, uint32_t c) {
  ByteVec px(static_cast<std::size_t>(size) * size * 4);
  const float r = static_cast<float>(size) / 2.0f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Distances run from pixel centres, hence the half. For size 16, r is 8 and pixel (0, 8)
      // lies about 7.52 from the middle, which gives an alpha of about 0.32.
      const float d = std::hypot(static_cast<float>(x) + 0.5f - r, static_cast<float>(y) + 0.5f - r);
      uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(c >> (8 * i));
      // Without the clamp the corners, which lie outside the radius, would give a negative alpha
      // and the middle one far above 1.
      p[3] = gfx::draw::to_byte(std::clamp((r - d) / 1.5f, 0.0f, 1.0f));
    }
  return px;
}
// Unlike disc, this takes alpha from the top byte of c: 0xFF0000FF is opaque red, stored as the
// bytes FF 00 00 FF.
ByteVec block(int w, int h, uint32_t c) {
  ByteVec px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    for (int k = 0; k < 4; ++k) px[i + k] = static_cast<uint8_t>(c >> (8 * k));
  return px;
}

// A game folder whose CG archive holds QNT files, read by the engine's own decoders.
struct Game : render_test::CgGame {
  Game()
      : CgGame({
            {"bg", 160, 120, gradient(160, 120)},
            {"icon1", 16, 16, disc(16, 0x3050F0)},
            {"icon2", 16, 16, disc(16, 0x30D040)},
            {"icon3", 16, 16, disc(16, 0xF04030)},
            {"star", 24, 24, disc(24, 0x20E0F0)},
            {"frame0", 12, 12, block(12, 12, 0xFF0000FFu)},
            {"frame1", 12, 12, block(12, 12, 0xFF00FF00u)},
            {"frame2", 12, 12, block(12, 12, 0xFFFF0000u)},
            {"bar", 60, 8, gradient(60, 8)},
        }) {}
};

// The pool is declared before the state, so it is built before the context that is made with it
// and destroyed after it.
struct Screen {
  gfx::WorkerPool pool{1};
  hll::HllState hs = testing_support::headless_state(160, 120);
  Screen() {
    hs.gfx.emplace(std::move(*gfx::new_context(160, 120, pool)));
    hs.parts = parts::new_engine(160, 120);
    gfx::set_background_color(*hs.gfx, 16, 16, 24, 255);
  }
  // Puts a table sprite into the same scene list that the parts are drawn from, under the given z.
  gfx::Sprite& sprite(int32_t n, int x, int y, int z, gfx::Texture image) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, static_cast<uint32_t>(n));
    s.x = x;
    s.y = y;
    // The size and the alpha flag have to be read here, before the image is moved into the sprite.
    s.width = image.width;
    s.height = image.height;
    s.node.z = z;
    s.node.shown = true;
    s.node.has_alpha = image.has_alpha;
    s.texture = std::move(image);
    // Comes after z, shown and has_alpha are set, so the scene receives the finished node.
    gfx::scene::update_node(hs.gfx->scene, s.node, gfx::SceneKey::table_sprite(n));
    return s;
  }
};

// One engine is set up, composed and compared with a stored picture, then changed in place and
// composed again, so the second picture also shows that nothing stale from the first frame
// survives.
TEST(PartsFrame, SceneOfPartsAmongSpritesMatchesPictures) {
  Game game;
  ASSERT_TRUE(game.assets);
  const assets::AssetManager* a = &*game.assets;
  Screen s;
  parts::PartsEngineState& e = s.hs.parts;

  // The background, slightly translucent so the clear shows through.
  ASSERT_TRUE(parts::set_cg(e, 1, str("bg"), 0, 1, a));
  parts::set_alpha(e, 1, 230);
  parts::set_z(e, 1, 1);
  // A column of three icons in a layout box.
  parts::set_layout_box_layout_type(e, 10, 1);
  parts::set_pos(e, 10, 8, 8);
  parts::set_z(e, 10, 5);
  for (int32_t i = 1; i <= 3; ++i) {
    // Parts 11 to 13 take icon1 to icon3 and become children of box 10. They get no position of
    // their own here, as the box lays them out.
    ASSERT_TRUE(parts::set_cg(e, 10 + i, str("icon" + std::to_string(i)), 0, 1, a));
    parts::add_child(e, 10, 10 + i);
    parts::set_component_margin(e, 10 + i, 2, 2, 0, 0);
  }
  parts::set_alpha(e, 12, 128);
  // A star turned and magnified about its centre.
  ASSERT_TRUE(parts::set_cg(e, 20, str("star"), 0, 1, a));
  parts::set_origin_pos_mode(e, 20, 5);
  parts::set_pos(e, 20, 100, 40);
  // The 24 by 24 star becomes 36 by 30 before it is turned. The unequal factors make a mistake in
  // the order of scaling and turning visible.
  parts::set_mag_x(e, 20, 1.5f);
  parts::set_mag_y(e, 20, 1.25f);
  parts::set_rotate_z(e, 20, 30);
  parts::set_z(e, 20, 7);
  // A loop CG of three frames and a horizontal gauge at 60 %.
  ASSERT_TRUE(parts::set_loop_cg(e, 30, str("frame"), 0, 3, 100, 1, a));
  parts::set_pos(e, 30, 60, 10);
  parts::set_z(e, 30, 6);
  ASSERT_TRUE(parts::set_gauge_cg(e, 40, str("bar"), -1, false, 1, a));
  // The rate is 3 over 5, so 36 of the bar's 60 columns are filled; the later 1 over 5 leaves 12.
  ASSERT_TRUE(parts::set_gauge_rate(e, 40, 1, 3, 5, false));
  parts::set_pos(e, 40, 50, 100);
  parts::set_z(e, 40, 6);
  // A numeral drawn with a text font, grouped by commas.
  e.fonts = font_test::manager();
  gfx::font::TextStyle style;
  style.size = 12;
  style.color = {255, 240, 160, 255};
  ASSERT_TRUE(parts::set_numeral_font(e, 50, style, false, 1));
  ASSERT_TRUE(parts::set_numeral_show_comma(e, 50, true, 1));
  // Seven digits and a sign need two commas, -1,234,567. The second frame's 42 needs none, so the
  // numeral has to shrink as well.
  ASSERT_TRUE(parts::set_numeral_number(e, 50, -1234567, 1));
  parts::set_origin_pos_mode(e, 50, 3);
  parts::set_pos(e, 50, 156, 4);
  parts::set_z(e, 50, 8);
  // Called once after the last setter, so the frame is composed from the placements, scales and
  // turns given above.
  parts::update_matrix(e);
  // Sprites between the parts: one under the icons, one over everything.
  s.sprite(1, 4, 30, 3, gfx::texture::new_filled(40, 20, 0xFFC0C0C0u));
  gfx::Texture over = gfx::texture::new_filled(30, 30, 0x80FFFFFFu);
  // Set before the move because sprite() copies the flag to the node; the white fill has alpha
  // 0x80 and is meant to blend with what lies below.
  over.has_alpha = true;
  s.sprite(2, 120, 80, 9, std::move(over));

  render::compose_state_frame(s.hs);
  render_test::expect_matches_picture(s.hs.gfx->screen, "parts_scene_1.png");

  // 250 ms later the loop shows its third frame; the gauge drops to 20 % and
  // the star comes under the icons' box.
  parts::step_animations(e, 250, 250);
  ASSERT_TRUE(parts::set_gauge_rate(e, 40, 1, 1, 5, false));
  ASSERT_TRUE(parts::set_numeral_number(e, 50, 42, 1));
  // At z 4 the star lies between the sprite at z 3 and the box at z 5, and its new position
  // overlaps both.
  parts::set_z(e, 20, 4);
  parts::set_pos(e, 20, 24, 40);
  parts::update_matrix(e);
  render::compose_state_frame(s.hs);
  render_test::expect_matches_picture(s.hs.gfx->screen, "parts_scene_2.png");
  // At 100 ms a frame, 250 ms falls in the span from 200 to 300, which is index 2, frame2, opaque
  // blue. The point lies inside the 12 by 12 picture placed at (60, 10).
  EXPECT_EQ(pixel(s.hs.gfx->screen, 65, 15), 0xFFFF0000u) << "the loop's third frame";
}

// Three 8 by 8 squares step down the diagonal: part 1 covers 0 to 7, the sprite 4 to 11 and part 2
// 8 to 15. Points 6 and 10 fall in the overlaps, points 2 and 14 in one square alone.
TEST(PartsFrame, SpritesAndPartsInterleaveByZ) {
  Screen s;
  parts::PartsEngineState& e = s.hs.parts;
  // Images go straight into the engine's table, so no archive is needed and set_cg_by_number gets
  // a null asset manager.
  const auto image = [](int w, int h, uint32_t c) {
    cg::CgImage i = testing_support::cg_image(w, h, block(w, h, c));
    i.has_alpha = false;
    return std::make_shared<const cg::CgImage>(i);
  };
  e.cg_image_table[1] = image(8, 8, 0xFF0000FFu);
  e.cg_image_table[2] = image(8, 8, 0xFF00FF00u);
  ASSERT_TRUE(parts::set_cg_by_number(e, 1, 1, 0, 1, nullptr));
  ASSERT_TRUE(parts::set_cg_by_number(e, 2, 2, 0, 1, nullptr));
  parts::set_pos(e, 2, 8, 8);
  parts::set_z(e, 1, 2);
  parts::set_z(e, 2, 4);
  parts::update_matrix(e);
  s.sprite(7, 4, 4, 3, gfx::texture::new_filled(8, 8, 0xFFFF0000u));  // between them
  render::compose_state_frame(s.hs);
  // Reads the screen at the time of the call, so the same lambda serves each later frame.
  const auto at = [&](int x, int y) { return pixel(s.hs.gfx->screen, x, y); };
  EXPECT_EQ(at(2, 2), 0xFF0000FFu) << "part at z 2 alone";
  EXPECT_EQ(at(6, 6), 0xFFFF0000u) << "sprite at z 3 over the part at z 2";
  EXPECT_EQ(at(10, 10), 0xFF00FF00u) << "part at z 4 over the sprite";
  parts::set_z(e, 2, 1);
  parts::update_matrix(e);
  render::compose_state_frame(s.hs);
  EXPECT_EQ(at(10, 10), 0xFFFF0000u) << "the part lowered under the sprite";
  // Beyond the sprite's last pixel at 11, the lowered part still shows.
  EXPECT_EQ(at(14, 14), 0xFF00FF00u);

  // A full-screen opaque part over the sprite hides it and all below; the
  // sprite raised above it shows again.
  e.cg_image_table[3] = image(160, 120, 0xFF404040u);
  ASSERT_TRUE(parts::set_cg_by_number(e, 3, 3, 0, 1, nullptr));
  parts::set_z(e, 3, 5);
  parts::update_matrix(e);
  render::compose_state_frame(s.hs);
  EXPECT_EQ(at(6, 6), 0xFF404040u);
  // The pixel above would be the same if everything below had been drawn and then painted over;
  // this checks that the opaque part itself is found as the covering entry.
  const auto start = render::covering_entry(*s.hs.gfx, render::state_sources(s.hs));
  ASSERT_TRUE(start);
  EXPECT_EQ(s.hs.gfx->scene.entries[*start].key.number, 3);
  gfx::Sprite& sprite = *gfx::scene::get_sprite(s.hs.gfx->sprites, 7);
  // The z is changed through the scene rather than in the node alone, so that the sprite's entry
  // moves from 3 to 6, past the cover at 5.
  gfx::scene::set_z(s.hs.gfx->scene, sprite.node, gfx::SceneKey::table_sprite(7), 6);
  render::compose_state_frame(s.hs);
  EXPECT_EQ(at(6, 6), 0xFFFF0000u);
  EXPECT_EQ(at(2, 2), 0xFF404040u);
}

// A component refreshed while the archives were away waits on the touched
// list; the next frame refreshes it first, whoever composes that frame.
TEST(PartsFrame, FrameRefreshesComponentsLeftWaiting) {
  Game game;
  ASSERT_TRUE(game.assets);
  Screen s;
  s.hs.assets.reset();  // the archives are away
  parts::PartsEngineState& e = s.hs.parts;
  parts::CgBoxWidget& box =
      *parts::gui_api::ensure_component(e, 5, parts::GuiWidgetKind::CgBox).get<parts::GuiWidgetKind::CgBox>();
  box.width = 24;
  box.height = 24;
  box.cg_name = str("star");
  parts::set_pos(e, 5, 10, 10);
  // With no asset manager the star cannot be loaded, so the component's number is put on the
  // waiting list instead.
  parts::gui_api::refresh_component(e, 5, nullptr);
  ASSERT_EQ(e.deferred_refreshes, (std::vector<int32_t>{5}));
  render::compose_state_frame(s.hs);
  // The point is the middle of the 24 by 24 box at (10, 10), where the star is fully opaque once
  // loaded.
  EXPECT_EQ(pixel(s.hs.gfx->screen, 22, 22), 0xFF181010u) << "no archives: the box is still empty";
  // A frame that still has no archives must keep the entry, and keep it once, or the later refresh
  // would be lost or doubled.
  EXPECT_EQ(e.deferred_refreshes, (std::vector<int32_t>{5}));

  // This moves the manager out of game.assets, which must not be used after this point.
  s.hs.assets = std::make_shared<const assets::AssetManager>(std::move(*game.assets));
  render::compose_state_frame(s.hs);
  EXPECT_TRUE(e.deferred_refreshes.empty());
  EXPECT_EQ(pixel(s.hs.gfx->screen, 22, 22), 0xFF20E0F0u) << "the star of the archive";
}

TEST(PartsFrame, BackSceneDrawsAsOneEntry) {
  Screen s;
  parts::PartsEngineState back = parts::new_engine(160, 120);
  back.cg_image_table[1] =
      std::make_shared<const cg::CgImage>(testing_support::cg_image(8, 8, block(8, 8, 0xFF00FFFFu)));
  ASSERT_TRUE(parts::set_cg_by_number(back, 1, 1, 0, 1, nullptr));
  parts::set_pos(back, 1, 20, 20);
  parts::update_matrix(back);
  // The back engine is moved into the state after its matrices are updated; from here on it is
  // reached through back_scene_parts.
  s.hs.back_scene_parts = std::move(back);
  gfx::SceneNode node;
  node.z = 2;
  node.shown = true;
  gfx::scene::insert_node(s.hs.gfx->scene, node, gfx::SceneKey::tagged(gfx::scene_tag::kPartsEngine, 0));
  gfx::SceneNode other;
  other.z = 2;
  other.shown = true;
  gfx::scene::insert_node(s.hs.gfx->scene, other, gfx::SceneKey::tagged(gfx::scene_tag::kPartsEngine, 1));
  render::compose_state_frame(s.hs);
  EXPECT_EQ(pixel(s.hs.gfx->screen, 21, 21), 0xFF00FFFFu);
  // The two nodes stay in the scene while their engine is gone; the frame must cope with that and
  // show the clear colour.
  s.hs.back_scene_parts.reset();
  render::compose_state_frame(s.hs);
  EXPECT_EQ(pixel(s.hs.gfx->screen, 21, 21), 0xFF181010u);
}

// A 3-D layer that a later opaque part hides is not drawn: its plugin is not
// asked to render; one pixel less of cover and it is.
TEST(PartsFrame, HiddenLayersAreNotRendered) {
  // Stands in for the plugin and counts the calls to draw. The returned pointer refers to the
  // host's own picture, so the host must live as long as the frame uses it.
  struct Host : parts::PartsLayer3dHost {
    gfx::Texture picture = gfx::texture::new_filled(40, 30, 0xFF00FF00u);
    int draws = 0;
    std::optional<int32_t> create() override { return 0; }
    void release(int32_t) override {}
    std::optional<std::pair<int32_t, int32_t>> render_size(int32_t) override { return std::pair{40, 30}; }
    std::pair<int32_t, int32_t> viewport_origin(int32_t) override { return {0, 0}; }
    const gfx::Texture* draw(int32_t) override {
      ++draws;
      return &picture;
    }
  };
  // With shrink 0 the cover spans x 10 to 49, exactly the layer. With shrink 1 it is 39 wide and
  // starts at 11, leaving column 10 open, so shrink is also the expected number of draws.
  for (const int shrink : {0, 1}) {
    Screen s;
    auto host = std::make_shared<Host>();
    s.hs.parts_layer_host = host;
    parts::PartsEngineState& e = s.hs.parts;
    ASSERT_TRUE(parts::create_3d_layer_plugin(e, 1, 1, *host));
    parts::set_pos(e, 1, 10, 10);
    cg::CgImage cover = testing_support::cg_image(40 - shrink, 30, block(40 - shrink, 30, 0xFF0000FFu));
    // Marked as having no alpha, since a cover that might let the layer through could not hide it.
    cover.has_alpha = false;
    e.cg_image_table[1] = std::make_shared<const cg::CgImage>(cover);
    ASSERT_TRUE(parts::set_cg_by_number(e, 2, 1, 0, 1, nullptr));
    parts::set_pos(e, 2, 10 + shrink, 10);
    parts::set_z(e, 2, 2);
    parts::update_matrix(e);
    render::compose_state_frame(s.hs);
    EXPECT_EQ(host->draws, shrink) << shrink;
    EXPECT_EQ(pixel(s.hs.gfx->screen, 10, 10), shrink ? 0xFF00FF00u : 0xFF0000FFu) << shrink;
  }
}

}  // namespace

}  // namespace parts_frame_test
