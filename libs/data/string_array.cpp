// New and refilled script arrays of strings.
#include "libs/data/string_array.h"

#include "core/try.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace libs::data_lib {

namespace {

constexpr int32_t kString = script::ain::code_of(script::AinDataType::String);
constexpr int32_t kArrayString = script::ain::code_of(script::AinDataType::ArrayString);

vm::OptPage string_page(vm::Heap& heap, const std::vector<core::VexlonString>& names) {
  auto page = heap.new_page_record();
  *page = vm::page::make_array(kArrayString, -1, 1, 0, kString);
  page->values.reserve(names.size());
  for (const auto& n : names) page->values.push_back(vm::heap::alloc_string(heap, n));
  vm::heap::count_built_page(heap, *page);
  return page;
}

bool holds_page_or_null(const vm::Heap& h, int32_t n) {
  return h.is_live(n) && !h.slot(n).is_string && !h.slot(n).is_empty();
}

}  // namespace

int32_t new_string_array(vm::Vm& vm, const std::vector<core::VexlonString>& names) {
  return vm::heap::alloc_page(vm.heap, string_page(vm.heap, names));
}

vm::VmResult<void> fill_string_array(vm::Vm& vm, vm::VmHost& host, int32_t n,
                                     const std::vector<core::VexlonString>& names) {
  if (n < 0) return {};
  if (!holds_page_or_null(vm.heap, n)) return std::unexpected(vm::VmError::invalid_page_index(n));
  // Names come from files (a database, an archive's index): one past the
  // string limit is refused before the old array is given up.
  for (const auto& name : names) TRY(vm::heap::check_string_size(name.size()));
  if (!vm.heap.slot(n).is_null_page()) TRY(vm::heap::destroy_page(vm, n, host));
  vm::OptPage page = string_page(vm.heap, names);
  // Allocating the strings may have grown the slot table; check the slot again.
  if (!holds_page_or_null(vm.heap, n)) {
    for (int32_t s : page->values) vm::heap::unref(vm.heap, s);
    return std::unexpected(vm::VmError::invalid_page_index(n));
  }
  return vm::heap::replace_page(vm.heap, n, std::move(page));
}

}  // namespace libs::data_lib
