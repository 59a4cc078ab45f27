// The family's records: their order, each library's names (those with a
// body, the stubs and the names without one), and the registry's graph slot.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

#include "graph_fixture.h"
#include "hll/registry.h"
#include "signatures.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace registration_test {

// Gathers the names whose function object is set, tested by its conversion to bool. Returning a
// std::set makes a comparison with an expected list independent of the order in which the library
// holds its functions.
std::set<std::string> bodies_of(const HllLibrary& lib) {
  std::set<std::string> out;
  for (const auto& [name, fn] : lib.functions)
    if (fn) out.insert(name);
  return out;
}
// The complement of bodies_of: names that are registered but hold an empty function. Giving one of
// them a body moves it into the other set, so both comparisons in EachLibraryHasExactlyItsNames
// notice the change.
std::set<std::string> names_without_body(const HllLibrary& lib) {
  std::set<std::string> out;
  for (const auto& [name, fn] : lib.functions)
    if (!fn) out.insert(name);
  return out;
}

TEST(GraphRegistration, RecordsInOrderReachTheRegistryThroughItsGraphSlot) {
  GraphFixture f;
  // Compared as a vector, so a library that is added, dropped, repeated or moved fails here. A set
  // would hide a change of order.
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
    // Comparing the hook's presence with the name test checks both directions at once:
    // HadruneBrannokFont must have module_init and the other libraries must not.
    EXPECT_EQ(bool(l.module_init), l.name == "HadruneBrannokFont") << l.name;
  }
  // Only the last argument carries a builder, and it is the function itself rather than a finished
  // list. The bare registry below is the control: it shows that the lookups succeed because of
  // this argument.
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
    // The expected names come from the signature table, picked by library. Collecting them in a
    // set means the counts below are of distinct names.
    for (const Signature& s : signatures())
      if (s.library == library) want.insert(std::string(s.name));
    std::set<std::string> got = bodies_of(f.lib(library));
    // The warning stubs have bodies of their own.
    if (library == "VadeDorid") {
      // The erase does two jobs. Its result of 1 proves that the stub has a body, and taking the
      // name out leaves got equal to the signature table, which does not list it. The totals then
      // add up: 87 names with a signature, 1 stub and 6 names without a body make 94.
      EXPECT_EQ(got.erase("GetFontName"), 1u);
      EXPECT_EQ(want.size(), 87u);
      EXPECT_EQ(f.lib(library).functions.size(), 94u);
      EXPECT_EQ(names_without_body(f.lib(library)),
                (std::set<std::string>{"CopyReverseUDWithAMap", "DrawDeformedSprite", "BlendDeformedSprite",
                                       "BlendAMapDeformedSprite", "BlendAMapAlphaDeformedSprite",
                                       "BlendAMapDeformedSpriteBilinear"}));
    } else {
      // The same sum for this library is 48 names with a signature plus 1 stub, 49 in all, with no
      // empty function left over.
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
  // The capture must exist before the first call, because its lines are compared in full at the
  // end. Three calls give three lines, and the repeated GetFontName appears twice, so a warning
  // shown once per name would fail.
  testing_support::LogCapture log;
  // This call passes two arguments and the next passes none, yet both give the same empty string:
  // the stub's result does not depend on what it is given.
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
  // The libraries are moved out of the temporary list, and the registry itself is later moved into
  // the run. That is why the second run below builds a registry of its own from the same state.
  for (HllLibrary& l : libs::graph_lib::register_graph_libraries(f.state)) registry.insert(std::move(l));
  // CALLHLL names a library and then a function by their positions in the declarations, so
  // reordering the .hll lines changes what is called. Main drops Create's result and goes on with
  // handle 1, relying on the first created surface getting that number. It fills surface 1, copies
  // 2 x 2 pixels to (5, 3) on surface 0, and reads (6, 4), the last pixel of the copied block.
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
  // Guards the call to back(), which is undefined on an empty vector.
  ASSERT_GT(run.vm->stack.size(), 0u);
  // GetPixsel packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, so the fill
  // of 18, 52, 86 reads back as 1193046.
  EXPECT_EQ(run.vm->stack.back(), 18 << 16 | 52 << 8 | 86);

  HllRegistry again;
  for (HllLibrary& l : libs::graph_lib::register_graph_libraries(f.state)) again.insert(std::move(l));
  // The same script text has already run main to its end with DrawDeformedSprite declared, so the
  // missing body cannot have stopped the link. Here the error comes from the call itself.
  auto failed = testing_support::run_text(script, "broken", host, std::move(again));
  ASSERT_FALSE(failed.result);
  EXPECT_NE(failed.result.error().message_text().find("unimplemented HLL function: VadeDorid.DrawDeformedSprite"),
            std::string::npos)
      << failed.result.error().message_text();
}

