// Text contents: layout of game text with its tags over a bitmap-font slot of
// fixed advances, drawing into the state's texture, and the size limits.
#include <gtest/gtest.h>

#include <numeric>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gfx/font_fna.h"
#include "parts/text.h"
#include "testing/data_writers.h"
#include "testing/log_capture.h"

namespace text_layout_test {

using namespace parts;
using gfx::font::FontManager;
using testing_support::ByteVec;

constexpr uint32_t kSlotFace = gfx::font::kFirstBitmapFace;
constexpr uint32_t kCellHeight = 16;
// Advances of the fixture font: the space 4 (no ink), every other ASCII
// character 8, the kana U+3042 16. Glyphs are solid blocks, except 'o': a
// ring one pixel wide.
constexpr uint16_t kSpace = 4, kAscii = 8, kKana = 16;

testing_support::FnaGlyphSpec solid(uint16_t w) { return {w, ByteVec(std::size_t(w) * kCellHeight, 255)}; }

// A manager whose slot 0 holds one face of 16-pixel cells, every glyph a
// solid block its advance wide.
FontManager bitmap_manager(core::TextEncoding encoding = core::TextEncoding::ShiftJis) {
  testing_support::FnaFaceSpec face{kCellHeight, 0, {}};
  face.glyphs.resize(gfx::font::bitmap_glyph_index(0x82A0) + 1);
  face.glyphs[0] = {kSpace, ByteVec(std::size_t(kSpace) * kCellHeight, 0)};
  for (uint32_t c = 0x21; c <= 0x7E; ++c) face.glyphs[gfx::font::bitmap_glyph_index(c)] = solid(kAscii);
  ByteVec& ring = face.glyphs[gfx::font::bitmap_glyph_index('o')].coverage;
  for (uint32_t y = 1; y + 1 < kCellHeight; ++y) std::fill_n(ring.begin() + y * kAscii + 1, kAscii - 2, 0);
  face.glyphs[gfx::font::bitmap_glyph_index(0x82A0)] = solid(kKana);
  const ByteVec file = testing_support::fna_file({{face}});
  auto lib = data::fna::FnaLibrary::parse(data::fna::SharedData::owned(file));
  EXPECT_TRUE(lib);
  FontManager m;
  m.encoding = encoding;
  EXPECT_EQ(gfx::font::load_fnl_library(m, std::make_shared<const data::fna::FnaLibrary>(std::move(*lib))), 1);
  m.edge_padding = false;
  return m;
}

TextContent bitmap_content(bool tags, int32_t glyph_limit = 0) {
  TextContent c;
  c.style.face = kSlotFace;
  c.ruby_style.face = kSlotFace;
  c.tags_enabled = tags;
  c.glyph_limit = glyph_limit;
  return c;
}

// Lines joined by '|'; a glyph of one printable byte as itself, any other as
// its bytes in hex within brackets; a colour override as {r,g,b} after its
// glyph; then each ruby as " ruby text@line:first-end".
std::string dump(const TextContent& c) {
  std::string out;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    if (i) out += '|';
    for (const TextGlyph& g : c.lines[i].glyphs) {
      if (g.bytes.size() == 1 && g.bytes[0] >= 0x20 && g.bytes[0] < 0x7F) {
        out += static_cast<char>(g.bytes[0]);
      } else {
        out += '[';
        for (uint8_t b : g.bytes) out += fmt::format("{:02X}", b);
        out += ']';
      }
      if (g.color) out += fmt::format("{{{},{},{}}}", g.color->r, g.color->g, g.color->b);
    }
  }
  for (const RubySpan& r : c.rubies) out += fmt::format(" ruby {}@{}:{}-{}", r.text.view(), r.line, r.first, r.end);
  return out;
}

core::VexlonString raw(std::string_view s) {
  return core::VexlonString::from_bytes(std::vector<uint8_t>(s.begin(), s.end()));
}

struct LayoutRow {
  const char* what;
  std::string_view text;
  bool tags;
  int32_t glyph_limit;
  core::TextEncoding encoding;
  const char* lines;
  int32_t width, height;
};

