// The text runs sprites keep: one run per pen position, the runs of all the
// sprites of a run held to one bound with the oldest dropped first, and what
// they hold counted in the run's native-table budget.
#include "gfx/sprite_text_runs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/table_budget.h"
#include "gfx/sprite.h"
#include "gfx/sprite_ops.h"
#include "testing/log_capture.h"

namespace sprite_text_runs_test {

namespace {

using gfx::SpriteTextRun;
using gfx::SpriteTextRuns;
using gfx::TextRunPool;
using Recorded = SpriteTextRuns::Recorded;

SpriteTextRun run(std::string text, int32_t x, int32_t y, float size = 16) {
  gfx::font::TextStyle style;
  style.size = size;
  return {std::move(text), style, x, y};
}

// The log as "text@x,y" entries, in order.
std::vector<std::string> shown(const SpriteTextRuns& log) {
  std::vector<std::string> out;
  for (const SpriteTextRun& r : log) out.push_back(fmt::format("{}@{},{}", r.text, r.pen_x, r.pen_y));
  return out;
}

// A text drawn again where a run was takes its place, keeping the place in
// the order; the same text in the same style changes nothing at all; every
// other position is a run of its own.
TEST(SpriteTextRuns, OneRunPerPenPosition) {
  struct Step {
    const char* what;
    SpriteTextRun run;
    Recorded recorded;
    std::vector<std::string> after;
  };
  gfx::font::TextStyle red;
  red.color = {255, 0, 0, 255};
  const std::vector<Step> steps = {
      {"a first run", run("a", 0, 0), Recorded::Changed, {"a@0,0"}},
      {"the same again", run("a", 0, 0), Recorded::Unchanged, {"a@0,0"}},
      {"another text in its place", run("b", 0, 0), Recorded::Changed, {"b@0,0"}},
      {"the same text in another style", {"b", red, 0, 0}, Recorded::Changed, {"b@0,0"}},
      {"another x", run("c", 1, 0), Recorded::Changed, {"b@0,0", "c@1,0"}},
      {"another y", run("d", 0, 1), Recorded::Changed, {"b@0,0", "c@1,0", "d@0,1"}},
      {"x and y swapped", run("e", -1, 0), Recorded::Changed, {"b@0,0", "c@1,0", "d@0,1", "e@-1,0"}},
      {"y -1 is not x -1", run("f", 0, -1), Recorded::Changed, {"b@0,0", "c@1,0", "d@0,1", "e@-1,0", "f@0,-1"}},
      {"the first position again keeps its place",
       run("a long text past the string's own room", 0, 0),
       Recorded::Changed,
       {"a long text past the string's own room@0,0", "c@1,0", "d@0,1", "e@-1,0", "f@0,-1"}},
      {"the extremes",
       run("g", INT32_MIN, INT32_MAX),
       Recorded::Changed,
       {"a long text past the string's own room@0,0", "c@1,0", "d@0,1", "e@-1,0", "f@0,-1",
        fmt::format("g@{},{}", INT32_MIN, INT32_MAX)}},
  };
  SpriteTextRuns log;
  uint64_t version = log.version();
  for (const Step& s : steps) {
    EXPECT_EQ(log.record(s.run), s.recorded) << s.what;
    EXPECT_EQ(shown(log), s.after) << s.what;
    EXPECT_EQ(log.version() != version, s.recorded == Recorded::Changed) << s.what;
    version = log.version();
  }
  ASSERT_TRUE(log.pool());
  EXPECT_EQ(log.pool()->runs(), log.size());
  EXPECT_EQ(log.pool()->bytes(), log.held_bytes());
  log.clear();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(log.pool()->runs(), 0u);
  EXPECT_EQ(log.pool()->bytes(), 0u) << "a cleared log lets its room go";
}

// A sprite redrawn in place keeps one run however often it is drawn; the
// translated layer stays while the same text is drawn again, and goes when
// another text takes its place.
TEST(SpriteTextRuns, ASpriteRedrawnInPlaceKeepsOneRun) {
  gfx::Sprite sp;
  for (int i = 0; i < 1000; ++i) gfx::scene::record_sprite_text_run(sp, "Score 42", {}, 4, 4);
  ASSERT_EQ(sp.text_layers.size(), 1u);
  const uint64_t bytes = sp.text_layers.held_bytes();
  sp.text_overlay = gfx::texture::new_transparent(1, 1);
  gfx::scene::record_sprite_text_run(sp, "Score 42", {}, 4, 4);
  EXPECT_TRUE(sp.text_overlay);
  EXPECT_EQ(sp.text_layers.held_bytes(), bytes);
  gfx::scene::record_sprite_text_run(sp, "Score 43", {}, 4, 4);
  EXPECT_FALSE(sp.text_overlay);
  EXPECT_EQ(shown(sp.text_layers), (std::vector<std::string>{"Score 43@4,4"}));
}

// The logs of one pool are held to its bound together: past it the runs
// first drawn longest ago go, from whichever log holds them, and a run drawn
// again in place keeps the age of its first drawing. The pool counts what
// its logs hold, and each log what it holds.
TEST(SpriteTextRuns, OnePoolDropsTheOldestRunsOfAllItsLogs) {
  auto pool = std::make_shared<TextRunPool>(16 * 1024);
  SpriteTextRuns a, b;
  a.join(pool);
  b.join(pool);
  // Alternating, a first: a0 b0 a1 b1 ...; a0 is drawn again every frame,
  // and stays the oldest.
  for (int n = 0; n < 400; ++n) {
    ASSERT_EQ(a.record(run(fmt::format("a{}", n), n, 0)), Recorded::Changed);
    ASSERT_EQ(b.record(run(fmt::format("b{}", n), n, 0)), Recorded::Changed);
    if (a.front().pen_x == 0) a.record(run(fmt::format("a0 drawn again {}", n), 0, 0));
    EXPECT_LE(pool->bytes(), pool->bound());
    EXPECT_EQ(pool->bytes(), a.held_bytes() + b.held_bytes());
    EXPECT_EQ(pool->runs(), a.size() + b.size());
    // What is kept is the newest runs of both in the order of their first
    // drawing: a's first run is b's, or the one after it.
    ASSERT_FALSE(a.empty() || b.empty());
    EXPECT_TRUE(a.front().pen_x == b.front().pen_x + 1 || a.front().pen_x == b.front().pen_x) << n;
    for (std::size_t i = 1; i < a.size(); ++i) ASSERT_EQ(a[i].pen_x, a[i - 1].pen_x + 1);
    for (std::size_t i = 1; i < b.size(); ++i) ASSERT_EQ(b[i].pen_x, b[i - 1].pen_x + 1);
    EXPECT_EQ(a.back().pen_x, n);
    EXPECT_EQ(b.back().pen_x, n);
  }
  EXPECT_GT(a.front().pen_x, 0) << "the run drawn again went by its first drawing";
  EXPECT_GT(a.size(), 20u);
}

// The same over every length around the steps of the storage (a log's room
// doubles, and the room of dropped runs is taken back in batches of 64 once
// they are as many as the runs kept): random draws, redraws in place, clears
// and copies over three logs of one pool, each log held to what a plain list
// of (position, text, age) gives, the pool's bound dropping the runs that are
// globally oldest.
TEST(SpriteTextRuns, ManyChangesMatchAPlainList) {
  struct Entry {
    int32_t x, y;
    std::string text;
    uint64_t age;
  };
  std::mt19937 rng(7);
  auto pool = std::make_shared<TextRunPool>(48 * 1024);
  std::vector<SpriteTextRuns> logs(3);
  std::vector<std::deque<Entry>> plain(3);
  for (auto& l : logs) l.join(pool);
  uint64_t age = 0;
  auto check = [&](int step) {
    for (std::size_t i = 0; i < logs.size(); ++i) {
      ASSERT_EQ(logs[i].size(), plain[i].size()) << "step " << step << " log " << i;
      for (std::size_t k = 0; k < plain[i].size(); ++k) {
        ASSERT_EQ(logs[i][k].text, plain[i][k].text) << "step " << step << " log " << i << " run " << k;
        ASSERT_EQ(logs[i][k].pen_x, plain[i][k].x);
        ASSERT_EQ(logs[i][k].pen_y, plain[i][k].y);
      }
    }
    uint64_t held = 0;
    std::size_t runs = 0;
    for (const auto& l : logs) {
      held += l.held_bytes();
      runs += l.size();
    }
    ASSERT_EQ(pool->bytes(), held);
    ASSERT_EQ(pool->runs(), runs);
  };
  // The plain list drops as many of the oldest runs as the pool did, each
  // the oldest of all but the log's last run just drawn.
  auto drop_like_the_pool = [&](std::size_t keep) {
    std::size_t total = 0;
    for (const auto& p : plain) total += p.size();
    while (total > pool->runs()) {
      std::size_t oldest = plain.size();
      for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain[i].empty() || (i == keep && plain[i].size() <= 1)) continue;
        if (oldest == plain.size() || plain[i].front().age < plain[oldest].front().age) oldest = i;
      }
      ASSERT_LT(oldest, plain.size());
      plain[oldest].pop_front();
      --total;
    }
  };
  for (int step = 0; step < 8000; ++step) {
    const std::size_t i = rng() % logs.size();
    const uint32_t what = rng() % 1000;
    if (what < 3) {
      logs[i].clear();
      plain[i].clear();
    } else if (what < 5) {
      // A copy of another log, as a text copy makes it: drawn now, in order.
      const std::size_t from = (i + 1) % logs.size();
      logs[i].assign(SpriteTextRuns(logs[from]));
      plain[i] = plain[from];
      for (Entry& e : plain[i]) e.age = ++age;
      drop_like_the_pool(i);
    } else {
      // Positions on a grid small enough that many draws land in place, and
      // texts of every length around the string's own room.
      const int32_t x = static_cast<int32_t>(rng() % 40), y = static_cast<int32_t>(rng() % 40) * 20;
      std::string text(1 + rng() % 40, static_cast<char>('a' + rng() % 26));
      auto in_place =
          std::find_if(plain[i].begin(), plain[i].end(), [&](const Entry& e) { return e.x == x && e.y == y; });
      const Recorded r = logs[i].record(run(text, x, y));
      if (in_place != plain[i].end()) {
        ASSERT_EQ(r, in_place->text == text ? Recorded::Unchanged : Recorded::Changed) << step;
        in_place->text = text;
      } else {
        ASSERT_EQ(r, Recorded::Changed) << step;
        plain[i].push_back({x, y, text, ++age});
      }
      drop_like_the_pool(i);
    }
    check(step);
    if (::testing::Test::HasFatalFailure()) return;
    if (step % 997 == 0) {
      // A log moved (as a sprite is when it is released) stays in the pool's order.
      SpriteTextRuns moved = std::move(logs[i]);
      logs[i] = std::move(moved);
    }
  }
  EXPECT_LE(pool->bytes(), pool->bound());
}

