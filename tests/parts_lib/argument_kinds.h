// The argument kinds a library name reads, checked the way a compiled game's
// cells reach it: a row gives the name's signature as the library's table
// states it, and the check calls the name with valid cells, with the last one
// left out, and with each cell swapped for the other kinds a script may pass
// there (an int also as LongInt, FuncType, Raw and Bool; a float also as Raw;
// a bool also as Int and Raw), each of which the accessors must take, and for
// a kind they must refuse with their own text.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parts_fixture.h"

namespace parts_lib_test {

// One name: its library's letter (the caller maps it), its signature, the
// shown start of a valid call's answer, and the text that a call without its
// last argument answers ("" when that call is not checked). Signature
// letters: i int, f float, b bool, s string, R ref int, F ref float, B ref
// bool, S ref string, h heap slot, x an argument the function never reads.
struct KindRow {
  char library;
  const char* name;
  const char* signature;
  const char* answer;
  const char* short_list;
};

// Valid cells for a signature: 5 first (a part, sprite or type number), 1
// after it (a state, a size, a flag), the negative slot for heap slots.
inline std::vector<vm::HllValue> kind_cells(std::string_view signature) {
  std::vector<vm::HllValue> out;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    const int32_t v = i == 0 ? 5 : 1;
    switch (signature[i]) {
      case 'i':
      case 'x': out.push_back(I(v)); break;
      case 'f': out.push_back(F(1.5f)); break;
      case 'b': out.push_back(B(true)); break;
      case 's': out.push_back(S("x")); break;
      case 'R': out.push_back(vm::cell::RefInt{1, 0, 0}); break;
      case 'F': out.push_back(vm::cell::RefFloat{1, 0, 0}); break;
      case 'B': out.push_back(vm::cell::RefBool{1, 0, false}); break;
      case 'S': out.push_back(vm::cell::RefString{1, {}}); break;
      case 'h': out.push_back(vm::cell::Array{-1}); break;
      default: ADD_FAILURE() << "signature letter " << signature[i];
    }
  }
  return out;
}

// The cells that may stand at a position of kind `k` (answer "") and those the
// accessor refuses (answer: the start of its error text).
inline std::vector<std::pair<vm::HllValue, const char*>> kind_swaps(char k, int32_t v) {
  switch (k) {
    case 'i':
      return {{vm::cell::LongInt{v}, ""},
              {vm::cell::FuncType{v}, ""},
              {vm::cell::Raw{v}, ""},
              {B(v != 0), ""},
              {S("1"), "VM error: expected int HLL arg"},
              {F(1.0f), "VM error: expected int HLL arg"}};
    case 'f': return {{vm::cell::Raw{std::bit_cast<int32_t>(1.5f)}, ""}, {I(1), "VM error: expected float HLL arg"}};
    case 'b':
      return {{I(1), ""},
              {vm::cell::Raw{1}, ""},
              {vm::cell::LongInt{1}, "VM error: expected bool HLL arg"},
              {vm::cell::FuncType{1}, "VM error: expected bool HLL arg"}};
    case 's':
      return {{vm::cell::RefString{1, core::VexlonString::from_raw("x")}, ""},
              {I(1), "VM error: expected string HLL arg"}};
    case 'R': return {{I(1), "VM error: expected ref int HLL arg"}};
    case 'F': return {{I(1), "VM error: expected ref float HLL arg"}};
    case 'B': return {{I(1), "VM error: expected ref bool HLL arg"}};
    case 'h': return {{vm::cell::Raw{-1}, ""}, {I(-1), "VM error: expected heap-slot HLL arg"}};
    case 'x': return {{S("1"), ""}};
    default: return {};
  }
}

// An accessor's refusal: a call that the swap was meant to pass fails so.
inline bool refused_by_an_accessor(const std::string& shown) {
  return shown.starts_with("VM error: expected ") || shown.starts_with("VM error: missing ");
}

using KindCall = std::function<std::string(const KindRow&, std::vector<vm::HllValue>)>;

inline void check_argument_kinds(std::span<const KindRow> rows, const KindCall& call) {
  for (const KindRow& r : rows) {
    const std::string what = std::string(1, r.library) + "." + r.name + "(" + r.signature + ")";
    const std::vector<vm::HllValue> valid = kind_cells(r.signature);
    const std::string answer = call(r, valid);
    EXPECT_TRUE(answer.starts_with(r.answer)) << what << " answers " << answer;
    if (*r.short_list) {
      std::vector<vm::HllValue> fewer = valid;
      fewer.pop_back();
      const std::string shown = call(r, fewer);
      EXPECT_TRUE(shown.starts_with(r.short_list)) << what << " without its last argument answers " << shown;
    }
    for (std::size_t i = 0; i < valid.size(); ++i)
      for (auto& [cell, refusal] : kind_swaps(r.signature[i], i == 0 ? 5 : 1)) {
        std::vector<vm::HllValue> args = valid;
        args[i] = cell;
        const std::string shown = call(r, args);
        if (*refusal)
          EXPECT_TRUE(shown.starts_with(refusal))
              << what << " argument " << i << " " << vm::debug(cell) << ": " << shown;
        else
          EXPECT_FALSE(refused_by_an_accessor(shown))
              << what << " argument " << i << " " << vm::debug(cell) << ": " << shown;
      }
  }
}

}  // namespace parts_lib_test
