// The bundled sprite sample runs headless over its CG and sound archives;
// its frames (first scene, the cross-fade halfway, second scene) are
// compared with the committed pictures, and the chime it plays with the
// cross-fade is pulled from the mixer and measured with sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "../render/frame_golden.h"
#include "audio/system.h"
#include "sprite_fixture.h"
#include "testing/command.h"
#include "testing/headless_state.h"
#include "testing/sample_sprites.h"
#include "testing/sound_writers.h"

namespace sprite_test {
namespace sample_test {

// Audio frames the host pulls per pump: a 60 Hz display at 44.1 kHz.
constexpr std::size_t kPullFrames = 735;

// Keeps what the host would show at every pump (the transition's picture
// while one runs, else the screen) and pulls one pump's worth of sound from
// the mixer, as the host's audio thread would.
struct FrameHost : testing_support::RecordingHost {
  hll::StateHandle state;
  std::vector<gfx::Texture> shown;
  std::vector<std::vector<float>> pulled;  // interleaved stereo, one block per pump
  void peek() override {
    RecordingHost::peek();
    audio::AudioSystem audio;
    state->with([&](hll::HllState& hs) {
      const gfx::Transition& t = hs.gfx->transition;
      shown.push_back(gfx::texture::clone(t.active && t.output ? *t.output : hs.gfx->screen));
      audio = hs.audio;
    });
    std::vector<float> block(kPullFrames * 2);
    audio::pull_stereo(*audio.mixer, block);
    pulled.push_back(std::move(block));
  }
};

bool silent(const std::vector<float>& block) {
  return std::all_of(block.begin(), block.end(), [](float s) { return s == 0.0f; });
}

// What `sox FILE -n stat` reports under `label` (e.g. "Rough   frequency"), or NaN.
double sox_stat(const std::filesystem::path& file, const std::string& label) {
  const std::string text = testing_support::run_command("sox '" + file.string() + "' -n stat 2>&1").out;
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(label + R"(:\s*(-?[0-9.]+))"))) return NAN;
  return std::stod(m[1]);
}

TEST(SpriteSample, ComposedFramesOfTheSpriteSample) {
  testing_support::TempDir dir;
  testing_support::GameFolderSpec spec;
  spec.code_name = "sprites.ain";
  spec.files = {{testing_support::kSpriteSampleArchive, testing_support::sprite_sample_archive()},
                {testing_support::kSpriteSampleSoundArchive, testing_support::sprite_sample_sound_archive()}};
  testing_support::write_game_folder(dir.path(), spec);
  auto assets = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("sprites.ain"),
                                             core::TextEncoding::Utf8);
  ASSERT_TRUE(assets);

  gfx::WorkerPool pool{1};
  FrameHost host;
  host.state = testing_support::headless_shared(160, 120);
  auto face = gfx::font::load_face_file("/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf");
  ASSERT_TRUE(face);
  host.state->with([&](hll::HllState& hs) {
    hs.context = core::GameContext::make(core::TextEncoding::Utf8);
    hs.gfx.emplace(std::move(*gfx::new_context(160, 120, pool)));
    hs.gfx->fonts = gfx::font::make_manager(face->copy(), std::move(*face));
    audio::load_sound_tables(hs.audio, *assets);
    hs.assets = std::make_shared<const assets::AssetManager>(std::move(*assets));
  });
  vm::HllRegistry registry;
  for (HllLibrary& lib : libs::sprite::register_qlim_libraries(host.state)) registry.insert(std::move(lib));
  vm::VmOptions options;
  options.context = core::GameContext::make(core::TextEncoding::Utf8);

  const auto source = testing_support::read_file(VEXLON_SOURCE_DIR "/samples/sprites/sprites.asm");
  ASSERT_FALSE(source.empty());
  auto run = testing_support::run_text(std::string_view(reinterpret_cast<const char*>(source.data()), source.size()),
                                       "main", host, std::move(registry), std::move(options));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  ASSERT_GT(host.shown.size(), 4u);
  render_test::expect_matches_picture(host.shown[1], "sample_sprites_1.png");
  render_test::expect_matches_picture(host.shown[2], "sample_sprites_2.png");
  render_test::expect_matches_picture(host.shown[3], "sample_sprites_3.png");
  // While the chime plays out the second scene stays on screen.
  for (std::size_t i = 4; i < host.shown.size(); ++i) EXPECT_EQ(host.shown[i].pixels, host.shown[3].pixels) << i;

  // The chime starts with the cross-fade (the third pump) and lasts its length.
  ASSERT_EQ(host.pulled.size(), host.shown.size());
  EXPECT_TRUE(silent(host.pulled[0]) && silent(host.pulled[1]));
  EXPECT_FALSE(silent(host.pulled[2]));
  std::vector<float> all;
  for (const auto& b : host.pulled) all.insert(all.end(), b.begin(), b.end());
  const auto loud = [](float s) { return std::abs(s) > 1e-4f; };
  const auto first = std::find_if(all.begin(), all.end(), loud) - all.begin();
  const auto last = all.rend() - std::find_if(all.rbegin(), all.rend(), loud);
  const auto frames = (last - first) / 2;
  constexpr auto kChimeFrames = testing_support::kSpriteSampleChimeRate * testing_support::kSpriteSampleChimeMs / 1000;
  EXPECT_GT(frames, kChimeFrames * 9 / 10);
  EXPECT_LE(frames, kChimeFrames);
  // Both sides carry the mono chime; sox hears its pitch in the left one.
  std::vector<int32_t> left;
  for (auto i = first - first % 2; i + 1 < last; i += 2) {
    ASSERT_EQ(all[i], all[i + 1]) << i;
    left.push_back(static_cast<int32_t>(std::lround(all[i] * 32767.0f)));
  }
  const auto wav = dir.path() / "pulled.wav";
  dir.write("pulled.wav", testing_support::make_wav(testing_support::kSpriteSampleChimeRate, 1, 16, left));
  const double pitch = sox_stat(wav, "Rough   frequency");
  EXPECT_NEAR(pitch, testing_support::kSpriteSampleChimeHz, testing_support::kSpriteSampleChimeHz * 0.02);
  EXPECT_GT(sox_stat(wav, "Maximum amplitude"), 0.2);
}

}  // namespace sample_test
}  // namespace sprite_test
