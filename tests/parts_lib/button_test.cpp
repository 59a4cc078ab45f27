// Push buttons through their script names: the first setter's defaults, the
// enabled flag against the clickable flag, colours, the state CG names and
// their code page, the FLAT name, and the drawn button computed pixel by
// pixel.
#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/game_context.h"
#include "widget_fixture.h"

namespace parts_lib_test {
namespace button_test {

using core::TextEncoding;

// The bytes of a text in a code page.
std::string bytes_in(std::string_view utf8, TextEncoding e) {
  const std::vector<uint8_t> b = core::encoding::encode(utf8, e);
  return std::string(b.begin(), b.end());
}

TEST(PartsButton, FirstSetterGivesTheDefaultButton) {
  WidgetFixture f;
  ASSERT_EQ(f.show("SetButtonText", {I(1), S("go")}), "Void");
  EXPECT_EQ(f.flags(1), std::pair(true, false));
  const parts::ButtonWidget b = f.record<GuiWidgetKind::Button>(1);
  EXPECT_EQ(std::tuple(b.width, b.height, b.color.r, b.color.g, b.color.b, b.color.a, b.alpha, b.text_origin_mode),
            std::tuple(100, 28, 64, 68, 82, 255, 255, 5));
  EXPECT_EQ(std::tuple(b.ts.size, b.ts.color.r, b.ts.color.g, b.ts.color.b, b.ts.weight),
            std::tuple(16.0f, 255, 255, 255, 400));
  EXPECT_EQ(b.text.view(), "go");
  EXPECT_EQ(f.show("IsButtonEnable", {I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("GetButtonTextOriginPosMode", {I(1)}), "Int(5)");
}

TEST(PartsButton, EnableReadsBothArgumentsFirstAndSetsTheClickableFlag) {
  WidgetFixture f;
  EXPECT_EQ(f.show("SetButtonEnable", {I(1)}), "VM error: missing HLL argument 1");
  EXPECT_EQ(f.show("SetButtonEnable", {I(1), F(0)}), "VM error: expected bool HLL arg, got Float(0.0)");
  EXPECT_FALSE(f.exists(1));
  // The new button makes the part clickable again; the second call does not.
  ASSERT_EQ(f.show("SetButtonEnable", {I(1), B(false)}), "Void");
  EXPECT_EQ(f.flags(1), std::pair(true, false));
  EXPECT_EQ(f.show("IsButtonEnable", {I(1)}), "Bool(false)");
  ASSERT_EQ(f.show("SetButtonEnable", {I(1), B(false)}), "Void");
  EXPECT_EQ(f.flags(1).first, false);
  ASSERT_EQ(f.show("SetButtonEnable", {I(1), I(7)}), "Void");
  EXPECT_EQ(f.flags(1).first, true);
  EXPECT_EQ(f.show("IsButtonEnable", {I(1)}), "Bool(true)");
}

TEST(PartsButton, ColourSizesAndSpacesAreStoredAsGiven) {
  WidgetFixture f;
  ASSERT_EQ(f.show("SetButtonColor", {I(1), I(300), I(-5), I(128)}), "Void");
  EXPECT_EQ(f.show("GetButtonR", {I(1)}), "Int(255)");
  EXPECT_EQ(f.show("GetButtonG", {I(1)}), "Int(0)");
  EXPECT_EQ(f.show("GetButtonB", {I(1)}), "Int(128)");
  EXPECT_EQ(f.record<GuiWidgetKind::Button>(1).color.a, 255);
  ASSERT_EQ(f.show("SetButtonSize", {I(1), I(-4), I(0)}), "Void");
  EXPECT_EQ(std::pair(f.record<GuiWidgetKind::Button>(1).width, f.record<GuiWidgetKind::Button>(1).height),
            std::pair(-4, 0));
  ASSERT_EQ(f.show("SetButtonTextOriginPosMode", {I(1), I(42)}), "Void");
  EXPECT_EQ(f.show("GetButtonTextOriginPosMode", {I(1)}), "Int(42)");
  ASSERT_EQ(f.show("SetButtonLineSpace", {I(1), I(-3)}), "Void");
  EXPECT_EQ(f.show("GetButtonLineSpace", {I(1)}), "Int(-3)");
}

TEST(PartsButton, StateNamesTakeTheCodePageOfTheName) {
  struct Row {
    const char* what;
    TextEncoding game;
    std::string name;       // the name's bytes
    TextEncoding suffixes;  // the code page of the suffixes
  };
  const std::string kana = bytes_in("ぼたん", TextEncoding::ShiftJis);
  const std::string hanzi = bytes_in("按钮", TextEncoding::Gbk);
  const Row rows[] = {
      {"ASCII takes the game's code page", TextEncoding::Gbk, "btn", TextEncoding::Gbk},
      {"kana are Shift-JIS in a GBK game", TextEncoding::Gbk, kana, TextEncoding::ShiftJis},
      {"hanzi are GBK in a Shift-JIS game", TextEncoding::ShiftJis, hanzi, TextEncoding::Gbk},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WidgetFixture f;
    f.with([&](hll::HllState& hs) { hs.context = core::GameContext::make(r.game); });
    ASSERT_EQ(f.show("SetButtonCGName", {I(1), S(r.name)}), "Void");
    const parts::ButtonWidget b = f.record<GuiWidgetKind::Button>(1);
    const char* suffixes[] = {"／通常", "／オン", "／ダウン"};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(b.cg_names[k].view(), r.name + bytes_in(suffixes[k], r.suffixes)) << k;
    }
    EXPECT_EQ(f.show("GetButtonCGName", {I(1)}),
              vm::debug(vm::HllRet{vm::ret::String{core::VexlonString::from_raw(r.name)}}));
  }
  WidgetFixture f;
  ASSERT_EQ(f.show("SetButtonCGName", {I(1), S("x")}), "Void");
  ASSERT_EQ(f.show("SetButtonCGName", {I(1), S("")}), "Void");
  for (const auto& name : f.record<GuiWidgetKind::Button>(1).cg_names) EXPECT_TRUE(name.is_empty());
  EXPECT_EQ(f.show("GetButtonCGName", {I(1)}), "String(\"\")");
  // A first name without the normal-state suffix is answered as it is.
  f.with([](hll::HllState& hs) {
    hs.parts.find(1)->widget->get<GuiWidgetKind::Button>()->cg_names[0] = core::VexlonString::from_raw("plain");
  });
  EXPECT_EQ(f.show("GetButtonCGName", {I(1)}), "String(\"plain\")");
  // The FLAT name goes into all three states as given.
  ASSERT_EQ(f.show("SetButtonFlatName", {I(1), S("f")}), "Void");
  EXPECT_EQ(f.show("GetButtonFlatName", {I(1)}), "String(\"f\")");
  for (const auto& name : f.record<GuiWidgetKind::Button>(1).flat_names) EXPECT_EQ(name.view(), "f");
}

// The drawn button: a box of the size in the colour, lighter by 24 on the
// cursor and darker by 18 pressed, at the opacity (halved while disabled),
// inside a one-pixel border of 160, 170, 190 at the same opacity.
Canvas drawn_button(int32_t w, int32_t h, std::array<uint8_t, 3> colour, int step, uint8_t alpha) {
  const auto channel = [&](uint8_t c) { return static_cast<uint8_t>(std::clamp(c + step, 0, 255)); };
  Canvas c(std::max(w, 1), std::max(h, 1));
  c.fill(0, 0, c.width, c.height, {channel(colour[0]), channel(colour[1]), channel(colour[2]), alpha});
  c.frame(0, 0, c.width, c.height, {160, 170, 190, alpha});
  return c;
}

TEST(PartsButton, DrawnButtonPictures) {
  WidgetFixture f;
  ASSERT_EQ(f.show("SetButtonLineSpace", {I(1), I(0)}), "Void");
  const int steps[3] = {0, 24, -18};
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(picture_difference(f.image(1, k), drawn_button(100, 28, {64, 68, 82}, steps[k], 255)), "") << k;
  // Disabled: half the opacity, rounded down.
  ASSERT_EQ(f.show("SetButtonEnable", {I(1), B(false)}), "Void");
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(picture_difference(f.image(1, k), drawn_button(100, 28, {64, 68, 82}, steps[k], 127)), "") << k;
  // A bright colour saturates on the cursor; sizes below 1 draw one pixel.
  ASSERT_EQ(f.show("SetButtonEnable", {I(1), B(true)}), "Void");
  ASSERT_EQ(f.show("SetButtonColor", {I(1), I(250), I(10), I(240)}), "Void");
  ASSERT_EQ(f.show("SetButtonSize", {I(1), I(5), I(3)}), "Void");
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(picture_difference(f.image(1, k), drawn_button(5, 3, {250, 10, 240}, steps[k], 255)), "") << k;
  ASSERT_EQ(f.show("SetButtonSize", {I(1), I(0), I(-7)}), "Void");
  EXPECT_EQ(picture_difference(f.image(1, 0), drawn_button(1, 1, {250, 10, 240}, 0, 255)), "");
  // A CG named by the normal state's name takes that state's place.
  f.add_cg(bytes_in("btn／通常", TextEncoding::ShiftJis), solid_cg(7, 5, 0xFF112233u));
  ASSERT_EQ(f.show("SetButtonCGName", {I(1), S("btn")}), "Void");
  Canvas cg(7, 5);
  cg.fill(0, 0, 7, 5, {0x33, 0x22, 0x11, 0xFF});
  EXPECT_EQ(picture_difference(f.image(1, 0), cg), "");
  EXPECT_EQ(picture_difference(f.image(1, 1), drawn_button(1, 1, {250, 10, 240}, 24, 255)), "");
}

}  // namespace button_test
}  // namespace parts_lib_test
