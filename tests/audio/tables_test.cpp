// The sound tables: .wai indexes, .bgi music tables, time maps, and loading
// them from a game folder.
#include <gtest/gtest.h>

#include "assets/asset_manager.h"
#include "audio/meta.h"
#include "audio/system.h"
#include "testing/log_capture.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"

namespace audio {
namespace tables_test {

using core::CoreError;

// Checks how the sound-table readers turn bytes, text rows and named records into sound
// parameters, and which input they reject. Index images come from this builder or from the shared
// writers, go through the reader, and are compared by exact error or by field. The last test runs
// the same tables through a real folder, a capturing log and the audio system's locked channel
// state.
std::vector<uint8_t> wai_with(uint32_t stored_count, uint32_t version, std::size_t size) {
  // The size must be at least 16, because the magic, count and version are written without a
  // bounds check.
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), "XI2\0", 4);
  // Both fields are little-endian: 0x80000001 is stored as 01 00 00 80 at offsets 8 to 11.
  for (int i = 0; i < 4; ++i) {
    b[8 + i] = static_cast<uint8_t>(stored_count >> (8 * i));
    b[12 + i] = static_cast<uint8_t>(version >> (8 * i));
  }
  return b;
}

TEST(WaiIndex, HeaderChecksInOrder) {
  // These 47 bytes are all zero, so their magic is wrong too; expecting the length error pins the
  // length check as the first one.
  EXPECT_EQ(meta::read_wai(std::vector<uint8_t>(47)).error(), CoreError::unexpected_eof(0, 48, 47));
  auto bad_magic = wai_with(1, 3, 48);
  bad_magic[2] = '3';
  EXPECT_EQ(meta::read_wai(bad_magic).error(), CoreError::invalid_magic("XI2\\0", {'X', 'I', '3', 0}));
  // The stored count is one more than the number of entries, so 0 gives -1 and 1 gives an empty
  // table.
  EXPECT_EQ(meta::read_wai(wai_with(0, 3, 48)).error().message(),
            CoreError::format("wai", "invalid .wai count: -1").message());
  EXPECT_EQ(meta::read_wai(wai_with(0x80000001u, 3, 48)).error(),
            CoreError::format("wai", "invalid .wai count: -2147483648"));
  EXPECT_EQ(meta::read_wai(wai_with(2, 5, 48)).error(), CoreError::format("wai", "unsupported .wai version: 5"));
  EXPECT_TRUE(meta::read_wai(wai_with(1, 4, 48))->entries.empty());
  // A count near 2^31 is checked against the file in 64 bits, not wrapped.
  EXPECT_EQ(meta::read_wai(wai_with(0x80000000u, 3, 48)).error(),
            CoreError::unexpected_eof(36, std::size_t{0x7FFFFFFF} * 12, 12));
  // Stored 4 means 3 entries of 16 bytes in version 4: 48 bytes wanted from offset 40, where only
  // 8 remain.
  EXPECT_EQ(meta::read_wai(wai_with(4, 4, 48)).error(), CoreError::unexpected_eof(40, 48, 8));
}

TEST(WaiIndex, EntriesOfBothVersions) {
  const uint32_t groups[] = {3, 5};
  auto v3 = testing_support::make_wai(3, groups);
  // 36 bytes before the entries plus two version 3 entries of 12 bytes.
  EXPECT_EQ(v3.size(), 60u);
  auto index = *meta::read_wai(v3);
  ASSERT_EQ(index.entries.size(), 2u);
  EXPECT_EQ(index.version, 3u);
  EXPECT_EQ(index.entries[1].number, 2);
  EXPECT_EQ(index.entries[1].words[0], 10u);
  EXPECT_EQ(index.entries[1].params, (SoundParams{SoundParams::kGroup, 5, 0, 0, 0, 0}));
  auto v4 = *meta::read_wai(testing_support::make_wai(4, groups));
  EXPECT_EQ(v4.entries[0].params.group, 3);
  EXPECT_EQ(v4.version, 4u);
}

