// The settings the small text libraries keep for the script: the text-sprite
// font library's per-sprite records and clamps, TextSurfaceManager's style
// and its width query, NewFont's pen and MenuMsg's two values.
#include <cmath>

#include "gfx/font.h"
#include "graph_fixture.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace font_settings_test {

// Drives four script libraries by name through GraphFixture and compares what they answer as text.
// A test calls a setter with call or call_ref, then a getter, and show() prints the result with
// its type, so a wrong kind of number fails as surely as a wrong value. Failures come back as text
// too and are matched word for word. The settings live in the fixture's state, so a new
// GraphFixture starts from the defaults, while calls on one fixture build on each other in order.
// Width checks need use_fonts first and measure the same text directly with the font layer for
// comparison.
constexpr std::string_view kHbf = "HadruneBrannokFont";

// One call, then a getter and what it answers.
struct Row {
  const char* what;
  const char* set;
  std::vector<HllValue> set_args;
  const char* get;
  std::vector<HllValue> get_args;
  // Includes the type name, so Int(7) and Float(7.0) are different answers. Comparing text also
  // lets the NaN row match, which a float comparison could not, since NaN is unequal to itself.
  std::string answer;
};

TEST(HadruneBrannokFontSettings, SettersStoreAndGettersReadPerSprite) {
  const float nan = std::nanf("");
  // Home and pen take two rows apiece because one setter stores both halves: x is read back as a
  // float, y as an int. In the row for sprite -9 the setter and the getter must turn the number
  // into the same key, 4294967287 as 32 unsigned bits.
  const Row rows[] = {
      {"a negative face is 0", "SP_SetFontType", {I(1), I(-3)}, "SP_GetFontType", {I(1)}, "Int(0)"},
      {"a face", "SP_SetFontType", {I(1), I(257)}, "SP_GetFontType", {I(1)}, "Int(257)"},
      {"sizes are not clamped", "SP_SetFontSize", {I(1), F(-4.5f)}, "SP_GetFontSize", {I(1)}, "Float(-4.5)"},
      {"bold width", "SP_SetBoldWidth", {I(2), F(1.25f)}, "SP_GetBoldWidth", {I(2)}, "Float(1.25)"},
      {"edge width", "SP_SetEdgeWidth", {I(2), F(3.0f)}, "SP_GetEdgeWidth", {I(2)}, "Float(3.0)"},
      {"scale", "SP_SetScaleX", {I(2), F(0.5f)}, "SP_GetScaleX", {I(2)}, "Float(0.5)"},
      {"space scale", "SP_SetSpaceScaleX", {I(2), F(2.0f)}, "SP_GetSpaceScaleX", {I(2)}, "Float(2.0)"},
      {"char space", "SP_SetTextCharSpace", {I(2), F(-1.5f)}, "SP_GetTextCharSpace", {I(2)}, "Float(-1.5)"},
      {"line space", "SP_SetTextLineSpace", {I(2), I(6)}, "SP_GetTextLineSpace", {I(2)}, "Int(6)"},
      {"home x", "SP_SetTextHome", {I(3), F(10.4f), I(7)}, "SP_GetTextHomeX", {I(3)}, "Float(10.4)"},
      {"home y", "SP_SetTextHome", {I(3), F(10.4f), I(7)}, "SP_GetTextHomeY", {I(3)}, "Int(7)"},
      {"pen x", "SP_SetTextPos", {I(3), F(20.6f), I(-2)}, "SP_GetTextPosX", {I(3)}, "Float(20.6)"},
      {"pen y", "SP_SetTextPos", {I(3), F(20.6f), I(-2)}, "SP_GetTextPosY", {I(3)}, "Int(-2)"},
      {"last code", "SP_SetTextLastCharCode", {I(4), I(0x82A0)}, "SP_GetTextLastCharCode", {I(4)}, "Int(33440)"},
      {"a sprite number taken as unsigned",
       "SP_SetTextLineSpace",
       {I(-9), I(5)},
       "SP_GetTextLineSpace",
       {I(-9)},
       "Int(5)"},
      {"NaN edges are passed over", "SP_SetEdgeWidth", {I(5), F(nan)}, "SP_GetEdgeWidth", {I(5)}, "Float(nan)"},
      {"reduce descender is always 0",
       "SP_SetReduceDescender",
       {I(6), I(0)},
       "SP_GetReduceDescender",
       {I(6)},
       "Int(0)"},
  };
  for (const Row& r : rows) {
    // A fixture per row: several rows use the same sprite number, and a value left by an earlier
    // row must not be able to answer for a later one.
    GraphFixture f;
    // call_ref takes a list it can write ref arguments back into, and the rows are const, so each
    // call gets its own copy.
    std::vector<HllValue> set = r.set_args, get = r.get_args;
    ASSERT_TRUE(f.call_ref(kHbf, r.set, set)) << r.what;
    EXPECT_EQ(show(f.call_ref(kHbf, r.get, get)), r.answer) << r.what;
  }
  // Fresh numbers answer the defaults; SP_ClearState drops a record.
  GraphFixture f;
  EXPECT_EQ(show(f.call(kHbf, "SP_GetTextLastCharCode", {I(40)})), "Int(-1)");
  EXPECT_EQ(show(f.call(kHbf, "SP_GetFontSize", {I(40)})), "Float(16.0)");
  EXPECT_EQ(show(f.call(kHbf, "SP_GetScaleX", {I(40)})), "Float(1.0)");
  // No sprite 40 is made first; the record is kept by number. If the clear left the record in
  // place, the last getter would answer 5.5.
  ASSERT_TRUE(f.call(kHbf, "SP_SetTextPos", {I(40), F(5.5f), I(3)}));
  ASSERT_TRUE(f.call(kHbf, "SP_ClearState", {I(40)}));
  EXPECT_EQ(show(f.call(kHbf, "SP_GetTextPosX", {I(40)})), "Float(0.0)");
}

