// Slot validation and the element routines every Array function shares.
#include "libs/core/array_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "core/try.h"
#include "script/ain_type.h"
#include "vm/array.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::core_lib::array {

using vm::Page;
using vm::VmError;
using vm::VmResult;

// Gives three outcomes: a page, a successful nullptr for a null page, or an error. Callers that
// dereference the result must handle the nullptr themselves or go through page_of.
VmResult<Page*> page_or_null(vm::Vm& vm, int32_t slot) {
  const vm::Heap& h = vm.heap;
  // The liveness test has to come first. Its short circuit keeps a negative or dead slot from
  // being cast to size_t and used as an index.
  if (!h.is_live(slot) || h.slot(static_cast<std::size_t>(slot)).is_string)
    return std::unexpected(VmError::invalid_page_index(slot));
  const auto& cell = h.slot(static_cast<std::size_t>(slot));
  if (cell.is_null_page()) return nullptr;
  if (Page* p = cell.page()) return p;
  return std::unexpected(VmError::invalid_page_index(slot));
}

VmResult<Page*> page_of(vm::Vm& vm, int32_t slot) {
  Page* p = TRY(page_or_null(vm, slot));
  if (!p) return std::unexpected(VmError::invalid_page_index(slot));
  return p;
}

bool is_heap_kind(int32_t t) { return vm::core_hll::is_heap_kind(t); }

// Parameters declared void are skipped, so (int, void, float) yields the int and the float. The
// pointers refer into vm.image, and f is used as an index unchecked, so the caller must pass a
// valid function number.
std::pair<const script::AinType*, const script::AinType*> comparator_param_types(const vm::Vm& vm, int32_t f) {
  const auto& fn = vm.image.functions[static_cast<std::size_t>(f)];
  std::array<const script::AinType*, 2> found{nullptr, nullptr};
  std::size_t k = 0;
  for (int32_t j = 0; j < fn.nr_args && static_cast<std::size_t>(j) < fn.vars.size() && k < 2; ++j) {
    const script::AinType& t = fn.vars[static_cast<std::size_t>(j)].type;
    if (t.data != script::AinDataType::Void) found[k++] = &t;
  }
  return {found[0], found[1]};
}

// The floor of 1 keeps the division in count from ever dividing by zero.
int32_t width(const Page& p) { return std::max(1, vm::page::element_words(p)); }
// Six words at width 2 make three elements; a seventh, incomplete word would not be counted.
int32_t count(const Page& p) { return static_cast<int32_t>(p.values.size() / static_cast<std::size_t>(width(p))); }
int32_t element_type(const Page& p) { return vm::array_element_type(p); }
int32_t word_type(const vm::Vm& vm, const Page& p, int32_t n) { return vm::page::var_type(p, vm.heap.ain(), n); }

// A non-negative slot that is dead or holds a string still fails, through page_or_null.
VmResult<int32_t> array_len(vm::Vm& vm, int32_t slot) {
  if (slot < 0) return 0;
  const Page* p = TRY(page_or_null(vm, slot));
  return p ? count(*p) : 0;
}

// Both first and n count elements, not words: at width 2, first 1 and n 2 remove words 2 to 5.
VmResult<void> remove_elements(vm::Vm& vm, int32_t slot, int32_t first, int32_t n, vm::VmHost& host) {
  Page* p = TRY(page_of(vm, slot));
  const int64_t w = width(*p);
  // Widened to 64 bits so that first + n and the products cannot overflow before the range check.
  const int64_t from = first * w, to = (int64_t{first} + n) * w;
  if (first < 0 || n < 0 || to > static_cast<int64_t>(p->values.size()))
    return std::unexpected(VmError::message("Array changed during erase"));
  // Values and types are gathered before the erase, because word_type needs each word's position
  // in the page and the erase shifts those positions.
  std::vector<std::pair<int32_t, int32_t>> dropped;
  dropped.reserve(static_cast<std::size_t>(n));
  for (int64_t k = from; k < to; k += w)
    dropped.emplace_back(p->values[static_cast<std::size_t>(k)], word_type(vm, *p, static_cast<int32_t>(k)));
  // The words leave the array before anything is released. A destructor that runs script then
  // finds the array already shortened, and p is not used again afterwards.
  p->values.erase(p->values.begin() + from, p->values.begin() + to);
  for (const auto& [v, t] : dropped) TRY(vm::heap::release_value(vm, v, t, true, host));
  return {};
}

VmResult<void> erase_array_element(vm::Vm& vm, int32_t slot, int32_t i, vm::VmHost& host) {
  return remove_elements(vm, slot, i, 1, host);
}

