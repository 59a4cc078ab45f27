// The drawing plug-in, font and placeholder libraries' records: every name
// with its kind, the placeholders' answers and warnings, and private states
// that start again at every game start.
#include <map>
#include <string>

#include "graph_fixture.h"
#include "hll/registry.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace plugin_registration_test {

// Body: a function; Stub: a warning stub; None: a known name without a
// function.
enum class Kind { Body, Stub, None };

struct Entry {
  const char* library;
  const char* name;
  Kind kind;
};

// Transcribed by hand from the libraries' tables, in their order.
const Entry kEntries[] = {
    {"DrawEffect", "Begin", Kind::Body},
    {"DrawEffect", "Draw", Kind::Body},
    {"DrawEffect", "End", Kind::Body},
    {"DrawNumeral", "LoadCG", Kind::Body},
    {"DrawNumeral", "UnloadCG", Kind::Body},
    {"DrawNumeral", "Register", Kind::Body},
    {"DrawNumeral", "Unregister", Kind::Body},
    {"DrawNumeral", "SetValue", Kind::Body},
    {"DrawNumeral", "GetValue", Kind::Body},
    {"DrawNumeral", "SetBrightness", Kind::Body},
    {"DrawNumeral", "GetSingleWidth", Kind::Body},
    {"DrawPluginManager", "Load", Kind::Body},
    {"DrawPluginManager", "IsLoad", Kind::Body},
    {"DrawRain", "Init", Kind::Body},
    {"DrawRain", "Release", Kind::Body},
    {"DrawRain", "SetNumofLine", Kind::Body},
    {"DrawRain", "SetLength", Kind::Body},
    {"DrawRain", "SetSpeed", Kind::Body},
    {"DrawRain", "SetAngle", Kind::Body},
    {"DrawRain", "Start", Kind::Body},
    {"DrawRipple", "Init", Kind::Body},
    {"DrawRipple", "Release", Kind::Body},
    {"DrawRipple", "SetNumof", Kind::Body},
    {"DrawRipple", "SetSize", Kind::Body},
    {"DrawRipple", "SetTime", Kind::Body},
    {"DrawRipple", "SetSpeed", Kind::None},
    {"DrawRipple", "SetClipAMap", Kind::Body},
    {"DrawRipple", "Start", Kind::Body},
    {"DrawSimpleText", "DrawToAlphaMap", Kind::Body},
    {"DrawSimpleText", "SetSize", Kind::Body},
    {"DrawSimpleText", "GetSize", Kind::Body},
    {"DrawSimpleText", "SetWeight", Kind::Body},
    {"DrawSimpleText", "GetWeight", Kind::Body},
    {"DrawSimpleText", "SetPitch", Kind::Body},
    {"DrawSimpleText", "GetPitch", Kind::Body},
    {"DrawSnow", "Init", Kind::Body},
    {"DrawSnow", "Release", Kind::Body},
    {"DrawSnow", "Start", Kind::Body},
    {"DrawSnow", "SetType", Kind::Body},
    {"DrawSnow", "SetSurface", Kind::Body},
    {"DrawSnow", "SetNumof", Kind::Body},
    {"DrawSnow", "SetMaxAmp", Kind::Body},
    {"DrawSnow", "SetMaxTime", Kind::Body},
    {"FillAngle", "FillAngleAMAP", Kind::Body},
    {"PixelRestore", "Init", Kind::Stub},
    {"PixelRestore", "Draw", Kind::Stub},
    {"PixelRestore", "Set", Kind::Stub},
    {"PixelRestore", "Delete", Kind::Stub},
    {"StretchHelper", "SetInternalResolution", Kind::Stub},
    {"NewFont", "AlphaComposite", Kind::None},
    {"NewFont", "SetTextMetrics", Kind::Body},
    {"NewFont", "SetTextX", Kind::Body},
    {"NewFont", "SetTextY", Kind::Body},
    {"NewFont", "GetTextX", Kind::Body},
    {"NewFont", "GetTextY", Kind::Body},
    {"NewFont", "SetTextPos", Kind::Body},
    {"NewFont", "GetTextPos", Kind::Body},
    {"NewFont", "DrawChar", Kind::Body},
    {"NewFont", "DrawShadowChar", Kind::Body},
    {"NewFont", "MeasureChar", Kind::Body},
    {"NewFont", "MultiplyAlphaByOriginalImageAlpha", Kind::None},
    {"HadruneBrannokFont", "SetFontType", Kind::Body},
    {"HadruneBrannokFont", "SetFontSize", Kind::Body},
    {"HadruneBrannokFont", "SetFontColor", Kind::Body},
    {"HadruneBrannokFont", "SetBoldWidth", Kind::Body},
    {"HadruneBrannokFont", "SetEdgeColor", Kind::Body},
    {"HadruneBrannokFont", "SetEdgeWidth", Kind::Body},
    {"HadruneBrannokFont", "SetTextX", Kind::Body},
    {"HadruneBrannokFont", "SetTextY", Kind::Body},
    {"HadruneBrannokFont", "SetTextPos", Kind::Body},
    {"HadruneBrannokFont", "SetScaleX", Kind::Body},
    {"HadruneBrannokFont", "SetSpaceScaleX", Kind::Body},
    {"HadruneBrannokFont", "SetCharacterSpacing", Kind::Body},
    {"HadruneBrannokFont", "SetReduceDescender", Kind::Body},
    {"HadruneBrannokFont", "GetTextWidth", Kind::Body},
    {"HadruneBrannokFont", "GetActualFontSize", Kind::Body},
    {"HadruneBrannokFont", "GetActualFontSizeRoundDown", Kind::Body},
    {"HadruneBrannokFont", "SP_SetFontType", Kind::Body},
    {"HadruneBrannokFont", "SP_SetFontSize", Kind::Body},
    {"HadruneBrannokFont", "SP_SetFontColor", Kind::Body},
    {"HadruneBrannokFont", "SP_SetBoldWidth", Kind::Body},
    {"HadruneBrannokFont", "SP_SetEdgeColor", Kind::Body},
    {"HadruneBrannokFont", "SP_SetEdgeWidth", Kind::Body},
    {"HadruneBrannokFont", "SP_SetScaleX", Kind::Body},
    {"HadruneBrannokFont", "SP_SetSpaceScaleX", Kind::Body},
    {"HadruneBrannokFont", "SP_SetTextCharSpace", Kind::Body},
    {"HadruneBrannokFont", "SP_SetTextLineSpace", Kind::Body},
    {"HadruneBrannokFont", "SP_SetTextHome", Kind::Body},
    {"HadruneBrannokFont", "SP_SetTextPos", Kind::Body},
    {"HadruneBrannokFont", "SP_SetTextLastCharCode", Kind::Body},
    {"HadruneBrannokFont", "SP_SetReduceDescender", Kind::Body},
    {"HadruneBrannokFont", "SP_SetTextMetricsClassic", Kind::Body},
    {"HadruneBrannokFont", "SP_SetTextStyle", Kind::Body},
    {"HadruneBrannokFont", "SP_GetFontType", Kind::Body},
    {"HadruneBrannokFont", "SP_GetFontSize", Kind::Body},
    {"HadruneBrannokFont", "SP_GetFontColor", Kind::Body},
    {"HadruneBrannokFont", "SP_GetBoldWidth", Kind::Body},
    {"HadruneBrannokFont", "SP_GetEdgeColor", Kind::Body},
    {"HadruneBrannokFont", "SP_GetEdgeWidth", Kind::Body},
    {"HadruneBrannokFont", "SP_GetScaleX", Kind::Body},
    {"HadruneBrannokFont", "SP_GetSpaceScaleX", Kind::Body},
    {"HadruneBrannokFont", "SP_GetTextCharSpace", Kind::Body},
    {"HadruneBrannokFont", "SP_GetTextLineSpace", Kind::Body},
    {"HadruneBrannokFont", "SP_GetTextHomeX", Kind::Body},
    {"HadruneBrannokFont", "SP_GetTextHomeY", Kind::Body},
    {"HadruneBrannokFont", "SP_GetTextPosX", Kind::Body},
    {"HadruneBrannokFont", "SP_GetTextPosY", Kind::Body},
    {"HadruneBrannokFont", "SP_GetTextLastCharCode", Kind::Body},
    {"HadruneBrannokFont", "SP_GetReduceDescender", Kind::Body},
    {"HadruneBrannokFont", "SP_TextDraw", Kind::Body},
    {"HadruneBrannokFont", "SP_TextDrawClassic", Kind::Body},
    {"HadruneBrannokFont", "SP_TextCopy", Kind::Body},
    {"HadruneBrannokFont", "SP_TextHome", Kind::Body},
    {"HadruneBrannokFont", "SP_TextNewLine", Kind::Body},
    {"HadruneBrannokFont", "SP_TextClear", Kind::Body},
    {"HadruneBrannokFont", "SP_ClearState", Kind::Body},
    {"HadruneBrannokFont", "SP_TextDrawPreload", Kind::Stub},
    {"TextSurfaceManager", "SetFontType", Kind::Body},
    {"TextSurfaceManager", "SetFontSize", Kind::Body},
    {"TextSurfaceManager", "SetFontColor", Kind::Body},
    {"TextSurfaceManager", "SetFontBoldWeight", Kind::Body},
    {"TextSurfaceManager", "SetFontEdgeWeight", Kind::Body},
    {"TextSurfaceManager", "SetFontEdgeColor", Kind::Body},
    {"TextSurfaceManager", "GetFontWidth", Kind::Body},
    {"MenuMsg", "Init", Kind::Stub},
    {"MenuMsg", "SetState", Kind::Body},
    {"MenuMsg", "SetEnable", Kind::Body},
    {"MenuMsg", "GetState", Kind::Body},
    {"MenuMsg", "GetEnable", Kind::Body},
};

