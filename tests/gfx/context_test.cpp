// Tests for the graphics context: creation, background colour, clearing,
// snapshots and frame counting.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/context.h"
#include "gfx/draw.h"

namespace context_test {

namespace {

TEST(Context, CreationClampsTheSize) {
  gfx::WorkerPool pool(1);
  const gfx::GfxContext ctx = *gfx::new_context(0, -4, pool);
  EXPECT_EQ(ctx.width, 1);
  EXPECT_EQ(ctx.height, 1);
  EXPECT_EQ(ctx.screen.pixels, (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_TRUE(ctx.screen.rgb_storage);
  EXPECT_EQ(ctx.background, 0xFF000000u);
  EXPECT_EQ(ctx.viewport, (std::array<int32_t, 4>{0, 0, 1, 1}));
  EXPECT_EQ(ctx.fps, 60.0f);
  EXPECT_FALSE(ctx.transition.active);
  EXPECT_TRUE(ctx.scene.entries.empty());
  EXPECT_EQ(ctx.pool, &pool);
}

// A screen is held to the image limits like any picture: a size over them is
// refused rather than left as an empty screen the frames would draw past.
TEST(Context, CreationRefusesAScreenOverTheImageLimits) {
  gfx::WorkerPool pool(1);
  const gfx::GfxContext edge = *gfx::new_context(16384, 2, pool);
  EXPECT_EQ(edge.screen.width, 16384);
  EXPECT_EQ(edge.screen.pixels.size(), 16384u * 2 * 4);
  // The limit is on the pixels in all: a side may pass 16384.
  const gfx::GfxContext tall = *gfx::new_context(2, 20000, pool);
  EXPECT_EQ(tall.screen.height, 20000);
  struct Case {
    int32_t width, height;
    const char* text;
  };
  const Case cases[] = {
      {67108865, 1, "Invalid dimensions: 67108865x1"},
      {1, 67108865, "Invalid dimensions: 1x67108865"},
      {8193, 8192, "Invalid dimensions: 8193x8192"},
      {INT32_MAX, -3, "Invalid dimensions: 2147483647x-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto made = gfx::new_context(c.width, c.height, pool);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().kind, gfx::GfxError::Kind::InvalidDimensions);
    EXPECT_EQ(made.error().message(), c.text);
  }
}

TEST(Context, BackgroundClearSnapshotAndPresent) {
  gfx::WorkerPool pool(1);
  gfx::GfxContext ctx = *gfx::new_context(3, 2, pool);
  gfx::set_background_color(ctx, 300, -2, 128, 999);
  EXPECT_EQ(ctx.background, 0xFF8000FFu);
  EXPECT_EQ(ctx.scene.wallpaper_color, 0xFF8000FFu);

  gfx::set_background_color(ctx, 10, 20, 30, 0);  // a clear background still leaves the screen opaque
  gfx::draw::fill(ctx.screen, {0, 0, 2, 2}, 1, 1, 1);
  gfx::clear_screen(ctx);
  for (std::size_t i = 0; i < ctx.screen.pixels.size(); i += 4)
    EXPECT_EQ(std::vector<uint8_t>(ctx.screen.pixels.begin() + i, ctx.screen.pixels.begin() + i + 4),
              (std::vector<uint8_t>{10, 20, 30, 255}));

  const gfx::Texture snap = gfx::snapshot_screen(ctx);
  EXPECT_EQ(snap.pixels, ctx.screen.pixels);
  EXPECT_TRUE(snap.rgb_storage);
  EXPECT_FALSE(snap.has_alpha);
  gfx::draw::fill(ctx.screen, {0, 0, 3, 2}, 0, 0, 0);
  EXPECT_EQ(snap.pixels[0], 10);

  gfx::present(ctx);
  gfx::present(ctx);
  EXPECT_EQ(ctx.frame_count, 2u);
}

}  // namespace

}  // namespace context_test
