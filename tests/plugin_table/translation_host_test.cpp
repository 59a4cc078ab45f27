// Translation end to end through the stand-in host: the sprite sample runs
// with translation on, the host answers the request for the title after
// "translation_request_ready", the frames show the translation over the
// title's characters, and the text layout comes out through the export.

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "formats/cg/cg.h"
#include "plugin_fixture.h"

namespace plugin_test {
namespace translation_host_test {

std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

TEST(TranslationHostThread, TheTitleIsTranslatedAfterTheHostAnswers) {
  testing_support::TempDir dir;
  const auto game = write_sprite_sample(dir);
  const auto out = dir.path() / "out";
  // The host's fonts folder: DejaVu beside the default Gothic face.
  testing_support::GothicFonts gothic;
  VEXLON_SKIP_WITHOUT_GOTHIC(gothic);
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/fonts/truetype/dejavu"))
    std::filesystem::create_symlink(e.path(), gothic.folder() / e.path().filename());
  const HostRun r =
      run_host(std::string(VEXLON_HOST_EXE) + " --max-pumps 900 --out " + out.string() + " --fonts " +
               gothic.folder().string() + " --translate VOx=Hello " + VEXLON_PLUGIN_SO + " " + game.string() + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(lines_with(r.output, "event translation_request_ready").empty()) << r.output;
  // The title is wide for this small screen: it is asked for as a line.
  const auto answers = lines_with(r.output, "answer ");
  ASSERT_FALSE(answers.empty()) << r.output;
  EXPECT_EQ(answers.back().substr(answers.back().find(",\"text\"")), R"(,"text":"Hello"} 0)") << r.output;
  // The layout the host reads: the title's characters as one block.
  const auto layout = lines_with(r.output, "layout ");
  ASSERT_EQ(layout.size(), 1u) << r.output;
  const auto doc = nlohmann::json::parse(layout[0].substr(7));
  ASSERT_EQ(doc["blocks"].size(), 1u) << layout[0];
  EXPECT_EQ(doc["blocks"][0]["block_id"], "chars-0");
  EXPECT_EQ(doc["blocks"][0]["utf8_text"], "VOx");
  EXPECT_EQ(doc["blocks"][0]["role"], "speaker") << "a short line in a small box";
  EXPECT_EQ(doc["blocks"][0]["clusters"].size(), 3u);
  // The last frame shows the translation in place of the title. A frame that
  // differs is kept beside the temporary files for a look.
  const auto frame_bytes = testing_support::read_file(out / "frame-last.png");
  const auto frame = cg::decode(frame_bytes);
  const auto golden =
      cg::decode(testing_support::read_file(VEXLON_SOURCE_DIR "/tests/plugin_table/golden/translated_title.png"));
  ASSERT_TRUE(frame && frame->pixels);
  const bool same = golden && golden->pixels && frame->width == golden->width && frame->height == golden->height &&
                    *frame->pixels == *golden->pixels;
  if (!same) {
    const auto kept = std::filesystem::temp_directory_path() / "translated_title.actual.png";
    std::ofstream(kept, std::ios::binary)
        .write(reinterpret_cast<const char*>(frame_bytes.data()), static_cast<std::streamsize>(frame_bytes.size()));
    ADD_FAILURE() << "the frame differs from the expected picture; it is kept as " << kept.string();
  }
}

}  // namespace translation_host_test
}  // namespace plugin_test
