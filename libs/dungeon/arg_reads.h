// The argument reads the family's functions share: the fixed form of the
// count error, and the leading arguments as ints in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/try.h"
#include "hll/args.h"

namespace libs::dungeon {

// "expected at least 4 HLL arguments".
inline vm::VmError at_least(std::size_t n) {
  return vm::VmError::message("expected at least " + std::to_string(n) + " HLL arguments");
}

// N arguments as ints from `first` on, in order; the first that fails is reported.
template <std::size_t N>
vm::VmResult<std::array<int32_t, N>> ints(std::span<vm::HllValue> args, std::size_t first = 0) {
  std::array<int32_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = TRY(hll::hll_arg::int_at(args, first + i));
  return out;
}

}  // namespace libs::dungeon
