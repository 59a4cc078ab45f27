// The count checks and the output writer of the 3-D call pattern.
#include "libs/crestor/call.h"

#include <fmt/format.h>

namespace libs::crestor {

vm::VmResult<void> need(std::span<const vm::HllValue> args, std::size_t n) {
  if (args.size() >= n) return {};
  if (n == 1) return std::unexpected(vm::VmError::message("missing HLL argument 0"));
  return std::unexpected(vm::VmError::message(fmt::format("expected at least {} HLL arguments", n)));
}

vm::VmResult<void> need_named(std::span<const vm::HllValue> args, std::size_t n, std::string_view name) {
  if (args.size() >= n) return {};
  return std::unexpected(
      vm::VmError::message(fmt::format("{}: expected at least {} args, got {}", name, n, args.size())));
}

vm::VmResult<void> write_floats(Args args, std::size_t first, std::span<const float> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto written = hll::hll_arg::set_ref_float_at(args, first + i, values[i]);
    if (!written) return std::unexpected(written.error());
  }
  return {};
}

}  // namespace libs::crestor
