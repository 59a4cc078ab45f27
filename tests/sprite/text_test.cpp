// Text in sprites: the pen, drawing and copying text, the number formatters,
// and text sprites with their shared style.
#include <gtest/gtest.h>

#include "../render/frame_golden.h"
#include "hll/state.h"
#include "render/frame.h"
#include "sprite_fixture.h"

namespace sprite_test {
namespace text_test {

cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }

// White 16-pixel text without edges, as a metrics structure.
std::vector<int32_t> metrics(int32_t size = 16, int32_t r = 255, int32_t g = 255, int32_t b = 255) {
  return {r, g, b, size, 400, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Pixels of the sprite's text image with any alpha.
int32_t inked(const gfx::Sprite& s) {
  if (!s.text_texture) return 0;
  int32_t n = 0;
  for (std::size_t i = 3; i < s.text_texture->pixels.size(); i += 4) n += s.text_texture->pixels[i] != 0;
  return n;
}

TEST(SpriteText, PenSteps) {
  SpriteFixture f;
  const Step steps[] = {
      {"QLIM2", "SP_GetTextPosX", {I(3)}, "Int(0)"},
      {"QLIM2", "SP_GetTextLineSpace", {I(3)}, "Int(0)"},
      {"QLIM2", "SP_SetTextHome", {I(3), I(5), I(-7)}, "Int(1)"},
      {"QLIM2", "SP_GetTextHomeX", {I(3)}, "Int(5)"},
      {"QLIM2", "SP_GetTextHomeY", {I(3)}, "Int(-7)"},
      {"QLIM2", "SP_GetTextPosX", {I(3)}, "Int(0)"},  // home does not move the pen
      {"QLIM2", "SP_SetTextLineSpace", {I(3), I(2)}, "Int(1)"},
      {"QLIM2", "SP_SetTextCharSpace", {I(3), I(-1)}, "Int(1)"},
      {"QLIM2", "SP_GetTextCharSpace", {I(3)}, "Int(-1)"},
      // Home with size 24, then a new line of size 0: down by 24 plus the spacing.
      {"QLIM2", "SP_TextHome", {I(3), I(24)}, "Int(1)"},
      {"QLIM2", "SP_GetTextPosY", {I(3)}, "Int(-7)"},
      {"QLIM2", "SP_TextNewLine", {I(3), I(0)}, "Int(1)"},
      {"QLIM2", "SP_GetTextPosY", {I(3)}, "Int(19)"},
      {"QLIM2", "SP_GetTextPosX", {I(3)}, "Int(5)"},
      // The line height is spent: a second new line moves by the spacing only.
      {"QLIM2", "SP_TextNewLine", {I(3), I(0)}, "Int(1)"},
      {"QLIM2", "SP_GetTextPosY", {I(3)}, "Int(21)"},
      {"QLIM2", "SP_TextNewLine", {I(3), I(10)}, "Int(1)"},
      {"QLIM2", "SP_GetTextPosY", {I(3)}, "Int(33)"},
      // Moving the pen along the same line keeps its height; another line drops it.
      {"QLIM2", "SP_TextHome", {I(3), I(30)}, "Int(1)"},
      {"QLIM2", "SP_SetTextPos", {I(3), I(40), I(-7)}, "Int(1)"},
      {"QLIM2", "SP_TextNewLine", {I(3), I(0)}, "Int(1)"},
      {"QLIM2", "SP_GetTextPosY", {I(3)}, "Int(25)"},
      {"QLIM2", "SP_TextHome", {I(3), I(30)}, "Int(1)"},
      {"QLIM2", "SP_SetTextPos", {I(3), I(40), I(0)}, "Int(1)"},
      {"QLIM2", "SP_TextNewLine", {I(3), I(0)}, "Int(1)"},
      {"QLIM2", "SP_GetTextPosY", {I(3)}, "Int(2)"},
      // No sprite below -1; getters of absent sprites read 0 and create nothing.
      {"QLIM2", "SP_SetTextHome", {I(-2), I(1), I(1)}, "Int(0)"},
      {"QLIM2", "SP_TextHome", {I(-2), I(1)}, "Int(0)"},
      {"QLIM2", "SP_GetTextHomeX", {I(40)}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(40)}, "Int(0)"},
      {"QLIM2", "SP_TextClear", {I(40)}, "Int(1)"},
      {"QLIM2", "SP_IsUsing", {I(40)}, "Int(0)"},
      {"QLIMDX", "SP_SetTextPos", {I(41), I(1)}, "VM error: expected at least 3 HLL arguments"},
      {"QLIMDX", "SP_TextNewLine", {I(41)}, "VM error: expected at least 2 HLL arguments"},
      {"QLIMDX", "SP_GetTextPosY", {}, "VM error: missing HLL argument 0"},
      {"QLIMDX",
       "SP_SetTextPos",
       {I(41), S("a"), I(1)},
       "VM error: expected int HLL arg, got String { slot: -1, value: \"a\" }"},
  };
  run_steps(f, steps);
  EXPECT_FALSE(f.lib("ZorvathSpriteEngine").functions.contains("SP_TextDraw"));
}

TEST(SpriteText, DrawMovesThePenAndKeepsRuns) {
  SpriteFixture f;
  f.use_fonts();
  EXPECT_EQ(show(f.call("QLIM2", "SP_Create", {I(4), I(64), I(40), I(0), I(0), I(0), I(0)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_SetTextCharSpace", {I(4), I(3)})), "Int(1)");
  const int32_t style = f.ints(metrics());
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextDraw", {I(4), S("AB"), cell::Struct{style}})), "Int(1)");
  const int32_t after_ab = f.gfx([](gfx::GfxContext& g) { return gfx::scene::get_sprite(g.sprites, 4)->text_pos[0]; });
  // Two characters of a 16-pixel face, 3 extra pixels after each.
  EXPECT_GT(after_ab, 16);
  EXPECT_LT(after_ab, 40);
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextDraw", {I(4), S("C"), cell::Struct{style}})), "Int(1)");
  f.gfx([&](gfx::GfxContext& g) {
    gfx::Sprite& s = *gfx::scene::get_sprite(g.sprites, 4);
    ASSERT_EQ(s.text_layers.size(), 2u);
    EXPECT_EQ(s.text_layers[1].text, "C");
    EXPECT_EQ(s.text_layers[1].pen_x, after_ab);  // the second string starts where the first ended
    EXPECT_EQ(s.text_layers[0].style.font_spacing, 3.0f);
    EXPECT_EQ(s.text_line_height, 16);
    EXPECT_GT(inked(s), 40);
    ASSERT_TRUE(s.text_texture);
    EXPECT_EQ(s.text_texture->width, 64);
  });
  // Clearing keeps the pen: the next string is drawn where the last one ended.
  const int32_t pen = f.gfx([](gfx::GfxContext& g) { return gfx::scene::get_sprite(g.sprites, 4)->text_pos[0]; });
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextClear", {I(4)})), "Int(1)");
  EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return inked(*gfx::scene::get_sprite(g.sprites, 4)); }), 0);
  EXPECT_EQ(show(f.call("QLIM2", "SP_GetTextPosX", {I(4)})), fmt::format("Int({})", pen));
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextNewLine", {I(4), I(20)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_GetTextPosY", {I(4)})), "Int(20)");
}

