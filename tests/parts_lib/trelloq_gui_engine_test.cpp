// TrelloqGUIEngine over the shared engine: its frame, the CG setters the
// game's declarations turn to CG numbers at link time, the CG text reader,
// sound links, motions on the script's clock in radians, and its filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "gui_fixture.h"
#include "parts/engine.h"
#include "testing/cg_writers.h"
#include "testing/data_writers.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace trelloq_gui_engine_test {

struct HeardSounds final : hll::PartsSoundPlayer {
  std::vector<int32_t> numbers;
  std::set<int32_t> known;
  void play_sound(int32_t number) override { numbers.push_back(number); }
  bool sound_exists(int32_t number) override { return known.contains(number); }
  void play_sound_data(std::span<const uint8_t>) override {}
};

// A linked game over the fixture's records.
struct Linked {
  GuiFixture f;
  RecordingHost host;
  testing_support::FunctionRun run;
  const vm::HllLibrary& record() const { return *run.vm->libraries.registry.get("TrelloqGUIEngine"); }
  std::string call(std::string_view name, std::vector<vm::HllValue> args) {
    return testing_support::show(testing_support::call_library(*run.vm, host, record(), name, args));
  }
};

std::unique_ptr<Linked> link(std::string_view decls, bool numeric_option, vm::VmOptions options = {}) {
  auto l = std::make_unique<Linked>();
  l->f.with([&](hll::HllState& hs) { hs.options[5] = numeric_option ? 1 : 0; });
  vm::HllRegistry registry;
  registry.insert(l->f.trelloq);
  l->run = testing_support::run_text(std::string(".version 11\n.library TrelloqGUIEngine\n") + std::string(decls) +
                                         "\n.function main Int\nPUSH 0\nRETURN\n.end\n",
                                     "main", l->host, std::move(registry), options);
  return l;
}

