// The effect queries: object count, frame range and the per-object numbers
// of a particle effect, and the defaults for a ".3de" effect and bad numbers.
#include "crestor_fixture.h"
#include "scene3d/effect_state.h"

namespace crestor_test {
namespace effect_queries_test {

using Track = scene3d::crestor::TrackState;

// Instance 0 holds a particle effect of two objects whose states name them
// in reverse order; instance 1 holds a ".3de" effect playing frames 10.7 to
// 59.9; instance 2 holds nothing.
void load_effects(CrestorFixture& f) {
  // Call this after put_plugin has filled slot 0 with its instances, because entries 0 and 1 are
  // written through directly. Instance 2 is left alone and stands for an instance without an
  // effect.
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    auto effect = std::make_shared<scene3d::particle::Effect>();
    model3d::particle::ParticleObject a, b;
    a.type = 4;
    a.move_curve = 0.25f;
    a.dir_type = true;
    a.textures = {"t0", "t1", "t2"};
    a.name = "spark";
    a.begin_frame = 3;
    a.end_frame = 40;
    a.size = {1.5f, 2.5f};
    a.curve_length = {1, 2, 3};
    // Each component of the triples has its own value, so a query that took the wrong axis or
    // swapped begin and end would show. The z rotation must read 30 and -30, the y revolution
    // distance 5 and 8.
    a.rotation_begin = {10, 20, 30};
    a.rotation_end = {-10, -20, -30};
    a.revolution_distance_begin = {4, 5, 6};
    a.revolution_distance_end = {7, 8, 9};
    // With one element, index 0 is the last valid one. Index 1 must answer false and leave the
    // caller's output as it was.
    a.size2 = {0.5f};
    a.size_y_type = {4, 5};
    a.polygon_name = "poly";
    using model3d::particle::PosUnitKind;
    // Each unit has a different kind, so the type query has three answers to tell apart: 1 for
    // Target, 2 for Bone and 4 for RandomDirection. Asking for a unit or position that is absent
    // gives 0.
    model3d::particle::ParticlePos pos{};
    pos[0] = {.kind = PosUnitKind::Target, .slot = 1};
    pos[1] = {.kind = PosUnitKind::Bone, .slot = 0, .bone = "arm"};
    // The slot is set to 5 on purpose of the index query: it must still answer 0 for this kind,
    // which shows that the slot is not reported for a random direction.
    pos[2] = {.kind = PosUnitKind::RandomDirection, .slot = 5};
    // Position 0 alone is filled. The position count is still expected to be 2, so it does not
    // tell how many positions are in use.
    a.pos[0] = pos;
    b.name = "smoke";
    b.type = 7;
    b.offset_y = -1.5f;
    b.stop_frame = 12;
    // Index 1 reads the value 2 and index 2 is past the end, which reads as 0 and is not an error.
    b.damage = {1, 2};
    // The list takes copies of a and b, so their fields must be complete by now; a later change to
    // either would not reach the effect.
    effect->definition.objects = {a, b};
    scene3d::particle::ParticleEffectState ps;
    ps.effect = effect;
    ps.objects.resize(2);
    // Queries number objects by state entry and follow object_index into the definition. Entry 0
    // leads to b and must answer type 7, entry 1 leads to a and must answer type 4; indexing the
    // definition directly would give them the other way round.
    ps.objects[0].object_index = 1;
    ps.objects[1].object_index = 0;
    // The state takes its shared pointer along, so the effect lives on in the instance after this
    // lambda returns.
    p.instances[0]->particle_state = std::move(ps);
    // A default-made state is enough to mark a ".3de" effect here. The frame range comes from the
    // instance's motion, set below.
    p.instances[1]->effect_state.emplace();
    auto& m = p.instances[1]->motion;
    // The range query must answer true for this state as well: a stopped motion still has a range.
    // Instance 0's motion is not touched, which is why the same query answers false there.
    m.state = Track::kStop;
    // The fractions are chosen to tell cutting from rounding: the outputs must be 10 and 59, where
    // rounding would give 11 and 60.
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
  // Arguments run plugin, instance, object, then position. A number that leads nowhere answers
  // zero in the function's own type, Int(0) or Float(0.0), while too few arguments or a wrong kind
  // fail the call. The row with object -1 also names plugin 5 and instance -3. For the unit count,
  // position 7 is accepted because the position is checked for its kind and not its range.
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
  // A failed call comes back from run as its error text, so answers and errors are compared in the
  // same way.
  for (const Row& r : rows) EXPECT_EQ(f.run("GulvaneEngine", r.function, r.args), r.answer) << r.what;
}

TEST(CrestorEffectQueries, FrameRangeOfEitherKindOfEffect) {
  CrestorFixture f;
  f.put_plugin(0, 2, 3);
  load_effects(f);
  // The references start at -1, which is neither end of the range, so a call that answered true
  // without writing would be caught.
  std::vector<HllValue> args{I(0), I(1), RI(-1), RI(-1)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetEffectFrameRange", args)), "Bool(true)");
  // call_ref works on the caller's vector, so the written values are read back from the same
  // argument cells.
  EXPECT_EQ(std::get<cell::RefInt>(args[2]).value, 10);
  EXPECT_EQ(std::get<cell::RefInt>(args[3]).value, 59);
  // A particle effect without a current motion: false, and the outputs are
  // not looked at even when they are not references.
  std::vector<HllValue> plain{I(0), I(0), I(3), I(4)};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetEffectFrameRange", plain)), "Bool(false)");
  // std::get throws if the cell has changed its kind, so this checks both that it is still a plain
  // int and that its value is kept.
  EXPECT_EQ(std::get<cell::Int>(plain[2]).value, 3);
  // With a range to write, a plain int fails the call.
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetEffectFrameRange", args = {I(0), I(1), I(3), RI(0)})),
            "VM error: expected ref int HLL arg, got Int(3)");
}

TEST(CrestorEffectQueries, ObjectPairsListsTextsAndPositions) {
  CrestorFixture f;
  f.put_plugin(0, 1, 3);
  load_effects(f);
  // Entry 1 names the richer object "spark", entry 0 "smoke".
  struct Row {
    // Rows that leave out the last two values have no outputs, and the loop then checks the answer
    // alone.
    Row(const char* w, const char* fn, std::vector<HllValue> a, const char* ans, std::vector<std::string> out = {},
        std::size_t first = 0)
        : what(w), function(fn), args(std::move(a)), answer(ans), outputs(std::move(out)), first_out(first) {}
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
    std::vector<std::string> outputs;  // the by-reference arguments' values after the call, from `first_out`
    // This is 3 when the outputs follow plugin, instance and object directly, and 4 when an
    // element index stands before them.
    std::size_t first_out = 0;
  };
  // Turns a reference cell into text so that one list can hold expected floats, ints and strings.
  // Whole floats print without a fraction here, 30 and not 30.0 as in the answers. A cell of
  // another kind gives "?", which no row expects.
  const auto out_text = [](const HllValue& v) -> std::string {
    if (const auto* r = std::get_if<cell::RefFloat>(&v)) return fmt::format("{}", r->value);
    if (const auto* r = std::get_if<cell::RefInt>(&v)) return fmt::format("{}", r->value);
    if (const auto* r = std::get_if<cell::RefString>(&v)) return std::string(r->value.view());
    return "?";
  };
  // The outputs' starting values (-1, 0, 9 or "old") show whether a call wrote. Numeric outputs
  // stay untouched when the object or element is missing, while text outputs are overwritten with
  // empty text. In the GetEffectObjectSizeX row the plugin argument is a float, which would be an
  // error if it were read; index -1 must answer false before that.
  const Row rows[] = {
      {"the frame pair", "GetEffectObjectFrame", {I(0), I(0), I(1), RI(-1), RI(-1)}, "Void", {"3", "40"}, 3},
      {"no object: untouched", "GetEffectObjectFrame", {I(0), I(0), I(2), RI(-1), RI(-1)}, "Void", {"-1", "-1"}, 3},
      {"the size pair", "GetEffectObjectSize", {I(0), I(0), I(1), RF(0), RF(0)}, "Bool(true)", {"1.5", "2.5"}, 3},
      {"the curve triple",
       "GetEffectObjectCurveLength",
       {I(0), I(0), I(1), RF(0), RF(0), RF(0)},
       "Bool(true)",
       {"1", "2", "3"},
       3},
      {"z of both rotation triples",
       "GetEffectObjectZRotationAngle",
       {I(0), I(0), I(1), RF(0), RF(0)},
       "Void",
       {"30", "-30"},
       3},
      {"y of both revolution distances",
       "GetEffectObjectYRevolutionDistance",
       {I(0), I(0), I(1), RF(0), RF(0)},
       "Void",
       {"5", "8"},
       3},
      {"each routine names itself",
       "GetEffectObjectZRevolutionDistance",
       {I(0), I(0), I(1), RF(0)},
       "VM error: GetEffectObjectZRevolutionDistance: expected at least 5 args, got 4"},
      {"a float element", "GetEffectObjectSize2", {I(0), I(0), I(1), I(0), RF(9)}, "Bool(true)", {"0.5"}, 4},
      {"past the list", "GetEffectObjectSize2", {I(0), I(0), I(1), I(1), RF(9)}, "Bool(false)", {"9"}, 4},
      {"the index is read first", "GetEffectObjectSizeX", {F(0), I(0), I(1), I(-1), RF(9)}, "Bool(false)", {"9"}, 4},
      {"an int element", "GetEffectObjectSizeYType", {I(0), I(0), I(1), I(1), RI(9)}, "Bool(true)", {"5"}, 4},
      {"an int element needs an int reference",
       "GetEffectObjectSizeYType",
       {I(0), I(0), I(1), I(1), RF(9)},
       "VM error: expected ref int HLL arg, got RefFloat { pageno: -1, varno: 0, value: 9.0 }"},
      {"a damage value", "GetEffectObjectDamage", {I(0), I(0), I(0), I(1)}, "Int(2)"},
      {"past the damage list", "GetEffectObjectDamage", {I(0), I(0), I(0), I(2)}, "Int(0)"},
      {"the damage count", "GetEffectObjectDamage", {I(0), I(0), I(0)}, "VM error: expected at least 4 HLL arguments"},
      {"the object's name", "GetEffectObjectName", {I(0), I(0), I(0), RS("old")}, "Void", {"smoke"}, 3},
      {"a missing instance writes empty text", "GetEffectObjectName", {I(0), I(2), I(0), RS("old")}, "Void", {""}, 3},
      {"the polygon name", "GetEffectObjectPolygonName", {I(0), I(0), I(1), RS("old")}, "Void", {"poly"}, 3},
      {"none is empty text", "GetEffectObjectPolygonName", {I(0), I(0), I(0), RS("old")}, "Void", {""}, 3},
      {"a texture", "GetEffectObjectTexture", {I(0), I(0), I(1), I(2), RS("old")}, "Void", {"t2"}, 4},
      {"past the textures", "GetEffectObjectTexture", {I(0), I(0), I(1), I(3), RS("old")}, "Void", {""}, 4},
      {"a target unit", "GetEffectObjectPosUnitType", {I(0), I(0), I(1), I(0), I(0)}, "Int(1)"},
      {"its slot", "GetEffectObjectPosUnitIndex", {I(0), I(0), I(1), I(0), I(0)}, "Int(1)"},
      {"a bone unit", "GetEffectObjectPosUnitType", {I(0), I(0), I(1), I(0), I(1)}, "Int(2)"},
      {"a random direction", "GetEffectObjectPosUnitType", {I(0), I(0), I(1), I(0), I(2)}, "Int(4)"},
      {"has no index", "GetEffectObjectPosUnitIndex", {I(0), I(0), I(1), I(0), I(2)}, "Int(0)"},
      {"position 1 is absent", "GetEffectObjectPosUnitType", {I(0), I(0), I(1), I(1), I(0)}, "Int(0)"},
      {"position 2", "GetEffectObjectPosUnitType", {I(0), I(0), I(1), I(2), I(0)}, "Int(0)"},
      {"unit 3", "GetEffectObjectPosUnitType", {I(0), I(0), I(1), I(0), I(3)}, "Int(0)"},
      {"a .3de effect has no objects", "GetEffectObjectName", {I(0), I(1), I(0), RS("old")}, "Void", {""}, 3},
  };
  for (const Row& r : rows) {
    // The rows are const and the call writes into its arguments, so each call gets its own copy.
    std::vector<HllValue> args = r.args;
    EXPECT_EQ(show(f.call_ref("GulvaneEngine", r.function, args)), r.answer) << r.what;
    // Output k sits at first_out + k: for the size pair, arguments 3 and 4 are compared with "1.5"
    // and "2.5".
    for (std::size_t k = 0; k < r.outputs.size(); ++k)
      EXPECT_EQ(out_text(args[r.first_out + k]), r.outputs[k]) << r.what;
  }
}

}  // namespace effect_queries_test
}  // namespace crestor_test
