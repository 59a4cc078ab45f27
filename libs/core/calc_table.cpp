// The CalcTable library: 32 signed 64-bit registers private to one run, with
// the register arithmetic computed so that no operand overflows undefined.
#include "hll/registry.h"
#include "libs/core/core_lib.h"

namespace libs::core_lib {

vm::HllLibrary register_calc_table_library() {
  namespace calc = hll::core_hll;
  auto lib = vm::HllLibrary::create("CalcTable");
  auto table = std::make_shared<hll::RegisterTable>();
  hll::registry::add_register_op(lib, "Add", table, calc::calc_add);
  hll::registry::add_register_op(lib, "Sub", table, calc::calc_sub);
  hll::registry::add_register_op(lib, "Mul", table, calc::calc_mul);
  hll::registry::add_register_op(lib, "And", table, [](int64_t a, int64_t b) { return a & b; });
  hll::registry::add_register_op(lib, "Or", table, [](int64_t a, int64_t b) { return a | b; });
  hll::registry::add_register_op(lib, "Xor", table, [](int64_t a, int64_t b) { return a ^ b; });
  hll::registry::add_register_op(lib, "ShiftL", table, calc::calc_shift_left);
  hll::registry::add_register_op(lib, "ShiftR", table, calc::calc_shift_right);
  return lib;
}

}  // namespace libs::core_lib
