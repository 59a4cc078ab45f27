// The binary global save: round trips of every version, the reader's refusals
// as a table, every truncation point, and seeded bit flips; and the payload
// read in place (GlobalSaveView) answers as the tables' reader does for each.
#include <gtest/gtest.h>

#include <random>

#include "core/buffer.h"
#include "save/global_format.h"
#include "save/global_view.h"
#include "tests/save/spelled_bytes.h"

#include <functional>

namespace global_format_test {

using namespace save;

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

// Whether the payload read in place answers as read_global_save does: the
// same refusal, or the same tables.
::testing::AssertionResult view_agrees(std::span<const uint8_t> bytes) {
  auto tables = read_global_save(bytes);
  auto view = GlobalSaveView::read(bytes);
  if (tables.has_value() != view.has_value())
    return ::testing::AssertionFailure() << "the tables " << (tables ? "read" : "are refused") << ", the view "
                                         << (view ? "reads" : "is refused");
  if (!tables && tables.error() != view.error()) return ::testing::AssertionFailure() << "another refusal";
  if (tables && view->to_save() != *tables) return ::testing::AssertionFailure() << "other tables";
  return ::testing::AssertionSuccess();
}

// A save touching every table: a string, an empty string, a struct with an
// int and an array member, a rank-2 array, a null array and a ref.
BinaryGlobalSave sample(int32_t version) {
  const auto group = vs("grp");
  BinaryGlobalSave s = BinaryGlobalSave::make(version, vs("key"), 9, &group);
  s.init_globals(5);
  // Older versions store each element's type but no array-wide one.
  const int32_t et = version < 7 ? 0 : 10;
  GsaveRecord rec;
  if (s.names_in_records())
    rec.name = vs("Point");
  else
    rec.struct_def = s.add_struct_def({vs("Point"), {{vs("x"), 10}, {vs("row"), 14}}});
  GsaveKeyval x;
  x.value = 7;
  GsaveKeyval row;
  row.value = s.add_array({1, {2}, {{et, {{1, 10}, {2, 10}}}}});
  if (s.names_in_records()) {
    x.name = vs("x");
    x.type = 10;
    row.name = vs("row");
    row.type = 14;
  }
  rec.values = {s.add_keyval(x), s.add_keyval(row)};
  const int32_t point = s.add_record(rec);
  const int32_t grid =
      s.add_array({2, {2, 3}, {{et, {{1, 10}, {2, 10}}}, {et, {{3, 10}, {4, 10}}}, {et, {{5, 10}, {6, 10}}}}});
  const int32_t flag = version < 7 ? 1 : 0;
  s.globals[0] = {vs("name"), 12, s.add_string(vs("Alice")), flag};
  s.globals[1] = {vs("blank"), 12, s.add_string(vs("")), flag};
  s.globals[2] = {vs("pt"), 13, point, flag};
  s.globals[3] = {vs("grid"), 14, grid, flag};
  s.globals[4] = {vs("ref"), 18, -1, flag};
  s.add_array({});
  return s;
}

TEST(GlobalFormatTest, EveryVersionRoundTrips) {
  for (int32_t version : {4, 5, 7, 8}) {
    SCOPED_TRACE(version);
    const BinaryGlobalSave s = sample(version);
    const auto bytes = write_global_save(s);
    auto back = read_global_save(bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, s);
    EXPECT_EQ(back->group.has_value(), version >= 5);
    EXPECT_EQ(back->header_size, version == 8 ? 64u : 56u);
  }
}

TEST(GlobalFormatTest, EmptyStringsAreStoredOnlyInOldVersions) {
  EXPECT_EQ(sample(7).globals[1].value, kEmptyStringIndex);
  EXPECT_EQ(sample(7).strings.size(), 1u);
  EXPECT_EQ(sample(5).strings.size(), 2u);
  EXPECT_EQ(sample(5).globals[1].value, 1);
}

TEST(GlobalFormatTest, SaveOfNoGlobalsKeepsTheListRecordAndGroup) {
  const auto group = vs("none");
  BinaryGlobalSave s = BinaryGlobalSave::make(7, vs("k"), 3, &group);
  s.init_globals(0);
  auto back = read_global_save(write_global_save(s));
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->records.size(), 1u);
  EXPECT_EQ(back->records[0].kind, kRecordGlobals);
  EXPECT_TRUE(back->globals.empty());
  EXPECT_EQ(*back->group, group);
}

using save_test_support::Spelled;

// One struct global {s: "hi"} saved in the given version, through the builders.
BinaryGlobalSave struct_save(int32_t version) {
  const auto g = vs("g");
  BinaryGlobalSave s = BinaryGlobalSave::make(version, vs("k"), 2, &g);
  s.init_globals(1);
  GsaveKeyval kv;
  if (s.names_in_records()) {
    kv.name = vs("s");
    kv.type = 12;
  }
  kv.value = s.add_string(vs("hi"));
  GsaveRecord rec;
  if (s.names_in_records())
    rec.name = vs("P");
  else
    rec.struct_def = s.add_struct_def({vs("P"), {{vs("s"), 12}}});
  rec.values = {s.add_keyval(kv)};
  s.globals[0] = {vs("a"), 13, s.add_record(rec), s.names_in_records() ? 1 : 0};
  return s;
}

