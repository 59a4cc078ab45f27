// The message window: markup into runs, layout over a bitmap-font slot of
// exact advances, the settings setters, the per-update pass with its child
// parts, marks and reveal, and the read-outs for text capture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "gfx/font_fna.h"
#include "parts/compose.h"
#include "parts/gui_api.h"
#include "parts/message_layout.h"
#include "parts/message_window.h"
#include "parts/text_settings.h"
#include "testing/data_writers.h"
#include "testing/log_capture.h"
#include "tests/gfx/font_util.h"

namespace message_window_test {

using namespace parts;
using namespace parts::message_windows;
using core::TextEncoding;
using core::VexlonString;
using gfx::font::FontManager;
using testing_support::ByteVec;

// Styles name the slot's font by this face number. Face 0, which the full page test uses instead,
// goes to the manager's outline font.
constexpr uint32_t kSlotFace = gfx::font::kFirstBitmapFace;
constexpr uint32_t kCellHeight = 16;

// One coverage byte for each pixel: a glyph 8 wide has 8 x 16 = 128 bytes of 255, so the edges of
// its ink are known to the pixel.
testing_support::FnaGlyphSpec solid_glyph(uint16_t w) { return {w, ByteVec(std::size_t(w) * kCellHeight, 255)}; }

// Slot 0 holds one face of 16-pixel cells: the space 4 wide without ink,
// every other ASCII character a solid block 8 wide.
FontManager bitmap_manager(TextEncoding encoding = TextEncoding::ShiftJis) {
  testing_support::FnaFaceSpec face{kCellHeight, 0, {}};
  // Glyphs are stored by index, so the table must have its full length before the loop writes into
  // it. Entries that are not filled keep an empty spec.
  face.glyphs.resize(gfx::font::bitmap_glyph_index(0x82A0) + 1);
  // Index 0 is the space. Its advance of 4 against 8 for the other characters lets the wrapping
  // tests tell the two apart.
  face.glyphs[0] = {4, ByteVec(std::size_t(4) * kCellHeight, 0)};
  for (uint32_t c = 0x21; c <= 0x7E; ++c) face.glyphs[gfx::font::bitmap_glyph_index(c)] = solid_glyph(8);
  const ByteVec file = testing_support::fna_file({{face}});
  auto lib = data::fna::FnaLibrary::parse(data::fna::SharedData::owned(file));
  // A function that returns a value cannot use the ASSERT macros, which return without one, so the
  // checks here are EXPECTs.
  EXPECT_TRUE(lib);
  FontManager m;
  m.encoding = encoding;
  EXPECT_EQ(gfx::font::load_fnl_library(m, std::make_shared<const data::fna::FnaLibrary>(std::move(*lib))), 1);
  m.edge_padding = false;
  return m;
}

// Converts the UTF-8 of the source into Shift-JIS bytes, which Japanese text needs here; raw()
// takes the bytes as they are, which is enough for ASCII.
VexlonString sjis(std::string_view utf8) { return VexlonString::from_str_in(utf8, TextEncoding::ShiftJis); }
VexlonString raw(std::string_view s) { return VexlonString::from_raw(s); }

// Size 16 equals the cell height, so a character keeps its advance of 8. The timing of 23 differs
// from the values used in the time tags, which makes a changed timing show up in dump_runs().
MessageLayoutRequest request(VexlonString text) {
  MessageLayoutRequest r;
  r.main_style.face = kSlotFace;
  r.main_style.size = 16;
  r.text = std::move(text);
  r.ms_per_char = 23;
  r.line_spacing = 3;
  return r;
}

// Runs as text: characters decoded, "/" for a line break, then the
// attributes that differ from the request's: size, colour, timing, alignment, ruby.
std::string dump_runs(const std::vector<MessageRun>& runs, const MessageLayoutRequest& req) {
  std::string out;
  for (const MessageRun& r : runs) {
    if (!out.empty()) out += ' ';
    // A line break is a run of its own without text, so its attributes are left out of the dump.
    if (r.line_break) {
      out += '/';
      continue;
    }
    std::string text;
    // Characters are held as separate byte strings, already cut by the encoding, so each can be
    // decoded alone.
    for (const auto& c : r.characters) text += core::encoding::decode(c, TextEncoding::ShiftJis);
    out += text;
    if (r.style.size != req.main_style.size) out += fmt::format("[size {}]", r.style.size);
    if (r.style.color.packed() != req.main_style.color.packed())
      out += fmt::format("[rgb {},{},{}]", r.style.color.r, r.style.color.g, r.style.color.b);
    if (r.ms_per_char != req.ms_per_char) out += fmt::format("[ms {}]", r.ms_per_char);
    if (r.alignment != req.alignment) out += fmt::format("[pos {}]", r.alignment);
    if (r.ruby) out += fmt::format("[ruby {}]", r.ruby->text.to_utf8_in(TextEncoding::ShiftJis));
  }
  return out;
}

TEST(MessageMarkup, TagsBecomeRuns) {
  struct Case {
    const char* text;
    const char* runs;
  };
  // A time tag whose value is not a plain number after one space gives 0, as "${time 40 50}" does.
  // Unknown tags and tags that do not close stay in the text, an unknown one as a run of its own,
  // while stray closing tags vanish. A ruby that is not ended loses its base text. A changed
  // alignment starts a new line only when something stands before it, and a line break that
  // follows it adds no second one.
  const Case cases[] = {
      {"A${font size=30 r=255 g=0 b=0}B${/font}C", "A B[size 30][rgb 255,0,0] C"},
      {"${time 0}ABC", "ABC[ms 0]"},
      {"${time}ABC", "ABC[ms 0]"},
      {"${time  30}ABC", "ABC[ms 0]"},
      {"${time 40}AB${/time}C", "AB[ms 40] C"},
      {"${time@40}A", "${time@40} A"},
      {"左${pos 右下}右", "左 / 右[pos 9]"},
      {"A${pos 左上}B", "A B[pos 1]"},
      {"A${pos 左下}B", "A B"},
      {"${ruby text=かな}漢字${/ruby}", "漢字[ruby かな]"},
      {"${ruby text=\"a\"}b${/ruby}", "b[ruby a]"},
      {"${ruby text=\"a x=\"}b${/ruby}", "b[ruby \"a]"},
      {"${ruby text=\"a}b${/ruby}", "${ruby text=\"a}b"},
      {"${bogus}", "${bogus}"},
      {"A${font size=3", "A${font size=3"},
      {"${ruby text=a}b", ""},
      {"a\rb\tc", "abc"},
      {"a\nb", "a / b"},
      {"${/font}${/time}${/pos}${/ruby}x", "x"},
      {"${ruby text=a}b${bogus}c${/ruby}", "${bogus} bc[ruby a]"},
      {"${pos 右下}右", "右[pos 9]"},
      {"左${pos 右下}右${/pos}左", "左 / 右[pos 9] / 左"},
      {"A${pos 右下}\nB", "A / B[pos 9]"},
      {"${ruby text=a}b\nc${/ruby}", "bc[ruby a]"},
      {"${fontx size=3}", "${fontx size=3}"},
      {"${time 40 50}A", "A[ms 0]"},
      {"${time 40@}A", "A[ms 0]"},
      {"${time@ 40}A", "${time@ 40} A"},
      {"${ruby text=\"\"}b${/ruby}", "b[ruby ]"},
      {"${ruby text=\"}b${/ruby}", "${ruby text=\"}b"},  // the quote hides the brace
      {"${ruby x text=q}b${/ruby}", "b[ruby q]"},
      {"${ruby text=}b${/ruby}", "b[ruby ]"},
      {"A${pos 右上}${ruby text=r}B${/ruby}", "A / B[pos 3][ruby r]"},
      {"${pos}A", "A"},
      {"${pos 中中}A", "A[pos 5]"},
  };
  for (const Case& c : cases) {
    // The same request goes to the dump, which prints only the attributes a tag has changed from
    // it.
    const MessageLayoutRequest req = request(sjis(c.text));
    EXPECT_EQ(dump_runs(make_runs(req, TextEncoding::ShiftJis), req), c.runs) << c.text;
  }
  // Without a ruby style of its own a ruby takes the main style at size 10;
  // a ruby tag's attributes stay for the later rubies of the text.
  const MessageLayoutRequest req =
      request(sjis("${ruby text=a}b${/ruby}${ruby text=c size=30}d${/ruby}${ruby text=e}f${/ruby}"));
  const std::vector<MessageRun> runs = make_runs(req, TextEncoding::ShiftJis);
  // The runs are indexed right after this, so the count has to hold first.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].ruby->style.size, 10.0f);
  EXPECT_EQ(runs[0].ruby->style.face, kSlotFace);
  EXPECT_EQ(runs[1].ruby->style.size, 30.0f);
  EXPECT_EQ(runs[2].ruby->style.size, 30.0f);
  EXPECT_EQ(runs[2].style.size, 16.0f) << "the main style is untouched";
}

TEST(MessageMarkup, FontAttributes) {
  struct Case {
    const char* tag;
    float size;
    uint32_t face;
    float bold;
    int32_t weight;
  };
  // The size has a lower limit of 1 and a negative face becomes 0. Without a bold width the weight
  // is 400. 3000000 x 1000 still fits 32 unsigned bits and reads as negative when signed; 5000000
  // x 1000 does not fit, becomes the largest unsigned value and reads as -1. An attribute with a
  // second equals sign is ignored.
  const Case cases[] = {
      {"font size=1", 1.0f, 0, 0, 400},
      {"font size=-4", 1.0f, 0, 0, 400},
      {"font size=2", 2.0f, 0, 0, 400},
      {"font type=-3", 16.0f, 0, 0, 400},
      {"font type=2", 16.0f, 2, 0, 400},
      {"font bold=0.5", 16.0f, 0, 0.5f, 500},
      // The thousandfold is a single-precision product, cut to an unsigned
      // weight that saturates and whose bits the style keeps.
      {"font bold=0.551", 16.0f, 0, 0.551f, 551},
      {"font bold=0.7", 16.0f, 0, 0.7f, 700},
      {"font bold=3000000", 16.0f, 0, 3e6f, static_cast<int32_t>(3000000000u)},
      {"font bold=5000000", 16.0f, 0, 5e6f, -1},
      {"font bold=x size=12px", 12.0f, 0, 0, 400},
      {"font size==3 a=b=c", 16.0f, 0, 0, 400},
  };
  for (const Case& c : cases) {
    gfx::font::TextStyle s;
    s.size = 16;
    // A start value other than 255 shows that the call makes the text colour opaque even for a tag
    // that names no colour.
    s.color.a = 7;
    apply_font_attributes(s, c.tag);
    EXPECT_EQ(s.size, c.size) << c.tag;
    EXPECT_EQ(s.face, c.face) << c.tag;
    EXPECT_EQ(s.bold_width, c.bold) << c.tag;
    EXPECT_EQ(s.weight, c.weight) << c.tag;
    EXPECT_EQ(s.color.a, 255) << c.tag;
  }
  gfx::font::TextStyle s;
  // Colour channels are limited to 0..255, so 300 becomes 255 and -5 becomes 0, and the one edge
  // value is stored for the separate sides.
  apply_font_attributes(s, "font r=300 g=-5 b=7 er=1 eg=2 eb=999 edge=1.5");
  EXPECT_EQ(s.color.packed(), (gfx::font::Color{255, 0, 7, 255}.packed()));
  EXPECT_EQ(s.edge_color.packed(), (gfx::font::Color{1, 2, 255, 255}.packed()));
  EXPECT_EQ(s.edge_up, 1.5f);
  EXPECT_EQ(s.edge_left, 1.5f);
}

TEST(MessageMarkup, PrefixParsers) {
  // Leading blanks are skipped, the full-width space (E3 80 80 in UTF-8) included, and reading
  // stops at the first character that does not fit. A number outside 32 bits gives nothing instead
  // of the nearest limit. The literal with 42 is split because a hex escape would otherwise take
  // the digits as part of itself.
  const std::pair<const char*, std::optional<int32_t>> ints[] = {
      {"12px", 12},
      {"-5-3", -5},
      {"  +7 ", 7},
      {"\xE3\x80\x80"
       "42\xE3\x80\x80",
       42},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"x1", std::nullopt},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
  };
  for (const auto& [s, v] : ints) EXPECT_EQ(parse_int_prefix(s), v) << s;
  // A letter after the number ends it, but a second point spoils the whole: "1.5em" is 1.5 and
  // "1.2.3" is nothing. At least one digit is needed, on either side of the point.
  const std::pair<const char*, std::optional<float>> floats[] = {
      {"1.5em", 1.5f},         {"-0.25", -0.25f},   {".5", 0.5f},        {"3.", 3.0f},
      {"1.2.3", std::nullopt}, {".", std::nullopt}, {"+", std::nullopt}, {"e5", std::nullopt},
  };
  for (const auto& [s, v] : floats) EXPECT_EQ(parse_float_prefix(s), v) << s;
}

