// Numerals through the script names: pictures drawn from CG glyph patterns
// and from one CG strip cut by widths, compared byte for byte with pictures
// worked out here (padding, commas, minus, the most negative int, a negative
// space); the value setters and getters, their argument order, and hostile
// lengths and spaces.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "cg_archive_fixture.h"
#include "parts/numeral.h"
#include "parts_fixture.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace numeral_test {

struct Step {
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

// Glyph i of the pattern "dg%d": a solid colour of its own, 4 + i % 3 wide and 3 high.
constexpr int32_t kGlyphHeight = 3;
int32_t glyph_width(int i) { return 4 + i % 3; }
uint32_t glyph_colour(int i) { return 0xFF000000u | static_cast<uint32_t>(20 * i + 5) << 8 | static_cast<uint32_t>(i); }

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// The numeral picture of a glyph sequence, left to right, each glyph copied
// whole at the top; later glyphs cover earlier ones where they overlap.
Picture expected(const std::vector<int>& seq, int32_t space) {
  Picture p;
  for (int g : seq) p.width += glyph_width(g);
  if (seq.size() >= 2) p.width += static_cast<int32_t>(seq.size() - 1) * space;
  p.height = kGlyphHeight;
  p.pixels.assign(static_cast<std::size_t>(p.width) * p.height * 4, 0);
  int32_t x = 0;
  for (int g : seq) {
    const uint32_t c = glyph_colour(g);
    for (int32_t y = 0; y < kGlyphHeight; ++y)
      for (int32_t i = 0; i < glyph_width(g); ++i)
        if (x + i >= 0 && x + i < p.width)
          std::memcpy(&p.pixels[(static_cast<std::size_t>(y) * p.width + x + i) * 4], &c, 4);
    x += glyph_width(g) + space;
  }
  return p;
}

struct NumeralFixture : PartsFixture {
  NumeralFixture() {
    for (int i = 0; i < 12; ++i) add_cg(fmt::format("dg{}", i), solid_cg(glyph_width(i), kGlyphHeight, glyph_colour(i)));
  }
  Picture drawn(int32_t n, int32_t state = 1) {
    return with([&](hll::HllState& hs) {
      const parts::PartState& s = hs.parts.find(n)->states[static_cast<std::size_t>(state - 1)];
      return Picture{s.content_width, s.content_height, s.texture.pixels};
    });
  }
  std::size_t font_count() {
    return with([](hll::HllState& hs) { return hs.parts.numeral_fonts.size(); });
  }
};

TEST(PartsNumeral, PatternGlyphsDrawNumbersByteForByte) {
  NumeralFixture f;
  ASSERT_EQ(f.show("SetNumeralCG", {I(5), S("dg%d"), I(1)}), "Bool(true)");
  EXPECT_EQ(f.drawn(5).width, 0) << "nothing drawn before a number";
  ASSERT_EQ(f.show("Parts_SetNumeralCG", {I(5), S("dg%d"), I(1)}), "Bool(true)");
  EXPECT_EQ(f.font_count(), 1u) << "the same pattern shares its font";

  const struct {
    const char* what;
    std::vector<std::pair<const char*, std::vector<vm::HllValue>>> calls;
    std::vector<int> seq;
    int32_t space;
  } cases[] = {
      {"42", {{"SetNumeralNumber", {I(5), I(42), I(1)}}}, {4, 2}, 0},
      {"0", {{"Parts_SetNumeralNumber", {I(5), I(0), I(1)}}}, {0}, 0},
      {"padded", {{"SetNumeralNumber", {I(5), I(42), I(1)}}, {"SetNumeralLength", {I(5), I(5), I(1)}}},
       {0, 0, 0, 4, 2}, 0},
      {"padded negative", {{"SetNumeralNumber", {I(5), I(-42), I(1)}}}, {10, 0, 0, 0, 4, 2}, 0},
      {"padding off", {{"SetNumeralShowPadding", {I(5), B(false), I(1)}}}, {10, 4, 2}, 0},
      {"commas", {{"SetNumeralNumber", {I(5), I(1234567), I(1)}}, {"SetNumeralShowComma", {I(5), B(true), I(1)}}},
       {1, 11, 2, 3, 4, 11, 5, 6, 7}, 0},
      {"padding with commas",
       {{"SetNumeralNumber", {I(5), I(1234), I(1)}},
        {"SetNumeralShowPadding", {I(5), B(true), I(1)}},
        {"Parts_SetNumeralLength", {I(5), I(8), I(1)}}},
       {0, 0, 0, 0, 1, 11, 2, 3, 4}, 0},
      {"most negative",
       {{"SetNumeralShowComma", {I(5), B(false), I(1)}}, {"SetNumeralNumber", {I(5), I(INT_MIN), I(1)}}},
       {10, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}, 0},
      {"space -3", {{"SetNumeralNumber", {I(5), I(345), I(1)}}, {"Parts_SetNumeralSpace", {I(5), I(-3), I(1)}}},
       {0, 0, 0, 0, 0, 3, 4, 5}, -3},
      {"space 2", {{"SetNumeralLength", {I(5), I(0), I(1)}}, {"SetNumeralSpace", {I(5), I(2), I(1)}}}, {3, 4, 5}, 2},
  };
  for (const auto& c : cases) {
    for (const auto& [name, args] : c.calls) {
      const std::string got = f.show(name, args);
      ASSERT_TRUE(got == "Bool(true)" || got == "Void") << c.what << " " << name << ": " << got;
    }
    const Picture want = expected(c.seq, c.space);
    const Picture got = f.drawn(5);
    EXPECT_EQ(got.width, want.width) << c.what;
    EXPECT_EQ(got.height, want.height) << c.what;
    EXPECT_EQ(got.pixels, want.pixels) << c.what;
  }
  EXPECT_EQ(f.show("GetNumeralLength", {I(5), I(1)}), "Int(1)");
  EXPECT_EQ(f.show("Parts_GetNumeralCGName", {I(5), I(1)}), "String(\"dg%d\")");
  // The CG numbers: no archive holds the glyphs, so all are -1.
  std::vector<vm::HllValue> list{I(5)};
  for (int i = 0; i < 12; ++i) list.push_back(cell::RefInt{-1, 0, 99});
  list.push_back(I(1));
  ASSERT_EQ(testing_support::show(f.call_with("GetNumeralCGNumberWidthList", list)), "Void");
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(std::get<cell::RefInt>(list[i]).value, -1) << i;
}

TEST(PartsNumeral, PatternFontsKeepTheArchiveNumbersOfTheirGlyphs) {
  PartsFixture f;
  testing_support::TempDir dir;
  // Another CG first, so no glyph has the first number; the comma glyph is missing.
  std::vector<ArchiveCg> cgs{{"bg"}};
  for (int i = 0; i <= 10; ++i) cgs.push_back({fmt::format("dg{}", i)});
  auto m = cg_archive_game(dir.path(), cgs);
  ASSERT_TRUE(m);
  std::array<int32_t, 12> want{};
  for (int i = 0; i < 12; ++i)
    want[static_cast<std::size_t>(i)] = m->find_number(3, testing_support::bytes_of(fmt::format("dg{}", i))).value_or(-1);
  ASSERT_GE(want[0], 1);
  ASSERT_EQ(want[11], -1);
  f.with([&](hll::HllState& hs) { hs.assets = std::make_shared<const assets::AssetManager>(std::move(*m)); });

  ASSERT_EQ(f.show("SetNumeralCG", {I(5), S("dg%d"), I(1)}), "Bool(true)");
  std::vector<vm::HllValue> list{I(5)};
  for (int i = 0; i < 12; ++i) list.push_back(cell::RefInt{-1, 0, 99});
  list.push_back(I(1));
  ASSERT_EQ(testing_support::show(f.call_with("GetNumeralCGNumberWidthList", list)), "Void");
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(std::get<cell::RefInt>(list[static_cast<std::size_t>(i) + 1]).value, want[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.numeral_fonts.back().cg_number; }), want[0]);
  // The same pattern and numbers share the font.
  ASSERT_EQ(f.show("Parts_SetNumeralCG", {I(6), S("dg%d"), I(1)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.numeral_fonts.size(); }), 1u);
}

