// MainEXFile: loading the main database, handles, designators and reader
// numbers, the typed accessors with their result arguments, name lists, and
// Save and Load.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>

#include "assets/asset_manager.h"
#include "formats/data/ex_database.h"
#include "scene3d/plugin.h"
#include "testing/archive_writers.h"
#include "testing/data_writers.h"
#include "testing/headless_state.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace main_ex_file_test {

namespace tw = testing_support;
using data::ex::ExFile;
using data::ex::ExValueType;

// Builds the database that most tests here load. Its entries are picked for clashes: a column name
// and a key flag that occur twice, names that are prefixes of other names, a dotted entry name,
// and floats that no int can hold. Many expected strings in the tests are worked out from these
// values, so changing an entry or the order of the blocks changes them too.
ExFile sample_database() {
  ExFile f;
  // Two columns are called id and both carry the key flag. Key 2 stands in rows 1 and 2 of the
  // first, while 200 stands only in the second, so the lookups can show which column and which row
  // win. The rates 3e9 and -3e9 lie outside the int32 range on either side.
  f.blocks.push_back(tw::ex_block(
      "tbl", tw::ex_table({tw::ex_field(ExValueType::Int, "id", std::nullopt, {}, true),
                           tw::ex_field(ExValueType::String, "name"), tw::ex_field(ExValueType::Float, "rate"),
                           tw::ex_field(ExValueType::Int, "id", std::nullopt, {}, true)},
                          {{tw::ex_int(1), tw::ex_string("slime"), tw::ex_float(2.9f), tw::ex_int(100)},
                           {tw::ex_int(2), tw::ex_string("bat"), tw::ex_float(3e9f), tw::ex_int(200)},
                           {tw::ex_int(2), tw::ex_string("dup"), tw::ex_float(-3e9f), tw::ex_int(300)}})));
  // The key column is the second one here, so a lookup that took column 0 for the key would miss
  // "six" and would wrongly find the int 6.
  f.blocks.push_back(tw::ex_block(
      "skeys", tw::ex_table({tw::ex_field(ExValueType::Int, "plain"),
                             tw::ex_field(ExValueType::String, "key", std::nullopt, {}, true)},
                            {{tw::ex_int(5), tw::ex_string("five")}, {tw::ex_int(6), tw::ex_string("six")}})));
  // One item of each scalar kind; the NaN sits at index 2 and has no integer value to truncate to.
  f.blocks.push_back(tw::ex_block("lst", tw::ex_list({tw::ex_int(7), tw::ex_string("x"), tw::ex_float(NAN)})));
  f.blocks.push_back(tw::ex_block("n", tw::ex_int(5)));
  // Item and Items differ by one letter and hold different leaves, so a name match that stopped at
  // the shorter prefix would answer tree.Item.b or miss tree.Items.b.
  f.blocks.push_back(
      tw::ex_block("tree", tw::ex_branch("tree", {tw::ex_leaf("hp", "hp", tw::ex_int(9)),
                                                  tw::ex_branch("Item", {tw::ex_leaf("a", "a", tw::ex_int(1))}),
                                                  tw::ex_branch("Items", {tw::ex_leaf("b", "b", tw::ex_int(2))})})));
  // The entry a is a plain int, and the next entry has a dot in its own name. The name a.b
  // therefore cannot be settled by splitting at the dot alone.
  f.blocks.push_back(tw::ex_block("a", tw::ex_int(1)));
  f.blocks.push_back(tw::ex_block("a.b", tw::ex_int(2)));
  // The block and its leaf share a name: "top" denotes the tree value, and the string is reached
  // through "top.top".
  f.blocks.push_back(tw::ex_block("top", tw::ex_leaf("top", "top", tw::ex_string("leafy"))));
  return f;
}

// Creates the missing parent folders first, because an ofstream does not make them. Binary mode
// keeps the bytes unchanged on platforms that translate line ends, and the temporary stream is
// closed at the end of the statement, so the whole file is there before a following init reads it.
void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One game folder with one machine and the library registered on it. Constructing it only prepares
// the folder; nothing is loaded until init runs, which lets a test add files or change the image
// name in between.
struct ExFixture {
  // Declared before lib because the constructor registers the library on this state. Members are
  // destroyed in reverse order, so lib goes first and the state outlives it.
  hll::StateHandle state = testing_support::headless_shared(1, 1);
  std::unique_ptr<LibFixture> lib;

  // Passing std::nullopt leaves the folder without Game.ex; leaving the argument out writes the
  // sample database. The image name Game.ain matches that file, so tests of the other ways to
  // choose a database set code_name again before init.
  explicit ExFixture(std::optional<ExFile> database = sample_database()) {
    lib = std::make_unique<LibFixture>(libs::data_lib::register_main_ex_file_library(state));
    if (database) write_file(lib->dir.path() / "Game.ex", tw::ex_file(*database));
    lib->machine->options.code_name = vs("Game.ain");
  }
  std::string init() { return run(lib->lib.module_init); }
  std::string fini() { return run(lib->lib.module_fini); }
  // Runs a module hook in a fresh context over the same machine and host, and turns its outcome
  // into text: "ok", or the message of the error. A failed start can then be compared like any
  // other answer.
  std::string run(const vm::HllHook& hook) {
    vm::HllContext ctx{*lib->machine, lib->host};
    auto r = (*hook)(ctx);
    return r ? "ok" : r.error().message_text();
  }
  // The arguments are taken by value, so whatever the function writes into a reference cell is
  // lost here. Tests that read a reference afterwards keep their own vector and go through
  // lib->call_ref.
  std::string call(const std::string& fn, std::vector<HllValue> args) { return lib->call(fn, std::move(args)); }
};

// One call and the text expected of it. Values and errors are both compared as text, so a row can
// expect "Int(7)" or a "VM error: ..." message alike.
struct Row {
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
};

