// Placement, transform and colour through the script names: each setter and
// its getter (under both names where a row has two), the clamps of alpha and
// colours, getters that create nothing, the reverse flags by captured axis,
// and argument errors.
#include <gtest/gtest.h>

#include <climits>

#include "parts_fixture.h"

namespace parts_lib_test {
namespace placement_test {

struct Step {
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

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
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
}

TEST(PartsPlacement, QueriesOfMissingPartsCreateNothingAndBadArgumentsSaySo) {
  PartsFixture f;
  for (int32_t n : {INT_MIN, 0, INT_MAX}) {
    EXPECT_EQ(f.show("GetComponentReverseLR", {I(n)}), "Bool(false)");
    EXPECT_EQ(f.show("GetComponentReverseTB", {I(n)}), "Bool(false)");
    EXPECT_EQ(f.show("IsComponentSubColorMode", {I(n)}), "Bool(false)");
  }
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  const Step errors[] = {
      {"", "SetPos", {I(1), I(2)}, "VM error: missing HLL argument 2"},
      {"", "SetPartsMagX", {I(1), I(2)}, "VM error: expected float HLL arg, got Int(2)"},
      {"", "SetShow", {I(1), F(1.0f)}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {"", "SetAddColor", {I(1), I(2), I(3)}, "VM error: missing HLL argument 3"},
  };
  for (const Step& s : errors) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
}

}  // namespace placement_test
}  // namespace parts_lib_test