// The per-sprite records count in the run's budget of native tables: past it
// a new number's settings are not kept (its calls work on the defaults),
// with the budget's warning, and a cleared record makes room again.
TEST(HadruneBrannokFontSettings, RecordsPastTheBudgetAreNotKept) {
  GraphFixture f;
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(f.state);
  // This record must exist before the limit is lowered: it is the one that survives the full
  // budget and is later cleared to make room.
  ASSERT_TRUE(f.call(kHbf, "SP_SetTextLineSpace", {I(1), I(4)}));
  // The limit becomes exactly what is in use now, so the next new record is the first to go past
  // it.
  budget->set_limit(budget->in_use());
  // Built after set_limit because limit_text() describes the limit in force, and the warning will
  // quote the lowered one.
  const std::string refused =
      "HadruneBrannokFont's settings of sprite 7 is refused: the native tables of the run "
      "would pass " +
      budget->limit_text();
  testing_support::LogCapture log;
  // The refusal is only a warning: the call itself succeeds, and the 6 is lost, so the getter
  // below answers the default 0.
  ASSERT_TRUE(f.call(kHbf, "SP_SetTextLineSpace", {I(7), I(6)}));
  EXPECT_EQ(show(f.call(kHbf, "SP_GetTextLineSpace", {I(7)})), "Int(0)");
  EXPECT_EQ(show(f.call(kHbf, "SP_GetTextLineSpace", {I(1)})), "Int(4)");
  // The get is refused as the set was and is not told again: there has been
  // no room since.
  EXPECT_EQ(testing_support::without_largest_holders(log.take()), (std::vector<std::string>{refused}));
  // Giving up sprite 1's record frees enough for one other, so the same set that was refused above
  // now keeps its 6.
  ASSERT_TRUE(f.call(kHbf, "SP_ClearState", {I(1)}));
  ASSERT_TRUE(f.call(kHbf, "SP_SetTextLineSpace", {I(7), I(6)}));
  EXPECT_EQ(show(f.call(kHbf, "SP_GetTextLineSpace", {I(7)})), "Int(6)");
  // The earlier take() emptied the capture, so a warning here could only come from the calls since
  // then.
  EXPECT_TRUE(log.take().empty());
}