TEST(PartsNumeral, AStripCutByWidthsDrawsItsColumns) {
  PartsFixture f;
  // A strip 40 wide and 2 high whose column x has red x * 6.
  std::vector<uint8_t> px(40 * 2 * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = &px[(y * 40 + x) * 4];
      p[0] = static_cast<uint8_t>(x * 6);
      p[1] = static_cast<uint8_t>(y * 100);
      p[2] = 7;
      p[3] = 255;
    }
  cg::CgImage image;
  image.width = 40;
  image.height = 2;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(px);
  f.add_cg("strip", std::make_shared<const cg::CgImage>(image));
  std::vector<vm::HllValue> args{I(2), S("strip"), I(10), I(10), I(0), I(12)};
  for (int i = 4; i < 12; ++i) args.push_back(I(0));
  args.push_back(I(1));
  ASSERT_EQ(f.show("SetNumeralLinkedCGNumberWidthWidthList", args), "Bool(true)");
  ASSERT_EQ(f.show("SetNumeralNumber", {I(2), I(3013), I(1)}), "Bool(true)");
  // Glyph 3 is columns 20 to 31, glyph 0 columns 0 to 9, glyph 1 columns 10 to 19.
  std::vector<int> columns;
  for (int first : {20, 0, 10, 20})
    for (int x = first; x < first + (first == 20 ? 12 : 10); ++x) columns.push_back(x);
  std::vector<uint8_t> want;
  for (int y = 0; y < 2; ++y)
    for (int x : columns) want.insert(want.end(), &px[(y * 40 + x) * 4], &px[(y * 40 + x) * 4] + 4);
  f.with([&](hll::HllState& hs) {
    const parts::PartState& s = hs.parts.find(2)->states[0];
    EXPECT_EQ(s.content_width, 44);
    EXPECT_EQ(s.content_height, 2);
    EXPECT_EQ(s.texture.pixels, want);
    return 0;
  });
  // Glyph 2 keeps its one-pixel placeholder: a transparent column.
  ASSERT_EQ(f.show("SetNumeralNumber", {I(2), I(2), I(1)}), "Bool(true)");
  f.with([&](hll::HllState& hs) {
    const parts::PartState& s = hs.parts.find(2)->states[0];
    EXPECT_EQ(s.content_width, 1);
    EXPECT_EQ(s.texture.pixels, std::vector<uint8_t>(4, 0));
    return 0;
  });
  std::vector<vm::HllValue> list{I(2)};
  for (int i = 0; i < 12; ++i) list.push_back(cell::RefInt{});
  list.push_back(I(1));
  ASSERT_EQ(testing_support::show(f.call_with("GetNumeralCGNumberWidthList", list)), "Void");
  EXPECT_EQ(std::get<cell::RefInt>(list[4]).value, 12);
  EXPECT_EQ(std::get<cell::RefInt>(list[3]).value, 0);

  // The widths are read before the part: a bad width is reported first.
  std::vector<vm::HllValue> bad = args;
  bad[0] = S("x");
  bad[7] = F(1.0f);
  EXPECT_EQ(f.show("SetNumeralLinkedCGNumberWidthWidthList", bad), "VM error: expected int HLL arg, got Float(1.0)");
  bad[7] = I(0);
  EXPECT_EQ(f.show("SetNumeralLinkedCGNumberWidthWidthList", bad), "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }");
}

