// Tests for argument cell conversions: every cell kind against every accessor,
// the missing-argument texts, the setters and the data-type code filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hll/args.h"

namespace args_test {

namespace {

using vm::HllValue;
namespace cell = vm::cell;
namespace arg = hll::hll_arg;

// One sample of every cell kind.
std::vector<HllValue> all_kinds() {
  // Both string samples, index 6 and index 15, carry this one text, so a test can tell a string's
  // text ("s") from its heap slot (3 or 11).
  const auto s = core::VexlonString::from_str_in("s", core::TextEncoding::ShiftJis);
  // The position in this list is the key used by the tables in ConversionOfEveryKind: Raw is 0,
  // String 6, RefInt 10, RefString 15, Words 20. Add a new kind at the end, or renumber those
  // tables. The payloads differ from cell to cell where possible, so that a value read from the
  // wrong field shows up.
  return {cell::Raw{7},
          cell::Int{-7},
          cell::LongInt{(int64_t{1} << 32) + 5},
          cell::Float{1.5f},
          cell::Bool{true},
          cell::FuncType{9},
          cell::String{3, s},
          cell::Struct{4},
          cell::Array{5},
          cell::Delegate{6},
          cell::RefInt{1, 2, 8},
          cell::RefLongInt{1, 2, 9},
          cell::RefFloat{1, 2, 2.5f},
          cell::RefBool{1, 2, true},
          cell::RefFuncType{1, 2, 10},
          cell::RefString{11, s},
          cell::RefStruct{12},
          cell::RefArray{13},
          cell::RefDelegate{14},
          cell::Callback{1, 2},
          cell::Words{{1, 2}}};
}

TEST(Args, ConversionOfEveryKind) {
  // For each accessor, the kinds it accepts (index into all_kinds) and what they give.
  const auto cells = all_kinds();
  // Checks one accessor against the whole list. A kind listed in accepted must give the listed
  // text, and a kind left out must fail with the exact error text, so no kind goes unchecked. The
  // name in what is also part of that error text and has to match the accessor's own wording.
  auto run = [&](const char* what, auto conv, std::map<std::size_t, std::string> accepted, auto show) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      SCOPED_TRACE(std::string(what) + " of " + vm::debug(cells[i]));
      // The ref accessors need a mutable cell and return a pointer, so each round works on its own
      // copy, which outlives the call to show.
      HllValue c = cells[i];
      const std::string got = [&] {
        auto r = conv(c);
        return r ? show(*r) : r.error().message_text();
      }();
      const auto it = accepted.find(i);
      if (it != accepted.end())
        EXPECT_EQ(got, it->second);
      else
        EXPECT_EQ(got, std::string("VM error: expected ") + what + " HLL arg, got " + vm::debug(cells[i]));
    }
  };
  auto num = [](auto v) { return std::to_string(v); };
  // The LongInt sample is 2^32 + 5 and must give 5: only the low 32 bits are kept. Float and the
  // ref kinds are refused, not converted.
  run(
      "int", [](HllValue& c) { return arg::to_int(c); }, {{0, "7"}, {1, "-7"}, {2, "5"}, {4, "1"}, {5, "9"}}, num);
  run(
      "bool", [](HllValue& c) { return arg::to_bool(c); }, {{0, "1"}, {1, "1"}, {4, "1"}}, num);
  // A Raw cell is read as float bits, not as a number: 7 becomes a tiny value that prints as
  // 0.000000, where a numeric conversion would print 7.000000. An Int cell is refused.
  run(
      "float", [](HllValue& c) { return arg::to_float(c); },
      {{0, std::to_string(std::bit_cast<float>(7))}, {3, std::to_string(1.5f)}}, num);
  run(
      "string", [](HllValue& c) { return arg::to_string(c); }, {{6, "s"}, {15, "s"}},
      [](const core::VexlonString* s) { return std::string(s->view()); });
  // A function-type ref also passes as a ref int, but a RefLongInt does not. The pointer leads to
  // the cell's third field, the value, not to the two numbers before it.
  run(
      "ref int", [](HllValue& c) { return arg::to_ref_int(c); }, {{10, "8"}, {14, "10"}},
      [](int32_t* p) { return std::to_string(*p); });
  run(
      "ref bool", [](HllValue& c) { return arg::to_ref_bool(c); }, {{13, "1"}},
      [](bool* p) { return std::to_string(*p); });
  run(
      "ref float", [](HllValue& c) { return arg::to_ref_float(c); }, {{12, std::to_string(2.5f)}},
      [](float* p) { return std::to_string(*p); });
  run(
      "ref string", [](HllValue& c) { return arg::to_ref_string(c); }, {{15, "s"}},
      [](core::VexlonString* p) { return std::string(p->view()); });
  // For strings the slot number is the result, not the text: 3 for String, 11 for RefString. Raw
  // gives its own value, while a plain Int is refused.
  run(
      "heap-slot", [](HllValue& c) { return arg::to_heap_slot(c); },
      {{0, "7"}, {6, "3"}, {7, "4"}, {8, "5"}, {9, "6"}, {15, "11"}, {16, "12"}, {17, "13"}, {18, "14"}}, num);
}

