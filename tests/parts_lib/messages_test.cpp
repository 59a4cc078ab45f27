// The message queue as the script reads it, the type codes by script version
// and double-click handler, variables converted, the delegate index, and the
// controllers in both models.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "libs/parts/update_lib.h"
#include "parts/messages.h"
#include "screen_fixture.h"

namespace parts_lib_test {
namespace messages_test {

// Variable i of the current message as GetMessageVariableString writes it.
std::string variable_text(PartsFixture& f, int32_t i) {
  // The getter writes its text into the second argument, so the vector must outlive the call. The
  // reference starts empty in slot -1, and the text is read back out of the same cell afterwards.
  std::vector<vm::HllValue> args{I(i), vm::cell::RefString{-1, {}}};
  // This has to be EXPECT, not ASSERT: gtest's ASSERT macros return without a value and so do not
  // compile in a function returning a string.
  EXPECT_EQ(testing_support::show(f.call_with("GetMessageVariableString", args)), "Void");
  return std::string(std::get<vm::cell::RefString>(args[1]).value.view());
}

// Each code goes through four script settings. Code 9, for instance, stays 9 below version 8,
// becomes 8 in version 8 without a double-click handler, stays 9 there with one, and becomes 10 in
// version 11. Codes 0, -3 and 21 lie outside the shifted range and pass through unchanged.
TEST(PartsMessages, TypeCodesByVersionAndDoubleClickHandler) {
  struct Row {
    int32_t code;
    // Expected codes per setting. There is a single column for version 11 because the handler
    // makes no difference there, which the last two checks of the loop confirm.
    int32_t below_8, v8_plain, v8_double, v11;
  };
  const Row rows[] = {
      {1, 1, 0, 0, 0},     {3, 3, 2, 2, 2},     {5, 5, 4, 4, 4},     {6, 6, 5, 6, 6},    {8, 8, 7, 8, 8},
      {9, 9, 8, 9, 10},    {20, 20, 19, 20, 21}, {0, 0, 0, 0, 0},    {-3, -3, -3, -3, -3}, {21, 21, 21, 21, 21},
  };
  using libs::parts_lib::script_message_type;
  // The three flags are, in order, version 8 or later, version 11 or later, and the presence of a
  // double-click handler. Failures print the row's code, since the calls look alike.
  for (const Row& r : rows) {
    EXPECT_EQ(script_message_type(r.code, false, false, false), r.below_8) << r.code;
    EXPECT_EQ(script_message_type(r.code, true, false, false), r.v8_plain) << r.code;
    EXPECT_EQ(script_message_type(r.code, true, false, true), r.v8_double) << r.code;
    EXPECT_EQ(script_message_type(r.code, true, true, false), r.v11) << r.code;
    EXPECT_EQ(script_message_type(r.code, true, true, true), r.v11) << r.code;
  }
}

TEST(PartsMessages, TheCurrentMessageFieldByFieldAndItsVariablesConverted) {
  // The first half reads an empty queue under two script versions, the second half a filled one
  // under the fixture's own version.
  for (int32_t version : {7, 8}) {
    PartsFixture f;
    // The script version belongs to the machine, so the fixture's machine is replaced before the
    // first call.
    f.machine = std::move(*testing_support::make_empty_vm(version));
    // With no message waiting, the type reads -1 from version 8 on and 0 below it. The other
    // getters give the same answer in both versions.
    EXPECT_EQ(f.show("GetMessageType"), version >= 8 ? "Int(-1)" : "Int(0)");
    EXPECT_EQ(f.show("GetMessagePartsNumber"), "Int(0)");
    EXPECT_EQ(f.show("GetMessageDelegateIndex"), "Int(-1)");
    EXPECT_EQ(f.show("GetMessageUniqueID"), "Int(-1)");
    EXPECT_EQ(f.show("GetMessageVariableCount"), "Int(0)");
    // Popping an empty queue is not an error.
    EXPECT_EQ(f.show("PopMessage"), "Void");
  }
  PartsFixture f;
  using V = parts::MessageVariable;
  f.with([](hll::HllState& hs) {
    parts::PartsMessage m;
    // One variable for each conversion case: floats with a fraction on both sides of zero, a whole
    // float, a zero and a negative int, a string and a bool.
    m.variables = {V::of_float(2.75f), V::of_float(-2.75f), V::of_float(3.0f), V::of_int(0),
                   V::of_string(core::VexlonString::from_raw("")), V::of_bool(true), V::of_int(-12)};
    m.part = 7;
    m.delegate_index = 3;
    m.unique_id = 9;
    m.type = 20;
    parts::push_message(hs.parts, m);
    // The same object is changed and pushed again as the second message. The checks below still
    // find type 20 and seven variables in front, so the queue must hold its own copy of the first
    // one.
    m.type = 3;
    m.variables.clear();
    parts::push_message(hs.parts, m);
  });
  // The stored code 20 reads as 21, the version 11 column of the table in the first test. The
  // second message's code 3 reads as 2 for the same reason.
  EXPECT_EQ(f.show("GetMessageType"), "Int(21)");
  EXPECT_EQ(f.show("GetMessagePartsNumber"), "Int(7)");
  EXPECT_EQ(f.show("GetMessageDelegateIndex"), "Int(3)");
  EXPECT_EQ(f.show("GetMessageUniqueID"), "Int(9)");
  EXPECT_EQ(f.show("GetMessageVariableCount"), "Int(7)");
  const auto text = [&](int32_t i) { return variable_text(f, i); };
  struct Row {
    int32_t index;
    const char *type, *as_int, *as_bool;
    std::string as_text;
  };
  // Kinds read as 1 for int, 2 for float, 3 for bool and 4 for string; an index outside the list,
  // here -1 or 7, reads as 0 without an error. Floats lose their fraction towards zero, so -2.75
  // gives -2 and not -3, and a whole float prints without a decimal point.
  const Row rows[] = {
      {0, "Int(2)", "Int(2)", "Bool(true)", "2.75"},   {1, "Int(2)", "Int(-2)", "Bool(true)", "-2.75"},
      {2, "Int(2)", "Int(3)", "Bool(true)", "3"},      {3, "Int(1)", "Int(0)", "Bool(false)", "0"},
      {4, "Int(4)", "Int(0)", "Bool(false)", ""},      {5, "Int(3)", "Int(1)", "Bool(true)", "true"},
      {6, "Int(1)", "Int(-12)", "Bool(true)", "-12"},  {-1, "Int(0)", "Int(0)", "Bool(false)", ""},
      {7, "Int(0)", "Int(0)", "Bool(false)", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(f.show("GetMessageVariableType", {I(r.index)}), r.type) << r.index;
    EXPECT_EQ(f.show("GetMessageVariableInt", {I(r.index)}), r.as_int) << r.index;
    EXPECT_EQ(f.show("GetMessageVariableBool", {I(r.index)}), r.as_bool) << r.index;
    EXPECT_EQ(text(r.index), r.as_text) << r.index;
  }
  EXPECT_EQ(f.show("GetMessageVariableFloat", {I(3)}), "Float(0.0)");
  // The string getter needs a second argument to write into. Called with the index alone it fails,
  // and the message counts arguments from 0.
  EXPECT_EQ(f.show("GetMessageVariableString", {I(0)}), "VM error: missing mutable HLL argument 1");
  // The getters never change the queue; a pop moves to the next message.
  EXPECT_EQ(f.show("GetMessageType"), "Int(21)");
  EXPECT_EQ(f.show("PopMessage"), "Void");
  EXPECT_EQ(f.show("GetMessageType"), "Int(2)");
  // One message is left at this point, so the queue is empty afterwards and the type goes back to
  // -1.
  EXPECT_EQ(f.show("ReleaseMessage"), "Void");
  EXPECT_EQ(f.show("GetMessageType"), "Int(-1)");
}

// Reading and writing treat an unknown part differently: the lookup answers -1 and leaves the part
// table alone, while the setter makes the part.
TEST(PartsMessages, DelegateIndexOfPartsLooksUpAndSets) {
  PartsFixture f;
  EXPECT_EQ(f.show("GetDelegateIndex", {I(7)}), "Int(-1)");
  // A lookup that created part 7 would let a mere question from the script change the state.
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(7) != nullptr; }));
  EXPECT_EQ(f.show("SetDelegateIndex", {I(7), I(3)}), "Void");
  EXPECT_EQ(f.show("GetDelegateIndex", {I(7)}), "Int(3)");
  // SetEventID keeps what it read before a bad third argument.
  EXPECT_EQ(f.show("SetEventID", {I(8), I(5), S("x")}), "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }");
  EXPECT_EQ(f.show("GetDelegateIndex", {I(8)}), "Int(5)");
}

