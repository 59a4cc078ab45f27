// The bundled 3-D sample played by the stand-in host program and by the
// desktop runner, as the demo plays it: the parts engine's 3-D layer shows the
// skinned figure on its stage, the walk plays and stops, and the last frame
// (the figure standing where its walk left it) matches the committed picture.

#include <set>

#include "../render/frame_golden.h"
#include "plugin_fixture.h"
#include "testing/scene3d_samples.h"

namespace plugin_test {
namespace scene3d_sample_test {

constexpr int32_t kWidth = 200, kHeight = 150;

// The sample's folder, built the way make_sample builds it.
std::filesystem::path write_scene3d_sample(const testing_support::TempDir& dir) {
  dir.write("scene3d/Data/3DData.red", testing_support::write_sample_3d_data());
  return write_sample(dir, "scene3d");
}

// The colours of a frame, counted.
std::size_t colour_count(const gfx::Texture& t) {
  std::set<uint32_t> seen;
  for (std::size_t i = 0; i + 3 < t.pixels.size(); i += 4)
    seen.insert(static_cast<uint32_t>(t.pixels[i]) | t.pixels[i + 1] << 8 | t.pixels[i + 2] << 16);
  return seen.size();
}

// The walk's pose depends on how many 16 ms steps the game made, never on
// the host's pace, and the last frame comes after the figure has stopped: it
// is the same however the game thread and the pumps interleave.
TEST(PluginScene3dSampleThread, TheFigureWalksStopsAndTheLastFrameMatches) {
  testing_support::TempDir dir;
  const std::string game = write_scene3d_sample(dir).string();
  const auto out = dir.path() / "out";
  testing_support::GothicFonts gothic;
  VEXLON_SKIP_WITHOUT_GOTHIC(gothic);
  const HostRun r = run_host(std::string(VEXLON_HOST_EXE) + " --fonts " + gothic.folder().string() + " --out " +
                             out.string() + " --max-pumps 1800 " + VEXLON_PLUGIN_SO + " " + game + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* line : {"The figure walks on the stage.", "The figure stands still.",
                           "The sample has shown its frames."})
    EXPECT_NE(r.output.find(std::string("log info[vexlon] ") + line), std::string::npos) << line << "\n" << r.output;
  EXPECT_EQ(r.output.find("A 3-D call failed"), std::string::npos) << r.output;

  const auto frame = saved_frame(out / "frame-last.png");
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->width, kWidth);
  ASSERT_EQ(frame->height, kHeight);
  // The stage, the figure and the back are there, not one flat colour.
  EXPECT_GT(colour_count(*frame), 3u);
  render_test::expect_matches_picture(*frame, "scene3d_sample_end.png");
}

// The runner plays the sample on its own engine thread; the game keeps frames
// 30, 90 and 150 in its save folder with the parts engine's screenshot. They
// are opaque pictures of the whole screen, the walk moves the figure between
// them, and the last one is the host's last frame.
TEST(RunnerScene3dSample, TheKeptFramesShowTheWalkAndTheLastMatches) {
  testing_support::TempDir dir;
  const std::string game = write_scene3d_sample(dir).string();
  const auto save = dir.path() / "save";
  const HostRun r = run_host(std::string(VEXLON_CLI_EXE) + " --headless --save-folder " + save.string() + " " +
                             game + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("The sample has shown its frames."), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("A 3-D call failed"), std::string::npos) << r.output;

  std::vector<gfx::Texture> kept;
  for (const char* name : {"frame-030.qnt", "frame-090.qnt", "frame-150.qnt"}) {
    auto frame = saved_frame(save / name);
    ASSERT_TRUE(frame) << name;
    ASSERT_EQ(frame->width, kWidth) << name;
    ASSERT_EQ(frame->height, kHeight) << name;
    EXPECT_GT(colour_count(*frame), 3u) << name;
    for (std::size_t i = 3; i < frame->pixels.size(); i += 4) ASSERT_EQ(frame->pixels[i], 255) << name;
    kept.push_back(std::move(*frame));
  }
  EXPECT_NE(kept[0].pixels, kept[1].pixels);
  render_test::expect_matches_picture(kept[2], "scene3d_sample_end.png");
}

}  // namespace scene3d_sample_test
}  // namespace plugin_test
