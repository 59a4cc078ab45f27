// Data: struct records read from the game's data assets, nested structs made
// where the page has none, the walk's failures, and assets and reads held to
// the machine's save budget.
#include <gtest/gtest.h>
#include <zlib.h>

#include "assets/asset_manager.h"
#include "testing/archive_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/headless_state.h"
#include "testing/shared_structs.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace {

using script::AinType;

// Struct 0 One {int v}, 1 Pair {One inner; string s}, 2 Long {long l},
// 3 Arr {float[] f}, 4 Mix {bool b; enum e; enum2 e2}, 5 Grid {int[][] g},
// 6 List {One[] l}, 7 Fn {functype f}, 8 Longs {long[] l}, 9 Wrap {int[] a}.
void declare_structs(testing_support::AinBuilder& b) {
  b.structure("One").member("v", AinDataType::Int);
  b.structure("Pair").member("inner", AinType(AinDataType::Struct, 0, 0)).member("s", AinDataType::String);
  b.structure("Long").member("l", AinDataType::LongInt);
  b.structure("Arr").member("f", AinType(AinDataType::ArrayFloat, -1, 1));
  b.structure("Mix")
      .member("b", AinDataType::Bool)
      .member("e", AinType(AinDataType::Enum, -1, 0))
      .member("e2", AinType(AinDataType::Enum2, -1, 0));
  b.structure("Grid").member("g", AinType(AinDataType::ArrayInt, -1, 2));
  b.structure("List").member("l", AinType(AinDataType::ArrayStruct, 0, 1));
  b.structure("Fn").member("f", AinType(AinDataType::FuncType, 0, 0));
  b.structure("Longs").member("l", AinType(AinDataType::ArrayLongInt, -1, 1));
  b.structure("Wrap").member("a", AinType(AinDataType::ArrayInt, -1, 1));
}

std::vector<uint8_t> packed(const std::vector<uint8_t>& records, uint32_t stated) {
  uLongf len = compressBound(static_cast<uLong>(records.size()));
  std::vector<uint8_t> out(4 + len);
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(stated >> (8 * i));
  compress2(out.data() + 4, &len, records.data(), static_cast<uLong>(records.size()), 9);
  out.resize(4 + len);
  return out;
}
std::vector<uint8_t> packed(const std::vector<uint8_t>& records) {
  return packed(records, static_cast<uint32_t>(records.size()));
}

