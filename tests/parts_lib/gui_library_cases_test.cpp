// The two older screen libraries as a script meets them, case by case: the
// input bracket, properties and links, motions on either clock, CG names,
// loop CGs, fonts, gauges, numerals and construction lists.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>

#include "argument_kinds.h"
#include "gui_fixture.h"
#include "parts/construction.h"
#include "parts/engine.h"
#include "parts/messages.h"
#include "parts/motion.h"
#include "parts/numeral_font.h"
#include "parts/text_content.h"
#include "parts/text_settings.h"

namespace parts_lib_test {
namespace gui_library_cases_test {

// A picture whose red channel holds the column number, opaque.
std::shared_ptr<const cg::CgImage> column_cg(int32_t w, int32_t h) {
  // The vector starts zeroed, so green and blue stay 0 and the loop has only red and alpha to
  // write. Each factor is widened to size_t before the multiplication, so the byte count isn't
  // computed in 32-bit int.
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Pixels lie row by row, four bytes each, without padding between rows. In a strip 110 wide,
      // column 3 of row 1 starts at byte (1 * 110 + 3) * 4 = 452.
      uint8_t* p = &px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4];
      // The cast keeps the low eight bits, so column 256 would read as 0 again. The strips made
      // here are 110 wide, which keeps each red value unique to one column and lets a cut piece
      // tell where it came from.
      p[0] = static_cast<uint8_t>(x);
      // Full alpha on each source pixel is what lets a test tell a copied pixel from a transparent
      // filler one, even at column 0 where red is 0 too.
      p[3] = 255;
    }
  return cg_of_pixels(w, h, std::move(px));
}

// The state here is the zero-based index into the part's states, while script calls count from 1:
// a picture set with state argument 1 is read back with 0. The part must already exist, because
// the result of find is dereferenced unchecked.
gfx::Texture state_texture(GuiFixture& f, int32_t part, int state) {
  return f.with([&](hll::HllState& hs) {
    // Settling comes before the read and within the same access to the state, so the texture
    // returned is the one the settling left. Without it a numeral or text changed by the last call
    // might still be read in its earlier form.
    parts::settle_text_pictures(hs.parts);
    return hs.parts.find(part)->states[static_cast<std::size_t>(state)].texture;
  });
}

// Neither coordinate is checked against the texture, so callers stay below width and height. The
// four bytes are copied into the array, which is why a call may pass the temporary that
// state_texture returns and keep the result.
std::array<uint8_t, 4> pixel(const gfx::Texture& t, int32_t x, int32_t y) {
  const uint8_t* p = t.row(y) + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The question goes through GUIEngine even in tests of TrelloqGUIEngine, which works because the
// fixture gives the libraries one shared state. The comparison is with the exact shown text, so an
// error answer counts as "does not exist" as well.
bool exists(GuiFixture& f, int32_t n) { return f.gui_show("IsExist", {I(n)}) == "Bool(true)"; }

// A copy of the loop CG that state 1 of a part shows, if it shows one.
std::optional<parts::LoopCgContent> loop_of(GuiFixture& f, int32_t part) {
  return f.with([&](hll::HllState& hs) -> std::optional<parts::LoopCgContent> {
    const parts::Part* p = hs.parts.find(part);
    // Two cases end in an empty optional: the part is missing, or its first state holds another
    // kind of content, for which as gives null. Callers therefore assert on the optional before
    // they look inside.
    const auto* loop = p ? p->states[0].as<parts::LoopCgContent>() : nullptr;
    return loop ? std::optional(*loop) : std::nullopt;
  });
}

// Input brackets: the flag stays while an outer level is open, the watched
// buttons are forgotten only when the bracket closes, and every close drops
// the click and the drag.
TEST(GuiLibraryCases, InputBracketLevelsAndWhatAnEndClears) {
  GuiFixture f;
  // Each call takes a fresh copy of the input record, so an expectation sees the state after the
  // latest library call. Nothing written to such a copy would reach the engine.
  auto input = [&] { return f.with([](hll::HllState& hs) { return hs.parts.input; }); };
  // An end without a begin must leave the depth at 0. If it sank to -1, the next begin would only
  // bring it back to 0 and the bracket would not count as open.
  ASSERT_EQ(f.gui_show("EndInput"), "Void");
  EXPECT_EQ(input().begin_depth, 0);
  EXPECT_FALSE(input().input_open);
  // The two begins come from different libraries and still add up, because both count in the same
  // begin_depth: after this pair it is 2, and two ends are needed to close the bracket.
  ASSERT_EQ(f.gui_show("BeginInput"), "Void");
  ASSERT_EQ(f.tq_show("BeginClick"), "Void");
  f.with([](hll::HllState& hs) {
    // The four values are planted by hand because no input pass runs in this test. Each differs
    // from its cleared form (false, 0 or an empty optional), so a later expectation can tell
    // "kept" from "cleared".
    hs.parts.input.prev_global_left = true;
    hs.parts.input.click_part = 6;
    hs.parts.input.pressed_part = 3;
    hs.parts.input.drag_source = 3;
  });
  // TrelloqGUIEngine's close keeps the part taken as pressed.
  ASSERT_EQ(f.tq_show("EndClick"), "Void");
  // The depth went from 2 to 1, so the outer level is still open. That is why the flag and
  // prev_global_left survive while the click and the drag are already gone.
  EXPECT_EQ(input().begin_depth, 1);
  EXPECT_TRUE(input().input_open);
  EXPECT_TRUE(input().prev_global_left);
  EXPECT_EQ(input().click_part, 0);
  EXPECT_EQ(input().pressed_part, 3);
  EXPECT_FALSE(input().drag_source.has_value());
  // GUIEngine's ends the press as a release does.
  ASSERT_EQ(f.gui_show("EndInput"), "Void");
  // The depth goes from 1 to 0 and the bracket closes. Only now does prev_global_left fall back to
  // false, and pressed_part, which the inner end left at 3, becomes 0.
  EXPECT_EQ(input().begin_depth, 0);
  EXPECT_FALSE(input().input_open);
  EXPECT_FALSE(input().prev_global_left);
  EXPECT_EQ(input().pressed_part, 0);
  // A surplus end, this time through the other library, again stops at 0. The pair that follows
  // proves it: one begin is enough to open the bracket and one end to close it.
  ASSERT_EQ(f.tq_show("EndClick"), "Void");
  EXPECT_EQ(input().begin_depth, 0);
  // A new pair opens and closes normally.
  ASSERT_EQ(f.tq_show("BeginClick"), "Void");
  EXPECT_TRUE(input().input_open);
  ASSERT_EQ(f.tq_show("EndClick"), "Void");
  EXPECT_FALSE(input().input_open);
  EXPECT_EQ(f.tq_show("GetClickPartsNumber"), "Int(0)");
}

// The stubs leave the message queue as it was.
TEST(GuiLibraryCases, MessageStubsLeaveTheQueue) {
  GuiFixture f;
  // A message has to be waiting, or the 0 answered by GetMessageType could simply mean an empty
  // queue. With one queued, the 0 and the unchanged size of 1 show that neither call looks at or
  // removes it.
  f.with([](hll::HllState& hs) { parts::push_message(hs.parts, parts::PartsMessage{}); });
  EXPECT_EQ(f.gui_show("GetMessageType", {I(1)}), "Int(0)");
  EXPECT_EQ(f.gui_show("ReleaseMessage"), "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.messages.messages.size(); }), 1u);
}

// GUIEngine properties: parents, links, clippers and the colour references.
TEST(GuiLibraryCases, GuiEnginePropertyLinksAndReferences) {
  GuiFixture f;
  // Parent numbers of 0 and below are accepted without an error, but no part is made for them.
  // Compare number 12 below, for which the setter does create the parent.
  for (int32_t parent : {0, -7}) {
    ASSERT_EQ(f.gui_show("Parts_SetParentPartsNumber", {I(1), I(parent)}), "Void");
    EXPECT_FALSE(exists(f, parent)) << parent;
  }
  ASSERT_EQ(f.gui_show("Parts_SetParentPartsNumber", {I(1), I(12)}), "Void");
  EXPECT_TRUE(exists(f, 12));
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(12), I(30), I(0)}), "Void");
  // The composed position is worked out by this pass and not by the setters, so it has to run
  // before composed is read. Part 1 never got a position of its own: its 30 is 0 plus the 30 of
  // its parent, part 12.
  f.with([](hll::HllState& hs) { parts::update_matrix(hs.parts); });
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->composed.x; }), 30);

  // Linking creates the target as well: part 5 has not been named before this call, yet it exists
  // right after it.
  ASSERT_EQ(f.gui_show("Parts_SetOnCursorShowLinkPartsNumber", {I(2), I(5)}), "Void");
  EXPECT_TRUE(exists(f, 5));
  EXPECT_EQ(f.gui_show("Parts_GetOnCursorShowLinkPartsNumber", {I(2)}), "Int(5)");
  ASSERT_EQ(f.gui_show("Parts_SetOnCursorShowLinkPartsNumber", {I(2), I(-4)}), "Void");
  // A negative link is not kept as given: -4 reads back as -1, the one value that stands for "no
  // link".
  EXPECT_EQ(f.gui_show("Parts_GetOnCursorShowLinkPartsNumber", {I(2)}), "Int(-1)");

  ASSERT_EQ(f.gui_show("Parts_SetPartsAlphaClipperPartsNumber", {I(3), I(-3)}), "Void");
  // The clipper uses another "none" than the show link above: a negative number is stored as 0,
  // not as -1.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(3)->own.alpha_clipper; }), 0);

  // The part is looked up before the first reference is checked.
  std::vector<vm::HllValue> plain = {I(40), I(0), vm::cell::RefInt{0}, vm::cell::RefInt{0}};
  // Argument 1 is a plain Int where a reference is wanted, so the call fails. It still leaves part
  // 40 behind, which is how the test can see that the part was fetched before the references were
  // checked.
  EXPECT_NE(testing_support::show(f.call_with(f.gui, "Parts_GetAddColor", plain)).find("expected ref int HLL arg"),
            std::string::npos);
  EXPECT_TRUE(exists(f, 40));
  // Arguments are counted from 0 with the part as number 0, so two references fill places 1 and 2
  // and the missing third one is reported as argument 3.
  std::vector<vm::HllValue> two = {I(41), vm::cell::RefInt{0}, vm::cell::RefInt{0}};
  EXPECT_EQ(testing_support::show(f.call_with(f.gui, "Parts_GetAddColor", two)),
            "VM error: missing mutable HLL argument 3");

  // Part 50 does not exist, and the size and corner getters answer 0 without creating it. That
  // differs from Parts_GetAddColor above, which does create the part it is asked about.
  EXPECT_EQ(f.gui_show("Parts_GetPartsHeight", {I(50), I(4)}), "Int(0)");
  EXPECT_EQ(f.gui_show("Parts_GetPartsUpperLeftPosY", {I(50), I(0)}), "Int(0)");
  EXPECT_FALSE(exists(f, 50));
  EXPECT_EQ(f.gui_show("Parts_SetThumbnailReductionSize"), "Bool(true)");
}

// GUIEngine motions on the passed-time clock.
TEST(GuiLibraryCases, GuiEngineMotionClock) {
  // Two position motions meet at their boundary whatever order they came in.
  for (const bool reversed : {false, true}) {
    // Each order gets its own fixture, since the queue, the clock and the part's position would
    // otherwise carry over from the first round into the second.
    GuiFixture f;
    // The arguments are the part, x and y at the start, x and y at the end, the begin and end
    // times, and the curve. The first motion takes x from 0 to 100 during 0 to 100, the second
    // from 100 to 200 during 100 to 200.
    const std::vector<vm::HllValue> first = {I(1), I(0), I(0), I(100), I(0), I(0), I(100), S("")};
    const std::vector<vm::HllValue> second = {I(1), I(100), I(0), I(200), I(0), I(100), I(200), S("")};
    ASSERT_EQ(f.gui_show("Parts_AddMotionPos", reversed ? second : first), "Void");
    ASSERT_EQ(f.gui_show("Parts_AddMotionPos", reversed ? first : second), "Void");
    ASSERT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
    // In the reversed round the motion queued first starts at x 100. Reading 0 here shows that the
    // motion with the earliest begin time decides the opening value, not the one that was queued
    // first.
    EXPECT_EQ(f.gui_show("Parts_GetPartsX", {I(1)}), "Int(0)") << reversed;
    // Time 150 is halfway through the second motion, so x is 100 + 100 * 50 / 100 = 150. The first
    // motion ended at 100 and must not pull the part back to its own end value.
    ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(150), B(false)}), "Void");
    EXPECT_EQ(f.gui_show("Parts_GetPartsX", {I(1)}), "Int(150)") << reversed;
  }
  GuiFixture f;
  auto clock = [&] { return f.with([](hll::HllState& hs) { return hs.parts.motion_clock; }); };
  // The clock moves only while running, and a zero step moves nothing.
  ASSERT_EQ(f.gui_show("Parts_AddMotionAlpha", {I(2), I(50), I(100), I(10), I(20), S("")}), "Void");
  // Without a begin the step of 15 is dropped: the clock stays at 0 and the part keeps the alpha
  // 255 of a fresh part, although 15 lies inside the motion's span of 10 to 20.
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(15), B(false)}), "Void");
  EXPECT_EQ(clock(), 0);
  EXPECT_EQ(f.gui_show("Parts_GetPartsAlpha", {I(2)}), "Int(255)");
  // Beginning shows the first motion's value at time 0: its begin value.
  ASSERT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsAlpha", {I(2)}), "Int(50)");
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(0), B(true)}), "Void");
  EXPECT_EQ(clock(), 0);
  // The clock is now 15, halfway from 10 to 20, so alpha is 50 + (100 - 50) * 5 / 10 = 75. This
  // step counts in full because the one before the begin left nothing on the clock.
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(15), B(false)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsAlpha", {I(2)}), "Int(75)");
  // Ending keeps what was applied last.
  ASSERT_EQ(f.gui_show("Parts_EndMotion"), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsAlpha", {I(2)}), "Int(75)");
  EXPECT_EQ(f.gui_show("Parts_IsMotion"), "Bool(false)");
  // Begun with nothing queued: running until the first positive step.
  ASSERT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
  EXPECT_EQ(f.gui_show("Parts_IsMotion"), "Bool(true)");
  // A step of 0 is not enough to finish even an empty run. The end test belongs to a step that
  // moves the clock, so the step of 1 below is the first one that can stop it.
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(0), B(false)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_IsMotion"), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(1), B(false)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_IsMotion"), "Bool(false)");
  // A seek with an end time of 1 aims at 0: nothing moves.
  ASSERT_EQ(f.gui_show("Parts_AddMotionAlpha", {I(2), I(0), I(10), I(0), I(1), S("")}), "Void");
  ASSERT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
  // The seek goes to one before the end time, here 1 - 1 = 0, and so leaves the last step to the
  // normal update. The motion that ended at 20 no longer counts, or the clock would have moved
  // well past 0.
  ASSERT_EQ(f.gui_show("Parts_SeekEndMotion"), "Void");
  EXPECT_EQ(clock(), 0);
  EXPECT_EQ(f.gui_show("Parts_IsMotion"), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_EndMotion"), "Void");
  // A curve that is not a string is reported before the part.
  EXPECT_NE(f.gui_show("Parts_AddMotionAlpha", {F(1.0f), I(0), I(1), I(0), I(1), I(0)}).find("expected string HLL arg"),
            std::string::npos);
  // A gauge rate over a zero denominator is 0.
  ASSERT_EQ(f.gui_show("Parts_AddMotionHGaugeRate", {I(3), F(1.0f), F(0.0f), F(1.0f), F(2.0f), I(0), I(10), S("")}),
            "Void");
  // The four floats are two fractions, numerator first: 1 / 0 for the begin and 1 / 2 for the end.
  // The first is defined as 0 instead of an infinity, the second gives 0.5, and the motion stores
  // only the results.
  f.with([](hll::HllState& hs) {
    const auto& m = hs.parts.find(3)->motions.at(0);
    EXPECT_EQ(m.kind, parts::MotionKind::HGaugeRate);
    EXPECT_EQ(m.begin_value.f, 0.0f);
    EXPECT_EQ(m.end_value.f, 0.5f);
  });
  // Sounds keep their queue order by time, equal times in call order.
  for (const auto& [sound, time] : {std::pair{7, 300}, std::pair{8, 300}, std::pair{9, 100}})
    ASSERT_EQ(f.gui_show("Parts_AddMotionSound", {I(sound), I(time)}), "Void");
  // Queued as 7 at 300, 8 at 300 and 9 at 100, the sounds end up as 9, 7, 8. The insertion has to
  // be stable, because 7 and 8 differ in nothing but the order of their calls.
  f.with([](hll::HllState& hs) {
    ASSERT_EQ(hs.parts.motion_sounds.size(), 3u);
    EXPECT_EQ(hs.parts.motion_sounds[0].sound, 9);
    EXPECT_EQ(hs.parts.motion_sounds[1].sound, 7);
    EXPECT_EQ(hs.parts.motion_sounds[2].sound, 8);
    // Sounds stretch the run as motions do: the gauge motion added above ends at 10, but the end
    // time is that of the latest sound, 300.
    EXPECT_EQ(hs.parts.motion_end_time, 300);
  });
}

