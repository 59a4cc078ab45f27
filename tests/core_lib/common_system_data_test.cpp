// CommonSystemData: the file form in both directions, every setter and
// getter, the path rules, and that the player's file survives a load that
// failed, a setter before any load, and a write that failed.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include "core/file.h"
#include "core/hostpath.h"
#include "core/zlib.h"
#include "lib_fixture.h"
#include "libs/core/common_system_data.h"
#include "testing/temp_dir.h"

namespace core_lib_test {
namespace common_system_data_test {

using libs::core_lib::CsdTable;
using libs::core_lib::CsdValue;
namespace csd = libs::core_lib::csd;

cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }
cell::Int I(int32_t v) { return cell::Int{v}; }

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
std::vector<uint8_t> file_of(const std::vector<uint8_t>& body, uint32_t word4 = 0, int extra = 0,
                             std::optional<uint32_t> size_field = std::nullopt) {
  auto z = core::zlib::compress(body, 6).value();
  std::vector<uint8_t> out{'C', 'S', 'D', 0};
  put32(out, word4);
  put32(out, size_field.value_or(static_cast<uint32_t>(body.size())));
  put32(out, static_cast<uint32_t>(z.size()));
  out.insert(out.end(), z.begin(), z.end());
  out.resize(out.size() + static_cast<std::size_t>(extra), 0);
  return out;
}
void entry(std::vector<uint8_t>& body, std::string_view key, int32_t type, uint32_t word) {
  body.insert(body.end(), key.begin(), key.end());
  body.push_back(0);
  put32(body, static_cast<uint32_t>(type));
  put32(body, word);
}

TEST(CommonSystemData, FileForm) {
  std::vector<uint8_t> good;
  put32(good, 3);
  entry(good, "i", 1, static_cast<uint32_t>(-5));
  entry(good, "b", 4, 7);
  good.insert(good.end(), {'s', 0});
  put32(good, 3);
  good.insert(good.end(), {'h', 'i', 0});
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> bad_type;
  put32(bad_type, 1);
  entry(bad_type, "k", 5, 0);
  std::vector<uint8_t> unterminated;
  put32(unterminated, 1);
  unterminated.insert(unterminated.end(), {'k', 'e', 'y'});
  std::vector<uint8_t> twice;
  put32(twice, 2);
  entry(twice, "k", 1, 1);
  entry(twice, "k", 1, 2);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::optional<std::size_t> entries;
  };
  const Case cases[] = {
      {"good", file_of(good), 3},
      {"word at 4 not zero", file_of(good, 1), std::nullopt},
      {"one byte too long", file_of(good, 0, 1), std::nullopt},
      {"a byte left in the body", file_of(trailing), std::nullopt},
      {"unknown type", file_of(bad_type), std::nullopt},
      {"key without its zero", file_of(unterminated), std::nullopt},
      {"body size 0 with data after", file_of(good, 0, 0, 0), 0},
      {"body size past 64 MiB", file_of(good, 0, 0, 0x4000001), std::nullopt},
      {"body size disagrees", file_of(good, 0, 0, static_cast<uint32_t>(good.size() + 1)), std::nullopt},
      {"later key replaces", file_of(twice), 1},
      {"too short", {'C', 'S', 'D', 0, 0}, std::nullopt},
      {"wrong magic", {'C', 'S', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto t = csd::parse(c.file);
    ASSERT_EQ(t.has_value(), c.entries.has_value()) << c.what;
    if (t) {
      EXPECT_EQ(t->size(), *c.entries) << c.what;
    }
  }
  auto t = csd::parse(file_of(good)).value();
  EXPECT_EQ(std::get<int32_t>(t.at("i")), -5);
  EXPECT_EQ(std::get<bool>(t.at("b")), true);
  EXPECT_EQ(std::get<core::VexlonString>(t.at("s")).view(), "hi");
  EXPECT_EQ(std::get<int32_t>(csd::parse(file_of(twice)).value().at("k")), 2);

  // Written in ascending unsigned byte order, a prefix first; read back alike.
  CsdTable w;
  w["ab"] = int32_t{1};
  w["\xe0"] = 2.5f;
  w["a"] = false;
  const auto bytes = csd::write(w).value();
  const auto body = core::zlib::inflate_exact(std::span(bytes).subspan(16), bytes[8] | bytes[9] << 8).value();
  const std::string text(body.begin(), body.end());
  EXPECT_LT(text.find(std::string("a\0", 2)), text.find("ab"));
  EXPECT_LT(text.find("ab"), text.find("\xe0"));
  EXPECT_EQ(csd::parse(bytes), w);
  EXPECT_EQ(csd::write({}), file_of({0, 0, 0, 0}));
}

struct CsdFixture {
  testing_support::TempDir dir;
  LibFixture f;
  // The file's body may hold at most `max_body` bytes.
  explicit CsdFixture(uint32_t max_body = csd::kMaxBody)
      : f{libs::core_lib::register_common_system_data_library(core::TableBudget::create(), max_body)} {
    std::filesystem::create_directories(dir.path() / "game");
    std::filesystem::create_directories(dir.path() / "save");
    f.use_game(core::TextEncoding::ShiftJis,
               core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
  }
  std::filesystem::path file(std::string_view name = "CommonSystemData.sav") { return dir.path() / "save" / name; }
  void put(const std::vector<uint8_t>& bytes, std::string_view name = "CommonSystemData.sav") {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> get(std::string_view name = "CommonSystemData.sav") {
    std::ifstream in(file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST(CommonSystemData, SettersAndGetters) {
  CsdFixture x;
  auto& f = x.f;
  EXPECT_EQ(show(f.call("LoadAtStartup", {})), "Bool(true)");  // no file: empty
  std::vector<HllValue> out{S("a"), cell::RefInt{0, 0, -1}};
  EXPECT_EQ(show(f.call_ref("GetDataInt", out)), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefInt>(out[1]).value, -1);
  EXPECT_EQ(show(f.call("SetDataInt", {S("a"), I(5)})), "Bool(true)");
  out = {S("a"), cell::RefFloat{0, 0, 0}};
  EXPECT_EQ(show(f.call_ref("GetDataFloat", out)), "Bool(true)");
  EXPECT_EQ(std::bit_cast<int32_t>(std::get<cell::RefFloat>(out[1]).value), 5);
  EXPECT_EQ(show(f.call("SetDataFloat", {S("a"), cell::Float{1.0f}})), "Bool(true)");
  out = {S("a"), cell::RefInt{0, 0, 0}};
  EXPECT_EQ(show(f.call_ref("GetDataInt", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(out[1]).value, 1065353216);
  EXPECT_EQ(show(f.call("SetDataString", {S("s"), S("text")})), "Bool(true)");
  out = {S("s"), cell::RefString{-1, {}}};
  EXPECT_EQ(show(f.call_ref("GetDataString", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(out[1]).value.view(), "text");
  EXPECT_EQ(show(f.call("SetDataBool", {S("s"), I(2)})), "Bool(true)");  // replaces the string
  EXPECT_EQ(show(f.call("GetDataString", {S("s"), cell::RefString{}})), "Bool(false)");
  out = {S("s"), cell::RefBool{0, 0, false}};
  EXPECT_EQ(show(f.call_ref("GetDataBool", out)), "Bool(true)");
  EXPECT_TRUE(std::get<cell::RefBool>(out[1]).value);
  EXPECT_EQ(show(f.call("GetDataBool", {S("a"), cell::RefBool{}})), "Bool(false)");
  // The file holds what the table holds.
  auto t = csd::parse(x.get()).value();
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(std::get<float>(t.at("a")), 1.0f);

  struct Row {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  const Row rows[] = {
      {"SetDataInt", {S("a")}, "VM error: SetDataInt: expected at least 2 arguments, got 1"},
      {"SetDataBool", {}, "VM error: SetDataBool: expected at least 2 arguments, got 0"},
      {"GetDataInt", {S("a")}, "VM error: CommonSystemData.GetDataInt: expected at least 2 arguments, got 1"},
      {"SetFullPathSaveFileName", {}, "VM error: missing HLL argument 0"},
      {"SetDataFloat", {S("a"), I(1)}, "VM error: expected float HLL arg, got Int(1)"},
      {"SetDataBool", {S("a"), cell::Float{1}}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {"SetDataInt", {I(1), I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"GetDataInt", {S("a"), I(0)}, "VM error: expected ref int HLL arg, got Int(0)"},
      {"GetDataBool", {S("nothing"), I(0)}, "Bool(false)"},  // the output is looked at only with a value
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);
}

TEST(CommonSystemData, PathsStayInTheSaveFolder) {
  CsdFixture x;
  auto& f = x.f;
  EXPECT_EQ(show(f.call("SetFullPathSaveFileName", {S("..\\x.sav")})), "Void");
  EXPECT_EQ(show(f.call("LoadAtStartup", {})), "Bool(false)");
  EXPECT_EQ(show(f.call("SetDataInt", {S("k"), I(1)})), "Bool(false)");
  EXPECT_FALSE(std::filesystem::exists(x.dir.path() / "x.sav"));
  EXPECT_EQ(show(f.call("SetFullPathSaveFileName", {S("save\\common.sav")})), "Void");
  EXPECT_EQ(show(f.call("SetDataInt", {S("k"), I(2)})), "Bool(true)");
  EXPECT_TRUE(std::filesystem::exists(x.file("save/common.sav")));
}

TEST(CommonSystemData, ASubfolderIsMadeByTheFirstSaveNotByALoad) {
  CsdFixture x;
  auto& f = x.f;
  EXPECT_EQ(show(f.call("SetFullPathSaveFileName", {S("sub\\deeper\\common.sav")})), "Void");
  EXPECT_EQ(show(f.call("LoadAtStartup", {})), "Bool(true)");  // no file there: an empty table
  EXPECT_FALSE(std::filesystem::exists(x.file("sub")));
  EXPECT_EQ(show(f.call("GetDataInt", {S("k"), cell::RefInt{}})), "Bool(false)");
  EXPECT_FALSE(std::filesystem::exists(x.file("sub")));
  EXPECT_EQ(show(f.call("SetDataInt", {S("k"), I(4)})), "Bool(true)");
  EXPECT_EQ(std::get<int32_t>(csd::parse(x.get("sub/deeper/common.sav")).value().at("k")), 4);
}

TEST(CommonSystemData, NoFileIsLostToALoadThatFailedOrNeverRan) {
  std::vector<uint8_t> body;
  put32(body, 1);
  entry(body, "old", 1, 42);
  const auto good = file_of(body);
  auto damaged = good;
  damaged[5] = 1;
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> file;
    bool load_first;
    bool kept_as_bak;
    bool old_key_after;
  };
  const Case cases[] = {
      {"current file, script loads", good, true, false, true},
      // A setter before LoadAtStartup loads first: the old key stays.
      {"current file, setter first", good, false, false, true},
      {"damaged, script loads", damaged, true, true, false},
      {"damaged, setter first", damaged, false, true, false},
      {"missing", std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CsdFixture x;
    if (c.file) x.put(*c.file);
    if (c.load_first) {
      EXPECT_EQ(show(x.f.call("LoadAtStartup", {})), c.kept_as_bak ? "Bool(false)" : "Bool(true)");
    }
    EXPECT_EQ(show(x.f.call("SetDataInt", {S("new"), I(1)})), "Bool(true)");
    EXPECT_EQ(std::filesystem::exists(x.file("CommonSystemData.sav.bak")), c.kept_as_bak);
    if (c.kept_as_bak) {
      EXPECT_EQ(x.get("CommonSystemData.sav.bak"), *c.file);
    }
    auto t = csd::parse(x.get()).value();
    EXPECT_EQ(t.contains("old"), c.old_key_after);
    EXPECT_TRUE(t.contains("new"));
  }
  // A run whose writes were shut off keeps no copy either and leaves the file.
  CsdFixture x;
  x.put(damaged);
  auto gate = std::make_shared<core::file::WriteGate>();
  ASSERT_TRUE(gate->close(std::chrono::milliseconds(0)));
  {
    const core::file::WriteGateScope shut(gate);
    EXPECT_EQ(show(x.f.call("SetDataInt", {S("new"), I(1)})), "Bool(false)");
  }
  EXPECT_FALSE(std::filesystem::exists(x.file("CommonSystemData.sav.bak")));
  EXPECT_EQ(x.get(), damaged);
}

TEST(CommonSystemData, AFailedWriteAnswersFalseAndIsRetried) {
  CsdFixture x;
  auto& f = x.f;
  EXPECT_EQ(show(f.call("SetDataInt", {S("a"), I(1)})), "Bool(true)");
  const auto before = x.get();
  // A folder in the file's place makes the write fail; the old file is kept aside.
  std::filesystem::rename(x.file(), x.file("kept"));
  std::filesystem::create_directories(x.file() / "x");
  EXPECT_EQ(show(f.call("SetDataInt", {S("b"), I(2)})), "Bool(false)");
  std::filesystem::remove_all(x.file());
  std::filesystem::rename(x.file("kept"), x.file());
  EXPECT_EQ(x.get(), before);
  EXPECT_EQ(show(f.call("SetDataInt", {S("c"), I(3)})), "Bool(true)");
  EXPECT_EQ(csd::parse(x.get()).value().size(), 3u);
}

// A key or text the file cannot hold (a zero byte ends it there) is refused
// at the call: the table and the file stay as they were, and readable.
TEST(CommonSystemData, AKeyOrTextTheFileCannotHoldIsRefused) {
  CsdFixture x;
  auto& f = x.f;
  ASSERT_EQ(show(f.call("SetDataInt", {S("a"), I(1)})), "Bool(true)");
  const auto before = x.get();
  // A script string may hold a zero byte (a character 0 pushed onto it).
  const auto with_zero = [](std::string_view head) {
    core::VexlonString v = core::VexlonString::from_raw(head);
    v.push_char_in(0, core::TextEncoding::ShiftJis);
    v.push_char_in('x', core::TextEncoding::ShiftJis);
    return cell::String{-1, v};
  };
  const cell::String nul_key = with_zero("k"), nul_text = with_zero("t");
  ASSERT_EQ(nul_key.value.size(), 3u);
  struct Row {
    const char* fn;
    std::vector<HllValue> args;
  };
  const Row rows[] = {
      {"SetDataInt", {nul_key, I(2)}},       {"SetDataFloat", {nul_key, cell::Float{2}}},
      {"SetDataBool", {nul_key, I(1)}},      {"SetDataString", {nul_key, S("t")}},
      {"SetDataString", {S("b"), nul_text}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(show(f.call(r.fn, r.args)), "Bool(false)") << r.fn << " " << debug(r.args);
    EXPECT_EQ(x.get(), before) << r.fn;
  }
  EXPECT_EQ(show(f.call("GetDataInt", {nul_key, cell::RefInt{}})), "Bool(false)");
  EXPECT_EQ(show(f.call("GetDataString", {S("b"), cell::RefString{}})), "Bool(false)");
  EXPECT_EQ(show(f.call("LoadAtStartup", {})), "Bool(true)");
  EXPECT_EQ(show(f.call("SetDataInt", {S("c"), I(3)})), "Bool(true)");
  EXPECT_EQ(csd::parse(x.get()).value().size(), 2u);
}

// Every file a setter writes loads again: a setter whose entry would make
// the body longer than the file may hold is refused before the table or the
// file changes, and a body up to that length that does not compress, which
// makes a file a little longer than the body, is read back whole. The body
// limit is lowered from 64 MiB to 100,000 bytes here.
TEST(CommonSystemData, EveryFileASetterWritesLoadsAgain) {
  constexpr uint32_t kBody = 100000;
  CsdFixture x(kBody);
  auto& f = x.f;
  LogCapture log;
  // Bytes 1 to 255 in no order deflate can use: the body of the entry a
  // (4 + 2 + 4 + text and its zero byte) is 5 bytes short of the limit.
  std::string noise(kBody - 16, '\0');
  uint32_t seed = 12345;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(1 + (seed >> 16) % 255);
  }
  ASSERT_EQ(show(f.call("SetDataString", {S("a"), S(noise)})), "Bool(true)");
  EXPECT_GT(x.get().size(), 16u + kBody) << "the file is longer than its body";
  const auto written = x.get();
  // One more entry of 5 bytes of body and a word would pass the limit.
  EXPECT_EQ(show(f.call("SetDataInt", {S("b"), I(1)})), "Bool(false)");
  EXPECT_EQ(show(f.call("SetDataBool", {S("c"), I(1)})), "Bool(false)");
  EXPECT_EQ(x.get(), written);
  EXPECT_EQ(show(f.call("GetDataInt", {S("b"), cell::RefInt{}})), "Bool(false)");
  EXPECT_EQ(log.take(), (std::vector<std::string>{"CommonSystemData.SetDataInt: the file would hold 100005 bytes, more "
                                                  "than the 100000 it may; refused"}));
  // A replaced text that fits is stored.
  EXPECT_EQ(show(f.call("SetDataString", {S("a"), S(noise.substr(5))})), "Bool(true)");
  EXPECT_EQ(show(f.call("SetDataInt", {S("b"), I(1)})), "Bool(true)");
  // The next run loads it all.
  CsdFixture next(kBody);
  std::filesystem::copy_file(x.file(), next.file());
  EXPECT_EQ(show(next.f.call("LoadAtStartup", {})), "Bool(true)");
  std::vector<HllValue> out{S("a"), cell::RefString{-1, core::VexlonString()}};
  EXPECT_EQ(show(next.f.call_ref("GetDataString", out)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefString>(out[1]).value.view(), noise.substr(5));
  EXPECT_EQ(csd::parse(next.get(), kBody).value().size(), 2u);
  EXPECT_EQ(log.take(), std::vector<std::string>{});
}

// A compression that fails (only when memory runs out) writes nothing: the
// file on disk stays whole, and the next save writes the table.
TEST(CommonSystemData, AFailedCompressionLeavesTheFileWhole) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "game");
  std::filesystem::create_directories(dir.path() / "save");
  const auto game = core::GameContext::make(
      core::TextEncoding::ShiftJis,
      core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
  libs::core_lib::CommonSystemDataState st;
  ASSERT_TRUE(st.load(*game));
  st.table["a"] = int32_t{1};
  ASSERT_TRUE(st.save(*game));
  const auto file = dir.path() / "save/CommonSystemData.sav";
  const auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
  };
  const auto before = read();
  st.compress = [](std::span<const uint8_t>, int) -> core::CoreResult<std::vector<uint8_t>> {
    return std::unexpected(core::CoreError::zlib_compress());
  };
  st.table["b"] = int32_t{2};
  EXPECT_FALSE(st.save(*game));
  EXPECT_TRUE(st.dirty);
  EXPECT_EQ(read(), before);
  EXPECT_EQ(csd::write(st.table, st.compress), std::nullopt);
  st.compress = core::zlib::compress;
  EXPECT_TRUE(st.save(*game));
  EXPECT_EQ(csd::parse(read()).value().size(), 2u);
}

}  // namespace common_system_data_test
}  // namespace core_lib_test
