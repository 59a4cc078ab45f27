// EX files and value handles at their edges: cell kinds that differ from their
// column, flags stored as any non-zero word, unknown kinds deep inside values
// with their offsets, path equality that ignores unused step arguments, and
// handles resolved against a file of another shape.
#include <gtest/gtest.h>

#include <bit>

#include "formats/data/ex.h"
#include "formats/data/ex_index.h"
#include "testing/data_writers.h"
#include "tests/formats/data/data_test_util.h"

namespace ex_edge_cases_test {

namespace {

using namespace testing_support;
using data::ex::ExFile;
using data::ex::ExPathStep;
using data::ex::ExStepKind;
using data::ex::ExValueType;
using data_test::msg;
using data_test::Stream;

// One block of `kind` named "v" around the value bytes.
ByteVec block(uint32_t kind, const ByteVec& value) {
  Stream body;
  body.str("v").bytes(value);
  Stream s;
  s.u32(kind).u32(static_cast<uint32_t>(body.b.size())).bytes(body.b);
  return s.b;
}

TEST(ExEdges, CellKindsAndFieldFlagsAsStored) {
  // One Int column "a" whose single cell is stored as a Float; the field's
  // flags are stored as 2 and 5, with a default of 42.
  Stream table;
  table.u32(1);                                     // F
  table.u32(1).str("a").u32(2).u32(5).u32(42);      // the field and its default
  table.u32(1).u32(1);                              // columns, rows
  table.u32(2).u32(std::bit_cast<uint32_t>(2.5f));  // a Float cell
  auto f = data::ex::read_blocks(block(4, table.b), 1);
  ASSERT_TRUE(f) << f.error().message();
  const auto* t = f->blocks[0].value.as_table();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(std::tuple(t->rows, t->columns), std::tuple(1u, 1u));
  ASSERT_NE(t->cell(0, 0).as_float(), nullptr);
  EXPECT_EQ(*t->cell(0, 0).as_float(), 2.5f);
  const auto& field = t->fields->at(0);
  EXPECT_TRUE(field.has_default);
  EXPECT_TRUE(field.extra_flag);
  ASSERT_TRUE(field.default_value);
  EXPECT_EQ(*(*field.default_value)->as_int(), 42);
  EXPECT_FALSE(t->inherited);
}

TEST(ExEdges, TableDefaultBeforeSubfieldsAndNamesEndingAtNul) {
  // A Table field with both a default (its own definitions) and one subfield;
  // the column's cell then inherits the subfield, not the default's field.
  Stream t;
  t.u32(1);                                  // F
  t.u32(4).str("x").u32(1).u32(0);           // field "x", has_default
  t.u32(1).u32(1).str("d").u32(0).u32(0);    //   default: own field "d"
  t.u32(1).u32(1).u32(1).u32(4);             //   one column, one row: 4
  t.u32(1).u32(1).str("e").u32(0).u32(0);    // one subfield "e"
  t.u32(1).u32(1);                           // one column, one row
  t.u32(4).u32(1).u32(2).u32(1).u32(7).u32(1).u32(8);  // inherited cell: 1 column, 2 rows
  Stream body;
  body.str(std::string_view("tab\0le", 6)).bytes(t.b);
  Stream s;
  s.u32(4).u32(static_cast<uint32_t>(body.b.size())).bytes(body.b);
  auto f = data::ex::read_blocks(s.b, 1);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->blocks[0].name.view(), "tab");
  const auto* outer = f->blocks[0].value.as_table();
  const auto& field = outer->fields->at(0);
  ASSERT_EQ(field.subfields.size(), 1u);
  EXPECT_EQ(field.subfields[0].name.view(), "e");
  const auto* def = (*field.default_value)->as_table();
  ASSERT_NE(def, nullptr);
  EXPECT_FALSE(def->inherited);
  EXPECT_EQ(def->fields->at(0).name.view(), "d");
  const auto* cell = outer->cell(0, 0).as_table();
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->inherited);
  EXPECT_EQ(cell->fields->at(0).name.view(), "e");
  EXPECT_EQ(std::tuple(cell->rows, *cell->cell(1, 0).as_int()), std::tuple(2u, 8));
  // The name is looked up as it reads, up to the NUL.
  auto name = [](std::string_view v) { return core::Bytes(reinterpret_cast<const uint8_t*>(v.data()), v.size()); };
  EXPECT_NE(data::ex::find_value(*f, name("tab"), 4), nullptr);
  EXPECT_EQ(data::ex::find_value(*f, name(std::string_view("tab\0le", 6)), 4), nullptr);
}

