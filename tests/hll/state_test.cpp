// The library state's construction: the graphics context of the screen size,
// with and without a host, and the texts a context that cannot be made gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/pool.h"
#include "hll/state.h"
#include "vm/vm.h"

namespace state_test {

namespace {

// Builds states through the headless and the hosted constructors and checks the screen they end up
// with. A row pairs the size asked for with the size wanted, which has to show alike in the
// graphics context, its screen, the state and the parts engine. A headless state owns its worker
// pool, while a hosted one draws on the caller's and leaves own_pool null. A size over the image
// limit gives an error text and no state.
struct SizeCase {
  const char* what;
  int32_t width, height;
  int32_t want_width, want_height;
};

TEST(State, HeadlessStateHasAScreenOfTheRaisedSize) {
  const std::vector<SizeCase> cases = {
      {"a zero screen is raised to one pixel", 0, 0, 1, 1},
      {"negative sides are raised to one", -5, -70000, 1, 1},
      {"one pixel stays one pixel", 1, 1, 1, 1},
      {"a side of two is kept", 2, 0, 2, 1},
      {"a real screen is kept", 320, 240, 320, 240},
      {"a side of 16384 is a screen", 16384, 4, 16384, 4},
      {"so is a longer side", 2, 20000, 2, 20000},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto made = hll::state::new_headless(c.width, c.height);
    ASSERT_TRUE(made.has_value()) << made.error();
    const hll::HllState& hs = *made;
    ASSERT_TRUE(hs.gfx.has_value());
    EXPECT_EQ(hs.gfx->width, c.want_width);
    EXPECT_EQ(hs.gfx->height, c.want_height);
    EXPECT_EQ(hs.gfx->screen.width, c.want_width);
    EXPECT_EQ(hs.gfx->screen.height, c.want_height);
    // Four bytes a pixel: 2 x 20000 gives 160000. The cast comes first so that the whole product
    // is computed in std::size_t, not in 32 bits.
    EXPECT_EQ(hs.gfx->screen.pixels.size(), static_cast<std::size_t>(c.want_width) * c.want_height * 4);
    EXPECT_EQ(hs.screen_width, c.want_width);
    EXPECT_EQ(hs.screen_height, c.want_height);
    EXPECT_EQ(hs.parts.screen_width, c.want_width);
    EXPECT_EQ(hs.parts.screen_height, c.want_height);
    // The pool the screen draws on is the state's own, one thread.
    ASSERT_NE(hs.own_pool, nullptr);
    EXPECT_EQ(hs.gfx->pool, hs.own_pool.get());
    EXPECT_EQ(hs.own_pool->threads(), 1);
    // The asset manager is the empty one of the folder ".", and surfaces
    // count in its budget.
    ASSERT_NE(hs.assets, nullptr);
    EXPECT_EQ(hs.assets->game_dir(), ".");
    EXPECT_FALSE(hs.assets->exists(static_cast<uint8_t>(assets::AssetKind::Cg), 1));
    EXPECT_EQ(hs.surfaces.image_budget, hs.assets->image_budget());
  }
}

// The context refers to the pool by plain address, so the pool must stay where it is while the
// state that owns it moves into the shared handle.
TEST(State, HeadlessStateKeepsItsPoolWhenMovedAndShared) {
  auto made = hll::state::new_headless_shared(8, 4);
  ASSERT_TRUE(made.has_value()) << made.error();
  hll::StateHandle handle = *made;
  handle->with([](hll::HllState& hs) {
    ASSERT_TRUE(hs.gfx.has_value());
    EXPECT_EQ(hs.gfx->pool, hs.own_pool.get());
    // The screen is drawn on through the pool after the state moved into
    // its handle.
    int32_t rows = 0;
    // Each range ends before last, so the lengths add up to the height, 4, when no row is left out
    // or given twice.
    hs.gfx->pool->for_rows(hs.gfx->height, [&](int32_t first, int32_t last) { rows += last - first; });
    EXPECT_EQ(rows, 4);
  });
}

TEST(State, ScreenThatCannotBeMadeEndsConstruction) {
  struct FailCase {
    const char* what;
    int32_t width, height;
  };
  // The third row has sides that pass alone, as 16384 and 20000 do above, but 8193 x 8192 is
  // 67117056 pixels, more than the first row's 67108865. In the last row the product wrapped to 32
  // bits would be 1, which would look like a one-pixel screen.
  const std::vector<FailCase> cases = {
      {"a side over the image limit", 67108865, 1},
      {"a height over the image limit", 1, 67108865},
      {"more pixels than the image limit", 8193, 8192},
      {"the largest 32-bit sides", INT32_MAX, INT32_MAX},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plain = hll::state::new_headless(c.width, c.height);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), "Failed to initialize headless GfxContext");
    const auto shared = hll::state::new_headless_shared(c.width, c.height);
    ASSERT_FALSE(shared.has_value());
    EXPECT_EQ(shared.error(), "Failed to initialize headless GfxContext");

    // A pool is lent here because without one a hosted state is made with no screen, and the size
    // would not be refused.
    gfx::WorkerPool pool(1);
    vm::VmOptions options;
    options.screen_width = static_cast<uint32_t>(c.width);
    options.screen_height = static_cast<uint32_t>(c.height);
    const auto hosted = hll::state::create(options, {}, false, &pool);
    ASSERT_FALSE(hosted.has_value());
    EXPECT_EQ(hosted.error(), "Failed to initialize GfxContext: Invalid dimensions: " + std::to_string(c.width) + "x" +
                                  std::to_string(c.height));
  }
}

TEST(State, HostedStateDrawsOnTheLentPool) {
  // Declared before the state, the pool is destroyed after it, so the address the context keeps
  // stays valid throughout.
  gfx::WorkerPool pool(1);
  vm::VmOptions options;
  options.screen_width = 0;
  options.screen_height = 48;
  auto made = hll::state::create(options, {}, false, &pool);
  ASSERT_TRUE(made.has_value()) << made.error();
  ASSERT_TRUE(made->gfx.has_value());
  EXPECT_EQ(made->gfx->width, 1);
  EXPECT_EQ(made->gfx->height, 48);
  EXPECT_EQ(made->gfx->pool, &pool);
  EXPECT_EQ(made->own_pool, nullptr);

  // Without a pool the run has no screen (a console).
  auto console = hll::state::create(options, {}, false, nullptr);
  ASSERT_TRUE(console.has_value());
  EXPECT_FALSE(console->gfx.has_value());
}

}  // namespace

}  // namespace state_test
