// Handle pools: reuse of the lowest free handle, growth steps, set beyond the
// table and below the base, and the handle limit.
#include <gtest/gtest.h>

#include "testing/log_capture.h"
#include "testing/vm_harness.h"
#include "vm/id_pool.h"

namespace id_pool_test {

using testing_support::error_text;

namespace {

using Pool = vm::IdPool<int>;
// Equals 1048576 in decimal, the number the error texts below contain, and is also the base of a
// default-built Pool.
constexpr int32_t kBase = 0x100000;

TEST(IdPoolTest, AllocFreeAndGrowth) {
  Pool p(kBase);
  EXPECT_EQ(p.alloc(1), kBase);
  EXPECT_EQ(p.alloc(2), kBase + 1);
  p.free(kBase);
  EXPECT_EQ(p.get(kBase), nullptr);
  EXPECT_EQ(p.alloc(3), kBase);
  // Handles 0 and 1 above the base are taken, so this fills the table to exactly 32 entries
  // without growing it.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(p.alloc(i), kBase + i);
  EXPECT_EQ(p.size(), 32u);
  EXPECT_EQ(p.alloc(33), kBase + 32);
  // The 33rd handle does not fit, and the table grows by 256: 32 + 256 = 288.
  EXPECT_EQ(p.size(), 288u);
  EXPECT_EQ(*p.get(kBase + 32), 33);
}

TEST(IdPoolTest, SetGetAndFreeAtTheEdges) {
  Pool p(kBase);
  // The outer result tells whether the handle was accepted, the inner optional holds the value it
  // replaced, which is none on first use.
  auto r = p.set(kBase + 1000, 7);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  // Growth reaches 256 entries past the offset asked for: 1000 + 256 = 1256. The skipped handles
  // stay empty.
  EXPECT_EQ(p.size(), 1256u);
  EXPECT_EQ(p.get(kBase + 999), nullptr);
  auto again = p.set(kBase + 1000, 8);
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_EQ(**again, 7);
  struct Case {
    int32_t handle;
    const char* error;
  };
  // One handle lies just below the base, the other far past the limit. Both must be refused before
  // the table grows, and get and free must tolerate them.
  for (const Case c : {Case{kBase - 1, "VM error: IdPool::set called with id 1048575 < base 1048576"},
                       Case{INT32_MAX, "VM error: handle 2147483647 beyond the handle limit"}}) {
    const std::size_t before = p.size();
    EXPECT_EQ(error_text(p.set(c.handle, 1)), c.error);
    EXPECT_EQ(p.size(), before);
    EXPECT_EQ(p.get(c.handle), nullptr);
    p.free(c.handle);
  }
  p.free(kBase + 1000);
  EXPECT_EQ(p.get(kBase + 1000), nullptr);
}

TEST(IdPoolTest, InitHappensOnce) {
  Pool p;
  p.init();
  EXPECT_EQ(p.base(), kBase);
  EXPECT_EQ(p.next_free(), kBase);
  ASSERT_TRUE(p.set(kBase + 5, 1).has_value());
  // A second init must leave the entries alone, or the value set just before would be lost.
  p.init();
  EXPECT_NE(p.get(kBase + 5), nullptr);
}

// A pool hands out at most kMaxEntries handles: past that, none and a
// warning, until one is freed; the lowest freed handle comes back first.
TEST(IdPoolTest, HandlesStopAtTheLimit) {
  Pool p(kBase);
  const auto limit = static_cast<int32_t>(Pool::kMaxEntries);
  for (int32_t i = 0; i < limit; ++i) ASSERT_EQ(p.alloc(i), kBase + i);
  EXPECT_EQ(p.live(), static_cast<std::size_t>(limit));
  testing_support::LogCapture log;
  EXPECT_EQ(p.next_free(), std::nullopt);
  EXPECT_EQ(p.alloc(0), std::nullopt);
  // Two equal lines, because next_free and alloc each warn once.
  EXPECT_EQ(log.take(), (std::vector<std::string>(2, "handle table: 1048576 handles exist already; no handle made")));
  EXPECT_EQ(p.size(), static_cast<std::size_t>(limit));
  p.free(kBase + 70000);
  p.free(kBase + 5);
  // Freeing a handle twice counts once: live drops by 2 for the three calls, and the handle is not
  // given out twice afterwards.
  p.free(kBase + 5);
  EXPECT_EQ(p.live(), static_cast<std::size_t>(limit) - 2);
  EXPECT_EQ(p.alloc(1), kBase + 5);
  EXPECT_EQ(p.alloc(2), kBase + 70000);
  EXPECT_EQ(p.alloc(3), std::nullopt);
  p.clear();
  EXPECT_EQ(p.live(), 0u);
  EXPECT_EQ(p.alloc(4), kBase);
}

}  // namespace

}  // namespace id_pool_test