// A vibration of size 0 leaves the part where it stood when queued, and the
// end puts it back there even after the script moved it.
TEST(GuiLibraryCases, VibrationReturnsToTheQueuedPosition) {
  GuiFixture f;
  // The position must be set before the vibration is queued, because the place to return to is
  // taken at that moment. Setting it afterwards would make the part return to where it stood
  // earlier.
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(1), I(30), I(40)}), "Void");
  ASSERT_EQ(f.gui_show("Parts_AddMotionVibrationSize", {I(1), I(0), I(0), I(0), I(100)}), "Void");
  ASSERT_EQ(f.gui_show("Parts_BeginMotion"), "Void");
  // Half of the 100 has passed. With both sizes 0 the shake can add nothing, so the expected
  // values are exact and don't depend on any random offset.
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(50), B(false)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsX", {I(1)}), "Int(30)");
  EXPECT_EQ(f.gui_show("Parts_GetPartsY", {I(1)}), "Int(40)");
  // The script moves the part to 5, 5 in the middle of the vibration. The next step brings the
  // clock to 50 + 50 = 100, the end, where the remembered 30, 40 is written over the script's
  // values and the run stops.
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(1), I(5), I(5)}), "Void");
  ASSERT_EQ(f.gui_show("Parts_UpdateMotionTime", {I(50), B(false)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_GetPartsX", {I(1)}), "Int(30)");
  EXPECT_EQ(f.gui_show("Parts_GetPartsY", {I(1)}), "Int(40)");
  EXPECT_EQ(f.gui_show("Parts_IsMotion"), "Bool(false)");
}

// The CG motion shapes of both libraries, by count and kind of argument 1.
// Both take the number form for every integer-like cell (Int, LongInt, Bool,
// FuncType, Raw). GUIEngine reads the part of every call; TrelloqGUIEngine
// takes the number form from six arguments on for anything but a string,
// and leaves a call of fewer than four arguments alone.
TEST(GuiLibraryCases, CgMotionShapes) {
  // One row is one call on a fresh engine: the library, its arguments, and what should be found on
  // part 1 afterwards. The last two fields have few special values, so a row that queues nothing
  // and reports nothing can leave answer at its default.
  struct Case {
    char library;  // g GUIEngine, t TrelloqGUIEngine
    std::vector<vm::HllValue> args;
    // The number is compared with the motion's kind cast to int. In the table the rows with 14
    // carry a name or pattern and the rows with 2 a range of CG numbers, so a reordering of
    // MotionKind would show up here.
    int queued;  // -1 none, else the kind
    // These are compared with the integer halves of the begin and end values, the first and last
    // frame number. A single name without a number range has -1 in both.
    int32_t begin, end;
    const char* pattern;
    const char* answer = "Void";
  };
  // A Raw cell carries bits without a type. Used as argument 1 it has to be read as the integer 5,
  // so its rows expect the same range as the rows with a plain Int.
  const vm::cell::Raw raw5{5};
  // A range is given as first number and count, and the last is first + count - 1: 5 with 3 gives
  // 5 to 7, "c%02d" with 4 and 2 gives 4 to 5. A count of 0 or -2 acts as 1, so 9 with -2 stays 9
  // to 9. In the four-argument string form the two numbers are the times instead. A Bool true
  // counts as number 1.
  const Case cases[] = {
      {'g', {I(1), S("a")}, -1, 0, 0, nullptr},
      {'g', {I(1), S("a"), I(0), I(10)}, 14, -1, -1, "a"},
      {'g', {I(1), I(5), I(3), I(0), I(10)}, 2, 5, 7},
      {'g', {I(1), I(5), I(0), I(0), I(10)}, 2, 5, 5},
      {'g', {I(1), S("a"), I(0), I(10), S("")}, 14, -1, -1, "a"},
      {'g', {I(1), S("c%02d"), I(4), I(2), I(0), I(10), I(0)}, 14, 4, 5, "c%02d"},
      {'g', {I(1), F(1.0f), I(4), I(2), I(0), I(10)}, -1, 0, 0, nullptr},
      {'t', {I(1), I(5), I(3)}, -1, 0, 0, nullptr},
      {'t', {I(1), I(5), I(3), I(0)}, -1, 0, 0, nullptr},
      {'t', {I(1), S("a"), I(0), I(10)}, 14, -1, -1, "a"},
      {'t', {I(1), I(9), I(-2), I(0), I(10)}, 2, 9, 9},
      {'t', {I(1), S("c%d"), I(1), I(3), I(0), I(10), S("")}, 14, 1, 3, "c%d"},
      {'g', {}, -1, 0, 0, nullptr, "VM error: missing HLL argument 0"},
      {'g', {I(1), raw5, I(3), I(0), I(10)}, 2, 5, 7},
      {'g', {I(1), B(true), I(3), I(0), I(10)}, 2, 1, 3},
      {'t', {}, -1, 0, 0, nullptr},
      {'t', {S("a"), I(5)}, -1, 0, 0, nullptr},
      {'t', {I(1), raw5, I(3), I(0), I(10)}, 2, 5, 7},
      {'t', {I(1), B(true), I(3), I(0), I(10)}, 2, 1, 3},
      {'t', {I(1), vm::cell::LongInt{6}, I(1), I(0), I(10)}, 2, 6, 6},
      {'t', {I(1), vm::cell::FuncType{8}, I(2), I(0), I(10)}, 2, 8, 9},
      {'t', {I(1), raw5, I(2), I(0), I(10), S("")}, 2, 5, 6},
      {'t', {I(1), F(1.0f), I(4), I(0), I(10)}, -1, 0, 0, nullptr},
      {'t',
       {I(1), F(1.0f), I(4), I(2), I(0), I(10)},
       -1,
       0,
       0,
       nullptr,
       "VM error: expected int HLL arg, got Float(1.0)"},
  };
  for (const Case& c : cases) {
    // A new fixture for each row keeps the motion count meaningful: the expectation of exactly one
    // motion would fail if an earlier row had queued one on the same part 1.
    GuiFixture f;
    const vm::HllLibrary& lib = c.library == 'g' ? f.gui : f.trelloq;
    // The label holds only the library letter and the argument count. Several rows share a label,
    // such as the five-argument calls of TrelloqGUIEngine, so a failure has to be matched by its
    // expected values too.
    const std::string what = std::string(1, c.library) + " " + std::to_string(c.args.size());
    ASSERT_EQ(testing_support::show(f.call(lib, c.library == 'g' ? "Parts_AddMotionCG" : "AddMotionCG", c.args)),
              c.answer)
        << what;
    f.with([&](hll::HllState& hs) {
      const parts::Part* p = hs.parts.find(1);
      // For a row that queues nothing, a missing part and a part without motions are both
      // accepted. The libraries differ in whether such a call touches the part, and the table
      // doesn't pin that down.
      if (c.queued < 0) {
        EXPECT_TRUE(p == nullptr || p->motions.empty()) << what;
        // This leaves only the lambda, so the loop goes on with the next row. The same holds for
        // the ASSERT lines below: they end the check of one row and not the whole test.
        return;
      }
      ASSERT_NE(p, nullptr) << what;
      ASSERT_EQ(p->motions.size(), 1u) << what;
      const parts::Motion& m = p->motions[0];
      EXPECT_EQ(static_cast<int>(m.kind), c.queued) << what;
      EXPECT_EQ(m.begin_value.a, c.begin) << what;
      EXPECT_EQ(m.end_value.a, c.end) << what;
      // The end time is a fixed 10 for every queuing row, so a new row has to place 10 in the
      // end-time argument. Had the arguments been read one place off, a frame number or the count
      // would turn up here.
      EXPECT_EQ(m.end_time, 10) << what;
      // Rows of the number form have no pattern to compare. For them only the kind and the range
      // are checked.
      if (c.pattern) {
        ASSERT_TRUE(m.cg_pattern.has_value()) << what;
        EXPECT_EQ(m.cg_pattern->view(), c.pattern) << what;
      }
    });
  }
}

// CG names: the "<save>" prefix needs more than its six bytes to be one, the
// name getter's argument shapes, and loop CGs.
TEST(GuiLibraryCases, GuiEngineCgNamesAndLoops) {
  GuiFixture f;
  // Both names are put into the table, so a refusal below can't be blamed on a missing picture.
  // What differs is the handling of the name: "<save" is looked up like any other, while the bare
  // "<save>" is refused and doesn't even create the part.
  f.add_cg("<save", solid_cg(2, 2, 0xFF0000FFu));
  f.add_cg("<save>", solid_cg(2, 2, 0xFF0000FFu));
  EXPECT_EQ(f.gui_show("Parts_SetPartsCG", {I(1), S("<save"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.gui_show("Parts_SetPartsCG", {I(2), S("<save>"), I(0), I(1)}), "Bool(false)");
  EXPECT_FALSE(exists(f, 2));

  f.add_cg("bar", solid_cg(2, 2, 0xFF00FF00u));
  // The CG goes on state 2 on purpose and state 1 is left without one. A getter that fell back to
  // the first state would then not answer "bar".
  ASSERT_EQ(f.gui_show("Parts_SetPartsCG", {I(2), S("bar"), I(0), I(2)}), "Bool(true)");
  EXPECT_EQ(f.gui_show("Parts_GetPartsCGName", {I(2), I(2)}), R"(String("bar"))");
  // The 7 in the middle has no effect: in the three-argument shape the state is the last argument.
  // The middle place is the one where the reference goes in the call further down.
  EXPECT_EQ(f.gui_show("Parts_GetPartsCGName", {I(2), I(7), I(2)}), R"(String("bar"))");
  EXPECT_EQ(f.gui_show("Parts_GetPartsCGName", {I(2)}), R"(String("bar"))");
  // With a reference in the middle the name is written into the cell and the call itself answers
  // Void. call_with is needed here because it passes the caller's vector on; call would change
  // only its own copy and "old" would still be seen.
  std::vector<vm::HllValue> ref = {I(2), vm::cell::RefString{0, core::VexlonString::from_raw("old")}, I(2)};
  EXPECT_EQ(testing_support::show(f.call_with(f.gui, "Parts_GetPartsCGName", ref)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(ref[1]).value.view(), "bar");

  // Loop CGs: the count's range, the time's floor and the expanded pattern.
  for (const char* name : {"cg005", "cg006", "cg007"}) f.add_cg(name, solid_cg(3, 1, 0xFFFFFFFFu));
  // After the pattern come the first number, the count, the time per CG and the state. The three
  // refusals have different causes: a count of 0, a count of 10001, and a count of 4 that would
  // need cg008, which is not in the table.
  EXPECT_EQ(f.gui_show("Parts_SetLoopCG", {I(3), S("cg%03d"), I(5), I(0), I(100), I(1)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("Parts_SetLoopCG", {I(3), S("cg%03d"), I(5), I(10001), I(100), I(1)}), "Bool(false)");
  EXPECT_EQ(f.gui_show("Parts_SetLoopCG", {I(3), S("cg%03d"), I(5), I(4), I(100), I(1)}), "Bool(false)");
  // All the frames are checked before the part is touched, so none of the three refused calls has
  // left a part 3 behind.
  EXPECT_FALSE(exists(f, 3));
  // Counting from 5, three frames expand to cg005, cg006 and cg007, which all exist. The time of 0
  // is raised to 1, so a loop never has frames that last no time at all.
  ASSERT_EQ(f.gui_show("Parts_SetLoopCG", {I(3), S("cg%03d"), I(5), I(3), I(0), I(1)}), "Bool(true)");
  const auto loop = loop_of(f, 3);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->frame_count, 3u);
  EXPECT_EQ(loop->time_per_cg, 1);
  EXPECT_EQ(f.gui_show("Parts_GetPartsCGName", {I(3), I(1)}), R"(String(""))");

  // A surface area at a negative x stores nothing, answers true and makes the part.
  EXPECT_EQ(f.gui_show("Parts_SetPartsCGSurfaceArea", {I(4), I(-1), I(2), I(3), I(4), I(1)}), "Bool(true)");
  EXPECT_TRUE(exists(f, 4));
  // The state is compared with a default Rect to show that the refused area was dropped as a
  // whole: not even the valid 2, 3 and 4 were stored beside the negative x.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(4)->states[0].surface_area; }), parts::Rect{});
}

// Font settings of both libraries: the conversions, and a CG state turned into text.
TEST(GuiLibraryCases, FontConversionsInBothLibraries) {
  for (const char library : {'g', 't'}) {
    GuiFixture f;
    const vm::HllLibrary& lib = library == 'g' ? f.gui : f.trelloq;
    // The two libraries bind these functions under the same names, except that GUIEngine puts
    // "Parts_" in front. That lets one body run the same checks on both, with one table of
    // expected values.
    auto name = [&](const char* n) { return library == 'g' ? std::string("Parts_") + n : std::string(n); };
    auto call = [&](const char* n, std::vector<vm::HllValue> args) {
      return testing_support::show(f.call(lib, name(n), std::move(args)));
    };
    // The content is dereferenced without a check, so this may be called only once state 1 of part
    // 1 holds text. SetPartsFontType below does that conversion; before it the state shows the CG.
    // The style is returned as a copy.
    auto style = [&] {
      return f.with([](hll::HllState& hs) { return hs.parts.find(1)->states[0].as<parts::TextContent>()->style; });
    };
    f.add_cg("pic", solid_cg(4, 4, 0xFF0000FFu));
    ASSERT_EQ(call("SetPartsCG", {I(1), S("pic"), I(0), I(1)}), "Bool(true)") << library;
    // A font setter on a state that shows a CG replaces that content with text. The style starts
    // from its defaults, size 16 among them, and the negative face -3 is stored as 0.
    ASSERT_EQ(call("SetPartsFontType", {I(1), I(-3), I(1)}), "Bool(true)") << library;
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->states[0].kind; }), parts::PartContentKind::Text);
    EXPECT_EQ(style().face, 0u) << library;
    EXPECT_EQ(style().size, 16.0f) << library;
    EXPECT_EQ(style().color.r, 255) << library;
    EXPECT_EQ(style().edge_color.a, 255) << library;
    // Sizes below 1 are raised to 1 and then kept as floats, so 0, 1 and -5 all read back as 1.
    // The row with 2 shows that larger sizes pass unchanged.
    for (const auto& [size, stored] : {std::pair{0, 1.0f}, std::pair{1, 1.0f}, std::pair{-5, 1.0f},
                                       std::pair{2, 2.0f}}) {
      ASSERT_EQ(call("SetPartsFontSize", {I(1), I(size), I(1)}), "Bool(true)");
      EXPECT_EQ(style().size, stored) << library << " " << size;
    }
    // A positive bold value is multiplied by 1000 to give the weight, so 0.5 becomes 500 and 2.0
    // becomes 2000. Zero and below fall back to 400.
    for (const auto& [bold, weight] : {std::pair{0.5f, 500u}, std::pair{0.0f, 400u}, std::pair{-1.0f, 400u},
                                       std::pair{2.0f, 2000u}}) {
      ASSERT_EQ(call("SetPartsFontBoldWeight", {I(1), F(bold), I(1)}), "Bool(true)");
      EXPECT_EQ(style().weight, weight) << library << " " << bold;
      // The width keeps the value as it was passed, even -1, while the weight computed from it has
      // a fallback. The two fields have to be read separately.
      EXPECT_EQ(style().bold_width, bold) << library;
    }
    EXPECT_NE(call("SetPartsFontBoldWeight", {I(1), I(1), I(1)}).find("expected float HLL arg"), std::string::npos);
    // Each channel is clamped on its own to 0 to 255, so 300 becomes 255 and -5 becomes 0 instead
    // of wrapping round. The call has no alpha argument, and the colour stays opaque.
    ASSERT_EQ(call("SetPartsFontColor", {I(1), I(300), I(-5), I(128), I(1)}), "Bool(true)");
    EXPECT_EQ(style().color.r, 255);
    EXPECT_EQ(style().color.g, 0);
    EXPECT_EQ(style().color.b, 128);
    EXPECT_EQ(style().color.a, 255);
    ASSERT_EQ(call("SetPartsFontEdgeColor", {I(1), I(-1), I(999), I(7), I(1)}), "Bool(true)");
    EXPECT_EQ(style().edge_color.r, 0);
    EXPECT_EQ(style().edge_color.g, 255);
    EXPECT_EQ(style().edge_color.b, 7);
    // One width is given and spread over the sides of the outline. Left and down are checked here,
    // up after the SetFont call below.
    ASSERT_EQ(call("SetPartsFontEdgeWeight", {I(1), F(1.5f), I(1)}), "Bool(true)");
    EXPECT_EQ(style().edge_left, 1.5f);
    EXPECT_EQ(style().edge_down, 1.5f);
    ASSERT_EQ(call("SetTextCharSpace", {I(1), I(-3), I(1)}), "Bool(true)");
    EXPECT_EQ(style().font_spacing, -3.0f);
    // The whole font in one call leaves the spacing alone.
    ASSERT_EQ(call("SetFont", {I(1), I(1), I(24), I(1), I(2), I(3), F(0.0f), I(4), I(5), I(6), F(2.0f), I(1)}),
              "Bool(true)");
    // SetFont takes the face, the size, three colour channels, the bold value, three edge
    // channels, the edge width and the state. The 1, 24 and 6 come from there, bold 0 gives the
    // weight 400 again, and the spacing of -3 is still the one set before.
    EXPECT_EQ(style().face, 1u);
    EXPECT_EQ(style().size, 24.0f);
    EXPECT_EQ(style().weight, 400u);
    EXPECT_EQ(style().edge_color.b, 6);
    EXPECT_EQ(style().edge_up, 2.0f);
    EXPECT_EQ(style().font_spacing, -3.0f);
    // State 4 is refused, and since the state is checked before the part is created, part 9 does
    // not appear.
    EXPECT_EQ(call("SetPartsFontType", {I(9), I(1), I(4)}), "Bool(false)");
    EXPECT_FALSE(exists(f, 9));
    // Texts join in call order; an empty text is a text.
    ASSERT_EQ(call("SetText", {I(2), S("ab"), I(1)}), "Bool(true)");
    ASSERT_EQ(call("AddPartsText", {I(2), S("cd"), I(1)}), "Bool(true)");
    EXPECT_EQ(f.with([](hll::HllState& hs) {
      return std::string(hs.parts.find(2)->states[0].as<parts::TextContent>()->text.view());
    }),
              "abcd");
    // Setting an empty text replaces "abcd" instead of being ignored. The state remains a text
    // state, or the dereference in the check below would have nothing to read.
    EXPECT_EQ(call("SetText", {I(2), S(""), I(1)}), "Bool(true)");
    EXPECT_EQ(f.with([](hll::HllState& hs) {
      return std::string(hs.parts.find(2)->states[0].as<parts::TextContent>()->text.view());
    }),
              "");
  }
}

// Gauges of TrelloqGUIEngine: the shown share of the picture.
TEST(GuiLibraryCases, TrelloqGaugesShowTheirRate) {
  GuiFixture f;
  // The picture is 100 columns wide so that the number of shown columns is the rate in percent.
  // The vertical one is 9 rows high, an odd number, so that a half can't fall on a whole row.
  f.add_cg("h", solid_cg(100, 1, 0xFFFFFFFFu));
  f.add_cg("v", solid_cg(1, 9, 0xFFFFFFFFu));
  auto shown_columns = [&](int32_t part) {
    const gfx::Texture t = state_texture(f, part, 0);
    int n = 0;
    // The comparison gives a bool that adds 0 or 1, so n counts the columns of the top row that
    // are not fully transparent. One row is enough because the picture is a single pixel high.
    for (int32_t x = 0; x < t.width; ++x) n += pixel(t, x, 0)[3] != 0;
    return n;
  };
  ASSERT_EQ(f.tq_show("SetHGaugeCG", {I(1), S("h"), I(1)}), "Bool(true)");
  EXPECT_EQ(shown_columns(1), 100);  // no rate set yet: whole
  const struct {
    int32_t num, den, shown;
  } rates[] = {{3, 4, 75}, {5, 0, 0}, {-1, 1, 0}, {7, 4, 100}};
  // 3 / 4 shows 75 columns. A zero denominator and a negative rate both show nothing, and 7 / 4 is
  // cut to the full 100. The last row also proves that each rate is applied to the whole picture:
  // it follows two rates that had hidden every column.
  for (const auto& r : rates) {
    ASSERT_EQ(f.tq_show("SetHGaugeRate", {I(1), I(r.num), I(r.den), I(1)}), "Bool(true)");
    EXPECT_EQ(shown_columns(1), r.shown) << r.num << "/" << r.den;
  }
  // The rate is set back to 3 / 4 to look at the edge itself. The gauge fills from the left, so
  // columns 0 to 74 are opaque and 75 is the first transparent one.
  ASSERT_EQ(f.tq_show("SetHGaugeRate", {I(1), I(3), I(4), I(1)}), "Bool(true)");
  EXPECT_EQ(pixel(state_texture(f, 1, 0), 74, 0)[3], 255);
  EXPECT_EQ(pixel(state_texture(f, 1, 0), 75, 0)[3], 0);

  ASSERT_EQ(f.tq_show("SetVGaugeCG", {I(2), S("v"), I(1)}), "Bool(true)");
  ASSERT_EQ(f.tq_show("SetVGaugeRate", {I(2), I(1), I(2), I(1)}), "Bool(true)");
  const gfx::Texture v = state_texture(f, 2, 0);
  // The vertical gauge fills from the bottom. Half of 9 rows is 4.5, of which 4 rows are hidden at
  // the top and rows 4 to 8 stay, so the odd row goes to the shown side.
  for (int32_t y = 0; y < 9; ++y) EXPECT_EQ(pixel(v, 0, y)[3], y >= 4 ? 255 : 0) << y;
  // A horizontal rate on the vertical gauge makes an empty horizontal one.
  ASSERT_EQ(f.tq_show("SetHGaugeRate", {I(2), I(1), I(1), I(1)}), "Bool(true)");
  // The content kind follows the last rate call, not the picture set before it. State 1 of part 2
  // was a vertical gauge until then and is a horizontal one now.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2)->states[0].kind; }),
            parts::PartContentKind::HGauge);
  // A CG that can't be found is refused before the part is created, unlike a rate, which is
  // accepted without any picture.
  EXPECT_EQ(f.tq_show("SetHGaugeCG", {I(3), S("none"), I(1)}), "Bool(false)");
  EXPECT_FALSE(exists(f, 3));
}

// Numerals from one CG strip: cells, signs, commas, padding and spacing.
TEST(GuiLibraryCases, NumeralsFromACgStrip) {
  GuiFixture f;
  // Ten digits and the minus sign at 10 columns each use up exactly the 110 columns, which leaves
  // the comma a width of 0. The red channel names the source column, as the check of single cells
  // at the end needs.
  f.add_cg("digits", column_cg(110, 2));
  auto widths = [](int32_t digit, int32_t minus, int32_t comma) {
    std::vector<vm::HllValue> w;
    // The order in the list is the order of the cells in the strip: digits 0 to 9, then the minus
    // sign, then the comma. Swapping two entries would shift the start of the cells after them.
    for (int i = 0; i < 10; ++i) w.push_back(I(digit));
    w.push_back(I(minus));
    w.push_back(I(comma));
    return w;
  };
  // A call has 15 arguments: the part, the CG name, twelve widths and the state, which is fixed to
  // 1 here. That is why width reads the state with index 0.
  auto font_call = [&](const vm::HllLibrary& lib, const char* name, int32_t part, std::vector<vm::HllValue> w) {
    std::vector<vm::HllValue> args = {I(part), S("digits")};
    args.insert(args.end(), w.begin(), w.end());
    args.push_back(I(1));
    return testing_support::show(f.call(lib, name, args));
  };
  auto width = [&](int32_t part) { return state_texture(f, part, 0).width; };

  // TrelloqGUIEngine: no padding setter; a comma cell of width 0 is one transparent pixel.
  ASSERT_EQ(font_call(f.trelloq, "SetNumeralLinkedCGNumberWidthWidthList", 1, widths(10, 10, 0)), "Bool(true)");
  ASSERT_EQ(f.tq_show("SetNumeralShowComma", {I(1), B(true), I(1)}), "Bool(true)");
  const struct {
    int32_t number, space, width;
  } rows[] = {{1234, 0, 41}, {0, 0, 10}, {1000, 0, 41}, {-1000000, 0, 82}, {-45, 2, 34}};
  // 1234 is four digits and one comma pixel, 4 * 10 + 1 = 41. -1000000 is a sign, seven digits and
  // two commas, 80 + 2 = 82. -45 with spacing 2 has three cells and two gaps, 30 + 4 = 34, so
  // nothing is added after the last cell.
  for (const auto& r : rows) {
    // The spacing is set in every round, even to 0, because it stays with the numeral. The 2 of
    // the last row would otherwise reach any row added after it.
    ASSERT_EQ(f.tq_show("SetNumeralSpace", {I(1), I(r.space), I(1)}), "Bool(true)");
    ASSERT_EQ(f.tq_show("SetNumeralNumber", {I(1), I(r.number), I(1)}), "Bool(true)");
    EXPECT_EQ(width(1), r.width) << r.number;
  }
  // The same strip and widths on another part share the font.
  ASSERT_EQ(font_call(f.trelloq, "SetNumeralLinkedCGNumberWidthWidthList", 2, widths(10, 10, 0)), "Bool(true)");
  // Fonts are kept once for each combination of strip and widths. Two parts now use this one, so
  // changing a font in place would alter the picture of both.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.numeral_fonts.size(); }), 1u);
  // A numeral without a number shows nothing, and the spacing still answers true.
  EXPECT_EQ(f.tq_show("SetNumeralSpace", {I(2), I(1), I(1)}), "Bool(true)");
  // Part 2 has a font and a spacing but no number, so its width stays 0. The setter's answer says
  // that the setting was accepted, not that something is drawn.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2)->states[0].content_width; }), 0);

  // GUIEngine: the length pads with zeros, the commas group the digits.
  ASSERT_EQ(font_call(f.gui, "Parts_SetNumeralLinkedCGNumberWidthWidthList", 3, widths(10, 10, 0)), "Bool(true)");
  // The length counts digits and not the sign: -42 at length 4 becomes a minus and 0042, five
  // cells or 50 columns.
  ASSERT_EQ(f.gui_show("Parts_SetNumeralLength", {I(3), I(4), I(1)}), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_SetNumeralNumber", {I(3), I(-42), I(1)}), "Bool(true)");
  EXPECT_EQ(width(3), 50);  // -0042
  ASSERT_EQ(f.gui_show("Parts_SetNumeralShowComma", {I(3), B(true), I(1)}), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_SetNumeralLength", {I(3), I(8), I(1)}), "Bool(true)");
  // Padding comes before grouping. At length 8 the number 1234567 gets one leading zero, and the
  // commas are then counted over eight digits: 8 * 10 + 2 = 82.
  ASSERT_EQ(f.gui_show("Parts_SetNumeralNumber", {I(3), I(1234567), I(1)}), "Bool(true)");
  EXPECT_EQ(width(3), 82);  // 01,234,567
  ASSERT_EQ(f.gui_show("Parts_SetNumeralLength", {I(3), I(0), I(1)}), "Bool(true)");
  // A length of 0 is stored as 1, so a numeral has at least one digit.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(3)->states[0].as<parts::NumeralContent>()->length; }),
            1);

  // The widths are read before the part: a bad width is reported first.
  std::vector<vm::HllValue> bad = {S("x"), S("digits")};
  // Two arguments are wrong at once: the part is a string and the fourth width is a float. Which
  // of them the error names shows the order of reading, and the check that "String" is absent
  // rules out the part.
  for (int i = 0; i < 12; ++i) bad.push_back(i == 3 ? vm::HllValue{F(1.0f)} : vm::HllValue{I(1)});
  bad.push_back(I(1));
  // The library pointer also selects the name, so this list and the comparison below it have to be
  // kept in step when a library is added.
  for (const vm::HllLibrary* lib : {&f.gui, &f.trelloq}) {
    const std::string name = lib == &f.gui ? "Parts_SetNumeralLinkedCGNumberWidthWidthList"
                                           : "SetNumeralLinkedCGNumberWidthWidthList";
    const std::string shown = testing_support::show(f.call(*lib, name, bad));
    EXPECT_NE(shown.find("expected int HLL arg"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("String"), std::string::npos) << shown;
  }

  // Widths 10, 12, 0, 5: the third cell takes no columns, the fourth starts at 22.
  std::vector<vm::HllValue> w = {I(10), I(12), I(0), I(5)};
  // Eight more widths complete the twelve, all 1. Together the cells take only 35 of the strip's
  // 110 columns, which is allowed: the widths need not use up the picture.
  for (int i = 4; i < 12; ++i) w.push_back(I(1));
  ASSERT_EQ(font_call(f.gui, "Parts_SetNumeralLinkedCGNumberWidthWidthList", 4, w), "Bool(true)");
  f.with([](hll::HllState& hs) {
    // The new widths don't match an existing font, so a new one was appended and is the last in
    // the list. Taking the front would give the font shared by the first parts.
    const parts::NumeralFont& font = hs.parts.numeral_fonts.back();
    EXPECT_EQ(font.cells[0].width, 10);
    // Red is the source column, so each cell's first pixel tells where it was cut: 0, then 10,
    // then 10 + 12 + 0 = 22, then 22 + 5 = 27. The cell of width 0 takes no column from the strip
    // but still becomes one transparent pixel wide.
    EXPECT_EQ(pixel(font.cells[0], 0, 0)[0], 0);
    EXPECT_EQ(font.cells[1].width, 12);
    EXPECT_EQ(pixel(font.cells[1], 0, 0)[0], 10);
    EXPECT_EQ(font.cells[2].width, 1);
    EXPECT_EQ(pixel(font.cells[2], 0, 0)[3], 0);
    EXPECT_EQ(font.cells[3].width, 5);
    EXPECT_EQ(pixel(font.cells[3], 0, 0)[0], 22);
    EXPECT_EQ(pixel(font.cells[4], 0, 0)[0], 27);
  });
}

// Construction lists: building, replaying and the filters' limits.
TEST(GuiLibraryCases, ConstructionListsDrawAndReplay) {
  GuiFixture f;
  auto tq = [&](const char* name, std::vector<vm::HllValue> args) { return f.tq_show(name, std::move(args)); };
  // The last argument is the state, and 4 is not accepted. The call answers false before it
  // creates anything, so part 1 is still missing afterwards.
  EXPECT_EQ(tq("AddFillToPartsConstructionProcess", {I(1), I(0), I(0), I(1), I(1), I(1), I(1), I(1), I(4)}),
            "Bool(false)");
  EXPECT_FALSE(exists(f, 1));
  // The adders only record commands. Nothing is drawn until the build, which is why the picture is
  // first looked at after BuildPartsConstructionProcess.
  ASSERT_EQ(tq("AddCreateToPartsConstructionProcess", {I(1), I(100), I(50), I(1)}), "Bool(true)");
  ASSERT_EQ(tq("AddFillToPartsConstructionProcess", {I(1), I(10), I(10), I(20), I(20), I(255), I(0), I(0), I(1)}),
            "Bool(true)");
  ASSERT_EQ(tq("AddAddFilterToPartsConstructionProcess", {I(1), I(0), I(0), I(5), I(5), I(10), I(0), I(0), I(1)}),
            "Bool(true)");
  // The build runs twice because the list is kept and replayed from its create command on a new
  // surface. Were the filter applied to the earlier result, the red at 2, 2 would be 20 in the
  // second round instead of 10.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(tq("BuildPartsConstructionProcess", {I(1), I(1)}), "Bool(true)");
    const gfx::Texture t = state_texture(f, 1, 0);
    ASSERT_EQ(t.width, 100);
    ASSERT_EQ(t.height, 50);
    EXPECT_EQ(pixel(t, 15, 15), (std::array<uint8_t, 4>{255, 0, 0, 255})) << round;
    // The point 50, 40 lies outside both the fill and the filter, so it shows what the create
    // command alone leaves: black with full alpha.
    EXPECT_EQ(pixel(t, 50, 40), (std::array<uint8_t, 4>{0, 0, 0, 255})) << round;
    EXPECT_EQ(pixel(t, 2, 2), (std::array<uint8_t, 4>{10, 0, 0, 255})) << round;
  }
  EXPECT_EQ(tq("BuildPartsConstructionProcess", {I(1), I(0)}), "Bool(false)");

  // Whole-surface rectangles, clamped filters and a three-row gradation.
  ASSERT_EQ(tq("AddCreateToPartsConstructionProcess", {I(2), I(4), I(3), I(1)}), "Bool(true)");
  // A width and height of -1 take in the whole 4 x 3 surface. The two filters that follow split
  // it: the add covers columns 0 and 1, the multiply columns 2 and 3.
  ASSERT_EQ(tq("AddFillToPartsConstructionProcess", {I(2), I(0), I(0), I(-1), I(-1), I(200), I(100), I(50), I(1)}),
            "Bool(true)");
  ASSERT_EQ(tq("AddAddFilterToPartsConstructionProcess", {I(2), I(0), I(0), I(2), I(3), I(-300), I(0), I(0), I(1)}),
            "Bool(true)");
  ASSERT_EQ(tq("AddMulFilterToPartsConstructionProcess", {I(2), I(2), I(0), I(2), I(3), I(300), I(0), I(255), I(1)}),
            "Bool(true)");
  ASSERT_EQ(tq("BuildPartsConstructionProcess", {I(2), I(1)}), "Bool(true)");
  gfx::Texture t = state_texture(f, 2, 0);
  // The add of -300 takes the red from 200 down to 0 and no further; the other channels got 0 and
  // keep their 100 and 50.
  EXPECT_EQ(pixel(t, 0, 0), (std::array<uint8_t, 4>{0, 100, 50, 255}));
  // A factor of 255 leaves a channel as it is and 0 clears it, so blue stays 50 and green becomes
  // 0. The 300 is limited to 255 first, since red stays 200; unlimited it would have given about
  // 235.
  EXPECT_EQ(pixel(t, 3, 2), (std::array<uint8_t, 4>{200, 0, 50, 255}));

  // The gradation runs from the top row to the bottom one. With three rows the middle one is
  // halfway between 0 and 255, and 127.5 is rounded up to 128.
  ASSERT_EQ(tq("AddCreateToPartsConstructionProcess", {I(3), I(2), I(3), I(1)}), "Bool(true)");
  ASSERT_EQ(tq("AddFillGradationHorizonToPartsConstructionProcess",
               {I(3), I(0), I(0), I(2), I(3), I(0), I(0), I(0), I(255), I(255), I(255), I(1)}),
            "Bool(true)");
  ASSERT_EQ(tq("BuildPartsConstructionProcess", {I(3), I(1)}), "Bool(true)");
  t = state_texture(f, 3, 0);
  EXPECT_EQ(pixel(t, 1, 0)[0], 0);
  EXPECT_EQ(pixel(t, 1, 1)[0], 128);
  EXPECT_EQ(pixel(t, 1, 2)[0], 255);

  // An add on a CG state starts an empty list; a build there of another kind too.
  f.add_cg("pic", solid_cg(4, 4, 0xFF0000FFu));
  ASSERT_EQ(f.gui_show("Parts_SetPartsCG", {I(4), S("pic"), I(0), I(1)}), "Bool(true)");
  // The state shows a CG at this point. The add replaces that content with a new list holding just
  // this command; the picture does not become a first command of it.
  ASSERT_EQ(f.gui_show("Parts_AddCreateToPartsConstructionProcess", {I(4), I(2), I(2), I(1)}), "Bool(true)");
  f.with([](hll::HllState& hs) {
    const auto* c = hs.parts.find(4)->states[0].as<parts::ConstructionContent>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->commands.size(), 1u);
  });
  ASSERT_EQ(f.gui_show("Parts_SetPartsCG", {I(5), S("pic"), I(0), I(1)}), "Bool(true)");
  // Building without any earlier add is no error. The CG content is replaced by a list without
  // commands, and the answer is still true.
  EXPECT_EQ(f.gui_show("Parts_BuildPartsConstructionProcess", {I(5), I(1)}), "Bool(true)");
  f.with([](hll::HllState& hs) {
    const auto* c = hs.parts.find(5)->states[0].as<parts::ConstructionContent>();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->commands.empty());
  });
  // A CG name that is no name but starts with digits is a CG number.
  f.with([](hll::HllState& hs) { hs.parts.cg_image_table[12] = solid_cg(3, 2, 0xFF00FF00u); });
  // The lookup by name comes first and fails, as no CG is called "12abc". The leading digits then
  // give 12, the number under which the table got its picture, and the rest of the text is
  // dropped.
  ASSERT_EQ(f.gui_show("Parts_AddCreateCGToProcess", {I(6), S("12abc"), I(1)}), "Bool(true)");
  ASSERT_EQ(f.gui_show("Parts_BuildPartsConstructionProcess", {I(6), I(1)}), "Bool(true)");
  // The surface takes its size from the CG, here 3 columns, so this kind of create command needs
  // no width or height.
  EXPECT_EQ(state_texture(f, 6, 0).width, 3);
  EXPECT_EQ(pixel(state_texture(f, 6, 0), 0, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

// The reading order of the construction adders: the state before the rest,
// the cut CG's name before its rectangles, the text style before the part.
TEST(GuiLibraryCases, ConstructionAddersReadInTheirOrder) {
  GuiFixture f;
  // The name at place 1 is an Int and the first rectangle value at place 2 a float. Both are
  // wrong, and the error about the string shows that the name is read first.
  std::vector<vm::HllValue> cut = {I(1), I(0), F(1.0f), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(1)};
  EXPECT_NE(f.gui_show("Parts_AddDrawCutCGToPartsConstructionProcess", cut).find("expected string HLL arg"),
            std::string::npos);
  // Removing the last argument takes away the state. The error now names argument 11 although the
  // name is still wrong, so the state is read ahead of everything else.
  cut.pop_back();
  EXPECT_EQ(f.gui_show("Parts_AddCopyCutCGToPartsConstructionProcess", cut), "VM error: missing HLL argument 11");
  // Three places matter: the part at 0 is a float, the face at 4 is -3, and the bold value at 9 is
  // an Int. The checks repair one wrong kind after the other and watch the error move from the
  // style to the part.
  std::vector<vm::HllValue> text = {F(1.0f), I(0), I(0), S("a"), I(-3), I(0), I(0), I(0), I(0), I(1),
                                    I(0),    I(0), I(0), F(0.0f), I(0),  I(4), I(1)};
  EXPECT_NE(f.gui_show("Parts_AddDrawTextToPartsConstructionProcess", text).find("expected float HLL arg"),
            std::string::npos);
  text[9] = F(0.0f);
  EXPECT_NE(f.gui_show("Parts_AddDrawTextToPartsConstructionProcess", text).find("expected int HLL arg"),
            std::string::npos);
  // With the part repaired too, the same arguments go through, this time by way of
  // TrelloqGUIEngine, which takes the 17 arguments in the same order.
  text[0] = I(1);
  EXPECT_EQ(f.tq_show("AddDrawTextToPartsConstructionProcess", text), "Bool(true)");
  f.with([](hll::HllState& hs) {
    const auto* c = hs.parts.find(1)->states[0].as<parts::ConstructionContent>();
    ASSERT_NE(c, nullptr);
    // Just one command is stored, so the calls that failed over their arguments have added nothing
    // to the list.
    ASSERT_EQ(c->commands.size(), 1u);
    const auto* t = std::get_if<parts::construction::DrawText>(&c->commands[0]);
    ASSERT_NE(t, nullptr);
    // The style is converted as by the font setters: face -3 becomes 0, size 0 becomes 1 and bold
    // 0 gives weight 400. The line spacing is the 4 at place 15, next to the state.
    EXPECT_EQ(t->style.face, 0u);
    EXPECT_EQ(t->style.size, 1.0f);
    EXPECT_EQ(t->style.weight, 400u);
    EXPECT_EQ(t->line_space, 4);
  });
}

// Saves into a slot the heap does not hold fail with its number; loads of
// one answer false; both leave the parts alone.
TEST(GuiLibraryCases, SavesAndLoadsOfUnusableSlots) {
  GuiFixture f;
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(1), I(5), I(6)}), "Void");
  // The index is taken relative to the heap's present size, so it stays outside even if an empty
  // machine starts with some slots in use.
  const int32_t beyond = static_cast<int32_t>(f.machine->heap.size()) + 10;
  const std::string error = "invalid page index: " + std::to_string(beyond);
  // The error carries the page number without the "VM error: " in front that argument errors have,
  // so the whole text can be compared.
  EXPECT_EQ(f.gui_show("Save", {vm::cell::Array{beyond}}), error);
  EXPECT_EQ(f.gui_show("SaveWithoutHideParts", {vm::cell::Array{beyond}}), error);
  EXPECT_EQ(f.tq_show("Save", {vm::cell::Array{beyond}}), error);
  // The slot -1 is treated differently from one past the end: saving to it answers true, while
  // loading from it, a few lines down, answers false.
  EXPECT_EQ(f.tq_show("Save", {vm::cell::Array{-1}}), "Bool(true)");
  EXPECT_EQ(f.gui_show("Load", {vm::cell::Array{beyond}}), "Bool(false)");
  EXPECT_EQ(f.tq_show("Load", {vm::cell::Array{beyond}}), "Bool(false)");
  EXPECT_EQ(f.tq_show("Load", {vm::cell::Array{-1}}), "Bool(false)");
  // A plain Int is not accepted as a heap slot even when its number might name one; the cell has
  // to be of the array kind.
  EXPECT_NE(f.tq_show("Save", {I(1)}).find("expected heap-slot HLL arg"), std::string::npos);
  EXPECT_EQ(f.tq_show("Load"), "VM error: missing HLL argument 0");
  // The position set at the start is still there. A load that cleared the parts before finding out
  // that the slot is unusable would fail here.
  EXPECT_EQ(f.gui_show("Parts_GetPartsX", {I(1)}), "Int(5)");
}

// Clicks seen through TrelloqGUIEngine's frame: inside a bracket a click
// lasts one update and the bracket's end clears it; a press and release over
// different parts, or over a group that takes no clicks, is none. (Outside a
// bracket the input pass takes no presses at all.)
TEST(GuiLibraryCases, TrelloqClicksInABracket) {
  GuiFixture f;
  f.add_cg("box", solid_cg(10, 10, 0xFF0000FFu));
  // The boxes are 10 pixels wide, so part 7 covers x 0 to 9 and part 8 covers 20 to 29. The gap
  // between them keeps every point used below over one part at most.
  for (const auto& [part, x] : {std::pair{7, 0}, std::pair{8, 20}}) {
    ASSERT_EQ(f.tq_show("SetPartsCG", {I(part), S("box"), I(0), I(1)}), "Bool(true)");
    ASSERT_EQ(f.tq_show("SetPos", {I(part), I(x), I(0)}), "Void");
    ASSERT_EQ(f.tq_show("SetClickable", {I(part), B(true)}), "Void");
  }
  // One call is one frame: the pointer and key 1 are set in the shared input, then Update runs the
  // pass that compares them with the frame before. A press and its release therefore need two
  // calls.
  auto pointer = [&](int32_t x, int32_t y, bool down) {
    f.with([&](hll::HllState& hs) {
      hs.input.pointer_x = x;
      hs.input.pointer_y = y;
      hs.input.set_key(1, down);
    });
    ASSERT_EQ(f.tq_show("Update", {I(16), B(true)}), "Void");
  };
  auto clicked = [&] { return f.tq_show("GetClickPartsNumber"); };
  // This frame runs with the pointer away from both boxes and the key up, so the first press
  // inside the bracket is seen as a change.
  pointer(40, 40, false);
  ASSERT_EQ(f.tq_show("BeginClick"), "Void");
  pointer(5, 5, true);
  pointer(5, 5, false);
  // The click is reported after the release, not after the press. It lasts until the next update,
  // so a script has to ask once per frame.
  EXPECT_EQ(clicked(), "Int(7)");
  pointer(5, 5, false);
  EXPECT_EQ(clicked(), "Int(0)");
  pointer(5, 5, true);
  pointer(5, 5, false);
  // The second click is made so that there is something to clear: the bracket's end has to drop a
  // click that no further update has removed yet.
  EXPECT_EQ(clicked(), "Int(7)");
  ASSERT_EQ(f.tq_show("EndClick"), "Void");
  EXPECT_EQ(clicked(), "Int(0)");
  ASSERT_EQ(f.tq_show("BeginClick"), "Void");
  // Pressed over 7, released over 8.
  pointer(5, 5, true);
  // x 25 lies in the second box, so the release hits a clickable part but not the one that was
  // pressed. Neither 7 nor 8 is reported.
  pointer(25, 5, false);
  EXPECT_EQ(clicked(), "Int(0)");
  // A group that takes no clicks.
  ASSERT_EQ(f.tq_show("SetPartsGroupNumber", {I(8), I(2)}), "Bool(true)");
  ASSERT_EQ(f.tq_show("SetPartsGroupDecideClick", {I(2), B(false)}), "Void");
  pointer(25, 5, true);
  pointer(25, 5, false);
  EXPECT_EQ(clicked(), "Int(0)");
  // The same press and release on part 8 now counts. This shows that the group's flag stopped it
  // before, and not the position or its membership in the group.
  ASSERT_EQ(f.tq_show("SetPartsGroupDecideClick", {I(2), B(true)}), "Void");
  pointer(25, 5, true);
  pointer(25, 5, false);
  EXPECT_EQ(clicked(), "Int(8)");
  ASSERT_EQ(f.tq_show("EndClick"), "Void");
}

// UpdateComponent reads the message-window arguments: argument 2 never, the
// two floats only when more than four arguments come.
TEST(GuiLibraryCases, UpdateComponentReadsTheWindowArguments) {
  GuiFixture f;
  // The second half of each pair is a text to be found in the answer. The string at place 2 would
  // fail as any other kind, so it proves that place is skipped. An Int at place 3 passes in a call
  // of four arguments and fails in one of five, where it is read as a float.
  const std::pair<std::vector<vm::HllValue>, const char*> cases[] = {
      {{I(16), B(true), S("x"), I(1)}, "Void"},
      {{I(16), B(true), S("x"), F(1.0f), F(1.0f)}, "Void"},
      {{I(16), B(true), S("x"), I(1), F(1.0f)}, "expected float HLL arg"},
      {{I(16), F(1.0f)}, "expected bool HLL arg"},
      {{S("x")}, "expected int HLL arg"},
  };
  // Since find looks for a part of the text, the rows needn't spell out the whole error. The
  // argument count goes into the message to tell the rows apart.
  for (const auto& [args, answer] : cases) {
    const std::string shown = f.gui_show("UpdateComponent", args);
    EXPECT_NE(shown.find(answer), std::string::npos) << args.size() << " " << shown;
  }
}

// Loop CGs of TrelloqGUIEngine: the largest count, the time's floor and the
// frames an update advances.
TEST(GuiLibraryCases, TrelloqLoopCgsAdvanceByTheUpdateTime) {
  GuiFixture f;
  // A "%" that opens no number field names one CG for every frame.
  f.add_cg("one%s", solid_cg(1, 1, 0xFFFFFFFFu));
  // 10000 is accepted here, the 10001 of the GUIEngine test is not. All frames find the same
  // picture, which makes the largest count testable with a single CG in the table.
  ASSERT_EQ(f.tq_show("SetLoopCG", {I(1), S("one%s"), I(0), I(10000), I(0), I(1)}), "Bool(true)");
  const auto all = loop_of(f, 1);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->frame_count, 10000u);
  EXPECT_EQ(all->time_per_cg, 1);
  for (const char* name : {"f1", "f2", "f3"}) f.add_cg(name, solid_cg(2, 2, 0xFFFFFFFFu));
  ASSERT_EQ(f.tq_show("SetLoopCG", {I(2), S("f%d"), I(1), I(3), I(100), I(1)}), "Bool(true)");
  // At 100 per CG, 250 is two whole frames and a rest: the loop moves from 0 to 2 and carries the
  // 50 over.
  ASSERT_EQ(f.tq_show("Update", {I(250), B(true)}), "Void");
  ASSERT_TRUE(loop_of(f, 2));
  EXPECT_EQ(loop_of(f, 2)->frame, 2u);
  EXPECT_EQ(loop_of(f, 2)->accumulated, 50);
  // The carried 50 and the new 50 make one more full frame. After index 2 of three frames the loop
  // goes back to 0, so lost remainders would show up here as a loop that is still at 2.
  ASSERT_EQ(f.tq_show("Update", {I(50), B(true)}), "Void");
  EXPECT_EQ(loop_of(f, 2)->frame, 0u);
  // A missing frame refuses the whole sequence and keeps what the state showed.
  EXPECT_EQ(f.tq_show("SetLoopCG", {I(2), S("f%d"), I(2), I(3), I(100), I(1)}), "Bool(false)");
  // The refused call started at 2 and needed f4, which doesn't exist. The first number is still 1,
  // so the old loop was not partly overwritten.
  EXPECT_EQ(loop_of(f, 2)->first_number, 1);
}

// A group whose cursor flag is off keeps its parts out of the cursor: no
// on-cursor state and no press.
TEST(GuiLibraryCases, AGroupWithoutCursorIsNeverUnderIt) {
  GuiFixture f;
  f.add_cg("box", solid_cg(10, 10, 0xFF0000FFu));
  ASSERT_EQ(f.tq_show("SetPartsCG", {I(7), S("box"), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.tq_show("SetClickable", {I(7), B(true)}), "Void");
  ASSERT_EQ(f.tq_show("SetPartsGroupNumber", {I(7), I(3)}), "Bool(true)");
  ASSERT_EQ(f.tq_show("SetPartsGroupDecideOnCursor", {I(3), B(false)}), "Void");
  // Parts_IsCursorIn tests the point it is given against the part's area: 5 is inside the 10
  // columns, 15 is not. The group's flag, off at this moment, does not enter into it.
  EXPECT_EQ(f.gui_show("Parts_IsCursorIn", {I(7), I(5), I(5), I(1)}), "Bool(true)");
  EXPECT_EQ(f.gui_show("Parts_IsCursorIn", {I(7), I(15), I(5), I(1)}), "Bool(false)");
  // The pointer stays at 5, 5, over the part, in every frame, so the results can change only
  // through the key or the group's flag.
  auto pointer = [&](bool down) {
    f.with([&](hll::HllState& hs) {
      hs.input.pointer_x = 5;
      hs.input.pointer_y = 5;
      hs.input.set_key(1, down);
    });
    ASSERT_EQ(f.tq_show("Update", {I(16), B(true)}), "Void");
  };
  ASSERT_EQ(f.tq_show("BeginClick"), "Void");
  pointer(false);
  // The part is under the pointer, clickable and inside an open bracket, and still its hover stays
  // 0. The press and release that follow find no part either.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(7)->hover; }), 0);
  pointer(true);
  pointer(false);
  EXPECT_EQ(f.tq_show("GetClickPartsNumber"), "Int(0)");
  // Switching the flag on again takes effect with the next update, which is why one frame with the
  // key up runs before the hover is read.
  ASSERT_EQ(f.tq_show("SetPartsGroupDecideOnCursor", {I(3), B(true)}), "Void");
  pointer(false);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(7)->hover; }), 1);
  pointer(true);
  pointer(false);
  EXPECT_EQ(f.tq_show("GetClickPartsNumber"), "Int(7)");
}

