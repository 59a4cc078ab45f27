// vmArray: its record, the flat-array rule, the element-wise arithmetic with
// a number or a second array, and the test family (count, change, find, mask,
// hand out in order).
#include <algorithm>
#include <limits>

#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

constexpr int32_t kIntArrayType = 14;  // the data-type code of array<int>

// Takes a 64-bit value so that callers can compute first and saturate after: 2147483647 + 1 comes
// back as 2147483647 instead of wrapping to a negative number.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Accepts only an array page with int elements and a rank of 1. Callers treat the page's values as
// plain ints, so this check has to come before any element is read or written.
VmResult<void> expect_flat_int_array(const vm::Page& page) {
  if (page.page_type != vm::PageType::ArrayPage || hll::value::data_type_from_code(page.index) != kIntArrayType ||
      page.array_rank != 1)
    return std::unexpected(VmError::message("Not a flat integer array"));
  return {};
}

namespace array_detail {

// A slot without a live page gives a null pointer and no error, which callers must test for and
// treat as nothing to do. A live page of the wrong kind is still an error.
VmResult<vm::Page*> flat_or_none(vm::HllContext& ctx, int32_t slot) {
  vm::Page* p = ctx.vm.heap.live_page(slot);
  if (!p) return nullptr;
  TRY(expect_flat_int_array(*p));
  return p;
}

// The strict form: a slot that page_at rejects fails the call, so a returned pointer needs no null
// test.
VmResult<vm::Page*> flat_required(vm::HllContext& ctx, int32_t slot) {
  vm::Page* p = TRY(vm::heap::page_at(ctx.vm.heap, slot));
  TRY(expect_flat_int_array(*p));
  return p;
}

}  // namespace array_detail

namespace {

using array_detail::flat_or_none;
using array_detail::flat_required;

// The start-index walk: s >= 0 visits s..n-1 upward; s < 0 visits -s-1 down
// to 0, indices at or past the end passed over.
template <typename F>
void walk(int64_t n, int32_t s, F&& f) {
  // With n = 5, a start of 2 visits 2, 3, 4 and a start of -3 visits 2, 1, 0. A start at or past n
  // visits nothing.
  if (s >= 0) {
    for (int64_t i = s; i < n; ++i) f(static_cast<std::size_t>(i));
    return;
  }
  // The start is widened before it is negated, because the negative of -2147483648 does not fit an
  // int32. The min moves a start beyond the end to the last element: with n = 5, -10 begins at 4,
  // not 9. For an empty array first is -1 and the loop does not run.
  const int64_t first = std::min<int64_t>(-int64_t{s} - 1, n - 1);
  for (int64_t i = first; i >= 0; --i) f(static_cast<std::size_t>(i));
}

enum class Op : uint8_t { Add, Sub, Mul, Div, And, Or, Xor };

// Sums, differences and products are formed in 64 bits and then saturated. For Div the caller must
// have ruled out v == 0; number_op and with_element both do so.
inline int32_t with_number(Op op, int32_t e, int32_t v) {
  switch (op) {
    case Op::Add: return clamp32(int64_t{e} + v);
    case Op::Sub: return clamp32(int64_t{e} - v);
    case Op::Mul: return clamp32(int64_t{e} * v);
    case Op::Div: return clamp32(int64_t{e} / v);  // -2^31 / -1 saturates
    case Op::And: return e & v;
    case Op::Or: return e | v;
    case Op::Xor: return e ^ v;
  }
  return e;
}

// The array form differs from the number form in division only: a zero divisor leaves the element
// as it is, and so does -2147483648 / -1, which with_number would saturate to 2147483647. The
// other operations go through with_number.
inline int32_t with_element(Op op, int32_t d, int32_t t) {
  if (op == Op::Div) {
    if (t == 0 || (d == std::numeric_limits<int32_t>::min() && t == -1)) return d;
    return d / t;
  }
  return with_number(op, d, t);
}

// The element loops are instantiated per operation and per test, so that the
// choice is made once per call, not once per element.
template <Op op>
vm::HllFunction number_op() {
  return vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t start = TRY(arg::int_at(args, 1));
    const int32_t v = TRY(arg::int_at(args, 2));
    // Dividing by zero is a quiet no-op. The test comes before the slot is looked up, so such a
    // call succeeds even on a page that is not a flat int array.
    if (op == Op::Div && v == 0) return ret::Void{};
    vm::Page* p = TRY(flat_or_none(ctx, slot));
    if (!p) return ret::Void{};
    auto& e = p->values;
    // The upward case has its own plain loop over the raw data; it visits the same elements as
    // walk would. A start past the end fails the loop condition at once.
    if (start >= 0) {
      int32_t* data = e.data();
      const std::size_t n = e.size();
      for (std::size_t i = static_cast<std::size_t>(start); i < n; ++i) data[i] = with_number(op, data[i], v);
      return ret::Void{};
    }
    walk(static_cast<int64_t>(e.size()), start, [&](std::size_t i) { e[i] = with_number(op, e[i], v); });
    return ret::Void{};
  });
}

