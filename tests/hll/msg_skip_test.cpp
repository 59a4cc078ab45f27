// Tests for the message-skip table: its file forms, queries, write timing and
// where its file may live.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/hostpath.h"
#include "hll/msg_skip.h"
#include "testing/temp_dir.h"

namespace msg_skip_test {

namespace {

using hll::MsgSkipState;
using Clock = MsgSkipState::Clock;
using testing_support::TempDir;

std::vector<uint8_t> current_form(uint32_t c, std::vector<uint8_t> bits) { return hll::msg_skip::write_table(c, bits); }

std::vector<uint8_t> read(const std::vector<uint8_t>& file, uint64_t count) {
  return hll::msg_skip::read_table(file, file.size(), count);
}

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(MsgSkip, FileForms) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint64_t count;
    std::vector<uint8_t> bits;
  };
  std::vector<uint8_t> big(4 + 150, 0);
  big[0] = 0xB0;  // 1200 messages
  big[1] = 0x04;
  big[4] = 0xFF;
  big[4 + 124] = 0x81;
  big[4 + 125] = 0xFF;  // message 1000 onwards: not copied for 1000 messages
  std::vector<uint8_t> expected_big(125, 0);
  expected_big[0] = 0xFF;
  expected_big[124] = 0x81;

  const Case cases[] = {
      {"current form, same count", current_form(12, {0xA0, 0x10}), 12, {0xA0, 0x10}},
      {"current form for fewer messages", current_form(8, {0x01}), 20, {0x01, 0, 0}},
      {"current form for more messages", big, 1000, expected_big},
      {"old form: one byte per message", {0, 1, 0, 7, 0, 0, 0, 0, 9}, 9, {0x50, 0x80}},
      {"old form of exactly four messages", {1, 0, 0, 1}, 4, {0x90}},
      {"count word below 1 counts as 0", {0xFF, 0xFF, 0xFF, 0xFF}, 3, {0x00}},
      {"length does not match the count word", {16, 0, 0, 0, 0xFF}, 16, {0, 0}},
      {"too short", {1, 0, 0}, 16, {0, 0}},
      {"empty", {}, 5, {0}},
      // 5 bytes fit both forms for 5 messages; the count word 8 matches the
      // length, so the current form is read.
      {"both forms fit, count word matches", {8, 0, 0, 0, 0x40}, 5, {0x40}},
      {"both forms fit, count word does not match", {9, 0, 0, 0, 0x40}, 5, {0x88}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.file, c.count), c.bits) << c.what;
}

TEST(MsgSkip, QueryMarksAndAnswersWithTheState) {
  MsgSkipState s;
  EXPECT_FALSE(s.query(0));  // no table
  s.open_at(10, std::nullopt);
  EXPECT_FALSE(s.query(3));
  EXPECT_TRUE(s.dirty);
  EXPECT_TRUE(s.is_read(3));
  EXPECT_FALSE(s.query(3));  // read, but the state is 0
  s.state = 1;
  EXPECT_TRUE(s.query(3));
  EXPECT_FALSE(s.query(-1));
  EXPECT_FALSE(s.query(10));
  EXPECT_FALSE(s.is_read(10));
  EXPECT_FALSE(s.get_flag(4));
  s.allow_unread = true;
  EXPECT_TRUE(s.get_flag(4));
  EXPECT_TRUE(s.query(5));
  EXPECT_FALSE(s.query(11));
  // The first opener wins.
  s.open_at(99, std::nullopt);
  EXPECT_EQ(s.count, 10u);
}

TEST(MsgSkip, RoundTripAndWriteTiming) {
  TempDir dir;
  const std::string file = (dir.path() / "MsgSkip.asd").string();
  const Clock::time_point t0 = Clock::now();
  MsgSkipState s;
  s.open_at(1000, file);
  s.set_flag(0, t0);  // never written: writes
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(s.dirty);
  s.set_flag(999, t0 + std::chrono::seconds(1));  // too soon
  EXPECT_TRUE(s.dirty);
  EXPECT_EQ(read(testing_support::read_file(file), 1000)[124], 0);
  s.set_flag(999, t0 + std::chrono::seconds(3));  // no change, still too soon
  s.set_flag(400, t0 + std::chrono::milliseconds(4999));  // 4 whole seconds: not more than 4
  EXPECT_TRUE(s.dirty);
  s.set_flag(500, t0 + std::chrono::seconds(5));  // 5 whole seconds: writes
  EXPECT_FALSE(s.dirty);

  MsgSkipState more;
  more.open_at(1200, file);
  for (int n : {0, 500, 999}) EXPECT_TRUE(more.is_read(n)) << n;
  for (int n : {1, 998, 1000, 1199}) EXPECT_FALSE(more.is_read(n)) << n;
  more.save(t0);
  EXPECT_EQ(testing_support::read_file(file).size(), 4u + 150u);
}

TEST(MsgSkip, FailedWriteKeepsTheTableDirty) {
  TempDir dir;
  dir.write("blocker", "a file where a folder should be");
  MsgSkipState s;
  s.open_at(16, (dir.path() / "blocker/MsgSkip.asd").string());
  s.set_flag(2, Clock::now());
  EXPECT_TRUE(s.dirty);
}

TEST(MsgSkip, FileLivesOnlyUnderTheSaveFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "game");
  std::filesystem::create_directories(dir.path() / "save");
  MsgSkipState unrooted;
  unrooted.open(8, bytes("MsgSkip.asd"), core::GameContext());
  EXPECT_FALSE(unrooted.path.has_value());

  const core::GameContext game(
      core::TextEncoding::ShiftJis,
      core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
  struct Case {
    const char* script_path;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"SaveData\\MsgSkip.asd", (dir.path() / "save/MsgSkip.asd").string()},
      {"sub\\skip.asd", (dir.path() / "save/sub/skip.asd").string()},
      {"..\\escape.asd", std::nullopt},
      {"SaveData\\..\\..\\escape.asd", std::nullopt},
  };
  for (const Case& c : cases) {
    MsgSkipState s;
    s.open(8, bytes(c.script_path), game);
    EXPECT_EQ(s.path, c.host) << c.script_path;
    s.set_flag(1, Clock::now());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.asd"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "save/MsgSkip.asd"));
}

}  // namespace

}  // namespace msg_skip_test
