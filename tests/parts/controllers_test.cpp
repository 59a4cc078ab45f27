// Controllers, the system controller with its root parts, and the draw order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "parts/compose.h"
#include "parts/engine.h"

namespace controllers_test {

using namespace parts;

namespace {

std::vector<int32_t> indexes(const PartsEngineState& e, std::initializer_list<int32_t> parts) {
  std::vector<int32_t> out;
  for (int32_t n : parts) out.push_back(e.find(n)->controller_index);
  return out;
}

TEST(Controllers, AddMoveRemove) {
  PartsEngineState e = new_engine(640, 480);
  EXPECT_EQ(add_controller(e, -1), 1);
  EXPECT_EQ(e.active_controller, 1);
  EXPECT_EQ(add_controller(e, -1), 2);
  EXPECT_EQ(e.controller_ids, (std::vector<int32_t>{0, 1, 2}));
  // One part per controller.
  for (int32_t i = 0; i < 3; ++i) {
    e.active_controller = i;
    get_or_create_part(e, 10 + i);
  }
  EXPECT_EQ(add_controller(e, 0), 3);
  EXPECT_EQ(e.controller_ids, (std::vector<int32_t>{0, 3, 1, 2}));
  EXPECT_EQ(e.active_controller, 1);
  EXPECT_EQ(indexes(e, {10, 11, 12}), (std::vector<int32_t>{0, 2, 3}));
  remove_controller(e, 3);
  EXPECT_EQ(indexes(e, {10, 11, 12}), (std::vector<int32_t>{0, 1, 2}));
  // Moving position 0 to 2 turns indexes 0, 1, 2 into 2, 0, 1.
  move_controller(e, 0, 2);
  EXPECT_EQ(e.controller_ids, (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(indexes(e, {10, 11, 12}), (std::vector<int32_t>{2, 0, 1}));
  move_controller(e, 77, 0);  // unknown: nothing
  EXPECT_EQ(e.controller_ids, (std::vector<int32_t>{1, 2, 0}));
}

TEST(Controllers, RemovalReleasesPartsAndPicksTheActive) {
  PartsEngineState e = new_engine(640, 480);
  add_controller(e, -1);
  add_controller(e, -1);  // ids 0, 1, 2; active 2
  get_or_create_part(e, 5);
  set_delegate_index(e, 5, 44);
  EXPECT_EQ(remove_controller(e, 2), std::vector<int32_t>{44});
  EXPECT_EQ(e.find(5), nullptr);
  EXPECT_EQ(e.active_controller, 1) << "removing the active one makes the last active";
  set_active_controller(e, 1);
  remove_controller(e, 0);
  EXPECT_EQ(e.active_controller, 0) << "the same controller one lower";
  EXPECT_EQ(e.controller_ids, std::vector<int32_t>{1});
  EXPECT_TRUE(remove_controller(e, 99).empty());
  remove_controller(e, 1);
  EXPECT_EQ(e.controller_ids, std::vector<int32_t>{0});
  EXPECT_EQ(e.next_controller_id, 1);
  EXPECT_FALSE(set_active_controller(e, 42));
  EXPECT_TRUE(set_active_controller(e, kSystemController));
  EXPECT_EQ(e.active_controller, kSystemController);
}

TEST(Controllers, IdsSkipTenThousandAndTheListIsBounded) {
  PartsEngineState e = new_engine(640, 480);
  e.next_controller_id = 9999;
  EXPECT_EQ(add_controller(e, -1), 9999);
  EXPECT_EQ(add_controller(e, -1), 10001);
  e.controller_ids.assign(kMaxControllers, 0);
  e.controller_ids[5] = 55;
  e.active_controller = 5;
  EXPECT_EQ(add_controller(e, -1), 55) << "a full list answers the active id";
  EXPECT_EQ(e.controller_ids.size(), kMaxControllers);
}

TEST(Controllers, RootPartsMode) {
  PartsEngineState e = new_engine(640, 480);
  ensure_system_controller(e);
  ASSERT_TRUE(e.system_root_part);
  const int32_t system_root = *e.system_root_part;
  EXPECT_EQ(system_root, kFirstSystemPartNumber);
  ASSERT_EQ(e.controller_ids.size(), 1u);
  const int32_t root = e.controller_ids[0];
  EXPECT_EQ(root, kFirstSystemPartNumber + 1);
  EXPECT_EQ(e.active_controller, 0);
  for (int32_t n : {system_root, root}) {
    const Part& p = *e.find(n);
    ASSERT_NE(p.states[0].layout_box(), nullptr);
    EXPECT_EQ(p.states[0].layout_box()->layout_type, 0) << "root parts place freely";
  }
  EXPECT_EQ(e.find(system_root)->controller_index, kSystemController);
  // New parts join the active controller's root.
  get_or_create_part(e, 5);
  EXPECT_EQ(e.find(5)->parent, root);
  set_active_controller(e, system_root);
  get_or_create_part(e, 6);
  EXPECT_EQ(e.find(6)->parent, system_root);
  EXPECT_EQ(e.find(6)->controller_index, kSystemController);
  const int32_t second = add_controller(e, -1);
  EXPECT_EQ(second, kFirstSystemPartNumber + 2);
  EXPECT_EQ(controller_index(e, second), 1);
  EXPECT_EQ(controller_index(e, system_root), kSystemController);
  // Releasing all but the system keeps the system root and makes one controller.
  const auto released = release_without_system_collect(e);
  EXPECT_NE(e.find(system_root), nullptr);
  EXPECT_NE(e.find(6), nullptr);
  EXPECT_EQ(e.find(5), nullptr);
  EXPECT_EQ(e.controller_ids.size(), 1u);
  EXPECT_NE(e.find(e.controller_ids[0]), nullptr);
  ensure_system_controller(e);  // already there: nothing
  EXPECT_EQ(*e.system_root_part, system_root);
}

TEST(DrawOrder, StableByKey) {
  PartsEngineState e = new_engine(640, 480);
  for (int32_t n : {3, 1, 2}) get_or_create_part(e, n);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{3, 1, 2})) << "equal keys keep creation order";
  set_z(e, 3, 5);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{1, 2, 3}));
  set_z(e, 2, 0);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{2, 1, 3}));
  set_z(e, 3, 1);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{2, 1, 3})) << "1 was there first";
  get_or_create_part(e, 4);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{2, 1, 3, 4}));
}