// The writer's bytes against the layout written out by hand (header offsets
// counted from the key's first byte), each read back to the same record.
TEST(GlobalFormatTest, PayloadsByteForByte) {
  Spelled v7;
  v7.text("k").i(1000).i(7).i(56).i(2);
  v7.i(60).i(2).i(84).i(1).i(94).i(1).i(97).i(0).i(97).i(1);  // offset and count of each section
  v7.text("g");
  v7.i(-1).i(1).i(0).i(0).i(1).i(0);  // the list of globals, then the struct by its definition
  v7.i(13).i(1).text("a");
  v7.text("hi");
  v7.i(0);
  v7.i(1).text("P").i(1).i(12).text("s");  // struct definitions after the keyvals
  Spelled v5;
  v5.text("k").i(1000).i(5).i(56).i(2);
  v5.i(60).i(2).i(87).i(1).i(101).i(1).i(104).i(0).i(104).i(1);
  v5.text("g");
  v5.i(1000).text("").i(1).i(0).i(13).text("P").i(1).i(0);  // kinds and names in the records
  v5.i(13).i(1).text("a").i(1);                             // a flag after each global
  v5.text("hi");
  v5.i(12).i(0).text("s");  // keyvals with their type and name
  BinaryGlobalSave none4 = BinaryGlobalSave::make(4, vs("k"), 0, nullptr);
  none4.init_globals(0);
  Spelled v4;
  v4.text("k").i(1000).i(4).i(56).i(0).i(58).i(1).i(67).i(0).i(67).i(0).i(67).i(0).i(67).i(0);  // no group
  v4.i(1000).text("").i(0);
  BinaryGlobalSave none8 = BinaryGlobalSave::make(8, vs("k"), 0, nullptr);
  none8.init_globals(0);
  Spelled v8;
  v8.text("k").i(1000).i(8).i(64).i(0).i(67).i(1).i(75).i(0).i(75).i(0).i(75).i(0).i(75).i(0);
  v8.i(79).i(0);  // the end of the payload, and 0
  v8.text("");
  v8.i(-1).i(0);
  v8.i(0);
  const std::pair<BinaryGlobalSave, std::vector<uint8_t>> cases[] = {
      {struct_save(7), v7.b}, {struct_save(5), v5.b}, {none4, v4.b}, {none8, v8.b}};
  for (const auto& [save, want] : cases) {
    SCOPED_TRACE(save.version);
    EXPECT_EQ(write_global_save(save), want);
    auto back = read_global_save(want);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, save);
  }
  // The version-8 end offset is written but never checked.
  auto moved = v8.b;
  moved[2 + 56] = 5;
  EXPECT_TRUE(read_global_save(moved).has_value());
}

// Offsets of the header fields after the key "key\0".
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kStringsOffsetAt = 4 + 16 + 2 * 8;

