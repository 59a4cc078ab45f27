// Results that library functions build from script input, held to the string
// limit and the heap's limits: a script calls each function by its registered
// name, just past a limit the run ends with the limit's error before the
// result is made, and at the limit the result is made whole.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <span>
#include <string>
#include <vector>

#include "core/table_budget.h"
#include "libs/core/core_lib.h"
#include "libs/core/script_arrays.h"
#include "libs/core/string_lib.h"
#include "libs/core/system_libs.h"
#include "libs/core/text_state_libs.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"

namespace core_lib_test {
namespace result_limits_test {

using testing_support::RecordingHost;

// The libraries and globals every row's script declares, so that the call
// numbers below stay the same: s is the text a row grows, n and k loop
// counters, t a second text, line the struct MsgLogViewer.Get fills.
constexpr const char* kDeclarations = R"(.struct Line
.member text String
.member a Int
.member b Int
.global s String "a"
.global n Int 0
.global k Int 0
.global t String ""
.global line Struct:0
.library String
.hll Replace String s:String a:String b:String
.hll LengthByte Int s:String
.hll Insert Void s:RefString i:Int t:String
.hll PushBack Void s:RefString c:Int
.hll Split ArrayString s:String d:String f:Int
.library ReplaceText
.hll AddReplacement Void k:String v:String
.hll ReplaceText Void s:RefString
.library MsgLogManager
.hll AddString Void c:Int t:String
.library MsgLogViewer
.hll ConvertFromMsgLogManager Void n:Int
.hll Get Void i:Int line:RefStruct:0
.library Array
.hll Numof Int a:RefArrayString
.global record ArrayInt
.library HashMap
.hll Create Int
.hll Add Bool id:Int k:String v:Int
.hll Save Bool a:RefArrayInt
.global big ArrayInt
.global big2 ArrayInt
.global big3 ArrayInt
.global big4 ArrayInt
.global big5 ArrayInt
.global big6 ArrayInt
.global big7 ArrayInt
.global big8 ArrayInt
.library SystemService
.hll AddBackupSaveFileName Void n:String
.hll Save Bool a:RefArrayInt)";

// s = `start`, then doubled `times` times with s += s (the destination of
// S_ASSIGN and S_PLUSA is a variable reference from version 14 on).
std::string grow(std::string_view start, int times) {
  return fmt::format(R"(PUSHGLOBALPAGE
PUSH 0
S_PUSH "{0}"
S_ASSIGN
S_POP
PUSHGLOBALPAGE
PUSH 1
PUSH 0
ASSIGN
POP
grow:
PUSHGLOBALPAGE
PUSH 1
REF
PUSH {1}
LT
IFZ grown
PUSHGLOBALPAGE
PUSH 0
PUSHGLOBALPAGE
PUSH 0
S_REF
S_PLUSA
S_POP
PUSHGLOBALPAGE
PUSH 1
INC
JUMP grow
grown:
)",
                     start, times);
}

// `body` run `times` times.
std::string repeat(int times, std::string_view body) {
  return fmt::format(R"(again:
PUSHGLOBALPAGE
PUSH 2
REF
PUSH {0}
LT
IFZ done
{1}
PUSHGLOBALPAGE
PUSH 2
INC
JUMP again
done:
)",
                     times, body);
}

constexpr const char* kPushS = "PUSHGLOBALPAGE\nPUSH 0\nS_REF";
constexpr const char* kRefS = "PUSHGLOBALPAGE\nPUSH 0\nREF";
constexpr const char* kLengthOfS = "PUSHGLOBALPAGE\nPUSH 0\nS_REF\nCALLHLL 0 1 -1";

struct Row {
  const char* what;
  std::string code;
  // What the script leaves on the stack, or its error text; a text ending in
  // "..." is the error's start, and then the rest is the byte budget's.
  std::vector<std::string> outcome;
};

