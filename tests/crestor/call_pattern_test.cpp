// The call pattern through the placement and settings bodies: argument
// counts in both message forms, refused argument kinds, the defaults for a
// missing plugin or instance, values stored in engine space and read back,
// and by-reference outputs written only after success.
#include "crestor_fixture.h"

namespace crestor_test {
namespace call_pattern_test {

// A call and what it must answer (the result's debug text or the error text).
struct Row {
  const char* what;
  const char* library;
  const char* function;
  // Holds the starting values; by-reference arguments are written in a copy, so a row stays as it
  // was declared.
  std::vector<HllValue> args;
  const char* answer;
};

// Plugin 0 is variant 1 with four instances (3 released), slot 1 stays empty.
void prepare(CrestorFixture& f) {
  // Instances 0 to 2 keep their initial values, which the tests rely on: scale 1.0, position zero
  // and column angle 0.0.
  f.put_plugin(0, 1, 4);
  // Index 3 now lies inside the table but has no record. That is a different case from index 16,
  // which is past the table, and both must be treated as missing.
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { p.instances[3].reset(); });
}

// Runs the rows in order on the same fixture, so setters earlier in a table decide what later
// getters answer. A mismatch is reported with the row's label and does not stop the remaining
// rows.
void run_rows(CrestorFixture& f, std::span<const Row> rows) {
  for (const Row& r : rows) {
    // call_ref takes a mutable vector because a call may write into its by-reference arguments,
    // while the rows are const.
    std::vector<HllValue> args = r.args;
    EXPECT_EQ(show(f.call_ref(r.library, r.function, args)), r.answer) << r.what;
  }
}

// Covers calls that must be turned down or answered with a default, then checks that the plugin
// was left alone.
TEST(CrestorCallPattern, CountsKindsAndMissingTargets) {
  CrestorFixture f;
  prepare(f);
  // Most getter rows can tell a default from a stored value: instance 0 has scale 1.0, so
  // Float(0.0) for plugin -1 can only be the missing-plugin answer, and Float(1.0) for the bool
  // shows that false was taken as plugin 0. Kinds are otherwise strict, as Int(2) is not converted
  // to a float. A missing target answers -1 rather than 0, since 0 is also a valid number to
  // store.
  const Row rows[] = {
      {"the named count message",
       "CrestorEngine",
       "SetInstancePos",
       {I(0), I(0), F(1), F(2)},
       "VM error: SetInstancePos: expected at least 5 args, got 4"},
      {"the named message of a getter",
       "OrvickEngine",
       "GetInstanceAngle",
       {I(0), I(0)},
       "VM error: GetInstanceAngle: expected at least 3 args, got 2"},
      {"the general message of three",
       "CrestorEngine",
       "SetInstanceAngle",
       {I(0), I(0)},
       "VM error: expected at least 3 HLL arguments"},
      {"the general message of two",
       "CrestorEngine",
       "GetInstanceScaleX",
       {I(0)},
       "VM error: expected at least 2 HLL arguments"},
      {"one argument", "GulvaneEngine", "Suspend", {}, "VM error: missing HLL argument 0"},
      {"BindPlugin's count", "GulvaneEngine", "BindPlugin", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"an int where a float goes",
       "CrestorEngine",
       "SetInstanceScaleX",
       {I(0), I(0), I(2)},
       "VM error: expected float HLL arg, got Int(2)"},
      {"a float where an int goes",
       "CrestorEngine",
       "GetInstanceScaleX",
       {F(0), I(0)},
       "VM error: expected int HLL arg, got Float(0.0)"},
      {"a bool reads as 0", "CrestorEngine", "GetInstanceScaleX", {B(false), I(0)}, "Float(1.0)"},
      {"plugin -1", "CrestorEngine", "GetInstanceScaleX", {I(-1), I(0)}, "Float(0.0)"},
      {"plugin 2", "CrestorEngine", "SetInstanceScaleX", {I(2), I(0), F(3)}, "Bool(false)"},
      {"plugin 2147483647", "CrestorEngine", "SetInstancePos", {I(2147483647), I(0), F(1), F(2), F(3)}, "Bool(false)"},
      {"an empty slot", "CrestorEngine", "GetRenderMode", {I(1)}, "Int(0)"},
      {"instance -1", "CrestorEngine", "GetInstanceColumnHeight", {I(0), I(-1)}, "Float(0.0)"},
      {"instance past the table", "CrestorEngine", "GetInstanceColumnHeight", {I(0), I(16)}, "Float(0.0)"},
      {"a released instance", "CrestorEngine", "SetInstanceAngle", {I(0), I(3), F(9)}, "Bool(false)"},
      {"a target slot of 2 before any plugin", "CrestorEngine", "GetInstanceTarget", {I(7), I(0), I(2)}, "Int(-1)"},
      {"a target slot of -1", "CrestorEngine", "SetInstanceTarget", {I(0), I(0), I(-1), I(5)}, "Bool(false)"},
      // The function's own default, not the pattern's 0 for integers.
      {"a target of a missing instance", "CrestorEngine", "GetInstanceTarget", {I(0), I(16), I(0)}, "Int(-1)"},
      {"a target in a missing plugin", "CrestorEngine", "GetInstanceTarget", {I(1), I(0), I(1)}, "Int(-1)"},
  };
  run_rows(f, rows);
  // Nothing was stored by the refused and missing calls.
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // Instance 0 of plugin 0 was the aim of the SetInstanceScaleX call with Int(2), so a scale of
    // 2 here would mean that the value was stored despite the error.
    EXPECT_EQ(p.instances[0]->scale[0], 1.0f);
    // SetInstancePos was called with x = 1 and y = 2 but no z. A position still at zero shows that
    // the count is checked before any coordinate is stored.
    EXPECT_EQ(p.instances[0]->pos, (scene3d::math::Vec3{0, 0, 0}));
  });
}

