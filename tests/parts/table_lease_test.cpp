// Parts and what they hold in a run's native-table budget, below the
// library: a copy of an engine counts as the original does, and each copy
// gives back what it holds when it goes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/table_budget.h"
#include "parts/compose.h"
#include "parts/construction.h"
#include "parts/engine.h"
#include "parts/motion.h"
#include "parts/numeral_font.h"
#include "parts/save_image.h"

namespace parts {
namespace {

TEST(PartsTableLease, ACopyOfAnEngineCountsAsTheOriginalDoes) {
  // Below the limits at which the engine's own lease keeps spare bytes, the
  // count is what the records hold.
  const auto budget = core::TableBudget::create(core::TableBudget::kMinPooledLimit - 1);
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

// With a run's budget, parts made and released in turn take their bytes
// from the engine's own lease and give them back to it: the count stays
// within the few spare bytes that lease keeps, a released part's bytes let
// another be made at a limit they fill, and the engine's end gives back
// everything.
TEST(PartsTableLease, PartsMadeAndReleasedInTurnKeepTheirBytesInTheEngine) {
  const auto budget = core::TableBudget::create();
  const uint64_t spare = budget->limit() >> 12;
  {
    PartsEngineState e = new_engine(64, 64);
    e.table_budget = budget;
    for (int32_t round = 0; round < 7 * 1500; ++round) {
      set_pos(e, 1 + round % 7, 0, 0);
      add_motion_pos(e, 1 + round % 7, 0, 0, 5, 5, 0, 100);
      add_motion_pos(e, 1 + round % 7, 0, 0, 5, 5, 0, 200);
      if (round % 7 == 6)
        for (int32_t n = 1; n <= 7; ++n) release_part(e, n);
    }
    for (int32_t n = 1; n <= 7; ++n) ASSERT_EQ(e.find(n), nullptr);
    EXPECT_LE(budget->in_use(), spare);
    // At a limit the engine's bytes fill, a released part's bytes make room
    // for the next one.
    budget->set_limit(budget->in_use() + 10);
    set_pos(e, 1, 0, 0);
    ASSERT_NE(e.find(1), nullptr);
    release_part(e, 1);
    set_pos(e, 2, 0, 0);
    EXPECT_NE(e.find(2), nullptr);
  }
  EXPECT_EQ(budget->in_use(), 0u);
}

// An image loaded in place of another engine counts, once the old engine
// has gone, what a load of it into a new engine counts, its numeral fonts
// included: the dry read builds the fonts and the read in the old one's place
// takes them with what they hold, so they count once. At a limit that holds
// just one engine the load still goes through: the dry read counts with the
// old engine's bytes lent to it, and the second read after the old one went.
TEST(PartsTableLease, AnImageLoadedInPlaceOfAnotherCountsAsALoadIntoANewEngine) {
  constexpr auto kEnc = core::TextEncoding::ShiftJis;
  PartsEngineState source = new_engine(64, 64);
  for (int32_t n = 1; n <= 5; ++n) add_motion_pos(source, n, 0, 0, 5, 5, 0, 100 * n);
  for (int32_t i = 0; i < 3; ++i) {
    source.numeral_fonts.push_back(new_numeral_font());
    source.numeral_fonts.back().kind = NumeralFontKind::CgPerCell;
  }
  const auto words = save_image(source, kEnc);
  const auto budget = core::TableBudget::create(core::TableBudget::kMinPooledLimit - 1);
  const auto load = [&](PartsEngineState& e, PartsEngineState* replaces, const std::function<void()>& drop) {
    e.table_budget = budget;
    return load_image(e, words, nullptr, kEnc, nullptr, drop, replaces);
  };
  uint64_t one = 0;
  {
    PartsEngineState e = new_engine(64, 64);
    ASSERT_TRUE(load(e, nullptr, {}));
    one = budget->in_use();
    ASSERT_GT(one, 5 * kPartBytes);
    ASSERT_EQ(e.numeral_fonts.size(), 3u);
  }
  ASSERT_EQ(budget->in_use(), 0u);
  std::optional<PartsEngineState> old(new_engine(64, 64));
  ASSERT_TRUE(load(*old, nullptr, {}));
  ASSERT_EQ(budget->in_use(), one);
  budget->set_limit(one);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    PartsEngineState fresh = new_engine(64, 64);
    int dropped = 0;
    ASSERT_TRUE(load(fresh, &*old, [&] {
      ++dropped;
      old.reset();
    }));
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(fresh.numeral_fonts.size(), 3u);
    EXPECT_EQ(save_image(fresh, kEnc), words);
    EXPECT_EQ(budget->in_use(), one);
    old.emplace(std::move(fresh));
  }
  old.reset();
  EXPECT_EQ(budget->in_use(), 0u);
}

}  // namespace
}  // namespace parts
