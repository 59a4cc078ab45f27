// vmAnime: frames from consecutive CGs added over the saved screen at their
// position, paced by deadlines from the start on the recording host's
// clock, the final restore, the wave channel, and the pool's handles.
#include <gtest/gtest.h>

#include "audio/channel_ops.h"
#include "hll/legacy_surface.h"
#include "legacy_fixture.h"
#include "picture.h"
#include "testing/sound_writers.h"

namespace anime_test {

using namespace legacy_test;

std::string H(int32_t offset) { return "Int(" + std::to_string(0x100000 + offset) + ")"; }

// Three 16 x 12 frames as CGs 100 to 102 (a missing CG 103), the main
// surface holding a stripe pattern that Draw shows and saves first.
struct AnimeFixture : LegacyFixture {
  testing_support::TempDir dir;
  AnimeFixture() {
    std::vector<std::vector<uint8_t>> cgs(99, testing_support::qnt_file(1, 1, {0, 0, 0, 255}));
    for (int32_t i = 0; i < 3; ++i) {
      auto rgba = testing_support::rgba_pattern(16, 12, static_cast<uint32_t>(7 + i), true);
      for (std::size_t p = 0; p < rgba.size(); p += 4) rgba[p + static_cast<std::size_t>(i)] = 0;  // tell them apart
      cgs.push_back(testing_support::qnt_file(16, 12, rgba));
    }
    use_assets(cg_assets(dir, cgs));
    with([](hll::HllState& hs) {
      hll::vm_legacy_hll::prepare_main_surface(hs);
      gfx::Texture& main = hs.surfaces.legacy().get(hll::SurfaceTable::kLegacyBase)->texture;
      for (int32_t y = 0; y < main.height; ++y)
        for (int32_t x = 0; x < main.width; ++x) {
          uint8_t* p = main.pixels.data() + 4 * (static_cast<std::size_t>(y) * main.width + x);
          p[0] = static_cast<uint8_t>(x);
          p[1] = static_cast<uint8_t>((y / 4) % 2 ? 40 : 10);
          p[2] = 30;
          p[3] = 255;
        }
      main.pixels.dirty = true;
    });
  }
  gfx::Texture screen() {
    return with([](hll::HllState& hs) { return gfx::texture::clone(hs.gfx->screen); });
  }
  std::vector<uint8_t> main_colour() {
    return with([](hll::HllState& hs) {
      std::vector<uint8_t> c = hs.surfaces.legacy().get(hll::SurfaceTable::kLegacyBase)->texture.pixels;
      for (std::size_t i = 3; i < c.size(); i += 4) c[i] = 0;
      return c;
    });
  }
  static std::vector<uint8_t> colour(gfx::Texture t) {
    for (std::size_t i = 3; i < t.pixels.size(); i += 4) t.pixels[i] = 0;
    return t.pixels;
  }
};

TEST(LegacyAnime, FramesFollowTheirDeadlinesAndTheLastStays) {
  AnimeFixture f;
  EXPECT_EQ(f.run("vmAnime", "Open", {I(100), I(3), I(0)}), H(0));
  const int32_t h = 0x100000;
  f.run("vmAnime", "SetPos", {I(h), I(40), I(30)});
  f.run("vmAnime", "SetInterval", {I(h), I(50)});
  f.host.clock_ms = 1000;
  EXPECT_EQ(f.run("vmAnime", "Draw", {I(h), I(0)}), "Void");
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"sleep 50", "sleep 50", "sleep 50"}));
  EXPECT_EQ(f.host.clock_ms, 1150u);
  const gfx::Texture last = f.screen();
  expect_matches_picture(last, "legacy_anime_last_frame.png");
  EXPECT_EQ(f.main_colour(), AnimeFixture::colour(last));

  // With the restore the saved picture stands alone afterwards, and with no
  // interval the frames run back to back without waiting.
  AnimeFixture g;
  const gfx::Texture before = g.with([](hll::HllState& hs) {
    hll::vm_legacy_hll::present_main_surface(hs);
    return gfx::texture::clone(hs.gfx->screen);
  });
  g.run("vmAnime", "Open", {I(100), I(4), I(0)});  // the fourth frame's CG is missing
  g.run("vmAnime", "Draw", {I(h), I(1)});
  EXPECT_TRUE(g.host.events.empty());
  EXPECT_EQ(AnimeFixture::colour(g.screen()), AnimeFixture::colour(before));
  EXPECT_EQ(g.main_colour(), AnimeFixture::colour(before));
}