// Maps the run-time value to its template instance. This happens while the library is being built,
// so the returned function carries no operation to look up when called.
vm::HllFunction number_op(Op op) {
  switch (op) {
    case Op::Add: return number_op<Op::Add>();
    case Op::Sub: return number_op<Op::Sub>();
    case Op::Mul: return number_op<Op::Mul>();
    case Op::Div: return number_op<Op::Div>();
    case Op::And: return number_op<Op::And>();
    case Op::Or: return number_op<Op::Or>();
    case Op::Xor: return number_op<Op::Xor>();
  }
  return nullptr;
}

template <Op op>
vm::HllFunction array_op() {
  return vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t dst_slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t start = TRY(arg::int_at(args, 1));
    const int32_t src_slot = TRY(arg::heap_slot_at(args, 2));
    const vm::Page* src = TRY(flat_or_none(ctx, src_slot));
    if (!src) return ret::Void{};
    // Without the copy, a shifted operation on one array would read its own results. Adding [1, 2,
    // 3] to itself from start 1 gives [1, 3, 5]; reading in place would make the last element 3 +
    // 3 = 6.
    const std::vector<int32_t> s = src->values;  // the destination may be the same array
    vm::Page* dst = TRY(flat_or_none(ctx, dst_slot));
    if (!dst) return ret::Void{};
    auto& d = dst->values;
    if (start >= 0) {
      // Upward from start: destination element start + k meets source element k.
      const std::size_t from = static_cast<std::size_t>(start);
      // The size test guards the unsigned subtraction, which would wrap for a start past the end.
      // With five destination elements, start 2 and two source elements, paired is min(3, 2) = 2.
      const std::size_t paired = from < d.size() ? std::min(d.size() - from, s.size()) : 0;
      for (std::size_t k = 0; k < paired; ++k) d[from + k] = with_element(op, d[from + k], s[k]);
      // Destination elements beyond the source are combined with 0, not skipped: Mul and And turn
      // them to 0, while Add, Sub, Or, Xor and Div leave them unchanged.
      for (std::size_t i = from + paired; i < d.size(); ++i) d[i] = with_element(op, d[i], 0);
      return ret::Void{};
    }
    // Going down, k counts visits, so the source is still read forward: with start -3, d[2] meets
    // s[0], d[1] meets s[1] and d[0] meets s[2]. If the start lies past the end, s[0] meets the
    // last element.
    std::size_t k = 0;
    walk(static_cast<int64_t>(d.size()), start, [&](std::size_t i) {
      d[i] = with_element(op, d[i], k < s.size() ? s[k] : 0);
      ++k;
    });
    return ret::Void{};
  });
}

vm::HllFunction array_op(Op op) {
  switch (op) {
    case Op::Add: return array_op<Op::Add>();
    case Op::Sub: return array_op<Op::Sub>();
    case Op::Mul: return array_op<Op::Mul>();
    case Op::Div: return array_op<Op::Div>();
    case Op::And: return array_op<Op::And>();
    case Op::Or: return array_op<Op::Or>();
    case Op::Xor: return array_op<Op::Xor>();
  }
  return nullptr;
}