TEST(MessageMarkup, CharactersAreCutByEncoding) {
  struct Case {
    TextEncoding enc;
    std::vector<uint8_t> bytes;
    std::vector<std::size_t> lengths;
  };
  // A lead byte at the end of the text stands alone, as 0x81 does, and so do the single bytes 0xA1
  // in Shift-JIS, 0xFF in GBK and 0x80 in CP949. In UTF-8, F0 announces four bytes, but only two
  // are left, and these form one character of length 2.
  const Case cases[] = {
      {TextEncoding::ShiftJis, {0x82, 0xA0, 'a', 0xE0, 0x40, 0xA1, 0x81}, {2, 1, 2, 1, 1}},
      {TextEncoding::Gbk, {0xB0, 0xA1, 0xFF, 'a', 0x81}, {2, 1, 1, 1}},
      {TextEncoding::Cp949, {0xB0, 0xA1, 0x80, 'a'}, {2, 1, 1}},
      {TextEncoding::Utf8, {0xE3, 0x81, 0x82, 'a', 0xC3, 0xA9, 0xF0, 0x9F}, {3, 1, 2, 2}},
      {TextEncoding::Cp1251, {0xC0, 0xC1, 'a'}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> got;
    for (const auto& ch : cut_characters(c.bytes, c.enc)) got.push_back(ch.size());
    EXPECT_EQ(got, c.lengths) << int(c.enc);
  }
}

TEST(MessageMarkup, GbkDropsUnshowablePairsAndTrailBytesNeverCloseATag) {
  // AA A1 and F8 FE are user-area characters, F6 F6 a dropped pair; B0 A1 stays.
  MessageLayoutRequest req = request(VexlonString::from_bytes({'a', 0xAA, 0xA1, 0xF8, 0xFE, 0xF6, 0xF6, 0xB0, 0xA1}));
  auto runs = make_runs(req, TextEncoding::Gbk);
  ASSERT_EQ(runs.size(), 1u);
  // Of the nine bytes, the 'a' and the pair B0 A1 are left; the three dropped pairs leave no
  // placeholder behind.
  EXPECT_EQ(runs[0].characters.size(), 2u);
  EXPECT_EQ(runs[0].characters[1], (std::vector<uint8_t>{0xB0, 0xA1}));
  // A Shift-JIS character whose trail byte is '}' (0x7D) or 0x0A-free: the
  // tag closes at the real brace only.
  req = request(VexlonString::from_bytes({'$', '{', 'f', 'o', 'n', 't', ' ', 0x83, 0x7D, '}', 'x'}));
  runs = make_runs(req, TextEncoding::ShiftJis);
  ASSERT_EQ(runs.size(), 1u);
  // Closing the tag at the trail byte 0x7D would leave the real brace and the 'x' as text, two
  // characters instead of one.
  EXPECT_EQ(runs[0].characters.size(), 1u);
}

// ---- layout ----

std::string dump_layout(const MessageLayout& l) {
  std::string out;
  for (const MessageSegment& s : l.segments) {
    // A segment without glyphs stands for a line break, whether it came from the text or from
    // wrapping.
    if (s.glyph_count == 0) {
      out += '/';
      continue;
    }
    // All glyphs of a layout lie in one list, and a segment names its part of it by first index
    // and count.
    for (uint32_t k = 0; k < s.glyph_count; ++k) out += l.glyphs[s.first_glyph + k].text;
  }
  return out;
}

TEST(MessageLayoutTest, StyleHeights) {
  FontManager m;
  gfx::font::TextStyle s;
  // The size times the text scale goes up to a whole even number: 11 x 1.1 = 12.1 becomes 14. Edge
  // and bold add their rounded-up width on both sides, so an edge of 1.5 gives 26 + 2 x 2 = 30.
  // That width is held to the size itself, hence 26 + 2 x 26 = 78 for the huge edge. Negative
  // widths add nothing, and a size of 0 still gives 2.
  const std::tuple<float, float, float, float, int32_t> cases[] = {
      // size, text scale, edge, bold -> H
      {26, 1, 0, 0, 26},       {25, 1, 0, 0, 26},     {26, 1, 1.5f, 0, 30},  {26, 1, 0, 3, 32},
      {10, 2, 0, 0, 20},       {0, 1, 0, 0, 2},       {5000, 1, 0, 0, 5000}, {26, 1, -5, -5, 26},
      {26, 1, 1.5f, 0.5f, 30}, {26, 1, 1e10f, 0, 78}, {11, 1.1f, 0, 0, 14},
  };
  for (const auto& [size, scale, edge, bold, h] : cases) {
    m.text_scale = scale;
    s.size = size;
    s.edge_left = s.edge_up = s.edge_right = s.edge_down = edge;
    s.bold_width = bold;
    EXPECT_EQ(style_height(m, s), h) << size << " " << scale << " " << edge << " " << bold;
  }
  // The largest edge passes over a NaN one.
  m.text_scale = 1;
  s.size = 26;
  s.bold_width = 0;
  // The NaN comes first, where a plain running maximum could start with it and keep it. The result
  // must be the 30 that an edge of 1.5 gives alone.
  s.edge_left = std::nanf("");
  s.edge_up = 1.5f;
  s.edge_right = s.edge_down = 0;
  EXPECT_EQ(style_height(m, s), 30);
}

TEST(MessageLayoutTest, WrapsAfterTheSpaceAndCutsLongWords) {
  FontManager m = bitmap_manager();
  struct Case {
    const char* text;
    int32_t width;
    const char* lines;
    int32_t spacing = 0;
  };
  // "hello " is 5 x 8 + 4 = 44 wide and "world" would bring it to 84, past 60, so the line ends
  // after the space. At 30 a long word is cut after three characters, since a fourth would make
  // 32. A line takes at least one character, even 8 wide in a width of 4. Text under a ruby moves
  // down whole, because 16 + 32 passes 40.
  const Case cases[] = {
      {"hello world", 60, "hello /world"},
      {"abcdefghij", 30, "abc/def/ghi/j"},
      {"abc", 4, "a/b/c"},
      {"hello world", 0, "hello world"},
      {"ab\ncd", 100, "ab/cd"},
      {"a${font r=1}b", 16, "ab", 2},
      {"ab cd", 30, "ab /cd", 2},
      {"it's ok", 20, "it/'s /ok"},
      {"a b", 8, "a/ /b"},
      {"ab${ruby text=x}cdef${/ruby}", 40, "ab/cdef"},
  };
  for (const Case& c : cases) {
    MessageLayoutRequest req = request(raw(c.text));
    req.letter_spacing = c.spacing;
    // A width of 0 in a case means that wrapping is switched off, not that the lines have no room.
    req.wrap = c.width > 0 ? 1 : 0;
    req.wrap_width = c.width;
    EXPECT_EQ(dump_layout(layout_text(req, m)), c.lines) << c.text;
  }
}

TEST(MessageLayoutTest, PlacesGlyphsImagesAndTiming) {
  FontManager m = bitmap_manager();
  MessageLayoutRequest req = request(raw("ab\nc"));
  req.ms_per_char = 30;
  // Two lines of 16 with the spacing of 3 between them give a text height of 35. The margin of 2
  // on each side then makes a texture of 20 x 39.
  const MessageLayout l = layout_text(req, m);
  ASSERT_EQ(l.glyphs.size(), 3u);
  ASSERT_EQ(l.segments.size(), 3u);
  EXPECT_EQ(l.margin, 2);
  EXPECT_EQ(l.text_top, 2);
  EXPECT_EQ(l.text_width, 16);
  EXPECT_EQ(l.text_height, 16 + 3 + 16);
  EXPECT_EQ(l.texture_width, 16 + 4);
  EXPECT_EQ(l.texture_height, 35 + 2 + 2);
  // Each image: ceil(8) + 16 / 2 + 2 x 2 wide, 16 + 4 high, drawn at (2, 2).
  EXPECT_EQ(l.glyphs[1].image.width, 20);
  EXPECT_EQ(l.glyphs[1].image.height, 20);
  // The ink is 8 wide and begins at the image margin of 2, so it covers columns 2 to 9. Columns 1
  // and 10 are the first clear ones on either side.
  EXPECT_EQ(gfx::texture::get_pixel(l.glyphs[1].image, 2, 2) >> 24, 255u);
  EXPECT_EQ(gfx::texture::get_pixel(l.glyphs[1].image, 1, 2) >> 24, 0u);
  EXPECT_EQ(gfx::texture::get_pixel(l.glyphs[1].image, 10, 2) >> 24, 0u);
  // The image begins one margin before the box: the box of "b" is at 2 + 8 = 10 and its image at
  // 8, so the ink falls into the box.
  EXPECT_EQ(l.glyphs[1].image_x, 8);
  EXPECT_EQ(l.glyphs[1].image_y, 0);
  EXPECT_EQ(l.glyphs[1].box_x, 10.0f);
  EXPECT_EQ(l.glyphs[2].image_y, 19);
  EXPECT_EQ(l.glyphs[2].box_y, 21.0f);
  EXPECT_EQ(l.glyphs[2].box_height, 16.0f);
  EXPECT_EQ(l.glyphs[0].text, "a");
  EXPECT_EQ(l.segments[0].start, 0);
  // Two characters of 30 ms end at 60. The line break takes no time, so "c" runs from 60 to 90.
  EXPECT_EQ(l.segments[0].end, 60);
  EXPECT_EQ(l.segments[1].glyph_count, 0u);
  EXPECT_EQ(l.segments[1].ms_per_char, 0);
  EXPECT_EQ(l.segments[2].start, 60);
  EXPECT_EQ(l.segments[2].end, 90);
}

TEST(MessageLayoutTest, AlignmentsShiftNarrowLines) {
  FontManager m = bitmap_manager();
  // "ab" is 16 wide and "abcd" 32, so 16 are free on the first line. The left column uses none of
  // it, the centre 8 and the right 16, each added to the margin of 2.
  for (const auto& [alignment, x] : {std::pair{7, 2.0f}, std::pair{8, 10.0f}, std::pair{9, 18.0f}}) {
    MessageLayoutRequest req = request(raw("ab\nabcd"));
    req.alignment = alignment;
    const MessageLayout l = layout_text(req, m);
    EXPECT_EQ(l.glyphs[0].box_x, x) << alignment;
    // Glyph 2 is the first one of the widest line, which has no free room and stays at the margin
    // under every alignment.
    EXPECT_EQ(l.glyphs[2].box_x, 2.0f) << alignment;
  }
}

TEST(MessageLayoutTest, EmptyTextAndTrailingLineBreak) {
  FontManager m = bitmap_manager();
  MessageLayout l = layout_text(request(raw("")), m);
  // An empty text has no segments but still the height of one line, and a texture width of at
  // least 1 before the margins.
  EXPECT_TRUE(l.segments.empty());
  EXPECT_TRUE(l.glyphs.empty());
  EXPECT_EQ(l.text_height, 16);
  EXPECT_EQ(l.texture_width, 1 + 4);
  EXPECT_EQ(l.texture_height, 16 + 4);
  l = layout_text(request(raw("a\n")), m);
  // A break at the end opens an empty second line with its own height: 16 + 3 + 16.
  EXPECT_EQ(l.text_height, 16 + 3 + 16);
  // A line break takes part in its line's height with the style it was given.
  l = layout_text(request(raw("a${font size=32}\n${/font}b")), m);
  ASSERT_EQ(l.glyphs.size(), 2u);
  EXPECT_EQ(l.glyphs[1].box_y, static_cast<float>(l.text_top + 32 + 3));
  EXPECT_EQ(l.text_height, 32 + 3 + 16);
}

TEST(MessageLayoutTest, RubySitsCentredAboveItsBase) {
  FontManager m = bitmap_manager();
  MessageLayoutRequest req = request(raw("x${ruby text=abcd}c${/ruby}"));
  req.ruby_style = req.main_style;
  req.ruby_line_space = 1;
  const MessageLayout l = layout_text(req, m);
  ASSERT_EQ(l.segments.size(), 2u);
  const MessageSegment& s = l.segments[1];
  ASSERT_TRUE(s.ruby_image);
  // The width comes from the font function and not from 4 x 8, so that the expected position
  // follows whatever measure the layout itself goes by.
  const float rw = gfx::font::text_width(m, req.main_style, raw("abcd").bytes());
  EXPECT_EQ(l.text_top, 16 + 2);
  // Base "c" starts at 8 and is 8 wide; rm is 2.
  EXPECT_EQ(s.ruby_x, static_cast<int32_t>(std::floor((8 - rw) * 0.5f + 8)) + 2 - 2);
  // Up from the text top go the image margin of 2, the ruby height of 16 and the ruby line space
  // of 1, which gives -1.
  EXPECT_EQ(s.ruby_y, 18 - 2 - 16 - 1);
  EXPECT_EQ(s.ruby_image->height, 16 + 4);
}

// Rows of alignment place short runs, bold widens a run's image margin but not
// the ruby's, and a ruby is centred over its base without the last spacing.
TEST(MessageLayoutTest, RowAlignmentRunMarginsAndRubyImages) {
  FontManager m = bitmap_manager();
  // A line of a 16 and a 32 high run: the short run sits at the bottom,
  // middle or top by the alignment's row.
  for (const auto& [alignment, yo] : {std::pair{7, 16}, std::pair{4, 8}, std::pair{1, 0}, std::pair{9, 16}}) {
    MessageLayoutRequest req = request(raw("a${font size=32}b"));
    req.alignment = alignment;
    const MessageLayout l = layout_text(req, m);
    ASSERT_EQ(l.glyphs.size(), 2u);
    EXPECT_EQ(l.glyphs[0].box_y, static_cast<float>(l.text_top + yo)) << alignment;
    EXPECT_EQ(l.glyphs[1].box_y, static_cast<float>(l.text_top)) << alignment;
    EXPECT_EQ(l.text_height, 32);
  }
  // A bold run has a wider image margin than the layout's.
  MessageLayoutRequest req = request(raw("a${font bold=1.5}b"));
  MessageLayout l = layout_text(req, m);
  ASSERT_EQ(l.glyphs.size(), 2u);
  EXPECT_EQ(l.margin, 2);
  // The layout's margin of 2 plus the bold width of 1.5 rounded up to 2. The wider image then has
  // to start further left to keep its ink in place: 8 + 2 - 4 = 6.
  const int32_t run_m = 2 + 2;
  EXPECT_EQ(l.glyphs[1].image.height, 16 + 4 + 2 * run_m) << "H pads by the bold, plus the run margin";
  EXPECT_EQ(l.glyphs[1].image_x, 8 + 2 - run_m);
  // The ruby margin has no bold term; the base width leaves out the last
  // letter spacing.
  req = request(raw("${ruby text=ab}cd${/ruby}"));
  req.letter_spacing = 3;
  gfx::font::TextStyle rs = req.main_style;
  rs.size = 10;
  // A wide bold on the ruby alone shows up in its height, 10 + 2 x 3 = 16, while its image margin
  // stays at 2.
  rs.bold_width = 3;
  req.ruby_style = rs;
  l = layout_text(req, m);
  ASSERT_EQ(l.segments.size(), 1u);
  const MessageSegment& seg = l.segments[0];
  ASSERT_TRUE(seg.ruby_image);
  const float rw = gfx::font::text_width(m, rs, raw("ab").bytes());
  EXPECT_EQ(seg.ruby_image->width, static_cast<int32_t>(std::ceil(rw)) + 10 + 4);
  const int32_t RH = 10 + 0 + 2 * 3;
  EXPECT_EQ(seg.ruby_image->height, RH + 4);
  EXPECT_EQ(l.text_top, RH + l.margin);
  // The base is 8 + 3 + 8 = 19 wide. Counting the spacing after the last letter as well would make
  // 22 and put the ruby 1.5 pixels too far to the right.
  EXPECT_EQ(seg.ruby_x, static_cast<int32_t>(std::floor((19 - rw) * 0.5f + 0)) + l.margin - 2);
  EXPECT_EQ(seg.ruby_y, l.text_top - 2 - RH);
}

TEST(MessageLayoutTest, HugeFontSizeStaysBounded) {
  FontManager m = bitmap_manager();
  // Each character alone is 5000 high, so the images of 200 of them cannot all be kept within the
  // layout's limit.
  std::string text = "${font size=5000}";
  for (int i = 0; i < 200; ++i) text += 'a';
  testing_support::LogCapture log;
  const MessageLayout l = layout_text(request(raw(text)), m);
  ASSERT_EQ(l.glyphs.size(), 200u);
  int64_t pixels = 0;
  // The product is taken in 64 bits, since the sum of such images could pass the 32-bit range.
  for (const MessageGlyph& g : l.glyphs) pixels += int64_t{g.image.width} * g.image.height;
  EXPECT_LE(pixels, kMaxLayoutImagePixels);
  // Past the limit a glyph loses its picture but not its box, so positions, wrapping and text
  // capture still have it.
  EXPECT_TRUE(l.glyphs.back().image.empty());
  EXPECT_GT(l.glyphs.back().box_width, 0.0f);
  EXPECT_EQ(l.glyphs.back().box_height, 5000.0f);
  std::size_t warnings = 0;
  for (const std::string& line : log.lines()) warnings += line.find("glyph images past") != std::string::npos;
  // Many glyphs are refused here, but the layout reports it once instead of once for each glyph.
  EXPECT_EQ(warnings, 1u);
}

// A full 1920 x 1080 page at the largest host text scale (2.5): some 990
// characters of size 40 with an edge, each glyph image about 158 x 112, over
// 17 Mpx together. Every glyph keeps its image, in the run's budget and in a
// font manager without one.
TEST(MessageLayoutTest, AFullPageAtTheLargestTextScaleKeepsEveryGlyph) {
  const std::string line = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。";  // 33
  std::string page;
  // 30 copies of the 33 characters give the 990 glyphs expected below.
  for (int i = 0; i < 30; ++i) page += line;
  for (const bool with_budget : {true, false}) {
    FontManager m = font_test::manager();
    if (with_budget) m.image_budget = core::ImageBudget::create();
    gfx::font::set_text_scale(m, 2.5f);
    MessageLayoutRequest req = request(sjis(page));
    req.main_style.face = 0;
    req.main_style.size = 40;
    req.main_style.edge_left = req.main_style.edge_up = req.main_style.edge_right = req.main_style.edge_down = 2;
    req.wrap = 1;
    req.wrap_width = 1920;
    testing_support::LogCapture log;
    const MessageLayout l = layout_text(req, m);
    ASSERT_EQ(l.glyphs.size(), 990u);
    int64_t pixels = 0;
    for (std::size_t i = 0; i < l.glyphs.size(); ++i) {
      const MessageGlyph& g = l.glyphs[i];
      ASSERT_FALSE(g.image.empty()) << "glyph " << i << (with_budget ? " in the run's budget" : " without one");
      pixels += int64_t{g.image.width} * g.image.height;
    }
    // Guards the test itself: if the images became small, the page would no longer put any strain
    // on the limits and the checks above would prove little.
    EXPECT_GT(pixels, 17'000'000) << "the page the test stands for";
    // Nothing may be logged in either case, as a warning would mean that an image was refused.
    EXPECT_EQ(log.take(), std::vector<std::string>{});
  }
}

// Glyph images count in the run's image budget through the fonts: the first
// one past it is refused with the budget's warning, it and the glyphs after
// it keep their boxes without images, and a layout let go gives its bytes
// back so that the same text then lays out whole.
TEST(MessageLayoutTest, GlyphImagesPastTheImageBudgetAreRefusedAndComeBackWhenDropped) {
  FontManager m = bitmap_manager();
  const auto budget = core::ImageBudget::create();
  m.image_budget = budget;
  // Copies of the bytes, not of the images, which would keep them counted.
  std::vector<std::vector<uint8_t>> whole;
  int32_t w = 0, h = 0;
  uint64_t per = 0;
  {
    const MessageLayout l = layout_text(request(raw("abc")), m);
    ASSERT_EQ(l.glyphs.size(), 3u);
    // The bytes are kept to be compared with the images of the later layouts that are drawn under
    // the budget.
    for (const MessageGlyph& g : l.glyphs) whole.push_back(g.image.pixels.bytes());
    w = l.glyphs[0].image.width;
    h = l.glyphs[0].image.height;
    // Four bytes for each pixel. The three solid glyphs are equally large, so the budget can be
    // counted in whole images.
    per = uint64_t{static_cast<uint32_t>(w)} * static_cast<uint32_t>(h) * 4;
    ASSERT_GT(per, 0u);
    EXPECT_EQ(budget->in_use(), 3 * per);
  }
  // The first layout ended with its block, and its three images must have given their bytes back.
  EXPECT_EQ(budget->in_use(), 0u);
  // Room for exactly two images. Filling the budget to its last byte is allowed; only the third
  // image of "abc" would pass it.
  budget->set_limit(2 * per);
  const std::string refused =
      fmt::format("text picture of {} x {} is refused: the images, text pictures and sounds held at once would pass {} bytes",
                  w, h, 2 * per);
  struct Row {
    const char* text;
    std::vector<bool> drawn;  // which glyphs have their image
    uint64_t in_use;          // bytes held once every layout so far is kept
    std::vector<std::string> warnings;
  };
  // In the first row "a" and "b" use up the budget and "c" is refused. In the second nothing is
  // free, so both glyphs are refused, yet there is one warning for the layout and not two.
  const Row rows[] = {
      {"abc", {true, true, false}, 2 * per, {refused}},
      {"ab", {false, false}, 2 * per, {refused}},  // the first layout still holds the budget
  };
  testing_support::LogCapture log;
  std::vector<MessageLayout> kept;
  for (const Row& r : rows) {
    // The layout is moved into the list and lives on, so its images still count while the next row
    // is laid out.
    kept.push_back(layout_text(request(raw(r.text)), m));
    const MessageLayout& l = kept.back();
    ASSERT_EQ(l.glyphs.size(), r.drawn.size()) << r.text;
    for (std::size_t i = 0; i < r.drawn.size(); ++i) {
      EXPECT_EQ(!l.glyphs[i].image.empty(), r.drawn[i]) << r.text << " glyph " << i;
      EXPECT_GT(l.glyphs[i].box_width, 0.0f) << r.text << " glyph " << i;
      // A counted image holds what was drawn into it before it was counted.
      if (r.drawn[i]) {
        EXPECT_TRUE(l.glyphs[i].image.pixels == whole[i]) << r.text << " glyph " << i;
      }
    }
    EXPECT_EQ(budget->in_use(), r.in_use) << r.text;
    // Taking the lines also empties the capture, so each row is checked against its own warnings
    // only.
    EXPECT_EQ(log.take(), r.warnings) << r.text;
  }
  kept.clear();
  EXPECT_EQ(budget->in_use(), 0u);
  // With the kept layouts gone the same two characters fit again, filling the budget exactly and
  // without a warning.
  const MessageLayout again = layout_text(request(raw("ab")), m);
  EXPECT_FALSE(again.glyphs[1].image.empty());
  EXPECT_EQ(budget->in_use(), 2 * per);
  EXPECT_TRUE(log.lines().empty());
}

// ---- window settings and update ----

struct Window {
  PartsEngineState e;
  int32_t n = 10;
  explicit Window(FontManager fonts = {}) : e(new_engine(1280, 720, std::move(fonts))) {
    gui_api::ensure_component(e, n, GuiWidgetKind::MessageWindow);
  }
  // The widget is looked up at each call instead of being held in a member.
  MessageWindowWidget& w() { return *message_window_mut(e, n); }
  // Child 0 is the background, 1 the text and 2 to 4 the marks with index 0 to 2. The children
  // exist only after the first update.
  Part& child(int i) { return *e.find(w().sub_parts[static_cast<std::size_t>(i)]); }
  // The defaults stand for an ordinary update: no fast forward, full weight and full opacity.
  void update(int32_t elapsed, bool fast = false, float weight = 1, float alpha = 1) {
    update_windows(e, elapsed, fast, nullptr, weight, alpha);
  }
  // A text in the fixture font at 16 pixels.
  void show_text(std::string_view text) {
    // The face must be set along with the text, since the expected pixels and positions rest on
    // the slot's solid 8 x 16 glyphs.
    MessageWindowFont f;
    f.face = static_cast<int32_t>(kSlotFace);
    f.size = 16;
    set_message_window_text_font(w(), f);
    set_message_window_text(w(), raw(text), std::nullopt);
  }
};

TEST(MessageWindowSettings, SettersCompareBeforeTheyStore) {
  Window win;
  // Asking for a window neither creates the part nor accepts a part of another widget kind; in
  // both cases the answer is null.
  EXPECT_EQ(message_window(win.e, 99), nullptr);
  EXPECT_EQ(win.e.find(99), nullptr);
  get_or_create_part(win.e, 11);
  gui_api::ensure_component(win.e, 11, GuiWidgetKind::Button);
  EXPECT_EQ(message_window(win.e, 11), nullptr);

  MessageWindowWidget& w = win.w();
  // The flag is set by hand to see which calls clear it. A changed value clears it, and storing
  // the same value again leaves it, so that an unchanged window is not worked out anew.
  w.settled = true;
  set_message_window_cg_name(w, raw("frame"));
  EXPECT_FALSE(w.settled);
  w.settled = true;
  set_message_window_cg_name(w, raw("frame"));
  EXPECT_TRUE(w.settled);

  set_message_window_text(w, raw("hi"), true);
  EXPECT_TRUE(w.read);
  w.text_clock = 50;
  // An equal text makes the whole call do nothing: even the read flag passed with it is ignored,
  // and the reveal goes on from 50. A new text starts the clock at 0, and with no read flag given
  // it keeps the old one.
  set_message_window_text(w, raw("hi"), false);
  EXPECT_TRUE(w.read);
  EXPECT_EQ(w.text_clock, 50.0f);
  set_message_window_text(w, raw("other"), std::nullopt);
  EXPECT_EQ(w.text_clock, 0.0f);
  EXPECT_TRUE(w.read);

  MessageWindowFont f;
  f.rgb = {300, -5, 128};
  set_message_window_text_font(w, f);
  EXPECT_EQ(w.font.rgb, (Rgb{255, 0, 128}));
  w.settled = true;
  // The font still holds 300 and -5, while the window stores 255 and 0. The comparison must
  // therefore come after the limiting, or this call would count as a change.
  set_message_window_text_font(w, f);
  EXPECT_TRUE(w.settled);
  set_message_window_ruby_font(w, f);
  EXPECT_FALSE(w.settled);
  ASSERT_TRUE(w.ruby_font);

  // There are marks 0 to 2. Writing to index 3 does nothing, and reading index 5 gives a mark with
  // an empty name.
  set_mode_mark_cg(w, 3, raw("x"), 1, 2, 3);
  set_mode_mark_cg(w, 2, raw("x"), 1, 2, 3);
  EXPECT_EQ(mode_mark(w, 2).nr_cg, 2);
  EXPECT_EQ(mode_mark(w, 5).cg_name, raw(""));
}

TEST(MessageWindowSettings, TextStyleForTranslation) {
  MessageWindowWidget w = gui_api::new_message_window_widget();
  // The weight is bold * 1000 in single precision, cut to an unsigned 32-bit
  // value (saturating) as the text settings take it: 0.7 gives 700.
  struct {
    float bold;
    uint32_t weight;
  } const weights[] = {{0.5f, 500}, {0.7f, 700}, {0.0f, 400}, {-1.0f, 400}, {NAN, 400}, {1e10f, UINT32_MAX}};
  for (const auto& r : weights) {
    w.font.bold = r.bold;
    EXPECT_EQ(static_cast<uint32_t>(message_window_text_style(w).weight), r.weight) << r.bold;
    // The same helper that the text settings use must agree, so that text drawn through either way
    // has the same weight.
    EXPECT_EQ(message_window_text_style(w).weight, weight_of_bold_width(r.bold)) << r.bold;
  }
  w.font.bold = 0;
  w.read = true;
  // The read flag alone does not change the colour; a read colour has to be set as well, and its
  // channels are limited like the others.
  EXPECT_EQ(message_window_text_style(w).color.packed(), (gfx::font::Color{255, 255, 255, 255}.packed()));
  w.read_rgb = Rgb{10, 20, 300};
  EXPECT_EQ(message_window_text_style(w).color.packed(), (gfx::font::Color{10, 20, 255, 255}.packed()));
  w.font.size = 1;
  w.font.face = -2;
  EXPECT_EQ(message_window_text_style(w).size, 1.0f);
  EXPECT_EQ(message_window_text_style(w).face, 0u);
  w.text = sjis("かな");
  EXPECT_EQ(message_window_source_text(w, TextEncoding::ShiftJis), "かな");
  // The function gets the decoded UTF-8 text, and its result is what the caller receives.
  EXPECT_EQ(message_window_source_text(w, TextEncoding::ShiftJis,
                                       [](std::string_view s) { return "<" + std::string(s) + ">"; }),
            "<かな>");
}

TEST(MessageWindowUpdate, PlaceholderBackgroundAndChildren) {
  Window win;
  win.e.find(win.n)->origin_mode = 5;
  // The first update makes the five child parts, even when no time passes and there is no text.
  win.update(0);
  MessageWindowWidget& w = win.w();
  ASSERT_TRUE(w.sub_parts_exist);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(win.child(i).parent, win.n);
    EXPECT_EQ(win.child(i).saved, 0);
    EXPECT_EQ(win.child(i).own.z, i < 2 ? 0 : 0);
  }
  EXPECT_GE(w.sub_parts[0], kFirstSystemPartNumber);
  // With neither a FLAT nor a CG set, a placeholder of this size stands in, so that origin modes
  // still have a background size to go by.
  EXPECT_EQ(w.background_width, 1024);
  EXPECT_EQ(w.background_height, 256);
  const Part& bg = win.child(0);
  // Origin mode 5 centres the window on its position, so the background starts half its size back:
  // 1024 / 2 and 256 / 2.
  EXPECT_EQ(bg.own.x, -512);
  EXPECT_EQ(bg.own.y, -128);
  EXPECT_EQ(bg.states[0].texture.width, 1024);
  // The top byte is the alpha: the placeholder has a grey colour but is entirely clear.
  EXPECT_EQ(gfx::texture::get_pixel(bg.states[0].texture, 5, 5), 0x00C8C8C8u);
  // The draw order puts the background first, then the text, then the marks.
  std::vector<int32_t> order;
  // Other parts can be in the draw order too, so only the window's children are picked out before
  // the comparison.
  for (int32_t n : win.e.draw_order)
    if (std::ranges::find(w.sub_parts, n) != w.sub_parts.end()) order.push_back(n);
  EXPECT_EQ(order, std::vector<int32_t>(w.sub_parts.begin(), w.sub_parts.end()));
}

