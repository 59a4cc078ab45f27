// The part map's hash index against a plain ordered map, through insertions,
// erasures, growth, copies and moves, with its nodes from the map's own pool.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <optional>
#include <random>
#include <string>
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

}  // namespace

}  // namespace part_map_test