// One script call with its arguments and the printed result it must give.
struct Step {
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

// Here ids are small numbers counted up from 0, and the system overlay answers to the fixed id
// 10000.
TEST(PartsControllers, ThePlainListAddsMovesRemovesAndAnswersForUnknownIds) {
  ScreenPartsFixture f;
  // The steps share one fixture, so their order matters. The list grows from 0 to 0, 1 and then 0,
  // 2, 1, since the second addition names id 0 and goes right behind it. Moving id 2 to 99 is held
  // to the last place and gives 0, 1, 2; moving it to -5 is held to the first and gives 2, 0, 1.
  // Activating the unknown id 77 changes nothing.
  const Step steps[] = {
      {"GetControllerLength", {}, "Int(1)"},
      {"AddController", {I(12345)}, "Int(1)"},
      {"AddController", {I(0)}, "Int(2)"},
      {"GetControllerID", {I(0)}, "Int(0)"},
      {"GetControllerID", {I(1)}, "Int(2)"},
      {"GetControllerID", {I(2)}, "Int(1)"},
      {"GetActiveController", {}, "Int(2)"},
      {"MoveController", {I(2), I(99)}, "Void"},
      {"GetControllerIndex", {I(2)}, "Int(2)"},
      {"GetActiveController", {}, "Int(2)"},
      {"MoveController", {I(2), I(-5)}, "Void"},
      {"GetControllerIndex", {I(2)}, "Int(0)"},
      {"GetControllerIndex", {I(77)}, "Int(-1)"},
      {"GetControllerID", {I(10000)}, "Int(10000)"},
      {"GetControllerID", {I(3)}, "Int(-1)"},
      {"GetSystemOverlayController", {}, "Int(10000)"},
      {"SetActiveController", {I(77)}, "Void"},
      {"GetActiveController", {}, "Int(2)"},
      {"SetActiveController", {I(10000)}, "Void"},
      {"GetActiveController", {}, "Int(10000)"},
      {"SetActiveController", {I(1)}, "Void"},
      {"GetActiveController", {}, "Int(1)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;

  // Parts made while controller 1 is active go with it, handing their
  // delegate indices back in draw order.
  f.run({{"SetDelegateIndex", {I(5), I(50)}}, {"SetDelegateIndex", {I(6), I(60)}}, {"SetZ", {I(5), I(9)}}});
  // The array starts with 99 to show that the released indices are appended and do not replace
  // what the script already had.
  const int32_t list = f.int_array({99});
  EXPECT_EQ(f.show("RemoveController", {vm::cell::Array{list}, I(1)}), "Void");
  // Part 6 kept its default Z and is drawn before part 5 at Z 9, so 60 comes before 50 although
  // part 5 was made first.
  EXPECT_EQ(f.words(list), (std::vector<int32_t>{99, 60, 50}));
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(5) || hs.parts.find(6); }));
  // Controllers 2 and 0 remain.
  EXPECT_EQ(f.show("GetControllerLength"), "Int(2)");
  // An unknown id writes nothing.
  EXPECT_EQ(f.show("RemoveController", {vm::cell::Array{list}, I(1)}), "Void");
  EXPECT_EQ(f.words(list), (std::vector<int32_t>{99, 60, 50}));
  // A bad array fails after the controller went.
  EXPECT_EQ(f.show("RemoveController", {I(4), I(2)}), "VM error: expected heap-slot HLL arg, got Int(4)");
  // The error came from the array argument, yet id 2 is gone from the list. A caller must not take
  // the error to mean that nothing happened.
  EXPECT_EQ(f.show("GetControllerIndex", {I(2)}), "Int(-1)");
  // Removing the last one leaves id 0, active.
  EXPECT_EQ(f.show("RemoveController", {vm::cell::Array{-1}, I(0)}), "Void");
  // The list does not stay empty: taking out id 0 as the last entry leaves one controller, again
  // with id 0.
  EXPECT_EQ(f.show("GetControllerLength"), "Int(1)");
  EXPECT_EQ(f.show("GetActiveController"), "Int(0)");
}

