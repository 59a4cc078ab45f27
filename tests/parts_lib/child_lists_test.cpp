// Parents, child lists, the input lock, the focus and active parts, the motion
// pause, the explicit matrix update and the composed geometry through the
// script names: the orders the child-list calls leave, which calls create
// parts, refused cycles at any depth, and deep trees walked without recursion.
#include <gtest/gtest.h>

#include "parts/engine.h"
#include "parts/motion.h"
#include "parts/part.h"
#include "parts_fixture.h"

namespace parts_lib_test {
namespace child_lists_test {

struct TreeFixture : PartsFixture {
  std::vector<int32_t> children(int32_t n) {
    return with([n](hll::HllState& hs) { return hs.parts.find(n)->children; });
  }
  int32_t parent(int32_t n) {
    return with([n](hll::HllState& hs) { return hs.parts.find(n)->parent; });
  }
  bool exists(int32_t n) {
    return with([n](hll::HllState& hs) { return hs.parts.find(n) != nullptr; });
  }
  // A chain of `length` parts numbered from 1, each the only child of the
  // one before, with composed Z equal to its depth. The parts go into the
  // map directly, so that a long chain costs no draw-order insertion or
  // recomposition.
  void chain(int32_t length) {
    with([&](hll::HllState& hs) {
      for (int32_t i = 0; i < length; ++i) {
        const int32_t n = i + 1;
        parts::Part p = parts::new_part(n, 0, hs.parts.screen_root, hs.parts.screen_width, hs.parts.screen_height);
        p.parent = i == 0 ? -1 : n - 1;
        p.requested_parent = p.parent;
        p.composed.z = i;
        if (n < length) p.children = {n + 1};
        hs.parts.parts.emplace(n, std::move(p));
      }
    });
  }
};

TEST(PartsChildLists, LinksKeepOneEntryAndMoveChildrenBetweenParents) {
  TreeFixture f;
  EXPECT_EQ(f.show("AddChild", {I(10), I(20)}), "Void");
  EXPECT_EQ(f.show("AddChild", {I(10), I(20)}), "Void");
  EXPECT_EQ(f.children(10), std::vector<int32_t>{20});
  f.call("AddChild", {I(10), I(30)});
  f.call("AddChild", {I(10), I(20)});
  EXPECT_EQ(f.children(10), (std::vector<int32_t>{30, 20}));
  // A child of another part leaves that part's list.
  f.call("AddChild", {I(5), I(20)});
  EXPECT_EQ(f.children(10), std::vector<int32_t>{30});
  EXPECT_EQ(f.children(5), std::vector<int32_t>{20});
  EXPECT_EQ(f.parent(20), 5);
  // A cycle, and a part its own parent, change nothing.
  f.call("AddChild", {I(20), I(5)});
  f.call("AddChild", {I(7), I(7)});
  EXPECT_EQ(f.parent(5), -1);
  EXPECT_EQ(f.children(20), std::vector<int32_t>{});
  EXPECT_EQ(f.parent(7), -1);
  // Parent 0 or below makes a root part and creates no part 0.
  f.call("AddChild", {I(0), I(20)});
  EXPECT_EQ(f.parent(20), -1);
  EXPECT_EQ(f.children(5), std::vector<int32_t>{});
  f.call("AddChild", {I(5), I(20)});
  f.call("AddChild", {I(-3), I(20)});
  EXPECT_EQ(f.parent(20), -1);
  EXPECT_FALSE(f.exists(0));
  EXPECT_FALSE(f.exists(-3));
}

TEST(PartsChildLists, InsertChildPlacesWithinTheList) {
  TreeFixture f;
  for (int32_t c : {1, 2, 3}) f.call("AddChild", {I(10), I(c)});
  struct Row {
    int32_t index, child;
    std::vector<int32_t> want;
  };
  const Row rows[] = {
      {0, 3, {3, 1, 2}}, {-5, 2, {2, 3, 1}}, {99, 3, {2, 1, 3}}, {1, 4, {2, 4, 1, 3}},  // a new part
  };
  for (const Row& r : rows) {
    EXPECT_EQ(f.show("InsertChild", {I(10), I(r.index), I(r.child)}), "Void");
    EXPECT_EQ(f.children(10), r.want) << r.index << " " << r.child;
  }
  // An argument error creates nothing.
  EXPECT_EQ(f.show("InsertChild", {I(11), I(0)}), "VM error: missing HLL argument 2");
  EXPECT_FALSE(f.exists(11));
}

TEST(PartsChildLists, RemoveAndClearRecomposeOnlyAsTheyShould) {
  TreeFixture f;
  f.call("AddChild", {I(11), I(20)});
  f.call("AddChild", {I(10), I(21)});
  // A dirty part shows whether a call recomposed.
  const auto move_without_recompose = [&](int32_t x) {
    f.with([x](hll::HllState& hs) {
      parts::Part& p = *hs.parts.find(21);
      p.own.x = x;
      p.own.fx = static_cast<float>(x);
      parts::mark_dirty(hs.parts, 21);
    });
  };
  const auto composed_x = [&] { return f.with([](hll::HllState& hs) { return hs.parts.find(21)->composed.x; }); };
  move_without_recompose(40);
  // 20's parent is 11, not 10: nothing at all happens.
  EXPECT_EQ(f.show("RemoveChild", {I(10), I(20)}), "Void");
  EXPECT_EQ(f.parent(20), 11);
  EXPECT_EQ(composed_x(), 0);
  // Clearing a number with no part still recomposes, and creates nothing.
  EXPECT_EQ(f.show("ClearChild", {I(99)}), "Void");
  EXPECT_FALSE(f.exists(99));
  EXPECT_EQ(composed_x(), 40);
  EXPECT_EQ(f.show("RemoveChild", {I(11), I(20)}), "Void");
  EXPECT_EQ(f.parent(20), -1);
  EXPECT_EQ(f.children(11), std::vector<int32_t>{});
  f.call("AddChild", {I(10), I(22)});
  EXPECT_EQ(f.show("ClearChild", {I(10)}), "Void");
  EXPECT_EQ(f.show("NumofChild", {I(10)}), "Int(0)");
  EXPECT_EQ(f.parent(21), -1);
  EXPECT_EQ(f.parent(22), -1);
}

TEST(PartsChildLists, QueriesReadTheListAndCreateNothing) {
  TreeFixture f;
  for (int32_t c : {4, 6, 8}) f.call("AddChild", {I(10), I(c)});
  struct Step {
    const char* name;
    std::vector<vm::HllValue> args;
    const char* want;
  };
  const Step steps[] = {
      {"NumofChild", {I(10)}, "Int(3)"},
      {"NumofChild", {I(50)}, "Int(0)"},
      {"IsExistChild", {I(10), I(6)}, "Bool(true)"},
      {"IsExistChild", {I(10), I(7)}, "Bool(false)"},
      {"IsExistChild", {I(51), I(6)}, "Bool(false)"},
      {"GetChildIndex", {I(10), I(8)}, "Int(2)"},
      {"GetChildIndex", {I(10), I(9)}, "Int(-1)"},
      {"GetChildIndex", {I(52), I(9)}, "Int(-1)"},
      {"GetChild", {I(10), I(0)}, "Int(4)"},
      {"GetChild", {I(10), I(-1)}, "Int(-1)"},
      {"GetChild", {I(10), I(3)}, "Int(-1)"},
      {"GetChild", {I(53), I(0)}, "Int(-1)"},
      {"GetChild", {I(10)}, "VM error: missing HLL argument 1"},
      {"IsExistChild", {F(1.0f), I(2)}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"IsFocus", {I(0)}, "Bool(true)"},
      {"GetActiveParts", {}, "Int(0)"},
      {"SetFocus", {I(777)}, "Void"},
      {"IsFocus", {I(777)}, "Bool(true)"},
      {"IsFocus", {I(0)}, "Bool(false)"},
      {"GetComponentAbsolutePosX", {I(54)}, "Float(0.0)"},
      {"GetComponentAbsolutePosY", {I(54)}, "Float(0.0)"},
      {"GetComponentAbsolutePosZ", {I(54)}, "Int(0)"},
      {"GetComponentAbsoluteMaxPosZ", {I(54)}, "Int(0)"},
      // The lock is made on first use, query included.
      {"IsLockInputState", {I(55)}, "Bool(false)"},
      {"SetLockInputState", {I(56), B(true)}, "Void"},
      {"IsLockInputState", {I(56)}, "Bool(true)"},
      {"SetLockInputState", {I(57), F(1.0f)}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {"PauseMotion", {F(1.0f)}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {"UpdateMatrix", {}, "VM error: missing HLL argument 0"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
  for (int32_t n : {50, 51, 52, 53, 54, 57, 777}) EXPECT_FALSE(f.exists(n)) << n;
  EXPECT_TRUE(f.exists(55));
}

TEST(PartsChildLists, ParentQueryDependsOnTheScriptVersion) {
  for (const int32_t version : {7, 8}) {
    TreeFixture f;
    f.machine = std::move(*testing_support::make_empty_vm(version));
    f.call("AddChild", {I(10), I(20)});
    EXPECT_EQ(f.show("Parts_GetParentPartsNumber", {I(20)}), "Int(10)");
    EXPECT_EQ(f.show("Parts_GetParentPartsNumber", {I(10)}), version >= 8 ? "Int(0)" : "Int(-1)");
    EXPECT_EQ(f.show("Parts_GetParentPartsNumber", {I(30)}), version >= 8 ? "Int(0)" : "Int(-1)");
    EXPECT_EQ(f.exists(30), version < 8) << version;
  }
}

TEST(PartsChildLists, GeometryReadsTheComposedParameters) {
  TreeFixture f;
  f.call("SetPos", {I(1), I(10), I(20)});
  f.call("SetPos", {I(2), I(3), I(4)});
  f.call("SetZ", {I(1), I(-5)});
  f.call("SetZ", {I(2), I(3)});
  f.call("AddChild", {I(1), I(2)});
  EXPECT_EQ(f.show("GetComponentAbsolutePosX", {I(2)}), "Float(13.0)");
  EXPECT_EQ(f.show("GetComponentAbsolutePosY", {I(2)}), "Float(24.0)");
  EXPECT_EQ(f.show("GetComponentAbsolutePosZ", {I(2)}), "Int(-2)");
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(1)}), "Int(-2)");
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(2)}), "Int(-2)");
  // A listed number without a part counts as Z 0.
  f.with([](hll::HllState& hs) { hs.parts.find(2)->children.push_back(404); });
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(1)}), "Int(0)");
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(2)}), "Int(0)");
}

