// GUIEngine over the shared engine: the library functions and their update
// steps, the link-time answer-true save names, the property, content, motion
// and construction names and how they meet the other two libraries.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui_fixture.h"
#include "parts/construction.h"
#include "parts/engine.h"
#include "parts/motion.h"
#include "testing/log_capture.h"

namespace parts_lib_test {
namespace gui_engine_test {

// Counts how often the recording host logged "peek", which the update table further down uses as
// its number of pumps. The log only grows during calls, so a caller that wants the count for one
// call has to clear `events` first.
int peeks(const RecordingHost& h) { return static_cast<int>(std::count(h.events.begin(), h.events.end(), "peek")); }

// Reads and writes differ in whether they create a part. Asking for the delegate index of unknown
// part 5 answers -1 and leaves it unknown, which is why `IsExist` is asked again right after;
// setting the index is what brings the part into being.
TEST(GuiEngineFrame, PartNumbersDelegateIndexAndExistence) {
  GuiFixture f;
  EXPECT_EQ(f.gui_show("IsExist", {I(5)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("GetDelegateIndex", {I(5)}), "Int(-1)");
  EXPECT_EQ(f.gui_show("IsExist", {I(5)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("SetDelegateIndex", {I(5), I(9)}), "Void");
  EXPECT_EQ(f.gui_show("IsExist", {I(5)}), "Bool(true)");
  EXPECT_EQ(f.gui_show("GetDelegateIndex", {I(5)}), "Int(9)");
  // Two calls in a row give 1000001000 and then 1000001001, so a number is taken as soon as it is
  // handed out. The part already exists at that point, with no setter called on it.
  EXPECT_EQ(f.gui_show("GetFreeNumber"), "Int(1000001000)");
  EXPECT_EQ(f.gui_show("GetFreeNumber"), "Int(1000001001)");
  EXPECT_EQ(f.gui_show("IsExist", {I(1000001001)}), "Bool(true)");
  EXPECT_EQ(f.gui_show("Release", {I(5)}), "Void");
  EXPECT_EQ(f.gui_show("IsExist", {I(5)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("ReleaseAll"), "Void");
  // The two parts made by `GetFreeNumber` are still there after `Release` of part 5, so the empty
  // table shows that `ReleaseAll` reaches the high numbers as well.
  f.with([](hll::HllState& hs) { EXPECT_TRUE(hs.parts.parts.empty()); });
  EXPECT_EQ(f.gui_show("Init"), "Bool(true)");
  EXPECT_TRUE(f.frame.lib->parts_mode);
}

// The releases of the two older libraries remove parts and leave the parts
// movies in their table; PartsEngine's own releases take a part's movies (or
// all of them) along.
TEST(GuiEngineFrame, OnlyPartsEngineReleasesTakeTheMoviesAlong) {
  // Each row starts with three movies, two on part 5 (states 1 and 2) and one on part 6.
  // `movies_left` is therefore 3 when the release ignores movies, 1 when it takes those of part 5
  // along, and 0 when it takes all of them.
  const struct {
    char library;  // g GUIEngine, t TrelloqGUIEngine, p PartsEngine
    const char* name;
    std::vector<vm::HllValue> args;
    std::size_t movies_left;
  } rows[] = {
      {'g', "Release", {I(5)}, 3},      {'t', "ReleaseParts", {I(5)}, 3},
      {'p', "ReleaseParts", {I(5)}, 1}, {'p', "Release", {I(5)}, 1},
      {'g', "ReleaseAll", {}, 3},       {'t', "ReleaseAllParts", {}, 3},
      {'p', "ReleaseAllParts", {}, 0},  {'g', "ReleaseAllWithoutSystem", {}, 3},
  };
  // A new fixture for each row keeps the count at three before the call; a release in one row
  // would otherwise change the starting point of the next.
  for (const auto& r : rows) {
    GuiFixture f;
    // Both parts are made by a script call before the movies are put into the table directly, so a
    // release has a real part to remove and part 6 can show what is left over.
    for (int32_t n : {5, 6}) ASSERT_EQ(f.pe_show("SetPos", {I(n), I(1), I(2)}), "Void");
    f.with([&](hll::HllState& hs) {
      for (const auto& [part, state] : {std::pair{5, 1}, std::pair{5, 2}, std::pair{6, 1}}) {
        libs::parts_lib::PartsMovie m;
        m.playing = true;
        libs::parts_lib::add_parts_movie(hs, *f.frame.lib, part, state, std::move(m));
      }
    });
    // The letter chooses the library record because the same name, such as `Release` or
    // `ReleaseParts`, occurs in more than one library and behaves differently there.
    const vm::HllLibrary& lib = r.library == 'g' ? f.gui : r.library == 't' ? f.trelloq : f.parts;
    const std::string what = std::string(lib.name) + "." + r.name;
    EXPECT_EQ(testing_support::show(f.call(lib, r.name, r.args)), "Void") << what;
    EXPECT_EQ(f.frame.lib->movies.size(), r.movies_left) << what;
    // Part 5 has to be gone in every row. The libraries then differ in the fate of the movies
    // alone, not in whether the part was released.
    EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(5) != nullptr; })) << what;
  }
}

// One engine: a part made through GUIEngine reads back through PartsEngine
// and TrelloqGUIEngine, and the other way round.
TEST(GuiEngineFrame, TheThreeLibrariesSeeOneEngine) {
  GuiFixture f;
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(3), I(10), I(20)}), "Void");
  // 300 is stored as 255, the upper end of the range, and the clamped value is what
  // TrelloqGUIEngine reads back below.
  ASSERT_EQ(f.gui_show("Parts_SetAlpha", {I(3), I(300)}), "Void");
  EXPECT_EQ(f.pe_show("GetPartsX", {I(3)}), "Int(10)");
  EXPECT_EQ(f.tq_show("GetPartsY", {I(3)}), "Int(20)");
  EXPECT_EQ(f.tq_show("GetPartsAlpha", {I(3)}), "Int(255)");
  ASSERT_EQ(f.tq_show("SetZ", {I(3), I(7)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsZ", {I(3)}), "Int(7)");
}

// Input passes nest across the libraries, and while one is open the motion
// clock neither begins nor ends.
TEST(GuiEngineFrame, InputPassesNestAcrossLibraries) {
  // The depth goes 1 (`BeginInput`), 2 (`BeginClick`), 1 (`EndInput`), so both motion begins are
  // ignored; the second `EndInput` brings it to 0 and the next begin takes effect. Click and input
  // names count on the same depth, and a pass opened through one library may be closed through
  // another.
  GuiFixture f;
  auto running = [&] { return f.with([](hll::HllState& hs) { return hs.parts.motion_running; }); };
  ASSERT_EQ(f.gui_show("BeginInput"), "Void");
  ASSERT_EQ(f.tq_show("BeginClick"), "Void");
  ASSERT_EQ(f.pe_show("EndInput"), "Void");
  EXPECT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
  EXPECT_FALSE(running());
  EXPECT_EQ(f.tq_show("BeginMotion"), "Void");
  EXPECT_FALSE(running());
  ASSERT_EQ(f.gui_show("EndInput"), "Void");
  EXPECT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
  EXPECT_TRUE(running());
  // A further end leaves the depth at 0 and clears the click.
  f.with([](hll::HllState& hs) { hs.parts.input.click_part = 4; });
  ASSERT_EQ(f.tq_show("EndClick"), "Void");
  EXPECT_EQ(f.tq_show("GetClickPartsNumber"), "Int(0)");
  ASSERT_EQ(f.gui_show("Parts_EndMotion"), "Void");
  EXPECT_FALSE(running());
}

// The pump count also fixes the order of work inside each step. `UpdateInputState` without
// arguments fails yet has pumped once, so it pumps before it reads its time, while
// `UpdateComponent` fails in the same way without any pump. Moving the argument reads would change
// these rows.
TEST(GuiEngineFrame, UpdateStepsReadTheirArgumentsAndPumpWhereTheyShould) {
  GuiFixture f;
  struct Case {
    const char* name;
    std::vector<vm::HllValue> args;
    const char* answer;
    int pumps;
  };
  // `UpdateView` accepts an empty list and a negative time, whereas the others fail on an absent
  // time, apart from `UpdateModel`, which succeeds without one. For the bool of `UpdateParts` an
  // int 0 is accepted but a float is not.
  const Case cases[] = {
      {"UpdateModel", {}, "Void", 0},
      {"UpdateView", {}, "Void", 1},
      {"UpdateView", {I(-40)}, "Void", 1},
      {"UpdateInputState", {}, "VM error: missing HLL argument 0", 1},
      {"UpdateInputState", {I(16)}, "Void", 1},
      {"UpdateParts", {I(16), B(false)}, "VM error: missing HLL argument 2", 1},
      {"UpdateParts", {I(16), F(1.0f), B(true)}, "", 1},
      {"UpdateParts", {I(-40), I(0), B(true)}, "Void", 1},
      {"UpdateComponent", {I(16)}, "Void", 0},
      {"UpdateComponent", {}, "VM error: missing HLL argument 0", 0},
  };
  for (const Case& c : cases) {
    // Cleared for each row, since all rows share one host and the count must cover this call
    // alone.
    f.host.events.clear();
    const std::string shown = f.gui_show(c.name, c.args);
    // An empty answer in the table stands for the wrong-kind error, where only the part of the
    // message that names the expected kind is compared.
    if (std::string_view(c.answer).empty())
      EXPECT_NE(shown.find("expected bool HLL arg"), std::string::npos) << c.name << " " << shown;
    else
      EXPECT_EQ(shown, c.answer) << c.name;
    EXPECT_EQ(peeks(f.host), c.pumps) << c.name;
  }
  // UpdateParts stores the message-window flag.
  ASSERT_EQ(f.gui_show("UpdateParts", {I(0), B(false), B(false)}), "Void");
  // The flag is driven to false and then back to true, so neither result can come from a value
  // that was there before the calls.
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.message_window_shown; }));
  ASSERT_EQ(f.gui_show("UpdateParts", {I(0), B(false), B(true)}), "Void");
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.message_window_shown; }));
}

