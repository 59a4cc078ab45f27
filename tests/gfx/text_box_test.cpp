// The text box: small boxes, the fit loop, the ellipsis, alignment, line
// height, outline colours, the fitted main and secondary texts, and rendered
// Arabic and Japanese lines compared with committed pictures.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>

#include "font_util.h"
#include "gfx/text_box.h"

namespace text_box_test {

namespace {

namespace sh = gfx::shaping;

// The faces are read from fixed system paths, so the tests that set a face, and above all the
// picture comparisons, depend on the font files installed there. Tests that use a bare shaper do
// without them.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kVlGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

// Keep this text plain ASCII. SingleLineEllipsis cuts it with substr by bytes and treats one byte
// as one character, which a multi-byte character would break.
const std::string kParagraph =
    "The quick brown fox jumps over the lazy dog while the translation overlay keeps the line short enough to read "
    "at a glance, and then it goes on for a while longer so that it cannot fit.";

// Gives a new shaper with one face. Tests that look into the run cache take a new shaper for each
// case, so that runs left by an earlier case cannot satisfy a lookup.
sh::TextShaper latin_shaper() {
  sh::TextShaper s;
  sh::set_primary_font(s, kDejaVu, 0);
  return s;
}

// Weight 400 stays below the bold limit of 700, and the edges and colour keep their defaults: no
// outline and white text. Several expectations rest on those defaults, such as outline 0 in the
// cache keys and 0xFFFFFFFF in the hand-drawn boxes.
gfx::font::TextStyle style_of(float size) {
  gfx::font::TextStyle st;
  st.size = size;
  st.weight = 400;
  return st;
}

// The columns and rows that hold any visible pixel: (min x, max x, min y, max y).
std::array<int, 4> ink_box(const gfx::Texture& t) {
  // The limits start inverted, so an image without visible pixels, or without pixels at all, comes
  // back with INT_MAX as its first element. TooSmallDrawsNothing uses that value as its test for
  // an untouched texture.
  std::array<int, 4> box{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      if (t.row(y)[x * 4 + 3] != 0) {
        box[0] = std::min(box[0], x), box[1] = std::max(box[1], x);
        box[2] = std::min(box[2], y), box[3] = std::max(box[3], y);
      }
  return box;
}

// Looks for an exact match of the packed colour, with red in the lowest byte and alpha in the
// highest. Pixels at the soft rim of a glyph have partial coverage and do not match, so a hit
// needs at least one fully covered pixel.
bool has_pixel(const gfx::Texture& t, uint32_t rgba) {
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      if (gfx::texture::get_pixel(t, x, y) == rgba) return true;
  return false;
}

// Even when nothing is drawn the result must be usable: the size is still brought into 10 to 128
// (200 gives 128, 5 gives 10), and bottom is the top of the rectangle, so text placed below it
// starts at the right height.
TEST(TextBox, TooSmallDrawsNothing) {
  struct Row {
    const char* name;
    std::string text;
    sh::BoxRect rect;
    // Side length of the square texture. With 0 the box itself is large enough, and it is the
    // missing pixels that end the drawing.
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
  // The line height is the size plus a spacing of at least 2, here 24 + 2 = 26, and 100 / 26
  // leaves 3 whole lines.
  EXPECT_EQ(unfitted.lines, 100u / 26) << "lines beyond the box are dropped";

  // Later calls draw over the earlier text in the same texture. That does no harm here, because
  // only the returned results are read.
  options.fit = true;
  const auto fitted = sh::draw_text_box(s, t, style_of(24), {10, 10, 240, 100}, kParagraph, options);
  EXPECT_LT(fitted.size, 24);
  // The lower limit is 0.62 x 24 = 14.88, which rounds to 15 when drawn.
  EXPECT_GE(fitted.size, 15) << "never below 0.62 x 24";
  // The fit test allows the lines to be 2 pixels higher than the box, hence 102 for a box of 100.
  EXPECT_LE(fitted.lines * (fitted.size + 2u), 102u);
  // The size is 24 shrunk by whole rounds of 10 % (rounded when drawn).
  bool on_the_ladder = false;
  // The sizes visited are 24, 21.6, 19.44, 17.5, 15.75 and 14.88, drawn as 24, 22, 19, 17, 16 and
  // 15. The next step down from 15.75 would be 14.17, which std::max replaces by the limit.
  for (float size = 24; size >= 14.8f; size = std::max(0.9f * size, 14.88f)) {
    if (gfx::font::round_i32(size) == fitted.size) on_the_ladder = true;
    // std::max returns the literal itself once the limit is reached, so the exact comparison is
    // reliable. Without this break the size would stay at 14.88 and the loop would not end.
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
  // Both texts differ only in the brackets. A plain long word may be broken over several lines and
  // can keep a larger size, while a bracketed group has to fit on one line. Comparing the two
  // sizes avoids fixing numbers that depend on the face.
  options.fit = true;
  // Few lines, so only the bracketed group is too wide at the first size.
  const auto with_group = sh::draw_text_box(s, t, style_of(30), {0, 0, 150, 190}, "a [bracketedgroup]", options);
  const auto without = sh::draw_text_box(s, t, style_of(30), {0, 0, 150, 190}, "a bracketedgroup", options);
  EXPECT_LT(with_group.size, without.size);
}

// The run cache serves as a record of the texts the box measured or drew. A text found here may
// have been a mere probe, so tests that need the drawn line must narrow the list further. The
// returned copies stay valid when later measurements add keys.
std::vector<std::string> cached_texts(const sh::TextShaper& s) {
  std::vector<std::string> out;
  for (const sh::RunKey& key : s.run_cache->keys()) out.push_back(key.text);
  return out;
}

TEST(TextBox, SingleLineEllipsis) {
  sh::TextShaper s = latin_shaper();
  gfx::Texture t = gfx::texture::new_transparent(200, 60);
  sh::TextBoxOptions options;
  options.single_line = true;
  options.fit = true;
  // The paragraph is far too wide even at the smallest size, so shrinking ends at the single-line
  // limit of 0.55, lower than the 0.62 used for several lines, and the ellipsis is applied after
  // that.
  const auto result = sh::draw_text_box(s, t, style_of(20), {0, 0, 120, 40}, kParagraph, options);
  EXPECT_EQ(result.lines, 1u);
  EXPECT_EQ(result.size, 11) << "shrunk to max(0.55 x 20, 9.5) first";
  // The bisection's probes pass through the run cache too; the line drawn is
  // the longest prefix with an ellipsis that fits W = 120 - 8.
  std::string best;
  // The loop runs over a copy of the keys, which matters because measure_width goes through the
  // same shaper and may add to its cache while the loop is running.
  for (const std::string& text : cached_texts(s))
    if (text.ends_with("\u2026") && text.size() > best.size() && sh::measure_width(s, text, false, 11) <= 112)
      best = text;
  // The ellipsis takes three bytes in UTF-8, so a size above 3 means that at least one character
  // comes before it. The assertion also protects the unsigned subtractions below, which would wrap
  // around if no candidate was found.
  ASSERT_GT(best.size(), 3u);
  EXPECT_EQ(kParagraph.substr(0, best.size() - 3), best.substr(0, best.size() - 3));
  // Cutting at size - 2 instead of size - 3 keeps exactly one more character of the paragraph.
  // This probe shows that the line found is the longest possible and not merely one that fits.
  const std::string longer = kParagraph.substr(0, best.size() - 2) + "\u2026";
  EXPECT_GT(sh::measure_width(s, longer, false, 11), 112) << "one character more would not fit";

  // Not even one character and the ellipsis fit: the line is drawn whole.
  sh::TextShaper narrow = latin_shaper();
  // Without fit the size stays at 40, where a width of 20 - 8 = 12 has no room for a letter and
  // the ellipsis together. The separate shaper keeps the paragraph's probes out of the list that
  // is searched.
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
    // 0 is left, 1 is right and 255 lets the direction of the text decide. An explicit side wins
    // over the direction, but the result still reports the text as right to left.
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
      // The texts are short enough to stay within one half of the 300 pixels, so the half that
      // holds all the ink tells the side. The second check of each branch is the margin of 4
      // pixels.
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
  // The text is plain Latin, so a right-to-left result can come only from the language given in
  // the options.
  options.language = "ar";
  EXPECT_TRUE(sh::draw_text_box(s, t, style_of(16), {0, 0, 300, 40}, "hello", options).rtl);
}

TEST(TextBox, LineHeight) {
  struct Row {
    int32_t line_space;
    int32_t height;
  };
  // The height per line is 20 + max(line_space, 2): 0, 2 and -7 all give 22, and 5 gives 25. Three
  // lines from y = 10 therefore end at 76 or at 85.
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
  // A NaN fails every ordered comparison and so can slip through a simple clamp, and converting a
  // NaN or an infinity to an integer is undefined in C++. The values must be dealt with before
  // that conversion.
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
    // Each row also carries an infinite and a NaN edge, so the outline width is worked out from
    // non-finite values together with every extreme rectangle, spacing and size.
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
    // The drawing must not resize the pixel buffer: 80 x 40 pixels of 4 bytes each.
    EXPECT_EQ(t.pixels.size(), 80u * 40u * 4u) << r.name;
    // No result is checked here. The call sends the same extremes through the splitting of the box
    // into main and secondary parts, which adds further sums of positions and heights.
    sh::draw_text_fitted(s, t, st, r.rect, "main", "second", options);
  }
}

TEST(TextBox, AutomaticOutlineColour) {
  struct Row {
    gfx::font::Color text;
    uint32_t outline;
  };
  // White text gets a black outline with alpha 0xEB, and black text a white one with alpha 0xDC.
  // The style sets no edge colour, and min_edge supplies the outline that makes the automatic
  // colour visible.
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
    // A secondary text of blanks counts as none, yet the main text keeps its reduced share: size
    // 18 instead of 20, and a height of 59 out of 100 or 16 out of 20.
    sh::draw_text_fitted(s, fitted, style_of(20), {10, 5, 180, r.height}, "main text", "  ", {});
    sh::draw_text_box(s, plain, style_of(18), {10, 5, 180, r.main_height}, "main text", {});
    EXPECT_EQ(fitted.pixels, plain.pixels) << r.height;
  }

  // The secondary text starts 4 pixels below the main text's last line, dimmer.
  sh::TextShaper s = latin_shaper();
  gfx::Texture t = gfx::texture::new_transparent(200, 140);
  gfx::Texture probe = gfx::texture::new_transparent(200, 140);
  // Draws the main text alone into a separate texture, just to learn where its last line ends. The
  // size 18 and height 59 are what draw_text_fitted gives the main text for size 20 and height
  // 100.
  const auto main = sh::draw_text_box(s, probe, style_of(18), {10, 5, 180, 59}, "main", {});
  sh::draw_text_fitted(s, t, style_of(20), {10, 5, 180, 100}, "main", "secondary", {});
  int first_dim_row = INT_MAX;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      if (gfx::texture::get_pixel(t, x, y) == (216u | 216u << 8 | 234u << 16 | 235u << 24))
        first_dim_row = std::min(first_dim_row, y);
  // This has to stop the test, since an untouched INT_MAX would satisfy the comparison below
  // without any secondary text on the texture.
  ASSERT_NE(first_dim_row, INT_MAX) << "the secondary text is drawn in its dimmed colour";
  EXPECT_GE(first_dim_row, main.bottom + 4);
}

// ---- what the box asks of the run cache ----

bool cached(const sh::TextShaper& s, const std::string& text, uint16_t size, uint8_t outline, uint8_t passes,
            bool rtl) {
  // A hit needs the drawn size, the outline width, the number of bold passes and the direction all
  // to agree, so a single lookup checks four computed values at once.
  return s.run_cache->contains(sh::RunKey{text, size, outline, passes, rtl});
}

// Lists the keys for failure messages: after the text come the size, e with the outline width, b
// with the number of bold passes, and rtl where it applies. It shows which value differed when a
// lookup misses.
std::string keys_of(const sh::TextShaper& s) {
  std::string out;
  for (const sh::RunKey& k : s.run_cache->keys())
    out += "[" + k.text + " " + std::to_string(k.size) + " e" + std::to_string(k.outline_width) + " b" +
           std::to_string(k.bold_passes) + (k.rtl ? " rtl" : "") + "] ";
  return out;
}

TEST(TextBox, SizeOutlineWidthAndBoldPassesTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char* name;
    float size;
    float text_scale;
    std::array<float, 4> edges;
    float bold_width;
    int32_t weight;
    uint8_t min_edge;
    // The style size times the text scale, rounded and held between 10 and 128. For example, 20 x
    // 1.5 gives 30.
    uint16_t drawn_size;
    // The widest edge rounded up, raised to min_edge if that is larger, and then limited to 6.
    // Edges of 1.2 and 0.5 give 2, and a min_edge of 9 gives 6.
    uint8_t outline;
    // Zero unless the text is bold, which takes a weight of at least 700, a negative weight or a
    // bold width above 0.25. The number then grows with the size, from 1 at 20 to 2 at 40, and
    // stops at 3.
    uint8_t passes;
  };
  const std::vector<Row> rows{
      {"plain", 20, 1, {0, 0, 0, 0}, 0, 400, 0, 20, 0, 0},
      {"the shaper's text scale", 20, 1.5f, {0, 0, 0, 0}, 0, 400, 0, 30, 0, 0},
      {"sizes above 128 are held", 200, 1, {0, 0, 0, 0}, 0, 400, 0, 128, 0, 0},
      {"sizes below 10 are raised", 5, 1, {0, 0, 0, 0}, 0, 400, 0, 10, 0, 0},
      {"a half pixel rounds away from zero", 20.5f, 1, {0, 0, 0, 0}, 0, 400, 0, 21, 0, 0},
      {"the widest edge rounded up", 20, 1, {1.2f, 0, 0.5f, 0}, 0, 400, 0, 20, 2, 0},
      {"a thin bottom edge", 20, 1, {0, 0, 0, 0.3f}, 0, 400, 0, 20, 1, 0},
      {"outlines are at most 6 wide", 20, 1, {10, 0, 0, 0}, 0, 400, 0, 20, 6, 0},
      {"the smallest outline", 20, 1, {0, 0, 0, 0}, 0, 400, 3, 20, 3, 0},
      {"the smallest outline is limited too", 20, 1, {0, 0, 0, 0}, 0, 400, 9, 20, 6, 0},
      {"a NaN edge is ignored", 20, 1, {nan, 2, 0, 0}, 0, 400, 0, 20, 2, 0},
      {"bold weight at 20", 20, 1, {0, 0, 0, 0}, 0, 700, 0, 20, 0, 1},
      {"bold weight at 40", 40, 1, {0, 0, 0, 0}, 0, 700, 0, 40, 0, 2},
      {"bold passes are at most 3", 100, 1, {0, 0, 0, 0}, 0, 700, 0, 100, 0, 3},
      {"bold below 12 pixels is one pass", 11, 1, {0, 0, 0, 0}, 0, 900, 0, 11, 0, 1},
      {"a negative weight is bold", 20, 1, {0, 0, 0, 0}, 0, -1, 0, 20, 0, 1},
      {"weight 699 is not bold", 20, 1, {0, 0, 0, 0}, 0, 699, 0, 20, 0, 0},
      {"a bold width above a quarter", 20, 1, {0, 0, 0, 0}, 0.26f, 400, 0, 20, 0, 1},
      {"a bold width of a quarter is not bold", 20, 1, {0, 0, 0, 0}, 0.25f, 400, 0, 20, 0, 0},
  };
  for (const Row& r : rows) {
    sh::TextShaper s = latin_shaper();
    // The scale belongs to the shaper and not to the style, so it has to be set before the box is
    // drawn.
    sh::set_text_scale(s, r.text_scale);
    gfx::Texture t = gfx::texture::new_transparent(400, 200);
    gfx::font::TextStyle st = style_of(r.size);
    st.edge_left = r.edges[0], st.edge_up = r.edges[1], st.edge_right = r.edges[2], st.edge_down = r.edges[3];
    st.bold_width = r.bold_width;
    st.weight = r.weight;
    sh::TextBoxOptions options;
    options.min_edge = r.min_edge;
    const auto result = sh::draw_text_box(s, t, st, {10, 10, 380, 180}, "Wave", options);
    EXPECT_EQ(result.size, r.drawn_size) << r.name;
    EXPECT_TRUE(cached(s, "Wave", r.drawn_size, r.outline, r.passes, false)) << r.name << ": " << keys_of(s);
  }
}

TEST(TextBox, FitRoundsTable) {
  // Without faces every Latin character measures 0.55 x size and a fullwidth
  // parenthesis the size, so every round of the fit loop is known exactly.
  struct Row {
    const char* name;
    std::string text;
    int32_t width;
    int32_t height;
    int32_t line_space;
    bool single_line;
    uint16_t size;
  };
  // From 20 the rounds give 18, 16.2, 14.58, 13.12 and the limit 12.4. In the first row W = 108 -
  // 8 = 100: ten characters take 110 at size 20, which breaks them into two lines of 44 against 30
  // + 2, while at 18 they take 99 and fit on one line. With line space 5, two lines need 50, 46
  // and then 42, which is the first to stay within 43.
  const std::vector<Row> rows{
      {"two broken lines too high shrink to one", "aaaaaaaaaa", 108, 30, 0, false, 18},
      {"two lines exactly as high as the box plus 2", "a\nb", 200, 42, 0, false, 20},
      {"two lines one pixel higher", "a\nb", 200, 41, 0, false, 18},
      {"a low box counts at least 14 high", "a\nb", 200, 10, 0, false, 12},
      {"line space enters the height test", "a\nb", 200, 41, 5, false, 16},
      {"a single line as wide as W + 1 fits", "aaaaaaaaaa", 117, 30, 0, true, 20},
      {"a single line one pixel wider", "aaaaaaaaaa", 116, 30, 0, true, 18},
      {"a square-bracket group wider than W + 1", "[aaaaaaaa]", 108, 60, 0, false, 18},
      {"a parenthesised group", "(aaaaaaaa)", 108, 60, 0, false, 18},
      {"a fullwidth parenthesised group", "\uFF08aaaaaa\uFF09", 108, 60, 0, false, 18},
      {"braces make no group", "{aaaaaaaa}", 108, 60, 0, false, 20},
  };
  for (const Row& r : rows) {
    // A shaper without faces measures by fixed shares of the size, so the single-pixel limits in
    // the table do not depend on an installed font.
    sh::TextShaper bare;
    gfx::Texture t = gfx::texture::new_transparent(300, 100);
    sh::TextBoxOptions options;
    options.fit = true;
    options.single_line = r.single_line;
    options.line_space = r.line_space;
    const auto result = sh::draw_text_box(bare, t, style_of(20), {0, 0, r.width, r.height}, r.text, options);
    EXPECT_EQ(result.size, r.size) << r.name;
  }
}

TEST(TextBox, EllipsisAndWrapWidthWithAnOutline) {
  // Without faces, at size 20 with outline 1: W = 108 - 10 = 98, and each
  // character (the ellipsis too) measures 11.
  struct Row {
    std::string text;
    std::string drawn;
  };
  // Seven characters and the ellipsis take 88, while eight would take 99, more than W = 98. A
  // whole line is allowed one pixel more, so nine characters of 99 stay uncut although a shortened
  // line of the same width is refused. Ten characters take 110 and are cut.
  for (const Row& r : std::vector<Row>{{"abcdefghijklmnop", "abcdefg\u2026"},
                                       {"abcdefghi", "abcdefghi"},
                                       {"abcdefghij", "abcdefg\u2026"}}) {
    sh::TextShaper bare;
    gfx::Texture t = gfx::texture::new_transparent(200, 60);
    sh::TextBoxOptions options;
    options.single_line = true;
    options.min_edge = 1;
    const auto result = sh::draw_text_box(bare, t, style_of(20), {0, 0, 108, 40}, r.text, options);
    EXPECT_EQ(result.lines, 1u);
    EXPECT_TRUE(cached(bare, r.drawn, 20, 1, 0, false)) << r.text << ": " << keys_of(bare);
  }
  // Lines wrap at the rectangle width less twice the outline and 8.
  struct Wrap {
    uint8_t min_edge;
    int32_t width;
    std::vector<std::string> lines;
  };
  // The text takes 9 x 11 = 99. With outline 2, a width of 111 leaves 111 - 4 - 8 = 99 and the
  // line holds, and 110 leaves 98 and breaks it. Without an outline 107 already leaves 99.
  // Wrapping has no extra pixel of tolerance.
  for (const Wrap& w : std::vector<Wrap>{{2, 111, {"aaaa bbbb"}}, {2, 110, {"aaaa", "bbbb"}}, {0, 107, {"aaaa bbbb"}}}) {
    sh::TextShaper bare;
    gfx::Texture t = gfx::texture::new_transparent(200, 100);
    sh::TextBoxOptions options;
    options.min_edge = w.min_edge;
    const auto result = sh::draw_text_box(bare, t, style_of(20), {0, 0, w.width, 90}, "aaaa bbbb", options);
    EXPECT_EQ(result.lines, w.lines.size()) << w.width;
    for (const std::string& line : w.lines) EXPECT_TRUE(cached(bare, line, 20, w.min_edge, 0, false)) << line;
  }
}

TEST(TextBox, MaximumLinesCountTheLineSpace) {
  struct Row {
    int32_t line_space;
    int32_t height;
    uint64_t lines;
  };
  // L = 25 with line space 5: (5 + 45) / 25 = 2; L = 22 otherwise.
  for (const Row& r : std::vector<Row>{{5, 45, 2}, {5, 44, 1}, {-7, 44, 2}, {0, 21, 1}, {0, 0x7FFF, 3}}) {
    sh::TextShaper s = latin_shaper();
    gfx::Texture t = gfx::texture::new_transparent(200, 100);
    sh::TextBoxOptions options;
    options.line_space = r.line_space;
    const auto result = sh::draw_text_box(s, t, style_of(20), {0, 0, 200, r.height}, "a\nb\nc", options);
    EXPECT_EQ(result.lines, r.lines) << r.line_space << " " << r.height;
  }
}

// The box drawn by hand from its lines: the shadow, outline and glyph images
// of each line at the place its alignment gives, inside the clip rectangle.
gfx::Texture expected_box(sh::TextShaper& s, const std::vector<std::string>& lines, sh::BoxRect rect, int size, int e,
                          uint8_t align, uint32_t color, uint32_t outline_color, const sh::TextBoxOptions& o,
                          int tex_w, int tex_h) {
  // The glyph images come from the same shaper as the box under test, so a comparison checks
  // placement, clipping, colours and pass order, not the shapes of the glyphs. It needs at least
  // one line, text that runs left to right without bold passes, and lines that all have an image.
  gfx::Texture t = gfx::texture::new_transparent(tex_w, tex_h);
  const int L = size + std::max(o.line_space, 2);
  // The clip reaches past the rectangle so that accents, descenders and outlines are not cut off,
  // but not past the texture. For size 20, outline 2 and the rectangle {12, 20, 220, 80} on a
  // texture of 260 x 120 it runs from (8, 6) to (236, 110).
  const sh::ClipRect clip{std::max(0, rect.x - e - 2), std::max(0, rect.y - e - std::max(size / 2, 12)),
                          std::min(tex_w, rect.x + rect.width + e + 2),
                          std::min(tex_h, rect.y + rect.height + e + std::max(size / 3, 8))};
  auto shape = [&](const std::string& text) {
    return sh::cached_shape(s, text, static_cast<uint16_t>(size), static_cast<uint8_t>(e), 0, false);
  };
  // The first line moves down by what its glyph image reaches above the clip,
  // at most by the free space below the last line (at least max(size / 3, 6)).
  int shift = 0;
  const sh::LineRaster first = shape(lines[0]);
  // The baseline lies 0.84 of the size below the top of the line, 17 pixels at size 20. The top of
  // an image is counted from the baseline, so it is negative for a glyph that rises above it.
  const int first_top = rect.y + gfx::font::round_i32(0.84 * size) + first.top;
  if (first_top < clip.y0)
    shift = std::min(clip.y0 - first_top,
                     std::max(rect.height - static_cast<int>(lines.size()) * L, std::max(size / 3, 6)));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const sh::LineRaster line = shape(lines[i]);
    const int w = gfx::font::round_i32(line.advance);
    // Left alignment starts after the outline and a margin of 4. The right and centred positions
    // below do not go further left than this, so a line too wide for the box starts at its left
    // margin whatever the alignment.
    int pen = rect.x + e + 4;
    if (align == 1) pen = std::max(rect.x + e + 4, rect.x + rect.width - 4 - w - e);
    if (align == 2) pen = rect.x + std::max((rect.width - w) / 2, e + 4);
    // This limit applies to the inked end of the image, not to its advance. A line that runs past
    // it moves left by the excess, but at most to one pixel inside the rectangle. For the box {50,
    // 20, 12, 40} the pen starts at 54, the limit is 60, and the pen stops at 51.
    const int limit = std::min(tex_w - 1, rect.x + rect.width - 2);
    const int end = pen + line.left + static_cast<int>(line.width);
    if (end > limit) pen = std::max(pen - (end - limit), rect.x + 1);
    // The shift found for the first line is added to every line, so the distance between the lines
    // stays L.
    const int base = rect.y + gfx::font::round_i32(0.84 * size) + static_cast<int>(i) * L + shift;
    const int ix = pen + line.left, iy = base + line.top;
    // The outline image is e pixels larger than the glyph image on each side. It is therefore
    // drawn at ix - e and iy - e, which puts the glyphs in its middle.
    const auto ow = static_cast<uint32_t>(line.width + 2 * e), oh = static_cast<uint32_t>(line.height + 2 * e);
    // The shadow takes the shape of the outline where there is one, so that it shows past the
    // outlined text. A shadow colour with alpha 0 is skipped.
    if (o.shadow && (o.shadow_color >> 24) != 0) {
      if (line.outline)
        sh::blend_mask(t, *line.outline, ow, oh, ix - e + o.shadow_dx, iy - e + o.shadow_dy, clip, o.shadow_color);
      else
        sh::blend_mask(t, *line.image, static_cast<uint32_t>(line.width), static_cast<uint32_t>(line.height),
                       ix + o.shadow_dx, iy + o.shadow_dy, clip, o.shadow_color);
    }
    // The order is shadow, outline, glyphs, each covering the one before. All three are finished
    // for one line before the next begins, so where lines overlap, the shadow of the lower one
    // falls on the glyphs of the upper one, and separate loops for each pass would give other
    // pixels.
    if (line.outline) sh::blend_mask(t, *line.outline, ow, oh, ix - e, iy - e, clip, outline_color);
    sh::blend_mask(t, *line.image, static_cast<uint32_t>(line.width), static_cast<uint32_t>(line.height), ix, iy, clip,
                   color);
  }
  return t;
}

TEST(TextBox, LinesArePlacedAlignedAndDrawnInThreePasses) {
  struct Row {
    uint8_t align;
    float edge;
    bool shadow;
  };
  for (const Row& r : std::vector<Row>{{0, 0, false}, {1, 0, false}, {2, 0, false}, {0, 2, true}, {1, 2, true},
                                       {2, 1.5f, true}, {7, 0, true}}) {
    sh::TextShaper s = latin_shaper();
    gfx::Texture t = gfx::texture::new_transparent(260, 120);
    gfx::font::TextStyle st = style_of(20);
    st.color = {250, 240, 200, 255};
    st.edge_left = st.edge_up = st.edge_right = st.edge_down = r.edge;
    st.edge_color = {20, 30, 80, 200};
    sh::TextBoxOptions options;
    options.align = r.align;
    options.shadow = r.shadow;
    options.shadow_dx = 3;
    options.shadow_dy = -2;
    options.shadow_color = 0x80102030u;
    const sh::BoxRect rect{12, 20, 220, 80};
    const auto result = sh::draw_text_box(s, t, st, rect, "Wave\nHg", options);
    const int e = static_cast<int>(std::ceil(r.edge));
    // With no edge there is no outline image, so expected_box does not use the second colour. The
    // first is the edge colour of the style, packed with red lowest.
    const uint32_t outline_color = r.edge > 0 ? (20u | 30u << 8 | 80u << 16 | 200u << 24) : 0xEB000000u;
    // Alignment 7 stands for a value that is neither left nor right and is drawn centred, so it is
    // passed on as 2. The edge of 1.5 arrives here as an outline of 2.
    const gfx::Texture want = expected_box(s, {"Wave", "Hg"}, rect, 20, e, r.align == 0 || r.align == 1 ? r.align : 2,
                                           250u | 240u << 8 | 200u << 16 | 255u << 24, outline_color, options, 260,
                                           120);
    EXPECT_EQ(result.lines, 2u);
    EXPECT_EQ(result.bottom, rect.y + 2 * 22);
    EXPECT_EQ(t.pixels, want.pixels) << "align " << int(r.align) << " edge " << r.edge;
  }
}

TEST(TextBox, FirstLineShiftAndRightEdgeTable) {
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    sh::BoxRect rect;
    float edge;
    uint8_t align;
    int tex_w;
  };
  // Two rows show the two limits of the downward shift at size 20, where L is 22. With a height of
  // 30 the free space is 30 - 22 = 8, which exceeds 6 and is the limit. With a height of 22
  // nothing is free and the limit is 6.
  const std::vector<Row> rows{
      {"an accent above the texture top moves the lines down", {"\u00C9\u00C5", "b"}, {4, 0, 200, 60}, 0, 0, 220},
      {"the same with an outline", {"\u00C9\u00C5", "b"}, {4, 0, 200, 60}, 2, 0, 220},
      {"a box starting above the texture", {"Wave"}, {4, -20, 200, 40}, 0, 0, 220},
      {"the shift is at most the free space below", {"Wave"}, {4, -20, 200, 30}, 2, 0, 220},
      {"the shift counts at least max(size / 3, 6)", {"Wave"}, {4, -20, 200, 22}, 0, 0, 220},
      {"a right-aligned line past the texture edge moves left", {"Wave"}, {10, 20, 200, 40}, 1, 1, 100},
      {"a line wider than the box stops at x + 1", {"W"}, {50, 20, 12, 40}, 0, 0, 220},
  };
  for (const Row& r : rows) {
    sh::TextShaper s = latin_shaper();
    gfx::Texture t = gfx::texture::new_transparent(r.tex_w, 100);
    gfx::font::TextStyle st = style_of(20);
    st.edge_left = st.edge_up = st.edge_right = st.edge_down = r.edge;
    st.edge_color = {200, 30, 30, 255};
    sh::TextBoxOptions options;
    options.align = r.align;
    std::string text;
    for (const std::string& line : r.lines) text += (text.empty() ? "" : "\n") + line;
    const auto result = sh::draw_text_box(s, t, st, r.rect, text, options);
    // The number of lines has to be right before the pictures are compared, because the free space
    // in expected_box depends on it.
    ASSERT_EQ(result.lines, r.lines.size()) << r.name;
    const int e = static_cast<int>(std::ceil(r.edge));
    const gfx::Texture want = expected_box(s, r.lines, r.rect, 20, e, r.align, 0xFFFFFFFFu,
                                           200u | 30u << 8 | 30u << 16 | 255u << 24, options, r.tex_w, 100);
    EXPECT_EQ(t.pixels, want.pixels) << r.name;
  }
}

