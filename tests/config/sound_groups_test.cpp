// Sound-group configuration read from engine ini entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini.h"
#include "config/sound_groups.h"

namespace sound_groups_test {

namespace {

struct Group {
  std::string name;
  int32_t volume;
};

// Covers how the two keys combine. A group without a level of its own takes the default volume,
// wherever in the file that default is set.
TEST(SoundGroups, FromIni) {
  struct Case {
    const char* source;
    int32_t default_volume;
    std::vector<Group> groups;
  };
  // In the second case the default follows the list and still gives both groups 80. Levels are not
  // clamped, as 150 and -20 show. The nulls left by VolumeValancer[2] become groups named
  // "Unnamed" with volume 0, not the default. When a key is repeated the last entry counts, the
  // opposite of ini::find: the default ends as 20, and the list {"B", "C"} replaces {"A"}.
  const std::vector<Case> cases = {
      {"", 100, {}},
      {"VolumeValancer = \"BGM\", \"SE\"\nDefaultVolumeRate = 80", 80, {{"BGM", 80}, {"SE", 80}}},
      {"VolumeValancer = \"Master\", {\"BGM\", 70}, \"SE\", \"Voice\", \"Hero\"",
       100,
       {{"Master", 100}, {"BGM", 70}, {"SE", 100}, {"Voice", 100}, {"Hero", 100}}},
      {"VolumeValancer = {\"Loud\", 150}, {\"Quiet\", -20}", 100, {{"Loud", 150}, {"Quiet", -20}}},
      {"VolumeValancer[2] = \"Third\"", 100, {{"Unnamed", 0}, {"Unnamed", 0}, {"Third", 100}}},
      {"VolumeValancer = {\"A\"}\nVolumeValancer = \"B\", \"C\"", 100, {{"B", 100}, {"C", 100}}},
      {"VolumeValancer = {}", 100, {}},
      {"DefaultVolumeRate = 10\nDefaultVolumeRate = 20\nVolumeValancer = \"X\", \"Y\"", 20, {{"X", 20}, {"Y", 20}}},
  };
  for (const Case& c : cases) {
    auto entries = config::ini::parse(c.source);
    ASSERT_TRUE(entries) << c.source;
    auto config = config::mixer::config_from_ini(*entries);
    ASSERT_TRUE(config) << c.source << ": " << config.error().message();
    EXPECT_EQ(config->default_volume, c.default_volume) << c.source;
    // No source here sets a rate, so each must give the same fixed one.
    EXPECT_EQ(config->output_rate, 44100u);
    // Must stop the test on a mismatch, as the loop indexes both vectors by the expected count.
    ASSERT_EQ(config->groups.size(), c.groups.size()) << c.source;
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      EXPECT_EQ(config->groups[i].name.view(), c.groups[i].name) << c.source;
      EXPECT_EQ(config->groups[i].default_volume, c.groups[i].volume) << c.source;
    }
  }
}

// Each source is valid ini, so parsing has to succeed and the error must come from the conversion.
// A lone "BGM" without a comma is a plain text, not a list of one, and is refused.
TEST(SoundGroups, WrongKindsAreErrors) {
  struct Case {
    const char* source;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"DefaultVolumeRate = \"80\"", "ini value for 'DefaultVolumeRate' is not an integer"},
      {"VolumeValancer = \"BGM\", \"SE\"\nDefaultVolumeRate = 1.5",
       "ini value for 'DefaultVolumeRate' is not an integer"},
      {"VolumeValancer = \"BGM\"", "ini value for 'VolumeValancer' is not a list"},
      {"VolumeValancer = {\"A\", 1, 2}, \"B\"", "ini value for 'VolumeValancer' is list of wrong size"},
      {"VolumeValancer = {1, 70}, \"B\"", "ini value for 'VolumeValancer' name is not a string"},
      {"VolumeValancer = {\"BGM\", \"70\"}, \"B\"", "ini value for 'VolumeValancer' level is not an integer"},
      {"VolumeValancer = 3, \"B\"", "unexpected 'VolumeValancer' item type: Integer(3)"},
      {"VolumeValancer = \"A\", 1.5", "unexpected 'VolumeValancer' item type: Float(1.5)"},
      {"VolumeValancer = \"A\", true", "unexpected 'VolumeValancer' item type: Boolean(true)"},
      // The default volume is read in a pass of its own before any group.
      {"VolumeValancer = 3, \"B\"\nDefaultVolumeRate = \"80\"", "ini value for 'DefaultVolumeRate' is not an integer"},
      // The first error ends the reading, though a later list would replace it.
      {"VolumeValancer = 3, \"B\"\nVolumeValancer = \"C\"", "unexpected 'VolumeValancer' item type: Integer(3)"},
  };
  for (const Case& c : cases) {
    auto entries = config::ini::parse(c.source);
    ASSERT_TRUE(entries) << c.source;
    auto config = config::mixer::config_from_ini(*entries);
    ASSERT_FALSE(config) << c.source;
    EXPECT_EQ(config.error().kind, core::CoreError::Kind::Format);
    // Compares the bare text; message() would put the "Invalid format" prefix in front of it.
    EXPECT_EQ(config.error().text, c.message) << c.source;
  }
}

}  // namespace

}  // namespace sound_groups_test
