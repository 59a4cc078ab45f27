// Parents, groups, show links, draw filters, event ids, the speed-up rate and
// the attributes kept for their getters, through the script names: which
// calls create parts, what they answer, and the argument order of the few
// setters that check their second argument first.
#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace parts_lib_test {
namespace links_test {

struct Step {
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

TEST(PartsLinks, GettersAndSettersAnswerAndCreateAsTheyShould) {
  PartsFixture f;
  const auto exists = [&](int32_t n) { return f.with([n](hll::HllState& hs) { return hs.parts.find(n) != nullptr; }); };
  const Step steps[] = {
      {"Parts_GetComment", {I(1)}, "String(\"\")"},
      {"GetComponentTextureFilterType", {I(1)}, "Int(0)"},
      {"IsComponentMipmap", {I(1)}, "Bool(false)"},
      {"Parts_IsUpdateLookAtPos", {I(1)}, "Bool(false)"},
      {"IsComponentMessageWindowEffectLink", {I(2)}, "Bool(false)"},
      {"Parts_GetOnCursorShowLinkPartsNumber", {I(3)}, "Int(-1)"},
      {"Parts_SetComment", {I(4), S("note")}, "Void"},
      {"Parts_GetComment", {I(4)}, "String(\"note\")"},
      {"SetComponentTextureFilterType", {I(4), I(-7)}, "Void"},
      {"GetComponentTextureFilterType", {I(4)}, "Int(-7)"},
      {"SetComponentMipmap", {I(4), B(true)}, "Void"},
      {"IsComponentMipmap", {I(4)}, "Bool(true)"},
      {"Parts_SetUpdateLookAtPos", {I(4), B(true)}, "Void"},
      {"Parts_IsUpdateLookAtPos", {I(4)}, "Bool(true)"},
      {"SetComponentMessageWindowEffectLink", {I(4), B(true)}, "Void"},
      {"IsComponentMessageWindowEffectLink", {I(4)}, "Bool(true)"},
      {"SetPartsMessageWindowShowLink", {I(4), B(true)}, "Void"},
      {"IsComponentMessageWindowShowLink", {I(4)}, "Bool(true)"},
      {"SetComponentDrawFilter", {I(4), I(3)}, "Void"},
      {"GetComponentDrawFilter", {I(4)}, "Int(3)"},
      {"SetPartsGroupNumber", {I(4), I(2)}, "Bool(true)"},
      {"SetSpeedupRateByMessageSkip", {I(4), I(0)}, "Void"},
      {"GetComponentSpeedupRateByMessageSkip", {I(-9)}, "Int(1)"},
      {"SetComponentSpeedupRateByMessageSkip", {I(4), I(-4)}, "Void"},
      {"GetComponentSpeedupRateByMessageSkip", {I(4)}, "Int(1)"},
      {"SetSpeedupRateByMessageSkip", {I(4), I(3)}, "Void"},
      {"GetComponentSpeedupRateByMessageSkip", {I(77)}, "Int(3)"},
      // The checked second argument comes before the part number.
      {"Parts_SetComment", {F(1.0f)}, "VM error: missing HLL argument 1"},
      {"Parts_SetComment", {F(1.0f), I(2)}, "VM error: expected string HLL arg, got Int(2)"},
      {"SetComponentMipmap", {S("x"), F(1.0f)}, "VM error: expected bool HLL arg, got Float(1.0)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
  EXPECT_FALSE(exists(1));
  EXPECT_TRUE(exists(2));
  EXPECT_TRUE(exists(3));
  EXPECT_FALSE(exists(77));
}

TEST(PartsLinks, ParentsMoveThePartAndRefuseCycles) {
  PartsFixture f;
  const auto parent = [&](int32_t n) { return f.with([n](hll::HllState& hs) { return hs.parts.find(n)->parent; }); };
  f.call("SetPos", {I(1), I(10), I(10)});
  f.call("SetPos", {I(2), I(3), I(4)});
  EXPECT_EQ(f.show("SetParentPartsNumber", {I(2), I(1)}), "Void");
  EXPECT_EQ(parent(2), 1);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2)->composed.x; }), 13);
  // A child named as parent leaves the tree as it was.
  EXPECT_EQ(f.show("Parts_SetParentPartsNumber", {I(1), I(2)}), "Void");
  EXPECT_EQ(parent(1), -1);
  EXPECT_EQ(f.show("SetParentPartsNumber", {I(2), I(2)}), "Void");
  EXPECT_EQ(parent(2), 1);
  // A parent number that names no part makes it; 0 makes a root part.
  EXPECT_EQ(f.show("SetParentPartsNumber", {I(2), I(5)}), "Void");
  EXPECT_EQ(parent(2), 5);
  EXPECT_EQ(f.show("SetParentPartsNumber", {I(2), I(0)}), "Void");
  EXPECT_EQ(parent(2), -1);
}

