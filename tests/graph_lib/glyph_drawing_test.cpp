// NewFont's characters drawn at its pen and the text-sprite font library's
// drawing: glyph pictures, character codes, weight classes, the pen and its
// rounding, the recorded text runs, copies between sprites, the struct
// setters, and sizes with a bitmap face.
#include <cmath>

#include "gfx/font.h"
#include "gfx/font_fna.h"
#include "graph_fixture.h"
#include "picture.h"
#include "testing/data_writers.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace glyph_drawing_test {

constexpr std::string_view kHbf = "HadruneBrannokFont";

int32_t struct_of(GraphFixture& f, std::vector<int32_t> values) {
  auto page = std::make_unique<Page>();
  page->page_type = PageType::StructPage;
  page->values = std::move(values);
  return heap::alloc_page(f.machine->heap, std::move(page));
}
int32_t bits(float v) { return std::bit_cast<int32_t>(v); }

// A fixture with the real Gothic face and sprite 1 as an opaque dark plane.
struct GlyphFixture : GraphFixture {
  GlyphFixture(int32_t w = 96, int32_t h = 40) : GraphFixture(64, 48) {
    use_fonts();
    std::vector<uint8_t> plane(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < plane.size(); i += 4) {
      plane[i] = 20;
      plane[i + 1] = 30;
      plane[i + 2] = 60;
      plane[i + 3] = 255;
    }
    make_sprite(1, w, h, plane);
  }
  VmResult<HllRet> nf(std::string_view name, std::vector<HllValue> args = {}) {
    return call("NewFont", name, std::move(args));
  }
  VmResult<HllRet> hbf(std::string_view name, std::vector<HllValue> args = {}) {
    return call(kHbf, name, std::move(args));
  }
  // Text in the game's encoding (Shift-JIS unless the test changes it).
  static HllValue text(std::initializer_list<uint8_t> bytes) {
    return S(std::string_view(reinterpret_cast<const char*>(std::data(bytes)), bytes.size()));
  }
  // r, g, b, size, weight, face, four edges, edge r, g, b.
  void metrics(std::vector<int32_t> members) {
    ASSERT_EQ(show(nf("SetTextMetrics", {cell::Struct{struct_of(*this, std::move(members))}})), "Int(1)");
  }
};