// The tests of the search family: an element against a number or a range.
enum class Test : uint8_t { Equ, Not, Low, High, Range };

// Low and High include the bound itself, and Range includes both ends. A range with a greater than
// b matches nothing. Only Range uses b.
struct Matcher {
  Test test;
  int32_t a = 0, b = 0;
  bool operator()(int32_t e) const {
    switch (test) {
      case Test::Equ: return e == a;
      case Test::Not: return e != a;
      case Test::Low: return e <= a;
      case Test::High: return e >= a;
      case Test::Range: return a <= e && e <= b;
    }
    return false;
  }
  // The arguments the test takes, from index 2.
  std::size_t width() const { return test == Test::Range ? 2 : 1; }
};

// The operands start at index 2, after the slot and the start index. For tests other than Range, b
// stays 0 and index 3 is left to the caller, which may use it for its own argument.
VmResult<Matcher> read_matcher(Test t, std::span<const HllValue> args) {
  Matcher m{t};
  m.a = TRY(arg::int_at(args, 2));
  if (t == Test::Range) m.b = TRY(arg::int_at(args, 3));
  return m;
}

// The test is a template constant, so the switch in Matcher can be resolved when the loop is
// compiled. A from beyond the end counts nothing.
template <Test t>
int32_t count_matches(const std::vector<int32_t>& e, std::size_t from, int32_t a, int32_t b) {
  const Matcher m{t, a, b};
  int32_t count = 0;
  for (std::size_t i = from; i < e.size(); ++i) count += m(e[i]) ? 1 : 0;
  return count;
}

vm::HllFunction enum_fn(Test t) {
  return vm::make_hll_function([t](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const Matcher m = TRY(read_matcher(t, args));
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t start = TRY(arg::int_at(args, 1));
    const vm::Page* p = TRY(flat_or_none(ctx, slot));
    if (!p) return ret::Int{0};
    const auto& e = p->values;
    // A negative start means the whole array here, not a downward walk: the order of visits cannot
    // change a count.
    const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
    switch (t) {
      case Test::Equ: return ret::Int{count_matches<Test::Equ>(e, from, m.a, m.b)};
      case Test::Not: return ret::Int{count_matches<Test::Not>(e, from, m.a, m.b)};
      case Test::Low: return ret::Int{count_matches<Test::Low>(e, from, m.a, m.b)};
      case Test::High: return ret::Int{count_matches<Test::High>(e, from, m.a, m.b)};
      case Test::Range: return ret::Int{count_matches<Test::Range>(e, from, m.a, m.b)};
    }
    return ret::Int{0};
  });
}

vm::HllFunction change_fn(Test t) {
  return vm::make_hll_function([t](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const Matcher m = TRY(read_matcher(t, args));
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t start = TRY(arg::int_at(args, 1));
    // The argument after the operands moves with the test: the replacement is at index 3 for a
    // single number and at index 4 for a range.
    const int32_t replacement = TRY(arg::int_at(args, 2 + m.width()));
    vm::Page* p = TRY(flat_or_none(ctx, slot));
    if (!p) return ret::Void{};
    auto& e = p->values;
    // As in the count, a negative start is taken as 0, so -1 changes matches throughout the array
    // and not just in element 0.
    const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
    for (std::size_t i = from; i < e.size(); ++i)
      if (m(e[i])) e[i] = replacement;
    return ret::Void{};
  });
}

// Returns 1 and writes the index of the first match in walking order to the reference argument.
// Without a match it returns 0 and the reference keeps its old value.
vm::HllFunction grep_fn(Test t) {
  return vm::make_hll_function([t](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const Matcher m = TRY(read_matcher(t, args));
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t start = TRY(arg::int_at(args, 1));
    const vm::Page* p = TRY(flat_or_none(ctx, slot));
    if (!p) return ret::Int{0};
    const auto& e = p->values;
    const auto n = static_cast<int64_t>(e.size());
    // Also serves as the stop flag: both loops run only while it is negative, so the first hit
    // ends them.
    int64_t found = -1;
    if (start >= 0) {
      for (int64_t i = start; i < n && found < 0; ++i)
        if (m(e[static_cast<std::size_t>(i)])) found = i;
    } else {
      // Same start rule as walk, which cannot stop early and so is not used. Looking for 5 in [5,
      // 7, 5], start 0 finds index 0 and start -3 finds index 2.
      for (int64_t i = std::min<int64_t>(-int64_t{start} - 1, n - 1); i >= 0 && found < 0; --i)
        if (m(e[static_cast<std::size_t>(i)])) found = i;
    }
    if (found < 0) return ret::Int{0};
    TRY(arg::set_ref_int_at(args, 2 + m.width(), static_cast<int32_t>(found)));
    return ret::Int{1};
  });
}

