// The HashMap library: map ids, entries in byte order, the key and value
// lists as script arrays, and the "HMP" record in both directions.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib_fixture.h"
#include "libs/core/hashmap.h"

namespace core_lib_test {
namespace hashmap_test {

cell::String key(const char* s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }
cell::Int I(int32_t v) { return cell::Int{v}; }

TEST(HashMap, CallTable) {
  LibFixture f(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  const CallStep steps[] = {
      {"Create", {}, "Int(1)"},
      {"Add", {I(1), key("b"), I(2)}, "Bool(true)"},
      {"Add", {I(1), key("B"), I(3)}, "Bool(true)"},
      {"Add", {I(1), key("ab"), I(4)}, "Bool(true)"},
      {"Add", {I(1), key("b"), I(5)}, "Bool(true)"},   // replaces
      {"Add", {I(7), key("x"), I(1)}, "Bool(false)"},  // no map 7
      {"Numof", {I(1)}, "Int(3)"},
      {"Numof", {I(7)}, "Int(0)"},
      {"Empty", {I(7)}, "Bool(true)"},
      {"Any", {I(7)}, "Bool(false)"},
      {"Any", {I(1)}, "Bool(true)"},
      {"Any", {I(1), key("ab")}, "Bool(true)"},
      {"Any", {I(1), key("a")}, "Bool(false)"},
      {"Erase", {I(1), key("ab")}, "Void"},
      {"Erase", {I(1), key("zz")}, "Void"},
      {"Numof", {I(1)}, "Int(2)"},
      {"Release", {I(1)}, "Void"},
      {"Create", {}, "Int(2)"},  // released ids are not handed out again
      {"Add", {I(2), key("k"), I(1)}, "Bool(true)"},
      {"Free", {I(2)}, "Void"},
      {"Numof", {I(2)}, "Int(0)"},
      {"Add", {I(2), key("k"), I(1)}, "Bool(true)"},
      // Argument errors, in the order the checks run.
      {"Numof", {}, "VM error: HashMap: missing id"},
      {"Add", {I(2)}, "VM error: HashMap: missing key"},
      {"Add", {I(2), I(3), I(4)}, "VM error: expected string HLL arg, got Int(3)"},
      {"Add", {I(2), key("k")}, "VM error: HashMap.Add: missing value"},
      {"Add", {I(2), key("k"), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Add", {cell::Float{2}, key("k"), I(1)}, "VM error: expected int HLL arg, got Float(2.0)"},
      {"Save", {}, "VM error: HashMap.Save"},
      {"Save", {I(1)}, "VM error: expected heap-slot HLL arg, got Int(1)"},
      // No array to save into: nothing is stored and the save answers true.
      {"Save", {cell::Raw{-1}}, "Bool(true)"},
      {"Save", {cell::Raw{999999}}, "Bool(true)"},
      {"Load", {}, "VM error: HashMap.Load"},
      {"Load", {cell::Int{1}}, "VM error: expected heap-slot HLL arg, got Int(1)"},
      {"Load", {cell::Raw{999999}}, "invalid page index: 999999"},
  };
  run_call_steps(f, steps);
}

TEST(HashMap, AtWritesOnlyWhenTheKeyIsFound) {
  LibFixture f(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  (void)f.call("Create", {});
  (void)f.call("Add", {I(1), key("k"), I(42)});
  std::vector<HllValue> args{I(1), key("k"), cell::RefInt{0, 0, -7}};
  EXPECT_EQ(show(f.call_ref("At", args)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(args[2]).value, 42);
  args = {I(1), key("none"), cell::RefInt{0, 0, -7}};
  EXPECT_EQ(show(f.call_ref("At", args)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefInt>(args[2]).value, -7);
  EXPECT_EQ(show(f.call("At", {I(1), key("none"), I(3)})), "Bool(false)");
  EXPECT_EQ(show(f.call("At", {I(1), key("k"), I(3)})), "VM error: expected ref int HLL arg, got Int(3)");
}

TEST(HashMap, ListsAreNewArraysInByteOrder) {
  LibFixture f(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  (void)f.call("Create", {});
  for (auto [k, v] : {std::pair{"a", 1}, {"B", 2}, {"ab", 3}, {"\xff", 4}}) (void)f.call("Add", {I(1), key(k), I(v)});
  const std::size_t live = testing_support::live_slots(*f.machine);
  auto keys = f.call("GetKeyList", {I(1)});
  ASSERT_TRUE(keys.has_value());
  const int32_t ks = std::get<ret::Raw>(*keys).value;
  EXPECT_EQ(f.texts(ks), (std::vector<std::string>{"B", "a", "ab", "\xff"}));
  EXPECT_EQ(f.refs(ks), 1);
  for (int32_t s : f.words(ks)) EXPECT_EQ(f.refs(s), 1);
  auto values = f.call("GetValueList", {I(1)});
  const int32_t vs = std::get<ret::Raw>(*values).value;
  EXPECT_EQ(f.words(vs), (std::vector<int32_t>{2, 1, 3, 4}));
  EXPECT_EQ(testing_support::live_slots(*f.machine), live + 6);
  // Releasing the lists gives every slot back.
  heap::unref(f.heap(), vs);
  for (int32_t s : f.words(ks)) heap::unref(f.heap(), s);
  heap::unref(f.heap(), ks);
  EXPECT_EQ(testing_support::live_slots(*f.machine), live);
  auto empty = f.call("GetKeyList", {I(9)});
  EXPECT_TRUE(f.words(std::get<ret::Raw>(*empty).value).empty());
}

TEST(HashMap, SaveAndLoadRoundTripThroughAScriptArray) {
  LibFixture f(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  (void)f.call("Create", {});
  (void)f.call("Create", {});
  (void)f.call("Add", {I(1), key("x"), I(-1)});
  (void)f.call("Add", {I(2), key("ab"), I(7)});
  (void)f.call("Add", {I(2), key("a"), I(8)});
  // Saving over a string array gives its strings back.
  const int32_t arr = f.strings({"old"});
  const int32_t old_string = f.words(arr)[0];
  EXPECT_EQ(show(f.call("Save", {cell::Array{arr}})), "Bool(true)");
  EXPECT_FALSE(f.heap().is_live(old_string));
  const std::vector<int32_t> record = f.words(arr);
  EXPECT_EQ(record, (std::vector<int32_t>{'H', 'M', 'P', 0, 2,  //
                                          1, 1, 'x', 0, -1,     //
                                          2, 2, 'a', 0, 8, 'a', 'b', 0, 7}));
  (void)f.call("Release", {I(1)});
  (void)f.call("Release", {I(2)});
  EXPECT_EQ(show(f.call("Load", {cell::Array{arr}})), "Bool(true)");
  EXPECT_EQ(show(f.call("Numof", {I(2)})), "Int(2)");
  EXPECT_EQ(show(f.call("Create", {})), "Int(3)") << "Load does not move the id counter";
  // Saving again gives the same record.
  (void)f.call("Release", {I(3)});
  const int32_t again = f.ints({});
  (void)f.call("Save", {cell::Array{again}});
  EXPECT_EQ(f.words(again), record);
  EXPECT_EQ(show(f.call("Load", {cell::Array{f.null_array()}})), "Bool(false)");
}

TEST(HashMap, EveryCutRecordIsRefusedAndKeepsTheMaps) {
  const std::vector<int32_t> record{'H', 'M', 'P', 0, 2, 1, 1, 'x', 0, -1, 2, 2, 'a', 0, 8, 'a', 'b', 0, 7};
  ASSERT_TRUE(libs::core_lib::hashmap::load_record(record, core::TextEncoding::ShiftJis).has_value());
  LibFixture f(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  (void)f.call("Create", {});
  (void)f.call("Add", {I(1), key("keep"), I(1)});
  for (std::size_t n = 0; n < record.size(); ++n) {
    EXPECT_FALSE(
        libs::core_lib::hashmap::load_record(std::span(record).first(n), core::TextEncoding::ShiftJis).has_value())
        << n;
    const int32_t arr = f.ints(std::vector<int32_t>(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_EQ(show(f.call("Load", {cell::Raw{arr}})), "Bool(false)") << n;
  }
  EXPECT_EQ(show(f.call("Any", {I(1), key("keep")})), "Bool(true)");
  // A wrong tag is refused as well.
  std::vector<int32_t> bad = record;
  bad[2] = 'Q';
  EXPECT_FALSE(libs::core_lib::hashmap::load_record(bad, core::TextEncoding::ShiftJis).has_value());
}

TEST(HashMap, CountsAreClampedAndDuplicatesReplaced) {
  using libs::core_lib::hashmap::load_record;
  testing_support::LogCapture log;
  // 200000 maps announced, each an empty map with id 5 repeated: at most
  // 100000 are read, then the record ends exactly.
  std::vector<int32_t> words{'H', 'M', 'P', 0, 200000};
  for (int i = 0; i < libs::core_lib::hashmap::kMaxMaps; ++i) {
    words.push_back(5);
    words.push_back(0);
  }
  auto t = load_record(words, core::TextEncoding::ShiftJis);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->size(), 1u);
  EXPECT_EQ(log.take(),
            std::vector<std::string>{"HashMap.Load: the record holds 200000 maps; only the first 100000 are read"});
  // A negative count reads as none; a later duplicate key wins.
  EXPECT_EQ(load_record(std::vector<int32_t>{'H', 'M', 'P', 0, -3}, core::TextEncoding::ShiftJis)->size(), 0u);
  auto d =
      load_record(std::vector<int32_t>{'H', 'M', 'P', 0, 1, 4, 2, 'k', 0, 1, 'k', 0, 2}, core::TextEncoding::ShiftJis);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->at(4).at("k").value, 2);
  // An entry count far past the words ends at the first missing word.
  EXPECT_FALSE(load_record(std::vector<int32_t>{'H', 'M', 'P', 0, 100000, 1, 1000000}, core::TextEncoding::ShiftJis)
                   .has_value());
}

// A map holds no more keys, and the run no more maps, than a record's
// reader takes back: the key or map past them is refused, told once until
// room comes back, so that every map Save wrote loads back whole. The
// limits are set low here; the run's own are kMaxMaps and kMaxEntries.
TEST(HashMap, WhatSaveWritesLoadsBackWhole) {
  using testing_support::LogCapture;
  LogCapture log;
  LibFixture f(
      libs::core_lib::register_hashmap_library(core::TableBudget::create(), {.max_maps = 3, .max_entries = 4}));
  const std::string no_map = "HashMap.Create: the run holds 3 maps, the most it may; map {} is not made";
  const std::string no_key = "HashMap.Add: map 1 holds 4 keys, the most a map may; the key is refused";
  struct Step {
    CallStep call;
    std::vector<std::string> told;
  };
  const Step steps[] = {
      {{"Create", {}, "Int(1)"}, {}},
      {{"Create", {}, "Int(2)"}, {}},
      {{"Create", {}, "Int(3)"}, {}},
      {{"Create", {}, "Int(4)"}, {fmt::format(fmt::runtime(no_map), 4)}},
      {{"Add", {I(4), key("a"), I(1)}, "Bool(false)"}, {}},  // no map was made
      {{"Create", {}, "Int(5)"}, {}},                        // told once
      {{"Add", {I(1), key("a"), I(1)}, "Bool(true)"}, {}},
      {{"Add", {I(1), key("b"), I(2)}, "Bool(true)"}, {}},
      {{"Add", {I(1), key("c"), I(3)}, "Bool(true)"}, {}},
      {{"Add", {I(1), key("d"), I(4)}, "Bool(true)"}, {}},
      {{"Add", {I(1), key("e"), I(5)}, "Bool(false)"}, {no_key}},
      {{"Add", {I(1), key("a"), I(6)}, "Bool(true)"}, {}},  // a key it holds takes a new value
      {{"Add", {I(1), key("f"), I(7)}, "Bool(false)"}, {}},
      {{"Add", {I(2), key("f"), I(7)}, "Bool(true)"}, {}},  // another map has room
      {{"Numof", {I(1)}, "Int(4)"}, {}},
      // Room comes back, and a refusal after it is told again.
      {{"Erase", {I(1), key("d")}, "Void"}, {}},
      {{"Add", {I(1), key("g"), I(8)}, "Bool(true)"}, {}},
      {{"Add", {I(1), key("h"), I(9)}, "Bool(false)"}, {no_key}},
      {{"Release", {I(3)}, "Void"}, {}},
      {{"Create", {}, "Int(6)"}, {}},
      {{"Create", {}, "Int(7)"}, {fmt::format(fmt::runtime(no_map), 7)}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.call.fn);
    EXPECT_EQ(show(f.call(s.call.fn, s.call.args)), s.call.result);
    EXPECT_EQ(log.take(), s.told);
  }
  const auto counts = [&] {
    std::vector<std::string> out;
    for (int32_t id = 1; id <= 7; ++id) out.push_back(show(f.call("Numof", {I(id)})));
    return out;
  };
  const std::vector<std::string> before = counts();
  const int32_t keys_before = std::get<ret::Raw>(*f.call("GetKeyList", {I(1)})).value;
  const int32_t arr = f.ints({});
  ASSERT_EQ(show(f.call("Save", {cell::Array{arr}})), "Bool(true)");
  for (int32_t id = 1; id <= 7; ++id) (void)f.call("Release", {I(id)});
  ASSERT_EQ(show(f.call("Load", {cell::Array{arr}})), "Bool(true)");
  EXPECT_EQ(counts(), before);
  const int32_t keys_after = std::get<ret::Raw>(*f.call("GetKeyList", {I(1)})).value;
  EXPECT_EQ(f.texts(keys_after), f.texts(keys_before));
  EXPECT_EQ(log.take(), std::vector<std::string>{});

  // A record of more keys in a map than a map may hold, made elsewhere,
  // reads as many as it may, and what is left out is told.
  const int32_t big = f.ints({'H', 'M', 'P', 0, 1, 9, 5, 'a', 0, 1, 'b', 0, 2, 'c', 0, 3, 'd', 0, 4, 'e', 0, 5});
  EXPECT_EQ(show(f.call("Load", {cell::Array{big}})), "Bool(true)");
  EXPECT_EQ(show(f.call("Numof", {I(9)})), "Int(4)");
  EXPECT_EQ(log.take(),
            std::vector<std::string>{"HashMap.Load: map 9 of the record holds 5 keys; only the first 4 are read"});
}

// Create skips ids that a loaded record put in use; Load never moves the
// counter, so the ids below the first loaded one are still handed out.
TEST(HashMap, CreateStepsOverLoadedIds) {
  LibFixture f(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  const int32_t rec = f.ints({'H', 'M', 'P', 0, 3, 2, 0, 3, 0, 5, 1, 'k', 0, 9});
  ASSERT_EQ(show(f.call("Load", {cell::Array{rec}})), "Bool(true)");
  const char* expected[] = {"Int(1)", "Int(4)", "Int(6)", "Int(7)"};
  for (const char* e : expected) EXPECT_EQ(show(f.call("Create", {})), e);
  std::vector<HllValue> at{I(5), key("k"), cell::RefInt{0, 0, 0}};
  EXPECT_EQ(show(f.call_ref("At", at)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(at[2]).value, 9);
}

// The id and key forms the accessors take, what a map with entries answers,
// and the slots Save and Load accept or refuse.
TEST(HashMap, ArgumentFormsAndTargets) {
  LibFixture f(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  const int32_t text = heap::alloc_string(f.heap(), core::VexlonString::from_raw("t"));
  const CallStep steps[] = {
      {"Create", {}, "Int(1)"},
      // A boolean id is 0 or 1, a long int its low 32 bits, a raw word itself.
      {"Add", {cell::Bool{true}, key("a"), I(1)}, "Bool(true)"},
      {"Add",
       {cell::LongInt{(int64_t{1} << 32) + 1}, cell::RefString{-1, core::VexlonString::from_raw("b")}, I(2)},
       "Bool(true)"},
      {"Add", {cell::Raw{1}, key("c"), cell::Bool{true}}, "Bool(true)"},
      {"Numof", {I(1)}, "Int(3)"},
      {"Empty", {I(1)}, "Bool(false)"},
      {"Any", {I(9), key("a")}, "Bool(false)"},
      {"Any", {I(1), cell::RefString{-1, core::VexlonString::from_raw("c")}}, "Bool(true)"},
      {"Erase", {I(9), key("a")}, "Void"},
      {"Free", {I(9)}, "Void"},
      {"Release", {I(9)}, "Void"},
      {"Numof", {I(1)}, "Int(3)"},
      {"Any", {I(1), I(5)}, "VM error: expected string HLL arg, got Int(5)"},
      // Add reads the key, then counts, then the value, then the id; At the key first.
      {"Add", {I(1), I(3)}, "VM error: expected string HLL arg, got Int(3)"},
      {"Add", {cell::Float{1}, key("a"), cell::Float{2}}, "VM error: expected int HLL arg, got Float(2.0)"},
      {"Add", {cell::Float{1}, key("a")}, "VM error: HashMap.Add: missing value"},
      {"At", {cell::Float{1}, I(3), cell::RefInt{}}, "VM error: expected string HLL arg, got Int(3)"},
      {"At", {cell::Float{1}, key("a"), cell::RefInt{}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Erase", {I(1)}, "VM error: HashMap: missing key"},
      {"Release", {}, "VM error: HashMap: missing id"},
      {"Free", {}, "VM error: HashMap: missing id"},
      {"GetKeyList", {}, "VM error: HashMap: missing id"},
      {"Save", {cell::Float{1}}, "VM error: expected heap-slot HLL arg, got Float(1.0)"},
      // A slot that cannot take the record stores nothing and still answers true.
      {"Save", {cell::Raw{-1}}, "Bool(true)"},
      {"Load", {cell::Raw{-1}}, "invalid page index: -1"},
      {"Load", {cell::Raw{text}}, fmt::format("invalid page index: {}", text)},
  };
  run_call_steps(f, steps);
  EXPECT_NE(show(f.call("At", {I(1), key("a")})).find("error"), std::string::npos) << "At needs three arguments";
  // The lists are arrays of strings and of ints.
  const int32_t ks = std::get<ret::Raw>(*f.call("GetKeyList", {I(1)})).value;
  const int32_t vs = std::get<ret::Raw>(*f.call("GetValueList", {I(1)})).value;
  EXPECT_EQ(f.heap().live_page(ks)->index, static_cast<int32_t>(script::AinDataType::ArrayString));
  EXPECT_EQ(f.heap().live_page(vs)->index, static_cast<int32_t>(script::AinDataType::ArrayInt));
  EXPECT_EQ(f.words(vs), (std::vector<int32_t>{1, 2, 1}));
}

// A double-byte key is one word in the record and comes back as the same bytes
// in the same place of the byte order; later duplicate ids replace earlier ones.
TEST(HashMap, RecordKeysAreCharactersAndLaterIdsWin) {
  LibFixture f(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  (void)f.call("Create", {});
  (void)f.call("Add", {I(1), key("\x82\xA0z"), I(3)});
  (void)f.call("Add", {I(1), key("z"), I(4)});
  const int32_t arr = f.ints({});
  ASSERT_EQ(show(f.call("Save", {cell::Array{arr}})), "Bool(true)");
  EXPECT_EQ(f.words(arr), (std::vector<int32_t>{'H', 'M', 'P', 0, 1, 1, 2, 'z', 0, 4, 0xA082, 'z', 0, 3}));
  (void)f.call("Release", {I(1)});
  ASSERT_EQ(show(f.call("Load", {cell::Array{arr}})), "Bool(true)");
  const int32_t ks = std::get<ret::Raw>(*f.call("GetKeyList", {I(1)})).value;
  EXPECT_EQ(f.texts(ks), (std::vector<std::string>{"z", "\x82\xA0z"}));
  const int32_t dup = f.ints({'H', 'M', 'P', 0, 2, 4, 1, 'a', 0, 1, 4, 1, 'b', 0, 2});
  ASSERT_EQ(show(f.call("Load", {cell::Array{dup}})), "Bool(true)");
  EXPECT_EQ(show(f.call("Any", {I(4), key("a")})), "Bool(false)");
  EXPECT_EQ(show(f.call("Any", {I(4), key("b")})), "Bool(true)");
  EXPECT_EQ(show(f.call("Numof", {I(1)})), "Int(0)") << "a load replaces every map";
}

}  // namespace hashmap_test
}  // namespace core_lib_test
