// The message-window functions through their script names: defaults on a part
// without a window (and no part made), compare-then-store seen through the
// window's rebuild flag, the order the arguments are read in with the exact
// error texts, the mode marks with their clamped mark argument, the fonts
// with their clamps and the ruby font's fallback, and the FLAT questions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "parts/message_window.h"
#include "parts/widget.h"
#include "parts_fixture.h"
#include "testing/data_writers.h"

namespace parts_lib_test {
namespace message_window_test {

constexpr int32_t kWin = 5;    // a part carrying a message window
constexpr int32_t kPlain = 6;  // a part without one
constexpr int32_t kNone = 7;   // no part at all

// Each test starts from one part with a fresh message window and one part without a widget. Number
// 7 is left unmade on purpose, so a test can tell whether a call quietly created it.
struct WindowFixture : PartsFixture {
  WindowFixture() {
    with([](hll::HllState& hs) {
      parts::get_or_create_part(hs.parts, kWin).widget = parts::GuiWidget{parts::gui_api::new_message_window_widget()};
      parts::get_or_create_part(hs.parts, kPlain);
      return 0;
    });
  }
  // Returns a copy taken inside the state lock, so a window kept in a local does not follow later
  // calls. Changing the copy does not reach the stored window; tests that need that go through
  // message_window_mut.
  parts::MessageWindowWidget window() {
    return with([](hll::HllState& hs) { return *parts::message_window(hs.parts, kWin); });
  }
  // Sets the flag that a changing setter clears. Call it right before the setter under test: a new
  // window or an earlier change may have left the flag false, and the check after the call would
  // then prove nothing.
  void settle() {
    with([](hll::HllState& hs) {
      parts::message_window_mut(hs.parts, kWin)->settled = true;
      return 0;
    });
  }
  bool settled() { return window().settled; }
  // The lookup uses find, which does not make the part. get_or_create_part here would create the
  // very part whose absence is being checked.
  bool part_exists(int32_t n) {
    return with([n](hll::HllState& hs) { return hs.parts.find(n) != nullptr; });
  }
};

// Output slots for the getters that write into their arguments. A default reference points at no
// variable (pageno -1, varno 0) and holds 0, which is also how it appears in the error texts
// below.
cell::RefInt RI() { return cell::RefInt{}; }
cell::RefFloat RF() { return cell::RefFloat{}; }
cell::RefString RS() { return cell::RefString{}; }

// Renders a reference for comparison: integers and floats as bare numbers, strings in quotes, so
// an empty string reads as "" and not as nothing. Other kinds, such as a plain value or a
// function-type reference, give "?" and so fail a comparison with a number or a quoted string.
std::string ref_text(const vm::HllValue& v) {
  if (auto* i = std::get_if<cell::RefInt>(&v)) return std::to_string(i->value);
  if (auto* f = std::get_if<cell::RefFloat>(&v)) return fmt::format("{}", f->value);
  if (auto* s = std::get_if<cell::RefString>(&v)) return "\"" + std::string(s->value.view()) + "\"";
  return "?";
}

// The outputs a call wrote, from index `first` on, joined by commas.
std::string outputs(const std::vector<vm::HllValue>& a, std::size_t first) {
  std::string out;
  // The comma goes before each item but the first. With first = 1 and two integer references
  // holding 2 and 3 after the part number, the result is "2,3".
  for (std::size_t i = first; i < a.size(); ++i) out += (i > first ? "," : "") + ref_text(a[i]);
  return out;
}

// A setter row: the call, its answer, and whether the window must be rebuilt.
struct SetRow {
  // A label for failure messages, since the same script name appears in several rows.
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
  // Compared with the negated settled flag in the tests that look for rebuilds. Tests that check
  // answers alone fill in false and do not read it.
  bool rebuild;
};

// The rows share one window and run in order, so each "same" row relies on the value stored by the
// row before it. Moving or removing a row changes what the next one proves.
TEST(MessageWindow, SettersCompareThenStoreAndAskForARebuildOnlyOnAChange) {
  WindowFixture f;
  // Values are kept as given: the tint 300, -5, 0 is not clamped and origin mode 42 is not
  // rejected. The activation flag is compared as a bool, so 7 after true is no change. The wait
  // frame is the exception to the rebuild rule: going to 4 leaves the window settled.
  const SetRow rows[] = {
      {"new cg", "SetMessageWindowCGName", {I(kWin), S("win")}, "Void", true},
      {"same cg", "SetMessageWindowCGName", {I(kWin), S("win")}, "Void", false},
      {"new flat", "SetMessageWindowFlatName", {I(kWin), S("anim")}, "Void", true},
      {"same flat", "SetMessageWindowFlatName", {I(kWin), S("anim")}, "Void", false},
      {"activate", "SetMessageWindowActive", {I(kWin), B(true)}, "Void", true},
      {"again", "SetMessageWindowActive", {I(kWin), I(7)}, "Void", false},
      {"tint", "SetMessageWindowInactiveMultipleColor", {I(kWin), I(300), I(-5), I(0)}, "Void", true},
      {"same tint", "SetMessageWindowInactiveMultipleColor", {I(kWin), I(300), I(-5), I(0)}, "Void", false},
      {"wait frame stored as given", "SetMessageWindowFlatShowWaitFrameNumber", {I(kWin), I(4)}, "Void", false},
      {"area", "SetMessageWindowTextArea", {I(kWin), I(1), I(2), I(3), I(4)}, "Void", true},
      {"same area", "SetMessageWindowTextArea", {I(kWin), I(1), I(2), I(3), I(4)}, "Void", false},
      {"origin mode unchecked", "SetMessageWindowTextOriginPosMode", {I(kWin), I(42)}, "Void", true},
      {"speed", "SetMessageWindowTextSpeed", {I(kWin), I(9)}, "Void", true},
      {"same speed", "SetMessageWindowTextSpeed", {I(kWin), I(9)}, "Void", false},
      {"letter space alone", "SetMessageWindowTextSpace", {I(kWin), I(2), I(3)}, "Void", true},
      {"same spaces", "SetMessageWindowTextSpace", {I(kWin), I(2), I(3)}, "Void", false},
      {"ruby char space", "SetMessageWindowRubyCharSpace", {I(kWin), I(-1)}, "Void", true},
      {"ruby line space", "SetMessageWindowRubyLineSpace", {I(kWin), I(6)}, "Void", true},
      {"wrapping", "SetEnableMessageWindowTextWrapping", {I(kWin), B(true)}, "Void", true},
      {"same wrapping", "SetEnableMessageWindowTextWrapping", {I(kWin), I(1)}, "Void", false},
  };
  for (const SetRow& r : rows) {
    // Settling before every row ties the flag to this one call; otherwise the first change would
    // leave it cleared for all the rows that follow.
    f.settle();
    EXPECT_EQ(f.show(r.name, r.args), r.want) << r.what;
    EXPECT_EQ(f.settled(), !r.rebuild) << r.what;
  }
  // Reads back what the rows above left behind. The last entries describe a window that has
  // neither a FLAT nor a layout: a positive wait frame is not passed, stepping answers false,
  // rewinding answers true, and the text counts as fixed.
  const std::pair<const char*, const char*> reads[] = {
      {"GetMessageWindowCGName", "String(\"win\")"},
      {"GetMessageWindowFlatName", "String(\"anim\")"},
      {"GetMessageWindowInactiveMultipleColorR", "Int(300)"},
      {"GetMessageWindowInactiveMultipleColorG", "Int(-5)"},
      {"GetMessageWindowInactiveMultipleColorB", "Int(0)"},
      {"GetMessageWindowFlatShowWaitFrameNumber", "Int(4)"},
      {"GetMessageWindowTextOriginPosMode", "Int(42)"},
      {"GetMessageWindowTextSpeed", "Int(9)"},
      {"GetMessageWindowRubyCharSpace", "Int(-1)"},
      {"GetMessageWindowRubyLineSpace", "Int(6)"},
      {"IsEnableMessageWindowTextWrapping", "Bool(true)"},
      {"IsOverMessageWindowFlatShowWaitFrame", "Bool(false)"},
      {"StepMessageWindowFlatFinalFrame", "Bool(false)"},
      {"BackMessageWindowFlatBeginFrame", "Bool(true)"},
      {"IsFixedMessageWindowText", "Bool(true)"},
  };
  for (const auto& [name, want] : reads) EXPECT_EQ(f.show(name, {I(kWin)}), want) << name;
  // Taken from the widget itself, because the message-window names listed further down have a
  // setter for this flag but no getter.
  EXPECT_TRUE(f.window().active);

  // call_with writes the results into this same vector. Index 0 stays the part number, so the
  // outputs are read from index 1.
  std::vector<vm::HllValue> area{I(kWin), RI(), RI(), RI(), RI()};
  ASSERT_TRUE(f.call_with("GetMessageWindowTextArea", area));
  EXPECT_EQ(outputs(area, 1), "1,2,3,4");
  std::vector<vm::HllValue> space{I(kWin), RI(), RI()};
  ASSERT_TRUE(f.call_with("GetMessageWindowTextSpace", space));
  EXPECT_EQ(outputs(space, 1), "2,3");
  // The name getter has two forms: with the part number alone it answers the string, and with a
  // string reference as second argument it answers Void and writes the name into that reference.
  std::vector<vm::HllValue> cg{I(kWin), RS()};
  EXPECT_EQ(testing_support::show(f.call_with("GetMessageWindowCGName", cg)), "Void");
  EXPECT_EQ(outputs(cg, 1), "\"win\"");

  // A wait frame of 0 or less is passed without a FLAT; a positive one never.
  ASSERT_TRUE(f.call("SetMessageWindowFlatShowWaitFrameNumber", {I(kWin), I(0)}));
  EXPECT_EQ(f.show("IsOverMessageWindowFlatShowWaitFrame", {I(kWin)}), "Bool(true)");
}

// A part without a window and a missing part must answer alike, so both numbers run through the
// same rows.
TEST(MessageWindow, WithoutAWindowSettersDoNothingAndGettersAnswerTheirDefaults) {
  WindowFixture f;
  for (int32_t n : {kPlain, kNone}) {
    // The activation row passes no flag and still answers Void, because that setter looks for the
    // window before it reads the flag. On a part with a window the same short call is an error, as
    // the argument test shows.
    const SetRow setters[] = {
        {"", "SetMessageWindowCGName", {I(n), S("x")}, "Void", false},
        {"", "SetMessageWindowActive", {I(n)}, "Void", false},
        {"", "SetMessageWindowInactiveMultipleColor", {I(n), I(1), I(2), I(3)}, "Void", false},
        {"",
         "SetMessageWindowTextFont",
         {I(n), I(1), I(2), I(3), I(4), I(5), F(1), I(6), I(7), I(8), F(2)},
         "Void",
         false},
        {"", "SetModeMarkShow", {I(n), I(1), B(true)}, "Void", false},
        {"", "SetKeyWaitPos", {I(n), I(1), I(2), I(3)}, "Void", false},
        {"", "FixMessageWindowText", {I(n)}, "Void", false},
        {"", "SetMessageWindowText", {I(n), S("line")}, "Void", false},
    };
    for (const SetRow& r : setters) EXPECT_EQ(f.show(r.name, r.args), r.want) << r.name << " " << n;
    // These defaults differ from those of a real window: the tint reads 0 here, while a new window
    // has 255. The wait frame counts as passed here, yet a window with a positive wait frame and
    // no FLAT answers false.
    const std::pair<const char*, const char*> reads[] = {
        {"GetMessageWindowCGName", "String(\"\")"},
        {"GetMessageWindowFlatName", "String(\"\")"},
        {"GetMessageWindowText", "String(\"\")"},
        {"GetMessageWindowInactiveMultipleColorG", "Int(0)"},
        {"GetMessageWindowFlatShowWaitFrameNumber", "Int(0)"},
        {"GetMessageWindowTextOriginPosMode", "Int(0)"},
        {"GetMessageWindowTextSpeed", "Int(0)"},
        {"GetMessageWindowRubyCharSpace", "Int(0)"},
        {"GetMessageWindowRubyLineSpace", "Int(0)"},
        {"IsEnableMessageWindowTextWrapping", "Bool(false)"},
        {"IsFixedMessageWindowText", "Bool(true)"},
        {"IsOverMessageWindowFlatShowWaitFrame", "Bool(true)"},
        {"BackMessageWindowFlatBeginFrame", "Bool(true)"},
        {"StepMessageWindowFlatFinalFrame", "Bool(false)"},
        {"GetKeyWaitPosY", "Int(0)"},
        {"IsKeyWaitShow", "Bool(false)"},
    };
    for (const auto& [name, want] : reads) EXPECT_EQ(f.show(name, {I(n)}), want) << name << " " << n;
    EXPECT_EQ(f.show("GetModeMarkPosY", {I(n), I(1)}), "Int(0)");
    std::vector<vm::HllValue> area{I(n), RI(), RI(), RI(), RI()};
    ASSERT_TRUE(f.call_with("GetMessageWindowTextArea", area));
    EXPECT_EQ(outputs(area, 1), "0,0,0,0");
    std::vector<vm::HllValue> cg{I(n), RS(), RI(), RI(), RI()};
    ASSERT_TRUE(f.call_with("GetKeyWaitCGName", cg));
    EXPECT_EQ(outputs(cg, 1), "\"\",0,0,0");
    std::vector<vm::HllValue> text{I(n), RS()};
    EXPECT_EQ(testing_support::show(f.call_with("GetMessageWindowText", text)), "Void");
  }
  // None of the calls above, setters included, may create the missing part or give the plain part
  // a widget.
  EXPECT_FALSE(f.part_exists(kNone));
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(kPlain)->widget.has_value(); }));
}

