// vmData: data assets of writer-built archives read through a cursor into
// int and string arrays, the seeks, the pool's handles, and the array checks.
#include <gtest/gtest.h>

#include <string>

#include "legacy_fixture.h"

namespace data_test {

using namespace legacy_test;

// A game folder whose data archive holds the files in order (asset 1 first).
std::shared_ptr<const assets::AssetManager> data_assets(const testing_support::TempDir& dir,
                                                        const std::vector<std::vector<uint8_t>>& files) {
  return archive_assets(dir, "GameDA.afa", "d", ".dat", files);
}

std::string H(int32_t offset) { return "Int(" + std::to_string(0x100000 + offset) + ")"; }

struct DataFixture : LegacyFixture {
  testing_support::TempDir dir;
  explicit DataFixture(const std::vector<std::vector<uint8_t>>& files) { use_assets(data_assets(dir, files)); }
  // Loads asset n and answers its handle.
  int32_t load(int32_t n) {
    auto r = call("vmData", "Load", {I(n)});
    EXPECT_TRUE(r && std::holds_alternative<ret::Int>(*r));
    return r && std::holds_alternative<ret::Int>(*r) ? std::get<ret::Int>(*r).value : 0;
  }
  std::vector<std::string> strings(int32_t slot) {
    std::vector<std::string> out;
    for (int32_t s : words(slot)) {
      const core::VexlonString* t = heap().live_string(s);
      out.push_back(t ? std::string(t->view()) : "<none>");
    }
    return out;
  }
};

TEST(LegacyData, ReadersTakeSignedNumbersAndStopAtTheEnd) {
  DataFixture f({{0x7F, 0x80, 0xFF},
                 {0x34, 0x12, 0xFF, 0xFF, 0x01},
                 {1, 2, 3, 4, 5, 6},
                 {'a', 'b', 0, 'c', 'd'},
                 {'a', 'b', 0, 0, 'x'},
                 std::vector<uint8_t>(10, 9)});
  const int32_t chars = f.load(1), shorts = f.load(2), ints = f.load(3), text = f.load(4), skip = f.load(5),
                ten = f.load(6);
  EXPECT_EQ(chars, 0x100000);
  int32_t a = f.ints({5, 5, 5, 5});
  EXPECT_EQ(f.run("vmData", "ReadArrayChar", {I(chars), A(a)}), "Int(1)");
  EXPECT_EQ(f.words(a), (std::vector<int32_t>{127, -128, -1, 0}));

  // A lone last byte is skipped: the cursor is at the end afterwards.
  a = f.ints({9, 9, 9});
  EXPECT_EQ(f.run("vmData", "ReadArrayShort", {I(shorts), A(a)}), "Int(1)");
  EXPECT_EQ(f.words(a), (std::vector<int32_t>{0x1234, -1, 0}));
  f.run("vmData", "SeekChar", {I(shorts), I(-1), I(0)});
  a = f.ints({9});
  f.run("vmData", "ReadArrayChar", {I(shorts), A(a)});
  EXPECT_EQ(f.words(a), (std::vector<int32_t>{1}));  // the cursor stood at 5

  a = f.ints({9, 9});
  f.run("vmData", "ReadArrayInt", {I(ints), A(a)});
  EXPECT_EQ(f.words(a), (std::vector<int32_t>{0x04030201, 0}));
  f.run("vmData", "SeekChar", {I(ints), I(-1), I(0)});
  a = f.ints({9});
  f.run("vmData", "ReadArrayChar", {I(ints), A(a)});
  EXPECT_EQ(f.words(a), (std::vector<int32_t>{6}));  // the cursor stood at 6

  // Strings replace the elements' old strings, which are released.
  const int32_t old = f.string_slot("old");
  const int32_t s = f.array(16, {0, 0, old});
  EXPECT_EQ(f.run("vmData", "ReadArrayString", {I(text), A(s)}), "Int(1)");
  EXPECT_EQ(f.strings(s), (std::vector<std::string>{"ab", "cd", ""}));
  EXPECT_EQ(f.heap().live_string(old), nullptr);

  // An empty string counts as one string.
  f.run("vmData", "SeekString", {I(skip), I(2), I(1)});
  a = f.ints({0});
  f.run("vmData", "ReadArrayChar", {I(skip), A(a)});
  EXPECT_EQ(f.words(a), (std::vector<int32_t>{'x'}));
  f.run("vmData", "SeekString", {I(skip), I(5), I(1)});  // stops at the end
  a = f.ints({7});
  f.run("vmData", "ReadArrayChar", {I(skip), A(a)});
  EXPECT_EQ(f.words(a), (std::vector<int32_t>{0}));

  // Seeks: relative below 0 stops at 0, absolute beyond the end at the end,
  // and a count whose product overflows saturates.
  const struct {
    const char* fn;
    int32_t count, absolute, from, want;
  } seeks[] = {{"SeekInt", -1, 0, 2, 0},  {"SeekChar", 100, 1, 0, 10},      {"SeekShort", 3, 0, 1, 7},
               {"SeekFloat", 2, 1, 9, 8}, {"SeekInt", INT32_MAX, 0, 3, 10}, {"SeekInt", INT32_MIN, 1, 5, 0},
               {"SeekShort", -2, 1, 5, 0}};
  for (const auto& k : seeks) {
    f.run("vmData", "SeekChar", {I(ten), I(k.from), I(1)});
    f.run("vmData", k.fn, {I(ten), I(k.count), I(k.absolute)});
    // Read what is left: ten bytes of 9 from the cursor on.
    a = f.ints(std::vector<int32_t>(10, -5));
    f.run("vmData", "ReadArrayChar", {I(ten), A(a)});
    const auto w = f.words(a);
    EXPECT_EQ(std::count(w.begin(), w.end(), 9), 10 - k.want) << k.fn << " " << k.count;
  }
}

// A text past the machine's string limit is the string-too-long error: the
// strings read before it stay in their elements and the cursor stays before
// it, so a second read meets it again, and a seek past it reads on.
TEST(LegacyData, ATextPastTheStringLimitIsNotRead) {
  std::vector<uint8_t> asset = {'a', 'b', 0};
  asset.resize(asset.size() + Vm::kMaxStringBytes + 1, 'l');
  asset.insert(asset.end(), {0, 'c', 'd', 0});
  DataFixture f({asset});
  asset = {};
  const int32_t h = f.load(1);
  const int32_t three = f.array(16, {0, 0, 0});
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(f.run("vmData", "ReadArrayString", {I(h), A(three)}),
              "VM error: string too long: 67108865 bytes (max 67108864)")
        << call;
    EXPECT_EQ(f.strings(three).at(0), "ab") << call;
  }
  f.run("vmData", "SeekChar", {I(h), I(static_cast<int32_t>(Vm::kMaxStringBytes) + 2), I(0)});
  const int32_t one = f.array(16, {0});
  EXPECT_EQ(f.run("vmData", "ReadArrayString", {I(h), A(one)}), "Int(1)");
  EXPECT_EQ(f.strings(one), (std::vector<std::string>{"cd"}));
}