TEST(HadruneBrannokFontSettings, ColoursAreClampedAndReadBackWithoutAlpha) {
  GraphFixture f;
  // Clamped per channel, not wrapped: 300 becomes 255, -5 becomes 0 and 44 stays. In the edge
  // colour 256 must give 255, where keeping only the low byte would give 0.
  ASSERT_TRUE(f.call(kHbf, "SP_SetFontColor", {I(2), I(300), I(-5), I(44)}));
  ASSERT_TRUE(f.call(kHbf, "SP_SetEdgeColor", {I(2), I(1), I(256), I(255)}));
  // The refs start at 9, which no expected channel equals, so a ref the getter fails to write
  // shows up. The same list then goes to SP_GetEdgeColor, which has to overwrite the font colour
  // left in it.
  std::vector<HllValue> refs = {I(2), R(9), R(9), R(9)};
  ASSERT_TRUE(f.call_ref(kHbf, "SP_GetFontColor", refs));
  EXPECT_EQ((std::array{ref_value(refs[1]), ref_value(refs[2]), ref_value(refs[3])}), (std::array{255, 0, 44}));
  ASSERT_TRUE(f.call_ref(kHbf, "SP_GetEdgeColor", refs));
  EXPECT_EQ((std::array{ref_value(refs[1]), ref_value(refs[2]), ref_value(refs[3])}), (std::array{1, 255, 255}));
  // A fresh record: white text, black edge.
  refs = {I(8), R(), R(), R()};
  ASSERT_TRUE(f.call_ref(kHbf, "SP_GetEdgeColor", refs));
  EXPECT_EQ((std::array{ref_value(refs[1]), ref_value(refs[2]), ref_value(refs[3])}), (std::array{0, 0, 0}));
  // Only the middle channel is a plain int; the error quotes that argument, although the refs
  // around it are good.
  refs = {I(8), R(), I(0), R()};
  EXPECT_EQ(show(f.call_ref(kHbf, "SP_GetFontColor", refs)), "VM error: expected ref int HLL arg, got " + debug(I(0)));
}

TEST(HadruneBrannokFontSettings, ArgumentErrorsAndReduceDescenderWarnings) {
  GraphFixture f;
  // The cases cover a missing argument, a list that is too short and a wrong type. An int given
  // for a float is refused, not converted: I(3) fails where F(3) would be taken.
  struct Err {
    const char* name;
    std::vector<HllValue> args;
    std::string error;
  } errors[] = {
      {"SetFontSize", {}, "missing HLL argument 0"},
      {"SetFontSize", {I(3)}, "expected float HLL arg, got " + debug(I(3))},
      {"SetTextPos", {F(1)}, "expected at least 2 HLL arguments"},
      {"SP_SetTextHome", {I(1), F(1)}, "expected at least 3 HLL arguments"},
      {"SP_SetFontColor", {I(1), I(1), I(1)}, "expected at least 4 HLL arguments"},
      {"SP_GetFontType", {S("x")}, "expected int HLL arg, got " + debug(S("x"))},
  };
  for (Err& e : errors) EXPECT_EQ(show(f.call(kHbf, e.name, e.args)), "VM error: " + e.error) << e.name;
  // A failed setter changed nothing.
  ASSERT_FALSE(f.call(kHbf, "SP_SetTextPos", {I(1), F(3), S("x")}));
  EXPECT_EQ(show(f.call(kHbf, "SP_GetTextPosX", {I(1)})), "Float(0.0)");

  testing_support::LogCapture log;
  // Of the four calls only those with 2 and -1 warn, and all four succeed. The two messages are
  // spelled differently, with an underscore for the library-wide setter and a dot for the
  // per-sprite one.
  ASSERT_TRUE(f.call(kHbf, "SetReduceDescender", {I(0)}));
  ASSERT_TRUE(f.call(kHbf, "SetReduceDescender", {I(2)}));
  ASSERT_TRUE(f.call(kHbf, "SP_SetReduceDescender", {I(4), I(0)}));
  ASSERT_TRUE(f.call(kHbf, "SP_SetReduceDescender", {I(4), I(-1)}));
  EXPECT_EQ(log.leveled_lines(),
            (std::vector<std::string>{
                "1 [HLL:HadruneBrannokFont] WARNING: HadruneBrannokFont_SetReduceDescender(2)",
                "1 [HLL:HadruneBrannokFont] WARNING: HadruneBrannokFont.SP_SetReduceDescender(4, -1)",
            }));
}