// The update-style names that show a frame at once compose exactly one; the
// steps that only model the screen compose none.
TEST(GuiEngineFrame, EachUpdateThatShowsTheScreenComposesOneFrame) {
  GuiFixture f;
  // The library is held by reference into the fixture `f`, so the table must not outlive it.
  struct Case {
    const vm::HllLibrary& lib;
    const char* name;
    std::vector<vm::HllValue> args;
    uint64_t frames;
  };
  const Case cases[] = {
      {f.parts, "Update", {I(16), I(0), B(true)}, 1},
      {f.parts, "UpdateComponent", {I(16), I(16), B(true)}, 1},
      {f.gui, "UpdateParts", {I(16), B(false), B(true)}, 1},
      {f.gui, "UpdateView", {I(16)}, 1},
      {f.trelloq, "Update", {I(16), B(true)}, 1},
      {f.gui, "UpdateComponent", {I(16)}, 0},
      {f.gui, "UpdateModel", {I(16)}, 0},
      {f.gui, "UpdateInputState", {I(16)}, 0},
  };
  // Reads the running total of composed frames. The rows share one fixture and the total is not
  // reset, so each row compares against the count taken just before its own call.
  const auto composed = [&] { return f.with([](hll::HllState& hs) { return hs.gfx->frame_count; }); };
  for (const Case& c : cases) {
    const uint64_t before = composed();
    EXPECT_EQ(testing_support::show(f.call(c.lib, c.name, c.args)), "Void") << c.lib.name << "." << c.name;
    EXPECT_EQ(composed(), before + c.frames) << c.lib.name << "." << c.name;
  }
}

