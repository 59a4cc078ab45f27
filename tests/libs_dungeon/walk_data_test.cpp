// Walk flags kept in a script int array: SaveWalkData stores a view's flags
// (making the array when it was never allocated), LoadWalkData restores them
// and never changes the array, and bad slots and counts give their errors.
#include <gtest/gtest.h>

#include "tests/libs_dungeon/view_game.h"

namespace walk_data_test {

using namespace view_game;
using V = std::vector<int32_t>;

void mark(dungeon::DungeonContext& c, int32_t x, int32_t z, int32_t value) { c.cell_at(x, 0, z)->walked = value; }

TEST(DungeonWalkData, BlockFormSavedIntoANeverAllocatedArray) {
  Game g;
  const int32_t arr = g.int_array(std::nullopt);
  EXPECT_EQ(g.run("DrawDungeon", "SaveWalkData", {I(3), I(7), A(arr)}), "Bool(false)");  // no view
  EXPECT_EQ(g.words(arr), std::nullopt);
  g.view_with_grid("DrawDungeon", 2, 1, 2);
  g.view([](dungeon::DungeonContext& c) { mark(c, 1, 1, 1); });
  EXPECT_EQ(g.run("DrawDungeon", "SaveWalkData", {I(3), I(7), A(arr)}), "Bool(true)");
  EXPECT_EQ(g.words(arr), (V{0, 1, 7, 2, 1, 2, 0, 0, 0, 1}));
  const vm::Page* p = g.machine->heap.slot(static_cast<std::size_t>(arr)).page();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->page_type, vm::PageType::ArrayPage);
  EXPECT_EQ(p->index, script::ain::code_of(script::AinDataType::ArrayInt));
  // A second dungeon is appended as a second block; the first keeps its place.
  g.view([](dungeon::DungeonContext& c) { mark(c, 0, 0, 1); });
  EXPECT_EQ(g.run("DrawDungeon", "SaveWalkData", {I(3), I(9), A(arr)}), "Bool(true)");
  EXPECT_EQ(g.words(arr), (V{0, 2, 7, 2, 1, 2, 0, 0, 0, 1, 9, 2, 1, 2, 1, 0, 0, 1}));
}

TEST(DungeonWalkData, HeaderFormNeedsAnArrayOfTheGridsSize) {
  Game g;
  g.view_with_grid("DrawDungeon2", 2, 1, 2);
  g.view([](dungeon::DungeonContext& c) { mark(c, 1, 0, 1); });
  const int32_t null_arr = g.int_array(std::nullopt);
  EXPECT_EQ(g.run("DrawDungeon2", "SaveWalkData", {I(3), I(7), A(null_arr)}), "Bool(false)");
  EXPECT_EQ(g.words(null_arr), std::nullopt);
  const int32_t arr = g.int_array(V(9, -1));
  EXPECT_EQ(g.run("DrawDungeon2", "SaveWalkData", {I(3), I(7), A(arr)}), "Bool(true)");
  EXPECT_EQ(g.words(arr), (V{1977, 0, 2, 1, 2, 0, 1, 0, 0}));
  // Restored from the array; the array itself stays as it was.
  g.view([](dungeon::DungeonContext& c) { mark(c, 1, 0, 0), mark(c, 0, 1, 1); });
  const std::string before = testing_support::heap_digest(*g.machine);
  EXPECT_EQ(g.run("DrawDungeon2", "LoadWalkData", {I(3), I(0), A(arr)}), "Bool(true)");
  EXPECT_EQ(testing_support::heap_digest(*g.machine), before);
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_EQ(c.walked(1, 0, 0), 1);
    EXPECT_EQ(c.walked(0, 0, 1), 0);
  });
  // A record of other sizes restores nothing.
  const int32_t other = g.int_array(V{1977, 0, 1, 1, 4, 1, 1, 1, 1});
  EXPECT_EQ(g.run("DrawDungeon2", "LoadWalkData", {I(3), I(0), A(other)}), "Bool(false)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.walked(0, 0, 0), 0); });
}

