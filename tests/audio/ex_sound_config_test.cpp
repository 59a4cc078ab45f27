// The sound groups and internal volumes of a game's .ex data file: written by
// the fixture writers, read back by the .ex reader, applied to the
// configuration and built into the mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/ex_sound_config.h"
#include "audio/mixer.h"
#include "core/encoding.h"
#include "testing/data_writers.h"

namespace audio {
namespace ex_sound_config_test {

using data::ex::ExBlock;
using data::ex::ExValue;
using data::ex::ExValueType;
using namespace testing_support;

const std::string kMaster = "\x83\x7D\x83\x58\x83\x5E\x81\x5B";
const std::string kBgm = "\x82\x61\x82\x66\x82\x6C";
const std::string kSe = "\x8C\xF8\x89\xCA\x89\xB9";
const std::string kVoice = "\x89\xB9\x90\xBA";

// A name in the given encoding.
std::string in(std::string_view utf8, core::TextEncoding encoding = core::TextEncoding::ShiftJis) {
  auto b = core::encoding::encode(utf8, encoding);
  return std::string(b.begin(), b.end());
}

// The group table with the named number and volume columns between others.
ExBlock group_table(std::vector<std::vector<ExValue>> rows,
                    core::TextEncoding encoding = core::TextEncoding::ShiftJis) {
  return ex_block(in("Ｅ＿サウンドグループ設定", encoding),
                  ex_table({ex_field(ExValueType::String, "memo"),
                            ex_field(ExValueType::Float, in("デフォルトボリューム", encoding)),
                            ex_field(ExValueType::Int, in("グループ番号", encoding))},
                           std::move(rows)));
}

// Writes the blocks as an .ex file, reads it back and applies it.
config::SoundConfig applied(std::vector<ExBlock> blocks, config::SoundConfig config = {},
                            core::TextEncoding encoding = core::TextEncoding::ShiftJis) {
  data::ex::ExFile file{std::move(blocks)};
  auto read = data::ex::load(ex_file(file));
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
  if (read) mixer::apply_ex_sound_config(config, *read, encoding);
  return config;
}

std::vector<std::string> names(const config::SoundConfig& c) {
  std::vector<std::string> out;
  for (const auto& g : c.groups) out.emplace_back(g.name.view());
  return out;
}

TEST(ExSoundConfig, GroupTableAddsNamedGroupsUnderTheMaster) {
  std::vector<std::vector<ExValue>> rows;
  for (int32_t n = 0; n <= 5; ++n) rows.push_back({ex_string("x"), ex_float(0.5f), ex_int(n)});
  config::SoundConfig c = applied({group_table(std::move(rows))});
  EXPECT_EQ(names(c), (std::vector<std::string>{kMaster, kBgm, kSe, kVoice, "", ""}));
  for (const auto& g : c.groups) EXPECT_EQ(g.default_volume, 50);
  Mixer m = mixer::from_config(c);
  EXPECT_EQ(m.master_index(), 0u);
  EXPECT_EQ(m.configured_count(), 6u);
  EXPECT_EQ(m.groups()[4].parent, 3u);
  EXPECT_EQ(m.groups()[5].parent, 3u);
  EXPECT_EQ(m.groups()[1].parent, 0u);
}

TEST(ExSoundConfig, RowVolumes) {
  struct Case {
    const char* what;
    ExValue cell;
    int32_t volume;  // the group's default volume afterwards; 100 is the configuration's default
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"a fraction rounds half away from zero", ex_float(0.755f), 76},
      {"a fraction below half a percent", ex_float(0.004f), 0},
      {"a fraction above 1", ex_float(1.5f), 100},
      {"a negative fraction", ex_float(-0.2f), 0},
      {"NaN", ex_float(nan), 0},
      {"Int 1 is full volume", ex_int(1), 100},
      {"Int 0 is silence", ex_int(0), 0},
      {"Int 40 is a percent", ex_int(40), 40},
      {"Int 1000 is capped", ex_int(1000), 100},
      {"a negative Int", ex_int(-3), 0},
      {"a string keeps the default", ex_string("70"), 100},
  };
  for (const Case& k : cases) {
    config::SoundConfig c = applied({group_table({{ex_string(""), k.cell, ex_int(1)}})});
    ASSERT_EQ(c.groups.size(), 2u) << k.what;
    EXPECT_EQ(c.groups[1].default_volume, k.volume) << k.what;
    EXPECT_EQ(c.groups[0].default_volume, 100) << k.what;
  }
}

TEST(ExSoundConfig, RowsThatAreNotGroupsAreSkipped) {
  // Numbers out of range or not Ints name no group; the largest accepted one
  // decides the count, and later rows win.
  config::SoundConfig c = applied({group_table({{ex_string(""), ex_int(30), ex_int(-1)},
                                                {ex_string(""), ex_int(30), ex_int(256)},
                                                {ex_string(""), ex_int(30), ex_string("2")},
                                                {ex_string(""), ex_int(20), ex_int(2)},
                                                {ex_string(""), ex_int(60), ex_int(2)}})});
  EXPECT_EQ(names(c), (std::vector<std::string>{kMaster, kBgm, kSe}));
  EXPECT_EQ(c.groups[2].default_volume, 60);
  EXPECT_EQ(c.groups[1].default_volume, 100);

  // Without the named columns the number is column 0 and the volume column 2.
  ExBlock plain = ex_block(
      in("Ｅ＿サウンドグループ設定"),
      ex_table({ex_field(ExValueType::Int, "a"), ex_field(ExValueType::Int, "b"), ex_field(ExValueType::Int, "c")},
               {{ex_int(1), ex_int(5), ex_int(45)}}));
  c = applied({plain});
  ASSERT_EQ(c.groups.size(), 2u);
  EXPECT_EQ(c.groups[1].default_volume, 45);

  // A table too narrow for the number column, and no table at all, change nothing.
  ExBlock narrow = ex_block(in("Ｅ＿サウンドグループ設定"), ex_table({}, {}));
  EXPECT_TRUE(applied({narrow}).groups.empty());
  EXPECT_TRUE(applied({ex_block("other", ex_int(3))}).groups.empty());
}

TEST(ExSoundConfig, CompletesTheIniGroups) {
  config::SoundConfig ini;
  ini.default_volume = 80;
  ini.groups = {{core::VexlonString::from_raw(""), 70}, {core::VexlonString::from_raw(""), 60}};
  config::SoundConfig c = applied({group_table({{ex_string(""), ex_string(""), ex_int(3)}})}, ini);
  // Group 0's empty name becomes the master's, group 1 keeps its empty name,
  // groups 2 and 3 are added with the default volume, and with more than three
  // groups group 3 is the voice group.
  EXPECT_EQ(names(c), (std::vector<std::string>{kMaster, "", kSe, kVoice}));
  EXPECT_EQ(c.groups[0].default_volume, 70);
  EXPECT_EQ(c.groups[2].default_volume, 80);
  EXPECT_EQ(c.groups[3].default_volume, 80);
}

TEST(ExSoundConfig, InternalVolumes) {
  struct Case {
    const char* what;
    std::optional<ExValue> value;  // of the BGM internal volume
    std::vector<std::pair<int32_t, float>> expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The configuration starts with an entry for group 1 of 1.5.
  const Case cases[] = {
      {"a factor replaces the entry", ex_float(0.25f), {{1, 0.25f}}},
      {"above 2 is stored as 2", ex_float(2.5f), {{1, 2.0f}}},
      {"-0 counts as 0", ex_float(-0.0f), {{1, 0.0f}}},
      {"a negative factor is ignored", ex_float(-0.5f), {{1, 1.5f}}},
      {"an infinite factor is ignored", ex_float(inf), {{1, 1.5f}}},
      {"an Int is ignored", ex_int(1), {{1, 1.5f}}},
      {"a missing value is ignored", std::nullopt, {{1, 1.5f}}},
  };
  for (const Case& k : cases) {
    config::SoundConfig start;
    start.internal_volumes = {{1, 1.5f}};
    std::vector<ExBlock> blocks;
    if (k.value) blocks.push_back(ex_block(in("Ｅ＿サウンド＿内部ボリューム＿ＢＧＭ"), *k.value));
    EXPECT_EQ(applied(blocks, start).internal_volumes, k.expected) << k.what;
  }
  // The effect and voice factors are appended for groups 2 and 3.
  config::SoundConfig c = applied({ex_block(in("Ｅ＿サウンド＿内部ボリューム＿音声"), ex_float(0.5f)),
                                   ex_block(in("Ｅ＿サウンド＿内部ボリューム＿効果音"), ex_float(1.25f))});
  EXPECT_EQ(c.internal_volumes, (std::vector<std::pair<int32_t, float>>{{2, 1.25f}, {3, 0.5f}}));
}

TEST(ExSoundConfig, NamesAreLookedUpInTheGamesEncoding) {
  const auto utf8 = core::TextEncoding::Utf8;
  std::vector<ExBlock> blocks{group_table({{ex_string(""), ex_float(0.3f), ex_int(1)}}, utf8),
                              ex_block(in("Ｅ＿サウンド＿内部ボリューム＿ＢＧＭ", utf8), ex_float(0.5f))};
  config::SoundConfig c = applied(blocks, {}, utf8);
  // The groups it adds keep their Shift-JIS names, which the mixer knows in either encoding.
  EXPECT_EQ(names(c), (std::vector<std::string>{kMaster, kBgm}));
  EXPECT_EQ(c.groups[1].default_volume, 30);
  EXPECT_EQ(c.internal_volumes, (std::vector<std::pair<int32_t, float>>{{1, 0.5f}}));
  // Read as Shift-JIS, the UTF-8 names are not found.
  EXPECT_TRUE(applied(blocks).groups.empty());
}

}  // namespace ex_sound_config_test
}  // namespace audio