// No row here may change the window: it is settled before each call and must still be settled
// after the error.
TEST(MessageWindow, ArgumentsAreReadValuesFirstAndThePartLastWithExactErrors) {
  WindowFixture f;
  // The first two rows fix the reading order. With both arguments wrong, the error names the
  // value, Int(1); once the value is valid, the bad part number is reported. In the font row the
  // references fit up to index 5, and index 6 wants a float reference, so the integer reference
  // there is the one named.
  const SetRow rows[] = {
      // A setter reports its values before the part number.
      {"string part, bad value",
       "SetMessageWindowCGName",
       {S("p"), I(1)},
       "VM error: expected string HLL arg, got Int(1)",
       false},
      {"string part",
       "SetMessageWindowTextSpeed",
       {S("p"), I(1)},
       "VM error: expected int HLL arg, got String { slot: 1, value: \"p\" }",
       false},
      {"missing value", "SetMessageWindowTextSpace", {I(kWin), I(1)}, "VM error: missing HLL argument 2", false},
      {"active without flag", "SetMessageWindowActive", {I(kWin)}, "VM error: missing HLL argument 1", false},
      {"active flag of a string",
       "SetMessageWindowActive",
       {I(kWin), S("x")},
       "VM error: expected bool HLL arg, got String { slot: 1, value: \"x\" }",
       false},
      {"cg into a plain string",
       "GetMessageWindowCGName",
       {I(kWin), S("x")},
       "VM error: expected ref string HLL arg, got String { slot: 1, value: \"x\" }",
       false},
      {"text into a plain string",
       "GetMessageWindowText",
       {I(kWin), S("x")},
       "VM error: expected ref string HLL arg, got String { slot: 1, value: \"x\" }",
       false},
      {"one mark output", "GetKeyWaitCGName", {I(kWin), RS()}, "VM error: missing mutable HLL argument 2", false},
      {"font float as ref int",
       "GetMessageWindowTextFont",
       {I(kWin), RI(), RI(), RI(), RI(), RI(), RI(), RI(), RI(), RI(), RF()},
       "VM error: expected ref float HLL arg, got RefInt { pageno: -1, varno: 0, value: 0 }",
       false},
      {"no part", "GetMessageWindowTextSpeed", {}, "VM error: missing HLL argument 0", false},
      {"text without text", "SetMessageWindowText", {I(kWin)}, "VM error: missing HLL argument 1", false},
      {"text with an int fourth",
       "SetMessageWindowText",
       {I(kWin), S("a"), I(1), I(2)},
       "VM error: expected string HLL arg, got Int(2)",
       false},
  };
  for (const SetRow& r : rows) {
    f.settle();
    EXPECT_EQ(f.show(r.name, r.args), r.want) << r.what;
    EXPECT_TRUE(f.settled()) << r.what;
  }
  // The last row passed a valid text "a" before its bad fourth argument. The text is still empty,
  // so the optional arguments are read before anything is stored.
  EXPECT_EQ(f.window().text.size(), 0u);
}

