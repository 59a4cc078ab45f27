// Struct members read and written by name for the field functions that walk
// the script's records: each name's index is found once per struct type for
// the length of one call, so a loop over many objects of one type pays for
// the name search once.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vm/native_call.h"
#include "vm/vm.h"

namespace libs::dungeon {

class Members {
 public:
  explicit Members(vm::Vm& vm) : m_vm(vm) {}
  // The member's word, with the texts of global_struct_int_field.
  vm::VmResult<int32_t> get(int32_t slot, std::string_view name);
  vm::VmResult<float> get_float(int32_t slot, std::string_view name);
  // Stores the word, with the texts of set_struct_int_field.
  vm::VmResult<void> set(int32_t slot, std::string_view name, int32_t value);

 private:
  vm::VmResult<int32_t> index(int32_t struct_type, std::string_view name);

  struct Known {
    int32_t struct_type;
    std::string_view name;
    int32_t index;
  };
  vm::Vm& m_vm;
  std::vector<Known> m_known;
};

// The element words of the array in `slot`; none for the null page; the
// heap's "invalid page index" for a slot that holds no page at all.
vm::VmResult<std::optional<std::vector<int32_t>>> array_elements(const vm::Vm& vm, int32_t slot);

// A slot an array can be put into: in use, not a string, holding a page or
// the null page; else the heap's "invalid page index".
vm::VmResult<void> check_array_slot(const vm::Heap& heap, int32_t slot);
// Puts `fresh` (none: the null page) into `slot`, checked again; the old
// page leaves the slot first and its references are released.
vm::VmResult<void> replace_array_page(vm::HllContext& ctx, int32_t slot, vm::OptPage fresh);

}  // namespace libs::dungeon
