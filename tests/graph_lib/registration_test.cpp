// The family's records: their order, each library's names (those with a
// body, the stubs and the names without one), and the registry's graph slot.
#include <algorithm>
#include <set>
#include <string>

#include "graph_fixture.h"
#include "hll/registry.h"
#include "signatures.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace registration_test {

std::set<std::string> bodies_of(const HllLibrary& lib) {
  std::set<std::string> out;
  for (const auto& [name, fn] : lib.functions)
    if (fn) out.insert(name);
  return out;
}
std::set<std::string> names_without_body(const HllLibrary& lib) {
  std::set<std::string> out;
  for (const auto& [name, fn] : lib.functions)
    if (!fn) out.insert(name);
  return out;
}

TEST(GraphRegistration, RecordsInOrderReachTheRegistryThroughItsGraphSlot) {
  GraphFixture f;
  const std::vector<std::string> order = {
      "VadeDorid",  "Gpx2Plus",           "DrawEffect",         "DrawNumeral", "DrawPluginManager", "DrawRain",
      "DrawRipple", "DrawSimpleText",     "DrawSnow",           "FillAngle",   "PixelRestore",      "StretchHelper",
      "NewFont",    "HadruneBrannokFont", "TextSurfaceManager", "MenuMsg"};
  std::vector<std::string> names;
  for (const HllLibrary& l : f.libs) names.push_back(l.name);
  EXPECT_EQ(names, order);
  // Only the text-sprite font library has a hook: its start resets its library-wide settings.
  for (const HllLibrary& l : f.libs) {
    EXPECT_FALSE(l.pre_link || l.module_fini) << l.name;
    EXPECT_EQ(bool(l.module_init), l.name == "HadruneBrannokFont") << l.name;
  }
  auto reg = hll::registry::new_registry(f.state, nullptr, nullptr, nullptr, nullptr,
                                         libs::graph_lib::register_graph_libraries);
  for (auto name : libs::graph_lib::kGraphLibraryOrder) EXPECT_NE(reg.get(name), nullptr) << name;
  // Without the builder the slot stays empty.
  auto bare = hll::registry::new_registry(f.state);
  EXPECT_EQ(bare.get("VadeDorid"), nullptr);
}

TEST(GraphRegistration, EachLibraryHasExactlyItsNames) {
  GraphFixture f;
  for (std::string_view library : {"VadeDorid", "Gpx2Plus"}) {
    std::set<std::string> want;
    for (const Signature& s : signatures())
      if (s.library == library) want.insert(std::string(s.name));
    std::set<std::string> got = bodies_of(f.lib(library));
    // The warning stubs have bodies of their own.
    if (library == "VadeDorid") {
      EXPECT_EQ(got.erase("GetFontName"), 1u);
      EXPECT_EQ(want.size(), 87u);
      EXPECT_EQ(f.lib(library).functions.size(), 94u);
      EXPECT_EQ(names_without_body(f.lib(library)),
                (std::set<std::string>{"CopyReverseUDWithAMap", "DrawDeformedSprite", "BlendDeformedSprite",
                                       "BlendAMapDeformedSprite", "BlendAMapAlphaDeformedSprite",
                                       "BlendAMapDeformedSpriteBilinear"}));
    } else {
      EXPECT_EQ(got.erase("BlendAMapColorAlpha"), 1u);
      EXPECT_EQ(want.size(), 48u);
      EXPECT_EQ(f.lib(library).functions.size(), 49u);
      EXPECT_TRUE(names_without_body(f.lib(library)).empty());
    }
    EXPECT_EQ(got, want) << library;
  }
}

TEST(GraphRegistration, StubsWarnOnEveryCallAndNamesWithoutBodyFail) {
  GraphFixture f;
  testing_support::LogCapture log;
  EXPECT_EQ(show(f.vade("GetFontName", {I(1), S("x")})), debug(HllRet{ret::String{core::VexlonString::empty()}}));
  EXPECT_EQ(show(f.vade("GetFontName")), debug(HllRet{ret::String{core::VexlonString::empty()}}));
  EXPECT_EQ(show(f.gpx("BlendAMapColorAlpha", {S("anything")})), "Void");
  EXPECT_EQ(log.leveled_lines(), (std::vector<std::string>{
                                     "1 WARNING: Unimplemented HLL function: VadeDorid.GetFontName",
                                     "1 WARNING: Unimplemented HLL function: VadeDorid.GetFontName",
                                     "1 WARNING: Unimplemented HLL function: Gpx2Plus.BlendAMapColorAlpha",
                                 }));
}

// Script fragments run through the registry: the libraries link by name, the
// frame's results reach the script, and a name without a body links but
// fails when called.
TEST(GraphRegistration, ScriptsLinkAndCallThroughTheRegistry) {
  GraphFixture f(16, 8);
  HllRegistry registry;
  for (HllLibrary& l : libs::graph_lib::register_graph_libraries(f.state)) registry.insert(std::move(l));
  constexpr std::string_view script = R"(.version 11
.library Gpx2Plus
.hll Init Void n:Int name:String
.hll Create Int w:Int h:Int unused:Int
.hll Fill Void dest:Int x:Int y:Int w:Int h:Int r:Int g:Int b:Int
.hll Copy Void dest:Int dx:Int dy:Int src:Int sx:Int sy:Int w:Int h:Int
.hll GetPixsel Int surface:Int x:Int y:Int
.library VadeDorid
.hll DrawDeformedSprite Void dest:Int src:Int

.function main Int
PUSH 0
S_PUSH ""
CALLHLL 0 0 -1
PUSH 4
PUSH 4
PUSH 0
CALLHLL 0 1 -1
POP
PUSH 1
PUSH 0
PUSH 0
PUSH 4
PUSH 4
PUSH 18
PUSH 52
PUSH 86
CALLHLL 0 2 -1
PUSH 0
PUSH 5
PUSH 3
PUSH 1
PUSH 1
PUSH 1
PUSH 2
PUSH 2
CALLHLL 0 3 -1
PUSH 0
PUSH 6
PUSH 4
CALLHLL 0 4 -1
RETURN
.end

.function broken Int
PUSH 0
PUSH 0
CALLHLL 1 0 -1
PUSH 0
RETURN
.end
)";
  RecordingHost host;
  auto run = testing_support::run_text(script, "main", host, std::move(registry));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  ASSERT_GT(run.vm->stack.size(), 0u);
  EXPECT_EQ(run.vm->stack.back(), 18 << 16 | 52 << 8 | 86);

  HllRegistry again;
  for (HllLibrary& l : libs::graph_lib::register_graph_libraries(f.state)) again.insert(std::move(l));
  auto failed = testing_support::run_text(script, "broken", host, std::move(again));
  ASSERT_FALSE(failed.result);
  EXPECT_NE(failed.result.error().message_text().find("unimplemented HLL function: VadeDorid.DrawDeformedSprite"),
            std::string::npos)
      << failed.result.error().message_text();
}

}  // namespace registration_test
}  // namespace graph_lib_test
