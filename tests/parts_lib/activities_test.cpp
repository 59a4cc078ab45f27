// The activity functions through the script names: records made and edited
// without parts, loads from writer-made record streams, pactex data and an
// activity archive, a failing child name releasing what the load built, the
// full-width fallback of part names, the diagnostics of the run's switches,
// the answer forms of the string getters and the argument errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "assets/asset_manager.h"
#include "parts/activity.h"
#include "parts/engine.h"
#include "parts_fixture.h"
#include "testing/activity_writers.h"
#include "testing/archive_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace activities_test {

using testing_support::ActivityStreamWriter;

// Gives an empty by-reference string argument. call_with puts the answer into the same vector
// element, so a test keeps its argument vector and reads the element back after the call.
vm::cell::RefString out_string() { return vm::cell::RefString{-1, {}}; }
// The -99 is a marker: a test that still finds it after the call knows the number was never
// written, which a start value of 0 would leave open.
vm::cell::RefInt out_int() { return vm::cell::RefInt{1, 2, -99}; }

// A record stream of plain parts, each (name, child names), with lists after them.
std::vector<uint8_t> stream_of(const std::vector<std::pair<std::string, std::vector<std::string>>>& parts,
                               const std::vector<std::string>& close_parts = {},
                               const std::vector<ActivityStreamWriter::Intent>& intents = {},
                               const std::vector<int32_t>& end_keys = {}) {
  // The writer is filled strictly in stream order: the head with the number of parts, then each
  // part, then the tail. The count is taken from the list itself, so it matches the records that
  // follow.
  ActivityStreamWriter w;
  w.head(7, static_cast<int32_t>(parts.size()));
  for (const auto& [name, children] : parts) {
    ActivityStreamWriter::PartHead h;
    h.name = name;
    // Children go in as bare names and nothing here checks that they name a part of the stream.
    // The failing-child test depends on that to write a child called ghost.
    h.children = children;
    w.part(h, 10);
    w.plain_part(0);
  }
  // The third list of the tail stays empty in every stream made here; close parts, intents and end
  // keys come from the caller and default to none.
  w.tail(close_parts, intents, {}, end_keys);
  return w.container();
}

// Data handed over as a script string with every byte kept, zero bytes
// included (a string made with from_bytes would end at the first of them).
vm::cell::String data_of(const std::vector<uint8_t>& bytes) {
  core::VexlonString data;
  data.push_bytes(bytes);
  return vm::cell::String{1, data};
}

// One script call and the answer it must give. Tables of these run top to bottom against a single
// fixture, so a row may depend on what the rows above it changed.
struct Step {
  const char* name;
  std::vector<vm::HllValue> args;
  // The printed form of the whole outcome, so a plain value, Void and a VM error are all compared
  // the same way, as text.
  const char* want;
};

struct ActivityFixture : PartsFixture {
  void steps(std::span<const Step> list) {
    // EXPECT rather than ASSERT lets the table run on after a mismatch. Since rows share state,
    // one wrong answer can make later rows fail too; the first name reported is the one to look
    // at.
    for (const Step& s : list) EXPECT_EQ(show(s.name, s.args), s.want) << s.name;
  }
  // Counts the parts held by the parts engine, not the entries in an activity's list. The two can
  // differ: an activity may list a number for which no part exists.
  std::size_t part_count() {
    return with([](hll::HllState& hs) { return hs.parts.parts.size(); });
  }
  // Returns a copy, so the caller can inspect the record after the state has been let go. The
  // activity must exist, because the lookup result is dereferenced directly.
  const parts::Activity record(std::string_view name) {
    return with([&](hll::HllState& hs) {
      return *parts::gui_api::find_activity(hs.parts, core::VexlonString::from_raw(name));
    });
  }
};

