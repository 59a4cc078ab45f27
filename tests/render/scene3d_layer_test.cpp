// Real 3-D scenes in composed frames: a parts 3-D layer rendered through a
// layer host over locked plugins, its culling behind a later opaque part, a
// broken plugin lock, and a plugin bound to a sprite.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "gfx/sprite_ops.h"
#include "hll/state.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/outside_content.h"
#include "render/frame.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/draw_hook.h"
#include "scene3d/operations.h"
#include "testing/cg_writers.h"
#include "testing/headless_state.h"
#include "tests/scene3d/scene_fixtures.h"

namespace scene3d_layer_test {

using namespace scene_fixtures;

// The layer host of the library side, over two plugin slots: each draw
// renders the plugin's scene (skipped while its signature holds) and hands
// out a copy cached per plugin.
struct SceneHost : parts::PartsLayer3dHost {
  std::array<SharedPlugin, 2> slots;
  std::map<int32_t, gfx::Texture> cache;
  gfx::WorkerPool* pool = nullptr;
  int32_t next = 0;
  int renders = 0;

  std::optional<int32_t> create() override {
    if (next > 1) return std::nullopt;
    return next++;
  }
  void release(int32_t id) override { cache.erase(id); }
  std::optional<std::pair<int32_t, int32_t>> render_size(int32_t id) override {
    if (id < 0 || id > 1 || !slots[id]) return std::nullopt;
    std::lock_guard lock(slots[id]->mutex);
    if (slots[id]->mutex.poisoned()) return std::nullopt;
    return std::pair{slots[id]->plugin.renderer.render_width, slots[id]->plugin.renderer.render_height};
  }
  std::pair<int32_t, int32_t> viewport_origin(int32_t) override { return {0, 0}; }
  const gfx::Texture* draw(int32_t id) override {
    if (id < 0 || id > 1 || !slots[id]) return nullptr;
    std::lock_guard lock(slots[id]->mutex);
    if (slots[id]->mutex.poisoned()) return nullptr;
    if (scene3d::renderer::draw_frame(slots[id]->plugin, pool)) ++renders;
    cache[id] = gfx::texture::clone(slots[id]->plugin.renderer.target);
    return &cache[id];
  }
};

// One worker: the band jobs run on the test's thread (the threaded runs are
// the renderer's own tests).
struct Screen {
  gfx::WorkerPool pool{1};
  hll::HllState hs = testing_support::headless_state(160, 120);
  std::shared_ptr<SceneHost> host = std::make_shared<SceneHost>();
  Screen() {
    hs.gfx.emplace(std::move(*gfx::new_context(160, 120, pool)));
    hs.parts = parts::new_engine(160, 120);
    gfx::set_background_color(*hs.gfx, 16, 16, 24, 255);
    host->pool = &pool;
    hs.parts_layer_host = host;
  }
  // A 3-D layer part n at (x, y) showing a small lit scene.
  SharedPlugin layer(int32_t n, int32_t x, int32_t y, int32_t z, uint32_t variant) {
    auto shared = std::make_shared<LockedPlugin>();
    shared->plugin = lit_scene(variant, 40, 30, 1, {}, variant == 2);
    const auto id = static_cast<std::size_t>(host->next);
    host->slots[id] = shared;
    EXPECT_TRUE(parts::create_3d_layer_plugin(hs.parts, n, 1, *host));
    parts::set_pos(hs.parts, n, x, y);
    parts::set_z(hs.parts, n, z);
    return shared;
  }
  // An opaque CG part of w x h at (x, y).
  void cover(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h, int32_t z) {
    testing_support::ByteVec px(static_cast<std::size_t>(w) * h * 4, 0xFF);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i + 1] = 0;
    cg::CgImage image = testing_support::cg_image(w, h, px);
    image.has_alpha = false;
    hs.parts.cg_image_table[n] = std::make_shared<const cg::CgImage>(image);
    ASSERT_TRUE(parts::set_cg_by_number(hs.parts, n, n, 0, 1, nullptr));
    parts::set_pos(hs.parts, n, x, y);
    parts::set_z(hs.parts, n, z);
  }
  void frame() {
    parts::update_matrix(hs.parts);
    render::compose_state_frame(hs);
  }
  bool shows(const gfx::Texture& picture, int32_t x, int32_t y) const {
    for (int32_t j = 0; j < picture.height; ++j)
      if (std::memcmp(hs.gfx->screen.row(y + j) + x * 4, picture.row(j), static_cast<std::size_t>(picture.width) * 4))
        return false;
    return true;
  }
};

