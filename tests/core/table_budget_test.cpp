// The native-table budget: a holder's lease grows within the limit and gives
// its bytes back, and a vector grown through it counts its storage, the old
// and the new while both are held.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/table_budget.h"
#include "testing/log_capture.h"

namespace table_budget_test {

namespace {

TEST(TableBudget, LeasesGrowWithinTheLimitAndGiveTheirBytesBack) {
  EXPECT_EQ(core::TableBudget::create()->limit(), core::kMaxNativeTableBytes);
  EXPECT_EQ(core::TableBudget::create()->limit_text(), "768 MiB");
  auto budget = core::TableBudget::create(100);
  core::TableBudget::Lease a = budget->lease();
  core::TableBudget::Lease b = budget->lease();
  EXPECT_TRUE(a.grow(60));
  EXPECT_FALSE(b.grow(41));  // refused: nothing held
  EXPECT_EQ(b.bytes(), 0u);
  EXPECT_TRUE(b.grow(40));  // exactly the limit
  EXPECT_FALSE(a.grow(1));
  EXPECT_FALSE(a.grow(UINT64_MAX));  // no wrap-around
  a.give_back(25);
  EXPECT_EQ(budget->in_use(), 75u);
  a.give_back(1000);  // at most what it holds
  EXPECT_EQ(a.bytes(), 0u);
  EXPECT_EQ(budget->in_use(), 40u);
  // A built table that cannot be refused counts past the limit, and every
  // growth waits until enough comes back.
  a.hold(90);
  EXPECT_EQ(budget->in_use(), 130u);
  EXPECT_FALSE(b.grow(1));
  a.hold(10);
  EXPECT_TRUE(b.grow(50));
  // Moving a lease moves its bytes; dropping one gives them back, also
  // after the handle it came from is gone.
  core::TableBudget::Lease moved = std::move(b);
  EXPECT_EQ(budget->in_use(), 100u);
  moved = budget->lease();
  EXPECT_EQ(budget->in_use(), 10u);
  budget.reset();
  a = core::TableBudget::Lease{};
}

TEST(TableBudget, ARefusalWarnsWithWhatWasRefusedAndTheLimit) {
  testing_support::LogCapture log;
  core::TableBudget::create(1000)->warn_refused("Bitarray.Create of 9000 bits");
  core::TableBudget::create(uint64_t{3} << 20)->warn_refused("HashMap.Create");
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{
                "Bitarray.Create of 9000 bits is refused: the native tables of the run would pass 1000 bytes",
                "HashMap.Create is refused: the native tables of the run would pass 3 MiB"}));
}

// A refusal names the holders that hold the most, largest first, so that a
// game's developer sees what to free: up to three, the leases of one name
// (siblings, or leases made apart) counted together, the bytes in the unit
// they read best; a lease of no name is in no list.
TEST(TableBudget, ARefusalNamesTheLargestHoldersWithTheirBytes) {
  testing_support::LogCapture log;
  auto budget = core::TableBudget::create(uint64_t{16} << 20);
  core::TableBudget::Lease maps = budget->lease("HashMap");
  core::TableBudget::Lease more_maps = budget->lease("HashMap");
  core::TableBudget::Lease part_a = budget->lease("PartsEngine");
  core::TableBudget::Lease part_b = part_a.sibling();
  core::TableBudget::Lease bits = budget->lease("Bitarray");
  core::TableBudget::Lease texts = budget->lease("MsgLogManager");
  core::TableBudget::Lease unnamed = budget->lease();
  ASSERT_TRUE(maps.grow(uint64_t{3} << 20));
  ASSERT_TRUE(more_maps.grow(uint64_t{1} << 19));
  ASSERT_TRUE(part_a.grow(uint64_t{2} << 20));
  ASSERT_TRUE(part_b.grow(uint64_t{2} << 20));
  ASSERT_TRUE(bits.grow(uint64_t{3} << 19));
  ASSERT_TRUE(texts.grow(700));
  ASSERT_TRUE(unnamed.grow(uint64_t{5} << 18));
  const std::string pass = " is refused: the native tables of the run would pass 16 MiB";
  budget->warn_refused("A");
  // What is given back, dropped or held leaves its holder's count; a lease
  // moved keeps its holder.
  part_a.give_back(uint64_t{1} << 20);
  part_b = core::TableBudget::Lease{};
  bits.hold(1536);
  core::TableBudget::Lease moved = std::move(maps);
  budget->warn_refused("B");
  moved = core::TableBudget::Lease{};
  more_maps.give_back(uint64_t{1} << 19);
  part_a.give_back(uint64_t{1} << 20);
  budget->warn_refused("C");
  bits.give_back(1536);
  budget->warn_refused("D");
  texts.give_back(700);
  budget->warn_refused("E");
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{
                "A" + pass + "; the most are held by PartsEngine (4.0 MiB), HashMap (3.5 MiB) and Bitarray (1.5 MiB)",
                "B" + pass + "; the most are held by HashMap (3.5 MiB), PartsEngine (1.0 MiB) and Bitarray (1.5 KiB)",
                "C" + pass + "; the most are held by Bitarray (1.5 KiB) and MsgLogManager (700 bytes)",
                "D" + pass + "; the most are held by MsgLogManager (700 bytes)", "E" + pass}));
  EXPECT_EQ(budget->in_use(), uint64_t{5} << 18);
  EXPECT_TRUE(budget->largest_holders(3).empty());
}