VmResult<void> append_array_copy(vm::Vm& vm, int32_t dst, int32_t src) {
  // The source is copied before the destination is looked at. Until the
  // copies are in the destination they belong to this call, so a refused
  // destination (or a copy that fails half way) lets them go again; no script
  // ever saw them, so no destructor runs.
  std::vector<int32_t> buffer;
  std::vector<std::pair<std::size_t, int32_t>> copies;
  auto append = [&]() -> VmResult<void> {
    if (src >= 0) {
      const Page* s = TRY(page_or_null(vm, src));
      const int32_t n = s ? count(*s) : 0;
      for (int32_t i = 0; i < n; ++i) {
        // Looked up again on each pass, with the length rechecked, so a source that has become
        // null or shorter ends the copy early instead of being read past its end.
        s = TRY(page_or_null(vm, src));
        if (!s || count(*s) <= i) break;
        const int32_t w = width(*s);
        const auto at = static_cast<std::size_t>(int64_t{i} * w);
        const int32_t t = word_type(vm, *s, static_cast<int32_t>(at));
        // Only the first word of an element goes through copy_value; at width 3, the other two are
        // appended verbatim below.
        buffer.push_back(TRY(vm::heap::copy_value(vm.heap, s->values[at], t)));
        // Recorded only once the copy has succeeded, so the rollback releases exactly the copies
        // that were made.
        copies.emplace_back(buffer.size() - 1, t);
        buffer.insert(buffer.end(), s->values.begin() + static_cast<std::ptrdiff_t>(at + 1),
                      s->values.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(w)));
      }
    }
    if (dst < 0) return std::unexpected(VmError::invalid_page_index(dst));
    // Fetched after all copying is done, so no copy can come between this lookup and the insert.
    // As the buffer is separate, dst may equal src: [1, 2] becomes [1, 2, 1, 2].
    Page* d = TRY(page_of(vm, dst));
    if (d->page_type != vm::PageType::ArrayPage) return std::unexpected(VmError::message("expected an array receiver"));
    // The limit counts words, not elements, and reaching it exactly is allowed.
    if (static_cast<int64_t>(d->values.size() + buffer.size()) > kMaxArrayWords)
      return std::unexpected(VmError::array_too_large());
    d->values.insert(d->values.end(), buffer.begin(), buffer.end());
    return {};
  };
  auto appended = append();
  if (!appended)
    for (const auto& [at, t] : copies) vm::unref_value(vm, buffer[at], t);
  return appended;
}

namespace {

enum class Order { Signed, Float, String };

constexpr bool is_int_like_array(int32_t code) {
  switch (code) {
    case 14: case 17: case 30: case 50: case 58: case 66:  // ArrayInt .. ArrayDelegate
    case 22: case 25: case 32: case 52: case 60: case 69:  // and their Ref forms
      return true;
    default: return false;
  }
}

// With a negative v11_elem_type the page's index decides first, so index 23 gives Float without
// asking element_type. Any code not recognised falls back to Signed.
Order order_of(const Page& p) {
  if (p.v11_elem_type < 0) {
    if (is_int_like_array(p.index)) return Order::Signed;
    if (p.index == 15 || p.index == 23) return Order::Float;
    if (p.index == 16 || p.index == 24) return Order::String;
  }
  const int32_t e = p.v11_elem_type >= 0 ? p.v11_elem_type : element_type(p);
  if (e == 11) return Order::Float;
  if (e == 12) return Order::String;
  return Order::Signed;
}

// Reinterprets the bits rather than converting the number: the word 0x3F800000 becomes 1.0f, not
// 1065353216.0f.
float as_float(int32_t w) { return std::bit_cast<float>(w); }

VmResult<const core::VexlonString*> live_text(const vm::Heap& h, int32_t s) {
  if (const core::VexlonString* t = h.is_live(s) ? h.slot(static_cast<std::size_t>(s)).string() : nullptr) return t;
  return std::unexpected(VmError::invalid_string_index(s));
}

int bytes_compare(const core::VexlonString& a, const core::VexlonString& b) {
  // Reduces the result to -1, 0 or 1, since compare promises only a sign. "ab" against "abc" gives
  // -1.
  const int c = a.view().compare(b.view());
  return (c > 0) - (c < 0);
}

}  // namespace

// Compares only the first word of each element. Neither index is range-checked, so a and b must be
// below count.
VmResult<bool> array_element_less(vm::Vm& vm, int32_t slot, int32_t a, int32_t b) {
  const Page* p = TRY(page_of(vm, slot));
  const int32_t w = width(*p);
  const int32_t x = p->values[static_cast<std::size_t>(int64_t{a} * w)];
  const int32_t y = p->values[static_cast<std::size_t>(int64_t{b} * w)];
  switch (order_of(*p)) {
    case Order::Signed: return x < y;
    case Order::Float: return as_float(x) < as_float(y);
    case Order::String: {
      const core::VexlonString* tx = TRY(live_text(vm.heap, x));
      const core::VexlonString* ty = TRY(live_text(vm.heap, y));
      return bytes_compare(*tx, *ty) < 0;
    }
  }
  return false;
}