TEST(PartsActivities, RecordsAreMadeAndEditedWithoutParts) {
  ActivityFixture f;
  // The order of the rows matters. For example, go collects d1, d1, d2, so it counts 3 with type 0
  // and index 2 gives d2; SetActivityIntentData then replaces the whole list, leaving one
  // destination and type 4. End keys 27, 27, 13 are stored as 27, 13, so the count is 2 and index
  // 1 is 13. Rows using the activity none show that edits to an unknown name do nothing and
  // getters fall back to 0, false or the empty string.
  const Step steps[] = {
      {"IsExistActivity", {S("menu")}, "Bool(false)"},
      {"NumofActivityParts", {S("menu")}, "Int(0)"},
      {"SetActivityEXText", {S("menu"), S("t")}, "Void"},
      {"IsExistActivity", {S("menu")}, "Bool(false)"},
      {"CreateActivity", {S("menu")}, "Bool(true)"},
      {"NumofActivityParts", {S("menu")}, "Int(0)"},
      {"AddActivityParts", {S("menu"), S("ok"), I(7)}, "Bool(true)"},
      {"CreateActivity", {S("menu")}, "Bool(false)"},
      {"NumofActivityParts", {S("menu")}, "Int(1)"},
      {"GetActivityEXID", {S("menu")}, "Int(0)"},
      {"GetActivityEXText", {S("menu")}, "String(\"\")"},
      {"SetActivityEXText", {S("menu"), S("free text")}, "Void"},
      {"GetActivityEXText", {S("menu")}, "String(\"free text\")"},
      {"GetActivityEXText", {S("menu"), I(3)}, "String(\"free text\")"},
      {"GetActivityEXText", {S("none")}, "String(\"\")"},
      // The parts list.
      {"AddActivityParts", {S("none"), S("x"), I(8)}, "Bool(false)"},
      {"AddActivityParts", {S("menu"), S("ok"), I(8)}, "Bool(false)"},
      {"AddActivityParts", {S("menu"), S("other"), I(7)}, "Bool(false)"},
      {"AddActivityParts", {S("menu"), S("cancel"), I(8)}, "Bool(true)"},
      {"IsExistActivityPartsByNumber", {S("menu"), I(8)}, "Bool(true)"},
      {"IsExistActivityPartsByNumber", {S("menu"), I(9)}, "Bool(false)"},
      {"IsExistActivityPartsByName", {S("menu"), S("cancel")}, "Bool(true)"},
      {"GetActivityPartsNumber", {S("menu"), S("cancel")}, "Int(8)"},
      {"GetActivityPartsNumber", {S("menu"), S("gone")}, "Int(0)"},
      {"GetActivityPartsName", {S("menu"), I(8)}, "String(\"cancel\")"},
      {"GetActivityPartsName", {S("menu"), I(9)}, "String(\"\")"},
      {"RemoveActivityParts", {S("menu"), S("nothing")}, "Bool(false)"},
      {"RemoveActivityParts", {S("menu"), S("ok")}, "Bool(true)"},
      {"NumofActivityParts", {S("menu")}, "Int(1)"},
      {"RemoveAllActivityParts", {S("menu")}, "Bool(true)"},
      {"RemoveAllActivityParts", {S("none")}, "Bool(false)"},
      {"NumofActivityParts", {S("menu")}, "Int(0)"},
      // Close parts: listed once, removed every time.
      {"AddActivityCloseParts", {S("menu"), S("a")}, "Void"},
      {"AddActivityCloseParts", {S("menu"), S("a")}, "Void"},
      {"AddActivityCloseParts", {S("menu"), S("b")}, "Void"},
      {"IsExistActivityCloseParts", {S("menu"), S("a")}, "Bool(true)"},
      {"RemoveActivityCloseParts", {S("menu"), S("a")}, "Void"},
      {"IsExistActivityCloseParts", {S("menu"), S("a")}, "Bool(false)"},
      {"IsExistActivityCloseParts", {S("menu"), S("b")}, "Bool(true)"},
      {"RemoveAllActivityCloseParts", {S("menu")}, "Void"},
      {"IsExistActivityCloseParts", {S("menu"), S("b")}, "Bool(false)"},
      {"AddActivityCloseParts", {S("none"), S("a")}, "Void"},
      // Intents: found by exact name, the first match wins.
      {"AddActivityIntentDataDestination", {S("menu"), S("go"), S("d1")}, "Void"},
      {"AddActivityIntentDataDestination", {S("menu"), S("go"), S("d1")}, "Void"},
      {"AddActivityIntentDataDestination", {S("menu"), S("go"), S("d2")}, "Void"},
      {"GetActivityIntentDataType", {S("menu"), S("go")}, "Int(0)"},
      {"NumofActivityIntentDataDestination", {S("menu"), S("go")}, "Int(3)"},
      {"GetActivityIntentDataDestination", {I(2), S("menu"), S("go")}, "String(\"d2\")"},
      {"GetActivityIntentDataDestination", {I(3), S("menu"), S("go")}, "String(\"\")"},
      {"GetActivityIntentDataDestination", {I(-1), S("menu"), S("go")}, "String(\"\")"},
      {"SetActivityIntentData", {S("menu"), S("go"), S("only"), I(4)}, "Void"},
      {"NumofActivityIntentDataDestination", {S("menu"), S("go")}, "Int(1)"},
      {"GetActivityIntentDataType", {S("menu"), S("go")}, "Int(4)"},
      {"GetActivityIntentDataDestination", {I(0), S("menu"), S("go")}, "String(\"only\")"},
      {"SetActivityIntentData", {S("menu"), S("back"), S("title"), I(2)}, "Void"},
      {"IsExistActivityIntentData", {S("menu"), S("back")}, "Bool(true)"},
      {"IsExistActivityIntentData", {S("menu"), S("Back")}, "Bool(false)"},
      {"IsExistActivityIntentData", {S("none"), S("back")}, "Bool(false)"},
      {"NumofActivityIntentDataDestination", {S("menu"), S("nope")}, "Int(0)"},
      {"SetActivityIntentData", {S("none"), S("go"), S("x"), I(1)}, "Void"},
      // End keys: listed once, erased every time.
      {"SetActivityEndKey", {S("menu"), I(27)}, "Void"},
      {"SetActivityEndKey", {S("menu"), I(27)}, "Void"},
      {"SetActivityEndKey", {S("menu"), I(13)}, "Void"},
      {"NumofActivityEndKey", {S("menu")}, "Int(2)"},
      {"GetActivityEndKey", {S("menu"), I(1)}, "Int(13)"},
      {"GetActivityEndKey", {S("menu"), I(-1)}, "Int(0)"},
      {"GetActivityEndKey", {S("menu"), I(2)}, "Int(0)"},
      {"IsExistActivityEndKey", {S("menu"), I(27)}, "Bool(true)"},
      {"EraseActivityEndKey", {S("menu"), I(99)}, "Void"},
      {"EraseActivityEndKey", {S("menu"), I(27)}, "Void"},
      {"IsExistActivityEndKey", {S("menu"), I(27)}, "Bool(false)"},
      {"NumofActivityEndKey", {S("menu")}, "Int(1)"},
      {"NumofActivityEndKey", {S("none")}, "Int(0)"},
      {"SetActivityEndKey", {S("none"), I(1)}, "Void"},
  };
  f.steps(steps);
  // Numbers 7 and 8 were listed in the activity above, yet the engine holds no parts: adding to
  // the list records a name and a number and creates nothing.
  EXPECT_EQ(f.part_count(), 0u);
  // Several rows tried to add or set something on none; this confirms that no such call made the
  // record as a side effect.
  EXPECT_EQ(f.show("IsExistActivity", {S("none")}), "Bool(false)");
  const parts::Activity r = f.record("menu");
  // Stops the test if the size is wrong, because the next line indexes entry 1. Entry 0 is go and
  // entry 1 is back, in the order they were first named.
  ASSERT_EQ(r.intents.size(), 2u);
  EXPECT_EQ(r.intents[1].destinations.size(), 1u);
  // 27 was set twice but stored once, so the single erase removed it completely and only 13
  // remains.
  EXPECT_EQ(r.end_keys, std::vector<int32_t>{13});
}

