// The Array library's element access: At, First, Last, EmplaceBack, Min and
// Max pick one element and hand it to the script.
//
// Who owns what the script receives follows the machine's value-stack rules:
//   - An element of a value type (int, float, bool, long int, optional,
//     enums) comes back as a reference to the element in place (array slot,
//     word index). Page references on the value stack are borrowed: the call
//     machinery pushes them without a count and nothing releases them later;
//     a script that keeps one stores it in a reference variable, which takes
//     its own. So the array slot gains no reference here; one added per call
//     would never be given back and the array could never be freed.
//   - A two-word element of another type (an interface) comes back as the
//     pair itself, borrowed the same way.
//   - A one-word element of a heap type (string, struct, array, delegate)
//     comes back as its slot, and the script owns the returned value, as it
//     owns any struct or array a function returns, and releases it when done:
//     the slot gains one reference. When the call is declared to answer a
//     string, the machine copies the text into a new slot of its own and the
//     element's slot is handed over without that reference.
//   - Any other element (function numbers, plain words) is its word.
// The old value of an element written through a returned reference is
// released by the instruction that writes it, as for any script variable.
#include <array>
#include <string>
#include <utility>

#include "core/try.h"
#include "hll/args.h"
#include "libs/core/array_access.h"
#include "libs/core/array_model.h"
#include "libs/core/core_lib.h"
#include "script/ain_type.h"
#include "vm/array.h"
#include "vm/heap.h"

namespace libs::core_lib::array {

using script::AinDataType;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::Page;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace cell = vm::cell;

namespace {

// The element types handed out as a reference to the element in place.
bool is_value_element(int32_t e) {
  using enum AinDataType;
  switch (static_cast<AinDataType>(e)) {
    case Int:
    case Float:
    case Bool:
    case LongInt:
    case Option:
    case Enum2:
    case Enum: return true;
    default: return false;
  }
}

// less(a, b) by the script comparator: a pushed as its first parameter, b as its second.
VmResult<bool> comparator_less(HllContext& ctx, int32_t slot, const cell::Callback& cb, int32_t a, int32_t b) {
  const auto& fns = ctx.vm.image.functions;
  if (cb.function < 0 || static_cast<std::size_t>(cb.function) >= fns.size())
    return std::unexpected(VmError::message("Invalid array comparator"));
  const auto [first, second] = comparator_param_types(ctx.vm, cb.function);
  if (!first || !second) return std::unexpected(VmError::message("Array comparator needs two arguments"));
  TRY(vm::core_hll::push_array_element(ctx.vm, slot, a, *first));
  TRY(vm::core_hll::push_array_element(ctx.vm, slot, b, *second));
  TRY(vm::run_function(ctx.vm, cb.function, cb.object, ctx.host));
  return TRY(vm::pop_value(ctx.vm)) != 0;
}

// The first smallest (or, with `largest`, the first largest) element; -1 for none.
VmResult<int32_t> extreme(HllContext& ctx, int32_t slot, const HllValue* comparator, bool largest) {
  if (slot < 0) return std::unexpected(VmError::invalid_page_index(slot));
  const Page* p = TRY(page_or_null(ctx.vm, slot));
  if (!p) return -1;
  const int32_t n = count(*p);
  const auto* cb = comparator ? std::get_if<cell::Callback>(comparator) : nullptr;
  int32_t best = n > 0 ? 0 : -1;
  for (int32_t i = 1; i < n; ++i) {
    const int32_t a = largest ? best : i;
    const int32_t b = largest ? i : best;
    const bool less = cb ? TRY(comparator_less(ctx, slot, *cb, a, b)) : TRY(array_element_less(ctx.vm, slot, a, b));
    if (less) best = i;
  }
  return best;
}

// The first (or last) element the predicate accepts; -1 for none.
VmResult<int32_t> first_accepted(HllContext& ctx, int32_t slot, const HllValue& predicate, bool from_end) {
  const int32_t n = TRY(array_len(ctx.vm, slot));
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = from_end ? n - 1 - k : k;
    if (TRY(test_array_element(ctx.vm, slot, i, predicate, ctx.host)) != 0) return i;
  }
  return -1;
}

// Appends one default element of the array's element type.
VmResult<void> emplace_default(HllContext& ctx, int32_t slot) {
  const Page* p = TRY(page_of(ctx.vm, slot));
  if (static_cast<int64_t>(p->values.size()) + width(*p) > kMaxArrayWords)
    return std::unexpected(VmError::message("Array too large"));
  script::AinType type;
  if (p->element_layout && p->element_layout->type)
    type = *p->element_layout->type;
  else
    type = script::AinType(static_cast<AinDataType>(element_type(*p)), p->array_struct_type, 0);
  const std::array<int32_t, 1> one{1};
  vm::OptPage fresh = TRY(vm::alloc_array(ctx.vm, type, one, true, ctx.host));
  std::vector<int32_t> words = fresh ? std::move(fresh->values) : std::vector<int32_t>{};
  if (type.data == AinDataType::Wrap && type.array_type && type.array_type->data == AinDataType::Struct &&
      !words.empty())
    words[0] = TRY(vm::new_struct_object(ctx.vm, type.array_type->struc, ctx.host));
  // The constructor may have changed the heap: look the array up again.
  Page* dst = TRY(page_of(ctx.vm, slot));
  if (static_cast<int32_t>(words.size()) != width(*dst))
    return std::unexpected(VmError::message("Array element width mismatch"));
  // The new element's references move from the scratch page into the array.
  dst->values.insert(dst->values.end(), words.begin(), words.end());
  return {};
}

// What the script receives for element i (-1 or past the end: the null result).
VmResult<HllRet> element_result(HllContext& ctx, int32_t slot, int32_t i) {
  const Page* p = TRY(page_of(ctx.vm, slot));
  const int32_t w = width(*p);
  const int32_t e = element_type(*p);
  const bool in_range = i >= 0 && int64_t{i} * w < static_cast<int64_t>(p->values.size());
  const auto at = static_cast<std::size_t>(int64_t{i} * w);
  if (is_value_element(e)) {
    if (!in_range) return vm::ret::Reference{-1, 0};
    return vm::ret::Reference{slot, static_cast<int32_t>(at)};
  }
  if (!in_range) {
    if (w == 2) return vm::ret::Reference{-1, 0};
    return vm::ret::Raw{-1};
  }
  const int32_t v = p->values[at];
  if (w == 2) return vm::ret::Reference{v, p->values[at + 1]};
  if (v != -1 && is_heap_kind(e) && declared_result(ctx) != AinDataType::String) TRY(vm::heap::ref(ctx.vm.heap, v));
  return vm::ret::Raw{v};
}

}  // namespace

