// Placement, transform and colour through the script names: each setter and
// its getter (under both names where a row has two), the clamps of alpha and
// colours, getters that create nothing, the reverse flags by captured axis,
// and argument errors.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "parts_fixture.h"

namespace parts_lib_test {
namespace placement_test {

// One call and its expected answer. A table's rows normally run in order on one fixture, so a
// getter row reads what the setter rows above it left. `what` goes only into the failure message
// and stays empty where the name says enough.
struct Step {
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  // The answer as text, kind and value together: "Int(0)" does not match "Bool(false)", so a row
  // also pins the kind a getter answers in. Failures are matched the same way, by their whole
  // message.
  const char* want;
};

// Part 7 is made by the first row and carried through the whole table, so rows cannot be reordered
// freely. Writing under one name and reading under another shows that both reach one stored value:
// SetComponentPosZ stores -3, and GetPartsZ and GetComponentPosZ both answer it.
TEST(PartsPlacement, SettersAndGettersRoundTrip) {
  PartsFixture f;
  const Step steps[] = {
      {"position", "SetPos", {I(7), I(-12), I(40)}, "Void"},
      {"", "GetPartsX", {I(7)}, "Int(-12)"},
      {"", "GetPartsY", {I(7)}, "Int(40)"},
      {"z under the component name", "SetComponentPosZ", {I(7), I(-3)}, "Void"},
      {"", "GetPartsZ", {I(7)}, "Int(-3)"},
      {"", "GetComponentPosZ", {I(7)}, "Int(-3)"},
      {"show", "SetComponentShow", {I(7), B(false)}, "Void"},
      {"", "GetPartsShow", {I(7)}, "Bool(false)"},
      {"", "IsComponentShow", {I(7)}, "Bool(false)"},
      {"alpha above the range", "SetAlpha", {I(7), I(300)}, "Void"},
      {"", "GetPartsAlpha", {I(7)}, "Int(255)"},
      {"alpha below the range", "SetComponentAlpha", {I(7), I(-5)}, "Void"},
      {"", "GetComponentAlpha", {I(7)}, "Int(0)"},
      {"magnification", "SetPartsMagX", {I(7), F(2.5f)}, "Void"},
      {"", "SetComponentMagY", {I(7), F(0.5f)}, "Void"},
      {"", "GetComponentMagX", {I(7)}, "Float(2.5)"},
      {"", "GetComponentMagY", {I(7)}, "Float(0.5)"},
      {"rotation", "SetPartsRotateZ", {I(7), F(90.0f)}, "Void"},
      {"", "SetComponentRotateX", {I(7), F(-30.0f)}, "Void"},
      {"", "GetComponentRotateZ", {I(7)}, "Float(90.0)"},
      {"", "GetComponentRotateX", {I(7)}, "Float(-30.0)"},
      {"add colour clamps", "SetAddColor", {I(7), I(300), I(-4), I(17)}, "Void"},
      {"", "GetComponentAddColorR", {I(7)}, "Int(255)"},
      {"", "GetComponentAddColorG", {I(7)}, "Int(0)"},
      {"", "GetComponentAddColorB", {I(7)}, "Int(17)"},
      {"multiply colour", "SetComponentMulColor", {I(7), I(10), I(20), I(30)}, "Void"},
      {"", "GetComponentMulColorR", {I(7)}, "Int(10)"},
      {"", "GetComponentMulColorB", {I(7)}, "Int(30)"},
      {"sub-colour mode", "SetComponentSubColorMode", {I(7), B(true)}, "Void"},
      {"", "IsComponentSubColorMode", {I(7)}, "Bool(true)"},
      {"negative clipper", "SetComponentAlphaClipper", {I(7), I(-9)}, "Void"},
      {"", "GetComponentAlphaClipper", {I(7)}, "Int(0)"},
      {"origin mode kept as given", "SetComponentOriginPosMode", {I(7), I(12)}, "Void"},
      {"", "GetPartsOriginPosMode", {I(7)}, "Int(12)"},
      {"reverse top-bottom", "SetComponentReverseTB", {I(7), B(true)}, "Void"},
      {"", "GetComponentReverseTB", {I(7)}, "Bool(true)"},
      {"", "GetComponentReverseLR", {I(7)}, "Bool(false)"},
      {"reverse left-right", "SetComponentReverseLR", {I(7), B(true)}, "Void"},
      {"", "GetComponentReverseLR", {I(7)}, "Bool(true)"},
  };
  // EXPECT lets the table run on after a failure. A setter that fails makes the getters below it
  // fail too, so read the first failure first.
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
}

// Three stages share one fixture: queries of missing parts, calls that fail on their arguments,
// then calls whose odd cells still read as ints. The part count must be 0 after the first two, so
// the third stage starts with no parts.
TEST(PartsPlacement, QueriesOfMissingPartsCreateNothingAndBadArgumentsSaySo) {
  PartsFixture f;
  // The extremes and 0 stand for part numbers nobody made. A missing part answers like one without
  // reverse flags or sub-colour mode, and no number is an error.
  for (int32_t n : {INT_MIN, 0, INT_MAX}) {
    EXPECT_EQ(f.show("GetComponentReverseLR", {I(n)}), "Bool(false)");
    EXPECT_EQ(f.show("GetComponentReverseTB", {I(n)}), "Bool(false)");
    EXPECT_EQ(f.show("IsComponentSubColorMode", {I(n)}), "Bool(false)");
  }
  // The container is counted directly. Asking through a getter such as GetPartsAlpha would make
  // the part it asks about and spoil the count.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  // Argument numbers in the messages count from 0, so SetPos with two arguments misses number 2.
  // Arguments are checked from left to right: with a float and then a string, the float is
  // reported. A bool passes as a part number, which is why the last row complains about its second
  // argument.
  const Step errors[] = {
      {"", "SetPos", {I(1), I(2)}, "VM error: missing HLL argument 2"},
      {"", "SetPartsMagX", {I(1), I(2)}, "VM error: expected float HLL arg, got Int(2)"},
      {"", "SetShow", {I(1), F(1.0f)}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {"", "SetAddColor", {I(1), I(2), I(3)}, "VM error: missing HLL argument 3"},
      {"", "SetZ", {I(1)}, "VM error: missing HLL argument 1"},
      {"the first bad one in order", "SetPos", {I(1), F(2.0f), S("x")}, "VM error: expected int HLL arg, got Float(2.0)"},
      {"", "SetAlpha", {B(true), F(2.0f)}, "VM error: expected int HLL arg, got Float(2.0)"},
  };
  for (const Step& s : errors) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  // Several failing rows named part 1 correctly and failed on a later argument. The count of 0
  // shows that a setter reads all its arguments before it makes the part.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  // The int setters take every cell that reads as an int, as the other names do.
  const Step cells[] = {
      {"", "SetPos", {vm::cell::Raw{2}, I(7), B(true)}, "Void"},
      {"", "GetPartsX", {I(2)}, "Int(7)"},
      {"", "GetPartsY", {I(2)}, "Int(1)"},
      {"", "SetZ", {B(true), vm::cell::Raw{5}}, "Void"},
      {"", "GetPartsZ", {I(1)}, "Int(5)"},
      {"", "SetAlpha", {I(1), vm::cell::LongInt{0x100000080}}, "Void"},
      {"low 32 bits", "GetPartsAlpha", {I(1)}, "Int(128)"},
  };
  // The bool true reads as part 1 in the SetZ row, which makes the part the following rows query.
  // The long 0x100000080 is cut to its low 32 bits, 0x80 = 128, before alpha is clamped; clamping
  // first would have given 255.
  for (const Step& s : cells) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
}

// A part keeps float copies of its position beside the pixels. SetPos(1, 0) stores 1.0 and 0.0;
// with the rate mode on they count as fractions of the screen, giving 1 x 64 = 64 and 0 x 48 = 0,
// and with it off x is 1 again.
TEST(PartsPlacement, PositionAsRateTakesTheFloatCopies) {
  PartsFixture f;  // a 64 x 48 screen
  EXPECT_EQ(f.show("Parts_IsPosForRate", {I(3)}), "Bool(false)");
  // The part must still be absent here, since the rows below begin by making part 3 through
  // SetPos.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(3) == nullptr; }), true);
  const Step steps[] = {
      {"placed in pixels", "SetPos", {I(3), I(1), I(0)}, "Void"},
      {"", "Parts_SetPosForRate", {I(3), B(true)}, "Void"},
      {"the pixels read as fractions", "GetPartsX", {I(3)}, "Int(64)"},
      {"", "GetPartsY", {I(3)}, "Int(0)"},
      {"", "Parts_IsPosForRate", {I(3)}, "Bool(true)"},
      {"back to pixels", "Parts_SetPosForRate", {I(3), B(false)}, "Void"},
      {"", "GetPartsX", {I(3)}, "Int(1)"},
      {"", "Parts_IsPosForRate", {I(3)}, "Bool(false)"},
      {"", "Parts_SetPosForRate", {I(3), B(true)}, "Void"},
      {"SetPos turns the mode off", "SetPos", {I(3), I(5), I(6)}, "Void"},
      {"", "Parts_IsPosForRate", {I(3)}, "Bool(false)"},
      {"a new part stands at the origin", "Parts_SetPosForRate", {I(4), B(true)}, "Void"},
      {"", "GetPartsX", {I(4)}, "Int(0)"},
      {"", "Parts_SetPosForRate", {I(4), F(1.0f)}, "VM error: expected bool HLL arg, got Float(1.0)"},
  };
  // Part 4 is made by the mode setter itself, with no SetPos before it. The last row then shows
  // that a float is not taken for the bool.
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
}

// Modes 1 to 9 form a grid: left, centre and right within a row, then top, middle and bottom from
// row to row. Width 101 in mode 2 gives 200 - 50 = 150, the half cut to a whole number, and mode 3
// gives 200 - 101 = 99. Modes 0, 10 and -1 act as mode 1.
TEST(PartsPlacement, OriginModesPlaceTheUpperLeftCornerForOddAndEvenSizes) {
  struct Row {
    int32_t mode;
    int32_t width;
    int32_t x, y;
  };
  // A part at (200, 100) showing a content of width x 50.
  const Row rows[] = {
      {1, 101, 200, 100},  {2, 101, 150, 100},  {3, 101, 99, 100},  {4, 101, 200, 75},  {5, 101, 150, 75},
      {6, 101, 99, 75},    {7, 101, 200, 50},   {8, 101, 150, 50},  {9, 101, 99, 50},   {0, 101, 200, 100},
      {10, 101, 200, 100}, {-1, 101, 200, 100}, {2, 100, 150, 100}, {3, 100, 100, 100}, {5, 100, 150, 75},
  };
  for (const Row& r : rows) {
    PartsFixture f;
    f.add_cg("pic", solid_cg(r.width, 50, 0xFF0000FFu));
    // ASSERT, because a part without content has size 0: the offsets would vanish and the checks
    // below would say nothing about the modes.
    ASSERT_EQ(f.show("SetPartsCG", {I(1), S("pic"), I(0), I(1)}), "Bool(true)");
    f.call("SetPos", {I(1), I(200), I(100)});
    f.call("SetPartsOriginPosMode", {I(1), I(r.mode)});
    const std::string at = fmt::format("mode {} width {}", r.mode, r.width);
    EXPECT_EQ(f.show("GetPartsUpperLeftPosX", {I(1), I(1)}), fmt::format("Int({})", r.x)) << at;
    EXPECT_EQ(f.show("GetPartsUpperLeftPosY", {I(1), I(1)}), fmt::format("Int({})", r.y)) << at;
    // The Parts_ names answer the same corner as a float. Appending ".0" to the integer works
    // because these rows all land on whole pixels.
    EXPECT_EQ(f.show("Parts_GetPartsUpperLeftPosX", {I(1), I(1)}), fmt::format("Float({}.0)", r.x)) << at;
    EXPECT_EQ(f.show("Parts_GetPartsUpperLeftPosY", {I(1), I(1)}), fmt::format("Float({}.0)", r.y)) << at;
    // The call writes its results into the reference cells of this vector, so it has to be a
    // variable that is read after the call.
    std::vector<vm::HllValue> a{I(1), cell::RefFloat{}, cell::RefFloat{}, I(1)};
    EXPECT_EQ(testing_support::show(f.call_with("Parts_GetPartsUpperLeftPos", a)), "Void");
    EXPECT_EQ(std::get<cell::RefFloat>(a[1]).value, static_cast<float>(r.x)) << at;
    EXPECT_EQ(std::get<cell::RefFloat>(a[2]).value, static_cast<float>(r.y)) << at;
  }
}

// Mode 5 centres 100 x 50, an offset of -50 and -25. Only the X magnification is doubled, so the
// corner is 200 - 100 = 100 across and 100 - 25 = 75 down.
TEST(PartsPlacement, MagnifiedOffsetsAndContentSizes) {
  PartsFixture f;
  f.add_cg("wide", solid_cg(100, 50, 0xFF00FF00u));
  ASSERT_EQ(f.show("SetPartsCG", {I(2), S("wide"), I(0), I(1)}), "Bool(true)");
  f.call("SetPos", {I(2), I(200), I(100)});
  f.call("SetPartsOriginPosMode", {I(2), I(5)});
  f.call("SetPartsMagX", {I(2), F(2.0f)});
  // Read the corner before the surface area is set: the area changes the origin too, and would
  // shift these numbers.
  EXPECT_EQ(f.show("GetPartsUpperLeftPosX", {I(2), I(1)}), "Int(100)");
  EXPECT_EQ(f.show("GetPartsUpperLeftPosY", {I(2), I(1)}), "Int(75)");
  // Sizes are the content's, neither magnified nor cut by a surface area.
  f.call("SetPartsCGSurfaceArea", {I(2), I(0), I(0), I(10), I(10), I(1)});
  EXPECT_EQ(f.show("GetPartsWidth", {I(2), I(1)}), "Int(100)");
  EXPECT_EQ(f.show("Parts_GetPartsHeight", {I(2), I(1)}), "Int(50)");
  // State 2 of the same part shows nothing, so its width is 0 although state 1 is 100 wide.
  EXPECT_EQ(f.show("GetPartsWidth", {I(2), I(2)}), "Int(0)");
  std::vector<vm::HllValue> size{I(2), cell::RefInt{}, cell::RefInt{}, I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("Parts_GetPartsSize", size)), "Void");
  EXPECT_EQ(std::get<cell::RefInt>(size[1]).value, 100);
  EXPECT_EQ(std::get<cell::RefInt>(size[2]).value, 50);

  // States outside 1..3 answer 0 and create nothing.
  for (int32_t state : {0, 4, INT_MIN, INT_MAX}) {
    EXPECT_EQ(f.show("GetPartsWidth", {I(9), I(state)}), "Int(0)");
    EXPECT_EQ(f.show("GetPartsUpperLeftPosX", {I(9), I(state)}), "Int(0)");
    // The references start at 7, so a 0 afterwards proves that the call wrote them and did not
    // merely leave a default.
    std::vector<vm::HllValue> s{I(9), cell::RefInt{7}, cell::RefInt{7}, I(state)};
    EXPECT_EQ(testing_support::show(f.call_with("Parts_GetPartsSize", s)), "Void");
    EXPECT_EQ(std::get<cell::RefInt>(s[1]).value, 0);
  }
  // A width query with a valid state makes its part, so part 9 staying absent means that the state
  // is checked before the part is looked up.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(9) == nullptr; }), true);

  // A by-reference argument of the wrong kind fails after the one before it
  // was written.
  std::vector<vm::HllValue> bad{I(2), cell::RefInt{}, I(0), I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("Parts_GetPartsSize", bad)),
            "VM error: expected ref int HLL arg, got Int(0)");
  // The width is written before the height's cell is looked at, so a failing call can leave some
  // of its outputs changed.
  EXPECT_EQ(std::get<cell::RefInt>(bad[1]).value, 100);
  std::vector<vm::HllValue> bad_float{I(2), cell::RefInt{}, cell::RefFloat{}, I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("Parts_GetPartsUpperLeftPos", bad_float)),
            "VM error: expected ref float HLL arg, got RefInt { pageno: -1, varno: 0, value: 0 }");
}