constexpr auto kSjis = core::TextEncoding::ShiftJis;
constexpr auto kUtf8 = core::TextEncoding::Utf8;
using namespace std::string_view_literals;

const LayoutRow kLayoutRows[] = {
    {"empty text", "", false, 0, kSjis, "", 0, 0},
    {"only line breaks", "\n\n", false, 0, kSjis, "||", 0, 0},
    {"CR LF is one break", "a\r\nb", false, 0, kSjis, "a|b", 8, 32},
    {"a lone CR is one break", "a\rb", false, 0, kSjis, "a|b", 8, 32},
    {"CR CR LF is two breaks", "a\r\r\nb", false, 0, kSjis, "a||b", 8, 48},
    {"bytes after NUL are ignored", "ab\0cd"sv, false, 0, kSjis, "ab", 16, 16},
    {"space advance", "a b", false, 0, kSjis, "a b", 20, 16},
    {"tags off: br drawn literally", "a<br>b", false, 0, kSjis, "a<br>b", 48, 16},
    {"br in capitals with blanks", "a< BR >b", true, 0, kSjis, "a|b", 8, 32},
    {"n and br/", "a<n>b<br/>c", true, 0, kSjis, "a|b|c", 8, 48},
    {"empty brackets stay literal", "a<>b", true, 0, kSjis, "a<>b", 32, 16},
    {"blank brackets stay literal", "a< >b", true, 0, kSjis, "a< >b", 36, 16},
    {"unknown tag stays literal", "<b>a", true, 0, kSjis, "<b>a", 32, 16},
    {"no closing bracket", "a<br", true, 0, kSjis, "a<br", 32, 16},
    {"hex colour then close", "<c=#ff8000>a</c>b", true, 0, kSjis, "a{255,128,0}b", 16, 16},
    {"colour list clamped", "<color=300,-5,128>a", true, 0, kSjis, "a{255,0,128}", 8, 16},
    {"colour with quotes and blanks", "<c \" 1, 2 ,3 \">a</font>b", true, 0, kSjis, "a{1,2,3}b", 16, 16},
    {"colour list skips pieces that do not read", "<c=1,x,2,3,9>a", true, 0, kSjis, "a{1,2,3}", 8, 16},
    {"two numbers are no colour", "<c=1,2>a", true, 0, kSjis, "<c=1,2>a", 64, 16},
    {"seven bytes that are not hex", "<c=#ggg000>a", true, 0, kSjis, "<c=#ggg000>a", 96, 16},
    {"colour survives a break tag", "<c=0,0,255>a<br>b", true, 0, kSjis, "a{0,0,255}|b{0,0,255}", 8, 32},
    {"ruby centred over its base", "<ruby=xy>AB</ruby>", true, 0, kSjis, "AB ruby xy@0:0-2", 16, 27},
    {"ruby with r tag and capital close", "c<r t=\"z\">A</R>d", true, 0, kSjis, "cAd ruby z@0:1-2", 24, 27},
    {"ruby closes at the first form found", "<R T=z>A</ruby>B</r>", true, 0, kSjis, "A</ruby>B ruby z@0:0-9", 72, 27},
    {"ruby quotes stripped after the trim", "<ruby=\" xy \">A</r>", true, 0, kSjis, "A ruby  xy @0:0-1", 8, 27},
    {"any key starting ruby", "<rubyX=z>A</r>", true, 0, kSjis, "A ruby z@0:0-1", 8, 27},
    {"c and a blank take the rest as the value", "<c =1,2,3>a", true, 0, kSjis, "<c =1,2,3>a", 84, 16},
    {"ruby without a closing tag", "<ruby=xy>AB", true, 0, kSjis, "<ruby=xy>AB", 88, 16},
    {"r without a blank is no ruby", "<r=z>A</r>", true, 0, kSjis, "<r=z>A</r>", 80, 16},
    {"ruby without '='", "<ruby xy>A</ruby>", true, 0, kSjis, "<ruby xy>A</ruby>", 132, 16},
    {"ruby base does not read breaks or tags", "<r t=z>a\n<n></r>", true, 0, kSjis, "a[0A]<n> ruby z@0:0-5", 36, 27},
    {"ruby dropped when its base wraps", "ab<r t=z>cd</r>", true, 3, kSjis, "abc|d", 24, 32},
    {"ruby kept when it fits the limit", "a<r t=z>bc</r>d", true, 3, kSjis, "abc|d ruby z@0:1-3", 24, 54},
    {"glyph limit 3", "abcdefg", false, 3, kSjis, "abc|def|g", 24, 48},
    {"Shift-JIS kana is one glyph", "a\x82\xa0", false, 0, kSjis, "a[82A0]", 24, 16},
    {"trailing Shift-JIS lead byte", "a\x82", false, 0, kSjis, "a[82]", 12, 16},
    {"UTF-8 character of three bytes",
     "a\xe3\x81\x82"
     "b",
     false, 0, kUtf8, "a[E38182]b", 32, 16},
    {"UTF-8 lead cut by the end", "a\xe3\x81", false, 0, kUtf8, "a[E381]", 16, 16},
    {"tag content that is not UTF-8", "<c=\xff>a", true, 0, kSjis, "<c=[FF3E]a", 36, 16},
};