TEST(PartsChildLists, DeepChainsAnswerWithoutRecursion) {
  TreeFixture f;
  constexpr int32_t kLength = 100000;
  f.chain(kLength);
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(1)}), "Int(99999)");
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(kLength)}), "Int(99999)");
}

// The cycle check looks past any depth: a head linked under the tail of a
// chain longer than 1024 stays where it was, and every walk still ends.
TEST(PartsChildLists, CyclesDeeperThanTheAncestorCheckAreRefused) {
  TreeFixture f;
  constexpr int32_t kLength = 1100;
  f.chain(kLength);
  EXPECT_EQ(f.show("AddChild", {I(kLength), I(1)}), "Void");
  EXPECT_EQ(f.parent(1), -1);
  EXPECT_EQ(f.children(kLength), std::vector<int32_t>{});
  EXPECT_EQ(f.show("InsertChild", {I(kLength), I(0), I(1)}), "Void");
  EXPECT_EQ(f.parent(1), -1);
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(1)}), "Int(1099)");
  EXPECT_EQ(f.show("NumofChild", {I(kLength)}), "Int(0)");
}

TEST(PartsChildLists, PauseMotionAndUpdateMatrixSetTheEngineFlags) {
  TreeFixture f;
  const auto paused = [&] { return f.with([](hll::HllState& hs) { return hs.parts.motion_paused; }); };
  // Not running: nothing.
  EXPECT_EQ(f.show("PauseMotion", {B(true)}), "Void");
  EXPECT_FALSE(paused());
  f.with([](hll::HllState& hs) {
    hs.parts.motion_running = true;
    hs.parts.input.input_open = true;
  });
  // Inside an input phase: nothing.
  f.call("PauseMotion", {B(true)});
  EXPECT_FALSE(paused());
  f.with([](hll::HllState& hs) {
    hs.parts.input.input_open = false;
    parts::set_screen_offset(hs.parts, 3, -2);
  });
  f.call("PauseMotion", {I(1)});
  EXPECT_TRUE(paused());
  // Pausing puts the whole-screen vibration back to rest.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return std::pair(hs.parts.screen_root.x, hs.parts.screen_root.y); }),
            std::pair(0, 0));
  f.call("PauseMotion", {B(false)});
  EXPECT_FALSE(paused());

  f.call("SetPos", {I(1), I(5), I(6)});
  EXPECT_EQ(f.show("UpdateMatrix", {B(false)}), "Void");
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.message_window_shown; }));
  EXPECT_EQ(f.show("GetComponentAbsolutePosX", {I(1)}), "Float(5.0)");
  f.call("UpdateMatrix", {B(true)});
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.message_window_shown; }));
}

}  // namespace child_lists_test
}  // namespace parts_lib_test
