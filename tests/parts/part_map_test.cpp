// The part map's hash index against a plain ordered map, through insertions,
// erasures, growth, copies and moves, with its nodes from the map's own pool.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "parts/part_map.h"

namespace part_map_test {

using namespace parts;

namespace {

// Every number of the reference is found with its own record, a few others
// are not, and the walk gives the reference's order.
std::string mismatch(const PartMap& m, const std::map<int32_t, int>& ref, std::mt19937& rng) {
  if (m.size() != ref.size()) return "size " + std::to_string(m.size()) + " against " + std::to_string(ref.size());
  auto it = m.begin();
  for (const auto& [n, tag] : ref) {
    if (it == m.end() || it->first != n) return "order at " + std::to_string(n);
    ++it;
    const Part* p = m.get(n);
    if (!p || p->number != n || p->input_time != tag) return "record of " + std::to_string(n);
    if (m.find(n) == m.end() || m.find(n)->first != n || !m.contains(n)) return "find of " + std::to_string(n);
  }
  for (int i = 0; i < 8; ++i) {
    const int32_t n = static_cast<int32_t>(rng());
    if (m.contains(n) != ref.contains(n) || (m.get(n) != nullptr) != ref.contains(n))
      return "absent " + std::to_string(n);
  }
  return "";
}

Part record(int32_t n, int tag) {
  Part p;
  p.number = n;
  p.input_time = tag;
  return p;
}

TEST(PartMap, IndexFollowsTheMap) {
  // Number sets that stress the probing differently: eight numbers anywhere,
  // drawn again at every clear (the smallest table, with collisions and runs
  // that wrap past its end), dense runs reused over and over (long probe runs
  // emptied from the middle), numbers a power of two apart, and numbers
  // anywhere, including both ends of the range, and short runs of
  // consecutive numbers from a few bases (neighbouring home slots, runs
  // that meet and run into each other).
  enum class Numbers { Few, Dense, Strided, Anywhere, Runs };
  struct Case {
    const char* name;
    Numbers numbers;
    int clear_every;
  };
  const Case cases[] = {
      {"few", Numbers::Few, 40},
      {"dense", Numbers::Dense, 1000},
      {"strided", Numbers::Strided, 1000},
      {"anywhere", Numbers::Anywhere, 1000},
      {"runs", Numbers::Runs, 1500},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(7);
    std::vector<int32_t> pool(8);
    const auto draw_pool = [&] {
      for (int32_t& n : pool) n = static_cast<int32_t>(rng());
    };
    draw_pool();
    const auto number = [&]() -> int32_t {
      const uint32_t v = rng();
      switch (c.numbers) {
        case Numbers::Few: return pool[v % pool.size()];
        case Numbers::Dense: return static_cast<int32_t>(v % 200);
        case Numbers::Strided: return static_cast<int32_t>((v % 300) << 12);
        case Numbers::Anywhere:
          if (v % 17 == 0) return INT32_MAX - static_cast<int32_t>(v % 3);
          if (v % 19 == 0) return INT32_MIN + static_cast<int32_t>(v % 3);
          return static_cast<int32_t>(v);
        case Numbers::Runs: return pool[v % 3] / 16 * 8 + static_cast<int32_t>((v >> 8) % 40) - 20;
      }
      return 0;
    };
    PartMap m;
    std::map<int32_t, int> ref;
    for (int step = 0; step < 3000; ++step) {
      const int32_t n = number();
      const uint32_t op = rng() % 9;
      if (op < 5) {
        const bool fresh = !ref.contains(n);
        const auto [it, inserted] = m.emplace(n, record(n, step));
        ASSERT_EQ(inserted, fresh) << c.name << " step " << step;
        ASSERT_EQ(it->first, n);
        if (fresh) ref[n] = step;
      } else if (op < 7) {
        ASSERT_EQ(m.erase(n), ref.erase(n)) << c.name << " step " << step;
      } else if (!ref.empty()) {
        // Erase through an iterator, as a release does.
        const int32_t k = std::next(ref.begin(), static_cast<std::ptrdiff_t>(rng() % ref.size()))->first;
        m.erase(m.find(k));
        ref.erase(k);
      }
      if (step % c.clear_every == c.clear_every - 1) {
        m.clear();
        ref.clear();
        draw_pool();
      }
      // The number touched after every step, everything now and then.
      ASSERT_EQ(m.contains(n), ref.contains(n)) << c.name << " step " << step;
      if (ref.size() < 16 || step % 100 == 0) {
        ASSERT_EQ(mismatch(m, ref, rng), "") << c.name << " step " << step;
      }
    }
    ASSERT_EQ(mismatch(m, ref, rng), "") << c.name;
  }
}

TEST(PartMap, CopiesAndMovesKeepTheirOwnIndex) {
  std::mt19937 rng(3);
  PartMap m;
  std::map<int32_t, int> ref;
  for (int32_t n = -50; n < 150; ++n) {
    m.emplace(n * 7, record(n * 7, n));
    ref[n * 7] = n;
  }
  PartMap copy = m;
  PartMap assigned;
  assigned.emplace(5, record(5, 0));
  assigned = m;
  // Emptying the source must not touch the copies: their index names their own records.
  m.clear();
  EXPECT_EQ(mismatch(copy, ref, rng), "");
  EXPECT_EQ(mismatch(assigned, ref, rng), "");
  EXPECT_EQ(mismatch(m, {}, rng), "");
  PartMap moved = std::move(copy);
  EXPECT_EQ(mismatch(moved, ref, rng), "");
  moved.erase(0);
  ref.erase(0);
  moved.emplace(1, record(1, 99));
  ref[1] = 99;
  EXPECT_EQ(mismatch(moved, ref, rng), "");
  PartMap target;
  target = std::move(moved);
  EXPECT_EQ(mismatch(target, ref, rng), "");
  // A map moved from is empty and usable.
  moved.emplace(4, record(4, 4));
  EXPECT_EQ(mismatch(moved, {{4, 4}}, rng), "");
}

TEST(PartMap, CopiesAndMovesOutliveTheirSource) {
  // Enough records for several blocks of the pool, some of them made again
  // in freed nodes.
  std::mt19937 rng(5);
  std::map<int32_t, int> ref;
  std::optional<PartMap> source(std::in_place);
  for (int32_t n = 0; n < 3000; ++n) {
    source->emplace(n, record(n, n));
    ref[n] = n;
  }
  for (int32_t n = 0; n < 3000; n += 3) {
    source->erase(n);
    ref.erase(n);
  }
  for (int32_t n = 0; n < 600; n += 3) {
    source->emplace(n, record(n, -n));
    ref[n] = -n;
  }
  PartMap copy = *source;
  PartMap assigned;
  assigned = *source;
  std::optional<PartMap> moved_from(std::in_place, *source);
  PartMap moved = std::move(*moved_from);
  // The map moved from makes records of its own and then goes first.
  for (int32_t n = 0; n < 100; ++n) moved_from->emplace(n, record(n, 1));
  moved_from.reset();
  source.reset();
  EXPECT_EQ(mismatch(copy, ref, rng), "");
  EXPECT_EQ(mismatch(assigned, ref, rng), "");
  EXPECT_EQ(mismatch(moved, ref, rng), "");
  // Each keeps growing and shrinking on its own.
  for (int32_t n = 3000; n < 3500; ++n) copy.emplace(n, record(n, n));
  for (int32_t n = 1; n < 3000; n += 3) moved.erase(n);
  std::map<int32_t, int> grown = ref, shrunk = ref;
  for (int32_t n = 3000; n < 3500; ++n) grown[n] = n;
  for (int32_t n = 1; n < 3000; n += 3) shrunk.erase(n);
  EXPECT_EQ(mismatch(copy, grown, rng), "");
  EXPECT_EQ(mismatch(moved, shrunk, rng), "");
  EXPECT_EQ(mismatch(assigned, ref, rng), "");
}

// A part whose states a move left waiting (placement_due) is placed before
// any way into the map but the movers' own gives it out; a walk, an iterator
// or the plain map places every part that waits, a copy's parts wait as the
// original's, and a number listed for a part that went is passed over.
TEST(PartMap, WaitingStatesArePlacedBeforeThePartIsGivenOut) {
  // Part 3 shows 10 x 6 centred on (100, 50); its states were last placed
  // elsewhere.
  const Rect placed{95, 47, 10, 6};
  const auto waiting_map = [] {
    PartMap m;
    for (int32_t n = 1; n <= 5; ++n) m.emplace(n, record(n, n));
    Part& p = *m.get_for_move(3);
    p.origin_mode = 5;
    for (PartState& s : p.states) {
      s.content_width = 10;
      s.content_height = 6;
      s.draw_rect = {1, 2, 3, 4};
    }
    p.own.x = 100;
    p.own.y = 50;
    m.leave_placement_due(p, 3);
    return m;
  };
  struct Way {
    const char* what;
    std::function<PartMap&(PartMap&, std::optional<PartMap>&)> reach;
    bool placed;
  };
  const Way ways[] = {
      {"a lookup",
       [](PartMap& m, auto&) -> PartMap& {
         (void)m.get(3);
         return m;
       },
       true},
      {"a lookup of a const map",
       [](PartMap& m, auto&) -> PartMap& {
         (void)std::as_const(m).get(3);
         return m;
       },
       true},
      {"a lookup of another part",
       [](PartMap& m, auto&) -> PartMap& {
         (void)m.get(2);
         return m;
       },
       false},
      {"a move's lookup",
       [](PartMap& m, auto&) -> PartMap& {
         (void)m.get_for_move(3);
         return m;
       },
       false},
      {"an iterator to another part",
       [](PartMap& m, auto&) -> PartMap& {
         (void)m.find(1);
         return m;
       },
       true},
      {"an iterator of a const map",
       [](PartMap& m, auto&) -> PartMap& {
         (void)std::as_const(m).find(5);
         return m;
       },
       true},
      {"a walk",
       [](PartMap& m, auto&) -> PartMap& {
         (void)m.begin();
         return m;
       },
       true},
      {"a walk of a const map",
       [](PartMap& m, auto&) -> PartMap& {
         (void)std::as_const(m).begin();
         return m;
       },
       true},
      {"the plain map",
       [](PartMap& m, auto&) -> PartMap& {
         (void)m.ordered();
         return m;
       },
       true},
      {"the plain map by conversion",
       [](PartMap& m, auto&) -> PartMap& {
         (void)static_cast<const PartMap::Map&>(m).size();
         return m;
       },
       true},
      {"making the part again",
       [](PartMap& m, auto&) -> PartMap& {
         (void)m.emplace(3);
         return m;
       },
       true},
      {"a copy", [](PartMap& m, std::optional<PartMap>& other) -> PartMap& { return other.emplace(m); }, false},
      {"a copy assigned",
       [](PartMap& m, std::optional<PartMap>& other) -> PartMap& {
         other.emplace();
         *other = m;
         return *other;
       },
       false},
      {"a moved map", [](PartMap& m, std::optional<PartMap>& other) -> PartMap& { return other.emplace(std::move(m)); },
       false},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    PartMap m = waiting_map();
    std::optional<PartMap> other;
    PartMap& target = w.reach(m, other);
    const Part& p = *target.get_for_move(3);
    EXPECT_EQ(p.placement_due == 0, w.placed);
    // What waits is placed from the list.
    if (!w.placed) target.place_waiting();
    EXPECT_EQ(p.placement_due, 0);
    for (const PartState& s : p.states) {
      EXPECT_EQ(s.draw_rect, placed);
      EXPECT_EQ(s.origin_x, -5);
      EXPECT_EQ(s.origin_y, -3);
    }
  }
  // The number of a part that went, and of one made again in its place,
  // touches neither.
  PartMap m = waiting_map();
  m.erase(3);
  m.emplace(3, record(3, 3));
  m.place_waiting();
  EXPECT_EQ(m.get_for_move(3)->states[0].draw_rect, Rect{});
  // Placed by a lookup and moved again, many times: the list stays bounded
  // and the last move's states are the ones placed.
  Part& q = *m.get_for_move(4);
  q.states[1].content_width = 7;
  for (int32_t i = 0; i < 1000; ++i) {
    q.own.x = i;
    m.leave_placement_due(q, 4);
    if (i + 1 < 1000) m.get(4);
  }
  m.place_waiting();
  EXPECT_EQ(q.states[1].draw_rect, (Rect{999, 0, 7, 0}));
}

}  // namespace

}  // namespace part_map_test