// Motion sounds: one queued at or before the clock while running falls due
// at the next step; played ones stay played when the clock goes back.
TEST(GuiLibraryCases, TrelloqMotionSoundsFallDueOnce) {
  GuiFixture f;
  // The motion lasts until 1000 and is there to keep the clock running. All times set below stay
  // under that end, so the run does not finish and clear the sounds.
  ASSERT_EQ(f.tq_show("AddMotionAlpha", {I(1), I(0), I(10), I(0), I(1000)}), "Void");
  ASSERT_EQ(f.tq_show("BeginMotion"), "Void");
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(500)}), "Void");
  // Time 100 is already past, as the clock stands at 500. Queuing alone doesn't play the sound; it
  // waits for the next SetMotionTime.
  ASSERT_EQ(f.tq_show("AddMotionSound", {I(9), I(100)}), "Void");
  ASSERT_EQ(f.tq_show("AddMotionSound", {I(4), I(700)}), "Void");
  // The flags come in queue order, which is by time: the first belongs to the sound at 100, the
  // second to the one at 700.
  auto played = [&] {
    return f.with([](hll::HllState& hs) {
      std::vector<bool> v;
      for (const auto& m : hs.parts.motion_sounds) v.push_back(m.played);
      return v;
    });
  };
  EXPECT_EQ(played(), (std::vector<bool>{false, false}));
  // 600 is past 100 but short of 700, so only the first sound falls due.
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(600)}), "Void");
  EXPECT_EQ(played(), (std::vector<bool>{true, false}));
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(50)}), "Void");
  EXPECT_EQ(played(), (std::vector<bool>{true, false}));
  // The clock lands exactly on 700 and that is enough: a sound is due when the clock reaches its
  // time, not only after passing it.
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(700)}), "Void");
  EXPECT_EQ(played(), (std::vector<bool>{true, true}));
}