TEST(NewFontDrawing, GlyphsWithEdgesAndWeightsMatchTheirPicture) {
  GlyphFixture f;
  // A kana in yellow over a 3-pixel dark red edge, then a heavier 'A'.
  f.metrics({250, 220, 80, 28, 400, 0, 0, 0, 3, 1, 150, 0, 40});
  ASSERT_TRUE(f.nf("SetTextPos", {I(4), I(4)}));
  EXPECT_EQ(show(f.nf("DrawShadowChar", {I(1), I(0xA082)})), "Int(1)");
  EXPECT_EQ(show(f.nf("DrawChar", {I(1), I(0xA082)})), "Int(1)");
  f.metrics({120, 230, 255, 30, 1700, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(f.nf("SetTextX", {I(44)}));
  EXPECT_EQ(show(f.nf("DrawChar", {I(1), I('A')})), "Int(1)");
  // A low byte of 0 draws nothing.
  ASSERT_TRUE(f.nf("SetTextX", {I(70)}));
  EXPECT_EQ(show(f.nf("DrawChar", {I(1), I(0x4100)})), "Int(1)");
  expect_matches_picture(f.sprite_texture(1), "new_font_glyphs.png");
}

TEST(NewFontDrawing, CodesTargetsAndThePenThatStays) {
  GlyphFixture f;
  const gfx::Texture plane = f.sprite_texture(1);
  // Before any metrics: a white 16-pixel glyph, and the shadow style draws the same.
  ASSERT_EQ(show(f.nf("DrawChar", {I(1), I(0xA082)})), "Int(1)");
  const gfx::Texture once = f.sprite_texture(1);
  EXPECT_NE(once.pixels, plane.pixels);
  ASSERT_EQ(show(f.nf("DrawChar", {I(1), I(0xA082)})), "Int(1)");
  EXPECT_EQ(f.sprite_texture(1).pixels, once.pixels);  // the pen did not move
  EXPECT_EQ(show(f.nf("GetTextX")), "Int(0)");
  f.make_sprite(2, 96, 40, plane.pixels);
  ASSERT_EQ(show(f.nf("DrawShadowChar", {I(2), I(0xA082)})), "Int(1)");
  EXPECT_EQ(f.sprite_texture(2).pixels, once.pixels);
  // The bytes the other way round are another character.
  f.make_sprite(3, 96, 40, plane.pixels);
  ASSERT_EQ(show(f.nf("DrawChar", {I(3), I(0x82A0)})), "Int(1)");
  EXPECT_NE(f.sprite_texture(3).pixels, once.pixels);
  // Sprite numbers: below -1 nothing, -1 the screen, an absent sprite is made.
  EXPECT_EQ(show(f.nf("DrawChar", {I(-2), I('A')})), "Int(0)");
  const gfx::Texture screen = f.sprite_texture(-1);
  ASSERT_EQ(show(f.nf("DrawChar", {I(-1), I('A')})), "Int(1)");
  EXPECT_NE(f.sprite_texture(-1).pixels, screen.pixels);
  EXPECT_FALSE(f.has_sprite(9));
  ASSERT_EQ(show(f.nf("DrawChar", {I(9), I('A')})), "Int(1)");
  EXPECT_TRUE(f.has_sprite(9));
  EXPECT_EQ(show(f.nf("DrawChar", {I(1)})), "VM error: expected at least 2 HLL arguments");
}

// With the caret flag set, a caret drawn through a regular face is an e-acute
// whatever the game's encoding; without it, a caret.
TEST(NewFontDrawing, TheCaretBecomesAnEAcuteInEveryEncoding) {
  GlyphFixture f;
  const gfx::Texture plane = f.sprite_texture(1);
  const auto draw = [&](core::TextEncoding enc, bool caret_flag, int32_t code) {
    f.with([&](hll::HllState& s) {
      s.gfx->fonts.encoding = enc;
      s.gfx->fonts.caret_as_e_acute = caret_flag;
    });
    f.make_sprite(1, 96, 40, plane.pixels);
    EXPECT_EQ(show(f.nf("DrawChar", {I(1), I(code)})), "Int(1)");
    return f.sprite_texture(1).pixels;
  };
  const auto e_acute = draw(core::TextEncoding::Utf8, false, 0xA9C3);
  const auto caret = draw(core::TextEncoding::Utf8, false, '^');
  ASSERT_NE(e_acute, caret);
  for (core::TextEncoding enc : {core::TextEncoding::ShiftJis, core::TextEncoding::Gbk, core::TextEncoding::Cp949,
                                 core::TextEncoding::Cp1251, core::TextEncoding::Utf8}) {
    EXPECT_TRUE(draw(enc, true, '^') == e_acute) << static_cast<int>(enc);
    EXPECT_TRUE(draw(enc, false, '^') == caret) << static_cast<int>(enc);
  }
}

// Weights 400 and 1000 are the regular class, 700 and 1500 bold, 1700 heavier.
TEST(NewFontDrawing, WeightsFallIntoThreeClasses) {
  GlyphFixture f;
  const gfx::Texture plane = f.sprite_texture(1);
  std::map<int32_t, std::vector<uint8_t>> drawn;
  for (int32_t weight : {400, 1000, 700, 1500, 1700}) {
    f.make_sprite(1, 96, 40, plane.pixels);
    f.metrics({255, 255, 255, 24, weight, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(f.nf("DrawChar", {I(1), I('W')}));
    drawn[weight] = f.sprite_texture(1).pixels;
  }
  EXPECT_EQ(drawn[400], drawn[1000]);
  EXPECT_EQ(drawn[700], drawn[1500]);
  EXPECT_NE(drawn[400], drawn[700]);
  EXPECT_NE(drawn[700], drawn[1700]);
}

TEST(NewFontDrawing, MeasureCharTakesUnicodeCodes) {
  GlyphFixture f;
  // A full-width kana advances one em.
  EXPECT_EQ(show(f.nf("MeasureChar", {I(0x3042), I(0)})), "Int(16)");
  f.metrics({255, 255, 255, 28, 400, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(show(f.nf("MeasureChar", {I(0x3042), I(0x3042)})), "Int(28)");
  // A Latin letter of this face is half an em wide.
  EXPECT_EQ(show(f.nf("MeasureChar", {I('i'), I(0)})), "Int(14)");
  EXPECT_EQ(show(f.nf("MeasureChar", {I(1)})), "VM error: expected at least 2 HLL arguments");
}

// Sizes from a script's struct are the font layer's: any size measures as
// itself, and one whose glyph would pass the image limits draws nothing.
TEST(NewFontDrawing, HugeSizesMeasureAsThemselvesAndDrawNothing) {
  GlyphFixture f(32, 32);
  struct Case {
    int32_t size, advance;
  };
  for (const Case& c : {Case{INT32_MAX, INT32_MAX}, Case{INT32_MIN, 1}, Case{-1, 1}, Case{1500, 1500}}) {
    f.metrics({255, 255, 255, c.size, 400, 0, INT32_MAX, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(show(f.nf("DrawShadowChar", {I(1), I('A')})), "Int(1)") << c.size;
    EXPECT_EQ(show(f.nf("DrawChar", {I(1), I('A')})), "Int(1)") << c.size;
    const auto advance = f.nf("MeasureChar", {I(0x3042), I(0)});
    ASSERT_TRUE(advance);
    EXPECT_EQ(std::get<ret::Int>(*advance).value, c.advance) << c.size;
  }
}

float float_of(const VmResult<HllRet>& r) { return r ? std::get<ret::Float>(*r).value : NAN; }
int32_t int_of(const VmResult<HllRet>& r) { return r ? std::get<ret::Int>(*r).value : INT32_MIN; }

TEST(HadruneBrannokFontDrawing, LastCharacterCodesPerEncoding) {
  struct Row {
    const char* what;
    core::TextEncoding enc;
    std::vector<uint8_t> bytes;
    int32_t code;
    std::string layer;  // the run recorded, "" for none
  } rows[] = {
      {"two letters", core::TextEncoding::ShiftJis, {0x41, 0x42}, 66, "AB"},
      {"a kana", core::TextEncoding::ShiftJis, {0x82, 0xA0}, 33440, "\u3042"},
      {"a lone lead byte at the end", core::TextEncoding::ShiftJis, {0x41, 0x82}, 130, ""},
      {"a NUL stops the walk", core::TextEncoding::ShiftJis, {0x41, 0x00, 0x42}, 65, "A"},
      {"UTF-8 bytes are one character each", core::TextEncoding::Utf8, {0xC3, 0xA9}, 169, "\u00e9"},
      {"GBK", core::TextEncoding::Gbk, {0x41, 0xB0, 0xA1}, 0xB0A1, "A\u554a"},
      {"an empty text", core::TextEncoding::ShiftJis, {}, -1, ""},
  };
  for (const Row& r : rows) {
    GlyphFixture f;
    f.with([&](hll::HllState& s) { s.gfx->fonts.encoding = r.enc; });
    const std::string_view raw(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    ASSERT_TRUE(f.hbf("SP_TextDraw", {I(1), S(raw)})) << r.what;
    EXPECT_EQ(int_of(f.hbf("SP_GetTextLastCharCode", {I(1)})), r.code) << r.what;
    const auto layers = f.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 1)->text_layers; });
    if (r.layer.empty() && r.code == -1) {
      EXPECT_TRUE(layers.empty()) << r.what;
    } else if (!r.layer.empty()) {
      ASSERT_EQ(layers.size(), 1u) << r.what;
      EXPECT_EQ(layers[0].text.substr(0, r.layer.size()), r.layer) << r.what;
    }
  }
}

TEST(HadruneBrannokFontDrawing, ThePenMovesByTheRoundedAdvance) {
  GlyphFixture f;
  // Spacing 0.3 makes the advance fractional; the pen moves by it rounded.
  ASSERT_TRUE(f.hbf("SP_SetTextCharSpace", {I(1), F(0.3f)}));
  ASSERT_TRUE(f.hbf("SP_TextDraw", {I(1), GlyphFixture::text({'A'})}));
  const float step = float_of(f.hbf("SP_GetTextPosX", {I(1)}));
  EXPECT_EQ(step, std::round(step));
  EXPECT_GT(step, 4.0f);
  ASSERT_TRUE(f.hbf("SP_SetTextPos", {I(1), F(10.4f), I(7)}));
  ASSERT_TRUE(f.hbf("SP_TextDraw", {I(1), GlyphFixture::text({'A'})}));
  EXPECT_EQ(float_of(f.hbf("SP_GetTextPosX", {I(1)})), 10.4f + step);
  EXPECT_EQ(int_of(f.hbf("SP_GetTextPosY", {I(1)})), 7);
  const auto layers = f.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 1)->text_layers; });
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(std::pair(layers[0].pen_x, layers[0].pen_y), std::pair(0, 0));
  EXPECT_EQ(std::pair(layers[1].pen_x, layers[1].pen_y), std::pair(10, 7));  // the pen before, rounded
  EXPECT_EQ(layers[1].text, "A");
  EXPECT_EQ(layers[1].style.font_spacing, 0.3f);
  // A full-width kana at size 20 with spacing 0.6 advances 20.6: from 10.4
  // the pen goes to 10.4 + 21.
  ASSERT_TRUE(f.hbf("SP_SetFontSize", {I(2), F(20.0f)}));
  ASSERT_TRUE(f.hbf("SP_SetTextCharSpace", {I(2), F(0.6f)}));
  ASSERT_TRUE(f.hbf("SP_SetTextPos", {I(2), F(10.4f), I(0)}));
  f.make_sprite(2, 64, 32);
  ASSERT_TRUE(f.hbf("SP_TextDraw", {I(2), GlyphFixture::text({0x82, 0xA0})}));
  EXPECT_EQ(float_of(f.hbf("SP_GetTextPosX", {I(2)})), 10.4f + 21.0f);
  // The text texture is made once at the sprite's size and drawn into.
  const auto size = f.with([](hll::HllState& s) {
    const gfx::Texture& t = *gfx::scene::get_sprite(s.gfx->sprites, 1)->text_texture;
    return std::pair(t.width, t.height);
  });
  EXPECT_EQ(size, std::pair(96, 40));
}

TEST(HadruneBrannokFontDrawing, SizesMissingSpritesAndHostileValues) {
  GlyphFixture f;
  testing_support::LogCapture log;
  // An absent sprite: a warning; the record is made and its size raised.
  ASSERT_TRUE(f.hbf("SP_SetFontSize", {I(12), F(4.0f)}));
  ASSERT_TRUE(f.hbf("SP_TextDraw", {I(12), GlyphFixture::text({'A'})}));
  EXPECT_EQ(log.leveled_lines(),
            (std::vector<std::string>{"1 [HLL:HadruneBrannokFont] WARNING: Failed to get sprite 12"}));
  EXPECT_EQ(show(f.hbf("SP_GetFontSize", {I(12)})), "Float(8.0)");
  EXPECT_EQ(show(f.hbf("SP_GetTextLastCharCode", {I(12)})), "Int(-1)");
  EXPECT_EQ(show(f.hbf("SP_GetTextPosX", {I(12)})), "Float(0.0)");
  // Below -1: nothing but the record.
  ASSERT_TRUE(f.hbf("SP_SetFontSize", {I(-2), F(4.0f)}));
  ASSERT_TRUE(f.hbf("SP_TextDrawClassic", {I(-2), GlyphFixture::text({'A'})}));
  EXPECT_EQ(show(f.hbf("SP_GetFontSize", {I(-2)})), "Float(4.0)");
  EXPECT_EQ(log.leveled_lines().size(), 1u);
  // Only a size below 8 is raised: NaN is not below it and stays, drawn at
  // the font layer's smallest size; huge and infinite sizes go through its clamp.
  for (float size : {std::nanf(""), 2147483648.0f, 1e30f, std::numeric_limits<float>::infinity(), -5.0f}) {
    ASSERT_TRUE(f.hbf("SP_SetFontSize", {I(1), F(size)}));
    ASSERT_TRUE(f.hbf("SP_TextDraw", {I(1), GlyphFixture::text({0x82, 0xA0})})) << size;
    const float kept = float_of(f.hbf("SP_GetFontSize", {I(1)}));
    if (std::isnan(size))
      EXPECT_TRUE(std::isnan(kept));
    else
      EXPECT_EQ(kept, size < 8.0f ? 8.0f : size) << size;
  }
  // The two names draw alike.
  GlyphFixture g;
  ASSERT_TRUE(g.hbf("SP_TextDraw", {I(1), GlyphFixture::text({'H', 'i'})}));
  GlyphFixture h;
  ASSERT_TRUE(h.hbf("SP_TextDrawClassic", {I(1), GlyphFixture::text({'H', 'i'})}));
  const auto text_of = [](GlyphFixture& x) {
    return x.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 1)->text_texture->pixels; });
  };
  EXPECT_EQ(text_of(g), text_of(h));
}