TEST(PluginRegistration, EveryLibraryHasExactlyItsNamesWithTheirKinds) {
  GraphFixture f;
  std::map<std::string, std::size_t> per_library;
  for (const Entry& e : kEntries) {
    ++per_library[e.library];
    const HllLibrary& lib = f.lib(e.library);
    const auto it = lib.functions.find(e.name);
    ASSERT_NE(it, lib.functions.end()) << e.library << "." << e.name;
    const bool has_body = e.kind == Kind::Body || e.kind == Kind::Stub;
    EXPECT_EQ(bool(it->second), has_body) << e.library << "." << e.name;
    if (e.kind != Kind::Stub) continue;
    // A stub warns whatever it is given and reads nothing.
    testing_support::LogCapture log;
    std::vector<HllValue> args = {S("any"), F(1.5f)};
    ASSERT_TRUE(f.call_ref(e.library, e.name, args).has_value()) << e.name;
    EXPECT_EQ(
        log.leveled_lines(),
        (std::vector<std::string>{"1 WARNING: Unimplemented HLL function: " + std::string(e.library) + "." + e.name}));
  }
  EXPECT_EQ(per_library.size(), 14u);
  for (const auto& [library, count] : per_library) EXPECT_EQ(f.lib(library).functions.size(), count) << library;
}

