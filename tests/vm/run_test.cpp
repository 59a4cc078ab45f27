// Whole programs through the run loop: calls, returns, recursion, lambdas,
// methods, game start and end.
#include <gtest/gtest.h>

#include "testing/vm_harness.h"

namespace run_test {

using script::AinDataType;
using namespace testing_support;

namespace {

TEST(RunTest, RecursiveFibReturnsThroughMain) {
  for (int32_t version : {4, 11, 14}) {
    AinBuilder b(version);
    auto fib = b.function("fib").returns(AinDataType::Int).arg("n", AinDataType::Int);
    fib.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 2).emit("LT");
    fib.jump("IFZ", "rec");
    fib.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("RETURN");
    fib.label("rec");
    fib.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 1).emit("SUB").emit("CALLFUNC", fn("fib"));
    fib.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 2).emit("SUB").emit("CALLFUNC", fn("fib"));
    fib.emit("ADD").emit("RETURN");
    auto m = b.function("main").returns(AinDataType::Int);
    m.emit("PUSH", 15).emit("CALLFUNC", fn("fib")).emit("RETURN");
    b.set_main("main");
    RecordingHost host;
    auto r = run_game(b, host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result) << " version " << version;
    EXPECT_EQ(*r.result, 610) << version;
    // Every local page was given back: only the global page remains.
    EXPECT_EQ(live_slots(*r.vm), 1u) << version;
    EXPECT_TRUE(r.vm->frames.empty());
  }
}

}  // namespace

}  // namespace run_test
