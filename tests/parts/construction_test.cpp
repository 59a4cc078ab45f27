// Construction processes: the list operations, records and steps, every
// executor command on small surfaces with bytes from the formulas, text image
// sizes, hostile sizes, and the version-14 records against a brute-force
// evaluation of their inside test.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "gfx/draw.h"
#include "parts/construction.h"
#include "parts/construction_v14.h"
#include "testing/log_capture.h"
#include "tests/gfx/font_util.h"

namespace construction_test {

using namespace parts;
using namespace parts::construction;
using core::VexlonString;
using gfx::Texture;

uint32_t px(const Texture& t, int32_t x, int32_t y) { return gfx::texture::get_pixel(t, x, y); }
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// A CG whose pixel (x, y) is (x, y, 7, 255 - x): every column tells where it came from.
std::shared_ptr<const cg::CgImage> ramp_cg(int32_t w, int32_t h) {
  std::vector<uint8_t> p(static_cast<std::size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<std::size_t>(y) * w + x) * 4];
      q[0] = static_cast<uint8_t>(x);
      q[1] = static_cast<uint8_t>(y);
      q[2] = 7;
      q[3] = static_cast<uint8_t>(255 - x);
    }
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_alpha = image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(p));
  return std::make_shared<const cg::CgImage>(image);
}

Texture run(std::vector<ConstructionCommand> commands, Texture surface = {}, const CgSource& cgs = {}) {
  gfx::font::FontManager fonts;
  execute(commands, surface, cgs, fonts);
  return surface;
}

TEST(ConstructionExecute, CreateAndFills) {
  Texture t = run({Create{4, 3}});
  ASSERT_EQ(t.width, 4);
  EXPECT_TRUE(t.has_alpha);
  EXPECT_EQ(px(t, 3, 2), rgba(0, 0, 0, 255));
  t = run({CreatePixelOnly{2, 2}});
  EXPECT_TRUE(t.rgb_storage);
  // Both sizes negative: the whole surface; one negative size is passed on as it is.
  t = run({Create{4, 3}, Fill{9, 9, -1, -1, 10, 20, 30}, Fill{0, 0, -1, 5, 99, 99, 99}});
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(px(t, x, y), rgba(10, 20, 30, 255));
  t = run({Create{4, 3}, FillWithAlpha{1, 1, 2, 1, 300, -4, 5, 6}, FillAMap{0, 0, 1, 1, 77}});
  EXPECT_EQ(px(t, 1, 1), rgba(255, 0, 5, 6));
  EXPECT_EQ(px(t, 3, 1), rgba(0, 0, 0, 255));
  EXPECT_EQ(px(t, 0, 0), rgba(0, 0, 0, 77));
  // Alpha 255 and 0 are the ends of the blend.
  t = run({Create{2, 1}, FillAlphaColor{0, 0, 1, 1, 200, 100, 50, 255}, FillAlphaColor{1, 0, 1, 1, 200, 100, 50, 0}});
  EXPECT_EQ(px(t, 0, 0), rgba(200, 100, 50, 255));
  EXPECT_EQ(px(t, 1, 0), rgba(0, 0, 0, 255));
  // Nothing draws without a surface.
  t = run({Fill{0, 0, -1, -1, 1, 2, 3}});
  EXPECT_TRUE(t.empty());
}

TEST(ConstructionExecute, GradationAndRectangle) {
  Texture t = run({Create{2, 3}, FillGradationHorizon{0, 0, 2, 3, 0, 10, 255, 255, 20, 0}});
  EXPECT_EQ(px(t, 1, 0), rgba(0, 10, 255, 255));
  EXPECT_EQ(px(t, 1, 1), rgba(128, 15, 128, 255));  // 127.5 rounds up, so does 127.5 down from 255
  EXPECT_EQ(px(t, 1, 2), rgba(255, 20, 0, 255));
  t = run({Create{2, 2}, FillGradationHorizon{0, 0, 2, 1, 9, 9, 9, 200, 200, 200}});
  EXPECT_EQ(px(t, 0, 0), rgba(9, 9, 9, 255));
  // A tall gradient far off the surface only fills the rows that reach it.
  t = run({Create{2, 2}, FillGradationHorizon{0, -2000000000, 1, 2000000001, 0, 0, 0, 255, 255, 255}});
  EXPECT_EQ(px(t, 0, 0), rgba(255, 255, 255, 255));

  t = run({Create{4, 4}, FillWithAlpha{0, 0, -1, -1, 0, 0, 0, 0}, DrawRect{1, 1, 1, 1, 5, 6, 7}});
  EXPECT_EQ(px(t, 1, 1), rgba(5, 6, 7, 255));
  EXPECT_EQ(px(t, 2, 1), 0u);
  t = run({Create{5, 5}, FillWithAlpha{0, 0, -1, -1, 0, 0, 0, 0}, DrawRect{0, 0, 4, 3, 5, 6, 7}});
  EXPECT_EQ(px(t, 3, 2), rgba(5, 6, 7, 255));
  EXPECT_EQ(px(t, 0, 2), rgba(5, 6, 7, 255));
  EXPECT_EQ(px(t, 1, 1), 0u);
  EXPECT_EQ(px(t, 4, 0), 0u);
}

TEST(ConstructionExecute, CgLookupAndCutCopies) {
  CgSource cgs;
  cgs.by_number = [](int32_t n) { return n == 12 ? ramp_cg(3, 2) : nullptr; };
  cgs.by_name = [](const VexlonString& name) { return name.view() == "ramp" ? ramp_cg(40, 4) : nullptr; };
  EXPECT_EQ(run({CreateCg{VexlonString::from_raw("12"), 0, 0}}, {}, cgs).width, 3);
  EXPECT_EQ(run({CreateCg{VexlonString::from_raw(" -3"), 0, 0}}, {}, cgs).width, 0);
  EXPECT_EQ(run({CreateCg{VexlonString::from_raw(""), 1, 12}}, {}, cgs).width, 3);
  EXPECT_EQ(run({CreateCg{VexlonString::from_raw("ramp"), 1, 12}}, {}, cgs).width, 40);

  // Equal sizes with the source starting at -10: the clipped part lands 10
  // further right and is 10 narrower.
  CopyCutCg cut;
  cut.cg_name = VexlonString::from_raw("ramp");
  cut.dx = 0, cut.dy = 0, cut.dw = 20, cut.dh = 2, cut.sx = -10, cut.sy = 0, cut.sw = 20, cut.sh = 2;
  Texture t = run({Create{30, 2}, cut}, {}, cgs);
  EXPECT_EQ(px(t, 9, 0), rgba(0, 0, 0, 255));
  EXPECT_EQ(px(t, 10, 0), rgba(0, 0, 7, 255));
  EXPECT_EQ(px(t, 19, 1), rgba(9, 1, 7, 246));
  EXPECT_EQ(px(t, 20, 0), rgba(0, 0, 0, 255));
  cut.sx = 50;
  EXPECT_EQ(px(run({Create{30, 2}, cut}, {}, cgs), 10, 0), rgba(0, 0, 0, 255));
}