TEST(TrelloqGuiEngine, PreLinkTakesCgNumbersWhereTheGameDeclaresThem) {
  struct Case {
    const char* decl;
    bool option;
    const char* name;
    std::vector<vm::HllValue> args;
    const char* answer;
  };
  const Case cases[] = {
      // Declared with a string: the name form, whatever the text.
      {".hll SetPartsCG Bool a:Int b:String c:Int d:Int",
       false,
       "SetPartsCG",
       {I(1), S("12"), I(0), I(1)},
       "Bool(false)"},
      {".hll SetPartsCG Bool a:Int b:String c:Int d:Int",
       false,
       "SetPartsCG",
       {I(1), S("pic"), I(0), I(1)},
       "Bool(true)"},
      // Declared with an int: the number form.
      {".hll SetPartsCG Bool a:Int b:Int c:Int d:Int", false, "SetPartsCG", {I(1), I(12), I(0), I(1)}, "Bool(true)"},
      // The option: the text holds the number, whatever the declaration.
      {".hll SetPartsCG Bool a:Int b:String c:Int d:Int",
       true,
       "SetPartsCG",
       {I(1), S(" 12"), I(0), I(1)},
       "Bool(true)"},
      {".hll SetPartsCG Bool a:Int b:Int c:Int d:Int",
       true,
       "SetPartsCG",
       {I(1), S("pic"), I(0), I(1)},
       "VM error: Invalid CG name: pic"},
      {".hll SetLoopCG Bool a:Int b:Int c:Int d:Int e:Int f:Int",
       false,
       "SetLoopCG",
       {I(1), I(12), I(1), I(100), I(1)},
       "Bool(true)"},
      {".hll SetLoopCG Bool a:Int b:Int c:Int d:Int e:Int f:Int",
       false,
       "SetLoopCG",
       {I(1), I(12), I(0), I(100), I(1)},
       "Bool(false)"},
      {".hll SetHGaugeCG Bool a:Int b:Int c:Int", false, "SetHGaugeCG", {I(1), I(12), I(1)}, "Bool(true)"},
      {".hll SetVGaugeCG Bool a:Int b:Int c:Int", false, "SetVGaugeCG", {I(1), I(13), I(1)}, "Bool(false)"},
      {".hll SetNumeralCG Bool a:Int b:Int c:Int", false, "SetNumeralCG", {I(1), I(12), I(1)}, "Bool(true)"},
      // A CG number that no source holds answers false, as the gauges do.
      {".hll SetNumeralCG Bool a:Int b:Int c:Int", false, "SetNumeralCG", {I(1), I(13), I(1)}, "Bool(false)"},
      {".hll SetHGaugeCG Bool a:Int b:Int c:Int", false, "SetHGaugeCG", {I(1), I(13), I(1)}, "Bool(false)"},
      {".hll SetNumeralLinkedCGNumberWidthWidthList Bool a:Int b:Int",
       false,
       "SetNumeralLinkedCGNumberWidthWidthList",
       {I(1), I(12)},
       "VM error: missing HLL argument 2"},
      {".hll AddMotionCG Void a:Int b:Int c:Int d:Int e:Int f:Int",
       false,
       "AddMotionCG",
       {I(1), I(12), I(2), I(0), I(10), I(5)},
       "Void"},
      {".hll AddMotionCG Void a:Int b:Int c:Int d:Int e:Int f:String",
       false,
       "AddMotionCG",
       {I(1), I(12), I(2), I(0), I(10), S("")},
       "Void"},
      // Declared with a string CG: the name form stays.
      {".hll AddMotionCG Void a:Int b:String c:Int d:Int", false, "AddMotionCG", {I(1), S("pic"), I(0), I(10)}, "Void"},
      {".hll SetLoopCG Bool a:Int b:Int c:Int d:Int e:Int f:Int",
       false,
       "SetLoopCG",
       {I(1), I(12), I(10001), I(100), I(1)},
       "Bool(false)"},
      // The option form checks the state before it reads the text.
      {".hll SetPartsCG Bool a:Int b:String c:Int d:Int",
       true,
       "SetPartsCG",
       {I(1), S("abc"), I(0), I(4)},
       "Bool(false)"},
  };
  for (const Case& c : cases) {
    auto l = link(c.decl, c.option);
    ASSERT_TRUE(l->run.result) << c.decl << l->run.result.error().message_text();
    l->f.add_cg("pic", solid_cg(2, 2, 0xFF0000FFu));
    l->f.with([](hll::HllState& hs) { hs.parts.cg_image_table[12] = solid_cg(3, 3, 0xFF00FF00u); });
    EXPECT_EQ(l->call(c.name, c.args), c.answer) << c.decl << (c.option ? " (option)" : "");
  }
  // SetNumeralCG has a body only when declared with an int.
  EXPECT_EQ(link(".hll SetNumeralCG Bool a:Int b:String c:Int", false)->record().functions.at("SetNumeralCG"), nullptr);
  EXPECT_NE(link(".hll SetNumeralCG Bool a:Int b:Int c:Int", false)->record().functions.at("SetNumeralCG"), nullptr);
  // No declaration of the library: nothing changes, even with the option.
  GuiFixture f;
  vm::HllRegistry registry;
  registry.insert(f.trelloq);
  RecordingHost host;
  auto run = testing_support::run_text(".version 11\n.function main Int\nPUSH 0\nRETURN\n.end\n", "main", host,
                                       std::move(registry));
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.vm->libraries.registry.get("TrelloqGUIEngine")->functions.at("SetNumeralCG"), nullptr);
}

