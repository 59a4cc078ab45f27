// Fog, light scattering and the colour filter: the fog type per variant,
// values stored as given, the scattering direction kept normalised, and the
// triple getters that answer nothing and leave their outputs alone without
// a plugin.
#include "crestor_fixture.h"

namespace crestor_test {
namespace fog_test {

// The rows run in order against the same two plugins, so a refused row's expected answer is
// whatever the row before it left behind: after type 2 is stored in slot 0, both 3 and -1 still
// read back as 2.
TEST(CrestorFog, FogTypePerVariant) {
  // Slot 0 holds a Crestor plugin (variant 0), slot 1 an Orvick plugin (variant 2).
  struct Row {
    const char* what;
    int32_t plugin;
    int32_t type;
    const char* set;
    const char* get;
    // The number held in the plugin, which differs from the script's for variant 2: setting 1
    // there stores 2, and the getter turns it back into 1.
    uint32_t stored;
  };
  const Row rows[] = {
      {"variant 0 stores linear fog", 0, 1, "Bool(true)", "Int(1)", 1},
      {"variant 0 stores scattering", 0, 2, "Bool(true)", "Int(2)", 2},
      {"variant 0 refuses 3", 0, 3, "Bool(false)", "Int(2)", 2},
      {"variant 0 refuses -1", 0, -1, "Bool(false)", "Int(2)", 2},
      {"variant 0 stores off", 0, 0, "Bool(true)", "Int(0)", 0},
      {"variant 2 numbers scattering 1", 1, 1, "Bool(true)", "Int(1)", 2},
      {"variant 2 refuses 2", 1, 2, "Bool(false)", "Int(1)", 2},
      {"variant 2 stores off", 1, 0, "Bool(true)", "Int(0)", 0},
  };
  CrestorFixture f;
  f.put_plugin(0, 0, 1);
  f.put_plugin(1, 2, 1);
  for (const Row& r : rows) {
    // Setter and getter come from different libraries on purpose: the numbering follows the
    // variant of the plugin in the slot, not the library called.
    EXPECT_EQ(f.run("CrestorEngine", "SetFogType", {I(r.plugin), I(r.type)}), r.set) << r.what;
    EXPECT_EQ(f.run("OrvickEngine", "GetFogType", {I(r.plugin)}), r.get) << r.what;
    f.on_plugin(r.plugin, [&](scene3d::crestor::CrPlugin& p) { EXPECT_EQ(p.fog_type, r.stored) << r.what; });
  }
  // Type 0 is accepted for both variants, so only the slot number can cause this refusal.
  EXPECT_EQ(f.run("CrestorEngine", "SetFogType", {I(2), I(0)}), "Bool(false)");
  // A bad slot reads as 0, the same answer as fog switched off.
  EXPECT_EQ(f.run("CrestorEngine", "GetFogType", {I(-1)}), "Int(0)");
}

TEST(CrestorFog, ValuesAndTriples) {
  CrestorFixture f;
  f.put_plugin(0, 1, 1);
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  // Order matters here: each read-back row needs the setter above it, and the colour and direction
  // set last are read after the loop.
  const Row rows[] = {
      {"a new plugin's far distance", "GetFogFar", {I(0)}, "Float(10.0)"},
      {"stored unclamped", "SetLSDistance", {I(0), F(-4)}, "Bool(true)"},
      {"read back", "GetLSDistance", {I(0)}, "Float(-4.0)"},
      {"filter", "SetPostEffectFilterCb", {I(0), F(0.5f)}, "Bool(true)"},
      {"filter back", "GetPostEffectFilterCb", {I(0)}, "Float(0.5)"},
      {"no plugin", "GetLSG", {I(1)}, "Float(0.0)"},
      {"a scalar setter's count", "SetFogNear", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"a triple setter's count", "SetFogColor", {I(0), F(1)}, "VM error: expected at least 4 HLL arguments"},
      {"a triple getter's count", "GetLSSunColor", {I(0)}, "VM error: GetLSSunColor: expected at least 4 args, got 1"},
      {"colour", "SetFogColor", {I(0), F(2), F(0.25f), F(-1)}, "Bool(true)"},
      {"direction", "SetLSLightDir", {I(0), F(0), F(3), F(4)}, "Bool(true)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("GulvaneEngine", r.function, r.args), r.answer) << r.what;

  // The outputs start at 9, a value never stored, so a getter that wrote nothing would fail the
  // checks. Index 0 is the slot and the components follow from 1.
  std::vector<HllValue> colour{I(0), RF(9), RF(9), RF(9)};
  EXPECT_EQ(show(f.call_ref("GulvaneEngine", "GetFogColor", colour)), "Void");
  EXPECT_EQ(std::get<cell::RefFloat>(colour[1]).value, 2.0f);
  EXPECT_EQ(std::get<cell::RefFloat>(colour[3]).value, -1.0f);

  std::vector<HllValue> dir{I(0), RF(9), RF(9), RF(9)};
  EXPECT_EQ(show(f.call_ref("GulvaneEngine", "GetLSLightDir", dir)), "Void");
  // The direction (0, 3, 4) has length 5, so it comes back as (0, 0.6, 0.8).
  EXPECT_FLOAT_EQ(std::get<cell::RefFloat>(dir[2]).value, 0.6f);
  EXPECT_FLOAT_EQ(std::get<cell::RefFloat>(dir[3]).value, 0.8f);
  // The plugin holds z with the opposite sign to the one scripts see: 0.8 is read back, -0.8 is
  // stored.
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { EXPECT_FLOAT_EQ(p.ls_light_dir[2], -0.8f); });

  // Without a plugin the outputs are not even looked at.
  std::vector<HllValue> none{I(1), F(0), F(0), F(0)};
  // The arguments are plain floats, not references, yet the call ends without an error.
  EXPECT_EQ(show(f.call_ref("GulvaneEngine", "GetLSLightColor", none)), "Void");
}

}  // namespace fog_test
}  // namespace crestor_test