vm::HllFunction element_access_fn(std::string name, Pick which) {
  return vm::make_hll_function([name, which](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    const std::size_t needed = which == Pick::At ? 2 : 1;
    if (args.size() < needed) return std::unexpected(too_few_arguments(name, needed, args.size()));
    const int32_t slot = TRY(arg::to_heap_slot(args[0]));
    const HllValue* second = args.size() >= 2 ? &args[1] : nullptr;
    const bool predicate = second && std::holds_alternative<cell::Callback>(*second);
    int32_t index = -1;
    switch (which) {
      case Pick::Min:
      case Pick::Max: index = TRY(extreme(ctx, slot, second, which == Pick::Max)); break;
      case Pick::First:
      case Pick::Last:
        if (predicate) {
          index = TRY(first_accepted(ctx, slot, *second, which == Pick::Last));
        } else {
          index = which == Pick::First ? 0 : TRY(array_len(ctx.vm, slot)) - 1;
        }
        break;
      case Pick::At: index = TRY(arg::to_int(args[1])); break;
      case Pick::EmplaceBack: break;
    }
    if (slot < 0) return std::unexpected(VmError::invalid_page_index(slot));
    const Page* p = TRY(page_of(ctx.vm, slot));
    if (p->page_type != vm::PageType::ArrayPage) return std::unexpected(VmError::message("Expected an array receiver"));
    if (which == Pick::EmplaceBack) {
      index = count(*p);
      TRY(emplace_default(ctx, slot));
    }
    return element_result(ctx, slot, index);
  });
}

}  // namespace libs::core_lib::array
