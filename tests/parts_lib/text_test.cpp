// Text and fonts of part states through the script names: the three forms of
// the text getter, the style setters under both names with their clamps read
// back through the font property, the spacing and placement values with the
// float setters' reading order, the font-property routines the widgets share,
// and setters that change nothing lay nothing out.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "libs/parts/text_lib.h"
#include "parts/text_settings.h"
#include "parts_fixture.h"
#include "testing/log_capture.h"
#include "tests/gfx/font_util.h"

namespace parts_lib_test {
namespace text_test {

// Calls the text functions by their script names on a fixture and compares each answer, printed as
// a string, with the expected one. The rows of a table run in order on one fixture, so a row may
// read what earlier rows stored in the shared parts state. Values that the script getters used
// here do not give are read from that state directly through the fixture's with. Content sizes are
// read straight after a setter, but a texture is read only after settle_text_pictures has brought
// the pictures up to date.
struct Step {
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

// A fixture whose parts engine lays text out with the installed outline fonts.
struct TextFixture : PartsFixture {
  // The font manager goes in before any test body runs, so that layout has fonts from the first
  // SetText on.
  TextFixture() {
    with([](hll::HllState& hs) {
      hs.parts.fonts = font_test::manager();
      return 0;
    });
  }
  std::size_t part_count() {
    return with([](hll::HllState& hs) { return hs.parts.parts.size(); });
  }
  // Width and height of a state's content.
  std::pair<int32_t, int32_t> size(int32_t n, int32_t state = 1) {
    // States are numbered from 1 in scripts and from 0 in the vector, so state 1 is states[0]. The
    // part must exist and the state must be in range, as neither is checked here.
    return with([&](hll::HllState& hs) {
      const parts::PartState& s = hs.parts.find(n)->states[static_cast<std::size_t>(state - 1)];
      return std::pair{s.content_width, s.content_height};
    });
  }
  // The font property of a state as "face,size,r,g,b,bold,er,eg,eb,edge".
  std::string font_property(int32_t n, int32_t state = 1) {
    // Twelve arguments by position: the part at 0, face, size and colour at 1 to 5, the bold
    // weight at 6, the edge colour at 7 to 9, the edge weight at 10 and the state at 11. Only the
    // two weights are float references, and a reference of the wrong kind fails the call.
    std::vector<vm::HllValue> a{I(n),           cell::RefInt{}, cell::RefInt{},   cell::RefInt{},
                                cell::RefInt{}, cell::RefInt{}, cell::RefFloat{}, cell::RefInt{},
                                cell::RefInt{}, cell::RefInt{}, cell::RefFloat{}, I(state)};
    auto r = call_with("GetPartsTextFontProperty", a);
    // The error comes back as text, so a failing call shows its message in the comparison instead
    // of stopping the test.
    if (!r) return "error: " + r.error().message_text();
    // The call writes its results into the references held in a, so they are picked out of the
    // same vector afterwards.
    auto i = [&](std::size_t k) { return std::get<cell::RefInt>(a[k]).value; };
    auto fl = [&](std::size_t k) { return std::get<cell::RefFloat>(a[k]).value; };
    // Whole floats print without a decimal point, which is why an unset weight reads "0" and a
    // bold weight of -1.0f reads "-1".
    return fmt::format("{},{},{},{},{},{},{},{},{},{}", i(1), i(2), i(3), i(4), i(5), fl(6), i(7), i(8), i(9),
                       fl(10));
  }
};

TEST(PartsText, TextIsSetAppendedAndReadInEachForm) {
  TextFixture f;
  // Part 4 builds up over the rows: "ab", then "<c" and "d" appended give "ab<cd" in state 1,
  // while state 2 stays empty until it is set to "x".
  const Step steps[] = {
      {"a new part", "SetText", {I(4), S("ab"), I(1)}, "Bool(true)"},
      {"", "AddPartsText", {I(4), S("<c"), I(1)}, "Bool(true)"},
      {"", "Parts_AddPartsText", {I(4), S("d"), I(1)}, "Bool(true)"},
      {"part and state", "GetTextPartsText", {I(4), I(1)}, "String(\"ab<cd\")"},
      {"other state", "GetTextPartsText", {I(4), I(2)}, "String(\"\")"},
      {"replaced", "Parts_SetText", {I(4), S("x"), I(2)}, "Bool(true)"},
      {"", "GetTextPartsText", {I(4), I(2)}, "String(\"x\")"},
      {"state 0", "SetText", {I(5), S("x"), I(0)}, "Bool(false)"},
      {"state 4", "AddPartsText", {I(5), S("x"), I(4)}, "Bool(false)"},
      {"missing part", "GetTextPartsText", {I(5), I(1)}, "String(\"\")"},
      {"state out of range", "GetTextPartsText", {I(4), I(-1)}, "String(\"\")"},
      {"string where the part is", "SetText", {S("x"), S("x"), I(1)}, "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }"},
      {"no state", "SetText", {I(4), S("x")}, "VM error: missing HLL argument 2"},
      {"no arguments", "GetTextPartsText", {}, "VM error: missing HLL argument 0"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // Only part 4 exists. The refused states 0 and 4 and the read of a missing part have not created
  // part 5.
  EXPECT_EQ(f.part_count(), 1u);

  // The by-reference forms: (part, ref, state) and (ref, part, state).
  std::vector<vm::HllValue> second{I(4), cell::RefString{3, core::VexlonString::from_raw("old")}, I(1)};
  // With a reference among the arguments the answer is Void and the text goes into the reference.
  // The "old" it starts with must be replaced, not extended.
  ASSERT_EQ(testing_support::show(f.call_with("GetTextPartsText", second)), "Void");
  EXPECT_EQ(std::get<cell::RefString>(second[1]).value, core::VexlonString::from_raw("ab<cd"));
  // Here the reference comes before the part, and state 2 is read so that the result differs from
  // that of the other form.
  std::vector<vm::HllValue> first{cell::RefString{3, {}}, I(4), I(2)};
  ASSERT_EQ(testing_support::show(f.call_with("GetTextPartsText", first)), "Void");
  EXPECT_EQ(std::get<cell::RefString>(first[0]).value, core::VexlonString::from_raw("x"));

  // A CG state answers the empty text.
  f.add_cg("bg", solid_cg(4, 4, 0xFF0000FFu));
  ASSERT_EQ(f.show("SetPartsCG", {I(9), S("bg"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("GetTextPartsText", {I(9), I(1)}), "String(\"\")");
}

TEST(PartsText, StyleSettersClampAndReadBackThroughTheFontProperty) {
  TextFixture f;
  EXPECT_EQ(f.font_property(3), "0,16,255,255,255,0,0,0,0,0") << "defaults of a missing part";
  // Reading the defaults must not create the part as a side effect.
  EXPECT_EQ(f.part_count(), 0u);
  const Step steps[] = {
      {"", "SetPartsFontSize", {I(3), I(0), I(1)}, "Bool(true)"},
      {"", "Parts_SetPartsFontType", {I(3), I(-3), I(1)}, "Bool(true)"},
      {"", "SetPartsFontColor", {I(3), I(300), I(-5), I(128), I(1)}, "Bool(true)"},
      {"", "Parts_SetPartsFontEdgeColor", {I(3), I(1), I(2), I(999), I(1)}, "Bool(true)"},
      {"", "Parts_SetPartsFontBoldWeight", {I(3), F(0.5f), I(1)}, "Bool(true)"},
      {"", "SetPartsFontEdgeWeight", {I(3), F(2.5f), I(1)}, "Bool(true)"},
      {"state 4 creates nothing", "SetPartsFontSize", {I(8), I(20), I(4)}, "Bool(false)"},
      {"", "Parts_SetTextEnableTag", {I(8), I(1), I(0)}, "Void"},
      {"float for an int", "SetPartsFontSize", {I(3), F(2.0f), I(1)}, "VM error: expected int HLL arg, got Float(2.0)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // Traced from the rows: face -3 becomes 0, size 0 becomes 1, the colour 300, -5, 128 becomes
  // 255, 0, 128, and the edge blue 999 becomes 255. The weights 0.5 and 2.5 pass unchanged. The
  // last row failed on its float argument, so the size is still 1.
  EXPECT_EQ(f.font_property(3), "0,1,255,0,128,0.5,1,2,255,2.5");
  // The bold weight is also turned into a font weight, a thousand times its value: 0.5 gives 500.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return parts::text_content(hs.parts, 3, 1)->style.weight; }), 500);
  // Part 8 was named only with states 4 and 0, and neither setter may create a part for a state
  // out of range.
  EXPECT_EQ(f.part_count(), 1u);

  // SetFont sets all at once and leaves the scale as it was.
  ASSERT_EQ(f.show("Parts_SetTextScaleX", {I(6), F(0.5f), I(2)}), "Void");
  ASSERT_EQ(f.show("SetFont", {I(6), I(1), I(24), I(10), I(20), I(30), F(-1.0f), I(40), I(50), I(60), F(1.5f), I(2)}),
            "Bool(true)");
  // A negative bold weight is not clamped and reads back as -1, although the font weight checked
  // next stays at 400.
  EXPECT_EQ(f.font_property(6, 2), "1,24,10,20,30,-1,40,50,60,1.5");
  f.with([](hll::HllState& hs) {
    const auto& s = parts::text_content(hs.parts, 6, 2)->style;
    EXPECT_EQ(s.weight, 400);
    EXPECT_EQ(s.scale_x, 0.5f);
    return 0;
  });
  EXPECT_EQ(f.show("SetFont", {I(6), I(1), I(24), I(10), I(20), I(30), F(1.0f), I(40), I(50), I(60), F(1.5f)}),
            "VM error: missing HLL argument 11");

  // A size of 1e10 reads back saturated; the property needs all twelve arguments, by reference.
  f.with([](hll::HllState& hs) { return parts::set_font_size(hs.parts, 7, 5, 1); });
  f.with([](hll::HllState& hs) {
    // Written past the setter to get a size no int can hold. The property is read as an int, so
    // 1e10 has to stop at 2147483647.
    const_cast<parts::TextContent*>(parts::text_content(hs.parts, 7, 1))->style.size = 1e10f;
    return 0;
  });
  EXPECT_EQ(f.font_property(7), "0,2147483647,255,255,255,0,0,0,0,0");
  // Index 2 holds a plain int where a reference belongs, yet the error names argument 11: the
  // state is looked for before any reference is written.
  std::vector<vm::HllValue> short_args{I(3), cell::RefInt{}, I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("GetPartsTextFontProperty", short_args)),
            "VM error: missing HLL argument 11");
  // The plain int sits at index 3, behind two proper references. These are filled before the call
  // fails, so a failed call can leave some results behind.
  std::vector<vm::HllValue> by_value{I(3),           cell::RefInt{}, cell::RefInt{}, I(0),
                                     cell::RefInt{}, cell::RefInt{}, cell::RefFloat{}, cell::RefInt{},
                                     cell::RefInt{}, cell::RefInt{}, cell::RefFloat{}, I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("GetPartsTextFontProperty", by_value)),
            "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(by_value[2]).value, 1) << "written before the bad argument";
}

TEST(PartsText, TheFontPropertyRoutinesReadAndWriteWholeStyles) {
  // Laid out as in the script call but without the state, eleven values in all. Index 0 is the
  // part's place, and the style starts at 1 with a face of -7 and a size of 0, both below their
  // lower limits.
  const std::vector<vm::HllValue> args{I(0),       I(-7), I(0),   I(256), I(-1),       I(7),
                                       F(0.75f),   I(1),  I(300), I(3),   F(NAN)};
  const auto style = libs::parts_lib::read_font_property_args(args);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->face, 0u);
  EXPECT_EQ(style->size, 1.0f);
  // The reading routine keeps the bold width of 0.75 but leaves the weight at its default; 0.75
  // through the bold weight setter's rule would have been 750.
  EXPECT_EQ(style->weight, 400);
  EXPECT_EQ(style->bold_width, 0.75f);
  // Colour parts are clamped one by one, 256 to 255 and -1 to 0, and the alpha is 255 although no
  // argument gives it.
  EXPECT_EQ(style->color.packed(), (gfx::font::Color{255, 0, 7, 255}.packed()));
  EXPECT_EQ(style->edge_color.packed(), (gfx::font::Color{1, 255, 3, 255}.packed()));
  // NaN compares unequal to itself, so it can only be tested with isnan. It passes through the
  // routine without being clamped or refused.
  EXPECT_TRUE(std::isnan(style->edge_down));
  EXPECT_EQ(style->scale_x, 1.0f);
  // Arguments are checked from the front, so the first bad one decides the message. In the first
  // row the int at index 6 is reported although 7 to 10 are missing too.
  const struct {
    std::vector<vm::HllValue> args;
    const char* want;
  } bad[] = {
      {{I(0), I(1), I(2), I(3), I(4), I(5), I(6)}, "VM error: expected float HLL arg, got Int(6)"},
      {{I(0), I(1), I(2), I(3), I(4), I(5), F(0), I(7), I(8), I(9)}, "VM error: missing HLL argument 10"},
      {{I(0), F(1)}, "VM error: expected int HLL arg, got Float(1.0)"},
  };
  for (const auto& b : bad) {
    const auto r = libs::parts_lib::read_font_property_args(b.args);
    ASSERT_FALSE(r) << b.want;
    EXPECT_EQ(r.error().message_text(), b.want);
  }

  // The four edge widths differ here, while the property has room for one. NaN stands on the first
  // and the last side set, because a running maximum that starts from NaN can stay NaN: every
  // ordered comparison with it is false.
  gfx::font::TextStyle s;
  s.face = 2;
  s.size = NAN;
  s.edge_left = NAN;
  s.edge_up = 1.0f;
  s.edge_right = 3.0f;
  s.edge_down = NAN;
  std::vector<vm::HllValue> out{I(0),           cell::RefInt{}, cell::RefInt{},   cell::RefInt{},
                                cell::RefInt{}, cell::RefInt{}, cell::RefFloat{}, cell::RefInt{},
                                cell::RefInt{}, cell::RefInt{}, cell::RefFloat{}};
  ASSERT_TRUE(libs::parts_lib::write_font_property_refs(out, s));
  EXPECT_EQ(std::get<cell::RefInt>(out[1]).value, 2);
  // Converting NaN to an integer is undefined in C++, so the routine must give a fixed answer,
  // which is 0.
  EXPECT_EQ(std::get<cell::RefInt>(out[2]).value, 0) << "a NaN size";
  EXPECT_EQ(std::get<cell::RefFloat>(out[10]).value, 3.0f) << "NaN widths passed over";
  // Ten values remain, so index 10, the edge weight, is the one missing. The routine itself does
  // not ask for a state at index 11.
  out.pop_back();
  const auto r = libs::parts_lib::write_font_property_refs(out, s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message_text(), "VM error: missing mutable HLL argument 10");
}

TEST(PartsText, SpacingAndPlacementValues) {
  TextFixture f;
  // Fractions are cut toward zero, 2.75 to 2 and -2.75 to -2, and 3e9 stops at the largest int. In
  // the error rows for the space scale and the offset both leading arguments have the wrong type,
  // so the one named in the message is the one read first.
  const Step steps[] = {
      {"missing part", "Parts_GetTextCharSpace", {I(2), I(1)}, "Int(0)"},
      {"state 4", "SetTextCharSpace", {I(2), I(3), I(4)}, "Bool(false)"},
      {"", "Parts_SetTextCharSpaceFloat", {I(2), F(2.75f), I(1)}, "Void"},
      {"", "Parts_GetTextCharSpace", {I(2), I(1)}, "Int(2)"},
      {"", "Parts_SetTextCharSpaceFloat", {I(2), F(-2.75f), I(1)}, "Void"},
      {"", "Parts_GetTextCharSpace", {I(2), I(1)}, "Int(-2)"},
      {"", "Parts_SetTextCharSpaceFloat", {I(2), F(3e9f), I(1)}, "Void"},
      {"", "Parts_GetTextCharSpace", {I(2), I(1)}, "Int(2147483647)"},
      {"", "Parts_SetTextCharSpace", {I(2), I(-4), I(1)}, "Bool(true)"},
      {"", "Parts_GetTextCharSpace", {I(2), I(1)}, "Int(-4)"},
      {"", "Parts_SetTextLineSpace", {I(2), I(6), I(1)}, "Bool(true)"},
      {"", "Parts_GetTextLineSpace", {I(2), I(1)}, "Int(6)"},
      {"", "Parts_SetTextPos", {I(2), I(5), I(1)}, "Void"},
      {"", "Parts_GetTextPos", {I(2), I(1)}, "Int(5)"},
      {"", "Parts_GetTextPos", {I(2), I(2)}, "Int(0)"},
      {"", "Parts_SetTextXOffset", {I(2), F(1.5f), I(1)}, "Void"},
      {"", "Parts_SetTextScaleX", {I(2), F(0.5f), I(1)}, "Void"},
      {"", "Parts_SetTextSpaceScaleX", {I(2), F(2.0f), I(1)}, "Void"},
      {"state 0", "Parts_SetTextScaleX", {I(12), F(0.5f), I(0)}, "Void"},
      // The float setters read the float first, the others in order.
      {"", "Parts_SetTextScaleX", {I(2)}, "VM error: missing HLL argument 1"},
      {"", "Parts_SetTextSpaceScaleX", {F(1.0f), I(2), I(1)}, "VM error: expected float HLL arg, got Int(2)"},
      {"", "Parts_SetTextCharSpaceFloat", {F(1.0f), F(2.0f), I(1)}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"", "Parts_SetTextXOffset", {F(1.0f), I(2), I(1)}, "VM error: expected int HLL arg, got Float(1.0)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // Only part 2 exists; the scale given for state 0 of part 12 answers Void but creates nothing.
  EXPECT_EQ(f.part_count(), 1u);
  f.with([](hll::HllState& hs) {
    // The offset and the two scales are read from the content itself. The dereference relies on
    // the rows above having made state 1 of part 2 a text.
    const auto& c = *parts::text_content(hs.parts, 2, 1);
    EXPECT_EQ(c.x_offset, 1.5f);
    EXPECT_EQ(c.style.scale_x, 0.5f);
    EXPECT_EQ(c.style.space_scale_x, 2.0f);
    return 0;
  });

  // A CG state becomes an empty text with the spacing.
  f.add_cg("bg", solid_cg(4, 4, 0xFF0000FFu));
  ASSERT_EQ(f.show("SetPartsCG", {I(3), S("bg"), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetTextCharSpace", {I(3), I(7), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("Parts_GetTextCharSpace", {I(3), I(1)}), "Int(7)");
  // The CG name is gone because the spacing setter replaced the content, where a getter would have
  // left it alone.
  EXPECT_EQ(f.show("GetPartsCGName", {I(3), I(1)}), "String(\"\")");
}

TEST(PartsText, LineSpaceGrowsTwoLinesOnlyAndHugeValuesStayBounded) {
  TextFixture f;
  // Tags are on before the text arrives, so that <br> is taken as a line break and not as four
  // characters.
  ASSERT_EQ(f.show("Parts_SetTextEnableTag", {I(1), I(1), I(1)}), "Void");
  ASSERT_EQ(f.show("SetText", {I(1), S("Ab<br>Cd"), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetText", {I(2), S("Ab"), I(1)}), "Bool(true)");
  const auto two = f.size(1);
  const auto one = f.size(2);
  // Checks that the break took effect; with a single line the growth test below would have no gap
  // to measure.
  ASSERT_GT(two.second, one.second);
  ASSERT_EQ(f.show("SetTextLineSpace", {I(1), I(6), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetTextLineSpace", {I(2), I(6), I(1)}), "Bool(true)");
  // Line space goes between lines: two lines have one gap and grow by 6, a single line has none
  // and keeps its size.
  EXPECT_EQ(f.size(1).second, two.second + 6);
  EXPECT_EQ(f.size(2), one);
  EXPECT_EQ(f.show("GetTextPartsText", {I(1), I(1)}), "String(\"Ab<br>Cd\")");

  // The largest line space: an answer, no picture of 2^31 rows.
  EXPECT_EQ(f.show("SetTextLineSpace", {I(1), I(INT_MAX), I(1)}), "Bool(true)");
  f.with([](hll::HllState& hs) {
    parts::settle_text_pictures(hs.parts);
    const parts::PartState& s = hs.parts.find(1)->states[0];
    // Widened before multiplying, because the product of two 32-bit sides can overflow. The bound
    // of 64 << 20 is 67,108,864 pixels.
    EXPECT_LE(static_cast<int64_t>(s.texture.width) * s.texture.height, int64_t{64} << 20);
    return 0;
  });
}

// A staff roll of 600 lines at size 32 is a picture some 19,000 pixels tall:
// it keeps its height and its last line is drawn. A text whose picture would
// pass 64 Mpx is refused with a warning, and the setter answers false.
TEST(PartsText, AStaffRollKeepsItsHeightAndAPicturePastTheLimitIsRefusedAloud) {
  TextFixture f;
  ASSERT_EQ(f.show("SetPartsFontSize", {I(1), I(32), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetText", {I(1), S("I"), I(1)}), "Bool(true)");
  // The height of one line is measured, not written down, so the checks below hold for whatever
  // height the font gives.
  const int32_t line = f.size(1).second;
  std::string roll = "I";
  for (int i = 1; i < 600; ++i) roll += "\nI";
  // Opened before the long text is set, so that a warning from either accepted text would be
  // caught and fail the check for an empty log.
  testing_support::LogCapture log;
  EXPECT_EQ(f.show("SetText", {I(1), S(roll), I(1)}), "Bool(true)");
  EXPECT_EQ(f.size(1).second, 600 * line);
  // Guards against a picture whose height is silently cut at 16384.
  EXPECT_GT(f.size(1).second, 16384);
  EXPECT_EQ(f.show("AddPartsText", {I(1), S("\nI"), I(1)}), "Bool(true)");
  EXPECT_EQ(f.size(1).second, 601 * line);
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
  f.with([&](hll::HllState& hs) {
    parts::settle_text_pictures(hs.parts);
    const gfx::Texture& t = hs.parts.find(1)->states[0].texture;
    // A fatal assertion needs a function returning void, so this lambda returns nothing. A failure
    // here leaves only the lambda, before the pixel loop reads rows that may not exist.
    ASSERT_EQ(t.height, 601 * line);
    int64_t ink = 0;
    for (int32_t y = 600 * line; y < t.height; ++y)
      for (int32_t x = 0; x < t.width; ++x) ink += gfx::texture::get_pixel(t, x, y) >> 24;
    EXPECT_GT(ink, 0);
  });

  // 700 lines 100000 pixels apart: past 64 Mpx whatever the width.
  ASSERT_EQ(f.show("SetText", {I(2), S("I"), I(1)}), "Bool(true)");
  // Accepted because a single line has no gap for the spacing to widen; the limit is met only when
  // the long text arrives.
  ASSERT_EQ(f.show("SetTextLineSpace", {I(2), I(100000), I(1)}), "Bool(true)");
  std::string spaced = "I";
  // 700 lines have 699 gaps, and 699 * 100000 is 69,900,000 rows, more than 67,108,864 even at a
  // width of one pixel.
  for (int i = 1; i < 700; ++i) spaced += "\nI";
  EXPECT_EQ(f.show("SetText", {I(2), S(spaced), I(1)}), "Bool(false)");
  // Fatal, since the next line indexes the first entry.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("is over the image size limit"), std::string::npos) << log.lines()[0];
  EXPECT_EQ(f.size(2), (std::pair{0, 0}));
  // One more letter is refused too, with a second warning, so the long text is still held although
  // it has no picture. Appending to an empty text would have succeeded.
  EXPECT_EQ(f.show("AddPartsText", {I(2), S("I"), I(1)}), "Bool(false)");
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(PartsText, SettersThatChangeNothingLayNothingOut) {
  TextFixture f;
  ASSERT_EQ(f.show("SetText", {I(1), S("Hello"), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetPartsFontColor", {I(1), I(10), I(20), I(30), I(1)}), "Bool(true)");
  // A mark in the drawn picture survives a setter that changes nothing and
  // goes with one that changes something.
  auto mark = [&] {
    f.with([](hll::HllState& hs) {
      // Any pending drawing is finished first; otherwise it would happen at the next settle and
      // wipe the mark without a setter being at fault.
      parts::settle_text_pictures(hs.parts);
      auto& px = hs.parts.find(1)->states[0].texture.pixels;
      px[0] = 0x5A;
      return 0;
    });
  };
  auto marked = [&] {
    return f.with([](hll::HllState& hs) {
      // Settling before the look matters here as well: a setter may only have left the picture to
      // be redrawn, and the old pixels would still show the mark.
      parts::settle_text_pictures(hs.parts);
      return hs.parts.find(1)->states[0].texture.pixels[0] == 0x5A;
    });
  };
  // Each row gives the value the text already has, either the colour set above or a default: size
  // 16, spacing 0, scale 1, offset 0. An offset of -0.0 counts as no change, unlike the spacing of
  // -0.0 in the bit-for-bit test below.
  const Step same[] = {
      {"", "SetPartsFontColor", {I(1), I(10), I(20), I(30), I(1)}, "Bool(true)"},
      {"", "Parts_SetPartsFontSize", {I(1), I(16), I(1)}, "Bool(true)"},
      {"", "SetTextCharSpace", {I(1), I(0), I(1)}, "Bool(true)"},
      {"", "Parts_SetTextScaleX", {I(1), F(1.0f), I(1)}, "Void"},
      {"", "Parts_SetTextXOffset", {I(1), F(0.0f), I(1)}, "Void"},
      {"negative zero equals zero", "Parts_SetTextXOffset", {I(1), F(-0.0f), I(1)}, "Void"},
      {"", "SetFont", {I(1), I(0), I(16), I(10), I(20), I(30), F(0), I(0), I(0), I(0), F(0), I(1)}, "Bool(true)"},
  };
  // Marked once for all rows, so after a first failure the later rows fail too; the first name
  // reported is the one to look at.
  mark();
  for (const Step& s : same) {
    EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
    EXPECT_TRUE(marked()) << s.name << " laid the text out again";
  }
  // Red goes from 10 to 11, the smallest real change. It shows that a redraw does remove the mark,
  // without which the checks above would prove nothing.
  ASSERT_EQ(f.show("SetPartsFontColor", {I(1), I(11), I(20), I(30), I(1)}), "Bool(true)");
  EXPECT_FALSE(marked());
}

// The weight follows the bold weight above 0 only and saturates; a style
// setter on a CG state leaves an empty text of that style, which a later text
// keeps; with tags on a line-break tag makes two lines and stays in the text.
TEST(PartsText, WeightsStylesOnOtherContentsAndTagsThroughTheScriptNames) {
  TextFixture f;
  struct Row {
    float bold;
    uint32_t weight;
  };
  // All rows act on the same state, so 0.0 after 0.5 must bring the weight back to 400, not leave
  // it at 500. NaN is not above 0 and gives 400 as well, 0.0015 gives 1.5 cut to 1, and 1e10 stops
  // at the largest unsigned 32-bit value.
  const Row rows[] = {{0.5f, 500}, {0.0f, 400}, {-2.0f, 400}, {NAN, 400}, {1e10f, 4294967295u}, {0.0015f, 1}};
  for (const Row& r : rows) {
    ASSERT_EQ(f.show("SetPartsFontBoldWeight", {I(3), F(r.bold), I(1)}), "Bool(true)");
    EXPECT_EQ(f.with([](hll::HllState& hs) {
      return static_cast<uint32_t>(parts::text_content(hs.parts, 3, 1)->style.weight);
    }), r.weight) << r.bold;
  }

  f.add_cg("bg", solid_cg(4, 4, 0xFF0000FFu));
  ASSERT_EQ(f.show("SetPartsCG", {I(4), S("bg"), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetPartsFontSize", {I(4), I(30), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("GetPartsCGName", {I(4), I(1)}), "String(\"\")");
  EXPECT_EQ(f.size(4), std::pair(0, 0)) << "an empty text";
  ASSERT_EQ(f.show("SetText", {I(4), S("A"), I(1)}), "Bool(true)");
  // The 30 was set while the state still held a CG, and SetText after it must not reset the style.
  EXPECT_EQ(f.font_property(4), "0,30,255,255,255,0,0,0,0,0");

  // Tags are off here, so "<br>" is laid out as plain characters on one line, which gives the
  // height to compare with.
  ASSERT_EQ(f.show("SetText", {I(5), S("AB<br>CD"), I(1)}), "Bool(true)");
  const int32_t one_line = f.size(5).second;
  // A value of 2 turns tags on just as 1 does, and the text already there is laid out again
  // without another SetText.
  EXPECT_EQ(f.show("Parts_SetTextEnableTag", {I(5), I(2), I(1)}), "Void");
  const int32_t two_lines = f.size(5).second;
  // Asks for more than half a line of growth, so a small shift in height cannot pass for a second
  // line.
  EXPECT_GT(two_lines, one_line + one_line / 2);
  EXPECT_EQ(f.show("GetTextPartsText", {I(5), I(1)}), "String(\"AB<br>CD\")");
  EXPECT_EQ(f.show("Parts_SetTextEnableTag", {I(5), I(0), I(1)}), "Void");
  EXPECT_EQ(f.size(5).second, one_line);
}

// What counts as a change of a drawn text: floats bit for bit (a negative
// zero spacing is one, a repeated NaN offset is not), the text position is a
// layout input that moves nothing, and a scale set before the text is used
// when the text comes.
TEST(PartsText, SpacingChangesAreComparedBitForBit) {
  TextFixture f;
  ASSERT_EQ(f.show("SetText", {I(1), S("Hello"), I(1)}), "Bool(true)");
  auto mark = [&] {
    f.with([](hll::HllState& hs) {
      parts::settle_text_pictures(hs.parts);
      hs.parts.find(1)->states[0].texture.pixels[0] = 0x5A;
      return 0;
    });
  };
  auto marked = [&] {
    return f.with([](hll::HllState& hs) {
      parts::settle_text_pictures(hs.parts);
      return hs.parts.find(1)->states[0].texture.pixels[0] == 0x5A;
    });
  };
  // Each row is compared with the value the row before it left, so the order matters: the second
  // -0.0 is no change only because the first one was stored.
  const struct {
    const char* what;
    const char* name;
    std::vector<vm::HllValue> args;
    bool laid_out;
  } rows[] = {
      {"-0.0 spacing differs from 0.0", "Parts_SetTextCharSpaceFloat", {I(1), F(-0.0f), I(1)}, true},
      {"the same -0.0 again", "Parts_SetTextCharSpaceFloat", {I(1), F(-0.0f), I(1)}, false},
      {"the int 0 is +0.0", "SetTextCharSpace", {I(1), I(0), I(1)}, true},
      {"a NaN offset", "Parts_SetTextXOffset", {I(1), F(NAN), I(1)}, true},
      {"the same NaN again", "Parts_SetTextXOffset", {I(1), F(NAN), I(1)}, false},
      {"the text position", "Parts_SetTextPos", {I(1), I(5), I(1)}, true},
      {"the same position", "Parts_SetTextPos", {I(1), I(5), I(1)}, false},
      {"the same line space", "Parts_SetTextLineSpace", {I(1), I(0), I(1)}, false},
      {"another space scale", "Parts_SetTextSpaceScaleX", {I(1), F(1.5f), I(1)}, true},
  };
  for (const auto& r : rows) {
    // Marked anew for each row, because a row that laid the text out has removed the mark.
    mark();
    // Some of these setters answer Void and others Bool, so the test only rules out an answer that
    // starts with "VM error".
    EXPECT_NE(f.show(r.name, r.args).rfind("VM error", 0), 0u) << r.what;
    EXPECT_EQ(!marked(), r.laid_out) << r.what;
  }
  // The position moves nothing that is drawn.
  ASSERT_EQ(f.show("SetText", {I(2), S("Hello"), I(1)}), "Bool(true)");
  // Keeps a copy of the pixels, since the picture itself may be drawn again by the setter that
  // follows.
  const auto before = f.with([](hll::HllState& hs) {
    parts::settle_text_pictures(hs.parts);
    return hs.parts.find(2)->states[0].texture.pixels;
  });
  ASSERT_EQ(f.show("Parts_SetTextPos", {I(2), I(40), I(1)}), "Void");
  // The table above shows that a new position triggers a layout; the result must still be
  // identical pixel for pixel.
  EXPECT_EQ(f.with([](hll::HllState& hs) {
    parts::settle_text_pictures(hs.parts);
    return hs.parts.find(2)->states[0].texture.pixels;
  }), before);
  EXPECT_EQ(f.show("Parts_GetTextPos", {I(2), I(1)}), "Int(40)");

  // A scale given before any text: an empty text that lays the later text out with it.
  ASSERT_EQ(f.show("Parts_SetTextScaleX", {I(3), F(0.5f), I(1)}), "Void");
  EXPECT_EQ(f.size(3), (std::pair<int32_t, int32_t>{0, 0}));
  EXPECT_EQ(f.show("GetTextPartsText", {I(3), I(1)}), "String(\"\")");
  ASSERT_EQ(f.show("SetText", {I(3), S("Hello"), I(1)}), "Bool(true)");
  // Part 2 holds the same word at the default scale, so a narrower part 3 shows that the 0.5 given
  // before the text was used.
  EXPECT_LT(f.size(3).first, f.size(2).first);
  EXPECT_GT(f.size(3).first, 0);

  // The getters on a CG state and on bad states.
  f.add_cg("bg", solid_cg(4, 4, 0xFF0000FFu));
  ASSERT_EQ(f.show("SetPartsCG", {I(4), S("bg"), I(0), I(1)}), "Bool(true)");
  for (const char* name : {"Parts_GetTextCharSpace", "Parts_GetTextLineSpace", "Parts_GetTextPos"}) {
    EXPECT_EQ(f.show(name, {I(4), I(1)}), "Int(0)") << name;
    // Part 2 is a text whose position is 40, so the 0 comes from the state being out of range and
    // not from an empty part.
    EXPECT_EQ(f.show(name, {I(2), I(0)}), "Int(0)") << name;
  }
  // The getters have only read: the CG is still there, where a spacing setter would have turned
  // the state into an empty text.
  EXPECT_EQ(f.show("GetPartsCGName", {I(4), I(1)}), "String(\"bg\")");
}

}  // namespace text_test
}  // namespace parts_lib_test