// A pooled lease takes a 4096th of a large limit beyond what it grows by and
// keeps what it gives back up to that: small entries made and freed in turn
// leave the shared count as it is, a growth past them takes from the budget
// again (only what it needs when the budget has no room for more), and all
// of it comes back when the lease goes. Under kMinPooledLimit it counts as
// any lease does.
TEST(TableBudget, APooledLeaseKeepsSpareBytesOfALargeLimitOnly) {
  const uint64_t limit = core::TableBudget::kMinPooledLimit;
  const uint64_t cap = limit / 4096;
  auto budget = core::TableBudget::create(limit);
  core::TableBudget::Lease lease = budget->lease("Bitarray");
  lease.pool_small_growths();
  ASSERT_TRUE(lease.grow(48));
  EXPECT_EQ(lease.bytes(), 48u);
  EXPECT_EQ(budget->in_use(), 48 + cap);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(lease.grow(48));
    lease.give_back(48);
  }
  EXPECT_EQ(budget->in_use(), 48 + cap);
  EXPECT_EQ(budget->largest_holders(1).front().second, 48 + cap);
  // Given back past the cap, half the cap stays.
  ASSERT_TRUE(lease.grow(2 * cap));
  lease.give_back(2 * cap + 48);
  EXPECT_EQ(lease.bytes(), 0u);
  EXPECT_EQ(budget->in_use(), cap / 2);
  // A growth near the largest count is refused, its spare bytes included.
  {
    core::TableBudget::Lease fresh = budget->lease("Bitarray");
    fresh.pool_small_growths();
    EXPECT_FALSE(fresh.grow(UINT64_MAX - 100));
    EXPECT_EQ(fresh.bytes(), 0u);
    EXPECT_EQ(budget->in_use(), cap / 2);
  }
  // Near the limit a growth takes only what it needs, and past it is refused.
  core::TableBudget::Lease other = budget->lease();
  ASSERT_TRUE(other.grow(limit - cap / 2 - 100));
  EXPECT_TRUE(lease.grow(cap / 2 + 100));
  EXPECT_EQ(budget->in_use(), limit);
  EXPECT_FALSE(lease.grow(1));
  lease = core::TableBudget::Lease{};
  other = core::TableBudget::Lease{};
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_TRUE(budget->largest_holders(1).empty());

  budget->set_limit(limit - 1);
  core::TableBudget::Lease exact = budget->lease("Bitarray");
  exact.pool_small_growths();
  ASSERT_TRUE(exact.grow(48));
  EXPECT_EQ(budget->in_use(), 48u);
  exact.give_back(48);
  EXPECT_EQ(budget->in_use(), 0u);
}