// Outlines: one pixel wide, and the whole surface for a width and height of -1.
TEST(GuiLibraryCases, ConstructionOutlines) {
  GuiFixture f;
  // red lists points that have to lie on the outline and black points that have to stay as the
  // create command left them. Only chosen points are checked, the corners and the neighbours just
  // beside the line.
  const struct {
    int32_t x, y, w, h;
    std::vector<std::pair<int32_t, int32_t>> red, black;
  } cases[] = {
      {1, 0, 1, 4, {{1, 0}, {1, 3}}, {{0, 0}, {2, 2}}},
      {0, 2, 4, 1, {{0, 2}, {3, 2}}, {{0, 1}, {2, 3}}},
      {0, 0, -1, -1, {{0, 0}, {3, 0}, {0, 3}, {3, 3}, {0, 2}}, {{1, 1}, {2, 2}}},
  };
  // Every case draws on its own part. On a shared one the commands would pile up in a single list
  // and the outlines of earlier cases would still be seen.
  int32_t part = 1;
  for (const auto& c : cases) {
    // The surface is 4 x 4, so the third case, with -1 for width and height, has its corners at 0
    // and 3 and an inside of columns and rows 1 and 2 that must stay black.
    ASSERT_EQ(f.tq_show("AddCreateToPartsConstructionProcess", {I(part), I(4), I(4), I(1)}), "Bool(true)");
    ASSERT_EQ(f.tq_show("AddDrawRectToPartsConstructionProcess",
                        {I(part), I(c.x), I(c.y), I(c.w), I(c.h), I(255), I(0), I(0), I(1)}),
              "Bool(true)");
    ASSERT_EQ(f.tq_show("BuildPartsConstructionProcess", {I(part), I(1)}), "Bool(true)");
    const gfx::Texture t = state_texture(f, part, 0);
    for (const auto& [x, y] : c.red) EXPECT_EQ(pixel(t, x, y), (std::array<uint8_t, 4>{255, 0, 0, 255})) << part;
    for (const auto& [x, y] : c.black) EXPECT_EQ(pixel(t, x, y), (std::array<uint8_t, 4>{0, 0, 0, 255})) << part;
    ++part;
  }
}