TEST(HadruneBrannokFontDrawing, TextCopyClipsToTheDestinationAndCopiesTheRecord) {
  GlyphFixture f(40, 20);
  f.make_sprite(3, 20, 10);
  ASSERT_TRUE(f.hbf("SP_SetFontSize", {I(1), F(18.0f)}));
  ASSERT_TRUE(f.hbf("SP_SetFontColor", {I(1), I(255), I(40), I(40)}));
  ASSERT_TRUE(f.hbf("SP_TextDraw", {I(1), GlyphFixture::text({'M', 'W', 'M'})}));
  // An absent source changes nothing, not even the settings.
  ASSERT_TRUE(f.hbf("SP_TextCopy", {I(3), I(4)}));
  EXPECT_EQ(show(f.hbf("SP_GetFontSize", {I(3)})), "Float(16.0)");
  ASSERT_TRUE(f.hbf("SP_TextCopy", {I(3), I(1)}));
  EXPECT_EQ(show(f.hbf("SP_GetFontSize", {I(3)})), "Float(18.0)");
  EXPECT_EQ(float_of(f.hbf("SP_GetTextPosX", {I(3)})), float_of(f.hbf("SP_GetTextPosX", {I(1)})));
  f.with([](hll::HllState& s) {
    const gfx::Sprite& src = *gfx::scene::get_sprite(s.gfx->sprites, 1);
    const gfx::Sprite& dst = *gfx::scene::get_sprite(s.gfx->sprites, 3);
    ASSERT_TRUE(dst.text_texture);
    ASSERT_EQ(dst.text_texture->width, 20);
    ASSERT_EQ(dst.text_texture->height, 10);
    // The source's top-left 20 x 10 pixels, colour and alpha.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20 * 4; ++x)
        ASSERT_EQ(dst.text_texture->pixels[y * 80 + x], src.text_texture->pixels[y * 160 + x]) << x << ", " << y;
    EXPECT_EQ(dst.text_layers.size(), 1u);
    EXPECT_EQ(dst.text_layers[0].text, "MWM");
  });
  // A copy onto a sprite that is not there does nothing.
  ASSERT_TRUE(f.hbf("SP_TextCopy", {I(8), I(1)}));
  EXPECT_FALSE(f.has_sprite(8));
  EXPECT_EQ(show(f.hbf("SP_GetFontSize", {I(8)})), "Float(16.0)");
}