// SetXxxNum (`or_only` false) and OrXxxNum (true).
vm::HllFunction mask_fn(Test t, bool or_only) {
  return vm::make_hll_function([t, or_only](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const Matcher m = TRY(read_matcher(t, args));
    const int32_t src_slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t start = TRY(arg::int_at(args, 1));
    // The destination slot follows the operands, at index 3, or 4 for a range.
    const int32_t dst_slot = TRY(arg::heap_slot_at(args, 2 + m.width()));
    const vm::Page* src = TRY(flat_or_none(ctx, src_slot));
    if (!src) return ret::Void{};
    const std::vector<int32_t> s = src->values;
    vm::Page* dst = TRY(flat_or_none(ctx, dst_slot));
    if (!dst) return ret::Void{};
    auto& d = dst->values;
    // Only indices that both arrays have are visited; a longer destination keeps its remaining
    // elements.
    const auto m_len = static_cast<int64_t>(std::min(s.size(), d.size()));
    // Set writes 1 or 0 for every visited index, while Or only adds ones. Testing [1, 5, 9] for at
    // least 5 with a destination of [1, 0, 0], Set leaves [0, 1, 1] and Or leaves [1, 1, 1].
    auto visit = [&](std::size_t i) {
      if (m(s[i]))
        d[i] = 1;
      else if (!or_only)
        d[i] = 0;
    };
    if (start >= 0) {
      for (int64_t i = start; i < m_len; ++i) visit(static_cast<std::size_t>(i));
    } else {
      for (int64_t i = std::min<int64_t>(-int64_t{start} - 1, m_len - 1); i >= 0; --i)
        visit(static_cast<std::size_t>(i));
    }
    return ret::Void{};
  });
}

// GrepLowOrder (`high` false) and GrepHighOrder (true).
vm::HllFunction order_fn(bool high) {
  // Hands out one index per call, with the flag array remembering between calls which were taken.
  // For [30, 10, 20] and clear flags, the low order yields 1, then 2, then 0, and the next call
  // returns 0 for nothing left.
  return vm::make_hll_function([high](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t start = TRY(arg::int_at(args, 1));
    const int32_t flag_slot = TRY(arg::heap_slot_at(args, 2));
    if (start < 0) return std::unexpected(VmError::message("not implemented"));
    // Unlike the rest of the family, both arrays must exist here; a dead slot is an error and not
    // a quiet return.
    const vm::Page* p = TRY(flat_required(ctx, slot));
    const std::vector<int32_t> v = p->values;
    vm::Page* flags_page = TRY(flat_required(ctx, flag_slot));
    auto& flags = flags_page->values;
    std::optional<std::size_t> best;
    for (std::size_t i = static_cast<std::size_t>(start); i < v.size(); ++i) {
      // An index the flag array does not reach counts as free, and it cannot be marked below
      // either. The flags must be at least as long as the values for each index to be handed out
      // once.
      if (i < flags.size() && flags[i] != 0) continue;
      // The comparison is strict, so among equal values the lowest index goes first.
      if (!best || (high ? v[i] > v[*best] : v[i] < v[*best])) best = i;
    }
    if (!best) return ret::Int{0};
    if (*best < flags.size()) flags[*best] = 1;
    TRY(arg::set_ref_int_at(args, 3, static_cast<int32_t>(*best)));
    return ret::Int{1};
  });
}

