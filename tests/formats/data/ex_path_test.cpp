// Dotted names over .ex values: top-level names, children that share a name
// prefix, leaves with one trailing dot, and misses that leave no steps.
#include <gtest/gtest.h>

#include <string>

#include "formats/data/ex_path.h"
#include "testing/data_writers.h"

namespace ex_path_test {

namespace {

using namespace data::ex;
using namespace testing_support;

core::Bytes b(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Block 0 "cfg" is a tree: Item (branch: leaf "x"), Items (branch: leaf "y"),
// a plain int child that takes no part, the leaf "hp", a second Item and the
// leaf child "mp" whose leaf is named "MP"; block 1 "a" is a tree with child
// "b"; block 2 "a.b" is an int; block 3 "n" is a string; block 4 "top" is a
// leaf named "t" whose leaf is named "tl".
ExFile file() {
  ExFile f;
  f.blocks.push_back(ex_block(
      "cfg", ex_branch("cfg", {ex_branch("Item", {ex_leaf("x", "x", ExValue(1))}),
                               ex_branch("Items", {ex_leaf("y", "y", ExValue(2))}), ExValue(9),
                               ex_leaf("hp", "hp", ExValue(3)), ex_branch("Item", {ex_leaf("z", "z", ExValue(4))}),
                               ex_leaf("mp", "MP", ExValue(8))})));
  f.blocks.push_back(ex_block("a", ex_branch("a", {ex_leaf("b", "b", ExValue(5))})));
  f.blocks.push_back(ex_block("a.b", ExValue(6)));
  f.blocks.push_back(ex_block("n", ExValue(core::VexlonString::from_raw("s"))));
  f.blocks.push_back(ex_block("top", ex_leaf("t", "tl", ExValue(9))));
  return f;
}

std::string steps_text(const std::optional<std::vector<ExPathStep>>& steps) {
  if (!steps) return "none";
  std::string out;
  for (const auto& s : *steps) out += std::to_string(static_cast<int>(s.kind)) + ":" + std::to_string(s.a) + " ";
  return out;
}

TEST(ExPath, DottedNamesGiveTheirSteps) {
  const ExFile f = file();
  struct Case {
    const char* name;
    const char* steps;
  };
  const Case cases[] = {
      {"cfg", "0:0 "},
      {"cfg.", "0:0 "},
      {"cfg.Item", "0:0 3:0 "},
      {"cfg.Items", "0:0 3:1 "},
      {"cfg.Item.x", "0:0 3:0 3:0 4:0 "},
      {"cfg.Items.y", "0:0 3:1 3:0 4:0 "},
      {"cfg.Item.z", "0:0 3:4 3:0 4:0 "},  // the first Item misses, the second one answers
      {"cfg.hp", "0:0 3:3 4:0 "},
      // A child is matched by its own name; a leaf child's leaf name answers
      // only below it, alone or with one '.'.
      {"cfg.mp", "0:0 3:5 4:0 "},
      {"cfg.mp.MP", "0:0 3:5 4:0 "},
      {"cfg.mp.MP.", "0:0 3:5 4:0 "},
      {"cfg.MP", "none"},
      // A child's name with a '.' after it walks into the child with nothing
      // left, which no child or leaf name matches.
      {"cfg.mp.", "none"},
      {"cfg.Item.", "none"},
      {"top", "0:4 "},
      {"top.tl", "0:4 4:0 "},
      {"top.tl.", "0:4 4:0 "},
      {"top.t", "none"},
      {"a.", "0:1 "},
      {"a..", "none"},
      {"cfg.Itemsy", "none"},
      {"cfg.item", "none"},  // letter case counts
      {"cfg.Item.w", "none"},
      {"a.b", "0:1 3:0 4:0 "},  // the tree a answers before the entry named a.b
      {"n", "0:3 "},
      {"n.x", "none"},  // a string has no children
      {"", "none"},
      {"missing", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(steps_text(find_named_path(f, b(c.name))), c.steps) << c.name;
}

TEST(ExPath, LeavesTakeOneTrailingDotAndMissesLeaveNoSteps) {
  const ExFile f = file();
  const ExTreeNode& leaf = *(*f.blocks[0].value.as_tree()).children[3].as_tree();
  struct Case {
    const char* rest;
    bool found;
  };
  const Case cases[] = {{"hp", true}, {"hp.", true}, {"hp..", false}, {"HP", false}, {"h", false}, {"", false}};
  for (const auto& c : cases) {
    std::vector<ExPathStep> steps = {{ExStepKind::Block, 7, 0}};
    EXPECT_EQ(walk_tree_path(leaf, b(c.rest), steps), c.found) << c.rest;
    EXPECT_EQ(steps.size(), c.found ? 2u : 1u) << c.rest;
  }
  std::vector<ExPathStep> steps = {{ExStepKind::Block, 7, 0}};
  EXPECT_FALSE(walk_tree_path(*f.blocks[0].value.as_tree(), b("Item.q"), steps));
  EXPECT_EQ(steps.size(), 1u);
}

}  // namespace

}  // namespace ex_path_test
