// The part map's hash index against a plain ordered map, through insertions,
// erasures, growth, copies and moves, with its nodes from the map's own pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "parts/node_pool.h"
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

// A part whose states a move left waiting is placed before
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
    m.leave_moves_waiting(p, 3);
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
    EXPECT_EQ(!target.waiting(3), w.placed);
    // What waits is placed from the list.
    if (!w.placed) target.place_waiting();
    EXPECT_FALSE(target.waiting(3));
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
    m.leave_moves_waiting(q, 4);
    if (i + 1 < 1000) m.get(4);
  }
  m.place_waiting();
  EXPECT_EQ(q.states[1].draw_rect, (Rect{999, 0, 7, 0}));
}


// Moves that wait against a model: a part moved through its record and left
// waiting, then moved again through its waiting move (walking the parts by
// number, moving one part again and again, or in random order), keeps every
// value of its last move out of its record until something reaches it; then
// its own and composed position and Z are those of its last move, and its
// states stand at that position if any of its waiting moves was a move of
// the position (a new Z alone leaves them where they were). Parts go and are
// made again under the same number, the index grows, and the map is copied,
// assigned and moved while moves wait.
TEST(PartMap, WaitingMovesReachTheRecordWhenThePartIsReached) {
  // An own or composed position and Z.
  struct Position {
    int32_t x = 0, y = 0;
    float fx = 0, fy = 0;
    int32_t z = 1;
    void write(PartParams& to, bool rate) const {
      std::tie(to.x, to.y, to.fx, to.fy, to.z, to.pos_as_rate) = std::tie(x, y, fx, fy, z, rate);
    }
    bool operator==(const Position&) const = default;
  };
  const auto position_of = [](const PartParams& p) { return Position{p.x, p.y, p.fx, p.fy, p.z}; };
  struct Values {
    Position own, composed;
    bool rate = false;
    int32_t states_x = 0, states_y = 0;
    bool states_placed = false, states_due = false;
  };
  std::mt19937 rng(5);
  const auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  const auto made = [](int32_t n) {
    Part p = record(n, n);
    p.origin_mode = 5;
    for (PartState& s : p.states) {
      s.content_width = 10;
      s.content_height = 6;
      // Where nothing of the map put them: only a move of the position places them.
      s.draw_rect = {1, 2, 3, 4};
    }
    return p;
  };
  // The model's record after a placing.
  const auto placed = [](Values& v) {
    if (v.states_due) {
      v.states_x = v.own.x;
      v.states_y = v.own.y;
      v.states_placed = true;
      v.states_due = false;
    }
  };
  const auto check = [&](const Part& p, const Values& v, int32_t n) {
    SCOPED_TRACE("part " + std::to_string(n));
    EXPECT_TRUE(position_of(p.own) == v.own);
    EXPECT_TRUE(position_of(p.composed) == v.composed);
    EXPECT_EQ(p.own.pos_as_rate, v.rate);
    EXPECT_EQ(p.composed.pos_as_rate, v.rate);
    const Rect states = v.states_placed ? Rect{v.states_x - 5, v.states_y - 3, 10, 6} : Rect{1, 2, 3, 4};
    for (const PartState& s : p.states) EXPECT_EQ(s.draw_rect, states);
  };
  PartMap m;
  std::map<int32_t, Values> model;
  const auto make = [&](int32_t n) {
    if (m.emplace(n, made(n)).second) model[n] = Values{};
    placed(model[n]);
  };
  for (int32_t n = 1; n <= 40; ++n) make(n);
  // A move of part n: of its position (`pos`) and its Z, or of its Z alone.
  const auto move = [&](int32_t n, bool pos) {
    Values& v = model[n];
    const Values before = v;
    if (pos) {
      v.own.x = pick(-500, 500);
      v.own.y = pick(-500, 500);
      v.own.fx = static_cast<float>(v.own.x) + 0.25f;
      v.own.fy = static_cast<float>(v.own.y) - 0.5f;
      v.rate = pick(0, 1) == 1;
      v.composed = {v.own.x + 7, v.own.y - 3, v.own.fx + 7, v.own.fy - 3, 0};
      v.states_due = true;
    }
    v.own.z = pick(-9, 9);
    v.composed.z = v.own.z + 100;
    const PartMap::ForMove f = m.for_move(n);
    ASSERT_TRUE(f.part || f.waiting);
    if (f.waiting) {
      WaitingMove& w = *f.waiting;
      ASSERT_EQ(w.number, n);
      ASSERT_TRUE((Position{w.x, w.y, w.fx, w.fy, w.z} == before.own));
      ASSERT_TRUE((Position{w.composed_x, w.composed_y, w.composed_fx, w.composed_fy, w.composed_z} == before.composed));
      w.x = v.own.x;
      w.y = v.own.y;
      w.fx = v.own.fx;
      w.fy = v.own.fy;
      w.pos_as_rate = v.rate;
      w.composed_x = v.composed.x;
      w.composed_y = v.composed.y;
      w.composed_fx = v.composed.fx;
      w.composed_fy = v.composed.fy;
      w.z = v.own.z;
      w.composed_z = v.composed.z;
      w.place_states |= pos;
      return;
    }
    Part& p = *f.part;
    v.own.write(p.own, v.rate);
    v.composed.write(p.composed, v.rate);
    m.leave_moves_waiting(p, n, pos);
    ASSERT_TRUE(m.waiting(n));
  };
  const auto reach_all = [&] {
    for (auto& [n, v] : model) placed(v);
  };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int32_t n = pick(1, 60);
    switch (pick(0, 15)) {
      case 0: case 1: case 2:
        // Walking the parts by number, as scripts move them.
        for (const auto& [k, v] : std::map<int32_t, Values>(model)) move(k, pick(0, 3) == 0);
        break;
      case 3:
        for (int i = pick(1, 20); i > 0; --i) move(n <= 40 ? n : 1, pick(0, 1) == 1);
        break;
      case 4: case 5: case 6:
        if (model.contains(n)) move(n, pick(0, 1) == 1);
        break;
      case 7:
        if (const Part* p = m.get(n)) {
          placed(model[n]);
          check(*p, model[n], n);
          EXPECT_FALSE(m.waiting(n));
        }
        break;
      case 8: {
        // A record given out unplaced changes nothing of what waits.
        if (const Part* p = m.get_for_move(n)) {
          const bool waiting = m.waiting(n);
          (void)p;
          EXPECT_EQ(m.waiting(n), waiting);
        }
        break;
      }
      case 9:
        if (pick(0, 2) == 0 && model.erase(n)) m.erase(n);
        make(n);
        break;
      case 10:
        // The index grows while moves wait, then shrinks back.
        for (int32_t k = 1000; k < 1000 + pick(10, 300); ++k) make(k);
        for (auto it = model.lower_bound(1000); it != model.end();) {
          m.erase(it->first);
          it = model.erase(it);
        }
        break;
      case 11: {
        PartMap copy(m);
        m = std::move(copy);
        break;
      }
      case 12: {
        // A copy's waiting moves are its own.
        PartMap copy;
        copy = m;
        if (model.contains(n) && copy.waiting(n)) {
          copy.for_move(n).waiting->x += 1;
          EXPECT_EQ(copy.get(n)->own.x, model[n].own.x + 1);
        }
        break;
      }
      case 13:
        reach_all();
        for (const auto& [k, p] : m) check(p, model.at(k), k);
        break;
      default:
        if (pick(0, 20) == 0) {
          m.clear();
          model.clear();
          for (int32_t k = 1; k <= 40; ++k) make(k);
        }
        break;
    }
    if (HasFatalFailure() || HasFailure()) return;
  }
  reach_all();
  for (const auto& [k, p] : std::as_const(m).ordered()) check(p, model.at(k), k);
}