// Smaller GUIEngine rules: free numbers skip numbers in use, a gauge keeps
// both halves of a rate over zero, and a length alone sets the numeral's number.
TEST(GuiLibraryCases, GuiEngineFreeNumbersGaugeHalvesAndNumeralLength) {
  GuiFixture f;
  // Setting a position creates the part, which puts the first system number in use. The search for
  // a free number then has to go on to the one after it.
  ASSERT_EQ(f.gui_show("Parts_SetPos", {I(parts::kFirstSystemPartNumber), I(0), I(0)}), "Void");
  EXPECT_EQ(f.gui_show("GetFreeNumber"), "Int(" + std::to_string(parts::kFirstSystemPartNumber + 1) + ")");
  // The shown rate of 3 over 0 is 0, but numerator and denominator are stored as given. The rate
  // alone would not be enough to get the two back.
  ASSERT_EQ(f.gui_show("Parts_SetHGaugeRate", {I(1), F(3.0f), F(0.0f), I(1)}), "Bool(true)");
  f.with([](hll::HllState& hs) {
    const auto* g = hs.parts.find(1)->states[0].as<parts::GaugeContent>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->rate, 0.0f);
    EXPECT_EQ(g->numerator, 3.0f);
    EXPECT_EQ(g->denominator, 0.0f);
  });
  f.add_cg("digits", column_cg(110, 2));
  std::vector<vm::HllValue> args = {I(2), S("digits")};
  // Eleven widths of 10 are the ten digits and the minus sign; the comma gets the 0 pushed after
  // the loop and the last 1 is the state.
  for (int i = 0; i < 11; ++i) args.push_back(I(10));
  args.push_back(I(0));
  args.push_back(I(1));
  ASSERT_EQ(f.gui_show("Parts_SetNumeralLinkedCGNumberWidthWidthList", args), "Bool(true)");
  // With only a font there is no number yet and so no picture. The length set next changes that:
  // the numeral takes 0 as its number and pads it to 000, three cells of 10 columns.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2)->states[0].content_width; }), 0);
  ASSERT_EQ(f.gui_show("Parts_SetNumeralLength", {I(2), I(3), I(1)}), "Bool(true)");
  EXPECT_EQ(state_texture(f, 2, 0).width, 30);  // 000
}

