// The shared fixed-answer library functions.
#include "hll/stub_bodies.h"

#include "hll/args.h"

namespace hll::hll_stub {

vm::HllFunction false_for_int_arg() {
  return vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    // The number itself is dropped. Only a failed read matters, and its error goes to the caller
    // in place of the answer.
    if (auto n = hll_arg::int_at(args, 0); !n) return std::unexpected(std::move(n).error());
    return vm::ret::Bool{false};
  });
}

}  // namespace hll::hll_stub