// `heap_budget`: the heap's byte budget, when a smaller one than its own.
void run_rows(std::span<const Row> rows, std::size_t heap_budget = vm::Heap::kMaxBytes) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    vm::HllRegistry registry;
    registry.insert(libs::core_lib::register_string_library());
    const auto budget = core::TableBudget::create();
    registry.insert(libs::core_lib::register_replace_text_library(budget));
    for (auto& lib : libs::core_lib::register_msg_log_libraries(budget)) registry.insert(std::move(lib));
    registry.insert(libs::core_lib::register_array_library());
    registry.insert(libs::core_lib::register_hashmap_library(budget));
    registry.insert(libs::core_lib::register_system_service_library(testing_support::headless_shared(1, 1)));
    RecordingHost host;
    const auto run = testing_support::run_main_body(kDeclarations, r.code, host, std::move(registry), {},
                                                    [&](vm::Vm& v) { v.heap.set_byte_limit(heap_budget); });
    ASSERT_TRUE(run.vm);
    std::vector<std::string> got = testing_support::stack_texts(run, r.outcome);
    const std::string& expected = r.outcome.back();
    if (expected.ends_with("...")) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(got[0].starts_with(expected.substr(0, expected.size() - 3))) << got[0];
      EXPECT_TRUE(got[0].ends_with(fmt::format(" bytes (max {})", heap_budget))) << got[0];
    } else {
      EXPECT_EQ(got, r.outcome);
    }
    if (!run.result) EXPECT_LT(run.vm->heap.size(), std::size_t{1} << 16) << "nothing of the result was made";
  }
}

const std::string kKiloX(1024, 'x');
const std::string kX64(64, 'x');
// 32 Shift-JIS characters of two bytes each.
std::string kana32() {
  std::string out;
  for (int i = 0; i < 32; ++i) out += "\x82\xA0";
  return out;
}
const std::string kKana32 = kana32();

// Replace counts its matches and Insert its two texts before either builds
// anything: a result of more characters than the string limit is refused.
TEST(ResultLimits, ReplaceAndInsertPastTheStringLimit) {
  const Row rows[] = {
      {"Replace of every letter of 1 MiB by 1 KiB",
       grow("a", 20) + fmt::format("{}\nS_PUSH \"a\"\nS_PUSH \"{}\"\nCALLHLL 0 0 -1", kPushS, kKiloX),
       {"VM error: string too long: 1073741824 bytes (max 67108864)"}},
      {"Replace one byte past the limit",
       grow("a", 20) +
           fmt::format("{}\nS_PUSH \"b\"\nS_ADD\nS_PUSH \"a\"\nS_PUSH \"{}\"\nCALLHLL 0 0 -1", kPushS, kX64),
       {"VM error: string too long: 67108865 bytes (max 67108864)"}},
      // Two bytes a character: the characters stay within the limit and the
      // result is made, but its game bytes pass it, and the text is refused
      // as the call hands it back.
      {"Replace by Shift-JIS characters one byte past the limit",
       grow("a", 20) +
           fmt::format("{}\nS_PUSH \"b\"\nS_ADD\nS_PUSH \"a\"\nS_PUSH \"{}\"\nCALLHLL 0 0 -1", kPushS, kKana32),
       {"VM error: string too long: 67108865 bytes (max 67108864)"}},
      {"Replace up to the limit",
       grow("a", 20) + fmt::format("{}\nS_PUSH \"a\"\nS_PUSH \"{}\"\nCALLHLL 0 0 -1\nCALLHLL 0 1 -1", kPushS, kX64),
       {"67108864"}},
      {"Insert of a text into itself, one byte each past half the limit",
       grow("a", 25) + fmt::format("{0}\nPUSH 98\nCALLHLL 0 3 -1\n{0}\nPUSH 0\n{1}\nCALLHLL 0 2 -1", kRefS, kPushS),
       {"VM error: string too long: 67108866 bytes (max 67108864)"}},
      {"Insert up to the limit",
       grow("a", 25) + fmt::format("{}\nPUSH 7\n{}\nCALLHLL 0 2 -1\n{}", kRefS, kPushS, kLengthOfS),
       {"67108864"}},
  };
  run_rows(rows);
}

