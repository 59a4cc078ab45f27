// The draw hook of a bound plugin: picture and render size from the viewport
// or the sprite, reuse and recreation of the picture, suspension, the image limit,
// and the hook's name and descriptions.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "scene3d/draw_hook.h"
#include "testing/log_capture.h"

namespace draw_hook_test {

namespace {

using namespace scene3d::crestor;

// A viewport side of 0 means "not set", and the hook then takes that side from the sprite, each
// side on its own. The nullptr passed to new_plugin leaves the plugin without an archive, which is
// enough here because no test loads an instance.
SharedPlugin make_plugin(int32_t vw, int32_t vh) {
  auto p = std::make_shared<LockedPlugin>();
  p->plugin = new_plugin(2, nullptr);
  p->plugin.viewport = {0, 0, vw, vh};
  return p;
}

// Puts the first byte in the lowest bits, so the bytes 0, 0, 0, 255 read as 0xFF000000, the same
// form new_filled takes. The last byte is cast before its shift because 255 << 24 does not fit a
// signed int.
uint32_t pixel(const gfx::Texture& t, int32_t x, int32_t y) {
  const uint8_t* p = t.row(y) + 4 * x;
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

TEST(DrawHook, PictureSizeAndCopy) {
  struct Case {
    const char* what;
    int32_t vw, vh, w, h;
    int32_t want_w, want_h;
  };
  // In the first case the width 0 falls back to the sprite's 800 while the height 300 stays, which
  // gives 800 x 300.
  const Case cases[] = {
      {"viewport height only", 0, 300, 800, 600, 800, 300},
      {"viewport wins over the sprite", 640, 480, 100, 50, 640, 480},
      {"no viewport, the sprite's size", 0, 0, 20, 10, 20, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto plugin = make_plugin(c.vw, c.vh);
    CrestorDrawPlugin hook(plugin);
    // The target must hold the largest rectangle at the offset (5, 7): 5 + 800 = 805 columns and 7
    // + 480 = 487 rows. Its green fill makes any pixel the hook writes stand out.
    gfx::Texture target = gfx::texture::new_filled(1000, 700, 0xFF00FF00u);
    hook.draw(target, nullptr, 5, 7, c.w, c.h, nullptr);
    const auto& picture = plugin->plugin.renderer.target;
    EXPECT_EQ(picture.width, c.want_w);
    EXPECT_EQ(picture.height, c.want_h);
    // The drawn size is the plugin's render size, which picking goes by.
    EXPECT_EQ(plugin->plugin.renderer.render_width, c.want_w);
    EXPECT_EQ(plugin->plugin.renderer.render_height, c.want_h);
    EXPECT_EQ(pixel(picture, 0, 0), 0xFF000000u);
    // The black picture covers exactly its rectangle of the target.
    EXPECT_EQ(pixel(target, 5, 7), 0xFF000000u);
    // The last covered pixel is one less than offset plus size; for 800 x 300 it is (804, 306).
    EXPECT_EQ(pixel(target, 5 + c.want_w - 1, 7 + c.want_h - 1), 0xFF000000u);
    EXPECT_EQ(pixel(target, 4, 7), 0xFF00FF00u);
    // Keeps the read of the right-hand neighbour inside the row if a case reaches the target's
    // edge; the widest one here ends at column 805.
    if (5 + c.want_w < 1000) {
      EXPECT_EQ(pixel(target, 5 + c.want_w, 7), 0xFF00FF00u);
    }
  }
}

TEST(DrawHook, ReuseRecreateSuspendAndNothingToDraw) {
  auto plugin = make_plugin(0, 0);
  CrestorDrawPlugin hook(plugin);
  gfx::Texture target = gfx::texture::new_filled(64, 64, 0xFFFFFFFFu);
  // With a viewport of 0 x 0 the sprite's 16 x 16 decides the picture size, so the later draws can
  // change it through their arguments alone.
  hook.draw(target, nullptr, 0, 0, 16, 16, nullptr);
  auto& picture = plugin->plugin.renderer.target;
  // The next draw of the same size reuses the picture and renders the scene
  // into it again (an empty scene: opaque black).
  picture.pixels[0] = 77;
  // The address of the pixel storage tells reuse from recreation: a new picture of equal size
  // could hold the same bytes, so comparing contents would not be enough.
  const uint8_t* before = picture.pixels.data();
  hook.draw(target, nullptr, 0, 0, 16, 16, nullptr);
  EXPECT_EQ(plugin->plugin.renderer.target.pixels.data(), before);
  EXPECT_EQ(plugin->plugin.renderer.target.pixels[0], 0);
  EXPECT_EQ(plugin->plugin.renderer.target.pixels[3], 255);
  // One more column is already a different size, so the picture is made anew at 17 x 16.
  hook.draw(target, nullptr, 0, 0, 17, 16, nullptr);
  EXPECT_EQ(plugin->plugin.renderer.target.width, 17);
  EXPECT_EQ(plugin->plugin.renderer.target.pixels[0], 0) << "a new size starts from opaque black";

  gfx::Texture untouched = gfx::texture::new_filled(8, 8, 0xFFFFFFFFu);
  // A zero side leaves nothing to draw. The picture from the draw before must survive it, hence
  // the width of 17 below.
  hook.draw(untouched, nullptr, 0, 0, 0, 8, nullptr);
  EXPECT_EQ(plugin->plugin.renderer.target.width, 17) << "width 0 draws nothing and keeps the picture";
  plugin->plugin.suspended = true;
  hook.draw(untouched, nullptr, 0, 0, 8, 8, nullptr);
  // This one pixel answers for both draws into this target, the one of width 0 and the suspended
  // one: either would have turned it black.
  EXPECT_EQ(pixel(untouched, 0, 0), 0xFFFFFFFFu);
}

TEST(DrawHook, OverTheImageLimitDrawsNothingAndWarnsOnce) {
  testing_support::LogCapture log;
  // The viewport wins over the 8 x 8 sprite, so the picture would be 20000 x 4000 however small
  // the drawn area is.
  auto plugin = make_plugin(20000, 4000);
  CrestorDrawPlugin hook(plugin);
  gfx::Texture target = gfx::texture::new_filled(8, 8, 0xFFFFFFFFu);
  hook.draw(target, nullptr, 0, 0, 8, 8, nullptr);
  // The repeat fails in the same way but must add no second line to the log; otherwise every frame
  // would log the warning again.
  hook.draw(target, nullptr, 0, 0, 8, 8, nullptr);
  EXPECT_EQ(
      log.lines(),
      (std::vector<std::string>{"3-D picture of 20000 x 4000 is over the image size limit; the plugin draws nothing"}));
  // The size is refused before a picture is made, so the renderer's target stays empty and the
  // caller's target keeps its white.
  EXPECT_TRUE(plugin->plugin.renderer.target.empty());
  EXPECT_EQ(pixel(target, 0, 0), 0xFFFFFFFFu);
}

TEST(DrawHook, NameAndDescriptions) {
  auto plugin = make_plugin(0, 0);
  plugin->plugin.sprite = 12;
  plugin->plugin.camera.pos = {1, 2, -3};
  CrestorDrawPlugin hook(plugin);
  EXPECT_EQ(hook.name(), "CrestorEngine");
  EXPECT_FALSE(hook.flag(12));
  // The text is compared whole, so a field added, renamed or moved in the description has to be
  // changed here too. Whole numbers print without a decimal point, and 16 counts the instance
  // slots, none of which is filled.
  EXPECT_EQ(
      hook.debug(),
      "CrestorDrawPlugin { plugin: Mutex { data: CrPlugin { name: \"CrestorEngine\", version: Orvick, sprite: 12, "
      "bound: false, nr_instances: 16, camera: CrCamera { pos: [1, 2, -3], pitch: 0, roll: 0, yaw: 0, "
      "quake_pitch: 0, quake_yaw: 0, override_active: false, override_pos: [0, 0, 0], override_pitch: 0, "
      "override_yaw: 0, override_roll: 0 }, suspended: false }, poisoned: false } }");
}

TEST(DrawHook, DescriptionWhileAnotherThreadHoldsThePlugin) {
  auto plugin = make_plugin(0, 0);
  CrestorDrawPlugin hook(plugin);
  // The first promise reports that the lock is held, the second tells the holder to let go.
  // Without the first, debug() could run before the lock is taken and print the full description.
  std::promise<void> locked, release;
  std::thread holder([&] {
    std::lock_guard lock(plugin->mutex);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  // debug() has to return without waiting for the lock. If it blocked, release would not be set
  // and the test would hang.
  EXPECT_EQ(hook.debug(), "CrestorDrawPlugin { plugin: Mutex { data: <locked> } }");
  release.set_value();
  // The join must come before the end of the scope: the thread uses both promises by reference,
  // and destroying a thread that is still joinable ends the program.
  holder.join();
}

}  // namespace

}  // namespace draw_hook_test
