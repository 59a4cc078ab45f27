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

vm::OptPage string_array_page(vm::Heap& heap, std::vector<core::VexlonString> texts) {
  std::vector<int32_t> words;
  words.reserve(texts.size());
  for (auto& t : texts) words.push_back(vm::heap::alloc_string(heap, std::move(t)));
  auto page = heap.new_page_record();
  *page = vm::page::make_array(kArrayStringCode, -1, 1, 0, kStringCode);
  page->values = std::move(words);
  return page;
}

}  // namespace

vm::HllRet new_array(vm::Heap& heap, int32_t array_code, int32_t element_code, std::vector<int32_t> words) {
  auto page = heap.new_page_record();
  *page = vm::page::make_array(array_code, -1, 1, 0, element_code);
  page->values = std::move(words);
  return vm::ret::Raw{vm::heap::alloc_page(heap, std::move(page))};
}

vm::HllRet new_string_array(vm::Heap& heap, std::vector<core::VexlonString> texts) {
  return vm::ret::Raw{vm::heap::alloc_page(heap, string_array_page(heap, std::move(texts)))};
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
  TRY(vm::heap::replace_page(heap, slot, string_array_page(heap, std::move(texts))));
  return {};
}

}  // namespace libs::core_lib
