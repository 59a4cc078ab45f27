// Member access by name with the indices kept per struct type.
#include "libs/dungeon/members.h"

#include <bit>

#include "core/try.h"
#include "libs/dungeon/pages.h"
#include "vm/array.h"

namespace libs::dungeon {

// Looks through the remembered entries first and resolves the name only on a miss.
vm::VmResult<int32_t> Members::index(int32_t struct_type, std::string_view name) {
  // Names match by address and length, not by text. A name must therefore outlive this object with
  // its characters unchanged, as a string literal does; equal text at another address merely adds
  // a second entry.
  for (const Known& k : m_known)
    if (k.struct_type == struct_type && k.name.data() == name.data() && k.name.size() == name.size()) return k.index;
  // A failed lookup returns here, so only resolved indices are remembered.
  const int32_t i = TRY(struct_slot_index(m_vm, struct_type, name));
  m_known.push_back({struct_type, name, i});
  return i;
}

vm::VmResult<int32_t> Members::get(int32_t slot, std::string_view name) {
  const vm::Page* p = m_vm.heap.live_page(slot);
  if (!p) return std::unexpected(vm::VmError::invalid_page_index(slot));
  if (p->page_type != vm::PageType::StructPage) return std::unexpected(vm::VmError::message("expected STRUCT_PAGE"));
  const int32_t i = TRY(index(p->index, name));
  // The index comes from the struct type, not from this page, so it is checked against the page's
  // own length. A negative one becomes huge in the cast and fails too.
  if (static_cast<std::size_t>(i) >= p->values.size())
    return std::unexpected(vm::VmError::invalid_page_variable_index(i, p->values.size()));
  return p->values[static_cast<std::size_t>(i)];
}

vm::VmResult<float> Members::get_float(int32_t slot, std::string_view name) {
  // The stored bits are reinterpreted, not converted: 0x3f800000 reads as 1.0.
  return std::bit_cast<float>(TRY(get(slot, name)));
}

vm::VmResult<void> Members::set(int32_t slot, std::string_view name, int32_t value) {
  if (!m_vm.heap.live_page(slot)) return std::unexpected(vm::VmError::invalid_page_index(slot));
  vm::Page* p = m_vm.heap.slot(static_cast<std::size_t>(slot)).page();
  if (p->page_type != vm::PageType::StructPage)
    return std::unexpected(vm::VmError::message("Lumewind2: expected STRUCT_PAGE"));
  const int32_t i = TRY(index(p->index, name));
  if (static_cast<std::size_t>(i) >= p->values.size())
    return std::unexpected(vm::VmError::out_of_bounds_page_access(slot, i));
  // A plain overwrite: no reference count is changed for the old or the new value.
  p->values[static_cast<std::size_t>(i)] = value;
  return {};
}

// Three outcomes: an error for a dead, string or empty slot, no value for a slot without a page,
// otherwise a copy of the elements.
vm::VmResult<std::optional<std::vector<int32_t>>> array_elements(const vm::Vm& vm, int32_t slot) {
  const vm::Heap& h = vm.heap;
  if (!h.is_live(slot) || h.slot(static_cast<std::size_t>(slot)).is_string ||
      h.slot(static_cast<std::size_t>(slot)).is_empty())
    return std::unexpected(vm::VmError::invalid_page_index(slot));
  const vm::Page* p = h.slot(static_cast<std::size_t>(slot)).page();
  if (!p) return std::optional<std::vector<int32_t>>{};
  return std::optional<std::vector<int32_t>>{p->values};
}

vm::VmResult<void> check_array_slot(const vm::Heap& h, int32_t slot) {
  // The live test comes first because the others index the heap with `slot`. A slot holding a null
  // page passes.
  if (!h.is_live(slot) || h.slot(static_cast<std::size_t>(slot)).is_string ||
      h.slot(static_cast<std::size_t>(slot)).is_empty())
    return std::unexpected(vm::VmError::invalid_page_index(slot));
  return {};
}

vm::VmResult<void> replace_array_page(vm::HllContext& ctx, int32_t slot, vm::OptPage fresh) {
  vm::Heap& h = ctx.vm.heap;
  TRY(check_array_slot(h, slot));
  vm::OptPage old;
  if (auto* p = std::get_if<std::unique_ptr<vm::Page>>(&h.slot(static_cast<std::size_t>(slot)).payload))
    old = std::move(*p);
  // The old page is detached before its members are released, so the slot no longer leads to it
  // meanwhile. If the release fails, the new page is not installed.
  h.slot(static_cast<std::size_t>(slot)).payload = vm::HeapSlot::NullPage{};
  if (old) TRY(vm::release_members(ctx.vm, *old, ctx.host));
  return vm::heap::replace_page(h, slot, std::move(fresh));
}

}  // namespace libs::dungeon