// A name that finds nothing is read as a decimal number: blanks skipped, a
// sign, digits up to the first other byte, wrapping in 32 bits; 1 or more asks
// by number. The number flag is tried before that reading.
TEST(ConstructionExecute, CgNamesReadAsNumbers) {
  CgSource cgs;
  cgs.by_number = [](int32_t n) { return n == 12 || n == 5 ? ramp_cg(n, 1) : nullptr; };
  cgs.by_name = [](const VexlonString& name) { return name.view() == "5" ? ramp_cg(3, 1) : nullptr; };
  const std::pair<const char*, int32_t> rows[] = {
      {"12", 12}, {"+12", 12}, {"\t\n 12", 12}, {"12abc", 12}, {"4294967308", 12}, {"0012", 12},
      {"-12", 0}, {"0", 0},    {"", 0},         {"x12", 0},    {"+ 12", 0},        {"5", 3},
  };
  for (const auto& [name, width] : rows) {
    const auto found = find_cg(cgs, VexlonString::from_raw(name), std::nullopt);
    EXPECT_EQ(found ? found->width : 0, width) << name;
  }
  EXPECT_EQ(find_cg(cgs, VexlonString::from_raw("nosuch"), 5)->width, 5) << "the number flag before the name's digits";
  EXPECT_EQ(find_cg(cgs, VexlonString::from_raw("12"), 7)->width, 12) << "a number not found falls to the digits";
}

TEST(ConstructionExecute, Filters) {
  Texture base = run({Create{2, 1}, FillWithAlpha{0, 0, -1, -1, 100, 50, 200, 80}});
  MulFilter keep;
  keep.whole = 1;
  keep.r = 300, keep.g = 0, keep.b = 128;
  EXPECT_EQ(px(run({keep}, base), 1, 0), rgba(100, 0, 200 * 128 / 255, 80));
  AddFilter add;
  add.x = 1, add.y = 0, add.width = 5, add.height = 5;
  add.r = -150, add.g = 10, add.b = 100;
  const Texture t = run({add}, base);
  EXPECT_EQ(px(t, 0, 0), rgba(100, 50, 200, 80));
  EXPECT_EQ(px(t, 1, 0), rgba(0, 60, 255, 80));
  GrayFilter gray;
  gray.whole = 1;
  const uint32_t g = px(run({gray}, base), 0, 0);
  EXPECT_EQ(g >> 24, 80u);
  EXPECT_EQ(g & 0xFF, (g >> 8) & 0xFF);
  EXPECT_NEAR(double(g & 0xFF), 0.299 * 100 + 0.587 * 50 + 0.114 * 200, 1.0);
}

TEST(ConstructionExecute, SmoothLineCoverage) {
  SmoothLine dot;
  dot.color = rgba(255, 255, 255, 255);
  dot.width = 1;
  const Texture t = run({Create{3, 3}, dot});
  // 3 of the 16 samples of pixel (0, 0) lie within 0.5 of the origin.
  EXPECT_EQ(px(t, 0, 0), rgba(48, 48, 48, 255));
  EXPECT_EQ(px(t, 1, 0), rgba(0, 0, 0, 255));
  // Modes: 31 alpha only, 32 colour only, 33 scaled coverage with alpha to 255.
  Texture clear = run({Create{3, 3}, FillWithAlpha{0, 0, -1, -1, 0, 0, 0, 0}});
  SmoothLine line{1, 0, 1, 3, 1, rgba(200, 100, 0, 128), 2, 31};
  EXPECT_EQ(px(run({line}, clear), 1, 1), rgba(0, 0, 0, 128));
  line.mode = 32;  // modes above 31 scale the coverage by the alpha
  EXPECT_EQ(px(run({line}, clear), 1, 1), rgba(100, 50, 0, 0));
  line.mode = 33;
  EXPECT_EQ(px(run({line}, clear), 1, 1), rgba(100, 50, 0, 128));
  // From width 3 on, a line without round caps ends flat at its end points;
  // narrower lines and round caps end in half circles.
  SmoothLine flat{0, 2, 2, 6, 2, rgba(255, 255, 255, 255), 3, 30};
  const Texture f = run({Create{8, 5}, flat});
  EXPECT_EQ(px(f, 1, 2), rgba(0, 0, 0, 255)) << "before the start of a flat end";
  EXPECT_EQ(px(f, 2, 0), rgba(128, 128, 128, 255)) << "8 of 16 samples within 1.5";
  flat.round_cap = 1;
  EXPECT_NE(px(run({Create{8, 5}, flat}), 1, 2), rgba(0, 0, 0, 255));
  flat.round_cap = 0;
  flat.width = 2;
  EXPECT_NE(px(run({Create{8, 5}, flat}), 1, 2), rgba(0, 0, 0, 255));
}

TEST(ConstructionExecute, TextImageSizes) {
  gfx::font::TextStyle style;
  style.size = 16;
  // Copy writes the image's transparent pixels, so its height shows in the alpha.
  Texture t = run({Create{6, 60}, CopyText{{0, 0, 2, VexlonString::from_raw("a\nb"), style}}});
  int32_t rows = 0;
  while (rows < 60 && (px(t, 0, rows) >> 24) == 0) ++rows;
  EXPECT_EQ(rows, 2 * 16 + 2 + 4);
  t = run({Create{6, 60}, CopyText{{0, 0, 0, VexlonString::from_raw("a\r\nb\r"), style}}});
  rows = 0;
  while (rows < 60 && (px(t, 0, rows) >> 24) == 0) ++rows;
  EXPECT_EQ(rows, 3 * 16 + 4);
  // Lines spaced 2^31 - 1 sum past 32 bits: nothing is drawn.
  t = run({Create{6, 6}, CopyText{{0, 0, INT32_MAX, VexlonString::from_raw("a\nb\nc"), style}}});
  EXPECT_EQ(px(t, 0, 0), rgba(0, 0, 0, 255));
}

// A text image is as high as its style without the text scale, and as wide
// as its text plus the rounded-up spacing of its characters and 4.
TEST(ConstructionExecute, TextImageHeightIgnoresTheTextScale) {
  auto measure = [](const gfx::font::TextStyle& style, float scale, const char* text) {
    gfx::font::FontManager fonts;
    gfx::font::set_text_scale(fonts, scale);
    Texture t = gfx::texture::new_filled(40, 80, rgba(0, 0, 0, 255));
    const std::vector<ConstructionCommand> commands{CopyText{{0, 0, 0, VexlonString::from_raw(text), style}}};
    execute(commands, t, {}, fonts);
    int32_t rows = 0, cols = 0;
    while (rows < 80 && (px(t, 0, rows) >> 24) == 0) ++rows;
    while (cols < 40 && (px(t, cols, 0) >> 24) == 0) ++cols;
    return std::pair{cols, rows};
  };
  gfx::font::TextStyle style;
  style.size = 16;
  const auto plain = measure(style, 1, "ab");
  EXPECT_EQ(measure(style, 2, "ab").second, 16 + 4) << "the text scale is not applied";
  style.bold_width = 0.5f;
  EXPECT_EQ(measure(style, 1, "ab").second, 2 + 16 + 4);
  style.bold_width = 0;
  style.edge_up = style.edge_down = 0.25f;
  EXPECT_EQ(measure(style, 1, "ab").second, 17 + 4);
  style.edge_up = style.edge_down = 0;
  style.font_spacing = 1.5f;
  EXPECT_EQ(measure(style, 1, "ab").first, plain.first + 3) << "ceil(2 x 1.5)";
}

