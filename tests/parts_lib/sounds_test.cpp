// Component sounds through the script names: names turn into numbers of a
// writer-built sound archive and back into names without their extension,
// the two forms of Parts_GetSoundName, the states that have no sound, the
// click-miss sound and playing a part's sound on a one-shot slot.
#include <gtest/gtest.h>

#include <algorithm>

#include "assets/asset_manager.h"
#include "audio/channel_ops.h"
#include "audio/meta.h"
#include "audio/system.h"
#include "parts/engine.h"
#include "parts_fixture.h"
#include "testing/archive_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/log_capture.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace sounds_test {

using testing_support::bytes_of;

vm::cell::RefString out() { return vm::cell::RefString{-1, {}}; }

testing_support::AfaEntrySpec entry(std::string_view name, const std::vector<uint8_t>& data) {
  testing_support::AfaEntrySpec e;
  e.name = bytes_of(name);
  e.data = data;
  return e;
}

// A game whose sound archive holds click.ogg (1), se.01.wav (2) and plain (3);
// the audio system loads its tables from it unless told not to, and then
// knows none of them.
struct SoundFixture : PartsFixture {
  testing_support::TempDir dir;
  explicit SoundFixture(bool tables = true) {
    const auto wav = testing_support::make_ramp_wav(22050, 1, 2205);
    testing_support::GameFolderSpec spec;
    spec.files = {{"GameWA.afa", testing_support::write_afa(
                                     {entry("click.ogg", wav), entry("se.01.wav", wav), entry("plain", wav)})}};
    testing_support::write_game_folder(dir.path(), spec);
    auto m = assets::AssetManager::create(dir.path().string(), bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
    EXPECT_TRUE(m);
    with([&](hll::HllState& hs) {
      hs.assets = std::make_shared<const assets::AssetManager>(std::move(*m));
      if (tables) audio::load_sound_tables(hs.audio, *hs.assets);
    });
  }
  bool exists(int32_t n) {
    return with([n](hll::HllState& hs) { return hs.parts.find(n) != nullptr; });
  }
  // How many one-shot slots are playing.
  std::size_t one_shots() {
    return with([](hll::HllState& hs) {
      auto channels = hs.audio.channels->lock();
      return static_cast<std::size_t>(std::count_if(channels->one_shot_slots.begin(), channels->one_shot_slots.end(),
                                                    [](int32_t c) { return c >= 0; }));
    });
  }
};

TEST(PartsSounds, NamesBecomeArchiveNumbersAndComeBackWithoutTheirExtension) {
  SoundFixture f;
  struct Step {
    const char* name;
    std::vector<vm::HllValue> args;
    const char* want;
  };
  const Step steps[] = {
      // A part with no sound, or no part at all, answers the empty name.
      {"Parts_GetSoundName", {I(5), I(2)}, "String(\"\")"},
      // Lookups are case-insensitive; the name read back is the entry's.
      {"Parts_SetSoundName", {I(5), S("CLICK.OGG"), I(2)}, "Void"},
      {"Parts_SetSoundName", {I(5), S("se.01.wav"), I(3)}, "Void"},
      {"Parts_GetSoundName", {I(5), I(2)}, "String(\"click\")"},
      {"Parts_GetSoundName", {I(5), I(3)}, "String(\"se.01\")"},
      {"Parts_GetSoundName", {I(5), I(1)}, "String(\"\")"},
      {"Parts_SetSoundName", {I(6), S("plain"), I(3)}, "Void"},
      {"Parts_GetSoundName", {I(6), I(3)}, "String(\"plain\")"},
      // A name no archive holds, and the empty name, clear the sound.
      {"Parts_SetSoundName", {I(6), S("missing.wav"), I(3)}, "Void"},
      {"Parts_GetSoundName", {I(6), I(3)}, "String(\"\")"},
      {"Parts_SetSoundName", {I(5), S(""), I(2)}, "Void"},
      {"Parts_GetSoundName", {I(5), I(2)}, "String(\"\")"},
      // Two arguments read the state from argument 1; three read it from 2.
      {"Parts_GetSoundName", {I(5)}, "VM error: missing HLL argument 1"},
      {"Parts_GetSoundName", {I(5), I(0), I(3)}, "VM error: expected ref string HLL arg, got Int(0)"},
      {"Parts_GetSoundName", {I(5), S("x"), F(3.0f)}, "VM error: expected int HLL arg, got Float(3.0)"},
      {"Parts_SetSoundName", {I(9), I(1), I(2)}, "VM error: expected string HLL arg, got Int(1)"},
      {"Parts_SetSoundName", {I(9), S("plain")}, "VM error: missing HLL argument 2"},
      {"Parts_PlaySound", {I(9)}, "VM error: missing HLL argument 1"},
      {"GetClickMissSoundNumber", {}, "Int(-1)"},
      {"SetClickMissSoundName", {}, "VM error: missing HLL argument 0"},
      {"SetClickMissSoundName", {S("se.01.wav")}, "Void"},
      {"GetClickMissSoundNumber", {}, "Int(2)"},
      {"GetClickMissSoundName", {}, "VM error: missing mutable HLL argument 0"},
      {"GetClickMissSoundName",
       {S("x")},
       "VM error: expected ref string HLL arg, got String { slot: 1, value: \"x\" }"},
      {"SetClickMissSoundName", {S("nothing")}, "Void"},
      {"GetClickMissSoundNumber", {}, "Int(-1)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
  // A failed argument read creates nothing.
  EXPECT_FALSE(f.exists(9));
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(5)->click_sound; }), 2);