// In this model a controller is itself a part, and its id is that part's number. Ids are therefore
// compared with the start of the system range and not with fixed values.
TEST(PartsControllers, RootPartsGiveIdsFromSystemPartNumbers) {
  PartsFixture f;
  f.with([](hll::HllState& hs) {
    parts::enable_controllers(hs.parts);
    parts::ensure_system_controller(hs.parts);
  });
  const int32_t overlay = std::get<vm::ret::Int>(*f.call("GetSystemOverlayController")).value;
  EXPECT_GE(overlay, parts::kFirstSystemPartNumber);
  // The overlay keeps the index 10000 in this model too; its id is what differs from the plain
  // list.
  EXPECT_EQ(f.show("GetControllerIndex", {I(overlay)}), "Int(10000)");
  EXPECT_EQ(f.show("GetControllerID", {I(10000)}), fmt::format("Int({})", overlay));
  const int32_t added = std::get<vm::ret::Int>(*f.call("AddController", {I(-1)})).value;
  EXPECT_GE(added, parts::kFirstSystemPartNumber);
  // The new controller must not share the overlay's part, or removing the one would take the other
  // along.
  EXPECT_NE(added, overlay);
  EXPECT_EQ(f.show("GetActiveController"), fmt::format("Int({})", added));
  EXPECT_TRUE(f.with([added](hll::HllState& hs) { return hs.parts.find(added) != nullptr; }));
  f.call("SetActiveController", {I(overlay)});
  EXPECT_EQ(f.show("GetActiveController"), fmt::format("Int({})", overlay));
}