TEST(HadruneBrannokFontSettings, ActualSizesAreTheFontLayersRoundedSizes) {
  GraphFixture f;
  f.use_fonts();
  // Sizes go to the nearest whole number with a least value of 1: 2.5 gives 3, while 0.3, NaN and
  // minus infinity give 1. Huge sizes stop at INT32_MAX, which as a float is 2147483648; the
  // printed 2147483600 is a shorter number that reads back as that same float.
  struct Size {
    int32_t face;
    float size;
    std::string answer;
  } sizes[] = {
      {0, 15.6f, "Float(16.0)"},      {0, 0.3f, "Float(1.0)"},          {0, 2.5f, "Float(3.0)"},
      {-4, 15.6f, "Float(16.0)"},     {1, std::nanf(""), "Float(1.0)"}, {0, -INFINITY, "Float(1.0)"},
      {0, 1500.4f, "Float(1500.0)"},  {0, 4096.0f, "Float(4096.0)"},
      // Rounded to a whole size with saturation.
      {0, INFINITY, "Float(2147483600.0)"}, {0, 1e30f, "Float(2147483600.0)"}, {0, 2147483648.0f, "Float(2147483600.0)"},
  };
  for (const Size& z : sizes) {
    EXPECT_EQ(show(f.call(kHbf, "GetActualFontSize", {I(z.face), F(z.size)})), z.answer) << z.size;
    // Despite its name this query has the same expected answers as the one above: 15.6 gives 16
    // from both.
    EXPECT_EQ(show(f.call(kHbf, "GetActualFontSizeRoundDown", {I(z.face), F(z.size)})), z.answer) << z.size;
  }
  // The width query measures in the library-wide style only.
  ASSERT_TRUE(f.call(kHbf, "SetFontSize", {F(30.0f)}));
  ASSERT_TRUE(f.call(kHbf, "SetCharacterSpacing", {F(2.0f)}));
  // A record for sprite 0 is still a per-sprite record; if it leaked into the library-wide style,
  // the text would be measured at size 8 instead of 30.
  ASSERT_TRUE(f.call(kHbf, "SP_SetFontSize", {I(0), F(8.0f)}));
  gfx::font::TextStyle style;
  style.size = 30.0f;
  style.font_spacing = 2.0f;
  const float want = f.with([&](hll::HllState& s) {
    return gfx::font::text_width(s.gfx->fonts, style, core::VexlonString::from_raw("Wide text").bytes());
  });
  // Guards the comparison below, which two zero widths would also satisfy.
  EXPECT_GT(want, 0.0f);
  EXPECT_EQ(show(f.call(kHbf, "GetTextWidth", {S("Wide text")})), debug(HllRet{ret::Float{want}}));
}