// A lease joined to another becomes an empty one of its budget and holder,
// as a sibling made in its place would: what it held goes back, its bytes
// are named with its new holder's, and the refusals it told are forgotten.
TEST(TableBudget, AJoinedLeaseCountsAsASiblingOfTheOther) {
  testing_support::LogCapture log;
  auto budget = core::TableBudget::create(1000);
  auto other = core::TableBudget::create(1000);
  core::TableBudget::Lease engine = budget->lease("PartsEngine");
  struct Case {
    const char* name;
    core::TableBudget::Lease before;
    uint64_t held;
  };
  Case cases[] = {
      {"empty", core::TableBudget::Lease{}, 0},
      {"of another holder", budget->lease("HashMap"), 300},
      {"of another budget", other->lease("PartsEngine"), 200},
      {"pooled", budget->lease("Bitarray"), 0},
  };
  cases[3].before.pool_small_growths();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.held != 0) ASSERT_TRUE(c.before.grow(c.held));
    core::TableBudget::Lease lease = std::move(c.before);
    lease.join(engine);
    EXPECT_EQ(lease.bytes(), 0u);
    EXPECT_EQ(lease.budget(), budget);
    EXPECT_EQ(budget->in_use(), 0u);
    EXPECT_EQ(other->in_use(), 0u);
    ASSERT_TRUE(lease.grow(100));
    EXPECT_EQ(budget->largest_holders(3), (std::vector<std::pair<std::string, uint64_t>>{{"PartsEngine", 100}}));
    EXPECT_FALSE(lease.grow(1000));
    lease.warn_refused("A part");
    EXPECT_TRUE(lease.told_refusals());
    lease.join(engine);
    EXPECT_FALSE(lease.told_refusals());
    EXPECT_EQ(budget->in_use(), 0u);
  }
  core::TableBudget::Lease none;
  core::TableBudget::Lease lease = budget->lease("HashMap");
  ASSERT_TRUE(lease.grow(10));
  lease.join(none);
  EXPECT_EQ(lease.budget(), nullptr);
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_TRUE(lease.grow(5000));
  EXPECT_EQ(log.take().size(), std::size(cases));
}

