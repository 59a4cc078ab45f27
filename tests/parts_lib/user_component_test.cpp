// User components, swipe type and clip areas through the script names: data
// keyed by bytes, getters that create nothing where they say so, the clip
// switch that a changed area turns on, and the clip getters by captured index.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include <fmt/format.h>

#include "parts/draw.h"
#include "parts/engine.h"
#include "parts_fixture.h"

namespace parts_lib_test {
namespace user_component_test {

cell::String S(std::string_view s) { return cell::String{1, core::VexlonString::from_raw(s)}; }

TEST(PartsUserComponents, DataNamesAndSwipeType) {
  PartsFixture f;
  EXPECT_EQ(f.show("GetUserComponentName", {I(4)}), "String(\"\")");
  EXPECT_EQ(f.show("GetUserComponentData", {I(4), S("k")}), "String(\"\")");
  EXPECT_EQ(f.show("Parts_GetSwipeType", {I(4)}), "Int(0)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  f.call("SetUserComponentName", {I(4), S("slider")});
  f.call("SetUserComponentData", {I(4), S("a"), S("1")});
  f.call("SetUserComponentData", {I(4), S("b"), S("2")});
  f.call("SetUserComponentData", {I(4), S("a"), S("3")});
  f.call("SetUserComponentData", {I(4), S(""), S("")});
  EXPECT_EQ(f.show("GetUserComponentName", {I(4)}), "String(\"slider\")");
  EXPECT_EQ(f.show("GetUserComponentData", {I(4), S("a")}), "String(\"3\")");
  EXPECT_EQ(f.show("GetUserComponentData", {I(4), S("b")}), "String(\"2\")");
  EXPECT_EQ(f.show("GetUserComponentData", {I(4), S("c")}), "String(\"\")");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(4)->user_component_data.size(); }), 3u);
  f.call("Parts_SetSwipeType", {I(4), I(2)});
  EXPECT_EQ(f.show("Parts_GetSwipeType", {I(4)}), "Int(2)");
  // The value is read first: a bad one creates nothing.
  EXPECT_EQ(f.show("Parts_SetSwipeType", {I(8), F(1.0f)}), "VM error: expected int HLL arg, got Float(1.0)");
  EXPECT_EQ(f.show("SetUserComponentName", {I(8), I(1)}).substr(0, 38), "VM error: expected string HLL arg, got");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(8) == nullptr; }), true);
  EXPECT_EQ(f.show("Parts_StopSwipe"), "Void");
}

TEST(PartsUserComponents, ClipAreaSwitchAndGetters) {
  PartsFixture f;
  EXPECT_EQ(f.show("GetComponentClipAreaPosWidth", {I(INT_MAX)}), "Int(0)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(INT_MAX) != nullptr; }), true);
  EXPECT_EQ(f.show("IsComponentEnableClipArea", {I(6)}), "Bool(false)");
  f.call("SetComponentClipArea", {I(6), I(1), I(2), I(30), I(40)});
  EXPECT_EQ(f.show("IsComponentEnableClipArea", {I(6)}), "Bool(true)");
  EXPECT_EQ(f.show("GetComponentClipAreaPosX", {I(6)}), "Int(1)");
  EXPECT_EQ(f.show("GetComponentClipAreaPosY", {I(6)}), "Int(2)");
  EXPECT_EQ(f.show("GetComponentClipAreaPosWidth", {I(6)}), "Int(30)");
  EXPECT_EQ(f.show("GetComponentClipAreaPosHeight", {I(6)}), "Int(40)");
  f.call("SetComponentEnableClipArea", {I(6), B(false)});
  f.call("SetComponentClipArea", {I(6), I(1), I(2), I(30), I(40)});
  EXPECT_EQ(f.show("IsComponentEnableClipArea", {I(6)}), "Bool(false)");
  EXPECT_EQ(f.show("GetComponentClipAreaPosWidth", {I(6)}), "Int(30)");
  f.call("SetComponentClipArea", {I(6), I(1), I(2), I(31), I(40)});
  EXPECT_EQ(f.show("IsComponentEnableClipArea", {I(6)}), "Bool(true)");
  // The part is made before the flag is read.
  EXPECT_EQ(f.show("SetComponentEnableClipArea", {I(7)}), "VM error: missing HLL argument 1");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(7) != nullptr; }), true);
}