TEST(TextBox, BottomCountsTheLinesDrawn) {
  struct Row {
    const char* name;
    bool faces;
    int tex_h;
    // Counts the lines laid out, including those that fall below the clip or have no image. The
    // bottom moves only with lines that are really drawn, so the two can disagree.
    uint64_t lines;
    int32_t bottom;
  };
  // Five lines of L = 22 from y = 10: with the texture 50 high (clip bottom
  // 50) the line tops 10 and 32 are drawn, 54 is not.
  for (const Row& r : std::vector<Row>{{"lines below the clip are not drawn", true, 50, 5, 10 + 2 * 22},
                                       {"all lines drawn", true, 200, 5, 10 + 5 * 22},
                                       {"lines without an image leave the bottom at y", false, 200, 5, 10}}) {
    sh::TextShaper s = r.faces ? latin_shaper() : sh::TextShaper{};
    gfx::Texture t = gfx::texture::new_transparent(200, r.tex_h);
    // The box has room for 180 / 22 = 8 lines, so none of the five is dropped by its height, and
    // the texture or the missing faces alone make the difference.
    const auto result = sh::draw_text_box(s, t, style_of(20), {0, 10, 200, 180}, "a\nb\nc\nd\ne", {});
    EXPECT_EQ(result.lines, r.lines) << r.name;
    EXPECT_EQ(result.bottom, r.bottom) << r.name;
  }
}