TEST(PartsNumeral, ValuesFlagsAndTextFontsReadBack) {
  NumeralFixture f;
  const Step steps[] = {
      {"state 4 creates nothing", "SetNumeralNumber", {I(3), I(1), I(4)}, "Bool(false)"},
      {"missing part", "Parts_GetNumeralNumber", {I(3), I(1)}, "Int(0)"},
      {"", "Parts_IsNumeralShowComma", {I(3), I(1)}, "Bool(false)"},
      {"", "IsNumeralShowPadding", {I(3), I(1)}, "Bool(false)"},
      {"", "Parts_GetNumeralCGName", {I(3), I(1)}, "String(\"\")"},
      {"", "SetNumeralShowType", {I(3), I(7), I(1)}, "Void"},
      {"", "Parts_GetNumeralCGType", {I(3), I(1)}, "Int(7)"},
      {"", "IsNumeralShowPadding", {I(3), I(1)}, "Bool(true)"},
      {"", "SetNumeralFullPitch", {I(3), B(true), I(1)}, "Void"},
      {"", "IsNumerarlFullPitch", {I(3), I(1)}, "Bool(true)"},
      {"", "SetNumeralSpace", {I(3), I(-9), I(1)}, "Bool(true)"},
      {"", "Parts_GetNumeralSpace", {I(3), I(1)}, "Int(-9)"},
      {"", "SetNumeralLength", {I(3), I(-3), I(1)}, "Bool(true)"},
      {"", "GetNumeralLength", {I(3), I(1)}, "Int(1)"},
      {"", "SetNumeralShowComma", {I(3), F(1), I(1)}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {"", "SetNumeralNumber", {I(3), I(1)}, "VM error: missing HLL argument 2"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;

  // The font property of a CG font is the default one; of a text font its style.
  auto font = [&](int32_t n) {
    std::vector<vm::HllValue> a{I(n),           cell::RefInt{}, cell::RefInt{},   cell::RefInt{},
                                cell::RefInt{}, cell::RefInt{}, cell::RefFloat{}, cell::RefInt{},
                                cell::RefInt{}, cell::RefInt{}, cell::RefFloat{}, I(1)};
    auto r = f.call_with("GetNumeralFont", a);
    if (!r) return "error: " + r.error().message_text();
    auto i = [&](std::size_t k) { return std::get<cell::RefInt>(a[k]).value; };
    auto fl = [&](std::size_t k) { return std::get<cell::RefFloat>(a[k]).value; };
    return fmt::format("{},{},{},{},{},{},{},{},{},{}", i(1), i(2), i(3), i(4), i(5), fl(6), i(7), i(8), i(9), fl(10));
  };
  ASSERT_EQ(f.show("SetNumeralCG", {I(4), S("dg%d"), I(1)}), "Bool(true)");
  EXPECT_EQ(font(4), "0,16,255,255,255,0,0,0,0,0");
  EXPECT_EQ(f.show("SetNumeralFont", {I(4), I(-2), I(24), I(300), I(-5), I(9), F(0.5f), I(1), I(2), I(3), F(1.5f), I(1)}),
            "Void");
  EXPECT_EQ(font(4), "0,24,255,0,9,0.5,1,2,3,1.5");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return parts::numeral_font_of(hs.parts, 4, 1)->style->weight; }), 500);
  EXPECT_EQ(f.show("Parts_SetNumeralFont", {I(4), I(0), I(0), I(1), I(1), I(1), F(0), I(0), I(0), I(0), F(0), I(1)}),
            "Void");
  EXPECT_EQ(font(4), "0,1,1,1,1,0,0,0,0,0");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return parts::numeral_font_of(hs.parts, 4, 1)->style->weight; }), 400);
  // The full-pitch flag of the numeral goes into the font it builds.
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return parts::numeral_font_of(hs.parts, 3, 1) == nullptr; }));
  ASSERT_EQ(f.show("SetNumeralFont", {I(3), I(0), I(20), I(1), I(1), I(1), F(0), I(0), I(0), I(0), F(0), I(1)}), "Void");
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return parts::numeral_font_of(hs.parts, 3, 1)->full_pitch; }));
  std::vector<vm::HllValue> by_value{I(4), cell::RefInt{}, I(0)};
  EXPECT_EQ(testing_support::show(f.call_with("GetNumeralFont", by_value)), "VM error: missing HLL argument 11");
}