// Rows run from top to bottom on one fixture, so a row may rely on what earlier rows changed, such
// as reader numbers taken or given back. EXPECT lets the rest run after a mismatch, and the
// function name with its arguments tells which row it was.
void check(ExFixture& f, std::span<const Row> rows) {
  for (const auto& r : rows) EXPECT_EQ(f.call(r.fn, r.args), r.result) << r.fn << " " << debug(r.args);
}

// Pins the numbering of handles, using a table of 2 rows by 3 columns, a list and an int, small
// enough to count by hand.
TEST(MainExFileLib, HandlesNumberEveryValueDepthFirst) {
  ExFile db;
  db.blocks.push_back(tw::ex_block(
      "t",
      tw::ex_table({tw::ex_field(ExValueType::Int, "a"), tw::ex_field(ExValueType::Int, "b"),
                    tw::ex_field(ExValueType::Int, "c")},
                   {{tw::ex_int(1), tw::ex_int(2), tw::ex_int(3)}, {tw::ex_int(4), tw::ex_int(5), tw::ex_int(6)}})));
  db.blocks.push_back(tw::ex_block("l", tw::ex_list({tw::ex_int(7), tw::ex_int(8)})));
  db.blocks.push_back(tw::ex_block("i", tw::ex_int(9)));
  ExFixture f(db);
  ASSERT_EQ(f.init(), "ok");
  // Table t is 1 and its cells 2 to 7 row by row, list l is 8 with items 9 and 10, and i is 11. A
  // cell is thus 1 + 1 + row * 3 + column: row 1, column 2 gives 7. An index out of range, a value
  // of another kind or an unknown name gives 0, while an argument of the wrong kind or a missing
  // one is an error.
  const Row rows[] = {
      {"Handle", {S("t")}, "Int(1)"},
      {"A2Handle", {I(1), I(0), I(0)}, "Int(2)"},
      {"A2Handle", {I(1), I(1), I(2)}, "Int(7)"},
      {"A2Handle", {I(1), I(2), I(0)}, "Int(0)"},
      {"A2Handle", {I(1), I(0), I(-1)}, "Int(0)"},
      {"A2Handle", {I(8), I(0), I(0)}, "Int(0)"},  // a list
      {"RA2Handle", {I(1), I(1), S("b")}, "Int(6)"},
      {"RA2Handle", {I(1), I(1), S("z")}, "Int(0)"},
      {"Handle", {S("l")}, "Int(8)"},
      {"AHandle", {I(8), I(0)}, "Int(9)"},
      {"AHandle", {I(8), I(1)}, "Int(10)"},
      {"AHandle", {I(8), I(2)}, "Int(0)"},
      {"AHandle", {I(8), I(-1)}, "Int(0)"},
      {"AHandle", {I(1), I(0)}, "Int(0)"},
      {"Handle", {S("i")}, "Int(11)"},
      {"Handle", {S("I")}, "Int(0)"},
      {"A2Int", {I(7), I(0), I(0), I(-1)}, "Int(-1)"},
      {"Int", {I(7), I(-1)}, "Int(6)"},
      {"Int", {I(11), I(-1)}, "Int(9)"},
      {"Int", {I(12), I(-1)}, "Int(-1)"},
      {"Int", {I(0), I(-1)}, "Int(-1)"},
      {"Int", {I(-3), I(-1)}, "Int(-1)"},
      {"Handle", {}, "VM error: missing HLL argument 0"},
      {"Handle", {I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"AHandle", {I(8)}, "VM error: expected at least 2 HLL arguments"},
      {"A2Handle", {I(1), I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"SA2Handle", {S("t"), S("k"), S("a")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"t\" }"},
  };
  check(f, rows);
}

// Covers the accessors in their by-value form through the table of rows, then the by-reference
// form, where the call returns a Bool and the value goes into the reference.
TEST(MainExFileLib, AccessorsSelectAndAnswerByTheResultArgument) {
  ExFixture f;
  ASSERT_EQ(f.init(), "ok");
  // A Bool is not accepted as a result argument, so it serves to provoke the error, both where the
  // value exists and where it is missing.
  const cell::Bool no{false};
  // The Type rows show the codes: 1 int, 2 float, 3 string, 4 table, 5 list, 6 tree and 0 for
  // nothing found; the empty name stands for the whole database, a tree. Col of a list is its item
  // count while Row is 0. Key lookups answer -1 for no match, because 0 is a valid row.
  const Row rows[] = {
      // The result argument's kind decides; a by-value argument is the default.
      {"Int", {S("tbl"), I(7)}, "Int(7)"},
      {"Int", {S("n"), I(7)}, "Int(5)"},
      {"Float", {S("n"), I(7)}, "Int(5)"},
      {"Int", {S("missing"), I(7)}, "Int(7)"},
      {"Float", {S("n"), cell::Float{1.5f}}, "Float(5.0)"},
      {"String", {S("top"), S("dflt")}, "String(\"dflt\")"},  // the leaf itself is a tree
      {"String", {S("top.top"), S("dflt")}, "String(\"leafy\")"},
      {"String", {S("n"), S("dflt")}, "String(\"dflt\")"},
      {"Int", {S("n"), no}, "VM error: invalid MainEXFile.Int result argument"},
      {"Int", {S("missing"), no}, "VM error: invalid MainEXFile.Int result argument"},
      {"A2Float", {S("tbl"), I(0), I(0), cell::LongInt{1}}, "VM error: invalid MainEXFile.A2Float result argument"},
      // Floats into integers truncate and saturate; NaN gives 0.
      {"A2Int", {S("tbl"), I(0), I(2), I(7)}, "Int(2)"},
      {"A2Int", {S("tbl"), I(1), I(2), I(7)}, "Int(2147483647)"},
      {"A2Int", {S("tbl"), I(2), I(2), I(7)}, "Int(-2147483648)"},
      {"AInt", {S("lst"), I(2), I(7)}, "Int(0)"},
      {"AString", {S("lst"), I(1), S("")}, "String(\"x\")"},
      {"AInt", {S("lst"), I(3), I(7)}, "Int(7)"},
      {"AInt", {S("lst"), I(-1), I(7)}, "Int(7)"},
      {"A2String", {S("tbl"), I(0), I(1), S(""), I(0)}, "String(\"slime\")"},
      {"A2Int", {S("tbl"), I(-1), I(0), I(7)}, "Int(7)"},
      // Types and existence.
      {"Type", {S("")}, "Int(6)"},
      {"Type", {S("tbl")}, "Int(4)"},
      {"Type", {S("lst")}, "Int(5)"},
      {"Type", {S("tree")}, "Int(6)"},
      {"Type", {S("tree.hp")}, "Int(1)"},
      {"Type", {S("tree.hp.")}, "Int(0)"},  // walks into the leaf with nothing left to match its name
      {"Type", {S("tree.hp..")}, "Int(0)"},
      {"Type", {S("tree.Items.b")}, "Int(1)"},
      {"Type", {S("tree.Item.b")}, "Int(0)"},
      {"Int", {S("tree.Items.b"), I(0)}, "Int(2)"},
      {"Int", {S("a.b"), I(0)}, "Int(2)"},  // "a" holds no tree: the entry named a.b answers
      {"Type", {S("TBL")}, "Int(0)"},
      {"AType", {S("lst"), I(1)}, "Int(3)"},
      {"AType", {S(""), I(0)}, "Int(0)"},
      {"A2Type", {S("tbl"), I(0), I(2)}, "Int(2)"},
      {"Exists", {S("")}, "Bool(true)"},
      {"Exists", {I(0)}, "Bool(false)"},
      {"Exists", {cell::Bool{true}}, "Bool(true)"},  // handle 1
      {"AExists", {S("lst"), I(2)}, "Bool(true)"},
      {"AExists", {S("lst"), I(3)}, "Bool(false)"},
      {"A2Exists", {S("tbl"), I(2), I(3)}, "Bool(true)"},
      {"A2Exists", {S("tbl"), I(3), I(0)}, "Bool(false)"},
      {"Row", {S("tbl")}, "Int(3)"},
      {"Col", {S("tbl")}, "Int(4)"},
      {"Row", {S("lst")}, "Int(0)"},
      {"Col", {S("lst")}, "Int(3)"},
      {"Col", {S("n")}, "Int(0)"},
      {"Row", {S("")}, "Int(0)"},
      // Keys: the first flagged column only, the first matching row.
      {"GetRowAtIntKey", {S("tbl"), I(2)}, "Int(1)"},
      {"GetRowAtIntKey", {S("tbl"), I(200)}, "Int(-1)"},
      {"GetRowAtStringKey", {S("tbl"), S("bat")}, "Int(-1)"},
      {"GetRowAtStringKey", {S("skeys"), S("six")}, "Int(1)"},
      {"GetRowAtIntKey", {S("skeys"), I(6)}, "Int(-1)"},
      {"GetColAtFormatName", {S("tbl"), S("id")}, "Int(0)"},
      {"GetColAtFormatName", {S("tbl"), S("rate")}, "Int(2)"},
      {"GetColAtFormatName", {S("lst"), S("id")}, "Int(-1)"},
      {"IA2Type", {S("tbl"), I(2), S("name")}, "Int(3)"},
      {"SA2Type", {S("skeys"), S("five"), S("plain")}, "Int(1)"},
      {"RA2Type", {S("tbl"), I(2), S("name")}, "Int(3)"},
      {"IA2Exists", {S("tbl"), I(3), S("name")}, "Bool(false)"},
      {"RA2Exists", {S("tbl"), I(-1), S("name")}, "Bool(false)"},
      {"RA2Exists", {S("tbl"), I(2), S("name")}, "Bool(true)"},
      {"IA2Int", {S("tbl"), I(1), S("name"), I(0)}, "Bool(false)"},  // a string cell: out is not looked at
      {"IA2Int", {S("tbl"), I(1), S("rate"), I(0)}, "VM error: expected ref int HLL arg, got Int(0)"},
      {"RA2Int", {S("tbl"), I(-1), S("id"), I(0)}, "Bool(false)"},
      {"IA2Type", {cell::Struct{1}, I(1), S("name")}, "VM error: expected int HLL arg, got Struct { slot: 1 }"},
      {"Type", {cell::Struct{1}}, "VM error: expected int HLL arg, got Struct { slot: 1 }"},
      // Counts.
      {"AInt", {S("lst"), I(0)}, "VM error: AInt: expected at least 3 arguments, got 2"},
      {"AType", {S("lst")}, "VM error: MainEXFile.AType: expected at least 2 arguments, got 1"},
      {"Row", {}, "VM error: MainEXFile.Row: expected at least 1 arguments, got 0"},
      {"IA2Int", {S("tbl"), I(1), S("id")}, "VM error: MainEXFile.IA2Int: expected at least 4 arguments, got 3"},
      {"A2Type", {S("tbl"), S("0"), I(0)}, "VM error: expected int HLL arg, got String { slot: -1, value: \"0\" }"},
  };
  check(f, rows);
  // References are written only when a usable value was found.
  std::vector<HllValue> args = {S("tbl"), I(1), S("rate"), cell::RefInt{0, 0, -1}};
  // Key 1 is in row 0, whose rate 2.9 is cut to 2. The reference started at -1, so the 2 read back
  // must have been written by the call.
  EXPECT_EQ(f.lib->call_ref("IA2Int", args), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(args[3]).value, 2);
  args = {S("tbl.missing"), cell::RefInt{0, 0, -1}};
  // Nothing is found below a table, so the call answers false and the -1 placed in the reference
  // must survive.
  EXPECT_EQ(f.lib->call_ref("Int", args), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefInt>(args[1]).value, -1);
  args = {S("skeys"), S("six"), S("key"), cell::RefString{-1, vs("old")}};
  // The key "six" selects row 1 and the column name then picks the key cell itself, so the text
  // written equals the key.
  EXPECT_EQ(f.lib->call_ref("SA2String", args), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(args[3]).value.view(), "six");
  args = {S("n"), cell::RefFloat{0, 0, 0}};
  // An int value goes into a float reference converted, 5 to 5.0.
  EXPECT_EQ(f.lib->call_ref("Float", args), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefFloat>(args[1]).value, 5.0f);
  args = {S("n"), cell::RefString{-1, vs("old")}};
  // Numbers are not turned into text: n exists, but an int gives the String accessor no usable
  // value.
  EXPECT_EQ(f.lib->call_ref("String", args), "Bool(false)");
}

// Separates two states that are easy to confuse: no database at all, before init, and an empty
// database, after init found no file. The empty name tells them apart, being nothing in the first
// and a tree in the second.
TEST(MainExFileLib, WithoutDatabaseEverythingAnswersItsDefault) {
  ExFixture f(std::nullopt);
  // Without a database the designator of IA2Type is not examined: a struct there gives 0, although
  // the same argument is an error once a database is loaded. By-value results come back as the
  // default passed in.
  const Row before[] = {
      {"Int", {S("n"), I(7)}, "Int(7)"}, {"Exists", {S("")}, "Bool(false)"},
      {"Type", {S("")}, "Int(0)"},       {"IA2Type", {cell::Struct{1}, I(1), S("name")}, "Int(0)"},
      {"Handle", {S("n")}, "Int(0)"},    {"A2Handle", {I(1), I(0), I(0)}, "Int(0)"},
  };
  check(f, before);
  // The capture starts after the first calls and just before init. Comparing the full list of
  // lines shows that a missing file is reported once and does not fail the start.
  LogCapture log;
  EXPECT_EQ(f.init(), "ok");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"MainEXFile: no .ex file in the game folder; using an empty database"});
  const Row after[] = {
      {"Type", {S("")}, "Int(6)"},
      {"Type", {S("n")}, "Int(0)"},
      {"Exists", {S("")}, "Bool(true)"},
  };
  check(f, after);
}

// Each block uses its own folder, since a database once loaded is kept by a later init. The blocks
// take the choice by image name, the choice from the folder listing, and a file that cannot be
// read.
TEST(MainExFileLib, DatabaseFileIsChosenAndBadFilesFailTheStart) {
  {
    // This database has no entry tbl, so Type of tbl gives 4 only if Game.ex was loaded; from
    // Aaa.ex it would be 0.
    ExFile other;
    other.blocks.push_back(tw::ex_block("which", tw::ex_int(2)));
    ExFixture f;  // Game.ex beside the image Game.ain wins over Aaa.ex
    write_file(f.lib->dir.path() / "Aaa.ex", tw::ex_file(other));
    ASSERT_EQ(f.init(), "ok");
    EXPECT_EQ(f.call("Type", {S("tbl")}), "Int(4)");
    EXPECT_EQ(f.init(), "ok");  // loaded already: kept
  }
  {
    ExFixture f;
    f.lib->machine->options.code_name = vs("Other.ain");  // the listing finds Game.ex
    ASSERT_EQ(f.init(), "ok");
    EXPECT_EQ(f.call("Type", {S("tbl")}), "Int(4)");
  }
  {
    ExFixture f(std::nullopt);
    // Three bytes cannot be a valid database. Unlike a missing file, a file that is present but
    // unreadable makes init fail.
    write_file(f.lib->dir.path() / "Game.ex", {1, 2, 3});
    const std::string text = f.init();
    // Only the start of the message is compared, because the quoted path after it lies in a
    // temporary folder whose name changes from run to run.
    EXPECT_TRUE(text.starts_with("VM error: Failed to load .ex file '")) << text;
    // After the failed start even the empty name does not exist, so no empty database was put in
    // place of the broken file.
    EXPECT_EQ(f.call("Exists", {S("")}), "Bool(false)");
  }
}

// The database picked from the game folder by the image's name or by the
// listing is held to the game folder: a link that leads out of it is passed
// over, one that stays inside is followed.
TEST(MainExFileLib, ADatabaseLinkLeadingOutOfTheGameFolderIsPassedOver) {
  namespace fs = std::filesystem;
  // A second temporary folder holds the target, so the link really leaves the game folder instead
  // of pointing to another place below it.
  testing_support::TempDir outside;
  ExFile database = sample_database();
  write_file(outside.path() / "far.ex", tw::ex_file(database));
  // Game.ain selects Game.ex by name and Other.ain leaves it to the listing. Together with the two
  // link targets this makes four cases, so both ways of choosing are held to the same rule.
  for (const char* image : {"Game.ain", "Other.ain"}) {
    for (const bool inside : {false, true}) {
      SCOPED_TRACE(testing::Message() << image << " " << inside);
      // A fresh fixture per case, started without a database, so that the link can take the name
      // Game.ex and nothing loaded in an earlier case remains.
      ExFixture f(std::nullopt);
      f.lib->machine->options.code_name = vs(image);
      const fs::path game = f.lib->dir.path();
      if (inside) write_file(game / "data/near.ex", tw::ex_file(database));
      fs::create_symlink(inside ? game / "data/near.ex" : outside.path() / "far.ex", game / "Game.ex");
      LogCapture log;
      ASSERT_EQ(f.init(), "ok");
      // A link that was passed over counts as no database: init still succeeds, tbl is unknown,
      // and one line is logged. A followed link logs nothing.
      EXPECT_EQ(f.call("Type", {S("tbl")}), inside ? "Int(4)" : "Int(0)");
      EXPECT_EQ(log.lines().size(), inside ? 0u : 1u);
    }
  }
}

// Covers the numbers that select a file: the main database when no number is given, 1 for files
// named by the first part of the designator, and 2 upward for readers in the order they were
// added. It also covers the name lists.
TEST(MainExFileLib, ReadersAndNamedFiles) {
  ExFixture f;
  ExFile reader;
  // The list r and the branch b give the top level one plain name and one node; b in turn holds
  // two leaves and one node. The counts expected below follow from this.
  reader.blocks.push_back(tw::ex_block("r", tw::ex_list({tw::ex_int(40), tw::ex_int(41)})));
  reader.blocks.push_back(
      tw::ex_block("b", tw::ex_branch("b", {tw::ex_leaf("l1", "l1", tw::ex_int(1)),
                                            tw::ex_leaf("l2", "l2", tw::ex_int(2)), tw::ex_branch("sub", {})})));
  // Stored as data/Reader.ex but asked for as data\READER.ex, so the lookup must accept
  // backslashes and ignore case.
  write_file(f.lib->dir.path() / "data/Reader.ex", tw::ex_file(reader));
  // Named files come from the 3-D data archive of the game folder.
  write_file(f.lib->dir.path() / "Data/3DData.red",
             tw::write_aar({{tw::bytes_of("Enemy.ex"), 1, tw::ex_file(reader)}, {tw::bytes_of("Odd.ex"), 1, {9, 9}}}));
  ASSERT_EQ(f.init(), "ok");
  // The order of the rows matters. Failed adds take no number, so the two that succeed get 2 and
  // 3. With number 1, "Enemy.r" means r inside Enemy.ex, and Odd does not exist because its two
  // bytes are no database. Erasing 2 leaves 3 under its own number, and erasing it again, or
  // erasing 0, does nothing.
  const Row rows[] = {
      {"AddEXReader", {S("data\\READER.ex")}, "Int(2)"},
      {"AddEXReader", {S("missing.ex")}, "Int(-1)"},
      {"AddEXReader", {S("Enemy.ex")}, "Int(3)"},  // not in the folder: from the data archive
      {"AddEXReader", {S("..\\escape.ex")}, "Int(-1)"},
      {"AInt", {S("r"), I(1), I(0), I(2)}, "Int(41)"},
      {"AInt", {S("r"), I(1), I(0), I(3)}, "Int(41)"},
      {"Type", {S(""), I(2)}, "Int(6)"},
      {"Type", {I(1), I(2)}, "Int(0)"},  // not a string: nothing, and no error
      {"Exists", {S(""), I(9)}, "Bool(false)"},
      {"Exists", {S("Enemy"), I(1)}, "Bool(true)"},
      {"Exists", {S("Enemy."), I(1)}, "Bool(true)"},
      {"Exists", {S("Odd"), I(1)}, "Bool(false)"},
      {"AType", {S("Enemy"), I(0), I(1)}, "Int(0)"},
      {"AInt", {S("Enemy.r"), I(0), I(0), I(1)}, "Int(40)"},
      {"GetEXNameCount", {S(""), I(2)}, "Int(1)"},
      {"GetNodeNameCount", {S(""), I(2)}, "Int(1)"},
      {"GetEXNameCount", {S("b"), I(2)}, "Int(2)"},
      {"GetNodeNameCount", {S("b"), I(2)}, "Int(1)"},
      {"GetEXNameCount", {S("r"), I(2)}, "Int(0)"},
      {"GetEXNameCount", {}, "VM error: GetEXNameCount: expected at least 1 arguments, got 0"},
      {"GetEXName", {S(""), I(-1), I(0), I(2)}, "Bool(false)"},
      {"GetEXName", {S(""), I(1), I(0), I(2)}, "Bool(false)"},
      {"GetEXName", {S(""), I(0), I(0), I(2)}, "VM error: expected ref string HLL arg, got Int(0)"},
      {"EraseEXReader", {I(2)}, "Void"},
      {"EraseEXReader", {I(2)}, "Void"},
      {"EraseEXReader", {I(0)}, "Void"},
      {"EraseEXReader", {}, "VM error: missing HLL argument 0"},
      {"Type", {S(""), I(2)}, "Int(0)"},
      {"Type", {S(""), I(3)}, "Int(6)"},
  };
  check(f, rows);
  // The main database's top level: trees listed as nodes, the rest as names.
  const int32_t arr = f.lib->new_array(AinDataType::ArrayString, 1);
  // Only tree is a branch. The entry top holds a leaf, so it is not listed here although Type
  // calls such a value a tree.
  EXPECT_EQ(f.call("GetNodeNameList", {S(""), cell::Array{arr}}), "Bool(true)");
  EXPECT_EQ(strings_of(*f.lib->machine, arr), (std::vector<std::string>{"tree"}));
  EXPECT_EQ(f.call("GetEXNameList", {S("tree"), cell::Array{arr}}), "Bool(true)");
  EXPECT_EQ(strings_of(*f.lib->machine, arr), (std::vector<std::string>{"hp"}));
  // The array still holds "hp" from the call before. A branch without nodes must empty it and
  // still answer true.
  EXPECT_EQ(f.call("GetNodeNameList", {S("tree.Item"), cell::Array{arr}}), "Bool(true)");
  EXPECT_TRUE(strings_of(*f.lib->machine, arr).empty());
  // n is not a branch, so the call answers false before the array argument is looked at; the int
  // in its place causes no error.
  EXPECT_EQ(f.call("GetNodeNameList", {S("n"), I(5)}), "Bool(false)");
  // Index 1 counts the non-branch entries in file order: tbl is 0 and skeys is 1.
  std::vector<HllValue> args = {S(""), I(1), cell::RefString{-1, vs("")}};
  EXPECT_EQ(f.lib->call_ref("GetEXName", args), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(args[2]).value.view(), "skeys");
  // The end of the module forgets readers and numbering starts again at 2.
  EXPECT_EQ(f.fini(), "ok");
  // Reader 3 was still in use until the module ended, and the main database is gone with it, as
  // the next check shows.
  EXPECT_EQ(f.call("Type", {S(""), I(3)}), "Int(0)");
  EXPECT_EQ(f.call("Type", {S("")}), "Int(0)");
  EXPECT_EQ(f.call("AddEXReader", {S("data\\reader.ex")}), "Int(2)");
}

// Every AddEXReader reads its file again and keeps it: each kept reader
// counts in the run's budget of native tables, a reader past it is not kept
// and takes no number (told once), and an erased reader or the module's end
// gives its bytes back.
TEST(MainExFileLib, EachKeptReaderCountsInTheRunsBudget) {
  ExFixture f;
  ExFile reader;
  std::vector<data::ex::ExValue> items;
  // A long list and a long string make the reader large in two different ways, so the count has to
  // include both the items and the text.
  for (int32_t i = 0; i < 500; ++i) items.push_back(tw::ex_int(i));
  reader.blocks.push_back(tw::ex_block("r", tw::ex_list(std::move(items))));
  reader.blocks.push_back(tw::ex_block("s", tw::ex_string(std::string(2000, 's'))));
  const std::vector<uint8_t> file = tw::ex_file(reader);
  write_file(f.lib->dir.path() / "data/Reader.ex", file);
  // Measured on the file loaded back from its bytes, since AddEXReader also holds what it loaded
  // and not the structure built here.
  const uint64_t held = data::ex::held_bytes(data::ex::load(file).value());
  ASSERT_GT(held, 500 * sizeof(data::ex::ExValue) + 2000);
  // Room for three readers and a half.
  const auto budget = hll::state::table_budget(f.state);
  // With the limit at 3.5 times held, the third reader fits and a fourth cannot, whatever the
  // exact size. The half also leaves room for other tables that count in the same budget.
  budget->set_limit(3 * held + held / 2);
  ASSERT_EQ(f.init(), "ok");
  // Taken after init, so the differences checked later come from the readers alone.
  const uint64_t before = budget->in_use();
  LogCapture log;
  std::vector<std::string> numbers;
  // Six attempts against room for three: the last three are all refused, which shows that repeated
  // refusals are logged once.
  for (int i = 0; i < 6; ++i) numbers.push_back(f.call("AddEXReader", {S("data\\Reader.ex")}));
  EXPECT_EQ(numbers, (std::vector<std::string>{"Int(2)", "Int(3)", "Int(4)", "Int(-1)", "Int(-1)", "Int(-1)"}));
  EXPECT_EQ(budget->in_use(), before + 3 * held);
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{
                fmt::format("MainEXFile.AddEXReader of a file holding {} bytes is refused: the native tables of the "
                            "run would pass {} bytes",
                            held, 3 * held + held / 2)}));
  // Giving back reader 3 makes room for one more. The next add gets 5, since 4 was the last number
  // handed out: a freed number is not used again, and the refused adds used up none.
  EXPECT_EQ(f.call("EraseEXReader", {I(3)}), "Void");
  EXPECT_EQ(f.call("AddEXReader", {S("data\\Reader.ex")}), "Int(5)");
  EXPECT_EQ(f.call("AInt", {S("r"), I(499), I(0), I(5)}), "Int(499)");
  EXPECT_EQ(f.fini(), "ok");
  // Readers 2, 4 and 5 were still held when the module ended, and their bytes must all be
  // returned. The add that follows then has room and starts at 2 again.
  EXPECT_EQ(budget->in_use(), before);
  EXPECT_EQ(f.call("AddEXReader", {S("data\\Reader.ex")}), "Int(2)");
}

