// The image budget: leases within the limit, returned when dropped, from any
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "core/image_budget.h"

namespace image_budget_test {

namespace {

TEST(ImageBudget, LeasesStayWithinTheLimitAndComeBackWhenDropped) {
  EXPECT_EQ(core::ImageBudget::create()->limit(), core::kMaxLiveImageBytes);
  EXPECT_EQ(core::ImageBudget::create()->limit_text(), "2048 MiB");
  EXPECT_EQ(core::ImageBudget::create(1000)->limit_text(), "1000 bytes");
  auto budget = core::ImageBudget::create(100);
  std::optional<core::ImageBudget::Lease> a = budget->reserve(60);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bytes(), 60u);
  EXPECT_FALSE(budget->reserve(41));  // refused: nothing reserved
  EXPECT_EQ(budget->in_use(), 60u);
  std::optional<core::ImageBudget::Lease> b = budget->reserve(40);  // exactly the limit
  ASSERT_TRUE(b);
  EXPECT_FALSE(budget->reserve(1));
  EXPECT_TRUE(budget->reserve(0));
  // Moving a lease moves its bytes; the moved-from one returns nothing.
  core::ImageBudget::Lease moved = std::move(*a);
  a.reset();
  EXPECT_EQ(budget->in_use(), 100u);
  moved = std::move(*b);  // the 60 bytes it held come back
  EXPECT_EQ(budget->in_use(), 40u);
  EXPECT_FALSE(budget->reserve(UINT64_MAX));  // no wrap-around
  // A lease outlives the handle it came from.
  std::optional<core::ImageBudget::Lease> late = budget->reserve(10);
  budget.reset();
  late.reset();
  // A smaller limit refuses more; leases already held stay.
  auto small = core::ImageBudget::create(100);
  auto kept = small->reserve(80);
  small->set_limit(50);
  EXPECT_FALSE(small->reserve(1));
  kept.reset();
  EXPECT_TRUE(small->reserve(50));
}

TEST(ImageBudget, ConcurrentLeasesNeverPassTheLimit) {
  auto budget = core::ImageBudget::create(1000);
  std::vector<std::thread> threads;
  std::atomic<bool> over{false};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        auto lease = budget->reserve(300);
        if (budget->in_use() > 1000) over = true;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(over);
  EXPECT_EQ(budget->in_use(), 0u);
}

}  // namespace

}  // namespace image_budget_test