// The module hooks: GUIEngine's start sets the parts mode; the end of either
// library leaves no parts, messages or extra controllers.
TEST(GuiLibraryCases, ModuleHooksStartAndClearTheEngine) {
  for (const char library : {'g', 't'}) {
    GuiFixture f;
    // The hooks get the same machine and host as the fixture's calls, so what they change is seen
    // through f.
    vm::HllContext ctx{*f.machine, f.host};
    if (library == 'g') {
      ASSERT_TRUE((*f.gui.module_init)(ctx));
      // The flag lives in the library state of the frame, not in the part state that the other
      // checks read.
      EXPECT_TRUE(f.frame.lib->parts_mode);
    }
    // GUIEngine's setter fills the state for both rounds. In the second one the hook of
    // TrelloqGUIEngine thus has to clear a part that was made through the other library.
    ASSERT_EQ(f.gui_show("Parts_SetPos", {I(3), I(1), I(1)}), "Void");
    f.with([](hll::HllState& hs) {
      parts::push_message(hs.parts, parts::PartsMessage{});
      // A second controller is added so that the reset has something to remove. After the hook the
      // list must hold the number 0 alone, not be empty.
      parts::add_controller(hs.parts, 0);
    });
    ASSERT_TRUE((*(library == 'g' ? f.gui : f.trelloq).module_fini)(ctx)) << library;
    f.with([&](hll::HllState& hs) {
      EXPECT_TRUE(hs.parts.parts.empty()) << library;
      EXPECT_TRUE(hs.parts.messages.messages.empty()) << library;
      EXPECT_EQ(hs.parts.controller_ids, std::vector<int32_t>{0}) << library;
    });
  }
}