TEST(DrawOrder, ControllersSortFirstOnlyWhileInUse) {
  PartsEngineState e = new_engine(640, 480);
  get_or_create_part(e, 1);
  set_z(e, 1, 5);
  e.controller_ids = {0, 1};
  e.active_controller = 1;
  get_or_create_part(e, 2);
  set_z(e, 2, 0);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{2, 1}));
  enable_controllers(e);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(e.controller_mode);
}

TEST(DrawOrder, ResortMatchesAFullSort) {
  PartsEngineState e = new_engine(640, 480);
  for (int32_t n = 1; n <= 12; ++n) get_or_create_part(e, n);
  for (int32_t n = 1; n <= 12; ++n) e.find(n)->composed.z = (n * 7) % 5;
  sort_draw_order(e);
  PartsEngineState f = e;
  e.find(3)->composed.z = 2;
  e.find(9)->composed.z = -1;
  f.find(3)->composed.z = 2;
  f.find(9)->composed.z = -1;
  release_part(f, 5);
  release_part(e, 5);
  resort_draw_order(e, {3, 9});
  sort_draw_order(f);
  EXPECT_EQ(e.draw_order, f.draw_order);
}

// The same script run twice, the second time with the draw order taken as out
// of key order before every step, so each part it makes or whose Z changes
// is placed by a walk of the whole list: placing by halves gives the same
// order at every step, across Z changes, new parents, controllers, releases
// and root parts.
TEST(DrawOrder, PlacingInHalvesGivesTheOrderOfTheWalk) {
  for (const bool root_parts : {false, true}) {
    SCOPED_TRACE(root_parts ? "root parts" : "plain controllers");
    PartsEngineState fast = new_engine(640, 480), walked = new_engine(640, 480);
    if (root_parts) ensure_system_controller(fast), ensure_system_controller(walked);
    std::mt19937 random(root_parts ? 7 : 3);
    const auto pick = [&](int32_t below) { return static_cast<int32_t>(random() % static_cast<uint32_t>(below)); };
    std::vector<int32_t> made;
    for (int step = 0; step < 600; ++step) {
      const auto any_made = [&] {
        return made.empty() ? 1 : made[static_cast<std::size_t>(pick(static_cast<int32_t>(made.size())))];
      };
      const int32_t what = pick(10), z = pick(4) - 1, some = any_made();
      const int32_t next = made.empty() ? 1 : made.back() + 1;
      const auto run = [&](PartsEngineState& e) {
        switch (what) {
          case 0: set_z(e, some, z); break;
          case 1: set_parent(e, some, pick(3) == 0 ? -1 : any_made()); break;
          case 2:
            if (pick(8) == 0) add_controller(e, -1);
            break;
          case 3: release_part(e, some); break;
          case 4: set_active_controller(e, e.controller_ids[static_cast<std::size_t>(pick(
                                               static_cast<int32_t>(e.controller_ids.size())))]);
            break;
          default: set_z(e, next, z); break;
        }
      };
      // Both engines draw from one random sequence: the second run repeats
      // the first one's draws.
      const std::mt19937 before = random;
      run(fast);
      random = before;
      walked.draw_order.forget_key_order();
      run(walked);
      if (what >= 5) made.push_back(next);
      ASSERT_EQ(fast.draw_order, walked.draw_order) << "step " << step;
    }
  }
}

