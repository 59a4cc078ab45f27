// The CalcTable library: 32 signed 64-bit registers private to one run, read
// back clamped to a non-negative int, with the register arithmetic computed
// so that no operand overflows undefined (unsigned 64-bit, MIN / -1 wraps,
// shifts by b & 63).
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/try.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

using Table = std::shared_ptr<hll::RegisterTable>;

bool valid(int32_t r) { return static_cast<uint32_t>(r) <= 31u; }
int64_t& reg(hll::RegisterTable& t, int32_t r) { return t.registers[static_cast<std::size_t>(r)]; }

vm::HllFunction with_table(Table t, VmResult<HllRet> (*body)(hll::RegisterTable&, std::span<HllValue>)) {
  return vm::make_hll_function(
      [t = std::move(t), body](HllContext&, std::span<HllValue> args) { return body(*t, args); });
}

VmResult<HllRet> get(hll::RegisterTable& t, std::span<HllValue> args) {
  const int32_t r = TRY(arg::int_at(args, 0));
  if (!valid(r)) return vm::ret::Int{0};
  std::lock_guard lock(t.mutex);
  return vm::ret::Int{static_cast<int32_t>(std::clamp<int64_t>(reg(t, r), 0, std::numeric_limits<int32_t>::max()))};
}

VmResult<HllRet> init(hll::RegisterTable& t, std::span<HllValue> args) {
  if (TRY(arg::bool_at(args, 0))) {
    std::lock_guard lock(t.mutex);
    t.registers.fill(0);
  }
  return vm::ret::Void{};
}

VmResult<HllRet> set(hll::RegisterTable& t, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
  const int32_t r = TRY(arg::to_int(args[0]));
  const int32_t v = TRY(arg::to_int(args[1]));
  if (!valid(r)) return vm::ret::Bool{false};
  std::lock_guard lock(t.mutex);
  reg(t, r) = v;
  return vm::ret::Bool{true};
}

VmResult<HllRet> copy(hll::RegisterTable& t, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
  const int32_t d = TRY(arg::to_int(args[0]));
  const int32_t s = TRY(arg::to_int(args[1]));
  if (!valid(d) || !valid(s)) return vm::ret::Bool{false};
  std::lock_guard lock(t.mutex);
  reg(t, d) = reg(t, s);
  return vm::ret::Bool{true};
}

VmResult<HllRet> div(hll::RegisterTable& t, std::span<HllValue> args) {
  if (args.size() < 3) return std::unexpected(too_few_arguments("CalcTable.Div", 3, args.size()));
  const int32_t d = TRY(arg::to_int(args[0]));
  const int32_t a = TRY(arg::to_int(args[1]));
  const int32_t b = TRY(arg::to_int(args[2]));
  if (!valid(d) || !valid(a) || !valid(b)) return vm::ret::Bool{false};
  std::lock_guard lock(t.mutex);
  const int64_t x = reg(t, a), y = reg(t, b);
  if (y == 0) return std::unexpected(VmError::message("CalcTable.Div: division by zero"));
  // The one quotient that does not fit wraps to itself.
  reg(t, d) = (y == -1) ? hll::core_hll::calc_sub(0, x) : x / y;
  return vm::ret::Bool{true};
}

VmResult<HllRet> percent(hll::RegisterTable& t, std::span<HllValue> args) {
  if (args.size() < 4) return std::unexpected(VmError::message("expected at least 4 HLL arguments"));
  const int32_t d = TRY(arg::to_int(args[0]));
  const int32_t a = TRY(arg::to_int(args[1]));
  const int32_t b = TRY(arg::to_int(args[2]));
  const bool up = TRY(arg::to_bool(args[3]));
  if (!valid(d) || !valid(a) || !valid(b)) return vm::ret::Bool{false};
  std::lock_guard lock(t.mutex);
  const int64_t c = hll::core_hll::calc_mul(reg(t, a), reg(t, b));
  reg(t, d) = c / 100 + ((up && c % 100 != 0) ? 1 : 0);
  return vm::ret::Bool{true};
}

VmResult<HllRet> run(HllContext&, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(too_few_arguments("CalcTable.Run", 1, 0));
  const int32_t n = TRY(arg::to_int(args[0]));
  if (n != 1) return std::unexpected(VmError::message(fmt::format("Unsupported loop count: {}", n)));
  return vm::ret::Void{};
}

}  // namespace

vm::HllLibrary register_calc_table_library() {
  namespace calc = hll::core_hll;
  namespace reg_ops = hll::registry;
  auto lib = vm::HllLibrary::create("CalcTable");
  auto table = std::make_shared<hll::RegisterTable>();
  lib.add("Get", with_table(table, get));
  lib.add("Init", with_table(table, init));
  lib.add("Set", with_table(table, set));
  lib.add("Copy", with_table(table, copy));
  reg_ops::add_register_op(lib, "Add", table, calc::calc_add);
  reg_ops::add_register_op(lib, "Sub", table, calc::calc_sub);
  reg_ops::add_register_op(lib, "Mul", table, calc::calc_mul);
  lib.add("Div", with_table(table, div));
  reg_ops::add_register_op(lib, "And", table, [](int64_t a, int64_t b) { return a & b; });
  reg_ops::add_register_op(lib, "Or", table, [](int64_t a, int64_t b) { return a | b; });
  reg_ops::add_register_op(lib, "Xor", table, [](int64_t a, int64_t b) { return a ^ b; });
  reg_ops::add_register_op(lib, "ShiftL", table, calc::calc_shift_left);
  reg_ops::add_register_op(lib, "ShiftR", table, calc::calc_shift_right);
  lib.add("Percent", with_table(table, percent));
  lib.add("Run", vm::make_hll_function(run));
  return lib;
}

}  // namespace libs::core_lib
