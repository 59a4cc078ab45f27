// Instance timing and light: frames per second, the speed factor of both
// plugins, and the light block copied between a plugin and a light holder.
#include "crestor_fixture.h"

namespace crestor_test {
namespace timing_test {

// Runs one ordered table of calls against two plugins in a single fixture and compares each answer
// as text. Rows build on what earlier rows left behind: a rate or flag is written and then read
// back, and instance 1 must become type 4 before its light block can be loaded.
TEST(CrestorTiming, RowsOfTimingAndLightCopies) {
  CrestorFixture f;
  f.put_plugin(0, 2, 2);
  f.put_plugin(1, 1, 1);
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  // The light rows show that the holder keeps its own copy: the plugin value 5 is loaded into
  // instance 1, the plugin moves on to 9, and storing the holder back makes the plugin answer 5
  // again.
  const Row rows[] = {
      {"a new instance's rate", "GetInstanceFPS", {I(0), I(0)}, "Float(30.0)"},
      {"a missing instance's rate", "GetInstanceFPS", {I(0), I(9)}, "Float(0.0)"},
      {"rate", "SetInstanceFPS", {I(0), I(0), F(60)}, "Bool(true)"},
      {"rate back", "GetInstanceFPS", {I(0), I(0)}, "Float(60.0)"},
      {"factor on by default", "IsInstanceUseMagSpeed", {I(0), I(1)}, "Bool(true)"},
      {"factor off", "SetInstanceUseMagSpeed", {I(0), I(1), I(0)}, "Bool(true)"},
      {"factor read", "IsInstanceUseMagSpeed", {I(0), I(1)}, "Bool(false)"},
      {"speed without an argument", "SetMagSpeed", {}, "VM error: missing HLL argument 0"},
      {"speed", "SetMagSpeed", {I(3)}, "Void"},
      {"a model has no light block", "SetInstanceType", {I(0), I(0), I(1)}, "Bool(true)"},
      {"so nothing to load", "LoadInstanceLightParam", {I(0), I(0)}, "Bool(false)"},
      {"a light holder", "SetInstanceType", {I(0), I(1), I(4)}, "Bool(true)"},
      {"plugin value", "SetLightParam", {I(0), I(23), F(5)}, "Bool(true)"},
      {"loaded into the holder", "LoadInstanceLightParam", {I(0), I(1)}, "Bool(true)"},
      {"plugin value changed", "SetLightParam", {I(0), I(23), F(9)}, "Bool(true)"},
      {"holder stored back", "StoreInstanceLightParam", {I(0), I(1)}, "Bool(true)"},
      {"the older value is back", "GetLightParam", {I(0), I(23)}, "Float(5.0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;
  // SetMagSpeed was called without a plugin number, so its 3 has to be found in both plugins.
  EXPECT_EQ(f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { return p.mag_speed; }), 3);
  EXPECT_EQ(f.on_plugin(1, [](scene3d::crestor::CrPlugin& p) { return p.mag_speed; }), 3);
}

}  // namespace timing_test
}  // namespace crestor_test
