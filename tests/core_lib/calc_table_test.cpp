// CalcTable: the register functions in sequence on one table, with the
// exact error texts and the wrapping edge cases.
#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "hll/registry.h"
#include "lib_fixture.h"
#include "libs/core/calc_table.h"
#include "testing/headless_state.h"

namespace core_lib_test {
namespace calc_table_test {

cell::Int I(int32_t v) { return cell::Int{v}; }

TEST(CalcTable, StepsOnOneTable) {
  LibFixture f(libs::core_lib::register_calc_table_library());
  const CallStep steps[] = {
      {"Set", {I(0), I(-5)}, "Bool(true)"},
      {"Get", {I(0)}, "Int(0)"},
      {"Set", {I(32), I(1)}, "Bool(false)"},
      {"Set", {I(-1), I(1)}, "Bool(false)"},
      {"Get", {I(-1)}, "Int(0)"},
      {"Set", {I(1), I(7)}, "Bool(true)"},
      {"Set", {I(2), I(-2)}, "Bool(true)"},
      {"Div", {I(3), I(1), I(2)}, "Bool(true)"},
      {"Set", {I(4), I(0)}, "Bool(true)"},
      {"Div", {I(3), I(1), I(4)}, "VM error: CalcTable.Div: division by zero"},
      {"Add", {I(3), I(3), I(0)}, "Bool(true)"},  // -3 + -5
      {"Set", {I(5), I(0)}, "Bool(true)"},
      {"Sub", {I(5), I(5), I(3)}, "Bool(true)"},  // 0 - -8 = 8
      {"Get", {I(5)}, "Int(8)"},
      // 5000000000 is clamped on the way out.
      {"Set", {I(6), I(50000)}, "Bool(true)"},
      {"Set", {I(7), I(100000)}, "Bool(true)"},
      {"Mul", {I(8), I(6), I(7)}, "Bool(true)"},
      {"Get", {I(8)}, "Int(2147483647)"},
      // Percent of 3 and 50: 1 down, 2 up; -250 up gives -1.
      {"Set", {I(9), I(3)}, "Bool(true)"},
      {"Set", {I(10), I(50)}, "Bool(true)"},
      {"Percent", {I(11), I(9), I(10), cell::Bool{false}}, "Bool(true)"},
      {"Get", {I(11)}, "Int(1)"},
      {"Percent", {I(11), I(9), I(10), cell::Bool{true}}, "Bool(true)"},
      {"Get", {I(11)}, "Int(2)"},
      {"Percent", {I(11), I(9), I(10)}, "VM error: expected at least 4 HLL arguments"},
      {"Div", {I(1), I(2)}, "VM error: CalcTable.Div: expected at least 3 arguments, got 2"},
      {"Set", {I(1)}, "VM error: expected at least 2 HLL arguments"},
      {"Get", {}, "VM error: missing HLL argument 0"},
      {"Init", {cell::Bool{false}}, "Void"},
      {"Get", {I(5)}, "Int(8)"},
      {"Init", {I(1)}, "Void"},
      {"Get", {I(5)}, "Int(0)"},
      {"Run", {I(1)}, "Void"},
      {"Run", {I(2)}, "VM error: Unsupported loop count: 2"},
      {"Run", {}, "VM error: CalcTable.Run: expected at least 1 arguments, got 0"},
      {"Copy", {I(0), I(99)}, "Bool(false)"},
      // Percent truncates toward zero before rounding up: -250 gives -2, or
      // -1 upward, read back as 0 - r3; 200 upward stays 2.
      {"Set", {I(1), I(-5)}, "Bool(true)"},
      {"Set", {I(2), I(50)}, "Bool(true)"},
      {"Percent", {I(3), I(1), I(2), cell::Bool{false}}, "Bool(true)"},
      {"Sub", {I(4), I(0), I(3)}, "Bool(true)"},
      {"Get", {I(4)}, "Int(2)"},
      {"Percent", {I(3), I(1), I(2), I(1)}, "Bool(true)"},
      {"Sub", {I(4), I(0), I(3)}, "Bool(true)"},
      {"Get", {I(4)}, "Int(1)"},
      {"Set", {I(1), I(4)}, "Bool(true)"},
      {"Percent", {I(3), I(1), I(2), I(1)}, "Bool(true)"},
      {"Get", {I(3)}, "Int(2)"},
      {"Percent", {I(3), I(1), I(32), I(1)}, "Bool(false)"},
      {"Get", {I(3)}, "Int(2)"},
  };
  run_call_steps(f, steps);
}

TEST(CalcTable, MinimumDividedByMinusOneWraps) {
  LibFixture f(libs::core_lib::register_calc_table_library());
  // Register 0 = INT64_MIN built as 1 << 63.
  (void)f.call("Set", {I(0), I(1)});
  (void)f.call("Set", {I(1), I(63)});
  (void)f.call("ShiftL", {I(0), I(0), I(1)});
  (void)f.call("Set", {I(2), I(-1)});
  EXPECT_EQ(show(f.call("Div", {I(3), I(0), I(2)})), "Bool(true)");
  // The quotient is the minimum again: shifting it right by 63 gives -1, then
  // adding 1 gives 0.
  (void)f.call("ShiftR", {I(3), I(3), I(1)});
  (void)f.call("Set", {I(4), I(1)});
  (void)f.call("Add", {I(3), I(3), I(4)});
  (void)f.call("Set", {I(5), I(0)});
  (void)f.call("Sub", {I(6), I(3), I(5)});
  EXPECT_EQ(show(f.call("Get", {I(6)})), "Int(0)");
  (void)f.call("Set", {I(7), I(7)});
  (void)f.call("Set", {I(8), I(-2)});
  (void)f.call("Div", {I(9), I(7), I(8)});
  (void)f.call("Sub", {I(9), I(5), I(9)});
  EXPECT_EQ(show(f.call("Get", {I(9)})), "Int(3)") << "7 / -2 truncates to -3";
}

// One operation on a preset table: every argument form and validity rule.
TEST(CalcTable, RegisterOperationArguments) {
  struct Case {
    std::vector<HllValue> args;
    std::string result;
    int32_t r0;  // register 0 afterwards
  };
  const Case cases[] = {
      {{I(0), I(31), I(31)}, "Bool(true)", 40},
      {{I(32), I(0), I(0)}, "Bool(false)", 5},
      {{I(-1), I(0), I(0)}, "Bool(false)", 5},
      {{I(0), I(0), I(32)}, "Bool(false)", 5},
      {{I(0), I(0)}, "VM error: expected at least 3 HLL arguments", 5},
      {{I(0), cell::Float{1}, I(0)}, "VM error: expected int HLL arg, got Float(1.0)", 5},
      // A bool is 0 or 1, a long int its low 32 bits: 0 = 5 + 20.
      {{cell::Bool{false}, cell::Raw{0}, cell::LongInt{(int64_t{1} << 32) + 31}}, "Bool(true)", 25},
  };
  for (const Case& c : cases) {
    LibFixture f(libs::core_lib::register_calc_table_library());
    (void)f.call("Set", {I(31), I(20)});
    (void)f.call("Set", {I(0), I(5)});
    EXPECT_EQ(show(f.call("Add", c.args)), c.result) << debug(c.args);
    EXPECT_EQ(show(f.call("Get", {I(0)})), "Int(" + std::to_string(c.r0) + ")") << debug(c.args);
  }
}

TEST(CalcTable, ArithmeticWrapsAndShiftsModulo64) {
  namespace calc = libs::core_lib::calc;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(calc::add(kMax, 1), kMin);
  EXPECT_EQ(calc::sub(kMin, 1), kMax);
  EXPECT_EQ(calc::mul(kMin, -1), kMin);
  EXPECT_EQ(calc::mul(int64_t{1} << 40, int64_t{1} << 30), 0);
  EXPECT_EQ(calc::shift_left(1, 65), 2);
  EXPECT_EQ(calc::shift_left(3, 63), kMin);
  EXPECT_EQ(calc::shift_right(-16, 2), -4);
  EXPECT_EQ(calc::shift_right(-16, 66), -4);
  EXPECT_EQ(calc::shift_right(kMin, -1), -1);
}

// The engine's registry takes CalcTable from the core family, all eight
// operations on the one table of the run.
TEST(CalcTable, RegistryOperationsShareOneTable) {
  auto state = testing_support::headless_shared(1, 1);
  HllRegistry reg = hll::registry::new_registry(state, libs::core_lib::register_core_libraries);
  const HllLibrary* calc = reg.get("CalcTable");
  ASSERT_NE(calc, nullptr);
  for (const char* name : {"Add", "Sub", "Mul", "And", "Or", "Xor", "ShiftL", "ShiftR"})
    EXPECT_TRUE(calc->functions.count(name) && calc->functions.at(name)) << name;
  LibFixture f(*calc);
  EXPECT_EQ(show(f.call("Set", {I(0), I(3)})), "Bool(true)");
  EXPECT_EQ(show(f.call("Add", {I(1), I(0), I(0)})), "Bool(true)");
  EXPECT_EQ(show(f.call("ShiftL", {I(2), I(1), I(0)})), "Bool(true)");
  EXPECT_EQ(show(f.call("Get", {I(2)})), "Int(48)");
}

// Register numbers are checked before the divisor; the flag of Percent is a
// boolean argument; a failure leaves the destination as it was.
TEST(CalcTable, ValidityBeforeDivisionAndFlagForms) {
  LibFixture f(libs::core_lib::register_calc_table_library());
  const CallStep steps[] = {
      {"Set", {I(0), I(250)}, "Bool(true)"},
      {"Set", {I(1), I(1)}, "Bool(true)"},
      {"Set", {I(2), I(-250)}, "Bool(true)"},
      {"Set", {I(3), I(200)}, "Bool(true)"},
      {"Set", {I(9), I(77)}, "Bool(true)"},
      // A zero divisor is not looked at while a register number is invalid.
      {"Div", {I(32), I(0), I(4)}, "Bool(false)"},
      {"Div", {I(9), I(-1), I(4)}, "Bool(false)"},
      {"Div", {I(9), I(0), I(4)}, "VM error: CalcTable.Div: division by zero"},
      {"Get", {I(9)}, "Int(77)"},
      {"Div", {I(9), I(0), I(0)}, "Bool(true)"},
      {"Get", {I(9)}, "Int(1)"},
      // Percent with the upward flag: 250 gives 3, -250 gives -1, 200 gives 2.
      {"Percent", {I(10), I(0), I(1), I(2)}, "Bool(true)"},
      {"Get", {I(10)}, "Int(3)"},
      {"Percent", {I(10), I(2), I(1), cell::Raw{1}}, "Bool(true)"},
      {"Set", {I(11), I(1)}, "Bool(true)"},
      {"Add", {I(10), I(10), I(11)}, "Bool(true)"},
      {"Get", {I(10)}, "Int(0)"},
      {"Percent", {I(10), I(3), I(1), cell::Bool{true}}, "Bool(true)"},
      {"Get", {I(10)}, "Int(2)"},
      {"Percent", {I(10), I(2), I(1), I(0)}, "Bool(true)"},
      {"Set", {I(16), I(0)}, "Bool(true)"},
      {"Sub", {I(10), I(16), I(10)}, "Bool(true)"},
      {"Get", {I(10)}, "Int(2)"},  // -250 without the flag truncates to -2
      {"Percent", {I(10), I(0), I(32), cell::Bool{true}}, "Bool(false)"},
      {"Percent", {I(10), I(0), I(1), cell::Float{1}}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {"Get", {I(10)}, "Int(2)"},
      // Copy, and the low 32 bits of a long int, sign-extended.
      {"Copy", {I(12), I(0)}, "Bool(true)"},
      {"Get", {I(12)}, "Int(250)"},
      {"Copy", {I(-1), I(0)}, "Bool(false)"},
      {"Copy", {I(12)}, "VM error: expected at least 2 HLL arguments"},
      {"Set", {I(13), cell::LongInt{(int64_t{1} << 32) - 1}}, "Bool(true)"},
      {"Add", {I(13), I(13), I(11)}, "Bool(true)"},
      {"Get", {I(13)}, "Int(0)"},
      {"Set", {I(14), I(INT32_MAX)}, "Bool(true)"},
      {"Get", {I(14)}, "Int(2147483647)"},
      {"Init", {}, "VM error: missing HLL argument 0"},
      {"Init", {cell::Float{1}}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {"Get", {I(12)}, "Int(250)"},
      {"Run", {cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Run", {I(0)}, "VM error: Unsupported loop count: 0"},
      {"Init", {I(2)}, "Void"},
      {"Get", {I(12)}, "Int(0)"},
  };
  run_call_steps(f, steps);
}

// The eight operations through the library on preset registers: a in 1, b in
// 2, the result read back by shifting and comparing in further registers.
TEST(CalcTable, EachOperationThroughTheLibrary) {
  struct Case {
    const char* fn;
    int32_t a, b;
    int32_t result;  // Get of the destination (clamped to 0..INT32_MAX)
  };
  const Case cases[] = {
      {"Add", 5, 7, 12},
      {"Sub", 5, 7, 0},
      {"Sub", 7, 5, 2},
      {"Mul", -6, -7, 42},
      {"And", 12, 10, 8},
      {"Or", 12, 10, 14},
      {"Xor", 12, 10, 6},
      {"Xor", -1, -2, 1},
      {"ShiftL", 3, 4, 48},
      {"ShiftL", 3, 64, 3},
      {"ShiftL", 3, 65, 6},
      {"ShiftR", 48, 4, 3},
      {"ShiftR", 48, 68, 3},
      {"ShiftR", -8, 1, 0},
      {"And", -1, 5, 5},
      {"Or", -8, 1, 0},
      {"ShiftR", INT32_MIN, -1, 0},
  };
  for (const Case& c : cases) {
    LibFixture f(libs::core_lib::register_calc_table_library());
    (void)f.call("Set", {I(1), I(c.a)});
    (void)f.call("Set", {I(2), I(c.b)});
    EXPECT_EQ(show(f.call(c.fn, {I(0), I(1), I(2)})), "Bool(true)") << c.fn;
    EXPECT_EQ(show(f.call("Get", {I(0)})), fmt::format("Int({})", c.result)) << c.fn << " " << c.a << " " << c.b;
  }
  // Negative results seen through a negation: ShiftR of -8 by 1 is -4, by -1
  // (63) of the minimum 32-bit value is -1, ShiftL by 64 keeps a negative.
  struct Neg {
    const char* fn;
    int32_t a, b, negated;
  };
  const Neg negs[] = {{"ShiftR", -8, 1, 4}, {"ShiftR", INT32_MIN, -1, 1}, {"ShiftL", -3, 64, 3}, {"Or", -8, 1, 7}};
  for (const Neg& c : negs) {
    LibFixture f(libs::core_lib::register_calc_table_library());
    (void)f.call("Set", {I(1), I(c.a)});
    (void)f.call("Set", {I(2), I(c.b)});
    (void)f.call("Set", {I(3), I(0)});
    ASSERT_EQ(show(f.call(c.fn, {I(0), I(1), I(2)})), "Bool(true)") << c.fn;
    (void)f.call("Sub", {I(0), I(3), I(0)});
    EXPECT_EQ(show(f.call("Get", {I(0)})), fmt::format("Int({})", c.negated)) << c.fn << " " << c.a << " " << c.b;
  }
}

// An invalid register in any of the three places, for every operation,
// answers false and leaves every register; the first wrong kind is reported.
TEST(CalcTable, InvalidRegistersChangeNothing) {
  LibFixture f(libs::core_lib::register_calc_table_library());
  for (int32_t r = 0; r < 32; ++r) (void)f.call("Set", {I(r), I(r + 1)});
  for (const char* fn : {"Add", "Sub", "Mul", "And", "Or", "Xor", "ShiftL", "ShiftR"}) {
    for (int place = 0; place < 3; ++place) {
      for (int32_t bad : {32, -1, INT32_MIN}) {
        std::vector<HllValue> args{I(0), I(1), I(2)};
        args[static_cast<std::size_t>(place)] = I(bad);
        EXPECT_EQ(show(f.call(fn, args)), "Bool(false)") << fn << " " << place << " " << bad;
      }
    }
    EXPECT_EQ(show(f.call(fn, {cell::Float{1}, cell::Float{2}, I(0)})),
              "VM error: expected int HLL arg, got Float(1.0)");
    EXPECT_EQ(show(f.call(fn, {I(0), I(0), cell::Float{3}})), "VM error: expected int HLL arg, got Float(3.0)");
    EXPECT_EQ(show(f.call(fn, {I(0), I(0)})), "VM error: expected at least 3 HLL arguments");
  }
  for (int32_t r = 0; r < 32; ++r) EXPECT_EQ(show(f.call("Get", {I(r)})), fmt::format("Int({})", r + 1)) << r;
}

}  // namespace calc_table_test
}  // namespace core_lib_test
