// Panel colour and gradation functions, which make any part they name a
// panel, and the motion-data stubs with their argument checks.
#include <gtest/gtest.h>

#include "libs/parts/panel_lib.h"
#include "parts/widget.h"
#include "parts_fixture.h"

namespace parts_lib_test {
namespace panel_test {

struct Row {
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

TEST(PartsPanel, GettersMakeAPanelAndGradationsAreStoredAsGiven) {
  PartsFixture f;
  f.with([](hll::HllState& hs) {
    parts::get_or_create_part(hs.parts, 3).widget = parts::GuiWidget{parts::gui_api::new_button_widget()};
    return 0;
  });
  const Row rows[] = {
      {"a new part is a default panel", "GetPanelR", {I(1)}, "Int(220)"},
      {"", "GetPanelG", {I(1)}, "Int(220)"},
      {"", "GetPanelB", {I(1)}, "Int(220)"},
      {"", "GetPanelA", {I(1)}, "Int(255)"},
      {"a button becomes a panel", "GetPanelAlphaGradationLeft", {I(3)}, "Int(0)"},
      {"negative, unclamped", "SetPanelAlphaGradationBottom", {I(1), I(-40)}, "Void"},
      {"", "GetPanelAlphaGradationBottom", {I(1)}, "Int(-40)"},
      {"above 255", "SetPanelAlphaGradationTop", {I(1), I(900)}, "Void"},
      {"", "GetPanelAlphaGradationTop", {I(1)}, "Int(900)"},
      {"", "SetPanelAlphaGradationLeft", {I(1), I(7)}, "Void"},
      {"", "SetPanelAlphaGradationRight", {I(1), I(8)}, "Void"},
      {"", "GetPanelAlphaGradationLeft", {I(1)}, "Int(7)"},
      {"", "GetPanelAlphaGradationRight", {I(1)}, "Int(8)"},
      {"one argument", "SetPanelAlphaGradationBottom", {I(2)}, "VM error: expected at least 2 HLL arguments"},
      {"no argument", "GetPanelR", {}, "VM error: missing HLL argument 0"},
      {"a string value",
       "SetPanelAlphaGradationTop",
       {I(2), S("x")},
       "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.show(r.name, r.args), r.want) << r.what << " " << r.name;
  f.with([](hll::HllState& hs) {
    const parts::Part* p = hs.parts.find(3);
    EXPECT_TRUE(p && p->widget && p->widget->is(parts::GuiWidgetKind::Panel));
    const parts::PanelWidget* panel = hs.parts.find(1)->widget->get<parts::GuiWidgetKind::Panel>();
    EXPECT_EQ(panel->gradient, (std::array<int32_t, 4>{900, -40, 7, 8}));
    EXPECT_EQ(panel->rgba, (std::array<int32_t, 4>{220, 220, 220, 255}));
    EXPECT_EQ(panel->size, (std::array<int32_t, 2>{200, 200}));
    // The failed calls made no part 2.
    EXPECT_EQ(hs.parts.find(2), nullptr);
    return 0;
  });
}

TEST(PartsPanel, MotionDataStubsCheckTheirArgumentsAndAnswerZero) {
  PartsFixture f;
  const Row rows[] = {
      {"", "GetMotionBeginFrame", {S("walk")}, "Int(0)"},
      {"", "GetMotionEndFrame", {S("walk")}, "Int(0)"},
      {"int", "GetMotionEndFrame", {I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"none", "GetMotionBeginFrame", {}, "VM error: missing HLL argument 0"},
      {"", "SetMotionData", {I(1), S("walk"), I(2), I(3)}, "Void"},
      {"three", "SetMotionData", {I(1), S("walk"), I(2)}, "VM error: expected at least 4 HLL arguments"},
      {"four ints", "SetMotionData", {I(1), I(2), I(3), I(4)}, "VM error: expected string HLL arg, got Int(2)"},
      {"last not int",
       "SetMotionData",
       {I(1), S("w"), I(3), S("z")},
       "VM error: expected int HLL arg, got String { slot: 1, value: \"z\" }"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.show(r.name, r.args), r.want) << r.what << " " << r.name;
  // The shared stubs answer the same outside the record.
  std::vector<vm::HllValue> args{S("x")};
  vm::HllContext ctx{*f.machine, f.host};
  EXPECT_EQ(testing_support::show((*libs::parts_lib::motion_frame_stub())(ctx, args)), "Int(0)");
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.parts.empty(); }));
}

}  // namespace panel_test
}  // namespace parts_lib_test