// The large tables' memory: from a huge page's size on, whole huge pages
// aligned to one; smaller ones from the heap. Growing across the size, from
// it and back (each block given back as it was taken, which the address
// sanitizer checks), copies and moves keep every value.
TEST(PartMap, LargeVectorsKeepTheirValuesAcrossTheHugePageSize) {
  constexpr std::size_t kPage = NodePool::kHugeBlock / sizeof(uint64_t);
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, kPage - 1, kPage, kPage + 1, 3 * kPage + 5}) {
    SCOPED_TRACE(count);
    LargeVector<uint64_t> v;
    for (std::size_t i = 0; i < count; ++i) v.push_back(i * 0x9E3779B97F4A7C15u);
    if (v.capacity() >= kPage) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % NodePool::kHugeBlock, 0u);
    }
    const LargeVector<uint64_t> copy = v;
    v.resize(count / 2);
    v.shrink_to_fit();
    LargeVector<uint64_t> moved = std::move(v);
    ASSERT_EQ(copy.size(), count);
    ASSERT_EQ(moved.size(), count / 2);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(copy[i], i * 0x9E3779B97F4A7C15u);
    for (std::size_t i = 0; i < count / 2; ++i) ASSERT_EQ(moved[i], copy[i]);
  }
}

// A pool's blocks are mapped from the system beside the heap: the nodes
// carved from them keep their alignment, blocks of a huge page's size start
// on one, every byte written stays, and the blocks go back to the system
// when the pool goes, so that an engine dropped whole leaves nothing of its
// records behind.
TEST(NodePool, ItsBlocksAreMappedAndGoBackWithThePool) {
  constexpr std::size_t kNode = 3840, kAlign = 64, kNodes = 2000;
  const uint64_t before = MappedBytes::now();
  {
    NodePool pool;
    std::vector<unsigned char*> nodes;
    for (std::size_t i = 0; i < kNodes; ++i) {
      auto* node = static_cast<unsigned char*>(pool.take(kNode, kAlign));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(node) % kAlign, 0u) << i;
      std::fill(node, node + kNode, static_cast<unsigned char>(i));
      nodes.push_back(node);
    }
    // The carving reaches blocks of a huge page: some node starts one.
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const unsigned char* n) {
      return reinterpret_cast<std::uintptr_t>(n) % NodePool::kHugeBlock == 0;
    }));
    EXPECT_GE(MappedBytes::now(), before + kNode * kNodes);
    for (std::size_t i = 0; i < kNodes; i += 3) pool.give(nodes[i], kNode, kAlign);
    for (std::size_t i = 1; i < kNodes; i += 3)
      ASSERT_TRUE(std::all_of(nodes[i], nodes[i] + kNode, [&](unsigned char c) {
        return c == static_cast<unsigned char>(i);
      })) << i;
  }
  EXPECT_EQ(MappedBytes::now(), before);
}

