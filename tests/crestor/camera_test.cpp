// The camera functions: angles and place stored as the script gives them
// (z mirrored inside), its axes in script space, and the quake flag found
// only on a loaded particle effect.
#include <cmath>

#include "crestor_fixture.h"

namespace crestor_test {
namespace camera_test {

// Checks the camera functions through the script library, comparing their answers with the camera
// record in the plugin. The first test runs a table of calls in order on one plugin, then reads
// the stored pose directly and through the getter. The second turns one angle at a time and
// compares the axes reported to the script. By-reference results are collected through a shared
// helper.
struct Row {
  const char* what;
  const char* function;
  std::vector<HllValue> args;
  const char* answer;
};

// Expects the plugin number at index 0 and three RefFloat arguments after it; std::get throws if
// one has another kind.
std::array<float, 3> outputs(const std::vector<HllValue>& args) {
  return {std::get<cell::RefFloat>(args[1]).value, std::get<cell::RefFloat>(args[2]).value,
          std::get<cell::RefFloat>(args[3]).value};
}

TEST(CrestorCamera, CountsDefaultsAndStoredValues) {
  CrestorFixture f;
  f.put_plugin(0, 2, 2);
  // The place, heading and bank rows set up the pose that is inspected after the loop.
  const Row rows[] = {
      {"the general count of four", "SetCameraPos", {I(0), F(1), F(2)}, "VM error: expected at least 4 HLL arguments"},
      {"the named count of GetCameraPos",
       "GetCameraPos",
       {I(0), RF(0)},
       "VM error: GetCameraPos: expected at least 4 args, got 2"},
      {"the named count of an angle",
       "GetCameraAngleB",
       {I(0)},
       "VM error: GetCameraAngleB: expected at least 2 args, got 1"},
      {"the named count of the projection",
       "TransformPosToViewPos",
       {I(0), F(0), F(0), F(0)},
       "VM error: TransformPosToViewPos: expected at least 6 args, got 4"},
      {"an integer angle", "SetCameraAngle", {I(0), I(90)}, "VM error: expected float HLL arg, got Int(90)"},
      {"no plugin in slot 1", "SetCameraAngle", {I(1), F(90)}, "Bool(false)"},
      {"no plugin 2", "GetCameraAngle", {I(2), RF(5)}, "Bool(false)"},
      {"place", "SetCameraPos", {I(0), F(1), F(2), F(5)}, "Bool(true)"},
      {"heading", "SetCameraAngle", {I(0), F(400)}, "Bool(true)"},
      {"bank", "SetCameraAngleB", {I(0), F(-30)}, "Bool(true)"},
      {"quake flag without an effect", "GetCameraQuakeEffectFlag", {I(0), I(0)}, "Bool(false)"},
      {"quake flag set without an effect", "SetCameraQuakeEffectFlag", {I(0), I(0), I(0)}, "Bool(false)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;

  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // z = 5 is stored as -5.
    EXPECT_EQ(p.camera.pos, (scene3d::math::Vec3{1, 2, -5}));
    // Unlike an instance's heading, which is negated when stored, the camera's keeps its sign.
    EXPECT_EQ(p.camera.yaw, 400.0f);  // angles are not wrapped
    EXPECT_EQ(p.camera.roll, -30.0f);
  });
  std::vector<HllValue> pos{I(0), RF(0), RF(0), RF(0)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetCameraPos", pos)), "Bool(true)");
  EXPECT_EQ(outputs(pos), (std::array<float, 3>{1, 2, 5}));
  // Slot 1 has no plugin, so the sevens must survive the call.
  std::vector<HllValue> kept{I(1), RF(7), RF(7), RF(7)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetCameraPos", kept)), "Bool(false)");
  EXPECT_EQ(outputs(kept), (std::array<float, 3>{7, 7, 7}));
}

TEST(CrestorCamera, AxesInScriptSpace) {
  // Each row sets one angle to 90 and reads one axis.
  struct Axis {
    const char* setter;
    const char* getter;
    std::array<float, 3> want;
  };
  // For each setter the rows read the two axes that the turn moves. The signs fix its direction: a
  // heading turned the other way would give a z axis of (1, 0, 0) instead of (-1, 0, 0).
  const Axis rows[] = {
      {"SetCameraAngle", "GetCameraZVector", {-1, 0, 0}}, {"SetCameraAngle", "GetCameraXVector", {0, 0, 1}},
      {"SetCameraAngleP", "GetCameraZVector", {0, 1, 0}}, {"SetCameraAngleP", "GetCameraYVector", {0, 0, -1}},
      {"SetCameraAngleB", "GetCameraXVector", {0, 1, 0}}, {"SetCameraAngleB", "GetCameraYVector", {-1, 0, 0}},
  };
  for (const Axis& r : rows) {
    // A fresh fixture for each row keeps the angles from adding up, so only one is ever non-zero.
    CrestorFixture f;
    f.put_plugin(0, 2, 1);
    ASSERT_EQ(f.run("OrvickEngine", r.setter, {I(0), F(90)}), "Bool(true)");
    // No component of a unit axis can be 9, so an unwritten output fails.
    std::vector<HllValue> out{I(0), RF(9), RF(9), RF(9)};
    ASSERT_EQ(show(f.call_ref("OrvickEngine", r.getter, out)), "Bool(true)");
    const auto got = outputs(out);
    // The cosine of 90 degrees does not come out as exactly zero in floating point, hence the
    // tolerance.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], r.want[i], 1e-5) << r.setter << " " << r.getter << " " << i;
  }
}

}  // namespace camera_test
}  // namespace crestor_test
