// The core family's records: order, stub answers and kinds, and the Array
// record's known names.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "hll/registry.h"
#include "lib_fixture.h"
#include "testing/headless_state.h"
#include "testing/library_calls.h"

namespace core_lib_test {
namespace registration_test {

// Builds the core library records on a headless state and checks them first as data (order, names,
// hooks, which names have a body) and then by calling them. LibFixture calls one record's function
// directly with argument cells, while run_with_core_libraries compiles declarations and code and
// runs them as a script. Tables of expected rows drive most of the tests, with SCOPED_TRACE naming
// the row that fails. Records are built anew inside each test, so handles or entries made in one
// do not reach the next. The tables are kept by hand, so a library or function that is added,
// removed or renamed has to be changed here too.
TEST(CoreRegistration, TwentyEightRecordsInTheFixedOrder) {
  auto state = testing_support::headless_shared(1, 1);
  std::vector<std::string> names;
  for (const auto& lib : libs::core_lib::register_core_libraries(state)) names.push_back(lib.name);
  // The count has to stop the test: the loop below indexes kCoreLibraryOrder by position, and a
  // longer list would ask for an entry past the 28 expected.
  ASSERT_EQ(names.size(), 28u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], libs::core_lib::kCoreLibraryOrder[i]);
  // The engine's registry takes its core family from here, Math included.
  HllRegistry reg = hll::registry::new_registry(state, libs::core_lib::register_core_libraries);
  // Both lookups are asserted rather than expected, because get answers with a pointer and the one
  // for Math is dereferenced two lines on.
  ASSERT_NE(reg.get("HashMap"), nullptr);
  ASSERT_NE(reg.get("Math"), nullptr);
  EXPECT_TRUE(reg.get("Math")->functions.count("Sqrt"));
}

// A sample of stubs, each compared with both its answer and its complete log output, so a silent
// stub that starts to warn fails just as a wrong answer does.
TEST(CoreRegistration, StubsAnswerFixedValuesAndOnlyWarningStubsLog) {
  auto state = testing_support::headless_shared(1, 1);
  auto libs = libs::core_lib::register_core_libraries(state);
  // Returns a reference into libs, so repeated lookups of one library reach the same record. It
  // must not outlive libs.
  auto find = [&](std::string_view name) -> HllLibrary& {
    for (auto& l : libs)
      if (l.name == name) return l;
    // FAIL and ASSERT return void and cannot be used in a lambda that returns a reference. The
    // failure is recorded here, and the first record is returned only so that the lambda has
    // something to hand back; the test still fails.
    ADD_FAILURE() << name;
    return libs.front();
  };
  struct Case {
    const char* lib;
    const char* fn;
    // Written as show prints a value, kind included, so Int(0) and Bool(false) count as different
    // answers.
    std::string result;
    // The exact lines one call logs, in order; an empty list means the call must log nothing.
    std::vector<std::string> log;
  };
  const std::string warn_save = "WARNING: Unimplemented HLL function: MsgLogManager.Save";
  const Case cases[] = {
      {"Steam", "GetAchievementDisplayName", "String(\"\")", {}},
      {"Steam", "IsActive", "Bool(false)", {}},
      {"Steam", "GetNumAchievements", "Int(0)", {}},
      {"Steam", "SetAchievement", "Void", {}},
      {"Discord", "UpdateActivity", "Void", {}},
      {"vmMsgSkip", "Init", "Void", {}},
      {"MsgLogManager", "Save", "Int(0)", {warn_save}},
      {"MsgSkip", "UseFlag", "Void", {"WARNING: Unimplemented HLL function: MsgSkip.UseFlag"}},
      {"OutputLog", "EnableAutoSave", "Bool(false)", {"WARNING: Unimplemented HLL function: OutputLog.EnableAutoSave"}},
      {"SystemServiceEx", "GetOverlayPresent", "Int(0)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lib) + "." + c.fn);
    // The record is passed without std::move, since a library can appear in several cases: Steam
    // is looked up four times and its record must still be there.
    LibFixture f(find(c.lib));
    // A new capture for each case, so the lines counted below come from this case's calls alone.
    LogCapture log;
    // Stubs read no arguments, whatever the script passes.
    EXPECT_EQ(show(f.call(c.fn, {cell::Float{1}, cell::Words{}})), c.result);
    EXPECT_EQ(log.lines(), c.log);
    // The second call adds to the same capture, so one line from each call makes two. A stub that
    // warned only the first time would leave one.
    if (!c.log.empty()) {
      (void)f.call(c.fn, {});
      EXPECT_EQ(log.lines().size(), 2u) << "a warning stub logs on every call";
    }
  }
}

// Every record made by the core registration itself, transcribed by hand:
// each name it holds and what it is. "body" marks a name with its own
// implementation; any other entry is the stub's answer, and `warns` says
// whether the stub logs the unimplemented-function line. The records built
// elsewhere (Array, Math, String, SystemService) have their own tests.
TEST(CoreRegistration, EveryRecordMadeHereHoldsExactlyItsNames) {
  // Filled by position, with defaults for what a row leaves out: {"Numof"} is a name with its own
  // body, {"Update", none} a silent stub answering Void, and {"Get", no, true} a stub that answers
  // Bool(false) and warns. Reordering the fields would change the meaning of the rows.
  struct Name {
    const char* fn;
    std::string answer = "body";
    bool warns = false;
  };
  const std::string no = "Bool(false)", yes = "Bool(true)", zero = "Int(0)", none = "Void";
  // These 24 libraries and the four tested elsewhere make up the 28 of the order test. The loop
  // below goes by this table and not by the registered records, so a new library is checked here
  // only once it has a row. The order of rows and of names does not matter.
  const std::vector<std::pair<std::string_view, std::vector<Name>>> records = {
      {"Delegate", {{"Clear"}, {"Numof"}, {"Empty"}, {"Set"}, {"Add"}, {"Exist"}, {"IsExist"}, {"Erase"}}},
      {"Vexlon3VM", {{"GetFunctionNameList"}, {"WriteGroupSaveComment"}, {"ReadGroupSaveComment"}}},
      {"Bitarray",
       {{"Create"}, {"Numof"}, {"GetBit"}, {"SetBit"}, {"GetArray"}, {"SetArray"}, {"Free"}, {"FreeAll"}}},
      {"CalcTable",
       {{"Get"}, {"Init"}, {"Set"}, {"Copy"}, {"Add"}, {"Sub"}, {"Mul"}, {"Div"}, {"And"}, {"Or"}, {"Xor"},
        {"ShiftL"}, {"ShiftR"}, {"Percent"}, {"Run"}}},
      {"Clipboard", {{"SetText"}, {"GetText"}}},
      {"CommonSystemData",
       {{"SetFullPathSaveFileName"}, {"LoadAtStartup"}, {"SetDataInt"}, {"SetDataFloat"}, {"SetDataString"},
        {"SetDataBool"}, {"GetDataInt"}, {"GetDataFloat"}, {"GetDataString"}, {"GetDataBool"}}},
      {"Discord", {{"Update", none}, {"UpdateActivity", none}}},
      {"Steam",
       {{"IsActive", no},
        {"ActivateStatAchieve", none},
        {"IsActiveStatAchieve", no},
        {"GetNumAchievements", zero},
        {"GetAchievementIDList", zero},
        {"GetAchievementDisplayName", "String(\"\")"},
        {"GetAchievementDescription", "String(\"\")"},
        {"IsHiddenAchievement", no},
        {"IsAchievement", no},
        {"SetAchievement", none},
        {"ClearAchievement", none},
        {"ClearAllAchievement", none},
        {"ActivateFriends", none},
        {"IsActivateFriends", no},
        {"SetRichPresence", no},
        {"ClearRichPresence", none}}},
      {"Float", {{"String"}, {"ToString"}, {"ToWideString"}}},
      {"HTTPDownloader",
       {{"Get", no, true},
        {"Post", no, true},
        {"IsRun", no},
        {"Stop", none},
        {"GetReadSize", zero},
        {"ReadString", no},
        {"ReadStringUTF8ToSJIS", no},
        {"SJISToUTF8"},
        {"UTF8ToSJIS"},
        {"EncodeString", yes},
        {"DecodeString", yes}}},
      {"InstallInfo", {{"IsInstalledGame"}, {"GetInstallMediaType"}}},
      {"Int", {{"String"}, {"ToString"}, {"ToWideString"}, {"ToHexString"}, {"ToLowerHexString"}, {"ToCharacter"}}},
      {"MsgLogManager",
       {{"Numof"},
        {"AddInt"},
        {"AddString"},
        {"GetType", zero, true},
        {"GetInt", zero, true},
        {"GetString", none, true},
        {"Save", zero, true},
        {"Load", zero, true},
        {"SetLineMax", none, true},
        {"GetInterface", "Int(1)"}}},
      {"MsgLogViewer", {{"Numof"}, {"Clear"}, {"Add", none, true}, {"Get"}, {"ConvertFromMsgLogManager"}}},
      {"MsgSkip",
       {{"Init"},
        {"UseFlag", none, true},
        {"SetEnable"},
        {"SetState"},
        {"SetFlag"},
        {"GetEnable"},
        {"GetState"},
        {"GetFlag"},
        {"GetNumofMsg", zero, true},
        {"GetNumofFlag", zero, true}}},
      {"vmMsgSkip",
       {{"Init", none},
        {"EnumHandle"},
        {"Open"},
        {"Close"},
        {"Query"},
        {"SetEnable"},
        {"SetState"},
        {"GetEnable"},
        {"GetState"}}},
      {"OutputLog",
       {{"Create"},
        {"Output"},
        {"Clear", none},
        {"Save", zero, true},
        {"EnableAutoSave", no, true},
        {"DisableAutoSave", no, true}}},
      {"PassRegister",
       {{"SetFileName"},
        {"RegistNumber"},
        {"RegistText"},
        {"UnregistNumber"},
        {"UnregistText"},
        {"UnregistAll"},
        {"ExistNumber"},
        {"ExistText"}}},
      {"ReplaceText", {{"AddReplacement"}, {"ReplaceText"}, {"ReplaceTextExact"}, {"WordExists"}}},
      {"system",
       {{"BackupSaveFile"},
        {"OutputLine"},
        {"SerializeStruct"},
        {"DeserializeStruct"},
        {"WriteSerializeStructComment"},
        {"ReadSerializeStructComment"}}},
      {"HashMap",
       {{"Create"},
        {"Release"},
        {"Free"},
        {"Add"},
        {"Erase"},
        {"Numof"},
        {"Empty"},
        {"Any"},
        {"At"},
        {"GetKeyList"},
        {"GetValueList"},
        {"Save"},
        {"Load"}}},
      {"SystemServiceEx", {{"GetOverlayPresent", zero}, {"GetOverlayActive", zero, true}, {"SetWaitVSync"}}},
      {"Timer", {{"Init", none, true}, {"Get"}, {"Wait"}, {"GetDayTime"}}},
      {"ValueEncryption", {{"Get"}, {"Set"}}},
  };
  auto state = testing_support::headless_shared(1, 1);
  auto libs = libs::core_lib::register_core_libraries(state);
  for (const auto& [lib_name, names] : records) {
    SCOPED_TRACE(std::string(lib_name));
    auto it = std::find_if(libs.begin(), libs.end(), [&](const HllLibrary& l) { return l.name == lib_name; });
    // Stops the test before the iterator is dereferenced for a library that was not registered.
    ASSERT_NE(it, libs.end());
    // Sets make the comparison independent of order, and comparing them whole finds a missing name
    // as well as an extra one.
    std::set<std::string> want, have;
    for (const Name& n : names) want.insert(n.fn);
    for (const auto& [fn, body] : it->functions) {
      have.insert(fn);
      // A record may hold a name with an empty function, as Array does; in the libraries of this
      // table that counts as a failure.
      EXPECT_TRUE(body) << fn << " is known without an implementation";
    }
    EXPECT_EQ(have, want);
    // The record is moved out of libs, so the checks that read it through the iterator have to
    // come first, and a library can have only one row in the table.
    LibFixture f(std::move(*it));
    for (const Name& n : names) {
      // Names with their own body are checked only for being there and having an implementation;
      // they are not called here.
      if (n.answer == "body") continue;
      SCOPED_TRACE(n.fn);
      // One capture spans both calls of the loop below, which is why a warning stub is expected to
      // leave two lines.
      LogCapture log;
      // A stub reads no argument: the same answer whatever the script passes.
      for (const auto& args : {std::vector<HllValue>{}, std::vector<HllValue>{cell::Float{1}, cell::Words{}}})
        EXPECT_EQ(show(f.call(n.fn, args)), n.answer);
      const std::string line = fmt::format("WARNING: Unimplemented HLL function: {}.{}", lib_name, n.fn);
      // Two calls give two equal lines: for HTTPDownloader.Get the list holds its warning twice,
      // while for HTTPDownloader.Stop it is empty.
      const std::vector<std::string> lines = n.warns ? std::vector<std::string>(2, line) : std::vector<std::string>();
      EXPECT_EQ(log.lines(), lines);
    }
  }
}

// Checks only whether a hook is set, without running it. The loop goes over the registered
// records, so a hook that turns up in a library outside the table fails too.
TEST(CoreRegistration, OnlyTheLibrariesWithHooksHaveThem) {
  // (library, has _PreLink, has _ModuleInit, has _ModuleFini); every other library has none.
  const std::tuple<std::string_view, bool, bool, bool> hooked[] = {
      {"PassRegister", false, false, true},
      {"MsgSkip", true, false, false},
      {"SystemService", true, true, false},
  };
  auto state = testing_support::headless_shared(1, 1);
  for (const auto& lib : libs::core_lib::register_core_libraries(state)) {
    // Math is passed over, so its hooks are neither required nor refused here.
    if (lib.name == "Math") continue;
    // Reset for each library: one that matches no row keeps three false values and is expected to
    // have no hooks.
    bool pre_link = false, module_init = false, module_fini = false;
    // A matching row replaces all three expectations at once; SystemService, for example, gives
    // true, true, false.
    for (const auto& [name, p, i, f] : hooked)
      if (name == lib.name) std::tie(pre_link, module_init, module_fini) = std::tuple{p, i, f};
    EXPECT_EQ(static_cast<bool>(lib.pre_link), pre_link) << lib.name;
    EXPECT_EQ(static_cast<bool>(lib.module_init), module_init) << lib.name;
    EXPECT_EQ(static_cast<bool>(lib.module_fini), module_fini) << lib.name;
  }
}

// A name can be in the record with an empty function, which makes it known but without a body.
// That differs from a name missing from the record, so the checks below test for both the key and
// the function.
TEST(CoreRegistration, ArrayKnowsTheFlatIntegerFamilyWithoutImplementation) {
  const HllLibrary lib = libs::core_lib::register_array_library();
  int unimplemented = 0;
  for (const auto& [name, fn] : lib.functions)
    if (!fn) ++unimplemented;
  // The exact count catches changes the sample names below would miss: giving one more of these
  // names a body would bring it to 211.
  EXPECT_EQ(unimplemented, 212);
  // contains comes first because at throws on a missing key; the && turns a missing name into an
  // ordinary failure that prints it.
  for (const char* name : {"NN_add", "SS_schighest", "VS_or", "NV_copy"})
    EXPECT_TRUE(lib.functions.contains(name) && !lib.functions.at(name)) << name;
  // The prefix does not decide whether there is a body: NV_eneq has one, while NV_copy above has
  // none.
  for (const char* name : {"NV_eneq", "NV_sceq", "AscSort", "Erase", "Numof"})
    EXPECT_TRUE(lib.functions.contains(name) && lib.functions.at(name)) << name;
}

// Calls as a compiled game makes them: the library and function declared in
// the script image, the argument cells the declared kinds give (long ints,
// booleans and function types where ints are read, references written back
// after the call), and the result pushed as the declaration says. Each row
// runs main over the whole core family; a word of `stack` between single
// quotes is a string slot holding that text, and a run that fails shows its
// error instead.
TEST(CoreRegistration, ScriptCallsReachTheLibrariesByTheirDeclarations) {
  struct Row {
    const char* what;
    const char* declarations;
    // The first two operands of CALLHLL are the positions of the library and of the function in
    // the declarations, counted from 0. In the Bitarray row, CALLHLL 0 3 reaches Numof, the fourth
    // .hll line, so reordering declarations changes what the code calls.
    const char* code;
    // Bottom slot first. In the first row the handle from Create is popped, SetBit stores the
    // value 5 as a set bit, GetBit then leaves 1 and Numof leaves 40.
    std::vector<std::string> stack;
    // Compared in each row, so a row that leaves this out also states that the host receives no
    // output.
    std::vector<std::string> outputs = {};
    // Names written as Library.Function that the run's registry must know without a body.
    std::vector<std::string_view> bodiless = {};
  };
  // In the string edits row, "abcdef" loses two characters from index 1 and becomes "adef",
  // PushBack of 65 makes "adefA", and replacing d by XY gives "aXYefA"; an edit not written back
  // would show in the end text. In the last row six names are called twice. The two NN_add calls
  // are declared Void and push nothing, so ten answers remain, and the final 5 shows that the
  // variable passed by reference kept its value.
  const Row rows[] = {
      {"ints read from long int, function type and boolean cells",
       R"(.library Bitarray
.hll Create Int n:LongInt
.hll SetBit Void h:FuncType i:Bool v:LongInt
.hll GetBit Int h:Int i:Int
.hll Numof Int h:Bool)",
       "PUSH 40\nCALLHLL 0 0 -1\nPOP\nPUSH 0\nPUSH 1\nPUSH 5\nCALLHLL 0 1 -1\nPUSH 0\nPUSH 1\nCALLHLL 0 2 -1\n"
       "PUSH 0\nCALLHLL 0 3 -1",
       {"1", "40"}},
      {"a declaration one argument short",
       ".library Bitarray\n.hll GetBit Int h:Int",
       "PUSH 0\nCALLHLL 0 0 -1",
       {"VM error: expected at least 2 HLL arguments"}},
      {"number receivers by reference",
       R"(.global x Int -7
.global f Float 1.5
.library Int
.hll ToString String self:RefInt w:Int
.library Float
.hll String String self:RefFloat d:Int
.hll ToString String self:RefFloat d:Int w:Int)",
       "PUSHGLOBALPAGE\nPUSH 0\nPUSH 3\nCALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 1\nPUSH 0\nCALLHLL 1 0 -1\n"
       "PUSHGLOBALPAGE\nPUSH 1\nPUSH 1\nPUSH 6\nCALLHLL 1 1 -1",
       {"'-07'", "'2'", "'0001.5'"}},
      {"a new array handed on to a by-value array argument",
       R"(.library String
.hll Split ArrayString s:String d:String f:Int
.library Array
.hll Numof Int a:ArrayString)",
       "S_PUSH \"a,,b\"\nS_PUSH \",\"\nPUSH 2\nCALLHLL 0 0 -1\nCALLHLL 1 0 12",
       {"3"}},
      {"SetText answers only when declared bool; GetText both ways",
       R"(.global g String ""
.library Clipboard
.hll SetText Bool t:String
.hll GetText Void t:RefString
.hll GetText String
.hll SetText Void t:String)",
       "S_PUSH \"hello\"\nCALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 1 -1\nCALLHLL 0 2 -1\n"
       "S_PUSH \"x\"\nCALLHLL 0 3 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF",
       {"1", "'hello'", "'hello'"}},
      {"an int written back through its reference; a value list counted",
       R"(.global v Int 5
.library HashMap
.hll Create Int
.hll Add Bool id:Int k:String v:Int
.hll At Bool id:Int k:String out:RefInt
.hll GetValueList ArrayInt id:Int
.library Array
.hll Numof Int a:ArrayInt)",
       "CALLHLL 0 0 -1\nPOP\nPUSH 1\nS_PUSH \"k\"\nPUSH 42\nCALLHLL 0 1 -1\nPUSH 1\nS_PUSH \"k\"\nPUSHGLOBALPAGE\n"
       "PUSH 0\nCALLHLL 0 2 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 1\nCALLHLL 0 3 -1\nCALLHLL 1 0 10",
       {"1", "1", "42", "1"}},
      {"edits of a string variable written back one after another",
       R"(.global g String "abcdef"
.library String
.hll Erase Void s:RefString i:Int n:Int
.hll PushBack Void s:RefString c:Int
.library ReplaceText
.hll AddReplacement Void k:String v:String
.hll ReplaceText Void s:RefString)",
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 1\nPUSH 2\nCALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH 65\n"
       "CALLHLL 0 1 -1\nS_PUSH \"d\"\nS_PUSH \"XY\"\nCALLHLL 1 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 1 1 -1\n"
       "PUSHGLOBALPAGE\nPUSH 0\nREF",
       {"'aXYefA'"}},
      {"an optional output given; a flag; a setting through a reference",
       R"(.global g String ""
.global n Int 0
.library SystemService
.hll GetScreenInfo Void s:RefString
.hll IsResetOnce Bool
.hll GetWindowSetting Bool t:Int out:RefInt)",
       "PUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 0 -1\nCALLHLL 0 1 -1\nPUSH 4\nPUSHGLOBALPAGE\nPUSH 1\nCALLHLL 0 2 -1\n"
       "PUSHGLOBALPAGE\nPUSH 1\nREF\nPUSHGLOBALPAGE\nPUSH 0\nREF",
       {"0", "1", "1", "'800x600'"}},
      {"lines for the host",
       R"(.library system
.hll OutputLine String s:String
.library OutputLog
.hll Create Int n:String
.hll Output Void h:Int t:String)",
       "S_PUSH \"hi\"\nCALLHLL 0 0 -1\nS_PUSH \"log\"\nCALLHLL 1 0 -1\nS_PUSH \"t\"\nCALLHLL 1 1 -1\nPUSH 7\n"
       "S_PUSH \"u\"\nCALLHLL 1 1 -1",
       {"'hi'"},
       {"hi\n", "[log] t", "[OutputLog] u"}},
      {"names known without a body do nothing and answer the zero of their declared type, every time",
       R"(.global r Int 5
.library Array
.hll NN_add Void a:Int b:RefInt
.hll SS_fohi Int a:Bool v:LongInt
.hll NV_copy String s:String
.library SystemService
.hll GetUsePower2Texture Bool f:Float
.hll GetAntiAliasingMode Float
.hll GetHideMouseCursorByGame Int h:FuncType)",
       "PUSH 1\nPUSHGLOBALPAGE\nPUSH 0\nCALLHLL 0 0 -1\nPUSH 1\nPUSH 7\nCALLHLL 0 1 -1\nS_PUSH \"x\"\nCALLHLL 0 2 -1\n"
       "PUSH 1.5\nCALLHLL 1 0 -1\nCALLHLL 1 1 -1\nPUSH 3\nCALLHLL 1 2 -1\nPUSH 2\nPUSHGLOBALPAGE\nPUSH 0\n"
       "CALLHLL 0 0 -1\nPUSH 0\nPUSH -1\nCALLHLL 0 1 -1\nS_PUSH \"\"\nCALLHLL 0 2 -1\nPUSH -2.5\nCALLHLL 1 0 -1\n"
       "CALLHLL 1 1 -1\nPUSH 0\nCALLHLL 1 2 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF",
       {"0", "''", "0", "0", "0", "0", "''", "0", "0", "0", "5"},
       {},
       {"Array.NN_add", "Array.SS_fohi", "Array.NV_copy", "SystemService.GetUsePower2Texture",
        "SystemService.GetAntiAliasingMode", "SystemService.GetHideMouseCursorByGame"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new host for each row, as outputs gathers what the script sends and is compared whole.
    RecordingHost host;
    const auto run = run_with_core_libraries(r.declarations, r.code, host);
    // The expected list is also an argument, since its quoted entries mark which slots are to be
    // read as strings.
    EXPECT_EQ(testing_support::stack_texts(run, r.stack), r.stack);
    EXPECT_EQ(host.outputs, r.outputs);
    // The registry belongs to the machine, so this check needs a run that has one; the stack
    // comparison above still reports a run that ended in an error.
    if (run.vm) testing_support::expect_known_without_body(run.vm->libraries.registry, r.bodiless);
  }
}

// Handles count up within one build, 1 and then 2, and the second build begins at 1 again while
// the first is still alive. A counter shared between builds would answer 3.
TEST(CoreRegistration, EachBuildStartsWithFreshLibraryState) {
  auto state = testing_support::headless_shared(1, 1);
  LibFixture first(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  EXPECT_EQ(show(first.call("Create", {})), "Int(1)");
  EXPECT_EQ(show(first.call("Create", {})), "Int(2)");
  LibFixture second(libs::core_lib::register_hashmap_library(core::TableBudget::create()));
  EXPECT_EQ(show(second.call("Create", {})), "Int(1)");
}

}  // namespace registration_test
}  // namespace core_lib_test
