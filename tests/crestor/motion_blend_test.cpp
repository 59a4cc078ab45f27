// The motion-track pair: the blend flag and rate, the exchange of the two
// tracks, and freeing the next track only when it holds something.
#include "crestor_fixture.h"

namespace crestor_test {
namespace motion_blend_test {

// The two tracks are told apart by their state alone: one is looping, the other empty. Whether
// freeing succeeds then shows which of them is in the next position.
TEST(CrestorMotionBlend, FlagRateSwapAndFree) {
  CrestorFixture f;
  f.put_plugin(0, 1, 1);
  using Track = scene3d::crestor::TrackState;
  // Only the next track is filled, directly in the record, so no model or motion file is needed.
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { p.instances[0]->next_motion.state = Track::kLoop; });
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  // After the first swap the looping track is current and the next one is empty, so freeing
  // answers false. The second swap brings the looping track back and the same call answers true.
  const Row rows[] = {
      {"blend off at first", "IsInstanceMotionBlend", {I(0), I(0)}, "Bool(false)"},
      {"blend on", "SetInstanceMotionBlend", {I(0), I(0), I(1)}, "Bool(true)"},
      {"blend read", "IsInstanceMotionBlend", {I(0), I(0)}, "Bool(true)"},
      {"rate", "SetInstanceMotionBlendRate", {I(0), I(0), F(0.75f)}, "Bool(true)"},
      {"rate refuses an int",
       "SetInstanceMotionBlendRate",
       {I(0), I(0), I(1)},
       "VM error: expected float HLL arg, got Int(1)"},
      {"swap", "SwapInstanceMotion", {I(0), I(0)}, "Bool(true)"},
      {"the next track is empty now", "FreeInstanceNextMotion", {I(0), I(0)}, "Bool(false)"},
      {"swap back", "SwapInstanceMotion", {I(0), I(0)}, "Bool(true)"},
      {"free", "FreeInstanceNextMotion", {I(0), I(0)}, "Bool(true)"},
      {"swap on a missing instance", "SwapInstanceMotion", {I(0), I(1)}, "Bool(false)"},
      {"the blend warning stub", "SetInstanceMotionBlendPutTime", {I(0), I(0), F(1)}, "Bool(false)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("GulvaneEngine", r.function, r.args), r.answer) << r.what;
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // The int was refused by its kind, so the earlier 0.75 is still there.
    EXPECT_EQ(p.instances[0]->motion_blend_rate, 0.75f);
    // Freeing resets the state to the empty mark, not to stopped.
    EXPECT_EQ(p.instances[0]->next_motion.state, Track::kNone);
  });
}

}  // namespace motion_blend_test
}  // namespace crestor_test
