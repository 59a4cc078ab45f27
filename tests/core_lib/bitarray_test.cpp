// Bitarray: handles, bits and the word copies to and from int arrays, as
// steps on one table with the exact results, errors and warning lines.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib_fixture.h"

namespace core_lib_test {
namespace bitarray_test {

cell::Int I(int32_t v) { return cell::Int{v}; }

// One call, its shown result and the log lines it writes.
struct Step {
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
  std::vector<std::string> log = {};
};
void run_steps(LibFixture& f, std::span<const Step> steps) {
  LogCapture log;
  for (const Step& s : steps) {
    EXPECT_EQ(show(f.call(s.fn, s.args)), s.result) << s.fn << " " << debug(s.args);
    EXPECT_EQ(log.take(), s.log) << s.fn << " " << debug(s.args);
  }
}

TEST(Bitarray, StepsOnOneTable) {
  LibFixture f(libs::core_lib::register_bitarray_library(core::TableBudget::create()));
  const int32_t five = f.ints({9, 9, 9, 9, 9});
  const int32_t one = f.ints({0x55});
  const int32_t floats = f.floats({1});
  const int32_t null_page = f.null_array();
  const int32_t grid = heap::alloc_page(f.heap(), std::make_unique<Page>(page::make_array(14, -1, 2, 0, -1)));
  const Step steps[] = {
      {"Create", {I(40)}, "Int(0)"},
      {"Create", {I(-5)}, "Int(1)"},
      {"Numof", {I(0)}, "Int(40)"},
      {"Numof", {I(1)}, "Int(-5)"},
      {"GetBit", {I(1), I(0)}, "Int(0)", {"WARNING: Bitarray index out of bounds 0"}},
      {"SetBit", {I(0), I(33), I(7)}, "Void"},
      {"GetBit", {I(0), I(33)}, "Int(1)"},
      {"GetBit", {I(0), I(40)}, "Int(0)", {"WARNING: Bitarray index out of bounds 40"}},
      {"SetBit", {I(0), I(-1), I(1)}, "Void", {"WARNING: Bitarray index out of bounds -1"}},
      {"SetBit", {I(0), I(0), cell::Bool{true}}, "Void"},
      // Word 0 holds bit 0, word 1 bit 1 (bit 33 of the array).
      {"SetArray", {I(0), cell::Array{five}}, "Void"},
      {"SetBit", {I(0), I(33), I(0)}, "Void"},
      {"GetBit", {I(0), I(33)}, "Int(0)"},
      // A one-element array changes word 0 only.
      {"GetArray", {I(0), cell::Array{one}}, "Void"},
      {"GetBit", {I(0), I(0)}, "Int(1)"},
      {"GetBit", {I(0), I(1)}, "Int(0)"},
      {"GetBit", {I(0), I(2)}, "Int(1)"},
      {"Free", {I(0)}, "Void"},
      {"GetBit", {I(0), I(0)}, "Int(0)", {"WARNING: Invalid bitarray handle 0"}},
      {"Numof", {I(0)}, "Int(0)", {"WARNING: Invalid bitarray handle 0"}},
      {"Free", {I(0)}, "Void", {"WARNING: Invalid bitarray handle 0"}},
      {"SetArray", {I(0), cell::Array{five}}, "Void", {"WARNING: Invalid bitarray handle 0"}},
      {"Numof", {I(-1)}, "Int(0)", {"WARNING: Invalid bitarray handle -1"}},
      {"Numof", {I(99)}, "Int(0)", {"WARNING: Invalid bitarray handle 99"}},
      {"Create", {I(1)}, "Int(0)"},
      {"GetArray", {I(0), cell::Array{floats}}, "VM error: Not a flat integer array"},
      {"GetArray", {I(0), cell::Array{grid}}, "VM error: Not a flat integer array"},
      {"GetArray", {I(0), cell::Array{null_page}}, "VM error: Not a flat integer array"},
      {"SetArray", {I(0), cell::Array{123456}}, "invalid page index: 123456"},
      {"GetArray", {I(0), I(1)}, "VM error: expected heap-slot HLL arg, got Int(1)"},
      {"GetArray", {I(0)}, "VM error: Bitarray.GetArray: expected at least 2 arguments, got 1"},
      {"SetArray", {}, "VM error: Bitarray.SetArray: expected at least 2 arguments, got 0"},
      {"Create", {}, "VM error: missing HLL argument 0"},
      {"Free", {}, "VM error: missing HLL argument 0"},
      {"Numof", {}, "VM error: missing HLL argument 0"},
      {"GetBit", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"SetBit", {I(0), I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"Create", {cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Create", {I(0x7fffffff)}, "VM error: Array too large"},
      {"FreeAll", {}, "Void"},
      {"Numof", {I(1)}, "Int(0)", {"WARNING: Invalid bitarray handle 1"}},
  };
  run_steps(f, steps);
  // SetArray wrote the two words and left the rest.
  EXPECT_EQ(f.words(five), (std::vector<int32_t>{1, 2, 9, 9, 9}));
  EXPECT_EQ(f.words(one), (std::vector<int32_t>{0x55}));
}

TEST(Bitarray, HandlesAreReusedLowestFirstAndTheTableGrowsBySixteen) {
  LibFixture f(libs::core_lib::register_bitarray_library(core::TableBudget::create()));
  for (int32_t i = 0; i < 16; ++i) ASSERT_EQ(show(f.call("Create", {I(8)})), fmt::format("Int({})", i));
  EXPECT_EQ(show(f.call("Create", {I(8)})), "Int(16)");
  EXPECT_EQ(show(f.call("Free", {I(3)})), "Void");
  EXPECT_EQ(show(f.call("Free", {I(5)})), "Void");
  EXPECT_EQ(show(f.call("Create", {I(8)})), "Int(3)");
  EXPECT_EQ(show(f.call("Create", {I(8)})), "Int(5)");
  // A new registration has a table of its own, empty.
  LogCapture log;
  auto fresh = libs::core_lib::register_bitarray_library(core::TableBudget::create());
  HllContext ctx{*f.machine, f.host};
  std::vector<HllValue> args{I(0)};
  EXPECT_EQ(show((*fresh.functions.at("Numof"))(ctx, args)), "Int(0)");
  EXPECT_EQ(log.take(), (std::vector<std::string>{"WARNING: Invalid bitarray handle 0"}));
}

// The order of the checks: the argument kind first, then the handle, then
// the array; a failed copy leaves the bits; bit 31 is the sign bit of its word.
TEST(Bitarray, CopyChecksInOrderAndWordsKeepAllThirtyTwoBits) {
  LibFixture f(libs::core_lib::register_bitarray_library(core::TableBudget::create()));
  const int32_t two = f.ints({0, 0});
  const int32_t floats = f.floats({1, 2});
  const Step steps[] = {
      {"Create", {I(0)}, "Int(0)"},
      {"Numof", {I(0)}, "Int(0)"},
      {"GetBit", {I(0), I(0)}, "Int(0)", {"WARNING: Bitarray index out of bounds 0"}},
      {"Create", {I(64)}, "Int(1)"},
      {"SetBit", {cell::LongInt{(int64_t{1} << 32) + 1}, I(31), cell::Bool{true}}, "Void"},
      {"SetBit", {I(1), I(63), I(-1)}, "Void"},
      {"SetArray", {I(1), cell::Array{two}}, "Void"},
      // An invalid handle ends the call before the array is looked at.
      {"GetArray", {I(7), cell::Raw{123456}}, "Void", {"WARNING: Invalid bitarray handle 7"}},
      {"SetArray", {I(7), cell::Raw{123456}}, "Void", {"WARNING: Invalid bitarray handle 7"}},
      {"GetArray", {I(7), I(1)}, "VM error: expected heap-slot HLL arg, got Int(1)"},
      {"GetArray", {I(1), cell::Array{floats}}, "VM error: Not a flat integer array"},
      {"GetBit", {I(1), I(31)}, "Int(1)"},
      {"GetBit", {I(1), I(63)}, "Int(1)"},
      {"GetBit", {I(1), I(64)}, "Int(0)", {"WARNING: Bitarray index out of bounds 64"}},
      {"GetBit", {I(1), I(0), I(9)}, "Int(0)"},  // extra arguments are not read
  };
  run_steps(f, steps);
  EXPECT_EQ(f.words(two), (std::vector<int32_t>{INT32_MIN, INT32_MIN}));
  // Words read back from an array take every bit as it stands.
  const int32_t back = f.ints({-1, 5});
  EXPECT_EQ(show(f.call("GetArray", {I(1), cell::RefArray{back}})), "Void");
  for (int32_t i : {0, 31, 32, 34}) EXPECT_EQ(show(f.call("GetBit", {I(1), I(i)})), "Int(1)") << i;
  for (int32_t i : {33, 63}) EXPECT_EQ(show(f.call("GetBit", {I(1), I(i)})), "Int(0)") << i;
}

}  // namespace bitarray_test
}  // namespace core_lib_test
