// The script arrays that library functions fill. A writer gives a slot a new
// array of the kind it writes, or writes into the array the slot holds when
// that array is of its kind. It never writes into a page of another kind: the
// global page, a struct or a frame's locals would lose the script's
// variables, and an array of strings, structs or arrays would have its
// elements read as heap slots they are not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vexlon_string.h"
#include "script/ain_type.h"
#include "vm/heap.h"
#include "vm/vm_error.h"

namespace hll::script_array {

// Whether the page is a one-dimensional array whose elements are `element`.
bool holds(const vm::Page& page, script::AinDataType element);

// The array a writer of `element` values may write into: the page of a live
// slot that holds such an array, or null for a live slot without a page (the
// writer then makes one). A slot that is out of range, not live, a string or
// holds a page of another kind is "invalid page index: {}".
vm::VmResult<const vm::Page*> writable(const vm::Heap& heap, int32_t slot, script::AinDataType element);

// The most strings one store into an array can add: the run loop stops the
// script once the heap's table passes kMaxSlots, and slot 0 and the array's
// own slot are never among the new ones.
inline constexpr std::size_t kMaxStoredStrings = vm::Heap::kMaxSlots - 2;

// The strings a library gathers for one new or refilled array of strings,
// counted as storing them will count them: each takes a heap slot of its own
// (the room the table takes for it), its text and its word in the page. A list that could never be stored is
// never held whole: once its bytes pass the heap's budget the gatherer keeps
// no more of it and only counts on, since the count decides which of the two
// limits storing it would report (the slots first, as the heap reports
// them), and gathering stops at the first string past the slot limit.
class StringListBudget {
 public:
  explicit StringListBudget(vm::Heap& heap) : m_heap(heap) {}

  // Counts one more string; false once the list has passed the slot limit
  // and gathering may stop.
  bool add(const core::VexlonString& text);
  // Counts `count` more strings of `text_bytes` bytes of text together, as
  // many calls of add would; a count or size past what any list may hold
  // stands as "too many" or "too large" whatever its exact value.
  void add_list(uint64_t count, uint64_t text_bytes);
  // Whether the strings counted so far may still be held.
  bool holding() const { return m_bytes <= m_heap.byte_limit(); }
  // Before the list is stored: the error storing it would end in when it
  // passed a limit, or the byte budget's error when the heap has no room for
  // it now.
  vm::VmResult<void> check();

 private:
  vm::Heap& m_heap;
  std::size_t m_count = 0;
  std::size_t m_bytes = vm::Heap::kPageOverhead;
};

}  // namespace hll::script_array