// The page of a alone picks the kind of comparison. As in array_element_less, the caller must keep
// i and j in range.
VmResult<bool> array_elements_equal(vm::Vm& vm, int32_t a, int32_t i, int32_t b, int32_t j) {
  const Page* pa = TRY(page_of(vm, a));
  const Page* pb = TRY(page_of(vm, b));
  const int32_t w = width(*pa);
  if (w != width(*pb)) return false;
  const auto* x = &pa->values[static_cast<std::size_t>(int64_t{i} * w)];
  const auto* y = &pb->values[static_cast<std::size_t>(int64_t{j} * w)];
  Order o = Order::Signed;
  const int32_t e = pa->v11_elem_type >= 0 ? pa->v11_elem_type : -1;
  if (e >= 0) o = e == 12 ? Order::String : e == 11 ? Order::Float : Order::Signed;
  else if (pa->index == 15 || pa->index == 23) o = Order::Float;
  else if (pa->index == 16 || pa->index == 24) o = Order::String;
  else if (!is_int_like_array(pa->index)) o = pa->index == 12 ? Order::String : pa->index == 11 ? Order::Float : o;
  switch (o) {
    // Integer-like elements must match in every word, whereas floats and strings are judged by
    // their first word.
    case Order::Signed: return std::equal(x, x + w, y);
    // Compared as floats, not bits: -0.0 equals +0.0, and a NaN equals nothing, itself included.
    case Order::Float: return as_float(*x) == as_float(*y);
    case Order::String: {
      const core::VexlonString* tx = TRY(live_text(vm.heap, *x));
      const core::VexlonString* ty = TRY(live_text(vm.heap, *y));
      // A shared buffer settles equality without comparing the bytes.
      return tx->same_buffer(*ty) || tx->view() == ty->view();
    }
  }
  return false;
}

VmResult<void> check_flat_int_array(const Page& p) {
  const int32_t e = p.v11_elem_type >= 0 ? p.v11_elem_type : script::ain::element_type_of(p.index);
  // Index 14 is enough whatever v11_elem_type says; otherwise the element type must be 10.
  const bool ints = p.index == 14 || e == 10;
  if (!ints || p.page_type != vm::PageType::ArrayPage || p.array_rank != 1)
    return std::unexpected(VmError::message("Not a flat integer array"));
  return {};
}

VmResult<int32_t> test_array_element(vm::Vm& vm, int32_t slot, int32_t i, const vm::HllValue& x, vm::VmHost& host) {
  const Page* p = TRY(page_of(vm, slot));
  const int32_t w = width(*p);
  // The whole element must fit: with 6 words at width 2, i = 2 ends at 6 and passes, while i = 3
  // ends at 8 and is refused.
  if (int64_t{i} * w + w > static_cast<int64_t>(p->values.size()) || i < 0)
    return std::unexpected(VmError::message("Array changed during comparison"));
  if (const auto* cb = std::get_if<vm::cell::Callback>(&x)) {
    const auto& fns = vm.image.functions;
    if (cb->function < 0 || static_cast<std::size_t>(cb->function) >= fns.size())
      return std::unexpected(VmError::invalid_array_callback());
    const auto& fn = fns[static_cast<std::size_t>(cb->function)];
    // The push below reads vars[0] for the argument's type, so the function needs at least one
    // declared parameter.
    if (fn.nr_args < 1 || fn.vars.empty()) return std::unexpected(VmError::invalid_array_callback());
    // The element must be on the stack before the call, and the result is popped after it. Nothing
    // reads p once the script has run, as the callback may have changed the array.
    TRY(vm::core_hll::push_array_element(vm, slot, i, fn.vars[0].type));
    TRY(vm::run_function(vm, cb->function, cb->object, host));
    return TRY(vm::pop_value(vm));
  }
  const auto* raw = std::get_if<vm::cell::Raw>(&x);
  // Raw keys work only for one-word elements, which is why i can index values directly below.
  // Wider elements can be tested only through a callback.
  if (!raw || w != 1) return std::unexpected(VmError::message("Unsupported array comparison type"));
  const int32_t a = p->values[static_cast<std::size_t>(i)];
  const int32_t k = raw->value;
  switch (element_type(*p)) {
    case 11: {
      const float fa = as_float(a), fk = as_float(k);
      // 2.0 against 1.0 gives 1 - 0 = 1, and equal values give 1 - 1 = 0. With a NaN on either
      // side both tests are false, so the result is also 0.
      return static_cast<int32_t>(fa >= fk) - static_cast<int32_t>(fa <= fk);
    }
    case 12: {
      const core::VexlonString* ta = TRY(live_text(vm.heap, a));
      const core::VexlonString* tk = TRY(live_text(vm.heap, k));
      return bytes_compare(*ta, *tk);
    }
    // Two comparisons instead of a - k, which could overflow: INT32_MIN against 1 gives 0 - 1 =
    // -1.
    default: return (a > k) - (a < k);
  }
}

}  // namespace libs::core_lib::array
