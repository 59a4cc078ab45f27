// Single-line and multi-line text boxes through their script names: text and
// limit stored as given, colours with their opacities, the input-method and
// select-all flags, the multi-line box's padding in its argument order, and
// text typed into the focused box through the host's input.
#include <gtest/gtest.h>

#include "core/encoding.h"
#include "screen_fixture.h"
#include "widget_fixture.h"

namespace parts_lib_test {
namespace text_box_test {

using core::TextEncoding;

// Script strings hold their text in Shift_JIS while the literals here are UTF-8, so Japanese text
// must pass through here before it is handed to a call or compared. The result is raw bytes in a
// std::string: "ああ" becomes four bytes, two for each character.
std::string sjis(std::string_view utf8) {
  const std::vector<uint8_t> b = core::encoding::encode(utf8, TextEncoding::ShiftJis);
  return std::string(b.begin(), b.end());
}

TEST(PartsTextBox, TextAndLimitAreStoredAsGiven) {
  for (const std::string family : {"TextBox", "MultiTextBox"}) {
    SCOPED_TRACE(family);
    WidgetFixture f;
    ASSERT_EQ(f.show("Set" + family + "Text", {I(1), S("abcdef")}), "Void");
    // The limit is set after a text twice its length, and the text must still read back whole.
    // Setting a limit cuts nothing already stored, and the number itself comes back unclamped, -7
    // included.
    ASSERT_EQ(f.show("Set" + family + "MaxTextLength", {I(1), I(3)}), "Void");
    EXPECT_EQ(f.show("Get" + family + "MaxTextLength", {I(1)}), "Int(3)");
    EXPECT_EQ(f.show("Get" + family + "Text", {I(1)}), "String(\"abcdef\")");
    ASSERT_EQ(f.show("Set" + family + "MaxTextLength", {I(1), I(-7)}), "Void");
    EXPECT_EQ(f.show("Get" + family + "MaxTextLength", {I(1)}), "Int(-7)");
    // The flag is passed as the integer 5 and reads back as true, so a value other than 0 and 1
    // counts as set.
    ASSERT_EQ(f.show("Set" + family + "ReadOnly", {I(1), I(5)}), "Void");
    EXPECT_EQ(f.show("Is" + family + "ReadOnly", {I(1)}), "Bool(true)");
    ASSERT_EQ(f.show("Set" + family + "CGName", {I(1), S("frame")}), "Void");
    EXPECT_EQ(f.show("Get" + family + "CGName", {I(1)}), "String(\"frame\")");
    // Background colours are opaque, selection colours keep 180.
    ASSERT_EQ(f.show("Set" + family + "BGColor", {I(1), I(-5), I(300), I(128)}), "Void");
    // Each component is clamped on its own to 0 to 255: -5 becomes 0, 300 becomes 255 and 128
    // stays.
    ASSERT_EQ(f.show("Set" + family + "SelectColor", {I(1), I(-5), I(300), I(128)}), "Void");
    for (const std::string which : {"BG", "Select"}) {
      EXPECT_EQ(f.show("Get" + family + which + "R", {I(1)}), "Int(0)");
      EXPECT_EQ(f.show("Get" + family + which + "G", {I(1)}), "Int(255)");
      EXPECT_EQ(f.show("Get" + family + which + "B", {I(1)}), "Int(128)");
    }
    // The getters above give only red, green and blue, so the opacities are read from the widget
    // itself. get is asked for the kind that matches the family, since its result is dereferenced
    // without a check.
    const parts::GuiWidget w = f.widget(1);
    const auto alphas = family == "TextBox" ? std::pair(w.get<GuiWidgetKind::TextBox>()->bg_color.a,
                                                        w.get<GuiWidgetKind::TextBox>()->select_color.a)
                                            : std::pair(w.get<GuiWidgetKind::MultiTextBox>()->bg_color.a,
                                                        w.get<GuiWidgetKind::MultiTextBox>()->select_color.a);
    EXPECT_EQ(alphas, std::pair(uint8_t{255}, uint8_t{180}));
  }
}

TEST(PartsTextBox, InputMethodAndSelectAllFlags) {
  WidgetFixture f;
  EXPECT_EQ(f.show("IsOpenTextBoxIME", {I(1)}), "Bool(false)");
  ASSERT_EQ(f.show("OpenTextBoxIME", {I(1)}), "Void");
  EXPECT_EQ(f.kind(1), GuiWidgetKind::TextBox);
  EXPECT_EQ(f.show("IsOpenTextBoxIME", {I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("CloseTextBoxIME", {I(1)}), "Void");
  EXPECT_EQ(f.show("IsOpenTextBoxIME", {I(1)}), "Bool(false)");
  ASSERT_EQ(f.show("SetOpenTextBoxIME", {I(1), B(true)}), "Void");
  EXPECT_EQ(f.show("IsOpenTextBoxIME", {I(1)}), "Bool(true)");
  // Arguments are counted from 0 with the part number first, so the flag left out here is argument
  // 1. In the SelectTextBoxAll call below the part number itself is missing, hence argument 0.
  EXPECT_EQ(f.show("SetOpenTextBoxIME", {I(1)}), "VM error: missing HLL argument 1");
  EXPECT_FALSE(f.record<GuiWidgetKind::TextBox>(1).selected_all);
  ASSERT_EQ(f.show("SelectTextBoxAll", {I(1)}), "Void");
  EXPECT_TRUE(f.record<GuiWidgetKind::TextBox>(1).selected_all);
  EXPECT_EQ(f.show("SelectTextBoxAll"), "VM error: missing HLL argument 0");
}

TEST(PartsMultiTextBox, PaddingTakesItsSidesInArgumentOrder) {
  WidgetFixture f;
  EXPECT_EQ(f.show("GetMultiTextBoxLineSpace", {I(1)}), "Int(0)");
  // After the part number the sides come as bottom, right, top, left. The four values differ, so a
  // swapped pair would show in the getters: 1 is the bottom, 2 the right, 3 the top and 4 the
  // left.
  ASSERT_EQ(f.show("SetMultiTextBoxPadding", {I(1), I(1), I(2), I(3), I(4)}), "Void");
  EXPECT_EQ(f.show("GetMultiTextBoxPaddingTop", {I(1)}), "Int(3)");
  EXPECT_EQ(f.show("GetMultiTextBoxPaddingBottom", {I(1)}), "Int(1)");
  EXPECT_EQ(f.show("GetMultiTextBoxPaddingLeft", {I(1)}), "Int(4)");
  EXPECT_EQ(f.show("GetMultiTextBoxPaddingRight", {I(1)}), "Int(2)");
  EXPECT_EQ(f.show("GetMultiTextBoxLineSpace", {I(1)}), "Int(2)");
  ASSERT_EQ(f.show("SetMultiTextBoxLineSpace", {I(1), I(-9)}), "Void");
  EXPECT_EQ(f.show("GetMultiTextBoxLineSpace", {I(1)}), "Int(-9)");

  // Missing and mistyped sides, checked top, bottom, then left, right; the
  // padding of a fresh box stays 4 on every side.
  struct Row {
    std::vector<vm::HllValue> args;
    std::string error;
  };
  // By index the sides are read in the order 3, 1, 4, 2, and the first that fails names the error.
  // With only index 1 given, the complaint is about 3; with strings at 1 and 3, "c" is reported
  // and not "a"; with strings at 2 and 4, "d" and not "b".
  const Row rows[] = {
      {{I(2), I(9)}, "missing HLL argument 3"},
      {{I(2), I(1), I(2), I(3)}, "missing HLL argument 4"},
      {{I(2), S("a"), I(2), S("c"), I(4)}, "expected int HLL arg, got String { slot: 1, value: \"c\" }"},
      {{I(2), S("a"), I(2), I(3), I(4)}, "expected int HLL arg, got String { slot: 1, value: \"a\" }"},
      {{I(2), I(1), S("b"), I(3), S("d")}, "expected int HLL arg, got String { slot: 1, value: \"d\" }"},
      {{I(2), I(1), S("b"), I(3), I(4)}, "expected int HLL arg, got String { slot: 1, value: \"b\" }"},
  };
  for (const Row& r : rows) {
    WidgetFixture g;
    EXPECT_EQ(g.show("SetMultiTextBoxPadding", r.args), "VM error: " + r.error);
    // A refused call still leaves a multi-line box on the part, but with its padding untouched. In
    // the last row top, bottom and left all read well before the right side fails, so no side may
    // be stored until all four have been read.
    EXPECT_EQ(g.kind(2), GuiWidgetKind::MultiTextBox);
    EXPECT_EQ(g.record<GuiWidgetKind::MultiTextBox>(2).padding, (parts::BoxEdges{4, 4, 4, 4}));
  }
}

TEST(PartsTextBox, OneKindReplacesTheOther) {
  WidgetFixture f;
  ASSERT_EQ(f.show("SetTextBoxText", {I(1), S("one")}), "Void");
  ASSERT_EQ(f.show("SetMultiTextBoxText", {I(1), S("two")}), "Void");
  const parts::MultiTextBoxWidget m = f.record<GuiWidgetKind::MultiTextBox>(1);
  // The new kind starts from its own default size and limit.
  EXPECT_EQ(std::tuple(m.width, m.height, m.max_length), std::tuple(240, 120, 4096));
  EXPECT_EQ(f.show("GetTextBoxText", {I(1)}), "String(\"\")");
  // Going back to the single-line kind makes a fresh box: the earlier "one" does not return, and
  // only the size given here is set.
  ASSERT_EQ(f.show("SetTextBoxSize", {I(1), I(30), I(10)}), "Void");
  const parts::TextBoxWidget t = f.record<GuiWidgetKind::TextBox>(1);
  EXPECT_EQ(std::tuple(t.width, t.height, t.text.view()), std::tuple(30, 10, std::string_view("")));
}

// Text typed through the host's input reaches the focused box at the next
// update.
struct TypingFixture : ScreenPartsFixture {
  TypingFixture() { run({{"BeginInput", {}}}); }
  // Focus is set directly on the parts state and the text is committed before update, which
  // carries it into the box. The result is the box's whole text afterwards, in the game's encoding
  // and not in UTF-8. The part must already exist and hold a widget, as both are dereferenced
  // unchecked.
  std::string type(int32_t focus, std::string_view utf8) {
    with([&](hll::HllState& hs) {
      hs.parts.input.focus_part = focus;
      hs.input.commit_text(utf8);
    });
    update();
    return with([&](hll::HllState& hs) {
      const parts::GuiWidget& w = *hs.parts.find(focus)->widget;
      if (const auto* t = w.get<GuiWidgetKind::TextBox>()) return std::string(t->text.view());
      if (const auto* m = w.get<GuiWidgetKind::MultiTextBox>()) return std::string(m->text.view());
      return std::string("<other>");
    });
  }
};

TEST(PartsTextBox, TypedTextReachesTheFocusedBox) {
  TypingFixture f;
  f.run({{"SetTextBoxText", {I(1), S("ab")}}, {"SetMultiTextBoxText", {I(2), S("ab")}}});
  // The single-line box drops the line feed but keeps what follows it; the multi-line box below
  // stores it.
  EXPECT_EQ(f.type(1, "c\nd"), "abcd");
  EXPECT_EQ(f.type(2, "c\nd"), "abc\nd");
  EXPECT_EQ(f.type(1, "\b\b"), "ab");
  // The limit counts characters, not bytes.
  f.run({{"SetTextBoxText", {I(1), S(sjis("ああ"))}}, {"SetTextBoxMaxTextLength", {I(1), I(3)}}});
  // Two characters are stored under a limit of 3, so "い" fits and "う" is dropped. Counted in
  // bytes, the four already there would have left no room at all.
  EXPECT_EQ(f.type(1, "いう"), sjis("ああい"));
  f.run({{"SetTextBoxMaxTextLength", {I(1), I(-7)}}});
  // With the limit at -7 all three characters go in, so a negative limit does not hold typing
  // back.
  EXPECT_EQ(f.type(1, "うえお"), sjis("ああいうえお"));
  // Select-all: the typed text replaces the whole, and a backspace empties it.
  f.run({{"SelectTextBoxAll", {I(1)}}});
  // Typing also clears the select-all flag, as the next check shows; otherwise every later
  // character would replace the text again.
  EXPECT_EQ(f.type(1, "x"), "x");
  EXPECT_FALSE(
      f.with([](hll::HllState& hs) { return hs.parts.find(1)->widget->get<GuiWidgetKind::TextBox>()->selected_all; }));
  f.run({{"SelectTextBoxAll", {I(1)}}});
  EXPECT_EQ(f.type(1, "\b"), "");
  // A read-only box takes nothing; the input-method flag changes nothing.
  f.run({{"SetTextBoxReadOnly", {I(1), B(true)}}});
  EXPECT_EQ(f.type(1, "z"), "");
  f.run({{"SetTextBoxReadOnly", {I(1), B(false)}}, {"OpenTextBoxIME", {I(1)}}});
  EXPECT_EQ(f.type(1, "z"), "z");
  f.run({{"CloseTextBoxIME", {I(1)}}});
  EXPECT_EQ(f.type(1, "y"), "zy");
}

TEST(PartsTextBox, TypedTextDropsControlCharactersAndKeepsTheLimit) {
  TypingFixture f;
  f.run({{"SetTextBoxText", {I(1), S("a")}},
         {"SetMultiTextBoxText", {I(2), S("a")}},
         {"SetMultiTextBoxMaxTextLength", {I(2), I(3)}},
         {"SetButtonText", {I(3), S("b")}}});
  // Tab, DEL and the C1 controls go; a line feed only into a multi-line box.
  EXPECT_EQ(f.type(1,
                   "\tb\x7f\xc2\x85\xc2\x9f"
                   "c\n"),
            "abc");
  // The box holds "a" with a limit of 3: the line feed and "x" fill it, and "y" is dropped.
  EXPECT_EQ(f.type(2, "\nxy"), "a\nx");
  // A line feed counts against the limit like any character.
  EXPECT_EQ(f.type(2, "\n"), "a\nx");
  // Part 3 is a button, so type finds neither kind of text box and answers with its fallback.
  EXPECT_EQ(f.type(3, "z"), "<other>");
  // A box that is not enabled takes nothing.
  f.with([](hll::HllState& hs) { hs.parts.find(1)->widget->get<GuiWidgetKind::TextBox>()->enable = false; });
  EXPECT_EQ(f.type(1, "d"), "abc");
  // What the game's code page cannot hold becomes a question mark.
  f.with([](hll::HllState& hs) { hs.parts.find(1)->widget->get<GuiWidgetKind::TextBox>()->enable = true; });
  // The two bytes are one character, "é", and give one question mark. The "d" typed while the box
  // was off does not turn up now, so refused input is not kept for later.
  EXPECT_EQ(f.type(1, "\xc3\xa9"), "abc?");
}

}  // namespace text_box_test
}  // namespace parts_lib_test