// The rule itself, kept beside the engine as a plain list: a new part goes
// before the first part of a greater key (walking from the front), and after
// every operation the list is stably sorted by the parts' keys as they then
// stand, released parts taken out. Random parts, Z changes, parents (whose Z
// moves a subtree), releases and controllers: the engine's list is the
// model's at every step.
TEST(DrawOrder, EveryStepGivesTheStableSortOfTheListBefore) {
  PartsEngineState e = new_engine(640, 480);
  std::vector<int32_t> model;
  std::mt19937 random(21);
  const auto pick = [&](int32_t below) { return static_cast<int32_t>(random() % static_cast<uint32_t>(below)); };
  const auto key = [&](int32_t n) {
    const Part& p = *e.find(n);
    return std::pair<int64_t, int64_t>{e.controllers_in_use ? p.controller_index : 0, p.composed.z};
  };
  int32_t next = 1;
  for (int step = 0; step < 3000; ++step) {
    const int32_t some = model.empty() ? 0 : model[static_cast<std::size_t>(pick(static_cast<int32_t>(model.size())))];
    const int32_t what = model.size() < 5 ? 0 : pick(12);
    if (what <= 3) {
      const int32_t n = next++;
      get_or_create_part(e, n);
      auto at = model.begin();
      while (at != model.end() && key(*at) <= key(n)) ++at;
      model.insert(at, n);
      if (what == 1) set_z(e, n, pick(6) - 2);
    } else if (what <= 6) {
      set_z(e, some, pick(6) - 2);
    } else if (what == 7) {
      release_part(e, some);
      model.erase(std::find(model.begin(), model.end(), some));
    } else if (what <= 9) {
      const int32_t parent = model[static_cast<std::size_t>(pick(static_cast<int32_t>(model.size())))];
      // Across controllers the link sorts once by the new controller and
      // then by the new Z: the model sorts once.
      if (e.find(parent)->controller_index == e.find(some)->controller_index) set_parent(e, some, parent);
    } else if (what == 10) {
      if (pick(10) == 0) add_controller(e, -1);
    } else {
      set_active_controller(
          e, e.controller_ids[static_cast<std::size_t>(pick(static_cast<int32_t>(e.controller_ids.size())))]);
    }
    std::stable_sort(model.begin(), model.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
    ASSERT_EQ(e.draw_order, model) << "step " << step;
  }
}

// The draw order by itself, against the rule as a plain list: parts placed
// in key order, then runs of key changes that wait for the next reader, short
// runs (moved one by one) and long ones (the whole order written again, the
// moves sorted by place, or found by number when no part moved twice).
// Keys of 32 bits sort by their bytes; keys beyond 32 bits, which the engine
// never makes, take a comparison sort; numbers spread far wider than the
// list are not found by number. A copy made while moves wait reads the same
// order, and so does the original after it.
TEST(DrawOrder, WaitingMovesGiveTheStableSortOfTheListBefore) {
  struct Case {
    const char* what;
    int32_t parts;
    std::vector<int32_t> runs;
    int64_t first_range;  // keys' first halves in 0..first_range - 1 (times scale)
    int64_t second_range;  // second halves in -second_range..second_range (times scale)
    int64_t scale;
    // Every key change goes to one of this many parts (0: any part).
    int32_t few = 0;
    // Each run moves distinct parts, in number order or in a random one
    // (a run then moves at most every part once).
    enum class Walk { kAny, kByNumber, kShuffled } walk = Walk::kAny;
    // Part i is numbered i times this.
    int32_t step = 1;
  };
  using enum Case::Walk;
  const Case cases[] = {
      {"one key half", 3000, {1, 5, 400, 3000, 2999, 6000, 2, 374, 375, 5000}, 1, 50, 1},
      {"both halves, negative ones too", 2500, {3000, 10, 312, 313, 2500, 4000}, 3, 3, 1},
      {"keys at the ends of 32 bits", 1200, {1200, 2400, 7}, 2, 1, int64_t{0x7FFF'FFFF}},
      {"keys beyond 32 bits", 1500, {1500, 3, 3000, 188}, 3, 5, int64_t{1} << 40},
      {"second halves beyond 32 bits", 1500, {1500, 2500}, 1, 5, int64_t{1} << 40},
      {"first halves beyond 32 bits", 1200, {1200, 2400}, 4, 0, int64_t{1} << 33},
      {"the same parts again and again", 1000, {4000, 2, 3000}, 2, 4, 1, 300},
      // Distinct parts per run, so the moves' ties come in the order they
      // were made, from both sides; runs on both sides of the share of the
      // list from which the whole order is written again.
      {"every part once, by number", 3000, {3000, 374, 375, 376, 2999, 1000}, 1, 3, 1, 0, kByNumber},
      {"every part once, in a random order", 2400, {2400, 299, 300, 301, 1800}, 3, 2, 1, 0, kShuffled},
      {"one key for every part", 1200, {1200, 600, 1200}, 1, 0, 1, 0, kShuffled},
      {"numbers seven apart", 2000, {2000, 1000, 250}, 2, 3, 1, 0, kShuffled, 7},
      {"numbers far apart", 1500, {1500, 700}, 2, 3, 1, 0, kShuffled, 100000},
      {"numbers below zero", 1600, {1600, 900}, 1, 4, 1, 0, kByNumber, -3},
      {"keys beyond 32 bits, every part once", 1500, {1500, 900}, 3, 5, int64_t{1} << 40, 0, kShuffled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(11);
    const auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    const auto any_key = [&] {
      return DrawKey{pick(0, c.first_range - 1) * c.scale, pick(-c.second_range, c.second_range) * c.scale};
    };
    const PartMap no_parts;
    const auto number_of = [&](int32_t i) { return i * c.step; };
    std::vector<int32_t> walk(static_cast<std::size_t>(c.parts));
    std::iota(walk.begin(), walk.end(), 1);
    std::size_t walked = 0;
    DrawOrder order;
    std::vector<std::pair<int32_t, DrawKey>> model;
    const auto numbers = [&] {
      std::vector<int32_t> out;
      for (const auto& [n, key] : model) out.push_back(n);
      return out;
    };
    // The stable sort of the sorted list after one part's key changed: by
    // key, and among equal keys by place in the list before.
    const auto change_key = [&](int32_t n, const DrawKey& key) {
      const auto at = std::find_if(model.begin(), model.end(), [&](const auto& entry) { return entry.first == n; });
      const auto was = static_cast<std::size_t>(at - model.begin());
      model.erase(at);
      std::size_t to = 0;
      while (to < model.size() && (model[to].second < key || (model[to].second == key && to < was))) ++to;
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(to), {n, key});
    };
    // A new part goes after the parts of its key, in the order and the model.
    const auto add_part = [&](int32_t n, const DrawKey& key) {
      order.insert(n, key, DrawKeys{no_parts});
      auto at = model.begin();
      while (at != model.end() && at->second <= key) ++at;
      model.insert(at, {n, key});
    };
    for (int32_t i = 1; i <= c.parts; ++i) {
      const int32_t n = number_of(i);
      const DrawKey key = any_key();
      add_part(n, key);
    }
    ASSERT_EQ(order, numbers()) << "placed";
    for (const int32_t run : c.runs) {
      if (c.walk == kShuffled) std::shuffle(walk.begin(), walk.end(), rng);
      for (int32_t i = 0; i < run; ++i) {
        int32_t n = static_cast<int32_t>(pick(1, c.few > 0 ? c.few : c.parts));
        if (c.walk != kAny) n = walk[walked++ % walk.size()];
        n = number_of(n);
        const DrawKey key = any_key();
        ASSERT_TRUE(order.defer_move(n, key));
        change_key(n, key);
      }
      const DrawOrder copy = order;
      ASSERT_EQ(copy, numbers()) << "a copy, after a run of " << run;
      ASSERT_EQ(order, numbers()) << "after a run of " << run;
    }
    // Moved and copied, the order still takes new parts and moves.
    DrawOrder moved = std::move(order);
    order = moved;
    for (int32_t i = c.parts + 1; i <= c.parts + 300; ++i) {
      const int32_t n = number_of(i);
      const DrawKey key = any_key();
      add_part(n, key);
      ASSERT_TRUE(order.defer_move(number_of(i - c.parts), key));
      change_key(number_of(i - c.parts), key);
    }
    ASSERT_EQ(order, numbers()) << "after new parts";
  }
}

// Entries that follow no keys: numbers added by hand (one twice, one without
// a part), a part placed between two of them with adjacent places, released
// by its first entry; the next sort puts the list in key order.
TEST(DrawOrder, ListsEditedByHandKeepTheirOrderUntilSorted) {
  PartsEngineState e = new_engine(640, 480);
  for (int32_t n : {1, 2, 3}) get_or_create_part(e, n);
  set_z(e, 2, 7);
  set_z(e, 3, 7);
  e.draw_order.assign({2, 3});
  e.draw_order.push_front(1);
  e.draw_order.push_back(99);
  e.draw_order.push_back(2);
  EXPECT_EQ(e.draw_order, (std::vector<int32_t>{1, 2, 3, 99, 2}));
  // Parts of Z 1 before the first part of a greater key, each after the last.
  for (int32_t n = 10; n < 80; ++n) get_or_create_part(e, n);
  std::vector<int32_t> expected{1};
  for (int32_t n = 10; n < 80; ++n) expected.push_back(n);
  for (int32_t n : {2, 3, 99, 2}) expected.push_back(n);
  EXPECT_EQ(e.draw_order, expected);
  release_part(e, 2);
  expected.erase(std::find(expected.begin(), expected.end(), 2));
  EXPECT_EQ(e.draw_order, expected) << "the first entry of 2 goes";
  sort_draw_order(e);
  expected.erase(expected.end() - 2, expected.end());
  EXPECT_EQ(e.draw_order, expected) << "sorted: 99 and the second 2 have no part";
  // By hand again, every entry under one key: parts placed one after another
  // between two neighbours.
  const std::vector<int32_t> listed = e.draw_order.list();
  e.draw_order.assign(listed);
  for (int32_t n = 200; n < 300; ++n) get_or_create_part(e, n);
  expected.pop_back();
  for (int32_t n = 200; n < 300; ++n) expected.push_back(n);
  expected.push_back(3);
  EXPECT_EQ(e.draw_order, expected);
  sort_draw_order(e);
  EXPECT_EQ(e.draw_order, expected);
}

}  // namespace

}  // namespace controllers_test