TEST(Args, BooleanOfZeroAndMissingArguments) {
  EXPECT_FALSE(*arg::to_bool(cell::Int{0}));
  EXPECT_FALSE(*arg::to_bool(cell::Raw{0}));
  // Only the top bit is set here. Read as a float this would be -0.0 and compare equal to zero, so
  // the test has to be on the integer bits.
  EXPECT_TRUE(*arg::to_bool(cell::Raw{static_cast<int32_t>(0x80000000u)}));

  // With two cells, index 2 is the first one missing.
  std::vector<HllValue> two = {cell::Int{1}, cell::Int{2}};
  std::span<const HllValue> view(two);
  EXPECT_EQ(arg::int_at(view, 2).error().message_text(), "VM error: missing HLL argument 2");
  EXPECT_EQ(arg::bool_at(view, 5).error().message_text(), "VM error: missing HLL argument 5");
  EXPECT_EQ(arg::float_at(view, 2).error().message_text(), "VM error: missing HLL argument 2");
  EXPECT_EQ(arg::string_at(view, 2).error().message_text(), "VM error: missing HLL argument 2");
  EXPECT_EQ(arg::heap_slot_at(view, 3).error().message_text(), "VM error: missing HLL argument 3");
  EXPECT_EQ(*arg::int_at(view, 1), 2);
  // The cell is present but of the wrong kind, so the conversion error comes back instead of the
  // missing-argument text.
  EXPECT_EQ(arg::float_at(view, 0).error().message_text(),
            "VM error: expected float HLL arg, got " + vm::debug(HllValue(cell::Int{1})));
  EXPECT_EQ(arg::set_ref_int_at(two, 2, 1).error().message_text(), "VM error: missing mutable HLL argument 2");
  EXPECT_EQ(arg::set_ref_float_at(two, 9, 1).error().message_text(), "VM error: missing mutable HLL argument 9");
  EXPECT_EQ(arg::set_ref_string_at(two, 2, {}).error().message_text(), "VM error: missing mutable HLL argument 2");
}

TEST(Args, SettersWriteOnlyTheirKindsAndLeaveOthersUntouched) {
  std::vector<HllValue> cells = {
      cell::RefFuncType{1, 2, 0}, cell::RefLongInt{1, 2, 4}, cell::RefFloat{},
      cell::RefString{5, core::VexlonString::from_str_in("old", core::TextEncoding::ShiftJis)}};
  EXPECT_TRUE(arg::set_ref_int_at(cells, 0, 42).has_value());
  EXPECT_EQ(std::get<cell::RefFuncType>(cells[0]).value, 42);
  // A refused setter leaves the cell as it was, so the expected text can be built from the same
  // cell whether it is evaluated before or after the call.
  EXPECT_EQ(arg::set_ref_int_at(cells, 1, 42).error().message_text(),
            "VM error: expected ref int HLL arg, got " + vm::debug(cells[1]));
  EXPECT_EQ(std::get<cell::RefLongInt>(cells[1]).value, 4);
  EXPECT_TRUE(arg::set_ref_float_at(cells, 2, 0.25f).has_value());
  EXPECT_EQ(std::get<cell::RefFloat>(cells[2]).value, 0.25f);
  EXPECT_EQ(arg::set_ref_float_at(cells, 0, 1).error().message_text(),
            "VM error: expected ref float HLL arg, got " + vm::debug(cells[0]));
  EXPECT_TRUE(arg::set_ref_string_at(cells, 3, core::VexlonString::from_str_in("new", core::TextEncoding::ShiftJis))
                  .has_value());
  EXPECT_EQ(std::get<cell::RefString>(cells[3]).value.view(), "new");
  EXPECT_EQ(arg::set_ref_string_at(cells, 2, core::VexlonString::from_str_in("x", core::TextEncoding::ShiftJis))
                .error()
                .message_text(),
            "VM error: expected ref string HLL arg, got " + vm::debug(cells[2]));
}

TEST(Args, HashMapArguments) {
  std::vector<HllValue> none;
  EXPECT_EQ(arg::hashmap_id_at(none).error().message_text(), "VM error: HashMap: missing id");
  std::vector<HllValue> one = {cell::Int{3}};
  EXPECT_EQ(*arg::hashmap_id_at(one), 3);
  EXPECT_EQ(arg::hashmap_key_at(one).error().message_text(), "VM error: HashMap: missing key");
  std::vector<HllValue> bad = {cell::Int{3}, cell::Int{4}};
  // The key is present but is an Int, so the general string error appears, without the HashMap
  // prefix.
  EXPECT_EQ(arg::hashmap_key_at(bad).error().message_text(),
            "VM error: expected string HLL arg, got " + vm::debug(bad[1]));
  std::vector<HllValue> good = {
      cell::Int{3}, cell::RefString{2, core::VexlonString::from_str_in("key", core::TextEncoding::ShiftJis)}};
  auto key = arg::hashmap_key_at(good);
  ASSERT_TRUE(key.has_value());
  // The key comes back as a pair, the raw bytes first and the string second, and both must hold
  // the same text.
  EXPECT_EQ(std::string(key->first.begin(), key->first.end()), "key");
  EXPECT_EQ(key->second.view(), "key");
}

TEST(Args, DataTypeCodes) {
  const std::vector<int32_t> known = {0,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                      26, 27, 30, 31, 32, 47, 50, 51, 52, 55, 58, 59, 60, 63, 66, 67, 69,
                                      71, 74, 75, 79, 80, 82, 86, 87, 89, 91, 92, 93, 95, 98, 100};
  // The sweep runs past both ends of the list, 0 and 100, so the gaps inside it, such as 1 to 9,
  // are checked as well as the codes outside.
  for (int32_t code = -3; code <= 130; ++code) {
    const bool is_known = std::find(known.begin(), known.end(), code) != known.end();
    EXPECT_EQ(hll::value::data_type_from_code(code), is_known ? code : -1) << code;
  }
  EXPECT_EQ(hll::value::data_type_from_code(INT32_MAX), -1);
}

}  // namespace

}  // namespace args_test