// Getters of sizes and corners write through references, for a state outside
// 1..3 zeros without making the part; a reference of the wrong kind fails
// after what was written before it.
TEST(PartsUserComponents, SizeAndCornerReferencesAndTheReadingOrderOfSetters) {
  PartsFixture f;
  const auto exists = [&](int32_t n) { return f.with([n](hll::HllState& hs) { return hs.parts.find(n) != nullptr; }); };
  f.add_cg("big", solid_cg(640, 480, 0xFF0000FFu));
  ASSERT_EQ(f.show("SetPartsCG", {I(1), S("big"), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetPartsCGSurfaceArea", {I(1), I(10), I(10), I(20), I(30), I(1)}), "Bool(true)");
  std::vector<vm::HllValue> size{I(1), cell::RefInt{-1, 0, 9}, cell::RefInt{-1, 0, 9}, I(1)};
  ASSERT_EQ(testing_support::show(f.call_with("Parts_GetPartsSize", size)), "Void");
  EXPECT_EQ(std::get<cell::RefInt>(size[1]).value, 640);
  EXPECT_EQ(std::get<cell::RefInt>(size[2]).value, 480);
  for (int32_t state : {0, 4}) {
    std::vector<vm::HllValue> none{I(30), cell::RefInt{-1, 0, 9}, cell::RefInt{-1, 0, 9}, I(state)};
    ASSERT_EQ(testing_support::show(f.call_with("Parts_GetPartsSize", none)), "Void");
    EXPECT_EQ(std::get<cell::RefInt>(none[1]).value, 0);
    EXPECT_EQ(std::get<cell::RefInt>(none[2]).value, 0);
    std::vector<vm::HllValue> corner{I(31), cell::RefFloat{-1, 0, 9.0f}, cell::RefFloat{-1, 0, 9.0f}, I(state)};
    ASSERT_EQ(testing_support::show(f.call_with("Parts_GetPartsUpperLeftPos", corner)), "Void");
    EXPECT_EQ(std::get<cell::RefFloat>(corner[1]).value, 0.0f);
    EXPECT_EQ(std::get<cell::RefFloat>(corner[2]).value, 0.0f);
  }
  EXPECT_FALSE(exists(30));
  EXPECT_FALSE(exists(31));

  // A centred 200 x 100 CG at (100, 50) has its corner at (0, 0).
  f.add_cg("mid", solid_cg(200, 100, 0xFF00FF00u));
  ASSERT_EQ(f.show("SetPartsCG", {I(2), S("mid"), I(0), I(1)}), "Bool(true)");
  f.call("SetPos", {I(2), I(100), I(50)});
  f.call("SetPartsOriginPosMode", {I(2), I(5)});
  std::vector<vm::HllValue> corner{I(2), cell::RefFloat{-1, 0, 9.0f}, cell::RefFloat{-1, 0, 9.0f}, I(1)};
  ASSERT_EQ(testing_support::show(f.call_with("Parts_GetPartsUpperLeftPos", corner)), "Void");
  EXPECT_EQ(std::get<cell::RefFloat>(corner[1]).value, 0.0f);
  EXPECT_EQ(std::get<cell::RefFloat>(corner[2]).value, 0.0f);

  std::vector<vm::HllValue> bad_size{I(1), cell::RefInt{-1, 0, 9}, cell::RefFloat{}, I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("Parts_GetPartsSize", bad_size)).rfind("VM error: expected ref int HLL arg, got", 0), 0u);
  EXPECT_EQ(std::get<cell::RefInt>(bad_size[1]).value, 640) << "written before the bad argument";
  std::vector<vm::HllValue> bad_corner{I(2), cell::RefInt{}, cell::RefFloat{}, I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("Parts_GetPartsUpperLeftPos", bad_corner)).rfind("VM error: expected ref float HLL arg, got", 0), 0u);

  // Setters read their values before the part number, so a bad value makes no part.
  EXPECT_EQ(f.show("SetComponentClipArea", {S("p"), I(1), F(2.0f), I(3), I(4)}),
            "VM error: expected int HLL arg, got Float(2.0)");
  EXPECT_EQ(f.show("SetComponentClipArea", {I(40), I(1), I(2), I(3)}), "VM error: missing HLL argument 4");
  EXPECT_EQ(f.show("SetUserComponentData", {S("p"), S("k"), I(3)}), "VM error: expected string HLL arg, got Int(3)");
  EXPECT_EQ(f.show("SetUserComponentData", {I(41), S("k")}), "VM error: missing HLL argument 2");
  EXPECT_FALSE(exists(40));
  EXPECT_FALSE(exists(41));
  // The clip switch's getter makes the part it asks about.
  EXPECT_EQ(f.show("IsComponentEnableClipArea", {I(42)}), "Bool(false)");
  EXPECT_TRUE(exists(42));
  EXPECT_EQ(f.show("Parts_StopSwipe", {I(1), S("x")}), "Void");
}

// The clip of a part and of its ancestors, each placed by its part's composed
// position and scaled by its magnification, products cut toward zero.
TEST(PartsUserComponents, ClipRectanglesScaleWithTheirPartAndIntersectUpTheTree) {
  PartsFixture f;
  f.call("SetPos", {I(1), I(10), I(20)});
  f.call("SetPartsMagX", {I(1), F(1.5f)});
  f.call("SetPartsMagY", {I(1), F(2.0f)});
  f.call("SetComponentClipArea", {I(1), I(-3), I(2), I(5), I(7)});
  f.call("SetParentPartsNumber", {I(2), I(1)});
  f.call("SetPos", {I(2), I(4), I(4)});
  const auto clip = [&](int32_t n) {
    return f.with([n](hll::HllState& hs) {
      parts::update_matrix(hs.parts);
      const auto r = parts::effective_clip_rect(*hs.parts.find(n), hs.parts);
      return r ? fmt::format("{},{},{},{}", r->x0, r->y0, r->x1, r->y1) : std::string("none");
    });
  };
  // left 10 - 4.5 = 5.5 -> 5, top 20 + 4 = 24; width 7.5 -> 7, height 14.
  EXPECT_EQ(clip(1), "5,24,12,38");
  EXPECT_EQ(clip(2), "5,24,12,38") << "the child is held inside its parent's clip";
  // The child's own clip, from its composed place and magnification, meets the parent's.
  f.call("SetComponentClipArea", {I(2), I(1), I(0), I(3), I(10)});
  const std::string own = f.with([](hll::HllState& hs) {
    parts::update_matrix(hs.parts);
    const parts::PartParams& c = hs.parts.find(2)->composed;
    const int32_t x0 = static_cast<int32_t>(static_cast<float>(c.x) + c.mag_x);
    const int32_t y0 = c.y;
    return fmt::format("{},{},{},{}", x0, y0, x0 + static_cast<int32_t>(3.0f * c.mag_x),
                       y0 + static_cast<int32_t>(10.0f * c.mag_y));
  });
  int a0, b0, a1, b1;
  ASSERT_EQ(std::sscanf(own.c_str(), "%d,%d,%d,%d", &a0, &b0, &a1, &b1), 4);
  EXPECT_EQ(clip(2), fmt::format("{},{},{},{}", std::max(a0, 5), std::max(b0, 24), std::min(a1, 12), std::min(b1, 38)));
  f.call("SetComponentEnableClipArea", {I(1), B(false)});
  EXPECT_EQ(clip(2), own);
  f.call("SetComponentEnableClipArea", {I(2), B(false)});
  EXPECT_EQ(clip(2), "none");
}

}  // namespace user_component_test
}  // namespace parts_lib_test
