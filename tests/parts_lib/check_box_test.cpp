// Check boxes through their script names: the first setter's defaults,
// setting the checked state and the radio rule over radio-button boxes, the
// enabled flag, the state names, the FLAT animations dropped when the label's
// look changes, and the drawn check box computed pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>

#include "core/encoding.h"
#include "formats/data/fna.h"
#include "gfx/font_fna.h"
#include "testing/data_writers.h"
#include "widget_fixture.h"

namespace parts_lib_test {
namespace check_box_test {

using core::TextEncoding;

bool checked(WidgetFixture& f, int32_t n) { return f.show("IsCheckBoxChecked", {I(n)}) == "Bool(true)"; }

parts::RadioButtonBoxWidget radio(WidgetFixture& f, int32_t n) { return f.record<GuiWidgetKind::RadioButtonBox>(n); }

// A radio box listing the members.
void put_radio(WidgetFixture& f, int32_t box, std::vector<int32_t> members) {
  f.put(box, GuiWidgetKind::RadioButtonBox);
  f.with([&](hll::HllState& hs) {
    hs.parts.find(box)->widget->get<GuiWidgetKind::RadioButtonBox>()->members = std::move(members);
  });
}

TEST(PartsCheckBox, FirstSetterGivesTheDefaultCheckBox) {
  WidgetFixture f;
  ASSERT_EQ(f.show("SetCheckBoxText", {I(1), S("ok")}), "Void");
  EXPECT_EQ(f.flags(1), std::pair(true, false));
  const parts::CheckBoxWidget c = f.record<GuiWidgetKind::CheckBox>(1);
  EXPECT_EQ(std::tuple(c.width, c.height, c.color.r, c.color.g, c.color.b, c.checked, c.enable, c.button_mode,
                       c.text_origin_mode),
            std::tuple(24, 24, 64, 68, 82, false, true, false, 4));
  EXPECT_EQ(std::tuple(c.ts.size, c.ts.color.r, c.ts.color.g, c.ts.color.b), std::tuple(16.0f, 255, 255, 255));
  EXPECT_EQ(f.show("GetCheckBoxButtonWidth", {I(1)}), "Int(24)");
  EXPECT_EQ(f.show("GetCheckBoxButtonHeight", {I(1)}), "Int(24)");
}

TEST(PartsCheckBox, CheckedSetsTheStateAndNeverToggles) {
  WidgetFixture f;
  EXPECT_EQ(f.show("CheckBoxChecked", {I(1)}), "VM error: missing HLL argument 1");
  EXPECT_FALSE(f.exists(1));
  ASSERT_EQ(f.show("CheckBoxChecked", {I(1), B(true)}), "Void");
  EXPECT_EQ(f.kind(1), GuiWidgetKind::CheckBox);
  EXPECT_EQ(f.flags(1), std::pair(true, false));
  EXPECT_TRUE(checked(f, 1));
  // Checked already: nothing is drawn again.
  f.with([](hll::HllState& hs) { hs.parts.find(1)->states[0].texture = gfx::texture::new_filled(2, 2, 7); });
  ASSERT_EQ(f.show("CheckBoxChecked", {I(1), B(true)}), "Void");
  EXPECT_TRUE(checked(f, 1));
  EXPECT_EQ(f.image(1, 0).width, 2);
  ASSERT_EQ(f.show("CheckBoxChecked", {I(1), B(false)}), "Void");
  EXPECT_FALSE(checked(f, 1));
  EXPECT_EQ(f.image(1, 0).width, 24);
  // Another kind gives way to a check box.
  f.put(2, GuiWidgetKind::Button);
  ASSERT_EQ(f.show("CheckBoxChecked", {I(2), B(false)}), "Void");
  EXPECT_EQ(f.kind(2), GuiWidgetKind::CheckBox);
}

TEST(PartsCheckBox, CheckingAMemberUnchecksTheOthersOfEveryRadioBoxListingIt) {
  // Members a, b and c with b checked.
  WidgetFixture f;
  put_radio(f, 100, {1, 2, 3});
  for (int32_t n : {1, 3}) ASSERT_EQ(f.show("CheckBoxChecked", {I(n), B(false)}), "Void");
  ASSERT_EQ(f.show("CheckBoxChecked", {I(2), B(true)}), "Void");
  EXPECT_EQ(radio(f, 100).selected_part_no, 2);
  ASSERT_EQ(f.show("CheckBoxChecked", {I(1), B(true)}), "Void");
  EXPECT_EQ(std::tuple(checked(f, 1), checked(f, 2), checked(f, 3)), std::tuple(true, false, false));
  EXPECT_EQ(radio(f, 100).selected_part_no, 1);
  // Unchecking touches no radio box.
  ASSERT_EQ(f.show("CheckBoxChecked", {I(1), B(false)}), "Void");
  EXPECT_EQ(std::tuple(checked(f, 1), checked(f, 2), checked(f, 3)), std::tuple(false, false, false));
  EXPECT_EQ(radio(f, 100).selected_part_no, 1);

  // One member of two radio boxes; members without a part or of another kind
  // are passed over and nothing is made for them.
  WidgetFixture g;
  put_radio(g, 100, {1, 2, 50});
  put_radio(g, 200, {3, 1, 4});
  g.put(4, GuiWidgetKind::Button);
  for (int32_t n : {2, 3}) ASSERT_EQ(g.show("CheckBoxChecked", {I(n), B(true)}), "Void");
  ASSERT_EQ(g.show("CheckBoxChecked", {I(1), B(true)}), "Void");
  EXPECT_EQ(std::tuple(checked(g, 1), checked(g, 2), checked(g, 3)), std::tuple(true, false, false));
  EXPECT_EQ(radio(g, 100).selected_part_no, 1);
  EXPECT_EQ(radio(g, 200).selected_part_no, 1);
  EXPECT_FALSE(g.exists(50));
  EXPECT_EQ(g.kind(4), GuiWidgetKind::Button);
  // Checking again, already checked, still applies the rule.
  g.with([](hll::HllState& hs) { hs.parts.find(2)->widget->check_box()->checked = true; });
  ASSERT_EQ(g.show("CheckBoxChecked", {I(1), B(true)}), "Void");
  EXPECT_FALSE(checked(g, 2));
}

TEST(PartsCheckBox, EnableAndNamesFollowTheButtonRules) {
  WidgetFixture f;
  ASSERT_EQ(f.show("SetCheckBoxEnable", {I(1), B(false)}), "Void");
  EXPECT_EQ(f.flags(1), std::pair(true, false));
  EXPECT_EQ(f.show("IsCheckBoxEnable", {I(1)}), "Bool(false)");
  ASSERT_EQ(f.show("SetCheckBoxEnable", {I(1), B(false)}), "Void");
  EXPECT_FALSE(f.flags(1).first);
  EXPECT_EQ(f.show("SetCheckBoxEnable", {I(2)}), "VM error: missing HLL argument 1");
  EXPECT_FALSE(f.exists(2));

  ASSERT_EQ(f.show("SetCheckBoxCGName", {I(1), S("cb")}), "Void");
  const char* suffixes[] = {"／通常", "／チェック／通常", "／オン", "／無効"};
  const parts::CheckBoxWidget c = f.record<GuiWidgetKind::CheckBox>(1);
  for (int k = 0; k < 4; ++k) {
    const std::vector<uint8_t> tail = core::encoding::encode(suffixes[k], TextEncoding::ShiftJis);
    EXPECT_EQ(c.cg_names[k].view(), "cb" + std::string(tail.begin(), tail.end())) << k;
  }
  EXPECT_EQ(f.show("GetCheckBoxCGName", {I(1)}), "String(\"cb\")");
  ASSERT_EQ(f.show("SetCheckBoxCGName", {I(1), S("")}), "Void");
  EXPECT_EQ(f.show("GetCheckBoxCGName", {I(1)}), "String(\"\")");
  for (const auto& name : f.record<GuiWidgetKind::CheckBox>(1).cg_names) EXPECT_TRUE(name.is_empty());
  ASSERT_EQ(f.show("SetCheckBoxFlatName", {I(1), S("f")}), "Void");
  EXPECT_EQ(f.show("GetCheckBoxFlatName", {I(1)}), "String(\"f\")");
  for (const auto& name : f.record<GuiWidgetKind::CheckBox>(1).flat_names) EXPECT_EQ(name.view(), "f");
  ASSERT_EQ(f.show("SetCheckBoxButtonMode", {I(1), B(true)}), "Void");
  EXPECT_EQ(f.show("IsCheckBoxButtonMode", {I(1)}), "Bool(true)");
}

// Whether each state still shows a loaded FLAT animation.
std::array<bool, 3> flats_loaded(WidgetFixture& f, int32_t n) {
  return f.with([&](hll::HllState& hs) {
    std::array<bool, 3> out{};
    for (int k = 0; k < 3; ++k) {
      const parts::PartState& s = hs.parts.find(n)->states[static_cast<std::size_t>(k)];
      const auto* flat = s.as<parts::FlatContent>();
      out[static_cast<std::size_t>(k)] = s.kind == parts::PartContentKind::Flat && flat && flat->loaded;
    }
    return out;
  });
}

// States 0 and 2 of part n play FLAT animations; state 1 shows a picture.
void play_flats(WidgetFixture& f, int32_t n) {
  f.with([n](hll::HllState& hs) {
    for (int k : {0, 2}) {
      parts::reset_part_state(hs.parts, n, k, parts::PartContentKind::Flat);
      parts::FlatContent* flat = hs.parts.find(n)->states[static_cast<std::size_t>(k)].as<parts::FlatContent>();
      flat->loaded = true;
      flat->view_width = 9;
    }
  });
}

TEST(PartsCheckBox, ANewLabelLookEmptiesTheFlatStates) {
  struct Row {
    const char* setter;
    std::vector<vm::HllValue> args;
    bool emptied;
  };
  const Row rows[] = {
      {"SetCheckBoxText", {I(1), S("same")}, false},
      {"SetCheckBoxSize", {I(1), I(30), I(30)}, false},
      {"SetCheckBoxColor", {I(1), I(1), I(2), I(3)}, false},
      {"CheckBoxChecked", {I(1), B(true)}, false},
      {"SetCheckBoxText", {I(1), S("other")}, true},
      {"SetCheckBoxButtonMode", {I(1), B(true)}, true},
      {"SetCheckBoxFontProperty", font_args(1, 0, 20, 255, 255, 255, 0, 0, 0, 0, 0), true},
      {"SetCheckBoxCharSpace", {I(1), I(2)}, true},
      // A failing argument changes no look.
      {"SetCheckBoxText", {I(1)}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.setter);
    WidgetFixture f;
    ASSERT_EQ(f.show("SetCheckBoxText", {I(1), S("same")}), "Void");
    play_flats(f, 1);
    (void)f.show(r.setter, r.args);
    EXPECT_EQ(flats_loaded(f, 1), (std::array<bool, 3>{!r.emptied, false, !r.emptied}));
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->states[0].kind; }), parts::PartContentKind::Flat);
  }
}

