// Numbering EX values and answering handle lookups over the numbering.
#include "formats/data/ex_index.h"

#include <algorithm>

namespace data::ex {

namespace {

// The number of parts a value has, in the order they are numbered.
std::size_t part_count(const ExValue& v) {
  // Cells are held row by row, so part k of a table is row k / columns, column k % columns.
  // build_index and both table lookups below rely on that same order.
  if (auto* t = v.as_table()) return t->cells.size();
  if (auto* l = v.as_list()) return l->size();
  // A leaf has exactly one part, its value, numbered 0; its children vector is not consulted.
  // Numbers, strings and empty containers give 0.
  if (auto* n = v.as_tree()) return n->is_leaf ? 1 : n->children.size();
  return 0;
}

// A value waiting for its handle. The pointer refers into the file being indexed, so the file must
// stay unchanged during the walk. Top-level values carry parent 0 and slot UINT32_MAX, as no part
// list holds them.
struct Pending {
  const ExValue* value;
  uint32_t parent;
  ExPathStep step;
  uint32_t slot;  // where the parent's part list takes this handle
};

}  // namespace

// Only the part is range-checked here; the handle must already be one of the index's own. The
// callers below establish that by resolving the value or by walking down from a block.
uint32_t part_handle(const ExIndex& index, int32_t handle, uint64_t part) {
  const auto& e = index.m_entries[static_cast<std::size_t>(handle)];
  if (part >= e.part_count) return 0;
  return index.m_parts[e.first_part + part];
}

namespace {

// The number of values in the file, for reserving the index in one piece.
std::size_t count_values(const ExFile& file) {
  std::vector<const ExValue*> work;
  for (const auto& b : file.blocks) work.push_back(&b.value);
  std::size_t n = 0;
  while (!work.empty()) {
    // The reference points into the file, not into the work list, so it outlives the pop.
    const ExValue& v = *work.back();
    work.pop_back();
    ++n;
    if (auto* t = v.as_table()) {
      // Cells of numbers and strings have no parts: count them without a visit.
      for (const auto& c : t->cells) {
        // A cell is counted either here or when it is popped, never both. The total must agree
        // with the entries build_index appends, less its entry 0.
        if (part_count(c) == 0)
          ++n;
        else
          work.push_back(&c);
      }
    } else if (auto* l = v.as_list()) {
      for (const auto& item : *l) work.push_back(&item.value);
    } else if (auto* node = v.as_tree()) {
      if (node->is_leaf)
        work.push_back(&*node->value);
      else
        for (const auto& c : node->children) work.push_back(&c);
    }
  }
  return n;
}

}  // namespace

// Numbers the values so that a parent's handle is lower than those of its parts. With block 0 a
// list of 7 and 8, and block 1 a plain number, the list gets 1, its items 2 and 3, and block 1
// gets 4; m_parts is then {2, 3} and m_blocks {1, 4}.
ExIndex build_index(const ExFile& file) {
  ExIndex index;
  const std::size_t values = count_values(file);
  index.m_entries.reserve(values + 1);
  index.m_parts.reserve(values);
  // Entry 0 is a placeholder: real handles start at 1, leaving 0 free to mean "no value" and to
  // end the parent chain.
  index.m_entries.push_back({});
  index.m_blocks.resize(file.blocks.size());
  // A work list instead of recursion: parts are pushed last first, so they pop
  // in order and each subtree is numbered before its next sibling.
  std::vector<Pending> work;
  for (std::size_t i = file.blocks.size(); i-- > 0;)
    work.push_back({&file.blocks[i].value, 0, {ExStepKind::Block, static_cast<uint32_t>(i), 0}, UINT32_MAX});
  while (!work.empty()) {
    // Taken by copy, because the pushes below may reallocate the work list.
    Pending p = work.back();
    work.pop_back();
    const uint32_t handle = static_cast<uint32_t>(index.m_entries.size());
    if (p.slot != UINT32_MAX)
      index.m_parts[p.slot] = handle;
    else
      index.m_blocks[p.step.a] = handle;
    const std::size_t parts = part_count(*p.value);
    const uint32_t first = static_cast<uint32_t>(index.m_parts.size());
    index.m_entries.push_back({p.parent, p.step, first, static_cast<uint32_t>(parts)});
    if (parts == 0) continue;
    // The whole run of slots is claimed before any part is numbered. Parts append runs of their
    // own later, so this one stays contiguous and first_part + k finds part k; each slot is filled
    // when its part is popped.
    index.m_parts.resize(index.m_parts.size() + parts);
    const ExValue& v = *p.value;
    for (std::size_t k = parts; k-- > 0;) {
      const uint32_t slot = first + static_cast<uint32_t>(k);
      if (auto* t = v.as_table()) {
        // A table that gets here has cells, so columns is not zero. In a table of 3 columns, k = 5
        // is row 1, column 2.
        const uint32_t row = static_cast<uint32_t>(k / t->columns), col = static_cast<uint32_t>(k % t->columns);
        work.push_back({&t->cells[k], handle, {ExStepKind::Cell, row, col}, slot});
      } else if (auto* l = v.as_list()) {
        work.push_back({&(*l)[k].value, handle, {ExStepKind::Item, static_cast<uint32_t>(k), 0}, slot});
      } else if (auto* n = v.as_tree(); n->is_leaf) {
        // Only tables, lists and trees have parts, so n is not null at this point.
        work.push_back({&*n->value, handle, {ExStepKind::LeafValue, 0, 0}, slot});
      } else {
        work.push_back({&n->children[k], handle, {ExStepKind::Child, static_cast<uint32_t>(k), 0}, slot});
      }
    }
  }
  return index;
}

// Climbs from the value to its block, then reverses, so the Block step comes first. Handle 0, a
// negative one or one past the end gives an empty path, which resolve_handle turns into null.
std::vector<ExPathStep> ExIndex::path(int32_t handle) const {
  std::vector<ExPathStep> steps;
  if (handle <= 0 || static_cast<uint32_t>(handle) >= size()) return steps;
  for (uint32_t h = static_cast<uint32_t>(handle); h != 0; h = m_entries[h].parent) steps.push_back(m_entries[h].step);
  std::reverse(steps.begin(), steps.end());
  return steps;
}

// Replays the path against the file, testing each step's kind and range, so the cost grows with
// nesting depth. The result points into the file and is valid only as long as that is.
const ExValue* resolve_handle(const ExIndex& index, const ExFile& file, int32_t handle) {
  const auto steps = index.path(handle);
  if (steps.empty() || steps[0].kind != ExStepKind::Block || steps[0].a >= file.blocks.size()) return nullptr;
  const ExValue* v = &file.blocks[steps[0].a].value;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const ExPathStep& s = steps[i];
    switch (s.kind) {
      case ExStepKind::Cell: {
        auto* t = v->as_table();
        if (!t || s.a >= t->rows || s.b >= t->columns) return nullptr;
        v = &t->cell(s.a, s.b);
        break;
      }
      case ExStepKind::Item: {
        auto* l = v->as_list();
        if (!l || s.a >= l->size()) return nullptr;
        v = &(*l)[s.a].value;
        break;
      }
      case ExStepKind::Child: {
        auto* n = v->as_tree();
        if (!n || n->is_leaf || s.a >= n->children.size()) return nullptr;
        v = &n->children[s.a];
        break;
      }
      case ExStepKind::LeafValue: {
        auto* n = v->as_tree();
        if (!n || !n->is_leaf) return nullptr;
        v = &*n->value;
        break;
      }
      // A Block step is valid only at the front of a path.
      case ExStepKind::Block: return nullptr;
    }
  }
  return v;
}