TEST(MessageWindowUpdate, BackgroundCgAndColour) {
  Window win;
  std::vector<uint8_t> px(3 * 2 * 4, 255);
  cg::CgImage image;
  image.width = 3;
  image.height = 2;
  image.has_alpha = image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(px);
  win.e.cg_name_table[{'f', 'r'}] = std::make_shared<const cg::CgImage>(image);
  // A FLAT name that finds no data does not stop the search; the CG is used next.
  set_message_window_flat_name(win.w(), raw("missing"));
  set_message_window_cg_name(win.w(), raw("fr"));
  set_message_window_inactive_color(win.w(), {128, 64, 300});
  // With a weight of 1 the colour is the inactive one alone, with 300 limited to 255. The opacity
  // of 0.5 gives 127.5, which is cut to 127.
  win.update(0, false, 1.0f, 0.5f);
  EXPECT_EQ(win.w().background_width, 3);
  const Part& bg = win.child(0);
  EXPECT_EQ(bg.states[0].texture.width, 3);
  EXPECT_EQ(bg.own.multiply_color.packed(), (gfx::font::Color{128, 64, 255, 255}.packed()));
  EXPECT_EQ(bg.own.alpha, 127);
  win.w().brightness = 10;
  set_message_window_active(win.w(), true);
  // With a weight of 0 only the brightness counts, so all three channels are 10 whatever the base
  // colour is.
  win.update(0, false, 0.0f, 1.0f);
  EXPECT_EQ(win.child(0).own.multiply_color.packed(), (gfx::font::Color{10, 10, 10, 255}.packed()));
  EXPECT_EQ(win.child(0).own.alpha, 255);
}