// With a budget, the pool counts what its logs hold in it, exactly as they
// hold it: grown before a run is built, given back as runs go. When the
// budget has no room for a run, older runs make way for it; with none left
// to drop it is refused, told once.
TEST(SpriteTextRuns, CountsInTheBudgetAndMakesRoomForNewRuns) {
  const auto budget = core::TableBudget::create();
  auto pool = std::make_shared<TextRunPool>();
  pool->count_in(budget->lease("sprites"));
  gfx::Sprite a, b;
  a.number = 4;
  b.number = 5;
  a.text_layers.join(pool);
  b.text_layers.join(pool);
  for (int i = 0; i < 1000; ++i) gfx::scene::record_sprite_text_run(a, fmt::format("run {}", i), {}, i, 0);
  EXPECT_EQ(budget->in_use(), pool->bytes());
  EXPECT_GE(budget->in_use(), 1000 * (sizeof(SpriteTextRun) + 32));
  // The budget full: b's runs push a's oldest out, a run for a run.
  budget->set_limit(budget->in_use());
  testing_support::LogCapture log;
  for (int i = 0; i < 10; ++i) gfx::scene::record_sprite_text_run(b, fmt::format("new {}", i), {}, i, 0);
  EXPECT_EQ(b.text_layers.size(), 10u);
  EXPECT_LT(a.text_layers.size(), 1000u);
  EXPECT_EQ(a.text_layers.front().text, fmt::format("run {}", 1000 - a.text_layers.size()));
  EXPECT_LE(budget->in_use(), budget->limit());
  EXPECT_TRUE(log.take().empty());
  // Nothing left to drop: refused, and told once.
  gfx::Scene scene;
  gfx::scene::clear_sprite_text(a, scene);
  gfx::scene::clear_sprite_text(b, scene);
  EXPECT_EQ(budget->in_use(), 0u);
  budget->set_limit(100);
  gfx::Sprite c;
  c.number = 6;
  c.text_layers.join(pool);
  for (int i = 0; i < 3; ++i) gfx::scene::record_sprite_text_run(c, "refused", {}, 0, 0);
  EXPECT_TRUE(c.text_layers.empty());
  EXPECT_EQ(budget->in_use(), 0u);
  const auto lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("The text log of sprite 6 is refused: the native tables of the run would pass 100 bytes", 0),
            0u);
  // Every byte comes back as the logs go.
  budget->set_limit(core::kMaxNativeTableBytes);
  gfx::scene::record_sprite_text_run(c, "counted", {}, 0, 0);
  EXPECT_GT(budget->in_use(), 0u);
  EXPECT_EQ(budget->in_use(), c.text_layers.held_bytes());
  { gfx::Sprite gone = std::move(c); }
  EXPECT_EQ(budget->in_use(), 0u);
}

