// ACXLoader and ACXLoaderQ6: one table shared by both, cells by position and
// by key, whole lines into structs, and the names each library has.
#include <gtest/gtest.h>

#include "testing/data_writers.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace acx_loader_test {

using data::acx::Acx;
using data::acx::AcxColumnKind;

// Columns: id (int), name (string), hp (code 5, read as int); key 7 twice.
Acx table() {
  Acx t;
  t.column_types = {{AcxColumnKind::Int, 0}, {AcxColumnKind::String, 2}, {AcxColumnKind::Other, 5}};
  t.column_count = 3;
  t.line_count = 3;
  t.cells = {1, vs("one"), 10, 7, vs("seven"), 70, 7, vs("again"), 77};
  return t;
}

// Struct 0 Two {int id; string name}, 1 Four {int id; string name; int hp; int extra},
// 2 Swapped {string name; int id}.
void declare_structs(testing_support::AinBuilder& b) {
  b.structure("Two").member("id", AinDataType::Int).member("name", AinDataType::String);
  b.structure("Four")
      .member("id", AinDataType::Int)
      .member("name", AinDataType::String)
      .member("hp", AinDataType::Int)
      .member("extra", AinDataType::Int);
  b.structure("Swapped").member("name", AinDataType::String).member("id", AinDataType::Int);
}

struct AcxFixture {
  std::vector<HllLibrary> libs = libs::data_lib::register_acx_loaders();
  LibFixture plain{libs[0], declare_structs};
  LibFixture q6{libs[1], declare_structs};
  AcxFixture() {
    plain.dir.write("data/T.ACX", testing_support::acx_file(table()));
    q6.dir.write("data/t.acx", testing_support::acx_file(table()));
    q6.dir.write("bad.acx", "ACX\0 not a table");
  }
};

std::string ref_after(LibFixture& f, const std::string& fn, std::vector<HllValue> args, std::string* value) {
  std::string r = f.call_ref(fn, args);
  *value = debug(args.back());
  return r;
}

TEST(AcxLoaderLib, OneTableForBothLibraries) {
  AcxFixture f;
  EXPECT_EQ(f.plain.call("GetNumofLine", {}), "Int(0)");
  EXPECT_EQ(f.q6.call("Load", {S("data\\t.acx")}), "Bool(true)");
  EXPECT_EQ(f.plain.call("GetNumofLine", {}), "Int(3)");
  EXPECT_EQ(f.plain.call("GetNumofColumn", {}), "Int(3)");
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
    std::string ref;
  };
  const Step steps[] = {
      {"GetDataInt", {I(1), I(2), cell::RefInt{0, 0, -1}}, "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 70 }"},
      {"GetDataInt", {I(1), I(1), cell::RefInt{0, 0, -1}}, "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 0 }"},
      {"GetDataInt", {I(3), I(0), cell::RefInt{0, 0, -1}}, "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -1 }"},
      {"GetDataInt", {I(0), I(-1), cell::RefInt{0, 0, -1}}, "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -1 }"},
      {"GetDataString", {I(0), I(1), cell::RefString{-1, vs("x")}}, "Bool(true)", "RefString { slot: -1, value: \"one\" }"},
      {"GetDataString", {I(0), I(0), cell::RefString{-1, vs("x")}}, "Bool(true)", "RefString { slot: -1, value: \"\" }"},
      {"GetDataIntByKey", {I(7), I(2), cell::RefInt{0, 0, -1}}, "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 70 }"},
      // The first line with the key decides, even when its cell is of the other kind.
      {"GetDataIntByKey", {I(7), I(1), cell::RefInt{0, 0, -1}}, "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -1 }"},
      {"GetDataStringByKey", {I(7), I(1), cell::RefString{-1, vs("x")}}, "Bool(true)",
       "RefString { slot: -1, value: \"seven\" }"},
      {"GetDataIntByKey", {I(7), I(-1), I(0)}, "Bool(false)", "Int(0)"},  // the reference is never looked at
      {"GetDataInt", {I(0), I(0), I(0)}, "VM error: expected ref int HLL arg, got Int(0)", "Int(0)"},
      {"GetDataInt", {I(0), I(0)}, "VM error: ACXLoader.GetDataInt: expected at least 3 arguments, got 2", "Int(0)"},
  };
  for (const auto& s : steps) {
    std::string ref;
    EXPECT_EQ(ref_after(f.q6, s.fn, s.args, &ref), s.result) << s.fn << " " << debug(s.args);
    EXPECT_EQ(ref, s.ref) << s.fn << " " << debug(s.args);
  }
  EXPECT_EQ(f.plain.call("Release", {}), "Void");
  EXPECT_EQ(f.q6.call("GetNumofColumn", {}), "Int(0)");
  EXPECT_EQ(f.plain.call("Load", {S("data\\t.acx")}), "Bool(true)");
  EXPECT_EQ(f.plain.call("Load", {S("bad.acx")}), "Bool(false)");  // and the old table is gone
  EXPECT_EQ(f.plain.call("GetNumofLine", {}), "Int(0)");
  EXPECT_EQ(f.plain.call("Load", {}), "VM error: ACXLoader.Load: expected at least 1 arguments, got 0");
}