TEST(PartsLinks, AWindowLinkedPartShowsOnlyWithTheWindowAndFiltersDraw) {
  ScreenPartsFixture f;
  f.add_cg("red", solid_cg(8, 8, 0xFF0000FFu));
  f.run({{"SetPartsCG", {I(1), S("red"), I(0), I(1)}},
         {"SetPos", {I(1), I(4), I(4)}},
         {"SetComponentMessageWindowShowLink", {I(1), B(true)}}});
  f.update();
  EXPECT_EQ(f.pixel(6, 6), kRed);
  ASSERT_EQ(f.show("Update", {I(16), I(0), B(false)}), "Void");
  EXPECT_EQ(f.pixel(6, 6), kBackground);
  f.run({{"SetPartsMessageWindowShowLink", {I(1), B(false)}}});
  ASSERT_EQ(f.show("Update", {I(16), I(0), B(false)}), "Void");
  EXPECT_EQ(f.pixel(6, 6), kRed);
}


// Group flags start true and need no part; show links keep a back reference
// in the linked part; arguments are all read before a setter changes anything.
TEST(PartsLinks, GroupFlagsShowLinksAndEventIdsAsStored) {
  PartsFixture f;
  const auto count = [&] { return f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }); };
  EXPECT_EQ(f.show("SetPartsGroupDecideClick", {I(3), B(false)}), "Void");
  EXPECT_EQ(f.show("SetPartsGroupDecideOnCursor", {I(4), B(false)}), "Void");
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(f.show("SetPartsGroupNumber", {I(1), I(9)}), "Bool(true)");
  f.with([](hll::HllState& hs) {
    const auto& g = hs.parts.input.groups;
    ASSERT_EQ(g.size(), 2u);
    EXPECT_TRUE(g.at(3).decide_on_cursor);
    EXPECT_FALSE(g.at(3).decide_click);
    EXPECT_FALSE(g.at(4).decide_on_cursor);
    EXPECT_TRUE(g.at(4).decide_click);
    EXPECT_EQ(hs.parts.find(1)->group_number, 9);
  });

  EXPECT_EQ(f.show("SetOnCursorShowLinkPartsNumber", {I(1), I(7)}), "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(7) ? hs.parts.find(7)->on_cursor_show_source : -99; }), 1);
  EXPECT_EQ(f.show("Parts_GetOnCursorShowLinkPartsNumber", {I(1)}), "Int(7)");
  EXPECT_EQ(f.show("Parts_SetOnCursorShowLinkPartsNumber", {I(1), I(-5)}), "Void");
  EXPECT_EQ(f.show("Parts_GetOnCursorShowLinkPartsNumber", {I(1)}), "Int(-1)");

  EXPECT_EQ(f.show("SetEventID", {I(8), I(5), I(6)}), "Void");
  f.with([](hll::HllState& hs) {
    EXPECT_EQ(hs.parts.find(8)->delegate_index, 5);
    EXPECT_EQ(hs.parts.find(8)->event_unique_id, 6);
  });
  // A bad second argument still leaves the part made, with nothing stored.
  EXPECT_EQ(f.show("SetEventID", {I(9), S("x"), I(1)}),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(9) ? hs.parts.find(9)->delegate_index : -99; }), -1);

  // Getters that fetch make the part and answer its defaults.
  EXPECT_EQ(f.show("GetComponentDrawFilter", {I(20)}), "Int(0)");
  EXPECT_EQ(f.show("GetPartsMessageWindowShowLink", {I(21)}), "Bool(false)");
  const size_t before = count();
  EXPECT_EQ(before, 6u);
  // Failing calls change nothing and make no part.
  const Step failing[] = {
      {"SetPartsDrawFilter", {I(30), S("x")}, "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }"},
      {"SetPartsGroupNumber", {I(31), F(1.0f)}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"SetParentPartsNumber", {I(32)}, "VM error: missing HLL argument 1"},
      {"SetOnCursorShowLinkPartsNumber", {I(33)}, "VM error: missing HLL argument 1"},
      {"SetPartsMessageWindowShowLink", {I(34), S("x")},
       "VM error: expected bool HLL arg, got String { slot: 1, value: \"x\" }"},
      {"SetComponentTextureFilterType", {I(35)}, "VM error: missing HLL argument 1"},
      {"Parts_SetUpdateLookAtPos", {S("x")}, "VM error: missing HLL argument 1"},
      {"SetPartsGroupDecideClick", {I(36)}, "VM error: missing HLL argument 1"},
  };
  for (const Step& s : failing) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
  EXPECT_EQ(count(), before);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.input.groups.size(); }), 2u);
}