// Lines spaced closer than their height: a line that starts above the text
// image still draws the part of its glyphs that reaches row 0, so a line 4
// rows above the image shows what the same line at row 0 shows from its
// fifth row on.
TEST(ConstructionExecute, TextLinesAboveTheImageDrawWhatReachesIt) {
  gfx::font::FontManager fonts = font_test::manager();
  gfx::font::TextStyle style;
  style.size = 16;
  // H is 16; the second line of "\nH" starts at 16 + spacing.
  const auto draw = [&](int32_t line_space) {
    Texture t;
    execute(std::vector<ConstructionCommand>{Create{40, 40},
                                             CopyText{{0, 0, line_space, VexlonString::from_raw("\nH"), style}}},
            t, {}, fonts);
    return t;
  };
  const Texture at_top = draw(-16), above = draw(-20);
  // Copy writes the text image's pixels, so ink is what has colour and alpha.
  const auto ink = [](const Texture& t, int32_t y) {
    int32_t n = 0;
    for (int32_t x = 0; x < t.width; ++x) n += (px(t, x, y) >> 24) != 0 && (px(t, x, y) & 0xFFFFFF) != 0;
    return n;
  };
  int32_t total = 0;
  for (int32_t y = 0; y < 12; ++y) {
    EXPECT_TRUE(std::equal(above.row(y), above.row(y) + 40 * 4, at_top.row(y + 4))) << "row " << y;
    total += ink(above, y);
  }
  EXPECT_GT(total, 20) << "the glyph's lower part is drawn";
}

// A provider that translates one text and fills the box it is given.
class FakeProvider : public TranslatedTextProvider {
 public:
  std::optional<std::string> lookup(std::string_view source) override {
    if (!source.starts_with("src")) return std::nullopt;
    return std::string("translated");
  }
  int32_t display_mode() override { return mode; }
  void draw_box(Texture& box, std::string_view translation, std::string_view source, const gfx::font::TextStyle&,
                const BoxOptions& o) override {
    seen = std::string(translation) + "|" + std::string(source);
    options = o;
    box_width = box.width;
    box_height = box.height;
    gfx::draw::fill_with_alpha(box, {0, 0, box.width, box.height}, 1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 1.0f);
  }
  int32_t mode = 2;
  std::string seen;
  BoxOptions options;
  int32_t box_width = 0, box_height = 0;
};

TEST(ConstructionExecute, TranslatedTextTakesTheBoxBeforeThePlainText) {
  gfx::font::FontManager fonts;
  FakeProvider provider;
  gfx::font::TextStyle style;
  style.size = 16;
  Texture t = gfx::texture::new_filled(100, 60, 0xFF000000u);
  const std::vector<ConstructionCommand> commands{DrawText{{10, 5, 0, VexlonString::from_raw("src"), style}}};
  execute(commands, t, {}, fonts, &provider);
  EXPECT_EQ(provider.seen, "translated|src");
  EXPECT_EQ(provider.box_width, 88);
  EXPECT_EQ(provider.box_height, 53);
  EXPECT_FALSE(provider.options.single_line);
  EXPECT_TRUE(provider.options.fitted);
  EXPECT_EQ(provider.options.line_space, 2);
  EXPECT_EQ(px(t, 10, 5), rgba(1, 2, 3, 255));
  EXPECT_EQ(px(t, 97, 57), rgba(1, 2, 3, 255));
  EXPECT_EQ(px(t, 9, 5), rgba(0, 0, 0, 255));
  EXPECT_EQ(px(t, 98, 58), rgba(0, 0, 0, 255));
  // A short box is one line; an untranslated text takes the plain branch.
  Texture low = gfx::texture::new_filled(100, 30, 0xFF000000u);
  provider.mode = 0;
  execute(commands, low, {}, fonts, &provider);
  EXPECT_TRUE(provider.options.single_line);
  EXPECT_FALSE(provider.options.fitted);
  provider.seen.clear();
  const std::vector<ConstructionCommand> other{DrawText{{10, 5, 0, VexlonString::from_raw("other"), style}}};
  execute(other, low, {}, fonts, &provider);
  EXPECT_TRUE(provider.seen.empty());
}

// The translation box: placed at the command's point kept 8 pixels inside the
// surface, 2 short of the far edges (or 16 when less than 19 remain), one line
// when lower than twice the size (at least 28) and the text has no line feed.
TEST(ConstructionExecute, TranslationBoxesByTheirSurface) {
  struct Row {
    int32_t w, h, x, y;
    float size;
    const char* text;
    int32_t line_space;
    int32_t box_w, box_h;
    bool single, fitted;
    int32_t option_space;
  };
  const Row rows[] = {
      {100, 60, 95, -5, 16, "src", 0, 16, 58, false, true, 2},   {20, 20, 0, 0, 16, "src", 5, 18, 18, true, false, 5},
      {100, 45, 0, 0, 20, "src", 0, 98, 43, false, false, 2},    {100, 41, 0, 0, 20, "src", 0, 98, 39, true, false, 2},
      {100, 30, 0, 0, 16, "src\nx", 0, 98, 28, false, false, 2}, {30, 30, 40, 40, 16, "src", 0, 16, 16, true, false, 2},
  };
  for (const Row& r : rows) {
    gfx::font::FontManager fonts;
    FakeProvider provider;
    gfx::font::TextStyle style;
    style.size = r.size;
    Texture t = gfx::texture::new_filled(r.w, r.h, 0xFF000000u);
    const std::vector<ConstructionCommand> commands{
        DrawText{{r.x, r.y, r.line_space, VexlonString::from_raw(r.text), style}}};
    execute(commands, t, {}, fonts, &provider);
    EXPECT_EQ(provider.box_width, r.box_w) << r.w << "x" << r.h;
    EXPECT_EQ(provider.box_height, r.box_h) << r.w << "x" << r.h;
    EXPECT_EQ(provider.options.single_line, r.single) << r.w << "x" << r.h;
    EXPECT_EQ(provider.options.fitted, r.fitted) << r.w << "x" << r.h;
    EXPECT_EQ(provider.options.line_space, r.option_space) << r.w << "x" << r.h;
  }
  // A surface 4 pixels high takes no translation.
  gfx::font::FontManager fonts;
  FakeProvider provider;
  Texture t = gfx::texture::new_filled(100, 4, 0xFF000000u);
  const std::vector<ConstructionCommand> commands{DrawText{{0, 0, 0, VexlonString::from_raw("src"), {}}}};
  execute(commands, t, {}, fonts, &provider);
  EXPECT_TRUE(provider.seen.empty());
}

TEST(ConstructionExecute, HugeCreateLeavesAnEmptySurface) {
  testing_support::LogCapture log;
  const Texture t = run({Create{20000, 20000}, Fill{0, 0, -1, -1, 1, 2, 3}});
  EXPECT_TRUE(t.empty());
  EXPECT_TRUE(t.pixels.empty());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Create"), std::string::npos);
  EXPECT_NE(lines[0].find("20000 x 20000"), std::string::npos);
}

TEST(ConstructionRecords, FromArrays) {
  std::vector<int32_t> ints(32);
  for (int32_t k = 0; k < 32; ++k) ints[static_cast<std::size_t>(k)] = 100 + k;
  const std::vector<VexlonString> strings{VexlonString::from_raw("t"), VexlonString::from_raw("cg")};
  EXPECT_FALSE(record_from_arrays(std::span(ints).first(31), {}, strings));
  auto r = record_from_arrays(ints, std::vector<float>{1.5f}, strings);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->part, 100);
  EXPECT_EQ(r->state, 101);
  EXPECT_EQ(r->step.i[0], 102);
  EXPECT_EQ(r->step.i[18], 120);
  EXPECT_EQ(r->step.i[19], 121);
  EXPECT_EQ(r->step.i[29], 131);
  EXPECT_EQ(std::bit_cast<float>(r->step.i[30]), 1.5f);
  EXPECT_EQ(r->step.i[31], 0);
  EXPECT_EQ(r->step.cg_name.view(), "cg");
  ints.push_back(132);
  r = record_from_arrays(ints, {}, {});
  EXPECT_EQ(r->step.i[19], 122);  // int 21 is skipped
  EXPECT_EQ(r->step.i[29], 132);
  EXPECT_TRUE(r->step.text.is_empty());
}

