// Tests for the character-file cache over scrambled fixture files: status map,
// name and sentences, embedded entries, and files that are not kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hll/char_file.h"
#include "testing/temp_dir.h"

namespace char_file_test {

namespace {

using hll::ChrCache;
using testing_support::TempDir;

void put(std::vector<uint8_t>& f, std::size_t at, uint32_t v) {
  if (f.size() < at + 4) f.resize(at + 4);
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_bytes(std::vector<uint8_t>& f, std::size_t at, std::string_view s) {
  if (f.size() < at + s.size()) f.resize(at + s.size());
  std::memcpy(f.data() + at, s.data(), s.size());
}

// A character (or enemy) file as the game keeps it: header table at 300,
// status slot s holding 1000 + s, the name, two sentences and two entries.
std::vector<uint8_t> chr_file(bool enemy, uint32_t number) {
  std::vector<uint8_t> f(600, 0);
  put_bytes(f, 0, std::string_view("CHR\0", 4));
  put_bytes(f, 4, enemy ? "Enmy" : "Chr ");
  const uint32_t h = 300;
  put(f, 8, h);
  put(f, h, number);
  for (uint32_t s = 1; s < 30; ++s) put(f, h + 4 * s, 1000 + s);
  put_bytes(f, h + (enemy ? 88 : 120), std::string_view("Name\0", 5));
  // Entry 0 at 500 (4 bytes), entry 4 (voice) at 520 (3 bytes).
  put(f, 12, 500);
  put(f, enemy ? 24 : 28, 4);
  put_bytes(f, 500, "IMG0");
  put(f, enemy ? 36 : 44, 520);
  put(f, enemy ? 40 : 48, 3);
  put_bytes(f, 520, "WAV");
  if (!enemy) {
    put(f, 52, 540);
    put_bytes(f, 540, std::string_view("Hello\0", 6));
    put(f, 52 + 4 * 47, 560);
    put_bytes(f, 560, "Last");  // runs to the end of the file
    f.resize(564);
  }
  return f;
}

std::vector<uint8_t> scrambled(std::vector<uint8_t> f) {
  hll::char_file::unscramble(f);
  return f;
}

std::string text(const std::optional<std::vector<uint8_t>>& v) {
  return v ? std::string(v->begin(), v->end()) : "<none>";
}

TEST(CharFile, StatusMap) {
  const std::tuple<bool, uint32_t, std::optional<uint32_t>> cases[] = {
      {false, 0, 6},   {false, 14, 20},          {false, 15, 23},           {false, 16, 24},
      {false, 17, 21}, {false, 18, 22},          {false, 19, std::nullopt}, {false, 20, std::nullopt},
      {false, 21, 25}, {false, 25, 29},          {false, 26, std::nullopt}, {true, 0, 5},
      {true, 11, 16},  {true, 12, std::nullopt}, {true, 20, std::nullopt},  {true, 21, 17},
      {true, 25, 21}};
  for (const auto& [enemy, i, slot] : cases)
    EXPECT_EQ(hll::char_file::status_slot(enemy, i), slot) << enemy << " " << i;
}

TEST(CharFile, ReadsCharacterAndEnemyFiles) {
  TempDir dir;
  dir.write("game/chr/7.chr", scrambled(chr_file(false, 7)));
  dir.write("game/chr/9.chr", scrambled(chr_file(true, 9)));
  ChrCache cache;
  cache.init("CHR", dir.path() / "game");  // the folder's case differs on disk

  EXPECT_EQ(cache.id(7), 7u);
  EXPECT_EQ(text(cache.name(7)), "Name");
  EXPECT_EQ(cache.status(7, 17), 1021u);
  EXPECT_EQ(cache.status(7, 21), 1025u);
  EXPECT_EQ(cache.status(7, 19), 0u);
  EXPECT_EQ(text(cache.sentence(7, 0)), "Hello");
  EXPECT_EQ(text(cache.sentence(7, 47)), "Last");
  EXPECT_EQ(text(cache.sentence(7, 1)), "<none>");
  EXPECT_EQ(text(cache.sentence(7, 48)), "<none>");
  EXPECT_EQ(cache.entry_kind(7, 3), 0u);
  EXPECT_EQ(cache.entry_kind(7, 0), 1u);
  EXPECT_EQ(text(cache.entry_data(7 * 8 + 1)), "IMG0");
  EXPECT_EQ(text(cache.entry_data(7 * 8 + 5)), "WAV");
  EXPECT_EQ(text(cache.entry_data(7 * 8 + 2)), "<none>");  // length 0
  EXPECT_EQ(text(cache.entry_data(7 * 8 + 6)), "<none>");  // no entry 5
  EXPECT_EQ(text(cache.entry_data(7 * 8)), "<none>");

  EXPECT_EQ(cache.id(9), 9u);
  EXPECT_EQ(cache.status(9, 12), 0u);
  EXPECT_EQ(cache.status(9, 21), 1017u);
  EXPECT_EQ(text(cache.name(9)), "Name");
  EXPECT_EQ(text(cache.sentence(9, 0)), "<none>");
  EXPECT_EQ(cache.entry_kind(9, 3), std::nullopt);
  EXPECT_EQ(cache.entry_kind(9, 2), 2u);
  EXPECT_EQ(text(cache.entry_data(9 * 8 + 1)), "IMG0");
  EXPECT_EQ(text(cache.entry_data(9 * 8 + 5)), "WAV");
  EXPECT_EQ(cache.kept(), 2u);
}

TEST(CharFile, BadFilesAreNotKeptAndAreRetried) {
  TempDir dir;
  ChrCache cache;
  cache.init("Chr", dir.path());
  dir.write("Chr/1.chr", std::string_view("CHR\0abcdefg", 11));
  dir.write("Chr/2.chr", "XHR\0abcdefghijkl");
  EXPECT_EQ(cache.get(1), nullptr);
  EXPECT_EQ(cache.get(2), nullptr);
  EXPECT_EQ(cache.get(3), nullptr);
  EXPECT_EQ(cache.kept(), 0u);
  dir.write("Chr/3.chr", scrambled(chr_file(false, 3)));
  EXPECT_EQ(cache.id(3), 3u);
  EXPECT_EQ(cache.kept(), 1u);

  // Offsets that point past the end answer nothing.
  std::vector<uint8_t> f = chr_file(false, 4);
  put(f, 8, 100000);
  put(f, 12, 560);
  put(f, 28, 100);
  dir.write("Chr/4.chr", scrambled(f));
  EXPECT_EQ(cache.id(4), 0u);
  EXPECT_EQ(text(cache.name(4)), "<none>");
  EXPECT_EQ(cache.status(4, 0), 0u);
  EXPECT_EQ(text(cache.entry_data(4 * 8 + 1)), "<none>");
}

// Character numbers are signed: a negative number names its file with the
// minus sign, and a memory code of 0 or below names no entry.
TEST(CharFile, NegativeNumbersNameTheirOwnFiles) {
  TempDir dir;
  dir.write("Chr/-1.chr", scrambled(chr_file(false, 41)));
  dir.write("Chr/4294967295.chr", scrambled(chr_file(false, 42)));
  dir.write("Chr/536870911.chr", scrambled(chr_file(false, 43)));
  ChrCache cache;
  cache.init("Chr", dir.path());
  EXPECT_EQ(cache.id(-1), 41u);
  EXPECT_EQ(text(cache.name(-1)), "Name");
  EXPECT_EQ(cache.status(-1, 0), 1006u);
  EXPECT_EQ(text(cache.sentence(-1, 0)), "Hello");
  EXPECT_EQ(cache.entry_kind(-1, 0), 1u);
  EXPECT_EQ(cache.id(-2), 0u);
  // The codes a negative number gives are negative: no entry, and no other file.
  EXPECT_EQ(text(cache.entry_data(-1 * 8 + 1)), "<none>");
  EXPECT_EQ(text(cache.entry_data(-1 * 8 + 5)), "<none>");
  EXPECT_EQ(cache.kept(), 1u);
}

}  // namespace

}  // namespace char_file_test