TEST(PluginRegistration, PlaceholdersAnswerTheirFixedValues) {
  GraphFixture f;
  testing_support::LogCapture log;
  for (std::vector<HllValue> args : {std::vector<HllValue>{}, {S("x"), F(2.0f), I(-7)}}) {
    EXPECT_EQ(show(f.call("DrawPluginManager", "Load", args)), "Int(1)");
    EXPECT_EQ(show(f.call("DrawPluginManager", "IsLoad", args)), "Int(1)");
  }
  EXPECT_TRUE(log.leveled_lines().empty());
  EXPECT_EQ(show(f.call("PixelRestore", "Draw")), "Bool(false)");
  EXPECT_EQ(show(f.call("PixelRestore", "Draw", {I(3)})), "Bool(false)");
  EXPECT_EQ(show(f.call("PixelRestore", "Init")), "Bool(false)");
  EXPECT_EQ(show(f.call("MenuMsg", "Init")), "Void");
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
  ASSERT_TRUE(f.call("DrawSimpleText", "SetSize", {I(64)}));
  ASSERT_TRUE(f.call("MenuMsg", "SetState", {I(9)}));
  ASSERT_TRUE(f.call("NewFont", "SetTextX", {I(40)}));
  ASSERT_TRUE(f.call("HadruneBrannokFont", "SP_SetTextLastCharCode", {I(3), I(77)}));
  std::vector<HllLibrary> first = std::move(f.libs);
  f.libs = libs::graph_lib::register_graph_libraries(f.state);
  EXPECT_EQ(show(f.call("DrawSimpleText", "GetSize")), "Int(20)");
  EXPECT_EQ(show(f.call("MenuMsg", "GetState")), "Int(0)");
  EXPECT_EQ(show(f.call("NewFont", "GetTextX")), "Int(0)");
  EXPECT_EQ(show(f.call("HadruneBrannokFont", "SP_GetTextLastCharCode", {I(3)})), "Int(-1)");
  f.libs = std::move(first);
  EXPECT_EQ(show(f.call("DrawSimpleText", "GetSize")), "Int(64)");
  EXPECT_EQ(show(f.call("MenuMsg", "GetState")), "Int(9)");
}

// Names without a function link, and a call of one fails by name while the
// library's other functions work.
TEST(PluginRegistration, ScriptsCallThroughTheRegistryAndNamesWithoutBodyFail) {
  GraphFixture f;
  HllRegistry registry;
  for (HllLibrary& l : libs::graph_lib::register_graph_libraries(f.state)) registry.insert(std::move(l));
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
  ASSERT_GT(run.vm->stack.size(), 0u);
  EXPECT_EQ(run.vm->stack.back(), 1);

  HllRegistry again;
  for (HllLibrary& l : libs::graph_lib::register_graph_libraries(f.state)) again.insert(std::move(l));
  auto failed = testing_support::run_text(script, "broken", host, std::move(again));
  ASSERT_FALSE(failed.result);
  EXPECT_NE(failed.result.error().message_text().find("unimplemented HLL function: DrawRipple.SetSpeed"),
            std::string::npos)
      << failed.result.error().message_text();
}

}  // namespace plugin_registration_test
}  // namespace graph_lib_test
