// The text box: small boxes, the fit loop, the ellipsis, alignment, line
// height, outline colours, the fitted main and secondary texts, and rendered
// Arabic and Japanese lines compared with committed pictures.
#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "font_util.h"
#include "gfx/text_box.h"

namespace text_box_test {

namespace {

namespace sh = gfx::shaping;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kVlGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

const std::string kParagraph =
    "The quick brown fox jumps over the lazy dog while the translation overlay keeps the line short enough to read "
    "at a glance, and then it goes on for a while longer so that it cannot fit.";

sh::TextShaper latin_shaper() {
  sh::TextShaper s;
  sh::set_primary_font(s, kDejaVu, 0);
  return s;
}

gfx::font::TextStyle style_of(float size) {
  gfx::font::TextStyle st;
  st.size = size;
  st.weight = 400;
  return st;
}

// The columns and rows that hold any visible pixel: (min x, max x, min y, max y).
std::array<int, 4> ink_box(const gfx::Texture& t) {
  std::array<int, 4> box{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      if (t.row(y)[x * 4 + 3] != 0) {
        box[0] = std::min(box[0], x), box[1] = std::max(box[1], x);
        box[2] = std::min(box[2], y), box[3] = std::max(box[3], y);
      }
  return box;
}

bool has_pixel(const gfx::Texture& t, uint32_t rgba) {
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      if (gfx::texture::get_pixel(t, x, y) == rgba) return true;
  return false;
}

TEST(TextBox, TooSmallDrawsNothing) {
  struct Row {
    const char* name;
    std::string text;
    sh::BoxRect rect;
    int texture_side;
    float size;
    uint16_t result_size;
  };
  const std::vector<Row> rows{
      {"four pixels wide", "abc", {3, 7, 4, 50}, 64, 20, 20},
      {"four pixels high", "abc", {3, 7, 50, 4}, 64, 200, 128},
      {"empty text", "", {3, 7, 50, 50}, 64, 5, 10},
      {"no pixels", "abc", {3, 7, 50, 50}, 0, 20, 20},
  };
  for (const Row& r : rows) {
    sh::TextShaper s = latin_shaper();
    gfx::Texture t = gfx::texture::new_transparent(r.texture_side, r.texture_side);
    const sh::TextBoxResult result = sh::draw_text_box(s, t, style_of(r.size), r.rect, r.text, {});
    EXPECT_EQ(result.lines, 0u) << r.name;
    EXPECT_EQ(result.size, r.result_size) << r.name;
    EXPECT_FALSE(result.rtl) << r.name;
    EXPECT_EQ(result.bottom, r.rect.y) << r.name;
    EXPECT_EQ(ink_box(t)[0], INT_MAX) << r.name;
  }
}

TEST(TextBox, FitShrinksUntilTheTextFits) {
  sh::TextShaper s = latin_shaper();
  gfx::Texture t = gfx::texture::new_transparent(260, 120);
  sh::TextBoxOptions options;
  const auto unfitted = sh::draw_text_box(s, t, style_of(24), {10, 10, 240, 100}, kParagraph, options);
  EXPECT_EQ(unfitted.size, 24);
  EXPECT_EQ(unfitted.lines, 100u / 26) << "lines beyond the box are dropped";

  options.fit = true;
  const auto fitted = sh::draw_text_box(s, t, style_of(24), {10, 10, 240, 100}, kParagraph, options);
  EXPECT_LT(fitted.size, 24);
  EXPECT_GE(fitted.size, 15) << "never below 0.62 x 24";
  EXPECT_LE(fitted.lines * (fitted.size + 2u), 102u);
  // The size is 24 shrunk by whole rounds of 10 % (rounded when drawn).
  bool on_the_ladder = false;
  for (float size = 24; size >= 14.8f; size = std::max(0.9f * size, 14.88f)) {
    if (gfx::font::round_i32(size) == fitted.size) on_the_ladder = true;
    if (size == 14.88f) break;
  }
  EXPECT_TRUE(on_the_ladder) << fitted.size;

  // A text far too long stops at the smallest size.
  std::string huge;
  for (int i = 0; i < 6; ++i) huge += kParagraph + " ";
  const auto smallest = sh::draw_text_box(s, t, style_of(24), {10, 10, 240, 100}, huge, options);
  EXPECT_EQ(smallest.size, 15);
}

TEST(TextBox, BracketGroupWiderThanTheBoxForcesShrinking) {
  sh::TextShaper s = latin_shaper();
  gfx::Texture t = gfx::texture::new_transparent(200, 200);
  sh::TextBoxOptions options;
  options.fit = true;
  // Few lines, so only the bracketed group is too wide at the first size.
  const auto with_group = sh::draw_text_box(s, t, style_of(30), {0, 0, 150, 190}, "a [bracketedgroup]", options);
  const auto without = sh::draw_text_box(s, t, style_of(30), {0, 0, 150, 190}, "a bracketedgroup", options);
  EXPECT_LT(with_group.size, without.size);
}

std::vector<std::string> cached_texts(const sh::TextShaper& s) {
  std::vector<std::string> out;
  for (const auto& [key, line] : s.run_cache) out.push_back(key.text);
  return out;
}

TEST(TextBox, SingleLineEllipsis) {
  sh::TextShaper s = latin_shaper();
  gfx::Texture t = gfx::texture::new_transparent(200, 60);
  sh::TextBoxOptions options;
  options.single_line = true;
  options.fit = true;
  const auto result = sh::draw_text_box(s, t, style_of(20), {0, 0, 120, 40}, kParagraph, options);
  EXPECT_EQ(result.lines, 1u);
  EXPECT_EQ(result.size, 11) << "shrunk to max(0.55 x 20, 9.5) first";
  // The bisection's probes pass through the run cache too; the line drawn is
  // the longest prefix with an ellipsis that fits W = 120 - 8.
  std::string best;
  for (const std::string& text : cached_texts(s))
    if (text.ends_with("\u2026") && text.size() > best.size() && sh::measure_width(s, text, false, 11) <= 112)
      best = text;
  ASSERT_GT(best.size(), 3u);
  EXPECT_EQ(kParagraph.substr(0, best.size() - 3), best.substr(0, best.size() - 3));
  const std::string longer = kParagraph.substr(0, best.size() - 2) + "\u2026";
  EXPECT_GT(sh::measure_width(s, longer, false, 11), 112) << "one character more would not fit";

  // Not even one character and the ellipsis fit: the line is drawn whole.
  sh::TextShaper narrow = latin_shaper();
  options.fit = false;
  sh::draw_text_box(narrow, t, style_of(40), {0, 0, 20, 40}, "Hello", options);
  const auto drawn = cached_texts(narrow);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Hello"), drawn.end());
}

TEST(TextBox, AlignmentFollowsDirection) {
  const std::string hebrew = "שלום עולם";
  struct Row {
    const char* name;
    std::string text;
    uint8_t align;
    bool rtl;
    bool right;
  };
  const std::vector<Row> rows{{"Hebrew, automatic", hebrew, 255, true, true},
                              {"Hebrew, left", hebrew, 0, true, false},
                              {"Latin, automatic", "hello", 255, false, false},
                              {"Latin, right", "hello", 1, false, true}};
  for (const Row& r : rows) {
    sh::TextShaper s = latin_shaper();
    gfx::Texture t = gfx::texture::new_transparent(300, 40);
    sh::TextBoxOptions options;
    options.align = r.align;
    const auto result = sh::draw_text_box(s, t, style_of(16), {0, 0, 300, 40}, r.text, options);
    EXPECT_EQ(result.rtl, r.rtl) << r.name;
    const auto box = ink_box(t);
    if (r.right) {
      EXPECT_GT(box[0], 150) << r.name;
      EXPECT_LE(box[1], 300 - 4) << r.name;
    } else {
      EXPECT_LT(box[1], 150) << r.name;
      EXPECT_GE(box[0], 4) << r.name;
    }
  }
  // The options' language overrides the text.
  sh::TextShaper s = latin_shaper();
  gfx::Texture t = gfx::texture::new_transparent(300, 40);
  sh::TextBoxOptions options;
  options.language = "ar";
  EXPECT_TRUE(sh::draw_text_box(s, t, style_of(16), {0, 0, 300, 40}, "hello", options).rtl);
}

TEST(TextBox, LineHeight) {
  struct Row {
    int32_t line_space;
    int32_t height;
  };
  for (const Row& r : std::vector<Row>{{0, 22}, {2, 22}, {5, 25}, {-7, 22}}) {
    sh::TextShaper s = latin_shaper();
    gfx::Texture t = gfx::texture::new_transparent(200, 200);
    sh::TextBoxOptions options;
    options.line_space = r.line_space;
    const auto result = sh::draw_text_box(s, t, style_of(20), {0, 10, 200, 150}, "a\nb\nc", options);
    EXPECT_EQ(result.lines, 3u);
    EXPECT_EQ(result.bottom, 10 + 3 * r.height) << r.line_space;
  }
}

TEST(TextBox, ExtremeValuesFromScriptsStayDefined) {
  // Rectangles, spacing and offsets come from scripts and hosts; none of the
  // arithmetic may overflow (the sanitiser build checks) or draw outside.
  struct Row {
    const char* name;
    sh::BoxRect rect;
    int32_t line_space;
    int32_t shadow;
    float size;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Row> rows{
      {"huge line space", {0, 0, 100, 60}, INT32_MAX, 0, 20},
      {"very negative line space", {0, 0, 100, 60}, INT32_MIN, 0, 20},
      {"rectangle at the far corner", {INT32_MAX - 10, INT32_MAX - 10, INT32_MAX, INT32_MAX}, 0, 0, 20},
      {"rectangle far before the texture", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 3, 0, 20},
      {"huge shadow offsets", {0, 0, 100, 60}, 0, INT32_MAX, 20},
      {"NaN size", {0, 0, 100, 60}, 0, 0, nan},
      {"infinite size", {0, 0, 100, 60}, 0, 0, std::numeric_limits<float>::infinity()},
  };
  for (const Row& r : rows) {
    sh::TextShaper s = latin_shaper();
    gfx::Texture t = gfx::texture::new_transparent(80, 40);
    gfx::font::TextStyle st = style_of(r.size);
    st.edge_left = std::numeric_limits<float>::infinity();
    st.edge_up = nan;
    sh::TextBoxOptions options;
    options.line_space = r.line_space;
    options.shadow = true;
    options.shadow_color = 0xFF000000u;
    options.shadow_dx = options.shadow_dy = r.shadow;
    options.fit = true;
    const auto result = sh::draw_text_box(s, t, st, r.rect, "two words\nand more", options);
    EXPECT_GE(result.size, 10) << r.name;
    EXPECT_LE(result.size, 256) << r.name;
    EXPECT_EQ(t.pixels.size(), 80u * 40u * 4u) << r.name;
    sh::draw_text_fitted(s, t, st, r.rect, "main", "second", options);
  }
}

TEST(TextBox, AutomaticOutlineColour) {
  struct Row {
    gfx::font::Color text;
    uint32_t outline;
  };
  for (const Row& r : std::vector<Row>{{{255, 255, 255, 255}, 0xEB000000u}, {{0, 0, 0, 255}, 0xDCFFFFFFu}}) {
    sh::TextShaper s = latin_shaper();
    gfx::Texture t = gfx::texture::new_transparent(120, 40);
    gfx::font::TextStyle st = style_of(20);
    st.color = r.text;
    sh::TextBoxOptions options;
    options.min_edge = 2;
    sh::draw_text_box(s, t, st, {0, 0, 120, 40}, "Wave", options);
    EXPECT_TRUE(has_pixel(t, r.outline)) << std::hex << r.outline;
  }
}

TEST(TextBox, FittedMainAndSecondaryTexts) {
  struct Row {
    int32_t height;
    int32_t main_height;
  };
  for (const Row& r : std::vector<Row>{{100, 59}, {20, 16}}) {
    // The main text alone equals a plain box of the main height and size.
    sh::TextShaper s = latin_shaper();
    gfx::Texture fitted = gfx::texture::new_transparent(200, 140);
    gfx::Texture plain = gfx::texture::new_transparent(200, 140);
    sh::draw_text_fitted(s, fitted, style_of(20), {10, 5, 180, r.height}, "main text", "  ", {});
    sh::draw_text_box(s, plain, style_of(18), {10, 5, 180, r.main_height}, "main text", {});
    EXPECT_EQ(fitted.pixels, plain.pixels) << r.height;
  }

  // The secondary text starts 4 pixels below the main text's last line, dimmer.
  sh::TextShaper s = latin_shaper();
  gfx::Texture t = gfx::texture::new_transparent(200, 140);
  gfx::Texture probe = gfx::texture::new_transparent(200, 140);
  const auto main = sh::draw_text_box(s, probe, style_of(18), {10, 5, 180, 59}, "main", {});
  sh::draw_text_fitted(s, t, style_of(20), {10, 5, 180, 100}, "main", "secondary", {});
  int first_dim_row = INT_MAX;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      if (gfx::texture::get_pixel(t, x, y) == (216u | 216u << 8 | 234u << 16 | 235u << 24))
        first_dim_row = std::min(first_dim_row, y);
  ASSERT_NE(first_dim_row, INT_MAX) << "the secondary text is drawn in its dimmed colour";
  EXPECT_GE(first_dim_row, main.bottom + 4);
}

// ---- rendered lines ----

gfx::Texture render_box(sh::TextShaper& s, const std::string& text, uint8_t align) {
  gfx::Texture t = gfx::texture::new_opaque(320, 44, 0x503020);
  gfx::font::TextStyle st = style_of(20);
  st.color = {250, 240, 200, 255};
  st.edge_left = st.edge_up = st.edge_right = st.edge_down = 1.5f;
  st.edge_color = {20, 20, 80, 255};
  sh::TextBoxOptions options;
  options.shadow = true;
  options.shadow_dx = 2;
  options.shadow_dy = 2;
  options.shadow_color = 0x80000000u;
  options.align = align;
  sh::draw_text_box(s, t, st, {4, 8, 312, 32}, text, options);
  return t;
}

TEST(TextBoxPicture, ArabicLine) {
  sh::TextShaper s;
  sh::set_primary_font(s, kDejaVu, 0);
  font_test::expect_picture(render_box(s, "مرحبا بالعالم 2024", 255), "shaped_arabic_line");
}

TEST(TextBoxPicture, JapaneseLine) {
  sh::TextShaper s;
  sh::set_primary_font(s, kVlGothic, 0);
  sh::add_fallback_font(s, kDejaVu);
  font_test::expect_picture(render_box(s, "日本語のテキスト、Vexlon！", 0), "shaped_japanese_line");
}

}  // namespace

}  // namespace text_box_test
