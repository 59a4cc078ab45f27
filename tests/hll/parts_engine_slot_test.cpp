// The library state holds the screen's parts engine, sized as the screen,
// and an empty slot for a back scene's.
#include <gtest/gtest.h>

#include "hll/state.h"
#include "parts/compose.h"
#include "testing/headless_state.h"

namespace parts_engine_slot_test {

namespace {

TEST(PartsEngineSlot, ScreenEngineSizedAsTheScreenAndNoBackScene) {
  hll::StateHandle handle = testing_support::headless_shared(800, 600);
  handle->with([](hll::HllState& s) {
    EXPECT_EQ(s.parts.screen_width, 800);
    EXPECT_EQ(s.parts.screen_height, 600);
    EXPECT_TRUE(s.parts.parts.empty());
    EXPECT_FALSE(s.back_scene_parts.has_value());
    parts::set_pos_rate(s.parts, 3, 0.5f, 0.5f);
    EXPECT_EQ(s.parts.find(3)->composed.x, 400);
    EXPECT_EQ(s.parts.find(3)->composed.y, 300);
  });
}

}  // namespace

}  // namespace parts_engine_slot_test