TEST(SpriteText, DrawCases) {
  SpriteFixture f;
  f.use_fonts();
  const int32_t style = f.ints(metrics());
  const int32_t short_style = f.ints({255, 255, 255, 16});
  // On an absent number the sprite is made (size 0) and nothing is drawn.
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextDraw", {I(8), S("A"), cell::Struct{style}})), "Int(1)");
  EXPECT_TRUE(f.has_sprite(8));
  EXPECT_EQ(show(f.call("QLIM2", "SP_GetTextPosX", {I(8)})), "Int(0)");
  // Fewer than 13 members draw nothing and create nothing.
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextDraw", {I(9), S("A"), cell::Struct{short_style}})), "Int(1)");
  EXPECT_FALSE(f.has_sprite(9));
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextDraw", {I(9), S("A"), cell::Struct{7777}})), "invalid page index: 7777");
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextDraw", {I(-2), S("A"), cell::Struct{style}})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextDraw", {I(9), S("A")})), "VM error: expected at least 3 HLL arguments");
  // The style of a metrics structure: colours clamped with alpha 255, the face
  // taken unsigned, the edges as floats, members past the thirteenth ignored.
  // The layer holds the text in UTF-8 up to its first zero byte.
  EXPECT_EQ(show(f.call("QLIM2", "SP_Create", {I(6), I(40), I(20), I(0), I(0), I(0), I(0)})), "Int(1)");
  const int32_t odd = f.ints({300, -4, 7, 20, 700, -1, 1, 2, 3, 4, 999, 5, -9, 77});
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextDraw", {I(6), S(std::string_view("\x82\xA0\0B", 4)), cell::Struct{odd}})),
            "Int(1)");
  f.gfx([](gfx::GfxContext& g) {
    const gfx::Sprite& s = *gfx::scene::get_sprite(g.sprites, 6);
    ASSERT_EQ(s.text_layers.size(), 1u);
    EXPECT_EQ(s.text_layers[0].text, "\xE3\x81\x82");
    const gfx::font::TextStyle& st = s.text_layers[0].style;
    EXPECT_EQ((std::array<int, 4>{st.color.r, st.color.g, st.color.b, st.color.a}),
              (std::array<int, 4>{255, 0, 7, 255}));
    EXPECT_EQ(st.size, 20.0f);
    EXPECT_EQ(st.weight, 700);
    EXPECT_EQ(st.face, 0xFFFFFFFFu);
    EXPECT_EQ((std::array<float, 4>{st.edge_left, st.edge_up, st.edge_right, st.edge_down}),
              (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ((std::array<int, 4>{st.edge_color.r, st.edge_color.g, st.edge_color.b, st.edge_color.a}),
              (std::array<int, 4>{255, 5, 0, 255}));
    EXPECT_EQ(st.bold_width, 0.0f);
  });
}

TEST(SpriteText, CopyCases) {
  SpriteFixture f;
  f.use_fonts();
  EXPECT_EQ(show(f.call("QLIM2", "SP_Create", {I(1), I(40), I(20), I(0), I(0), I(0), I(0)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_SetTextPos", {I(1), I(2), I(1)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_SetTextLineSpace", {I(1), I(6)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextDraw", {I(1), S("W"), cell::Struct{f.ints(metrics())}})), "Int(1)");
  // To a sprite of the same size: the whole text image and the pen.
  EXPECT_EQ(show(f.call("QLIM2", "SP_Create", {I(2), I(40), I(20), I(0), I(0), I(0), I(0)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextCopy", {I(2), I(1)})), "Int(1)");
  f.gfx([](gfx::GfxContext& g) {
    const gfx::Sprite& a = *gfx::scene::get_sprite(g.sprites, 1);
    const gfx::Sprite& b = *gfx::scene::get_sprite(g.sprites, 2);
    EXPECT_EQ(b.text_texture->pixels, a.text_texture->pixels);
    EXPECT_EQ(b.text_pos, a.text_pos);
    EXPECT_EQ(b.text_line_space, 6);
    EXPECT_EQ(b.text_line_height, a.text_line_height);
    EXPECT_EQ(b.text_layers.size(), 1u);
  });
  // To an absent number: a shown 1 x 1 sprite with a 1 x 1 text image, the
  // top-left pixel of the source's.
  EXPECT_EQ(show(f.call("QLIM2", "SP_TextCopy", {I(3), I(1)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_GetWidth", {I(3)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_GetShow", {I(3)})), "Int(1)");
  f.gfx([](gfx::GfxContext& g) {
    const gfx::Sprite& b = *gfx::scene::get_sprite(g.sprites, 3);
    ASSERT_TRUE(b.text_texture);
    EXPECT_EQ(b.text_texture->width, 1);
    EXPECT_EQ(gfx::texture::get_pixel(*b.text_texture, 0, 0),
              gfx::texture::get_pixel(*gfx::scene::get_sprite(g.sprites, 1)->text_texture, 0, 0));
    EXPECT_EQ(b.text_layers.size(), 1u);
  });
  const Step steps[] = {
      // dst equal to src: nothing changes; an absent one is made first.
      {"QLIM2", "SP_TextCopy", {I(1), I(1)}, "Int(1)"},
      {"QLIM2", "SP_TextCopy", {I(5), I(5)}, "Int(1)"},
      {"QLIM2", "SP_GetWidth", {I(5)}, "Int(1)"},
      // An absent source answers 0, but the destination has been made.
      {"QLIM2", "SP_TextCopy", {I(6), I(30)}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(6)}, "Int(1)"},
      {"QLIM2", "SP_TextCopy", {I(-2), I(1)}, "Int(0)"},
      {"QLIM2", "SP_TextCopy", {I(7), I(-2)}, "Int(0)"},
  };
  run_steps(f, steps);
}

TEST(SpriteText, NumberFormatting) {
  struct Row {
    const char* fn;
    core::TextEncoding enc;
    int32_t value, width, zero_pad;
    std::string expected;
  };
  using E = core::TextEncoding;
  const Row rows[] = {
      {"IntToHankaku", E::ShiftJis, -12, 5, 0, "  -12"},
      {"IntToHankaku", E::ShiftJis, -12, 5, 1, "-0012"},
      {"IntToHankaku", E::ShiftJis, 123, 2, 1, "123"},
      {"IntToHankaku", E::ShiftJis, 5, -3, 1, "5"},
      {"IntToZenkaku", E::ShiftJis, 7, 3, 1, "\x82\x4F\x82\x4F\x82\x56"},
      {"IntToZenkaku", E::ShiftJis, -5, 3, 0, "\x81\x40\x81\x7C\x82\x54"},
      {"IntToZenkaku", E::Gbk, -5, 0, 0, "\xA3\xAD\xA3\xB5"},
      {"IntToZenkaku", E::Gbk, 12, 3, 0, "\xA1\xA1\xA3\xB1\xA3\xB2"},
      {"IntToZenkaku", E::Cp949, -5, 4, 1, "\xA3\xAD\xA3\xB0\xA3\xB0\xA3\xB5"},
      // Full-width text stops after 510 bytes: 255 zeros and no 5.
      {"IntToZenkaku", E::ShiftJis, 5, 300, 1,
       [] {
         std::string s;
         for (int i = 0; i < 255; ++i) s += "\x82\x4F";
         return s;
       }()},
  };
  for (const Row& r : rows) {
    SpriteFixture f;
    f.use_encoding(r.enc);
    std::vector<HllValue> args{cell::RefString{-1, core::VexlonString()}, I(r.value), I(r.width), I(r.zero_pad)};
    EXPECT_EQ(show(f.call_ref("ZorvathSpriteEngine", r.fn, args)), "Void") << r.fn << " " << r.value;
    EXPECT_EQ(std::get<cell::RefString>(args[0]).value.view(), r.expected) << r.fn << " " << r.value;
  }
  SpriteFixture f;
  EXPECT_EQ(show(f.call("QLIM2", "IntToHankaku", {I(0), I(1), I(1), I(0)})),
            "VM error: expected ref string HLL arg, got Int(0)");
}

TEST(SpriteText, FirstCharacterByEncoding) {
  struct Row {
    core::TextEncoding enc;
    std::string text;
    std::size_t length;
  };
  using E = core::TextEncoding;
  const Row rows[] = {
      {E::ShiftJis, "\x82", 1},
      {E::ShiftJis, "\x82\xA0x", 2},
      {E::ShiftJis, "\xB1\xB2", 1},
      {E::ShiftJis, "", 0},
      {E::ShiftJis, std::string("\0a", 2), 0},
      {E::Gbk, "\x81\x40", 2},
      {E::Gbk, "\xFF\x40", 1},
      {E::Cp949, "\xB0", 1},
      {E::Cp1251, "\xC0\xC1", 1},
      {E::Utf8, "\xE3\x81\x82z", 3},
      {E::Utf8, "\xF0\x9F", 2},
      {E::Utf8, "\x80\x80", 1},
  };
  for (const Row& r : rows) {
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(r.text.data()), r.text.size());
    EXPECT_EQ(hll::char_sprite::first_char(bytes, r.enc).size(), r.length) << testing::PrintToString(r.text);
  }
}

TEST(SpriteText, TextSpriteStyleAndSize) {
  SpriteFixture f;
  f.use_fonts();
  const Step steps[] = {
      {"ZorvathSpriteEngine", "Init", {I(0)}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteColor", {I(300), I(-5), I(128)}, "Void"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteEdgeColor", {I(1), I(2)}, "VM error: expected at least 3 HLL arguments"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteEdgeWeight", {I(2)}, "VM error: expected float HLL arg, got Int(2)"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteBoldWeight", {cell::Float{0.5f}}, "Void"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteType", {I(-1)}, "Void"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteType", {}, "VM error: missing HLL argument 0"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteType", {I(0)}, "Void"},
      {"ZorvathSpriteEngine", "SP_SetTextSprite", {I(2), S("")}, "Bool(false)"},
      {"ZorvathSpriteEngine", "SP_SetTextSprite", {I(-2), S("A")}, "Bool(false)"},
      {"ZorvathSpriteEngine", "SP_SetTextSprite", {I(2), S(std::string_view("\0A", 2))}, "Bool(false)"},
      {"ZorvathSpriteEngine", "SP_IsUsing", {I(2)}, "Int(0)"},
      {"ZorvathSpriteEngine", "SP_SetTextSprite", {I(2), S("A")}, "Bool(true)"},
      {"ZorvathSpriteEngine", "SP_GetHeight", {I(2)}, "Int(16)"},
      {"ZorvathSpriteEngine", "SP_GetShow", {I(2)}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteSize", {I(32)}, "Void"},
      {"ZorvathSpriteEngine", "SP_SetTextSprite", {I(3), S("A")}, "Bool(true)"},
      {"ZorvathSpriteEngine", "SP_GetHeight", {I(3)}, "Int(32)"},
      {"ZorvathSpriteEngine", "SP_GetHeight", {I(2)}, "Int(16)"},  // drawn before: kept
      {"ZorvathSpriteEngine", "SP_GetTextWidthFloat", {}, "Float(0.0)"},
  };
  run_steps(f, steps);
  // The colour was clamped: the drawn glyph is (255, 0, 128).
  f.gfx([](gfx::GfxContext& g) {
    gfx::Sprite& s = *gfx::scene::get_sprite(g.sprites, 2);
    bool found = false;
    for (int y = 0; y < s.height && !found; ++y)
      for (int x = 0; x < s.width && !found; ++x) {
        const uint32_t p = gfx::texture::get_pixel(gfx::scene::sprite_texture(s), x, y);
        if ((p >> 24) == 255) {
          EXPECT_EQ(p & 0xFFFFFF, 0x8000FFu);
          found = true;
        }
      }
    EXPECT_TRUE(found);
  });
  // Only the first character is drawn: "AB" is as wide as "A"; the measure at size 32 grows.
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetTextSprite", {I(4), S("AB")})), "Bool(true)");
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_GetWidth", {I(4)})),
            show(f.call("ZorvathSpriteEngine", "SP_GetWidth", {I(3)})));
  std::vector<HllValue> width{S("AB"), cell::RefInt{}};
  EXPECT_EQ(show(f.call_ref("ZorvathSpriteEngine", "SP_GetFontWidth", width)), "Bool(true)");
  const int32_t w32 = std::get<cell::RefInt>(width[1]).value;
  EXPECT_GT(w32, 30);
  const auto wf = f.call("ZorvathSpriteEngine", "SP_GetTextWidthFloat", {S("AB")});
  ASSERT_TRUE(wf);
  EXPECT_EQ(static_cast<int32_t>(std::ceil(std::get<ret::Float>(*wf).value)), w32);
  std::vector<HllValue> empty{S(""), cell::RefInt{-1, 0, 99}};
  EXPECT_EQ(show(f.call_ref("ZorvathSpriteEngine", "SP_GetFontWidth", empty)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(empty[1]).value, 0);
}

TEST(SpriteText, DashSprites) {
  SpriteFixture f;
  f.use_fonts();
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(5), I(10), I(16)})), "Bool(true)");
  // Size 16: margin 2, a bar 6 wide and 1 thick with its top at row 7.
  f.gfx([](gfx::GfxContext& g) {
    gfx::Sprite& s = *gfx::scene::get_sprite(g.sprites, 5);
    ASSERT_EQ(s.width, 10);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 10; ++x) {
        const uint32_t a = gfx::texture::get_pixel(gfx::scene::sprite_texture(s), x, y) >> 24;
        EXPECT_EQ(a, (y == 7 && x >= 2 && x < 8) ? 255u : 0u) << x << "," << y;
      }
  });
  // Too narrow for a bar: made at its size and left transparent.
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(6), I(4), I(16)})), "Bool(true)");
  f.gfx([](gfx::GfxContext& g) {
    gfx::Sprite& s = *gfx::scene::get_sprite(g.sprites, 6);
    EXPECT_EQ(s.width, 4);
    for (std::size_t i = 3; i < gfx::scene::sprite_texture(s).pixels.size(); i += 4)
      EXPECT_EQ(gfx::scene::sprite_texture(s).pixels[i], 0);
  });
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(7), I(-4), I(16)})), "Bool(true)");
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_GetWidth", {I(7)})), "Int(0)");
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(-3), I(4), I(16)})), "Bool(false)");
}