TEST(ExEdges, UnknownKindsInsideValuesGiveTheirOffsets) {
  // Offsets: the block's kind and size take 0..7, its name "v" 8..12.
  Stream list;
  list.u32(1).u32(9).u32(4).u32(0);  // one item of kind 9 at 17
  Stream cell;
  cell.u32(1).u32(1).str("a").u32(0).u32(0).u32(1).u32(1).u32(0);  // cell kind 0 at 42
  Stream leaf;
  leaf.str("n").u32(1).u32(7);  // leaf kind 7 at 22
  Stream tree_field;
  tree_field.u32(1).u32(6).str("a");  // field kind Tree at 17
  Stream zero_field;
  zero_field.u32(1).u32(0).str("a");  // field kind 0 at 17
  Stream big_leaf;
  big_leaf.str("n").u32(0x7FFFFFFF);  // is_leaf far above 1
  struct Case {
    const char* name;
    ByteVec stream;
    std::string message;
  };
  std::vector<Case> cases = {
      {"list item", block(5, list.b), "Invalid format (ex): unknown ExValueType 9 at offset 0x11"},
      {"table cell", block(4, cell.b), "Invalid format (ex): unknown ExValueType 0 at offset 0x2a"},
      {"tree leaf", block(6, leaf.b), "Invalid format (ex): unknown ExValueType 7 at offset 0x16"},
      {"Tree field", block(4, tree_field.b), "Invalid format (ex): invalid field type Tree at offset 0x11"},
      {"field of kind 0", block(4, zero_field.b), "Invalid format (ex): unknown ExValueType 0 at offset 0x11"},
      {"is_leaf", block(6, big_leaf.b), "Invalid format (ex): tree.is_leaf is not boolean: 2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(data::ex::read_blocks(c.stream, 1)), c.message);
  }
}

TEST(ExEdges, SubfieldCountAndPayloadLimits) {
  // 255 subfields are allowed.
  Stream t;
  t.u32(1).u32(4).str("s").u32(0).u32(0).u32(255);
  for (int i = 0; i < 255; ++i) t.u32(1).str("").u32(0).u32(0);
  t.u32(1).u32(0);  // one column, no rows
  auto f = data::ex::read_blocks(block(4, t.b), 1);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->blocks[0].value.as_table()->fields->at(0).subfields.size(), 255u);
  // A stored payload longer than the file: the short read of the C bytes.
  ExFile model;
  model.blocks.push_back(ex_block("n", ex_int(1)));
  ByteVec file = ex_file(model);
  const uint32_t c = core::u32_at(core::Bytes(file), 24);
  ByteVec cut(file.begin(), file.end() - 1);
  EXPECT_EQ(msg(data::ex::load(cut)), "Unexpected EOF at offset 32 (needed " + std::to_string(c) +
                                          " bytes, remaining " + std::to_string(c - 1) + ")");
}

ExFile list_file(int items) {
  std::vector<data::ex::ExValue> v;
  for (int i = 0; i < items; ++i) v.push_back(ex_int(i));
  ExFile f;
  f.blocks.push_back(ex_block("l", ex_list(std::move(v))));
  f.blocks.push_back(ex_block("tree", ex_branch("r", {ex_leaf("a", "la", ex_int(5))})));
  f.blocks.push_back(
      ex_block("t", ex_table({ex_field(ExValueType::Int, "a"), ex_field(ExValueType::Int, "b")},
                             {{ex_int(1), ex_int(2)}})));
  return f;
}

TEST(ExIndexEdges, PathsCompareOnlyTheArgumentsTheirKindUses) {
  ExFile f = list_file(2);
  auto index = data::ex::build_index(f);
  // 1 list, 2 and 3 items, 4 tree root, 5 leaf, 6 its value, 7 table, 8 and 9 cells.
  auto handle = [&](std::vector<ExPathStep> steps) { return data::ex::handle_of_path(index, f, steps); };
  EXPECT_EQ(handle({{ExStepKind::Block, 0, 99}}), 1);
  EXPECT_EQ(handle({{ExStepKind::Block, 0, 0}, {ExStepKind::Item, 1, 7}}), 3);
  EXPECT_EQ(handle({{ExStepKind::Block, 1, 0}, {ExStepKind::Child, 0, 3}}), 5);
  EXPECT_EQ(handle({{ExStepKind::Block, 1, 0}, {ExStepKind::Child, 0, 0}, {ExStepKind::LeafValue, 4, 2}}), 6);
  EXPECT_EQ(handle({{ExStepKind::Block, 2, 0}, {ExStepKind::Cell, 0, 1}}), 9);
  // Both cell arguments count; a second block step, or no block step first, names nothing.
  EXPECT_EQ(handle({{ExStepKind::Block, 2, 0}, {ExStepKind::Cell, 1, 1}}), 0);
  EXPECT_EQ(handle({{ExStepKind::Block, 0, 0}, {ExStepKind::Block, 0, 0}}), 0);
  EXPECT_EQ(handle({{ExStepKind::Item, 0, 0}}), 0);
  EXPECT_EQ(handle({}), 0);
}

TEST(ExIndexEdges, HandlesResolvedAgainstAFileOfAnotherShape) {
  ExFile built = list_file(2);
  auto index = data::ex::build_index(built);
  // The same blocks, but a shorter list, the tree's leaf made a branch, and
  // the table without its second column's cells.
  ExFile other;
  other.blocks.push_back(ex_block("l", ex_list({ex_int(0)})));
  other.blocks.push_back(ex_block("tree", ex_branch("r", {ex_branch("a", {})})));
  other.blocks.push_back(ex_block("t", ex_table({ex_field(ExValueType::Int, "a")}, {{ex_int(1)}})));
  EXPECT_NE(data::ex::resolve_handle(index, other, 2), nullptr);
  EXPECT_EQ(data::ex::resolve_handle(index, other, 3), nullptr);  // item 1 of a one-item list
  EXPECT_NE(data::ex::resolve_handle(index, other, 5), nullptr);  // child 0 is there, a branch now
  EXPECT_EQ(data::ex::resolve_handle(index, other, 6), nullptr);  // a leaf value under a branch
  EXPECT_NE(data::ex::resolve_handle(index, other, 8), nullptr);
  EXPECT_EQ(data::ex::resolve_handle(index, other, 9), nullptr);  // column 1 of a one-column row
  EXPECT_EQ(data::ex::list_item_handle(index, other, 1, 1), 0);
  EXPECT_EQ(data::ex::table_cell_handle(index, other, 7, 0, 1), 0);
  // A value of another kind where the index expects a list.
  ExFile swapped;
  swapped.blocks.push_back(ex_block("l", ex_int(3)));
  EXPECT_EQ(data::ex::resolve_handle(index, swapped, 2), nullptr);
  EXPECT_EQ(data::ex::resolve_handle(index, swapped, 4), nullptr);  // block 1 is missing
}

}  // namespace

}  // namespace ex_edge_cases_test