TEST(TextLayout, TableOfTextsGivesTheseLinesRubiesAndSizes) {
  for (const LayoutRow& row : kLayoutRows) {
    FontManager m = bitmap_manager(row.encoding);
    TextContent c = bitmap_content(row.tags, row.glyph_limit);
    gfx::Texture t;
    const text::Size size = text::append_text(c, raw(row.text), t, m);
    EXPECT_EQ(dump(c), row.lines) << row.what;
    EXPECT_EQ(size, (text::Size{row.width, row.height})) << row.what;
    EXPECT_EQ(t.width, size.first) << row.what;
    EXPECT_EQ(t.height, size.second) << row.what;
  }
}

// Alpha of the texture at (x, y).
uint8_t alpha_at(const gfx::Texture& t, int32_t x, int32_t y) {
  return t.pixels[(std::size_t(y) * t.width + x) * 4 + 3];
}
uint32_t rgb_at(const gfx::Texture& t, int32_t x, int32_t y) {
  const uint8_t* p = &t.pixels[(std::size_t(y) * t.width + x) * 4];
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// The columns holding ink in rows [y0, y1).
std::pair<int32_t, int32_t> ink_columns(const gfx::Texture& t, int32_t y0, int32_t y1) {
  int32_t first = t.width, last = -1;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = 0; x < t.width; ++x)
      if (alpha_at(t, x, y)) first = std::min(first, x), last = std::max(last, x);
  return {first, last};
}

TEST(TextLayout, GlyphsLandAtTheirPensInTheirColoursWithTheRubyCentredAbove) {
  FontManager m = bitmap_manager();
  TextContent c = bitmap_content(true);
  c.x_offset = 3;
  gfx::Texture t;
  const auto size = text::append_text(c, raw("<c=#ff8000>a</c>b<ruby=x>cd</ruby>"), t, m);
  // The ruby band: a line of the 10-pixel ruby style and one pixel.
  const int32_t band = 11;
  ASSERT_EQ(size, (text::Size{3 + 32, band + 16}));
  // a in the tag's colour, b in the style's, each a solid block from its pen.
  EXPECT_EQ(ink_columns(t, band, band + 16), (std::pair{3, 3 + 32 - 1}));
  EXPECT_EQ(rgb_at(t, 3 + 4, band + 8), 0xFF8000u);
  EXPECT_EQ(rgb_at(t, 3 + 8 + 4, band + 8), 0xFFFFFFu);
  EXPECT_EQ(alpha_at(t, 2, band + 8), 0);
  // The ruby's ink stays in the band, centred over c and d (x 19 to 35).
  const auto [r0, r1] = ink_columns(t, 0, band);
  ASSERT_GE(r1, r0);
  EXPECT_LE(std::abs((r0 + r1 + 1) - (19 + 35)), 1) << r0 << ".." << r1;
}

