// Global initialisation at game start and again after a reset: defaults, the
// two passes over the initial-value records, and the dropped old heap.
#include <gtest/gtest.h>

#include <string>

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

// Older images build their struct globals at start and run their
// constructors after the initialiser "0"; a reference to an object global
// shares its slot. Version 14 builds no struct.
TEST(InitGlobalsTest, StructGlobalsAndReferencesToThem) {
  for (int version : {13, 14}) {
    const std::string text = std::string(".version ") + std::to_string(version) +
                             "\n.struct S\n.member k Int\n.constructor S@0\n"
                             ".global log ArrayInt\n.global o Struct:0\n.global ro RefStruct:0\n"
                             ".function NULL\nRETURN\n.end\n"
                             ".function 0\nPUSHGLOBALPAGE\nPUSH 0\nPUSH 1\nA_PUSHBACK\nRETURN\n.end\n"
                             ".function S@0\nPUSHGLOBALPAGE\nPUSH 0\nPUSH 2\nA_PUSHBACK\n"
                             "PUSHSTRUCTPAGE\nPUSH 0\nPUSH 9\nASSIGN\nPOP\nRETURN\n.end\n"
                             ".function f Int\nPUSH 0\nRETURN\n.end\n.main f\n";
    RecordingHost host;
    auto r = run_text(text, "f", host);
    ASSERT_TRUE(r.result.has_value()) << version << ": " << error_text(r.result);
    vm::Vm& v = *r.vm;
    const auto globals = [&] { return v.heap.live_page(0)->values; };
    const std::vector<int32_t> ran = version <= 13 ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{1};
    EXPECT_EQ(v.heap.live_page(globals()[0])->values, ran) << version;
    if (version >= 14) {
      EXPECT_EQ(globals()[1], -1);
      continue;
    }
    EXPECT_EQ(v.heap.live_page(globals()[1])->values, std::vector<int32_t>{9});
    v.image.global_inits.push_back({2, script::AinDataType::Int, script::AinInitValue::of_int(1)});
    ASSERT_TRUE(vm::init_globals(v, host).has_value());
    EXPECT_EQ(globals()[2], globals()[1]);
    EXPECT_EQ(v.heap.slot(globals()[1]).ref_count, 2);
  }
}

}  // namespace

}  // namespace init_globals_test
