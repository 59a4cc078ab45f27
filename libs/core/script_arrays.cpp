#include "libs/core/script_arrays.h"

#include "core/try.h"
#include "script/ain_type.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace libs::core_lib {

namespace {

constexpr int32_t kStringCode = static_cast<int32_t>(script::AinDataType::String);
constexpr int32_t kArrayStringCode = static_cast<int32_t>(script::AinDataType::ArrayString);

vm::VmResult<void> check_texts(vm::Heap& heap, const std::vector<core::VexlonString>& texts) {
  std::size_t bytes = 0;
  for (const auto& t : texts) {
    // A text read from a record (a map's saved keys) may pass the string limit.
    TRY(vm::heap::check_string_size(t.size()));
    bytes += counted_text_bytes(t);
  }
  return check_new_strings(heap, texts.size(), bytes);
}

vm::OptPage string_array_page(vm::Heap& heap, std::vector<core::VexlonString> texts) {
  std::vector<int32_t> words;
  words.reserve(texts.size());
  for (auto& t : texts) words.push_back(vm::heap::alloc_string(heap, std::move(t)));
  auto page = heap.new_page_record();
  *page = vm::page::make_array(kArrayStringCode, -1, 1, 0, kStringCode);
  page->values = std::move(words);
  vm::heap::count_built_page(heap, *page);
  return page;
}

}  // namespace

vm::HllRet new_array(vm::Heap& heap, int32_t array_code, int32_t element_code, std::vector<int32_t> words) {
  auto page = heap.new_page_record();
  *page = vm::page::make_array(array_code, -1, 1, 0, element_code);
  page->values = std::move(words);
  return vm::ret::Raw{vm::heap::alloc_page(heap, std::move(page))};
}

vm::VmResult<vm::HllRet> new_string_array(vm::Heap& heap, std::vector<core::VexlonString> texts) {
  TRY(check_texts(heap, texts));
  return vm::ret::Raw{vm::heap::alloc_page(heap, string_array_page(heap, std::move(texts)))};
}

std::size_t counted_text_bytes(const core::VexlonString& text) {
  // An empty text is the one shared empty string, and a text another holder
  // keeps is counted there (vm::Heap::count_text).
  return text.is_empty() || text.ref_count() != 1 ? 0 : text.capacity() + vm::Heap::kTextOverhead;
}

vm::VmResult<void> check_new_strings(vm::Heap& heap, std::size_t count, std::size_t text_bytes) {
  // The slots in use are those below the free list's first free entry; the
  // table grows in whole steps of kGrowth, so it passes kMaxSlots exactly
  // when more than that many slots are in use. One more slot is the array's.
  const std::size_t in_use = heap.size() - heap.free_count();
  if (count >= vm::Heap::kMaxSlots || in_use + count + 1 > vm::Heap::kMaxSlots)
    return std::unexpected(vm::VmError::too_many_heap_objects(vm::Heap::kMaxSlots));
  const std::size_t bytes =
      text_bytes + count * sizeof(int32_t) + vm::Heap::kPageOverhead + heap.slot_growth_bytes(count + 1);
  if (!heap.has_room(bytes))
    return std::unexpected(vm::VmError::heap_too_large(heap.counted_bytes() + bytes, heap.byte_limit()));
  return {};
}

bool holds_array_target(const vm::Heap& heap, int32_t slot) {
  if (!heap.is_live(slot)) return false;
  const vm::HeapSlot& target = heap.slot(static_cast<std::size_t>(slot));
  return !target.is_string && (target.page() || target.is_null_page());
}

vm::VmResult<void> store_string_array(vm::HllContext& ctx, int32_t slot, std::vector<core::VexlonString> texts) {
  vm::Heap& heap = ctx.vm.heap;
  if (!holds_array_target(heap, slot)) return std::unexpected(vm::VmError::invalid_page_index(slot));
  const vm::HeapSlot& target = heap.slot(static_cast<std::size_t>(slot));
  // The old contents go first, and the new strings are made only once the
  // slot is known to take them: a destructor that fails or frees the slot
  // leaves no strings behind that nothing refers to.
  if (target.page()) TRY(vm::heap::destroy_page(ctx.vm, slot, ctx.host));
  if (!heap.is_live(slot) || heap.slot(static_cast<std::size_t>(slot)).is_string)
    return std::unexpected(vm::VmError::invalid_page_index(slot));
  TRY(check_texts(heap, texts));
  TRY(vm::heap::replace_page(heap, slot, string_array_page(heap, std::move(texts))));
  return {};
}

}  // namespace libs::core_lib
