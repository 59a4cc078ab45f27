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
#include "libs/core/calc_table.h"
#include "libs/core/core_lib.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace calc {

// Addition, subtraction and multiplication go through uint64_t because signed overflow is
// undefined in C++, while unsigned arithmetic wraps modulo 2^64. The largest int64_t plus 1
// therefore gives the smallest one.
int64_t add(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t sub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t mul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
// The mask keeps the count in 0 to 63, since a shift by 64 or more, or by a negative count, is
// undefined. A count of 64 shifts by 0, and -1 shifts by 63.
int64_t shift_left(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) << (static_cast<uint64_t>(b) & 63u));
}
// The shift works on the signed value, so the sign is kept: -8 shifted by 1 gives -4. The count is
// masked as in shift_left.
int64_t shift_right(int64_t a, int64_t b) { return a >> (static_cast<uint64_t>(b) & 63u); }

}  // namespace calc

namespace {

using calc::CalcTableState;
using Table = std::shared_ptr<CalcTableState>;
using Op = int64_t (*)(int64_t, int64_t);

// Read as unsigned, so every negative number is invalid too.
bool valid(int32_t r) { return static_cast<uint32_t>(r) < calc::kRegisters; }
// Does no range check of its own: callers pass r through valid() first and hold the table's mutex
// while they use the reference.
int64_t& reg(CalcTableState& t, int32_t r) { return t.registers[static_cast<std::size_t>(r)]; }

// Binds a body to the shared table. The lambda owns a copy of the shared_ptr, so the registers
// live at least as long as a function that uses them. The bodies get no context, only the table
// and the arguments.
vm::HllFunction with_table(Table t, VmResult<HllRet> (*body)(CalcTableState&, std::span<HllValue>)) {
  return vm::make_hll_function(
      [t = std::move(t), body](HllContext&, std::span<HllValue> args) { return body(*t, args); });
}

// (destination, a, b): destination = op(a, b); false without a change when a
// register number is invalid.
void add_register_op(vm::HllLibrary& lib, std::string_view name, const Table& table, Op op) {
  hll::registry::add_accessor(lib, name, table,
                              [op](CalcTableState& t, HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
                                if (args.size() < 3)
                                  return std::unexpected(VmError::message("expected at least 3 HLL arguments"));
                                const int32_t d = TRY(arg::to_int(args[0]));
                                const int32_t a = TRY(arg::to_int(args[1]));
                                const int32_t b = TRY(arg::to_int(args[2]));
                                // All three numbers are checked before the lock is taken and
                                // before a register is touched, so a bad operand never leaves a
                                // half-done operation.
                                if (!valid(d) || !valid(a) || !valid(b)) return vm::ret::Bool{false};
                                std::lock_guard lock(t.mutex);
                                // The operands are passed by value before the result is stored, so
                                // the destination may also be an operand: Add with 1, 1, 1 doubles
                                // register 1.
                                reg(t, d) = op(reg(t, a), reg(t, b));
                                return vm::ret::Bool{true};
                              });
}

// Only the answer is clamped, and the register keeps its full value: 5000000000 reads as
// 2147483647 and -5 reads as 0. An invalid number also answers 0, so the caller cannot tell it
// from a register that holds zero.
VmResult<HllRet> get(CalcTableState& t, std::span<HllValue> args) {
  const int32_t r = TRY(arg::int_at(args, 0));
  if (!valid(r)) return vm::ret::Int{0};
  std::lock_guard lock(t.mutex);
  return vm::ret::Int{static_cast<int32_t>(std::clamp<int64_t>(reg(t, r), 0, std::numeric_limits<int32_t>::max()))};
}

VmResult<HllRet> init(CalcTableState& t, std::span<HllValue> args) {
  // Only a true argument clears the registers; false leaves them as they are.
  if (TRY(arg::bool_at(args, 0))) {
    std::lock_guard lock(t.mutex);
    t.registers.fill(0);
  }
  return vm::ret::Void{};
}

VmResult<HllRet> set(CalcTableState& t, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
  const int32_t r = TRY(arg::to_int(args[0]));
  const int32_t v = TRY(arg::to_int(args[1]));
  if (!valid(r)) return vm::ret::Bool{false};
  std::lock_guard lock(t.mutex);
  // The int is widened with its sign, so a negative value is stored as such even though Get reads
  // it back as 0.
  reg(t, r) = v;
  return vm::ret::Bool{true};
}

VmResult<HllRet> copy(CalcTableState& t, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
  const int32_t d = TRY(arg::to_int(args[0]));
  const int32_t s = TRY(arg::to_int(args[1]));
  if (!valid(d) || !valid(s)) return vm::ret::Bool{false};
  std::lock_guard lock(t.mutex);
  // Copies all 64 bits, which a Get followed by a Set would not do because Get clamps.
  reg(t, d) = reg(t, s);
  return vm::ret::Bool{true};
}

// An invalid register answers false, but a zero divisor is an error of the call. Both leave the
// destination unchanged. The quotient is cut toward zero, so -7 by 2 gives -3.
VmResult<HllRet> div(CalcTableState& t, std::span<HllValue> args) {
  if (args.size() < 3) return std::unexpected(too_few_arguments("CalcTable.Div", 3, args.size()));
  const int32_t d = TRY(arg::to_int(args[0]));
  const int32_t a = TRY(arg::to_int(args[1]));
  const int32_t b = TRY(arg::to_int(args[2]));
  if (!valid(d) || !valid(a) || !valid(b)) return vm::ret::Bool{false};
  std::lock_guard lock(t.mutex);
  const int64_t x = reg(t, a), y = reg(t, b);
  if (y == 0) return std::unexpected(VmError::message("CalcTable.Div: division by zero"));
  // The one quotient that does not fit wraps to itself.
  reg(t, d) = (y == -1) ? calc::sub(0, x) : x / y;
  return vm::ret::Bool{true};
}

VmResult<HllRet> percent(CalcTableState& t, std::span<HllValue> args) {
  if (args.size() < 4) return std::unexpected(VmError::message("expected at least 4 HLL arguments"));
  const int32_t d = TRY(arg::to_int(args[0]));
  const int32_t a = TRY(arg::to_int(args[1]));
  const int32_t b = TRY(arg::to_int(args[2]));
  const bool up = TRY(arg::to_bool(args[3]));
  if (!valid(d) || !valid(a) || !valid(b)) return vm::ret::Bool{false};
  std::lock_guard lock(t.mutex);
  // The product is taken first and wraps at 64 bits like Mul; the division by 100 works on what is
  // left of it.
  const int64_t c = calc::mul(reg(t, a), reg(t, b));
  // With 33 and 10 the product is 330: the result is 3, or 4 when rounding up is asked for. A
  // product of 300 gives 3 either way, as it leaves no remainder.
  reg(t, d) = c / 100 + ((up && c % 100 != 0) ? 1 : 0);
  return vm::ret::Bool{true};
}

// Touches no register and so is added without the table. A count of 1 does nothing and succeeds;
// any other count is an error.
VmResult<HllRet> run(HllContext&, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(too_few_arguments("CalcTable.Run", 1, 0));
  const int32_t n = TRY(arg::to_int(args[0]));
  if (n != 1) return std::unexpected(VmError::message(fmt::format("Unsupported loop count: {}", n)));
  return vm::ret::Void{};
}

}  // namespace

vm::HllLibrary register_calc_table_library() {
  auto lib = vm::HllLibrary::create("CalcTable");
  // One table is made per registration and shared by all the functions below except Run, so a
  // value stored by one is seen by the others.
  auto table = std::make_shared<CalcTableState>();
  lib.add("Get", with_table(table, get));
  lib.add("Init", with_table(table, init));
  lib.add("Set", with_table(table, set));
  lib.add("Copy", with_table(table, copy));
  add_register_op(lib, "Add", table, calc::add);
  add_register_op(lib, "Sub", table, calc::sub);
  add_register_op(lib, "Mul", table, calc::mul);
  lib.add("Div", with_table(table, div));
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer Op.
  add_register_op(lib, "And", table, [](int64_t a, int64_t b) { return a & b; });
  add_register_op(lib, "Or", table, [](int64_t a, int64_t b) { return a | b; });
  add_register_op(lib, "Xor", table, [](int64_t a, int64_t b) { return a ^ b; });
  add_register_op(lib, "ShiftL", table, calc::shift_left);
  add_register_op(lib, "ShiftR", table, calc::shift_right);
  lib.add("Percent", with_table(table, percent));
  lib.add("Run", vm::make_hll_function(run));
  return lib;
}

}  // namespace libs::core_lib