TEST(TextBox, FittedSecondaryBoxStyleAndOptions) {
  struct Row {
    const char* name;
    std::string main_text;
    sh::BoxRect rect;
    sh::BoxRect main_box;
  };
  const std::vector<Row> rows{
      {"a tall box", "main", {10, 5, 180, 100}, {10, 5, 180, 59}},
      {"a low box: the secondary box is at least 14 high", "main", {10, 5, 180, 20}, {10, 5, 180, 16}},
      {"two main lines", "main\nmore", {10, 5, 180, 100}, {10, 5, 180, 59}},
  };
  for (const Row& r : rows) {
    gfx::font::TextStyle st = style_of(20);
    st.color = {200, 100, 50, 255};
    st.edge_left = st.edge_up = st.edge_right = st.edge_down = 1;
    sh::TextBoxOptions options;
    options.shadow = true;
    options.shadow_dx = 1;
    options.shadow_dy = 2;
    options.shadow_color = 0xC0000000u;
    options.line_space = 7;
    options.align = 1;
    options.min_edge = 2;
    options.language = "ar";
    const std::string secondary = "the secondary text runs over\nthree lines\nof the box";

    sh::TextShaper s = latin_shaper();
    gfx::Texture fitted = gfx::texture::new_transparent(200, 140);
    sh::draw_text_fitted(s, fitted, st, r.rect, r.main_text, secondary, options);

    // The reference is built with its own shaper, so the two drawings share no cached runs and
    // agree only if the same sizes, widths and directions are asked for.
    sh::TextShaper ref = latin_shaper();
    gfx::Texture want = gfx::texture::new_transparent(200, 140);
    gfx::font::TextStyle main_style = st;
    main_style.size = 18;
    const auto main = sh::draw_text_box(ref, want, main_style, r.main_box, r.main_text, options);
    // The secondary text follows the last main line drawn, but not lower than the end of the main
    // box. In the tall box one line of 18 + 7 = 25 ends at 30, above 64. In the low box it also
    // ends at 30, and the main box end of 21 is used.
    const int32_t m = std::min(r.rect.y + r.main_box.height, main.bottom);
    // The tall box gives max(14, 105 - 30 - 4, 100 - 59 - 4) = 71, and with two main lines ending
    // at 55 it gives 46. In the low box both differences are 0, so the height is 14.
    const int32_t height = std::max({14, r.rect.y + r.rect.height - m - 4, r.rect.height - r.main_box.height - 4});
    gfx::font::TextStyle second = st;
    // The size is 0.74 x 20. Red and green are multiplied by 0.85 and blue by 0.92, so {200, 100,
    // 50} becomes {170, 85, 46}, with alpha 235.
    second.size = 14.8f;
    second.color = {170, 85, 46, 235};
    sh::TextBoxOptions second_options = options;
    // The language, line space, fit and alignment given by the caller hold for the main text
    // alone. The secondary text replaces these four and keeps the shadow and the smallest outline.
    second_options.language.reset();
    second_options.line_space = 2;
    second_options.fit = true;
    second_options.align = 0;
    sh::draw_text_box(ref, want, second, {r.rect.x, m + 4, r.rect.width, height}, secondary, second_options);
    EXPECT_EQ(fitted.pixels, want.pixels) << r.name;
  }
}

