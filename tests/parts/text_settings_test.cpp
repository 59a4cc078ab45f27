// Text settings of part states: each setter's field, the shortcut that skips
// a relayout, set_text and set_font, and queries that create nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "parts/compose.h"
#include "parts/text_settings.h"
#include "tests/gfx/font_util.h"

namespace text_settings_test {

using namespace parts;
using core::VexlonString;

// The literals used here are plain ASCII letters, which have the same bytes in Shift-JIS, so a
// test can compare view() with an ordinary literal.
VexlonString sjis(std::string_view s) { return VexlonString::from_str_in(s, core::TextEncoding::ShiftJis); }

// The font manager is passed in because the tests below check glyph counts, text widths and drawn
// pictures. Each test builds its own engine, so no part or style carries over.
PartsEngineState outline_engine() { return new_engine(640, 480, font_test::manager()); }

// Returns a reference into the engine's own content, so it must not be kept past a call that
// replaces that content. The state number counts from 1, while Part::states is indexed from 0:
// state 1 is states[0].
const TextContent& content(const PartsEngineState& e, int32_t n, int32_t state = 1) {
  const TextContent* c = text_content(e, n, state);
  EXPECT_NE(c, nullptr);
  // Missing content is a non-fatal failure, so the caller still goes on to read the result. The
  // fallback is static because a reference to a plain local would dangle after the return.
  static const TextContent none;
  return c ? *c : none;
}

// One table row: set is a setter call with its value fixed and only engine, part and state left
// open, and stored checks the content it leaves behind. This lets one loop drive setters with
// different signatures.
struct SetterRow {
  const char* what;
  std::function<bool(PartsEngineState&, int32_t n, int32_t state)> set;
  std::function<bool(const TextContent&)> stored;
};

// Packed colours hold red in the lowest byte: 300, 128, -1 clamp to 255, 128, 0 and give
// 0xFF0080FF. The weight is 1000 times the bold width, so 0.5 gives 500, while 0 and NaN give 400.
// A width of 3e6 gives 3000000000, which fits only unsigned, and 1e30 stops at 4294967295, hence
// the casts to uint32_t.
const SetterRow kSetterRows[] = {
    {"size 0 becomes 1", [](auto& e, int32_t n, int32_t s) { return set_font_size(e, n, 0, s); },
     [](const TextContent& c) { return c.style.size == 1.0f; }},
    {"size 26", [](auto& e, int32_t n, int32_t s) { return set_font_size(e, n, 26, s); },
     [](const TextContent& c) { return c.style.size == 26.0f; }},
    {"face -3 becomes 0", [](auto& e, int32_t n, int32_t s) { return set_font_type(e, n, -3, s); },
     [](const TextContent& c) { return c.style.face == 0; }},
    {"face 1", [](auto& e, int32_t n, int32_t s) { return set_font_type(e, n, 1, s); },
     [](const TextContent& c) { return c.style.face == 1; }},
    {"colour clamped", [](auto& e, int32_t n, int32_t s) { return set_font_color(e, n, 300, 128, -1, s); },
     [](const TextContent& c) { return c.style.color.packed() == 0xFF0080FFu; }},
    {"edge colour clamped", [](auto& e, int32_t n, int32_t s) { return set_font_edge_color(e, n, -9, 7, 999, s); },
     [](const TextContent& c) { return c.style.edge_color.packed() == 0xFFFF0700u; }},
    {"bold 0.5", [](auto& e, int32_t n, int32_t s) { return set_font_bold_weight(e, n, 0.5f, s); },
     [](const TextContent& c) { return c.style.bold_width == 0.5f && c.style.weight == 500; }},
    {"bold 0.7 gives weight 700", [](auto& e, int32_t n, int32_t s) { return set_font_bold_weight(e, n, 0.7f, s); },
     [](const TextContent& c) { return c.style.weight == 700; }},
    {"bold 0 gives 400", [](auto& e, int32_t n, int32_t s) { return set_font_bold_weight(e, n, 0, s); },
     [](const TextContent& c) { return c.style.bold_width == 0 && c.style.weight == 400; }},
    {"bold NaN gives 400", [](auto& e, int32_t n, int32_t s) { return set_font_bold_weight(e, n, NAN, s); },
     [](const TextContent& c) { return std::isnan(c.style.bold_width) && c.style.weight == 400; }},
    {"bold 1e30 saturates unsigned", [](auto& e, int32_t n, int32_t s) { return set_font_bold_weight(e, n, 1e30f, s); },
     [](const TextContent& c) { return static_cast<uint32_t>(c.style.weight) == 4294967295u; }},
    {"bold 3e6 beyond the signed range", [](auto& e, int32_t n, int32_t s) { return set_font_bold_weight(e, n, 3e6f, s); },
     [](const TextContent& c) { return static_cast<uint32_t>(c.style.weight) == 3000000000u; }},
    {"edge weight on four edges", [](auto& e, int32_t n, int32_t s) { return set_font_edge_weight(e, n, 1.5f, s); },
     [](const TextContent& c) {
       // The single weight has to reach all four sides, so each is checked by itself.
       return c.style.edge_left == 1.5f && c.style.edge_up == 1.5f && c.style.edge_right == 1.5f &&
              c.style.edge_down == 1.5f;
     }},
    {"char space", [](auto& e, int32_t n, int32_t s) { return set_text_char_space(e, n, -3, s); },
     [](const TextContent& c) { return c.style.font_spacing == -3.0f; }},
    {"line space", [](auto& e, int32_t n, int32_t s) { return set_text_line_space(e, n, 9, s); },
     [](const TextContent& c) { return c.line_spacing == 9; }},
    {"tags", [](auto& e, int32_t n, int32_t s) { return set_text_enable_tag(e, n, true, s); },
     [](const TextContent& c) { return c.tags_enabled; }},
    {"text position", [](auto& e, int32_t n, int32_t s) { return set_text_pos(e, n, 42, s); },
     [](const TextContent& c) { return c.text_position == 42; }},
    {"x offset", [](auto& e, int32_t n, int32_t s) { return set_text_x_offset(e, n, 2.5f, s); },
     [](const TextContent& c) { return c.x_offset == 2.5f; }},
    {"ruby font",
     [](auto& e, int32_t n, int32_t s) {
       // In order: face, size, red, green, blue, bold width, edge width, edge red, green, blue,
       // and character spacing. Face, size and one channel of each colour are out of range on
       // purpose to exercise the clamps.
       return set_text_ruby_font(e, n, RubyFont{-1, 0, 300, 1, 2, 0.5f, 2, 3, 4, -5, 6}, s);
     },
     [](const TextContent& c) {
       const auto& r = c.ruby_style;
       // The ruby weight is 400 although the bold width is 0.5; set_font_bold_weight would give
       // 500 for the same width. The edge colour 3, 4, -5 becomes 3, 4, 0, packed as 0xFF000403.
       return r.face == 0 && r.size == 1.0f && r.bold_width == 0.5f && r.weight == 400 && r.edge_down == 2 &&
              r.color.packed() == 0xFF0201FFu && r.edge_color.packed() == 0xFF000403u && c.ruby_char_spacing == 6;
     }},
};

TEST(TextSettings, EachSetterStoresItsFieldOnEveryStateAndRefusesOtherStateNumbers) {
  for (const SetterRow& row : kSetterRows) {
    // A fresh engine for each row, so a value stored by an earlier row cannot satisfy this one.
    PartsEngineState e = outline_engine();
    // Refusal comes before creation: a bad state number returns false and part 7 must still not
    // exist.
    for (int32_t state : {0, 4, -1}) {
      EXPECT_FALSE(row.set(e, 7, state)) << row.what << " state " << state;
      EXPECT_EQ(e.find(7), nullptr) << row.what << " state " << state;
    }
    // 1 and 3 are the two ends of the valid range. State 2 is left out so that it can show below
    // that nothing spilled over.
    for (int32_t state : {1, 3}) {
      ASSERT_TRUE(row.set(e, 7, state)) << row.what;
      EXPECT_EQ(e.find(7)->states[std::size_t(state - 1)].kind, PartContentKind::Text) << row.what;
      EXPECT_TRUE(row.stored(content(e, 7, state))) << row.what << " state " << state;
    }
    EXPECT_EQ(e.find(7)->states[1].kind, PartContentKind::Uninitialized) << row.what;
  }
}

TEST(TextSettings, AStyleChangeRelaysOutAndAnUnchangedOneKeepsTheTexture) {
  PartsEngineState e = outline_engine();
  ASSERT_TRUE(set_text(e, 5, sjis("Ab"), 1));
  // A reference and not a copy, so later reads of s see what the setters did to the state.
  const PartState& s = e.find(5)->states[0];
  // Copied by value, since s changes with the font size.
  const int32_t width16 = s.content_width;
  ASSERT_GT(width16, 0);
  ASSERT_TRUE(set_font_size(e, 5, 32, 1));
  // Taken after the change to size 32 has been drawn, so it is the baseline for the calls that
  // must change nothing.
  const uint8_t* pixels = s.texture.pixels.data();
  EXPECT_GT(s.content_width, width16);
  EXPECT_EQ(s.draw_rect.width, s.content_width);
  // Every setter given what is stored already leaves the same texture.
  const std::function<bool()> again[] = {
      [&] { return set_font_size(e, 5, 32, 1); },
      [&] { return set_font_type(e, 5, 0, 1); },
      [&] { return set_font_color(e, 5, 255, 255, 255, 1); },
      [&] { return set_font_bold_weight(e, 5, 0, 1); },
      [&] { return set_text_line_space(e, 5, 0, 1); },
      [&] { return set_text_x_offset(e, 5, 0, 1); },
      [&] { return set_text_ruby_font(e, 5, RubyFont{}, 1); },  // not compared: stored only
  };
  for (const auto& set : again) {
    ASSERT_TRUE(set());
    // The buffer's address is compared, not its contents, because a needless redraw would produce
    // identical pixels.
    EXPECT_EQ(s.texture.pixels.data(), pixels);
  }
  EXPECT_EQ(content(e, 5).ruby_style.size, 10.0f);
  // A change draws a new texture: a stand-in picture is replaced, four
  // pixels wider than before for the x offset.
  const int32_t drawn = s.texture.width;
  // A new buffer could land at the old address, so a redraw is proved by size instead: the 1 by 1
  // picture cannot survive it.
  e.find(5)->states[0].texture = gfx::texture::new_filled(1, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(set_text_x_offset(e, 5, 4, 1));
  EXPECT_EQ(s.texture.width, drawn + 4);
}

TEST(TextSettings, AStyleOnAnEmptyTextNeitherLaysOutNorRecomposes) {
  PartsEngineState e = outline_engine();
  ASSERT_TRUE(set_font_size(e, 5, 20, 1));
  // Composing leaves dirty at 0. Without this pass the mark from creating the part would hide
  // whether the next setter adds one.
  update_matrix(e);
  ASSERT_EQ(e.find(5)->dirty, 0);
  // 24 differs from the stored 20, so the shortcut for unchanged values does not apply here; it is
  // the empty text that spares the layout.
  ASSERT_TRUE(set_font_size(e, 5, 24, 1));
  EXPECT_EQ(e.find(5)->dirty, 0);
  EXPECT_EQ(e.find(5)->states[0].content_width, 0);
  EXPECT_EQ(content(e, 5).style.size, 24.0f);
}

TEST(TextSettings, AFontSetterOnACgStateLeavesAnEmptyTextState) {
  PartsEngineState e = outline_engine();
  Part& p = get_or_create_part(e, 3);
  // The state argument here is an index from 0, unlike the setters' state number, so this is the
  // state that set_font_color reaches as 1.
  reset_part_state(e, 3, 0, PartContentKind::Cg);
  // Picture and size are filled in by hand so that the old content is visible if it outlives the
  // change of kind.
  p.states[0].texture = gfx::texture::new_filled(4, 4, 0xFFFFFFFF);
  p.states[0].content_width = p.states[0].content_height = 4;
  ASSERT_TRUE(set_font_color(e, 3, 1, 2, 3, 1));
  EXPECT_EQ(p.states[0].kind, PartContentKind::Text);
  EXPECT_TRUE(p.states[0].texture.pixels.empty());
  EXPECT_TRUE(content(e, 3).text.is_empty());
}

TEST(TextSettings, TextIsAddedReplacedAndReadBackWithoutCreatingParts) {
  PartsEngineState e = outline_engine();
  // On a missing part text_of gives an empty string and text_content a null pointer, and the part
  // is still missing afterwards.
  EXPECT_TRUE(text_of(e, 9, 1).is_empty());
  EXPECT_EQ(text_content(e, 9, 1), nullptr);
  EXPECT_FALSE(is_fixed_text(e, 9));
  EXPECT_EQ(e.find(9), nullptr);
  EXPECT_FALSE(set_text(e, 9, sjis("A"), 0));
  EXPECT_FALSE(set_text(e, 9, sjis("A"), 4));
  EXPECT_FALSE(add_text(e, 9, sjis("A"), 4));
  EXPECT_EQ(e.find(9), nullptr);

  // Adding to a part that does not exist creates it and makes state 2 a text state; state 1 stays
  // as it was, which is checked further down.
  ASSERT_TRUE(add_text(e, 9, sjis("A"), 2));
  const int32_t one = e.find(9)->states[1].content_width;
  ASSERT_TRUE(add_text(e, 9, sjis("B"), 2));
  EXPECT_EQ(text_of(e, 9, 2).view(), "AB");
  // The added letter joins the existing line instead of starting another.
  EXPECT_EQ(content(e, 9, 2).lines.at(0).glyphs.size(), 2u);
  EXPECT_GT(e.find(9)->states[1].content_width, one);
  // An empty addition still lays out and draws: a stand-in picture is replaced.
  const int32_t drawn = e.find(9)->states[1].texture.width;
  e.find(9)->states[1].texture = gfx::texture::new_filled(1, 1, 0xFFFFFFFFu);
  ASSERT_TRUE(add_text(e, 9, VexlonString(), 2));
  EXPECT_EQ(e.find(9)->states[1].texture.width, drawn);
  ASSERT_TRUE(set_text(e, 9, sjis("C"), 2));
  EXPECT_EQ(text_of(e, 9, 2).view(), "C");
  // This counts on the test font giving C the same width as A.
  EXPECT_EQ(e.find(9)->states[1].content_width, one);
  EXPECT_TRUE(text_of(e, 9, 1).is_empty()) << "state 1 is no text state";

  // The origin mode places the new size.
  set_origin_pos_mode(e, 9, 5);
  set_pos(e, 9, 100, 50);
  // current_state is an index from 0, so 1 selects state 2, the one whose text is set next.
  e.find(9)->current_state = 1;
  ASSERT_TRUE(set_text(e, 9, sjis("CC"), 2));
  const PartState& s = e.find(9)->states[1];
  // Mode 5 centres the content on the position, with integer division: a width of 33 would put x
  // at 100 - 16 = 84. Mode and position were set earlier, so set_text itself has to place the
  // rectangle anew for the new size.
  EXPECT_EQ(s.draw_rect.x, 100 - s.content_width / 2);
  EXPECT_EQ(s.draw_rect.y, 50 - s.content_height / 2);

  fix_text(e, 9, true);
  EXPECT_TRUE(is_fixed_text(e, 9));
  // Only the low 8 bits are kept: 0x102 becomes 2.
  set_drag(e, 9, 0x102);
  EXPECT_EQ(e.find(9)->draggable, 2);
}

TEST(TextSettings, SetFontWritesTheWholeStyleAndSkipsAnUnchangedOne) {
  PartsEngineState e = outline_engine();
  EXPECT_FALSE(set_font(e, 4, FontSettings{}, 0));
  EXPECT_EQ(e.find(4), nullptr);
  // In order: face, size, red, green, blue, bold width, edge red, green, blue, and edge width.
  // Face -2 becomes 0, size 0 becomes 1, and the colour 300, -5, 7 becomes 255, 0, 7.
  ASSERT_TRUE(set_font(e, 4, FontSettings{-2, 0, 300, -5, 7, 0.7f, 1, 2, 3, 1.5f}, 1));
  const gfx::font::TextStyle& st = content(e, 4).style;
  EXPECT_EQ(st.face, 0u);
  EXPECT_EQ(st.size, 1.0f);
  EXPECT_EQ(st.weight, 700);
  EXPECT_EQ(st.bold_width, 0.7f);
  EXPECT_EQ(st.color.packed(), 0xFF0700FFu);
  EXPECT_EQ(st.edge_color.packed(), 0xFF030201u);
  EXPECT_EQ(st.edge_right, 1.5f);
  ASSERT_TRUE(set_font(e, 5, FontSettings{0, 16, 0, 0, 0, 5e6f, 0, 0, 0, 0}, 1));
  EXPECT_EQ(content(e, 5).style.weight, 4294967295u) << "1000 x 5e6 saturates";
  // A negative bold width is stored as given, but the weight falls back to 400 as it does for 0.
  ASSERT_TRUE(set_font(e, 5, FontSettings{0, 16, 0, 0, 0, -1, 0, 0, 0, 0}, 1));
  EXPECT_EQ(content(e, 5).style.weight, 400u);
  EXPECT_EQ(content(e, 5).style.bold_width, -1.0f);
  set_drag(e, 5, 256);
  EXPECT_EQ(e.find(5)->draggable, 0) << "the low 8 bits";
  set_drag(e, 5, 257);
  EXPECT_EQ(e.find(5)->draggable, 1);
  // Size 1 is kept by set_font (set_font_size raises sizes below 2 to 1 too).
  const FontSettings big{0, 24, 255, 255, 255, 0, 0, 0, 0, 0};
  ASSERT_TRUE(set_text(e, 4, sjis("Hi"), 1));
  // This call still changes the style written above, so the pixels are taken after it; the repeat
  // is the one that must skip the redraw.
  ASSERT_TRUE(set_font(e, 4, big, 1));
  PartState& s = e.find(4)->states[0];
  const uint8_t* pixels = s.texture.pixels.data();
  ASSERT_TRUE(set_font(e, 4, big, 1));
  EXPECT_EQ(s.texture.pixels.data(), pixels);
  // A change draws a new picture in place of a stand-in.
  s.texture = gfx::texture::new_filled(1, 1, 0xFFFFFFFFu);
  // Only the size differs from big, 25 against 24, and that one field is enough to draw again.
  ASSERT_TRUE(set_font(e, 4, FontSettings{0, 25, 255, 255, 255, 0, 0, 0, 0, 0}, 1));
  EXPECT_GT(s.texture.height, 1);
}

TEST(TextSettings, ResettingControllersLeavesController0) {
  PartsEngineState e = outline_engine();
  enable_controllers(e);
  add_controller(e, 0);
  add_controller(e, 0);
  // The list, the active controller and the next id go back together. With the next id at 1,
  // numbering resumes right after the controller that is kept.
  reset_controllers(e);
  EXPECT_EQ(e.controller_ids, std::vector<int32_t>{0});
  EXPECT_EQ(e.active_controller, 0);
  EXPECT_EQ(e.next_controller_id, 1);
}

}  // namespace text_settings_test