// ReplaceText gives the result up before the replacement that would take it
// past the limit is added; the figure is the length it would have reached.
TEST(ResultLimits, ReplaceTextPastTheStringLimit) {
  const Row rows[] = {
      {"every letter of 1 MiB by 1 KiB",
       fmt::format("S_PUSH \"a\"\nS_PUSH \"{}\"\nCALLHLL 1 0 -1\n", kKiloX) + grow("a", 20) +
           fmt::format("{}\nCALLHLL 1 1 -1", kRefS),
       {"VM error: string too long: 67109888 bytes (max 67108864)"}},
      {"up to the limit",
       fmt::format("S_PUSH \"a\"\nS_PUSH \"{}\"\nCALLHLL 1 0 -1\n", kKiloX) + grow("a", 16) +
           fmt::format("{}\nCALLHLL 1 1 -1\n{}", kRefS, kLengthOfS),
       {"67108864"}},
  };
  run_rows(rows);
}

// Split counts its elements first: a list the heap could not hold is refused
// with the heap's own error, and nothing of it is made. Empty parts take no
// bytes of their own but a slot each, which the budget counts as the table
// takes room for it: under a budget of 64 MiB, 1 Mi of them pass it.
TEST(ResultLimits, SplitPastTheHeapLimits) {
  const Row small[] = {
      {"1 Mi commas keeping the empty parts: their slots past a budget of 64 MiB",
       grow(",", 20) + fmt::format("{}\nS_PUSH \",\"\nPUSH 2\nCALLHLL 0 4 -1", kPushS),
       {"VM error: heap too large: ..."}},
      {"256 Ki commas keeping the empty parts: within it",
       grow(",", 18) + fmt::format("{}\nS_PUSH \",\"\nPUSH 2\nCALLHLL 0 4 -1\nCALLHLL 4 0 -1", kPushS),
       {"262145"}},
  };
  run_rows(small, std::size_t{64} << 20);
  const Row rows[] = {
      {"2 Mi one-letter texts: within both",
       grow("a,", 21) + fmt::format("{}\nS_PUSH \",\"\nPUSH 0\nCALLHLL 0 4 -1\nCALLHLL 4 0 -1", kPushS),
       {"2097152"}},
      {"64 Ki commas keeping the empty parts and the commas",
       grow(",", 16) + fmt::format("{}\nS_PUSH \",\"\nPUSH 3\nCALLHLL 0 4 -1\nCALLHLL 4 0 -1", kPushS),
       {"131073"}},
  };
  run_rows(rows);
}

// The lists of texts that libraries hand over as new string arrays (a map's
// keys read back from a saved record among them) are held to the string
// limit with the rest of the heap's checks: a text past it is refused with
// the string-too-long error and nothing of the array is made.
TEST(ResultLimits, StringArraysPastTheStringLimit) {
  auto made = testing_support::make_empty_vm(14);
  ASSERT_TRUE(made.has_value());
  vm::Heap& heap = (*made)->heap;
  const std::size_t used = heap.size() - heap.free_count();
  std::vector<core::VexlonString> texts{
      core::VexlonString::from_raw("short"),
      core::VexlonString::from_slice(std::vector<uint8_t>(vm::Vm::kMaxStringBytes + 1, 'a'))};
  const auto r = libs::core_lib::new_string_array(heap, texts);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message_text(), "VM error: string too long: 67108865 bytes (max 67108864)");
  EXPECT_EQ(heap.size() - heap.free_count(), used);
}