// The marks as "cg,start,count,time|flat|x,y,z|show".
std::string mark_text(const parts::ModeMark& m) {
  // All fields of a mark go into one string, so a single comparison also catches a field that
  // changed by mistake. A key-wait mark may read "kw,1,2,4|wait|1,2,3|true".
  return fmt::format("{},{},{},{}|{}|{},{},{}|{}", m.cg_name.view(), m.start_no, m.nr_cg, m.time_per_cg,
                     m.flat_name.view(), m.pos[0], m.pos[1], m.pos[2], m.show);
}

// The ten mode-mark names read their mark from argument 1 before anything
// else; the key-wait names read none, so their own argument 1 is already a
// value.
TEST(MessageWindow, ModeMarkNamesNeedTheirMarkArgumentAndKeyWaitNamesNone) {
  WindowFixture f;
  for (const char* name : {"SetModeMarkCGName", "GetModeMarkCGName", "SetModeMarkFlatName", "GetModeMarkFlatName",
                           "SetModeMarkPos", "GetModeMarkPosX", "GetModeMarkPosY", "GetModeMarkPosZ",
                           "SetModeMarkShow", "IsModeMarkShow"}) {
    // Even the setters that need several more arguments report argument 1, since the mark is the
    // first thing they read.
    EXPECT_EQ(f.show(name, {I(kWin)}), "VM error: missing HLL argument 1") << name;
    EXPECT_EQ(f.show(name, {I(kWin), F(1.0f)}), "VM error: expected int HLL arg, got Float(1.0)") << name;
  }
  // The same one-argument call that fails for the mode-mark names is complete for these, because
  // their mark is fixed and not passed.
  const std::pair<const char*, const char*> key_wait[] = {
      {"GetKeyWaitPosX", "Int(0)"}, {"GetKeyWaitPosY", "Int(0)"}, {"GetKeyWaitPosZ", "Int(0)"},
      {"IsKeyWaitShow", "Bool(false)"}};
  for (const auto& [name, want] : key_wait) EXPECT_EQ(f.show(name, {I(kWin)}), want) << name;
  // The string in argument 1 is judged as the show flag, so the error asks for a bool. A mode-mark
  // name given the same arguments would ask for an int.
  EXPECT_EQ(f.show("SetKeyWaitShow", {I(kWin), S("x")}),
            "VM error: expected bool HLL arg, got String { slot: 1, value: \"x\" }");
  EXPECT_EQ(f.show("SetKeyWaitShow", {I(kWin), B(true)}), "Void");
  // Both families share the same storage: what the key-wait setter stored is visible as mark 2,
  // and mark 1 is untouched.
  EXPECT_EQ(f.show("IsModeMarkShow", {I(kWin), I(2)}), "Bool(true)");
  EXPECT_EQ(f.show("IsModeMarkShow", {I(kWin), I(1)}), "Bool(false)");
}