// Blocks given back are kept whole for the next pool: one of the same shape
// takes them again and maps nothing new. The kept blocks and those in use
// never pass the most ever in use at once, blocks of other sizes taken fresh
// included, and release_kept gives the kept ones back to the system.
TEST(NodePool, BlocksGivenBackAreTakenAgainAndKeptNoHigherThanThePeak) {
  constexpr std::size_t kNode = 3840, kAlign = 64, kNodes = 1500;
  MappedBytes::release_kept();
  ASSERT_EQ(MappedBytes::kept(), 0u);
  const uint64_t before = MappedBytes::now();
  const auto fill = [&](NodePool& pool, std::size_t nodes, std::size_t size) {
    for (std::size_t i = 0; i < nodes; ++i) std::memset(pool.take(size, kAlign), static_cast<int>(i), size);
  };
  const auto within_the_peak = [] { return MappedBytes::now() + MappedBytes::kept() <= MappedBytes::high(); };
  uint64_t held = 0;
  {
    NodePool first;
    fill(first, kNodes, kNode);
    held = MappedBytes::now() - before;
    ASSERT_GT(held, kNode * kNodes);
  }
  EXPECT_EQ(MappedBytes::now(), before);
  EXPECT_EQ(MappedBytes::kept(), held) << "every block of the pool is kept";
  EXPECT_TRUE(within_the_peak());
  {
    NodePool again;
    fill(again, kNodes, kNode);
    EXPECT_EQ(MappedBytes::now() - before, held);
    EXPECT_EQ(MappedBytes::kept(), 0u) << "the same blocks served the second pool";
    // A pool of other block sizes maps fresh ones, and the cache gives up
    // what would take the process past its peak.
    NodePool other(std::size_t{12} << 10, std::size_t{12} << 10);
    fill(other, 40, 1000);
    EXPECT_TRUE(within_the_peak());
  }
  EXPECT_TRUE(within_the_peak());
  EXPECT_GT(MappedBytes::kept(), 0u);
  MappedBytes::release_kept();
  EXPECT_EQ(MappedBytes::kept(), 0u);
  EXPECT_EQ(MappedBytes::now(), before);
}

// The cache keeps no more than its cap: tables of huge pages given back past
// it go back to the system (mapped, never touched, so they cost nothing).
TEST(NodePool, TheBlocksKeptStopAtTheirCap) {
  MappedBytes::release_kept();
  const uint64_t before = MappedBytes::now();
  constexpr std::size_t kTable = NodePool::kHugeBlock;
  const std::size_t count = MappedBytes::kKeptAtMost / kTable + 8;
  std::vector<void*> tables;
  for (std::size_t i = 0; i < count; ++i) tables.push_back(take_large(kTable));
  EXPECT_EQ(MappedBytes::now(), before + count * kTable);
  for (void* t : tables) give_large(t, kTable);
  EXPECT_EQ(MappedBytes::now(), before);
  EXPECT_EQ(MappedBytes::kept(), MappedBytes::kKeptAtMost);
  MappedBytes::release_kept();
  EXPECT_EQ(MappedBytes::kept(), 0u);
}

// Two engines on two threads make and drop pools and tables at once, as two
// games in one process do: every block goes to one pool at a time (each
// thread's nodes keep what it wrote), and the counts agree at the end.
TEST(NodePool, PoolsOnTwoThreadsShareTheCacheConcurrently) {
  MappedBytes::release_kept();
  const uint64_t before = MappedBytes::now();
  bool intact[2] = {false, false};
  const auto run = [&](int who) {
    bool ok = true;
    for (int round = 0; round < 40 && ok; ++round) {
      NodePool pool(std::size_t{16} << 10, std::size_t{64} << 10);
      std::vector<unsigned char*> nodes;
      for (int i = 0; i < 200; ++i) {
        auto* n = static_cast<unsigned char*>(pool.take(512, 64));
        std::memset(n, who * 64 + round, 512);
        nodes.push_back(n);
      }
      void* table = take_large(NodePool::kHugeBlock);
      static_cast<unsigned char*>(table)[round] = 1;
      for (unsigned char* n : nodes) ok = ok && n[0] == who * 64 + round && n[511] == who * 64 + round;
      give_large(table, NodePool::kHugeBlock);
    }
    intact[who] = ok;
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_TRUE(intact[0]);
  EXPECT_TRUE(intact[1]);
  EXPECT_EQ(MappedBytes::now(), before);
  EXPECT_LE(MappedBytes::now() + MappedBytes::kept(), MappedBytes::high());
  MappedBytes::release_kept();
  EXPECT_EQ(MappedBytes::kept(), 0u);
}

}  // namespace

}  // namespace part_map_test