TEST(ConstructionRecords, StepTable) {
  // Step type -> command tag (-1: none).
  const int32_t tags[25] = {0, 1, 2, 3, 4, 5, 6, 17, 18, 7, 8, 12, 13, 12, 13, 14, 15, 16, 11, -1, -1, -1, -1, 19, -1};
  for (int32_t type = 0; type < 25; ++type) {
    Step s;
    s.i[0] = type;
    const auto c = gui_api::construction_command_from_step(s);
    EXPECT_EQ(c ? int32_t(tag_of(*c)) : -1, tags[type]) << type;
  }
  Step s;
  s.i[0] = -1;
  EXPECT_FALSE(gui_api::construction_command_from_step(s));

  s.i[0] = 3;
  s.i[6] = 5, s.i[7] = 6, s.i[10] = 7, s.i[11] = 8, s.i[29] = 1;
  const Fill f = std::get<Fill>(*gui_api::construction_command_from_step(s));
  EXPECT_EQ(f.x, 0);
  EXPECT_EQ(f.width, -1);
  EXPECT_EQ(f.height, -1);
  s.i[0] = 15;
  const GrayFilter g = std::get<GrayFilter>(*gui_api::construction_command_from_step(s));
  EXPECT_EQ(g.whole, 1);
  EXPECT_EQ(g.x, 5);
  EXPECT_EQ(g.height, 8);

  Step cut;
  cut.i[0] = 11;
  cut.i[2] = 1, cut.i[3] = 2, cut.i[4] = 0, cut.i[5] = 9, cut.i[10] = 30, cut.i[11] = 40;
  const DrawCutCg a = std::get<DrawCutCg>(*gui_api::construction_command_from_step(cut));
  EXPECT_EQ(a.sw, 30);
  EXPECT_EQ(a.dw, 30);
  EXPECT_EQ(a.sh, 9);
  cut.i[0] = 13;
  const DrawCutCg b = std::get<DrawCutCg>(*gui_api::construction_command_from_step(cut));
  EXPECT_EQ(b.sw, 0);
  EXPECT_EQ(b.dw, 30);

  Step text;
  text.i[0] = 7;
  text.i[22] = 0, text.i[21] = -4, text.i[23] = 300, text.i[24] = -5, text.i[19] = 3, text.i[20] = 11;
  text.i[30] = std::bit_cast<int32_t>(0.5f), text.i[31] = std::bit_cast<int32_t>(2.0f);
  const DrawText t = std::get<DrawText>(*gui_api::construction_command_from_step(text));
  EXPECT_EQ(t.style.size, 1.0f);
  EXPECT_EQ(t.style.face, 0u);
  EXPECT_EQ(t.style.color.r, 255);
  EXPECT_EQ(t.style.color.g, 0);
  EXPECT_EQ(t.style.bold_width, 0.5f);
  EXPECT_EQ(t.style.edge_down, 2.0f);
  EXPECT_EQ(t.style.font_spacing, 3.0f);
  EXPECT_EQ(t.line_space, 11);
}

// Which step fields fill which command values, kind by kind.
TEST(ConstructionRecords, StepValues) {
  Step st;
  st.i[0] = 5;
  st.i[6] = 1, st.i[7] = 2, st.i[10] = 3, st.i[11] = 4, st.i[12] = 9, st.i[15] = 77;
  auto fa = std::get<FillAMap>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(std::tuple(fa.x, fa.y, fa.width, fa.height, fa.a), std::tuple(1, 2, 3, 4, 77));
  st.i[0] = 4;
  auto fc = std::get<FillAlphaColor>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(std::tuple(fc.r, fc.a), std::tuple(9, 77));
  st.i[0] = 9;
  st.i[16] = 5, st.i[17] = 6, st.i[18] = 7;
  auto gr = std::get<FillGradationHorizon>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(std::tuple(gr.r0, gr.r1, gr.g1, gr.b1, gr.width), std::tuple(9, 5, 6, 7, 3));
  st.i[0] = 18;
  st.i[8] = 30, st.i[9] = 40, st.i[29] = 1;
  auto ln = std::get<DrawLine>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(std::tuple(ln.x0, ln.y0, ln.x1, ln.y1, ln.r, ln.a), std::tuple(1, 2, 30, 40, 9, 77));
  st.i[0] = 16;
  auto af = std::get<AddFilter>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(std::tuple(af.whole, af.x, af.width, af.r), std::tuple(uint8_t{1}, 1, 3, 9));
  st.i[0] = 10;
  auto dr = std::get<DrawRect>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(std::tuple(dr.x, dr.width, dr.r), std::tuple(0, -1, 9));
  st.i[0] = 23;
  st.i[19] = 3, st.i[20] = 11, st.i[21] = 2, st.i[22] = 20;
  st.i[26] = 400, st.i[27] = -1, st.i[28] = 8;
  st.i[30] = std::bit_cast<int32_t>(0.5f), st.i[31] = std::bit_cast<int32_t>(2.5f);
  st.text = VexlonString::from_raw("hi");
  auto tx = std::get<AlphaBlendText>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(std::tuple(tx.x, tx.y, tx.line_space), std::tuple(1, 2, 11));
  EXPECT_EQ(tx.style.weight, 400);
  EXPECT_EQ(tx.style.size, 20.0f);
  EXPECT_EQ(tx.style.face, 2u);
  EXPECT_EQ(tx.style.edge_left, 2.5f);
  EXPECT_EQ(tx.style.edge_up, 2.5f);
  EXPECT_EQ(tx.style.edge_right, 2.5f);
  EXPECT_EQ(tx.style.edge_down, 2.5f);
  EXPECT_EQ(tx.style.font_spacing, 3.0f);
  EXPECT_EQ(tx.style.scale_x, 1.0f);
  EXPECT_EQ(tx.style.space_scale_x, 1.0f);
  EXPECT_EQ(tx.style.edge_color.r, 255);
  EXPECT_EQ(tx.style.edge_color.g, 0);
  EXPECT_EQ(tx.style.edge_color.b, 8);
  EXPECT_EQ(tx.style.edge_color.a, 255);
  EXPECT_EQ(tx.style.color.a, 255);
  EXPECT_EQ(tx.text, VexlonString::from_raw("hi"));
  st.i[0] = 2;
  st.cg_name = VexlonString::from_raw("cg");
  auto cc = std::get<CreateCg>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(cc.cg_name, VexlonString::from_raw("cg"));
  st.i[0] = 12;
  st.i[2] = 1, st.i[3] = 2, st.i[4] = 5, st.i[5] = -1;
  auto cp = std::get<CopyCutCg>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(std::tuple(cp.dx, cp.dy, cp.sx, cp.sy, cp.sw, cp.sh), std::tuple(1, 2, 1, 2, 5, 4));
  st.i[0] = 14;
  auto cp2 = std::get<CopyCutCg>(*gui_api::construction_command_from_step(st));
  EXPECT_EQ(std::tuple(cp2.dx, cp2.dw, cp2.dh, cp2.sw, cp2.sh), std::tuple(1, 3, 4, 5, -1));
}

