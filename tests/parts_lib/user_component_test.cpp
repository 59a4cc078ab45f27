// User components, swipe type and clip areas through the script names: data
// keyed by bytes, getters that create nothing where they say so, the clip
// switch that a changed area turns on, and the clip getters by captured index.
#include <gtest/gtest.h>

#include <climits>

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

}  // namespace user_component_test
}  // namespace parts_lib_test