// A plain getter makes the part it asks about, unlike the queries of the missing-parts test, which
// answer false and make nothing.
TEST(PartsPlacement, GettersOfANewPartAnswerItsDefaultsAndCreateIt) {
  const Step steps[] = {
      {"", "GetPartsAlpha", {I(1)}, "Int(255)"},
      {"", "GetComponentAlpha", {I(1)}, "Int(255)"},
      {"", "GetPartsZ", {I(1)}, "Int(1)"},
      {"", "GetPartsShow", {I(1)}, "Bool(true)"},
      {"", "GetComponentMagX", {I(1)}, "Float(1.0)"},
      {"", "GetComponentMagY", {I(1)}, "Float(1.0)"},
      {"", "GetComponentRotateY", {I(1)}, "Float(0.0)"},
      {"", "GetComponentAddColorR", {I(1)}, "Int(0)"},
      {"", "GetComponentMulColorG", {I(1)}, "Int(255)"},
      {"", "GetComponentAlphaClipper", {I(1)}, "Int(0)"},
      {"", "GetPartsOriginPosMode", {I(1)}, "Int(1)"},
      {"", "GetComponentOriginPosMode", {I(1)}, "Int(1)"},
      {"", "GetPartsX", {I(1)}, "Int(0)"},
      {"", "GetPartsHeight", {I(1), I(1)}, "Int(0)"},
      {"", "GetPartsUpperLeftPosY", {I(1), I(3)}, "Int(0)"},
  };
  for (const Step& s : steps) {
    // A fixture for each row: on a shared one the first getter would make part 1, and the later
    // rows would no longer prove that they make it themselves.
    PartsFixture f;
    EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1) != nullptr; }), true) << s.name;
  }
}

