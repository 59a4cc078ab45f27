// The instruction budget that bounds untrusted runs, nested runs included.
#include <gtest/gtest.h>

#include "testing/vm_harness.h"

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

}  // namespace