hll::StateHandle state_with_assets(const std::filesystem::path& dir) {
  auto state = testing_support::headless_shared(1, 1);
  auto assets =
      assets::AssetManager::create(dir.string(), testing_support::bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
  EXPECT_TRUE(assets.has_value());
  state->with([&](hll::HllState& st) { st.assets = std::make_shared<const assets::AssetManager>(std::move(*assets)); });
  return state;
}

// The fixture's folder gets the data archive first; the library then sees it.
struct DataFixture {
  testing_support::TempDir archive_dir;
  std::unique_ptr<LibFixture> lib;

  explicit DataFixture(std::vector<std::vector<uint8_t>> assets, const LibFixture::Setup& setup = declare_structs) {
    std::vector<testing_support::AfaEntrySpec> entries;
    for (std::size_t i = 0; i < assets.size(); ++i)
      entries.push_back({testing_support::bytes_of("d" + std::to_string(i) + ".dat"), assets[i]});
    testing_support::GameFolderSpec spec;
    spec.files = {{"GameDA.afa", testing_support::write_afa(entries)}};
    testing_support::write_game_folder(archive_dir.path(), spec);
    lib = std::make_unique<LibFixture>(libs::data_lib::register_data_library(state_with_assets(archive_dir.path())),
                                       setup);
  }
  std::string call(const std::string& fn, std::vector<HllValue> args) { return lib->call(fn, std::move(args)); }
};

TEST(DataLib, OpensReadsAndClosesAssets) {
  DataFixture f({packed({5, 0, 0, 0, 6, 0, 0, 0}),
                 packed({1, 0, 0, 0}, 8),
                 {1, 2, 3},
                 packed({9, 0, 0, 0}),
                 packed({1, 0, 0, 0, 2, 0, 0, 0}, 4),
                 packed({})});
  const int32_t p = f.lib->new_struct(0);
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
    int32_t v;  // the page's value after the step
  };
  const Step steps[] = {
      {"Read", {cell::Raw{0}}, "Int(0)", 0},  // nothing loaded: the page is not even looked at
      {"Exist", {I(1)}, "Int(1)", 0},
      {"Exist", {I(7)}, "Int(0)", 0},
      {"Open", {I(1)}, "Int(1)", 0},
      {"Read", {cell::Struct{p}}, "Int(1)", 5},
      {"Open", {I(2)}, "Int(0)", 5},  // states more bytes than its stream holds
      {"Open", {I(3)}, "Int(0)", 5},  // shorter than its length field
      {"Open", {I(5)}, "Int(0)", 5},  // states fewer bytes than its stream holds
      {"Open", {I(7)}, "Int(0)", 5},
      {"Read", {cell::Struct{p}}, "Int(1)", 6},  // the failed opens kept the first asset
      {"Read", {cell::Struct{p}}, "Int(0)", 6},
      {"Open", {I(6)}, "Int(1)", 6},
      {"Read", {cell::Struct{p}}, "Int(0)", 6},  // no records at all
      {"Open", {I(4)}, "Int(1)", 6},
      {"Close", {}, "Int(1)", 6},
      {"Read", {cell::Struct{p}}, "Int(0)", 6},
      {"Close", {}, "Int(0)", 6},
      {"Open", {}, "VM error: missing HLL argument 0", 6},
      {"Exist", {S("1")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"1\" }", 6},
      {"Read", {}, "VM error: Data.Read: expected at least 1 arguments, got 0", 6},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(f.call(s.fn, s.args), s.result) << s.fn << " " << debug(s.args);
    EXPECT_EQ(f.lib->word(p, 0), s.v) << s.fn;
  }
}

TEST(DataLib, MakesMissingNestedStructsAndReadsArraysInPlace) {
  DataFixture f({packed({3, 0, 0, 0, 'h', 'i', 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40})});
  EXPECT_EQ(f.call("Open", {I(1)}), "Int(1)");
  const int32_t pair = f.lib->new_struct(1);
  ASSERT_LE(f.lib->word(pair, 0), 0);  // no inner struct yet
  EXPECT_EQ(f.call("Read", {cell::Struct{pair}}), "Int(1)");
  const int32_t inner = f.lib->word(pair, 0);
  ASSERT_GT(inner, 0);
  EXPECT_EQ(f.lib->word(inner, 0), 3);
  EXPECT_EQ(f.lib->text(pair, 1), "hi");
  const int32_t arr = f.lib->new_struct(3);
  f.lib->set(arr, 0, AinDataType::ArrayFloat, f.lib->new_array(AinDataType::ArrayFloat, 2));
  EXPECT_EQ(f.call("Read", {cell::Struct{arr}}), "Int(1)");
  EXPECT_EQ(std::bit_cast<float>(f.lib->word(f.lib->word(arr, 0), 1)), 2.0f);
}

// Bools and enums are words; the rows of a two-dimensional array and the
// structs of an array of structs are read in place, an element with no
// struct gets a new one; a struct member naming an array page gets a new
// struct, one naming a string fails; an array member of slot 0 reads nothing.
TEST(DataLib, ReadsEveryKindItTakes) {
  std::vector<uint8_t> records;
  for (const std::vector<uint8_t>& record : {
           std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0},              // Mix
           std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0},  // Grid
           std::vector<uint8_t>{8, 0, 0, 0, 9, 0, 0, 0},                          // List
           std::vector<uint8_t>{6, 0, 0, 0, 't', 0},                              // Pair
       })
    records.insert(records.end(), record.begin(), record.end());
  DataFixture f({packed(records)});
  LibFixture& l = *f.lib;
  EXPECT_EQ(f.call("Open", {I(1)}), "Int(1)");
  const int32_t mix = l.new_struct(4), grid = l.new_struct(5), list = l.new_struct(6), pair = l.new_struct(1);
  const int32_t sizes[] = {2, 2};
  auto rows = heap::new_array(l.heap(), 2, sizes, code_of(AinDataType::ArrayInt), -1, -1);
  ASSERT_TRUE(rows.has_value());
  l.set(grid, 0, AinDataType::ArrayInt, heap::alloc_page(l.heap(), std::move(*rows)));
  const int32_t ones = l.new_array(AinDataType::ArrayStruct, 2, 0);
  l.set(ones, 0, AinDataType::Struct, l.new_struct(0));  // element 1 holds no struct
  l.set(list, 0, AinDataType::ArrayStruct, ones);
  const int32_t other = l.new_array(AinDataType::ArrayInt, 1);
  l.set(pair, 0, AinDataType::Int, other);  // an array page where the struct should be
  for (int32_t p : {mix, grid, list, pair}) EXPECT_EQ(f.call("Read", {cell::Struct{p}}), "Int(1)") << p;
  EXPECT_EQ(l.word(mix, 2), 4);
  EXPECT_EQ(l.word(l.word(l.word(grid, 0), 1), 1), 4);
  EXPECT_EQ(l.word(l.word(ones, 1), 0), 9);
  EXPECT_NE(l.word(pair, 0), other);
  EXPECT_EQ(l.word(l.word(pair, 0), 0), 6);
  EXPECT_EQ(l.text(pair, 1), "t");

  DataFixture g({packed({1, 2, 3, 4})});
  LibFixture& m = *g.lib;
  EXPECT_EQ(g.call("Open", {I(1)}), "Int(1)");
  const int32_t longs = m.new_struct(8), fn = m.new_struct(7), wrap = m.new_struct(9), none = m.new_struct(9);
  const int32_t pair2 = m.new_struct(1), text = heap::alloc_string(m.heap(), vs("x"));
  m.set(longs, 0, AinDataType::ArrayLongInt, m.new_array(AinDataType::ArrayLongInt, 1));
  m.set(wrap, 0, AinDataType::Int, m.new_struct(0));  // a struct page where the array should be
  m.set(none, 0, AinDataType::Int, 0);
  m.set(pair2, 0, AinDataType::Int, text);
  struct Case {
    int32_t page;
    std::string result;
  };
  const Case cases[] = {
      {longs, "VM error: Data.Read: unsupported data type ArrayLongInt"},
      {fn, "VM error: Data.Read: unsupported data type FuncType"},
      {wrap, "VM error: Data.Read of non-array"},
      {pair2, vm::VmError::invalid_page_index(text).message_text()},
      {99999, "invalid page index: 99999"},
      {none, "Int(1)"},  // reads nothing, so the next record starts at 0 again
  };
  for (const auto& c : cases) EXPECT_EQ(g.call("Read", {cell::Struct{c.page}}), c.result) << c.page;
  const int32_t one = m.new_struct(0);
  EXPECT_EQ(g.call("Read", {cell::Struct{one}}), "Int(1)");
  EXPECT_EQ(m.word(one, 0), 0x04030201);
}

