// The effect queries: object count, frame range and the per-object numbers
// of a particle effect, and the defaults for a ".3de" effect and bad numbers.
#include "crestor_fixture.h"
#include "scene3d/effect_state.h"

namespace crestor_test {
namespace effect_queries_test {

using Track = scene3d::crestor::TrackState;
inline cell::RefInt RI(int32_t v) { return cell::RefInt{-1, 0, v}; }

// Instance 0 holds a particle effect of two objects whose states name them
// in reverse order; instance 1 holds a ".3de" effect playing frames 10.7 to
// 59.9; instance 2 holds nothing.
void load_effects(CrestorFixture& f) {
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    auto effect = std::make_shared<scene3d::particle::Effect>();
    model3d::particle::ParticleObject a, b;
    a.type = 4;
    a.move_curve = 0.25f;
    a.dir_type = true;
    a.textures = {"t0", "t1", "t2"};
    b.type = 7;
    b.offset_y = -1.5f;
    b.stop_frame = 12;
    b.damage = {1, 2};
    effect->definition.objects = {a, b};
    scene3d::particle::ParticleEffectState ps;
    ps.effect = effect;
    ps.objects.resize(2);
    ps.objects[0].object_index = 1;
    ps.objects[1].object_index = 0;
    p.instances[0]->particle_state = std::move(ps);
    p.instances[1]->effect_state.emplace();
    auto& m = p.instances[1]->motion;
    m.state = Track::kStop;
    m.begin_frame = 10.7f;
    m.end_frame = 59.9f;
  });
}

TEST(CrestorEffectQueries, ObjectNumbersCountsAndDefaults) {
  CrestorFixture f;
  f.put_plugin(0, 1, 3);
  load_effects(f);
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  const Row rows[] = {
      {"two objects", "GetEffectNumofObject", {I(0), I(0)}, "Int(2)"},
      {"entry 0 names the second object", "GetEffectObjectType", {I(0), I(0), I(0)}, "Int(7)"},
      {"entry 1 names the first", "GetEffectObjectType", {I(0), I(0), I(1)}, "Int(4)"},
      {"a float field", "GetEffectObjectMoveCurve", {I(0), I(0), I(1)}, "Float(0.25)"},
      {"a negative float", "GetEffectObjectOffsetY", {I(0), I(0), I(0)}, "Float(-1.5)"},
      {"an int frame", "GetEffectObjectStopFrame", {I(0), I(0), I(0)}, "Int(12)"},
      {"a flag reads as 0 or 1", "GetEffectObjectDirType", {I(0), I(0), I(1)}, "Int(1)"},
      {"a list length", "GetEffectNumofObjectTexture", {I(0), I(0), I(1)}, "Int(3)"},
      {"another", "GetEffectNumofObjectDamage", {I(0), I(0), I(0)}, "Int(2)"},
      {"an empty list", "GetEffectNumofObjectSizeX", {I(0), I(0), I(0)}, "Int(0)"},
      {"the default end slope", "GetEffectObjectChildEndSlope", {I(0), I(0), I(0)}, "Float(1.0)"},
      {"two position specs", "GetEffectNumofObjectPos", {I(0), I(0), I(1)}, "Int(2)"},
      {"three units, any position", "GetEffectNumofObjectPosUnit", {I(0), I(0), I(1), I(7)}, "Int(3)"},
      {"the position must be an int",
       "GetEffectNumofObjectPosUnit",
       {I(0), I(0), I(1), F(0)},
       "VM error: expected int HLL arg, got Float(0.0)"},
      {"no third object", "GetEffectObjectType", {I(0), I(0), I(2)}, "Int(0)"},
      {"object -1 answers at once", "GetEffectObjectMoveCurve", {I(5), I(-3), I(-1)}, "Float(0.0)"},
      {"no plugin", "GetEffectObjectChildLength", {I(1), I(0), I(0)}, "Float(0.0)"},
      {"a .3de effect has no objects to read", "GetEffectNumofObject", {I(0), I(1)}, "Int(0)"},
      {"nor their numbers", "GetEffectObjectType", {I(0), I(1), I(0)}, "Int(0)"},
      {"an instance without an effect", "GetEffectNumofObjectPosUnit", {I(0), I(2), I(0), I(0)}, "Int(0)"},
      {"an object needs three", "GetEffectObjectType", {I(0), I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"the count needs two", "GetEffectNumofObject", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"the range has the named message",
       "GetEffectFrameRange",
       {I(0), I(1), RI(0)},
       "VM error: GetEffectFrameRange: expected at least 4 args, got 3"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("GulvaneEngine", r.function, r.args), r.answer) << r.what;
}

TEST(CrestorEffectQueries, FrameRangeOfEitherKindOfEffect) {
  CrestorFixture f;
  f.put_plugin(0, 2, 3);
  load_effects(f);
  std::vector<HllValue> args{I(0), I(1), RI(-1), RI(-1)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetEffectFrameRange", args)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(args[2]).value, 10);
  EXPECT_EQ(std::get<cell::RefInt>(args[3]).value, 59);
  // A particle effect without a current motion: false, and the outputs are
  // not looked at even when they are not references.
  std::vector<HllValue> plain{I(0), I(0), I(3), I(4)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetEffectFrameRange", plain)), "Bool(false)");
  EXPECT_EQ(std::get<cell::Int>(plain[2]).value, 3);
  // With a range to write, a plain int fails the call.
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetEffectFrameRange", args = {I(0), I(1), I(3), RI(0)})),
            "VM error: expected ref int HLL arg, got Int(3)");
}

}  // namespace effect_queries_test
}  // namespace crestor_test