TEST(ConstructionList, AppendBuildClearCount) {
  PartsEngineState e = new_engine(64, 64);
  EXPECT_FALSE(add_construction_command(e, 1, 4, Create{2, 2}));
  EXPECT_EQ(e.find(1), nullptr);
  reset_part_state(e, 1, 0, PartContentKind::Cg);
  e.find(1)->states[0].texture = gfx::texture::new_filled(3, 3, 0xFFFFFFFFu);
  ASSERT_TRUE(add_construction_command(e, 1, 1, Create{2, 2}));
  ASSERT_TRUE(add_construction_command(e, 1, 1, Fill{0, 0, 1, 1, 10, 0, 0}));
  ASSERT_TRUE(add_construction_command(e, 1, 1, AddFilter{{1, 0, 0, 0, 0, 1, 0, 0}}));
  EXPECT_EQ(e.find(1)->states[0].kind, PartContentKind::ConstructionProcess);
  EXPECT_EQ(e.find(1)->states[0].texture.width, 0);
  EXPECT_EQ(construction_command_count(e, 1, 1), 3);
  ASSERT_TRUE(build_construction_process(e, 1, 1, nullptr));
  EXPECT_EQ(e.find(1)->states[0].content_width, 2);
  EXPECT_EQ(px(e.find(1)->states[0].texture, 0, 0), rgba(11, 0, 0, 255));
  // The list stays; clearing it and building again keeps the last image.
  ASSERT_TRUE(clear_construction_process(e, 1, 1));
  EXPECT_EQ(construction_command_count(e, 1, 1), 0);
  ASSERT_TRUE(add_construction_command(e, 1, 1, AddFilter{{1, 0, 0, 0, 0, 1, 0, 0}}));
  ASSERT_TRUE(build_construction_process(e, 1, 1, nullptr));
  ASSERT_TRUE(build_construction_process(e, 1, 1, nullptr));
  EXPECT_EQ(px(e.find(1)->states[0].texture, 0, 0), rgba(13, 0, 0, 255));
  // A numeral state counts 0 and stays a numeral; an unknown part is not made.
  reset_part_state(e, 2, 0, PartContentKind::Numeral);
  EXPECT_EQ(construction_command_count(e, 2, 1), 0);
  EXPECT_EQ(e.find(2)->states[0].kind, PartContentKind::Numeral);
  EXPECT_EQ(construction_command_count(e, 3, 1), 0);
  EXPECT_EQ(e.find(3), nullptr);

  // State numbers outside 1..3 change nothing; a build of a state of
  // another kind runs its empty list and answers true.
  EXPECT_FALSE(build_construction_process(e, 4, 4, nullptr));
  EXPECT_FALSE(clear_construction_process(e, 4, 0));
  EXPECT_EQ(e.find(4), nullptr);
  reset_part_state(e, 4, 1, PartContentKind::Cg);
  e.find(4)->states[1].texture = gfx::texture::new_filled(3, 3, 0xFFFFFFFFu);
  ASSERT_TRUE(build_construction_process(e, 4, 2, nullptr));
  EXPECT_EQ(e.find(4)->states[1].kind, PartContentKind::ConstructionProcess);
  EXPECT_EQ(e.find(4)->states[1].texture.width, 0);
  // Appending only records: the part is not marked.
  e.find(4)->dirty = 0;
  ASSERT_TRUE(add_construction_command(e, 4, 2, Create{5, 7}));
  EXPECT_EQ(e.find(4)->dirty, 0);
  ASSERT_TRUE(build_construction_process(e, 4, 2, nullptr));
  EXPECT_EQ(std::pair(e.find(4)->states[1].content_width, e.find(4)->states[1].content_height), std::pair(5, 7));

  std::vector<int32_t> ints(32, 0);
  ints[0] = 5, ints[1] = 1, ints[2] = 0, ints[12] = 4, ints[13] = 4;  // step 0: Create 4 x 4
  EXPECT_FALSE(add_construction_record(e, std::span(ints).first(31), {}, {}));
  EXPECT_EQ(e.find(5), nullptr);
  EXPECT_TRUE(add_construction_record(e, ints, {}, {}));
  EXPECT_EQ(construction_command_count(e, 5, 1), 1);
  ints[2] = 20;
  EXPECT_FALSE(add_construction_record(e, ints, {}, {}));
}

