// The image budget: leases within the limit, returned when dropped, from any
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "core/image_budget.h"
#include "testing/log_capture.h"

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

// A picture's lease is its RGBA bytes; a refused one warns with what it is
// and its size, and a size whose bytes would wrap is refused, not wrapped.
TEST(ImageBudget, PictureLeasesCountFourBytesAPixelAndWarnWhenRefused) {
  auto budget = core::ImageBudget::create(100);
  testing_support::LogCapture log;
  std::optional<core::ImageBudget::Lease> a = budget->reserve_picture("text picture", 5, 4);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bytes(), 80u);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(budget->reserve_picture("surface", 3, 2));
  EXPECT_FALSE(budget->reserve_picture("CG 7", INT64_MAX, INT64_MAX));
  EXPECT_TRUE(budget->reserve_picture("CG 8", -3, 9));  // no pixels: nothing to count
  EXPECT_EQ(budget->in_use(), 80u);
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{
                "surface of 3 x 2 is refused: the images, text pictures and sounds held at once would pass 100 bytes",
                "CG 7 of 9223372036854775807 x 9223372036854775807 is refused: the images, text pictures and sounds held "
                "at once would pass 100 bytes"}));
}

// A decoded sound's lease is the bytes of its samples; a refused one warns
// with what it is and that size.
TEST(ImageBudget, SoundLeasesWarnWhenRefused) {
  auto budget = core::ImageBudget::create(100);
  testing_support::LogCapture log;
  std::optional<core::ImageBudget::Lease> a = budget->reserve_sound("sound 3", 64);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bytes(), 64u);
  EXPECT_FALSE(budget->reserve_sound("music 2", 40));
  EXPECT_EQ(budget->in_use(), 64u);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"music 2 of 40 bytes is refused: the images, text pictures and "
                                                  "sounds held at once would pass 100 bytes"}));
}

// A lease that grows takes its steps only while the budget has room and
// gives back what it is trimmed of; one forced for bytes that exist already
// takes the budget past its limit, which then refuses every reservation
// until they come back. A lease knows its budget; an empty one has none.
TEST(ImageBudget, LeasesGrowWithinTheLimitAndAForcedOneRefusesTheRest) {
  auto budget = core::ImageBudget::create(100);
  core::ImageBudget::Lease lease = std::move(*budget->reserve(10));
  EXPECT_EQ(lease.budget(), budget);
  EXPECT_EQ(core::ImageBudget::Lease{}.budget(), nullptr);
  EXPECT_FALSE(core::ImageBudget::Lease{}.grow(1));
  EXPECT_TRUE(lease.grow(60));
  EXPECT_FALSE(lease.grow(31));  // refused: the lease unchanged
  EXPECT_EQ(lease.bytes(), 70u);
  EXPECT_FALSE(lease.grow(UINT64_MAX));
  EXPECT_TRUE(lease.grow(30));
  EXPECT_EQ(budget->in_use(), 100u);
  lease.shrink_to(40);
  lease.shrink_to(90);  // trimming never grows
  EXPECT_EQ(lease.bytes(), 40u);
  EXPECT_EQ(budget->in_use(), 40u);
  std::optional<core::ImageBudget::Lease> forced = budget->force(80);
  EXPECT_EQ(budget->in_use(), 120u);
  EXPECT_FALSE(budget->reserve(0));
  EXPECT_FALSE(lease.grow(1));
  forced.reset();
  EXPECT_EQ(budget->in_use(), 40u);
  EXPECT_TRUE(budget->reserve(60));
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
