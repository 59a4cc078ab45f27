// An instance's look: colours stored as given, opacity and grey mix read
// back through outputs, the draw flags and their defaults, the refused back
// shadows and draw types, the quad's corners, the outline flag by kind and
// the shadow volume's debug sphere.
#include "crestor_fixture.h"

namespace crestor_test {
namespace look_test {

// One plugin serves all rows in order. The alpha, draw and draw type rows set values that later
// rows or the checks after the loop read back, so their order matters.
TEST(CrestorLook, RowsOfSettersAndGetters) {
  CrestorFixture f;
  // Two instances, numbered 0 and 1. Instances 5, 7 and 9 and plugin 1 stand for the missing cases
  // below.
  f.put_plugin(0, 2, 2);
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  // A missing instance gives false from a setter and a neutral value such as 0.0 from a getter,
  // while a wrong argument count or kind gives a VM error. Draw types 2 and -1 are refused and
  // leave the stored 1 alone, which the row reading it back shows. In the rows on reading order
  // both the instance number and a later value are of the wrong kind, so the message tells which
  // one was read first: Float(0.0) is the instance number.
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
      // Arguments are read by position: a bad instance number is reported
      // before a bad value behind it.
      {"diffuse reads the instance first",
       "SetInstanceDiffuse",
       {I(0), F(0), I(1), F(1), F(1)},
       "VM error: expected int HLL arg, got Float(0.0)"},
      {"globe diffuse reads the instance first",
       "SetInstanceGlobeDiffuse",
       {I(0), F(0), I(1), F(1), F(1)},
       "VM error: expected int HLL arg, got Float(0.0)"},
      {"ambient reads the instance first",
       "SetInstanceAmbient",
       {I(0), F(0), I(1), F(1), F(1)},
       "VM error: expected int HLL arg, got Float(0.0)"},
      {"back shadows read the instance first",
       "SetInstanceDrawBackShadow",
       {I(0), F(0), cell::LongInt{1}},
       "VM error: expected int HLL arg, got Float(0.0)"},
      {"the debug sphere reads the instance first",
       "SetInstanceDebugDrawShadowVolume",
       {I(0), F(0), cell::LongInt{1}},
       "VM error: expected int HLL arg, got Float(0.0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // The colour is not clamped to 0..1: 2 and -1 come through unchanged. The later diffuse row
    // with a bad instance number must not have altered it.
    EXPECT_EQ(p.instances[0]->diffuse, (scene3d::math::Vec3{0.5f, 2, -1}));
    // The long was refused with an error before anything was stored, so the flag is still off.
    EXPECT_FALSE(p.instances[0]->draw_shadow);
  });
  // The output starts at 9, which differs from the stored 0.25, so a call that returned true
  // without writing would be noticed.
  std::vector<HllValue> alpha{I(0), I(0), RF(9)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetInstanceAlpha", alpha)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefFloat>(alpha[2]).value, 0.25f);
  // Instance 7 is past the two that exist; the call answers false and the 9 stays in the output.
  std::vector<HllValue> kept{I(0), I(7), RF(9)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetInstanceGrayscaleRate", kept)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefFloat>(kept[2]).value, 9.0f);
}

// The corner, draw-parameter and debug sphere rows depend on the instance types set first and on
// the rows above them, and the checks after the loop look at the state they leave in plugin 0.
TEST(CrestorLook, CornersOutlineFlagAndDebugSphere) {
  CrestorFixture f;
  // Plugin 0 is variant 1, plugin 1 variant 2; instance 0 of each is a
  // frame animation, instance 1 is untyped.
  f.put_plugin(0, 1, 2);
  f.put_plugin(1, 2, 2);
  // Type 3 makes instance 0 a frame animation, which the corner setters require. This has to
  // succeed before the rows run, hence the assertion; instance 1 is left alone to serve as the
  // refused case.
  for (int32_t p = 0; p < 2; ++p) ASSERT_EQ(f.run("OrvickEngine", "SetInstanceType", {I(p), I(0), I(3)}), "Bool(true)");
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  // Script corners 1 and 2 are exchanged in the record: corner 1 lands in slot 2 and corner 2 in
  // slot 1. The draw parameter takes kind 0 in variant 1 and kind 2 in variant 2, and each refuses
  // the other's. Switching the debug sphere off before it exists succeeds without creating one, so
  // the getter still answers false; only switching it on makes it.
  const Row rows[] = {
      {"script corner 1 is record slot 2", "SetInstanceVertexPos", {I(0), I(0), I(1), F(5), F(6), F(7)}, "Bool(true)"},
      {"corner 2 is slot 1", "SetInstanceVertexUV", {I(0), I(0), I(2), F(0.5f), F(0.25f)}, "Bool(true)"},
      {"corner 4", "SetInstanceVertexPos", {I(0), I(0), I(4), F(1), F(1), F(1)}, "Bool(false)"},
      {"corner -1 even without a plugin", "SetInstanceVertexPos", {I(7), I(0), I(-1), F(1), F(1), F(1)}, "Bool(false)"},
      {"not a frame animation", "SetInstanceVertexUV", {I(0), I(1), I(0), F(1), F(1)}, "Bool(false)"},
      {"the named count",
       "SetInstanceVertexPos",
       {I(0), I(0), I(1), F(5), F(6)},
       "VM error: SetInstanceVertexPos: expected at least 6 args, got 5"},
      {"the floats are read first",
       "SetInstanceVertexUV",
       {I(0), I(0), I(-1), F(1), I(1)},
       "VM error: expected float HLL arg, got Int(1)"},
      {"kind 0 in variant 1", "SetInstanceDrawParam", {I(0), I(1), I(0), I(0)}, "Bool(true)"},
      {"kind 2 in variant 1", "SetInstanceDrawParam", {I(0), I(1), I(2), I(1)}, "Bool(false)"},
      {"kind 2 in variant 2", "SetInstanceDrawParam", {I(1), I(1), I(2), I(1)}, "Bool(true)"},
      {"kind 0 in variant 2", "SetInstanceDrawParam", {I(1), I(1), I(0), I(1)}, "Bool(false)"},
      {"a wrong kind answers before the output is looked at",
       "GetInstanceDrawParam",
       {I(0), I(0), I(2), I(0)},
       "Bool(false)"},
      {"a right kind needs a reference",
       "GetInstanceDrawParam",
       {I(0), I(0), I(0), I(0)},
       "VM error: expected ref int HLL arg, got Int(0)"},
      {"the draw-parameter count",
       "SetInstanceDrawParam",
       {I(0), I(0), I(0)},
       "VM error: expected at least 4 HLL arguments"},
      {"no sphere yet", "GetInstanceDebugDrawShadowVolume", {I(0), I(0)}, "Bool(false)"},
      {"off without a sphere", "SetInstanceDebugDrawShadowVolume", {I(0), I(0), B(false)}, "Bool(true)"},
      {"still none", "GetInstanceDebugDrawShadowVolume", {I(0), I(0)}, "Bool(false)"},
      {"on", "SetInstanceDebugDrawShadowVolume", {I(0), I(0), B(true)}, "Bool(true)"},
      {"shown", "GetInstanceDebugDrawShadowVolume", {I(0), I(0)}, "Bool(true)"},
      {"off", "SetInstanceDebugDrawShadowVolume", {I(0), I(0), I(0)}, "Bool(true)"},
      {"hidden", "GetInstanceDebugDrawShadowVolume", {I(0), I(0)}, "Bool(false)"},
      {"no instance 2", "SetInstanceDebugDrawShadowVolume", {I(0), I(2), B(true)}, "Bool(false)"},
  };
  // All rows go through one library although the plugins differ in variant, so the outline kinds
  // must be chosen by the plugin addressed and not by the library called.
  for (const Row& r : rows) EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;

  // The output starts at 7, which is neither of the two expected flag values. No row wrote kind 0
  // of instance 0 successfully, so the answer is its default.
  std::vector<HllValue> out{I(0), I(0), I(0), RI(7)};
  EXPECT_EQ(show(f.call_ref("GulvaneEngine", "GetInstanceDrawParam", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(out[3]).value, 1) << "on in a new variant-1 instance";
  out = {I(0), I(1), I(0), RI(7)};
  EXPECT_EQ(show(f.call_ref("GulvaneEngine", "GetInstanceDrawParam", out)), "Bool(true)");
  // The row for kind 0 in variant 1 stored 0 in instance 1, replacing the default 1 seen on
  // instance 0.
  EXPECT_EQ(std::get<cell::RefInt>(out[3]).value, 0);

  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    const auto& in = *p.instances[0];
    // Position is kept as given, z included: 7 stays 7, unlike the shadow direction, whose z
    // changes sign. The short call with five arguments failed and left these values alone.
    EXPECT_EQ(in.vertex_pos[2], (scene3d::math::Vec3{5, 6, 7}));
    // Slot 1 received only texture coordinates from the rows, so its position is still the one the
    // instance began with.
    EXPECT_EQ(in.vertex_pos[1], (scene3d::math::Vec3{-1, 0, 0}));
    EXPECT_EQ(in.vertex_uv[1], (std::array<float, 2>{0.5f, 0.25f}));
    // The last successful sphere row switched it off, yet the object is still held: off hides the
    // sphere and does not free it.
    ASSERT_TRUE(in.shadow_volume_debug);
  });
  // Switching on again keeps the one sphere.
  const auto* sphere =
      f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { return p.instances[0]->shadow_volume_debug.get(); });
  // The sphere exists but is hidden here. Its address is taken before and after the call and only
  // compared, so a second sphere built in place of the first would show as a different pointer.
  EXPECT_EQ(f.run("OrvickEngine", "SetInstanceDebugDrawShadowVolume", {I(0), I(0), B(true)}), "Bool(true)");
  EXPECT_EQ(f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { return p.instances[0]->shadow_volume_debug.get(); }),
            sphere);
}

}  // namespace look_test
}  // namespace crestor_test
