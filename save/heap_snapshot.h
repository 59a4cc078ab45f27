// A full copy of the heap taken before a load that assigns values one by one,
// put back whole when the load does not apply completely: a failed global,
// group or struct load changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/heap.h"

namespace save {

struct HeapSnapshot {
  std::vector<vm::HeapSlot> slots;
  std::vector<int32_t> free_list;
  std::size_t free_pos = 0;
  uint32_t next_seq = 0;

  static HeapSnapshot take(const vm::Heap& h);
  void restore(vm::Heap& h) { h.restore(std::move(slots), std::move(free_list), free_pos, next_seq); }
};

}  // namespace save
