// The core family's native tables in the run's budget: scripts call Bitarray,
// Math's random tables and HashMap as a compiled game does, on a run whose
// budget the test makes small, until a call is refused with its library's
// failure; the game goes on, bytes freed come back, and the run's end gives
// back all of them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib_fixture.h"
#include "libs/core/system_libs.h"
#include "libs/core/text_state_libs.h"
#include "testing/allocation_peak.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"

namespace core_lib_test {
namespace table_budget_test {

// A key of `n` x's and a last character, as a script literal.
std::string key(std::size_t n, char last) { return "\"" + std::string(n, 'x') + last + "\""; }

std::string refused(std::string_view what, std::string_view limit) {
  return fmt::format("{} is refused: the native tables of the run would pass {}", what, limit);
}

// Each row runs main over the whole core family on a run whose native
// tables may hold `limit` bytes. The words left on the stack and the log
// lines are exact; the last word, pushed after every call, shows the game
// went on.
TEST(NativeTableBudget, ScriptCallsPastTheBudgetAreRefusedAndTheGameGoesOn) {
  struct Row {
    const char* what;
    uint64_t limit;
    std::string declarations;
    std::string code;
    std::vector<std::string> stack;
    std::vector<std::string> log;
    std::vector<std::string> outputs = {};
  };
  const std::string k1 = key(20000, '1'), k2 = key(20000, '2'), k3 = key(20000, '3');
  const std::string big_a = key(60000, 'a'), big_b = key(60000, 'b');
  const Row rows[] = {
      {"Bitarray.Create answers -1, a handle every other call passes over; a freed array's words come back",
       1 << 20,
       ".library Bitarray\n.hll Create Int n:Int\n.hll Free Void h:Int\n.hll Numof Int h:Int\n.hll FreeAll Void",
       // Half a megabyte each: the second does not fit beside the first.
       "PUSH 4194304\nCALLHLL 0 0 -1\nPUSH 4194304\nCALLHLL 0 0 -1\nPUSH -1\nCALLHLL 0 2 -1\n"
       "PUSH 0\nCALLHLL 0 1 -1\nPUSH 4194304\nCALLHLL 0 0 -1\nPUSH 100\nCALLHLL 0 0 -1\n"
       "CALLHLL 0 3 -1\nPUSH 4194304\nCALLHLL 0 0 -1\nPUSH 7",
       {"0", "-1", "0", "0", "1", "0", "7"},
       {refused("Bitarray.Create of 4194304 bits", "1 MiB"), "WARNING: Invalid bitarray handle -1"}},
      {"Math.RandTableInit makes no table and leaves the one it would replace; a replaced table's values come back",
       1 << 20,
       ".library Math\n.hll RandTableInit Void id:Int n:Int\n.hll RandTable Int id:Int",
       // Table 2 of 200000 values fits beside the small table 1; 100000
       // more do not, so table 3 is not made (both its draws answer 0), nor
       // a new table 1 of 100000, and the old one still deals out 0 and 1.
       // Once table 2 is replaced by an empty one, table 3 fits.
       "PUSH 1\nPUSH 2\nCALLHLL 0 0 -1\nPUSH 2\nPUSH 200000\nCALLHLL 0 0 -1\nPUSH 3\nPUSH 100000\nCALLHLL 0 0 -1\n"
       "PUSH 3\nCALLHLL 0 1 -1\nPUSH 3\nCALLHLL 0 1 -1\nEQUALE\n"
       "PUSH 1\nPUSH 100000\nCALLHLL 0 0 -1\nPUSH 1\nCALLHLL 0 1 -1\nPUSH 1\nCALLHLL 0 1 -1\nADD\n"
       "PUSH 2\nPUSH 0\nCALLHLL 0 0 -1\nPUSH 3\nPUSH 100000\nCALLHLL 0 0 -1\n"
       "PUSH 3\nCALLHLL 0 1 -1\nPUSH 3\nCALLHLL 0 1 -1\nEQUALE\nPUSH 7",
       // The second refusal of the same call is not told again: the tables
       // have had no room for it since the first.
       {"1", "1", "0", "7"},
       {refused("Math.RandTableInit of 100000 values", "1 MiB")}},
      {"Math.RandTableInit of a table that replaces one counts what it adds beyond it: a table made again at its "
       "size fits in its place, a smaller one gives bytes back",
       1 << 20,
       ".library Math\n.hll RandTableInit Void id:Int n:Int\n.hll RandTable Int id:Int",
       // Table 1 of 200000 values, 800 kB, made again in its place; table 2
       // of 100000 does not fit beside it until table 1 is made smaller.
       "PUSH 1\nPUSH 200000\nCALLHLL 0 0 -1\nPUSH 1\nPUSH 200000\nCALLHLL 0 0 -1\n"
       "PUSH 2\nPUSH 100000\nCALLHLL 0 0 -1\nPUSH 2\nCALLHLL 0 1 -1\nPUSH 2\nCALLHLL 0 1 -1\nEQUALE\n"
       "PUSH 1\nPUSH 100000\nCALLHLL 0 0 -1\nPUSH 2\nPUSH 100000\nCALLHLL 0 0 -1\n"
       "PUSH 2\nCALLHLL 0 1 -1\nPUSH 2\nCALLHLL 0 1 -1\nEQUALE\nPUSH 7",
       {"1", "0", "7"},
       {refused("Math.RandTableInit of 100000 values", "1 MiB")}},
      {"HashMap.Add answers false; a replaced key keeps its count, an erased one gives it back",
       100000,
       ".library HashMap\n.hll Create Int\n.hll Add Bool id:Int k:String v:Int\n.hll Numof Int id:Int\n"
       ".hll Erase Void id:Int k:String",
       // Each key counts twice, about 40 kB: two fit, a third does not.
       "CALLHLL 0 0 -1\nPUSH 1\nS_PUSH " + k1 + "\nPUSH 1\nCALLHLL 0 1 -1\nPUSH 1\nS_PUSH " + k2 +
           "\nPUSH 2\nCALLHLL 0 1 -1\nPUSH 1\nS_PUSH " + k3 +
           "\nPUSH 3\nCALLHLL 0 1 -1\nPUSH 1\nCALLHLL 0 2 -1\n"
           "PUSH 1\nS_PUSH " +
           k1 + "\nPUSH 9\nCALLHLL 0 1 -1\nPUSH 1\nS_PUSH " + k2 +
           "\nCALLHLL 0 3 -1\n"
           "PUSH 1\nS_PUSH " +
           k3 + "\nPUSH 3\nCALLHLL 0 1 -1\nPUSH 1\nCALLHLL 0 2 -1\nPUSH 7",
       {"1", "1", "1", "0", "2", "1", "1", "2", "7"},
       {refused("HashMap.Add of a key of 20001 bytes", "100000 bytes")}},
      {"HashMap.Create takes an id without a map, and a released map's bytes come back",
       200,
       ".library HashMap\n.hll Create Int\n.hll Add Bool id:Int k:String v:Int\n.hll Numof Int id:Int\n"
       ".hll Release Void id:Int",
       "CALLHLL 0 0 -1\nCALLHLL 0 0 -1\nPUSH 2\nS_PUSH \"k\"\nPUSH 1\nCALLHLL 0 1 -1\nPUSH 2\nCALLHLL 0 2 -1\n"
       "PUSH 1\nCALLHLL 0 3 -1\nCALLHLL 0 0 -1\nPUSH 7",
       {"1", "2", "0", "0", "3", "7"},
       {refused("HashMap.Create", "200 bytes")}},
      {"HashMap.Load counts what the loaded table adds beyond the maps it replaces: what a save wrote loads back; "
       "a table that would not fit in their place is refused and the maps stay",
       100000,
       ".global g ArrayInt\n.library HashMap\n.hll Create Int\n.hll Add Bool id:Int k:String v:Int\n"
       ".hll Numof Int id:Int\n.hll Save Bool a:RefArrayInt\n.hll Load Bool a:RefArrayInt\n"
       ".hll Erase Void id:Int k:String\n.library Bitarray\n.hll Create Int n:Int\n.hll Free Void h:Int",
       // Two 20001-byte keys, about 80 kB, saved and loaded back in their
       // own place. With one key erased and 40 kB of bits beside the map,
       // the two keys no longer fit in its place; once the bits go, they do.
       "PUSHGLOBALPAGE\nPUSH 0\nPUSH 1\nPUSH 1\nA_ALLOC\nCALLHLL 0 0 -1\nPOP\nPUSH 1\nS_PUSH " + k1 +
           "\nPUSH 1\nCALLHLL 0 1 -1\nPOP\nPUSH 1\nS_PUSH " + k2 +
           "\nPUSH 2\nCALLHLL 0 1 -1\nPOP\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 3 -1\nPOP\n"
           "PUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 4 -1\nPUSH 1\nCALLHLL 0 2 -1\n"
           "PUSH 1\nS_PUSH " +
           k2 +
           "\nCALLHLL 0 5 -1\nPUSH 327680\nCALLHLL 1 0 -1\n"
           "PUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 4 -1\nPUSH 1\nCALLHLL 0 2 -1\n"
           "PUSH 0\nCALLHLL 1 1 -1\n"
           "PUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 4 -1\nPUSH 1\nCALLHLL 0 2 -1\nPUSH 7",
       {"1", "2", "0", "0", "1", "1", "2", "7"},
       {refused("HashMap.Load of a record of 40013 words", "100000 bytes")}},
      {"HashMap.Free empties a map and gives its keys' bytes back; the map takes keys again",
       100000,
       ".library HashMap\n.hll Create Int\n.hll Add Bool id:Int k:String v:Int\n.hll Numof Int id:Int\n"
       ".hll Free Void id:Int",
       "CALLHLL 0 0 -1\nPUSH 1\nS_PUSH " + k1 + "\nPUSH 1\nCALLHLL 0 1 -1\nPUSH 1\nS_PUSH " + k2 +
           "\nPUSH 2\nCALLHLL 0 1 -1\nPUSH 1\nS_PUSH " + k3 +
           "\nPUSH 3\nCALLHLL 0 1 -1\nPUSH 1\nCALLHLL 0 3 -1\n"
           "PUSH 1\nS_PUSH " +
           k3 + "\nPUSH 3\nCALLHLL 0 1 -1\nPUSH 1\nCALLHLL 0 2 -1\nPUSH 7",
       {"1", "1", "1", "0", "1", "1", "7"},
       {refused("HashMap.Add of a key of 20001 bytes", "100000 bytes")}},
      {"MsgLogManager.AddString adds no entry; shorter texts still fit",
       100000,
       ".library MsgLogManager\n.hll Numof Int\n.hll AddString Void c:Int t:String",
       "PUSH 0\nS_PUSH " + big_a + "\nCALLHLL 0 1 -1\nPUSH 0\nS_PUSH " + big_b +
           "\nCALLHLL 0 1 -1\nCALLHLL 0 0 -1\nPUSH 0\nS_PUSH \"short\"\nCALLHLL 0 1 -1\nCALLHLL 0 0 -1\nPUSH 7",
       {"1", "2", "7"},
       {refused("MsgLogManager.AddString of a text of 60001 bytes", "100000 bytes")}},
      {"ReplaceText.AddReplacement leaves the table as it was; a shorter replacement gives bytes back",
       100000,
       ".library ReplaceText\n.hll AddReplacement Void k:String v:String\n.hll WordExists Bool w:String",
       "S_PUSH " + big_a + "\nS_PUSH \"x\"\nCALLHLL 0 0 -1\nS_PUSH " + big_b +
           "\nS_PUSH \"y\"\nCALLHLL 0 0 -1\n"
           "S_PUSH " +
           big_b + "\nCALLHLL 0 1 -1\nS_PUSH " + big_a +
           "\nCALLHLL 0 1 -1\n"
           "S_PUSH \"ab\"\nS_PUSH \"c\"\nCALLHLL 0 0 -1\nS_PUSH \"ab\"\nCALLHLL 0 1 -1\nPUSH 7",
       {"0", "1", "1", "7"},
       {refused("ReplaceText.AddReplacement of 60002 bytes", "100000 bytes")}},
      {"ReplaceText.AddReplacement of a key it holds counts what the new replacement adds beyond the old one",
       100000,
       ".library ReplaceText\n.hll AddReplacement Void k:String v:String\n.hll WordExists Bool w:String",
       // Key "kk" with 60 kB, replaced by another 60 kB in its place; a new
       // key of 60 kB does not fit beside it.
       "S_PUSH \"kk\"\nS_PUSH " + big_a + "\nCALLHLL 0 0 -1\nS_PUSH \"kk\"\nS_PUSH " + big_b +
           "\nCALLHLL 0 0 -1\nS_PUSH \"kk\"\nCALLHLL 0 1 -1\nS_PUSH " + big_a +
           "\nS_PUSH \"y\"\nCALLHLL 0 0 -1\nS_PUSH " + big_a + "\nCALLHLL 0 1 -1\nPUSH 7",
       {"1", "0", "7"},
       {refused("ReplaceText.AddReplacement of 60002 bytes", "100000 bytes")}},
      {"SystemService.Load of the backup names it holds loads them back in their place",
       100000,
       ".global g ArrayInt\n.library SystemService\n.hll AddBackupSaveFileName Void n:String\n"
       ".hll Save Bool a:RefArrayInt\n.hll Load Bool a:RefArrayInt",
       "PUSHGLOBALPAGE\nPUSH 0\nPUSH 1\nPUSH 1\nA_ALLOC\nS_PUSH " + big_a +
           "\nCALLHLL 0 0 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 1 -1\n"
           "PUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 2 -1\nPUSHGLOBALPAGE\nPUSH 0\nREF\nCALLHLL 0 2 -1\nPUSH 7",
       {"1", "1", "1", "7"},
       {}},
      {"OutputLog.Create answers -1, whose lines go out under the library's label",
       100000,
       ".library OutputLog\n.hll Create Int n:String\n.hll Output Void h:Int t:String",
       "S_PUSH " + big_a + "\nCALLHLL 0 0 -1\nS_PUSH " + big_b +
           "\nCALLHLL 0 0 -1\nPUSH -1\nS_PUSH \"t\"\nCALLHLL 0 1 -1\nPUSH 7",
       {"0", "-1", "7"},
       {refused("OutputLog.Create of a name of 60001 bytes", "100000 bytes")},
       {"[OutputLog] t"}},
      {"SystemService's variables and backup names past the budget are not kept; a replaced or erased value gives "
       "its bytes back",
       100000,
       ".library SystemService\n.hll SystemVariable_Set Void k:String v:String\n"
       ".hll SystemVariable_IsExist Bool k:String\n.hll SystemVariable_Erase Void k:String\n"
       ".hll AddBackupSaveFileName Void n:String",
       "S_PUSH \"a\"\nS_PUSH " + big_a + "\nCALLHLL 0 0 -1\nS_PUSH \"b\"\nS_PUSH " + big_b +
           "\nCALLHLL 0 0 -1\nS_PUSH \"b\"\nCALLHLL 0 1 -1\n"
           "S_PUSH \"a\"\nS_PUSH \"x\"\nCALLHLL 0 0 -1\nS_PUSH \"b\"\nS_PUSH " +
           big_b +
           "\nCALLHLL 0 0 -1\nS_PUSH \"b\"\nCALLHLL 0 1 -1\nS_PUSH \"b\"\nCALLHLL 0 2 -1\n"
           "S_PUSH " +
           big_a + "\nCALLHLL 0 3 -1\nS_PUSH " + big_b + "\nCALLHLL 0 3 -1\nPUSH 7",
       {"0", "1", "7"},
       {refused("SystemService.SystemVariable_Set of a value of 60001 bytes", "100000 bytes"),
        refused("SystemService.AddBackupSaveFileName of a name of 60001 bytes", "100000 bytes")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto state = testing_support::headless_shared(1, 1);
    const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(state);
    budget->set_limit(r.limit);
    LogCapture log;
    {
      HllRegistry registry;
      for (auto& lib : libs::core_lib::register_core_libraries(state)) registry.insert(std::move(lib));
      RecordingHost host;
      const auto run = testing_support::run_main_body(r.declarations, r.code, host, std::move(registry));
      EXPECT_EQ(testing_support::stack_texts(run, r.stack), r.stack);
      EXPECT_EQ(testing_support::without_largest_holders(log.take()), r.log);
      EXPECT_EQ(host.outputs, r.outputs);
      EXPECT_GT(budget->in_use(), 0u);
      EXPECT_LE(budget->in_use(), r.limit);
    }
    // The run's end drops the libraries and their tables with them.
    EXPECT_EQ(budget->in_use(), 0u);
  }
}

// The message log keeps its last entries: the texts of the entries it drops
// come back to the budget, so that a text refused beside them fits once they
// are gone.
TEST(NativeTableBudget, MsgLogEntriesItDropsGiveTheirTextsBack) {
  const std::shared_ptr<core::TableBudget> budget = core::TableBudget::create(100000);
  LibFixture f(std::move(libs::core_lib::register_msg_log_libraries(budget).front()));
  LogCapture log;
  const auto big = [](char last) {
    return cell::String{-1, core::VexlonString::from_raw(std::string(60000, 'x') + last)};
  };
  ASSERT_EQ(show(f.call("AddString", {cell::Int{0}, big('a')})), "Void");
  EXPECT_EQ(show(f.call("AddString", {cell::Int{0}, big('b')})), "Void");
  EXPECT_EQ(show(f.call("Numof", {})), "Int(1)");
  // The log holds 2048 entries; the next one drops the oldest 1024, the big
  // text among them.
  for (int32_t i = 1; i < 2048; ++i) ASSERT_EQ(show(f.call("AddInt", {cell::Int{1}, cell::Int{i}})), "Void");
  EXPECT_EQ(budget->in_use(), 60001u + libs::core_lib::MsgLogState::kTextRecordBytes);
  ASSERT_EQ(show(f.call("AddInt", {cell::Int{1}, cell::Int{0}})), "Void");
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_EQ(show(f.call("AddString", {cell::Int{0}, big('b')})), "Void");
  EXPECT_EQ(show(f.call("Numof", {})), "Int(1026)");
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{refused("MsgLogManager.AddString of a text of 60001 bytes", "100000 bytes")}));
}

// A game with a save folder: PassRegister's and CommonSystemData's tables
// live beside files there.
struct SavedGame {
  testing_support::TempDir dir;
  std::shared_ptr<core::TableBudget> budget = core::TableBudget::create(100000);
  std::filesystem::path save() const { return dir.path() / "save"; }
  void use(LibFixture& f) const {
    std::filesystem::create_directories(dir.path() / "game");
    std::filesystem::create_directories(save());
    f.use_game(core::TextEncoding::ShiftJis,
               core::hostpath::make_roots((dir.path() / "game").string(), save().string()));
  }
  std::vector<uint8_t> file(std::string_view name) const {
    std::ifstream in(save() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

cell::String text(std::size_t n, char last) {
  return cell::String{-1, core::VexlonString::from_raw(std::string(n, 'x') + last)};
}

// A set entry past the budget answers false; a row whose file would not fit
// is not opened, so nothing writes over that file with less than it holds.
TEST(NativeTableBudget, PassRegisterRefusesEntriesAndRowsPastTheBudget) {
  SavedGame g;
  LibFixture f(libs::core_lib::register_pass_register_library(g.budget));
  g.use(f);
  LogCapture log;
  const CallStep steps[] = {
      {"SetFileName", {cell::Int{0}, text(0, 'a')}, "Bool(true)"},
      {"RegistText", {cell::Int{0}, text(60000, '1')}, "Bool(true)"},
      {"RegistText", {cell::Int{0}, text(60000, '2')}, "Bool(false)"},
      {"ExistText", {cell::Int{0}, text(60000, '2')}, "Bool(false)"},
      {"RegistNumber", {cell::Int{0}, cell::Int{5}}, "Bool(true)"},
      {"SetFileName", {cell::Int{1}, text(0, 'a')}, "Bool(false)"},
      {"RegistNumber", {cell::Int{1}, cell::Int{6}}, "Bool(false)"},
      {"UnregistText", {cell::Int{0}, text(60000, '1')}, "Bool(true)"},
      {"RegistText", {cell::Int{0}, text(60000, '2')}, "Bool(true)"},
  };
  run_call_steps(f, std::span(steps).first(5));
  const std::vector<uint8_t> written = g.file("a");
  ASSERT_FALSE(written.empty());
  run_call_steps(f, std::span(steps).subspan(5, 2));
  EXPECT_EQ(g.file("a"), written);  // the refused row wrote nothing
  run_call_steps(f, std::span(steps).subspan(7));
  const std::string pass = "is refused: the native tables of the run would pass 100000 bytes";
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"PassRegister.RegistText of a text of 60001 bytes " + pass,
                                      "PassRegister.SetFileName of " + (g.save() / "a").string() + " " + pass}));
}

TEST(NativeTableBudget, CommonSystemDataRefusesASetterPastTheBudget) {
  SavedGame g;
  LibFixture f(libs::core_lib::register_common_system_data_library(g.budget));
  g.use(f);
  LogCapture log;
  EXPECT_EQ(show(f.call("SetDataString", {text(0, 'a'), text(60000, '1')})), "Bool(true)");
  const std::vector<uint8_t> saved = g.file("CommonSystemData.sav");
  EXPECT_EQ(show(f.call("SetDataString", {text(0, 'b'), text(60000, '2')})), "Bool(false)");
  EXPECT_EQ(g.file("CommonSystemData.sav"), saved);
  std::vector<HllValue> out{text(0, 'b'), cell::RefString{-1, core::VexlonString()}};
  EXPECT_EQ(show(f.call_ref("GetDataString", out)), "Bool(false)");
  // A text of the same size replaces it in its place; a short one gives
  // its bytes back.
  EXPECT_EQ(show(f.call("SetDataString", {text(0, 'a'), text(60000, '3')})), "Bool(true)");
  EXPECT_EQ(show(f.call("SetDataString", {text(0, 'a'), text(0, '1')})), "Bool(true)");
  EXPECT_EQ(show(f.call("SetDataString", {text(0, 'b'), text(60000, '2')})), "Bool(true)");
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"CommonSystemData.SetDataString of 60130 bytes is refused: the "
                                      "native tables of the run would pass 100000 bytes"}));
}