// Every function with the named count message, called with one argument
// too few; the pathfinder's eye ray reports the name it shares.
TEST(CrestorCallPattern, NamedCountMessagesOfEveryListedFunction) {
  // No plugin is put in place, so the count has to be checked before the plugin is looked up;
  // otherwise these calls would answer with a missing-plugin default instead of the message.
  CrestorFixture f;
  // By the count each needs.
  const std::pair<int, std::vector<std::string>> named[] = {
      {1, {"IsExistPolyMotion", "GetMotionNameList"}},
      {2, {"IsExist3DFile", "GetCameraAngle", "GetCameraAngleP", "GetCameraAngleB"}},
      {3,
       {"GetInstanceName", "ThreadLoadPolyInstanceList", "GetInstanceAngle", "GetInstanceAngleP", "GetInstanceAngleB",
        "GetInstanceAlpha", "GetInstanceGrayscaleRate", "GetBackCGName"}},
      {4,
       {"GetShadowLightVector", "Calc2DDetectionHeight", "GetEdgeColor", "GetPathLine", "GetOptimizedPathLine",
        "GetCameraPos", "GetCameraXVector", "GetCameraYVector", "GetCameraZVector", "GetEffectFrameRange",
        "GetEffectObjectPolygonName", "GetEffectObjectName", "GetFogColor", "GetLSLightDir", "GetLSLightColor",
        "GetLSSunColor", "GetGlobalAmbient", "GetInstanceDrawParam"}},
      {5,
       {"GetInstancePos",
        "SetInstanceVertexUV",
        "GetEffectObjectXRotationAngle",
        "GetEffectObjectYRotationAngle",
        "GetEffectObjectZRotationAngle",
        "GetEffectObjectXRevolutionAngle",
        "GetEffectObjectXRevolutionDistance",
        "GetEffectObjectYRevolutionAngle",
        "GetEffectObjectYRevolutionDistance",
        "GetEffectObjectZRevolutionAngle",
        "GetEffectObjectZRevolutionDistance",
        "GetEffectObjectFrame",
        "GetEffectObjectPosUnitType",
        "GetEffectObjectPosUnitIndex",
        "GetEffectObjectTexture",
        "GetEffectObjectSize",
        "GetEffectObjectSize2",
        "GetEffectObjectSizeX",
        "GetEffectObjectSizeY",
        "GetEffectObjectSizeType",
        "GetEffectObjectSizeXType",
        "GetEffectObjectSizeYType",
        "SetViewport",
        "SetInstancePos",
        "SetInstanceVector",
        "GetInstanceColumnPos",
        "SetInstanceColumnPos",
        "SetInstanceDiffuse",
        "SetInstanceGlobeDiffuse",
        "SetInstanceAmbient",
        "GetInstancePathLine"}},
      {6,
       {"Calc2DDetectionIntersectEyeVector", "TransformPosToViewPos", "GetEffectObjectCurveLength", "SetProjection",
        "SetInstanceVertexPos"}},
      {7, {"FindPath", "CalcIntersectEyeVec"}},
      {8, {"FindInstancePath"}},
      {9, {"TransInstanceLocalPosToWorldPosByBone"}},
      {11, {"Calc2DDetection"}},
      {12, {"CalcInstance2DDetection"}},
  };
  // The key n is the full count, plugin number included where there is one. A function added to
  // the wrong group fails, because both numbers in the expected text come from n.
  for (const auto& [n, names] : named) {
    for (const std::string& name : names) {
      // Passes n - 1 zeros, an empty list for n = 1. Many of these functions take floats or
      // references, so the Int zeros also show that the count error comes before any complaint
      // about the kind of an argument.
      std::vector<HllValue> args(static_cast<std::size_t>(n - 1), I(0));
      // With n = 5 and GetInstancePos this builds "VM error: GetInstancePos: expected at least 5
      // args, got 4".
      EXPECT_EQ(
          show(f.call_ref("OrvickEngine", name, args)),
          "VM error: " + name + ": expected at least " + std::to_string(n) + " args, got " + std::to_string(n - 1));
    }
  }
  // Kept out of the table because the loop expects the called name in the message, while this
  // function answers with CalcIntersectEyeVec.
  std::vector<HllValue> args(6, I(0));
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "CalcPathFinderIntersectEyeVec", args)),
            "VM error: CalcIntersectEyeVec: expected at least 7 args, got 6");
}