// A record's lease grown through its table's pooled lease takes the pool's
// spare bytes: the budget counts them once, as the pool's until they are
// taken and as the record's after, the holder names them all, and bytes
// given back go to the pool. A refusal is the budget's; a record that goes
// without giving back through the pool still gives the budget its bytes. A
// pool of another holder or budget is passed over: the record grows and
// gives back alone.
TEST(TableBudget, ARecordGrownThroughItsTablesPoolCountsOnce) {
  constexpr uint64_t limit = core::TableBudget::kMinPooledLimit;
  constexpr uint64_t cap = limit >> 12;
  auto budget = core::TableBudget::create(limit);
  core::TableBudget::Lease pool = budget->lease("PartsEngine");
  pool.pool_small_growths();
  core::TableBudget::Lease record;
  record.join(pool);
  ASSERT_TRUE(record.grow_within(pool, 4000));
  EXPECT_EQ(record.bytes(), 4000u);
  EXPECT_EQ(pool.bytes(), 0u);
  EXPECT_EQ(budget->in_use(), 4000 + cap);
  {
    core::TableBudget::Lease second;
    second.join(pool);
    ASSERT_TRUE(second.grow_within(pool, 100));
    EXPECT_EQ(budget->in_use(), 4000 + cap);
    second.give_back_within(pool, 100);
    EXPECT_EQ(second.bytes(), 0u);
  }
  EXPECT_EQ(budget->in_use(), 4000 + cap);
  EXPECT_EQ(budget->largest_holders(3), (std::vector<std::pair<std::string, uint64_t>>{{"PartsEngine", 4000 + cap}}));
  // A record dropped with its bytes gives them to the budget itself.
  record = core::TableBudget::Lease{};
  EXPECT_EQ(budget->in_use(), cap);
  // Past the limit both leases stay as they were.
  core::TableBudget::Lease big;
  big.join(pool);
  EXPECT_FALSE(big.grow_within(pool, limit + 1));
  EXPECT_EQ(big.bytes(), 0u);
  EXPECT_EQ(budget->in_use(), cap);

  struct Case {
    const char* name;
    std::shared_ptr<core::TableBudget> budget;
    const char* holder;
  };
  auto other = core::TableBudget::create(limit);
  const Case cases[] = {{"another holder", budget, "HashMap"}, {"another budget", other, "PartsEngine"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::TableBudget::Lease alone = c.budget->lease(c.holder);
    const uint64_t before = c.budget->in_use();
    ASSERT_TRUE(alone.grow_within(pool, 300));
    EXPECT_EQ(c.budget->in_use(), before + 300);
    EXPECT_EQ(pool.bytes(), 0u);
    alone.give_back_within(pool, 300);
    EXPECT_EQ(c.budget->in_use(), before);
  }
  EXPECT_EQ(budget->in_use(), cap);
  pool = core::TableBudget::Lease{};
  EXPECT_EQ(budget->in_use(), 0u);
}

// A holder tells each kind of refusal once, then holds its peace until a
// growth of its own leaves the budget room for the smallest growth refused
// since: a loop of refused calls, or one that mixes them with smaller calls
// that fit, is told of once. Kinds are told apart by their wording before it
// is formatted, and each holder tells its own.
TEST(TableBudget, ALeaseTellsEachKindOfRefusalOnceUntilTheBudgetHasRoomAgain) {
  testing_support::LogCapture log;
  auto budget = core::TableBudget::create(100);
  core::TableBudget::Lease a = budget->lease();
  core::TableBudget::Lease b = budget->lease();
  ASSERT_TRUE(a.grow(80));
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(a.grow(30));
    a.warn_refused("A table of {} bytes", 30 + i);
  }
  ASSERT_TRUE(a.grow(5));  // 15 left: no room for 30 yet
  EXPECT_FALSE(a.grow(30));
  a.warn_refused("A table of {} bytes", 30);
  a.warn_refused("A text of {} bytes", 30);  // another kind
  b.warn_refused("A record read beside b's");
  a.give_back(80);
  ASSERT_TRUE(a.grow(10));  // 85 left
  EXPECT_FALSE(a.grow(200));
  a.warn_refused("A table of {} bytes", 200);
  a.warn_refused("A table of {} bytes", 200);
  ASSERT_TRUE(b.grow(1));  // any growth of b shows room again
  EXPECT_FALSE(b.grow(200));
  b.warn_refused("A record read beside b's");
  core::TableBudget::Lease none;
  none.warn_refused("A lease of no budget");
  const std::string pass = " is refused: the native tables of the run would pass 100 bytes";
  EXPECT_EQ(log.take(), (std::vector<std::string>{"A table of 30 bytes" + pass, "A text of 30 bytes" + pass,
                                                  "A record read beside b's" + pass, "A table of 200 bytes" + pass,
                                                  "A record read beside b's" + pass}));
}

// The lease holds the vector's capacity; growing counts the new storage
// before it is made, with the old one beside it until it is freed, and the
// capacity at least doubles.
TEST(TableBudget, AVectorGrownThroughTheBudgetCountsItsStorage) {
  auto budget = core::TableBudget::create(100 * sizeof(int32_t));
  core::TableBudget::Lease lease = budget->lease();
  std::vector<int32_t> v;
  ASSERT_TRUE(core::reserve_counted(v, 10, lease));
  EXPECT_GE(v.capacity(), 10u);
  EXPECT_EQ(lease.bytes(), v.capacity() * sizeof(int32_t));
  ASSERT_TRUE(core::reserve_counted(v, 5, lease));  // room already
  EXPECT_EQ(v.capacity(), 10u);
  // Past double the capacity, the request is what is made.
  ASSERT_TRUE(core::reserve_counted(v, 35, lease));
  EXPECT_EQ(v.capacity(), 35u);
  EXPECT_EQ(budget->in_use(), 35 * sizeof(int32_t));
  // One more doubles it: 70 new beside 35 old would pass the 100 the budget
  // holds, though 70 alone would not.
  EXPECT_FALSE(core::reserve_counted(v, 36, lease));
  EXPECT_EQ(v.capacity(), 35u);
  EXPECT_EQ(budget->in_use(), 35 * sizeof(int32_t));
  budget->set_limit(105 * sizeof(int32_t));
  ASSERT_TRUE(core::reserve_counted(v, 36, lease));
  EXPECT_EQ(v.capacity(), 70u);
  EXPECT_EQ(budget->in_use(), 70 * sizeof(int32_t));
  lease = core::TableBudget::Lease{};
  EXPECT_EQ(budget->in_use(), 0u);
}