// `body` run `times` times, counted in global 0.
std::string repeat(std::string_view label, int times, std::string_view body) {
  return fmt::format(
      "PUSHGLOBALPAGE\nPUSH 0\nPUSH 0\nASSIGN\nPOP\n{0}:\nPUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH {1}\nLT\nIFZ "
      "{0}_done\n{2}\nPUSHGLOBALPAGE\nPUSH 0\nINC\nJUMP {0}\n{0}_done:\n",
      label, times, body);
}

// A loop of calls past the budget is told of once, and so is a loop that
// mixes them with smaller calls that still fit; once the tables have had
// room again for what was refused, the next refusal is told again.
TEST(NativeTableBudget, ARefusalIsToldOnceUntilTheBudgetHasRoomAgain) {
  auto state = testing_support::headless_shared(1, 1);
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(state);
  budget->set_limit(1 << 20);
  LogCapture log;
  HllRegistry registry;
  for (auto& lib : libs::core_lib::register_core_libraries(state)) registry.insert(std::move(lib));
  RecordingHost host;
  // Half a megabyte fits once; a second does not.
  const std::string half = "PUSH 4194304\nCALLHLL 0 0 -1";
  const std::string code = half + "\n" + repeat("refused", 1000, half + "\nPOP") +
                           repeat("mixed", 1000, "PUSH 100\nCALLHLL 0 0 -1\nPOP\n" + half + "\nPOP") +
                           "CALLHLL 0 1 -1\nPUSH 100\nCALLHLL 0 0 -1\n" + half + "\n" + half + "\nPUSH 7";
  const auto run = testing_support::run_main_body(
      ".global n Int 0\n.library Bitarray\n.hll Create Int n:Int\n.hll FreeAll Void", code, host, std::move(registry));
  const std::vector<std::string> stack = {"0", "0", "1", "-1", "7"};
  EXPECT_EQ(testing_support::stack_texts(run, stack), stack);
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>(2, refused("Bitarray.Create of 4194304 bits", "1 MiB"))));
}

