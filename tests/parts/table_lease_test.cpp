// Parts and what they hold in a run's native-table budget, below the
// library: a copy of an engine counts as the original does, and each copy
// gives back what it holds when it goes.
#include <gtest/gtest.h>

#include "core/table_budget.h"
#include "parts/compose.h"
#include "parts/construction.h"
#include "parts/engine.h"
#include "parts/motion.h"

namespace parts {
namespace {

TEST(PartsTableLease, ACopyOfAnEngineCountsAsTheOriginalDoes) {
  const auto budget = core::TableBudget::create();
  PartsEngineState e = new_engine(64, 64);
  e.table_budget = budget;
  set_pos(e, 1, 0, 0);
  add_motion_pos(e, 1, 0, 0, 5, 5, 0, 100);
  ASSERT_TRUE(add_construction_command(e, 1, 1, construction::Create{4, 4}));
  const uint64_t held = budget->in_use();
  ASSERT_GT(held, kPartBytes);
  {
    PartsEngineState copy = e;
    EXPECT_EQ(budget->in_use(), 2 * held);
    release_part(copy, 1);
    EXPECT_EQ(budget->in_use(), held);
    // A copy of a copy's part counts once more, however it is made.
    set_pos(copy, 2, 0, 0);
    PartsEngineState again = copy;
    EXPECT_EQ(budget->in_use(), held + 2 * kPartBytes);
  }
  EXPECT_EQ(budget->in_use(), held);
  release_all_parts(e);
  EXPECT_EQ(budget->in_use(), 0u);
  // An engine outside a run counts nothing and refuses nothing.
  PartsEngineState bare = new_engine(64, 64);
  budget->set_limit(0);
  set_pos(bare, 1, 0, 0);
  EXPECT_NE(bare.find(1), nullptr);
  EXPECT_EQ(budget->in_use(), 0u);
}

}  // namespace
}  // namespace parts
