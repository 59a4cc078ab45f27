// Struct assignment by value.
#include "vm/struct_ops.h"

#include "vm/vm.h"

namespace vm {

namespace {

VmResult<void> check_page_slot(const Heap& h, int32_t s) {
  if (!h.is_live(s) || h.slot(static_cast<std::size_t>(s)).is_string)
    return std::unexpected(VmError::invalid_page_index(s));
  return {};
}

// A copy that could not be installed still holds references; parking it in a
// slot of its own lets the heap's release walk give them back.
void drop_copy(Heap& h, OptPage copy) {
  if (copy) heap::unref(h, heap::alloc_page(h, std::move(copy)));
}

}  // namespace

VmResult<void> assign_struct_ref(Vm& vm, int32_t d, int32_t s, VmHost& host) {
  if (d == -1) return std::unexpected(VmError::message("Assignment to null-pointer"));
  if (d == s) return {};
  TRY(check_page_slot(vm.heap, d));
  TRY(check_page_slot(vm.heap, s));
  const HeapSlot& ds = vm.heap.slot(static_cast<std::size_t>(d));
  if (!ds.is_null_page() && !ds.page()) return std::unexpected(VmError::invalid_page_index(d));
  // The source is copied before the destination is destroyed: the source may
  // be owned by the destination (a = a.child), and destroying first would
  // free it before it was read.
  OptPage copy = TRY(heap::copy_page_slot(vm.heap, s));
  if (vm.heap.slot(static_cast<std::size_t>(d)).page()) {
    if (auto r = heap::destroy_page(vm, d, host); !r) {
      drop_copy(vm.heap, std::move(copy));
      return r;
    }
  }
  // The destructor may have released the destination's last reference.
  if (auto r = check_page_slot(vm.heap, d); !r) {
    drop_copy(vm.heap, std::move(copy));
    return r;
  }
  return heap::replace_page(vm.heap, d, std::move(copy));
}

}  // namespace vm
