// Controllers, the system controller with its root parts, and the draw order.
#include <gtest/gtest.h>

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
      walked.draw_order_in_key_order = false;
      run(walked);
      if (what >= 5) made.push_back(next);
      ASSERT_EQ(fast.draw_order, walked.draw_order) << "step " << step;
    }
  }
}

}  // namespace

}  // namespace controllers_test