// Floats as their shortest text (2^31 reads "2147483600"), ints and bools at
// their edges, strings as numbers, and the by-reference argument's kind.
TEST(PartsMessages, VariablesConvertAtTheirEdges) {
  PartsFixture f;
  using V = parts::MessageVariable;
  f.with([](hll::HllState& hs) {
    parts::PartsMessage m;
    // The values sit at the limits of the conversions. 16777217 is 2^24 + 1, the first positive
    // int a float cannot hold, and 2147483520 is the largest float below 2^31.
    m.variables = {V::of_float(INFINITY),     V::of_float(-INFINITY), V::of_float(NAN),     V::of_float(-0.0f),
                   V::of_float(0.1f),         V::of_float(1.5f),      V::of_float(3e9f),    V::of_float(-3e9f),
                   V::of_float(2147483648.f), V::of_int(16777217),    V::of_bool(false),    V::of_string(core::VexlonString::from_raw("ab")),
                   V::of_float(1e20f),        V::of_int(INT_MIN),     V::of_float(1e-7f),   V::of_float(-1.25e-5f),
                   V::of_float(123456.7f),    V::of_float(0.3f),      V::of_float(-2147483648.f), V::of_float(2147483520.f)};
    m.type = 1;
    parts::push_message(hs.parts, m);
  });
  const auto text = [&](int32_t i) { return variable_text(f, i); };
  struct Row {
    int32_t index;
    // A null pointer means that this conversion is not checked for the row.
    const char *as_int, *as_bool, *as_float;
    const char* as_text;
  };
  // Out-of-range floats stop at the int limits and NaN gives 0. The bool is not taken from the
  // int: 0.1 is 0 as an int but true, and NaN is true as well, while -0.0 is false. Text has no
  // exponent; digits beyond those needed to identify the float become zeros, so 2147483520 prints
  // as 2147483500.
  const Row rows[] = {
      {0, "Int(2147483647)", "Bool(true)", nullptr, "inf"},
      {1, "Int(-2147483648)", "Bool(true)", nullptr, "-inf"},
      {2, "Int(0)", "Bool(true)", nullptr, "NaN"},
      {3, "Int(0)", "Bool(false)", nullptr, "-0"},
      {4, "Int(0)", "Bool(true)", nullptr, "0.1"},
      {5, "Int(1)", "Bool(true)", "Float(1.5)", "1.5"},
      {6, "Int(2147483647)", "Bool(true)", nullptr, "3000000000"},
      {7, "Int(-2147483648)", "Bool(true)", nullptr, "-3000000000"},
      {8, "Int(2147483647)", "Bool(true)", nullptr, "2147483600"},
      {9, "Int(16777217)", "Bool(true)", "Float(16777216.0)", "16777217"},
      {10, "Int(0)", "Bool(false)", "Float(0.0)", "false"},
      {11, "Int(0)", "Bool(true)", "Float(0.0)", "ab"},
      {12, nullptr, nullptr, nullptr, "100000000000000000000"},
      {13, "Int(-2147483648)", "Bool(true)", nullptr, "-2147483648"},
      {14, "Int(0)", "Bool(true)", nullptr, "0.0000001"},
      {15, "Int(0)", "Bool(true)", nullptr, "-0.0000125"},
      {16, "Int(123456)", "Bool(true)", nullptr, "123456.7"},
      {17, "Int(0)", "Bool(true)", nullptr, "0.3"},
      {18, "Int(-2147483648)", "Bool(true)", nullptr, "-2147483600"},
      {19, "Int(2147483520)", "Bool(true)", nullptr, "2147483500"},
  };
  for (const Row& r : rows) {
    if (r.as_int) {
      EXPECT_EQ(f.show("GetMessageVariableInt", {I(r.index)}), r.as_int) << r.index;
    }
    if (r.as_bool) {
      EXPECT_EQ(f.show("GetMessageVariableBool", {I(r.index)}), r.as_bool) << r.index;
    }
    if (r.as_float) {
      EXPECT_EQ(f.show("GetMessageVariableFloat", {I(r.index)}), r.as_float) << r.index;
    }
    EXPECT_EQ(text(r.index), r.as_text) << r.index;
  }
  EXPECT_EQ(f.show("GetMessageVariableType", {I(11)}), "Int(4)");
  EXPECT_EQ(f.show("GetMessageVariableType", {I(10)}), "Int(3)");
  // An int argument takes a bool.
  EXPECT_EQ(f.show("GetMessageVariableType", {B(true)}), "Int(2)");
  // An argument of the wrong kind and a missing one give different errors. An int cannot stand in
  // for the string reference.
  EXPECT_EQ(f.show("GetMessageVariableString", {I(0), I(3)}), "VM error: expected ref string HLL arg, got Int(3)");
  EXPECT_EQ(f.show("GetMessageVariableInt"), "VM error: missing HLL argument 0");
  EXPECT_EQ(f.show("GetMessageVariableType", {S("x")}),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }");
}

