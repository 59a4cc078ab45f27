// Fonts and the custom-font policy set before start, and the text scale.
#include <gtest/gtest.h>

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

}  // namespace

}  // namespace fonts_test
