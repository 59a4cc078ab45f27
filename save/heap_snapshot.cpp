// Copying the heap for a load that may have to be undone.
#include "save/heap_snapshot.h"

#include "vm/page.h"

namespace save {

// Slots are copied in table order, so a slot keeps its number and the words that refer to it still
// fit after a restore.
HeapSnapshot HeapSnapshot::take(const vm::Heap& h) {
  HeapSnapshot s;
  s.slots.reserve(h.size());
  for (const vm::HeapSlot& slot : h.slots()) {
    vm::HeapSlot copy;
    copy.ref_count = slot.ref_count;
    copy.seq = slot.seq;
    copy.is_string = slot.is_string;
    if (const vm::Page* p = slot.page())
      copy.payload = std::make_unique<vm::Page>(vm::page::clone(*p));
    else if (const core::VexlonString* t = slot.string())
      copy.payload = *t;
    else if (slot.is_null_page())
      copy.payload = vm::HeapSlot::NullPage{};
    s.slots.push_back(std::move(copy));
  }
  // Copied with the slots, so that a restored heap hands out the slots and sequence numbers it
  // would have handed out before the load.
  s.free_list.assign(h.free_list().begin(), h.free_list().end());
  s.free_pos = h.free_pos();
  s.next_seq = h.next_seq();
  return s;
}

}  // namespace save
