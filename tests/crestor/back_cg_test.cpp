// Back CGs: each of the sixteen slots keeps its own display settings,
// stored unclamped; slot numbers outside 0..15 are no slot; a slot's image
// by name from the data archive or by CG number, one source clearing the
// other.
#include "scene_fixture.h"

namespace crestor_test {
namespace back_cg_test {

// Calls the back CG functions by name, as a script would, and checks both the answer text and the
// plugin's slots underneath. The first test writes the slots through one library, inspects them
// under the plugin's lock and reads some back through another library, which works because the
// libraries are built on one shared state. The second follows slot 3 while its image source
// changes between name and number. Table rows run in order on one fixture, so a row can rely on
// what earlier rows stored.
TEST(CrestorBackCg, EverySlotKeepsItsOwnSettings) {
  CrestorFixture f;
  f.put_plugin(0, 0, 0);
  for (int32_t slot = 0; slot < 16; ++slot) {
    // Gives each slot its own value, from -2.5 in slot 0 to 12.5 in slot 15. Halves are exact in a
    // float, so plain equality is enough later, and the negative values would expose a clamp at
    // zero.
    const float v = static_cast<float>(slot) - 2.5f;
    ASSERT_EQ(f.run("CrestorEngine", "SetBackCGMag", {I(0), I(slot), F(v)}), "Bool(true)") << slot;
    ASSERT_EQ(f.run("CrestorEngine", "SetBackCGDestPos", {I(0), I(slot), F(v), F(-v)}), "Bool(true)") << slot;
    ASSERT_EQ(f.run("CrestorEngine", "SetBackCGShow", {I(0), I(slot), I(slot % 2)}), "Bool(true)") << slot;
  }
  // Reading starts only after the last slot is written, so a write that spilled into another slot
  // would show up here.
  for (int32_t slot = 0; slot < 16; ++slot) {
    const float v = static_cast<float>(slot) - 2.5f;
    f.on_plugin(0, [&](scene3d::crestor::CrPlugin& p) {
      const auto& cg = p.back_cgs[static_cast<std::size_t>(slot)];
      EXPECT_EQ(cg.mag, v) << slot;
      EXPECT_EQ(cg.dest_y, -v) << slot;
      EXPECT_EQ(cg.show, slot % 2 == 1) << slot;
    });
  }
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  // Slot 15 still holds the loop's values: 15 - 2.5 = 12.5, and 15 % 2 = 1 makes it shown. Slot
  // 3's blend rate has not been set yet, so 1.0 is its starting value, and that row must stay
  // ahead of the one that sets 2. The show row uses a LongInt as its bad value because an Int is
  // the right kind there.
  const Row rows[] = {
      {"read back", "GetBackCGDestPosX", {I(0), I(15)}, "Float(12.5)"},
      {"shown", "GetBackCGShow", {I(0), I(15)}, "Bool(true)"},
      {"a new slot's rate", "GetBackCGBlendRate", {I(0), I(3)}, "Float(1.0)"},
      {"a rate above one", "SetBackCGBlendRate", {I(0), I(3), F(2)}, "Bool(true)"},
      {"no number yet", "GetBackCGNum", {I(0), I(3)}, "Int(0)"},
      {"slot 16", "SetBackCGMag", {I(0), I(16), F(2)}, "Bool(false)"},
      {"slot -1", "GetBackCGMag", {I(0), I(-1)}, "Float(0.0)"},
      {"no plugin", "GetBackCGShow", {I(1), I(1)}, "Bool(false)"},
      {"a count of four", "SetBackCGDestPos", {I(0), I(1), F(1)}, "VM error: expected at least 4 HLL arguments"},
      // Plugin and slot are read before the value: a bad slot is reported
      // before a bad value behind it.
      {"rate after the slot",
       "SetBackCGBlendRate",
       {I(0), F(1), I(2)},
       "VM error: expected int HLL arg, got Float(1.0)"},
      {"mag after the slot", "SetBackCGMag", {I(0), F(1), I(2)}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"position after the slot",
       "SetBackCGDestPos",
       {I(0), F(1), I(2), I(3)},
       "VM error: expected int HLL arg, got Float(1.0)"},
      {"show after the slot",
       "SetBackCGShow",
       {I(0), F(1), cell::LongInt{1}},
       "VM error: expected int HLL arg, got Float(1.0)"},
      {"name after the slot", "SetBackCGName", {I(0), F(1), I(2)}, "VM error: expected int HLL arg, got Float(1.0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("GulvaneEngine", r.function, r.args), r.answer) << r.what;
}

TEST(CrestorBackCg, ImagesByNameAndByNumber) {
  SceneFixture s;
  CrestorFixture& f = s.f;
  // Puts a one-pixel image straight into the table under CG number 7, which the rows use as the
  // number that exists.
  s.f.state->with([](hll::HllState& hs) {
    cg::CgMetrics m;
    m.width = m.height = 1;
    m.has_pixel = true;
    hs.parts.cg_image_table[7] =
        std::make_shared<const cg::CgImage>(cg::CgImage::from(m, {1, 2, 3, 4}, cg::CgType::Qnt));
  });
  // Every slot of a new plugin has an empty name.
  for (int32_t slot = 0; slot < 16; ++slot) {
    // The output starts as "old", so an empty string afterwards proves that the call wrote it.
    std::vector<HllValue> args{I(0), I(slot), RS("old")};
    EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetBackCGName", args)), "Bool(true)") << slot;
    EXPECT_EQ(std::get<cell::RefString>(args[2]).value.view(), "") << slot;
  }
  const auto name_of = [&](int32_t slot) {
    std::vector<HllValue> args{I(0), I(slot), RS("old")};
    EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetBackCGName", args)), "Bool(true)");
    // Returns a copy, since args ends with the lambda and a view into it would dangle.
    return std::string(std::get<cell::RefString>(args[2]).value.view());
  };
  const auto has_picture = [&](int32_t slot) {
    return f.on_plugin(0, [&](scene3d::crestor::CrPlugin& p) {
      return p.back_cgs[static_cast<std::size_t>(slot)].texture.has_value();
    });
  };
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
    const char* name;  // slot 3's name afterwards
    int32_t number;    // and its number
    bool picture;
  };
  // A failed load still replaces the source: the missing name drops number 7 and its picture, and
  // number 99 then drops that name.
  const Row rows[] = {
      {"a picture by name", "SetBackCGName", {I(0), I(3), S("back\\sky")}, "Bool(true)", "back\\sky", 0, true},
      {"a number replaces the name", "SetBackCGNum", {I(0), I(3), I(7)}, "Bool(true)", "", 7, true},
      {"a missing name keeps the name only",
       "SetBackCGName",
       {I(0), I(3), S("back\\none")},
       "Bool(false)",
       "back\\none",
       0,
       false},
      {"a missing number keeps the number only", "SetBackCGNum", {I(0), I(3), I(99)}, "Bool(false)", "", 99, false},
      {"number 0 empties the slot", "SetBackCGNum", {I(0), I(3), I(0)}, "Bool(true)", "", 0, false},
      {"slot 16 by name", "SetBackCGName", {I(0), I(16), S("back\\sky")}, "Bool(false)", "", 0, false},
      {"slot -1 by number", "SetBackCGNum", {I(0), I(-1), I(7)}, "Bool(false)", "", 0, false},
      {"no plugin", "SetBackCGName", {I(1), I(3), S("back\\sky")}, "Bool(false)", "", 0, false},
      {"the name is a string",
       "SetBackCGName",
       {I(0), I(3), I(1)},
       "VM error: expected string HLL arg, got Int(1)",
       "",
       0,
       false},
  };
  // Slot 3 is checked even after calls aimed at slot 16, slot -1 or plugin 1, so a refused call
  // that touched it would be caught.
  for (const Row& r : rows) {
    EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;
    EXPECT_EQ(name_of(3), r.name) << r.what;
    EXPECT_EQ(f.run("OrvickEngine", "GetBackCGNum", {I(0), I(3)}), fmt::format("Int({})", r.number)) << r.what;
    EXPECT_EQ(has_picture(3), r.picture) << r.what;
  }
  std::vector<HllValue> plain{I(0), I(3), S("x")};
  EXPECT_EQ(show(f.call_ref("OrvickEngine", "GetBackCGName", plain)),
            "VM error: expected ref string HLL arg, got String { slot: -1, value: \"x\" }");
  EXPECT_EQ(f.run("OrvickEngine", "GetBackCGName", {I(0), I(3)}),
            "VM error: GetBackCGName: expected at least 3 args, got 2");
  // The Int would be refused as an output, yet the answer is plain false: the slot number is
  // rejected before the output is looked at.
  EXPECT_EQ(f.run("OrvickEngine", "GetBackCGName", {I(0), I(16), I(0)}), "Bool(false)");
}

}  // namespace back_cg_test
}  // namespace crestor_test