// Child parts take the lowest free system numbers from the next one; past the
// 32-bit end the search goes on from the first system number.
TEST(MessageWindowUpdate, ChildNumbersWrapToTheFirstSystemNumber) {
  Window win;
  // The first child still gets 2147483646. The number after it is taken, as is the first system
  // number, so the other four begin one past that.
  win.e.next_system_part_number = 2147483646;
  get_or_create_part(win.e, 2147483647);
  get_or_create_part(win.e, kFirstSystemPartNumber);
  win.update(0);
  const std::array<int32_t, 5> want{2147483646, kFirstSystemPartNumber + 1, kFirstSystemPartNumber + 2,
                                    kFirstSystemPartNumber + 3, kFirstSystemPartNumber + 4};
  EXPECT_EQ(win.w().sub_parts, want);
  EXPECT_EQ(win.e.next_system_part_number, kFirstSystemPartNumber + 5);
  Window low;
  // A next number below the system range is not used; the search starts at the first system number
  // instead.
  low.e.next_system_part_number = 5;
  low.update(0);
  EXPECT_EQ(low.w().sub_parts[0], kFirstSystemPartNumber);
}

TEST(MessageWindowUpdate, LostChildMakesFiveNewOnes) {
  Window win;
  win.update(0);
  const std::array<int32_t, 5> old = win.w().sub_parts;
  // Losing a single child is enough: the remaining four are released as well, and a complete new
  // set is made with numbers not used before.
  release_part(win.e, old[3]);
  win.update(0);
  for (int32_t n : old) EXPECT_EQ(win.e.find(n), nullptr) << n;
  for (int32_t n : win.w().sub_parts) {
    EXPECT_NE(win.e.find(n), nullptr);
    EXPECT_EQ(std::ranges::find(old, n), old.end());
  }
}