TEST(MessageWindow, ModeMarksTakeAClampedMarkAndKeyWaitNamesAddressMarkTwo) {
  WindowFixture f;
  // A mark number is clamped to 0..2, not refused: 7 and 9 become 2, and -4 becomes 0. The rows
  // build on each other. Changing just the time from 3 to 4 counts as a change, so the image name
  // and its three numbers are compared together, and a flat name set through mark 9 equals the one
  // the key-wait name stored.
  const SetRow rows[] = {
      {"key wait by its name", "SetKeyWaitCGName", {I(kWin), S("kw"), I(1), I(2), I(3)}, "Void", true},
      {"same through mark 2", "SetModeMarkCGName", {I(kWin), I(2), S("kw"), I(1), I(2), I(3)}, "Void", false},
      {"only the time differs", "SetKeyWaitCGName", {I(kWin), S("kw"), I(1), I(2), I(4)}, "Void", true},
      {"mark 7 is the key wait", "SetModeMarkPos", {I(kWin), I(7), I(1), I(2), I(3)}, "Void", true},
      {"mark -4 is auto mode", "SetModeMarkShow", {I(kWin), I(-4), B(true)}, "Void", true},
      {"skip mode flat", "SetModeMarkFlatName", {I(kWin), I(1), S("skip")}, "Void", true},
      {"key wait flat", "SetKeyWaitFlatName", {I(kWin), S("wait")}, "Void", true},
      {"same key wait flat", "SetModeMarkFlatName", {I(kWin), I(9), S("wait")}, "Void", false},
      {"key wait shown", "SetKeyWaitShow", {I(kWin), B(true)}, "Void", true},
  };
  for (const SetRow& r : rows) {
    f.settle();
    EXPECT_EQ(f.show(r.name, r.args), r.want) << r.what;
    EXPECT_EQ(f.settled(), !r.rebuild) << r.what;
  }
  // One snapshot of the three marks shows that each setter changed its own mark and its own
  // fields: mark 0 was just shown, mark 1 just got a flat name, and mark 2 received all the rest.
  const parts::MessageWindowWidget w = f.window();
  EXPECT_EQ(mark_text(w.marks[0]), ",0,0,0||0,0,0|true");
  EXPECT_EQ(mark_text(w.marks[1]), ",0,0,0|skip|0,0,0|false");
  EXPECT_EQ(mark_text(w.marks[2]), "kw,1,2,4|wait|1,2,3|true");

  // Getters clamp the mark as the setters do: 99 reads mark 2 and gives its x of 1, while 0 reads
  // a mark whose position was not set.
  const std::pair<std::vector<vm::HllValue>, const char*> reads[] = {
      {{I(kWin), I(2)}, "Int(1)"}, {{I(kWin), I(99)}, "Int(1)"}, {{I(kWin), I(0)}, "Int(0)"}};
  for (const auto& [args, want] : reads) EXPECT_EQ(f.show("GetModeMarkPosX", args), want);
  EXPECT_EQ(f.show("GetKeyWaitPosX", {I(kWin)}), "Int(1)");
  EXPECT_EQ(f.show("GetKeyWaitPosY", {I(kWin)}), "Int(2)");
  EXPECT_EQ(f.show("GetKeyWaitPosZ", {I(kWin)}), "Int(3)");
  EXPECT_EQ(f.show("GetModeMarkPosZ", {I(kWin), I(5)}), "Int(3)");
  EXPECT_EQ(f.show("IsModeMarkShow", {I(kWin), I(-1)}), "Bool(true)");
  EXPECT_EQ(f.show("IsModeMarkShow", {I(kWin), I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("IsKeyWaitShow", {I(kWin)}), "Bool(true)");

  std::vector<vm::HllValue> cg{I(kWin), RS(), RI(), RI(), RI()};
  ASSERT_TRUE(f.call_with("GetKeyWaitCGName", cg));
  EXPECT_EQ(outputs(cg, 1), "\"kw\",1,2,4");
  // Here the mark takes index 1, so the outputs begin at index 2, one later than for the key-wait
  // getter above. Mark 3 clamps to 2, which is why both calls give the same values.
  std::vector<vm::HllValue> mode_cg{I(kWin), I(3), RS(), RI(), RI(), RI()};
  ASSERT_TRUE(f.call_with("GetModeMarkCGName", mode_cg));
  EXPECT_EQ(outputs(mode_cg, 2), "\"kw\",1,2,4");
  // Both FLAT-name getters of the key-wait mark write into their argument 1
  // or 2: the key-wait one has a body of its own.
  std::vector<vm::HllValue> flat{I(kWin), RS()};
  ASSERT_TRUE(f.call_with("GetKeyWaitFlatName", flat));
  EXPECT_EQ(outputs(flat, 1), "\"wait\"");
  std::vector<vm::HllValue> mode_flat{I(kWin), I(1), RS()};
  ASSERT_TRUE(f.call_with("GetModeMarkFlatName", mode_flat));
  EXPECT_EQ(outputs(mode_flat, 2), "\"skip\"");
  // A missing output is reported as a "mutable" argument, unlike a missing input. An exact
  // comparison keeps the two texts apart.
  std::vector<vm::HllValue> missing{I(kWin)};
  EXPECT_EQ(testing_support::show(f.call_with("GetKeyWaitFlatName", missing)),
            "VM error: missing mutable HLL argument 1");
  // The mark argument is read before the part number.
  EXPECT_EQ(f.show("SetModeMarkShow", {S("p"), S("m"), B(true)}),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"m\" }");
}

std::vector<vm::HllValue> font_args(int32_t n, int32_t face, int32_t size, int32_t r, int32_t g, int32_t b, float bold,
                                    int32_t er, int32_t eg, int32_t eb, float edge) {
  // Fixes the argument order once for both font setters. The floats sit at index 6 and index 10
  // and the rest are ints; a value of the other kind in any of these places is refused, not
  // converted.
  return {I(n), I(face), I(size), I(r), I(g), I(b), F(bold), I(er), I(eg), I(eb), F(edge)};
}

std::string font_of(WindowFixture& f, const char* getter, int32_t n) {
  // The references must match the setter's layout in kind as well as in number, with float
  // references at index 6 and index 10, or the getter answers an error.
  std::vector<vm::HllValue> a{I(n), RI(), RI(), RI(), RI(), RI(), RF(), RI(), RI(), RI(), RF()};
  auto r = f.call_with(getter, a);
  // The error becomes part of the returned text, so a failing getter shows its message in the
  // comparison and does not pass as a set of default outputs.
  if (!r) return "error: " + r.error().message_text();
  return outputs(a, 1);
}

TEST(MessageWindow, FontsClampTheirColoursAndTheRubyFontFallsBackToTheTextFontAtSizeTen) {
  WindowFixture f;
  // NaN is not equal to itself, so a font holding one differs from an identical font. Setting it
  // twice therefore asks for a rebuild both times, which the two "nan bold" rows expect.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Colours are clamped to 0..255 before the comparison. The first row stores 300, -1, 128 as 255,
  // 0, 128; the second passes 999 and -50, which clamp to the same numbers, and its -3 in the
  // second colour becomes 0, so no rebuild follows.
  const SetRow rows[] = {
      {"clamped colour", "SetMessageWindowTextFont", font_args(kWin, 0, 24, 300, -1, 128, 0, 0, 0, 0, 0), "Void", true},
      {"clamps to the same", "SetMessageWindowTextFont", font_args(kWin, 0, 24, 999, -50, 128, 0, 0, 0, -3, 0), "Void",
       false},
      {"nan bold", "SetMessageWindowTextFont", font_args(kWin, 0, 24, 255, 0, 128, nan, 0, 0, 0, 0), "Void", true},
      {"nan bold again", "SetMessageWindowTextFont", font_args(kWin, 0, 24, 255, 0, 128, nan, 0, 0, 0, 0), "Void",
       true},
      {"back to plain", "SetMessageWindowTextFont", font_args(kWin, 0, 24, 255, 0, 128, 0.5f, 1, 2, 3, 1.5f), "Void",
       true},
  };
  // Read before any font is set: an unset ruby font answers the text font's values with the size
  // replaced by 10.
  EXPECT_EQ(font_of(f, "GetMessageWindowRubyFont", kWin), "0,10,255,255,255,0,0,0,0,0");
  for (const SetRow& r : rows) {
    f.settle();
    EXPECT_EQ(f.show(r.name, r.args), r.want) << r.what;
    EXPECT_EQ(f.settled(), !r.rebuild) << r.what;
  }
  EXPECT_EQ(font_of(f, "GetMessageWindowTextFont", kWin), "0,24,255,0,128,0.5,1,2,3,1.5");
  // The fallback is worked out when asked, not copied at creation: it now shows the new text
  // colour, bold and edge values, but still size 10 and not 24.
  EXPECT_EQ(font_of(f, "GetMessageWindowRubyFont", kWin), "0,10,255,0,128,0.5,1,2,3,1.5");

  // The ruby font is different until it is first set, then compared.
  const SetRow ruby[] = {
      {"first ruby", "SetMessageWindowRubyFont", font_args(kWin, 1, 12, 10, 20, 30, 0, 0, 0, 0, 0), "Void", true},
      {"same ruby", "SetMessageWindowRubyFont", font_args(kWin, 1, 12, 10, 20, 30, 0, 0, 0, 0, 0), "Void", false},
      {"nan edge", "SetMessageWindowRubyFont", font_args(kWin, 1, 12, 10, 20, 30, 0, 0, 0, 0, nan), "Void", true},
  };
  for (const SetRow& r : ruby) {
    f.settle();
    EXPECT_EQ(f.show(r.name, r.args), r.want) << r.what;
    EXPECT_EQ(f.settled(), !r.rebuild) << r.what;
  }
  // The ruby colours are clamped like the text colours, -10 to 0 and 300 to 255. The next two
  // reads show that the ruby font now has its own values and that the text font kept its own.
  ASSERT_TRUE(f.call("SetMessageWindowRubyFont", font_args(kWin, 1, 12, -10, 20, 300, 2, 0, 0, 0, 0)));
  EXPECT_EQ(font_of(f, "GetMessageWindowRubyFont", kWin), "1,12,0,20,255,2,0,0,0,0");
  EXPECT_EQ(font_of(f, "GetMessageWindowTextFont", kWin), "0,24,255,0,128,0.5,1,2,3,1.5");

  // Without a window both getters give the same default font with size 26. The ruby size of 10
  // belongs to the fallback inside a window and does not apply here.
  for (const char* getter : {"GetMessageWindowTextFont", "GetMessageWindowRubyFont"})
    for (int32_t n : {kPlain, kNone}) EXPECT_EQ(font_of(f, getter, n), "0,26,255,255,255,0,0,0,0,0") << getter;
  // A float value where an int belongs is reported in reading order.
  EXPECT_EQ(f.show("SetMessageWindowTextFont", {I(kWin), I(0), F(1), I(0), I(0), I(0), F(0), I(0), I(0), I(0), F(0)}),
            "VM error: expected int HLL arg, got Float(1.0)");
}

TEST(MessageWindow, FixingEndsTheRevealAndAsksForAFreshDrawing) {
  WindowFixture f;
  f.with([](hll::HllState& hs) {
    parts::MessageWindowWidget& w = *parts::message_window_mut(hs.parts, kWin);
    // A layout made by hand stands for a line still being revealed: with 30 ms per character in
    // its second segment, the text is not yet fixed.
    w.cached_layout = parts::MessageLayout{};
    w.cached_layout->segments.resize(2);
    w.cached_layout->segments[1].ms_per_char = 30;
    w.text_complete = true;
    return 0;
  });
  EXPECT_EQ(f.show("IsFixedMessageWindowText", {I(kWin)}), "Bool(false)");
  // Settled before the call so the check further down can show that fixing leaves it set. Fixing
  // clears text_complete, which asks for a new drawing, but does not ask for the window's rebuild.
  f.settle();
  EXPECT_EQ(f.show("FixMessageWindowText", {I(kWin)}), "Void");
  EXPECT_EQ(f.show("IsFixedMessageWindowText", {I(kWin)}), "Bool(true)");
  const parts::MessageWindowWidget w = f.window();
  EXPECT_FALSE(w.text_complete);
  EXPECT_TRUE(w.settled);
  // The reveal ends by setting the segment's time per character to 0. The layout itself stays in
  // place.
  EXPECT_EQ(w.cached_layout->segments[1].ms_per_char, 0);

  // Without a layout only the drawn-whole flag goes.
  f.with([](hll::HllState& hs) {
    parts::MessageWindowWidget& w = *parts::message_window_mut(hs.parts, kWin);
    w.cached_layout.reset();
    w.text_complete = true;
    return 0;
  });
  ASSERT_TRUE(f.call("FixMessageWindowText", {I(kWin)}));
  EXPECT_FALSE(f.window().text_complete);
  EXPECT_EQ(f.show("IsFixedMessageWindowText", {I(kWin)}), "Bool(true)");
}

// The 56 names of the message-window rows, written out by hand: each is bound
// to a body of its own kind.
TEST(MessageWindow, EveryNameOfTheSubTableHasABody) {
  PartsFixture f;
  const char* names[] = {"SetMessageWindowActive",
                         "SetMessageWindowInactiveMultipleColor",
                         "GetMessageWindowInactiveMultipleColorR",
                         "GetMessageWindowInactiveMultipleColorG",
                         "GetMessageWindowInactiveMultipleColorB",
                         "SetMessageWindowCGName",
                         "SetMessageWindowFlatName",
                         "GetMessageWindowCGName",
                         "GetMessageWindowFlatName",
                         "GetMessageWindowText",
                         "GetKeyWaitFlatName",
                         "SetMessageWindowFlatShowWaitFrameNumber",
                         "GetMessageWindowFlatShowWaitFrameNumber",
                         "IsOverMessageWindowFlatShowWaitFrame",
                         "BackMessageWindowFlatBeginFrame",
                         "StepMessageWindowFlatFinalFrame",
                         "SetModeMarkCGName",
                         "GetModeMarkCGName",
                         "SetModeMarkFlatName",
                         "GetModeMarkFlatName",
                         "SetModeMarkPos",
                         "GetModeMarkPosX",
                         "GetModeMarkPosY",
                         "GetModeMarkPosZ",
                         "SetModeMarkShow",
                         "IsModeMarkShow",
                         "SetKeyWaitCGName",
                         "GetKeyWaitCGName",
                         "SetKeyWaitFlatName",
                         "SetKeyWaitPos",
                         "GetKeyWaitPosX",
                         "GetKeyWaitPosY",
                         "GetKeyWaitPosZ",
                         "SetKeyWaitShow",
                         "IsKeyWaitShow",
                         "SetMessageWindowText",
                         "FixMessageWindowText",
                         "IsFixedMessageWindowText",
                         "SetMessageWindowTextArea",
                         "GetMessageWindowTextArea",
                         "SetMessageWindowTextOriginPosMode",
                         "GetMessageWindowTextOriginPosMode",
                         "SetMessageWindowTextFont",
                         "GetMessageWindowTextFont",
                         "SetMessageWindowTextSpeed",
                         "GetMessageWindowTextSpeed",
                         "SetMessageWindowTextSpace",
                         "GetMessageWindowTextSpace",
                         "SetEnableMessageWindowTextWrapping",
                         "IsEnableMessageWindowTextWrapping",
                         "SetMessageWindowRubyFont",
                         "GetMessageWindowRubyFont",
                         "SetMessageWindowRubyCharSpace",
                         "GetMessageWindowRubyCharSpace",
                         "SetMessageWindowRubyLineSpace",
                         "GetMessageWindowRubyLineSpace"};
  // Catches a name added to or dropped from the list by accident, which the loop below could not
  // notice.
  EXPECT_EQ(std::size(names), 56u);
  for (const char* name : names) {
    auto it = f.lib.functions.find(name);
    // An assertion that stops the test, because the next line dereferences the iterator and the
    // end iterator must not be dereferenced.
    ASSERT_NE(it, f.lib.functions.end()) << name;
    EXPECT_TRUE(it->second) << name;
  }
  // The two getters look alike but take their output at different indices, 1 and 2, so binding
  // both names to one body would be wrong.
  EXPECT_NE(f.lib.functions.at("GetKeyWaitFlatName"), f.lib.functions.at("GetModeMarkFlatName"));
}

TEST(MessageWindow, APoisonedStateLockEndsTheCallWithAnError) {
  WindowFixture f;
  try {
    // An exception leaving the callback while the state is held marks the state as poisoned. It
    // still reaches the caller, so it is caught here and the test goes on with the poisoned state.
    f.state->with([](hll::HllState&) -> int { throw std::runtime_error("failed half way"); });
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "VM error: " + std::string(libs::parts_lib::kPoisonedState);
  EXPECT_EQ(f.show("SetMessageWindowText", {I(kWin), S("line")}), poisoned);
  EXPECT_EQ(f.show("SetMessageWindowTextSpeed", {I(kWin), I(3)}), poisoned);
  // A function outside the message-window group answers the same text, so the check is not special
  // to the window calls.
  EXPECT_EQ(f.show("GetPanelR", {I(kWin)}), poisoned);
  // Reads through unlocked because the state is poisoned by now. The text is still empty: the
  // refused setter stored nothing.
  EXPECT_EQ(f.state->unlocked().parts.find(kWin)->widget->get<parts::GuiWidgetKind::MessageWindow>()->text.size(), 0u);
}

// The cell kinds each argument kind takes: ints from long ints, function
// types, raw words and bools; bools from ints and raw words; floats from raw
// words; strings from string references; int outputs into function-type
// references.
TEST(MessageWindow, ArgumentsAcceptEveryCellKindOfTheirKind) {
  WindowFixture f;
  // Each row stores a different number, so a value left over from the row before cannot pass for a
  // new one. The last row gives the part number itself as a raw word.
  const std::pair<std::vector<vm::HllValue>, const char*> speeds[] = {
      {{I(kWin), cell::LongInt{7}}, "Int(7)"},
      {{I(kWin), cell::FuncType{8}}, "Int(8)"},
      {{I(kWin), cell::Raw{9}}, "Int(9)"},
      {{I(kWin), B(true)}, "Int(1)"},
      {{cell::Raw{kWin}, I(3)}, "Int(3)"},
  };
  for (const auto& [args, want] : speeds) {
    ASSERT_EQ(f.show("SetMessageWindowTextSpeed", args), "Void") << want;
    EXPECT_EQ(f.show("GetMessageWindowTextSpeed", {I(kWin)}), want);
  }
  // Any raw word other than 0 counts as true, here 2. An int of 0 turns the flag off again, while
  // a float is refused and not tested against zero.
  ASSERT_EQ(f.show("SetEnableMessageWindowTextWrapping", {I(kWin), cell::Raw{2}}), "Void");
  EXPECT_EQ(f.show("IsEnableMessageWindowTextWrapping", {I(kWin)}), "Bool(true)");
  ASSERT_EQ(f.show("SetEnableMessageWindowTextWrapping", {I(kWin), I(0)}), "Void");
  EXPECT_EQ(f.show("IsEnableMessageWindowTextWrapping", {I(kWin)}), "Bool(false)");
  EXPECT_EQ(f.show("SetEnableMessageWindowTextWrapping", {I(kWin), F(1.0f)}),
            "VM error: expected bool HLL arg, got Float(1.0)");
  ASSERT_EQ(f.show("SetMessageWindowCGName", {I(kWin), cell::RefString{2, core::VexlonString::from_raw("by ref")}}),
            "Void");
  EXPECT_EQ(f.show("GetMessageWindowCGName", {I(kWin)}), "String(\"by ref\")");
  // The raw word carries the bit pattern of 0.25f, and the setter reinterprets those bits as a
  // float. An int in the same place is refused in the call below, not converted to 1.0.
  ASSERT_EQ(f.show("SetMessageWindowTextFont", {I(kWin), I(0), I(20), I(1), I(2), I(3), cell::Raw{std::bit_cast<int32_t>(0.25f)},
                                                I(0), I(0), I(0), F(1.0f)}),
            "Void");
  EXPECT_EQ(f.window().font.bold, 0.25f);
  EXPECT_EQ(f.show("SetMessageWindowTextFont", {I(kWin), I(0), I(20), I(1), I(2), I(3), I(1), I(0), I(0), I(0), F(1.0f)}),
            "VM error: expected float HLL arg, got Int(1)");

  ASSERT_EQ(f.show("SetMessageWindowTextArea", {I(kWin), I(5), I(6), I(7), I(8)}), "Void");
  // Mixes both reference kinds in one call, so each output is seen to choose its writing by the
  // kind of its own slot.
  std::vector<vm::HllValue> area{I(kWin), cell::RefFuncType{}, RI(), cell::RefFuncType{}, RI()};
  ASSERT_EQ(testing_support::show(f.call_with("GetMessageWindowTextArea", area)), "Void");
  EXPECT_EQ(std::get<cell::RefFuncType>(area[1]).value, 5);
  EXPECT_EQ(std::get<cell::RefFuncType>(area[3]).value, 7);
  EXPECT_EQ(std::get<cell::RefInt>(area[4]).value, 8);
  // Outputs are written in order: the first stays written when a later one fails.
  std::vector<vm::HllValue> bad{I(kWin), RI(), RI(), RF(), RI()};
  // rfind with position 0 matches at the start of the text alone, so this is a prefix test and the
  // rest of the reference's description is left open.
  EXPECT_EQ(testing_support::show(f.call_with("GetMessageWindowTextArea", bad)).rfind("VM error: expected ref int HLL arg, got RefFloat", 0), 0u);
  EXPECT_EQ(std::get<cell::RefInt>(bad[2]).value, 6);
}

// SetMessageWindowActive reads the part first; the other window calls keep
// to the frame; a wait frame below 0 is passed without a FLAT.
TEST(MessageWindow, ActivationReadsThePartFirstAndWaitFramesBelowZeroArePassed) {
  WindowFixture f;
  // Both arguments are wrong and the error names the part, the reverse of the other setters, which
  // report their values first.
  EXPECT_EQ(f.show("SetMessageWindowActive", {S("p"), S("x")}),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"p\" }");
  // With no window to change, the flag is not read, so a string or a float in its place goes
  // unnoticed. The same float on the part with a window is an error and leaves the window
  // inactive.
  EXPECT_EQ(f.show("SetMessageWindowActive", {I(kNone), S("x")}), "Void");
  EXPECT_EQ(f.show("SetMessageWindowActive", {I(kPlain), F(1.0f)}), "Void");
  EXPECT_EQ(f.show("SetMessageWindowActive", {I(kWin), F(1.0f)}), "VM error: expected bool HLL arg, got Float(1.0)");
  EXPECT_FALSE(f.window().active);
  EXPECT_EQ(f.show("SetMessageWindowActive", {I(kWin), I(2)}), "Void");
  EXPECT_TRUE(f.window().active);
  ASSERT_EQ(f.show("SetMessageWindowFlatShowWaitFrameNumber", {I(kWin), I(-3)}), "Void");
  EXPECT_EQ(f.show("IsOverMessageWindowFlatShowWaitFrame", {I(kWin)}), "Bool(true)");
  // The negative number is stored as given, not raised to 0, even though it counts as passed.
  EXPECT_EQ(f.show("GetMessageWindowFlatShowWaitFrameNumber", {I(kWin)}), "Int(-3)");
  // A new window starts inactive, tinted white.
  EXPECT_EQ(f.show("GetMessageWindowInactiveMultipleColorR", {I(kWin)}), "Int(255)");
  EXPECT_EQ(f.show("GetMessageWindowInactiveMultipleColorB", {I(kWin)}), "Int(255)");
  // Mark getters read the mark before the part number.
  EXPECT_EQ(f.show("GetModeMarkPosX", {S("p"), S("m")}),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"m\" }");
  EXPECT_EQ(f.show("IsModeMarkShow", {I(kWin)}), "VM error: missing HLL argument 1");
  // All of the first two arguments are wrong, and the mark is reported before the part number; the
  // valid output slot plays no role.
  std::vector<vm::HllValue> flat{S("p"), S("m"), RS()};
  EXPECT_EQ(testing_support::show(f.call_with("GetModeMarkFlatName", flat)),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"m\" }");
  EXPECT_EQ(f.show("GetMessageWindowText", {I(kWin)}), "String(\"\")");
  // The optional third argument must be an int. As with the bad fourth one, the text "a" is not
  // stored when it fails.
  EXPECT_EQ(f.show("SetMessageWindowText", {I(kWin), S("a"), F(1.0f)}), "VM error: expected int HLL arg, got Float(1.0)");
  EXPECT_EQ(f.window().text.size(), 0u);
}

// The FLAT questions over a window whose FLAT part shows a loaded FLAT: the
// current frame against the wait frame, the step to the final frame and the
// rewind, none of which makes a part.
TEST(MessageWindow, FlatFramesAreComparedSteppedAndRewoundThroughTheFlatPart) {
  WindowFixture f;
  constexpr int32_t kFlatPart = 50;
  f.with([](hll::HllState& hs) {
    // Puts the FLAT's bytes straight into the table of loaded files, keyed by the bytes of its
    // name, so the call below can find "w.flat" without any file on disk.
    hs.parts.flat_data[{'w', '.', 'f', 'l', 'a', 't'}] = testing_support::simple_flat_file(10, 20, 20);
    return 0;
  });
  ASSERT_EQ(f.show("Parts_SetPartsFlat", {I(kFlatPart), S("w.flat"), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetParentPartsNumber", {I(kFlatPart), I(kWin)}), "Void");
  f.with([](hll::HllState& hs) {
    // Links the FLAT part by hand as the window's first sub part. The frame questions go through
    // this entry, so without it the window would answer as one that has no FLAT.
    parts::MessageWindowWidget& w = *parts::message_window_mut(hs.parts, kWin);
    w.sub_parts_exist = true;
    w.sub_parts[0] = kFlatPart;
    return 0;
  });
  // The FLAT has not been advanced, so its current frame is below 3. With the wait frame at 0, the
  // same frame counts as passed.
  ASSERT_EQ(f.show("SetMessageWindowFlatShowWaitFrameNumber", {I(kWin), I(3)}), "Void");
  EXPECT_EQ(f.show("IsOverMessageWindowFlatShowWaitFrame", {I(kWin)}), "Bool(false)");
  ASSERT_EQ(f.show("SetMessageWindowFlatShowWaitFrameNumber", {I(kWin), I(0)}), "Void");
  EXPECT_EQ(f.show("IsOverMessageWindowFlatShowWaitFrame", {I(kWin)}), "Bool(true)");
  // A wait frame of 9 separates the two ends: after the step to the final frame it is passed, and
  // after the rewind it no longer is.
  ASSERT_EQ(f.show("SetMessageWindowFlatShowWaitFrameNumber", {I(kWin), I(9)}), "Void");
  EXPECT_EQ(f.show("StepMessageWindowFlatFinalFrame", {I(kWin)}), "Bool(true)");
  EXPECT_EQ(f.show("IsOverMessageWindowFlatShowWaitFrame", {I(kWin)}), "Bool(true)");
  EXPECT_EQ(f.show("BackMessageWindowFlatBeginFrame", {I(kWin)}), "Bool(true)");
  EXPECT_EQ(f.show("IsOverMessageWindowFlatShowWaitFrame", {I(kWin)}), "Bool(false)");
  // Without a FLAT in its first state the part gives nothing to step.
  ASSERT_EQ(f.show("SetText", {I(kFlatPart), S("t"), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("StepMessageWindowFlatFinalFrame", {I(kWin)}), "Bool(false)");
  EXPECT_EQ(f.show("IsOverMessageWindowFlatShowWaitFrame", {I(kWin)}), "Bool(false)");
  EXPECT_EQ(f.show("BackMessageWindowFlatBeginFrame", {I(kNone)}), "Bool(true)");
  EXPECT_FALSE(f.part_exists(kNone));
}

}  // namespace message_window_test
}  // namespace parts_lib_test
