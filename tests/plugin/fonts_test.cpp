// Fonts and the custom-font policy set before start, the text scale, and the
// bitmap fonts of a game that ships its own font library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hll/state.h"
#include "testing/data_writers.h"
#include "testing/font_writers.h"
#include "testing/gothic_fonts.h"
#include "tests/engine/bitmap_letter.h"
#include "tests/plugin/plugin_fixture.h"

namespace fonts_test {

namespace {

using plugin_test::Folders;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(Fonts, TypesChecksAndStoredTexts) {
  Folders f;
  auto h = f.create();
  const std::string not_a_font = f.dir.write("notes.txt", "plain words").string();
  struct Case {
    const char* name;
    int32_t type;
    std::string path;
    int32_t face;
    int32_t result;
    std::string error;
  };
  const Case cases[] = {
      {"gothic", 0, kDejaVu, 0, 0, ""},
      {"mincho with a negative face index: the bare path", 1, kDejaVu, -3, 0, ""},
      {"a face the file does not have", 1, kDejaVu, 2, -1, std::string("Font file is not readable: ") + kDejaVu},
      {"fallback needs only a regular file", 2, not_a_font, 0, 0, ""},
      {"gothic must parse", 0, not_a_font, 0, -1, "Font file is not readable: " + not_a_font},
      {"type 5 with a real font", 5, kDejaVu, 0, -1, "Unknown font type."},
      {"fallback that is a folder", 2, f.dir.path().string(), 0, -1,
       "Font file is not readable: " + f.dir.path().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pdvexlon_set_font(h.get(), c.type, c.path.c_str(), c.face), c.result);
    if (c.result != 0) {
      EXPECT_EQ(std::string(pdvexlon_last_error(h.get())), c.error);
    }
  }
  EXPECT_EQ(h->gothic_font, std::string(kDejaVu));
  EXPECT_EQ(h->mincho_font, std::string(kDejaVu)) << "the failed call left it alone";
  EXPECT_EQ(h->fallback_font, not_a_font);
  EXPECT_EQ(pdvexlon_set_font(h.get(), 2, not_a_font.c_str(), 4), 0);
  EXPECT_EQ(h->fallback_font, not_a_font + ":4");
  EXPECT_EQ(pdvexlon_set_font(h.get(), 1, nullptr, 0), 0);
  EXPECT_EQ(h->mincho_font, std::nullopt) << "no path clears";
}

TEST(Fonts, CustomFontAndPolicy) {
  Folders f;
  auto h = f.create();
  EXPECT_EQ(pdvexlon_set_custom_font(h.get(), kDejaVu, 0), 0);
  EXPECT_EQ(h->custom_font, std::string(kDejaVu));
  EXPECT_EQ(pdvexlon_set_custom_font(h.get(), "   ", 0), 0);
  EXPECT_EQ(h->custom_font, std::nullopt) << "white space clears";

  struct Case {
    const char* policy;
    int32_t result;
    bool forced;
  };
  const Case cases[] = {
      {"  Force_All ", 0, true},          {"preserve", 0, false}, {"FORCE", 0, true},  {"bogus", -1, true},
      {"PreserveSpecialFonts", 0, false}, {"forceall", 0, true},  {nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy ? c.policy : "(null)");
    EXPECT_EQ(pdvexlon_set_custom_font_policy(h.get(), c.policy), c.result);
    EXPECT_EQ(h->force_custom_font, c.forced);
  }
  EXPECT_STREQ(pdvexlon_last_error(h.get()), "Unsupported custom font policy: bogus");
}

// A custom font in a collection larger than any system ships (a sans and
// serif collection of 280 MB) is mapped, not read whole: its faces are
// accepted, the one past 256 MiB too, while a file as large that is no font
// still is not readable.
TEST(Fonts, AHugeCollectionIsAcceptedAndAHugeFileThatIsNoFontIsNot) {
  Folders f;
  auto h = f.create();
  const std::vector<uint8_t> ttf = testing_support::read_file(testing_support::kVlGothicFile);
  ASSERT_FALSE(ttf.empty());
  constexpr uint64_t kFileBytes = 280'000'000;
  const std::string collection = (f.dir.path() / "huge.ttc").string();
  ASSERT_TRUE(testing_support::write_spread_collection(collection, ttf, {64, 270'000'000}, kFileBytes));
  const std::string blank = (f.dir.path() / "blank.ttc").string();
  { std::ofstream(blank, std::ios::binary).put('\0'); }
  std::filesystem::resize_file(blank, kFileBytes);
  struct Case {
    const char* name;
    std::string path;
    int32_t face;
    int32_t result;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"the first face", collection, 0, 0, collection},
      {"the face past 256 MiB", collection, 1, 0, collection + ":1"},
      {"no font", blank, 0, -1, collection + ":1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pdvexlon_set_custom_font(h.get(), c.path.c_str(), c.face), c.result);
    if (c.result != 0)
      EXPECT_EQ(std::string(pdvexlon_last_error(h.get())), "Custom font file is not readable: " + blank);
    EXPECT_EQ(h->custom_font, c.stored);
    EXPECT_EQ(pdvexlon_set_font(h.get(), 0, c.path.c_str(), c.face), c.result);
  }
}

TEST(Fonts, TextScaleIsClamped) {
  Folders f;
  auto h = f.create();
  struct Case {
    float scale;
    float stored;
  };
  for (const Case c :
       {Case{3.0f, 2.5f}, Case{0.1f, 0.5f}, Case{1.25f, 1.25f}, Case{std::numeric_limits<float>::denorm_min(), 0.5f}}) {
    EXPECT_EQ(pdvexlon_set_text_scale(h.get(), c.scale), 0) << c.scale;
    EXPECT_EQ(h->text_scale, c.stored) << c.scale;
  }
  EXPECT_EQ(pdvexlon_set_text_scale(h.get(), -1.0f), -1);
  EXPECT_EQ(h->text_scale, 0.5f) << "a refused scale changes nothing";
}

// The letter "A" in faces 256 and 257 as the running game's graphics context
// and parts engine draw it.
std::vector<engine_test::LetterInk> bitmap_letters(RuntimeHandle* h) {
  hll::StateHandle state;
  {
    std::lock_guard guard(h->runtime->hll_lock);
    state = h->runtime->hll;
  }
  if (!state) return {};
  return state->with([](hll::HllState& s) {
    std::vector<engine_test::LetterInk> out;
    if (!s.gfx) return out;
    for (gfx::font::FontManager* m : {&s.gfx->fonts, &s.parts.fonts})
      for (const uint32_t face : {256u, 257u}) out.push_back(engine_test::letter_ink(*m, face));
    return out;
  });
}

// A game that ships a font library draws the text of its bitmap faces with
// it, in the graphics context and in the parts engine, from its start and
// again after the host restarts it; the game folder's option file may name
// another library, which is loaded after the folder's and draws the faces
// it has.
TEST(FontsThread, TheGameFoldersFontLibraryDrawsTheBitmapFaces) {
  const auto block = engine_test::block_letter;
  struct Case {
    const char* name;
    std::optional<std::string> option_file;
    engine_test::LetterInk face_256, face_257;
  };
  const Case cases[] = {
      {"the folder's library", {}, block(11, 16), block(5, 16)},
      {"an option file's library over it", "font-fnl = \"option.fnl\"\n", block(7, 16), block(5, 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f("loop:\nJUMP loop");
    VEXLON_SKIP_WITHOUT_GOTHIC(f.gothic);
    f.dir.write("game/game.fnl", testing_support::fna_block_letters(16, {11, 5}));
    f.dir.write("game/option.fnl", testing_support::fna_block_letters(16, {7}));
    if (c.option_file) f.dir.write("game/.vexlonrc", *c.option_file);
    auto h = f.create();
    ASSERT_EQ(pdvexlon_start(h.get()), 0) << pdvexlon_last_error(h.get());
    const std::vector<engine_test::LetterInk> want = {c.face_256, c.face_257, c.face_256, c.face_257};
    EXPECT_EQ(bitmap_letters(h.get()), want);
    const hll::StateHandle first_run = [&] {
      std::lock_guard guard(h->runtime->hll_lock);
      return h->runtime->hll;
    }();
    ASSERT_EQ(pdvexlon_host_command(h.get(), 4, 0), 0);
    ASSERT_TRUE(plugin_test::poll_until(h.get(), [&] {
      std::lock_guard guard(h->runtime->hll_lock);
      return h->runtime->hll && h->runtime->hll != first_run;
    }));
    EXPECT_EQ(bitmap_letters(h.get()), want) << "after the restart";
  }
}

}  // namespace

}  // namespace fonts_test