// A growth measured only after it was made counts when it fits; when it does
// not, the vector is cut back to what it held, in its old storage.
TEST(TableBudget, AGrowthCountedAfterTheFactIsCutBackWhenItDoesNotFit) {
  auto budget = core::TableBudget::create(100);
  core::TableBudget::Lease lease = budget->lease();
  std::vector<uint8_t> v;
  ASSERT_TRUE(core::reserve_counted(v, 10, lease));
  v.assign({1, 2, 3});
  v.insert(v.end(), 50, 4);  // 53 bytes: fits
  EXPECT_TRUE(core::count_growth(v, 3, 10, lease));
  EXPECT_EQ(lease.bytes(), v.capacity());
  const std::size_t size = v.size(), capacity = v.capacity();
  v.insert(v.end(), 200, 5);  // past the 100 bytes
  EXPECT_FALSE(core::count_growth(v, size, capacity, lease));
  EXPECT_EQ(v.size(), size);
  EXPECT_EQ(v.capacity(), capacity);
  EXPECT_EQ(v.back(), 4);
  EXPECT_EQ(budget->in_use(), capacity);
}

// Tables read in place of others take the old ones' bytes first and the
// budget only for the rest: a table as large as the two it replaces fits in
// a full budget. Dropped unsettled (the read was refused), the credit gives
// every old lease back what it held, whatever the new lease took and gave
// back meanwhile; settled, the old leases are empty and the budget holds
// the new table alone.
TEST(TableBudget, ACreditLendsTheBytesOfTheTablesReplaced) {
  struct Row {
    const char* what;
    uint64_t grow, give_back;
    bool fits, settle;
    uint64_t in_use_after;
  };
  const Row rows[] = {
      {"as large as the old tables, refused later", 90, 0, true, false, 90},
      {"as large, kept", 90, 0, true, true, 90},
      {"past the room beside them", 96, 0, false, false, 90},
      {"larger by what the budget has, kept", 95, 0, true, true, 95},
      {"grown and given back in part, refused", 80, 70, true, false, 90},
      {"grown and given back in part, kept", 80, 70, true, true, 10},
      {"smaller, kept", 30, 0, true, true, 30},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto budget = core::TableBudget::create(95);
    core::TableBudget::Lease a = budget->lease(), b = budget->lease(), staged;
    ASSERT_TRUE(a.grow(60));
    ASSERT_TRUE(b.grow(30));
    {
      core::TableCredit credit;
      credit.take(a);
      credit.take(b);
      EXPECT_EQ(a.bytes() + b.bytes(), 0u);
      EXPECT_EQ(budget->in_use(), 90u);
      staged = budget->lease();
      EXPECT_EQ(staged.grow_from(credit.lease(), r.grow), r.fits);
      staged.give_back(r.give_back);
      if (r.settle) {
        credit.settle();
        a = std::move(staged);
        b = {};
      } else {
        staged = {};
      }
    }
    EXPECT_EQ(budget->in_use(), r.in_use_after);
    if (!r.settle) {
      EXPECT_EQ(a.bytes(), 60u);
      EXPECT_EQ(b.bytes(), 30u);
    }
  }
}

// Holders behind different locks share the budget without a lock of its
// own: leases grown and given back on several threads at once never hold
// more than the limit together, and give all of it back.
TEST(TableBudget, ConcurrentLeasesNeverPassTheLimit) {
  auto budget = core::TableBudget::create(1000);
  std::vector<std::thread> threads;
  std::atomic<bool> over{false};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      core::TableBudget::Lease lease = budget->lease();
      for (int i = 0; i < 20000; ++i) {
        if (lease.grow(300) && budget->in_use() > 1000) over = true;
        lease.give_back(i % 2 ? 300 : 0);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(over);
  EXPECT_EQ(budget->in_use(), 0u);
}

}  // namespace

}  // namespace table_budget_test
