// Library functions shared by several libraries.
#include "hll/stub.h"

#include "core/try.h"
#include "hll/args.h"

namespace hll::hll_stub {

vm::HllFunction false_for_int_arg() {
  return vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(hll_arg::int_at(args, 0));
    return vm::ret::Bool{false};
  });
}

}  // namespace hll::hll_stub
