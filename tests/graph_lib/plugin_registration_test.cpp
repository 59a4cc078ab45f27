// The drawing plug-in, font and placeholder libraries' records: every name
// with its kind, the placeholders' answers and warnings, and private states
// that start again at every game start.
#include <map>
#include <string>

#include "graph_fixture.h"
#include "hll/registry.h"
#include "signatures.h"
#include "testing/log_capture.h"
#include "vm/heap.h"

namespace graph_lib_test {
namespace plugin_registration_test {

// Body: a function; Stub: a warning stub; None: a known name without a
// function.
enum class Kind { Body, Stub, None };

// A function's arguments ('i' int, 'f' float, 'b' bool, 's' string, 'r' a
// reference to an int, 't' a struct) and the text a call with one argument
// too few answers; both empty for names that read no argument.
struct Entry {
  // The name the record is looked up by, and the key under which the rows are counted.
  const char* library;
  const char* name;
  // Body and Stub rows must hold a callable function, None rows an empty one. Only Body rows are
  // called with the arguments listed here.
  Kind kind;
  // One letter per argument in call order, so "iiib" is three ints and a bool. The length is the
  // number of arguments a full call passes.
  std::string_view args;
  // Written without the leading "VM error: ", which the test puts in front. The wording differs
  // between functions: some name the first absent index, others the number they need.
  std::string_view too_few;
};

// Transcribed by hand from the libraries' tables, in their order.
const Entry kEntries[] = {
    {"DrawEffect", "Begin", Kind::Body, "iiiiiiiiiiii", "missing HLL argument 11"},
    {"DrawEffect", "Draw", Kind::Body, "ii", kAtLeast2},
    {"DrawEffect", "End", Kind::Body, "", ""},
    {"DrawNumeral", "LoadCG", Kind::Body, "i", kArg0},
    {"DrawNumeral", "UnloadCG", Kind::Body, "i", kArg0},
    {"DrawNumeral", "Register", Kind::Body, "iiib", kAtLeast4},
    {"DrawNumeral", "Unregister", Kind::Body, "i", kArg0},
    {"DrawNumeral", "SetValue", Kind::Body, "ii", kAtLeast2},
    {"DrawNumeral", "GetValue", Kind::Body, "i", kArg0},
    {"DrawNumeral", "SetBrightness", Kind::Body, "ii", kAtLeast2},
    {"DrawNumeral", "GetSingleWidth", Kind::Body, "i", kArg0},
    {"DrawPluginManager", "Load", Kind::Body, "", ""},
    {"DrawPluginManager", "IsLoad", Kind::Body, "", ""},
    {"DrawRain", "Init", Kind::Body, "i", kArg0},
    {"DrawRain", "Release", Kind::Body, "i", kArg0},
    {"DrawRain", "SetNumofLine", Kind::Body, "ii", kAtLeast2},
    {"DrawRain", "SetLength", Kind::Body, "ii", kAtLeast2},
    {"DrawRain", "SetSpeed", Kind::Body, "if", kAtLeast2},
    {"DrawRain", "SetAngle", Kind::Body, "if", kAtLeast2},
    {"DrawRain", "Start", Kind::Body, "i", kArg0},
    {"DrawRipple", "Init", Kind::Body, "i", kArg0},
    {"DrawRipple", "Release", Kind::Body, "i", kArg0},
    {"DrawRipple", "SetNumof", Kind::Body, "ii", kAtLeast2},
    {"DrawRipple", "SetSize", Kind::Body, "iff", kAtLeast3},
    {"DrawRipple", "SetTime", Kind::Body, "ii", kAtLeast2},
    {"DrawRipple", "SetSpeed", Kind::None, "", ""},
    {"DrawRipple", "SetClipAMap", Kind::Body, "ii", kAtLeast2},
    {"DrawRipple", "Start", Kind::Body, "i", kArg0},
    {"DrawSimpleText", "DrawToAlphaMap", Kind::Body, "iiis", kAtLeast4},
    {"DrawSimpleText", "SetSize", Kind::Body, "i", kArg0},
    {"DrawSimpleText", "GetSize", Kind::Body, "", ""},
    {"DrawSimpleText", "SetWeight", Kind::Body, "i", kArg0},
    {"DrawSimpleText", "GetWeight", Kind::Body, "", ""},
    {"DrawSimpleText", "SetPitch", Kind::Body, "i", kArg0},
    {"DrawSimpleText", "GetPitch", Kind::Body, "", ""},
    {"DrawSnow", "Init", Kind::Body, "iii", "missing HLL argument 2"},
    {"DrawSnow", "Release", Kind::Body, "i", kArg0},
    {"DrawSnow", "Start", Kind::Body, "i", kArg0},
    {"DrawSnow", "SetType", Kind::Body, "ii", kAtLeast2},
    {"DrawSnow", "SetSurface", Kind::Body, "ii", kAtLeast2},
    {"DrawSnow", "SetNumof", Kind::Body, "ii", kAtLeast2},
    {"DrawSnow", "SetMaxAmp", Kind::Body, "ii", kAtLeast2},
    {"DrawSnow", "SetMaxTime", Kind::Body, "ii", kAtLeast2},
    {"FillAngle", "FillAngleAMAP", Kind::Body, "iiiiii", kMissing},
    {"PixelRestore", "Init", Kind::Stub, "", ""},
    {"PixelRestore", "Draw", Kind::Stub, "", ""},
    {"PixelRestore", "Set", Kind::Stub, "", ""},
    {"PixelRestore", "Delete", Kind::Stub, "", ""},
    {"StretchHelper", "SetInternalResolution", Kind::Stub, "", ""},
    {"NewFont", "AlphaComposite", Kind::None, "", ""},
    {"NewFont", "SetTextMetrics", Kind::Body, "t", kArg0},
    {"NewFont", "SetTextX", Kind::Body, "i", kArg0},
    {"NewFont", "SetTextY", Kind::Body, "i", kArg0},
    {"NewFont", "GetTextX", Kind::Body, "", ""},
    {"NewFont", "GetTextY", Kind::Body, "", ""},
    {"NewFont", "SetTextPos", Kind::Body, "ii", kAtLeast2},
    {"NewFont", "GetTextPos", Kind::Body, "rr", "missing HLL argument 1"},
    {"NewFont", "DrawChar", Kind::Body, "ii", kAtLeast2},
    {"NewFont", "DrawShadowChar", Kind::Body, "ii", kAtLeast2},
    {"NewFont", "MeasureChar", Kind::Body, "ii", kAtLeast2},
    {"NewFont", "MultiplyAlphaByOriginalImageAlpha", Kind::None, "", ""},
    {"HadruneBrannokFont", "SetFontType", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SetFontSize", Kind::Body, "f", kArg0},
    {"HadruneBrannokFont", "SetFontColor", Kind::Body, "iii", kAtLeast3},
    {"HadruneBrannokFont", "SetBoldWidth", Kind::Body, "f", kArg0},
    {"HadruneBrannokFont", "SetEdgeColor", Kind::Body, "iii", kAtLeast3},
    {"HadruneBrannokFont", "SetEdgeWidth", Kind::Body, "f", kArg0},
    {"HadruneBrannokFont", "SetTextX", Kind::Body, "f", kArg0},
    {"HadruneBrannokFont", "SetTextY", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SetTextPos", Kind::Body, "fi", kAtLeast2},
    {"HadruneBrannokFont", "SetScaleX", Kind::Body, "f", kArg0},
    {"HadruneBrannokFont", "SetSpaceScaleX", Kind::Body, "f", kArg0},
    {"HadruneBrannokFont", "SetCharacterSpacing", Kind::Body, "f", kArg0},
    {"HadruneBrannokFont", "SetReduceDescender", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "GetTextWidth", Kind::Body, "s", kArg0},
    {"HadruneBrannokFont", "GetActualFontSize", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "GetActualFontSizeRoundDown", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetFontType", Kind::Body, "ii", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetFontSize", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetFontColor", Kind::Body, "iiii", kAtLeast4},
    {"HadruneBrannokFont", "SP_SetBoldWidth", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetEdgeColor", Kind::Body, "iiii", kAtLeast4},
    {"HadruneBrannokFont", "SP_SetEdgeWidth", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetScaleX", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetSpaceScaleX", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetTextCharSpace", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetTextLineSpace", Kind::Body, "ii", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetTextHome", Kind::Body, "ifi", kAtLeast3},
    {"HadruneBrannokFont", "SP_SetTextPos", Kind::Body, "ifi", kAtLeast3},
    {"HadruneBrannokFont", "SP_SetTextLastCharCode", Kind::Body, "ii", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetReduceDescender", Kind::Body, "ii", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetTextMetricsClassic", Kind::Body, "it", kAtLeast2},
    {"HadruneBrannokFont", "SP_SetTextStyle", Kind::Body, "it", kAtLeast2},
    {"HadruneBrannokFont", "SP_GetFontType", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetFontSize", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetFontColor", Kind::Body, "irrr", kAtLeast4},
    {"HadruneBrannokFont", "SP_GetBoldWidth", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetEdgeColor", Kind::Body, "irrr", kAtLeast4},
    {"HadruneBrannokFont", "SP_GetEdgeWidth", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetScaleX", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetSpaceScaleX", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetTextCharSpace", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetTextLineSpace", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetTextHomeX", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetTextHomeY", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetTextPosX", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetTextPosY", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetTextLastCharCode", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_GetReduceDescender", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_TextDraw", Kind::Body, "is", kAtLeast2},
    {"HadruneBrannokFont", "SP_TextDrawClassic", Kind::Body, "is", kAtLeast2},
    {"HadruneBrannokFont", "SP_TextCopy", Kind::Body, "ii", kAtLeast2},
    {"HadruneBrannokFont", "SP_TextHome", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "SP_TextNewLine", Kind::Body, "if", kAtLeast2},
    {"HadruneBrannokFont", "SP_TextClear", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_ClearState", Kind::Body, "i", kArg0},
    {"HadruneBrannokFont", "SP_TextDrawPreload", Kind::Stub, "", ""},
    {"TextSurfaceManager", "SetFontType", Kind::Body, "i", kArg0},
    {"TextSurfaceManager", "SetFontSize", Kind::Body, "i", kArg0},
    {"TextSurfaceManager", "SetFontColor", Kind::Body, "iii", kAtLeast3},
    {"TextSurfaceManager", "SetFontBoldWeight", Kind::Body, "f", kArg0},
    {"TextSurfaceManager", "SetFontEdgeWeight", Kind::Body, "f", kArg0},
    {"TextSurfaceManager", "SetFontEdgeColor", Kind::Body, "iii", kAtLeast3},
    {"TextSurfaceManager", "GetFontWidth", Kind::Body, "sr", "missing HLL argument 1"},
    {"MenuMsg", "Init", Kind::Stub, "", ""},
    {"MenuMsg", "SetState", Kind::Body, "i", kArg0},
    {"MenuMsg", "SetEnable", Kind::Body, "i", kArg0},
    {"MenuMsg", "GetState", Kind::Body, "", ""},
    {"MenuMsg", "GetEnable", Kind::Body, "", ""},
};

// Two checks together make the match exact. Looking up each row finds names the library lacks, and
// comparing the row count with the library's size finds names the table lacks. A row listed twice
// also fails, as it raises the count only.
TEST(PluginRegistration, EveryLibraryHasExactlyItsNamesWithTheirKinds) {
  GraphFixture f;
  std::map<std::string, std::size_t> per_library;
  for (const Entry& e : kEntries) {
    ++per_library[e.library];
    const HllLibrary& lib = f.lib(e.library);
    const auto it = lib.functions.find(e.name);
    ASSERT_NE(it, lib.functions.end()) << e.library << "." << e.name;
    // A name of kind None is still present in the library, but its function is empty and converts
    // to false.
    const bool has_body = e.kind == Kind::Body || e.kind == Kind::Stub;
    EXPECT_EQ(bool(it->second), has_body) << e.library << "." << e.name;
    if (e.kind != Kind::Stub) continue;
    // A stub warns whatever it is given and reads nothing.
    testing_support::LogCapture log;
    // A string and a float stand where another function would read an int, so a stub that did read
    // its arguments would return an error here.
    std::vector<HllValue> args = {S("any"), F(1.5f)};
    ASSERT_TRUE(f.call_ref(e.library, e.name, args).has_value()) << e.name;
    // The capture is made anew for each stub, so the list must hold exactly the one line of this
    // call, with library and function joined by a dot.
    EXPECT_EQ(
        log.leveled_lines(),
        (std::vector<std::string>{"1 WARNING: Unimplemented HLL function: " + std::string(e.library) + "." + e.name}));
  }
  // Counts the distinct libraries in the table, so dropping all rows of one library by mistake is
  // noticed; the loop below would pass over it.
  EXPECT_EQ(per_library.size(), 14u);
  for (const auto& [library, count] : per_library) EXPECT_EQ(f.lib(library).functions.size(), count) << library;
}

// Every function takes its arguments of the kinds listed, and a list one
// short fails with its text before anything is read.
TEST(PluginRegistration, EveryFunctionTakesItsArgumentsAndNamesTheFirstMissing) {
  // All rows share one fixture, so what one function sets is still there for the next ones. Every
  // call has to succeed in whatever state the rows before it left.
  GraphFixture f;
  auto page = std::make_unique<Page>();
  page->page_type = PageType::StructPage;
  // One page of 13 zeros serves as the struct for each function that takes one: SetTextMetrics,
  // SP_SetTextMetricsClassic and SP_SetTextStyle.
  page->values.assign(13, 0);
  // The page is moved into the machine's heap, and the index returned is what a struct argument
  // carries. It must be allocated on the fixture's own machine, where the called functions look it
  // up.
  const int32_t metrics = heap::alloc_page(f.machine->heap, std::move(page));
  // Turns a letter of Entry::args into a harmless value of that kind. Any letter without a case
  // becomes the int 0, so a new kind needs its own case here or its rows would pass an int.
  const auto value = [&](char kind) -> HllValue {
    switch (kind) {
      case 'f': return F(0.5f);
      case 'b': return B(false);
      case 's': return S("A");
      case 'r': return R();
      case 't': return cell::Struct{metrics};
      default: return I(0);
    }
  };
  for (const Entry& e : kEntries) {
    if (e.kind != Kind::Body) continue;
    std::vector<HllValue> args;
    for (char kind : e.args) args.push_back(value(kind));
    // The arguments are a named vector because call_ref takes it by reference, which also suits
    // functions that answer through an 'r' argument.
    const auto full = f.call_ref(e.library, e.name, args);
    // Only success is asked for, not a particular answer. Most numbers passed are 0, so functions
    // must accept a sprite or setting they do not find without raising a VM error.
    EXPECT_TRUE(full.has_value()) << e.library << "." << e.name << ": " << show(full);
    // With no arguments there is none to take away, and too_few is empty.
    if (e.args.empty()) continue;
    // Dropping the last argument leaves the others of the right kind, so the error can only be
    // about the count. DrawEffect.Begin goes from 12 to 11 and must name index 11.
    args.pop_back();
    EXPECT_EQ(show(f.call_ref(e.library, e.name, args)), "VM error: " + std::string(e.too_few))
        << e.library << "." << e.name;
  }
}

TEST(PluginRegistration, PlaceholdersAnswerTheirFixedValues) {
  GraphFixture f;
  testing_support::LogCapture log;
  // Once with no arguments and once with three of mixed kinds: the answer must be 1 both times, so
  // neither function reads what it is given.
  for (std::vector<HllValue> args : {std::vector<HllValue>{}, {S("x"), F(2.0f), I(-7)}}) {
    EXPECT_EQ(show(f.call("DrawPluginManager", "Load", args)), "Int(1)");
    EXPECT_EQ(show(f.call("DrawPluginManager", "IsLoad", args)), "Int(1)");
  }
  // Must be checked before the stubs below are called, since they write to the same log. These two
  // functions have real bodies and so give no warning.
  EXPECT_TRUE(log.leveled_lines().empty());
  // A stub still answers in its declared return type: false for the PixelRestore names, nothing
  // for MenuMsg.Init.
  EXPECT_EQ(show(f.call("PixelRestore", "Draw")), "Bool(false)");
  EXPECT_EQ(show(f.call("PixelRestore", "Draw", {I(3)})), "Bool(false)");
  EXPECT_EQ(show(f.call("PixelRestore", "Init")), "Bool(false)");
  EXPECT_EQ(show(f.call("MenuMsg", "Init")), "Void");
  // The calls appear in order, and PixelRestore.Draw appears twice: a warning is given at each
  // call, not only at the first.
  EXPECT_EQ(log.leveled_lines(), (std::vector<std::string>{
                                     "1 WARNING: Unimplemented HLL function: PixelRestore.Draw",
                                     "1 WARNING: Unimplemented HLL function: PixelRestore.Draw",
                                     "1 WARNING: Unimplemented HLL function: PixelRestore.Init",
                                     "1 WARNING: Unimplemented HLL function: MenuMsg.Init",
                                 }));
}

// Every library's own settings belong to one game start: the next start
// gets its own, at the defaults, while the first run's records keep theirs.
TEST(PluginRegistration, ASecondGameStartGetsFreshPrivateStates) {
  GraphFixture f;
  // Each value set here differs from the default expected after the restart, so a state carried
  // over would be seen.
  ASSERT_TRUE(f.call("DrawSimpleText", "SetSize", {I(64)}));
  ASSERT_TRUE(f.call("MenuMsg", "SetState", {I(9)}));
  ASSERT_TRUE(f.call("NewFont", "SetTextX", {I(40)}));
  ASSERT_TRUE(f.call("HadruneBrannokFont", "SP_SetTextLastCharCode", {I(3), I(77)}));
  // The first records are kept alive here instead of being destroyed by the assignment below, as
  // they are called again at the end.
  std::vector<HllLibrary> first = std::move(f.libs);
  // Registers on the same f.state as before. Fresh values afterwards therefore show that these
  // settings live with the registered functions and not in the shared state.
  f.libs = libs::graph_lib::register_graph_libraries(f.state);
  // The defaults differ by library: a text size of 20, a menu state and a text x of 0, and a last
  // character code of -1 for sprite 3.
  EXPECT_EQ(show(f.call("DrawSimpleText", "GetSize")), "Int(20)");
  EXPECT_EQ(show(f.call("MenuMsg", "GetState")), "Int(0)");
  EXPECT_EQ(show(f.call("NewFont", "GetTextX")), "Int(0)");
  EXPECT_EQ(show(f.call("HadruneBrannokFont", "SP_GetTextLastCharCode", {I(3)})), "Int(-1)");
  // Putting the first records back must bring back 64 and 9. The second registration, and the
  // calls made on it, have not touched them.
  f.libs = std::move(first);
  EXPECT_EQ(show(f.call("DrawSimpleText", "GetSize")), "Int(64)");
  EXPECT_EQ(show(f.call("MenuMsg", "GetState")), "Int(9)");
}

// Names without a function link, and a call of one fails by name while the
// library's other functions work.
TEST(PluginRegistration, ScriptsCallThroughTheRegistryAndNamesWithoutBodyFail) {
  GraphFixture f;
  HllRegistry registry;
  // Each library is moved out of the list just returned, so the registry owns it and nothing is
  // copied.
  for (HllLibrary& l : libs::graph_lib::register_graph_libraries(f.state)) registry.insert(std::move(l));
  // CALLHLL's first two operands count libraries and their functions from 0 in the order declared
  // here: 0 1 is MenuMsg.GetEnable and 1 0 is DrawRipple.SetSpeed. Reordering the declarations
  // changes what the calls reach. Both functions share one script, so `main` also runs with the
  // bodiless name declared.
  constexpr std::string_view script = R"(.version 11
.library MenuMsg
.hll SetEnable Void flag:Int
.hll GetEnable Int
.library DrawRipple
.hll SetSpeed Void n:Int speed:Float

.function main Int
PUSH 7
CALLHLL 0 0 -1
CALLHLL 0 1 -1
RETURN
.end

.function broken Int
PUSH 0
F_PUSH 1.0
CALLHLL 1 0 -1
PUSH 0
RETURN
.end
)";
  RecordingHost host;
  auto run = testing_support::run_text(script, "main", host, std::move(registry));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  // back() on an empty stack is undefined, so this has to be an ASSERT that stops the test first.
  ASSERT_GT(run.vm->stack.size(), 0u);
  // SetEnable was given 7 and GetEnable answers 1: the flag is kept as on or off, not as the
  // number passed.
  EXPECT_EQ(run.vm->stack.back(), 1);

  // The first registry was moved into its run, so the second run needs one of its own.
  HllRegistry again;
  for (HllLibrary& l : libs::graph_lib::register_graph_libraries(f.state)) again.insert(std::move(l));
  auto failed = testing_support::run_text(script, "broken", host, std::move(again));
  // Stops here if the run succeeded, because error() may be read only when there is no result.
  ASSERT_FALSE(failed.result);
  // Searches for the part that names the function and leaves any text around it free. The failure
  // comes from the call in `broken`, as the same script ran through `main` above.
  EXPECT_NE(failed.result.error().message_text().find("unimplemented HLL function: DrawRipple.SetSpeed"),
            std::string::npos)
      << failed.result.error().message_text();
}

}  // namespace plugin_registration_test
}  // namespace graph_lib_test