// A table that holds a text past the machine's string limit loads as a
// malformed file does: Load answers false and the table before it is gone;
// a good table loads again afterwards.
TEST(AcxLoaderLib, ATablePastTheStringLimitDoesNotLoad) {
  AcxFixture f;
  Acx long_text = table();
  long_text.cells[4] = core::VexlonString::from_slice(std::vector<uint8_t>(Vm::kMaxStringBytes + 1, 's'));
  f.plain.dir.write("long.acx", testing_support::acx_file(long_text));
  long_text = {};
  EXPECT_EQ(f.plain.call("Load", {S("data\\t.acx")}), "Bool(true)");
  EXPECT_EQ(f.plain.call("Load", {S("long.acx")}), "Bool(false)");
  EXPECT_EQ(f.plain.call("GetNumofLine", {}), "Int(0)");
  EXPECT_EQ(f.plain.call("Load", {S("data\\t.acx")}), "Bool(true)");
  EXPECT_EQ(f.plain.call("GetNumofLine", {}), "Int(3)");
}

TEST(AcxLoaderLib, LinesGoIntoStructMembersByPosition) {
  AcxFixture f;
  LibFixture& l = f.plain;
  EXPECT_EQ(l.call("Load", {S("data/t.acx")}), "Bool(true)");
  const int32_t two = l.new_struct(0), four = l.new_struct(1);
  const int32_t name_slot = l.word(two, 1);
  EXPECT_EQ(l.call("GetDataStruct", {I(1), cell::Struct{two}}), "Bool(true)");
  EXPECT_EQ(l.word(two, 0), 7);
  EXPECT_EQ(l.text(two, 1), "seven");
  EXPECT_EQ(l.word(two, 1), name_slot);  // the member keeps its own string slot
  l.set(four, 3, AinDataType::Int, 42);
  EXPECT_EQ(l.call("GetDataStruct", {I(2), cell::Struct{four}}), "Bool(true)");
  EXPECT_EQ(l.word(four, 2), 77);
  EXPECT_EQ(l.word(four, 3), 42);
  EXPECT_EQ(l.call("GetDataStruct", {I(3), cell::Struct{four}}), "Bool(false)");
  EXPECT_EQ(l.call("GetDataStruct", {I(0), I(5)}), "VM error: expected heap-slot HLL arg, got Int(5)");
}

// A string member whose word names no string gets a new string; a column of
// the other kind leaves its member alone; the target is examined only for a
// line of the table; the counts name the function whichever library runs it.
TEST(AcxLoaderLib, LinesIntoMembersOfAnotherKindAndTheErrors) {
  AcxFixture f;
  LibFixture& l = f.q6;
  EXPECT_EQ(l.call("Load", {S("DATA\\T.ACX")}), "Bool(true)");
  const int32_t two = l.new_struct(0), swapped = l.new_struct(2);
  l.set(two, 1, AinDataType::Int, -1);
  EXPECT_EQ(l.call("GetDataStruct", {I(0), cell::Struct{two}}), "Bool(true)");
  EXPECT_GT(l.word(two, 1), 0);
  EXPECT_EQ(l.text(two, 1), "one");
  l.set(swapped, 1, AinDataType::Int, 5);
  const int32_t name_slot = l.word(swapped, 0);
  EXPECT_EQ(l.call("GetDataStruct", {I(1), cell::Struct{swapped}}), "Bool(true)");
  EXPECT_EQ(l.word(swapped, 0), name_slot);
  EXPECT_EQ(l.text(swapped, 0), "");
  EXPECT_EQ(l.word(swapped, 1), 5);
  const CallStep steps[] = {
      {"GetDataStruct", {I(0), cell::Struct{99999}}, "invalid page index: 99999"},
      {"GetDataStruct", {I(-1), cell::Struct{99999}}, "Bool(false)"},
      {"GetDataIntByKey", {I(7), I(3), I(0)}, "Bool(false)"},     // past the columns
      {"GetDataStringByKey", {I(7), I(0), I(0)}, "Bool(false)"},  // an Int cell
      {"GetDataStruct", {I(0)}, "VM error: ACXLoader.GetDataStruct: expected at least 2 arguments, got 1"},
      {"GetDataString", {}, "VM error: ACXLoader.GetDataString: expected at least 3 arguments, got 0"},
      {"GetDataString", {I(0), I(1), I(0)}, "VM error: expected ref string HLL arg, got Int(0)"},
      {"GetDataIntByKey", {I(1)}, "VM error: ACXLoaderQ6.GetDataIntByKey: expected at least 3 arguments, got 1"},
      {"GetDataStringByKey", {}, "VM error: ACXLoaderQ6.GetDataStringByKey: expected at least 3 arguments, got 0"},
      {"Load", {I(1)}, "VM error: expected string HLL arg, got Int(1)"},
  };
  run_steps(l, steps);
  LogCapture log;
  EXPECT_EQ(l.call("GetError", {}), "Void");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: Unimplemented HLL function: ACXLoaderQ6.GetError"});
}

TEST(AcxLoaderLib, Q6HasThreeNamesMore) {
  AcxFixture f;
  for (const char* name : {"GetError", "GetDataIntByKey", "GetDataStringByKey"}) {
    EXPECT_FALSE(f.plain.lib.functions.contains(name)) << name;
    EXPECT_TRUE(f.q6.lib.functions.contains(name)) << name;
  }
  EXPECT_EQ(f.q6.lib.functions.size(), 10u);
  EXPECT_EQ(f.q6.call("GetError", {}), "Void");
}

}  // namespace acx_loader_test
}  // namespace data_lib_test
