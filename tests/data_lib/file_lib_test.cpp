// File: struct records stored as packed files and restored into pages, the
// JSON text form, misuse of the open file, the path functions, and a store
// that fails halfway leaving the old file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <bit>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "testing/child_process.h"
#include "tests/data_lib/file_fault.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace file_lib_test {

using script::AinType;

// Struct 0 Rec {int i; float f; string s; int[] a}, 1 One {int v},
// 2 Bad {delegate d}, 3 Long {long l}, 4 Outer {One inner; string t},
// 5 Mix {bool b; enum e; enum2 e2}, 6 Grid {int[][] g}, 7 List {One[] l},
// 8 Fn {int a; functype f}, 9 Dels {delegate[] d}, 10 Longs {long[] l},
// 11 Sf {string s; float f}, 12 Wrap {int[] a}.
void declare_structs(testing_support::AinBuilder& b) {
  b.structure("Rec")
      .member("i", AinDataType::Int)
      .member("f", AinDataType::Float)
      .member("s", AinDataType::String)
      .member("a", AinType(AinDataType::ArrayInt, -1, 1));
  b.structure("One").member("v", AinDataType::Int);
  b.structure("Bad").member("d", AinDataType::Delegate);
  b.structure("Long").member("l", AinDataType::LongInt);
  b.structure("Outer").member("inner", AinType(AinDataType::Struct, 1, 0)).member("t", AinDataType::String);
  b.structure("Mix")
      .member("b", AinDataType::Bool)
      .member("e", AinType(AinDataType::Enum, -1, 0))
      .member("e2", AinType(AinDataType::Enum2, -1, 0));
  b.structure("Grid").member("g", AinType(AinDataType::ArrayInt, -1, 2));
  b.structure("List").member("l", AinType(AinDataType::ArrayStruct, 1, 1));
  b.structure("Fn").member("a", AinDataType::Int).member("f", AinType(AinDataType::FuncType, 0, 0));
  b.structure("Dels").member("d", AinType(AinDataType::ArrayDelegate, -1, 1));
  b.structure("Longs").member("l", AinType(AinDataType::ArrayLongInt, -1, 1));
  b.structure("Sf").member("s", AinDataType::String).member("f", AinDataType::Float);
  b.structure("Wrap").member("a", AinType(AinDataType::ArrayInt, -1, 1));
}

struct FileFixture : LibFixture {
  explicit FileFixture(const std::shared_ptr<core::TableBudget>& budget = core::TableBudget::create())
      : LibFixture(libs::data_lib::register_file_library(budget), declare_structs) {}

  int32_t rec(int32_t i, float f, std::string_view s, std::vector<int32_t> a) {
    const int32_t r = new_struct(0);
    set(r, 0, AinDataType::Int, i);
    set(r, 1, AinDataType::Float, std::bit_cast<int32_t>(f));
    set(r, 2, AinDataType::String, heap::alloc_string(heap(), vs(s)));
    const int32_t arr = new_array(AinDataType::ArrayInt, static_cast<int32_t>(a.size()));
    for (std::size_t k = 0; k < a.size(); ++k) set(arr, static_cast<int32_t>(k), AinDataType::Int, a[k]);
    set(r, 3, AinDataType::ArrayInt, arr);
    return r;
  }
  int32_t one(int32_t v) {
    const int32_t r = new_struct(1);
    set(r, 0, AinDataType::Int, v);
    return r;
  }
  std::string call_page(const std::string& fn, int32_t slot) { return call(fn, {cell::Struct{slot}}); }
  // A two-dimensional int array of a x b zeros.
  int32_t grid(int32_t a, int32_t b) {
    const int32_t sizes[] = {a, b};
    auto page = heap::new_array(heap(), 2, sizes, code_of(AinDataType::ArrayInt), -1, -1);
    EXPECT_TRUE(page.has_value());
    return heap::alloc_page(heap(), std::move(*page));
  }
  // A List whose array holds a One per value.
  int32_t list(std::vector<int32_t> values) {
    const int32_t l = new_struct(7);
    const int32_t arr = new_array(AinDataType::ArrayStruct, static_cast<int32_t>(values.size()), 1);
    for (std::size_t k = 0; k < values.size(); ++k)
      set(arr, static_cast<int32_t>(k), AinDataType::Struct, one(values[k]));
    set(l, 0, AinDataType::ArrayStruct, arr);
    return l;
  }
  // A page that is no struct of the script: a struct number past its table,
  // or a global page.
  int32_t odd_page(vm::PageType kind, int32_t index) {
    auto page = heap().new_page_record();
    *page = vm::page::make(kind, index, 1);
    return heap::alloc_page(heap(), std::move(page));
  }
};

