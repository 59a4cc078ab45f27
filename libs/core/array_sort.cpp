// Value sorts and duplicate removal of the Array library.
//
// The library's sorts are defined as an insertion sort that moves each element
// towards the front while it orders strictly before its neighbour. With a
// strict weak order that is exactly a stable sort. Floats are the exception:
// nothing orders before or after a NaN, so a NaN stops every element at its
// right and stays where it is, and the runs between NaNs are sorted on their
// own. Both are computed here with std::stable_sort.
#include "libs/core/array_sort.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "core/try.h"
#include "libs/core/array_model.h"

namespace libs::core_lib::array {

using vm::VmError;
using vm::VmResult;

namespace {

enum class Kind { Signed, Float, String };

Kind kind_of(const vm::Page& p) {
  // The same choice as array_element_less.
  if (p.v11_elem_type < 0) {
    switch (p.index) {
      case 15: case 23: return Kind::Float;
      case 16: case 24: return Kind::String;
      case 14: case 17: case 30: case 50: case 58: case 66:
      case 22: case 25: case 32: case 52: case 60: case 69: return Kind::Signed;
      default: break;
    }
  }
  const int32_t e = p.v11_elem_type >= 0 ? p.v11_elem_type : element_type(p);
  return e == 11 ? Kind::Float : e == 12 ? Kind::String : Kind::Signed;
}

VmResult<std::string_view> text_of(const vm::Heap& h, int32_t s) {
  if (h.is_live(s))
    if (const core::VexlonString* t = h.slot(static_cast<std::size_t>(s)).string()) return t->view();
  return std::unexpected(VmError::invalid_string_index(s));
}

}  // namespace

VmResult<std::vector<int32_t>> sorted_order(vm::Vm& vm, const vm::Page& p, bool descending) {
  const int32_t n = count(p);
  const int32_t w = width(p);
  std::vector<int32_t> keys(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) keys[static_cast<std::size_t>(i)] = p.values[static_cast<std::size_t>(int64_t{i} * w)];
  std::vector<int32_t> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  if (n < 2) return order;
  auto stable = [&](auto less) {
    if (descending)
      std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return less(b, a); });
    else
      std::stable_sort(order.begin(), order.end(), less);
  };
  switch (kind_of(p)) {
    case Kind::Signed:
      stable([&](int32_t a, int32_t b) { return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)]; });
      break;
    case Kind::Float: {
      auto f = [&](int32_t i) { return std::bit_cast<float>(keys[static_cast<std::size_t>(i)]); };
      auto less = [&](int32_t a, int32_t b) { return f(a) < f(b); };
      auto begin = order.begin();
      while (begin != order.end()) {
        auto end = std::find_if(begin, order.end(), [&](int32_t i) { return f(i) != f(i); });
        if (descending)
          std::stable_sort(begin, end, [&](int32_t a, int32_t b) { return less(b, a); });
        else
          std::stable_sort(begin, end, less);
        begin = end == order.end() ? end : end + 1;
      }
      break;
    }
    case Kind::String: {
      // The insertion sort first compares elements 1 and 0 (ascending asks
      // whether 1 orders before 0, descending whether 0 orders before 1, and
      // the left operand is looked up first), then meets the others in order.
      std::vector<int32_t> check_order(order);
      if (!descending) std::swap(check_order[0], check_order[1]);
      std::vector<std::string_view> texts(static_cast<std::size_t>(n));
      for (int32_t i : check_order)
        texts[static_cast<std::size_t>(i)] = TRY(text_of(vm.heap, keys[static_cast<std::size_t>(i)]));
      stable([&](int32_t a, int32_t b) { return texts[static_cast<std::size_t>(a)] < texts[static_cast<std::size_t>(b)]; });
      break;
    }
  }
  return order;
}

VmResult<std::vector<int32_t>> unique_kept(vm::Vm& vm, const vm::Page& p, int32_t e) {
  const int32_t n = count(p);
  std::vector<int32_t> kept;
  kept.reserve(static_cast<std::size_t>(n));
  if (e == 12) {
    std::vector<std::string_view> texts(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) texts[static_cast<std::size_t>(i)] = TRY(text_of(vm.heap, p.values[static_cast<std::size_t>(i)]));
    std::unordered_set<std::string_view> seen;
    seen.reserve(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i)
      if (seen.insert(texts[static_cast<std::size_t>(i)]).second) kept.push_back(i);
    return kept;
  }
  std::unordered_set<int32_t> seen;
  seen.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = p.values[static_cast<std::size_t>(i)];
    if (e == 11) {
      const float f = std::bit_cast<float>(v);
      if (f != f) {
        kept.push_back(i);
        continue;
      }
      if (f == 0.0f) v = 0;  // -0.0 and +0.0 are one value
    }
    if (seen.insert(v).second) kept.push_back(i);
  }
  return kept;
}

}  // namespace libs::core_lib::array