TEST(TextLayout, BackgroundRangesFillBehindTheirGlyphsAndSurviveClears) {
  FontManager m = bitmap_manager();
  TextContent c = bitmap_content(false);
  c.style.color = {0, 0, 255, 255};
  c.background_ranges.push_back({7, 1, 1, {0, 255, 0, 255}});
  gfx::Texture t;
  text::append_text(c, raw("ao o"), t, m);
  text::clear(c);
  ASSERT_EQ(c.background_ranges.size(), 1u);
  text::append_text(c, raw("ao o"), t, m);
  // The first ring (glyph 1) lies over its green box, the second over nothing.
  EXPECT_EQ(rgb_at(t, 8, 8), 0x0000FFu);
  EXPECT_EQ(rgb_at(t, 8 + 4, 8), 0x00FF00u);
  EXPECT_EQ(alpha_at(t, 8 + 4, 8), 255);
  EXPECT_EQ(rgb_at(t, 20, 8), 0x0000FFu);
  EXPECT_EQ(alpha_at(t, 20 + 4, 8), 0);
  EXPECT_EQ(alpha_at(t, 16 + 2, 8), 0) << "the space has no box";
}

TEST(TextLayout, AColourIsNotInheritedAcrossAppendsButARelayoutKeepsIt) {
  FontManager m = bitmap_manager();
  TextContent c = bitmap_content(true);
  gfx::Texture t;
  text::append_text(c, raw("<c=255,0,0>a"), t, m);
  text::append_text(c, raw("b"), t, m);
  EXPECT_EQ(dump(c), "a{255,0,0}b");
  EXPECT_EQ(c.text.view(), "<c=255,0,0>ab");
  EXPECT_EQ(rgb_at(t, 12, 8), 0xFFFFFFu);
  text::relayout(c, t, m);
  EXPECT_EQ(dump(c), "a{255,0,0}b{255,0,0}");
  EXPECT_EQ(rgb_at(t, 12, 8), 0xFF0000u);
}

TEST(TextLayout, AppendsContinueTheLineAtThePenAndBreaksCountThePen) {
  FontManager m = bitmap_manager();
  TextContent c = bitmap_content(false);
  c.line_spacing = 5;
  gfx::Texture t;
  text::append_text(c, raw("ab"), t, m);
  EXPECT_EQ(c.pen_x, 16.0f);
  text::append_text(c, raw("c\nd"), t, m);
  EXPECT_EQ(dump(c), "abc|d");
  EXPECT_EQ(c.pen_x, 8.0f);
  EXPECT_EQ(c.pen_y, 16 + 5);
  EXPECT_EQ(t.height, 16 + 5 + 16);
  // A character spacing goes into the advance and the pen, not the extent.
  c.style.font_spacing = 2;
  text::relayout(c, t, m);
  EXPECT_EQ(c.lines[0].glyphs[1].advance, 10.0f);
  EXPECT_EQ(c.lines[0].width, 10.0f + 10 + 8);
}

