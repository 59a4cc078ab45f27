// vmKey: key maps answering the OR of their held keys' bits from the input
// state and the host, the pump of every poll with a sleep on every 30th, the
// wheel's direction, and the handle table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "legacy_fixture.h"

namespace key_test {

using namespace legacy_test;

std::string H(int32_t offset) { return "Int(" + std::to_string(0x100000 + offset) + ")"; }

TEST(LegacyKey, MapsAnswerTheBitsOfHeldKeys) {
  LegacyFixture f;
  EXPECT_EQ(f.run("vmKey", "Open"), H(0));
  const int32_t h = 0x100000;
  EXPECT_EQ(f.run("vmKey", "Get", {I(h)}), "Int(0)");
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"peek"}));
  f.run("vmKey", "Set", {I(h), I(0x25), I(1)});
  f.run("vmKey", "Set", {I(h), I(0x27), I(2)});
  f.run("vmKey", "Set", {I(h), I(300), I(4)});
  f.run("vmKey", "Set", {I(h), I(0x27), I(8)});
  f.with([](hll::HllState& hs) { hs.input.set_key(0x27, true); });
  EXPECT_EQ(f.run("vmKey", "Get", {I(h)}), "Int(10)");
  f.with([](hll::HllState& hs) { hs.input.set_key(0x25, true); });
  EXPECT_EQ(f.run("vmKey", "Get", {I(h)}), "Int(11)");
  // A key the input state does not hold is asked of the host.
  f.with([](hll::HllState& hs) { hs.input.set_key(0x25, false); });
  f.host.keys_down = {0x25};
  EXPECT_EQ(f.run("vmKey", "Get", {I(h)}), "Int(11)");

  // 31 pairs at most; bad handles answer 0.
  const int32_t full = 0x100001;
  EXPECT_EQ(f.run("vmKey", "Open"), H(1));
  for (int i = 0; i < 31; ++i) EXPECT_EQ(f.run("vmKey", "Set", {I(full), I(i), I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmKey", "Set", {I(full), I(1), I(1)}), "VM error: too many keys");
  for (int32_t bad : {0, 0x100007, -1}) {
    EXPECT_EQ(f.run("vmKey", "Set", {I(bad), I(1), I(1)}), "Int(0)");
    EXPECT_EQ(f.run("vmKey", "Get", {I(bad)}), "Int(0)");
  }
}

TEST(LegacyKey, EveryThirtiethPollSleepsAndTheWheelIsTaken) {
  LegacyFixture f;
  f.run("vmKey", "Open");
  for (int i = 0; i < 29; ++i) f.run("vmKey", "Get", {I(0x100000)});
  EXPECT_EQ(std::count(f.host.events.begin(), f.host.events.end(), "sleep 10"), 0);
  f.host.events.clear();
  f.with([](hll::HllState& hs) { hs.input.wheel = 3; });
  EXPECT_EQ(f.run("vmKey", "GetWheelCount"), "Int(-1)");
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"sleep 10", "peek"}));
  EXPECT_EQ(f.run("vmKey", "GetWheelCount"), "Int(0)");
  f.with([](hll::HllState& hs) { hs.input.wheel = -1; });
  EXPECT_EQ(f.run("vmKey", "GetWheelCount"), "Int(1)");

  // Handles: lowest free first, 0x100020 with 32 open, Init keeps them, the
  // module's end frees them.
  f.run("vmKey", "Open");
  f.run("vmKey", "Close", {I(0x100000)});
  EXPECT_EQ(f.run("vmKey", "Open"), H(0));
  for (int i = 2; i < 32; ++i) f.run("vmKey", "Open");
  EXPECT_EQ(f.run("vmKey", "Open"), H(32));
  f.run("vmKey", "Init");
  EXPECT_EQ(f.run("vmKey", "EnumHandle"), "Int(33)");
  ASSERT_TRUE(f.run_hook("vmKey", HllHookKind::ModuleFini));
  EXPECT_EQ(f.run("vmKey", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmKey", "Open"), H(0));
}

}  // namespace key_test