// GUIEngine's filters take a whole-surface flag: set, the rectangle is ignored.
TEST(GuiLibraryCases, GuiEngineFiltersOnTheWholeSurface) {
  GuiFixture f;
  // The arguments are listed without the part at the front and the state at the end, which the
  // loop adds. corner is the colour expected at 2, 2, the pixel farthest from the origin of the 3
  // x 3 surface.
  const struct {
    const char* name;
    std::vector<vm::HllValue> args;
    std::array<uint8_t, 4> corner;
  } cases[] = {
      {"Parts_AddAddFilterToPartsConstructionProcess",
       {I(0), I(0), I(0), I(0), I(10), I(20), I(30), B(true)},
       {110, 70, 80, 255}},
      {"Parts_AddMulFilterToPartsConstructionProcess",
       {I(0), I(0), I(0), I(0), I(0), I(255), I(128), B(true)},
       {0, 50, 25, 255}},
      {"Parts_AddGrayFilterToPartsConstructionProcess", {I(0), I(0), I(0), I(0), B(true)}, {65, 65, 65, 255}},
      {"Parts_AddAddFilterToPartsConstructionProcess",
       {I(0), I(0), I(1), I(1), I(10), I(20), I(30), B(false)},
       {100, 50, 50, 255}},
  };
  // Each case builds on a part of its own, so its list is exactly create, fill and one filter.
  int32_t part = 1;
  for (const auto& c : cases) {
    ASSERT_EQ(f.gui_show("Parts_AddCreateToPartsConstructionProcess", {I(part), I(3), I(3), I(1)}), "Bool(true)");
    // The fill gives 100, 50, 50 as the colour to start from. The add makes it 110, 70, 80; the
    // multiply 0, 50 and 50 * 128 / 255 = 25. The grey of 65 is below the plain average of about
    // 67, so the channels are weighted.
    ASSERT_EQ(f.gui_show("Parts_AddFillToPartsConstructionProcess",
                         {I(part), I(-1), I(-1), I(-1), I(-1), I(100), I(50), I(50), I(1)}),
              "Bool(true)");
    std::vector<vm::HllValue> args = {I(part)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(I(1));
    ASSERT_EQ(f.gui_show(c.name, args), "Bool(true)") << c.name;
    ASSERT_EQ(f.gui_show("Parts_BuildPartsConstructionProcess", {I(part), I(1)}), "Bool(true)");
    // The rectangles of the first three cases have no size, so a change at this pixel can only
    // come from the flag. In the last case the flag is off and the 1 x 1 rectangle at the origin
    // doesn't reach it, so the fill colour stays.
    EXPECT_EQ(pixel(state_texture(f, part, 0), 2, 2), c.corner) << c.name << " " << part;
    ++part;
  }
}

// TrelloqGUIEngine properties of a fresh part and the argument kinds.
TEST(GuiLibraryCases, TrelloqPropertiesAndArgumentKinds) {
  GuiFixture f;
  // No part 1 has been set up, so these answers are the values of a fresh part: z 1 and not 0,
  // shown, opaque, not clickable, origin mode 1.
  EXPECT_EQ(f.tq_show("GetPartsZ", {I(1)}), "Int(1)");
  EXPECT_EQ(f.tq_show("GetPartsShow", {I(1)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("GetPartsAlpha", {I(1)}), "Int(255)");
  EXPECT_EQ(f.tq_show("GetPartsClickable", {I(1)}), "Bool(false)");
  EXPECT_EQ(f.tq_show("GetPartsOriginPosMode", {I(1)}), "Int(1)");
  std::vector<vm::HllValue> rgb = {I(1), vm::cell::RefInt{0}, vm::cell::RefInt{0}, vm::cell::RefInt{0}};
  // The references start at 0 and have to come back as 255, the neutral factor. A getter that
  // wrote nothing would leave the zeros and be noticed.
  ASSERT_TRUE(f.call_with(f.trelloq, "GetMultiplyColor", rgb));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(std::get<vm::cell::RefInt>(rgb[static_cast<std::size_t>(i)]).value, 255);
  ASSERT_EQ(f.tq_show("SetAddColor", {I(1), I(300), I(-1), I(128)}), "Void");
  // The same vector is used again. Its references still hold the 255s of the call before, so the 0
  // and 128 read next were really written, and they show the clamping of -1 and 300.
  ASSERT_TRUE(f.call_with(f.trelloq, "GetAddColor", rgb));
  EXPECT_EQ(std::get<vm::cell::RefInt>(rgb[1]).value, 255);
  EXPECT_EQ(std::get<vm::cell::RefInt>(rgb[2]).value, 0);
  EXPECT_EQ(std::get<vm::cell::RefInt>(rgb[3]).value, 128);

  // A bool is read more strictly than an int: the LongInt that SetPos takes on the next line is
  // refused here.
  EXPECT_NE(f.tq_show("SetShow", {I(1), vm::cell::LongInt{1}}).find("expected bool HLL arg"), std::string::npos);
  // Only the low 32 bits of a LongInt are used: 2^32 + 5 arrives as 5, without an error and
  // without being limited to the largest int.
  ASSERT_EQ(f.tq_show("SetPos", {I(1), vm::cell::LongInt{(int64_t{1} << 32) + 5}, I(6)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsX", {I(1)}), "Int(5)");
  // The Raw cell holds the bit pattern of 2.0f and is read as those bits, not converted from an
  // integer. The plain Int 2 is refused by the same kind of argument below.
  ASSERT_EQ(f.tq_show("SetPartsMagX", {I(1), vm::cell::Raw{std::bit_cast<int32_t>(2.0f)}}), "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->own.mag_x; }), 2.0f);
  EXPECT_NE(f.tq_show("SetPartsMagY", {I(1), I(2)}).find("expected float HLL arg"), std::string::npos);
  // The mode is stored as given, 0 and 12 included, and neither is replaced by the default of 1.
  for (int32_t mode : {0, 12}) {
    ASSERT_EQ(f.tq_show("SetPartsOriginPosMode", {I(1), I(mode)}), "Void");
    EXPECT_EQ(f.tq_show("GetPartsOriginPosMode", {I(1)}), "Int(" + std::to_string(mode) + ")");
  }
  ASSERT_EQ(f.tq_show("SetPartsAlphaClipperPartsNumber", {I(1), I(-3)}), "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->own.alpha_clipper; }), 0);
  EXPECT_EQ(f.tq_show("SetPartsGroupNumber", {I(1), I(-9)}), "Bool(true)");

  // Mode 5 centres a 100 x 50 picture on the position.
  f.add_cg("pic", solid_cg(100, 50, 0xFF0000FFu));
  ASSERT_EQ(f.tq_show("SetPartsCG", {I(2), S("pic"), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.tq_show("SetPos", {I(2), I(200), I(100)}), "Void");
  ASSERT_EQ(f.tq_show("SetPartsOriginPosMode", {I(2), I(5)}), "Void");
  // The origin lies in the middle of the picture, so the upper left corner is half its size before
  // the position: 200 - 100 / 2 = 150 and 100 - 50 / 2 = 75.
  EXPECT_EQ(f.gui_show("Parts_GetPartsUpperLeftPosX", {I(2), I(1)}), "Int(150)");
  EXPECT_EQ(f.gui_show("Parts_GetPartsUpperLeftPosY", {I(2), I(1)}), "Int(75)");
  // A CG that was set by name has no number to give and answers 0, the same as a part that doesn't
  // exist. Asking about part 3 doesn't create it either.
  EXPECT_EQ(f.tq_show("GetPartsCGNumber", {I(2), I(1)}), "Int(0)");
  EXPECT_EQ(f.tq_show("GetPartsCGNumber", {I(3), I(1)}), "Int(0)");
  EXPECT_EQ(f.tq_show("GetPartsCGName", {I(3), I(1)}), R"(String(""))");
  EXPECT_FALSE(exists(f, 3));
  // An empty CG on a fresh part makes it; its name reads back empty.
  EXPECT_EQ(f.tq_show("SetPartsCG", {I(3), S(""), I(0), I(2)}), "Bool(true)");
  EXPECT_TRUE(exists(f, 3));
  EXPECT_EQ(f.tq_show("GetPartsCGName", {I(3), I(2)}), R"(String(""))");
}

// TrelloqGUIEngine links: cursor show links with their back-reference, the
// message-window link, the click flag of a group and the fixed answers.
TEST(GuiLibraryCases, TrelloqLinksGroupsAndFixedAnswers) {
  GuiFixture f;
  EXPECT_EQ(f.tq_show("GetClickPartsNumber"), "Int(0)");
  ASSERT_EQ(f.tq_show("SetOnCursorShowLinkPartsNumber", {I(10), I(20)}), "Void");
  EXPECT_TRUE(exists(f, 10));
  EXPECT_TRUE(exists(f, 20));
  // One call writes both ends: the link on part 10 and the way back on part 20. Both parts were
  // created for it.
  f.with([](hll::HllState& hs) {
    EXPECT_EQ(hs.parts.find(10)->on_cursor_show_link, 20);
    EXPECT_EQ(hs.parts.find(20)->on_cursor_show_source, 10);
  });
  ASSERT_EQ(f.tq_show("SetOnCursorShowLinkPartsNumber", {I(10), I(-1)}), "Void");
  // Taking the link away clears only the side of part 10. Part 20 still names 10 as its source, so
  // that field alone does not prove that a link is in force.
  f.with([](hll::HllState& hs) {
    EXPECT_EQ(hs.parts.find(10)->on_cursor_show_link, -1);
    EXPECT_EQ(hs.parts.find(20)->on_cursor_show_source, 10);
  });
  EXPECT_EQ(f.tq_show("GetPartsMessageWindowShowLink", {I(5)}), "Bool(false)");
  // This getter creates the part it is asked about, unlike GetPartsCGNumber and GetPartsCGName,
  // which leave a missing part missing.
  EXPECT_TRUE(exists(f, 5));
  ASSERT_EQ(f.tq_show("SetPartsMessageWindowShowLink", {I(5), B(true)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsMessageWindowShowLink", {I(5)}), "Bool(true)");
  ASSERT_EQ(f.tq_show("SetPartsGroupDecideClick", {I(2), B(false)}), "Void");
  ASSERT_EQ(f.tq_show("SetPartsGroupDecideOnCursor", {I(3), B(false)}), "Void");
  // Setting one flag creates the group, and the other flag starts as true. Groups 2 and 3 each had
  // a different flag switched off, so a setter that touched both would be caught.
  f.with([](hll::HllState& hs) {
    EXPECT_TRUE(hs.parts.input.groups.at(2).decide_on_cursor);
    EXPECT_FALSE(hs.parts.input.groups.at(2).decide_click);
    EXPECT_FALSE(hs.parts.input.groups.at(3).decide_on_cursor);
    EXPECT_TRUE(hs.parts.input.groups.at(3).decide_click);
  });
  EXPECT_EQ(f.tq_show("SetClickMissSoundNumber", {I(9999)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("SetThumbnailReductionSize"), "Bool(true)");
  // The arguments have kinds that no mode would have, and the answer is still true: they are not
  // read.
  EXPECT_EQ(f.tq_show("SetThumbnailMode", {S("x"), F(1.0f)}), "Bool(true)");
  EXPECT_EQ(f.tq_show("GetMotionBeginFrame", {S("any")}), "Int(0)");
  EXPECT_EQ(f.tq_show("GetMotionEndFrame", {S("")}), "Int(0)");
  // Only parts under the system controller stay.
  f.with([](hll::HllState& hs) {
    // Part 30 is handed to the system controller directly in the state. Parts 5 and 10 were made
    // by script calls and don't belong to it, so the release below takes them away and spares 30.
    parts::get_or_create_part(hs.parts, 30).controller_index = parts::kSystemController;
  });
  ASSERT_EQ(f.tq_show("ReleaseAllPartsWithoutSystem"), "Void");
  EXPECT_TRUE(exists(f, 30));
  EXPECT_FALSE(exists(f, 10));
  EXPECT_FALSE(exists(f, 5));
}

// TrelloqGUIEngine motions on the script's clock.
TEST(GuiLibraryCases, TrelloqMotionsOnTheScriptClock) {
  GuiFixture f;
  ASSERT_EQ(f.tq_show("AddMotionPos", {I(1), I(0), I(0), I(100), I(0), I(0), I(1000)}), "Void");
  // The clock does not move before the begin.
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(300)}), "Void");
  // The SetMotionTime before the begin was ignored, so the motion starts from 0 and not from 300.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.motion_clock; }), 0);
  // Inside a bracket begin and end do nothing.
  ASSERT_EQ(f.tq_show("BeginClick"), "Void");
  // The call answers Void and not an error although it does nothing. Only IsMotion shows that the
  // run has not started, and the same call works once the bracket is closed.
  ASSERT_EQ(f.tq_show("BeginMotion"), "Void");
  EXPECT_EQ(f.tq_show("IsMotion"), "Bool(false)");
  ASSERT_EQ(f.tq_show("EndClick"), "Void");
  ASSERT_EQ(f.tq_show("BeginMotion"), "Void");
  ASSERT_EQ(f.tq_show("BeginClick"), "Void");
  // The same rule the other way round: a run that was started outside the bracket can't be stopped
  // from inside it.
  ASSERT_EQ(f.tq_show("EndMotion"), "Void");
  EXPECT_EQ(f.tq_show("IsMotion"), "Bool(true)");
  ASSERT_EQ(f.tq_show("EndClick"), "Void");
  // The clock may go back: motions apply again.
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(500)}), "Void");
  // x goes from 0 to 100 in 1000, so 500 gives 50. Setting the clock back to 200 gives 20: the
  // value is computed from the clock, not added up from step to step.
  EXPECT_EQ(f.tq_show("GetPartsX", {I(1)}), "Int(50)");
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(200)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsX", {I(1)}), "Int(20)");
  // A motion whose end is not after its begin jumps once the clock passes the begin.
  ASSERT_EQ(f.tq_show("AddMotionAlpha", {I(2), I(0), I(200), I(600), I(600)}), "Void");
  // The motion begins and ends at 600. At 700 it has its end value 200; there is no span to divide
  // by, so the jump replaces the interpolation.
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(700)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsAlpha", {I(2)}), "Int(200)");
  // The whole-screen vibration raises the end time too.
  ASSERT_EQ(f.tq_show("AddWholeMotionVibrationSize", {I(4), I(4), I(0), I(2000)}), "Void");
  // The longest motion so far ended at 1000, so the 2000 can only come from the vibration.
  EXPECT_EQ(f.tq_show("GetMotionEndTime"), "Int(2000)");
  // Equal begin times apply in queue order: the later one wins.
  ASSERT_EQ(f.tq_show("AddMotionAlpha", {I(3), I(10), I(10), I(800), I(900)}), "Void");
  ASSERT_EQ(f.tq_show("AddMotionAlpha", {I(3), I(90), I(90), I(800), I(900)}), "Void");
  // 850 lies inside both motions. Each has equal begin and end values, so the result is purely a
  // matter of which one is applied last, 90 and not 10.
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(850)}), "Void");
  EXPECT_EQ(f.tq_show("GetPartsAlpha", {I(3)}), "Int(90)");
  // Reaching the end time stops the run by itself, without an EndMotion, and sets the end time
  // back to 0. Part 1 keeps the 100 of its motion, which had ended long before.
  ASSERT_EQ(f.tq_show("SetMotionTime", {I(2000)}), "Void");
  EXPECT_EQ(f.tq_show("IsMotion"), "Bool(false)");
  EXPECT_EQ(f.tq_show("GetMotionEndTime"), "Int(0)");
  EXPECT_EQ(f.tq_show("GetPartsX", {I(1)}), "Int(100)");
}

// Every bound name of the two libraries reads its arguments by the kinds of
// its table: an int also from the LongInt, FuncType, Raw and Bool cells a
// compiled game may pass, a float from a Raw cell but not from an Int, a bool
// from an Int or Raw cell but not from a LongInt or FuncType; and a call
// without its last argument names the first one missing. The rows run on one
// run's engine, in table order. g GUIEngine, t TrelloqGUIEngine.
const KindRow kKindRows[] = {
    {'g', "Init", "", "Bool", ""},
    {'g', "Release", "i", "Void", "VM error: missing HLL argument 0"},
    {'g', "ReleaseAll", "", "Void", ""},
    {'g', "ReleaseAllWithoutSystem", "", "Void", ""},
    {'g', "SetDelegateIndex", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "GetDelegateIndex", "i", "Int", "VM error: missing HLL argument 0"},
    {'g', "GetFreeNumber", "", "Int", ""},
    {'g', "IsExist", "i", "Bool", "VM error: missing HLL argument 0"},
    {'g', "Save", "h", "Bool", "VM error: missing HLL argument 0"},
    {'g', "SaveWithoutHideParts", "h", "Bool", "VM error: missing HLL argument 0"},
    {'g', "Load", "h", "Bool", "VM error: missing HLL argument 0"},
    {'g', "BeginInput", "", "Void", ""},
    {'g', "EndInput", "", "Void", ""},
    {'g', "UpdateInputState", "i", "Void", "VM error: missing HLL argument 0"},
    {'g', "UpdateParts", "ibb", "Void", "VM error: missing HLL argument 2"},
    {'g', "UpdateModel", "i", "Void", "Void"},
    {'g', "UpdateView", "i", "Void", "Void"},
    {'g', "StopSoundWithoutSystemSound", "", "Void", ""},
    {'g', "Parts_SetPos", "iii", "Void", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetZ", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetShow", "ib", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetAlpha", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetPartsDrawFilter", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetPassCursor", "ib", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetClickable", "ib", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetSpeedupRateByMessageSkip", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetAddColor", "iiii", "Void", "VM error: missing HLL argument 3"},
    {'g', "Parts_SetMultiplyColor", "iiii", "Void", "VM error: missing HLL argument 3"},
    {'g', "Parts_SetPartsOriginPosMode", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetParentPartsNumber", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetOnCursorShowLinkPartsNumber", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetPartsMessageWindowShowLink", "ib", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetClickMissSoundNumber", "i", "Void", "VM error: missing HLL argument 0"},
    {'g', "Parts_SetPartsMagX", "if", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetPartsMagY", "if", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetPartsRotateX", "if", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetPartsRotateY", "if", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetPartsRotateZ", "if", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetPartsAlphaClipperPartsNumber", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_SetPartsPixelDecide", "ib", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_GetPartsX", "i", "Int", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsY", "i", "Int", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsZ", "i", "Int", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsShow", "i", "Bool", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsAlpha", "i", "Int", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsDrawFilter", "i", "Int", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsPassCursor", "i", "Bool", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsClickable", "i", "Bool", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsMagX", "i", "Float", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsMagY", "i", "Float", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsRotateZ", "i", "Float", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsOriginPosMode", "i", "Int", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetParentPartsNumber", "i", "Int", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetOnCursorShowLinkPartsNumber", "i", "Int", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsMessageWindowShowLink", "i", "Bool", "VM error: missing HLL argument 0"},
    {'g', "Parts_GetPartsWidth", "ii", "Int", "VM error: missing HLL argument 1"},
    {'g', "Parts_GetPartsHeight", "ii", "Int", "VM error: missing HLL argument 1"},
    {'g', "Parts_GetPartsUpperLeftPosX", "ii", "Int", "VM error: missing HLL argument 1"},
    {'g', "Parts_GetPartsUpperLeftPosY", "ii", "Int", "VM error: missing HLL argument 1"},
    {'g', "Parts_IsCursorIn", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'g', "Parts_GetAddColor", "iRRR", "Void", "VM error: missing mutable HLL argument 3"},
    {'g', "Parts_GetMultiplyColor", "iRRR", "Void", "VM error: missing mutable HLL argument 3"},
    {'g', "Parts_SetThumbnailReductionSize", "x", "Bool", "Bool"},
    {'g', "Parts_SetThumbnailMode", "x", "Bool", "Bool"},
    {'g', "Parts_SetPartsCG", "isii", "Bool", "VM error: missing HLL argument 3"},
    {'g', "Parts_GetPartsCGName", "ii", "String", "String"},
    {'g', "Parts_GetPartsCGName", "iSi", "Void", ""},
    {'g', "Parts_SetLoopCG", "isiiii", "Bool", "VM error: missing HLL argument 5"},
    {'g', "Parts_SetPartsCGSurfaceArea", "iiiiii", "Bool", "VM error: missing HLL argument 5"},
    {'g', "Parts_SetLoopCGSurfaceArea", "iiiiii", "Bool", "VM error: missing HLL argument 5"},
    {'g', "Parts_SetPartsTextSurfaceArea", "iiiiii", "Bool", "VM error: missing HLL argument 5"},
    {'g', "Parts_SetHGaugeSurfaceArea", "iiiiii", "Bool", "VM error: missing HLL argument 5"},
    {'g', "Parts_SetVGaugeSurfaceArea", "iiiiii", "Bool", "VM error: missing HLL argument 5"},
    {'g', "Parts_SetNumeralSurfaceArea", "iiiiii", "Bool", "VM error: missing HLL argument 5"},
    {'g', "Parts_SetPartsConstructionSurfaceArea", "iiiiii", "Bool", "VM error: missing HLL argument 5"},
    {'g', "Parts_SetText", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_AddPartsText", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetFont", "iiiiiifiiifi", "Bool", "VM error: missing HLL argument 11"},
    {'g', "Parts_SetPartsFontType", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetPartsFontSize", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetPartsFontColor", "iiiii", "Bool", "VM error: missing HLL argument 4"},
    {'g', "Parts_SetPartsFontBoldWeight", "ifi", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetPartsFontEdgeColor", "iiiii", "Bool", "VM error: missing HLL argument 4"},
    {'g', "Parts_SetPartsFontEdgeWeight", "ifi", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetTextCharSpace", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetTextLineSpace", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetHGaugeCG", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetVGaugeCG", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetHGaugeRate", "iffi", "Bool", "VM error: missing HLL argument 3"},
    {'g', "Parts_SetVGaugeRate", "iffi", "Bool", "VM error: missing HLL argument 3"},
    {'g', "Parts_SetNumeralLinkedCGNumberWidthWidthList", "isiiiiiiiiiiiii", "Bool",
     "VM error: missing HLL argument 14"},
    {'g', "Parts_SetNumeralNumber", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetNumeralShowComma", "ibi", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetNumeralSpace", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_SetNumeralLength", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_CreateParts3DLayerPluginID", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'g', "Parts_GetParts3DLayerPluginID", "ii", "Int", "VM error: missing HLL argument 1"},
    {'g', "Parts_ReleaseParts3DLayerPluginID", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'g', "Parts_AddMotionPos", "iiiiiiis", "Void", "VM error: missing HLL argument 7"},
    {'g', "Parts_AddMotionAlpha", "iiiiis", "Void", "VM error: missing HLL argument 5"},
    {'g', "Parts_AddMotionHGaugeRate", "iffffiis", "Void", "VM error: missing HLL argument 7"},
    {'g', "Parts_AddMotionVGaugeRate", "iffffiis", "Void", "VM error: missing HLL argument 7"},
    {'g', "Parts_AddMotionNumeralNumber", "iiiiis", "Void", "VM error: missing HLL argument 5"},
    {'g', "Parts_AddMotionMagX", "iffiis", "Void", "VM error: missing HLL argument 5"},
    {'g', "Parts_AddMotionMagY", "iffiis", "Void", "VM error: missing HLL argument 5"},
    {'g', "Parts_AddMotionRotateX", "iffiis", "Void", "VM error: missing HLL argument 5"},
    {'g', "Parts_AddMotionRotateY", "iffiis", "Void", "VM error: missing HLL argument 5"},
    {'g', "Parts_AddMotionRotateZ", "iffiis", "Void", "VM error: missing HLL argument 5"},
    {'g', "Parts_AddMotionVibrationSize", "iiiii", "Void", "VM error: missing HLL argument 4"},
    {'g', "Parts_AddMotionSound", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_AddMotionCGTermination", "ii", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_BeginMotion", "", "Void", ""},
    {'g', "Parts_EndMotion", "", "Void", ""},
    {'g', "Parts_IsMotion", "", "Bool", ""},
    {'g', "Parts_SeekEndMotion", "", "Void", ""},
    {'g', "Parts_UpdateMotionTime", "ib", "Void", "VM error: missing HLL argument 1"},
    {'g', "Parts_AddCreateToPartsConstructionProcess", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'g', "Parts_AddCreatePixelOnlyToPartsConstructionProcess", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'g', "Parts_AddCreateCGToProcess", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'g', "Parts_AddFillToPartsConstructionProcess", "iiiiiiiii", "Bool", "VM error: missing HLL argument 8"},
    {'g', "Parts_AddFillAlphaColorToPartsConstructionProcess", "iiiiiiiiii", "Bool",
     "VM error: missing HLL argument 9"},
    {'g', "Parts_AddFillAMapToPartsConstructionProcess", "iiiiiii", "Bool", "VM error: missing HLL argument 6"},
    {'g', "Parts_AddFillWithAlphaToPartsConstructionProcess", "iiiiiiiiii", "Bool", "VM error: missing HLL argument 9"},
    {'g', "Parts_AddFillGradationHorizonToPartsConstructionProcess", "iiiiiiiiiiii", "Bool",
     "VM error: missing HLL argument 11"},
    {'g', "Parts_AddDrawRectToPartsConstructionProcess", "iiiiiiiii", "Bool", "VM error: missing HLL argument 8"},
    {'g', "Parts_AddDrawCutCGToPartsConstructionProcess", "isiiiiiiiiii", "Bool", "VM error: missing HLL argument 11"},
    {'g', "Parts_AddCopyCutCGToPartsConstructionProcess", "isiiiiiiiiii", "Bool", "VM error: missing HLL argument 11"},
    {'g', "Parts_AddGrayFilterToPartsConstructionProcess", "iiiiibi", "Bool", "VM error: missing HLL argument 6"},
    {'g', "Parts_AddAddFilterToPartsConstructionProcess", "iiiiiiiibi", "Bool", "VM error: missing HLL argument 9"},
    {'g', "Parts_AddMulFilterToPartsConstructionProcess", "iiiiiiiibi", "Bool", "VM error: missing HLL argument 9"},
    {'g', "Parts_BuildPartsConstructionProcess", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'g', "Parts_AddDrawTextToPartsConstructionProcess", "iiisiiiiifiiifiii", "Bool",
     "VM error: missing HLL argument 16"},
    {'g', "Parts_AddCopyTextToPartsConstructionProcess", "iiisiiiiifiiifiii", "Bool",
     "VM error: missing HLL argument 16"},
    {'g', "Parts_AddAlphaBlendTextToPartsConstructionProcess", "iiisiiiiifiiifiii", "Bool",
     "VM error: missing HLL argument 16"},
    {'g', "Parts_AddOnlyAlphaTextToPartsConstructionProcess", "iiisiiiiifiiifiii", "Bool",
     "VM error: missing HLL argument 16"},
    {'t', "Init", "x", "Bool", "Bool"},
    {'t', "Update", "ib", "Void", "VM error: missing HLL argument 1"},
    {'t', "Save", "h", "Bool", "VM error: missing HLL argument 0"},
    {'t', "Load", "h", "Bool", "VM error: missing HLL argument 0"},
    {'t', "ReleaseParts", "i", "Void", "VM error: missing HLL argument 0"},
    {'t', "ReleaseAllParts", "", "Void", ""},
    {'t', "ReleaseAllPartsWithoutSystem", "", "Void", ""},
    {'t', "SetPos", "iii", "Void", "VM error: missing HLL argument 2"},
    {'t', "SetZ", "ii", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetShow", "ib", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetAlpha", "ii", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsDrawFilter", "ii", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetAddColor", "iiii", "Void", "VM error: missing HLL argument 3"},
    {'t', "SetMultiplyColor", "iiii", "Void", "VM error: missing HLL argument 3"},
    {'t', "SetClickable", "ib", "Void", "VM error: missing HLL argument 1"},
    {'t', "GetPartsX", "i", "Int", "VM error: missing HLL argument 0"},
    {'t', "GetPartsY", "i", "Int", "VM error: missing HLL argument 0"},
    {'t', "GetPartsZ", "i", "Int", "VM error: missing HLL argument 0"},
    {'t', "GetPartsShow", "i", "Bool", "VM error: missing HLL argument 0"},
    {'t', "GetPartsAlpha", "i", "Int", "VM error: missing HLL argument 0"},
    {'t', "GetAddColor", "iRRR", "Void", "VM error: missing mutable HLL argument 3"},
    {'t', "GetMultiplyColor", "iRRR", "Void", "VM error: missing mutable HLL argument 3"},
    {'t', "GetPartsClickable", "i", "Bool", "VM error: missing HLL argument 0"},
    {'t', "SetPartsOriginPosMode", "ii", "Void", "VM error: missing HLL argument 1"},
    {'t', "GetPartsOriginPosMode", "i", "Int", "VM error: missing HLL argument 0"},
    {'t', "SetParentPartsNumber", "ii", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsGroupNumber", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'t', "SetPartsGroupDecideOnCursor", "ib", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsMagX", "if", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsMagY", "if", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsRotateX", "if", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsRotateY", "if", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsRotateZ", "if", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsAlphaClipperPartsNumber", "ii", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsPixelDecide", "ib", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsCG", "isii", "Bool", "VM error: missing HLL argument 3"},
    {'t', "GetPartsCGNumber", "ii", "Int", "VM error: missing HLL argument 1"},
    {'t', "GetPartsCGName", "ii", "String", "String"},
    {'t', "GetPartsCGName", "iSi", "Void", ""},
    {'t', "SetLoopCG", "isiiii", "Bool", "VM error: missing HLL argument 5"},
    {'t', "SetText", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'t', "AddPartsText", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetFont", "iiiiiifiiifi", "Bool", "VM error: missing HLL argument 11"},
    {'t', "SetPartsFontType", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetPartsFontSize", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetPartsFontColor", "iiiii", "Bool", "VM error: missing HLL argument 4"},
    {'t', "SetPartsFontBoldWeight", "ifi", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetPartsFontEdgeColor", "iiiii", "Bool", "VM error: missing HLL argument 4"},
    {'t', "SetPartsFontEdgeWeight", "ifi", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetTextCharSpace", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetTextLineSpace", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetPartsGroupDecideClick", "ib", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetOnCursorShowLinkPartsNumber", "ii", "Void", "VM error: missing HLL argument 1"},
    {'t', "SetPartsMessageWindowShowLink", "ib", "Void", "VM error: missing HLL argument 1"},
    {'t', "GetPartsMessageWindowShowLink", "i", "Bool", "VM error: missing HLL argument 0"},
    {'t', "SetPartsOnCursorSoundNumber", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'t', "SetPartsClickSoundNumber", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'t', "SetClickMissSoundNumber", "i", "Bool", "VM error: missing HLL argument 0"},
    {'t', "BeginClick", "", "Void", ""},
    {'t', "EndClick", "", "Void", ""},
    {'t', "GetClickPartsNumber", "", "Int", ""},
    {'t', "SetThumbnailReductionSize", "x", "Bool", "Bool"},
    {'t', "SetThumbnailMode", "x", "Bool", "Bool"},
    {'t', "AddMotionPos", "iiiiiii", "Void", "VM error: missing HLL argument 6"},
    {'t', "AddMotionAlpha", "iiiii", "Void", "VM error: missing HLL argument 4"},
    {'t', "AddMotionHGaugeRate", "iiiiiii", "Void", "VM error: missing HLL argument 6"},
    {'t', "AddMotionVGaugeRate", "iiiiiii", "Void", "VM error: missing HLL argument 6"},
    {'t', "AddMotionNumeralNumber", "iiiii", "Void", "VM error: missing HLL argument 4"},
    {'t', "AddMotionMagX", "iffii", "Void", "VM error: missing HLL argument 4"},
    {'t', "AddMotionMagY", "iffii", "Void", "VM error: missing HLL argument 4"},
    {'t', "AddMotionRotateX", "iffii", "Void", "VM error: missing HLL argument 4"},
    {'t', "AddMotionRotateY", "iffii", "Void", "VM error: missing HLL argument 4"},
    {'t', "AddMotionRotateZ", "iffii", "Void", "VM error: missing HLL argument 4"},
    {'t', "AddMotionVibrationSize", "iiiii", "Void", "VM error: missing HLL argument 4"},
    {'t', "AddWholeMotionVibrationSize", "iiii", "Void", "VM error: missing HLL argument 3"},
    {'t', "AddMotionSound", "ii", "Void", "VM error: missing HLL argument 1"},
    {'t', "BeginMotion", "", "Void", ""},
    {'t', "EndMotion", "", "Void", ""},
    {'t', "SetMotionTime", "i", "Void", "VM error: missing HLL argument 0"},
    {'t', "IsMotion", "", "Bool", ""},
    {'t', "GetMotionEndTime", "", "Int", ""},
    {'t', "AddCreateToPartsConstructionProcess", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'t', "AddCreatePixelOnlyToPartsConstructionProcess", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'t', "AddFillToPartsConstructionProcess", "iiiiiiiii", "Bool", "VM error: missing HLL argument 8"},
    {'t', "AddFillAlphaColorToPartsConstructionProcess", "iiiiiiiiii", "Bool", "VM error: missing HLL argument 9"},
    {'t', "AddFillAMapToPartsConstructionProcess", "iiiiiii", "Bool", "VM error: missing HLL argument 6"},
    {'t', "AddFillWithAlphaToPartsConstructionProcess", "iiiiiiiiii", "Bool", "VM error: missing HLL argument 9"},
    {'t', "AddFillGradationHorizonToPartsConstructionProcess", "iiiiiiiiiiii", "Bool",
     "VM error: missing HLL argument 11"},
    {'t', "AddDrawRectToPartsConstructionProcess", "iiiiiiiii", "Bool", "VM error: missing HLL argument 8"},
    {'t', "AddAddFilterToPartsConstructionProcess", "iiiiiiiii", "Bool", "VM error: missing HLL argument 8"},
    {'t', "AddMulFilterToPartsConstructionProcess", "iiiiiiiii", "Bool", "VM error: missing HLL argument 8"},
    {'t', "BuildPartsConstructionProcess", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'t', "AddDrawTextToPartsConstructionProcess", "iiisiiiiifiiifiii", "Bool", "VM error: missing HLL argument 16"},
    {'t', "AddAlphaBlendTextToPartsConstructionProcess", "iiisiiiiifiiifiii", "Bool",
     "VM error: missing HLL argument 16"},
    {'t', "AddOnlyAlphaTextToPartsConstructionProcess", "iiisiiiiifiiifiii", "Bool",
     "VM error: missing HLL argument 16"},
    {'t', "SetHGaugeCG", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetVGaugeCG", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetHGaugeRate", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'t', "SetVGaugeRate", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'t', "SetNumeralLinkedCGNumberWidthWidthList", "isiiiiiiiiiiiii", "Bool", "VM error: missing HLL argument 14"},
    {'t', "SetNumeralNumber", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetNumeralShowComma", "ibi", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetNumeralSpace", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetPartsFlash", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'t', "SetPartsFlashAndStop", "isi", "Bool", "VM error: missing HLL argument 2"},
    {'t', "GoFramePartsFlash", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'t', "BackPartsFlashBeginFrame", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'t', "StepPartsFlashFinalFrame", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'t', "StopPartsFlash", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'t', "StartPartsFlash", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'t', "IsPartsFlashEnd", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'t', "GetPartsFlashCurrentFrameNumber", "ii", "Int", "VM error: missing HLL argument 1"},
    {'t', "GetPartsFlashEndFrame", "ii", "Int", "VM error: missing HLL argument 1"},
    {'t', "GetMotionBeginFrame", "s", "Int", ""},
    {'t', "GetMotionEndFrame", "s", "Int", ""},
};

// In a row, kinds has one letter for each argument and the last field is what a call without its
// last argument must show. Arguments are counted from 0, so "iffi" without its fourth one names
// argument 3. A name with two call shapes, such as GetPartsCGName, has a row for each.
TEST(GuiLibraryCases, EveryBoundNameReadsTheKindsOfItsTable) {
  // A single fixture serves the whole table, so parts and settings made by one row are still there
  // for the next. Moving a row, or inserting one that releases or begins something, can change
  // what later rows meet.
  GuiFixture f;
  // check_argument_kinds makes up the arguments and judges the answers. The callback only picks
  // the library by the row's letter and turns the result into text, so the table and the tests
  // above compare the same shown form.
  check_argument_kinds(kKindRows, [&](const KindRow& r, std::vector<vm::HllValue> args) {
    return testing_support::show(f.call(r.library == 'g' ? f.gui : f.trelloq, r.name, std::move(args)));
  });
}

}  // namespace gui_library_cases_test
}  // namespace parts_lib_test