TEST(TextLayout, SizesFromScriptsSaturateAndAnOversizedTextureIsRefused) {
  struct Row {
    const char* what;
    int32_t line_spacing;
    float x_offset;
    const char* text;
  } rows[] = {
      {"line spacing 2^31-1 over three lines", 2147483647, 0, "a\nb\nc"},
      {"x offset 1e9", 0, 1e9f, "a"},
      {"negative x offset of -1e9 past the line", -2147483647 - 1, -1e9f, "a\nb"},
  };
  // Drawn at once, and with the drawing left for later: the same size and warning.
  for (const bool later : {false, true}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(later ? "drawn later" : "drawn at once");
      FontManager m = bitmap_manager();
      TextContent c = bitmap_content(false);
      c.line_spacing = r.line_spacing;
      c.x_offset = r.x_offset;
      gfx::Texture t = gfx::texture::new_transparent(4, 4);
      testing_support::LogCapture log;
      const auto size = later ? text::append_text_later(c, raw(r.text), t, m) : text::append_text(c, raw(r.text), t, m);
      if (r.line_spacing > 0 || r.x_offset > 0) {
        EXPECT_EQ(size, (text::Size{0, 0})) << r.what;
        EXPECT_TRUE(t.pixels.empty()) << r.what;
        ASSERT_EQ(log.lines().size(), 1u) << r.what;
        EXPECT_NE(log.lines()[0].find("over the image size limit"), std::string::npos) << r.what;
      } else {
        // Nothing to refuse: the size is at least one pixel each way.
        EXPECT_EQ(size, (text::Size{1, 1})) << r.what;
      }
    }
  }
  // The pen saturates instead of wrapping.
  FontManager m = bitmap_manager();
  TextContent c = bitmap_content(false);
  c.line_spacing = 2147483647;
  text::layout_append(c, raw("\n\n\n").bytes(), m);
  EXPECT_EQ(c.pen_y, 2147483647);
  // A font size from a script saturates the line height.
  c.style.size = 3e38f;
  EXPECT_EQ(text::line_height(c.style, m), 2147483647);
}