// A part shown only while another is under the cursor, and a group whose
// parts never become the part under the cursor.
TEST(PartsLinks, AnOnCursorLinkedPartShowsWhileItsPartIsHovered) {
  ScreenPartsFixture f;
  f.add_cg("red", solid_cg(8, 8, 0xFF0000FFu));
  f.add_cg("green", solid_cg(8, 8, 0xFF00FF00u));
  f.run({{"SetPartsCG", {I(7), S("green"), I(0), I(1)}},
         {"SetPos", {I(7), I(0), I(0)}},
         {"SetClickable", {I(7), B(true)}},
         {"SetPartsCG", {I(1), S("red"), I(0), I(1)}},
         {"SetPos", {I(1), I(30), I(20)}},
         {"SetOnCursorShowLinkPartsNumber", {I(1), I(7)}}});
  f.pointer(50, 40, false);
  f.update();
  f.update();
  EXPECT_EQ(f.pixel(33, 23), kBackground);
  f.pointer(3, 3, false);
  f.update();
  f.update();
  EXPECT_EQ(f.pixel(33, 23), kRed);
  // Part 7 in a group that never decides on the cursor: never hovered.
  f.run({{"SetPartsGroupNumber", {I(7), I(2)}}, {"SetPartsGroupDecideOnCursor", {I(2), B(false)}}});
  f.update();
  f.update();
  EXPECT_EQ(f.pixel(33, 23), kBackground);
  // Unlinked, the part draws as any other.
  f.run({{"SetOnCursorShowLinkPartsNumber", {I(1), I(-1)}}});
  f.pointer(50, 40, false);
  f.update();
  EXPECT_EQ(f.pixel(33, 23), kRed);
}


// Filter 2 multiplies with what lies below, 3 screens it, 1 adds to it (the
// renderer's add filter), and every other value draws normally.
TEST(PartsLinks, DrawFiltersTwoAndThreeBlendWithTheScreen) {
  struct Row {
    int32_t filter;
    uint32_t want;
  };
  // Background (16, 16, 24) under a part of (128, 255, 0).
  const Row rows[] = {{0, 0x00FF80u}, {1, 0x18FF90u}, {4, 0x00FF80u}, {-1, 0x00FF80u},
                      {2, 0x001008u}, {3, 0x18FF88u}};
  for (const Row& r : rows) {
    ScreenPartsFixture f;
    f.add_cg("c", solid_cg(8, 8, 0xFF00FF80u));
    f.run({{"SetPartsCG", {I(1), S("c"), I(0), I(1)}}, {"SetPartsDrawFilter", {I(1), I(r.filter)}}});
    f.update();
    const uint32_t got = f.pixel(3, 3);
    for (int shift : {0, 8, 16}) {
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((r.want >> shift) & 0xFF), 1)
          << r.filter << " channel " << shift / 8 << " got " << std::hex << got;
    }
  }
}

}  // namespace links_test
}  // namespace parts_lib_test
