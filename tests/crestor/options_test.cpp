// The engine-wide options kept in the plugin table, the two draw options of
// a plugin with their defaults by variant, and a new instance's targets.
#include "crestor_fixture.h"

namespace crestor_test {
namespace options_test {

// The library is part of the row because some options are written through one library and read
// through another.
struct Row {
  const char* what;
  const char* library;
  const char* function;
  std::vector<HllValue> args;
  const char* answer;
};

// No plugin is put in by hand here. The first table sets options while none exists and then
// creates two, which the second table uses.
TEST(CrestorOptions, TableOptionsDrawOptionsAndTargets) {
  CrestorFixture f;
  // Anti-aliasing set through one library reads back through another, so the value belongs to the
  // shared table. An extra argument, such as the 99, is ignored. The two CreatePlugin rows come
  // last and hand out numbers 0 and 1 in that order.
  const Row before[] = {
      {"anti-aliasing before any plugin", "CrestorEngine", "SetOptionAntiAliasing", {I(4)}, "Bool(true)"},
      {"read back through another library", "OrvickEngine", "GetOptionAntiAliasing", {}, "Int(4)"},
      {"vertical sync starts at 0", "GulvaneEngine", "GetOptionWaitVSync", {}, "Int(0)"},
      {"stored as given", "GulvaneEngine", "SetOptionWaitVSync", {I(-3)}, "Bool(true)"},
      {"read back", "CrestorEngine", "GetOptionWaitVSync", {I(99)}, "Int(-3)"},
      {"the value is an int",
       "CrestorEngine",
       "SetOptionWaitVSync",
       {F(1)},
       "VM error: expected int HLL arg, got Float(1.0)"},
      {"the count", "CrestorEngine", "SetOptionAntiAliasing", {}, "VM error: missing HLL argument 0"},
      {"a variant-1 plugin", "GulvaneEngine", "CreatePlugin", {}, "Int(0)"},
      {"a variant-0 plugin", "CrestorEngine", "CreatePlugin", {}, "Int(1)"},
  };
  // Option 0 is the outline and option 1 the lighting; 2 and -1 are refused by the setter, and 2
  // reads as 0. The target rows need the CreateInstance row just before them, as plugin 0 has no
  // instance until then.
  const Row rows[] = {
      {"the outline option is on in variant 1", "GulvaneEngine", "GetDrawOption", {I(0), I(0)}, "Int(1)"},
      {"and off in variant 0", "GulvaneEngine", "GetDrawOption", {I(1), I(0)}, "Int(0)"},
      {"the lighting option is on in both", "OrvickEngine", "GetDrawOption", {I(1), I(1)}, "Int(1)"},
      {"option 2", "GulvaneEngine", "SetDrawOption", {I(0), I(2), I(5)}, "Bool(false)"},
      {"option -1", "GulvaneEngine", "SetDrawOption", {I(0), I(-1), I(5)}, "Bool(false)"},
      {"option 2 reads 0", "GulvaneEngine", "GetDrawOption", {I(0), I(2)}, "Int(0)"},
      {"the lighting off", "GulvaneEngine", "SetDrawOption", {I(0), I(1), I(0)}, "Bool(true)"},
      {"read back", "GulvaneEngine", "GetDrawOption", {I(0), I(1)}, "Int(0)"},
      {"any value is kept", "GulvaneEngine", "SetDrawOption", {I(1), I(0), I(-7)}, "Bool(true)"},
      {"as given", "GulvaneEngine", "GetDrawOption", {I(1), I(0)}, "Int(-7)"},
      {"no plugin 2", "GulvaneEngine", "SetDrawOption", {I(2), I(0), I(1)}, "Bool(false)"},
      {"the setter's count",
       "GulvaneEngine",
       "SetDrawOption",
       {I(0), I(1)},
       "VM error: expected at least 3 HLL arguments"},
      {"a new instance", "GulvaneEngine", "CreateInstance", {I(0)}, "Int(0)"},
      {"targets nothing in slot 0", "GulvaneEngine", "GetInstanceTarget", {I(0), I(0), I(0)}, "Int(-1)"},
      {"nor in slot 1", "GulvaneEngine", "GetInstanceTarget", {I(0), I(0), I(1)}, "Int(-1)"},
  };
  // The tables differ in length, so spans give them one type to loop over. The order is fixed: the
  // first creates the plugins that the second addresses.
  for (const auto& table : {std::span<const Row>(before), std::span<const Row>(rows)})
    for (const Row& r : table) EXPECT_EQ(f.run(r.library, r.function, r.args), r.answer) << r.what;
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { EXPECT_EQ(p.lighting, 0); });
  // The field is unsigned, so -7 is held as 4294967289 and turns back into -7 when read as a
  // script int.
  f.on_plugin(1, [](scene3d::crestor::CrPlugin& p) { EXPECT_EQ(p.draw_option, static_cast<uint32_t>(-7)); });
}

}  // namespace options_test
}  // namespace crestor_test