TEST(MessageWindowUpdate, RevealFadesCharactersIn) {
  Window win(bitmap_manager());
  win.show_text("abc");
  // This moves the clock to 146 ms but draws the picture without characters, so a second update
  // with no time is needed to see them.
  win.update(146);
  // The first update after a new text shows nothing yet.
  EXPECT_EQ(gfx::texture::get_pixel(win.child(1).states[0].texture, 4, 5) >> 24, 0u);
  // Text capture reads the clock after this update's time: all three are due.
  EXPECT_EQ(message_window_visible_glyphs(win.w()).size(), 3u);
  win.update(0);
  const gfx::Texture& t = win.child(1).states[0].texture;
  // A character fades in over 200 ms from its own start. The starts are 23 ms apart, so "c" begins
  // at 46. 0.73 x 255 = 186.15 gives 186, and 127.5 rounds up to 128.
  EXPECT_EQ(gfx::texture::get_pixel(t, 4, 5) >> 24, 186u);   // a: 146 x 0.005 = 0.73
  EXPECT_EQ(gfx::texture::get_pixel(t, 20, 5) >> 24, 128u);  // c: (146 - 46) x 0.005 = 0.5
  EXPECT_EQ(message_window_visible_glyphs(win.w()).size(), 3u);
  EXPECT_FALSE(is_message_window_text_fixed(&win.w()));
  // Text area (10, 15) with origin mode 1: the text part sits at (10 - 2, 15 - 2).
  EXPECT_EQ(win.child(1).own.x, 8);
  EXPECT_EQ(win.child(1).own.y, 13);
  // Fast triples the elapsed time; negative times do not move the clock.
  win.update(10, true);
  // 146 + 3 x 10 = 176.
  EXPECT_EQ(win.w().text_clock, 176.0f);
  win.update(-50);
  EXPECT_EQ(win.w().text_clock, 176.0f);
  win.update(1000);
  // The update that passes the end only moves the clock; the completion is looked at after one
  // more.
  win.update(0);
  EXPECT_TRUE(win.w().text_complete);
  EXPECT_TRUE(is_message_window_text_fixed(&win.w()));

  set_message_window_text(win.w(), raw("de"), std::nullopt);
  win.update(0);
  // Fixing ends the reveal at once for the query, but the pixels change only with the next update,
  // which shows the second character fully opaque.
  fix_message_window_text(win.w());
  EXPECT_TRUE(is_message_window_text_fixed(&win.w()));
  win.update(0);
  EXPECT_EQ(gfx::texture::get_pixel(win.child(1).states[0].texture, 12, 5) >> 24, 255u);
  EXPECT_EQ(message_window_visible_glyphs(win.w()).size(), 2u);
}