// Walks the file and the index side by side: v follows the values while h follows their handles.
// Any step that does not fit gives 0.
int32_t handle_of_path(const ExIndex& index, const ExFile& file, std::span<const ExPathStep> steps) {
  if (steps.empty() || steps[0].kind != ExStepKind::Block || steps[0].a >= file.blocks.size()) return 0;
  uint32_t h = index.block_handle(steps[0].a);
  const ExValue* v = &file.blocks[steps[0].a].value;
  for (const ExPathStep& s : steps.subspan(1)) {
    // Stays 0 for a LeafValue step, since a leaf's value is its only part.
    uint64_t part = 0;
    switch (s.kind) {
      case ExStepKind::Cell: {
        auto* t = v->as_table();
        if (!t || s.a >= t->rows || s.b >= t->columns) return 0;
        // Widened before multiplying, so a large table cannot wrap in 32 bits. Row 2, column 1 of
        // a table with 4 columns is part 9.
        part = uint64_t(s.a) * t->columns + s.b;
        v = &t->cell(s.a, s.b);
        break;
      }
      case ExStepKind::Item: {
        auto* l = v->as_list();
        if (!l || s.a >= l->size()) return 0;
        part = s.a;
        v = &(*l)[s.a].value;
        break;
      }
      case ExStepKind::Child: {
        auto* n = v->as_tree();
        if (!n || n->is_leaf || s.a >= n->children.size()) return 0;
        part = s.a;
        v = &n->children[s.a];
        break;
      }
      case ExStepKind::LeafValue: {
        auto* n = v->as_tree();
        if (!n || !n->is_leaf) return 0;
        v = &*n->value;
        break;
      }
      case ExStepKind::Block: return 0;
    }
    // h still names the enclosing value here although v has already moved on to the part.
    h = part_handle(index, static_cast<int32_t>(h), part);
    if (h == 0) return 0;
  }
  return static_cast<int32_t>(h);
}

// The kind is tested as well as the range, because part_handle alone would also answer for a
// table's cells or a tree's children.
int32_t list_item_handle(const ExIndex& index, const ExFile& file, int32_t handle, int32_t item) {
  if (item < 0) return 0;
  const ExValue* v = resolve_handle(index, file, handle);
  auto* l = v ? v->as_list() : nullptr;
  if (!l || static_cast<std::size_t>(item) >= l->size()) return 0;
  return static_cast<int32_t>(part_handle(index, handle, static_cast<uint64_t>(item)));
}

int32_t table_cell_handle(const ExIndex& index, const ExFile& file, int32_t handle, int32_t row, int32_t column) {
  // Negatives must go before the casts to unsigned below, which would turn them into large
  // positive numbers.
  if (row < 0 || column < 0) return 0;
  const ExValue* v = resolve_handle(index, file, handle);
  auto* t = v ? v->as_table() : nullptr;
  if (!t || static_cast<uint32_t>(row) >= t->rows || static_cast<uint32_t>(column) >= t->columns) return 0;
  return static_cast<int32_t>(part_handle(index, handle, uint64_t(row) * t->columns + static_cast<uint32_t>(column)));
}

}  // namespace data::ex
