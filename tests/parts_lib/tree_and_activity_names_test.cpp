// Every component-sound, part-tree and activity name of the PartsEngine record
// has its body: each is called with valid arguments and, where it takes any,
// once with its last argument left out; and a script fragment reaches them
// through its own declarations.
#include <gtest/gtest.h>

#include "parts_fixture.h"

namespace parts_lib_test {
namespace tree_and_activity_names_test {

// Looks up each listed name in the library, calls it with a full argument list and again with one
// argument fewer, then runs a small script that reaches five of the functions by index. The first
// test checks that a name is bound and how it reports a missing argument, not what it returns. The
// second follows values through the script stack to a single number. In both, the calls act on the
// parts state of one fixture and build on each other.
vm::cell::RefString out_string() { return vm::cell::RefString{-1, {}}; }
vm::cell::RefInt out_int() { return vm::cell::RefInt{1, 2, 0}; }

// One name with a valid call. A null short_of_one marks a function without arguments, for which
// there is nothing to leave out.
struct Row {
  const char* name;
  std::vector<vm::HllValue> args;
  // The answer without the last argument.
  const char* short_of_one;
};

TEST(PartsTreeAndActivityNames, EveryNameAnswersThroughItsBody) {
  PartsFixture f;
  // Gives the rows an activity "menu" with a part "ok" numbered 7, so that the lookups by name and
  // by number have an entry to find.
  f.call("CreateActivity", {S("menu")});
  f.call("AddActivityParts", {S("menu"), S("ok"), I(7)});
  // The rows run in order and share state: "other" is created before its parts are removed,
  // "cancel" is added before it is removed, and the intent "go" is set before it is read. The
  // index in each message is the position of the argument left out, so three arguments give 2. A
  // missing reference is reported as a mutable argument.
  const Row rows[] = {
      {"Parts_SetSoundName", {I(1), S("s"), I(2)}, "missing HLL argument 2"},
      {"Parts_PlaySound", {I(1), I(2)}, "missing HLL argument 1"},
      {"SetClickMissSoundName", {S("s")}, "missing HLL argument 0"},
      {"GetClickMissSoundName", {out_string()}, "missing mutable HLL argument 0"},
      {"GetClickMissSoundNumber", {}, nullptr},
      {"Parts_GetSoundName", {I(1), I(2)}, "missing HLL argument 1"},
      {"Parts_GetParentPartsNumber", {I(1)}, "missing HLL argument 0"},
      {"AddChild", {I(1), I(2)}, "missing HLL argument 1"},
      {"InsertChild", {I(1), I(0), I(3)}, "missing HLL argument 2"},
      {"RemoveChild", {I(1), I(3)}, "missing HLL argument 1"},
      {"ClearChild", {I(1)}, "missing HLL argument 0"},
      {"IsExistChild", {I(1), I(2)}, "missing HLL argument 1"},
      {"NumofChild", {I(1)}, "missing HLL argument 0"},
      {"GetChildIndex", {I(1), I(2)}, "missing HLL argument 1"},
      {"GetChild", {I(1), I(0)}, "missing HLL argument 1"},
      {"SetLockInputState", {I(1), B(true)}, "missing HLL argument 1"},
      {"IsLockInputState", {I(1)}, "missing HLL argument 0"},
      {"SetFocus", {I(1)}, "missing HLL argument 0"},
      {"IsFocus", {I(1)}, "missing HLL argument 0"},
      {"PauseMotion", {B(true)}, "missing HLL argument 0"},
      {"GetActiveParts", {}, nullptr},
      {"UpdateMatrix", {B(true)}, "missing HLL argument 0"},
      {"GetComponentAbsolutePosX", {I(1)}, "missing HLL argument 0"},
      {"GetComponentAbsolutePosY", {I(1)}, "missing HLL argument 0"},
      {"GetComponentAbsolutePosZ", {I(1)}, "missing HLL argument 0"},
      {"GetComponentAbsoluteMaxPosZ", {I(1)}, "missing HLL argument 0"},
      {"IsExistActivity", {S("menu")}, "missing HLL argument 0"},
      {"CreateActivity", {S("other")}, "missing HLL argument 0"},
      {"ReadActivityFile", {S("x"), S("x.pact")}, "missing HLL argument 1"},
      {"LoadActivityEXText", {S("x"), S("data")}, "missing HLL argument 1"},
      {"IsExistActivityFile", {S("x.pact")}, "missing HLL argument 0"},
      {"AddActivityParts", {S("menu"), S("cancel"), I(8)}, "missing HLL argument 2"},
      {"RemoveActivityParts", {S("menu"), S("cancel")}, "missing HLL argument 1"},
      {"RemoveAllActivityParts", {S("other")}, "missing HLL argument 0"},
      {"NumofActivityParts", {S("menu")}, "missing HLL argument 0"},
      {"GetActivityParts", {I(0), S("menu"), out_string(), out_int()}, "missing mutable HLL argument 3"},
      {"IsExistActivityPartsByName", {S("menu"), S("ok")}, "missing HLL argument 1"},
      {"IsExistActivityPartsByNumber", {S("menu"), I(7)}, "missing HLL argument 1"},
      {"GetActivityPartsNumber", {S("menu"), S("ok")}, "missing HLL argument 1"},
      {"GetActivityPartsName", {S("menu"), I(7)}, "missing HLL argument 1"},
      {"GetActivityEXID", {S("menu")}, "missing HLL argument 0"},
      {"SetActivityEXText", {S("menu"), S("t")}, "missing HLL argument 1"},
      {"GetActivityEXText", {S("menu")}, "missing HLL argument 0"},
      {"AddActivityCloseParts", {S("menu"), S("ok")}, "missing HLL argument 1"},
      {"RemoveActivityCloseParts", {S("menu"), S("ok")}, "missing HLL argument 1"},
      {"RemoveAllActivityCloseParts", {S("menu")}, "missing HLL argument 0"},
      {"IsExistActivityCloseParts", {S("menu"), S("ok")}, "missing HLL argument 1"},
      {"SetActivityIntentData", {S("menu"), S("go"), S("d"), I(1)}, "missing HLL argument 3"},
      {"AddActivityIntentDataDestination", {S("menu"), S("go"), S("e")}, "missing HLL argument 2"},
      {"IsExistActivityIntentData", {S("menu"), S("go")}, "missing HLL argument 1"},
      {"NumofActivityIntentDataDestination", {S("menu"), S("go")}, "missing HLL argument 1"},
      {"GetActivityIntentDataDestination", {I(0), S("menu"), S("go")}, "missing HLL argument 2"},
      {"GetActivityIntentDataType", {S("menu"), S("go")}, "missing HLL argument 1"},
      {"SetActivityEndKey", {S("menu"), I(27)}, "missing HLL argument 1"},
      {"EraseActivityEndKey", {S("menu"), I(28)}, "missing HLL argument 1"},
      {"IsExistActivityEndKey", {S("menu"), I(27)}, "missing HLL argument 1"},
      {"NumofActivityEndKey", {S("menu")}, "missing HLL argument 0"},
      {"GetActivityEndKey", {S("menu"), I(0)}, "missing HLL argument 1"},
  };
  // Fails when a row is dropped or added without the count being changed, so a name cannot leave
  // the table unnoticed.
  EXPECT_EQ(std::size(rows), 58u);
  for (const Row& r : rows) {
    // Checked in two steps, because a name can be registered with an empty function, and calling
    // that would not show which name was at fault.
    auto it = f.lib.functions.find(r.name);
    ASSERT_NE(it, f.lib.functions.end()) << r.name;
    ASSERT_TRUE(it->second) << r.name;
    // Any answer other than an error passes, so a row may name a file that need not exist, such as
    // "x.pact". With a start position of 0, rfind matches only at the beginning of the string.
    EXPECT_EQ(f.show(r.name, r.args).rfind("VM error", 0), std::string::npos) << r.name;
    // Must come before the shortened copy: end() - 1 on an empty vector is undefined.
    if (!r.short_of_one) continue;
    // A copy without the last value; the table itself is constant. The short call comes after the
    // full one and must fail on the missing argument whatever the full call stored.
    std::vector<vm::HllValue> shorter(r.args.begin(), r.args.end() - 1);
    EXPECT_EQ(f.show(r.name, shorter), std::string("VM error: ") + r.short_of_one) << r.name;
  }
}

TEST(PartsTreeAndActivityNames, AScriptFragmentReachesThemByItsDeclarations) {
  // CALLHLL names the library and then the function by its place among the .hll lines, counted
  // from 0, so reordering the declarations would call the wrong functions. The two Bool answers
  // are popped, and AddChild is Void and leaves nothing to pop. That leaves the two Int answers on
  // the stack for ADD.
  constexpr std::string_view script = R"(.version 11
.library PartsEngine
.hll CreateActivity Bool name:String
.hll AddActivityParts Bool name:String part:String number:Int
.hll AddChild Void parent:Int child:Int
.hll NumofChild Int parent:Int
.hll GetActivityPartsNumber Int name:String part:String

.function main Int
S_PUSH "menu"
CALLHLL 0 0 -1
POP
S_PUSH "menu"
S_PUSH "ok"
PUSH 70
CALLHLL 0 1 -1
POP
PUSH 10
PUSH 20
CALLHLL 0 2 -1
PUSH 10
CALLHLL 0 3 -1
S_PUSH "menu"
S_PUSH "ok"
CALLHLL 0 4 -1
ADD
RETURN
.end
)";
  PartsFixture f;
  vm::HllRegistry registry;
  // The library is registered on the fixture's own state, so f has to outlive the run.
  registry.insert(libs::parts_lib::register_parts_engine(f.state));
  RecordingHost host;
  auto run = testing_support::run_text(script, "main", host, std::move(registry));
  // Stops here with the script's error message, since the stack checks below mean something only
  // after a completed run.
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  ASSERT_FALSE(run.vm->stack.empty());
  // Part 10 has one child, 20, and "ok" was added with number 70, so ADD leaves 1 + 70 = 71. A
  // wrong value from either function changes the sum.
  EXPECT_EQ(run.vm->stack.back(), 71);
}

}  // namespace tree_and_activity_names_test
}  // namespace parts_lib_test