TEST(MessageWindowUpdate, MarksLoadSequencesAndTheBuiltInMark) {
  Window win;
  std::vector<uint8_t> px(2 * 2 * 4, 255);
  cg::CgImage image;
  image.width = image.height = 2;
  image.has_alpha = image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(px);
  // Number 5 is missing. The sequence that starts at 3 stops there with two frames and does not go
  // on to mark6, although four were asked for.
  for (const char* name : {"mark3", "mark4", "mark6"})
    win.e.cg_name_table[std::vector<uint8_t>(name, name + std::strlen(name))] =
        std::make_shared<const cg::CgImage>(image);
  set_mode_mark_cg(win.w(), 0, raw("mark"), 3, 4, 0);
  set_mode_mark_pos(win.w(), 2, 30, 40, 7);
  set_mode_mark_show(win.w(), 2, true);
  win.update(0);
  const PartState& seq = win.child(2).states[0];
  ASSERT_EQ(seq.kind, PartContentKind::Animation);
  EXPECT_EQ(seq.as<LoopCgContent>()->frame_count, 2u);
  // A time of 0 per frame is stored as 1.
  EXPECT_EQ(seq.as<LoopCgContent>()->time_per_cg, 1);
  const Part& wait = win.child(4);
  // Mark 2 has no CG name, so it shows the built-in mark: 24 high at a text scale of 1, plus 4.
  EXPECT_EQ(wait.states[0].texture.height, 28);
  EXPECT_EQ(wait.own.z, 7);
  EXPECT_TRUE(wait.own.show);
  EXPECT_EQ(wait.own.x, 30);
  EXPECT_FALSE(win.child(3).own.show);
  // Moving a mark does not load it again; a changed time does.
  win.e.find(win.w().sub_parts[2])->states[0].as<LoopCgContent>()->frame = 1;
  set_mode_mark_pos(win.w(), 0, 5, 5, 0);
  win.update(0);
  EXPECT_EQ(win.child(2).states[0].as<LoopCgContent>()->frame, 1u);
  set_mode_mark_cg(win.w(), 0, raw("mark"), 3, 4, 9);
  win.update(0);
  EXPECT_EQ(win.child(2).states[0].as<LoopCgContent>()->frame, 0u);
  EXPECT_EQ(win.child(2).states[0].as<LoopCgContent>()->time_per_cg, 9);
}

