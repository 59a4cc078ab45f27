// EX value handles: pre-order numbering, resolving, and item and cell handles.
#include <gtest/gtest.h>

#include <functional>

#include "formats/data/ex_index.h"
#include "testing/data_writers.h"

namespace ex_index_test {

namespace {

using namespace testing_support;
using data::ex::ExFile;
using data::ex::ExPathStep;
using data::ex::ExStepKind;
using data::ex::ExValue;
using data::ex::ExValueType;

// The reference numbering: every value with its full path, by recursion over
// a model small enough for it.
void number(const ExValue& v, std::vector<ExPathStep> path,
            std::vector<std::pair<const ExValue*, std::vector<ExPathStep>>>& out) {
  // The value is recorded before anything below it is visited, which makes the order pre-order.
  // The stored pointer aims into the caller's file, so that file must stay unchanged while the
  // list is in use.
  out.push_back({&v, path});
  // Extends a copy of the path, so a step added for one child never shows up in the path of its
  // sibling.
  auto with = [&](ExPathStep s) {
    auto p = path;
    p.push_back(s);
    return p;
  };
  // A value that is not a table, list or tree matches no branch and ends the recursion.
  if (auto* t = v.as_table()) {
    for (uint32_t r = 0; r < t->rows; ++r)
      for (uint32_t c = 0; c < t->columns; ++c) number(t->cell(r, c), with({ExStepKind::Cell, r, c}), out);
  } else if (auto* l = v.as_list()) {
    for (uint32_t i = 0; i < l->size(); ++i) number((*l)[i].value, with({ExStepKind::Item, i, 0}), out);
  } else if (auto* n = v.as_tree()) {
    // A leaf node and the value it holds are two entries: the node is already recorded, and its
    // value follows under one extra step.
    if (n->is_leaf)
      number(*n->value, with({ExStepKind::LeafValue, 0, 0}), out);
    else
      for (uint32_t i = 0; i < n->children.size(); ++i) number(n->children[i], with({ExStepKind::Child, i, 0}), out);
  }
}

// Nests containers inside a table, a list and a tree, so that siblings do not always have
// neighbouring handles. The values number 1 to 20 across the four blocks.
ExFile mixed_file() {
  ExFile f;
  f.blocks.push_back(ex_block("n", ex_int(1)));
  // The inner table takes handles 4 to 6, so the first cell of the second row is 7. The empty
  // table still takes one handle, 8.
  f.blocks.push_back(ex_block(
      "t", ex_table({ex_field(ExValueType::Int, "a"), ex_field(ExValueType::Table, "b")},
                    {{ex_int(1), ex_table({ex_field(ExValueType::String, "s")}, {{ex_string("x")}, {ex_string("y")}})},
                     {ex_int(2), ex_table({}, {})}})));
  f.blocks.push_back(ex_block("l", ex_list({ex_list({ex_int(3), ex_int(4)}), ex_string("z")})));
  f.blocks.push_back(ex_block("tree", ex_branch("r", {ex_leaf("a", "la", ex_list({ex_int(5)})),
                                                      ex_branch("b", {ex_leaf("c", "lc", ex_float(1))})})));
  return f;
}

TEST(ExIndex, NumbersEveryValueInPreOrder) {
  ExFile f = mixed_file();
  std::vector<std::pair<const ExValue*, std::vector<ExPathStep>>> expected;
  // All blocks append to one list, so numbering runs on from block to block instead of restarting.
  for (uint32_t i = 0; i < f.blocks.size(); ++i) number(f.blocks[i].value, {{ExStepKind::Block, i, 0}}, expected);
  auto index = data::ex::build_index(f);
  // Handle 0 means no value but still takes a slot, hence the extra one. The assertion also keeps
  // expected[h - 1] in range below.
  ASSERT_EQ(index.size(), expected.size() + 1);
  for (std::size_t h = 1; h < index.size(); ++h) {
    SCOPED_TRACE(h);
    EXPECT_EQ(index.path(static_cast<int32_t>(h)), expected[h - 1].second);
    // Compares addresses, so an equal value elsewhere in the file would not pass.
    EXPECT_EQ(data::ex::resolve_handle(index, f, static_cast<int32_t>(h)), expected[h - 1].first);
  }
}

TEST(ExIndex, TableCellsFollowTheirTableRowByRow) {
  ExFile f;
  std::vector<std::vector<ExValue>> rows(2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) rows[r].push_back(ex_int(r * 3 + c));
  f.blocks.push_back(ex_block(
      "t", ex_table({ex_field(ExValueType::Int, "a"), ex_field(ExValueType::Int, "b"), ex_field(ExValueType::Int, "c")},
                    std::move(rows))));
  auto index = data::ex::build_index(f);
  // Slot 0, the table and its six cells.
  EXPECT_EQ(index.size(), 8u);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      const int32_t h = data::ex::table_cell_handle(index, f, 1, r, c);
      // With no nested values the handle is plain arithmetic: row 1, column 2 gives 2 + 3 + 2 = 7,
      // and that cell holds 5.
      EXPECT_EQ(h, 2 + r * 3 + c);
      EXPECT_EQ(*data::ex::resolve_handle(index, f, h)->as_int(), r * 3 + c);
    }
  struct Case {
    const char* name;
    int32_t handle, row, column;
  };
  // Bounds must be checked on row and column, not on the resulting handle: column 3 of row 0 would
  // compute to 5, the valid cell at row 1, column 0, and column -1 would give 1, the table itself.
  for (const Case& c : std::initializer_list<Case>{{"column equal to the column count", 1, 0, 3},
                                                   {"row equal to the row count", 1, 2, 0},
                                                   {"negative row", 1, -1, 0},
                                                   {"negative column", 1, 0, -1},
                                                   {"a cell, not a table", 2, 0, 0},
                                                   {"handle 0", 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(data::ex::table_cell_handle(index, f, c.handle, c.row, c.column), 0);
  }
}

TEST(ExIndex, ListItemsTreeLeavesAndMisses) {
  ExFile f = mixed_file();
  auto index = data::ex::build_index(f);
  // Blocks: n = 1; t = 2 with 3 (1), 4 (inner table: 5 "x", 6 "y"), 7 (2), 8 (empty table); l = 9.
  EXPECT_EQ(data::ex::table_cell_handle(index, f, 4, 1, 0), 6);
  EXPECT_EQ(data::ex::list_item_handle(index, f, 9, 0), 10);
  EXPECT_EQ(data::ex::list_item_handle(index, f, 10, 1), 12);
  // Item 1 is 13 and not 11, because the inner list at 10 and its two items come first.
  EXPECT_EQ(data::ex::list_item_handle(index, f, 9, 1), 13);
  EXPECT_EQ(data::ex::list_item_handle(index, f, 9, 2), 0);
  EXPECT_EQ(data::ex::list_item_handle(index, f, 9, -1), 0);
  EXPECT_EQ(data::ex::list_item_handle(index, f, 2, 0), 0);      // a table
  EXPECT_EQ(data::ex::table_cell_handle(index, f, 9, 0, 0), 0);  // a list
  // The tree: 14 root, 15 leaf a, 16 its value (right after the leaf), 17 its item.
  EXPECT_EQ(index.path(16).back(), (ExPathStep{ExStepKind::LeafValue, 0, 0}));
  EXPECT_EQ(data::ex::resolve_handle(index, f, 16)->type(), ExValueType::List);
  EXPECT_EQ(data::ex::list_item_handle(index, f, 16, 0), 17);
  // The last valid handle is 20, so size() is the first one past the end.
  for (int32_t h : {0, -1, static_cast<int32_t>(index.size()), INT32_MAX})
    EXPECT_EQ(data::ex::resolve_handle(index, f, h), nullptr) << h;
  // An index applied to another file answers nothing where that file differs.
  ExFile other;
  other.blocks.push_back(ex_block("n", ex_int(1)));
  // Only the path matters here: block 0 exists in both files, while handles 3 and 9 start from
  // blocks 1 and 2, which this one lacks.
  EXPECT_NE(data::ex::resolve_handle(index, other, 1), nullptr);
  EXPECT_EQ(data::ex::resolve_handle(index, other, 3), nullptr);
  EXPECT_EQ(data::ex::list_item_handle(index, other, 9, 0), 0);
}

TEST(ExIndex, DeepFilesIndexWithoutRecursion) {
  // Nesting within the reader's limit, but wide: a list of many tables.
  std::vector<ExValue> items;
  for (int i = 0; i < 1000; ++i)
    items.push_back(ex_table({ex_field(ExValueType::Int, "v")}, {{ex_int(i)}, {ex_int(-i)}}));
  ExFile f;
  f.blocks.push_back(ex_block("l", ex_list(std::move(items))));
  auto index = data::ex::build_index(f);
  // Slot 0, the list, then three handles per table: itself and its two cells.
  EXPECT_EQ(index.size(), 1u + 1 + 1000 * 3);
  const int32_t table = data::ex::list_item_handle(index, f, 1, 999);
  // Table i sits at 2 + 3 * i, so item 999 is 2999 and its second row is 3001, the last handle in
  // the index.
  EXPECT_EQ(*data::ex::resolve_handle(index, f, data::ex::table_cell_handle(index, f, table, 1, 0))->as_int(), -999);
}

}  // namespace

}  // namespace ex_index_test
