// The shared font settings, text drawing into colour and alpha, the pixel,
// alpha and colour queries, and Gpx2Plus's tagged message with its layout.
#include "graph_fixture.h"
#include "picture.h"

namespace graph_lib_test {
namespace text_test {

int32_t int_of(const VmResult<HllRet>& r) {
  EXPECT_TRUE(r.has_value()) << show(r);
  return r ? std::get<ret::Int>(*r).value : INT32_MIN;
}
HllValue sjis(std::string_view utf8) {
  return cell::String{-1, core::VexlonString::from_str_in(utf8, core::TextEncoding::ShiftJis)};
}

TEST(GraphText, BothLibrariesShareOneSetOfFontSettings) {
  GraphFixture f;
  EXPECT_EQ(int_of(f.gpx("GetFontSize")), 16);
  EXPECT_EQ(int_of(f.vade("GetFontWeight")), 700);
  EXPECT_EQ(int_of(f.gpx("GetFontSpace")), 0);
  EXPECT_EQ(int_of(f.vade("GetFontUnderline")), 0);
  EXPECT_EQ(int_of(f.gpx("GetFontStrikeOut")), 0);
  ASSERT_TRUE(f.vade("SetFontSize", {I(30)}));
  EXPECT_EQ(int_of(f.gpx("GetFontSize")), 30);
  ASSERT_TRUE(f.gpx("SetFontSize", {I(-4)}));
  EXPECT_EQ(int_of(f.vade("GetFontSize")), -4);
  ASSERT_TRUE(f.gpx("SetFontUnderline", {I(5)}));
  EXPECT_EQ(int_of(f.vade("GetFontUnderline")), 1);
  ASSERT_TRUE(f.vade("SetFontUnderline", {I(0)}));
  EXPECT_EQ(int_of(f.gpx("GetFontUnderline")), 0);
  ASSERT_TRUE(f.vade("SetFontStrikeOut", {B(true)}));
  EXPECT_EQ(int_of(f.gpx("GetFontStrikeOut")), 1);
  ASSERT_TRUE(f.gpx("SetFontSpace", {I(-3)}));
  EXPECT_EQ(int_of(f.vade("GetFontSpace")), -3);
  ASSERT_TRUE(f.vade("SetFontColor", {I(300), I(-5), I(128)}));
  for (std::string_view library : {"VadeDorid", "Gpx2Plus"}) {
    std::vector<HllValue> refs = {R(9), R(9), R(9)};
    ASSERT_TRUE(f.call_ref(library, "GetFontColor", refs));
    EXPECT_EQ(ref_value(refs[0]), 255);
    EXPECT_EQ(ref_value(refs[1]), 0);
    EXPECT_EQ(ref_value(refs[2]), 128);
  }
  EXPECT_EQ(f.with([](hll::HllState& s) { return s.gfx->fonts.draw_color.a; }), 255);
  // A wrong reference is found as it is written: those before it keep their values.
  std::vector<HllValue> refs = {R(9), I(9), R(9)};
  EXPECT_EQ(show(f.call_ref("Gpx2Plus", "GetFontColor", refs)),
            "VM error: expected ref int HLL arg, got " + debug(I(9)));
  EXPECT_EQ(ref_value(refs[0]), 255);
  EXPECT_EQ(ref_value(refs[2]), 9);
}

TEST(GraphText, FaceNamesSelectAFaceInEachLibrarysWay) {
  GraphFixture f;
  const auto face = [&] { return f.with([](hll::HllState& s) { return s.gfx->fonts.draw_face; }); };
  ASSERT_TRUE(f.vade("SetFontName", {S("MINCHO")}));
  EXPECT_EQ(face(), 1);
  ASSERT_TRUE(f.vade("SetFontName", {S("Gothic")}));
  EXPECT_EQ(face(), 0);
  ASSERT_TRUE(f.vade("SetFontName", {S("Mincho")}));
  ASSERT_TRUE(f.vade("SetFontName", {S("Helvetica")}));
  EXPECT_EQ(face(), 1);
  // A proportional variant of the Gothic name: Gpx2Plus knows it, VadeDorid does not.
  ASSERT_TRUE(f.vade("SetFontName", {sjis("ＭＳ Ｐゴシック")}));
  EXPECT_EQ(face(), 1);
  ASSERT_TRUE(f.gpx("SetFontName", {sjis("ＭＳ Ｐゴシック")}));
  EXPECT_EQ(face(), 0);
  ASSERT_TRUE(f.gpx("SetFontName", {sjis("ＭＳ Ｐ明朝")}));
  EXPECT_EQ(face(), 1);
  ASSERT_TRUE(f.vade("SetFontName", {sjis("ＭＳ ゴシック")}));
  EXPECT_EQ(face(), 0);
}

TEST(GraphText, PixelAndAlphaQueries) {
  GraphFixture f(16, 8);
  std::vector<HllValue> a = {I(-1), I(-1), I(0), R(5), R(5), R(5)};
  EXPECT_EQ(show(f.call_ref("VadeDorid", "GetPixelColor", a)), "Int(1)");
  EXPECT_EQ(ref_value(a[3]) + ref_value(a[4]) + ref_value(a[5]), 0);
  f.make_sprite(2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  a = {I(2), I(1), I(1), R(), R(), R()};
  EXPECT_EQ(show(f.call_ref("VadeDorid", "GetPixelColor", a)), "Int(1)");
  EXPECT_EQ(ref_value(a[3]), 13);
  EXPECT_EQ(ref_value(a[5]), 15);
  a = {I(7), I(0), I(0), R(5), R(5), R(5)};
  EXPECT_EQ(show(f.call_ref("VadeDorid", "GetPixelColor", a)), "Int(0)");
  EXPECT_EQ(ref_value(a[3]), 5);
  EXPECT_FALSE(f.has_sprite(7));
  // Alpha: a sprite with an alpha map answers its byte; the screen has none.
  std::vector<HllValue> q = {I(2), I(0), I(1), R()};
  EXPECT_EQ(show(f.call_ref("VadeDorid", "GetAlphaColor", q)), "Bool(true)");
  EXPECT_EQ(ref_value(q[3]), 12);
  q = {I(-1), I(10), I(5), R()};
  EXPECT_EQ(show(f.call_ref("VadeDorid", "GetAlphaColor", q)), "Bool(true)");
  EXPECT_EQ(ref_value(q[3]), -1);
  q = {I(-1), I(16), I(0), R(3)};
  EXPECT_EQ(show(f.call_ref("VadeDorid", "GetAlphaColor", q)), "Bool(false)");
  EXPECT_EQ(ref_value(q[3]), 3);
  q = {I(7), I(0), I(0), R(3)};
  EXPECT_EQ(show(f.call_ref("VadeDorid", "GetAlphaColor", q)), "Bool(false)");
  EXPECT_TRUE(f.has_sprite(7));
  q = {I(-2), I(0), I(0), R()};
  EXPECT_EQ(show(f.call_ref("VadeDorid", "GetAlphaColor", q)), "VM error: Invalid sprite index: -2");
}

// Rows of the texture with any pixel whose colour differs from `bg`.
std::vector<int32_t> inked_rows(const gfx::Texture& t, uint32_t bg) {
  std::vector<int32_t> rows;
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x)
      if ((gfx::texture::get_pixel(t, x, y) & 0xFFFFFFu) != bg) {
        rows.push_back(y);
        break;
      }
  return rows;
}

TEST(GraphText, TextDrawsIntoColourOrAlphaWithItsBars) {
  GraphFixture f(64, 64);
  f.use_fonts();
  f.gpx_init();
  // An empty text draws nothing, bars included.
  ASSERT_TRUE(f.gpx("SetFontUnderline", {I(1)}));
  const gfx::Texture before = f.surface(0);
  ASSERT_TRUE(f.gpx("DrawText", {I(0), I(2), I(2), S("")}));
  EXPECT_EQ(f.surface(0).pixels, before.pixels);
  // A free surface and sprite -2 draw nothing.
  ASSERT_TRUE(f.gpx("DrawText", {I(9), I(2), I(2), S("A")}));
  ASSERT_TRUE(f.vade("DrawTextToPMap", {I(-2), I(2), I(2), S("A")}));
  EXPECT_EQ(f.sprite_texture(-1).pixels, f.with([](hll::HllState& s) { return s.gfx->screen.pixels; }));
  // Underline of size 16 on row y + 15; strike-out from row y + 8.
  ASSERT_TRUE(f.gpx("SetFontColor", {I(255), I(255), I(255)}));
  gfx::Texture& s0 = f.surface(0);
  ASSERT_TRUE(f.gpx("DrawText", {I(0), I(4), I(10), S("__")}));
  EXPECT_EQ(gfx::texture::get_pixel(s0, 5, 25), rgba(255, 255, 255, 255));
  f.pattern_surface(0, 0);
  std::fill(s0.pixels.begin(), s0.pixels.end(), 0);
  ASSERT_TRUE(f.gpx("SetFontUnderline", {I(0)}));
  ASSERT_TRUE(f.gpx("SetFontStrikeOut", {I(1)}));
  ASSERT_TRUE(f.gpx("SetFontColor", {I(0), I(0), I(255)}));
  ASSERT_TRUE(f.gpx("DrawText", {I(0), I(0), I(20), S(" ")}));
  EXPECT_EQ(inked_rows(s0, 0), (std::vector<int32_t>{28}));
  // Size 50: a 3-row underline at y + 47 to y + 49 (alpha form: alpha 255, colour kept).
  std::fill(s0.pixels.begin(), s0.pixels.end(), 0);
  ASSERT_TRUE(f.gpx("SetFontStrikeOut", {I(0)}));
  ASSERT_TRUE(f.gpx("SetFontUnderline", {I(1)}));
  ASSERT_TRUE(f.gpx("SetFontSize", {I(50)}));
  ASSERT_TRUE(f.gpx("DrawTextToAMap", {I(0), I(0), I(0), S(" ")}));
  std::vector<int32_t> opaque;
  for (int32_t y = 0; y < 64; ++y)
    if (s0.row(y)[3] == 255) opaque.push_back(y);
  EXPECT_EQ(opaque, (std::vector<int32_t>{47, 48, 49}));
  EXPECT_EQ(s0.row(48)[0], 0);
  // Drawing into a sprite refreshes its entry.
  f.make_sprite(4, 32, 32);
  f.take_scene_dirty();
  ASSERT_TRUE(f.vade("DrawTextToAMap", {I(4), I(0), I(0), S("A")}));
  EXPECT_TRUE(f.take_scene_dirty());
}

TEST(GraphText, TextLinePicture) {
  GraphFixture f(96, 40);
  f.use_fonts();
  f.with([](hll::HllState& s) { gfx::draw::fill(s.gfx->screen, {0, 0, 96, 40}, 0.2f, 0.3f, 0.4f); });
  ASSERT_TRUE(f.vade("SetFontSize", {I(18)}));
  ASSERT_TRUE(f.vade("SetFontColor", {I(250), I(220), I(90)}));
  ASSERT_TRUE(f.vade("SetFontSpace", {I(2)}));
  ASSERT_TRUE(f.vade("SetFontUnderline", {I(1)}));
  ASSERT_TRUE(f.vade("DrawTextToPMap", {I(-1), I(4), I(6), S("Vexlon 23")}));
  expect_matches_picture(f.sprite_texture(-1), "text_line.png");
}

TEST(GraphMessage, TagReadersAndLineHeights) {
  using libs::graph_lib::line_max_font_size;
  using libs::graph_lib::parse_color_tag;
  using libs::graph_lib::parse_size_tag;
  using libs::graph_lib::parse_tag_int;
  const auto bytes = [](std::string_view s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(parse_tag_int(bytes("+12>")), (std::pair<int32_t, std::size_t>{12, 3}));
  EXPECT_EQ(parse_tag_int(bytes("-7")), (std::pair<int32_t, std::size_t>{-7, 2}));
  EXPECT_FALSE(parse_tag_int(bytes("-x")));
  // Saturating at the largest 64-bit value, then its low 32 bits (-1).
  EXPECT_EQ(parse_tag_int(bytes("99999999999999999999")), (std::pair<int32_t, std::size_t>{-1, 20}));
  EXPECT_EQ(parse_tag_int(bytes("4294967297")), (std::pair<int32_t, std::size_t>{1, 10}));
  EXPECT_EQ(parse_size_tag(bytes("<S24>x"), "<S"), (std::pair<int32_t, std::size_t>{24, 5}));
  EXPECT_FALSE(parse_size_tag(bytes("<S24x"), "<S"));
  EXPECT_FALSE(parse_size_tag(bytes("<SPW3>"), "<S"));
  const auto c = parse_color_tag(bytes("<C1,2,300>"), "<C");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->b, 300);
  EXPECT_EQ(c->length, 10u);
  EXPECT_FALSE(parse_color_tag(bytes("<C 1,2,3>"), "<C"));
  EXPECT_EQ(line_max_font_size(16, bytes("<S24>a<S12>b<R><S40>c")), 24);
  EXPECT_EQ(line_max_font_size(16, bytes("<S30><S12>a</S>b")), 12);
  EXPECT_EQ(line_max_font_size(16, bytes("<R>a")), 16);
  EXPECT_EQ(line_max_font_size(16, bytes("<S20>")), 20);
  EXPECT_EQ(line_max_font_size(16, bytes("a<S99")), 16);
}

// The top row of ink of surface 0 (white first) after the message alone is
// drawn at (2, 3); -1 when nothing is drawn.
int32_t message_ink(GraphFixture& f, std::string_view msg) {
  gfx::Texture& s0 = f.surface(0);
  std::fill(s0.pixels.begin(), s0.pixels.end(), 255);
  EXPECT_TRUE(f.gpx("MsgClearText"));
  EXPECT_TRUE(f.gpx("MsgAddText", {S(msg)}));
  EXPECT_TRUE(f.gpx("MsgDraw", {I(0), I(2), I(3)}));
  const auto rows = inked_rows(s0, 0xFFFFFFu);
  return rows.empty() ? -1 : rows.front();
}

// Where the message's runs land: the top row of ink of each column band.
TEST(GraphMessage, LinesStandOnTheirBottomAndBreakByTheirHeight) {
  GraphFixture f(64, 80);
  f.use_fonts();
  f.gpx_init();
  const int32_t one = message_ink(f, "_");
  ASSERT_GE(one, 0);
  EXPECT_EQ(message_ink(f, "<R>_"), one + 16);
  EXPECT_EQ(message_ink(f, "<SPH4><R>_"), one + 20);
  EXPECT_EQ(message_ink(f, "<R><R>_"), one + 32);
  // A size-12 run on a line of height 24 stands on its bottom: 12 lower than at 24.
  const int32_t small = message_ink(f, "<S12>_");
  EXPECT_EQ(message_ink(f, "<S24> <S12>_"), small + 12);
  // Drawing again draws the same; clearing draws nothing; an unclosed tag stops.
  EXPECT_EQ(message_ink(f, "_<S"), one);
  EXPECT_EQ(message_ink(f, ""), -1);
  // Text after an embedded NUL is not added.
  std::vector<HllValue> nul = {cell::String{-1, core::VexlonString::from_raw(std::string_view("ab\0cd", 5))}};
  ASSERT_TRUE(f.call_ref("Gpx2Plus", "MsgAddText", nul));
  EXPECT_EQ(f.state->unlocked().gpx_message, (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(show(f.gpx("MsgDraw", {I(0), I(0)})), "VM error: expected at least 3 HLL arguments");
}

// The text scale multiplies the line heights of the message and the bar
// height of the drawn text; the bar thickness rounds 0.06 of that height.
TEST(GraphMessage, TheTextScaleSetsLineAndBarHeights) {
  GraphFixture f(64, 80);
  f.use_fonts();
  f.gpx_init();
  f.with([](hll::HllState& s) { gfx::font::set_text_scale(s.gfx->fonts, 1.25f); });
  const int32_t one = message_ink(f, "_");
  ASSERT_GE(one, 0);
  // Lines of ceil(16 x 1.25) = 20, and of ceil(24 x 1.25) = 30.
  EXPECT_EQ(message_ink(f, "<R>_"), one + 20);
  EXPECT_EQ(message_ink(f, "<S24> </S><R>_"), one + 30);
  const auto bar_rows = [&](int32_t size) {
    f.make_sprite(1, 64, 64, std::vector<uint8_t>(64 * 64 * 4, 0));
    EXPECT_TRUE(f.vade("SetFontUnderline", {I(1)}));
    EXPECT_TRUE(f.vade("SetFontSize", {I(size)}));
    EXPECT_TRUE(f.vade("DrawTextToAMap", {I(1), I(2), I(3), S(" ")}));
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < 64; ++y)
      if (gfx::texture::get_pixel(f.sprite_texture(1), 2, y) >> 24 == 255) rows.push_back(y);
    return rows;
  };
  // h = 20, t = 1: row y + 19.
  EXPECT_EQ(bar_rows(16), (std::vector<int32_t>{22}));
  // Scale 1, size 25: t = round(1.5) = 2, rows y + 23 and y + 24.
  f.with([](hll::HllState& s) { gfx::font::set_text_scale(s.gfx->fonts, 1.0f); });
  EXPECT_EQ(bar_rows(25), (std::vector<int32_t>{26, 27}));
}

TEST(GraphMessage, TaggedMessagePicture) {
  GraphFixture f(160, 72);
  f.use_fonts();
  f.gpx_init();
  std::fill(f.surface(0).pixels.begin(), f.surface(0).pixels.end(), 230);
  for (std::string_view piece :
       {"Plain <C200,30,30>red<S24> big</S><R>", "<KC0,0,255><K><C255,255,0>edged</K> <F1>face<SPW3>spaced</F>",
        "<SPH6><R><S12>small <C0,128,0,>x<Unknown>y"})
    ASSERT_TRUE(f.gpx("MsgAddText", {S(piece)}));
  ASSERT_TRUE(f.gpx("MsgDraw", {I(0), I(4), I(2)}));
  expect_matches_picture(f.surface(0), "tagged_message.png");
}

}  // namespace text_test
}  // namespace graph_lib_test
