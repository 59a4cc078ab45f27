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

}  // namespace links_test
}  // namespace parts_lib_test