// The built-in mark's height follows the text scale, rounded up to even, and
// a numbered sequence of no CGs leaves its part empty.
TEST(MessageWindowUpdate, BuiltInMarkHeightAndAnEmptySequence) {
  Window win;
  gfx::font::set_text_scale(win.e.fonts, 1.1f);
  // A count of 0 asks for numbered CGs but names none, so child 3, the part of mark 1, gets no
  // content.
  set_mode_mark_cg(win.w(), 1, raw("mark"), 3, 0, 5);
  win.update(0);
  EXPECT_EQ(win.child(4).states[0].texture.height, 32) << "ceil(26.4) = 27, even 28, + 4";
  EXPECT_EQ(win.child(0 + 3).states[0].kind, PartContentKind::Uninitialized);
}

TEST(MessageWindowUpdate, WaitFrameWithoutBackgroundFlat) {
  Window win;
  // A part that does not exist and a window without a wait frame both count as past it, so that
  // nobody waits for them. Once a wait frame is set, a window without a FLAT is not past it and
  // has no final frame to go to.
  EXPECT_TRUE(is_over_flat_wait_frame(win.e, 99));
  EXPECT_TRUE(is_over_flat_wait_frame(win.e, win.n));
  set_message_window_flat_show_wait_frame(win.w(), 5);
  EXPECT_FALSE(is_over_flat_wait_frame(win.e, win.n));
  EXPECT_FALSE(flat_to_final_frame(win.e, win.n));
}

TEST(MessageWindowUpdate, BackgroundFlatPlaysAndAnswersTheWaitFrame) {
  Window win;
  win.e.flat_data[{'b', 'g'}] = testing_support::simple_flat_file(10, 40, 30);
  set_message_window_flat_name(win.w(), raw("bg"));
  set_message_window_flat_show_wait_frame(win.w(), 5);
  // The FLAT is loaded by the update, so the queries about its frame only mean something after it.
  win.update(0);
  ASSERT_EQ(win.child(0).states[0].kind, PartContentKind::Flat) << "the FLAT comes before the CG and the placeholder";
  EXPECT_FALSE(is_over_flat_wait_frame(win.e, win.n)) << "frame 0 of a wait at 5";
  EXPECT_TRUE(flat_to_final_frame(win.e, win.n));
  EXPECT_TRUE(is_over_flat_wait_frame(win.e, win.n)) << "the final frame is past the wait";
  rewind_flat(win.e, win.n);
  EXPECT_FALSE(is_over_flat_wait_frame(win.e, win.n)) << "rewound to its start";
}

TEST(MessageWindowUpdate, BlendGlyphMatchesTheFormula) {
  // Every source alpha against a few destinations and opacities.
  for (float o : {1.0f, 0.5f, 0.3f}) {
    for (int dst_alpha : {0, 1, 128, 255}) {
      // Pixel i has alpha i, so one row covers every source alpha, with colours that run up, run
      // down and stay the same.
      gfx::Texture img = gfx::texture::new_filled(256, 1, 0);
      for (int i = 0; i < 256; ++i) {
        img.pixels[i * 4 + 0] = static_cast<uint8_t>(i);
        img.pixels[i * 4 + 1] = static_cast<uint8_t>(255 - i);
        img.pixels[i * 4 + 2] = 17;
        img.pixels[i * 4 + 3] = static_cast<uint8_t>(i);
      }
      // One pixel wider on either side and one row taller than the image drawn at (1, 1), so that
      // writing outside the image would show.
      std::vector<uint8_t> dst(258 * 2 * 4);
      for (std::size_t i = 0; i < dst.size(); i += 4) {
        dst[i] = 200;
        dst[i + 1] = 3;
        dst[i + 2] = 90;
        dst[i + 3] = static_cast<uint8_t>(dst_alpha);
      }
      const std::vector<uint8_t> before = dst;
      blend_glyph(dst, 258, 2, img, 1, 1, o);
      for (int i = 0; i < 256; ++i) {
        const uint8_t* d = &before[((1 * 258) + 1 + i) * 4];
        const float f = static_cast<float>(i) / 255.0f * o;
        const uint8_t* got = &dst[((1 * 258) + 1 + i) * 4];
        // A fully clear source pixel must leave all four bytes as they were, colour included,
        // instead of passing through the rounding.
        if (!(f > 0)) {
          EXPECT_EQ(std::memcmp(got, d, 4), 0);
          continue;
        }
        const float g = d[3] / 255.0f;
        // The resulting opacity is above 0 here, since f is, so the division below is defined.
        // Over a clear destination g is 0 and the colour is just the source's.
        const float out = (1 - f) * g + f;
        const uint8_t src[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 17};
        for (int c = 0; c < 3; ++c) {
          // Colours are weighted by their opacity and divided by the result's. Adding the float
          // just below 0.5 before the cut sends 127.5 to 128 but keeps a value slightly under a
          // half from rounding up.
          const float v = (d[c] * g * (1 - f) + src[c] * f) / out;
          EXPECT_EQ(got[c], static_cast<uint8_t>(std::clamp<int>(static_cast<int>(v + 0.49999997f), 0, 255)));
        }
        EXPECT_EQ(got[3], static_cast<uint8_t>(std::clamp<int>(static_cast<int>(out * 255 + 0.49999997f), 0, 255)));
      }
      // Row 0 and the last column are outside the image: untouched.
      EXPECT_EQ(std::memcmp(dst.data(), before.data(), 258 * 4), 0);
    }
  }
}

