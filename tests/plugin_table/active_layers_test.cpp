// The state snapshot's count of layers in use: the scene's entries or the
// parts shown, whichever is more.
#include <gtest/gtest.h>

#include "engine/state_json.h"
#include "gfx/context.h"
#include "parts/compose.h"
#include "testing/headless_state.h"

namespace active_layers_test {

namespace {

using nlohmann::json;

int64_t active_layers(std::size_t scene_entries, int shown_parts) {
  gfx::WorkerPool pool{1};
  hll::StateHandle state = testing_support::headless_shared(320, 240);
  state->with([&](hll::HllState& s) {
    s.gfx.emplace(std::move(*gfx::new_context(320, 240, pool)));
    s.gfx->scene.entries.resize(scene_entries);
    for (int i = 0; i < shown_parts; ++i) parts::set_pos(s.parts, i + 1, i, i);
  });
  engine::RuntimeState runtime;
  json doc = engine::state_json_base(runtime, "cached", "ok", "running");
  engine::merge_hll_summary(doc, state);
  return doc["media"]["activeLayers"].get<int64_t>();
}

TEST(ActiveLayers, LargerOfSceneEntriesAndShownParts) {
  EXPECT_EQ(active_layers(3, 5), 5);
  EXPECT_EQ(active_layers(3, 1), 3);
  EXPECT_EQ(active_layers(0, 0), 0);
}

}  // namespace

}  // namespace active_layers_test