TEST(DungeonWalkData, LoadFindsItsOwnBlockAndLeavesTheArray) {
  Game g;
  g.view_with_grid("DrawDungeon", 2, 1, 2);
  const int32_t arr = g.int_array(V{0, 1, 7, 2, 1, 2, 1, 0, 0, 1});
  // Another dungeon's record: true, and no flag changes.
  EXPECT_EQ(g.run("DrawDungeon", "LoadWalkData", {I(3), I(8), A(arr)}), "Bool(true)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.walked(0, 0, 0), 0); });
  EXPECT_EQ(g.run("DrawDungeon", "LoadWalkData", {I(3), I(7), A(arr)}), "Bool(true)");
  g.view([](dungeon::DungeonContext& c) {
    EXPECT_EQ(c.walked(0, 0, 0), 1);
    EXPECT_EQ(c.walked(1, 0, 1), 1);
    EXPECT_EQ(c.walked(1, 0, 0), 0);
  });
  EXPECT_EQ(g.words(arr), (V{0, 1, 7, 2, 1, 2, 1, 0, 0, 1}));
  // A block that claims more cells than the array holds is refused whole.
  const int32_t cut = g.int_array(V{0, 1, 7, 2, 1, 2, 0});
  EXPECT_EQ(g.run("DrawDungeon", "LoadWalkData", {I(3), I(7), A(cut)}), "Bool(false)");
  g.view([](dungeon::DungeonContext& c) { EXPECT_EQ(c.walked(0, 0, 0), 1); });
  // A never-allocated array restores nothing and is no failure.
  EXPECT_EQ(g.run("DrawDungeon", "LoadWalkData", {I(3), I(7), A(g.int_array(std::nullopt))}), "Bool(true)");
  // No view.
  EXPECT_EQ(g.run("DrawDungeon", "LoadWalkData", {I(5), I(7), A(arr)}), "Bool(false)");
}

TEST(DungeonWalkData, ArgumentAndSlotErrors) {
  Game g;
  g.view_with_grid("DrawDungeon", 2, 1, 2);
  const int32_t text = vm::heap::alloc_string(g.machine->heap, core::VexlonString::from_raw("x"));
  const std::string bad = "invalid page index: " + std::to_string(text);
  struct Case {
    const char* name;
    std::vector<vm::HllValue> args;
    std::string expected;
  };
  const Case cases[] = {
      {"SaveWalkData", {I(3), I(7)}, "VM error: SaveWalkData: expected at least 3 args, got 2"},
      {"LoadWalkData", {I(3)}, "VM error: LoadWalkData: expected at least 3 args, got 1"},
      {"SaveWalkData", {I(3), I(7), I(5)}, "VM error: expected heap-slot HLL arg, got Int(5)"},
      {"SaveWalkData", {S("s"), I(7), A(1)}, "VM error: expected int HLL arg, got String { slot: -1, value: \"s\" }"},
      {"SaveWalkData", {I(3), I(7), A(text)}, bad},
      {"LoadWalkData", {I(3), I(7), vm::cell::String{text, {}}}, bad},
      {"SaveWalkData", {I(3), I(7), A(-1)}, "invalid page index: -1"},
      {"LoadWalkData", {I(3), I(7), A(1 << 20)}, "invalid page index: 1048576"},
  };
  for (const Case& c : cases) EXPECT_EQ(g.run("DrawDungeon", c.name, c.args), c.expected) << c.name;
  // A raw cell names its slot directly.
  const int32_t arr = g.int_array(std::nullopt);
  EXPECT_EQ(g.run("DrawDungeon", "SaveWalkData", {I(3), I(1), vm::cell::Raw{arr}}), "Bool(true)");
  EXPECT_EQ(g.words(arr)->size(), 10u);
}

}  // namespace walk_data_test
