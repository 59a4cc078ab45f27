// Tests for the pass register: both file forms, sorted sets, when a row is
// written, and where its file may live.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/hostpath.h"
#include "core/zlib.h"
#include "hll/pass_register.h"
#include "testing/temp_dir.h"

namespace {

using hll::PassRegisterState;
using testing_support::TempDir;

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::vector<uint8_t> vec(std::string_view s) { return {s.begin(), s.end()}; }

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A binary file with the given payload; `packed_delta` skews the packed-length word.
std::vector<uint8_t> psr(const std::vector<uint8_t>& payload, int32_t packed_delta = 0, uint32_t word4 = 0) {
  auto packed = core::zlib::compress(payload, 9).value();
  std::vector<uint8_t> out = {'P', 'S', 'R', 0};
  put32(out, word4);
  put32(out, static_cast<uint32_t>(payload.size()));
  put32(out, static_cast<uint32_t>(static_cast<int32_t>(packed.size()) + packed_delta));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

TEST(PassRegister, FileForms) {
  std::vector<uint8_t> payload;
  put32(payload, 3);
  for (uint32_t n : {7u, 0xFFFFFFFFu, 7u}) put32(payload, n);
  put32(payload, 3);
  for (const char* t : {"AB", "A", "B"}) {
    payload.insert(payload.end(), t, t + std::strlen(t));
    payload.push_back(0);
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<int32_t> numbers;
    std::vector<std::vector<uint8_t>> texts;
    std::string error;
  };
  std::vector<uint8_t> unterminated;
  put32(unterminated, 0);
  put32(unterminated, 2);
  for (char c : std::string("X\0YZ", 4)) unterminated.push_back(static_cast<uint8_t>(c));
  std::vector<uint8_t> short_numbers;
  put32(short_numbers, 5);
  put32(short_numbers, 1);
  short_numbers.push_back(9);
  const Case cases[] = {
      {"binary", psr(payload), {-1, 7}, {vec("A"), vec("AB"), vec("B")}, ""},
      {"binary, text without its zero byte", psr(unterminated), {}, {vec("X")}, ""},
      {"binary, fewer numbers than counted", psr(short_numbers), {1}, {}, ""},
      {"packed length disagrees", psr(payload, 1), {}, {}, ""},
      {"word at 4 not zero", psr(payload, 0, 1), {}, {}, ""},
      {"too short", vec(std::string("PSR\0", 4) + "abc"), {}, {}, ""},
      {"json", vec(R"({"integers":[4294967297,-3,2],"strings":["b","a"]})"), {-3, 1, 2}, {vec("a"), vec("b")}, ""},
      {"json fraction", vec(R"({"integers":[1.5],"strings":[]})"), {}, {}, "VM error: Invalid PassRegister save file"},
      {"json too large",
       vec(R"({"integers":[18446744073709551615],"strings":[]})"),
       {},
       {},
       "VM error: Invalid PassRegister save file"},
      {"json missing member", vec(R"({"integers":[]})"), {}, {}, "VM error: Invalid PassRegister save file"},
      {"not json", vec("garbage"), {}, {}, "VM error: Invalid PassRegister save file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto row = hll::pass_register::parse_file(c.file, core::TextEncoding::ShiftJis);
    if (!c.error.empty()) {
      ASSERT_FALSE(row.has_value());
      EXPECT_EQ(row.error().message_text(), c.error);
      continue;
    }
    ASSERT_TRUE(row.has_value()) << row.error().message_text();
    EXPECT_EQ(row->numbers, c.numbers);
    EXPECT_EQ(row->texts, c.texts);
  }
}

TEST(PassRegister, JsonTextsAreEncodedToTheGameEncoding) {
  // Cyrillic "д" is two bytes of UTF-8 in the file and the one byte 0xE4 in CP1251.
  auto row =
      hll::pass_register::parse_file(vec("{\"integers\":[],\"strings\":[\"\xD0\xB4\"]}"), core::TextEncoding::Cp1251);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->texts, (std::vector<std::vector<uint8_t>>{{0xE4}}));
}

TEST(PassRegister, RowsSetsAndWrites) {
  TempDir dir;
  const std::string file = (dir.path() / "pass.dat").string();
  PassRegisterState s;
  EXPECT_EQ(s.set_file_name_at(-1, file, core::TextEncoding::ShiftJis), false);
  EXPECT_TRUE(s.rows().empty());
  EXPECT_EQ(s.set_file_name_at(5, file, core::TextEncoding::ShiftJis), true);
  EXPECT_EQ(s.rows().size(), 6u);
  EXPECT_FALSE(s.regist_number(0, 1));  // a row without a file is unusable
  EXPECT_FALSE(s.regist_number(6, 1));

  EXPECT_TRUE(s.regist_number(5, 3));
  ASSERT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
  EXPECT_TRUE(s.regist_number(5, 3));  // already there: not written again
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(s.unregist_number(5, 99));
  EXPECT_FALSE(std::filesystem::exists(file));

  EXPECT_TRUE(s.regist_text(5, bytes(std::string_view("AB\0CD", 5))));
  EXPECT_TRUE(s.exist_text(5, bytes("AB")));
  EXPECT_TRUE(s.exist_text(5, bytes(std::string_view("AB\0ZZ", 5))));
  EXPECT_TRUE(s.regist_text(5, bytes("A")));
  EXPECT_TRUE(s.regist_number(5, -10));
  EXPECT_EQ(s.rows()[5].texts, (std::vector<std::vector<uint8_t>>{vec("A"), vec("AB")}));
  EXPECT_EQ(s.rows()[5].numbers, (std::vector<int32_t>{-10, 3}));

  // Reloading the row's file gives back the same sets.
  PassRegisterState again;
  ASSERT_EQ(again.set_file_name_at(0, file, core::TextEncoding::ShiftJis), true);
  EXPECT_EQ(again.rows()[0].numbers, s.rows()[5].numbers);
  EXPECT_EQ(again.rows()[0].texts, s.rows()[5].texts);
  EXPECT_TRUE(again.exist_number(0, -10));
  EXPECT_FALSE(again.exist_number(0, 4));
  EXPECT_TRUE(again.unregist_text(0, bytes("A")));
  EXPECT_FALSE(again.exist_text(0, bytes("A")));

  EXPECT_TRUE(s.unregist_all(5));
  PassRegisterState third;
  third.set_file_name_at(0, file, core::TextEncoding::ShiftJis);
  EXPECT_TRUE(third.rows()[0].numbers.empty());
  EXPECT_TRUE(third.rows()[0].texts.empty());
  std::filesystem::remove(file);
  EXPECT_TRUE(s.unregist_all(5));  // already empty: nothing written
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(s.unregist_all(4));

  EXPECT_EQ(s.set_file_name_at(hll::pass_register::kMaxRows, file, core::TextEncoding::ShiftJis), false);
  s.clear();
  EXPECT_FALSE(s.exist_number(5, -10));
}

TEST(PassRegister, FilesLiveOnlyUnderTheSaveFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "game");
  std::filesystem::create_directories(dir.path() / "save");
  PassRegisterState s;
  ASSERT_TRUE(s.set_file_name(0, bytes("pass.dat"), core::GameContext()).value());
  EXPECT_FALSE(s.regist_number(0, 1));  // no folders registered: no file, unusable

  const core::GameContext game(
      core::TextEncoding::ShiftJis,
      core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
  ASSERT_TRUE(s.set_file_name(0, bytes("sub\\pass.dat"), game).value());
  EXPECT_TRUE(s.regist_number(0, 1));
  ASSERT_TRUE(s.set_file_name(1, bytes("..\\pass.dat"), game).value());
  EXPECT_FALSE(s.regist_number(1, 1));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "save/sub/pass.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pass.dat"));
}

}  // namespace
