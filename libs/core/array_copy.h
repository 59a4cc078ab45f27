// The Array library's Copy and ShallowCopy.
#pragma once

#include <span>

#include "vm/native_call.h"

namespace libs::core_lib::array {

vm::VmResult<vm::HllRet> copy(vm::HllContext& ctx, std::span<vm::HllValue> args);
vm::VmResult<vm::HllRet> shallow_copy(vm::HllContext& ctx, std::span<vm::HllValue> args);

}  // namespace libs::core_lib::array