TEST(HadruneBrannokFontSettings, PenGoesHomeAndDownALine) {
  GraphFixture f;
  ASSERT_TRUE(f.call(kHbf, "SP_SetTextHome", {I(2), F(10.4f), I(5)}));
  ASSERT_TRUE(f.call(kHbf, "SP_SetTextPos", {I(2), F(20.6f), I(40)}));
  // The 99.0 does not move the pen, which lands on the stored home (10.4, 5). The argument still
  // has to be a float, as the refused I(1) below shows.
  ASSERT_TRUE(f.call(kHbf, "SP_TextHome", {I(2), F(99.0f)}));
  EXPECT_EQ(show(f.call(kHbf, "SP_GetTextPosX", {I(2)})), "Float(10.4)");
  EXPECT_EQ(show(f.call(kHbf, "SP_GetTextPosY", {I(2)})), "Int(5)");
  EXPECT_EQ(show(f.call(kHbf, "SP_TextHome", {I(2), I(1)})), "VM error: expected float HLL arg, got " + debug(I(1)));
  // The pen drops by the size rounded to a whole number, at least 1: 40 + 21 = 61 for 20.6, and 41
  // for 0.2, NaN and -8. The sum wraps at 32 bits: 1e30 counts as INT32_MAX, and 7 + 2147483647
  // comes round to INT32_MIN + 6.
  struct Step {
    float size;
    int32_t from, to;
  } steps[] = {{20.6f, 40, 61},           {0.2f, 40, 41},
               {std::nanf(""), 40, 41},   {-8.0f, 40, 41},
               {1e30f, 7, INT32_MIN + 6}, {24.0f, INT32_MAX, INT32_MIN + 23}};
  for (const Step& st : steps) {
    // The steps share one fixture, so the pen is placed afresh each time. The x of 1.5 makes the
    // return to 0.0 visible.
    ASSERT_TRUE(f.call(kHbf, "SP_SetTextPos", {I(3), F(1.5f), I(st.from)}));
    ASSERT_TRUE(f.call(kHbf, "SP_TextNewLine", {I(3), F(st.size)}));
    EXPECT_EQ(show(f.call(kHbf, "SP_GetTextPosY", {I(3)})), "Int(" + std::to_string(st.to) + ")") << st.size;
    EXPECT_EQ(show(f.call(kHbf, "SP_GetTextPosX", {I(3)})), "Float(0.0)");
  }
  // Clearing drops the sprite's drawn text but not the library's record.
  f.make_sprite(4, 4, 4);
  f.with([](hll::HllState& s) {
    gfx::Sprite& sp = *gfx::scene::get_sprite(s.gfx->sprites, 4);
    // The drawn text is planted straight into the sprite, so this part needs neither fonts nor a
    // drawing call.
    sp.text_texture = gfx::texture::new_filled(4, 4, 0xFFFFFFFF);
    sp.text_layers.push_back({});
  });
  ASSERT_TRUE(f.call(kHbf, "SP_SetTextPos", {I(4), F(3.0f), I(3)}));
  ASSERT_TRUE(f.call(kHbf, "SP_TextClear", {I(4)}));
  EXPECT_TRUE(f.with([](hll::HllState& s) {
    const gfx::Sprite& sp = *gfx::scene::get_sprite(s.gfx->sprites, 4);
    return !sp.text_texture && sp.text_layers.empty();
  }));
  EXPECT_EQ(show(f.call(kHbf, "SP_GetTextPosY", {I(4)})), "Int(3)");
  // Clearing a sprite that does not exist succeeds and must not create it.
  ASSERT_TRUE(f.call(kHbf, "SP_TextClear", {I(9)}));
  EXPECT_FALSE(f.has_sprite(9));
}

// The start hook puts the library-wide settings back to their defaults and
// leaves the per-sprite records as they are.
TEST(HadruneBrannokFontSettings, TheStartHookResetsOnlyTheLibraryWideSettings) {
  GraphFixture f;
  f.use_fonts();
  const auto width = [&] { return show(f.call(kHbf, "GetTextWidth", {S("AAAA")})); };
  const std::string plain = width();
  ASSERT_TRUE(f.call(kHbf, "SetFontSize", {F(40.0f)}));
  ASSERT_TRUE(f.call(kHbf, "SetCharacterSpacing", {F(3.0f)}));
  // Proves the two settings changed the width; without this, the equality after the hook would
  // hold even if it reset nothing.
  ASSERT_NE(width(), plain);
  ASSERT_TRUE(f.call(kHbf, "SP_SetFontSize", {I(7), F(30.0f)}));
  HllContext ctx{*f.machine, f.host};
  const HllLibrary& lib = f.lib(kHbf);
  // The hook is optional on a library, so its presence is asserted before it is dereferenced and
  // run by hand.
  ASSERT_TRUE(lib.module_init);
  ASSERT_TRUE((*lib.module_init)(ctx).has_value());
  EXPECT_EQ(width(), plain);
  // 30 is the stored value; a dropped record would answer the default 16.
  EXPECT_EQ(show(f.call(kHbf, "SP_GetFontSize", {I(7)})), "Float(30.0)");
}

