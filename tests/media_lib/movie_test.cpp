// The movie libraries over ffmpeg-made MPEG-1 movies and the real mixer: the
// shared slot, skipped files of other kinds, the playback clock and volume.
#include <cmath>
#include <cstdlib>

#include "gfx/context.h"
#include "gfx/sprite.h"
#include "testing/temp_dir.h"

#include "media_fixture.h"
#include "testing/temp_dir.h"

namespace media_lib_test {
namespace movie_test {

HllValue s(const char* v) { return cell::String{-1, str(v)}; }
HllValue i(int32_t v) { return cell::Int{v}; }

class MovieLibraries : public ToolFolderTest {
 protected:
  static void SetUpTestSuite() {
    run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 1 -c:v mpeg1video -c:a mp2 "
        "-f mpeg movie.mpg");
    run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mpeg4 other.mp4");
    dir->write("empty.mpg", std::string_view(""));
    dir->write("text.mpg", std::string_view("not a movie at all"));
    run("mkdir -p folder.mpg");
    run("ffmpeg -v error -y -i movie.mpg -frames:v 1 -f rawvideo -pix_fmt rgba first.rgba");
    run("ffmpeg -v error -y -i movie.mpg -frames:v 1 -vf scale=128:96:flags=bilinear -f rawvideo -pix_fmt rgba "
        "first_x2.rgba");
  }
};

// Peak signal to noise ratio of two byte runs of one length, in dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (std::size_t k = 0; k < a.size(); ++k) sum += (double(a[k]) - b[k]) * (double(a[k]) - b[k]);
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

TEST_F(MovieLibraries, LoadAnswersByKindOfFile) {
  struct Case {
    const char* lib;
    const char* file;
    const char* loaded;
    const char* is_end;
    bool warned;
  };
  const Case cases[] = {
      {"DrawMovie", "movie.mpg", "Bool(true)", "Bool(false)", false},
      {"PlayMovie", "movie.mpg", "Int(1)", "Bool(false)", false},
      {"DrawMovie2", "MOVIE.MPG", "Bool(true)", "Bool(false)", false},
      {"DrawMovie3", "other.mp4", "Bool(true)", "Bool(true)", true},
      {"PlayMovie", "other.mp4", "Int(1)", "Bool(true)", true},
      {"DrawMovie", "missing.mpg", "Bool(false)", "Bool(true)", false},
      {"DrawMovie", "empty.mpg", "Bool(false)", "Bool(true)", false},
      {"PlayMovie", "../movie.mpg", "Int(0)", "Bool(true)", false},
  };
  for (const Case& c : cases) {
    MediaFixture f(dir->path().string());
    LogCapture log;
    EXPECT_EQ(show(f.call(c.lib, "Load", {s(c.file)})), c.loaded) << c.lib << " " << c.file;
    EXPECT_EQ(show(f.call("DrawMovie", "IsEnd", {})), c.is_end) << c.file;
    ASSERT_EQ(log.lines().size(), c.warned ? 1u : 0u) << c.file;
    if (c.warned) {
      EXPECT_EQ(log.lines().front().rfind("Skipped movie ", 0), 0u) << log.lines().front();
    }
    EXPECT_EQ(show(f.call("DrawMovie", "GetCount", {})), "Int(0)") << c.file;
  }
}

TEST_F(MovieLibraries, OneSlotForAllFour) {
  MediaFixture f(dir->path().string());
  // Empty slot answers.
  EXPECT_EQ(show(f.call("PlayMovie", "Play", {})), "Int(0)");
  EXPECT_EQ(show(f.call("PlayMovie", "IsPlay", {})), "Int(0)");
  EXPECT_EQ(show(f.call("DrawMovie", "Run", {})), "Bool(false)");
  EXPECT_EQ(show(f.call("DrawMovie", "SetVolume", {i(50)})), "Bool(false)");
  EXPECT_EQ(show(f.call("DrawMovie", "Load", {})), "missing HLL argument 0");

  ASSERT_EQ(show(f.call("PlayMovie", "Load", {s("movie.mpg")})), "Int(1)");
  EXPECT_EQ(show(f.call("PlayMovie", "SetVolume", {i(150)})), "Bool(true)");
  EXPECT_EQ(f.state->unlocked().movie->volume(), 100);  // clamped
  EXPECT_EQ(show(f.call("DrawMovie3", "SetInnerVolume", {i(40)})), "Void");
  EXPECT_EQ(f.state->unlocked().movie->volume(), 40);
  // IsPlay answers 1: the first picture came in and the movie has not ended.
  EXPECT_EQ(show(f.call("PlayMovie", "IsPlay", {})), "Int(1)");
  // Loading through DrawMovie2 replaces PlayMovie's movie.
  ASSERT_EQ(show(f.call("DrawMovie2", "Load", {s("other.mp4")})), "Bool(true)");
  EXPECT_TRUE(f.state->unlocked().movie->placeholder());
  EXPECT_EQ(show(f.call("PlayMovie", "IsPlay", {})), "Int(0)");
  EXPECT_EQ(show(f.call("PlayMovie", "Stop", {})), "Void");
  EXPECT_FALSE(f.state->unlocked().movie.has_value());
  EXPECT_EQ(show(f.call("DrawMovie2", "UpdateVolume", {})), "Void");
}

TEST_F(MovieLibraries, CountFollowsThePlaybackClock) {
  MediaFixture f(dir->path().string());
  ASSERT_EQ(show(f.call("DrawMovie", "Load", {s("movie.mpg")})), "Bool(true)");
  EXPECT_EQ(show(f.call("DrawMovie", "Run", {})), "Bool(true)");
  // The headless state's movie clock advances only with the movie's sound.
  std::vector<float> out(2 * 4410);
  audio::pull_stereo(*f.audio().mixer, out);
  const std::string count = show(f.call("DrawMovie", "GetCount", {}));
  EXPECT_NE(count, "Int(0)");
  EXPECT_EQ(show(f.call("DrawMovie", "IsEnd", {})), "Bool(false)");
  EXPECT_EQ(show(f.call("DrawMovie", "Release", {})), "Void");
  EXPECT_EQ(show(f.call("DrawMovie", "IsEnd", {})), "Bool(true)");
}

// Pictures reach the screen (Draw -1, IsPlay) and table sprites (Draw n) as
// ffmpeg decodes them; the clock of the headless state stands still until the
// sound moves it, so only the first picture is due.
TEST_F(MovieLibraries, DrawAndIsPlayBringPicturesToScreenAndSprites) {
  MediaFixture f(dir->path().string());
  gfx::WorkerPool pool(1);
  f.state->unlocked().gfx = *gfx::new_context(64, 48, pool);
  const auto reference = testing_support::read_file(dir->path() / "first.rgba");
  ASSERT_EQ(reference.size(), 64u * 48 * 4);

  EXPECT_EQ(show(f.call("DrawMovie", "Draw", {i(-1)})), "Bool(false)") << "no movie loaded";
  ASSERT_EQ(show(f.call("DrawMovie", "Load", {s("movie.mpg")})), "Bool(true)");
  ASSERT_EQ(show(f.call("DrawMovie", "Run", {})), "Bool(true)");
  EXPECT_EQ(show(f.call("DrawMovie", "Draw", {i(-2)})), "Bool(false)");
  EXPECT_EQ(show(f.call("DrawMovie", "Draw", {i(5)})), "Bool(false)") << "no sprite 5";
  EXPECT_EQ(show(f.call("DrawMovie", "Draw", {})), "missing HLL argument 0");
  EXPECT_EQ(show(f.call("DrawMovie", "Draw", {s("x")})).rfind("expected int HLL arg, got ", 0), 0u);

  hll::HllState& st = f.state->unlocked();
  EXPECT_EQ(show(f.call("DrawMovie", "Draw", {i(-1)})), "Bool(true)");
  const double screen_db = psnr(st.gfx->screen.pixels, reference);
  std::printf("[ movie ] screen %.2f dB against ffmpeg's first picture\n", screen_db);
  EXPECT_GE(screen_db, 35.0);
  EXPECT_EQ(st.gfx->frame_count, 0u) << "Draw does not end the frame";

  // A sprite twice the movie's size gets the picture scaled up; its scene
  // entry is listed so the next frame composes it.
  gfx::Sprite& sprite = gfx::scene::get_or_create_sprite(st.gfx->sprites, 3);
  sprite.number = 3;
  sprite.width = 128;
  sprite.height = 96;
  sprite.node.shown = true;
  st.movie->stop();
  st.movie->play();
  EXPECT_EQ(show(f.call("DrawMovie3", "Draw", {i(3)})), "Bool(true)");
  ASSERT_TRUE(sprite.texture.has_value());
  const auto scaled = testing_support::read_file(dir->path() / "first_x2.rgba");
  ASSERT_EQ(scaled.size(), sprite.texture->pixels.size());
  const double sprite_db = psnr(sprite.texture->pixels, scaled);
  std::printf("[ movie ] sprite %.2f dB against ffmpeg's bilinear scaling\n", sprite_db);
  EXPECT_GE(sprite_db, 25.0);
  ASSERT_EQ(st.gfx->scene.entries.size(), 1u);
  EXPECT_EQ(st.gfx->scene.entries[0].key, gfx::SceneKey::table_sprite(3));

  // The next picture is not due: the sprite keeps its picture, the call
  // still answers true.
  const auto shown = sprite.texture->pixels;
  EXPECT_EQ(show(f.call("DrawMovie3", "Draw", {i(3)})), "Bool(true)");
  EXPECT_EQ(sprite.texture->pixels, shown);

  // IsPlay ends a frame for each call that brought the movie on.
  EXPECT_EQ(show(f.call("PlayMovie", "IsPlay", {})), "Int(1)");
  EXPECT_EQ(st.gfx->frame_count, 1u);
}

// Without a screen the movie still moves on, so a script looping on IsPlay
// while the sound plays reaches the end of the movie.
TEST_F(MovieLibraries, IsPlayLoopEndsWithoutAScreen) {
  MediaFixture f(dir->path().string());
  ASSERT_EQ(show(f.call("PlayMovie", "Load", {s("movie.mpg")})), "Int(1)");
  ASSERT_EQ(show(f.call("PlayMovie", "Play", {})), "Int(1)");
  std::vector<float> out(2 * 1024);
  int calls = 0;
  while (show(f.call("PlayMovie", "IsPlay", {})) == "Int(1)" && calls < 2000) {
    audio::pull_stereo(*f.audio().mixer, out);
    ++calls;
  }
  EXPECT_LT(calls, 2000);
  EXPECT_GT(calls, 25) << "one second of movie takes more than 25 pictures' calls";
  EXPECT_EQ(show(f.call("DrawMovie", "IsEnd", {})), "Bool(true)");
}

// A call that brings no picture in answers "not playing" although the movie
// has not ended: here the screen has no pixels, so no picture can come.
TEST_F(MovieLibraries, IsPlayAnswersZeroWhenNoPictureCameIn) {
  MediaFixture f(dir->path().string());
  gfx::WorkerPool pool(1);
  f.state->unlocked().gfx = *gfx::new_context(64, 48, pool);
  f.state->unlocked().gfx->screen = gfx::Texture{};
  ASSERT_EQ(show(f.call("PlayMovie", "Load", {s("movie.mpg")})), "Int(1)");
  ASSERT_EQ(show(f.call("PlayMovie", "Play", {})), "Int(1)");
  EXPECT_EQ(show(f.call("DrawMovie", "Draw", {i(-1)})), "Bool(false)");
  EXPECT_EQ(show(f.call("PlayMovie", "IsPlay", {})), "Int(0)");
  EXPECT_EQ(show(f.call("DrawMovie", "IsEnd", {})), "Bool(false)");
  EXPECT_EQ(f.state->unlocked().gfx->frame_count, 0u) << "no frame ends without a picture";
}

// A skipped file's placeholder has ended at once and draws nothing; a
// folder counts as no file; a failed load empties the slot.
TEST_F(MovieLibraries, PlaceholderFoldersAndFailedLoads) {
  MediaFixture f(dir->path().string());
  {
    LogCapture log;
    EXPECT_EQ(show(f.call("PlayMovie", "Load", {s("text.mpg")})), "Int(1)");
    EXPECT_EQ(
        log.leveled_lines(),
        std::vector<std::string>{"1 Skipped movie " + (dir->path() / "text.mpg").string() +
                                 ": the port plays MPEG-1 movies only (Invalid movie stream: not an MPEG-PS file)"});
  }
  const std::tuple<const char*, const char*, std::vector<HllValue>, const char*> placeholder[] = {
      {"PlayMovie", "Play", {}, "Int(1)"},           {"DrawMovie", "Run", {}, "Bool(true)"},
      {"DrawMovie", "Draw", {i(-1)}, "Bool(true)"},  {"DrawMovie", "GetCount", {}, "Int(0)"},
      {"PlayMovie", "IsPlay", {}, "Int(0)"},         {"DrawMovie", "IsEnd", {}, "Bool(true)"},
      {"DrawMovie", "Draw", {i(-2)}, "Bool(false)"}, {"DrawMovie2", "SetVolume", {i(-5)}, "Bool(true)"},
  };
  for (const auto& [lib, fn, args, result] : placeholder) EXPECT_EQ(show(f.call(lib, fn, args)), result) << fn;
  EXPECT_EQ(f.state->unlocked().movie->volume(), 0);
  {
    LogCapture log;
    EXPECT_EQ(show(f.call("DrawMovie", "Load", {s("folder.mpg")})), "Bool(false)");
    EXPECT_TRUE(log.lines().empty());
  }
  EXPECT_FALSE(f.state->unlocked().movie.has_value());
  const std::tuple<const char*, const char*, std::vector<HllValue>, const char*> empty[] = {
      {"DrawMovie", "Draw", {i(-1)}, "Bool(false)"},
      {"DrawMovie", "Draw", {i(0)}, "Bool(false)"},
      {"DrawMovie3", "SetInnerVolume", {i(5)}, "Void"},
      {"DrawMovie3", "SetInnerVolume", {}, "missing HLL argument 0"},
      {"PlayMovie", "SetVolume", {}, "missing HLL argument 0"},
      {"PlayMovie", "Stop", {}, "Void"},
      {"PlayMovie", "Release", {}, "Void"},
      {"DrawMovie", "GetCount", {}, "Int(0)"},
  };
  for (const auto& [lib, fn, args, result] : empty) EXPECT_EQ(show(f.call(lib, fn, args)), result) << fn;
  EXPECT_TRUE(show(f.call("PlayMovie", "Load", {i(3)})).starts_with("expected string HLL arg, got "));
  ASSERT_EQ(show(f.call("DrawMovie", "Load", {s("movie.mpg")})), "Bool(true)");
  EXPECT_EQ(show(f.call("DrawMovie", "IsEnd", {})), "Bool(false)");
  EXPECT_EQ(show(f.call("DrawMovie", "Load", {s("none.mpg")})), "Bool(false)");
  EXPECT_EQ(show(f.call("DrawMovie", "IsEnd", {})), "Bool(true)");
  // A volume set before the movie runs is the one it starts with.
  ASSERT_EQ(show(f.call("DrawMovie", "Load", {s("movie.mpg")})), "Bool(true)");
  EXPECT_EQ(show(f.call("DrawMovie", "SetVolume", {i(30)})), "Bool(true)");
  EXPECT_EQ(show(f.call("DrawMovie", "Run", {})), "Bool(true)");
  EXPECT_EQ(f.state->unlocked().movie->volume(), 30);
}

}  // namespace movie_test
}  // namespace media_lib_test