// The setters take three channels but store four, the last always 255 here. The channels are
// clamped one by one: -7 becomes 0, 256 becomes 255 and 128 stays.
TEST(PartsPlacement, ColourSettersSetTheFourthByteAndClampEachChannel) {
  PartsFixture f;
  EXPECT_EQ(f.show("SetComponentAddColor", {I(1), I(1), I(2), I(3)}), "Void");
  EXPECT_EQ(f.show("SetMultiplyColor", {I(1), I(-7), I(256), I(128)}), "Void");
  const auto colours = f.with([](hll::HllState& hs) {
    // The part exists because the two setters above made it, so the pointer can be used without a
    // check.
    const auto& own = hs.parts.find(1)->own;
    return std::pair{std::array<int, 4>{own.add_color.r, own.add_color.g, own.add_color.b, own.add_color.a},
                     std::array<int, 4>{own.multiply_color.r, own.multiply_color.g, own.multiply_color.b,
                                        own.multiply_color.a}};
  });
  EXPECT_EQ(colours.first, (std::array<int, 4>{1, 2, 3, 255}));
  EXPECT_EQ(colours.second, (std::array<int, 4>{0, 255, 128, 255}));
  EXPECT_EQ(f.show("GetComponentMulColorR", {I(1)}), "Int(0)");
  EXPECT_EQ(f.show("GetComponentMulColorG", {I(1)}), "Int(255)");
  EXPECT_EQ(f.show("GetComponentAddColorG", {I(1)}), "Int(2)");
  EXPECT_EQ(f.show("SetPartsAlphaClipperPartsNumber", {I(1), I(-3)}), "Void");
  EXPECT_EQ(f.show("GetComponentAlphaClipper", {I(1)}), "Int(0)");
  EXPECT_EQ(f.show("SetPartsAlphaClipperPartsNumber", {I(1), I(4)}), "Void");
  EXPECT_EQ(f.show("GetComponentAlphaClipper", {I(1)}), "Int(4)");
}