// SystemService.Load counts the names of a record as it reads them: a
// record of a hundred thousand names stops at a budget of 64 KiB, holding
// little more than that while it reads, and the names in use stay.
TEST(NativeTableBudget, SystemServiceLoadStopsReadingAtTheBudget) {
  if (!testing_support::AllocationPeak::kAvailable) GTEST_SKIP() << "the allocation peak is measured in ASan builds";
  auto state = testing_support::headless_shared(1, 1);
  const std::shared_ptr<core::TableBudget> budget = hll::state::table_budget(state);
  budget->set_limit(64 << 10);
  LibFixture f(libs::core_lib::register_system_service_library(state));
  LogCapture log;
  ASSERT_EQ(show(f.call("AddBackupSaveFileName", {text(0, 'k')})), "Void");
  libs::core_lib::SystemServiceRecord record;
  record.backup_names.assign(100000, core::VexlonString::from_raw("a"));
  const std::vector<int32_t> words = libs::core_lib::encode_state_record(record);
  const int32_t forged = f.ints(words);
  std::string answer;
  const int64_t peak =
      testing_support::AllocationPeak::of([&] { answer = show(f.call("Load", {cell::Array{forged}})); });
  EXPECT_EQ(answer, "Bool(false)");
  EXPECT_LT(peak, 128 << 10) << "bytes held at once while the record was read";
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{
                refused(fmt::format("SystemService.Load of a record of {} words", words.size()), "65536 bytes")}));
  const int32_t kept = f.ints({});
  ASSERT_EQ(show(f.call("Save", {cell::Array{kept}})), "Bool(true)");
  EXPECT_EQ(f.words(kept), (std::vector<int32_t>{1, 0x0100, 0x6b00}));
}

// The free entries are taken lowest first without a scan: freed ones in
// ascending order whatever order they were freed in, and after FreeAll the
// table's entries from 0 again before it grows.
TEST(NativeTableBudget, BitarrayHandsOutTheLowestFreeEntry) {
  LibFixture f(libs::core_lib::register_bitarray_library(core::TableBudget::create()));
  for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(show(f.call("Create", {cell::Int{1}})), fmt::format("Int({})", i));
  for (int32_t h : {30, 2, 17, 9}) ASSERT_EQ(show(f.call("Free", {cell::Int{h}})), "Void");
  for (int32_t h : {2, 9, 17, 30, 40}) EXPECT_EQ(show(f.call("Create", {cell::Int{1}})), fmt::format("Int({})", h));
  ASSERT_EQ(show(f.call("FreeAll", {})), "Void");
  // The table holds 48 entries: 0 to 47, then a new block from 48.
  for (int32_t i = 0; i < 49; ++i) ASSERT_EQ(show(f.call("Create", {cell::Int{1}})), fmt::format("Int({})", i));
}

}  // namespace table_budget_test
}  // namespace core_lib_test