// The record data of a stored packed file, unpacked with zlib itself.
std::vector<uint8_t> unpack_with_zlib(const std::vector<uint8_t>& file) {
  if (file.size() < 4) return {};
  const uint32_t n = file[0] | file[1] << 8 | file[2] << 16 | static_cast<uint32_t>(file[3]) << 24;
  std::vector<uint8_t> out(n);
  uLongf len = n;
  if (uncompress(out.data(), &len, file.data() + 4, static_cast<uLong>(file.size() - 4)) != Z_OK || len != n) return {};
  return out;
}

// A packed file made with zlib itself.
std::vector<uint8_t> pack_with_zlib(const std::vector<uint8_t>& records, int level = 6) {
  uLongf len = compressBound(static_cast<uLong>(records.size()));
  std::vector<uint8_t> out(4 + len);
  const auto n = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  compress2(out.data() + 4, &len, records.data(), static_cast<uLong>(records.size()), level);
  out.resize(4 + len);
  return out;
}

// The write buffer counts in the run's budget of native tables: a record
// that would grow it past the budget is undone and answers 0, with the
// budget's warning; what was written before is stored at Close.
TEST(FileLib, AWritePastTheBudgetIsUndone) {
  FileFixture f(core::TableBudget::create(1000));
  LogCapture log;
  EXPECT_EQ(f.call("Open", {S("save\\rec.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call_page("Write", f.rec(7, 1.5f, "abc", {1, 2})), "Int(1)");
  EXPECT_EQ(f.call_page("Write", f.rec(8, 2.5f, "def", std::vector<int32_t>(300, 5))), "Int(0)");
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  EXPECT_EQ(unpack_with_zlib(file_bytes(f.dir.path() / "save/rec.dat")).size(), 20u);
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"File.Write growing a buffer of 20 bytes is refused: the native "
                                      "tables of the run would pass 1000 bytes"}));
}

TEST(FileLib, RecordHoldsTheValuesInDeclarationOrderAndReadsBack) {
  FileFixture f;
  const int32_t r = f.rec(7, 1.5f, "abc", {1, 2});
  EXPECT_EQ(f.call("Open", {S("save\\rec.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call_page("Write", r), "Int(1)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "save/rec.dat"));  // nothing before Close
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  const auto file = file_bytes(f.dir.path() / "save/rec.dat");
  const std::vector<uint8_t> record = {7, 0, 0, 0, 0, 0, 0xC0, 0x3F, 'a', 'b', 'c', 0, 1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(unpack_with_zlib(file), record);
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(file[4], 0x78);  // a zlib stream at the default level
  EXPECT_EQ(file[5], 0x9C);

  const int32_t back = f.rec(0, 0, "", {0, 0});
  EXPECT_EQ(f.call("Open", {S("save/REC.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", back), "Int(1)");
  EXPECT_EQ(f.word(back, 0), 7);
  EXPECT_EQ(std::bit_cast<float>(f.word(back, 1)), 1.5f);
  EXPECT_EQ(f.text(back, 2), "abc");
  EXPECT_EQ(f.word(f.word(back, 3), 1), 2);
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
}

TEST(FileLib, RecordsFollowEachOtherAndAShortOneFailsInPlace) {
  FileFixture f;
  EXPECT_EQ(f.call("Open", {S("two.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call_page("Write", f.one(1)), "Int(1)");
  EXPECT_EQ(f.call_page("Write", f.one(2)), "Int(1)");
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  EXPECT_EQ(unpack_with_zlib(file_bytes(f.dir.path() / "two.dat")), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}));

  const int32_t p = f.one(0);
  EXPECT_EQ(f.call("Open", {S("two.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", p), "Int(1)");
  EXPECT_EQ(f.word(p, 0), 1);
  EXPECT_EQ(f.call_page("Read", p), "Int(1)");
  EXPECT_EQ(f.word(p, 0), 2);
  const std::string eof = "VM error: File.Read int failed: Unexpected EOF at offset 0 (needed 4 bytes, remaining 0)";
  EXPECT_EQ(f.call_page("Read", p), eof);
  EXPECT_EQ(f.call_page("Read", p), eof);

  // A string with no NUL before the end names where it began.
  f.dir.write("short.dat", pack_with_zlib({5, 0, 0, 0, 'x', 'y'}));
  const int32_t o = f.new_struct(4);
  EXPECT_EQ(f.call("Open", {S("short.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", o), "invalid page index: -1");  // no inner struct to read into
  f.set(o, 0, AinDataType::Struct, f.one(0));
  EXPECT_EQ(f.call_page("Read", o),
            "VM error: File.Read string failed: Unexpected EOF at offset 4 (needed 1 bytes, remaining 0)");
  EXPECT_EQ(f.word(f.word(o, 0), 0), 5);  // what was read before stays
}

TEST(FileLib, StringsStopAtTheirNulAndNullArraysTakeNoBytes) {
  FileFixture f;
  const int32_t r = f.rec(1, 0.0f, "", {});
  core::VexlonString with_nul = vs("ab");
  const uint8_t tail[] = {0, 'c', 'd'};
  with_nul.push_bytes(tail);
  ASSERT_EQ(with_nul.size(), 5u);
  f.set(r, 2, AinDataType::String, heap::alloc_string(f.heap(), with_nul));
  f.set(r, 3, AinDataType::ArrayInt, heap::alloc_page(f.heap(), nullptr));  // no array at all
  const int32_t l = f.new_struct(3);
  f.set(l, 0, AinDataType::LongInt, 0x12345678);
  EXPECT_EQ(f.call("Open", {S("edges.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call_page("Write", r), "Int(1)");
  EXPECT_EQ(f.call_page("Write", l), "Int(1)");
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  const std::vector<uint8_t> records = {1, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 0, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(unpack_with_zlib(file_bytes(f.dir.path() / "edges.dat")), records);

  // Read into a page whose array is null, the long int follows at once.
  const int32_t back = f.rec(0, 0.0f, "", {});
  f.set(back, 3, AinDataType::ArrayInt, heap::alloc_page(f.heap(), nullptr));
  const int32_t long_back = f.new_struct(3);
  EXPECT_EQ(f.call("Open", {S("edges.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", back), "Int(1)");
  EXPECT_EQ(f.text(back, 2), "ab");
  EXPECT_EQ(f.call_page("Read", long_back), "Int(1)");
  EXPECT_EQ(f.word(long_back, 0), 0x12345678);

  // An array longer than the one written takes the following bytes.
  const int32_t longer = f.rec(0, 0.0f, "", {0});
  EXPECT_EQ(f.call("Open", {S("edges.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", longer), "Int(1)");
  EXPECT_EQ(f.word(f.word(longer, 3), 0), 0x12345678);
}

// Bools and enums are words, arrays of two dimensions hold their rows inline,
// arrays of structs their records, a long array four bytes an element, and an
// empty array of delegates nothing.
TEST(FileLib, EveryStorableKindWritesAndReadsBack) {
  FileFixture f;
  const int32_t mix = f.new_struct(5);
  f.set(mix, 0, AinDataType::Bool, 1);
  f.set(mix, 1, AinDataType::Enum, 3);
  f.set(mix, 2, AinDataType::Enum2, -4);
  const int32_t grid = f.new_struct(6), rows = f.grid(2, 2);
  f.set(grid, 0, AinDataType::ArrayInt, rows);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) f.set(f.word(rows, r), c, AinDataType::Int, 10 * r + c);
  const int32_t longs = f.new_struct(10), l = f.new_array(AinDataType::ArrayLongInt, 1);
  f.set(l, 0, AinDataType::LongInt, 5);
  f.set(longs, 0, AinDataType::ArrayLongInt, l);
  const int32_t pages[] = {mix, grid, f.list({8, 9}), longs, f.new_struct(9)};
  EXPECT_EQ(f.call("Open", {S("kinds.dat"), I(2)}), "Int(1)");
  for (int32_t p : pages) EXPECT_EQ(f.call_page("Write", p), "Int(1)") << p;
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  const std::vector<uint8_t> records = {1,  0, 0, 0, 3,  0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0,
                                        10, 0, 0, 0, 11, 0, 0, 0, 8,    0,    0,    0,    9, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(unpack_with_zlib(file_bytes(f.dir.path() / "kinds.dat")), records);

  const int32_t mix2 = f.new_struct(5), grid2 = f.new_struct(6), list2 = f.list({0, 0}), longs2 = f.new_struct(10);
  f.set(grid2, 0, AinDataType::ArrayInt, f.grid(2, 2));
  f.set(longs2, 0, AinDataType::ArrayLongInt, f.new_array(AinDataType::ArrayLongInt, 1));
  EXPECT_EQ(f.call("Open", {S("kinds.dat"), I(1)}), "Int(1)");
  for (int32_t p : {mix2, grid2, list2, longs2, f.new_struct(9)}) EXPECT_EQ(f.call_page("Read", p), "Int(1)") << p;
  EXPECT_EQ(f.word(mix2, 2), -4);
  EXPECT_EQ(f.word(f.word(f.word(grid2, 0), 1), 1), 11);
  EXPECT_EQ(f.word(f.word(f.word(list2, 0), 1), 0), 9);
  EXPECT_EQ(f.word(f.word(longs2, 0), 0), 5);
}

// Each failure names the value it met; the bytes and values before it stay,
// and a failed read leaves the position where the record began.
TEST(FileLib, WalkFailuresNameTheirValueAndKeepWhatCameBefore) {
  FileFixture f;
  const int32_t fn = f.new_struct(8);
  f.set(fn, 0, AinDataType::Int, 0x01020304);
  const int32_t dels = f.new_struct(9);
  f.set(dels, 0, AinDataType::ArrayDelegate, f.new_array(AinDataType::ArrayDelegate, 1));
  const int32_t one = f.one(0), text = heap::alloc_string(f.heap(), vs("x"));
  const int32_t sf = f.new_struct(11), outer = f.new_struct(4), wrap = f.new_struct(12);
  f.set(sf, 0, AinDataType::Int, one);       // a string member naming a struct page
  f.set(outer, 0, AinDataType::Int, text);   // a struct member naming a string
  f.set(wrap, 0, AinDataType::Int, 999999);  // an array member naming no slot
  const int32_t bad_struct = f.odd_page(vm::PageType::StructPage, 99);
  const int32_t global = f.odd_page(vm::PageType::GlobalPage, 0);
  struct Case {
    int32_t page;
    std::string error;
  };
  const Case cases[] = {
      {fn, "VM error: Unsupported value type FuncType"},
      {dels, "VM error: Unsupported value type Delegate"},
      {sf, vm::VmError::invalid_string_index(one).message_text()},
      {outer, vm::VmError::invalid_page_index(text).message_text()},
      {wrap, vm::VmError::invalid_page_index(999999).message_text()},
      {bad_struct, "VM error: Invalid struct index in File.Write"},
      {global, "VM error: Unsupported page type GlobalPage"},
  };
  EXPECT_EQ(f.call("Open", {S("fail.dat"), I(2)}), "Int(1)");
  for (const auto& c : cases) EXPECT_EQ(f.call_page("Write", c.page), c.error) << c.page;
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  // Only the int before the function-type member reached the file.
  EXPECT_EQ(unpack_with_zlib(file_bytes(f.dir.path() / "fail.dat")), (std::vector<uint8_t>{4, 3, 2, 1}));

  f.dir.write("eight.dat", pack_with_zlib({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(f.call("Open", {S("eight.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", bad_struct), "VM error: Invalid struct index in File.Read");
  EXPECT_EQ(f.call_page("Read", fn), "VM error: Unsupported value type FuncType");
  EXPECT_EQ(f.word(fn, 0), 0x04030201);
  EXPECT_EQ(f.call_page("Read", one), "Int(1)");
  EXPECT_EQ(f.word(one, 0), 0x04030201);
}

// What is checked first: the page, then the open file; a failed open leaves
// nothing open and drops the records of the writer before it; any of zlib's
// header levels marks a packed file.
TEST(FileLib, OpenAndReadCheckInTheirOrder) {
  FileFixture f;
  f.dir.write("blocker", "x");
  f.dir.write("level9.dat", pack_with_zlib({9, 0, 0, 0}, 9));
  f.dir.write("level1.dat", pack_with_zlib({1, 0, 0, 0}, 1));
  f.dir.write("level3.dat", pack_with_zlib({3, 0, 0, 0}, 3));  // zlib's 0x5E mark
  std::vector<uint8_t> unmarked = pack_with_zlib({4, 0, 0, 0});
  unmarked[5] = 0x9D;  // no level's mark: the bytes are JSON text, and not JSON
  f.dir.write("unmarked.dat", unmarked);
  f.dir.write("seven.dat", std::vector<uint8_t>{1, 0, 0, 0, 0x78, 0x01, 0});  // packed, but no stream
  const int32_t p = f.one(0), arr = f.new_array(AinDataType::ArrayInt, 1);
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
    int32_t v;  // the page's value after the step
  };
  const Step steps[] = {
      {"Read", {cell::Array{arr}}, "VM error: File.Read of non-struct", 0},
      {"Read", {cell::Struct{99999}}, "invalid page index: 99999", 0},
      {"Write", {cell::Struct{99999}}, "VM error: File.Write called, but no open file", 0},
      {"Open", {S("dropped.dat"), I(2)}, "Int(1)", 0},
      {"Write", {cell::Struct{p}}, "Int(1)", 0},
      {"Open", {S("missing.dat"), I(1)}, "Int(0)", 0},
      {"Close", {}, "VM error: File.Close called, but no open file", 0},
      {"Open", {S("blocker\\in.dat"), I(2)}, "Int(0)", 0},  // a file where its folder should be
      {"Close", {}, "VM error: File.Close called, but no open file", 0},
      {"Open", {S("level9.dat"), I(1)}, "Int(1)", 0},
      {"Read", {cell::Struct{p}}, "Int(1)", 9},
      {"Open", {S("level1.dat"), I(1)}, "Int(1)", 9},
      {"Read", {cell::Struct{p}}, "Int(1)", 1},
      {"Open", {S("level3.dat"), I(1)}, "Int(1)", 1},
      {"Read", {cell::Struct{p}}, "Int(1)", 3},
      {"Open", {S("unmarked.dat"), I(1)}, "Int(1)", 3},
      {"Read", {cell::Struct{p}}, "Int(0)", 3},
      {"Open", {S("seven.dat"), I(1)}, "Int(1)", 3},
      {"Read", {cell::Struct{p}}, "Int(0)", 3},
      {"Read", {cell::Struct{p}}, "Int(0)", 3},
      {"Close", {}, "Int(1)", 3},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(f.call(s.fn, s.args), s.result) << s.fn << " " << debug(s.args);
    EXPECT_EQ(f.word(p, 0), s.v) << s.fn << " " << debug(s.args);
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "dropped.dat"));
}

TEST(FileLib, EmptyWriterStoresAnEmptyStreamAndReopeningDropsTheRecords) {
  FileFixture f;
  EXPECT_EQ(f.call("Open", {S("empty.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  const auto file = file_bytes(f.dir.path() / "empty.dat");
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_TRUE(unpack_with_zlib(file).empty());

  EXPECT_EQ(f.call("Open", {S("dropped.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call_page("Write", f.one(3)), "Int(1)");
  EXPECT_EQ(f.call("Open", {S("other.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "dropped.dat"));
}

TEST(FileLib, MisuseAndArgumentErrors) {
  FileFixture f;
  f.dir.write("there.dat", pack_with_zlib({1, 0, 0, 0}));
  const int32_t p = f.one(0), bad = f.new_struct(2), arr = f.new_array(AinDataType::ArrayInt, 1);
  const CallStep steps[] = {
      {"Read", {cell::Struct{p}}, "VM error: File.Read called, but no open file"},
      {"Write", {cell::Struct{p}}, "VM error: File.Write called, but no open file"},
      {"Close", {}, "VM error: File.Close called, but no open file"},
      {"Open", {S("missing.dat"), I(1)}, "Int(0)"},
      {"Close", {}, "VM error: File.Close called, but no open file"},
      {"Open", {S("there.dat"), I(1)}, "Int(1)"},
      {"Open", {S("there.dat"), I(0)}, "Int(0)"},  // another mode leaves the open file alone
      {"Open", {S("there.dat"), I(3)}, "Int(0)"},
      {"Write", {cell::Struct{p}}, "VM error: File.Write called, but file wasn't opened for writing"},
      {"Read", {cell::Array{arr}}, "VM error: File.Read of non-struct"},
      {"Read", {cell::Struct{p}}, "Int(1)"},
      {"Open", {S("w.dat"), I(2)}, "Int(1)"},
      {"Read", {cell::Struct{p}}, "VM error: File.Read called, but file wasn't opened for reading"},
      {"Write", {cell::Struct{bad}}, "VM error: Unsupported value type Delegate"},
      {"Write", {cell::Array{arr}}, "Int(1)"},  // an array page is a record too
      {"Write", {cell::Struct{999999}}, "invalid page index: 999999"},
      {"Open", {S("x")}, "VM error: expected at least 2 HLL arguments"},
      {"Read", {}, "VM error: File.Read: expected at least 1 arguments, got 0"},
      {"Write", {}, "VM error: File.Write: expected at least 1 arguments, got 0"},
      {"GetTime", {S("x")}, "VM error: File.GetTime: expected at least 2 arguments, got 1"},
      {"Delete", {}, "VM error: missing HLL argument 0"},
      {"MakeDirectory", {}, "VM error: missing HLL argument 0"},
      {"Open", {I(1), I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      // Paths that would leave the save folder name no file.
      {"Open", {S("..\\up.dat"), I(2)}, "Int(0)"},
      {"Open", {S("/etc/hostname"), I(1)}, "Int(0)"},
      {"MakeDirectory", {S("../up")}, "Int(1)"},  // 1 whatever happened; nothing is made
      {"Delete", {S("../there.dat")}, "Int(0)"},
  };
  run_steps(f, steps);
}

TEST(FileLib, ANamedPipeOpensAsAMissingFile) {
  FileFixture f;
  ASSERT_EQ(::mkfifo((f.dir.path() / "pipe.dat").c_str(), 0600), 0);
  // An open that waited for a writer would hang: it runs in a child with an alarm.
  const auto outcome = testing_support::run_in_child(20, [&] {
    return f.call("Open", {S("pipe.dat"), I(1)}) == "Int(0)" ? 0 : 1;
  });
  ASSERT_TRUE(outcome.exit_code.has_value()) << "File.Open waited on the pipe";
  EXPECT_EQ(*outcome.exit_code, 0);
}

TEST(FileLib, JsonTextFillsThePageValueByValue) {
  struct Case {
    const char* what;
    std::string text;
    int reads;  // successful reads before the checked one
    std::string result;
    int32_t i;
    float f;
    std::string s;
  };
  const Case cases[] = {
      {"matching kinds", "[5, 2, \"x\"]", 0, "Int(1)", 5, 2.0f, "x"},
      {"mismatched kinds give defaults", "[1.5, \"a\", 3]", 0, "Int(1)", 0, 0.0f, ""},
      {"true is no integer", "[true]", 0, "Int(1)", 0, 0.0f, "keep"},
      {"low 32 bits", "[4294967301]", 0, "Int(1)", 5, 0.0f, "keep"},
      {"negative", "[-1]", 0, "Int(1)", -1, 0.0f, "keep"},
      {"unsigned of 2^63 and more", "[9223372036854775808]", 0, "Int(1)", 0, 0.0f, "keep"},
      {"second value", " [1]\n\t[2] ", 1, "Int(1)", 2, 0.0f, "keep"},
      {"past the last value", "[1] [2]", 2, "Int(0)", 2, 0.0f, "keep"},
      {"an object is no record", "{\"a\": 1}", 0, "Int(0)", 9, 0.0f, "keep"},
      {"a syntax error", "[1,", 0, "Int(0)", 9, 0.0f, "keep"},
      {"six bytes are text", "[7]   ", 0, "Int(1)", 7, 0.0f, "keep"},
  };
  for (const auto& c : cases) {
    FileFixture f;
    f.dir.write("j.txt", c.text);
    const int32_t p = f.new_struct(0);
    f.set(p, 0, AinDataType::Int, 9);
    f.set(p, 2, AinDataType::String, heap::alloc_string(f.heap(), vs("keep")));
    EXPECT_EQ(f.call("Open", {S("j.txt"), I(1)}), "Int(1)");
    for (int k = 0; k < c.reads; ++k) EXPECT_EQ(f.call_page("Read", p), "Int(1)") << c.what;
    EXPECT_EQ(f.call_page("Read", p), c.result) << c.what;
    EXPECT_EQ(f.word(p, 0), c.i) << c.what;
    EXPECT_EQ(std::bit_cast<float>(f.word(p, 1)), c.f) << c.what;
    EXPECT_EQ(f.text(p, 2), c.s) << c.what;
  }
}

TEST(FileLib, JsonFillsNestedPagesAndStopsPastTheLastVariable) {
  FileFixture f;
  f.dir.write("n.txt", "[[4], \"t\"] [1, 2.5, \"s\", [7, 8, 9], 5]");
  const int32_t o = f.new_struct(4);
  EXPECT_EQ(f.call("Open", {S("n.txt"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", o), "Int(1)");
  EXPECT_EQ(f.word(f.word(o, 0), 0), 4);
  EXPECT_EQ(f.text(o, 1), "t");
  const int32_t r = f.new_struct(0);
  EXPECT_EQ(f.call_page("Read", r), vm::VmError::out_of_bounds_page_access(r, 4).message_text());
  EXPECT_EQ(f.text(r, 2), "s");  // the values before the failure stay
  const int32_t a = f.word(r, 3);
  EXPECT_EQ(f.word(a, 2), 9);
}

// Each declared kind takes its value from the JSON element, or its default.
TEST(FileLib, JsonGivesEachDeclaredKindItsValue) {
  struct Case {
    int32_t type;
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {11, "[\"x\", 3]", "x|3"},  // an integer into a float
      {11, "[5, \"y\"]", "|0"},   // a number is no string, a string no number
      {11, "[null, true]", "|0"},
      {11, "[\"a\", 1e40]", "a|inf"},  // to single precision
      {1, "[1e2]", "0"},               // an exponent is no integer
      {1, "[-4294967299]", "-3"},      // the low 32 bits of a negative one
      {8, "[7, 7]", "7|-1"},           // a kind that takes no value
      {4, "[[6], \"t\"]", "6|t"},
      {4, "[5]", "0|"},                       // a struct from anything else has its defaults
      {6, "[[[1, 2], [3, 4, 5]]]", "2:2,3"},  // each row an array of its own length
      {6, "[[]]", "0:"},
      {6, "[5]", "null"},
      {6, "[[5, [1]]]", "2:null,1"},  // a row from a number holds no array
      {7, "[[[4], [5]]]", "4,5"},     // structs of the element type, each filled
      {7, "[[5, [6]]]", "0,6"},
  };
  for (const auto& c : cases) {
    FileFixture f;
    f.dir.write("j.txt", c.text);
    const int32_t p = f.new_struct(c.type);
    ASSERT_EQ(f.call("Open", {S("j.txt"), I(1)}), "Int(1)");
    EXPECT_EQ(f.call_page("Read", p), "Int(1)") << c.text;
    std::string got;
    if (c.type == 11) {
      got = f.text(p, 0) + "|" + fmt::format("{}", std::bit_cast<float>(f.word(p, 1)));
    } else if (c.type == 1) {
      got = std::to_string(f.word(p, 0));
    } else if (c.type == 8) {
      got = fmt::format("{}|{}", f.word(p, 0), f.word(p, 1));
    } else if (c.type == 4) {
      got = fmt::format("{}|{}", f.word(f.word(p, 0), 0), f.text(p, 1));
    } else if (c.type == 7) {
      for (int32_t one : (*heap::page_at(f.heap(), f.word(p, 0)))->values)
        got += (got.empty() ? "" : ",") + std::to_string(f.word(one, 0));
    } else {
      auto rows = heap::page_at(f.heap(), f.word(p, 0));
      if (!rows) {
        got = "null";
      } else {
        got = fmt::format("{}:", (*rows)->values.size());
        for (int32_t r : (*rows)->values) {
          auto row = heap::page_at(f.heap(), r);
          got += (got.back() == ':' ? "" : ",") + (row ? std::to_string((*row)->values.size()) : "null");
        }
      }
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(FileLib, GetTimeSplitsTheModificationTimeInUtc) {
  FileFixture f;
  const auto path = f.dir.write("t.dat", "x");
  using namespace std::chrono;
  const sys_seconds when = sys_days{year{2000} / February / 29} + hours{12} + minutes{34} + seconds{56};
  std::filesystem::last_write_time(path, file_clock::from_sys(when));
  const int32_t seven = f.new_array(AinDataType::ArrayInt, 7);
  EXPECT_EQ(f.call("GetTime", {S("t.dat"), cell::Array{seven}}), "Int(1)");
  std::vector<int32_t> got;
  for (int32_t n = 0; n < 7; ++n) got.push_back(f.word(seven, n));
  EXPECT_EQ(got, (std::vector<int32_t>{2000, 2, 29, 12, 34, 56, 2}));

  // Before 1970 the days count down with floor division.
  std::filesystem::last_write_time(path, file_clock::from_sys(sys_seconds(sys_days{year{1969} / December / 31} + hours{23})));
  EXPECT_EQ(f.call("GetTime", {S("t.dat"), cell::Array{seven}}), "Int(1)");
  EXPECT_EQ(f.word(seven, 0), 1969);
  EXPECT_EQ(f.word(seven, 6), 3);  // a Wednesday

  const int32_t five = f.new_array(AinDataType::ArrayInt, 5);
  EXPECT_EQ(f.call("GetTime", {S("t.dat"), cell::Array{five}}),
            vm::VmError::out_of_bounds_page_access(five, 5).message_text());
  EXPECT_EQ(f.word(five, 4), 0);  // year to minute were stored
  EXPECT_EQ(f.word(five, 0), 1969);
  EXPECT_EQ(f.call("GetTime", {S("none.dat"), cell::Array{five}}), "Int(0)");
  EXPECT_EQ(f.call("GetTime", {S("t.dat"), cell::Struct{99999}}),
            vm::VmError::out_of_bounds_page_access(99999, 0).message_text());
}

TEST(FileLib, DeleteAnswersWhatHappenedAndMakeDirectoryAlwaysOne) {
  FileFixture f;
  f.dir.write("gone.dat", "x");
  f.dir.write("blocker", "x");
  EXPECT_EQ(f.call("Delete", {S("gone.dat")}), "Int(1)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "gone.dat"));
  EXPECT_EQ(f.call("Delete", {S("gone.dat")}), "Int(0)");
  EXPECT_EQ(f.call("MakeDirectory", {S("a\\b\\c")}), "Int(1)");
  EXPECT_TRUE(std::filesystem::is_directory(f.dir.path() / "a/b/c"));
  EXPECT_EQ(f.call("MakeDirectory", {S("a\\b\\c")}), "Int(1)");
  // A folder that cannot be made answers 1 all the same, as a made one does.
  EXPECT_EQ(f.call("MakeDirectory", {S("blocker\\sub")}), "Int(1)");  // a file in the way
  EXPECT_TRUE(std::filesystem::is_regular_file(f.dir.path() / "blocker"));
  EXPECT_EQ(f.call("MakeDirectory", {S("..\\outside\\sub")}), "Int(1)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path().parent_path() / "outside"));
}

TEST(FileLib, AStoreCutShortLeavesTheOldFileAndCloseCanRetry) {
  FileFixture f;
  const auto path = f.dir.write("keep.dat", "old content");
  // Numbers that do not compress: the packed file is several kilobytes.
  const int32_t arr = f.new_array(AinDataType::ArrayInt, 4000);
  uint32_t x = 12345;
  for (int32_t k = 0; k < 4000; ++k) {
    x = x * 1103515245u + 12345u;
    f.set(arr, k, AinDataType::Int, static_cast<int32_t>(x));
  }
  EXPECT_EQ(f.call("Open", {S("keep.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call("Write", {cell::Array{arr}}), "Int(1)");
  const std::size_t before = entries_in(f.dir.path());
  {
    FileSizeLimit limit(1024);
    EXPECT_EQ(f.call("Close", {}), "Int(0)");
  }
  EXPECT_EQ(file_bytes(path), (std::vector<uint8_t>{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
  EXPECT_EQ(entries_in(f.dir.path()), before);  // no temporary file left behind
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  EXPECT_EQ(unpack_with_zlib(file_bytes(path)).size(), 16000u);
}

}  // namespace file_lib_test
}  // namespace data_lib_test