void put(std::vector<uint8_t>& b, std::size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

TEST(GlobalFormatTest, ReaderRefusals) {
  struct Case {
    const char* what;
    int32_t version;
    std::function<void(BinaryGlobalSave&, std::vector<uint8_t>&)> damage;
    SaveFileError::Kind kind;
  };
  using K = SaveFileError::Kind;
  auto rewrite = [](auto change) {
    return [change](BinaryGlobalSave& s, std::vector<uint8_t>& b) {
      change(s);
      b = write_global_save(s);
    };
  };
  const Case cases[] = {
      {"version 6", 7, [](auto&, auto& b) { put(b, kVersionAt, 6); }, K::UnsupportedFormat},
      {"version 3", 7, [](auto&, auto& b) { put(b, kVersionAt, 3); }, K::UnsupportedFormat},
      {"version 9", 7, [](auto&, auto& b) { put(b, kVersionAt, 9); }, K::UnsupportedFormat},
      {"strings section one byte late", 7,
       [](auto&, auto& b) { put(b, kStringsOffsetAt, static_cast<int32_t>(core::u32_at(b, kStringsOffsetAt) + 1)); },
       K::InvalidSaveFile},
      {"no zero byte after the key", 7, [](auto&, auto& b) { b.assign(10, 'k'); }, K::InvalidSaveFile},
      {"a global of type IMainSystem", 7, rewrite([](BinaryGlobalSave& s) { s.globals[4].type = 26; }),
       K::InvalidSaveFile},
      {"a flat array one element long", 7, rewrite([](BinaryGlobalSave& s) {
         s.arrays[1].flat_arrays[1].elements.push_back({9, 10});
       }),
       K::InvalidSaveFile},
      {"one flat array too few", 7, rewrite([](BinaryGlobalSave& s) { s.arrays[1].flat_arrays.pop_back(); }),
       K::InvalidSaveFile},
      {"a string index past the table", 5, rewrite([](BinaryGlobalSave& s) { s.globals[0].value = 9; }),
       K::InvalidSaveFile},
      {"a record index past the table", 7, rewrite([](BinaryGlobalSave& s) { s.globals[2].value = 5; }),
       K::InvalidSaveFile},
      {"a keyval index past the table", 7, rewrite([](BinaryGlobalSave& s) { s.records[1].values[0] = 9; }),
       K::InvalidSaveFile},
      {"a record kind other than 13 and 1000", 5, rewrite([](BinaryGlobalSave& s) { s.records[1].kind = 14; }),
       K::InvalidSaveFile},
      {"an element type above 93", 7,
       rewrite([](BinaryGlobalSave& s) { s.arrays[1].flat_arrays[0].element_type = 94; }), K::InvalidSaveFile},
      {"a negative sixth count in version 8", 8, [](auto&, auto& b) { put(b, 4 + 16 + 5 * 8 + 4, -1); },
       K::InvalidSaveFile},
      {"more globals than the payload could hold", 7, [](auto&, auto& b) { put(b, 4 + 16 + 8 + 4, 1 << 20); },
       K::InvalidSaveFile},
      {"a global of type Iface", 7, rewrite([](BinaryGlobalSave& s) { s.globals[4].type = 89; }), K::InvalidSaveFile},
      {"an element type of 89, below 93 but in no rule", 7, rewrite([](BinaryGlobalSave& s) {
         s.arrays[0].flat_arrays[0] = {89, {{1, 89}, {2, 89}}};
       }),
       K::InvalidSaveFile},
      {"an element type of -1", 7, rewrite([](BinaryGlobalSave& s) {
         s.arrays[0].flat_arrays[0] = {-1, {{1, -1}, {2, -1}}};
       }),
       K::InvalidSaveFile},
      {"dimensions whose product passes 32 bits", 7, rewrite([](BinaryGlobalSave& s) {
         s.arrays.push_back({3, {0, 65536, 65536}, {}});
       }),
       K::InvalidSaveFile},
      {"a negative dimension", 7, rewrite([](BinaryGlobalSave& s) {
         s.arrays.push_back({1, {-1}, {}});
       }),
       K::InvalidSaveFile},
      {"a list of globals naming one past the table", 7,
       rewrite([](BinaryGlobalSave& s) { s.records[0].values.push_back(5); }), K::InvalidSaveFile},
  };
  for (const Case& c : cases) {
    BinaryGlobalSave s = sample(c.version);
    auto bytes = write_global_save(s);
    c.damage(s, bytes);
    auto r = read_global_save(bytes);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    EXPECT_TRUE(view_agrees(bytes)) << c.what;
  }
  // A reference global accepts any word; a negative array index passes here
  // (the load refuses it); the struct definition a record names is the load's
  // to check; bytes after the last section are not read.
  BinaryGlobalSave s = sample(7);
  s.globals[4].value = 12345;
  EXPECT_TRUE(read_global_save(write_global_save(s)).has_value());
  s.globals[3].value = -5;
  EXPECT_TRUE(read_global_save(write_global_save(s)).has_value());
  s.records[1].struct_def = 99;
  auto bytes = write_global_save(s);
  bytes.push_back(7);
  EXPECT_TRUE(read_global_save(bytes).has_value());
  EXPECT_TRUE(view_agrees(bytes));
  for (int32_t version : {4, 5, 7, 8}) EXPECT_TRUE(view_agrees(write_global_save(sample(version)))) << version;
}

TEST(GlobalFormatTest, EveryTruncationFails) {
  for (int32_t version : {4, 5, 7, 8}) {
    const auto bytes = write_global_save(sample(version));
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      auto r = read_global_save(std::span(bytes).first(n));
      ASSERT_FALSE(r.has_value()) << "version " << version << " cut at " << n;
      ASSERT_EQ(r.error().kind, SaveFileError::Kind::InvalidSaveFile) << "version " << version << " cut at " << n;
      ASSERT_TRUE(view_agrees(std::span(bytes).first(n))) << "version " << version << " cut at " << n;
    }
  }
}

// A flipped bit is refused or reads as a save that writes back to a file
// reading the same; it never crashes or reads half.
TEST(GlobalFormatTest, SeededBitFlipsReadWholeOrNotAtAll) {
  std::mt19937 rng(1234);
  for (int32_t version : {5, 7, 8}) {
    const auto bytes = write_global_save(sample(version));
    for (int i = 0; i < 2000; ++i) {
      auto copy = bytes;
      copy[rng() % copy.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      ASSERT_TRUE(view_agrees(copy)) << "version " << version << " flip " << i;
      auto r = read_global_save(copy);
      if (!r) continue;
      auto again = read_global_save(write_global_save(*r));
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, *r);
    }
  }
}

}  // namespace

}  // namespace global_format_test