// A loop CG advances by the update time; a negative time advances nothing.
TEST(GuiEngineFrame, UpdatesAnimateByThePassedTime) {
  // The loop runs over `f1` to `f3`, which are indexes 0 to 2, with 100 time units for each frame.
  GuiFixture f;
  f.add_cg("f1", solid_cg(2, 2, 0xFF0000FFu));
  f.add_cg("f2", solid_cg(2, 2, 0xFF00FF00u));
  f.add_cg("f3", solid_cg(2, 2, 0xFFFF0000u));
  ASSERT_EQ(f.gui_show("Parts_SetLoopCG", {I(1), S("f%d"), I(1), I(3), I(100), I(1)}), "Bool(true)");
  auto frame = [&] {
    return f.with([](hll::HllState& hs) { return hs.parts.find(1)->states[0].as<parts::LoopCgContent>()->frame; });
  };
  // A time of -40 leaves the loop at index 0; it neither steps back nor wraps round to the last
  // frame.
  ASSERT_EQ(f.gui_show("UpdateParts", {I(-40), B(false), B(true)}), "Void");
  EXPECT_EQ(frame(), 0u);
  // 250 units hold two full steps of 100, so the index goes from 0 to 2.
  ASSERT_EQ(f.gui_show("UpdateView", {I(250)}), "Void");
  EXPECT_EQ(frame(), 2u);
  // One more step from index 2, the last frame, wraps to 0. `UpdateComponent` composes no frame
  // but still moves the animation on, through the same loop state as `UpdateView`.
  ASSERT_EQ(f.gui_show("UpdateComponent", {I(100)}), "Void");
  EXPECT_EQ(frame(), 0u);
}

// The saved image is a plain int array on the VM heap. The test saves one part, changes the scene,
// shows that damaged images leave the changed scene alone, and then loads the whole image to get
// the first scene back.
TEST(GuiEngineFrame, SaveAndLoadThroughScriptArrays) {
  GuiFixture f;
  f.add_cg("red", solid_cg(4, 4, 0xFF0000FFu));
  ASSERT_EQ(f.gui_show("Parts_SetPartsCG", {I(1), S("red"), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(1), I(5), I(6)}), "Void");
  // The slot is allocated without a page, so `Save` itself has to supply the array that the next
  // lines read.
  const int32_t slot = vm::heap::alloc_page(f.machine->heap, nullptr);
  EXPECT_EQ(f.gui_show("Save", {vm::cell::Array{slot}}), "Bool(true)");
  // A copy, not a reference: it is compared with the slot after the saves into no array and is
  // also the source of the shortened images.
  const std::vector<int32_t> image = f.machine->heap.live_page(slot)->values;
  // The cuts below take up to 5 values from the front of `image`, so it must hold at least that
  // many for `begin() + keep` to stay in range.
  ASSERT_GT(image.size(), 4u);
  // A save into no array stores nothing and succeeds, in both libraries.
  EXPECT_EQ(f.gui_show("Save", {vm::cell::Array{-1}}), "Bool(true)");
  EXPECT_EQ(f.gui_show("SaveWithoutHideParts", {vm::cell::Array{-1}}), "Bool(true)");
  EXPECT_EQ(f.pe_show("Save", {vm::cell::Array{-1}}), "Bool(true)");
  EXPECT_EQ(f.machine->heap.live_page(slot)->values, image);

  // Part 1 is moved and part 2 added after the save. A load that changed anything would show up as
  // X going back to 5 or as part 2 disappearing, which are the two things checked after each
  // refused image.
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(1), I(50), I(60)}), "Void");
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(2), I(1), I(1)}), "Void");
  // A cut image, an empty array and no array answer false and change nothing.
  for (std::size_t keep : {image.size() / 2, std::size_t{5}, std::size_t{0}}) {
    // Built by hand as a one-dimensional int array, so that its type is what `Load` expects and
    // the length is the reason for the refusal. With `keep` 0 it is a real but empty array, unlike
    // the handle -1 below.
    auto page = f.machine->heap.new_page_record();
    *page = vm::page::make_array(libs::parts_lib::kIntArrayType, -1, 1, 0, libs::parts_lib::kIntElementType);
    page->values.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(keep));
    const int32_t cut = vm::heap::alloc_page(f.machine->heap, std::move(page));
    EXPECT_EQ(f.gui_show("Load", {vm::cell::Array{cut}}), "Bool(false)") << keep;
    EXPECT_EQ(f.gui_show("Parts_GetPartsX", {I(1)}), "Int(50)") << keep;
    EXPECT_EQ(f.gui_show("IsExist", {I(2)}), "Bool(true)") << keep;
  }
  EXPECT_EQ(f.gui_show("Load", {vm::cell::Array{-1}}), "Bool(false)");
  EXPECT_EQ(f.gui_show("Load", {vm::cell::Array{slot}}), "Bool(true)");
  // A successful load replaces the scene instead of merging into it: X returns from 50 to 5, and
  // part 2, which was made after the save, is gone.
  EXPECT_EQ(f.gui_show("Parts_GetPartsX", {I(1)}), "Int(5)");
  EXPECT_EQ(f.gui_show("IsExist", {I(2)}), "Bool(false)");
  // TrelloqGUIEngine reads the same image.
  EXPECT_EQ(f.tq_show("Load", {vm::cell::Array{slot}}), "Bool(true)");
  EXPECT_EQ(f.tq_show("GetPartsY", {I(1)}), "Int(6)");
}