// A picture holds 64 Mpx, so a line of the fixture font (8 pixels a letter,
// 16 high) may pass 16384 pixels. One past what the limit holds at its height
// is refused whole however it grew, every character stays laid out, and an x
// offset that pulls the line back under the limit draws it. Past the widest
// picture there can be (67108864 pixels) the characters are kept unmeasured.
TEST(TextLayout, ALinePastTheWidestTextureIsRefusedWithEveryCharacterKept) {
  const std::string past(2049, 'a');
  constexpr float kFar = 67100000.0f;  // 1108 letters short of the widest picture
  struct Row {
    const char* what;
    std::vector<std::string> appends;
    float x_offset;
    text::Size size;
    std::vector<std::size_t> glyphs;  // per line
  } rows[] = {
      {"2048 letters are 16384 pixels", {std::string(2048, 'a')}, 0, {16384, 16}, {2048}},
      {"one letter more is drawn too", {past}, 0, {16392, 16}, {2049}},
      {"a line past what 64 Mpx hold at its height", {"ab"}, 4194300, {0, 0}, {2}},
      {"a line past the widest picture", {std::string(2100, 'a')}, kFar, {0, 0}, {2100}},
      {"refused when it grows in appends", {std::string(2000, 'a'), std::string(49, 'a'), "a"}, kFar, {0, 0}, {2050}},
      {"a short line below keeps it refused", {past + "\nb"}, kFar, {0, 0}, {2049, 1}},
      {"a line past it and an x offset that brings it back", {std::string(2100, 'a')}, -416, {16384, 16}, {2100}},
      {"an x offset that pushes a short line past it", {"ab"}, 67108860, {0, 0}, {2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FontManager m = bitmap_manager();
    TextContent c = bitmap_content(false);
    c.x_offset = r.x_offset;
    gfx::Texture t;
    testing_support::LogCapture log;
    text::Size size;
    for (const std::string& piece : r.appends) size = text::append_text(c, raw(piece), t, m);
    EXPECT_EQ(size, r.size);
    EXPECT_EQ(t.width, size.first);
    std::vector<std::size_t> glyphs;
    for (const TextLine& l : c.lines) glyphs.push_back(l.glyphs.size());
    EXPECT_EQ(glyphs, r.glyphs);
    EXPECT_EQ(c.text.bytes().size(), std::accumulate(r.appends.begin(), r.appends.end(), std::size_t{0},
                                                     [](std::size_t n, const std::string& s) { return n + s.size(); }));
  }
  // Once the x offset changes the text is laid out again and measured whole.
  FontManager m = bitmap_manager();
  TextContent c = bitmap_content(false);
  gfx::Texture t;
  testing_support::LogCapture log;
  c.x_offset = kFar;
  EXPECT_EQ(text::append_text(c, raw(std::string(2100, 'a')), t, m), (text::Size{0, 0}));
  EXPECT_TRUE(c.past_widest_texture);
  c.x_offset = -416;
  EXPECT_EQ(text::relayout(c, t, m), (text::Size{16384, 16}));
  EXPECT_EQ(c.lines[0].width, 2100.0f * 8);
  EXPECT_EQ(c.pen_x, 2100.0f * 8);
}

// The line height is ceil(ceil(bold) x 2 + max(size x text scale, 1) + edge up
// + edge down) in single precision: 20 x 1.1f rounds to 22 in floats, where a
// double product would be just above 22 and make the line 23 high.
TEST(TextLayout, LineHeightsAddUpInSinglePrecision) {
  struct Row {
    const char* what;
    float text_scale, size, bold, edge_up, edge_down;
    int32_t height;
  } rows[] = {
      {"size 20 at text scale 1.1", 1.1f, 20, 0, 0, 0, 22},
      {"size 10 at text scale 1.1", 1.1f, 10, 0, 0, 0, 11},
      {"bold rounded up on both sides and the edges", 1, 16, 0.25f, 0.5f, 0.25f, 19},
      {"a size above 1024 is kept", 1, 2000, 0, 0, 0, 2000},
      {"a size below 1 counts as 1", 0.5f, 1, 0, 0.5f, 0, 2},
  };
  for (const Row& r : rows) {
    FontManager m = bitmap_manager();
    gfx::font::set_text_scale(m, r.text_scale);
    gfx::font::TextStyle s = default_text_style(r.size);
    s.bold_width = r.bold;
    s.edge_up = r.edge_up;
    s.edge_down = r.edge_down;
    EXPECT_EQ(text::line_height(s, m), r.height) << r.what;
  }
}

TEST(TextLayout, ColourValues) {
  struct Row {
    std::string_view value;
    std::optional<uint32_t> rgb;
  } rows[] = {
      {"#ff8000", 0xFF8000},
      {"#FF8000", 0xFF8000},
      {"\"#0a0b0c\"", 0x0A0B0C},
      {"#ff800", std::nullopt},
      {"#ff80001", std::nullopt},
      {"300,-5,128", 0xFF0080},
      {" 1 , 2 , 3 , 4 ", 0x010203},
      {"1,2", std::nullopt},
      {"1,,2,3", 0x010203},
      {"+1,2,3", 0x010203},
      {"1.5,2,3,4", 0x020304},
      {"99999999999,0,0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& r : rows) {
    const auto c = text::parse_color(r.value);
    ASSERT_EQ(c.has_value(), r.rgb.has_value()) << r.value;
    if (c) {
      EXPECT_EQ(uint32_t{c->r} << 16 | uint32_t{c->g} << 8 | c->b, *r.rgb) << r.value;
      EXPECT_EQ(c->a, 255) << r.value;
    }
  }
}

TEST(TextLayout, CharactersAreCutByTheEncodingNeverPastTheEnd) {
  struct Row {
    core::TextEncoding encoding;
    std::vector<uint8_t> bytes;
    std::size_t length;
  } rows[] = {
      {kSjis, {0x82, 0xA0}, 2},
      {kSjis, {0x82}, 1},
      {kSjis, {0xA0, 0x41}, 1},
      {kSjis, {0xE0, 0x41}, 2},
      {core::TextEncoding::Gbk, {0x81, 0x41}, 2},
      {core::TextEncoding::Gbk, {0x80, 0x41}, 1},
      {core::TextEncoding::Cp949, {0xFE, 0x41}, 2},
      {core::TextEncoding::Cp1251, {0xE0, 0xE0}, 1},
      {kUtf8, {0xF0, 0x9F, 0x98, 0x80}, 4},
      {kUtf8, {0xF0, 0x9F}, 2},
      {kUtf8, {0xC3, 0xA9, 0x41}, 2},
      {kUtf8, {0x41, 0x42}, 1},
      {static_cast<core::TextEncoding>(7), {0x9F, 0x41}, 2},
      {kSjis, {}, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(text::char_length(r.bytes, r.encoding), r.length)
        << static_cast<int>(r.encoding) << " " << fmt::format("{:02X}", fmt::join(r.bytes, " "));
}

}  // namespace text_layout_test