TEST(BgiTable, ScrambleRoundTripAndForms) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(meta::bgi_descramble(meta::bgi_scramble(static_cast<uint8_t>(b))), b);

  auto a = meta::read_bgi(testing_support::make_bgi("1, 0, 44100, 0, -1\n2,3 ,0, 88200, -1, 5"));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].number, 1);
  EXPECT_EQ(a[0].params, (SoundParams{6, 0, 0, 44100, 0, 0}));
  EXPECT_EQ(a[1].params, (SoundParams{6, 0, 3, 0, 88200, 0}));
  EXPECT_EQ(a[1].extra[0], 5);
  EXPECT_FALSE(a[1].extra[1].has_value());

  // A fifth number other than -1 switches the whole file to form B.
  auto b = meta::read_bgi(testing_support::make_bgi("1,0,0,0,-1\n2,0,0,0,-1,70\n7, 0, 0, 0, 2, 80"));
  // The row numbered 7 has 2 in fifth place and so selects form B, where row 1 is dropped for
  // having only five numbers.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].number, 2);
  // In form B the fifth number is the group, so -1 is kept here as a value.
  EXPECT_EQ(b[0].params, (SoundParams{15, -1, 0, 0, 0, 70}));
  EXPECT_EQ(b[1].params, (SoundParams{15, 2, 0, 0, 0, 80}));

  auto cr = meta::read_bgi(testing_support::make_bgi("4,1,2,3,-1\r\n5;1,2,3,4,-1\n+6,-1,2,4294967297,-1"));
  // The row with a semicolon after its number is dropped alone; the rows around it survive.
  ASSERT_EQ(cr.size(), 2u);
  EXPECT_EQ(cr[0].number, 4);
  // 4294967297 is 2^32 + 1, which leaves 1.
  EXPECT_EQ(cr[1].params.loop_end, 1);  // digits wrap in 32 bits
  EXPECT_EQ(cr[1].params.loop_count, -1);
}

TEST(TimeMaps, NameAndNumberIndexes) {
  TimeMapTable t;
  auto s = [](const char* n) { return core::VexlonString::from_raw(n); };
  t.insert(s("15_hit"), 3, 10, 20);
  t.insert(s("015_hit"), 4, 0, 0);
  t.insert(s("15_hit"), 9, 0, 0);  // a second record under a name is never found by it
  EXPECT_EQ(t.find(s("15_hit").bytes())->group, 3);
  EXPECT_EQ(t.find(s("015_hit").bytes())->group, 4);
  // Both names start with the number 15. The later new name takes over the number, but the
  // repeated "15_hit" after it does not take it back.
  EXPECT_EQ(t.name_of_number(15)->view(), "015_hit");
  const uint8_t with_nul[] = {'1', '5', '_', 'h', 'i', 't', 0, 'x'};
  // The lookup name ends at the first NUL, so the trailing 'x' is ignored.
  EXPECT_EQ(t.find(with_nul)->flags, SoundParams::kGroup | SoundParams::kLoopPoints);
  EXPECT_FALSE(t.find(s("hit").bytes()).has_value());
  EXPECT_EQ(t.records().size(), 3u);
}

}  // namespace tables_test
}  // namespace audio

namespace audio {
namespace tables_test {

TEST(SoundTables, LoadFromTheGameFolderAndSkipDamagedFiles) {
  testing_support::LogCapture log;
  testing_support::TempDir dir;
  auto bgi = testing_support::make_bgi("3,2,100,200,-1");
  dir.write("Game.bgi", bgi);
  // Twenty bytes are fewer than the 48 the index reader requires.
  dir.write("Game.WAI", std::vector<uint8_t>(20, 0));  // damaged
  auto assets = assets::AssetManager::create(
      dir.path().string(), core::Bytes(reinterpret_cast<const uint8_t*>("Game.ain"), 8), core::TextEncoding::ShiftJis);
  ASSERT_TRUE(assets.has_value());
  AudioSystem audio = new_audio_system(config::SoundConfig{});
  load_sound_tables(audio, *assets);
  const std::vector<std::string> logged = log.lines();
  auto channels = audio.channels->lock();
  ASSERT_EQ(channels->metadata.bgi.size(), 1u);
  EXPECT_EQ(channels->metadata.bgi[0].params.loop_count, 2);
  EXPECT_TRUE(channels->metadata.wai.empty());
  EXPECT_NE(channels->sound_loader, nullptr);  // installed although the index was damaged
  // Exactly one line also shows that the music table loaded without a complaint.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("cannot read the sound index"), std::string::npos);
}

}  // namespace tables_test
}  // namespace audio