// Calls as a compiled game makes them, through the script image's own
// declarations: ints from long int, function type and boolean cells, floats,
// structs and strings by reference, references written back after the call,
// and Int, Bool and Float results pushed as declared. Each row runs main over
// the whole family on a screen of 8 x 6 with sprite 1 a transparent black
// 4 x 4 picture; a run that fails shows its error instead of the stack.
TEST(GraphRegistration, ScriptCallsReachTheLibrariesByTheirDeclarations) {
  // One script and what it must leave behind. The stack is listed from bottom to top without the
  // final cell, and a run that fails is expected as a single entry holding the error text. The
  // host events default to none, so a row that names no events also asserts that nothing slept or
  // peeked.
  struct Row {
    const char* what;
    const char* declarations;
    const char* code;
    std::vector<std::string> stack;
    std::vector<std::string> events = {};
  };
  // A reference argument takes two cells, the global page and an index, and REF reads the variable
  // back after the call. Float results appear as their bit patterns: 1098907648 is 16.0 and
  // 1090519040 is 8.0. In the transition row, time 40 gives three sleeps of 16, since 32 is still
  // short of it and 48 is not. The final 98 in the last row is the character code of b, the end of
  // the text "ab".
  const Row rows[] = {
      {"int-like cells of every kind; colour and alpha read back through references",
       R"(.global r Int 5
.global g Int 5
.global b Int 5
.global a Int 5
.library VadeDorid
.hll Fill Void d:LongInt x:FuncType y:Bool w:Int h:Int r:Int g:Int b:Int
.hll GetPixelColor Int s:Int x:Int y:Int r:RefInt g:RefInt b:RefInt
.hll GetAlphaColor Bool s:Int x:Int y:Int a:RefInt)",
       "PUSH 1\nPUSH 0\nPUSH 1\nPUSH 3\nPUSH 2\nPUSH 10\nPUSH 20\nPUSH 30\nCALLHLL 0 0 -1\n"
       "PUSH 1\nPUSH 2\nPUSH 1\nPUSHGLOBALPAGE\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 1\nPUSHGLOBALPAGE\nPUSH 2\n"
       "CALLHLL 0 1 -1\n"
       "PUSH 1\nPUSH 0\nPUSH 1\nPUSHGLOBALPAGE\nPUSH 3\nCALLHLL 0 2 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSHGLOBALPAGE\nPUSH 1\nREF\nPUSHGLOBALPAGE\nPUSH 2\nREF\nPUSHGLOBALPAGE\n"
       "PUSH 3\nREF",
       {"1", "1", "10", "20", "30", "0"}},
      {"a sprite that is not there leaves the references; the screen has no alpha map",
       R"(.global r Int 5
.library VadeDorid
.hll GetPixelColor Int s:Int x:Int y:Int r:RefInt g:RefInt b:RefInt
.hll GetAlphaColor Bool s:Int x:Int y:Int a:RefInt)",
       "PUSH 7\nPUSH 0\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 0\n"
       "CALLHLL 0 0 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH -1\nPUSH 2\nPUSH 2\nPUSHGLOBALPAGE\nPUSH 0\nCALLHLL 0 1 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF",
       {"0", "5", "1", "-1"}},
      {"a declaration one argument short",
       ".library VadeDorid\n.hll Fill Void d:Int x:Int y:Int w:Int h:Int r:Int g:Int",
       "PUSH 1\nPUSH 0\nPUSH 1\nPUSH 3\nPUSH 2\nPUSH 10\nPUSH 20\nCALLHLL 0 0 -1",
       {"VM error: missing HLL arg"}},
      {"floats, the shared font colour and weight, a transition over the screen",
       R"(.global r Int 5
.global g Int 5
.global b Int 5
.library VadeDorid
.hll Fill Void d:Int x:Int y:Int w:Int h:Int r:Int g:Int b:Int
.hll CopyRotZoom Void d:Int s:Int sx:Int sy:Int w:Int h:Int a:Float z:Float
.hll SetFontColor Void r:Int g:Int b:Int
.hll GetFontColor Void r:RefInt g:RefInt b:RefInt
.hll GetPixelColor Int s:Int x:Int y:Int r:RefInt g:RefInt b:RefInt
.library Gpx2Plus
.hll Init Void n:Int s:String
.hll GetFontWeight Int
.hll Create Int w:Int h:Int u:Int
.hll EffectCopy Int e:Int dx:Int dy:Int f:Int fx:Int fy:Int t:Int tx:Int ty:Int w:Int h:Int time:Int)",
       "PUSH 1\nPUSH 0\nPUSH 0\nPUSH 4\nPUSH 4\nPUSH 10\nPUSH 20\nPUSH 30\nCALLHLL 0 0 -1\n"
       "PUSH -1\nPUSH 1\nPUSH 0\nPUSH 0\nPUSH 4\nPUSH 4\nPUSH 0.0\nPUSH 1.0\nCALLHLL 0 1 -1\n"
       "PUSH 300\nPUSH -5\nPUSH 128\nCALLHLL 0 2 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 1\nPUSHGLOBALPAGE\nPUSH 2\nCALLHLL 0 3 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSHGLOBALPAGE\nPUSH 1\nREF\nPUSHGLOBALPAGE\nPUSH 2\nREF\n"
       "PUSH -1\nPUSH 3\nPUSH 2\nPUSHGLOBALPAGE\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 1\nPUSHGLOBALPAGE\nPUSH 2\n"
       "CALLHLL 0 4 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\n"
       "PUSH 0\nS_PUSH \"\"\nCALLHLL 1 0 -1\nCALLHLL 1 1 -1\nPUSH 4\nPUSH 4\nPUSH 0\nCALLHLL 1 2 -1\n"
       "PUSH 1\nPUSH 0\nPUSH 0\nPUSH 1\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 0\nPUSH 8\nPUSH 6\nPUSH 40\n"
       "CALLHLL 1 3 -1",
       {"255", "0", "128", "1", "10", "400", "1", "1"},
       {"peek", "sleep 16", "peek", "sleep 16", "peek", "sleep 16", "peek"}},
      {"the plug-in, font and placeholder libraries: bools, floats, references, a float result",
       R"(.global x Int 5
.global y Int 5
.global r Int 5
.global g Int 5
.global b Int 5
.library DrawNumeral
.hll Register Bool s:Int c:Int w:Int z:Bool
.library DrawRain
.hll Init Int s:Int
.hll SetSpeed Void s:Int v:Float
.library NewFont
.hll SetTextPos Void x:Int y:Int
.hll GetTextPos Void x:RefInt y:RefInt
.library HadruneBrannokFont
.hll SP_SetFontColor Void s:Int r:Int g:Int b:Int
.hll SP_GetFontColor Void s:Int r:RefInt g:RefInt b:RefInt
.hll SP_GetFontSize Float s:Int
.library FillAngle
.hll FillAngleAMAP Bool s:Int cx:Int cy:Int st:Int sp:Int a:Int
.library DrawSimpleText
.hll DrawToAlphaMap Bool s:Int x:Int y:Int t:String
.library DrawEffect
.hll Begin Bool d:Int dx:Int dy:Int f:Int fx:Int fy:Int t:Int tx:Int ty:Int w:Int h:Int e:Int
.library TextSurfaceManager
.hll GetFontWidth Bool t:String w:RefInt
.library DrawPluginManager
.hll Load Int)",
       "PUSH 1\nPUSH 100\nPUSH 3\nPUSH 1\nCALLHLL 0 0 -1\n"
       "PUSH 3\nCALLHLL 1 0 -1\nPUSH 3\nPUSH 0.5\nCALLHLL 1 1 -1\n"
       "PUSH 3\nPUSH 4\nCALLHLL 2 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 1\nCALLHLL 2 1 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSHGLOBALPAGE\nPUSH 1\nREF\n"
       "PUSH 5\nPUSH -20\nPUSH 300\nPUSH 128\nCALLHLL 3 0 -1\n"
       "PUSH 5\nPUSHGLOBALPAGE\nPUSH 2\nPUSHGLOBALPAGE\nPUSH 3\nPUSHGLOBALPAGE\nPUSH 4\nCALLHLL 3 1 -1\n"
       "PUSHGLOBALPAGE\nPUSH 2\nREF\nPUSHGLOBALPAGE\nPUSH 3\nREF\nPUSHGLOBALPAGE\nPUSH 4\nREF\nPUSH 5\nCALLHLL 3 2 -1\n"
       "PUSH 1\nPUSH 2\nPUSH 2\nPUSH 0\nPUSH 90\nPUSH 255\nCALLHLL 4 0 -1\n"
       "PUSH -2\nPUSH 0\nPUSH 0\nS_PUSH \"x\"\nCALLHLL 5 0 -1\n"
       "PUSH -1\nPUSH 0\nPUSH 0\nPUSH 1\nPUSH 0\nPUSH 0\nPUSH 1\nPUSH 0\nPUSH 0\nPUSH 8\nPUSH 6\nPUSH 5\n"
       "CALLHLL 6 0 -1\n"
       "S_PUSH \"\"\nPUSHGLOBALPAGE\nPUSH 0\nCALLHLL 7 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 8 0 -1",
       {"0", "1", "3", "4", "0", "255", "128", "1098907648", "1", "0", "1", "1", "0", "1"}},
      {"metrics structs by value and texts by reference",
       R"(.struct M
.member a Int
.member b Int
.member c Int
.member d Int
.member e Int
.member f Int
.member g Int
.member h Int
.member i Int
.member j Int
.member k Int
.member l Int
.member m Int
.global t String "ab"
.library NewFont
.hll SetTextMetrics Int m:Struct:0
.library HadruneBrannokFont
.hll SP_SetTextMetricsClassic Void s:Int m:Struct:0
.hll SP_GetFontSize Float s:Int
.hll SP_TextDraw Void s:Int t:RefString
.hll SP_GetTextLastCharCode Int s:Int
.library Gpx2Plus
.hll Init Void n:Int s:RefString)",
       "NEW 0 -1\nCALLHLL 0 0 -1\nPUSH 1\nNEW 0 -1\nCALLHLL 1 0 -1\nPUSH 1\nCALLHLL 1 1 -1\n"
       "PUSH 1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 1 2 -1\nPUSH 1\nCALLHLL 1 1 -1\nPUSH 1\nCALLHLL 1 3 -1\n"
       "PUSH 0\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 2 0 -1",
       {"1", "0", "1090519040", "98"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new fixture for each row keeps fonts, surfaces and sprites set by one script from reaching
    // the next. Its size has to agree with the screen size put into the options below.
    GraphFixture f(8, 6);
    // 64 zero bytes are 4 x 4 pixels of four bytes each. The zero alpha lets the first row show
    // that Fill writes colour only, as alpha still reads 0 after it.
    f.make_sprite(1, 4, 4, std::vector<uint8_t>(64, 0));
    HllRegistry registry;
    for (HllLibrary& l : libs::graph_lib::register_graph_libraries(f.state)) registry.insert(std::move(l));
    VmOptions options;
    options.screen_width = 8;
    options.screen_height = 6;
    RecordingHost host;
    // The extra PUSH 0 gives main a value to return whatever the row's code leaves behind. It ends
    // up on top of the stack and is left out of the comparison.
    auto run = testing_support::run_main_body(r.declarations, fmt::format("{}\nPUSH 0", r.code), host,
                                              std::move(registry), options);
    std::vector<std::string> stack;
    if (!run.result) {
      // Putting the error into the same list lets one comparison serve both outcomes, and an
      // unexpected failure prints its message in place of the stack.
      stack.push_back(run.result.error().message_text());
    } else {
      // The bound is written as i + 1 < size because size() is unsigned: size() - 1 would wrap to
      // a huge number on an empty stack.
      for (std::size_t i = 0; i + 1 < run.vm->stack.size(); ++i) stack.push_back(std::to_string(run.vm->stack[i]));
    }
    EXPECT_EQ(stack, r.stack);
    EXPECT_EQ(host.events, r.events);
  }
}

}  // namespace registration_test
}  // namespace graph_lib_test