TEST(TextBox, FittedTextsSizesAndDirections) {
  sh::TextShaper bare;
  gfx::Texture t = gfx::texture::new_transparent(200, 140);
  sh::TextBoxOptions options;
  options.language = "ar";
  sh::draw_text_fitted(bare, t, style_of(20), {0, 0, 180, 100}, "main", "sec", options);
  EXPECT_TRUE(cached(bare, "main", 18, 0, 0, true)) << keys_of(bare);
  // The size 14.8 is drawn as 15.
  EXPECT_TRUE(cached(bare, "sec", 15, 0, 0, false)) << "the secondary text takes the shaper's language: "
                                                     << keys_of(bare);

  sh::TextShaper small;
  sh::draw_text_fitted(small, t, style_of(10), {0, 0, 180, 100}, "main", "sec", {});
  // At style size 10 the shares used for 20 would give 9 and 7.4, but the texts are drawn at 12
  // and 11, so small styles are raised to stay readable.
  EXPECT_TRUE(cached(small, "main", 12, 0, 0, false)) << keys_of(small);
  EXPECT_TRUE(cached(small, "sec", 11, 0, 0, false)) << keys_of(small);

  // A box 16 high gets the main text alone in the unchanged style.
  sh::TextShaper low;
  sh::draw_text_fitted(low, t, style_of(20), {0, 0, 180, 16}, "main", "sec", {});
  EXPECT_TRUE(cached(low, "main", 20, 0, 0, false)) << keys_of(low);
  // The secondary text must be missing from the cache altogether, which shows that it was not even
  // measured.
  for (const sh::RunKey& k : low.run_cache->keys()) EXPECT_NE(k.text, "sec");
}

// ---- rendered lines ----

gfx::Texture render_box(sh::TextShaper& s, const std::string& text, uint8_t align) {
  // An opaque background makes the soft edges, the half-transparent shadow and the outline blend
  // into definite colours that a picture can hold. The box of 32 has room for one line of 22.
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
  // Alignment 255 puts the line at the right because of its direction. The digits are read left to
  // right inside the right-to-left text, so the picture also covers the ordering of mixed runs.
  font_test::expect_picture(render_box(s, "مرحبا بالعالم 2024", 255), "shaped_arabic_line");
}

TEST(TextBoxPicture, JapaneseLine) {
  sh::TextShaper s;
  sh::set_primary_font(s, kVlGothic, 0);
  // Two faces are set here, so the committed picture depends on both font files and on which of
  // them is the primary one.
  sh::add_fallback_font(s, kDejaVu);
  font_test::expect_picture(render_box(s, "日本語のテキスト、Vexlon！", 0), "shaped_japanese_line");
}

}  // namespace

}  // namespace text_box_test
