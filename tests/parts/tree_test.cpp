// The part map and the tree: linking, relinking, cycles, release and system
// part numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/save_image.h"

namespace tree_test {

using namespace parts;

namespace {

std::vector<int32_t> kids(const PartsEngineState& e, int32_t n) { return e.find(n)->children; }

TEST(PartTree, TreeOperations) {
  PartsEngineState e = new_engine(640, 480);
  set_parent(e, 2, 1);
  set_parent(e, 3, 1);
  set_parent(e, 4, 1);
  EXPECT_EQ(kids(e, 1), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(e.find(2)->parent, 1);
  // Linking a child to its current parent again moves it last.
  set_parent(e, 2, 1);
  EXPECT_EQ(kids(e, 1), (std::vector<int32_t>{3, 4, 2}));
  // Index clamps.
  insert_child(e, 1, -5, 2);
  EXPECT_EQ(kids(e, 1), (std::vector<int32_t>{2, 3, 4}));
  insert_child(e, 1, 99, 3);
  EXPECT_EQ(kids(e, 1), (std::vector<int32_t>{2, 4, 3}));
  insert_child(e, 1, 1, 3);
  EXPECT_EQ(kids(e, 1), (std::vector<int32_t>{2, 3, 4}));
  // remove_child with another parent does nothing.
  remove_child(e, 9, 2);
  EXPECT_EQ(e.find(2)->parent, 1);
  remove_child(e, 1, 2);
  EXPECT_EQ(e.find(2)->parent, -1);
  EXPECT_EQ(kids(e, 1), (std::vector<int32_t>{3, 4}));
  clear_children(e, 1);
  EXPECT_TRUE(kids(e, 1).empty());
  EXPECT_EQ(e.find(3)->parent, -1);
  EXPECT_EQ(e.find(4)->requested_parent, -1);
}

TEST(PartTree, ParentZeroMeansNoneForSetParentOnly) {
  PartsEngineState e = new_engine(640, 480);
  set_parent(e, 3, 0);
  EXPECT_EQ(e.find(3)->parent, -1);
  EXPECT_EQ(e.find(0), nullptr);
  link_parent(e, 3, 0);
  EXPECT_EQ(e.find(3)->parent, 0);
  EXPECT_EQ(kids(e, 0), std::vector<int32_t>{3});
}

TEST(PartTree, CyclesAreRefused) {
  PartsEngineState e = new_engine(640, 480);
  set_parent(e, 2, 1);
  set_parent(e, 3, 2);
  // 1 under its own grandchild.
  set_parent(e, 1, 3);
  EXPECT_EQ(e.find(1)->parent, -1);
  EXPECT_EQ(e.find(1)->requested_parent, -1);
  EXPECT_TRUE(kids(e, 3).empty());
  // A part under itself.
  link_parent(e, 2, 2);
  EXPECT_EQ(e.find(2)->parent, 1);
}

TEST(PartTree, CycleRefusedThroughAChainBeyondAThousandAncestors) {
  PartsEngineState e = new_engine(640, 480);
  constexpr int32_t kDepth = 2000;
  // The chain is laid out directly: linking it part by part walks it each time.
  for (int32_t i = 1; i <= kDepth; ++i) {
    Part p = new_part(i, 0, e.screen_root, e.screen_width, e.screen_height);
    p.parent = p.requested_parent = i - 1 >= 1 ? i - 1 : -1;
    if (i < kDepth) p.children = {i + 1};
    e.parts.emplace(i, std::move(p));
    e.draw_order.push_back(i);
  }
  mark_all_changed(e);
  link_parent(e, 1, kDepth);
  EXPECT_EQ(e.find(1)->parent, -1) << "the chain from 2000 reaches 1";
  update_matrix(e);  // every walk ends
  EXPECT_EQ(e.find(kDepth)->parent, kDepth - 1);
  EXPECT_EQ(get_absolute_max_z(e, 1), 257) << "composed down to depth 256 (Z 1 each level)";
}

// Random links and unlinks, each held to the literal rule: a link is refused
// exactly when the child is the new parent or one of its ancestors, and a
// refused one leaves the tree as it was with the requested parent reset to
// the parent.
TEST(PartTree, CycleRefusalFollowsTheAncestorsOfTheNewParent) {
  PartsEngineState e = new_engine(640, 480);
  constexpr int32_t kParts = 40;
  for (int32_t n = 1; n <= kParts; ++n) get_or_create_part(e, n);
  std::mt19937 rng(7);
  const auto is_ancestor_or_self = [&](int32_t c, int32_t p) {
    for (const Part* q = e.find(p); q; q = q->parent >= 0 ? e.find(q->parent) : nullptr)
      if (q->number == c) return true;
    return false;
  };
  int32_t refused = 0, linked = 0;
  for (int32_t step = 0; step < 4000; ++step) {
    const int32_t c = 1 + static_cast<int32_t>(rng() % kParts);
    const int32_t p = static_cast<int32_t>(rng() % (kParts + 3)) - 2;  // -2..kParts
    const int32_t before = e.find(c)->parent;
    const std::vector<int32_t> kids_before = before >= 0 ? kids(e, before) : std::vector<int32_t>{};
    const bool cycle = p >= 0 && p != c && is_ancestor_or_self(c, p);
    e.find(c)->requested_parent = 99;
    link_parent(e, c, p);
    const Part& child = *e.find(c);
    if (p == c || cycle) {
      ++refused;
      ASSERT_EQ(child.parent, before) << c << " under " << p;
      ASSERT_EQ(child.requested_parent, before);
      if (before >= 0) {
        ASSERT_EQ(kids(e, before), kids_before);
      }
    } else {
      ++linked;
      ASSERT_EQ(child.parent, p < 0 ? -1 : p) << c << " under " << p;
      ASSERT_EQ(child.requested_parent, child.parent);
      if (p >= 0) {
        ASSERT_EQ(kids(e, p).back(), c);
      }
    }
    for (const auto& [n, part] : e.parts) {
      for (int32_t k : part.children) ASSERT_EQ(e.find(k)->parent, n);
      if (part.parent >= 0) {
        ASSERT_EQ(std::ranges::count(kids(e, part.parent), n), 1);
      }
    }
  }
  EXPECT_GT(refused, 400);
  EXPECT_GT(linked, 2000);
  update_matrix(e);  // every walk ends
}

// One tree built link by link top down, bottom up and in a random order: the
// same parents, the same children, every part on its root's controller and
// the same composed values down to the composition depth.
TEST(PartTree, ATreeBuiltInAnyOrderComesOutAlike) {
  // Parts 1..200 hang below random lower numbers, 201..800 make a chain below
  // part 200; the roots 1, 2 and 3 are made on three controllers.
  constexpr int32_t kParts = 800;
  std::mt19937 rng(11);
  std::vector<int32_t> parent_of(kParts + 1, -1);
  for (int32_t n = 4; n <= kParts; ++n) parent_of[n] = n <= 200 ? 1 + static_cast<int32_t>(rng() % (n - 1)) : n - 1;
  std::vector<int32_t> depth(kParts + 1, 0), root(kParts + 1, 0);
  for (int32_t n = 1; n <= kParts; ++n) {
    depth[n] = parent_of[n] < 0 ? 0 : depth[parent_of[n]] + 1;
    root[n] = parent_of[n] < 0 ? n : root[parent_of[n]];
  }
  std::vector<int32_t> top_down(kParts - 3);
  for (int32_t i = 0; i < kParts - 3; ++i) top_down[i] = 4 + i;
  std::vector<int32_t> bottom_up(top_down.rbegin(), top_down.rend()), shuffled = top_down;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const auto& [label, links] : {std::pair{"top down", top_down}, {"bottom up", bottom_up}, {"random", shuffled}}) {
    SCOPED_TRACE(label);
    PartsEngineState e = new_engine(640, 480);
    add_controller(e, -1);
    add_controller(e, -1);
    for (int32_t r = 1; r <= 3; ++r) {
      e.active_controller = r - 1;
      set_pos(e, r, 10 * r, 0);
    }
    // The other parts come into being on controller 1 (the middle root's).
    e.active_controller = 1;
    for (int32_t n : links) set_parent(e, n, parent_of[n]);
    for (int32_t n = 1; n <= kParts; ++n) {
      const Part& p = *e.find(n);
      ASSERT_EQ(p.parent, parent_of[n]) << n;
      ASSERT_EQ(p.controller_index, root[n] - 1) << n;
      if (depth[n] <= kMaxComposeDepth) {
        ASSERT_EQ(p.composed.z, depth[n] + 1) << n;
        ASSERT_EQ(p.composed.x, 10 * root[n]) << n;
      }
      std::vector<int32_t> children = kids(e, n), expected;
      for (int32_t k = 1; k <= kParts; ++k)
        if (parent_of[k] == n) expected.push_back(k);
      std::ranges::sort(children);
      ASSERT_EQ(children, expected) << n;
    }
  }
}

// A link hands its parent's controller to the whole subtree, and the
// subtree's top then stands for all of it: an engine image that held a child
// on another controller than its parent's comes back with the child on its
// parent's (the load links every part to its parent again).
TEST(PartTree, ASubtreeSharesItsParentsControllerAfterAnImage) {
  PartsEngineState e = new_engine(640, 480);
  add_controller(e, -1);
  e.active_controller = 0;
  set_parent(e, 2, 1);
  set_parent(e, 3, 2);
  e.find(3)->controller_index = 1;
  e.active_controller = 1;
  set_pos(e, 4, 5, 5);
  PartsEngineState back = new_engine(640, 480);
  ASSERT_TRUE(load_image(back, save_image(e, core::TextEncoding::ShiftJis), nullptr, core::TextEncoding::ShiftJis));
  EXPECT_EQ(back.find(3)->controller_index, 0);
  set_parent(back, 1, 4);
  for (int32_t n : {1, 2, 3}) EXPECT_EQ(back.find(n)->controller_index, 1) << n;
  // Linking the top once more, and again on its own controller, changes nothing.
  set_parent(back, 2, 1);
  for (int32_t n : {1, 2, 3}) EXPECT_EQ(back.find(n)->controller_index, 1) << n;
}

// The largest composed Z of a subtree: the engine's query passes over a
// listed number without a part, while the script function's form counts it
// as Z 0. Neither creates the part it is asked about.
TEST(PartTree, AbsoluteMaxZOfASubtreeThatListsAMissingChild) {
  PartsEngineState e = new_engine(640, 480);
  set_parent(e, 2, 1);
  set_z(e, 1, -5);
  set_z(e, 2, 3);
  update_matrix(e);
  EXPECT_EQ(get_absolute_max_z(e, 1), -2);
  EXPECT_EQ(get_absolute_max_z(e, 2), -2);
  EXPECT_EQ(absolute_max_z(e, 1), -2);
  e.find(2)->children.push_back(404);
  EXPECT_EQ(get_absolute_max_z(e, 1), -2) << "the missing child is passed over";
  EXPECT_EQ(get_absolute_max_z(e, 2), -2);
  EXPECT_EQ(absolute_max_z(e, 1), 0) << "the script function's form counts it as Z 0";
  EXPECT_EQ(absolute_max_z(e, 2), 0);
  EXPECT_EQ(get_absolute_max_z(e, 9), 0);
  EXPECT_EQ(absolute_max_z(e, 9), 0);
  EXPECT_EQ(e.find(9), nullptr);
  EXPECT_EQ(e.find(404), nullptr);
}

TEST(PartTree, ReleaseClearsReferences) {
  PartsEngineState e = new_engine(640, 480);
  set_parent(e, 2, 1);
  set_parent(e, 3, 1);
  set_on_cursor_show_link(e, 1, 7);
  set_on_cursor_show_link(e, 8, 1);
  e.input.drag_source = 1;
  e.input.drag_started = true;
  e.input.drop_target = 9;
  e.input.scrollbar_press = 1;
  e.input.pressed_part = 1;
  e.input.focus_part = 4;
  e.input.click_part = 1;
  Part& p = *e.find(1);
  reset_state_content(p.states[1], PartContentKind::Layer3d);
  p.states[1].as<Layer3dContent>()->plugin_id = 12;
  reset_state_content(p.states[2], PartContentKind::Layer3d);  // id -1: nothing to release
  release_part(e, 1);
  EXPECT_EQ(e.find(1), nullptr);
  EXPECT_EQ(e.layer3d_to_release, std::vector<int32_t>{12});
  EXPECT_FALSE(e.input.drag_source);
  EXPECT_FALSE(e.input.drop_target) << "the drag source takes its drop target along";
  EXPECT_FALSE(e.input.drag_started);
  EXPECT_FALSE(e.input.scrollbar_press);
  EXPECT_EQ(e.input.pressed_part, 0);
  EXPECT_EQ(e.input.focus_part, 4);
  EXPECT_EQ(e.input.click_part, 1) << "the phase's click stays until the phase ends";
  EXPECT_EQ(e.find(2)->parent, -1);
  EXPECT_EQ(e.find(2)->dirty, 1);
  EXPECT_EQ(e.find(7)->on_cursor_show_source, -1);
  EXPECT_EQ(e.find(8)->on_cursor_show_link, -1);
  EXPECT_EQ(std::count(e.draw_order.begin(), e.draw_order.end(), 1), 0);
  release_part(e, 1);  // nothing the second time
}

TEST(PartTree, ReleaseOfATargetKeepsTheDrag) {
  PartsEngineState e = new_engine(640, 480);
  get_or_create_part(e, 1);
  e.input.drag_source = 5;
  e.input.drag_started = true;
  e.input.drop_target = 1;
  e.input.scrollbar_press = 6;
  e.input.thumb_grab = true;
  e.input.thumb_part = 1;
  e.input.active_part = 1;
  release_part(e, 1);
  EXPECT_EQ(e.input.drag_source, 5);
  EXPECT_TRUE(e.input.drag_started);
  EXPECT_FALSE(e.input.drop_target);
  EXPECT_EQ(e.input.scrollbar_press, 6);
  EXPECT_FALSE(e.input.thumb_grab);
  EXPECT_EQ(e.input.active_part, 0);
}

TEST(PartTree, ReleaseTakesMessageWindowSubPartsAlong) {
  PartsEngineState e = new_engine(640, 480);
  for (int32_t n : {10, 11, 12, 13, 14, 15, 20}) get_or_create_part(e, n);
  GuiWidget w = make_widget(GuiWidgetKind::MessageWindow);
  w.get<GuiWidgetKind::MessageWindow>()->sub_parts_exist = true;
  w.get<GuiWidgetKind::MessageWindow>()->sub_parts = {11, 12, 13, 14, 15};
  e.find(10)->widget = w;
  // A sub-part that is a window of its own goes with its sub-parts too.
  GuiWidget inner = w;
  inner.get<GuiWidgetKind::MessageWindow>()->sub_parts = {20, 20, 20, 20, 20};
  e.find(12)->widget = inner;
  release_part(e, 10);
  EXPECT_TRUE(e.parts.empty());
  EXPECT_TRUE(e.draw_order.empty());
}

TEST(PartTree, ReleasedParentIsNotRecreatedByTheNextPass) {
  for (bool reference : {false, true}) {
    PartsEngineState e = new_engine(640, 480);
    e.reference_pass = reference;
    set_parent(e, 2, 1);
    set_pos(e, 2, 5, 5);
    e.find(2)->dirty = 1;
    release_part(e, 1);
    update_matrix(e);
    EXPECT_EQ(e.find(1), nullptr) << "reference " << reference;
    EXPECT_EQ(e.find(2)->parent, -1);
  }
}

TEST(PartTree, ReleaseAllKeepsControllers) {
  PartsEngineState e = new_engine(640, 480);
  add_controller(e, -1);
  get_or_create_part(e, 1);
  reset_state_content(e.find(1)->states[0], PartContentKind::Layer3d);
  e.find(1)->states[0].as<Layer3dContent>()->plugin_id = 0;
  free_system_part_number(e);
  release_all_parts(e);
  EXPECT_TRUE(e.parts.empty());
  EXPECT_TRUE(e.draw_order.empty());
  EXPECT_EQ(e.layer3d_to_release, std::vector<int32_t>{0});
  EXPECT_EQ(e.next_system_part_number, kFirstSystemPartNumber);
  EXPECT_EQ(e.controller_ids, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(e.active_controller, 1);
}

TEST(PartTree, SystemPartNumbers) {
  struct Row {
    const char* what;
    int32_t next;
    std::vector<int32_t> present;
    int32_t expected, next_after;
  };
  const Row rows[] = {
      {"skips taken numbers", kFirstSystemPartNumber, {kFirstSystemPartNumber, kFirstSystemPartNumber + 1},
       kFirstSystemPartNumber + 2, kFirstSystemPartNumber + 3},
      {"a next number below the range starts at the first", 5, {}, kFirstSystemPartNumber,
       kFirstSystemPartNumber + 1},
      {"the largest number keeps the next number there", INT32_MAX, {}, INT32_MAX, INT32_MAX},
      {"past the largest number starts again", INT32_MAX - 1, {INT32_MAX - 1, INT32_MAX}, kFirstSystemPartNumber,
       kFirstSystemPartNumber + 1},
  };
  for (const Row& r : rows) {
    PartsEngineState e = new_engine(640, 480);
    for (int32_t n : r.present) get_or_create_part(e, n);
    e.next_system_part_number = r.next;
    EXPECT_EQ(free_system_part_number(e), r.expected) << r.what;
    EXPECT_EQ(e.next_system_part_number, r.next_after) << r.what;
    EXPECT_NE(e.find(r.expected), nullptr) << r.what;
  }
}

TEST(PartTree, NotSavedSystemPart) {
  PartsEngineState e = new_engine(640, 480);
  const int32_t n = free_system_part_number(e);
  set_saved(e, n, false);
  EXPECT_EQ(e.find(n)->saved, 0);
}

// A child list against a plain vector under random joins, leaves, moves and
// lookups, from a few children to thousands (with an index, gaps and the
// squeezing of gaps), and with a number listed twice by hand.
TEST(ChildList, FollowsAPlainListThroughEveryEdit) {
  std::mt19937 random(12);
  for (const int32_t span : {8, 100, 3000}) {
    SCOPED_TRACE(span);
    ChildList list;
    std::vector<int32_t> model;
    for (int step = 0; step < 20000; ++step) {
      const int32_t n = static_cast<int32_t>(random() % static_cast<uint32_t>(span));
      switch (random() % 8) {
        case 0:
        case 1:
        case 2:
          if (std::find(model.begin(), model.end(), n) == model.end()) {
            list.push_back(n);
            model.push_back(n);
          }
          break;
        case 3:
        case 4:
          list.erase_all(n);
          std::erase(model, n);
          break;
        case 5:
          if (auto it = std::find(model.begin(), model.end(), n); it != model.end()) {
            const std::size_t at = random() % (model.size() + 2);
            list.move_to(n, at);
            model.erase(it);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(std::min(at, model.size())), n);
          }
          break;
        default: {
          const auto it = std::find(model.begin(), model.end(), n);
          const std::optional<std::size_t> index = list.index_of(n);
          ASSERT_EQ(index.has_value(), it != model.end()) << "step " << step;
          if (index) {
            ASSERT_EQ(*index, static_cast<std::size_t>(it - model.begin())) << "step " << step;
          }
          ASSERT_EQ(list.contains(n), it != model.end());
          if (!model.empty()) {
            const std::size_t i = random() % model.size();
            ASSERT_EQ(list[i], model[i]) << "step " << step;
          }
          break;
        }
      }
      ASSERT_EQ(list.size(), model.size()) << "step " << step;
      if (step % 97 == 0) {
        ASSERT_EQ(list.to_vector(), model) << "step " << step;
      }
    }
    ASSERT_EQ(list.to_vector(), model);
  }
  // Listed twice by hand: removal takes every one, lookups find the first.
  ChildList twice;
  for (int32_t n = 0; n < 70; ++n) twice.push_back(n % 35);
  EXPECT_EQ(twice.index_of(3), 3u);
  twice.erase_all(3);
  EXPECT_EQ(twice.size(), 68u);
  EXPECT_FALSE(twice.contains(3));
  EXPECT_EQ(twice[3], 4);
}

// Thousands of children under one parent join and leave it one at a time;
// the tree and the composition stay as the literal pass has them.
TEST(PartTree, ManyChildrenOfOneParentJoinAndLeave) {
  PartsEngineState e = new_engine(640, 480);
  set_pos(e, 1, 10, 20);
  for (int32_t n = 2; n < 3000; ++n) set_parent(e, n, 1);
  EXPECT_EQ(e.find(1)->children.size(), 2998u);
  EXPECT_EQ(e.find(2999)->composed.x, 10);
  EXPECT_EQ(e.find(1)->dirty, 0) << "the pass composed the parent";
  for (int32_t n = 2; n < 3000; n += 3) release_part(e, n);
  for (int32_t n = 3; n < 3000; n += 3) remove_child(e, 1, n);
  std::vector<int32_t> left;
  for (int32_t n = 4; n < 3000; n += 3) left.push_back(n);
  EXPECT_EQ(kids(e, 1), left);
  EXPECT_EQ(e.find(1)->children.index_of(2998), left.size() - 1);
  EXPECT_EQ(e.find(3)->parent, -1);
  set_parent(e, 3, 1);
  EXPECT_EQ(e.find(1)->children[left.size()], 3);
  EXPECT_EQ(e.find(1)->dirty, 0);
}

}  // namespace

}  // namespace tree_test
