// An instance's look: colours stored as given, opacity and grey mix read
// back through outputs, the draw flags and their defaults, the refused back
// shadows and draw types.
#include "crestor_fixture.h"

namespace crestor_test {
namespace look_test {

TEST(CrestorLook, RowsOfSettersAndGetters) {
  CrestorFixture f;
  f.put_plugin(0, 2, 2);
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  const Row rows[] = {
      {"the named count of a colour",
       "SetInstanceDiffuse",
       {I(0), I(0), F(1), F(1)},
       "VM error: SetInstanceDiffuse: expected at least 5 args, got 4"},
      {"diffuse", "SetInstanceDiffuse", {I(0), I(0), F(0.5f), F(2), F(-1)}, "Bool(true)"},
      {"ambient of a missing instance", "SetInstanceAmbient", {I(0), I(5), F(1), F(1), F(1)}, "Bool(false)"},
      {"alpha", "SetInstanceAlpha", {I(0), I(0), F(0.25f)}, "Bool(true)"},
      {"draw starts off", "GetInstanceDraw", {I(0), I(0)}, "Bool(false)"},
      {"bump starts on", "GetInstanceDrawBump", {I(0), I(0)}, "Bool(true)"},
      {"draw from an int", "SetInstanceDraw", {I(0), I(0), I(2)}, "Bool(true)"},
      {"draw on", "GetInstanceDraw", {I(0), I(0)}, "Bool(true)"},
      {"a flag refuses a long",
       "SetInstanceDrawShadow",
       {I(0), I(0), cell::LongInt{1}},
       "VM error: expected bool HLL arg, got LongInt(1)"},
      {"back shadows off", "SetInstanceDrawBackShadow", {I(0), I(0), B(false)}, "Bool(true)"},
      {"back shadows on", "SetInstanceDrawBackShadow", {I(0), I(0), B(true)}, "Bool(false)"},
      {"back shadows off, no instance", "SetInstanceDrawBackShadow", {I(0), I(9), B(false)}, "Bool(false)"},
      {"draw type 1", "SetInstanceDrawType", {I(0), I(0), I(1)}, "Bool(true)"},
      {"draw type 2", "SetInstanceDrawType", {I(0), I(0), I(2)}, "Bool(false)"},
      {"draw type -1", "SetInstanceDrawType", {I(0), I(0), I(-1)}, "Bool(false)"},
      {"draw type back", "GetInstanceDrawType", {I(0), I(0)}, "Int(1)"},
      {"bone radius default", "GetInstanceShadowVolumeBoneRadius", {I(0), I(1)}, "Float(0.1)"},
      {"bone radius, no plugin", "GetInstanceShadowVolumeBoneRadius", {I(1), I(1)}, "Float(0.0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    EXPECT_EQ(p.instances[0]->diffuse, (scene3d::math::Vec3{0.5f, 2, -1}));
    EXPECT_FALSE(p.instances[0]->draw_shadow);
  });
  std::vector<HllValue> alpha{I(0), I(0), RF(9)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetInstanceAlpha", alpha)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefFloat>(alpha[2]).value, 0.25f);
  std::vector<HllValue> kept{I(0), I(7), RF(9)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetInstanceGrayscaleRate", kept)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefFloat>(kept[2]).value, 9.0f);
}

}  // namespace look_test
}  // namespace crestor_test
