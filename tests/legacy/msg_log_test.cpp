// vmMsgLog: rings written backwards through the script's arrays, read newest
// first, handles reused lowest first, the module's end, arrays that are
// freed, shrink or hold references, and message texts by number.
#include <gtest/gtest.h>

#include <string>

#include "legacy_fixture.h"

namespace msg_log_test {

using namespace legacy_test;

std::string H(int32_t offset) { return "Int(" + std::to_string(0x100000 + offset) + ")"; }

TEST(LegacyMsgLog, RingsNewestFirst) {
  LegacyFixture f;
  const int32_t arr = f.ints({0, 0, 0, 0});
  EXPECT_EQ(f.run("vmMsgLog", "Open", {A(arr)}), H(0));
  const int32_t h = 0x100000;
  EXPECT_EQ(f.run("vmMsgLog", "Get", {I(h), I(0)}), "Int(0)");
  for (int32_t v : {10, 20, 30}) EXPECT_EQ(f.run("vmMsgLog", "Set", {I(h), I(v)}), "Int(1)");
  EXPECT_EQ(f.heap().live_page(arr)->values, (std::vector<int32_t>{0, 30, 20, 10}));
  const struct {
    int32_t n, want;
  } reads[] = {{0, 30}, {1, 20}, {2, 10}, {3, 0}, {4, 30}, {-1, 0}, {INT32_MAX, 0}};  // the sum wraps to INT32_MIN, element 0
  for (const auto& r : reads)
    EXPECT_EQ(f.run("vmMsgLog", "Get", {I(h), I(r.n)}), "Int(" + std::to_string(r.want) + ")") << r.n;
  f.run("vmMsgLog", "Set", {I(h), I(40)});
  f.run("vmMsgLog", "Set", {I(h), I(50)});
  EXPECT_EQ(f.heap().live_page(arr)->values, (std::vector<int32_t>{40, 30, 20, 50}));

  // The array shrank under the log: the next value still lands inside it.
  f.heap().live_page(arr)->values.resize(2);
  f.run("vmMsgLog", "Set", {I(h), I(60)});
  f.run("vmMsgLog", "Set", {I(h), I(70)});
  EXPECT_EQ(f.heap().live_page(arr)->values, (std::vector<int32_t>{70, 60}));
  f.heap().live_page(arr)->values.clear();
  EXPECT_EQ(f.run("vmMsgLog", "Set", {I(h), I(1)}), "Int(0)");
  EXPECT_EQ(f.run("vmMsgLog", "Get", {I(h), I(0)}), "Int(-1)");

  // Only flat int arrays are written: a string array's words are references.
  const int32_t strings = f.array(16, {heap::alloc_string(f.heap(), core::VexlonString::from_raw("a"))});
  f.run("vmMsgLog", "Open", {A(strings)});
  EXPECT_EQ(f.run("vmMsgLog", "Set", {I(0x100001), I(12345)}), "Int(0)");
  EXPECT_NE(f.heap().live_page(strings)->values[0], 12345);

  // A freed array fails by its slot; Close still frees the handle.
  const int32_t gone = f.ints({1});
  f.run("vmMsgLog", "Open", {A(gone)});
  heap::unref(f.heap(), gone);
  EXPECT_EQ(f.run("vmMsgLog", "Set", {I(0x100002), I(1)}), VmError::invalid_page_index(gone).message_text());
  EXPECT_EQ(f.run("vmMsgLog", "Get", {I(0x100002), I(0)}), VmError::invalid_page_index(gone).message_text());
  f.run("vmMsgLog", "Close", {I(0x100002)});
  EXPECT_EQ(f.run("vmMsgLog", "Set", {I(0x100002), I(1)}), "Int(0)");
}

TEST(LegacyMsgLog, HandlesModuleEndAndMessages) {
  LegacyFixture f;
  EXPECT_EQ(f.run("vmMsgLog", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmMsgLog", "Set", {I(0x100000), I(1)}), "Int(0)");
  EXPECT_EQ(f.run("vmMsgLog", "Get", {I(0x100000), I(0)}), "Int(-1)");
  const int32_t arr = f.ints({0});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.run("vmMsgLog", "Open", {A(arr)}), H(i));
  f.run("vmMsgLog", "Close", {I(0x100001)});
  f.run("vmMsgLog", "Close", {I(0x100001)});
  f.run("vmMsgLog", "Close", {I(5)});
  f.run("vmMsgLog", "Init");
  EXPECT_EQ(f.run("vmMsgLog", "Open", {A(arr)}), H(1));
  EXPECT_EQ(f.run("vmMsgLog", "EnumHandle"), "Int(3)");
  for (int i = 3; i < 32; ++i) f.run("vmMsgLog", "Open", {A(arr)});
  EXPECT_EQ(f.run("vmMsgLog", "Open", {A(arr)}), H(32));
  EXPECT_EQ(f.run("vmMsgLog", "EnumHandle"), "Int(33)");
  ASSERT_TRUE(f.run_hook("vmMsgLog", HllHookKind::ModuleFini));
  EXPECT_EQ(f.run("vmMsgLog", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmMsgLog", "Get", {I(0x100000), I(0)}), "Int(-1)");
  EXPECT_EQ(f.run("vmMsgLog", "Open", {A(arr)}), H(0));

  f.machine->image.messages = {core::VexlonString::from_raw("first"), core::VexlonString::from_raw("second")};
  for (int32_t n : {-1, 2}) EXPECT_EQ(f.run("vmMsgLog", "MsgNumToString", {I(n)}), show(VmResult<HllRet>(ret::String{})));
  EXPECT_EQ(f.run("vmMsgLog", "MsgNumToString", {I(1)}),
            show(VmResult<HllRet>(ret::String{core::VexlonString::from_raw("second")})));
  EXPECT_EQ(f.run("vmMsgLog", "Open", {I(1)}).rfind("VM error: expected heap-slot HLL arg", 0), 0u);
}

}  // namespace msg_log_test