// A copy holds its runs on its own and counts nothing; given to a log of the
// pool it counts there whatever the budget holds (it copies what another log
// counts), as drawn now. A sprite released stays in its pool holding none.
TEST(SpriteTextRuns, CopiesCountWhereTheyAreHeld) {
  const auto budget = core::TableBudget::create();
  auto pool = std::make_shared<TextRunPool>();
  pool->count_in(budget->lease("sprites"));
  gfx::Sprite src, dst;
  src.text_layers.join(pool);
  dst.text_layers.join(pool);
  for (int i = 0; i < 50; ++i) gfx::scene::record_sprite_text_run(src, fmt::format("line {}", i), {}, 0, 20 * i);
  const uint64_t one = budget->in_use();
  const SpriteTextRuns copy = src.text_layers;
  EXPECT_EQ(shown(copy), shown(src.text_layers));
  EXPECT_EQ(copy.pool(), nullptr);
  EXPECT_EQ(budget->in_use(), one);
  budget->set_limit(one);
  gfx::scene::set_sprite_text_runs(dst, copy);
  EXPECT_EQ(shown(dst.text_layers), shown(src.text_layers));
  EXPECT_EQ(budget->in_use(), src.text_layers.held_bytes() + dst.text_layers.held_bytes());
  EXPECT_GT(budget->in_use(), one);
  gfx::Scene scene;
  gfx::scene::release_sprite(dst, scene);
  EXPECT_TRUE(dst.text_layers.empty());
  EXPECT_EQ(dst.text_layers.pool(), pool);
  EXPECT_EQ(budget->in_use(), one);
  // The copy's runs move with it into a pool: counted there from then on.
  SpriteTextRuns on_its_own = copy;
  budget->set_limit(core::kMaxNativeTableBytes);
  on_its_own.join(pool);
  EXPECT_EQ(budget->in_use(), one + on_its_own.held_bytes());
}

// One run larger than a quarter of the pool's bound is drawn but not kept,
// told once; the pool's other runs stay.
TEST(SpriteTextRuns, ARunTooLargeToKeepIsToldOnce) {
  gfx::Sprite sp;
  sp.number = 9;
  sp.text_layers.join(std::make_shared<TextRunPool>(8192));
  gfx::scene::record_sprite_text_run(sp, "kept", {}, 0, 0);
  testing_support::LogCapture log;
  const std::string big(1900, 'x');
  gfx::scene::record_sprite_text_run(sp, big, {}, 10, 0);
  gfx::scene::record_sprite_text_run(sp, big, {}, 20, 0);
  EXPECT_EQ(shown(sp.text_layers), (std::vector<std::string>{"kept@0,0"}));
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "A text of 1900 bytes drawn into sprite 9 is not kept for the text export: the text runs "
                            "of a game hold at most 8192 bytes, a quarter of them for one run"}));
  gfx::scene::record_sprite_text_run(sp, std::string(1500, 'y'), {}, 30, 0);
  EXPECT_EQ(sp.text_layers.size(), 2u);
}

}  // namespace
}  // namespace sprite_text_runs_test