// The same search for readers and named files, now with the archive that belongs to the plugin.
// The file can be found only after the plugin has been created, so the test asks once before and
// once after.
TEST(MainExFileLib, ReadersAndNamedFilesUseTheArchiveOfThe3DEngine) {
  // A first-generation 3-D game keeps its data in its plugin's archive; the
  // folder has no archive of the later kind.
  ExFixture f;
  ExFile boss;
  boss.blocks.push_back(tw::ex_block("hp", tw::ex_int(77)));
  write_file(f.lib->dir.path() / "Data/CrestorData.red",
             tw::write_aar({{tw::bytes_of("Boss.ex"), 1, tw::ex_file(boss)}}));
  ASSERT_EQ(f.init(), "ok");
  EXPECT_EQ(f.call("AddEXReader", {S("Boss.ex")}), "Int(-1)");  // no plugin yet
  {
    // The state is reached through unlocked(), so the mutex is held by hand. The braces release it
    // before the rows call the library again.
    std::lock_guard lock(f.state->mutex());
    hll::HllState& st = f.state->unlocked();
    ASSERT_EQ(st.crestor_host.data_root, f.lib->dir.path().string());  // set by the reader's search
    // Created after the first AddEXReader on purpose, because that search, though it found
    // nothing, has set data_root on the host the plugin is made from.
    ASSERT_EQ(scene3d::crestor::create_plugin(st.crestor_host, 0), 0);
  }
  // The first search took no number, so the reader becomes 2. The same value is then reached as hp
  // in reader 2 and as Boss.hp through number 1.
  const Row rows[] = {
      {"AddEXReader", {S("Boss.ex")}, "Int(2)"},
      {"Int", {S("hp"), I(0), I(2)}, "Int(77)"},
      {"Int", {S("Boss.hp"), I(0), I(1)}, "Int(77)"},
      {"Exists", {S("Boss"), I(1)}, "Bool(true)"},
  };
  check(f, rows);
}