TEST(PartsPlacement, TheUpperLeftCornerFollowsTheComposedMagnification) {
  struct Row {
    const char* what;
    float mag;
    bool reverse;
    int32_t x;
  };
  // A part at (200, 100) whose state 1 shows 101 x 50 in mode 2: offset -50.
  const Row rows[] = {
      {"plain", 1.0f, false, 150},
      {"half away from zero", 1.25f, false, 137},
      {"negative half away from zero", -1.25f, false, 263},
      {"one and a half", 1.5f, false, 125},
      {"negative", -1.0f, false, 250},
      {"mirrored left to right", 1.0f, true, 250},
      {"mirrored and doubled", 2.0f, true, 300},
  };
  for (const Row& r : rows) {
    PartsFixture f;
    f.add_cg("pic", solid_cg(101, 50, 0xFF0000FFu));
    ASSERT_EQ(f.show("SetPartsCG", {I(1), S("pic"), I(0), I(1)}), "Bool(true)");
    f.call("SetPos", {I(1), I(200), I(100)});
    f.call("SetPartsOriginPosMode", {I(1), I(2)});
    f.call("SetPartsMagX", {I(1), F(r.mag)});
    f.call("SetComponentReverseLR", {I(1), B(r.reverse)});
    EXPECT_EQ(f.show("GetPartsUpperLeftPosX", {I(1), I(1)}), fmt::format("Int({})", r.x)) << r.what;
    EXPECT_EQ(f.show("GetPartsUpperLeftPosY", {I(1), I(1)}), "Int(100)") << r.what;
    // The own magnification stays as set.
    EXPECT_EQ(f.show("GetComponentMagX", {I(1)}), testing_support::show(vm::ret::Float{r.mag})) << r.what;
  }
  // Mirrored top to bottom: the Y offset turns, X and the own Y magnification stay.
  PartsFixture f;
  f.add_cg("pic", solid_cg(100, 50, 0xFF0000FFu));
  ASSERT_EQ(f.show("SetPartsCG", {I(1), S("pic"), I(0), I(1)}), "Bool(true)");
  f.call("SetPos", {I(1), I(200), I(100)});
  f.call("SetPartsOriginPosMode", {I(1), I(5)});
  f.call("SetComponentReverseTB", {I(1), B(true)});
  EXPECT_EQ(f.show("GetPartsUpperLeftPosX", {I(1), I(1)}), "Int(150)");
  // The centred offset of -25 becomes +25 under the flag, so the corner lies at 100 + 25, below
  // the part's position.
  EXPECT_EQ(f.show("GetPartsUpperLeftPosY", {I(1), I(1)}), "Int(125)");
  EXPECT_EQ(f.show("GetComponentMagY", {I(1)}), "Float(1.0)");
  EXPECT_EQ(f.show("GetComponentReverseLR", {I(1)}), "Bool(false)");
}