TEST(PartsActivities, RemovingPartsTakesEveryEntryOfThatExactName) {
  ActivityFixture f;
  f.call("CreateActivity", {S("a")});
  f.with([](hll::HllState& hs) {
    // The list is filled directly because AddActivityParts refuses a name already listed, so two
    // entries of the same name cannot be made through the script call.
    auto& list = parts::gui_api::find_activity_mut(hs.parts, core::VexlonString::from_raw("a"))->parts;
    // Gives x for 1, y for 2 and x for 3. The matching entries are not neighbours, so a removal
    // that stopped at the first match would leave two entries instead of one.
    for (int32_t n : {1, 2, 3}) list.push_back({core::VexlonString::from_raw(n == 2 ? "y" : "x"), n, {}, {}});
  });
  EXPECT_EQ(f.show("RemoveActivityParts", {S("a"), S("x")}), "Bool(true)");
  EXPECT_EQ(f.show("NumofActivityParts", {S("a")}), "Int(1)");
  // The surviving entry keeps its own number, 2; removing the entries around it does not renumber
  // it.
  EXPECT_EQ(f.show("GetActivityPartsNumber", {S("a"), S("y")}), "Int(2)");
}

// A part name in its Shift-JIS form answers to its GBK form with full-width
// digits, except where names compare byte for byte.
TEST(PartsActivities, FullWidthNamesAnswerInBothCodePages) {
  ActivityFixture f;
  const std::string sjis = "btn\x82\x50";  // full-width 1
  const std::string gbk = "btn\xA3\xB1";
  f.call("CreateActivity", {S("a")});
  // The stored name decides. With the Shift-JIS form stored, the GBK form finds it, and adding the
  // GBK form is refused as a duplicate. Removal compares exact bytes, so it answers false and the
  // count stays 1. With the GBK form stored, as in the last two rows, asking for the Shift-JIS
  // form finds nothing.
  const Step steps[] = {
      {"AddActivityParts", {S("a"), S(sjis), I(5)}, "Bool(true)"},
      {"IsExistActivityPartsByName", {S("a"), S(gbk)}, "Bool(true)"},
      {"GetActivityPartsNumber", {S("a"), S(gbk)}, "Int(5)"},
      {"AddActivityParts", {S("a"), S(gbk), I(6)}, "Bool(false)"},
      {"RemoveActivityParts", {S("a"), S(gbk)}, "Bool(false)"},
      {"NumofActivityParts", {S("a")}, "Int(1)"},
      // The other way round there is no second form.
      {"AddActivityParts", {S("a"), S("x\xA3\xB2"), I(7)}, "Bool(true)"},
      {"IsExistActivityPartsByName", {S("a"), S("x\x82\x51")}, "Bool(false)"},
  };
  f.steps(steps);
}