TEST(TrelloqGuiEngine, CgTextReaderTakesTheLeadingNumber) {
  struct Case {
    const char* text;
    int32_t state;
    const char* answer;
    int32_t shown_number;  // -1: the state holds no picture
  };
  const Case cases[] = {
      {"  +12ab", 1, "Bool(true)", 12},
      {"-3", 1, "Bool(true)", -1},
      {"", 1, "Bool(true)", -1},
      {"0", 1, "VM error: Invalid CG name: 0", 7},
      {"abc", 1, "VM error: Invalid CG name: abc", 7},
      {"12", 4, "Bool(false)", 7},
      {"<save>SaveData\\..\\..\\x.png", 1, "Bool(false)", 7},
  };
  for (const Case& c : cases) {
    auto l = link(".hll SetPartsCG Bool a:Int b:String c:Int d:Int", true);
    ASSERT_TRUE(l->run.result);
    l->f.with([](hll::HllState& hs) {
      hs.parts.cg_image_table[12] = solid_cg(3, 3, 0xFF00FF00u);
      hs.parts.cg_image_table[7] = solid_cg(5, 5, 0xFF00FF00u);
    });
    ASSERT_EQ(l->call("SetPartsCG", {I(1), I(7), I(0), I(1)}), "VM error: expected string HLL arg, got Int(7)");
    ASSERT_EQ(l->call("SetPartsCG", {I(1), S("7"), I(0), I(1)}), "Bool(true)");
    EXPECT_EQ(l->call("SetPartsCG", {I(1), S(c.text), I(3), I(c.state)}), c.answer) << c.text;
    const int32_t width = l->f.with([](hll::HllState& hs) { return hs.parts.find(1)->states[0].content_width; });
    EXPECT_EQ(width, c.shown_number == 12 ? 3 : c.shown_number == 7 ? 5 : 0) << c.text;
    if (c.shown_number == 12) {
      EXPECT_EQ(l->call("GetPartsCGName", {I(1), I(1)}), R"(String("  +12ab"))");
    }
    // An empty text still stores the deform value.
    if (std::string_view(c.text).empty()) {
      EXPECT_EQ(l->f.pe_show("Parts_GetPartsCGDeform", {I(1)}), "Int(3)");
    }
    if (c.shown_number == 12) {
      EXPECT_EQ(l->call("GetPartsCGNumber", {I(1), I(1)}), "Int(12)");
    }
  }
}

