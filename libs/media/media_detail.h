// Names every library file of the family uses.
#pragma once

#include <span>

#include "hll/args.h"
#include "vm/native_call.h"

namespace libs::media_lib {

namespace hll_arg = hll::hll_arg;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;
using Args = std::span<vm::HllValue>;

}  // namespace libs::media_lib