TEST(PartsActivities, StringGettersAnswerInTheirTwoForms) {
  ActivityFixture f;
  f.call("CreateActivity", {S("menu")});
  f.call("AddActivityParts", {S("menu"), S("ok"), I(7)});
  f.call("SetActivityEXText", {S("menu"), S("ex")});
  f.call("SetActivityIntentData", {S("menu"), S("go"), S("dest"), I(1)});

  // Three arguments: the name goes into argument 0.
  std::vector<vm::HllValue> three{out_string(), S("menu"), I(7)};
  // The getter answers Void here because the name travels through the reference; the form that
  // returns the string is checked in the first test.
  EXPECT_EQ(testing_support::show(f.call_with("GetActivityPartsName", three)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(three[0]).value.view(), "ok");
  // Number 8 is not listed, which is no error: the reference simply holds the empty string.
  std::vector<vm::HllValue> none{out_string(), S("menu"), I(8)};
  f.call_with("GetActivityPartsName", none);
  EXPECT_EQ(std::get<vm::cell::RefString>(none[0]).value.view(), "");
  // Two arguments whose first is by reference: the activity name is read
  // from it and then replaced by the answer.
  std::vector<vm::HllValue> two{vm::cell::RefString{-1, core::VexlonString::from_raw("menu")}, I(7)};
  EXPECT_EQ(testing_support::show(f.call_with("GetActivityPartsName", two)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(two[0]).value.view(), "ok");

  // The extra reference comes first and shifts the rest by one: the index is argument 1 here, but
  // argument 0 in the form that returns the string.
  std::vector<vm::HllValue> four{out_string(), I(0), S("menu"), S("go")};
  EXPECT_EQ(testing_support::show(f.call_with("GetActivityIntentDataDestination", four)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(four[0]).value.view(), "dest");

  // For this getter the reference comes second, after the activity name. A plain int in that
  // position, as in the first test, leaves it in the form that returns the string.
  std::vector<vm::HllValue> ex{S("menu"), out_string()};
  EXPECT_EQ(testing_support::show(f.call_with("GetActivityEXText", ex)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(ex[1]).value.view(), "ex");

  // GetActivityParts writes the name, then the number (a function-type
  // reference takes it too).
  std::vector<vm::HllValue> entry{I(0), S("menu"), out_string(), vm::cell::RefFuncType{1, 2, 0}};
  EXPECT_EQ(testing_support::show(f.call_with("GetActivityParts", entry)), "Bool(true)");
  EXPECT_EQ(std::get<vm::cell::RefString>(entry[2]).value.view(), "ok");
  EXPECT_EQ(std::get<vm::cell::RefFuncType>(entry[3]).value, 7);
  // The activity has one entry, so index 0 is the only valid one, and -1 and 1 are the nearest
  // misses on either side.
  for (int32_t index : {-1, 1}) {
    std::vector<vm::HllValue> outside{I(index), S("menu"), out_string(), out_int()};
    EXPECT_EQ(testing_support::show(f.call_with("GetActivityParts", outside)), "Bool(false)");
    EXPECT_EQ(std::get<vm::cell::RefString>(outside[2]).value.view(), "");
    // Only the number can show that nothing was written, since the string was empty before the
    // call as well.
    EXPECT_EQ(std::get<vm::cell::RefInt>(outside[3]).value, -99);
  }
  // A name written before a failing number write stays written.
  std::vector<vm::HllValue> bad_number{I(0), S("menu"), out_string(), I(0)};
  EXPECT_EQ(testing_support::show(f.call_with("GetActivityParts", bad_number)),
            "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(std::get<vm::cell::RefString>(bad_number[2]).value.view(), "ok");
}

TEST(PartsActivities, ArgumentErrorsComeFirstAndChangeNothing) {
  ActivityFixture f;
  f.call("CreateActivity", {S("menu")});
  f.call("AddActivityParts", {S("menu"), S("ok"), I(7)});
  // Output arguments are only looked at once the entry is found: index 0 without them is an error,
  // while index 5 without them is just false. The last four rows check that the failed calls left
  // no trace: still one part, no intent go, no end key and no activity x.
  const Step steps[] = {
      {"CreateActivity", {}, "VM error: missing HLL argument 0"},
      {"CreateActivity", {I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"GetActivityParts", {I(0)}, "VM error: missing HLL argument 1"},
      {"GetActivityParts",
       {S("menu"), S("menu")},
       "VM error: expected int HLL arg, got String { slot: 1, value: \"menu\" }"},
      {"GetActivityParts", {I(0), S("menu")}, "VM error: missing mutable HLL argument 2"},
      {"GetActivityParts",
       {I(0), S("menu"), S("x")},
       "VM error: expected ref string HLL arg, got String { slot: 1, value: \"x\" }"},
      {"GetActivityParts", {I(5), S("menu")}, "Bool(false)"},
      {"GetActivityIntentDataDestination", {I(0), S("menu")}, "VM error: missing HLL argument 2"},
      {"GetActivityPartsName", {S("menu")}, "VM error: missing HLL argument 1"},
      {"AddActivityParts", {S("menu"), S("new")}, "VM error: missing HLL argument 2"},
      {"SetActivityIntentData", {S("menu"), S("go"), S("d")}, "VM error: missing HLL argument 3"},
      {"SetActivityEndKey", {S("menu"), F(1.0f)}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"LoadActivityEXText", {S("x")}, "VM error: missing HLL argument 1"},
      {"ReadActivityFile", {S("x"), I(0)}, "VM error: expected string HLL arg, got Int(0)"},
      {"IsExistActivityFile", {}, "VM error: missing HLL argument 0"},
      {"NumofActivityParts", {S("menu")}, "Int(1)"},
      {"IsExistActivityIntentData", {S("menu"), S("go")}, "Bool(false)"},
      {"NumofActivityEndKey", {S("menu")}, "Int(0)"},
      {"IsExistActivity", {S("x")}, "Bool(false)"},
  };
  f.steps(steps);
}

TEST(PartsActivities, LoadsBuildPartsFromARecordStream) {
  ActivityFixture f;
  // Two parts, where root names child as its child, followed by root as a close part, the intent
  // go with two destinations and type 3, and the end key 27. Each of these is read back in the
  // table below.
  const auto data = stream_of({{"root", {"child"}}, {"child", {}}}, {"root"}, {{"go", {"a", "b"}, 3}}, {27});
  ASSERT_NE(std::ranges::find(data, uint8_t{0}), data.end()) << "the data string carries zero bytes, read whole";
  EXPECT_EQ(f.show("LoadActivityEXText", {S("menu"), data_of(data)}), "Bool(true)");
  // System numbers follow the order of the stream: root gets 1000001000 and child 1000001001.
  // GetChild then shows that the child name was turned into a real link between the two parts.
  const Step steps[] = {
      {"NumofActivityParts", {S("menu")}, "Int(2)"},
      {"GetActivityPartsNumber", {S("menu"), S("root")}, "Int(1000001000)"},
      {"GetActivityPartsNumber", {S("menu"), S("child")}, "Int(1000001001)"},
      {"GetChild", {I(1000001000), I(0)}, "Int(1000001001)"},
      {"IsExistActivityCloseParts", {S("menu"), S("root")}, "Bool(true)"},
      {"GetActivityIntentDataType", {S("menu"), S("go")}, "Int(3)"},
      {"NumofActivityIntentDataDestination", {S("menu"), S("go")}, "Int(2)"},
      {"GetActivityEndKey", {S("menu"), I(0)}, "Int(27)"},
      {"GetActivityEXID", {S("menu")}, "Int(0)"},
      {"GetActivityEXText", {S("menu")}, "String(\"\")"},
      // A name in use is refused whatever the data.
      {"LoadActivityEXText", {S("menu"), data_of(data)}, "Bool(false)"},
      {"CreateActivity", {S("menu")}, "Bool(false)"},
  };
  f.steps(steps);
  // Still two after the refused second load, so a name in use is turned away without building
  // further parts.
  EXPECT_EQ(f.part_count(), 2u);
}

// A child name that names no part of the same data releases every part the
// load made; the counter of system numbers stays where the load left it.
TEST(PartsActivities, AFailingChildNameReleasesThePartsItBuilt) {
  ActivityFixture f;
  // Both parts can be built and take numbers; only the name ghost has nothing to resolve to. The
  // failure therefore comes when there is already something to release.
  const auto bad = stream_of({{"root", {"ghost"}}, {"child", {}}});
  EXPECT_EQ(f.show("LoadActivityEXText", {S("menu"), data_of(bad)}), "Bool(false)");
  EXPECT_EQ(f.show("IsExistActivity", {S("menu")}), "Bool(false)");
  EXPECT_EQ(f.part_count(), 0u);
  // The two released parts had 1000001000 and 1000001001, and those numbers are not handed out
  // again straight away.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.next_system_part_number; }), 1000001002);
  // Data that does not read creates nothing: three bytes of the pactex mark
  // go to the record-stream reader.
  EXPECT_EQ(f.show("LoadActivityEXText", {S("menu"), S("HEA")}), "Bool(false)");
  EXPECT_EQ(f.part_count(), 0u);
  // A child named in the GBK form of a Shift-JIS part name resolves.
  const auto full_width = stream_of({{"root", {"b\xA3\xB1"}}, {"b\x82\x50", {}}});
  EXPECT_EQ(f.show("LoadActivityEXText", {S("fw"), data_of(full_width)}), "Bool(true)");
  // This root has number 1000001002: the first failed load used up two numbers and the unreadable
  // data used none.
  EXPECT_EQ(f.show("NumofChild", {I(1000001002)}), "Int(1)");
}

TEST(PartsActivities, LoadsReadPactexDataAndTheActivityArchive) {
  ActivityFixture f;
  // The builder encodes the Japanese part and property names below as Shift-JIS, the same encoding
  // the asset manager is created with further down.
  const testing_support::PactexBuilder sj{core::TextEncoding::ShiftJis};
  const auto pactex = sj.bytes(
      sj.part("ルートパーツ", {sj.leaf("座標", testing_support::PactexBuilder::ints({5, 6, 7}))}, sj.cg_kind("")));
  EXPECT_EQ(f.show("LoadActivityEXText", {S("p"), data_of(pactex)}), "Bool(true)");
  EXPECT_EQ(f.show("NumofActivityParts", {S("p")}), "Int(1)");

  testing_support::TempDir dir;
  testing_support::GameFolderSpec spec;
  testing_support::AfaEntrySpec entry;
  entry.name = testing_support::bytes_of("title.pact");
  // The archive entry holds a record stream, while the load above used pactex data, so the two
  // formats are both covered in this test.
  entry.data = stream_of({{"logo", {}}});
  spec.files = {{"Gamepact.afa", testing_support::write_afa({entry})}};
  testing_support::write_game_folder(dir.path(), spec);
  auto m = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("Game.ain"),
                                        core::TextEncoding::ShiftJis);
  // The manager is moved out of m on the next line, so the test must stop here if it could not be
  // created.
  ASSERT_TRUE(m);
  // The file functions look through the assets in the shared state, so the archive has to be in
  // place before the table runs.
  f.with([&](hll::HllState& hs) { hs.assets = std::make_shared<const assets::AssetManager>(std::move(*m)); });
  // File names match regardless of letter case. A read of a file that is not there leaves no
  // record behind, so the name title is still free for the read that succeeds; the same read again
  // is refused because the name is now in use.
  const Step steps[] = {
      {"IsExistActivityFile", {S("TITLE.PACT")}, "Bool(true)"},
      {"IsExistActivityFile", {S("other.pact")}, "Bool(false)"},
      {"ReadActivityFile", {S("title"), S("other.pact")}, "Bool(false)"},
      {"IsExistActivity", {S("title")}, "Bool(false)"},
      {"ReadActivityFile", {S("title"), S("title.pact")}, "Bool(true)"},
      {"IsExistActivityPartsByName", {S("title"), S("logo")}, "Bool(true)"},
      {"ReadActivityFile", {S("title"), S("title.pact")}, "Bool(false)"},
  };
  f.steps(steps);
}

// Opened as binary and read through stream buffer iterators, so no byte is translated or skipped
// as white space. A file that does not exist gives an empty string, which fails the comparisons
// with HEA.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The run's switches reach the loader through the shared state: reports on
// standard error only with the debug switch, the failed-data dump only with
// it, and every load written out before it is parsed.
TEST(PartsActivities, TheRunsSwitchesReachTheLoader) {
  testing_support::TempDir dir;
  ActivityFixture f;
  // The dump directory is set while the debug switch is still off, so the missing file below shows
  // that a directory alone is not enough.
  f.with([&](hll::HllState& hs) { hs.activity_diagnostics.dump_dir = dir.path().string(); });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(f.show("LoadActivityEXText", {S("a"), S("HEA")}), "Bool(false)");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "failed.pactex"));

  // The two dumps share one directory but not a file name: failed data goes to failed.pactex, and
  // the dump of every load is named after its activity.
  f.with([&](hll::HllState& hs) {
    hs.activity_diagnostics.debug = true;
    hs.activity_diagnostics.dump_all_dir = dir.path().string();
  });
  ::testing::internal::CaptureStderr();
  // The slash in the activity name becomes an underscore in the dump's file name, a_b.pactex; kept
  // as it is, it would point into a subdirectory. The report still prints the name as given.
  EXPECT_EQ(f.show("LoadActivityEXText", {S("a/b"), S("HEA")}), "Bool(false)");
  EXPECT_EQ(f.show("ReadActivityFile", {S("c"), S("nothing.pact")}), "Bool(false)");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ACT a/b: parse failed (3 bytes, pactex=false)\n"
            "ACT c: no pact file nothing.pact\n");
  // The second failing call found no file and so had no data to dump; the contents are still those
  // of the a/b load.
  EXPECT_EQ(read_file(dir.path() / "failed.pactex"), "HEA");
  EXPECT_EQ(read_file(dir.path() / "a_b.pactex"), "HEA");
  // A name in use is refused before anything is written.
  f.call("CreateActivity", {S("used")});
  EXPECT_EQ(f.show("LoadActivityEXText", {S("used"), S("HEAD")}), "Bool(false)");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "used.pactex"));
}