// The area's size, not the picture's, feeds the origin, and its own start is then taken off. Mode
// 5 gives 200 - 5 - 5 = 190 and 100 - 10 - 6 = 84; mode 9 gives 200 - 10 - 5 = 185 and 100 - 20 -
// 6 = 74. Mode 12 acts as mode 1.
TEST(PartsPlacement, ASurfaceAreaSizesAndShiftsTheOrigin) {
  struct Row {
    int32_t mode;
    int32_t x, y;
  };
  // A part at (200, 100) showing 100 x 50 through the area (5, 6) 10 x 20.
  const Row rows[] = {{1, 195, 94}, {5, 190, 84}, {9, 185, 74}, {12, 195, 94}};
  for (const Row& r : rows) {
    PartsFixture f;
    f.add_cg("pic", solid_cg(100, 50, 0xFF0000FFu));
    ASSERT_EQ(f.show("SetPartsCG", {I(1), S("pic"), I(0), I(1)}), "Bool(true)");
    f.call("SetPos", {I(1), I(200), I(100)});
    f.call("SetPartsOriginPosMode", {I(1), I(r.mode)});
    f.call("SetPartsCGSurfaceArea", {I(1), I(5), I(6), I(10), I(20), I(1)});
    EXPECT_EQ(f.show("GetPartsUpperLeftPosX", {I(1), I(1)}), fmt::format("Int({})", r.x)) << r.mode;
    EXPECT_EQ(f.show("GetPartsUpperLeftPosY", {I(1), I(1)}), fmt::format("Int({})", r.y)) << r.mode;
    EXPECT_EQ(f.show("GetPartsWidth", {I(1), I(1)}), "Int(100)") << r.mode;
  }
}