// Link time: with PartsEngine declared too, the declared save names answer
// true and touch nothing; the others keep their bodies.
TEST(GuiEngineFrame, PreLinkAnswersTrueForSavesWhenPartsEngineIsDeclared) {
  // One flag for each name, as the replacement works by declared name. In the second row `Save`
  // and `Load` are declared and replaced while `SaveWithoutHideParts` keeps its body; the third
  // row is the other way round; in the first, without PartsEngine, nothing is replaced.
  struct Case {
    const char* head;
    bool save_replaced, without_hide_replaced, load_replaced;
  };
  const Case cases[] = {
      {".library GUIEngine\n.hll Save Bool a:Int\n.hll Load Bool a:Int\n", false, false, false},
      {".library PartsEngine\n.hll Init Bool\n.library GUIEngine\n.hll Save Bool a:Int\n.hll Load Bool a:Int\n", true,
       false, true},
      {".library PartsEngine\n.hll Init Bool\n.library GUIEngine\n.hll SaveWithoutHideParts Bool a:Int\n", false,
       true, false},
  };
  for (const Case& c : cases) {
    GuiFixture f;
    vm::HllRegistry registry;
    registry.insert(f.parts);
    registry.insert(f.gui);
    RecordingHost host;
    auto run = testing_support::run_text(std::string(".version 11\n") + c.head +
                                             ".function main Int\nPUSH 0\nRETURN\n.end\n",
                                         "main", host, std::move(registry));
    ASSERT_TRUE(run.result) << c.head << run.result.error().message_text();
    // Taken from the linked VM's registry and not from `f.gui`, because the replacement happens
    // while that VM is linked.
    const vm::HllLibrary& lib = *run.vm->libraries.registry.get("GUIEngine");
    ASSERT_EQ(f.gui_show("Parts_SetPos", {I(1), I(5), I(6)}), "Void");
    for (const auto& [name, replaced] : {std::pair{"Save", c.save_replaced},
                                         std::pair{"SaveWithoutHideParts", c.without_hide_replaced},
                                         std::pair{"Load", c.load_replaced}}) {
      // The slot belongs to the heap of the linked VM, the one the call below runs on; a slot
      // number from the fixture's machine would mean nothing there. It starts without a page, so
      // any content found later was written by this call.
      const int32_t slot = vm::heap::alloc_page(run.vm->heap, nullptr);
      std::vector<vm::HllValue> args = {vm::cell::Array{slot}};
      auto answer = testing_support::call_library(*run.vm, host, lib, name, args);
      // `live_page` may give null here because a replaced name never fills the slot. That case and
      // an array without values both count as nothing stored.
      const bool stored = !run.vm->heap.live_page(slot) ? false : !run.vm->heap.live_page(slot)->values.empty();
      if (replaced) {
        EXPECT_EQ(testing_support::show(answer), "Bool(true)") << c.head << name;
        EXPECT_FALSE(stored) << c.head << name;
      } else if (std::string_view(name) != "Load") {
        // `Load` is left out because it reads the slot and does not fill it, so the slot's content
        // could not show which body ran.
        EXPECT_TRUE(stored) << c.head << name;
      }
    }
  }
}

// A record that lacks a name the hook replaces stops linking with the
// replacement's error.
TEST(GuiEngineFrame, PreLinkReplacementErrorsStopLinking) {
  // The name is erased from a copy of the record, so the fixture's own `f.gui` keeps `Load`. The
  // script still declares it, which makes the hook try to replace a function the record does not
  // have.
  GuiFixture f;
  vm::HllLibrary gui = f.gui;
  gui.functions.erase("Load");
  vm::HllRegistry registry;
  registry.insert(f.parts);
  registry.insert(std::move(gui));
  RecordingHost host;
  auto run = testing_support::run_text(
      ".version 11\n.library PartsEngine\n.hll Init Bool\n.library GUIEngine\n.hll Save Bool a:Int\n"
      ".hll Load Bool a:Int\n.function main Int\nPUSH 0\nRETURN\n.end\n",
      "main", host, std::move(registry));
  // The failure arrives through `run.result`, so `main` never gets to run, although it calls no
  // library function itself.
  ASSERT_FALSE(run.result);
  EXPECT_NE(run.result.error().message_text().find("No library function 'GUIEngine.Load'"), std::string::npos)
      << run.result.error().message_text();
}

// After a reset the script is linked again: the replaced name reaches its
// slot through the run loop too.
TEST(GuiEngineFrame, ARebindReachesTheLinkedSlotAfterAReset) {
  // `CALLHLL 1 0` names the library and the function by declaration order from 0: library 1 is
  // GUIEngine and its function 0 is `Load`. The pushed -1 is the handle for no array, which makes
  // the two possible bodies give different answers.
  constexpr std::string_view script = R"(.version 11
.library PartsEngine
.hll Init Bool
.library GUIEngine
.hll Load Bool a:Int

.function main Int
PUSH -1
CALLHLL 1 0 -1
RETURN
.end
)";
  GuiFixture f;
  vm::HllRegistry registry;
  registry.insert(f.parts);
  registry.insert(f.gui);
  RecordingHost host;
  auto run = testing_support::run_text(script, "main", host, std::move(registry));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  ASSERT_FALSE(run.vm->stack.empty());
  EXPECT_EQ(run.vm->stack.back(), 1);  // the real Load answers false for no array
  // `init_globals` is the reset here. The second run of `main` must leave 1 on the stack again; a
  // 0 would mean that the slot had gone back to the library's own `Load`.
  ASSERT_TRUE(vm::init_globals(*run.vm, host));
  auto again = vm::run_function(*run.vm, *run.vm->image.function_index_str("main"), -1, host);
  ASSERT_TRUE(again) << again.error().message_text();
  EXPECT_EQ(run.vm->stack.back(), 1);
}