TEST(TextSurfaceManager, MeasuresWithTheStyleItKeeps) {
  GraphFixture f;
  f.use_fonts();
  // The ref starts at -1, so a 0 for empty text is a width that was really written. EXPECT is used
  // because the fatal ASSERT macros only work in functions returning void.
  const auto measure = [&](std::string_view text) {
    std::vector<HllValue> args = {S(text), R(-1)};
    EXPECT_EQ(show(f.call_ref("TextSurfaceManager", "GetFontWidth", args)), "Bool(true)");
    return ref_value(args[1]);
  };
  // The library answers a whole number, so the float width is rounded up: 41.2 would be expected
  // as 42.
  const auto expected = [&](const gfx::font::TextStyle& style, std::string_view text) {
    return f.with([&](hll::HllState& s) {
      return static_cast<int32_t>(
          std::ceil(gfx::font::text_width(s.gfx->fonts, style, core::VexlonString::from_raw(text).bytes())));
    });
  };
  gfx::font::TextStyle style;
  EXPECT_EQ(measure("Width 1"), expected(style, "Width 1"));
  EXPECT_GT(measure("Width 1"), 0);
  EXPECT_EQ(measure(""), 0);
  ASSERT_TRUE(f.call("TextSurfaceManager", "SetFontSize", {I(31)}));
  // Nothing in `style` is changed to match this, so a negative face has to measure like the face a
  // fresh TextStyle has.
  ASSERT_TRUE(f.call("TextSurfaceManager", "SetFontType", {I(-3)}));
  ASSERT_TRUE(f.call("TextSurfaceManager", "SetFontBoldWeight", {F(1.5f)}));
  ASSERT_TRUE(f.call("TextSurfaceManager", "SetFontEdgeWeight", {F(2.5f)}));
  // Set on the font state that both the library and expected() measure with, so the two stay
  // comparable.
  f.with([](hll::HllState& s) { s.gfx->fonts.edge_padding = true; });
  style.size = 31;
  style.bold_width = 1.5f;
  style.edge_left = style.edge_up = style.edge_right = style.edge_down = 2.5f;
  EXPECT_EQ(measure("Width 1"), expected(style, "Width 1"));
  // Only the side edges go, and the library still has 2.5 all round. Its width must now be the
  // larger, which shows that the edge weight reaches the measurement.
  style.edge_left = style.edge_right = 0;
  EXPECT_GT(measure("Width 1"), expected(style, "Width 1"));

  std::vector<HllValue> by_value = {S("a"), I(0)};
  EXPECT_EQ(show(f.call_ref("TextSurfaceManager", "GetFontWidth", by_value)),
            "VM error: expected ref int HLL arg, got " + debug(I(0)));
  // A short list names the first argument missing, before anything is read.
  EXPECT_EQ(show(f.call("TextSurfaceManager", "GetFontWidth", {S("a")})), "VM error: missing HLL argument 1");
  EXPECT_EQ(show(f.call("TextSurfaceManager", "GetFontWidth", {I(3)})), "VM error: missing HLL argument 1");
  EXPECT_EQ(show(f.call("TextSurfaceManager", "GetFontWidth")), "VM error: missing HLL argument 0");
  EXPECT_EQ(show(f.call("TextSurfaceManager", "SetFontColor", {I(1), I(2)})),
            "VM error: expected at least 3 HLL arguments");
  EXPECT_EQ(show(f.call("TextSurfaceManager", "SetFontEdgeWeight", {I(2)})),
            "VM error: expected float HLL arg, got " + debug(I(2)));
}

