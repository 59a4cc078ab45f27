// The movie libraries over ffmpeg-made MPEG-1 movies and the real mixer: the
// shared slot, skipped files of other kinds, the playback clock and volume.
#include <cstdlib>

#include "media_fixture.h"
#include "testing/temp_dir.h"

namespace media_lib_test {
namespace {

HllValue s(const char* v) { return cell::String{-1, str(v)}; }
HllValue i(int32_t v) { return cell::Int{v}; }

class MovieLibraries : public ToolFolderTest {
 protected:
  static void SetUpTestSuite() {
    run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 1 -c:v mpeg1video -c:a mp2 "
        "-f mpeg movie.mpg");
    run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mpeg4 other.mp4");
    dir->write("empty.mpg", std::string_view(""));
  }
};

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
    ASSERT_EQ(log.lines->size(), c.warned ? 1u : 0u) << c.file;
    if (c.warned) EXPECT_EQ(log.lines->front().rfind("Skipped movie ", 0), 0u) << log.lines->front();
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
  // IsPlay answers 1 before any picture is ready: the movie has not ended.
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

}  // namespace
}  // namespace media_lib_test
