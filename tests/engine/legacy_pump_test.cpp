// The engine pump and the legacy main surface: a frame the pump renders is
// given back to the main surface, and the frame the host gets shows the
// legacy sprites of the scene.
#include <gtest/gtest.h>

#include "engine/pump.h"
#include "engine_fixture.h"
#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/pool.h"
#include "hll/legacy_surface.h"
#include "hll/state.h"
#include "testing/headless_state.h"

namespace engine_test {
namespace legacy_pump_test {

TEST(LegacyPump, RenderedFramesAreMirroredIntoTheMainSurface) {
  gfx::WorkerPool pool{1};
  auto runtime = engine::Runtime::create(false, false);
  engine::EnginePump::Parts parts;
  parts.runtime = runtime;
  parts.hll = testing_support::headless_shared(8, 4);
  const hll::StateHandle state = parts.hll;
  state->with([&](hll::HllState& hs) {
    hs.gfx.emplace(std::move(*gfx::new_context(8, 4, pool)));
    hll::vm_legacy_hll::prepare_main_surface(hs);
    // A legacy sprite showing a green 2 x 2 surface at (1, 1).
    const int32_t surface = *hs.surfaces.create_legacy_maps(2, 2, 0xff00ff00u, true, true);
    auto& table = hs.legacy_sprites->state;
    table.initialised = true;
    const int32_t handle = *table.pool.next_free();
    hll::VmSprite sp;
    sp.surface = surface, sp.width = 2, sp.height = 2, sp.x = 1, sp.y = 1;
    sp.node.shown = true;
    (void)table.pool.set(handle, std::move(sp));
    hll::VmSprite& listed = *table.pool.get(handle);
    gfx::scene::update_node(hs.gfx->scene, listed.node, hll::vm_legacy_hll::sprite_key(handle));
    // The main surface holds something else until a frame is rendered.
    gfx::draw::fill(hs.surfaces.legacy_main()->texture, {0, 0, 8, 4}, 1, 0, 0);
  });
  engine::EnginePump pump(std::move(parts));
  {
    std::lock_guard guard(runtime->lock);
    runtime->state.frame_requests = 1;
  }
  pump.peek();
  std::vector<uint8_t> frame;
  {
    std::lock_guard guard(runtime->lock);
    frame = runtime->state.frame;
  }
  ASSERT_EQ(frame.size(), 8u * 4u * 4u);
  const std::size_t green = (1 * 8 + 1) * 4, black = 0;
  EXPECT_EQ(frame[green + 1], 255);
  EXPECT_EQ(frame[black], 0);
  state->with([&](hll::HllState& hs) {
    const auto& mirror = hs.surfaces.legacy_main()->texture.pixels;
    EXPECT_EQ(mirror[green + 1], 255);
    EXPECT_EQ(mirror[black], 0);  // the red it held is gone: it is the frame now
  });
}

}  // namespace legacy_pump_test
}  // namespace engine_test