// The records an activity or a script kept for a state describe its list:
// clearing the list drops them, and only them.
TEST(ConstructionList, ClearingAStateDropsItsKeptRecords) {
  PartsEngineState e = new_engine(64, 64);
  for (auto key : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1}}) e.cp_records[key] = {CpRecord{{7}, {}, {}, {}}};
  struct Case {
    int32_t part, state;
    bool answer;
    std::vector<std::pair<int32_t, int32_t>> left;
  };
  const Case cases[] = {
      {1, 4, false, {{1, 1}, {1, 2}, {2, 1}}},  // a state outside 1..3 changes nothing
      {1, 1, true, {{1, 2}, {2, 1}}},
      {3, 1, true, {{1, 2}, {2, 1}}},  // a pair without records
      {2, 1, true, {{1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "part " << c.part << " state " << c.state);
    EXPECT_EQ(clear_construction_process(e, c.part, c.state), c.answer);
    std::vector<std::pair<int32_t, int32_t>> left;
    for (const auto& [key, records] : e.cp_records) left.push_back(key);
    EXPECT_EQ(left, c.left);
  }
}

// ---- version-14 records ----

namespace v14 = parts::construction_v14;

// The pixel write of a shape mode with coverage c, from the formulas.
void write_expected(uint8_t* p, int32_t c, int32_t mode, std::array<int32_t, 3> rgb, int32_t a, bool rgb_storage) {
  if ((mode == 3 || mode == 4) && c * a < 128) return;
  if (mode == 3 || mode == 4) c = (c * a + 127) / 255;
  const auto mix = [c](int32_t d, int32_t s) { return static_cast<uint8_t>(((255 - c) * d + c * s + 127) / 255); };
  if (mode != 2)
    for (int k = 0; k < 3; ++k) p[k] = mix(p[k], rgb[static_cast<std::size_t>(k)]);
  if (rgb_storage) return;
  if (mode == 0 || mode == 4) p[3] = mix(p[3], 255);
  if (mode == 1 || mode == 2) p[3] = mix(p[3], a);
}

// A brute-force drawing: every pixel of the surface, 16 samples each, the
// context built by hand from the record.
Texture brute(const Texture& start, const v14::ShapeContext& s, int32_t mode, std::array<int32_t, 3> rgb, int32_t a) {
  Texture t = start;
  for (int32_t j = 0; j < t.height; ++j)
    for (int32_t i = 0; i < t.width; ++i) {
      int k = 0;
      for (double v : {0.125, 0.375, 0.625, 0.875})
        for (double u : {0.125, 0.375, 0.625, 0.875}) k += v14::hit_test(s, i + u, j + v);
      if (k) write_expected(t.row(j) + i * 4, (k * 255 + 8) / 16, mode, rgb, a, t.rgb_storage);
    }
  return t;
}

Texture checker() {
  Texture t = gfx::texture::new_filled(32, 32, 0);
  for (int32_t j = 0; j < 32; ++j)
    for (int32_t i = 0; i < 32; ++i) {
      uint8_t* p = t.row(j) + i * 4;
      p[0] = static_cast<uint8_t>(i * 8);
      p[1] = static_cast<uint8_t>(j * 8);
      p[2] = 60;
      p[3] = static_cast<uint8_t>((i + j) % 2 ? 200 : 30);
    }
  return t;
}

std::vector<int32_t> shape_ints(int32_t type, int32_t angle, int32_t lw) {
  std::vector<int32_t> I(40, 0);
  I[0] = type;
  I[6] = 5, I[7] = 6, I[10] = 20, I[11] = 15;  // rectangle
  I[12] = 250, I[13] = 40, I[14] = 90, I[15] = 160;
  I[32] = 11, I[33] = 7;  // explicit radii about (5, 6)
  I[34] = lw;
  I[37] = angle;
  I[38] = 30, I[39] = 250;
  return I;
}

v14::ShapeContext context_for(v14::ShapeKind kind, bool fill, bool from_rect, const std::vector<int32_t>& I,
                              const std::vector<float>& F) {
  v14::ShapeContext s;
  s.kind = kind;
  s.fill = fill;
  s.lw = I[34] >= 2 ? I[34] : 1;
  s.half_lw = s.lw / 2;
  s.angle = I[37];
  s.start = I[38];
  s.sweep = I[39];
  for (float f : F) s.points.push_back(f);
  if (kind == v14::ShapeKind::Rectangle) {
    s.box_x0 = I[6], s.box_y0 = I[7], s.box_x1 = I[6] + I[10], s.box_y1 = I[7] + I[11];
  } else if (kind == v14::ShapeKind::Polyline || kind == v14::ShapeKind::Polygon) {
    s.box_x0 = s.box_x1 = F[0], s.box_y0 = s.box_y1 = F[1];
    for (std::size_t k = 0; k < F.size(); k += 2) {
      s.box_x0 = std::min<double>(s.box_x0, F[k]), s.box_x1 = std::max<double>(s.box_x1, F[k]);
      s.box_y0 = std::min<double>(s.box_y0, F[k + 1]), s.box_y1 = std::max<double>(s.box_y1, F[k + 1]);
    }
  } else {
    if (from_rect) {
      s.cx = I[6] + I[10] / 2.0, s.cy = I[7] + I[11] / 2.0, s.rx = I[10] / 2.0, s.ry = I[11] / 2.0;
    } else {
      s.cx = I[6], s.cy = I[7], s.rx = I[32], s.ry = I[33];
    }
    s.box_x0 = s.cx - s.rx, s.box_x1 = s.cx + s.rx, s.box_y0 = s.cy - s.ry, s.box_y1 = s.cy + s.ry;
  }
  s.rot_cx = (s.box_x0 + s.box_x1) / 2;
  s.rot_cy = (s.box_y0 + s.box_y1) / 2;
  const double t = s.angle * 3.14159265358979323846 / 180.0;
  s.cos_t = std::cos(t);
  s.sin_t = std::sin(t);
  return s;
}

TEST(ConstructionV14, EveryKindAndModeMatchesBruteForce) {
  // A self-crossing star with a point off the surface, as the points.
  const std::vector<float> star{16, 1, 25, 30, 2, 11, 31, 11, 7, 30, -3, 20};
  struct Group {
    int32_t first;
    int32_t modes;
    v14::ShapeKind kind;
    bool fill;
    bool pairs;
    int32_t mode_base;
  };
  const Group groups[] = {
      {34, 5, v14::ShapeKind::Polyline, false, false, 0}, {39, 4, v14::ShapeKind::Rectangle, false, false, 1},
      {43, 5, v14::ShapeKind::Polygon, false, false, 0},  {48, 5, v14::ShapeKind::Ellipse, false, true, 0},
      {58, 5, v14::ShapeKind::Ellipse, false, true, 0},   {68, 5, v14::ShapeKind::Arc, false, true, 0},
      {78, 5, v14::ShapeKind::Pie, false, true, 0},       {88, 5, v14::ShapeKind::Rectangle, true, false, 0},
      {93, 5, v14::ShapeKind::Polygon, true, false, 0},   {98, 5, v14::ShapeKind::Ellipse, true, true, 0},
      {108, 5, v14::ShapeKind::Ellipse, true, true, 0},   {118, 5, v14::ShapeKind::Pie, true, true, 0},
  };
  const Texture start = checker();
  for (const Group& g : groups) {
    for (int32_t m = 0; m < g.modes; ++m) {
      for (int32_t member = 0; member < (g.pairs ? 2 : 1); ++member) {
        for (const auto& [angle, lw] : {std::pair{0, 1}, std::pair{0, 4}, std::pair{33, 3}}) {
          const int32_t type = g.first + (g.pairs ? m * 2 + member : m);
          const auto I = shape_ints(type, angle, lw);
          Texture got = start;
          v14::draw_record(got, I, star, nullptr);
          const auto s = context_for(g.kind, g.fill, member == 1, I, star);
          const Texture want = brute(start, s, g.mode_base + m, {250, 40, 90}, 160);
          EXPECT_EQ(got.pixels, want.pixels) << "type " << type << " angle " << angle << " lw " << lw;
        }
      }
    }
  }
}

TEST(ConstructionV14, ShapeCases) {
  Texture clear = gfx::texture::new_filled(8, 8, 0);
  // A filled rectangle at (2, 2) of 3 x 3: full coverage inside, nothing around.
  std::vector<int32_t> I = shape_ints(88, 0, 1);
  I[6] = 2, I[7] = 2, I[10] = 3, I[11] = 3;
  Texture t = clear;
  v14::draw_record(t, I, {}, nullptr);
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t i = 0; i < 8; ++i) {
      const bool in = i >= 2 && i <= 4 && j >= 2 && j <= 4;
      EXPECT_EQ(px(t, i, j), in ? rgba(250, 40, 90, 255) : 0u) << i << "," << j;
    }
  // The star's middle is a hole.
  const std::vector<float> star{16, 1, 25, 30, 2, 11, 31, 11, 7, 30};
  t = gfx::texture::new_filled(32, 32, 0);
  v14::draw_record(t, shape_ints(93, 0, 1), star, nullptr);
  EXPECT_EQ(px(t, 16, 16), 0u);
  EXPECT_NE(px(t, 16, 4), 0u);
  // A pie of 360 degrees or more is the whole ellipse; mode 4 with alpha 255 is mode 0.
  I = shape_ints(118, 0, 1);
  I[38] = 0, I[39] = 400;
  Texture pie = checker();
  v14::draw_record(pie, I, {}, nullptr);
  Texture ellipse = checker();
  v14::draw_record(ellipse, shape_ints(98, 0, 1), {}, nullptr);
  EXPECT_EQ(pie.pixels, ellipse.pixels);
  I = shape_ints(98 + 8, 0, 1);
  I[15] = 255;
  Texture four = checker();
  v14::draw_record(four, I, {}, nullptr);
  I[0] = 98;
  Texture zero = checker();
  v14::draw_record(zero, I, {}, nullptr);
  EXPECT_EQ(four.pixels, zero.pixels);
  // Mode 3 with alpha 0 changes nothing.
  I = shape_ints(98 + 6, 0, 1);
  I[15] = 0;
  t = checker();
  v14::draw_record(t, I, {}, nullptr);
  EXPECT_EQ(t.pixels, checker().pixels);
  // The whole-surface flag gives an ellipse from the rectangle the surface's
  // size, but a rectangle shape keeps its own ints.
  I = shape_ints(88, 0, 1);
  I[6] = 2, I[7] = 2, I[10] = 3, I[11] = 3, I[30] = 1;
  t = clear;
  v14::draw_record(t, I, {}, nullptr);
  EXPECT_EQ(px(t, 0, 0), 0u);
  EXPECT_EQ(px(t, 6, 6), 0u);
  EXPECT_NE(px(t, 3, 3), 0u);
  I[0] = 99;
  t = clear;
  v14::draw_record(t, I, {}, nullptr);
  EXPECT_NE(px(t, 0, 4), 0u) << "centre (4, 4), radii 4";
  EXPECT_NE(px(t, 7, 4), 0u);
  EXPECT_EQ(px(t, 0, 0), 0u);
  I[30] = 0;
  I[10] = 0;
  t = clear;
  v14::draw_record(t, I, {}, nullptr);
  EXPECT_EQ(t.pixels, clear.pixels) << "a zero radius draws nothing";
}