TEST(PartsCheckBox, OnlyALabelLookThatReallyChangedEmptiesTheFlatStates) {
  struct Step {
    const char* name;
    std::vector<vm::HllValue> args;
    std::string want;
  };
  struct Row {
    const char* what;
    std::vector<Step> before;
    Step call;
    bool emptied;
  };
  const float nan = std::nanf("");
  const Row rows[] = {
      {"enable", {}, {"SetCheckBoxEnable", {I(1), B(false)}, "Void"}, false},
      {"same space", {}, {"SetCheckBoxCharSpace", {I(1), I(0)}, "Void"}, false},
      {"same style", {}, {"SetCheckBoxFontProperty", font_args(1, 0, 16, 255, 255, 255, 0, 0, 0, 0, 0), "Void"}, false},
      {"failed style", {}, {"SetCheckBoxFontProperty", {I(1), I(0), I(30)}, "VM error: missing HLL argument 3"}, false},
      {"same button mode", {}, {"SetCheckBoxButtonMode", {I(1), B(false)}, "Void"}, false},
      // A NaN never equals itself: the same NaN style counts as a new look.
      {"NaN style again",
       {{"SetCheckBoxFontProperty", font_args(1, 0, 16, 255, 255, 255, nan, 0, 0, 0, 0), "Void"}},
       {"SetCheckBoxFontProperty", font_args(1, 0, 16, 255, 255, 255, nan, 0, 0, 0, 0), "Void"},
       true},
      // A member unchecked by the radio rule keeps its look.
      {"radio", {{"CheckBoxChecked", {I(1), B(true)}, "Void"}}, {"CheckBoxChecked", {I(2), B(true)}, "Void"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WidgetFixture f;
    ASSERT_EQ(f.show("SetCheckBoxText", {I(1), S("same")}), "Void");
    f.with([](hll::HllState& hs) {
      auto& box = parts::get_or_create_part(hs.parts, 50);
      box.widget = parts::make_widget(GuiWidgetKind::RadioButtonBox);
      box.widget->get<GuiWidgetKind::RadioButtonBox>()->members = {1, 2};
    });
    for (const Step& s : r.before) ASSERT_EQ(f.show(s.name, s.args), s.want) << s.name;
    play_flats(f, 1);
    EXPECT_EQ(f.show(r.call.name, r.call.args), r.call.want);
    EXPECT_EQ(flats_loaded(f, 1), (std::array<bool, 3>{!r.emptied, false, !r.emptied}));
  }
}

// A bitmap font of 18-pixel cells whose glyphs 'a' to 'e' are solid blocks
// 10 pixels wide, in face slot 256.
constexpr uint32_t kCell = 18, kAdvance = 10;
gfx::font::FontManager bitmap_fonts() {
  using testing_support::ByteVec;
  testing_support::FnaFaceSpec face{kCell, 0, {}};
  face.glyphs.resize(gfx::font::bitmap_glyph_index('z') + 1);
  face.glyphs[0] = {4, ByteVec(std::size_t(4) * kCell, 0)};
  for (uint32_t c = 'a'; c <= 'e'; ++c)
    face.glyphs[gfx::font::bitmap_glyph_index(c)] = {kAdvance, ByteVec(std::size_t(kAdvance) * kCell, 255)};
  const ByteVec file = testing_support::fna_file({{face}});
  auto lib = data::fna::FnaLibrary::parse(data::fna::SharedData::owned(file));
  EXPECT_TRUE(lib);
  gfx::font::FontManager m;
  m.encoding = TextEncoding::ShiftJis;
  EXPECT_EQ(gfx::font::load_fnl_library(m, std::make_shared<const data::fna::FnaLibrary>(std::move(*lib))), 1);
  m.edge_padding = false;
  return m;
}

constexpr std::array<uint8_t, 4> kFill{64, 68, 82, 255}, kOnCursorFill{80, 86, 104, 255}, kBorder{180, 190, 210, 255},
    kMark{90, 210, 130, 255}, kWhite{255, 255, 255, 255};

// The drawn box of side b at (0, y) in an image of w x h: filled, framed,
// and with the mark 3 pixels inside when checked and large enough.
Canvas drawn_box(int32_t w, int32_t h, int32_t b, int32_t y, std::array<uint8_t, 4> fill, bool mark) {
  Canvas c(w, h);
  c.fill(0, y, b, b, fill);
  c.frame(0, y, b, b, kBorder);
  if (mark) c.fill(3, y + 3, b - 6, b - 6, kMark);
  return c;
}

TEST(PartsCheckBox, DrawnCheckBoxPictures) {
  WidgetFixture f;
  ASSERT_EQ(f.show("CheckBoxChecked", {I(1), B(true)}), "Void");
  // 24 x 24 with the 18-pixel mark at (3, 3); the on-cursor state's own fill.
  EXPECT_EQ(picture_difference(f.image(1, 0), drawn_box(24, 24, 24, 0, kFill, true)), "");
  EXPECT_EQ(picture_difference(f.image(1, 1), drawn_box(24, 24, 24, 0, kOnCursorFill, true)), "");
  EXPECT_EQ(picture_difference(f.image(1, 2), drawn_box(24, 24, 24, 0, kFill, true)), "");
  // Too small for a mark.
  ASSERT_EQ(f.show("SetCheckBoxSize", {I(1), I(6), I(6)}), "Void");
  EXPECT_EQ(picture_difference(f.image(1, 0), drawn_box(6, 6, 6, 0, kFill, false)), "");
  // The box is at most 24 and at least 4, vertically centred.
  ASSERT_EQ(f.show("SetCheckBoxSize", {I(1), I(40), I(31)}), "Void");
  EXPECT_EQ(picture_difference(f.image(1, 0), drawn_box(40, 31, 24, 3, kFill, true)), "");
  ASSERT_EQ(f.show("SetCheckBoxSize", {I(1), I(3), I(9)}), "Void");
  EXPECT_EQ(picture_difference(f.image(1, 0), drawn_box(3, 9, 4, 2, kFill, false)), "");
  // Unchecked, in another colour.
  ASSERT_EQ(f.show("SetCheckBoxSize", {I(1), I(24), I(24)}), "Void");
  ASSERT_EQ(f.show("SetCheckBoxColor", {I(1), I(1), I(2), I(3)}), "Void");
  ASSERT_EQ(f.show("CheckBoxChecked", {I(1), B(false)}), "Void");
  EXPECT_EQ(picture_difference(f.image(1, 0), drawn_box(24, 24, 24, 0, {1, 2, 3, 255}, false)), "");
  EXPECT_EQ(picture_difference(f.image(1, 1), drawn_box(24, 24, 24, 0, kOnCursorFill, false)), "");
}

TEST(PartsCheckBox, DrawnLabelBesideTheBoxOrInsideInButtonMode) {
  WidgetFixture f;
  f.with([](hll::HllState& hs) { hs.parts.fonts = bitmap_fonts(); });
  ASSERT_EQ(f.show("SetCheckBoxFontProperty", font_args(1, static_cast<int32_t>(gfx::font::kFirstBitmapFace), kCell,
                                                        255, 255, 255, 0, 0, 0, 0, 0)),
            "Void");
  ASSERT_EQ(f.show("SetCheckBoxText", {I(1), S("abcde")}), "Void");
  // The label starts 4 pixels after the box, vertically centred; the image
  // is as wide as box, gap and text.
  Canvas label = drawn_box(24 + 4 + 50, 24, 24, 0, kFill, false);
  label.fill(28, 3, 50, kCell, kWhite);
  EXPECT_EQ(picture_difference(f.image(1, 0), label), "");
  // In button mode the text goes inside the box's own area by the origin
  // mode (4: middle left, 4 pixels in), cut at its edge.
  ASSERT_EQ(f.show("SetCheckBoxButtonMode", {I(1), B(true)}), "Void");
  Canvas inside = drawn_box(24, 24, 24, 0, kFill, false);
  inside.fill(4, 3, 20, kCell, kWhite);
  EXPECT_EQ(picture_difference(f.image(1, 0), inside), "");
}

}  // namespace check_box_test
}  // namespace parts_lib_test
