// The machine's reset and resume notifications as the engine pump answers
// them: what a reset empties in the library state and what it leaves, and the
// side file beside a resume save.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "audio/channel_ops.h"
#include "engine/pump.h"
#include "engine/runtime.h"
#include "engine_fixture.h"
#include "gfx/context.h"
#include "hll/engine_reset.h"
#include "hll/state.h"
#include "movie/mixer_streams.h"
#include "testing/headless_state.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"
#include "tests/movie/ffmpeg_fixture.h"

namespace reset_test {

namespace {

using testing_support::make_ramp_wav;

// A pump over a library state with a screen and sound, as a sprite game has.
struct ResetRig {
  // Declared first and so destroyed last, because the graphics context inside the library state is
  // built with this pool.
  gfx::WorkerPool pool{1};
  std::shared_ptr<engine::Runtime> runtime = engine::Runtime::create(false, false);
  hll::StateHandle hll = testing_support::headless_shared(8, 8);
  std::unique_ptr<engine::EnginePump> pump;

  // The screen and the sounds go into the state before the pump exists. The pump gets copies of
  // both handles, so a test can change the state through the rig and see what the pump did to it.
  ResetRig() {
    hll->with([&](hll::HllState& s) {
      s.gfx.emplace(std::move(*gfx::new_context(8, 8, pool)));
      auto loader = std::make_shared<testing_support::MemorySoundLoader>();
      // Both sounds have number 1 and differ in the first argument, 0 for the music and 1 for the
      // sound effect. Tests prepare and play them by that number.
      loader->add(0, 1, "bgm01", make_ramp_wav(44100, 2, 44100));
      loader->add(1, 1, "se01", make_ramp_wav(44100, 1, 44100));
      audio::set_sound_loader(s.audio, loader);
    });
    engine::EnginePump::Parts parts;
    parts.runtime = runtime;
    parts.hll = hll;
    pump = std::make_unique<engine::EnginePump>(std::move(parts));
  }
  // Passes on exactly what the callback returns, references included, so callbacks should return
  // values: a reference into the state would outlive the hold on it.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    return hll->with(std::forward<Fn>(fn));
  }
};

// What a reset touches, read back in one value so that two resets compare.
struct Observed {
  // The defaults describe an emptied state. A test starts from a plain Observed and sets only what
  // should survive the reset.
  std::size_t sprites = 0;
  std::size_t scene_entries = 0;
  bool char_sprite_live = false;
  bool music_prepared = false;
  bool sound_prepared = false;
  bool one_shot_playing = false;
  bool movie = false;
  bool stream_in_use = false;
  bool timer_open = false;
  std::array<uint8_t, 256> keys{};
  std::array<uint8_t, 32> pad{};
  // Compares the members one by one, so a new field takes part in the checks by itself, while
  // PrintTo has to be extended by hand.
  bool operator==(const Observed&) const = default;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Observed. Keys and
// buttons are listed by index, and only those that are down.
void PrintTo(const Observed& o, std::ostream* os) {
  *os << "{sprites " << o.sprites << ", entries " << o.scene_entries << ", char " << o.char_sprite_live << ", music "
      << o.music_prepared << ", sound " << o.sound_prepared << ", one-shot " << o.one_shot_playing << ", movie "
      << o.movie << ", stream " << o.stream_in_use << ", timer " << o.timer_open << ", keys down:";
  for (std::size_t k = 0; k < o.keys.size(); ++k)
    if (o.keys[k]) *os << ' ' << k;
  *os << ", pad down:";
  for (std::size_t k = 0; k < o.pad.size(); ++k)
    if (o.pad[k]) *os << ' ' << k;
  *os << '}';
}

// Call it with the state held and a screen present, since gfx is read without a check. The two
// handles come from before the reset, and a null lookup counts as gone.
Observed observe(hll::HllState& s, int32_t char_handle, int32_t timer) {
  Observed o;
  o.sprites = s.gfx->sprites.size();
  o.scene_entries = s.gfx->scene.entries.size();
  o.char_sprite_live = s.char_sprites.sprite_of(char_handle) != nullptr;
  {
    // The block lets go of the channels before the mixer is locked below, so the two locks are not
    // held together here.
    auto channels = s.audio.channels->lock();
    auto live = [](const audio::ChannelTable& t) {
      return std::any_of(t.entries.begin(), t.entries.end(), [](const auto& e) { return e.has_value(); });
    };
    o.music_prepared = live(channels->music);
    o.sound_prepared = live(channels->sound);
    // Zero is a valid slot value, so a slot counts as playing from 0 up and as free when negative.
    o.one_shot_playing =
        std::any_of(channels->one_shot_slots.begin(), channels->one_shot_slots.end(), [](int32_t v) { return v >= 0; });
  }
  o.movie = s.movie.has_value();
  {
    auto mixer = s.audio.mixer->lock();
    for (int slot = 0; slot < static_cast<int>(audio::Mixer::kStreamSlots); ++slot)
      o.stream_in_use = o.stream_in_use || mixer->stream_in_use(slot);
  }
  o.timer_open = s.timers.get(timer) != nullptr;
  o.keys = s.input.keys;
  o.pad = s.input.pad_buttons;
  return o;
}

TEST(EngineReset, EmptiesTheRunAndKeepsTheHostKeys) {
  ResetRig rig;
  int32_t char_handle = -1;
  int32_t timer = -1;
  // Without ffmpeg the movie part is left out. Its fields then stay false before and after the
  // reset, and the other checks still hold.
  const bool with_movie = movie_test::have_ffmpeg();
  // A failed ASSERT in this lambda leaves only the lambda, not the test. The checks on the state
  // read before the reset stop a test whose setup broke off early.
  rig.with([&](hll::HllState& s) {
    // Sprite 3 gets a scene entry and sprite 9 is only created, which gives the 2 sprites and 1
    // entry expected below.
    gfx::Sprite& sprite = gfx::scene::get_or_create_sprite(s.gfx->sprites, 3);
    sprite.node.shown = true;
    gfx::scene::update_node(s.gfx->scene, sprite.node, gfx::SceneKey::table_sprite(3));
    gfx::scene::get_or_create_sprite(s.gfx->sprites, 9);
    char_handle = s.char_sprites.create_handle();
    ASSERT_TRUE(audio::music_prepare(s.audio, 0, 1));
    ASSERT_TRUE(audio::music_play(s.audio, 0));
    ASSERT_TRUE(audio::sound_prepare(s.audio, 2, 1));
    ASSERT_TRUE(audio::play_sound_once(s.audio, 1));
    if (with_movie) {
      // The clip needs its sine track: the movie's sound is what puts a mixer stream in use.
      const auto path = movie_test::make_stream(
          "reset_av.mpg",
          "-f lavfi -i testsrc2=size=32x32:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.4 -c:v "
          "mpeg1video -c:a mp2 -ac 2 -f mpeg");
      auto player = movie::MoviePlayer::open_file(path.string(), std::make_shared<movie::MixerStreams>(s.audio.mixer));
      ASSERT_TRUE(player) << player.error().message();
      s.movie.emplace(std::move(*player));
      ASSERT_TRUE(s.movie->play());
    }
    timer = *s.timers.alloc({});
    // The keys lie on both sides of the boundary the reset keeps: 0, 65 and 145 must be released,
    // while 146, 200 and 255 stay down.
    for (int k : {0, 65, 145, 146, 200, 255}) s.input.keys[static_cast<std::size_t>(k)] = 1;
    s.input.pad_buttons[4] = 1;
    // Cleared last, so that a dirty scene after the reset can only come from the reset.
    s.gfx->scene.dirty = false;
  });
  const Observed before = rig.with([&](hll::HllState& s) { return observe(s, char_handle, timer); });
  ASSERT_EQ(before.sprites, 2u);
  ASSERT_EQ(before.scene_entries, 1u);
  ASSERT_TRUE(before.char_sprite_live && before.music_prepared && before.sound_prepared && before.one_shot_playing);
  ASSERT_TRUE(before.timer_open);
  if (with_movie) {
    ASSERT_TRUE(before.stream_in_use) << "the movie's sound plays through the mixer";
  }

  rig.pump->reset();
  Observed after = rig.with([&](hll::HllState& s) {
    EXPECT_TRUE(s.gfx->scene.dirty) << "marked for redraw";
    return observe(s, char_handle, timer);
  });
  Observed want;
  // Everything else keeps its default, so pad button 4 must be released too.
  want.keys[146] = want.keys[200] = want.keys[255] = 1;
  EXPECT_EQ(after, want);
  EXPECT_TRUE(rig.pump->force_render());
  // The machine reads the released keys as released before any pump.
  EXPECT_FALSE(rig.pump->key_state(65));
  EXPECT_FALSE(rig.pump->key_state(145));
  EXPECT_TRUE(rig.pump->key_state(146));

  // A second reset right after the first finds nothing more to empty.
  rig.pump->reset();
  // This has to come before the new timer below: that one gets the same number as the old, and
  // timer_open would read true again.
  EXPECT_EQ(rig.with([&](hll::HllState& s) { return observe(s, char_handle, timer); }), after);
  // The handles start again from their bases.
  rig.with([&](hll::HllState& s) { EXPECT_EQ(s.timers.alloc({}), timer); });
}

TEST(EngineReset, ResetInsideALibraryCallUsesTheHeldState) {
  ResetRig rig;
  // A library function that holds the state and reaches the host's reset
  // must not wait for its own lock.
  rig.with([&](hll::HllState& s) {
    s.input.keys[10] = 1;
    rig.pump->reset();
    // Read through the reference already held, so the reset must have worked on this very state
    // before returning, not put it off.
    EXPECT_EQ(s.input.keys[10], 0);
  });
}

std::filesystem::path side_of(const std::filesystem::path& save) { return hll::resume_side_file_path(save.string()); }

TEST(ResumeSideFile, SaveWithoutPartsRemovesAStaleSideFile) {
  ResetRig rig;
  testing_support::TempDir dir;
  const auto save = dir.write("sv01", "saved");
  const auto side = dir.write("sv01.xpe", std::string(8, 'x'));
  const uint64_t changes = rig.runtime->state.save_changes;
  rig.pump->after_resume_save("key", save.string());
  EXPECT_FALSE(std::filesystem::exists(side));
  EXPECT_TRUE(std::filesystem::exists(save)) << "the save itself stays";
  EXPECT_EQ(rig.runtime->state.save_changes, changes + 1);

  // Nothing to remove, a folder of that name, a parent that is a file, and no
  // host path at all: nothing happens and nothing is reported.
  rig.pump->after_resume_save("key", save.string());
  // The folder is empty, and std::filesystem::remove would delete an empty folder, so its survival
  // shows that the call tells files from folders.
  std::filesystem::create_directories(dir.path() / "sv02.xpe");
  rig.pump->after_resume_save("key", (dir.path() / "sv02").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sv02.xpe"));
  // A path below a regular file makes file system calls fail with an error, which must not come
  // out as an exception.
  const auto plain = dir.write("plain", "x");
  rig.pump->after_resume_save("key", (plain / "sv03").string());
  rig.pump->after_resume_save("key", "");
  EXPECT_FALSE(std::filesystem::exists(".xpe"));
}

TEST(ResumeSideFile, LoadIgnoresBadLengthsAndAlwaysRedraws) {
  testing_support::TempDir dir;
  // The save itself is never written. Only its path is passed, from which the side file's name is
  // made.
  const auto save = dir.path() / "sv05";
  for (std::size_t length : {0u, 1u, 2u, 3u, 10u, 8u}) {
    SCOPED_TRACE(length);
    // A fresh rig for each length keeps one load from affecting the next, while the side file is
    // rewritten in the shared folder.
    ResetRig rig;
    dir.write("sv05.xpe", std::string(length, '\x01'));
    rig.with([](hll::HllState& s) { s.gfx->scene.dirty = false; });
    rig.pump->after_resume_load("key", save.string());
    EXPECT_TRUE(rig.with([](hll::HllState& s) { return s.gfx->scene.dirty; }));
    EXPECT_TRUE(rig.pump->force_render());
    // The file was written under a literal name, so this also checks that side_of turns "sv05"
    // into "sv05.xpe".
    EXPECT_TRUE(std::filesystem::exists(side_of(save))) << "a load never removes the side file";
  }
  // No side file at all.
  ResetRig rig;
  rig.with([](hll::HllState& s) { s.gfx->scene.dirty = false; });
  rig.pump->after_resume_load("key", (dir.path() / "none").string());
  EXPECT_TRUE(rig.with([](hll::HllState& s) { return s.gfx->scene.dirty; }));
}

// A script game on the engine thread saves its resume state: the save is
// written and the side file an earlier save left under that name is gone.
TEST(ResumeSideFile, EngineThreadSaveRemovesTheStaleSideFile) {
  testing_support::TempDir dir;
  // The script passes the key, the file name and a reference to local 0 as the result, drops the
  // returned Int and ends with exit code 0.
  const auto game =
      engine_test::write_game(dir, "game",
                              ".local r Int\n"
                              "S_PUSH \"k\"\nS_PUSH \"sv01\"\nPUSHLOCALPAGE\nPUSH 0\nCALLHLL 0 0 -1\nPOP\n"
                              "PUSH 0\nRETURN",
                              ".library system\n.hll ResumeSave Int key:String file:String result:RefInt\n");
  const auto saves = dir.path() / "save-game";
  // Must exist before the game starts, because the script saves as soon as it runs.
  const auto stale = dir.write("save-game/sv01.xpe", std::string(8, 'x'));
  {
    engine_test::RunningGame run(dir, game);
    EXPECT_EQ(run.finish().code, engine::StatusCode::Exited);
  }
  // Shows that the script really saved, so the missing side file is the work of that save.
  EXPECT_TRUE(std::filesystem::exists(saves / "sv01"));
  EXPECT_FALSE(std::filesystem::exists(stale));
}

}  // namespace

}  // namespace reset_test