// init is not called here, so both functions must work without a database.
TEST(MainExFileLib, SaveAndLoadWorkOnTheArrayAlone) {
  ExFixture f;
  // Two and three elements lie on either side of the smallest array Load accepts.
  const int32_t two = f.lib->new_array(AinDataType::ArrayInt, 2);
  const int32_t three = f.lib->new_array(AinDataType::ArrayInt, 3);
  const int32_t ten = f.lib->new_array(AinDataType::ArrayInt, 10);
  // A valid heap slot that holds a string and not an array; Load reports it with the same error as
  // a slot that does not exist.
  const int32_t str = heap::alloc_string(f.lib->heap(), vs("s"));
  const Row rows[] = {
      {"Load", {cell::Array{two}}, "Bool(false)"},
      {"Load", {cell::Array{three}}, "Bool(true)"},
      {"Save", {cell::Array{ten}}, "Bool(true)"},
      {"Load", {cell::Array{ten}}, "Bool(true)"},
      {"Save", {cell::Array{-1}}, "Bool(false)"},
      {"Load", {cell::Array{-1}}, vm::VmError::invalid_page_index(-1).message_text()},
      {"Load", {cell::Raw{str}}, vm::VmError::invalid_page_index(str).message_text()},
      {"Save", {I(1)}, "VM error: expected heap-slot HLL arg, got Int(1)"},
      {"Save", {}, "VM error: MainEXFile.Save: expected at least 1 arguments, got 0"},
  };
  check(f, rows);
  // Save replaced the ten elements with four zeros, and the Load after it accepted that array and
  // left it so.
  auto page = heap::page_at(f.lib->heap(), ten);
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)->values, (std::vector<int32_t>{0, 0, 0, 0}));
}