// The inside test on its own: pies by a negative or wrapping sweep, pie
// outlines with their radii and arcs without, rings, rectangle bands, a turned
// rectangle, a one-point polyline and closed polygon outlines.
TEST(ConstructionV14, InsideTestsOfPiesArcsRingsRectanglesAndLines) {
  using v14::ShapeKind;
  auto ring = [](ShapeKind kind, bool fill, double start, double sweep, double lw) {
    v14::ShapeContext c;
    c.kind = kind;
    c.fill = fill;
    c.rx = c.ry = 10;
    c.box_x0 = c.box_y0 = -10;
    c.box_x1 = c.box_y1 = 10;
    c.start = start;
    c.sweep = sweep;
    c.lw = lw;
    c.half_lw = lw / 2;
    return c;
  };
  const auto pie = ring(ShapeKind::Pie, true, 0, -90, 1);
  EXPECT_TRUE(v14::hit_test(pie, 5, -5));
  EXPECT_FALSE(v14::hit_test(pie, 5, 5));
  EXPECT_FALSE(v14::hit_test(pie, -9, 1));
  const auto pie2 = ring(ShapeKind::Pie, true, 300, 120, 1);  // wraps past 360
  EXPECT_TRUE(v14::hit_test(pie2, 5, 1));
  EXPECT_TRUE(v14::hit_test(pie2, 5, -5));
  EXPECT_FALSE(v14::hit_test(pie2, -5, 0));
  const auto outline = ring(ShapeKind::Pie, false, 0, 90, 2);
  EXPECT_TRUE(v14::hit_test(outline, 5, 0.5)) << "on the start radius";
  EXPECT_TRUE(v14::hit_test(outline, 0.5, 5)) << "on the end radius";
  EXPECT_TRUE(v14::hit_test(outline, 6.5, 6.5)) << "in the ring";
  EXPECT_FALSE(v14::hit_test(outline, 4, 4));
  const auto arc = ring(ShapeKind::Arc, false, 0, 90, 2);
  EXPECT_FALSE(v14::hit_test(arc, 5, 0.5)) << "an arc has no radii";
  EXPECT_TRUE(v14::hit_test(arc, 6.5, 6.5));
  auto thick = ring(ShapeKind::Ellipse, false, 0, 0, 10);
  EXPECT_TRUE(v14::hit_test(thick, 0, 0)) << "radii not above lw: no hole";
  auto thin = ring(ShapeKind::Ellipse, false, 0, 0, 2);
  EXPECT_FALSE(v14::hit_test(thin, 0, 0));
  EXPECT_TRUE(v14::hit_test(thin, 9, 0));
  // Rectangle outline lw 2: the band inside the edges; right and bottom exclusive.
  v14::ShapeContext r;
  r.kind = ShapeKind::Rectangle;
  r.box_x1 = 10;
  r.box_y1 = 10;
  r.lw = 2;
  r.half_lw = 1;
  EXPECT_TRUE(v14::hit_test(r, 1, 5));
  EXPECT_FALSE(v14::hit_test(r, 5, 5));
  EXPECT_FALSE(v14::hit_test(r, 10, 5));
  EXPECT_TRUE(v14::hit_test(r, 0, 0));
  // Turned 90 degrees about the box centre.
  v14::ShapeContext f;
  f.kind = ShapeKind::Rectangle;
  f.fill = true;
  f.box_x1 = 10;
  f.box_y1 = 2;
  f.angle = 90;
  f.rot_cx = 5;
  f.rot_cy = 1;
  f.cos_t = std::cos(90 * M_PI / 180);
  f.sin_t = std::sin(90 * M_PI / 180);
  EXPECT_TRUE(v14::hit_test(f, 5.5, 5));
  EXPECT_FALSE(v14::hit_test(f, 9, 1.5));
  // A polyline of one point is a dot of radius lw / 2.
  v14::ShapeContext dot;
  dot.points = {3, 3};
  dot.lw = 4;
  dot.half_lw = 2;
  EXPECT_TRUE(v14::hit_test(dot, 4.9, 3));
  EXPECT_FALSE(v14::hit_test(dot, 5.1, 3));
  // Polygon outlines close their ring, polylines do not.
  v14::ShapeContext open;
  open.points = {0, 0, 10, 0, 10, 10};
  open.lw = 1;
  open.half_lw = 0.5;
  EXPECT_FALSE(v14::hit_test(open, 5, 5));
  open.kind = ShapeKind::Polygon;
  EXPECT_TRUE(v14::hit_test(open, 5, 5));
}

TEST(ConstructionV14, CgBlitsGradientsAndBlurs) {
  const auto cg = ramp_cg(10, 2);
  // Type 20 stretches 10 source columns onto 20: each column twice.
  std::vector<int32_t> I(12, 0);
  I[0] = 20, I[4] = 10, I[5] = 2, I[6] = 0, I[7] = 0, I[10] = 20, I[11] = 2;
  Texture t = gfx::texture::new_filled(20, 2, 0);
  v14::draw_record(t, I, {}, cg.get());
  for (int32_t c = 0; c < 20; ++c) EXPECT_EQ(px(t, c, 0) & 0xFF, uint32_t((c / 2) * (255 - c / 2) + 127) / 255) << c;
  // Type 128 tiles a 4-wide CG across 10 columns: 0-3, 0-3, 0-1 (mode 0 keeps alpha).
  const auto tile = ramp_cg(4, 1);
  I.assign(12, 0);
  I[0] = 129, I[6] = 0, I[7] = 0, I[10] = 10, I[11] = 1;
  t = gfx::texture::new_filled(10, 1, 0);
  v14::draw_record(t, I, {}, tile.get());
  for (int32_t c = 0; c < 10; ++c) EXPECT_EQ(px(t, c, 0) & 0xFF, uint32_t(c % 4)) << c;
  // A source row of width 2^30 onto 4: positions far outside the CG, taken in 64 bits.
  I.assign(12, 0);
  I[0] = 20, I[4] = 1 << 30, I[5] = 1, I[10] = 4, I[11] = 1;
  t = gfx::texture::new_filled(4, 1, 0x11223344);
  v14::draw_record(t, I, {}, cg.get());
  // Column 0 reads source column 0, (0, 0, 7) at alpha 255; the others read
  // past the CG's width and stay.
  EXPECT_EQ(px(t, 0, 0), rgba(0, 0, 7, 255));
  EXPECT_EQ(px(t, 1, 0), 0x11223344u);
  EXPECT_EQ(px(t, 3, 0), 0x11223344u);

  // Vertical alpha gradient 0 -> 255 over 3 rows: 0, 127, 255 (truncating).
  I.assign(20, 0);
  I[0] = 25, I[6] = 0, I[7] = 0, I[10] = 1, I[11] = 3, I[15] = 0, I[19] = 255;
  t = gfx::texture::new_filled(1, 3, 0xFFFFFFFFu);
  v14::draw_record(t, I, {}, nullptr);
  EXPECT_EQ(px(t, 0, 0) >> 24, 0u);
  EXPECT_EQ(px(t, 0, 1) >> 24, 127u);
  EXPECT_EQ(px(t, 0, 2) >> 24, 255u);

  // A blur of radius 1 on a one-pixel-wide rectangle changes nothing; on a row it averages.
  I.assign(32, 0);
  I[0] = 27, I[6] = 0, I[7] = 0, I[10] = 1, I[11] = 3, I[31] = 1;
  Texture blur = checker();
  v14::draw_record(blur, I, {}, nullptr);
  EXPECT_EQ(blur.pixels, checker().pixels);
  I[10] = 3, I[11] = 1;
  t = gfx::texture::new_filled(3, 1, 0);
  t.pixels[4] = 90;
  v14::draw_record(t, I, {}, nullptr);
  EXPECT_EQ(px(t, 0, 0) & 0xFF, 45u);
  EXPECT_EQ(px(t, 1, 0) & 0xFF, 30u);
  EXPECT_EQ(px(t, 2, 0) & 0xFF, 45u);
}