// The active controller after a removal, parts' controller indices that
// follow additions and moves, the id that is never handed out, and the cap.
TEST(PartsControllers, IndicesFollowTheListAndTheActiveOneIsKept) {
  // Parts store the index of their controller, not its id, so any change to the list's order has
  // to renumber them.
  ScreenPartsFixture f;
  // The lookup is used without a null check, so the part must exist; a removed part is tested
  // through find instead.
  const auto index_of = [&](int32_t n) {
    return f.with([n](hll::HllState& hs) { return hs.parts.find(n)->controller_index; });
  };
  // Ids 0, 1, 2 at indices 0, 1, 2; a part in each.
  f.run({{"SetPos", {I(10), I(0), I(0)}}});
  EXPECT_EQ(f.show("AddController", {I(0)}), "Int(1)");
  f.run({{"SetPos", {I(11), I(0), I(0)}}});
  EXPECT_EQ(f.show("AddController", {I(1)}), "Int(2)");
  f.run({{"SetPos", {I(12), I(0), I(0)}}});
  EXPECT_EQ(std::tuple(index_of(10), index_of(11), index_of(12)), std::tuple(0, 1, 2));
  // A new controller after id 0 moves the parts at and above its index up.
  EXPECT_EQ(f.show("AddController", {I(0)}), "Int(3)");
  // The order is now 0, 3, 1, 2. Part 11 belongs to id 1 and goes from index 1 to 2, part 12
  // belongs to id 2 and goes from 2 to 3, and part 10 stays at 0.
  EXPECT_EQ(std::tuple(index_of(10), index_of(11), index_of(12)), std::tuple(0, 2, 3));
  EXPECT_EQ(f.show("GetControllerIndex", {I(3)}), "Int(1)");
  // Moving id 2 (index 3) to index 1: the ones between shift up, and the
  // active controller stays active.
  f.run({{"MoveController", {I(2), I(1)}}});
  // The order is now 0, 2, 3, 1, so part 12 has index 1 and part 11 has index 3.
  EXPECT_EQ(std::tuple(index_of(10), index_of(11), index_of(12)), std::tuple(0, 3, 1));
  EXPECT_EQ(f.show("GetActiveController"), "Int(3)");
  EXPECT_EQ(f.show("GetControllerIndex", {I(3)}), "Int(2)");
  // Order is now 0, 2, 3, 1. Removing id 2 (index 1) below the active one
  // (id 3, index 2): the active index follows it down.
  f.run({{"RemoveController", {vm::cell::Array{-1}, I(2)}}});
  EXPECT_EQ(f.show("GetActiveController"), "Int(3)");
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(12) != nullptr; }));
  // The order is now 0, 3, 1, and the part of id 1 moved down from index 3 to 2.
  EXPECT_EQ(index_of(11), 2);
  // Removing the active one makes the last one active.
  f.run({{"RemoveController", {vm::cell::Array{-1}, I(3)}}});
  // The list is now 0, 1. Id 1 is active because it stands last.
  EXPECT_EQ(f.show("GetActiveController"), "Int(1)");
  EXPECT_EQ(f.show("GetControllerLength"), "Int(2)");
  // With nothing active, removing leaves nothing active.
  f.run({{"SetActiveController", {I(10000)}}});
  f.run({{"RemoveController", {vm::cell::Array{-1}, I(0)}}});
  // Had the removal picked a new active controller as above, this would read 1.
  EXPECT_EQ(f.show("GetActiveController"), "Int(10000)");
  EXPECT_EQ(f.show("GetControllerID", {I(0)}), "Int(1)");
}

