// The bundled parts sample played by the stand-in host program with the
// sample's own scripted input, as the demo plays it: the host's mouse button
// reaches the button part, its click opens the message-window page before the
// game ends, and the frames of the settled scenes (the title, the button under
// the pointer, the button held down, the message window with its line) match
// the committed pictures.

#include "../render/frame_golden.h"
#include "plugin_fixture.h"
#include "testing/sample_parts.h"

namespace plugin_test {
namespace parts_sample_test {

// The sample's folder, built the way make_sample builds it.
std::filesystem::path write_parts_sample(const testing_support::TempDir& dir) {
  dir.write(std::string("parts/") + testing_support::kPartsSampleArchive, testing_support::parts_sample_archive());
  return write_sample(dir, "parts");
}

// The scripted input moves the pointer over the button at pump 240, presses
// the left button at 300 and lets go at 330. The title has settled long
// before pump 200 and each chosen frame lies well after the input it shows,
// so none of them depends on how the game thread and the pumps interleave;
// the message-window page lasts 150 frames, well past pump 400.
TEST(PluginPartsSampleThread, TheScriptedClickReachesTheButtonOpensTheMessageWindowAndTheSettledFramesMatch) {
  testing_support::TempDir dir;
  const std::string game = write_parts_sample(dir).string();
  const auto out = dir.path() / "out";
  // The host hands over its fonts folder, where the title's text finds its
  // Gothic face.
  const HostRun r = run_host(std::string(VEXLON_HOST_EXE) + " --out " + out.string() +
                             " --frames 200,290,320,400 --max-pumps 900 --fonts /usr/share/fonts/truetype/vlgothic"
                             " --input " VEXLON_SOURCE_DIR "/samples/parts/input.txt " +
                             VEXLON_PLUGIN_SO + " " + game + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("log info[vexlon] The pointer is over the button."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("log info[vexlon] The button was clicked."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("log info[vexlon] The message window shows its line."), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("No click came"), std::string::npos) << r.output;

  const std::pair<const char*, const char*> frames[] = {{"frame-00200.png", "parts_sample_title.png"},
                                                        {"frame-00290.png", "parts_sample_button_on.png"},
                                                        {"frame-00320.png", "parts_sample_button_down.png"},
                                                        {"frame-00400.png", "parts_sample_message_window.png"}};
  for (const auto& [file, picture] : frames) {
    SCOPED_TRACE(file);
    const auto frame = saved_frame(out / file);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, testing_support::kPartsSampleWidth);
    ASSERT_EQ(frame->height, testing_support::kPartsSampleHeight);
    render_test::expect_matches_picture(*frame, picture);
  }
}

}  // namespace parts_sample_test
}  // namespace plugin_test