// Glyphs with clear runs of every length from 0 to 9, at every place in the
// row, clipped on each side, against the per-pixel formula: the blend passes
// clear pixels over four at a time and rounds by the add and truncation when
// the opacity is in 0..1, and an opacity outside it takes the clamped form.
TEST(MessageWindowUpdate, BlendGlyphPassesClearRunsAsThePixelFormulaDoes) {
  // A fixed seed makes each run go through the same cases, so a failure can be repeated.
  std::mt19937 rng(11);
  const auto reference = [](std::vector<uint8_t>& dst, int32_t w, int32_t h, const gfx::Texture& img, int32_t x,
                            int32_t y, float o) {
    const auto round = [](float v) {
      // The half takes the sign of the value, so negative results, which opacities outside 0..1
      // can give, round away from zero before they are limited to 0..255.
      const double t = std::trunc(static_cast<double>(v + std::copysign(0.49999997f, v)));
      return static_cast<uint8_t>(std::clamp(t, 0.0, 255.0));
    };
    for (int32_t i = 0; i < img.height; ++i)
      for (int32_t j = 0; j < img.width; ++j) {
        // The reference tests each pixel for clipping, which is slow but leaves no room for errors
        // in computed bounds.
        if (x + j < 0 || x + j >= w || y + i < 0 || y + i >= h) continue;
        const uint8_t* s = img.pixels.data() + (static_cast<std::size_t>(i) * img.width + j) * 4;
        uint8_t* d = dst.data() + (static_cast<std::size_t>(y + i) * w + x + j) * 4;
        const float f = static_cast<float>(s[3]) / 255.0f * o;
        if (!(f > 0)) continue;
        // Over a clear destination the colour is copied as it is; only the alpha goes through the
        // rounding.
        if (d[3] == 0) {
          std::memcpy(d, s, 3);
          d[3] = round(f * 255.0f);
          continue;
        }
        const float g = static_cast<float>(d[3]) / 255.0f;
        const float out = (1.0f - f) * g + f;
        for (int c = 0; c < 3; ++c)
          d[c] = round((static_cast<float>(d[c]) * g * (1.0f - f) + static_cast<float>(s[c]) * f) / out);
        d[3] = round(out * 255.0f);
      }
  };
  // With 0 and -0.5 nothing may be drawn, and with 1.8 the source opacity can pass 1, which is
  // where the limiting matters.
  for (float o : {1.0f, 0.37f, 0.0f, 1.8f, -0.5f}) {
    for (int round_no = 0; round_no < 40; ++round_no) {
      const int32_t iw = 1 + static_cast<int32_t>(rng() % 23), ih = 1 + static_cast<int32_t>(rng() % 3);
      gfx::Texture img = gfx::texture::new_filled(iw, ih, 0);
      for (int32_t p = 0; p < iw * ih;) {
        const int32_t clear = static_cast<int32_t>(rng() % 10);
        // Clear pixels get a colour byte of 9, so one that is wrongly drawn or copied shows in the
        // result.
        for (int32_t k = 0; k < clear && p < iw * ih; ++k, ++p) img.pixels[static_cast<std::size_t>(p) * 4] = 9;
        if (p < iw * ih) {
          for (int c = 0; c < 4; ++c) img.pixels[static_cast<std::size_t>(p) * 4 + c] = static_cast<uint8_t>(rng());
          // The lowest bit keeps the alpha above 0; otherwise a random 0 would join two clear runs
          // into a longer one.
          img.pixels[static_cast<std::size_t>(p) * 4 + 3] |= 1;
          ++p;
        }
      }
      const int32_t w = 1 + static_cast<int32_t>(rng() % 30), h = 4;
      std::vector<uint8_t> dst(static_cast<std::size_t>(w) * h * 4);
      // About a third of the bytes are 0, so clear destination pixels come up often enough to test
      // their own branch.
      for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
      // x runs from -20 to 19 and y from -2 to 2, so glyphs hang over each side of the target and
      // some miss it altogether.
      const int32_t x = static_cast<int32_t>(rng() % 40) - 20, y = static_cast<int32_t>(rng() % 5) - 2;
      std::vector<uint8_t> want = dst;
      reference(want, w, h, img, x, y, o);
      blend_glyph(dst, w, h, img, x, y, o);
      ASSERT_EQ(dst, want) << "opacity " << o << ", glyph " << iw << " x " << ih << " at " << x << ", " << y
                           << " in a width of " << w;
    }
  }
}

// The window's origin mode offsets the background and the marks by the
// background size; the text origin mode places the text block in its area.
TEST(MessageWindowUpdate, OriginModesPlaceTheBackgroundMarksAndText) {
  Window win(bitmap_manager());
  win.show_text("a");
  // Odd sizes show how the half is taken: 301 / 2 is cut to 150 and 101 / 2 to 50.
  set_message_window_text_area(win.w(), 10, 15, 301, 101);
  set_message_window_origin_mode(win.w(), 5);
  win.e.find(win.n)->origin_mode = 5;
  set_mode_mark_pos(win.w(), 1, 30, 40, 2);
  win.update(0);
  EXPECT_EQ(win.child(0).own.x, -512);
  EXPECT_EQ(win.child(0).own.y, -128);
  // The mark's own position is moved by the same half background as the background itself.
  EXPECT_EQ(win.child(3).own.x, 30 - 512);
  EXPECT_EQ(win.child(3).own.y, 40 - 128);
  // From left to right: half the area, the area's start, half the background, the image margin and
  // half of the 8 wide text. The line below does the same downwards with half of the 16 high text.
  EXPECT_EQ(win.child(1).own.x, 150 + 10 - 512 - 2 - 4);
  EXPECT_EQ(win.child(1).own.y, 50 + 15 - 128 - 2 - 8);
  set_message_window_origin_mode(win.w(), 0);
  win.update(0);
  EXPECT_EQ(win.child(1).own.x, 150 + 10 - 512 - 2 - 4) << "other origin modes leave the text part";
}

}  // namespace message_window_test

namespace message_window_test {

// Every field of the layout request from the widget: speed times rate in
// single precision, the bottom-row alignment of the origin column, wrapping
// only with a width, and the styles.
TEST(MessageWindowSettings, TheLayoutRequestFromTheWidget) {
  MessageWindowWidget w = gui_api::new_message_window_widget();
  struct Row {
    int32_t speed;
    float rate;
    int32_t want;
  } rows[] = {{23, 1.5f, 34},         {23, 1.0f, 23},  {2147483647, 1.0f, 2147483647},
              {23, std::nanf(""), 0}, {-5, 2.0f, -10}, {23, -1e30f, INT32_MIN}};
  for (const Row& r : rows) {
    w.speed = r.speed;
    w.speed_rate = r.rate;
    EXPECT_EQ(layout_request(w).ms_per_char, r.want) << r.speed << " " << r.rate;
  }
  // The column of the origin mode decides alone: 1, 4 and 7 give 7, and so on. Values outside 1 to
  // 9 count as the left column.
  const std::pair<int32_t, int32_t> aligns[] = {{1, 7}, {4, 7}, {7, 7}, {2, 8}, {5, 8},  {8, 8},
                                                {3, 9}, {6, 9}, {9, 9}, {0, 7}, {10, 7}, {-1, 7}};
  for (auto [m, a] : aligns) {
    w.origin_mode = m;
    EXPECT_EQ(layout_request(w).alignment, a) << m;
    // The origin mode itself is passed on unchanged, even when the alignment had to fall back.
    EXPECT_EQ(layout_request(w).text_origin_mode, m);
  }
  w.text_wrapping = true;
  w.text_area = {1, 2, 0, 5};
  // Wrapping is on but the area has no width, so it is left out instead of breaking after each
  // character.
  EXPECT_EQ(layout_request(w).wrap, 0u);
  w.text_area = {1, 2, 7, 5};
  EXPECT_EQ(layout_request(w).wrap, 1u);
  EXPECT_EQ(layout_request(w).wrap_width, 7);
  w.font.size = -3;
  w.font.face = -2;
  w.font.rgb = {300, -1, 7};
  w.font.edge = 1.5f;
  auto s = layout_request(w).main_style;
  EXPECT_EQ(s.size, 1.0f);
  EXPECT_EQ(s.face, 0u);
  EXPECT_EQ(s.color.packed(), (gfx::font::Color{255, 0, 7, 255}.packed()));
  EXPECT_EQ(s.edge_down, 1.5f);
  // Without a ruby font the request names no ruby style, and make_runs() then takes the main style
  // at size 10.
  EXPECT_FALSE(layout_request(w).ruby_style);
  w.read = true;
  w.read_rgb = Rgb{1, 2, 3};
  EXPECT_EQ(layout_request(w).main_style.color.packed(), (gfx::font::Color{1, 2, 3, 255}.packed()));
  MessageWindowFont rf;
  rf.rgb = {9, 9, 9};
  w.ruby_font = rf;
  EXPECT_EQ(layout_request(w).ruby_style->color.packed(), (gfx::font::Color{9, 9, 9, 255}.packed()))
      << "no read colour";
}

// The background colour moves from its base towards the brightness by
// 1 - w, with the difference taken as an integer; NaN gives 0.
TEST(MessageWindowUpdate, BackgroundColourAndAlphaArithmetic) {
  struct Row {
    bool active;
    Rgb inactive;
    int32_t bright;
    float w, a;
    uint32_t want;
    int want_alpha;
  } rows[] = {
      {true, {0, 0, 0}, 0, 0.5f, 1.0f, gfx::font::Color{127, 127, 127, 255}.packed(), 255},
      {false, {128, 64, 300}, 100, 0.25f, 0.5f, gfx::font::Color{107, 91, 150, 255}.packed(), 127},
      {false, {128, 64, 300}, 0, 1.0f, 2.0f, gfx::font::Color{128, 64, 255, 255}.packed(), 255},
      {true, {0, 0, 0}, 50, 2.0f, -1.0f, gfx::font::Color{255, 255, 255, 255}.packed(), 0},
      {true, {0, 0, 0}, 50, std::nanf(""), std::nanf(""), gfx::font::Color{0, 0, 0, 255}.packed(), 0},
  };
  for (const Row& r : rows) {
    // A new window for each row, so that no colour or flag of an earlier row carries over.
    Window win;
    set_message_window_active(win.w(), r.active);
    set_message_window_inactive_color(win.w(), r.inactive);
    win.w().brightness = r.bright;
    win.update(0, false, r.w, r.a);
    EXPECT_EQ(win.child(0).own.multiply_color.packed(), r.want) << r.w;
    EXPECT_EQ(win.child(0).own.alpha, r.want_alpha) << r.a;
  }
}
}  // namespace message_window_test