// System part numbers start at 1000001000, skip numbers in use and, past the
// largest int, start again at the bottom.
TEST(PartsActivities, SystemPartNumbersWrapPastTheLargestInt) {
  ActivityFixture f;
  // Puts the counter on the last value an int32_t can hold, 2147483647, so the first part takes it
  // and the second must wrap.
  f.with([](hll::HllState& hs) { hs.parts.next_system_part_number = std::numeric_limits<int32_t>::max(); });
  EXPECT_EQ(f.show("LoadActivityEXText", {S("top"), data_of(stream_of({{"a", {}}, {"b", {}}}))}), "Bool(true)");
  const Step steps[] = {
      {"GetActivityPartsNumber", {S("top"), S("a")}, "Int(2147483647)"},
      {"GetActivityPartsNumber", {S("top"), S("b")}, "Int(1000001000)"},
  };
  f.steps(steps);
  // Part b took the bottom number 1000001000 after the wrap, and the counter then moved on by one.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.next_system_part_number; }), 1000001001);
  // A counter below the range counts as its bottom.
  f.with([](hll::HllState& hs) { hs.parts.next_system_part_number = -7; });
  EXPECT_EQ(f.show("LoadActivityEXText", {S("low"), data_of(stream_of({{"c", {}}}))}), "Bool(true)");
  // -7 is raised to 1000001000, which part b of the activity top still holds, so the search moves
  // on to 1000001001.
  EXPECT_EQ(f.show("GetActivityPartsNumber", {S("low"), S("c")}), "Int(1000001001)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.next_system_part_number; }), 1000001002);
}

// A call that finds the shared state's lock left by a failed call stops
// before it reads anything.
TEST(PartsActivities, APoisonedStateStopsEveryCall) {
  ActivityFixture f;
  // Made while the state is still good, so there is a record whose survival can be checked at the
  // end.
  f.with([](hll::HllState& hs) { parts::gui_api::create_activity(hs.parts, core::VexlonString::from_raw("a")); });
  try {
    // The exception leaves through the state's own with call, and that is what marks the lock.
    // Catching it afterwards does not clear the mark.
    f.state->with([](hll::HllState&) -> int { throw std::runtime_error("failed half way"); });
  } catch (const std::runtime_error&) {
  }
  // The same three arguments serve all five functions, whatever each one expects, because none
  // gets as far as checking them. The names reach beyond the activity functions to show that the
  // stop applies to other calls on this state as well.
  for (const char* name :
       {"IsExistActivity", "CreateActivity", "AddChild", "Parts_SetSoundName", "GetClickMissSoundNumber"})
    EXPECT_EQ(f.show(name, {S("b"), I(1), I(2)}), "VM error: " + std::string(libs::parts_lib::kPoisonedState)) << name;
  // unlocked is used because the usual locked access is what now refuses.
  EXPECT_EQ(f.state->unlocked().parts.parts.size(), 0u);
  // Only the activity a is there: CreateActivity was called with b in the loop and added nothing.
  EXPECT_EQ(f.state->unlocked().parts.activities.size(), 1u);
}

}  // namespace activities_test
}  // namespace parts_lib_test