// A branch whose leaf children have leaf names of their own, a top-level leaf,
// a table keyed by strings and an int past the float's exact range.
ExFile named_database() {
  ExFile f;
  // 16777217 is 2^24 + 1, the first positive integer a 32-bit float cannot represent; read as a
  // float it becomes 16777216.
  f.blocks.push_back(tw::ex_block("a", tw::ex_int(16777217)));
  // The first name of a leaf is the one used in a path and the second is the leaf's own. They
  // differ in case so the tests can tell which one is used: b.l1 resolves, b.L1 does not, and the
  // name list shows L1.
  f.blocks.push_back(tw::ex_block(
      "b", tw::ex_branch("b", {tw::ex_leaf("l1", "L1", tw::ex_int(1)), tw::ex_leaf("l2", "L2", tw::ex_float(2.5f)),
                               tw::ex_branch("sub", {tw::ex_leaf("q", "q", tw::ex_string("qq"))})})));
  // At the top level the entry is c and its leaf is called cl, so c.cl resolves, c.c does not, and
  // the whole-file list shows c.
  f.blocks.push_back(tw::ex_block("c", tw::ex_leaf("c", "cl", tw::ex_int(3))));
  // The NaN is in the row of "two", at row 1, column 2. That makes it cell 13 + 1 * 3 + 2 = 18
  // when handles are counted.
  f.blocks.push_back(
      tw::ex_block("t", tw::ex_table({tw::ex_field(ExValueType::String, "k", std::nullopt, {}, true),
                                      tw::ex_field(ExValueType::Int, "v"), tw::ex_field(ExValueType::Float, "f")},
                                     {{tw::ex_string("one"), tw::ex_int(1), tw::ex_float(-2.5f)},
                                      {tw::ex_string("two"), tw::ex_int(2), tw::ex_float(NAN)}})));
  return f;
}

