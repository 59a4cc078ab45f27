// The sounds of ".3de" effects: an effect instance's update plays its ".wav"
// through the run's audio from the frame's time, and stops it when the
// instance's motion stops.
#include <fmt/format.h>

#include "audio/system.h"
#include "crestor_fixture.h"
#include "formats/model3d/effect_3de.h"
#include "testing/archive_writers.h"
#include "testing/model3d_writers.h"
#include "testing/scene3d_samples.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"

namespace crestor_test {
namespace effect_sounds_test {

using Track = scene3d::crestor::TrackState;

// The rate of the effect's sound: whole milliseconds map to whole frames.
constexpr uint32_t kRate = 8000;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The sample data with two effects: "fx\boom" with its sound and
// "fx\quiet" without one.
std::vector<uint8_t> data_with_effects() {
  model3d::s3de::S3deEffect def;
  model3d::s3de::S3deObject o;
  o.count = 2;
  o.child_frame = 30;
  model3d::s3de::S3dePositionKey a, b;
  b.frame = 10;
  b.x = 1;
  o.position_keys = {a, b};
  def.objects = {o};
  def.loop_end_frame = 60;
  auto files = testing_support::sample_3d_files();
  files.emplace_back("fx\\boom\\boom.3de", bytes_of(testing_support::write_3de(def)));
  files.emplace_back("fx\\boom\\boom.wav", testing_support::make_ramp_wav(kRate, 1, 2 * kRate));
  files.emplace_back("fx\\quiet\\quiet.3de", bytes_of(testing_support::write_3de(def)));
  std::vector<testing_support::AarEntrySpec> entries;
  for (auto& [name, data] : files) entries.push_back({.name = bytes_of(name), .data = std::move(data)});
  return testing_support::write_aar(entries);
}

struct EffectFixture {
  testing_support::TempDir dir;
  CrestorFixture f;

  EffectFixture() {
    dir.write("Data/3DData.red", data_with_effects());
    f.use_game_dir(dir.path().string());
    EXPECT_EQ(f.run("OrvickEngine", "CreatePlugin"), "Int(0)");
    // The effect writer's text is UTF-8.
    f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { p.encoding = core::TextEncoding::Utf8; });
    const char* names[] = {"fx\\boom", "fx\\quiet"};
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(f.run("OrvickEngine", "CreateInstance", {I(0)}), fmt::format("Int({})", i));
      EXPECT_EQ(f.run("OrvickEngine", "SetInstanceType", {I(0), I(i), I(8)}), "Bool(true)");
      EXPECT_EQ(f.run("OrvickEngine", "LoadInstance", {I(0), I(i), S(names[i])}), "Bool(true)") << names[i];
    }
  }

  void set_motion(int32_t instance, Track state) {
    f.on_plugin(0, [&](scene3d::crestor::CrPlugin& p) { p.instances[instance]->motion.state = state; });
  }
  audio::AudioSystem audio() {
    return f.state->with([](hll::HllState& hs) { return hs.audio; });
  }
  // The sample positions of the effect voices now playing.
  std::vector<uint32_t> playing() {
    std::vector<uint32_t> out;
    audio::AudioSystem a = audio();
    auto channels = a.channels->lock();
    auto mixer = a.mixer->lock();
    for (int32_t slot : channels->one_shot_slots) {
      if (slot < 0) continue;
      auto* entry = channels->sound.entry(slot);
      audio::MixerVoice* v = entry && *entry ? mixer->voice(**entry) : nullptr;
      if (v && v->playing) out.push_back(v->position);
    }
    return out;
  }
};

TEST(CrestorEffectSounds, PlaysFromTheFramesTimeAndStopsWithTheMotion) {
  EffectFixture e;
  EXPECT_TRUE(e.playing().empty());
  // A stopped motion plays nothing.
  EXPECT_EQ(e.f.run("OrvickEngine", "BuildModel", {I(0), I(100)}), "Bool(true)");
  EXPECT_TRUE(e.playing().empty());
  // Half a second at 30 frames a second is frame 15: the sound starts 500 ms in.
  e.set_motion(0, Track::kLoop);
  EXPECT_EQ(e.f.run("OrvickEngine", "BuildModel", {I(0), I(500)}), "Bool(true)");
  EXPECT_EQ(e.playing(), std::vector<uint32_t>{kRate / 2});
  // Going on does not start it again.
  EXPECT_EQ(e.f.run("OrvickEngine", "BuildModel", {I(0), I(100)}), "Bool(true)");
  EXPECT_EQ(e.playing(), std::vector<uint32_t>{kRate / 2});
  // The motion stops: so does the sound, and its slot is free again.
  e.set_motion(0, Track::kStop);
  EXPECT_EQ(e.f.run("OrvickEngine", "BuildModel", {I(0), I(100)}), "Bool(true)");
  EXPECT_TRUE(e.playing().empty());
  // Started again through the update of every plugin, which needs a binding.
  e.f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { p.bound = true; });
  e.set_motion(0, Track::kLoop);
  EXPECT_EQ(e.f.run("BrimtoModelEngine", "Update"), "Bool(true)");
  EXPECT_EQ(e.playing().size(), 1u);
}

TEST(CrestorEffectSounds, AnEffectWithoutSoundAndARunWithoutAudio) {
  EffectFixture e;
  e.set_motion(1, Track::kLoop);
  EXPECT_EQ(e.f.run("OrvickEngine", "BuildModel", {I(0), I(500)}), "Bool(true)");
  EXPECT_TRUE(e.playing().empty());
  // Without an audio system the commands go nowhere and nothing fails.
  e.f.state->with([](hll::HllState& hs) { hs.audio = audio::AudioSystem{}; });
  e.set_motion(0, Track::kLoop);
  EXPECT_EQ(e.f.run("OrvickEngine", "BuildModel", {I(0), I(500)}), "Bool(true)");
  e.set_motion(0, Track::kStop);
  EXPECT_EQ(e.f.run("OrvickEngine", "BuildModel", {I(0), I(100)}), "Bool(true)");
}

}  // namespace effect_sounds_test
}  // namespace crestor_test