TEST(LegacyAnime, LateFramesShortenAndNoFramesStillRestartTheWave) {
  AnimeFixture f;
  // The recording host's clock moves only by sleeping: a host whose clock
  // also moves on by a frame's drawing time at every reading after the first
  // stands for slow frames. Deadlines count from the start, so 30 ms frames
  // sleep 20 ms each, and 70 ms frames of a 50 ms interval do not sleep.
  struct SlowHost : RecordingHost {
    uint32_t drawing = 0;
    bool started = false;
    uint32_t time_ms() override {
      if (started) clock_ms += drawing;
      started = true;
      return clock_ms;
    }
  };
  f.run("vmAnime", "Open", {I(100), I(3), I(0)});
  f.run("vmAnime", "SetInterval", {I(0x100000), I(50)});
  for (const uint32_t drawing : {30u, 70u}) {
    SlowHost slow;
    slow.drawing = drawing;
    HllContext ctx{*f.machine, slow};
    std::vector<HllValue> args{I(0x100000), I(0)};
    const uint64_t frames = f.with([](hll::HllState& hs) { return hs.gfx->frame_count; });
    ASSERT_TRUE((*f.lib("vmAnime").functions.at("Draw"))(ctx, args));
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.gfx->frame_count; }), frames + 3);
    const std::vector<std::string> want =
        drawing == 30 ? std::vector<std::string>{"sleep 20", "sleep 20", "sleep 20"} : std::vector<std::string>{};
    EXPECT_EQ(slow.events, want) << drawing;
  }

  auto loader = std::make_shared<testing_support::MemorySoundLoader>();
  loader->add(1, 1, "se", testing_support::make_ramp_wav(44100, 1, 4410));
  f.with([&](hll::HllState& hs) {
    audio::set_sound_loader(hs.audio, loader);
    audio::sound_prepare(hs.audio, 3, 1);
  });
  const int32_t none = 0x100001;
  EXPECT_EQ(f.run("vmAnime", "Open", {I(100), I(-2), I(0)}), H(1));
  f.run("vmAnime", "SetWave", {I(none), I(3)});
  f.host.events.clear();
  f.run("vmAnime", "Draw", {I(none), I(0)});
  EXPECT_TRUE(f.host.events.empty());
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return audio::sound_is_playing(hs.audio, 3); }));
  f.with([](hll::HllState& hs) { audio::sound_stop(hs.audio, 3); });
  f.run("vmAnime", "SetWave", {I(none), I(0)});
  f.run("vmAnime", "Draw", {I(none), I(1)});
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return audio::sound_is_playing(hs.audio, 3); }));
}

TEST(LegacyAnime, HandlesAreReusedAndReleased) {
  AnimeFixture f;
  EXPECT_EQ(f.run("vmAnime", "EnumHandle"), "Int(0)");
  f.run("vmAnime", "SetPos", {I(0x100000), I(1), I(1)});  // nothing open: ignored
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.run("vmAnime", "Open", {I(1), I(1), I(0)}), H(i));
  f.run("vmAnime", "Close", {I(0x100001)});
  f.run("vmAnime", "Close", {I(0x100001)});
  EXPECT_EQ(f.run("vmAnime", "Open", {I(1), I(1), I(0)}), H(1));
  EXPECT_EQ(f.run("vmAnime", "EnumHandle"), "Int(3)");
  f.run("vmAnime", "New");
  EXPECT_EQ(f.run("vmAnime", "EnumHandle"), "Int(3)");
  for (int i = 3; i < 32; ++i) f.run("vmAnime", "Open", {I(1), I(1), I(0)});
  EXPECT_EQ(f.run("vmAnime", "Open", {I(1), I(1), I(0)}), H(32));
  EXPECT_EQ(f.run("vmAnime", "Release"), "Int(1)");
  EXPECT_EQ(f.run("vmAnime", "EnumHandle"), "Int(0)");
  f.host.events.clear();
  f.run("vmAnime", "SetInterval", {I(0x100000), I(100)});
  f.run("vmAnime", "Draw", {I(0x100000), I(0)});  // closed: nothing drawn, nothing slept
  EXPECT_TRUE(f.host.events.empty());
  EXPECT_EQ(f.run("vmAnime", "Open", {I(1), I(1), I(0)}), H(0));
  ASSERT_TRUE(f.run_hook("vmAnime", HllHookKind::ModuleFini));
  EXPECT_EQ(f.run("vmAnime", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmAnime", "Open", {I(1), I(1)}), "VM error: missing HLL argument 2");
  EXPECT_EQ(f.run("vmAnime", "EnumHandle"), "Int(0)");
}

}  // namespace anime_test