// Half a pixel rounds to 1, and -1/32 of 48 is -1.5 and rounds to -2. Values beyond an int stop at
// its limits, and a NaN gives 0.
TEST(PartsPlacement, PositionAsRateRoundsHalvesAwayAndSaturates) {
  struct Row {
    float fx, fy;
    bool rate;
    int32_t x, y;
  };
  // On a 64 x 48 screen.
  const Row rows[] = {
      {-1.0f, 1.0f, true, -64, 48},
      {0.5f / 64.0f, -1.0f / 32.0f, true, 1, -2},
      {2.5f, -2.5f, false, 3, -3},
      {1e20f, -1e20f, false, INT_MAX, INT_MIN},
      {std::numeric_limits<float>::quiet_NaN(), 0.25f, true, 0, 12},
  };
  for (const Row& r : rows) {
    PartsFixture f;
    f.with([&](hll::HllState& hs) {
      // The floats are written straight into the part because SetPos takes whole numbers and could
      // not store 2.5 or a NaN.
      auto& own = parts::get_or_create_part(hs.parts, 1).own;
      own.fx = r.fx;
      own.fy = r.fy;
    });
    // Called also where the mode stays off: the pixels read below must follow the floats in both
    // modes.
    EXPECT_EQ(f.show("Parts_SetPosForRate", {I(1), B(r.rate)}), "Void");
    EXPECT_EQ(f.show("GetPartsX", {I(1)}), fmt::format("Int({})", r.x)) << r.fx;
    EXPECT_EQ(f.show("GetPartsY", {I(1)}), fmt::format("Int({})", r.y)) << r.fy;
    EXPECT_EQ(f.show("Parts_IsPosForRate", {I(1)}), r.rate ? "Bool(true)" : "Bool(false)");
    const auto kept = f.with([](hll::HllState& hs) { return std::pair{hs.parts.find(1)->own.fx, hs.parts.find(1)->own.fy}; });
    // A NaN is unequal to itself, so the comparison would fail even though the value was kept.
    if (!std::isnan(r.fx)) {
      EXPECT_EQ(kept.first, r.fx);
    }
    EXPECT_EQ(kept.second, r.fy);
  }
}

}  // namespace placement_test
}  // namespace parts_lib_test
