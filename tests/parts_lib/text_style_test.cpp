// The text style of the construction text commands: clamps and
// replacements of each field, and the exact error of the first argument that
// does not read.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "parts_fixture.h"

namespace parts_lib_test {
namespace text_style_test {

using gfx::font::TextStyle;

// Arguments 0 to 3 belong to the command; 4 to 13 are the style.
std::vector<vm::HllValue> style_args(int32_t face, int32_t size, int32_t r, int32_t g, int32_t b, float bold,
                                     int32_t er, int32_t eg, int32_t eb, float edge) {
  // The order here is the order the reader expects: face at 4, size at 5, colour at 6 to 8, bold
  // width at 9, edge colour at 10 to 12 and edge width at 13. The error tests below rely on these
  // indices.
  return {I(1), I(2), I(3), I(4), I(face), I(size), I(r), I(g), I(b), F(bold), I(er), I(eg), I(eb), F(edge)};
}

TEST(PartsTextStyle, FieldsFollowTheirRules) {
  struct Row {
    const char* what;
    std::vector<vm::HllValue> args;
    uint32_t face;
    float size;
    float bold_width;
    // Derived from the bold width times 1000, while the width itself is kept as given: 0.5 gives
    // 500 and 1.25 gives 1250. Zero, negative and not-a-number widths give 400, and a product too
    // large for 32 bits stops at the largest value.
    uint32_t weight;
    // Components are clamped to 0 to 255 and the opacity is always 255, since no argument carries
    // it.
    gfx::font::Color color;
    gfx::font::Color edge_color;
    float edge;
  };
  // The row with 0.7 pins the precision: the float nearest 0.7 lies slightly below it, so a
  // product in double precision would be cut to 699, while in single precision it rounds to 700.
  // In the raw row 0x3F000000 is the bit pattern of 0.5 and 0x40200000 that of 2.5.
  const Row rows[] = {
      {"plain values",
       style_args(2, 24, 10, 20, 30, 0.0f, 1, 2, 3, 2.5f),
       2,
       24.0f,
       0.0f,
       400,
       {10, 20, 30, 255},
       {1, 2, 3, 255},
       2.5f},
      {"negative face and size below 1",
       style_args(-3, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.0f),
       0,
       1.0f,
       0.5f,
       500,
       {0, 0, 0, 255},
       {0, 0, 0, 255},
       0.0f},
      {"negative size",
       style_args(0, -7, 300, -1, 128, -1.0f, 256, INT_MIN, INT_MAX, 1.0f),
       0,
       1.0f,
       -1.0f,
       400,
       {255, 0, 128, 255},
       {255, 0, 255, 255},
       1.0f},
      {"huge bold width",
       style_args(0, 16, 0, 0, 0, 10000000.0f, 0, 0, 0, 0.0f),
       0,
       16.0f,
       10000000.0f,
       4294967295u,
       {0, 0, 0, 255},
       {0, 0, 0, 255},
       0.0f},
      {"bold width not a number",
       style_args(0, 16, 0, 0, 0, std::nanf(""), 0, 0, 0, 0.0f),
       0,
       16.0f,
       std::nanf(""),
       400,
       {0, 0, 0, 255},
       {0, 0, 0, 255},
       0.0f},
      {"the thousandfold in single precision",
       style_args(0, 16, 0, 0, 0, 0.7f, 0, 0, 0, 0.0f),
       0,
       16.0f,
       0.7f,
       700,
       {0, 0, 0, 255},
       {0, 0, 0, 255},
       0.0f},
      {"a raw word reads as float bits",
       {I(0), I(0), I(0), I(0), I(0), I(16), I(0), I(0), I(0), cell::Raw{0x3F000000}, I(0), I(0), I(0),
        cell::Raw{0x40200000}},
       0,
       16.0f,
       0.5f,
       500,
       {0, 0, 0, 255},
       {0, 0, 0, 255},
       2.5f},
      {"a boolean reads as an integer",
       {I(0), I(0), I(0), I(0), I(1), I(16), B(true), B(false), I(9), F(1.25f), I(0), I(0), I(0), F(0.0f)},
       1,
       16.0f,
       1.25f,
       1250,
       {1, 0, 9, 255},
       {0, 0, 0, 255},
       0.0f},
  };
  for (const Row& row : rows) {
    // The second parameter is the font spacing, which comes from the caller and not from the
    // argument list; 3.5 must arrive unchanged in every row.
    auto s = libs::parts_lib::read_text_style_args(row.args, 3.5f);
    ASSERT_TRUE(s) << row.what << ": " << s.error().message_text();
    EXPECT_EQ(s->face, row.face) << row.what;
    EXPECT_EQ(s->size, row.size) << row.what;
    // Not-a-number never equals itself, so that row needs its own check.
    if (std::isnan(row.bold_width))
      EXPECT_TRUE(std::isnan(s->bold_width)) << row.what;
    else
      EXPECT_EQ(s->bold_width, row.bold_width) << row.what;
    EXPECT_EQ(static_cast<uint32_t>(s->weight), row.weight) << row.what;
    EXPECT_EQ(s->color.packed(), row.color.packed()) << row.what;
    EXPECT_EQ(s->edge_color.packed(), row.edge_color.packed()) << row.what;
    // The single edge width is copied to all four sides.
    EXPECT_EQ(s->edge_left, row.edge) << row.what;
    EXPECT_EQ(s->edge_up, row.edge) << row.what;
    EXPECT_EQ(s->edge_right, row.edge) << row.what;
    EXPECT_EQ(s->edge_down, row.edge) << row.what;
    // No argument sets the scales or the fallback flag, so they keep these values whatever the row
    // holds.
    EXPECT_EQ(s->scale_x, 1.0f) << row.what;
    EXPECT_EQ(s->space_scale_x, 1.0f) << row.what;
    EXPECT_EQ(s->font_spacing, 3.5f) << row.what;
    EXPECT_FALSE(s->sr_fallback) << row.what;
  }
}

TEST(PartsTextStyle, FirstUnreadableArgumentGivesItsError) {
  struct Row {
    const char* what;
    std::vector<vm::HllValue> args;
    const char* error;
  };
  // Starts from a list that reads without error and spoils one place, so the error can only come
  // from index i.
  auto with = [](std::size_t i, vm::HllValue v) {
    auto a = style_args(0, 16, 0, 0, 0, 0.0f, 0, 0, 0, 0.0f);
    a[i] = v;
    return a;
  };
  // Keeps the first n arguments, so the first missing index is n itself: seven arguments leave 0
  // to 6, and the error names 7.
  auto cut = [](std::size_t n) {
    auto a = style_args(0, 16, 0, 0, 0, 0.0f, 0, 0, 0, 0.0f);
    a.resize(n);
    return a;
  };
  // Integers and floats are not converted into each other, in either direction, unlike the raw
  // words and booleans accepted above.
  const Row rows[] = {
      {"seven arguments", cut(7), "missing HLL argument 7"},
      {"four arguments", cut(4), "missing HLL argument 4"},
      {"thirteen arguments", cut(13), "missing HLL argument 13"},
      {"an integer bold width", with(9, I(1)), "expected float HLL arg, got Int(1)"},
      {"a float face", with(4, F(1.0f)), "expected int HLL arg, got Float(1.0)"},
      {"an integer edge width", with(13, I(2)), "expected float HLL arg, got Int(2)"},
  };
  for (const Row& row : rows) {
    auto s = libs::parts_lib::read_text_style_args(row.args, 0.0f);
    // The error may be read only from a failed result, so a row that succeeds must stop the test
    // here.
    ASSERT_FALSE(s) << row.what;
    EXPECT_EQ(s.error().message_text(), std::string("VM error: ") + row.error) << row.what;
  }
}

}  // namespace text_style_test
}  // namespace parts_lib_test