TEST(ConstructionV14, HostileShapesStayBounded) {
  // 100,000 points zigzagging across a full screen: refused with one warning.
  Texture screen = gfx::texture::new_filled(1920, 1080, 0);
  std::vector<float> zigzag;
  for (int k = 0; k < 100000; ++k) {
    zigzag.push_back(k % 2 ? 1919.0f : 0.0f);
    zigzag.push_back(static_cast<float>(k % 1080));
  }
  testing_support::LogCapture log;
  v14::draw_record(screen, shape_ints(34, 0, 4), zigzag, nullptr);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(std::ranges::all_of(screen.pixels, [](uint8_t b) { return b == 0; }));

  // 1,000 points across the screen draw; a window of it matches the brute force.
  Texture small = gfx::texture::new_filled(640, 96, 0);
  std::vector<float> wave;
  for (int k = 0; k < 1000; ++k) {
    wave.push_back(static_cast<float>(k) * 0.64f);
    wave.push_back(48.0f + 40.0f * std::sin(static_cast<float>(k) * 0.05f));
  }
  const auto I = shape_ints(35, 0, 3);
  Texture got = small;
  v14::draw_record(got, I, wave, nullptr);
  EXPECT_EQ(log.lines().size(), 1u);
  auto s = context_for(v14::ShapeKind::Polyline, false, false, I, wave);
  for (int32_t j = 0; j < 96; ++j)
    for (int32_t i = 100; i < 116; ++i) {
      int k = 0;
      for (double v : {0.125, 0.375, 0.625, 0.875})
        for (double u : {0.125, 0.375, 0.625, 0.875}) k += v14::hit_test(s, i + u, j + v);
      uint8_t want[4] = {0, 0, 0, 0};
      if (k) write_expected(want, (k * 255 + 8) / 16, 1, {250, 40, 90}, 160, false);
      uint32_t w;
      std::memcpy(&w, want, 4);
      ASSERT_EQ(px(got, i, j), w) << i << "," << j;
    }
}

// Alpha gradients truncate toward zero from an unclamped start, the blits of
// the destination size write their modes, and shape mode 3 scales by alpha.
TEST(ConstructionV14, GradientRowsBlitModesAndAlphaScaledShapes) {
  auto alphas = [](const Texture& t) {
    std::vector<uint32_t> a;
    for (int32_t y = 0; y < t.height; ++y)
      for (int32_t x = 0; x < t.width; ++x) a.push_back(px(t, x, y) >> 24);
    return a;
  };
  struct Row {
    const char* what;
    int32_t type, w, h, start, end;
    std::size_t n;
    bool whole;
    std::vector<uint32_t> want;
  };
  const Row rows[] = {
      {"falling, truncated toward zero", 26, 5, 1, 255, 0, 20, false, {255, 192, 128, 64, 0}},
      {"start unclamped", 25, 1, 3, -255, 255, 20, false, {0, 0, 255}},
      {"one column scales by the start", 26, 1, 2, 128, 0, 20, false, {128, 128}},
      {"one column start clamped", 26, 1, 1, 300, 0, 20, false, {255}},
      {"no height int: nothing", 26, 3, 1, 0, 0, 11, false, {255, 255, 255}},
      {"whole surface", 26, 0, 0, 0, 255, 31, true, {0, 127, 255, 0, 127, 255}},
  };
  for (const Row& r : rows) {
    std::vector<int32_t> I(std::max<std::size_t>(r.n, 20), 0);
    I[0] = r.type, I[10] = r.w, I[11] = r.h, I[15] = r.start, I[19] = r.end;
    if (r.whole) I[30] = 1;
    I.resize(r.n);
    Texture t = gfx::texture::new_filled(r.whole ? 3 : std::max(r.w, 1), r.whole ? 2 : std::max(r.h, 1), 0xFFFFFFFFu);
    v14::draw_record(t, I, {}, nullptr);
    EXPECT_EQ(alphas(t), r.want) << r.what;
  }
  // Blits 19 and 21: source size taken from the destination; mode 2 moves
  // alpha towards 255 by the source alpha, mode 3 copies alpha only.
  const auto cg = ramp_cg(4, 1);  // alpha 255 - x, red x
  std::vector<int32_t> I(12, 0);
  I[0] = 19, I[2] = 1, I[10] = 2, I[11] = 1, I[6] = 0;
  Texture t = gfx::texture::new_filled(2, 1, rgba(100, 100, 100, 0));
  v14::draw_record(t, I, {}, cg.get());
  EXPECT_EQ(px(t, 0, 0), rgba((100 * 1 + 1 * 254 + 127) / 255, (100 * 1 + 0 + 127) / 255, (100 + 7 * 254 + 127) / 255,
                              (254 * 255 + 127) / 255));
  I[0] = 21;
  t = gfx::texture::new_filled(2, 1, rgba(100, 100, 100, 0));
  v14::draw_record(t, I, {}, cg.get());
  EXPECT_EQ(px(t, 1, 0), rgba(100, 100, 100, 253));
  // Mode 3 with alpha 0 changes nothing; a filled rectangle, mode 3 (type 91) at alpha 255.
  std::vector<int32_t> R(16, 0);
  R[0] = 91, R[6] = 1, R[7] = 1, R[10] = 2, R[11] = 1, R[12] = 200, R[13] = 0, R[14] = 0, R[15] = 0;
  t = gfx::texture::new_filled(4, 3, rgba(10, 10, 10, 77));
  const Texture before = t;
  v14::draw_record(t, R, {}, nullptr);
  EXPECT_EQ(t.pixels, before.pixels);
  R[15] = 255;
  v14::draw_record(t, R, {}, nullptr);
  EXPECT_EQ(px(t, 1, 1), rgba(200, 0, 0, 77));
  EXPECT_EQ(px(t, 3, 1), rgba(10, 10, 10, 77));
}

}  // namespace construction_test