TEST(LegacyData, HandlesArrayChecksAndMissingAssets) {
  DataFixture f({{1, 2}, {3}});
  EXPECT_EQ(f.run("vmData", "Exist", {I(2)}), "Int(1)");
  for (int32_t n : {0, 3, -1}) {
    EXPECT_EQ(f.run("vmData", "Exist", {I(n)}), "Int(0)") << n;
    EXPECT_EQ(f.run("vmData", "Load", {I(n)}), "Int(0)") << n;
  }
  EXPECT_EQ(f.run("vmData", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.load(1), 0x100000);
  EXPECT_EQ(f.load(2), 0x100001);
  f.run("vmData", "New");  // an initialised pool keeps its handles
  EXPECT_EQ(f.run("vmData", "EnumHandle"), "Int(2)");
  f.run("vmData", "Unload", {I(0x100000)});
  f.run("vmData", "Unload", {I(0x100000)});
  f.run("vmData", "Unload", {I(7)});
  EXPECT_EQ(f.load(2), 0x100000);
  for (int i = 2; i < 32; ++i) f.load(1);
  EXPECT_EQ(f.run("vmData", "Load", {I(1)}), H(32));

  // An invalid handle answers 0 before the array is looked at.
  EXPECT_EQ(f.run("vmData", "ReadArrayInt", {I(0x200000), A(9999)}), "Int(0)");
  const int32_t strings = f.array(16, {0});
  const int32_t ints = f.ints({0});
  EXPECT_EQ(f.run("vmData", "ReadArrayShort", {I(0x100001), A(strings)}), "VM error: Not a flat integer array");
  EXPECT_EQ(f.run("vmData", "ReadArrayString", {I(0x100001), A(ints)}), "VM error: Type error");
  EXPECT_EQ(f.run("vmData", "ReadArrayString", {I(0x100001), A(f.grid2d({0, 0}))}), "VM error: Type error");
  EXPECT_EQ(f.run("vmData", "ReadArrayInt", {I(0x100001), A(9999)}), VmError::invalid_page_index(9999).message_text());
  EXPECT_EQ(f.run("vmData", "ReadArrayInt", {I(0x100001), I(5)}).rfind("VM error: expected heap-slot HLL arg", 0), 0u);

  EXPECT_EQ(f.run("vmData", "Release"), "Int(1)");
  EXPECT_EQ(f.run("vmData", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmData", "ReadArrayInt", {I(0x100001), A(ints)}), "Int(0)");
  EXPECT_EQ(f.load(2), 0x100000);
  // vmData has no module hooks: a script reset keeps its handles.
  EXPECT_FALSE(f.run_hook("vmData", HllHookKind::ModuleFini));
  EXPECT_EQ(f.run("vmData", "EnumHandle"), "Int(1)");
}

}  // namespace data_test
