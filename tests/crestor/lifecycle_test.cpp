// Plugins and sprites: creation order and -1, binding to a sprite and its
// draw hook (rendering on the run's pool), the viewport that makes a bound
// sprite again, the projection, and the animation clock after a resume.
#include "crestor_fixture.h"
#include "gfx/sprite_ops.h"
#include "scene3d/draw_hook.h"
#include "scene_fixture.h"

namespace crestor_test {
namespace lifecycle_test {

// A sprite of the screen, w x h.
void make_sprite(CrestorFixture& f, uint32_t number, int32_t w, int32_t h) {
  f.state->with([&](hll::HllState& hs) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, number);
    gfx::scene::create_sprite(s, hs.gfx->scene, w, h, 0, 0, 0, 255);
  });
}

bool has_hook(CrestorFixture& f, uint32_t number) {
  return f.state->with([&](hll::HllState& hs) {
    gfx::Sprite* s = gfx::scene::get_sprite(hs.gfx->sprites, number);
    return s && s->plugin != nullptr;
  });
}

TEST(CrestorLifecycle, CreationWithoutAGameFolderFillsBothSlotsThenAnswersMinusOne) {
  // A state without a game folder makes plugins without a data archive.
  CrestorFixture f;
  EXPECT_EQ(f.run("CrestorEngine", "CreatePlugin"), "Int(0)");
  EXPECT_EQ(f.run("GulvaneEngine", "CreatePlugin", {I(99)}), "Int(1)");
  EXPECT_EQ(f.run("OrvickEngine", "CreatePlugin"), "Int(-1)");
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { EXPECT_EQ(p.version, 0u); });
  f.on_plugin(1, [](scene3d::crestor::CrPlugin& p) { EXPECT_EQ(p.version, 1u); });
  EXPECT_EQ(f.run("CrestorEngine", "ReleasePlugin", {I(0)}), "Bool(true)");
  EXPECT_EQ(f.run("OrvickEngine", "CreatePlugin"), "Int(0)");
}

TEST(CrestorLifecycle, BindViewportProjectionAndRelease) {
  CrestorFixture f;
  f.put_plugin(0, 1, 1);
  make_sprite(f, 5, 32, 16);
  make_sprite(f, 6, 8, 8);
  EXPECT_EQ(f.run("GulvaneEngine", "BindPlugin", {I(0), I(5)}), "Bool(true)");
  EXPECT_TRUE(has_hook(f, 5));
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    EXPECT_TRUE(p.bound);
    EXPECT_EQ(p.sprite, 5);
    EXPECT_EQ(p.renderer.render_width, 32);
  });
  EXPECT_EQ(f.run("GulvaneEngine", "SetViewport", {I(0), I(3), I(4), I(20)}),
            "VM error: SetViewport: expected at least 5 args, got 4");
  EXPECT_EQ(f.run("GulvaneEngine", "SetViewport", {I(0), I(3), I(4), I(20), I(10)}), "Bool(true)");
  f.state->with([&](hll::HllState& hs) {
    gfx::Sprite* s = gfx::scene::get_sprite(hs.gfx->sprites, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 20);
    EXPECT_EQ(s->height, 10);
    EXPECT_EQ(s->x, 3);
    EXPECT_EQ(s->y, 4);
  });
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { EXPECT_EQ(p.viewport, (std::array<int32_t, 4>{3, 4, 20, 10})); });

  EXPECT_EQ(f.run("GulvaneEngine", "SetProjection", {I(0), F(800), F(0), F(1), F(100), F(45)}), "Bool(true)");
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { EXPECT_EQ(p.projection, scene3d::math::kIdentity); });
  EXPECT_EQ(f.run("GulvaneEngine", "SetProjection", {I(0), F(800), F(600), F(1), F(100), I(45)}),
            "VM error: expected float HLL arg, got Int(45)");
  EXPECT_EQ(f.run("GulvaneEngine", "SetProjection", {I(1), F(800), F(600), F(1), F(100), F(45)}), "Bool(false)");

  // Binding to a second sprite leaves the first one drawing the plugin.
  EXPECT_EQ(f.run("GulvaneEngine", "BindPlugin", {I(0), I(6)}), "Bool(true)");
  EXPECT_EQ(f.run("GulvaneEngine", "UnbindPlugin", {I(0)}), "Bool(true)");
  EXPECT_TRUE(has_hook(f, 5));
  EXPECT_FALSE(has_hook(f, 6));
  EXPECT_EQ(f.run("GulvaneEngine", "BindPlugin", {I(0), I(5)}), "Bool(true)");
  EXPECT_EQ(f.run("GulvaneEngine", "ReleasePlugin", {I(0)}), "Bool(true)");
  EXPECT_FALSE(has_hook(f, 5));
}