// Typed text and a text sprite over a coloured plane, composed and compared
// with the committed picture.
TEST(SpriteText, ComposedTextPicture) {
  SpriteFixture f(nullptr, 96, 48);
  f.use_fonts();
  const int32_t yellow = f.ints({255, 220, 0, 16, 400, 0, 1, 1, 1, 1, 40, 0, 80});
  const Step steps[] = {
      {"QLIM2", "SP_Create", {I(1), I(96), I(48), I(20), I(40), I(90), I(255)}, "Int(1)"},
      {"QLIM2", "SP_SetTextHome", {I(1), I(4), I(4)}, "Int(1)"},
      {"QLIM2", "SP_TextHome", {I(1), I(0)}, "Int(1)"},
      {"QLIM2", "SP_TextDraw", {I(1), S("Vex"), cell::Struct{yellow}}, "Int(1)"},
      {"QLIM2", "SP_TextNewLine", {I(1), I(0)}, "Int(1)"},
      {"QLIM2", "SP_TextDraw", {I(1), S("lon 7"), cell::Struct{yellow}}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteSize", {I(24)}, "Void"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteColor", {I(255), I(255), I(255)}, "Void"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteEdgeWeight", {cell::Float{2}}, "Void"},
      {"ZorvathSpriteEngine", "SP_SetTextSpriteEdgeColor", {I(200), I(0), I(0)}, "Void"},
      {"ZorvathSpriteEngine", "SP_SetTextSprite", {I(2), S("Q")}, "Bool(true)"},
      {"ZorvathSpriteEngine", "SP_SetPos", {I(2), I(66), I(10)}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetZ", {I(2), I(1)}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(3), I(30), I(16)}, "Bool(true)"},
      {"ZorvathSpriteEngine", "SP_SetPos", {I(3), I(60), I(26)}, "Int(1)"},
      {"ZorvathSpriteEngine", "SP_SetZ", {I(3), I(1)}, "Int(1)"},
  };
  run_steps(f, steps);
  f.gfx([](gfx::GfxContext& g) {
    render::compose_frame(g);
    render_test::expect_matches_picture(g.screen, "sprite_text.png");
  });
}

// A QLIM2 game as a script image: Init, then sprites 1 to `sprites`, each
// made 64 x 20 by SP_Create and drawn "A" `draws` times by SP_SetTextPos and
// SP_TextDraw, at (2, 2) each time when `in_place`, else one pixel further
// right each time; main answers how many SP_Create calls answered 1.
std::string qlim_text_game(int32_t sprites, int32_t draws, bool in_place) {
  std::string members;
  for (int i = 0; i < 13; ++i) members += fmt::format(".member m{} Int\n", i);
  return fmt::format(R"(.version 11
.struct qlim_text_metrics_t
{}.library QLIM2
.hll Init Int unused:Int
.hll SP_Create Int n:Int w:Int h:Int r:Int g:Int b:Int a:Int
.hll SP_SetTextPos Int n:Int x:Int y:Int
.hll SP_TextDraw Int n:Int text:String m:Struct:0
.function main Int
.local m Struct:0
.local n Int
.local i Int
.local made Int
PUSHLOCALPAGE
PUSH 0
NEW 0 -1
ASSIGN
POP
SH_LOCALREF 0
PUSH 3
PUSH 16
ASSIGN
POP
PUSH 0
CALLHLL 0 0 -1
POP
PUSHLOCALPAGE
PUSH 1
PUSH 1
ASSIGN
POP
sprite:
PUSHLOCALPAGE
PUSH 3
PUSHLOCALPAGE
PUSH 1
REF
PUSH 64
PUSH 20
PUSH 0
PUSH 0
PUSH 0
PUSH 0
CALLHLL 0 1 -1
PLUSA
POP
PUSHLOCALPAGE
PUSH 2
PUSH 0
ASSIGN
POP
draw:
PUSHLOCALPAGE
PUSH 1
REF
{}
PUSH 2
CALLHLL 0 2 -1
POP
PUSHLOCALPAGE
PUSH 1
REF
S_PUSH "A"
SH_LOCALREF 0
DUP
SP_INC
CALLHLL 0 3 -1
POP
PUSHLOCALPAGE
PUSH 2
INC
PUSHLOCALPAGE
PUSH 2
REF
PUSH {}
LT
IFNZ draw
PUSHLOCALPAGE
PUSH 1
INC
PUSHLOCALPAGE
PUSH 1
REF
PUSH {}
LT
IFNZ sprite
PUSHLOCALPAGE
PUSH 3
REF
RETURN
.end
)",
                     members, in_place ? "PUSH 2" : "PUSHLOCALPAGE\nPUSH 2\nREF", draws, sprites + 1);
}

// Runs `game` over the fixture's libraries: main's answer, or -1.
int32_t run_game(SpriteFixture& f, const std::string& game) {
  vm::HllRegistry registry;
  for (const HllLibrary& l : f.libs) registry.insert(l);
  auto run = testing_support::run_text(game, "main", f.host, std::move(registry));
  EXPECT_TRUE(run.result) << run.result.error().message_text();
  return run.result && run.vm && !run.vm->stack.empty() ? run.vm->stack.back() : -1;
}

// A text sprite drawn again and again in place keeps one run, what it shows:
// however often a game redraws its sprites' text, its sprites keep their
// room. (With the run's budget held to the sprites and a little more, a log
// that kept every drawing filled it after a few sprites, and SP_Create
// answered 0 from then on.)
TEST(SpriteText, TextDrawnInPlaceLeavesTheSpritesTheirRoom) {
  constexpr int32_t kSprites = 40, kDraws = 300;
  SpriteFixture f;
  const auto budget = hll::state::table_budget(f.state);
  budget->set_limit(budget->in_use() + kSprites * (sizeof(gfx::Sprite) + 64 + 4096));
  EXPECT_EQ(run_game(f, qlim_text_game(kSprites, kDraws, true)), kSprites);
  f.gfx([&](gfx::GfxContext& g) {
    uint64_t held = 0;
    for (int32_t n = 1; n <= kSprites; ++n) {
      const gfx::Sprite* s = gfx::scene::get_sprite(g.sprites, static_cast<uint32_t>(n));
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(s->text_layers.size(), 1u) << n;
      EXPECT_EQ(s->text_layers[0].text, "A");
      held += s->text_layers.held_bytes();
    }
    EXPECT_EQ(g.text_runs->bytes(), held) << "the sprites' runs are the run's pool's";
  });
}

// The runs of all the sprites share one bound: a game that draws at new
// places in sprite after sprite loses the runs it drew first, whichever
// sprite holds them, and keeps what it drew last; what they hold counts in
// the run's budget, and every SP_Create answers 1.
TEST(SpriteText, TheRunsOfAllSpritesShareOneBound) {
  constexpr int32_t kSprites = 20, kDraws = 100;
  SpriteFixture f;
  const auto budget = hll::state::table_budget(f.state);
  f.gfx([](gfx::GfxContext& g) { g.text_runs = std::make_shared<gfx::TextRunPool>(64 * 1024); });
  const uint64_t before = budget->in_use();
  EXPECT_EQ(run_game(f, qlim_text_game(kSprites, kDraws, false)), kSprites);
  f.gfx([&](gfx::GfxContext& g) {
    const gfx::TextRunPool& pool = *g.text_runs;
    EXPECT_LE(pool.bytes(), pool.bound());
    EXPECT_GT(pool.bytes(), pool.bound() / 2);
    auto runs = [&](int32_t n) { return gfx::scene::get_sprite(g.sprites, static_cast<uint32_t>(n))->text_layers; };
    EXPECT_TRUE(runs(1).empty()) << "the first sprite's runs went first";
    const gfx::SpriteTextRuns last = runs(kSprites);
    ASSERT_EQ(last.size(), static_cast<std::size_t>(kDraws));
    EXPECT_EQ(last.back().pen_x, kDraws - 1);
    // The sprites that keep runs are the last ones, and only the first of
    // them has lost some.
    int32_t first_kept = kSprites;
    while (first_kept > 1 && !runs(first_kept - 1).empty()) --first_kept;
    for (int32_t n = first_kept + 1; n <= kSprites; ++n) EXPECT_EQ(runs(n).size(), static_cast<std::size_t>(kDraws));
    EXPECT_EQ(runs(first_kept).back().pen_x, kDraws - 1);
  });
  // The sprites (and the backdrop Init made) and their runs.
  EXPECT_EQ(budget->in_use() - before, (kSprites + 1) * (sizeof(gfx::Sprite) + 64) +
                                           f.gfx([](gfx::GfxContext& g) { return g.text_runs->bytes(); }));
}

// SP_SetTextSprite and SP_SetDashTextSprite make the sprite a shown plane, so
// a sprite the game hid shows its text again, on the screen as well; a
// sprite the game hides afterwards stays hidden.
TEST(SpriteText, TextSpritesShowASpriteTheGameHid) {
  struct Row {
    const char* what;
    const char* make;  // the call that makes sprite 6 a text sprite again
  };
  const Row rows[] = {
      {"SP_SetTextSprite", "PUSH 6\nS_PUSH \"B\"\nCALLHLL 0 1 -1\nPOP\n"},
      {"SP_SetDashTextSprite", "PUSH 6\nPUSH 20\nPUSH 16\nCALLHLL 0 2 -1\nPOP\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SpriteFixture f(nullptr, 64, 48);
    f.use_fonts();
    // main: a text sprite at (8, 8), hidden, made a text sprite again, the
    // frame drawn; hide: the sprite hidden again, the frame drawn. Each
    // prints what SP_GetShow answers then.
    const std::string game = fmt::format(R"(.version 11
.library ZorvathSpriteEngine
.hll Init Int unused:Int
.hll SP_SetTextSprite Bool sp:Int text:String
.hll SP_SetDashTextSprite Bool sp:Int w:Int h:Int
.hll SP_SetShow Int sp:Int show:Int
.hll SP_GetShow Int sp:Int
.hll SP_SetPos Int sp:Int x:Int y:Int
.hll Update Int
.function main Int
PUSH 0
CALLHLL 0 0 -1
POP
PUSH 6
S_PUSH "B"
CALLHLL 0 1 -1
POP
PUSH 6
PUSH 8
PUSH 8
CALLHLL 0 5 -1
POP
PUSH 6
PUSH 0
CALLHLL 0 3 -1
POP
{}PUSH 6
CALLHLL 0 4 -1
I_STRING
CALLSYS 6
S_POP
CALLHLL 0 6 -1
POP
PUSH 0
RETURN
.end
.function hide Int
PUSH 6
PUSH 0
CALLHLL 0 3 -1
POP
PUSH 6
CALLHLL 0 4 -1
I_STRING
CALLSYS 6
S_POP
CALLHLL 0 6 -1
POP
PUSH 0
RETURN
.end
)",
                                         r.make);
    // Pixels of the screen inside the sprite's box that are not the black
    // background.
    auto inked = [&] {
      return f.gfx([](gfx::GfxContext& g) {
        int32_t n = 0;
        for (int32_t y = 8; y < 8 + 16; ++y)
          for (int32_t x = 8; x < 8 + 20; ++x) n += (gfx::texture::get_pixel(g.screen, x, y) & 0xFFFFFFu) != 0;
        return n;
      });
    };
    const struct {
      const char* function;
      std::string shows;
      bool ink;
    } steps[] = {{"main", "1", true}, {"hide", "0", false}};
    for (const auto& step : steps) {
      vm::HllRegistry registry;
      for (const HllLibrary& l : f.libs) registry.insert(l);
      f.host.outputs.clear();
      auto run = testing_support::run_text(game, step.function, f.host, std::move(registry));
      ASSERT_TRUE(run.result) << run.result.error().message_text();
      EXPECT_EQ(f.host.outputs, std::vector<std::string>{step.shows}) << step.function;
      if (step.ink)
        EXPECT_GT(inked(), 5) << "the frame shows the text sprite";
      else
        EXPECT_EQ(inked(), 0) << "hidden afterwards, it stays hidden";
    }
  }
}

}  // namespace text_test
}  // namespace sprite_test