// A "<save>SaveData" text shows the picture the rest names in the save
// folder; one that would leave the save folder shows nothing.
TEST(TrelloqGuiEngine, SaveDataPicturesStayInsideTheSaveFolder) {
  testing_support::TempDir root, outside;
  root.write("pic.qnt", testing_support::qnt_file(3, 2, testing_support::rgba_pattern(3, 2, 1)));
  outside.write("pic.qnt", testing_support::qnt_file(3, 2, testing_support::rgba_pattern(3, 2, 1)));
  root.write("save/pic.qnt", testing_support::qnt_file(5, 2, testing_support::rgba_pattern(5, 2, 1)));
  vm::VmOptions options;
  options.save_folder = (root.path() / "save").string();
  auto l = link(".hll SetPartsCG Bool a:Int b:String c:Int d:Int", true, options);
  ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
  const std::string absolute = "<save>SaveData\\" + (outside.path() / "pic.qnt").string();
  for (const std::string& name :
       {std::string("<save>SaveData\\..\\pic.qnt"), std::string("<save>SaveData\\sub\\..\\..\\pic.qnt"), absolute,
        std::string("<save>SaveData\\missing.qnt")})
    EXPECT_EQ(l->call("SetPartsCG", {I(1), S(name), I(0), I(1)}), "Bool(false)") << name;
  EXPECT_EQ(l->f.gui_show("IsExist", {I(1)}), "Bool(false)");
  ASSERT_EQ(l->call("SetPartsCG", {I(1), S("<save>SaveData\\pic.qnt"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(l->f.with([](hll::HllState& hs) { return hs.parts.find(1)->states[0].content_width; }), 5);
}

TEST(TrelloqGuiEngine, UpdateReleaseAndClicks) {
  GuiFixture f;
  f.host.events.clear();
  EXPECT_EQ(f.tq_show("Update", {I(16)}), "VM error: missing HLL argument 1");
  EXPECT_EQ(std::count(f.host.events.begin(), f.host.events.end(), "peek"), 1);
  EXPECT_EQ(f.tq_show("Update", {I(-5), B(false)}), "Void");
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.message_window_shown; }));
  EXPECT_EQ(f.tq_show("Init", {I(1), S("x")}), "Bool(true)");
  EXPECT_TRUE(f.frame.lib->parts_mode);
  ASSERT_EQ(f.tq_show("SetPos", {I(1), I(1), I(1)}), "Void");
  f.with([](hll::HllState& hs) { hs.parts.input.click_part = 1; });
  EXPECT_EQ(f.tq_show("GetClickPartsNumber"), "Int(1)");
  EXPECT_EQ(f.tq_show("ReleaseAllParts"), "Void");
  EXPECT_EQ(f.gui_show("IsExist", {I(1)}), "Bool(false)");
  EXPECT_EQ(f.tq_show("GetPartsCGNumber", {I(1), I(1)}), "Int(0)");
  EXPECT_EQ(f.gui_show("IsExist", {I(1)}), "Bool(false)");
  EXPECT_EQ(f.tq_show("GetClickPartsNumber"), "Int(0)");
  // A getter creates the part with its defaults.
  EXPECT_EQ(f.tq_show("GetPartsZ", {I(8)}), "Int(1)");
  std::vector<vm::HllValue> rgb = {I(8), vm::cell::RefInt{0}, vm::cell::RefInt{0}, vm::cell::RefInt{0}};
  ASSERT_TRUE(f.call_with(f.trelloq, "GetMultiplyColor", rgb));
  EXPECT_EQ(std::get<vm::cell::RefInt>(rgb[3]).value, 255);
  EXPECT_EQ(f.tq_show("SetPartsGroupNumber", {I(8), I(2)}), "Bool(true)");
}

TEST(TrelloqGuiEngine, SoundLinksRefuseUnknownSoundsBeforeMakingThePart) {
  GuiFixture f;
  auto heard = std::make_shared<HeardSounds>();
  heard->known = {4};
  f.frame.lib->sound_player = heard;
  EXPECT_EQ(f.tq_show("SetPartsClickSoundNumber", {I(1), I(5)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("IsExist", {I(1)}), "Bool(false)");
  EXPECT_EQ(f.tq_show("SetPartsOnCursorSoundNumber", {I(1), I(4)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("SetPartsOnCursorSoundNumber", {I(1), I(5)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->on_cursor_sound; }), 4);
  EXPECT_EQ(f.tq_show("SetPartsOnCursorSoundNumber", {I(1), I(-1)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->on_cursor_sound; }), -1);
}

// The script sets the clock; rotations come in radians; gauge rates from
// integer terms; sounds play once as the clock passes them.
TEST(TrelloqGuiEngine, MotionsRunOnTheScriptsClock) {
  GuiFixture f;
  auto heard = std::make_shared<HeardSounds>();
  f.frame.lib->sound_player = heard;
  ASSERT_EQ(f.tq_show("AddMotionPos", {I(1), I(0), I(0), I(100), I(0), I(0), I(1000)}), "Void");
  ASSERT_EQ(f.tq_show("AddMotionRotateZ", {I(1), F(0.0f), F(3.1415927f), I(0), I(1000)}), "Void");
  ASSERT_EQ(f.tq_show("AddMotionHGaugeRate", {I(2), I(1), I(0), I(1), I(2), I(0), I(1000)}), "Void");
  ASSERT_EQ(f.tq_show("AddMotionSound", {I(9), I(500)}), "Void");
  EXPECT_EQ(f.tq_show("GetMotionEndTime"), "Int(1000)");
  // Before the clock runs, a time changes nothing.
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(500)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsX", {I(1)}), "Int(0)");
  ASSERT_EQ(f.tq_show("BeginMotion"), "Void");
  EXPECT_EQ(f.tq_show("IsMotion"), "Bool(true)");
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(500)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsX", {I(1)}), "Int(50)");
  EXPECT_NEAR(f.with([](hll::HllState& hs) { return hs.parts.find(1)->own.rotate_z; }), 90.0f, 1e-3f);
  EXPECT_NEAR(f.with([](hll::HllState& hs) { return hs.parts.find(2)->states[0].as<parts::GaugeContent>()->rate; }),
              0.25f, 1e-6f);
  EXPECT_EQ(heard->numbers, std::vector<int32_t>{9});
  // Back in time: values move back, the sound stays played.
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(100)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsX", {I(1)}), "Int(10)");
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(1000)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsX", {I(1)}), "Int(100)");
  EXPECT_NEAR(f.with([](hll::HllState& hs) { return hs.parts.find(1)->own.rotate_z; }), 180.0f, 1e-3f);
  EXPECT_EQ(f.tq_show("IsMotion"), "Bool(false)");
  EXPECT_EQ(f.tq_show("GetMotionEndTime"), "Int(0)");
  EXPECT_EQ(heard->numbers, std::vector<int32_t>{9});
  // The direct setters take degrees.
  ASSERT_EQ(f.tq_show("SetPartsRotateZ", {I(1), F(30.0f)}), "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->own.rotate_z; }), 30.0f);
  // A GUIEngine motion clock and this one are the same clock.
  ASSERT_EQ(f.gui_show("Parts_AddMotionAlpha", {I(3), I(0), I(200), I(0), I(100), S("")}), "Void");
  ASSERT_EQ(f.tq_show("BeginMotion"), "Void");
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(50), B(false)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsAlpha", {I(3)}), "Int(100)");
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(75)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsAlpha", {I(3)}), "Int(150)");
}

// A game's own declaration of AddMotionCG gives the cells its calls make:
// an HllParam, Bool or LongInt second parameter is an integer CG number, and
// the number form is queued; a declaration without parameters is a call that
// queues nothing. A second call after the first queues behind it.
TEST(TrelloqGuiEngine, CgMotionsTakeTheCellsAGamesDeclarationMakes) {
  struct Row {
    const char* what;
    const char* decl;
    const char* pushes;
    int32_t end_time;
    std::vector<std::pair<int32_t, int32_t>> numbers;  // first and last CG number of each queued motion
  };
  const Row rows[] = {
      {"HllParam (a Raw cell)", "cg:HllParam", "PUSH 1\nPUSH 5\nPUSH 3\nPUSH 0\nPUSH 40\n", 40, {{5, 7}, {5, 7}}},
      {"Bool", "cg:Bool", "PUSH 1\nPUSH 1\nPUSH 2\nPUSH 0\nPUSH 40\n", 40, {{1, 2}, {1, 2}}},
      {"LongInt", "cg:LongInt", "PUSH 1\nPUSH 6\nPUSH 0\nPUSH 0\nPUSH 40\n", 40, {{6, 6}, {6, 6}}},
  };
  const auto run = [](std::string_view decl, std::string_view pushes, GuiFixture& f, RecordingHost& host) {
    vm::HllRegistry registry;
    registry.insert(f.trelloq);
    const std::string script = fmt::format(
        ".version 11\n.library TrelloqGUIEngine\n.hll AddMotionCG Void {}\n.hll GetMotionEndTime Int\n"
        ".function main Int\n{}CALLHLL 0 0 -1\n{}CALLHLL 0 0 -1\nCALLHLL 0 1 -1\nRETURN\n.end\n",
        decl, pushes, pushes);
    return testing_support::run_text(script, "main", host, std::move(registry));
  };
  for (const Row& r : rows) {
    GuiFixture f;
    RecordingHost host;
    auto done = run(fmt::format("p:Int {} n:Int b:Int e:Int", r.decl), r.pushes, f, host);
    ASSERT_TRUE(done.result) << r.what << ": " << done.result.error().message_text();
    EXPECT_EQ(done.vm->stack.back(), r.end_time) << r.what;
    f.with([&](hll::HllState& hs) {
      const parts::Part* p = hs.parts.find(1);
      ASSERT_NE(p, nullptr) << r.what;
      std::vector<std::pair<int32_t, int32_t>> numbers;
      for (const parts::Motion& m : p->motions) {
        EXPECT_EQ(m.kind, parts::MotionKind::CgNumber) << r.what;
        numbers.emplace_back(m.begin_value.a, m.end_value.a);
      }
      EXPECT_EQ(numbers, r.numbers) << r.what;
    });
  }
  GuiFixture f;
  RecordingHost host;
  auto bare = run("", "", f, host);
  ASSERT_TRUE(bare.result) << bare.result.error().message_text();
  EXPECT_EQ(bare.vm->stack.back(), 0);
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.parts.empty(); }));
}

// Twelve empty frames at 24 frames per second on a 20 x 10 stage.
std::vector<uint8_t> movie_24fps() {
  std::vector<data::swf::SwfTag> tags(12, data::swf::SwfTag{data::swf::SwfShowFrame{}});
  return testing_support::swf_file(testing_support::swf_tags(tags), false, 10, {0, 400, 0, 200}, 24 * 256, 12);
}

// The flash frame functions at the ends of a movie, and on states that show
// no movie.
TEST(TrelloqGuiEngine, FlashFramesAtTheEnds) {
  GuiFixture f;
  f.with([](hll::HllState& hs) {
    const std::string_view name = "m.swf";
    hs.parts.flash_data[std::vector<uint8_t>(name.begin(), name.end())] = movie_24fps();
  });
  EXPECT_EQ(f.tq_show("SetPartsFlash", {I(9), S("none.swf"), I(1)}), "Bool(false)");
  EXPECT_EQ(f.tq_show("IsPartsFlashEnd", {I(9), I(1)}), "Bool(false)");
  EXPECT_EQ(f.tq_show("GetPartsFlashEndFrame", {I(9), I(1)}), "Int(0)");
  EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(9), I(1)}), "Int(0)");
  EXPECT_EQ(f.gui_show("IsExist", {I(9)}), "Bool(false)");
  ASSERT_EQ(f.tq_show("SetPartsFlash", {I(1), S("m.swf"), I(1)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(1)");
  EXPECT_EQ(f.tq_show("StepPartsFlashFinalFrame", {I(1), I(1)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("StepPartsFlashFinalFrame", {I(1), I(1)}), "Bool(false)");
  EXPECT_EQ(f.tq_show("IsPartsFlashEnd", {I(1), I(1)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("GetPartsFlashEndFrame", {I(1), I(1)}), "Int(12)");
  ASSERT_EQ(f.tq_show("StopPartsFlash", {I(1), I(1)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("BackPartsFlashBeginFrame", {I(1), I(1)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(1)");
  ASSERT_EQ(f.tq_show("Update", {I(100), B(true)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(3)");
  EXPECT_EQ(f.tq_show("GoFramePartsFlash", {I(1), I(-3), I(1)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(0)");
  // A CG state: the frame functions leave an empty player and answer false.
  f.add_cg("pic", solid_cg(2, 2, 0xFF0000FFu));
  ASSERT_EQ(f.tq_show("SetPartsCG", {I(2), S("pic"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("StopPartsFlash", {I(2), I(1)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2)->states[0].kind; }), parts::PartContentKind::Flash);
  EXPECT_EQ(f.tq_show("StopPartsFlash", {I(3), I(4)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("IsExist", {I(3)}), "Bool(false)");
}

// Every frame step of both libraries plays flash by the milliseconds it is
// given: at 24 frames per second, 100 ms is two frames (83 ms in whole
// milliseconds) and 17 ms carried to the next step.
TEST(TrelloqGuiEngine, FrameStepsPlayFlashByThePassedTime) {
  struct Step {
    const char* lib;
    const char* name;
    std::vector<vm::HllValue> args;
  };
  const Step steps[] = {
      {"trelloq", "Update", {I(100), B(false)}},
      {"gui", "UpdateParts", {I(100), B(false), B(false)}},
      {"gui", "UpdateView", {I(100)}},
      {"gui", "UpdateComponent", {I(100)}},
  };
  for (const Step& s : steps) {
    GuiFixture f;
    f.with([](hll::HllState& hs) {
      const std::string_view name = "m.swf";
      hs.parts.flash_data[std::vector<uint8_t>(name.begin(), name.end())] = movie_24fps();
    });
    const auto step = [&](int32_t ms) {
      std::vector<vm::HllValue> args = s.args;
      args[0] = I(ms);
      return testing_support::show(f.call(std::string_view(s.lib) == "gui" ? f.gui : f.trelloq, s.name, args));
    };
    const auto carried = [&](int32_t part) {
      return f.with(
          [&](hll::HllState& hs) { return hs.parts.find(part)->states[0].as<parts::FlashContent>()->player.elapsed; });
    };
    ASSERT_EQ(f.tq_show("SetPartsFlash", {I(1), S("m.swf"), I(1)}), "Bool(true)") << s.name;
    ASSERT_EQ(f.tq_show("SetPartsFlashAndStop", {I(2), S("m.swf"), I(1)}), "Bool(true)") << s.name;
    ASSERT_EQ(step(100), "Void") << s.name;
    EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(3)") << s.name;
    EXPECT_EQ(carried(1), 17u) << s.name;
    EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(2), I(1)}), "Int(0)") << s.name << ": stopped";
    EXPECT_EQ(carried(2), 0u) << s.name << ": a stopped player keeps no time";
    // The carried 17 ms count: 117 ms is two more frames, 34 ms left.
    ASSERT_EQ(step(100), "Void") << s.name;
    EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(5)") << s.name;
    EXPECT_EQ(carried(1), 34u) << s.name;
    // A frame needs 42 ms of time (41 of which it takes off): seven more
    // milliseconds are not enough, eight are; none and a negative time add nothing.
    ASSERT_EQ(step(0), "Void") << s.name;
    ASSERT_EQ(step(-50), "Void") << s.name;
    EXPECT_EQ(carried(1), 34u) << s.name;
    ASSERT_EQ(step(7), "Void") << s.name;
    EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(5)") << s.name;
    EXPECT_EQ(carried(1), 41u) << s.name;
    ASSERT_EQ(step(1), "Void") << s.name;
    EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(6)") << s.name;
    EXPECT_EQ(carried(1), 1u) << s.name;
    // Started, the stopped player plays from before its first frame.
    ASSERT_EQ(f.tq_show("StartPartsFlash", {I(2), I(1)}), "Bool(true)") << s.name;
    ASSERT_EQ(step(100), "Void") << s.name;
    EXPECT_EQ(f.tq_show("GetPartsFlashCurrentFrameNumber", {I(2), I(1)}), "Int(2)") << s.name;
    EXPECT_EQ(carried(2), 17u) << s.name;
    // Played to the end, it stays on the last frame.
    ASSERT_EQ(step(1000), "Void") << s.name;
    EXPECT_EQ(f.tq_show("IsPartsFlashEnd", {I(1), I(1)}), "Bool(true)") << s.name;
    EXPECT_EQ(f.tq_show("GetPartsFlashEndFrame", {I(1), I(1)}), "Int(12)") << s.name;
  }
}

TEST(TrelloqGuiEngine, FiltersReadNoWholeFlag) {
  GuiFixture f;
  EXPECT_EQ(f.tq_show("AddAddFilterToPartsConstructionProcess", {I(1), I(0), I(0), I(4), I(4), I(10), I(20), I(30)}),
            "VM error: missing HLL argument 8");
  // The state is read before the rectangle: a wrong kind there is found after the missing state.
  EXPECT_EQ(f.tq_show("AddAddFilterToPartsConstructionProcess", {I(1), F(1.0f), I(0), I(4), I(4), I(10), I(20), I(30)}),
            "VM error: missing HLL argument 8");
  EXPECT_EQ(
      f.tq_show("AddAddFilterToPartsConstructionProcess", {I(1), I(0), I(0), I(4), I(4), I(10), I(20), I(30), I(0)}),
      "Bool(false)");
  EXPECT_EQ(f.gui_show("IsExist", {I(1)}), "Bool(false)");
  EXPECT_EQ(
      f.tq_show("AddMulFilterToPartsConstructionProcess", {I(1), I(1), I(2), I(3), I(4), I(10), I(20), I(30), I(1)}),
      "Bool(true)");
  f.with([](hll::HllState& hs) {
    const auto* c = hs.parts.find(1)->states[0].as<parts::ConstructionContent>();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->commands.size(), 1u);
    const auto* m = std::get_if<parts::construction::MulFilter>(&c->commands[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->whole, 0);
    EXPECT_EQ(m->x, 1);
    EXPECT_EQ(m->b, 30);
  });
}

}  // namespace trelloq_gui_engine_test
}  // namespace parts_lib_test