// The entries marked Known get no body from the loops in build_vm_array_library. The other names
// must match, letter for letter, the keys under which the bodies are stored.
constexpr Member kArray[] = {{"GetAdd", Kind::Known},
                             {"GetSub", Kind::Known},
                             {"GetMul", Kind::Known},
                             {"GetDiv", Kind::Known},
                             {"GetAnd", Kind::Known},
                             {"GetOr", Kind::Known},
                             {"GetXor", Kind::Known},
                             {"MinNum", Kind::Known},
                             {"MaxNum", Kind::Known},
                             {"MinArray", Kind::Known},
                             {"MaxArray", Kind::Known},
                             {"AndEquNum", Kind::Known},
                             {"AndNotNum", Kind::Known},
                             {"AndLowNum", Kind::Known},
                             {"AndHighNum", Kind::Known},
                             {"AndRangeNum", Kind::Known},
                             {"AddNum"},
                             {"SubNum"},
                             {"MulNum"},
                             {"DivNum"},
                             {"AndNum"},
                             {"OrNum"},
                             {"XorNum"},
                             {"AddArray"},
                             {"SubArray"},
                             {"MulArray"},
                             {"DivArray"},
                             {"AndArray"},
                             {"OrArray"},
                             {"XorArray"},
                             {"EnumEquNum"},
                             {"EnumNotNum"},
                             {"EnumLowNum"},
                             {"EnumHighNum"},
                             {"EnumRangeNum"},
                             {"ChangeEquNum"},
                             {"ChangeNotNum"},
                             {"ChangeLowNum"},
                             {"ChangeHighNum"},
                             {"ChangeRangeNum"},
                             {"GrepEquNum"},
                             {"GrepNotNum"},
                             {"GrepLowNum"},
                             {"GrepHighNum"},
                             {"GrepRangeNum"},
                             {"GrepLowOrder"},
                             {"GrepHighOrder"},
                             {"SetEquNum"},
                             {"SetNotNum"},
                             {"SetLowNum"},
                             {"SetHighNum"},
                             {"SetRangeNum"},
                             {"OrEquNum"},
                             {"OrNotNum"},
                             {"OrLowNum"},
                             {"OrHighNum"},
                             {"OrRangeNum"},
                             {"AroundRect"},
                             {"AroundHexa"},
                             {"PaintRect"},
                             {"PaintHexa"},
                             {"CopyRectToRect"},
                             {"CopyHexaToHexa"},
                             {"ConvertRectSide"}};

}  // namespace

vm::HllLibrary build_vm_array_library() {
  Bodies b;
  constexpr std::pair<const char*, Op> kOps[] = {{"Add", Op::Add}, {"Sub", Op::Sub}, {"Mul", Op::Mul}, {"Div", Op::Div},
                                                 {"And", Op::And}, {"Or", Op::Or},   {"Xor", Op::Xor}};
  // Keys are put together from the stem, such as Add with Num and Array, so one row here supplies
  // two functions. A new operation also needs its names in kArray.
  for (const auto& [stem, op] : kOps) {
    b[(std::string(stem) + "Num")] = number_op(op);
    b[(std::string(stem) + "Array")] = array_op(op);
  }
  constexpr std::pair<const char*, Test> kTests[] = {
      {"Equ", Test::Equ}, {"Not", Test::Not}, {"Low", Test::Low}, {"High", Test::High}, {"Range", Test::Range}};
  // Each test supplies five functions; the stem goes in the middle, as in EnumRangeNum. Set and Or
  // share one body and differ only in the flag.
  for (const auto& [stem, t] : kTests) {
    const std::string s(stem);
    b[("Enum" + s + "Num")] = enum_fn(t);
    b[("Change" + s + "Num")] = change_fn(t);
    b[("Grep" + s + "Num")] = grep_fn(t);
    b[("Set" + s + "Num")] = mask_fn(t, false);
    b[("Or" + s + "Num")] = mask_fn(t, true);
  }
  b["GrepLowOrder"] = order_fn(false);
  b["GrepHighOrder"] = order_fn(true);
  // The grid functions go into the same map, so this has to run before the record is made from it.
  add_grid_bodies(b);
  return make_record("vmArray", kArray, b);
}

}  // namespace libs::legacy