TEST(NewFontPen, ThePenIsSetAndReadWhole) {
  GraphFixture f;
  ASSERT_TRUE(f.call("NewFont", "SetTextPos", {I(12), I(-7)}));
  std::vector<HllValue> refs = {R(), R()};
  ASSERT_TRUE(f.call_ref("NewFont", "GetTextPos", refs));
  EXPECT_EQ(ref_value(refs[0]), 12);
  EXPECT_EQ(ref_value(refs[1]), -7);
  ASSERT_TRUE(f.call("NewFont", "SetTextX", {I(3)}));
  // A bool is accepted where an int is expected and is stored as 1.
  ASSERT_TRUE(f.call("NewFont", "SetTextY", {B(true)}));
  EXPECT_EQ(show(f.call("NewFont", "GetTextX")), "Int(3)");
  EXPECT_EQ(show(f.call("NewFont", "GetTextY")), "Int(1)");
  EXPECT_EQ(show(f.call("NewFont", "SetTextPos", {I(1)})), "VM error: expected at least 2 HLL arguments");
  refs = {R()};
  EXPECT_EQ(show(f.call_ref("NewFont", "GetTextPos", refs)), "VM error: missing HLL argument 1");
  refs = {R(), I(4)};
  EXPECT_EQ(show(f.call_ref("NewFont", "GetTextPos", refs)), "VM error: expected ref int HLL arg, got " + debug(I(4)));
  // X is still 3: the short SetTextPos above, whose only argument was 1, was refused without
  // storing it.
  EXPECT_EQ(show(f.call("NewFont", "GetTextX")), "Int(3)");
}

// A struct of `values` in the machine's heap.
int32_t struct_of(GraphFixture& f, std::vector<int32_t> values) {
  auto page = std::make_unique<Page>();
  page->page_type = PageType::StructPage;
  page->values = std::move(values);
  // The heap takes over the page and hands back its index, which means something only in this
  // fixture's machine.
  return heap::alloc_page(f.machine->heap, std::move(page));
}

TEST(NewFontPen, MetricsStructsAreCheckedBeforeAnythingChanges) {
  GraphFixture f;
  // Fourteen fields, one more than the required 13, so a longer struct is accepted. Values such as
  // 700 and -3 are no reason to refuse it either.
  const int32_t full = struct_of(f, {255, 0, 0, 0, 700, -3, 0, 0, 3, 1, 0, 0, 255, 99});
  EXPECT_EQ(show(f.call("NewFont", "SetTextMetrics", {cell::Struct{full}})), "Int(1)");
  // Twelve fields, one short of the limit, to pin the exact boundary.
  const int32_t short_one = struct_of(f, std::vector<int32_t>(12, 1));
  EXPECT_EQ(show(f.call("NewFont", "SetTextMetrics", {cell::Struct{short_one}})),
            "VM error: NewFont.SetTextMetrics: struct has < 13 fields");
  // No page has this index. The error comes without the "VM error:" prefix that the other failures
  // here carry.
  EXPECT_EQ(show(f.call("NewFont", "SetTextMetrics", {cell::Struct{9999}})), "invalid page index: 9999");
  // A plain int is turned down for its type, even if a page with that number exists.
  EXPECT_EQ(show(f.call("NewFont", "SetTextMetrics", {I(1)})),
            "VM error: expected heap-slot HLL arg, got " + debug(I(1)));
  EXPECT_EQ(show(f.call("NewFont", "SetTextMetrics")), "VM error: missing HLL argument 0");
}

TEST(MenuMsg, KeepsAStateAndAFlag) {
  GraphFixture f;
  EXPECT_EQ(show(f.call("MenuMsg", "GetState")), "Int(0)");
  EXPECT_EQ(show(f.call("MenuMsg", "GetEnable")), "Int(0)");
  ASSERT_TRUE(f.call("MenuMsg", "SetState", {I(-12)}));
  // The flag is reduced to 0 or 1, so 7 reads back as 1, whereas the state keeps its number as
  // given, negative included.
  ASSERT_TRUE(f.call("MenuMsg", "SetEnable", {I(7)}));
  EXPECT_EQ(show(f.call("MenuMsg", "GetState")), "Int(-12)");
  EXPECT_EQ(show(f.call("MenuMsg", "GetEnable")), "Int(1)");
  ASSERT_TRUE(f.call("MenuMsg", "SetEnable", {I(0)}));
  EXPECT_EQ(show(f.call("MenuMsg", "GetEnable")), "Int(0)");
  EXPECT_EQ(show(f.call("MenuMsg", "SetState")), "VM error: missing HLL argument 0");
}

}  // namespace font_settings_test
}  // namespace graph_lib_test