TEST(GuiEngineProperties, ClampsReferencesAndLookUps) {
  GuiFixture f;
  ASSERT_EQ(f.gui_show("Parts_SetAlpha", {I(1), I(-5)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsAlpha", {I(1)}), "Int(0)");
  // Each channel is clamped on its own: -1 becomes 0, 128 stays, and 999 becomes 255.
  ASSERT_EQ(f.gui_show("Parts_SetAddColor", {I(1), I(-1), I(128), I(999)}), "Void");
  // The getter writes its results into the `RefInt` cells of this list, so the list is kept in a
  // variable and passed through `call_with`, then read back after the call.
  std::vector<vm::HllValue> rgb = {I(1), vm::cell::RefInt{0}, vm::cell::RefInt{0}, vm::cell::RefInt{0}};
  ASSERT_TRUE(f.call_with(f.gui, "Parts_GetAddColor", rgb));
  EXPECT_EQ(std::get<vm::cell::RefInt>(rgb[1]).value, 0);
  EXPECT_EQ(std::get<vm::cell::RefInt>(rgb[2]).value, 128);
  EXPECT_EQ(std::get<vm::cell::RefInt>(rgb[3]).value, 255);
  // The references are written one after the other. Index 1 already holds 255 when the absent
  // index 2 stops the call, so a failed call can leave its earlier outputs changed.
  std::vector<vm::HllValue> short_list = {I(9), vm::cell::RefInt{0}};
  EXPECT_EQ(testing_support::show(f.call_with(f.gui, "Parts_GetMultiplyColor", short_list)),
            "VM error: missing mutable HLL argument 2");
  EXPECT_EQ(std::get<vm::cell::RefInt>(short_list[1]).value, 255);
  // Queries that never create a part.
  EXPECT_EQ(f.gui_show("Parts_GetPartsWidth", {I(20), I(0)}), "Int(0)");
  EXPECT_EQ(f.gui_show("Parts_GetPartsUpperLeftPosX", {I(20), I(4)}), "Int(0)");
  // State 1 is valid here, so it is the kind of query and not a bad state that leaves part 20
  // unmade. In the two lines before, the states 0 and 4 lie outside the range and give 0.
  EXPECT_EQ(f.gui_show("Parts_IsCursorIn", {I(20), I(0), I(0), I(1)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("IsExist", {I(20)}), "Bool(false)");
  // The same width query as before, but with a valid state: the answer is still 0, yet this time
  // part 20 is created. Whether a getter creates the part thus depends on the state check coming
  // first.
  EXPECT_EQ(f.gui_show("Parts_GetPartsWidth", {I(20), I(1)}), "Int(0)");
  EXPECT_EQ(f.gui_show("IsExist", {I(20)}), "Bool(true)");
  // The speed-up rate takes no part; rates below 2 are 1.
  for (const auto& [rate, stored] : {std::pair{1, 1}, std::pair{-3, 1}, std::pair{4, 4}}) {
    ASSERT_EQ(f.gui_show("Parts_SetSpeedupRateByMessageSkip", {I(77), I(rate)}), "Void");
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.speed_up_rate; }), stored);
  }
  EXPECT_EQ(f.gui_show("IsExist", {I(77)}), "Bool(false)");
  // The part number is ignored by value but still read as an int, so a float in its place is an
  // error.
  EXPECT_NE(f.gui_show("Parts_SetSpeedupRateByMessageSkip", {F(1.0f), I(2)}).find("expected int HLL arg"),
            std::string::npos);
  // A bool parameter takes an int, but a float parameter does not, as the next call shows.
  EXPECT_EQ(f.gui_show("Parts_SetShow", {I(1), I(1)}), "Void");
  EXPECT_NE(f.gui_show("Parts_SetPartsMagX", {I(1), I(2)}).find("expected float HLL arg"), std::string::npos);
  ASSERT_EQ(f.gui_show("Parts_SetPartsRotateZ", {I(1), F(90.0f)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsRotateZ", {I(1)}),
            testing_support::show(vm::VmResult<vm::HllRet>(vm::ret::Float{90.0f})));
  // The click-miss sound answers nothing; PartsEngine's namesake answers true.
  EXPECT_EQ(f.gui_show("Parts_SetClickMissSoundNumber", {I(12)}), "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.input.click_miss_sound; }), 12);
  EXPECT_EQ(f.tq_show("SetClickMissSoundNumber", {I(9999)}), "Bool(true)");
}

// The parent number of a part without parent: 0 from version 8 on (without
// creating an unknown part), the stored -1 before.
TEST(GuiEngineProperties, ParentNumberFollowsTheScriptVersion) {
  for (const int32_t version : {7, 8}) {
    GuiFixture f;
    // The machine is exchanged before the first call, so every library call in this round sees the
    // chosen script version.
    f.machine = std::move(*testing_support::make_empty_vm(version));
    ASSERT_EQ(f.gui_show("Parts_SetPos", {I(1), I(0), I(0)}), "Void");
    EXPECT_EQ(f.gui_show("Parts_GetParentPartsNumber", {I(1)}), version > 7 ? "Int(0)" : "Int(-1)") << version;
    EXPECT_EQ(f.gui_show("Parts_GetParentPartsNumber", {I(2)}), version > 7 ? "Int(0)" : "Int(-1)") << version;
    // Up to version 7 the query itself makes part 2 in order to read its stored -1. From version 8
    // on the part stays unknown, so the two branches differ in a side effect as well as in the
    // number.
    EXPECT_EQ(f.gui_show("IsExist", {I(2)}), version > 7 ? "Bool(false)" : "Bool(true)") << version;
    // With a real parent both versions return the stored number, so the special case covers only
    // parts without one.
    ASSERT_EQ(f.gui_show("Parts_SetParentPartsNumber", {I(1), I(3)}), "Void");
    EXPECT_EQ(f.gui_show("Parts_GetParentPartsNumber", {I(1)}), "Int(3)") << version;
  }
}

// The upper-left corner: composed X plus the state's offset, the offset
// scaled and rounded half away from zero when the magnification is not 1.
TEST(GuiEngineProperties, UpperLeftCornerRoundsTheScaledOffset) {
  // With a CG 100 wide, origin mode 5 gives an offset of -50, so X 100 puts the corner at 50. At
  // 1.5 the offset becomes -75 and the corner 25. At 1.0000005 the scaled offset still rounds to
  // -50, so a tiny error in the magnification does not move the corner.
  GuiFixture f;
  f.add_cg("wide", solid_cg(100, 10, 0xFF0000FFu));
  ASSERT_EQ(f.gui_show("Parts_SetPartsCG", {I(1), S("wide"), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_SetPartsOriginPosMode", {I(1), I(5)}), "Void");
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(1), I(100), I(0)}), "Void");
  const std::pair<float, const char*> cases[] = {{1.5f, "Int(25)"}, {1.0000005f, "Int(50)"}, {1.0f, "Int(50)"}};
  for (const auto& [mag, x] : cases) {
    ASSERT_EQ(f.gui_show("Parts_SetPartsMagX", {I(1), F(mag)}), "Void");
    // The corner is built from the composed position, so the matrices are brought up to date
    // between the setter and the query.
    f.with([](hll::HllState& hs) { parts::update_matrix(hs.parts); });
    EXPECT_EQ(f.gui_show("Parts_GetPartsUpperLeftPosX", {I(1), I(1)}), x) << mag;
  }
}

// Every name gets a part of its own, so a rectangle stored by an earlier name cannot make a later
// one pass. The parts from 101 on are used with state 0, which must be refused before the part is
// created.
TEST(GuiEngineContent, SurfaceAreaNamesShareOneFunction) {
  GuiFixture f;
  const char* names[] = {"Parts_SetPartsCGSurfaceArea", "Parts_SetLoopCGSurfaceArea", "Parts_SetPartsTextSurfaceArea",
                         "Parts_SetHGaugeSurfaceArea",  "Parts_SetVGaugeSurfaceArea", "Parts_SetNumeralSurfaceArea",
                         "Parts_SetPartsConstructionSurfaceArea"};
  int32_t n = 1;
  for (const char* name : names) {
    EXPECT_EQ(f.gui_show(name, {I(n), I(1), I(2), I(3), I(4), I(1)}), "Bool(true)") << name;
    EXPECT_EQ(f.gui_show(name, {I(100 + n), I(1), I(2), I(3), I(4), I(0)}), "Bool(false)") << name;
    EXPECT_EQ(f.gui_show("IsExist", {I(100 + n)}), "Bool(false)") << name;
    // Scripts number states from 1, the vector from 0, so state 1 is read at `states[0]`.
    const auto rect = f.with([&](hll::HllState& hs) { return hs.parts.find(n)->states[0].surface_area; });
    EXPECT_EQ(rect.x, 1);
    EXPECT_EQ(rect.y, 2);
    EXPECT_EQ(rect.width, 3);
    EXPECT_EQ(rect.height, 4);
    ++n;
  }
}

TEST(GuiEngineContent, CgNamesTextAndGauges) {
  GuiFixture f;
  f.add_cg("bar", solid_cg(10, 2, 0xFF0000FFu));
  // A CG that cannot be found is refused before part 1 is made, so a failed call leaves no empty
  // part behind. State 4 is refused in the same way below, even though the CG exists.
  EXPECT_EQ(f.gui_show("Parts_SetPartsCG", {I(1), S("none"), I(0), I(1)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("IsExist", {I(1)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("Parts_SetPartsCG", {I(1), S("bar"), I(0), I(4)}), "Bool(false)");
  // The 2 before the state number is the deform value, read back through PartsEngine a few lines
  // further down.
  EXPECT_EQ(f.gui_show("Parts_SetPartsCG", {I(1), S("bar"), I(2), I(1)}), "Bool(true)");
  EXPECT_EQ(f.gui_show("Parts_GetPartsCGName", {I(1), I(1)}), R"(String("bar"))");
  EXPECT_EQ(f.gui_show("Parts_GetPartsCGName", {I(9), I(1)}), R"(String(""))");
  EXPECT_EQ(f.gui_show("IsExist", {I(9)}), "Bool(false)");
  EXPECT_EQ(f.pe_show("Parts_GetPartsCGDeform", {I(1)}), "Int(2)");
  // A "<save>" name that leaves the save folder shows nothing.
  EXPECT_EQ(f.gui_show("Parts_SetPartsCG", {I(1), S("<save>../../etc/passwd"), I(0), I(1)}), "Bool(false)");
  // The refused name leaves the state's earlier CG in place; it is not cleared.
  EXPECT_EQ(f.gui_show("Parts_GetPartsCGName", {I(1), I(1)}), R"(String("bar"))");
  // Text on a CG state turns it into text.
  EXPECT_EQ(f.gui_show("Parts_SetText", {I(1), S("ab"), I(1)}), "Bool(true)");
  EXPECT_EQ(f.gui_show("Parts_GetPartsCGName", {I(1), I(1)}), R"(String(""))");
  // A font size of 0 is accepted and stored as 1.
  EXPECT_EQ(f.gui_show("Parts_SetPartsFontSize", {I(1), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->states[0].as<parts::TextContent>()->style.size; }),
            1.0f);
  // Gauges.
  EXPECT_EQ(f.gui_show("Parts_SetHGaugeCG", {I(2), S("bar"), I(1)}), "Bool(true)");
  // A denominator of 0 is not refused: the setter answers true, and the argument kinds are what
  // can make it fail here.
  EXPECT_EQ(f.gui_show("Parts_SetHGaugeRate", {I(2), F(1.0f), F(0.0f), I(1)}), "Bool(true)");
  EXPECT_NE(f.gui_show("Parts_SetHGaugeRate", {I(2), I(1), I(2), I(1)}).find("expected float HLL arg"),
            std::string::npos);
  // Numerals: the widths are read before the part and the name.
  EXPECT_EQ(f.gui_show("Parts_SetNumeralLinkedCGNumberWidthWidthList", {F(1.0f), I(1)}),
            "VM error: missing HLL argument 2");
  // State 5 is out of range, so this is refused, while the length 0 in the next call is accepted
  // for a valid state.
  EXPECT_EQ(f.gui_show("Parts_SetNumeralNumber", {I(3), I(42), I(5)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("Parts_SetNumeralLength", {I(3), I(0), I(1)}), "Bool(true)");
  // No 3-D plug-ins in this build: creating one fails and the id stays -1.
  EXPECT_EQ(f.gui_show("Parts_CreateParts3DLayerPluginID", {I(4), I(1)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("Parts_GetParts3DLayerPluginID", {I(4), I(1)}), "Int(-1)");
}

TEST(GuiEngineMotions, CurvesClockAndSpeedUp) {
  GuiFixture f;
  // The curve is read first: seven arguments fail for index 7 whatever they are.
  EXPECT_EQ(f.gui_show("Parts_AddMotionPos", {F(1.0f), I(0), I(0), I(0), I(0), I(0), I(0)}),
            "VM error: missing HLL argument 7");
  // X runs from 0 to 100 between the times 0 and 1000. At 999 the value is 99.9 and reads as 99,
  // so the result is cut and not rounded; one unit later it is exactly 100 and the motion has
  // ended by itself.
  ASSERT_EQ(f.gui_show("Parts_AddMotionPos", {I(1), I(0), I(0), I(100), I(0), I(0), I(1000), S("")}), "Void");
  ASSERT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
  EXPECT_EQ(f.gui_show("Parts_IsMotion"), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(999), B(false)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsX", {I(1)}), "Int(99)");
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(1), B(false)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsX", {I(1)}), "Int(100)");
  EXPECT_EQ(f.gui_show("Parts_IsMotion"), "Bool(false)");
  // Speed-up applies only when skipping.
  ASSERT_EQ(f.gui_show("Parts_SetSpeedupRateByMessageSkip", {I(0), I(3)}), "Void");
  // With the rate at 3, a step of 10 moves the clock by 10 without skipping and by 30 with it.
  // `EndMotion` closes each round, so the next begin starts the clock from 0 again.
  for (const bool skip : {false, true}) {
    ASSERT_EQ(f.gui_show("Parts_AddMotionAlpha", {I(2), I(0), I(255), I(0), I(1000), S("")}), "Void");
    ASSERT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
    ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(10), B(skip)}), "Void");
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.motion_clock; }), skip ? 30 : 10);
    ASSERT_EQ(f.gui_show("Parts_EndMotion"), "Void");
  }
  // A seek stops one unit before the end and keeps running.
  ASSERT_EQ(f.gui_show("Parts_AddMotionRotateZ", {I(3), F(0.0f), F(90.0f), I(0), I(1000), S("")}), "Void");
  ASSERT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(500), B(false)}), "Void");
  // Half of the 1000 units gives half of 90 degrees. The comparison allows a small tolerance
  // because the angle is interpolated in floating point.
  EXPECT_NEAR(f.with([](hll::HllState& hs) { return hs.parts.find(3)->own.rotate_z; }), 45.0f, 1e-3f);
  ASSERT_EQ(f.gui_show("Parts_SeekEndMotion"), "Void");
  // The queued motion ends at 1000, so the seek puts the clock at 999. The last unit is left for
  // the next update, which is why `IsMotion` still answers true.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.motion_clock; }), 999);
  EXPECT_EQ(f.gui_show("Parts_IsMotion"), "Bool(true)");
  // A CG motion with four arguments and an int second queues nothing.
  EXPECT_EQ(f.gui_show("Parts_AddMotionCG", {I(4), I(1), I(0), I(10)}), "Void");
  EXPECT_EQ(f.gui_show("IsExist", {I(4)}), "Bool(false)");
  // Unlike the refused CG motion before it, this call does create part 4.
  EXPECT_EQ(f.gui_show("Parts_AddMotionCGTermination", {I(4), I(10)}), "Void");
  EXPECT_EQ(f.gui_show("IsExist", {I(4)}), "Bool(true)");
}

TEST(GuiEngineConstruction, CommandsStatesAndText) {
  GuiFixture f;
  // State 0 is refused before anything is created, as for the other content setters.
  EXPECT_EQ(f.gui_show("Parts_AddCreateToPartsConstructionProcess", {I(1), I(8), I(8), I(0)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("IsExist", {I(1)}), "Bool(false)");
  // Four arguments fail for index 8 and not for index 4, so the state number at the end of the
  // list is read before the arguments in the middle.
  EXPECT_EQ(f.gui_show("Parts_AddFillToPartsConstructionProcess", {I(1), I(0), I(0), I(8)}),
            "VM error: missing HLL argument 8");
  ASSERT_EQ(f.gui_show("Parts_AddCreateToPartsConstructionProcess", {I(1), I(4), I(4), I(1)}), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_AddFillToPartsConstructionProcess",
                       {I(1), I(0), I(0), I(2), I(4), I(255), I(0), I(0), I(1)}),
            "Bool(true)");
  // The commands queue up and are carried out by the build. The width is then 4, from the 4 x 4
  // create; the fill that is 2 wide does not change it.
  ASSERT_EQ(f.gui_show("Parts_BuildPartsConstructionProcess", {I(1), I(1)}), "Bool(true)");
  EXPECT_EQ(f.gui_show("Parts_GetPartsWidth", {I(1), I(1)}), "Int(4)");
  // Text commands: 14 arguments miss index 14, 15 or 16 miss index 16.
  std::vector<vm::HllValue> text = {I(2), I(0), I(0), S("a"), I(0), I(0), I(300), I(0), I(0), F(0.5f),
                                    I(0), I(0), I(0), F(0.0f), I(1),  I(0), I(1)};
  // The messages show the read order: with 15 arguments index 15 is absent too, but the error
  // names 16, so index 16 is read before 15 and after 14.
  for (const auto& [count, message] : {std::pair{14, "VM error: missing HLL argument 14"},
                                       std::pair{15, "VM error: missing HLL argument 16"},
                                       std::pair{16, "VM error: missing HLL argument 16"}}) {
    EXPECT_EQ(f.gui_show("Parts_AddDrawTextToPartsConstructionProcess",
                         std::vector<vm::HllValue>(text.begin(), text.begin() + count)),
              message);
  }
  ASSERT_EQ(f.gui_show("Parts_AddAlphaBlendTextToPartsConstructionProcess", text), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_AddOnlyAlphaTextToPartsConstructionProcess", text), "Bool(true)");
  f.with([](hll::HllState& hs) {
    // Two different script names were called, yet both commands in the list are of type
    // `AlphaBlendText`.
    const auto* c = hs.parts.find(2)->states[0].as<parts::ConstructionContent>();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->commands.size(), 2u);
    for (const auto& command : c->commands) {
      const auto* t = std::get_if<parts::construction::AlphaBlendText>(&command);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->line_space, 0);
      // The checks look at the stored values, not the passed ones: the 300 in the list ends up as
      // red 255, and the weight of 500 equals none of the arguments.
      EXPECT_EQ(t->style.size, 1.0f);
      EXPECT_EQ(t->style.weight, 500u);
      EXPECT_EQ(t->style.color.r, 255);
      EXPECT_EQ(t->style.font_spacing, 1.0f);
    }
  });
}

// A state's command list and a part's motion queue stop growing at their
// bounds: further adds answer false or queue nothing, with one warning.
TEST(GuiEngineConstruction, CommandListsAndMotionQueuesAreBounded) {
  GuiFixture f;
  f.with([](hll::HllState& hs) {
    // Filled to one below the bound directly; the last two adds go the usual way.
    ASSERT_TRUE(parts::add_construction_command(hs.parts, 1, 1, parts::construction::Create{}));
    // The list is resized directly because reaching the bound through script calls would be slow.
    // Together with the add that follows it is exactly full, so the first script call below is
    // already one too many.
    hs.parts.find(1)->states[0].as<parts::ConstructionContent>()->commands.resize(
        parts::kMaxConstructionCommands - 1);
    ASSERT_TRUE(parts::add_construction_command(hs.parts, 1, 1, parts::construction::Create{}));
    parts::add_motion_alpha(hs.parts, 2, 0, 1, 0, 10);
    auto& motions = hs.parts.find(2)->motions;
    motions.resize(parts::kMaxQueuedMotions - 1, motions.front());
    parts::add_motion_alpha(hs.parts, 2, 0, 1, 0, 10);
  });
  // Capturing starts only after both lists are full, so it holds just what the refused adds log.
  testing_support::LogCapture log;
  EXPECT_EQ(f.gui_show("Parts_AddCreateToPartsConstructionProcess", {I(1), I(4), I(4), I(1)}), "Bool(false)");
  EXPECT_EQ(f.tq_show("AddCreateToPartsConstructionProcess", {I(1), I(4), I(4), I(1)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("Parts_AddMotionAlpha", {I(2), I(0), I(1), I(0), I(5000), S("")}), "Void");
  f.with([](hll::HllState& hs) {
    EXPECT_EQ(hs.parts.find(1)->states[0].as<parts::ConstructionContent>()->commands.size(),
              parts::kMaxConstructionCommands);
    EXPECT_EQ(hs.parts.find(2)->motions.size(), parts::kMaxQueuedMotions);
    // The refused motion would have ended at 5000. The end time staying at 10 shows that it is
    // dropped before it can lengthen the motion clock.
    EXPECT_EQ(hs.parts.motion_end_time, 10);
  });
  // Three adds were refused, two commands and one motion, and together they log a single line.
  EXPECT_EQ(log.take().size(), 1u);
  // Another state and another part still take commands.
  EXPECT_EQ(f.gui_show("Parts_AddCreateToPartsConstructionProcess", {I(1), I(4), I(4), I(2)}), "Bool(true)");
  // The bound holds for each part's own queue, so part 3 is not affected by the full queue of part
  // 2.
  EXPECT_EQ(f.gui_show("Parts_AddMotionAlpha", {I(3), I(0), I(1), I(0), I(20), S("")}), "Void");
}

}  // namespace gui_engine_test
}  // namespace parts_lib_test
