// Plugins and sprites: creation order and -1, binding to a sprite and its
// draw hook, the viewport that makes a bound sprite again, the projection,
// and the animation clock after a resume.
#include "crestor_fixture.h"
#include "gfx/sprite_ops.h"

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

}  // namespace lifecycle_test
}  // namespace crestor_test