  std::vector<vm::HllValue> three{I(5), out(), I(3)};
  EXPECT_EQ(testing_support::show(f.call_with("Parts_GetSoundName", three)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(three[1]).value.view(), "se.01");
  f.call("SetClickMissSoundName", {S("Click.ogg")});
  std::vector<vm::HllValue> miss{out()};
  EXPECT_EQ(testing_support::show(f.call_with("GetClickMissSoundName", miss)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(miss[0]).value.view(), "click");
}

// Only states 2 and 3 carry a sound: another state is logged and creates no
// part, and a new part is made for the two that do.
TEST(PartsSounds, StatesWithoutASoundAreLoggedAndCreateNothing) {
  SoundFixture f;
  testing_support::LogCapture log;
  EXPECT_EQ(f.show("Parts_SetSoundName", {I(20), S("plain"), I(1)}), "Void");
  EXPECT_EQ(f.show("Parts_SetSoundName", {I(20), S("plain"), I(4)}), "Void");
  EXPECT_FALSE(f.exists(20));
  // Warnings, as the library's other lines.
  const auto lines = log.leveled_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1 Parts_SetSoundName: no sound for state 1"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1 Parts_SetSoundName: no sound for state 4"), lines.end());
  EXPECT_EQ(f.show("Parts_SetSoundName", {I(20), S("plain"), I(2)}), "Void");
  EXPECT_TRUE(f.exists(20));
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(20)->on_cursor_sound; }), 3);
  // Reading a name creates nothing either.
  EXPECT_EQ(f.show("Parts_GetSoundName", {I(21), I(2)}), "String(\"\")");
  EXPECT_FALSE(f.exists(21));
}

TEST(PartsSounds, PlaySoundUsesAOneShotSlotOnlyForAStoredSound) {
  SoundFixture f;
  f.call("Parts_SetSoundName", {I(5), S("se.01.wav"), I(3)});
  // No part, a state without a sound, and a state whose sound is unset play nothing.
  EXPECT_EQ(f.show("Parts_PlaySound", {I(6), I(3)}), "Void");
  EXPECT_EQ(f.show("Parts_PlaySound", {I(5), I(1)}), "Void");
  EXPECT_EQ(f.show("Parts_PlaySound", {I(5), I(2)}), "Void");
  EXPECT_EQ(f.one_shots(), 0u);
  EXPECT_FALSE(f.exists(6));
  EXPECT_EQ(f.show("Parts_PlaySound", {I(5), I(3)}), "Void");
  EXPECT_EQ(f.one_shots(), 1u);
  // A stored number that names no sound takes no slot.
  f.with([](hll::HllState& hs) { hs.parts.find(5)->on_cursor_sound = 99; });
  EXPECT_EQ(f.show("Parts_PlaySound", {I(5), I(2)}), "Void");
  EXPECT_EQ(f.one_shots(), 1u);
}

// The motion clock plays its sounds through the audio channels alone: a
// number only the sound archives hold is not heard, whether the clock steps
// or seeks to its end.
TEST(PartsSounds, MotionSoundsPlayOnlyWhatTheAudioChannelsKnow) {
  for (const bool tables : {true, false}) {
    const std::size_t heard = tables ? 1u : 0u;
    SoundFixture stepped(tables);
    stepped.call("AddMotionSound", {I(2), I(10)});
    stepped.call("BeginMotion");
    EXPECT_EQ(stepped.show("UpdateMotionTime", {I(20), B(false)}), "Void");
    EXPECT_EQ(stepped.one_shots(), heard) << "stepped, tables " << tables;
    SoundFixture sought(tables);
    sought.call("AddMotionSound", {I(2), I(5)});
    sought.call("AddMotionSound", {I(3), I(10)});
    sought.call("BeginMotion");
    EXPECT_EQ(sought.show("SeekEndMotion"), "Void");
    EXPECT_EQ(sought.one_shots(), heard) << "sought, tables " << tables;
  }
}

// Without archives every name is "no sound" and every number reads back empty.
TEST(PartsSounds, WithoutArchivesNamesClearTheSound) {
  PartsFixture f;
  f.with([](hll::HllState& hs) { parts::get_or_create_part(hs.parts, 4).click_sound = 7; });
  EXPECT_EQ(f.show("Parts_GetSoundName", {I(4), I(3)}), "String(\"\")");
  EXPECT_EQ(f.show("Parts_SetSoundName", {I(4), S("click"), I(3)}), "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(4)->click_sound; }), -1);
}

// Stopping the one-shot sounds spares group 2, the system sounds.
TEST(PartsSounds, StoppingOneShotsSparesTheSystemSoundGroup) {
  SoundFixture f;
  f.with([](hll::HllState& hs) {
    const uint32_t groups[] = {2, 1, 2};
    hs.audio.channels->lock()->metadata.wai = audio::meta::read_wai(testing_support::make_wai(4, groups))->entries;
    EXPECT_TRUE(audio::play_sound_once(hs.audio, 1));
    EXPECT_TRUE(audio::play_sound_once(hs.audio, 2));
  });
  ASSERT_EQ(f.one_shots(), 2u);
  EXPECT_EQ(f.show("StopSoundWithoutSystemSound"), "Void");
  EXPECT_EQ(f.one_shots(), 1u);
  EXPECT_EQ(f.with([](hll::HllState& hs) {
    const auto slots = hs.audio.channels->lock()->one_shot_slots;
    const auto c = std::find_if(slots.begin(), slots.end(), [](int32_t s) { return s >= 0; });
    return c == slots.end() ? -1 : audio::sound_group_number(hs.audio, *c);
  }), 2);
}

}  // namespace sounds_test
}  // namespace parts_lib_test