TEST(Scene3dLayer, ALayerShowsItsRenderedSceneAndSkipsStillFrames) {
  Screen s;
  const SharedPlugin plugin = s.layer(1, 20, 30, 1, 2);
  s.frame();
  EXPECT_EQ(s.host->renders, 1);
  const gfx::Texture& picture = plugin->plugin.renderer.target;
  int lit = 0;
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4) lit += picture.pixels[i + 1] > 40;
  EXPECT_GT(lit, 200) << "the scene drew something";
  EXPECT_TRUE(s.shows(picture, 20, 30));
  s.frame();
  EXPECT_EQ(s.host->renders, 1) << "an unchanged scene is not rendered again";
  EXPECT_TRUE(s.shows(picture, 20, 30));
  plugin->plugin.camera.yaw = 15;
  s.frame();
  EXPECT_EQ(s.host->renders, 2);
}

TEST(Scene3dLayer, ExactlyCoveredLayersAreNotRendered) {
  for (int shrink : {0, 1}) {
    Screen s;
    const SharedPlugin plugin = s.layer(1, 10, 10, 1, 0);
    s.cover(2, 10 + shrink, 10, 40 - shrink, 30, 2);
    s.frame();
    EXPECT_EQ(s.host->renders, shrink) << shrink;
    EXPECT_EQ(plugin->plugin.renderer.last_signature != 0, shrink == 1) << shrink;
  }
}

TEST(Scene3dLayer, ABrokenPluginLockDropsOnlyThatLayer) {
  Screen s;
  const SharedPlugin good = s.layer(1, 0, 0, 1, 2);
  const SharedPlugin broken = s.layer(2, 80, 60, 2, 1);
  try {
    std::lock_guard lock(broken->mutex);
    throw std::runtime_error("a failure while holding the plugin");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(broken->mutex.poisoned());
  s.frame();
  EXPECT_EQ(s.host->renders, 1);
  EXPECT_TRUE(s.shows(good->plugin.renderer.target, 0, 0));
  // The broken layer's place shows the clear colour.
  EXPECT_EQ(gfx::texture::get_pixel(s.hs.gfx->screen, 100, 75), 0xFF181010u);
}

TEST(Scene3dLayer, ABoundPluginDrawsInItsSprite) {
  Screen s;
  gfx::Sprite& sprite = gfx::scene::get_or_create_sprite(s.hs.gfx->sprites, 7);
  sprite.x = 50;
  sprite.y = 40;
  sprite.width = 48;
  sprite.height = 36;
  sprite.node.z = 3;
  sprite.node.shown = true;
  gfx::scene::update_node(s.hs.gfx->scene, sprite.node, gfx::SceneKey::table_sprite(7));
  auto shared = std::make_shared<LockedPlugin>();
  shared->plugin = lit_scene(2, 48, 36, 1, {}, true);
  gfx::scene::set_sprite_plugin(sprite, std::make_unique<scene3d::crestor::CrestorDrawPlugin>(shared, &s.pool));
  s.frame();
  const gfx::Texture& picture = shared->plugin.renderer.target;
  ASSERT_EQ(picture.width, 48);
  EXPECT_TRUE(s.shows(picture, 50, 40));
  EXPECT_EQ(gfx::texture::get_pixel(s.hs.gfx->screen, 49, 40), 0xFF181010u);
}

}  // namespace scene3d_layer_test