TEST(DataLib, WalkFailuresKeepThePosition) {
  DataFixture f({packed({1, 0})});
  EXPECT_EQ(f.call("Open", {I(1)}), "Int(1)");
  const int32_t one = f.lib->new_struct(0), lng = f.lib->new_struct(2);
  const std::string eof = "VM error: Data.Read int failed: Unexpected EOF at offset 0 (needed 4 bytes, remaining 2)";
  EXPECT_EQ(f.call("Read", {cell::Struct{one}}), eof);
  EXPECT_EQ(f.call("Read", {cell::Struct{one}}), eof);  // the same record again
  EXPECT_EQ(f.call("Read", {cell::Struct{lng}}), "VM error: Data.Read: unsupported data type LongInt");
  const int32_t arr = f.lib->new_array(AinDataType::ArrayInt, 1);
  EXPECT_EQ(f.call("Read", {cell::Array{arr}}), "VM error: Data.Read of non-struct");
}

// An asset whose record data would pass the machine's save budget is not
// unpacked, and a Data.Read that would pass it fails, its position kept: a
// chain of 14 structs reaches its last one along 8192 paths, each read in
// place, beside the 16383 pages the walk enters.
TEST(DataLib, AssetsAndReadsPastTheBudget) {
  constexpr int32_t kFirst = 10;  // after the ten structs above
  std::vector<uint8_t> sevens;
  for (int i = 0; i < 8192; ++i) sevens.insert(sevens.end(), {7, 0, 0, 0});
  DataFixture f({packed(sevens)}, [](testing_support::AinBuilder& b) {
    declare_structs(b);
    testing_support::declare_shared_structs(b, 14);
  });
  vm::Vm& m = *f.lib->machine;
  const int32_t chain = testing_support::make_chain(m.heap, kFirst, 14, 0);
  m.save_budget = 1 << 10;
  EXPECT_EQ(f.call("Open", {I(1)}), "Int(0)");
  m.save_budget = 64 << 10;
  EXPECT_EQ(f.call("Open", {I(1)}), "Int(1)");
  EXPECT_EQ(f.call("Read", {cell::Struct{chain}}),
            "VM error: struct record too large: the read would pass its limit of 65536 bytes");
  m.save_budget.reset();
  EXPECT_EQ(f.call("Read", {cell::Struct{chain}}), "Int(1)");
  EXPECT_EQ(testing_support::chain_leaves(m.heap, chain, 14), 8192);
  EXPECT_EQ(f.call("Read", {cell::Struct{chain}}), "Int(0)");  // the whole asset was read
}

}  // namespace
}  // namespace data_lib_test
