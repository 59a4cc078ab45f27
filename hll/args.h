// Checked reads and writes of native-function argument cells: which cell kinds
// each expected kind accepts, and the exact text of every argument error.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/vexlon_string.h"
#include "vm/native_call.h"

namespace hll::hll_arg {

vm::VmResult<int32_t> to_int(const vm::HllValue& v);
vm::VmResult<bool> to_bool(const vm::HllValue& v);
vm::VmResult<float> to_float(const vm::HllValue& v);
vm::VmResult<const core::VexlonString*> to_string(const vm::HllValue& v);
vm::VmResult<int32_t*> to_ref_int(vm::HllValue& v);
vm::VmResult<bool*> to_ref_bool(vm::HllValue& v);
vm::VmResult<float*> to_ref_float(vm::HllValue& v);
vm::VmResult<core::VexlonString*> to_ref_string(vm::HllValue& v);
vm::VmResult<int32_t> to_heap_slot(const vm::HllValue& v);

vm::VmResult<int32_t> int_at(std::span<const vm::HllValue> args, std::size_t i);
vm::VmResult<bool> bool_at(std::span<const vm::HllValue> args, std::size_t i);
vm::VmResult<float> float_at(std::span<const vm::HllValue> args, std::size_t i);
vm::VmResult<core::VexlonString> string_at(std::span<const vm::HllValue> args, std::size_t i);
vm::VmResult<int32_t> heap_slot_at(std::span<const vm::HllValue> args, std::size_t i);
vm::VmResult<void> set_ref_int_at(std::span<vm::HllValue> args, std::size_t i, int32_t value);
vm::VmResult<void> set_ref_float_at(std::span<vm::HllValue> args, std::size_t i, float value);
vm::VmResult<void> set_ref_string_at(std::span<vm::HllValue> args, std::size_t i, core::VexlonString value);

vm::VmResult<int32_t> hashmap_id_at(std::span<const vm::HllValue> args);
// The key's game-encoded bytes and a reference to the string itself.
vm::VmResult<std::pair<std::vector<uint8_t>, core::VexlonString>> hashmap_key_at(std::span<const vm::HllValue> args);

}  // namespace hll::hll_arg

namespace hll::value {
// The data-type code when the engine knows it, else -1.
int32_t data_type_from_code(int32_t code);
}  // namespace hll::value