TEST(HadruneBrannokFontDrawing, StructSettersReadTheirLayouts) {
  GlyphFixture f;
  const int32_t metrics = struct_of(f, {300, -4, 128, 22, 9999, -3, 1, 4, 2, 3, 10, 20, 300});
  ASSERT_EQ(show(f.hbf("SP_SetTextMetricsClassic", {I(5), cell::Struct{metrics}})), "Void");
  std::vector<HllValue> rgb = {I(5), R(), R(), R()};
  ASSERT_TRUE(f.call_ref(std::string(kHbf), "SP_GetFontColor", rgb));
  EXPECT_EQ(std::tuple(ref_value(rgb[1]), ref_value(rgb[2]), ref_value(rgb[3])), std::tuple(255, 0, 128));
  rgb = {I(5), R(), R(), R()};
  ASSERT_TRUE(f.call_ref(std::string(kHbf), "SP_GetEdgeColor", rgb));
  EXPECT_EQ(std::tuple(ref_value(rgb[1]), ref_value(rgb[2]), ref_value(rgb[3])), std::tuple(10, 20, 255));
  EXPECT_EQ(show(f.hbf("SP_GetFontSize", {I(5)})), "Float(22.0)");
  EXPECT_EQ(show(f.hbf("SP_GetFontType", {I(5)})), "Int(0)");
  EXPECT_EQ(show(f.hbf("SP_GetEdgeWidth", {I(5)})), "Float(4.0)");

  const int32_t style = struct_of(f, {257, bits(30.5f), bits(std::nanf("")), 300, -1, 77, bits(-2.0f), 256, 1, 2,
                                      bits(-0.5f), bits(0.0f), bits(1.25f)});
  ASSERT_EQ(show(f.hbf("SP_SetTextStyle", {I(6), cell::Struct{style}})), "Void");
  rgb = {I(6), R(), R(), R()};
  ASSERT_TRUE(f.call_ref(std::string(kHbf), "SP_GetFontColor", rgb));
  EXPECT_EQ(std::tuple(ref_value(rgb[1]), ref_value(rgb[2]), ref_value(rgb[3])), std::tuple(44, 255, 77));
  rgb = {I(6), R(), R(), R()};
  ASSERT_TRUE(f.call_ref(std::string(kHbf), "SP_GetEdgeColor", rgb));
  EXPECT_EQ(std::tuple(ref_value(rgb[1]), ref_value(rgb[2]), ref_value(rgb[3])), std::tuple(0, 1, 2));
  EXPECT_EQ(show(f.hbf("SP_GetFontType", {I(6)})), "Int(257)");
  EXPECT_EQ(show(f.hbf("SP_GetFontSize", {I(6)})), "Float(30.5)");
  EXPECT_EQ(show(f.hbf("SP_GetBoldWidth", {I(6)})), "Float(0.0)");
  EXPECT_EQ(show(f.hbf("SP_GetEdgeWidth", {I(6)})), "Float(0.0)");
  EXPECT_EQ(show(f.hbf("SP_GetScaleX", {I(6)})), "Float(1.0)");
  EXPECT_EQ(show(f.hbf("SP_GetSpaceScaleX", {I(6)})), "Float(0.0)");
  EXPECT_EQ(show(f.hbf("SP_GetTextCharSpace", {I(6)})), "Float(1.25)");

  // Short structs and other kinds are refused before a record is made.
  const int32_t short_one = struct_of(f, std::vector<int32_t>(12, 1));
  EXPECT_EQ(show(f.hbf("SP_SetTextMetricsClassic", {I(9), cell::Struct{short_one}})),
            "VM error: HadruneBrannokFont.SP_SetTextMetricsClassic: struct has < 13 fields");
  EXPECT_EQ(show(f.hbf("SP_SetTextStyle", {I(9), cell::Struct{short_one}})),
            "VM error: HadruneBrannokFont.SP_SetTextStyle: struct has < 13 fields");
  EXPECT_EQ(show(f.hbf("SP_SetTextStyle", {I(9), cell::Struct{9999}})), "invalid page index: 9999");
  EXPECT_EQ(show(f.hbf("SP_SetTextStyle", {I(9), I(1)})), "VM error: expected heap-slot HLL arg, got " + debug(I(1)));
  EXPECT_EQ(show(f.hbf("SP_SetTextStyle", {I(9)})), "VM error: expected at least 2 HLL arguments");
}

