// The stand-in host program run as a host runs: it loads the library, plays a
// game that sounds a tone to its end while its own audio thread pulls, replays
// scripted input and leaves frames as PNG and the sound as WAV.

#include <cstdio>
#include <sstream>

#include "formats/cg/cg.h"
#include "plugin_fixture.h"

namespace plugin_test {
namespace host_test {

std::size_t count_lines(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

// The game plays the tone for half a second, then ends.
constexpr const char* kToneThenExit = "PUSH 500\nCALLSYS 21\nPUSH 0\nRETURN";

TEST(PluginHostThread, RunsTheGameToItsEndAndKeepsFramesAndSound) {
  testing_support::TempDir dir;
  const auto game = write_game(dir, "game", std::string(kToneStart) + kToneThenExit, kToneHeader);
  dir.write("game/tone.wav", tone_wav());
  dir.write("input.txt", std::string_view("# pump kind args\n0 move 10.5 -3\n1 key 4 1\n2 key 4 0\n"
                                          "2 pad 96 1\n3 setting master_volume 1\n3 lifecycle 5\n"));
  const auto out = dir.path() / "out";
  testing_support::GothicFonts gothic;
  VEXLON_SKIP_WITHOUT_GOTHIC(gothic);
  const HostRun r = run_host(std::string(VEXLON_HOST_EXE) + " --fonts " + gothic.folder().string() + " --out " +
                             out.string() + " --frames 1,3 --input " + (dir.path() / "input.txt").string() +
                             " --rate 44100 " + VEXLON_PLUGIN_SO + " " + game.string() + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count_lines(r.output, "table vexlon 0.1.0"), 1u) << r.output;
  EXPECT_EQ(count_lines(r.output, "event request_exit {\"reason\":\"clean_exit\"}"), 1u) << r.output;
  EXPECT_EQ(count_lines(r.output, "event cursor_visible"), 1u) << r.output;
  EXPECT_EQ(count_lines(r.output, "input "), 6u) << r.output;
  EXPECT_EQ(count_lines(r.output, "setting master_volume 0"), 1u) << r.output;
  EXPECT_GE(count_lines(r.output, "log info[vexlon] Vexlon game \"game\" started"), 1u) << r.output;

  for (const char* name : {"frame-00001.png", "frame-00003.png", "frame-last.png"}) {
    const auto bytes = testing_support::read_file(out / name);
    auto image = cg::decode(bytes);
    ASSERT_TRUE(image.has_value()) << name;
    EXPECT_EQ(image->width, 64) << name;
    EXPECT_EQ(image->height, 48) << name;
  }

  // The sound: a 16-bit stereo WAV at the host's rate holding the tone.
  const auto wav = testing_support::read_file(out / "sound.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  const auto* samples = reinterpret_cast<const int16_t*>(wav.data() + 44);
  const std::size_t count = (wav.size() - 44) / 2;
  int peak = 0;
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  EXPECT_NEAR(peak, 16384, 1700);

  // sox reads the file as a WAV of the host's rate with the tone's level.
  const HostRun sox = run_host("sox " + (out / "sound.wav").string() + " -n stat 2>&1");
  ASSERT_EQ(sox.status, 0) << sox.output;
  const auto at = sox.output.find("Maximum amplitude:");
  ASSERT_NE(at, std::string::npos) << sox.output;
  EXPECT_NEAR(std::stod(sox.output.substr(at + 18)), 0.5, 0.05) << sox.output;
  const HostRun rate = run_host("soxi -r " + (out / "sound.wav").string());
  EXPECT_EQ(rate.output, "44100\n");
}

TEST(PluginHostThread, RefusesAGameThatCannotStart) {
  testing_support::TempDir dir;
  dir.write("plain/readme.txt", std::string_view("not a game"));
  const HostRun r = run_host(std::string(VEXLON_HOST_EXE) + " --fast --out " + (dir.path() / "out").string() + " " +
                             VEXLON_PLUGIN_SO + " " + (dir.path() / "plain").string() + " 2>&1");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(count_lines(r.output, "start failed: The folder is not a Vexlon game"), 1u) << r.output;
  EXPECT_EQ(count_lines(r.output, "event request_exit"), 1u) << r.output;
}

}  // namespace host_test
}  // namespace plugin_test