// Covers names that differ from leaf names, cells chosen by key, and the order in which arguments
// are read. That order decides which error a call with several wrong arguments reports, so the
// same call is made before and after init.
TEST(MainExFileLib, NamesLeavesKeyedCellsAndArgumentOrder) {
  ExFixture f(named_database());
  // Before the database: the keyed forms read nothing after the count, the
  // cell-handle forms read every argument, and a result argument of the
  // wrong kind fails although the designator is never looked at.
  const Row before[] = {
      {"IA2Type", {cell::Struct{1}, S("not a key"), I(0)}, "Int(0)"},
      {"IA2Int", {cell::Struct{1}, S("not a key"), I(0), I(0)}, "Bool(false)"},
      {"SA2Handle", {I(1), I(5), S("v")}, "VM error: expected string HLL arg, got Int(5)"},
      {"A2Handle", {S("t"), I(0), I(0)}, "VM error: expected int HLL arg, got String { slot: -1, value: \"t\" }"},
      {"Int", {cell::Struct{1}, cell::Bool{}}, "VM error: invalid MainEXFile.Int result argument"},
  };
  check(f, before);
  ASSERT_EQ(f.init(), "ok");
  // Handles: a 1, b 2, l1 3 (its value 4), l2 5 (6), sub 7, q 8 (9), c 10 (11),
  // t 12 with its cells 13 to 18.
  const Row rows[] = {
      // Once it is loaded the designator is read first.
      {"Int", {cell::Struct{1}, cell::Bool{}}, "VM error: expected int HLL arg, got Struct { slot: 1 }"},
      {"Float", {S("a"), cell::Float{0}}, "Float(16777216.0)"},  // the nearest float
      {"Type", {S("b.l1")}, "Int(1)"},
      {"Type", {S("b.l1.L1")}, "Int(1)"},
      {"Type", {S("b.L1")}, "Int(0)"},
      {"Type", {S("c.cl")}, "Int(1)"},
      {"Type", {S("c.c")}, "Int(0)"},
      {"Handle", {S("b.l1")}, "Int(4)"},
      {"Handle", {S("c.cl")}, "Int(11)"},
      {"Handle", {cell::RefString{-1, vs("t")}}, "Int(12)"},
      {"A2Handle", {I(12), I(1), I(2)}, "Int(18)"},
      {"SA2Handle", {I(12), S("two"), S("v")}, "Int(17)"},
      {"IA2Handle", {I(12), I(1), S("v")}, "Int(0)"},  // the key column holds strings
      {"RA2Handle", {I(12), I(-1), S("v")}, "Int(0)"},
      {"SA2Exists", {S("t"), S("two"), S("f")}, "Bool(true)"},
      {"SA2Exists", {S("t"), S("two"), S("g")}, "Bool(false)"},
      {"SA2Type", {S("t"), I(1), S("f")}, "VM error: expected string HLL arg, got Int(1)"},
      {"SA2Int", {S("t"), S("two"), S("f"), cell::RefInt{}}, "Bool(true)"},  // NaN
      {"SA2String", {S("t"), S("two"), S("f"), I(0)}, "Bool(false)"},
      {"SA2Float", {S("t"), S("two"), S("v"), I(0)}, "VM error: expected ref float HLL arg, got Int(0)"},
      // Whole-file names: everything but branches, a top-level leaf by its
      // entry name; inside a branch, leaves by their leaf names.
      {"GetEXNameCount", {S("")}, "Int(3)"},
      {"GetNodeNameCount", {S("")}, "Int(1)"},
      {"GetEXNameCount", {S("c")}, "Int(0)"},
      {"GetEXName", {S(""), S("x"), I(0)}, "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
      {"GetEXName", {S(""), I(-1), I(0), S("not a reader")}, "Bool(false)"},
      {"GetNodeNameList", {S(""), I(5)}, "VM error: expected heap-slot HLL arg, got Int(5)"},
      {"GetNodeNameList", {S(""), cell::Array{-1}}, "Bool(true)"},
  };
  check(f, rows);
  const int32_t arr = f.lib->new_array(AinDataType::ArrayString, 1);
  EXPECT_EQ(f.call("GetEXNameList", {S(""), cell::Array{arr}}), "Bool(true)");
  // The branch b is left out, and c appears under its entry name and not as cl.
  EXPECT_EQ(strings_of(*f.lib->machine, arr), (std::vector<std::string>{"a", "c", "t"}));
  EXPECT_EQ(f.call("GetEXNameList", {S("b"), cell::Array{arr}}), "Bool(true)");
  // Inside a branch the leaves are listed by their own names, and the node sub is left out.
  EXPECT_EQ(strings_of(*f.lib->machine, arr), (std::vector<std::string>{"L1", "L2"}));
  std::vector<HllValue> args = {S("b"), I(0), cell::RefString{-1, vs("")}};
  // Nodes have an index of their own: sub is the third child of b but node 0.
  EXPECT_EQ(f.lib->call_ref("GetNodeName", args), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(args[2]).value.view(), "sub");
  LogCapture log;
  // This function answers false and logs a warning, so a game that calls it carries on without an
  // error.
  EXPECT_EQ(f.call("ReloadDebugEXFile", {S("any")}), "Bool(false)");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: Unimplemented HLL function: MainEXFile.ReloadDebugEXFile"});
}

// Covers the edges of two rules: how the database name is derived from the image name, and what
// happens when the reader numbers reach the largest int32.
TEST(MainExFileLib, ImageNamesAndReaderNumbersToTheEnd) {
  {
    // The image's name up to its last '.', matched without regard to case,
    // before the listing's first .ex file.
    ExFixture f(std::nullopt);
    // Cutting at the last dot gives GAME.part, which matches game.part.EX. Cutting at the first
    // would give GAME, which no file here has, and the listing could then answer with Aaa.ex.
    f.lib->machine->options.code_name = vs("GAME.part.ain");
    ExFile db = sample_database();
    write_file(f.lib->dir.path() / "game.part.EX", tw::ex_file(db));
    ExFile other;
    other.blocks.push_back(tw::ex_block("which", tw::ex_int(2)));
    write_file(f.lib->dir.path() / "Aaa.ex", tw::ex_file(other));
    ASSERT_EQ(f.init(), "ok");
    EXPECT_EQ(f.call("Type", {S("tbl")}), "Int(4)");
  }
  ExFixture f;
  f.lib->machine->options.code_name = vs("Game");  // no '.': the name and ".ex"
  ASSERT_EQ(f.init(), "ok");
  EXPECT_EQ(f.call("Type", {S("tbl")}), "Int(4)");
  ExFile reader = sample_database();
  write_file(f.lib->dir.path() / "R.ex", tw::ex_file(reader));
  {
    std::lock_guard lock(f.state->mutex());
    // The counter is set directly because reaching this value by adding readers is not practical.
    // It is one below the int32 maximum, so the first add takes 2147483646 and the second takes
    // the maximum.
    f.state->unlocked().ex_data.next_reader = 2147483646;
  }
  // The counter stops at the maximum and does not overflow into negative numbers. The third add
  // succeeds under the number already in use, and that number still answers afterwards.
  const Row rows[] = {
      {"AddEXReader", {S("R.ex")}, "Int(2147483646)"},
      {"AddEXReader", {S("R.ex")}, "Int(2147483647)"},
      {"AddEXReader", {S("R.ex")}, "Int(2147483647)"},  // the last number is taken again
      {"Type", {S("tbl"), I(2147483647)}, "Int(4)"},
  };
  check(f, rows);
}

// The indexed name lookup answers what the plain walk over the file answers.
TEST(ExDatabase, NameIndexAgreesWithTheWalk) {
  ExFile f = sample_database();
  f.blocks.push_back(tw::ex_block("tree", tw::ex_int(3)));  // a later twin
  // With a, a.b and a.b.c side by side, a dotted name may match at several lengths, and the index
  // must pick the same entry as the walk.
  f.blocks.push_back(tw::ex_block("a.b.c", tw::ex_int(4)));
  auto db = data::ex::ExDatabase::build(f);
  // Besides plain hits, the names cover the empty name, a lone dot, trailing and doubled dots, a
  // missing entry, and the twin entry tree, where the index could easily differ from a walk.
  for (const char* name :
       {"tbl",          "tree",        "tree.",       "tree.hp", "tree.hp.", "tree.hp..", "tree.Items",
        "tree.Items.b", "tree.Item.a", "tree.Item.b", "a",       "a.",       "a.b",       "a.b.c",
        "a.b.",         "top",         "top.top",     "x",       "",         ".",         "tree..hp"}) {
    // The length comes from strlen, so the terminating zero is not part of the name and "" becomes
    // a name of length 0.
    const core::Bytes b(reinterpret_cast<const uint8_t*>(name), std::strlen(name));
    // The walk runs over db->file() and not over f, so both answers refer to the same stored file.
    EXPECT_EQ(db->resolve(db->find_name(b)), data::ex::find_named_value(db->file(), b)) << name;
  }
}

}  // namespace main_ex_file_test
}  // namespace data_lib_test