// Sets instance 1 through all three libraries, then compares the stored record with the script's
// values to pin down which of them change sign on the way in.
TEST(CrestorCallPattern, PlacementIsStoredInEngineSpaceAndReadBack) {
  CrestorFixture f;
  prepare(f);
  // The zero scale is stored as it is, without being replaced by a default, and scale y stays 1.0
  // because each axis is set on its own. Target 99 is accepted although prepare puts only four
  // instances in use, so a target number is not checked against existing instances when it is
  // stored.
  const Row rows[] = {
      {"position", "CrestorEngine", "SetInstancePos", {I(0), I(1), F(1), F(2), F(3)}, "Bool(true)"},
      {"heading", "GulvaneEngine", "SetInstanceAngle", {I(0), I(1), F(90)}, "Bool(true)"},
      {"pitch", "OrvickEngine", "SetInstanceAngleP", {I(0), I(1), F(45)}, "Bool(true)"},
      {"vector", "CrestorEngine", "SetInstanceVector", {I(0), I(1), F(3), F(0), F(4)}, "Bool(true)"},
      {"a zero scale", "CrestorEngine", "SetInstanceScaleX", {I(0), I(1), F(0)}, "Bool(true)"},
      {"scale x", "CrestorEngine", "GetInstanceScaleX", {I(0), I(1)}, "Float(0.0)"},
      {"scale y untouched", "CrestorEngine", "GetInstanceScaleY", {I(0), I(1)}, "Float(1.0)"},
      {"column radius", "CrestorEngine", "SetInstanceColumnRadius", {I(0), I(1), F(2.5f)}, "Bool(true)"},
      {"column radius back", "CrestorEngine", "GetInstanceColumnRadius", {I(0), I(1)}, "Float(2.5)"},
      {"column angle of a new instance", "CrestorEngine", "GetInstanceColumnAngle", {I(0), I(2)}, "Float(0.0)"},
      {"target stored as given", "CrestorEngine", "SetInstanceTarget", {I(0), I(1), I(1), I(99)}, "Bool(true)"},
      {"target back", "CrestorEngine", "GetInstanceTarget", {I(0), I(1), I(1)}, "Int(99)"},
  };
  run_rows(f, rows);
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    const auto& in = *p.instances[1];
    // Script space and engine space differ in the direction of z, so z = 3 is stored as -3 while x
    // and y keep their values.
    EXPECT_EQ(in.pos, (scene3d::math::Vec3{1, 2, -3}));
    // Mirroring z also reverses the sense of the heading, so 90 is stored as -90; the pitch on the
    // next line keeps its sign.
    EXPECT_EQ(in.yaw, -90.0f);
    EXPECT_EQ(in.pitch, 45.0f);
    // The vector is stored at unit length: (3, 0, 4) has length 5, which gives 0.6 and 0.8, and z
    // is then negated to -0.8. These two use the tolerant comparison because the division rounds,
    // unlike the values above.
    EXPECT_FLOAT_EQ(in.vector[0], 0.6f);
    EXPECT_FLOAT_EQ(in.vector[2], -0.8f);
    // The instance must still be marked dirty after the setters; none of the rows calls Update in
    // between.
    EXPECT_TRUE(in.transform_dirty);
  });
}

