// Handles of EX values: every value of a loaded file, from the top-level blocks
// down to table cells, list items and tree parts, numbered 1, 2, 3, ... in
// depth-first pre-order.
//
// A handle stands for the path of steps from a block down to its value. The
// index keeps, per handle, only the last step and the parent's handle (the
// path is the chain of parents), and per value with parts the handles of those
// parts in one shared list, so memory grows linearly with the number of values
// however deep they nest, and finding a part's handle is one lookup.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/data/ex.h"

namespace data::ex {

enum class ExStepKind : uint32_t { Block = 0, Cell = 1, Item = 2, Child = 3, LeafValue = 4 };

struct ExPathStep {
  ExStepKind kind = ExStepKind::Block;
  uint32_t a = 0;  // block, row, item or child index
  uint32_t b = 0;  // column (cells only)
  friend bool operator==(const ExPathStep&, const ExPathStep&) = default;
};

class ExIndex {
 public:
  // Handles run from 1 to size() - 1; handle 0 never names a value.
  uint32_t size() const { return static_cast<uint32_t>(m_entries.size()); }
  // The steps from a block down to the handle's value (empty for 0 or out of range).
  std::vector<ExPathStep> path(int32_t handle) const;
  // The handle of block i, and of a handle's parent (0 for a block) and last
  // step; handles below size() only.
  uint32_t block_handle(std::size_t i) const { return m_blocks[i]; }
  uint32_t parent(uint32_t handle) const { return m_entries[handle].parent; }
  ExPathStep step(uint32_t handle) const { return m_entries[handle].step; }

 private:
  struct Entry {
    uint32_t parent = 0;
    ExPathStep step;
    uint32_t first_part = 0;  // into m_parts
    uint32_t part_count = 0;
  };
  friend ExIndex build_index(const ExFile& file);
  friend uint32_t part_handle(const ExIndex& index, int32_t handle, uint64_t part);

  std::vector<Entry> m_entries;
  std::vector<uint32_t> m_parts;
  std::vector<uint32_t> m_blocks;
};

ExIndex build_index(const ExFile& file);
// The handle of the value the steps lead to from the top level, or 0 when the
// index holds no such path.
int32_t handle_of_path(const ExIndex& index, const ExFile& file, std::span<const ExPathStep> steps);
const ExValue* resolve_handle(const ExIndex& index, const ExFile& file, int32_t handle);
int32_t list_item_handle(const ExIndex& index, const ExFile& file, int32_t handle, int32_t item);
int32_t table_cell_handle(const ExIndex& index, const ExFile& file, int32_t handle, int32_t row, int32_t column);

}  // namespace data::ex