// A bitmap face from a font library the test writes, with sizes 12, 16 and 24.
TEST(HadruneBrannokFontDrawing, ActualSizesFollowABitmapFacesSizes) {
  GlyphFixture f;
  const auto face = [](uint32_t size) {
    return testing_support::FnaFaceSpec{size, 0, {testing_support::FnaGlyphSpec{4, std::vector<uint8_t>(4 * size)}}};
  };
  auto lib = data::fna::FnaLibrary::parse(
      data::fna::SharedData::owned(testing_support::fna_file({{face(12), face(16), face(24)}})));
  ASSERT_TRUE(lib);
  const auto ref = std::make_shared<const data::fna::FnaLibrary>(std::move(*lib));
  f.with([&](hll::HllState& s) { ASSERT_TRUE(gfx::font::load_fnl_library(s.gfx->fonts, ref)); });
  struct Row {
    int32_t face;
    float size, nearest, round_down;
  } rows[] = {
      {256, 20.0f, 16.0f, 16.0f},  // a tie: the first listed
      {256, 23.0f, 24.0f, 16.0f}, {256, 10.0f, 12.0f, 12.0f},     {256, 100.0f, 24.0f, 24.0f},
      {0, 15.6f, 16.0f, 16.0f},   {0, 0.3f, 1.0f, 1.0f},          {0, 2.5f, 3.0f, 3.0f},
      {-4, 2.5f, 3.0f, 3.0f},     {0, std::nanf(""), 1.0f, 1.0f}, {0, 1500.0f, 1500.0f, 1500.0f},
      {0, 1e30f, 2147483648.0f, 2147483648.0f},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(float_of(f.hbf("GetActualFontSize", {I(r.face), F(r.size)})), r.nearest) << r.face << " " << r.size;
    EXPECT_EQ(float_of(f.hbf("GetActualFontSizeRoundDown", {I(r.face), F(r.size)})), r.round_down)
        << r.face << " " << r.size;
  }
}

}  // namespace glyph_drawing_test
}  // namespace graph_lib_test