// Lengths, spaces and numbers at the int limits: answers, no picture past the limits.
TEST(PartsNumeral, HostileLengthsAndSpacesStayBounded) {
  NumeralFixture f;
  ASSERT_EQ(f.show("SetNumeralCG", {I(6), S("dg%d"), I(1)}), "Bool(true)");
  for (const auto& [length, space] : std::vector<std::pair<int32_t, int32_t>>{
           {INT_MAX, 0}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {40000, -2}, {3, INT_MAX}}) {
    ASSERT_EQ(f.show("SetNumeralSpace", {I(6), I(space), I(1)}), "Bool(true)");
    ASSERT_EQ(f.show("SetNumeralLength", {I(6), I(length), I(1)}), "Bool(true)") << length << " " << space;
    const Picture p = f.drawn(6);
    EXPECT_LE(int64_t{p.width} * p.height, core::kMaxImagePixels) << length << " " << space;
  }
  // Every zero stacked on the one before: the same picture as one zero.
  ASSERT_EQ(f.show("SetNumeralNumber", {I(6), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetNumeralSpace", {I(6), I(-glyph_width(0)), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetNumeralLength", {I(6), I(INT_MAX), I(1)}), "Bool(true)");
  const Picture stacked = f.drawn(6);
  const Picture one = expected({0}, 0);
  EXPECT_EQ(stacked.width, one.width);
  EXPECT_EQ(stacked.pixels, one.pixels);
}

// Patterns without a number field, missing glyphs, the flag the number and
// length setters turn on, fonts shared or appended, and a strip cut until
// its right edge.
TEST(PartsNumeral, PatternsFlagsAndFontTableGrowth) {
  NumeralFixture f;
  // A pattern without "%" gets the number appended: the same glyphs.
  ASSERT_EQ(f.show("SetNumeralCG", {I(1), S("dg"), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetNumeralNumber", {I(1), I(907), I(1)}), "Bool(true)");
  const Picture want = expected({9, 0, 7}, 0);
  EXPECT_EQ(f.drawn(1).pixels, want.pixels);
  EXPECT_EQ(f.drawn(1).width, want.width);

  // The length alone sets the number: zeros to the length; the space alone does not.
  ASSERT_EQ(f.show("SetNumeralCG", {I(2), S("dg%d"), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetNumeralSpace", {I(2), I(1), I(1)}), "Bool(true)");
  EXPECT_EQ(f.drawn(2).width, 0) << "a space draws nothing before a number";
  ASSERT_EQ(f.show("SetNumeralLength", {I(2), I(3), I(1)}), "Bool(true)");
  EXPECT_EQ(f.drawn(2).pixels, expected({0, 0, 0}, 1).pixels);

  // Glyphs no table holds: one transparent pixel each, and the space between.
  const std::size_t before = f.font_count();
  for (const char* pattern : {"none%d", "dg%x"}) {
    ASSERT_EQ(f.show("SetNumeralCG", {I(3), S(pattern), I(1)}), "Bool(true)") << pattern;
    ASSERT_EQ(f.show("SetNumeralSpace", {I(3), I(3), I(1)}), "Bool(true)");
    ASSERT_EQ(f.show("SetNumeralNumber", {I(3), I(42), I(1)}), "Bool(true)");
    const Picture p = f.drawn(3);
    EXPECT_EQ(p.width, 5) << pattern;
    EXPECT_EQ(p.height, 1) << pattern;
    EXPECT_EQ(p.pixels, std::vector<uint8_t>(5 * 4, 0)) << pattern;
  }
  EXPECT_EQ(f.font_count(), before + 2);
  ASSERT_EQ(f.show("SetNumeralCG", {I(9), S("none%d"), I(2)}), "Bool(true)");
  EXPECT_EQ(f.font_count(), before + 2) << "an equal pattern font is shared";

  // A text font has no name; state 4 creates nothing.
  const std::vector<vm::HllValue> font{I(4), I(0), I(12), I(1), I(2), I(3), F(0), I(0), I(0), I(0), F(0), I(1)};
  ASSERT_EQ(f.show("SetNumeralFont", font), "Void");
  EXPECT_EQ(f.font_count(), before + 3);
  // The same style again, from another part too, shares the text font.
  std::vector<vm::HllValue> again = font;
  again[0] = I(41);
  ASSERT_EQ(f.show("Parts_SetNumeralFont", again), "Void");
  EXPECT_EQ(f.font_count(), before + 3);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return parts::numeral_font_of(hs.parts, 41, 1); }),
            f.with([](hll::HllState& hs) { return parts::numeral_font_of(hs.parts, 4, 1); }));
  EXPECT_EQ(f.show("Parts_GetNumeralCGName", {I(4), I(1)}), "String(\"\")");
  std::vector<vm::HllValue> at4 = font;
  at4[0] = I(40);
  at4[11] = I(4);
  ASSERT_EQ(f.show("SetNumeralFont", at4), "Void");
  EXPECT_EQ(f.font_count(), before + 3);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(40) == nullptr; }), true);

  // A strip cut by 30, 30 and 5 on a 40-wide CG: glyph 2 gets the last ten
  // columns, and cutting stops at the edge before glyph 3.
  f.add_cg("strip", solid_cg(40, 2, 0xFF102030u));
  std::vector<vm::HllValue> widths{I(5), S("strip"), I(0), I(30), I(30), I(5)};
  for (int i = 4; i < 12; ++i) widths.push_back(I(0));
  widths.push_back(I(1));
  ASSERT_EQ(f.show("SetNumeralLinkedCGNumberWidthWidthList", widths), "Bool(true)");
  const std::size_t with_strip = f.font_count();
  ASSERT_EQ(f.show("Parts_SetNumeralLinkedCGNumberWidthWidthList", widths), "Bool(true)");
  EXPECT_EQ(f.font_count(), with_strip) << "an equal strip font is shared";
  ASSERT_EQ(f.show("SetNumeralNumber", {I(5), I(23), I(1)}), "Bool(true)");
  f.with([&](hll::HllState& hs) {
    const parts::PartState& s = hs.parts.find(5)->states[0];
    EXPECT_EQ(s.content_width, 30 + 1) << "glyph 3 keeps its placeholder";
    EXPECT_EQ(s.content_height, 2);
    ASSERT_EQ(s.texture.pixels.size(), 31u * 2 * 4);
    EXPECT_EQ(s.texture.pixels[9 * 4 + 3], 255);
    EXPECT_EQ(s.texture.pixels[10 * 4 + 3], 0) << "past the strip's right edge";
  });
  std::vector<vm::HllValue> list{I(5)};
  for (int i = 0; i < 12; ++i) list.push_back(cell::RefInt{});
  list.push_back(I(1));
  ASSERT_EQ(testing_support::show(f.call_with("GetNumeralCGNumberWidthList", list)), "Void");
  EXPECT_EQ(std::get<cell::RefInt>(list[4]).value, 5) << "the width as given";
}

// The reference arguments are written in order up to the first one that is
// not a reference; a part without a numeral answers zeros and the defaults.
TEST(PartsNumeral, ReferenceListsStopAtTheFirstPlainArgument) {
  NumeralFixture f;
  std::vector<vm::HllValue> list{I(7)};
  for (int i = 0; i < 12; ++i) list.push_back(cell::RefInt{-1, 0, 55});
  list.push_back(I(1));
  ASSERT_EQ(testing_support::show(f.call_with("GetNumeralCGNumberWidthList", list)), "Void");
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(std::get<cell::RefInt>(list[static_cast<std::size_t>(i)]).value, 0) << i;
  for (int i = 1; i <= 12; ++i) list[static_cast<std::size_t>(i)] = cell::RefInt{-1, 0, 55};
  list[4] = I(3);
  list.back() = I(9);
  EXPECT_EQ(testing_support::show(f.call_with("GetNumeralCGNumberWidthList", list)),
            "VM error: expected ref int HLL arg, got Int(3)");
  EXPECT_EQ(std::get<cell::RefInt>(list[3]).value, 0);
  EXPECT_EQ(std::get<cell::RefInt>(list[5]).value, 55);

  std::vector<vm::HllValue> font{I(7),           cell::RefInt{},   cell::RefInt{}, cell::RefInt{},
                                 cell::RefInt{}, cell::RefInt{},   cell::RefInt{}, cell::RefInt{},
                                 cell::RefInt{}, cell::RefInt{},   cell::RefFloat{}, I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("GetNumeralFont", font)),
            "VM error: expected ref float HLL arg, got RefInt { pageno: -1, varno: 0, value: 0 }");
  EXPECT_EQ(std::get<cell::RefInt>(font[2]).value, 16) << "the size before the bad argument";
  EXPECT_EQ(std::get<cell::RefInt>(font[5]).value, 255);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
}

// The weight of a text font's bold width: its thousandfold, within the
// unsigned 32-bit range, as the construction texts take it.
TEST(PartsNumeral, TextFontWeightsFollowTheBoldWidth) {
  NumeralFixture f;
  const struct {
    float bold;
    uint32_t weight;
  } rows[] = {{0.5f, 500}, {0, 400}, {-1, 400}, {NAN, 400}, {1.5f, 1500}, {3e6f, 3000000000u}, {1e10f, 4294967295u}};
  for (const auto& r : rows) {
    ASSERT_EQ(f.show("SetNumeralFont", {I(1), I(0), I(12), I(1), I(2), I(3), F(r.bold), I(0), I(0), I(0), F(0), I(1)}),
              "Void");
    EXPECT_EQ(f.with([](hll::HllState& hs) {
      return static_cast<uint32_t>(parts::numeral_font_of(hs.parts, 1, 1)->style->weight);
    }), r.weight) << r.bold;
  }
}

}  // namespace numeral_test
}  // namespace parts_lib_test
