// The image budget: leases within the limit, returned when dropped, from any
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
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

// A cache of leases for the budget to ask: each entry stamped with the
// budget's use clock when it is made, let go of oldest first, none while the
// cache says it is busy. What it lets go of is written to `given`.
class Entries : public core::ImageBudget::GiveWay {
 public:
  Entries(std::shared_ptr<core::ImageBudget> budget, std::string name, std::vector<std::string>& given)
      : m_budget(std::move(budget)), m_name(std::move(name)), m_given(given) {}
  // An entry of `bytes`, made while the cache is busy with it (its own
  // reservation must not have it let go of its other entries).
  bool add(uint64_t bytes) {
    busy = true;
    std::optional<core::ImageBudget::Lease> lease = m_budget->reserve(bytes);
    busy = false;
    if (!lease) return false;
    m_entries.push_back({m_budget->next_use(), std::move(*lease)});
    return true;
  }
  std::size_t size() const { return m_entries.size(); }
  std::optional<uint64_t> oldest_use() override {
    if (busy || m_entries.empty()) return std::nullopt;
    return m_entries.front().stamp;
  }
  bool give_oldest() override {
    if (busy || m_entries.empty()) return false;
    m_given.push_back(m_name + " " + std::to_string(m_entries.front().lease.bytes()));
    m_entries.pop_front();
    return true;
  }
  bool busy = false;

 private:
  struct Entry {
    uint64_t stamp;
    core::ImageBudget::Lease lease;
  };
  std::shared_ptr<core::ImageBudget> m_budget;
  std::string m_name;
  std::vector<std::string>& m_given;
  std::deque<Entry> m_entries;
};

// A reservation past the limit has the holders let go of their entries, the
// one used longest ago first whichever holder has it, and no more than it
// needs; one that would not fit even so is refused without asking (past the
// limit itself), or after they let go of all they could. A busy holder and
// one no longer alive give nothing; a lease's growth gives way as a
// reservation does.
TEST(ImageBudget, HoldersGiveWayOldestUseFirstUntilAReservationFits) {
  auto budget = core::ImageBudget::create(100);
  std::vector<std::string> given;
  auto a = std::make_shared<Entries>(budget, "a", given);
  auto b = std::make_shared<Entries>(budget, "b", given);
  budget->add_give_way(a);
  budget->add_give_way(b);
  budget->add_give_way(a);  // kept once
  ASSERT_TRUE(a->add(10) && b->add(20) && a->add(30) && b->add(10));
  EXPECT_EQ(budget->in_use(), 70u);
  const auto take = [&] {
    std::vector<std::string> out;
    out.swap(given);
    return out;
  };

  // 50 more need 20 let go: a's 10 alone does not make it, b's 20 after it does.
  std::optional<core::ImageBudget::Lease> picture = budget->reserve(50);
  ASSERT_TRUE(picture);
  EXPECT_EQ(take(), (std::vector<std::string>{"a 10", "b 20"}));
  EXPECT_EQ(budget->in_use(), 90u);
  // Past the limit itself: refused, nothing let go.
  EXPECT_FALSE(budget->reserve(101));
  EXPECT_TRUE(take().empty());
  // A busy holder gives nothing: all of a's goes, and the reservation is
  // still refused with b's entry kept.
  b->busy = true;
  EXPECT_FALSE(budget->reserve(45));
  EXPECT_EQ(take(), (std::vector<std::string>{"a 30"}));
  EXPECT_EQ(b->size(), 1u);
  EXPECT_EQ(budget->in_use(), 60u);
  b->busy = false;
  // A lease that grows gives way too.
  EXPECT_TRUE(picture->grow(45));
  EXPECT_EQ(take(), (std::vector<std::string>{"b 10"}));
  EXPECT_EQ(budget->in_use(), 95u);
  // A holder let go of by its owner is asked no more.
  ASSERT_TRUE(a->add(5));
  a.reset();
  EXPECT_EQ(budget->in_use(), 95u);
  EXPECT_FALSE(budget->reserve(6));
  EXPECT_TRUE(take().empty());
}

// Holders that lock themselves and give way only by trying their lock, used
// from several threads at once: every reservation either fits or is refused,
// the limit is never passed, and everything comes back.
TEST(ImageBudget, ConcurrentReservationsGiveWayWithoutWaiting) {
  auto budget = core::ImageBudget::create(4000);
  struct Locked : core::ImageBudget::GiveWay {
    std::mutex lock;
    std::deque<std::pair<uint64_t, core::ImageBudget::Lease>> entries;
    std::optional<uint64_t> oldest_use() override {
      std::unique_lock held(lock, std::try_to_lock);
      if (!held || entries.empty()) return std::nullopt;
      return entries.front().first;
    }
    bool give_oldest() override {
      std::unique_lock held(lock, std::try_to_lock);
      if (!held || entries.empty()) return false;
      entries.pop_front();
      return true;
    }
  };
  std::vector<std::shared_ptr<Locked>> caches;
  for (int i = 0; i < 3; ++i) {
    caches.push_back(std::make_shared<Locked>());
    budget->add_give_way(caches.back());
  }
  std::atomic<bool> over{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      Locked& mine = *caches[static_cast<std::size_t>(t) % caches.size()];
      for (int i = 0; i < 3000; ++i) {
        // An entry of a cache, reserved with its lock held, as a cache fills.
        {
          std::lock_guard held(mine.lock);
          if (auto lease = budget->reserve(300)) mine.entries.emplace_back(budget->next_use(), std::move(*lease));
        }
        // A picture that the caches make room for.
        auto picture = budget->reserve(900);
        if (budget->in_use() > budget->limit()) over = true;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(over);
  caches.clear();
  EXPECT_EQ(budget->in_use(), 0u);
}

}  // namespace

}  // namespace image_budget_test