// ConvertFromMsgLogManager measures every line before it builds one: a line
// past the limit is refused, and one at the limit is what Get hands back.
TEST(ResultLimits, MessageLogLinesPastTheStringLimit) {
  const std::string add_s = fmt::format("PUSH 0\n{}\nCALLHLL 2 0 -1", kPushS);
  const Row rows[] = {
      {"20 texts of 32 MiB",
       grow("a", 25) + repeat(20, add_s) + "PUSH 0\nCALLHLL 3 0 -1",
       {"VM error: string too long: 100663296 bytes (max 67108864)"}},
      {"64 texts of 1 MiB and one letter",
       grow("a", 20) + repeat(64, add_s) + "PUSH 0\nS_PUSH \"b\"\nCALLHLL 2 0 -1\nPUSH 0\nCALLHLL 3 0 -1",
       {"VM error: string too long: 67108865 bytes (max 67108864)"}},
      {"64 texts of 1 MiB, a NUL ending the line before the last",
       grow("a", 20) + repeat(63, add_s) + "PUSHGLOBALPAGE\nPUSH 3\nREF\nPUSH 0\nCALLHLL 0 3 -1\n" +
           "PUSH 0\nPUSHGLOBALPAGE\nPUSH 3\nS_REF\nCALLHLL 2 0 -1\n" + add_s + "\nPUSH 0\nCALLHLL 3 0 -1\n" +
           "PUSHGLOBALPAGE\nPUSH 4\nNEW 0 -1\nASSIGN\nPOP\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 4\nREF\nCALLHLL 3 1 "
           "-1\nPUSHGLOBALPAGE\nPUSH 4\nREF\nPUSH 0\nS_REF\n"
           "CALLHLL 0 1 -1",
       {"66060288"}},
      {"64 texts of 1 MiB, read back with Get",
       grow("a", 20) + repeat(64, add_s) + "PUSH 0\nCALLHLL 3 0 -1\n" +
           "PUSHGLOBALPAGE\nPUSH 4\nNEW 0 -1\nASSIGN\nPOP\nPUSH 0\nPUSHGLOBALPAGE\nPUSH 4\nREF\nCALLHLL 3 1 "
           "-1\nPUSHGLOBALPAGE\nPUSH 4\nREF\nPUSH 0\nS_REF\n"
           "CALLHLL 0 1 -1",
       {"67108864"}},
  };
  run_rows(rows);
}

// The heap budget the rows below fill, but for 16 MiB.
constexpr std::size_t kFilledBudget = std::size_t{512} << 20;

// Seven arrays of 16 Mi ints and one of 12 Mi (496 MiB) held in globals 6 to 13.
std::string held_arrays() {
  std::string arrays;
  for (int g = 6; g <= 13; ++g)
    arrays += fmt::format("PUSHGLOBALPAGE\nPUSH {}\nPUSH {}\nPUSH 1\nA_ALLOC\n", g, g < 13 ? 16777216 : 12582912);
  return arrays;
}

// HashMap.Save writes a word for every character of every key into the
// script's array: the record counts in the heap before it is built, and one
// the heap cannot hold stops the script with the heap's error, nothing built.
// The heap's budget is 512 MiB here, which the arrays held fill but for 16 MiB.
TEST(ResultLimits, HashMapSavePastTheHeapLimit) {
  // The arrays held, three maps holding s as their key, and their record saved.
  const std::string save = [] {
    std::string code = held_arrays();
    for (int id = 1; id <= 3; ++id)
      code += fmt::format("CALLHLL 5 0 -1\nPOP\nPUSH {}\n{}\nPUSH {}\nCALLHLL 5 1 -1\nPOP\n", id, kPushS, id);
    return code + "PUSHGLOBALPAGE\nPUSH 5\nREF\nCALLHLL 5 2 -1";
  }();
  const Row rows[] = {
      {"three keys of 16 MiB beside 496 MiB: 192 MiB of words",
       grow("a", 24) + save,
       {"VM error: heap too large: ..."}},
      {"three keys of 256 KiB beside 496 MiB: 3 MiB of words", grow("a", 18) + save, {"1"}},
  };
  run_rows(rows, kFilledBudget);
}

// SystemService.Save packs the backup names into the script's array: the
// record counts in the heap before it is built, and one the heap cannot hold
// beside what it holds stops the script with the heap's error. The heap's
// budget is 512 MiB, as above.
TEST(ResultLimits, SystemServiceSavePastTheHeapLimit) {
  // Seven arrays of 16 Mi ints and one of 12 Mi held (496 MiB), then s as a backup name
  // saved into a new array (Save writes into a live array only). The heap
  // counts half of s once the names share it.
  const std::string save =
      held_arrays() + fmt::format(
                          "PUSHGLOBALPAGE\nPUSH 5\nPUSH 1\nPUSH 1\nA_ALLOC\n{}\nCALLHLL 6 0 -1\nPUSHGLOBALPAGE\nPUSH "
                          "5\nREF\nCALLHLL 6 1 -1",
                          kPushS);
  const Row rows[] = {
      {"a name of 32 MiB beside 496 MiB", grow("a", 25) + save, {"VM error: heap too large: ..."}},
      {"a name of 1 MiB beside 496 MiB", grow("a", 20) + save, {"1"}},
  };
  run_rows(rows, kFilledBudget);
}

}  // namespace result_limits_test
}  // namespace core_lib_test
