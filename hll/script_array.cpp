// The script arrays that library functions fill.
#include "hll/script_array.h"

#include <algorithm>

#include "vm/array.h"

namespace hll::script_array {

bool holds(const vm::Page& page, script::AinDataType element) {
  // A rank above 1 holds the slots of its rows, whatever its element type.
  return page.page_type == vm::PageType::ArrayPage && page.array_rank <= 1 &&
         vm::array_element_type(page) == script::ain::code_of(element);
}

vm::VmResult<const vm::Page*> writable(const vm::Heap& heap, int32_t slot, script::AinDataType element) {
  if (!heap.is_live(slot) || heap.slot(static_cast<std::size_t>(slot)).is_string)
    return std::unexpected(vm::VmError::invalid_page_index(slot));
  const vm::HeapSlot& s = heap.slot(static_cast<std::size_t>(slot));
  if (s.is_null_page()) return nullptr;
  if (const auto* held = std::get_if<vm::OptPage>(&s.payload)) {
    if (!*held) return nullptr;
    if (holds(**held, element)) return held->get();
  }
  // A frame's words, an empty payload or a page of another kind.
  return std::unexpected(vm::VmError::invalid_page_index(slot));
}

bool StringListBudget::add(const core::VexlonString& text) {
  m_bytes += text.capacity() + vm::Heap::kTextOverhead + sizeof(int32_t);
  return ++m_count <= kMaxStoredStrings;
}

void StringListBudget::add_list(uint64_t count, uint64_t text_bytes) {
  // Past the slots the exact count no longer matters, and no heap comes near
  // the bytes held here; held to these, the sums below cannot wrap.
  constexpr uint64_t kMaxCount = kMaxStoredStrings + 1;
  constexpr uint64_t kMaxText = uint64_t{1} << 60;
  count = std::min(count, kMaxCount);
  const uint64_t bytes = std::min(text_bytes, kMaxText) + count * (vm::Heap::kTextOverhead + sizeof(int32_t));
  m_count = static_cast<std::size_t>(std::min<uint64_t>(m_count + count, kMaxCount));
  m_bytes = static_cast<std::size_t>(std::min<uint64_t>(m_bytes + bytes, 2 * kMaxText));
}

vm::VmResult<void> StringListBudget::check() {
  if (m_count > kMaxStoredStrings) return std::unexpected(vm::VmError::too_many_heap_objects(vm::Heap::kMaxSlots));
  // The strings' slots and the array's, as the table takes room for them.
  const std::size_t bytes = m_bytes + m_heap.slot_growth_bytes(m_count + 1);
  if (!holding() || !m_heap.has_room(bytes))
    return std::unexpected(vm::VmError::heap_too_large(m_heap.counted_bytes() + bytes, m_heap.byte_limit()));
  return {};
}

}  // namespace hll::script_array