// The list starts with id 0, so 9999 additions fill it with ids 0 to 9999. ASSERT ends the loop at
// the first wrong id instead of reporting thousands of failures.
TEST(PartsControllers, TheListHoldsTenThousandAndSkipsTheIdTenThousand) {
  PartsFixture f;
  for (int32_t i = 1; i < 10000; ++i) ASSERT_EQ(f.show("AddController", {I(-1)}), fmt::format("Int({})", i));
  EXPECT_EQ(f.show("GetControllerLength"), "Int(10000)");
  // Id 5 is made active so that the answer of the full list can be told apart from 9999, the last
  // id handed out.
  f.call("SetActiveController", {I(5)});
  // Full: nothing added, the answer is the active controller.
  EXPECT_EQ(f.show("AddController", {I(-1)}), "Int(5)");
  EXPECT_EQ(f.show("GetControllerLength"), "Int(10000)");
  f.call("RemoveController", {vm::cell::Array{-1}, I(7)});
  // The removal made room for one more. The new controller takes neither the freed id 7 nor 10000,
  // which stands for the overlay, but 10001.
  EXPECT_EQ(f.show("AddController", {I(-1)}), "Int(10001)");
}

TEST(PartsActivities, ReleasingAnUnknownActivityAnswersFalseAndWritesNothing) {
  ScreenPartsFixture f;
  // The array starts filled, so clearing it or appending to it would both show.
  const int32_t list = f.int_array({4, 5});
  EXPECT_EQ(f.show("ReleaseActivity", {S("none"), vm::cell::Array{list}}), "Bool(false)");
  EXPECT_EQ(f.words(list), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(f.show("ReleaseActivity", {I(1), vm::cell::Array{list}}), "VM error: expected string HLL arg, got Int(1)");
  // The array argument is checked even though no activity has this name; an unknown name does not
  // hide a bad call.
  EXPECT_EQ(f.show("ReleaseActivity", {S("none"), I(2)}), "VM error: expected heap-slot HLL arg, got Int(2)");
  EXPECT_EQ(f.show("ReleaseActivity", {S("none")}), "VM error: missing HLL argument 1");
}


// Releasing a part leaves its children in place as root parts, so a child
// in the removed controller gives its own index in its own turn, after its
// parent; with root parts the emptied list gets a fresh controller.
TEST(PartsControllers, RemovalReleasesTreesInDrawOrderAndRefillsTheList) {
  ScreenPartsFixture f;
  EXPECT_EQ(f.show("AddController", {I(0)}), "Int(1)");
  f.run({{"SetDelegateIndex", {I(5), I(50)}},
         {"SetDelegateIndex", {I(6), I(60)}},
         {"SetDelegateIndex", {I(7), I(70)}},
         {"SetZ", {I(5), I(1)}},
         {"SetZ", {I(6), I(2)}},
         {"SetZ", {I(7), I(3)}},
         {"SetParentPartsNumber", {I(6), I(5)}}});
  // This list starts as a null array, so the call also has to make the storage it writes to.
  const int32_t list = f.null_array();
  EXPECT_EQ(f.show("RemoveController", {vm::cell::Array{list}, I(1)}), "Void");
  // Part 5 goes first at Z 1. Its child, part 6, is then a root part at Z 2 and still comes before
  // part 7 at Z 3. Each index appears once.
  EXPECT_EQ(f.words(list), (std::vector<int32_t>{50, 60, 70}));
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(6) != nullptr; }));

  PartsFixture g;
  g.with([](hll::HllState& hs) {
    parts::enable_controllers(hs.parts);
    parts::ensure_system_controller(hs.parts);
  });
  ASSERT_EQ(g.show("GetControllerLength"), "Int(1)");
  // The id is a system part number here, so it has to be asked for before it can be removed.
  const int32_t only = std::get<vm::ret::Int>(*g.call("GetControllerID", {I(0)})).value;
  EXPECT_EQ(g.show("RemoveController", {vm::cell::Array{-1}, I(only)}), "Void");
  EXPECT_EQ(g.show("GetControllerLength"), "Int(1)");
  const int32_t fresh = std::get<vm::ret::Int>(*g.call("GetControllerID", {I(0)})).value;
  EXPECT_GE(fresh, parts::kFirstSystemPartNumber);
  // The list was refilled with a new controller; the removed one was not simply kept. The new one
  // is active at once.
  EXPECT_NE(fresh, only);
  EXPECT_EQ(g.show("GetActiveController"), fmt::format("Int({})", fresh));
}

}  // namespace messages_test
}  // namespace parts_lib_test