TEST(CrestorLifecycle, UpdateAfterResumeAdvancesTheClock) {
  CrestorFixture f;
  f.put_plugin(0, 1, 1);
  make_sprite(f, 5, 8, 8);
  ASSERT_EQ(f.run("GulvaneEngine", "BindPlugin", {I(0), I(5)}), "Bool(true)");
  // Move the bind back in time so that the clock has surely advanced.
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { p.renderer.last_update_ms -= 1000; });
  const uint32_t bound = f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { return p.renderer.last_update_ms; });
  ASSERT_EQ(f.run("GulvaneEngine", "Suspend", {I(0)}), "Bool(true)");
  EXPECT_EQ(f.run("BrimtoModelEngine", "Update"), "Bool(true)");
  EXPECT_EQ(f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { return p.renderer.last_update_ms; }), bound);
  ASSERT_EQ(f.run("GulvaneEngine", "Resume", {I(0)}), "Bool(true)");
  EXPECT_EQ(f.run("BrimtoModelEngine", "Update"), "Bool(true)");
  EXPECT_NE(f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { return p.renderer.last_update_ms; }), bound);
}

// Without a screen the sprite steps are skipped; the plugin still changes.
TEST(CrestorLifecycle, WithoutAScreenReleaseUnbindSuspendAndResumeChangeThePlugin) {
  CrestorFixture f;
  f.state->with([](hll::HllState& hs) { hs.gfx.reset(); });
  f.put_plugin(0, 1, 1);
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    p.bound = true;
    p.sprite = 5;
  });
  EXPECT_EQ(f.run("GulvaneEngine", "BindPlugin", {I(0), I(5)}), "Bool(false)") << "no sprite to bind to";
  EXPECT_EQ(f.run("GulvaneEngine", "Suspend", {I(0)}), "Bool(true)");
  EXPECT_TRUE(f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { return p.suspended; }));
  EXPECT_EQ(f.run("GulvaneEngine", "Resume", {I(0)}), "Bool(true)");
  EXPECT_FALSE(f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { return p.suspended; }));
  EXPECT_EQ(f.run("GulvaneEngine", "UnbindPlugin", {I(0)}), "Bool(true)");
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    EXPECT_FALSE(p.bound);
    EXPECT_EQ(p.sprite, 0);
  });
  EXPECT_EQ(f.run("GulvaneEngine", "UnbindPlugin", {I(0)}), "Bool(false)");
  EXPECT_EQ(f.run("GulvaneEngine", "ReleasePlugin", {I(0)}), "Bool(true)");
  EXPECT_EQ(f.run("GulvaneEngine", "IsExistPlugin", {I(0)}), "Bool(false)");
  EXPECT_EQ(f.run("GulvaneEngine", "Suspend", {I(1)}), "Bool(false)") << "no plugin";
}

// The hook BindPlugin gives the sprite renders its bands on the run's pool,
// and the picture is the one a single thread draws, byte for byte.
TEST(CrestorLifecycle, BoundSpriteRendersOnTheRunsPoolThreadsAsOneThreadDoes) {
  SceneFixture s(4);
  make_sprite(s.f, 5, kSceneView, kSceneView);
  ASSERT_EQ(s.f.run("OrvickEngine", "BindPlugin", {I(0), I(5)}), "Bool(true)");
  gfx::Texture pooled = gfx::texture::new_filled(kSceneView, kSceneView, 0xFF00FF00u);
  gfx::Texture single = pooled;
  s.f.state->with([&](hll::HllState& hs) {
    gfx::Sprite* sprite = gfx::scene::get_sprite(hs.gfx->sprites, 5);
    ASSERT_NE(sprite, nullptr);
    auto* hook = dynamic_cast<scene3d::crestor::CrestorDrawPlugin*>(sprite->plugin.get());
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->pool(), hs.gfx->pool);
    EXPECT_EQ(hook->pool(), &s.f.pool);
    hook->draw(pooled, nullptr, 0, 0, kSceneView, kSceneView, nullptr);
    scene3d::crestor::CrestorDrawPlugin one_thread(hook->plugin());
    one_thread.draw(single, nullptr, 0, 0, kSceneView, kSceneView, nullptr);
  });
  EXPECT_EQ(pooled.pixels, single.pixels);
  // The scene is drawn: the stage fills the middle of the picture.
  const uint8_t* centre = pooled.row(kSceneView / 2) + (kSceneView / 2) * 4;
  EXPECT_NE(centre[0] | centre[1] | centre[2], 0);
}

}  // namespace lifecycle_test
}  // namespace crestor_test
