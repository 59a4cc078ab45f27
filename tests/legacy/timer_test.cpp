// vmTimer: handles from 0x100000, readings set and read on the monotonic
// clock, and the waits handed to the host (which records them instead of
// sleeping).
#include <gtest/gtest.h>

#include <string>

#include "legacy_fixture.h"

namespace timer_test {

using namespace legacy_test;

int32_t int_of(const std::string& shown) { return shown.starts_with("Int(") ? std::stoi(shown.substr(4)) : -999999; }

TEST(LegacyTimer, HandlesReadingsAndWaits) {
  LegacyFixture f;
  const int32_t t = int_of(f.run("vmTimer", "Open"));
  EXPECT_EQ(t, 0x100000);
  EXPECT_LT(int_of(f.run("vmTimer", "Get", {I(t)})), 50);
  f.run("vmTimer", "Set", {I(t), I(1000)});
  const int32_t read = int_of(f.run("vmTimer", "Get", {I(t)}));
  EXPECT_TRUE(read >= 1000 && read < 1050) << read;
  f.run("vmTimer", "Set", {I(t), I(-5000)});
  EXPECT_LT(int_of(f.run("vmTimer", "Get", {I(t)})), 0);

  // Pass sleeps the rest of the way; a timer already past returns at once.
  f.run("vmTimer", "Set", {I(t), I(200)});
  f.host.events.clear();
  f.run("vmTimer", "Pass", {I(t), I(500)});
  ASSERT_EQ(f.host.events.size(), 1u);
  const int32_t slept = std::stoi(f.host.events[0].substr(6));
  EXPECT_TRUE(slept > 250 && slept <= 300) << f.host.events[0];
  f.run("vmTimer", "Set", {I(t), I(600)});
  f.run("vmTimer", "Pass", {I(t), I(500)});
  EXPECT_EQ(f.host.events.size(), 1u);
  // Wait hands any count to the host, which pumps once below 1.
  f.run("vmTimer", "Wait", {I(0)});
  f.run("vmTimer", "Wait", {I(-5)});
  EXPECT_EQ(f.host.events, (std::vector<std::string>{f.host.events[0], "sleep 0", "sleep -5"}));

  // Closed handles: no wait, reading 0.
  f.run("vmTimer", "Close", {I(t)});
  f.host.events.clear();
  f.run("vmTimer", "Pass", {I(t), I(500)});
  EXPECT_TRUE(f.host.events.empty());
  EXPECT_EQ(f.run("vmTimer", "Get", {I(t)}), "Int(0)");
  EXPECT_EQ(f.run("vmTimer", "Get", {I(-1)}), "Int(0)");

  // 32 open: the next is 0x100020; the module's end frees them all.
  for (int i = 0; i < 32; ++i) f.run("vmTimer", "Open");
  EXPECT_EQ(f.run("vmTimer", "Open"), "Int(" + std::to_string(0x100020) + ")");
  f.run("vmTimer", "Init");
  EXPECT_EQ(f.run("vmTimer", "EnumHandle"), "Int(33)");
  ASSERT_TRUE(f.run_hook("vmTimer", HllHookKind::ModuleFini));
  EXPECT_EQ(f.run("vmTimer", "EnumHandle"), "Int(0)");
  EXPECT_EQ(f.run("vmTimer", "Open"), "Int(" + std::to_string(0x100000) + ")");
  EXPECT_EQ(f.run("vmTimer", "Set", {I(1)}).rfind("VM error: missing HLL argument 1", 0), 0u);
}

// The end of the module closes every timer and the numbering starts again at
// the base: a handle the script kept from before reads 0 and waits for
// nothing until a new Open hands out its number, and then it reads the new
// timer.
TEST(LegacyTimer, HandlesKeptOverTheModulesEndNameTheNewTimers) {
  LegacyFixture f;
  const int32_t kept = int_of(f.run("vmTimer", "Open"));
  const int32_t second = int_of(f.run("vmTimer", "Open"));
  f.run("vmTimer", "Set", {I(kept), I(5000)});
  ASSERT_TRUE(f.run_hook("vmTimer", HllHookKind::ModuleFini));
  EXPECT_EQ(f.run("vmTimer", "Get", {I(kept)}), "Int(0)");
  f.run("vmTimer", "Set", {I(second), I(7000)});  // not open: nothing
  f.host.events.clear();
  f.run("vmTimer", "Pass", {I(kept), I(500)});
  EXPECT_TRUE(f.host.events.empty());
  EXPECT_EQ(int_of(f.run("vmTimer", "Open")), kept);
  EXPECT_LT(int_of(f.run("vmTimer", "Get", {I(kept)})), 1000);
  EXPECT_EQ(int_of(f.run("vmTimer", "Open")), second);
  EXPECT_LT(int_of(f.run("vmTimer", "Get", {I(second)})), 1000);
}

}  // namespace timer_test
