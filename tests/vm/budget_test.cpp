// The instruction budget and the size limits that bound untrusted runs, nested
// runs included.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "testing/vm_harness.h"
#include "tests/vm/fragment_check.h"

using script::AinDataType;
using namespace testing_support;

namespace {

TEST(BudgetTest, EndlessLoopsStopWithAnError) {
  // Plain loop in main, and a loop inside a constructor run by NEW.
  for (bool in_constructor : {false, true}) {
    AinBuilder b(11);
    b.function("NULL").end();
    b.structure("S").member("x", AinDataType::Int).constructor("S@0");
    auto c = b.function("S@0");
    c.label(in_constructor ? "spin" : "unused").jump("JUMP", in_constructor ? "spin" : "unused");
    auto m = b.function("main").returns(AinDataType::Int);
    if (in_constructor) m.emit("NEW", 0, -1);
    m.label("forever").jump("JUMP", "forever");
    b.set_main("main");
    auto made = make_vm(b);
    ASSERT_TRUE(made.has_value()) << made.error();
    (*made)->instruction_budget = 100000;
    RecordingHost host;
    auto r = vm::run_until_exit(**made, host);
    EXPECT_EQ(error_text(r), "VM error: instruction budget used up") << in_constructor;
  }
}

// The peak resident size of this process so far, in KiB.
long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

// Scripts that grow the value stack, the heap or one string without end stop
// with their limit's error long before they take the machine's memory.
TEST(BudgetTest, ScriptsThatGrowWithoutEndStopWithAnError) {
  struct Case {
    const char* name;
    const char* body;
    std::string error;
  };
  const Case cases[] = {
      {"value stack", "loop:\nPUSH 1\nJUMP loop", "VM error: value stack overflow (max 16777216 words)"},
      {"heap objects", "loop:\nS_PUSH \"leak\"\nJUMP loop", "VM error: too many heap objects (max 4194304)"},
      {"a string doubling itself",
       "PUSHLOCALPAGE\nPUSH 0\nREF\nS_PUSH \"ab\"\nS_ASSIGN\nS_POP\nloop:\nPUSHLOCALPAGE\nPUSH 0\nREF\n"
       "PUSHLOCALPAGE\nPUSH 0\nS_REF\nS_PLUSA\nS_POP\nJUMP loop",
       "VM error: string too long: 134217728 bytes (max 67108864)"},
  };
  for (const auto& c : cases) {
    const long before = peak_kib();
    check_fragment(fmt::format(".version 11\n.function f Int\n.local s String\n{}\nRETURN\n.end\n.main f\n", c.body),
                   c.name, {}, c.error);
    // Each limit holds the run far below a gigabyte (sanitizer builds inflate
    // the resident size, so only plain builds check it here).
    if (!kUnderAsan) {
      EXPECT_LT(peak_kib() - before, 1024L * 1024) << c.name;
    }
  }
}

}  // namespace