TEST(CrestorCallPattern, OutputsAreWrittenOnlyAfterSuccess) {
  CrestorFixture f;
  prepare(f);
  // Three different coordinates are used, so outputs written in the wrong order would be noticed.
  std::vector<HllValue> set{I(0), I(0), F(1), F(2), F(3)};
  ASSERT_EQ(show(f.call_ref("OrvickEngine", "SetInstancePos", set)), "Bool(true)");

  // The outputs start at 7, a value that is not among the expected ones, so an output left
  // unwritten cannot pass.
  std::vector<HllValue> out{I(0), I(0), RF(7), RF(7), RF(7)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetInstancePos", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefFloat>(out[2]).value, 1.0f);
  EXPECT_EQ(std::get<cell::RefFloat>(out[3]).value, 2.0f);
  // z makes the round trip: 3 goes in, -3 is stored, and the getter turns it back into 3.
  EXPECT_EQ(std::get<cell::RefFloat>(out[4]).value, 3.0f);

  // A missing instance leaves the outputs as they were.
  std::vector<HllValue> missing{I(0), I(3), RF(7), RF(7), RF(7)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetInstancePos", missing)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefFloat>(missing[2]).value, 7.0f);

  // An output of the wrong kind is noticed when it is written.
  std::vector<HllValue> wrong{I(0), I(0), F(0)};
  // Instance 0 exists, so the lookup succeeds and the call gets as far as writing its result,
  // where the plain Float is refused.
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetInstanceAngle", wrong)),
            "VM error: expected ref float HLL arg, got Float(0.0)");
  ASSERT_EQ(f.run("OrvickEngine", "SetInstanceAngle", {I(0), I(0), F(30)}), "Bool(true)");
  std::vector<HllValue> angle{I(0), I(0), RF(0)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetInstanceAngle", angle)), "Bool(true)");
  // The heading is negated when stored, so the getter has to negate it again for the script to see
  // 30 and not -30.
  EXPECT_EQ(std::get<cell::RefFloat>(angle[2]).value, 30.0f);
}

// Walks one plugin from its first settings through suspend and resume to its release, with setters
// and getters spread over several libraries to show that they act on the same plugin.
TEST(CrestorCallPattern, SettingsAndLifecycle) {
  CrestorFixture f;
  prepare(f);
  // The order matters: the release rows come last because the earlier ones need plugin 0, and the
  // second release answers false only because the first emptied the slot. GetNumofPlugin falls
  // from 1 to 0 across them. The mode -7 comes back unclamped, whereas the power-of-two setting is
  // a flag, so 5 reads back as true.
  const Row rows[] = {
      {"a render mode", "CrestorEngine", "SetBloomMode", {I(0), I(-7)}, "Bool(true)"},
      {"its own field only", "CrestorEngine", "GetGlareMode", {I(0)}, "Int(0)"},
      {"read back", "GulvaneEngine", "GetBloomMode", {I(0)}, "Int(-7)"},
      {"thread loading starts on", "OrvickEngine", "IsThreadLoadingMode", {I(0)}, "Bool(true)"},
      {"thread loading off", "GulvaneEngine", "SetThreadLoadingMode", {I(0), I(0)}, "Bool(true)"},
      {"thread loading read", "OrvickEngine", "IsThreadLoadingMode", {I(0)}, "Bool(false)"},
      {"power-of-two flag", "CrestorEngine", "SetUsePower2Texture", {I(0), I(5)}, "Bool(true)"},
      {"power-of-two read", "CrestorEngine", "GetUsePower2Texture", {I(0)}, "Bool(true)"},
      {"plugins in use", "GulvaneEngine", "GetNumofPlugin", {}, "Int(1)"},
      {"slot 0 in use", "GulvaneEngine", "IsExistPlugin", {I(0)}, "Bool(true)"},
      {"slot 1 empty", "GulvaneEngine", "IsExistPlugin", {I(1)}, "Bool(false)"},
      {"suspend", "GulvaneEngine", "Suspend", {I(0)}, "Bool(true)"},
      {"suspended", "GulvaneEngine", "IsSuspend", {I(0)}, "Bool(true)"},
      {"resume", "GulvaneEngine", "Resume", {I(0)}, "Bool(true)"},
      {"no longer suspended", "GulvaneEngine", "IsSuspend", {I(0)}, "Bool(false)"},
      {"unbind an unbound plugin", "CrestorEngine", "UnbindPlugin", {I(0)}, "Bool(false)"},
      {"bind to a missing sprite", "CrestorEngine", "BindPlugin", {I(0), I(9)}, "Bool(false)"},
      {"update", "BrimtoModelEngine", "Update", {}, "Bool(true)"},
      {"release", "CrestorEngine", "ReleasePlugin", {I(0)}, "Bool(true)"},
      {"release an empty slot", "CrestorEngine", "ReleasePlugin", {I(0)}, "Bool(false)"},
      {"release -1", "CrestorEngine", "ReleasePlugin", {I(-1)}, "Bool(false)"},
      {"none left", "OrvickEngine", "GetNumofPlugin", {}, "Int(0)"},
  };
  run_rows(f, rows);
}

}  // namespace call_pattern_test
}  // namespace crestor_test
