// The 3-D summary for inspection: counts, fog names, the motion list cap,
// and plugins that another thread holds.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "scene3d/debug_json.h"

namespace debug_json_test {

namespace {

using namespace scene3d;
using namespace scene3d::crestor;

// Replaces whatever the slot held. The returned pointer shares ownership with the table, so a test
// edits or locks the very plugin that the summary reads.
SharedPlugin plugin_in(CrPluginTable& t, std::size_t slot) {
  t.slots[slot] = std::make_shared<LockedPlugin>();
  t.slots[slot]->plugin = new_plugin(2, nullptr);
  return t.slots[slot];
}

TEST(DebugJson, NoPlugins) {
  CrPluginTable t;
  EXPECT_EQ(debug::plugins_json(t).dump(), R"({"activePluginCount":0,"drawnInstances":0,"plugins":[]})");
}

TEST(DebugJson, CountsMotionsAndFog) {
  CrPluginTable t;
  // The reference outlives the returned temporary because the table's slot still owns the plugin.
  CrPlugin& p = plugin_in(t, 1)->plugin;
  p.fog_type = 2;
  p.camera.pos = {1, 2, -3};
  p.camera.yaw = 45;
  auto walk = std::make_shared<model3d::parser::CrMotion>();
  walk->name = "walk";
  // Entries 22 to 31 stay empty and must add nothing to the counts.
  p.instances.resize(32);
  for (int i = 0; i < 20; ++i) {
    p.instances[i] = init_instance(2);
    auto& in = *p.instances[i];
    in.type = 1;
    in.draw = i % 2 == 0;
    in.motion.motion = walk;
    in.motion.state = i == 0 ? TrackState::kLoop : TrackState::kNoLoop;
    in.motion.frame = static_cast<float>(i);
  }
  p.instances[20] = init_instance(2);
  p.instances[20]->draw = true;  // type 0: not counted
  p.instances[21] = init_instance(2);
  p.instances[21]->type = 1;  // no motion: counted, not listed
  auto j = debug::plugins_json(t);
  EXPECT_EQ(j["activePluginCount"], 1);
  EXPECT_EQ(j["drawnInstances"], 10);
  const auto& pj = j["plugins"][0];
  EXPECT_EQ(pj["slot"], 1);
  EXPECT_EQ(pj["name"], "CrestorEngine");
  EXPECT_EQ(pj["fogType"], "LIGHT_SCATTERING");
  // The 20 walkers plus entry 21. Entry 20 is drawn but has type 0, so it raises neither this
  // count nor the drawn one, which is the 10 even walkers.
  EXPECT_EQ(pj["instanceCount"], 21);
  EXPECT_EQ(pj["drawnInstanceCount"], 10);
  EXPECT_EQ(pj["camera"]["pos"].dump(), "[1.0,2.0,-3.0]");
  EXPECT_EQ(pj["camera"]["yaw"], 45.0);
  // Twenty motions qualify, so the cap cuts the list. A wrong size stops the test here, before
  // index 15 is read.
  ASSERT_EQ(pj["activeMotions"].size(), debug::kMaxListedMotions);
  EXPECT_EQ(pj["activeMotions"][0].dump(), R"({"name":"walk","state":"LOOP","frame":0.0})");
  EXPECT_EQ(pj["activeMotions"][15]["state"], "NOLOOP");
  EXPECT_EQ(debug::vec3_json({1, 2, 3}, true).dump(), R"({"x":1.0,"y":2.0,"z":3.0})");
}

TEST(DebugJson, ConcurrentHolderIsSkipped) {
  CrPluginTable t;
  plugin_in(t, 0);
  auto held = plugin_in(t, 1);
  std::atomic<bool> locked{false}, release{false};
  std::thread holder([&] {
    std::lock_guard lock(held->mutex);
    locked = true;
    while (!release) std::this_thread::yield();
  });
  while (!locked) std::this_thread::yield();
  // The holder lets go only after this call returns, so a summary that waited for the mutex would
  // hang here.
  auto j = debug::plugins_json(t);
  release = true;
  holder.join();
  EXPECT_EQ(j["activePluginCount"], 1);
  EXPECT_EQ(j["plugins"][0]["slot"], 0);
  // With the holder joined its lock is gone, and the skipped plugin counts again.
  EXPECT_EQ(debug::plugins_json(t)["activePluginCount"], 2);
}

}  // namespace

}  // namespace debug_json_test
