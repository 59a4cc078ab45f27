// YeltMisc's channel functions over the real mixer: each forwards to one
// channel operation and answers its result.
#include "media_fixture.h"

namespace media_lib_test {
namespace {

constexpr const char* kLib = "YeltMisc";

HllValue i(int32_t v) { return cell::Int{v}; }

TEST(YeltMisc, ChannelFunctionsInSequence) {
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    const char* result;
    const char* log;
  };
  const Step steps[] = {
      {"IsPlay", {i(2)}, "Int(0)", ""},
      {"Stop", {i(2)}, "Int(0)", ""},  // an empty channel: the stop's own false
      {"FadePlay", {i(2), i(1), i(2000), i(0), i(0)}, "Int(1)", ""},
      {"IsPlay", {i(2)}, "Int(1)", ""},
      {"Fade", {i(2), i(500), i(30), i(0)}, "Int(1)", ""},
      {"Stop", {i(2)}, "Int(1)", ""},
      {"IsPlay", {i(2)}, "Int(0)", ""},
      {"SoundLoad", {i(4), i(1)}, "Int(1)", ""},
      {"SoundLoad", {i(5), i(99)}, "Int(0)", ""},
      {"SoundPlay", {i(4), i(0)}, "Int(1)", "[HLL:YeltMisc] WARNING: sound loop is not supported"},
      {"SoundIsPlay", {i(4)}, "Int(1)", ""},
      {"SoundReverseLR", {i(4)}, "Int(1)", ""},
      {"SoundFade", {i(4), i(100), i(0), i(1)}, "Int(1)", ""},
      {"SoundStop", {i(4)}, "Int(1)", ""},
      {"SoundPlay", {i(4), i(1)}, "Int(1)", ""},
      {"SoundRelease", {i(4)}, "Int(1)", ""},
      {"SoundRelease", {i(4)}, "Int(0)", ""},
      {"SoundLoad", {i(4)}, "expected at least 2 HLL arguments", ""},
      {"Fade", {i(2), i(500), i(30)}, "expected at least 4 HLL arguments", ""},
      {"SoundStop", {}, "missing HLL argument 0", ""},
      {"FadePlay", {i(2), i(1), i(0)}, "missing HLL argument 3", ""},
      {"Init", {}, "Void", "WARNING: Unimplemented HLL function: YeltMisc.Init"},
  };
  MediaFixture f;
  for (const Step& st : steps) {
    LogCapture log;
    EXPECT_EQ(show(f.call(kLib, st.fn, st.args)), st.result) << st.fn;
    const std::vector<std::string> want = *st.log ? std::vector<std::string>{st.log} : std::vector<std::string>{};
    EXPECT_EQ(log.lines(), want) << st.fn;
  }
  // FadePlay starts at full volume at once, whatever its fade arguments say.
  MediaFixture g;
  g.call(kLib, "FadePlay", {i(0), i(1), i(2000), i(0), i(0)});
  auto channels = g.audio().channels->lock();
  auto mixer = g.audio().mixer->lock();
  const audio::MixerVoice* v = mixer->voice(**channels->music.entry(0));
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->playing);
  EXPECT_FALSE(v->fading);
}

}  // namespace
}  // namespace media_lib_test
