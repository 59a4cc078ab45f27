// Global initialisation at game start and again after a reset: defaults, the
// two passes over the initial-value records, and the dropped old heap.
#include <gtest/gtest.h>

#include "testing/vm_harness.h"
#include "vm/vm.h"

namespace init_globals_test {

using namespace testing_support;

namespace {

TEST(InitGlobalsTest, RecordsAppliedInTwoPassesOnEveryStart) {
  RecordingHost host;
  auto r = run_text(
      ".version 11\n.global a Int 1\n.global s String \"x\"\n.global r RefInt\n.global r2 Int\n"
      ".global t Int 9\n.global c String\n"
      ".function f Int\nS_PUSH \"left over\"\nPUSH 0\nRETURN\n.end\n",
      "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  const int32_t base_refs = v.heap.slot(0).ref_count;
  using Kind = script::AinInitValue;
  // A later record for the same global wins; a ref-int record makes the pair
  // (global page, index) and gives the global page a reference; a record of
  // -1 is skipped in the second pass.
  v.image.global_inits.push_back({0, script::AinDataType::Int, Kind::of_int(5)});
  v.image.global_inits.push_back({2, script::AinDataType::Int, Kind::of_int(3)});
  v.image.global_inits.push_back({5, script::AinDataType::String,
                                  Kind::of_string(core::VexlonString::from_str_in("c", core::TextEncoding::ShiftJis))});
  v.image.global_inits.push_back({77, script::AinDataType::Int, Kind::of_int(1)});
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  EXPECT_TRUE(v.stack.empty());
  EXPECT_TRUE(v.frames.empty());
  const auto& g = v.heap.live_page(0)->values;
  EXPECT_EQ(g[0], 5);
  EXPECT_EQ(string_at(v, g[1]), "x");
  EXPECT_EQ(g[2], 0);
  EXPECT_EQ(g[3], 3);
  EXPECT_EQ(g[4], 9);
  EXPECT_EQ(string_at(v, g[5]), "c");
  EXPECT_EQ(v.heap.slot(0).ref_count, base_refs + 1);
  // The string left on the stack before the restart is gone with the old
  // heap: the page and the two string globals are all that live.
  EXPECT_EQ(live_slots(v), 3u);

  // A ref-int global in the page's last word has no room for its index:
  // error 9 with heap 0.
  v.image.globals[4].type = script::AinType(script::AinDataType::RefInt, -1, 0);
  v.image.globals.pop_back();
  auto bad = vm::init_globals(v, host);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message_text(), "out of bounds page access: heap=0, var=5");
}

}  // namespace

}  // namespace init_globals_test
