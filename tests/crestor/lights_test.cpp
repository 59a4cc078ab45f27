// Lights, shadows and outlines: the 41-value block and its index limits, the
// shadow direction in script axes, the bias slot, and outputs that stay
// untouched without a plugin.
#include "crestor_fixture.h"

namespace crestor_test {
namespace lights_test {

// The rows share one fixture and run from top to bottom, so a getter row reads what the setter
// rows above it left behind. Moving a row changes the expected answers.
TEST(CrestorLights, RowsOfSettersAndGetters) {
  CrestorFixture f;
  // Plugin 0 is of variant 2 and has one instance; rows that name plugin 5 or 9 address an empty
  // slot.
  f.put_plugin(0, 2, 1);
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  // Index 40 is the last one accepted: it takes 7.0, 41 is refused, and the reset brings it back
  // to 0.0. A wrong argument kind ends in a VM error, while a bad light index is an ordinary false
  // or 0.0.
  const Row rows[] = {
      {"a default of the block", "GetLightParam", {I(0), I(2)}, "Float(0.22)"},
      {"the last index", "SetLightParam", {I(0), I(40), F(7)}, "Bool(true)"},
      {"the last index back", "GetLightParam", {I(0), I(40)}, "Float(7.0)"},
      {"one past the block", "SetLightParam", {I(0), I(41), F(7)}, "Bool(false)"},
      {"a negative index", "GetLightParam", {I(0), I(-1)}, "Float(0.0)"},
      {"a negative index with no plugin", "SetLightParam", {I(5), I(-1), F(1)}, "Bool(false)"},
      {"reset", "ResetLightParam", {I(0)}, "Bool(true)"},
      {"reset back", "GetLightParam", {I(0), I(40)}, "Float(0.0)"},
      {"bias slot 0", "SetShadowBias", {I(0), I(0), F(0.5f)}, "Bool(true)"},
      {"bias slot 1", "SetShadowBias", {I(0), I(1), F(0.25f)}, "Bool(false)"},
      {"map type with no plugin", "SetShadowMapType", {I(9), I(3)}, "Bool(true)"},
      {"map type checks its kinds", "SetShadowMapType", {I(0), F(3)}, "VM error: expected int HLL arg, got Float(3.0)"},
      {"resolution level", "SetShadowMapResolutionLevel", {I(0), I(-2)}, "Bool(true)"},
      {"resolution level back", "GetShadowMapResolutionLevel", {I(0)}, "Int(-2)"},
      {"edge length default", "GetEdgeLength", {I(0)}, "Float(0.02)"},
      {"shadow direction", "SetShadowLightVector", {I(0), F(0), F(-3), F(4)}, "Bool(true)"},
      {"ambient", "SetGlobalAmbient", {I(0), F(0.5f), F(0.25f), F(2)}, "Bool(true)"},
      {"the named count", "GetEdgeColor", {I(0), RF(0)}, "VM error: GetEdgeColor: expected at least 4 args, got 2"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // The refused write of 0.25 to slot 1 must not reach this value.
    EXPECT_EQ(p.shadow_bias, 0.5f);
    // The script's (0, -3, 4) has length 5, so it is stored at unit length as (0, -0.6, 0.8) with
    // the sign of z turned, giving -0.8.
    EXPECT_FLOAT_EQ(p.shadow_light_vector[1], -0.6f);
    EXPECT_FLOAT_EQ(p.shadow_light_vector[2], -0.8f);
  });

  std::vector<HllValue> dir{I(0), RF(9), RF(9), RF(9)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetShadowLightVector", dir)), "Bool(true)");
  // Reading turns z back, so the script sees 0.8 where the plugin holds -0.8.
  EXPECT_FLOAT_EQ(std::get<cell::RefFloat>(dir[3]).value, 0.8f);
  std::vector<HllValue> ambient{I(0), RF(9), RF(9), RF(9)};
  EXPECT_EQ(show(f.call_ref("CrestorEngine", "GetGlobalAmbient", ambient)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefFloat>(ambient[3]).value, 2.0f);
  // Plugin 1 does not exist, so the 9 put into each output beforehand has to survive the call.
  std::vector<HllValue> kept{I(1), RF(9), RF(9), RF(9)};
  EXPECT_EQ(show(f.call_ref("CrestorEngine", "GetGlobalAmbient", kept)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefFloat>(kept[1]).value, 9.0f);
}

}  // namespace lights_test
}  // namespace crestor_test
