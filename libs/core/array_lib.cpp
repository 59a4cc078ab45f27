// The Array library: its record with the known names of the flat-integer
// family, and the functions that allocate, resize, count, search, reorder and
// deduplicate script arrays in place on the heap.
#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/try.h"
#include "hll/args.h"
#include "libs/core/array_access.h"
#include "libs/core/array_copy.h"
#include "libs/core/array_model.h"
#include "libs/core/array_sort.h"
#include "libs/core/core_lib.h"
#include "vm/array.h"
#include "vm/heap.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::Page;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace cell = vm::cell;
using namespace array;

namespace {

VmError msg(std::string text) { return VmError::message(std::move(text)); }

// The reference kinds: an element of one of these types gains a reference when stored.
bool is_reference_kind(int32_t t) {
  // push_back applies this test to the first word of a stored element, and a match makes the array
  // take a reference of its own. Type 13 is not in the set, so a struct element goes through the
  // separate branch there.
  return (t >= 18 && t <= 25) || t == 31 || t == 32 || t == 51 || t == 52 || t == 59 || t == 60 || t == 67 ||
         t == 69 || t == 80 || t == 89 || t == 93;
}

// The count is a minimum: extra arguments pass, and overloads that need an exact number check it
// themselves. The label only names the call in the error.
VmResult<void> need(std::string_view label, std::span<HllValue> args, std::size_t n) {
  if (args.size() < n) return std::unexpected(too_few_arguments(label, n, args.size()));
  return {};
}

// An empty page of the same kind as p, carrying its layout.
std::unique_ptr<Page> empty_like(vm::Heap& heap, const Page& p) {
  // The record is not in the heap's slot table yet. It belongs to the unique_ptr until a caller
  // hands it to replace_array or alloc_page.
  auto page = heap.new_page_record();
  *page = vm::page::make_array(p.index, p.array_struct_type, p.array_rank, 0, p.v11_elem_type);
  // The layout is set after the assignment above, which overwrites the whole record. Alloc and
  // Realloc prefer the layout's type when they build elements, so an emptied array must still
  // carry it to grow again with the same element type.
  page->element_layout = p.element_layout;
  return page;
}

// Destroys the page in the slot in place and stores the new one there.
VmResult<void> replace_array(HllContext& ctx, int32_t slot, std::unique_ptr<Page> page) {
  // The slot number stays the same, so whatever names the array by its slot sees the new contents.
  // The old page has to go first, while its words can still be reached through the slot.
  TRY(vm::heap::destroy_page(ctx.vm, slot, ctx.host));
  return vm::heap::replace_page(ctx.vm.heap, slot, std::move(page));
}

// --- allocation, insertion and removal -------------------------------------

VmResult<HllRet> alloc(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.Alloc", args, 2));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  // The first size is taken as given, but a negative later size ends the list. Arguments of 3, 4,
  // -1, 5 give sizes {3, 4}: two dimensions, with the 5 never read.
  std::vector<int32_t> sizes{TRY(arg::to_int(args[1]))};
  for (std::size_t i = 2; i < args.size(); ++i) {
    const int32_t s = TRY(arg::to_int(args[i]));
    if (s < 0) break;
    sizes.push_back(s);
  }
  const Page* p = TRY(page_of(ctx.vm, slot));
  if (p->page_type != vm::PageType::ArrayPage) return std::unexpected(msg("Array.Alloc requires an array"));
  // The allocation checks the product of the sizes in 64 bits against the
  // machine's array limit before it builds anything.
  vm::OptPage fresh;
  // The layout's type describes the element in full and is used when present; otherwise the type
  // is pieced together from the page's own fields. The type is copied out because p may not stay
  // valid while elements are being built.
  if (p->element_layout && p->element_layout->type) {
    const script::AinType type = *p->element_layout->type;
    fresh = TRY(vm::alloc_array(ctx.vm, type, sizes, true, ctx.host));
  } else {
    fresh = TRY(vm::alloc_ranked_array(ctx.vm, static_cast<int32_t>(sizes.size()), sizes, p->index,
                                       p->array_struct_type, true, element_type(*p), ctx.host));
  }
  // When the allocation yields no page, the array becomes an empty one of its own kind. The page
  // is looked up again here instead of through p, since the allocation ran with access to the
  // whole machine.
  if (!fresh) fresh = empty_like(ctx.vm.heap, *TRY(page_of(ctx.vm, slot)));
  // The old page is replaced only once the new one is complete, so a failed allocation returns
  // before the old contents are destroyed.
  TRY(replace_array(ctx, slot, std::move(fresh)));
  return vm::ret::Void{};
}

// Changes the length in place. Shrinking removes the tail, growing appends default elements and
// then, if a fill value was given, overwrites just the new ones. Elements below both the old and
// the new length are left alone.
VmResult<HllRet> realloc(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.Realloc", args, 2));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  // A negative length counts as 0 and empties the array.
  const int32_t n = std::max(0, TRY(arg::to_int(args[1])));
  Page* p = TRY(page_of(ctx.vm, slot));
  const int32_t w = width(*p);
  const int32_t e = element_type(*p);
  std::optional<int32_t> fill;
  if (args.size() >= 3) {
    // A fill value has to be a single raw word, so arrays whose elements take two words refuse one
    // before anything is changed.
    const auto* raw = std::get_if<cell::Raw>(&args[2]);
    if (w != 1 || !raw) return std::unexpected(msg("Unsupported multi-word array fill value"));
    fill = raw->value;
  }
  // The product is formed in 64 bits, because n times the width could overflow an int32_t and slip
  // under the limit.
  if (int64_t{n} * w > kMaxArrayWords) return std::unexpected(VmError::array_too_large());
  const int32_t old = count(*p);
  if (n < old) {
    // Going from 5 elements to 3 removes 2 elements starting at index 3.
    TRY(remove_elements(ctx.vm, slot, n, old - n, ctx.host));
  } else if (n > old) {
    // Only the difference is allocated: growing from 3 to 5 builds a scratch page of 2 elements,
    // whose words are then appended.
    const std::array<int32_t, 1> extra{n - old};
    vm::OptPage defaults;
    if (p->element_layout && p->element_layout->type) {
      const script::AinType type = *p->element_layout->type;
      defaults = TRY(vm::alloc_array(ctx.vm, type, extra, true, ctx.host));
    } else {
      defaults = TRY(vm::alloc_ranked_array(ctx.vm, 1, extra, p->index, p->array_struct_type, true, e, ctx.host));
    }
    // Building the defaults may have changed the heap, so the earlier pointer is not used for the
    // insertion.
    p = TRY(page_of(ctx.vm, slot));
    // The new elements' references move from the scratch page into the array.
    if (defaults) p->values.insert(p->values.end(), defaults->values.begin(), defaults->values.end());
    if (fill) {
      for (int32_t i = old; i < n; ++i) {
        // Each new element gets a copied value of its own, so heap values such as strings are not
        // stored several times under one reference. The store goes through assign_page_var because
        // the position already holds a default element.
        const int32_t copy = TRY(vm::heap::copy_value(ctx.vm.heap, *fill, e));
        TRY(vm::assign_page_var(ctx.vm, slot, i, e, copy, ctx.host));
      }
    }
  }
  // The call was handed the fill value and every element received a copy, so the original is
  // released once at the end. This also runs when the array shrank or kept its length and the
  // value was not used.
  if (fill && is_heap_kind(e)) TRY(vm::heap::release_value(ctx.vm, *fill, e, true, ctx.host));
  return vm::ret::Void{};
}

VmResult<HllRet> free_clear(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.Free/Clear", args, 1));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const Page* p = TRY(page_of(ctx.vm, slot));
  if (p->page_type != vm::PageType::ArrayPage) return std::unexpected(msg("expected an array receiver"));
  // The empty page is built while p is still valid; replace_array then destroys the page p points
  // to, so p must not be used after this.
  TRY(replace_array(ctx, slot, empty_like(ctx.vm.heap, *p)));
  return vm::ret::Void{};
}

// Serves PushBack, Add and Insert. Two arguments append the element; with three, the middle one is
// the index to insert before. The element's words go in first, and ownership of the first word is
// settled afterwards by its type.
VmResult<HllRet> push_back(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() != 2 && args.size() != 3) return std::unexpected(msg("Expected an array and an element"));
  // The index is read before the element is looked at.
  const std::optional<int32_t> index =
      args.size() == 3 ? std::optional<int32_t>(TRY(arg::to_int(args[1]))) : std::nullopt;
  const HllValue& element = args.back();
  std::vector<int32_t> words;
  // A one-word element arrives as Raw and a wider one as Words. Both become a word list, so the
  // rest of the function does not care which it was.
  if (const auto* r = std::get_if<cell::Raw>(&element))
    words.push_back(r->value);
  else if (const auto* m = std::get_if<cell::Words>(&element))
    words = m->words;
  else
    return std::unexpected(msg("Invalid array element"));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  Page* p = TRY(page_of(ctx.vm, slot));
  if (p->page_type != vm::PageType::ArrayPage) return std::unexpected(msg("expected an array receiver"));
  const int32_t w = width(*p);
  // A wrong number of words would shift each later element off its boundary, since an element is
  // found by multiplying its index by the width.
  if (static_cast<int32_t>(words.size()) != w) return std::unexpected(msg("Array element width mismatch"));
  if (static_cast<int64_t>(p->values.size()) + w > kMaxArrayWords) return std::unexpected(VmError::array_too_large());
  const int32_t n = count(*p);
  // An index outside the array is clamped, not refused: with 3 elements, 7 inserts at 3 (the end)
  // and -2 inserts at 0.
  const int32_t at = index ? std::clamp(*index, 0, n) : n;
  const auto pos = static_cast<std::size_t>(int64_t{at} * w);
  // Growth is reserved before the insertion, so a refusal leaves the array unchanged.
  TRY(vm::heap::reserve_growth(ctx.vm.heap, words.size()));
  p->values.insert(p->values.begin() + static_cast<std::ptrdiff_t>(pos), words.begin(), words.end());
  // The type is asked for after the insertion: when appending, no word exists at this position
  // until then.
  const int32_t t = word_type(ctx.vm, *p, static_cast<int32_t>(pos));
  const int32_t s = words[0];
  vm::Heap& heap = ctx.vm.heap;
  // From version 14 on, a struct with two or more references is not shared with the array. With a
  // count of 1 no branch does anything: the reference that came with the argument simply becomes
  // the array's.
  if (t == 13 && ctx.vm.version() >= 14 && s >= 0 && static_cast<std::size_t>(s) < heap.size() &&
      heap.slot(static_cast<std::size_t>(s)).ref_count >= 2) {
    // A struct held elsewhere too is stored as a copy of its own.
    const int32_t copy = TRY(vm::heap::copy_value(heap, s, 13));
    // The page is fetched again after the copy was made. The copy replaces the original word
    // before that original is released, so the array never holds a slot it has given up.
    TRY(page_of(ctx.vm, slot))->values[pos] = copy;
    TRY(vm::heap::release(ctx.vm, s, ctx.host));
  } else if (is_reference_kind(t) && s != -1 && s >= 0 && static_cast<std::size_t>(s) < heap.size()) {
    TRY(vm::heap::ref(heap, s));
  }
  return vm::ret::Void{};
}

VmResult<HllRet> pop_back(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() != 1) return std::unexpected(msg("Array.PopBack requires an array"));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const Page* p = TRY(page_of(ctx.vm, slot));
  const int32_t n = count(*p);
  // Popping an empty array is not an error and changes nothing.
  if (n > 0) TRY(remove_elements(ctx.vm, slot, n - 1, 1, ctx.host));
  return vm::ret::Void{};
}

VmResult<int32_t> first_dimension(HllContext& ctx, int32_t slot) {
  // A missing page is passed on as null instead of failing here, which leaves the length of a null
  // array to array_dim_len. The erase, count and find functions take their element count from
  // this.
  const Page* p = TRY(page_or_null(ctx.vm, slot));
  return vm::heap::array_dim_len(ctx.vm.heap, p, 1);
}

// Three overloads are told apart by the second argument: another array, a start index with an
// optional count, or a predicate. The flag matters only to the predicate form, where it decides
// between removing the first match and removing each match. All forms return whether something was
// removed.
vm::HllFunction erase_fn(bool all) {
  return vm::make_hll_function([all](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(msg("Invalid Array.Erase arguments"));
    const int32_t slot = TRY(arg::to_heap_slot(args[0]));
    int32_t n = TRY(first_dimension(ctx, slot));
    const HllValue& second = args[1];
    // Each element of the other array removes at most one equal element. Erasing [2, 3] from [1,
    // 2, 2, 3] leaves [1, 2], because the single 2 takes out only the first match.
    if (args.size() == 2 && (std::holds_alternative<cell::Array>(second) ||
                             std::holds_alternative<cell::RefArray>(second) || std::holds_alternative<cell::Raw>(second))) {
      const int32_t other = TRY(arg::to_heap_slot(second));
      bool erased = false;
      const int32_t m = TRY(array_len(ctx.vm, other));
      // Both lengths are read again each round: with the other array the same
      // as this one, the loop ends where that array now ends.
      for (int32_t j = 0; j < m && j < TRY(array_len(ctx.vm, other)); ++j) {
        // The length is read again for each element of the other array, since an earlier round may
        // have shortened this one.
        const int32_t c = TRY(array_len(ctx.vm, slot));
        for (int32_t k = 0; k < c; ++k) {
          if (TRY(array_elements_equal(ctx.vm, slot, k, other, j))) {
            TRY(erase_array_element(ctx.vm, slot, k, ctx.host));
            erased = true;
            // After an erase, both k and c are out of date, so the scan has to stop here.
            break;
          }
        }
      }
      return vm::ret::Bool{erased};
    }
    if (const auto* start = std::get_if<cell::Int>(&second)) {
      const int32_t o = start->value;
      // Without a count one element is removed, and a negative count becomes 0, which removes
      // nothing and answers false.
      const int32_t c = args.size() == 2 ? 1 : std::max(0, TRY(arg::to_int(args[2])));
      if (o < 0 || c == 0 || o >= n) return vm::ret::Bool{false};
      // The count is cut to what lies behind the start: with 5 elements, start 3 and count 10
      // remove the last 2.
      TRY(remove_elements(ctx.vm, slot, o, std::min(n - o, c), ctx.host));
      return vm::ret::Bool{true};
    }
    if (std::holds_alternative<cell::Callback>(second)) {
      bool erased = false;
      int32_t i = 0;
      while (i < n) {
        if (TRY(test_array_element(ctx.vm, slot, i, second, ctx.host)) == 0) {
          ++i;
          continue;
        }
        // The index stays put after a removal because the next element has moved into position i;
        // advancing would skip it. Only n shrinks, below.
        TRY(remove_elements(ctx.vm, slot, i, 1, ctx.host));
        erased = true;
        if (!all) break;
        --n;
      }
      return vm::ret::Bool{erased};
    }
    return std::unexpected(msg(fmt::format("Unsupported Array.Erase overload {}", vm::debug(second))));
  });
}

// --- counting and searching ----------------------------------------------

enum class Counting { Numof, Count, Empty, Any, All };

// One loop counts the accepted elements and the requested name decides how the count is read.
// Without a predicate the count is the length, so Any means not empty and All is true. All is also
// true for an empty array with a predicate, as 0 equals 0.
vm::HllFunction count_fn(std::string name, Counting which) {
  return vm::make_hll_function([name, which](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    const bool with_predicate = args.size() == 2 && std::holds_alternative<cell::Callback>(args[1]);
    if (args.size() != 1 && !with_predicate)
      return std::unexpected(msg(fmt::format("Unsupported Array.{} overload", name)));
    const int32_t slot = TRY(arg::to_heap_slot(args[0]));
    const int32_t n = TRY(first_dimension(ctx, slot));
    int32_t c = n;
    if (with_predicate) {
      c = 0;
      for (int32_t i = 0; i < n; ++i) {
        const bool yes = TRY(test_array_element(ctx.vm, slot, i, args[1], ctx.host)) != 0;
        c += yes;
        // Any and Empty are settled by the first accepted element, as only zero or non-zero
        // matters to them.
        if ((which == Counting::Any || which == Counting::Empty) && yes) break;
        // The first rejection settles All, since the count can no longer reach n: a rejection at
        // index 2 of 4 leaves c at 2. Numof and Count run through to the end.
        if (which == Counting::All && !yes) break;
      }
    }
    switch (which) {
      case Counting::Numof:
      case Counting::Count: return vm::ret::Int{c};
      case Counting::Empty: return vm::ret::Bool{c == 0};
      case Counting::Any: return vm::ret::Bool{c != 0};
      case Counting::All: return vm::ret::Bool{c == n};
    }
    return vm::ret::Void{};
  });
}

// Whether element i equals the target's words, compared as array_elements_equal chooses.
VmResult<bool> matches_value(HllContext& ctx, int32_t slot, int32_t i, std::span<const int32_t> target) {
  // The page is looked up anew for each element, because find_fn calls this repeatedly and holds
  // no pointer of its own.
  const Page* p = TRY(page_of(ctx.vm, slot));
  const int32_t w = width(*p);
  // The probe must hold exactly one element, so a target of another width is an error and not
  // merely unequal.
  if (static_cast<int32_t>(target.size()) != w) return std::unexpected(msg("Array search width mismatch"));
  if (int64_t{i} * w + w > static_cast<int64_t>(p->values.size()))
    return std::unexpected(msg("Array changed during comparison"));
  // The target is laid out as a one-element array of the same kind so that
  // the one equality routine decides.
  auto probe = empty_like(ctx.vm.heap, *p);
  // The target's words are put in without taking references; the probe only borrows them for the
  // comparison.
  probe->values.assign(target.begin(), target.end());
  vm::Heap& heap = ctx.vm.heap;
  const int32_t tmp = vm::heap::alloc_page(heap, std::move(probe));
  // The result is kept unopened, without TRY, so that the probe's slot is given back even when the
  // comparison fails.
  auto eq = array_elements_equal(ctx.vm, slot, i, tmp, 0);
  // The probe owns none of its words: drop it without releasing them.
  heap.slot(static_cast<std::size_t>(tmp)).payload = vm::HeapSlot::NullPage{};
  vm::heap::unref(heap, tmp);
  return eq;
}

enum class Search { Find, FindLast, IsExist };

// Two arguments search the whole array; four give a start and an end before the target. The end is
// exclusive. Find and IsExist walk forward, FindLast backward.
vm::HllFunction find_fn(Search which) {
  return vm::make_hll_function([which](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() != 2 && args.size() != 4) return std::unexpected(msg("Invalid array search overload"));
    int32_t start = 0, end = INT32_MAX;
    if (args.size() == 4) {
      // A negative start counts as 0. With 5 elements, start 2 and end 9 visit indices 2 to 4; a
      // negative end gives an empty range.
      start = std::max(0, TRY(arg::to_int(args[1])));
      end = TRY(arg::to_int(args[2]));
    }
    const HllValue& target = args.back();
    const int32_t slot = TRY(arg::to_heap_slot(args[0]));
    const int32_t n = TRY(first_dimension(ctx, slot));
    const int32_t hi = std::min(n, end);
    // The target is looked at by each match test: a range that visits no
    // element finds nothing whatever the target is.
    auto test = [&](int32_t i) -> VmResult<bool> {
      if (std::holds_alternative<cell::Callback>(target))
        return TRY(test_array_element(ctx.vm, slot, i, target, ctx.host)) != 0;
      // A raw word is viewed as a span of one, so one-word and wider targets share the same
      // comparison.
      if (const auto* r = std::get_if<cell::Raw>(&target)) return matches_value(ctx, slot, i, std::span(&r->value, 1));
      if (const auto* m = std::get_if<cell::Words>(&target)) return matches_value(ctx, slot, i, m->words);
      return std::unexpected(msg("Invalid array search value"));
    };
    // This is both the answer and the stop condition of the loops. It holds an index into the
    // whole array, not one relative to the start, and -1 when nothing matched.
    int32_t found = -1;
    if (which == Search::FindLast) {
      for (int32_t i = hi - 1; i >= start && found < 0; --i)
        if (TRY(test(i))) found = i;
    } else {
      for (int32_t i = start; i < hi && found < 0; ++i)
        if (TRY(test(i))) found = i;
    }
    if (which == Search::IsExist) return vm::ret::Bool{found >= 0};
    return vm::ret::Int{found};
  });
}

VmResult<HllRet> unique(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() != 1) return std::unexpected(msg("Unsupported array equality predicate"));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  Page* p = TRY(page_of(ctx.vm, slot));
  const int32_t e = element_type(*p);
  // Only these one-word element types are accepted, and other arrays are refused before anything
  // is moved.
  const bool supported = e == 10 || e == 11 || e == 12 || e == 47 || e == 55 || e == 91 || e == 92;
  if (!supported || width(*p) != 1) return std::unexpected(msg("Unsupported array equality type"));
  // The indices to keep must come in ascending order, because the loop below walks them in step
  // with the elements. With values [5, 7, 5, 9] and kept {0, 1, 3}, the array becomes [5, 7, 9]
  // and the 5 at index 2 is dropped.
  const std::vector<int32_t> kept = TRY(unique_kept(ctx.vm, *p, e));
  std::vector<int32_t> values = std::move(p->values);
  p->values.clear();
  std::vector<int32_t> dropped;
  std::size_t k = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i) {
    if (k < kept.size() && kept[k] == i) {
      p->values.push_back(values[static_cast<std::size_t>(i)]);
      ++k;
    } else {
      dropped.push_back(values[static_cast<std::size_t>(i)]);
    }
  }
  // The releases wait until the array has its final contents and p is no longer needed, as
  // releasing runs with access to the machine and its host.
  for (int32_t v : dropped) TRY(vm::heap::release_value(ctx.vm, v, e, true, ctx.host));
  return vm::ret::Void{};
}

// --- reordering and comparing ----------------------------------------------

void reorder(Page& p, const std::vector<int32_t>& order) {
  // The entry at each new position names the old element to put there: with two-word elements,
  // order {1, 0} turns a0 a1 b0 b1 into b0 b1 a0 a1. The order must name each element exactly
  // once. Words are moved without touching reference counts, so a missing index would lose a
  // reference and a repeated one would share it.
  const auto w = static_cast<std::size_t>(width(p));
  std::vector<int32_t> old = std::move(p.values);
  p.values.clear();
  p.values.reserve(old.size());
  for (int32_t i : order) {
    const auto at = static_cast<std::size_t>(i) * w;
    p.values.insert(p.values.end(), old.begin() + static_cast<std::ptrdiff_t>(at),
                    old.begin() + static_cast<std::ptrdiff_t>(at + w));
  }
}

vm::HllFunction value_sort_fn(std::string name, bool descending) {
  return vm::make_hll_function([name, descending](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need(name, args, 1));
    const int32_t slot = TRY(arg::to_heap_slot(args[0]));
    Page* p = TRY(page_of(ctx.vm, slot));
    // The order is worked out completely before reorder starts to move words.
    reorder(*p, TRY(sorted_order(ctx.vm, *p, descending)));
    // The script owns a returned array and releases it when done, so the slot gains a reference
    // for the return value. Sort and Remain do the same.
    TRY(vm::heap::ref(ctx.vm.heap, slot));
    return vm::ret::Raw{slot};
  });
}

// Elements are reversed as wholes: for 3 elements the order is {2, 1, 0}, and the words inside a
// wide element keep their sequence.
VmResult<HllRet> reverse(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.Reverse", args, 1));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  Page* p = TRY(page_of(ctx.vm, slot));
  std::vector<int32_t> order(static_cast<std::size_t>(count(*p)));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(order.size() - 1 - i);
  reorder(*p, order);
  return vm::ret::Void{};
}

// The library's own shuffle generator (xorshift64*), not the engine's MT19937.
uint64_t shuffle_seed(int32_t seed) {
  // A seed of 0 or more makes the shuffle repeatable; a negative one takes the clock instead.
  if (seed >= 0) return static_cast<uint32_t>(seed);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ns > 0 ? static_cast<uint64_t>(ns) : 1;
}

VmResult<HllRet> shuffle(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.Shuffle", args, 2));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  uint64_t x = shuffle_seed(TRY(arg::to_int(args[1])));
  Page* p = TRY(page_of(ctx.vm, slot));
  const int32_t n = count(*p);
  const auto w = static_cast<std::size_t>(width(*p));
  // A forward Fisher-Yates shuffle: element i is exchanged with a position drawn from 0 to i, so
  // at i = 3 the draw is taken modulo 4. Whole elements are exchanged, which leaves the set of
  // held references unchanged.
  for (int32_t i = 1; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The multiplication scrambles only the output. The state x carries on unmultiplied, and the
    // upper 32 bits of the product are used.
    const auto r32 = static_cast<uint32_t>((x * 0x2545F4914F6CDD1Dull) >> 32);
    const uint32_t r = r32 % static_cast<uint32_t>(i + 1);
    std::swap_ranges(p->values.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * w),
                     p->values.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(i) + 1) * w),
                     p->values.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * w));
  }
  return vm::ret::Void{};
}

// Lengths are compared before elements, so the loop can use one index for both arrays. It stops at
// the first difference, and two empty arrays are equal.
VmResult<HllRet> equals(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.Equals", args, 2));
  const int32_t a = TRY(arg::to_heap_slot(args[0]));
  const int32_t b = TRY(arg::to_heap_slot(args[1]));
  const int32_t na = TRY(array_len(ctx.vm, a));
  const int32_t nb = TRY(array_len(ctx.vm, b));
  if (na != nb) return vm::ret::Bool{false};
  if (args.size() >= 3) return std::unexpected(msg("Array.Equals with a predicate is not implemented"));
  for (int32_t i = 0; i < na; ++i)
    if (!TRY(array_elements_equal(ctx.vm, a, i, b, i))) return vm::ret::Bool{false};
  return vm::ret::Bool{true};
}

// --- combining, filling and filtering --------------------------------------

VmResult<HllRet> fill(HllContext& ctx, std::span<HllValue> args) {
  // The short form keeps these defaults and covers the whole array. The long form gives a start
  // and a maximum number of elements, not an end index.
  int32_t start = 0, limit = INT32_MAX, value = 0;
  if (args.size() == 4 && std::holds_alternative<cell::Raw>(args[3])) {
    start = std::max(0, TRY(arg::to_int(args[1])));
    limit = std::max(0, TRY(arg::to_int(args[2])));
    value = std::get<cell::Raw>(args[3]).value;
  } else if (args.size() == 2 && std::holds_alternative<cell::Raw>(args[1])) {
    value = std::get<cell::Raw>(args[1]).value;
  } else {
    return std::unexpected(msg("Invalid Array.Fill arguments"));
  }
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const Page* p = TRY(page_of(ctx.vm, slot));
  if (width(*p) != 1) return std::unexpected(msg("Unsupported multi-slot Array.Fill"));
  const int32_t t = element_type(*p);
  const int32_t len = count(*p);
  // The inner minimum keeps the difference from going negative. With 5 elements, start 3 and limit
  // 10 give 2, while start 8 gives 0 and the loop does not run.
  const int32_t k = std::min(len - std::min(len, start), limit);
  for (int32_t i = start; i < start + k; ++i) {
    const int32_t copy = TRY(vm::heap::copy_value(ctx.vm.heap, value, t));
    TRY(vm::assign_page_var(ctx.vm, slot, i, t, copy, ctx.host));
  }
  // The elements hold copies, so the value passed in is released here, even when no element was
  // written.
  if (is_heap_kind(t)) TRY(vm::heap::release_value(ctx.vm, value, t, true, ctx.host));
  return vm::ret::Int{k};
}

// Serves Concat and AddRange, which differ only in the name shown in errors. The destination grows
// in place and nothing is returned; a null source appends nothing.
vm::HllFunction concat_fn(std::string name) {
  return vm::make_hll_function([name](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need(name, args, 2));
    const int32_t dst = TRY(arg::to_heap_slot(args[0]));
    const int32_t src = TRY(arg::to_heap_slot(args[1]));
    if (src < 0) return vm::ret::Void{};
    if (src != dst) {
      TRY(append_array_copy(ctx.vm, dst, src));
      return vm::ret::Void{};
    }
    // Appending an array to itself reads from a value copy of it.
    const Page* p = TRY(page_of(ctx.vm, dst));
    vm::OptPage copy = TRY(vm::heap::copy_page(ctx.vm.heap, p));
    const int32_t tmp = vm::heap::alloc_page(ctx.vm.heap, std::move(copy));
    // The outcome is held back until the temporary copy has been released, so a failed append does
    // not leave that copy on the heap.
    auto appended = append_array_copy(ctx.vm, dst, tmp);
    TRY(vm::heap::release(ctx.vm, tmp, ctx.host));
    TRY(appended);
    return vm::ret::Void{};
  });
}

VmResult<HllRet> duplicate(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.Duplicate", args, 2));
  const int32_t dst = TRY(arg::to_heap_slot(args[0]));
  const int32_t src = TRY(arg::to_heap_slot(args[1]));
  // Without this check, duplicating an array onto itself would empty the source before it is read.
  if (dst == src) return vm::ret::Void{};
  while (true) {
    // The page is looked up on each round because erasing may change the heap. Elements are taken
    // from the end, so none have to move up.
    const Page* p = TRY(page_or_null(ctx.vm, dst));
    if (!p || count(*p) == 0) break;
    TRY(erase_array_element(ctx.vm, dst, count(*p) - 1, ctx.host));
  }
  // With a null source, the destination has still been emptied.
  if (src >= 0) TRY(append_array_copy(ctx.vm, dst, src));
  return vm::ret::Void{};
}

// Builds a new array from copies of the accepted elements and leaves the source as it is, unlike
// Remain, which filters the array itself.
VmResult<HllRet> where(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() != 2 || !std::holds_alternative<cell::Callback>(args[1]))
    return std::unexpected(msg("Array.Where requires a predicate"));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const Page* p = TRY(page_of(ctx.vm, slot));
  const int32_t out = vm::heap::alloc_page(ctx.vm.heap, empty_like(ctx.vm.heap, *p));
  const int32_t n = count(*p);
  const int32_t w = width(*p);
  for (int32_t i = 0; i < n; ++i) {
    if (TRY(test_array_element(ctx.vm, slot, i, args[1], ctx.host)) == 0) continue;
    // The predicate is script code and may have changed the array, so the page and its length are
    // checked again before the words are read.
    const Page* src = TRY(page_of(ctx.vm, slot));
    const auto at = static_cast<std::size_t>(int64_t{i} * w);
    if (src->values.size() < at + static_cast<std::size_t>(w))
      return std::unexpected(msg("Array changed during predicate"));
    std::vector<int32_t> words(src->values.begin() + static_cast<std::ptrdiff_t>(at),
                               src->values.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(w)));
    // The first word is copied by its type, giving the new array a value or reference of its own;
    // any further words are taken as they are.
    words[0] = TRY(vm::heap::copy_value(ctx.vm.heap, words[0], word_type(ctx.vm, *src, static_cast<int32_t>(at))));
    // The output page is found through its slot each time, since both the predicate and the copy
    // may have changed the heap.
    Page* dst = TRY(page_of(ctx.vm, out));
    dst->values.insert(dst->values.end(), words.begin(), words.end());
  }
  // The slot was created here for the script, so no extra reference is added, in contrast to
  // functions that return their receiver.
  return vm::ret::Raw{out};
}

// Keeps only the elements the predicate accepts, working in place, and returns the same array. A
// null array is handed back unchanged.
VmResult<HllRet> remain(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.Remain", args, 2));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  if (slot < 0) return vm::ret::Raw{slot};
  int32_t i = 0;
  while (true) {
    const Page* p = TRY(page_or_null(ctx.vm, slot));
    if (!p || i >= count(*p)) break;
    // The index advances only past accepted elements, because an erase brings the next one to
    // position i. The length is read again on each round.
    if (TRY(test_array_element(ctx.vm, slot, i, args[1], ctx.host)) != 0)
      ++i;
    else
      TRY(erase_array_element(ctx.vm, slot, i, ctx.host));
  }
  TRY(vm::heap::ref(ctx.vm.heap, slot));
  return vm::ret::Raw{slot};
}

VmResult<HllRet> struct_page_list(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.SYSTEMONLY_GetStructPageList", args, 1));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  std::vector<int32_t> pages;
  const Page* p = TRY(page_or_null(ctx.vm, slot));
  // A null array gives an empty list. For each element, only the first word is taken and must name
  // a live struct page; one that does not fails the whole call.
  if (p) {
    const int32_t w = width(*p);
    for (int32_t i = 0; i < count(*p); ++i) {
      const int32_t s = p->values[static_cast<std::size_t>(int64_t{i} * w)];
      const Page* el = ctx.vm.heap.live_page(s);
      if (!el || el->page_type != vm::PageType::StructPage)
        return std::unexpected(msg("Failed to retrieve array element struct page."));
      pages.push_back(s);
    }
  }
  auto page = ctx.vm.heap.new_page_record();
  *page = vm::page::make_array(14, -1, 1, 0, 10);
  // The slot numbers are stored as plain words without taking references, so the list does not
  // keep the structs alive.
  page->values = std::move(pages);
  return vm::ret::Raw{vm::heap::alloc_page(ctx.vm.heap, std::move(page))};
}

// --- script-ordered sorts and binary searches ---------------------------------

VmResult<HllRet> sort(HllContext& ctx, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(msg("Missing sort receiver"));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const Page* p = TRY(page_of(ctx.vm, slot));
  const int32_t n = count(*p);
  const int32_t w = width(*p);
  // Arrays of 0 or 1 element are already in order and are returned without looking at the
  // comparator or the overload.
  if (n >= 2) {
    if (args.size() == 2 && std::holds_alternative<cell::Callback>(args[1])) {
      const auto cb = std::get<cell::Callback>(args[1]);
      if (cb.function < 0 || static_cast<std::size_t>(cb.function) >= ctx.vm.image.functions.size())
        return std::unexpected(msg("Invalid array comparator"));
      const auto [first, second] = comparator_param_types(ctx.vm, cb.function);
      if (!first) return std::unexpected(msg("Missing left comparator argument"));
      if (!second) return std::unexpected(msg("Missing right comparator argument"));
      // The sort arranges a list of indices while the array itself stays as it was, so the
      // comparator sees each element at its original position throughout.
      std::vector<int32_t> order(static_cast<std::size_t>(n));
      for (int32_t i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
      TRY(vm::sort_by_script_function(ctx.vm, order, slot, *first, *second, cb.function, cb.object, ctx.host));
      Page* after = TRY(vm::heap::page_at(ctx.vm.heap, slot));
      // The indices are valid only for the old length. If the comparator changed the number of
      // words, reorder could read past the end or lose elements.
      if (!after || static_cast<int64_t>(after->values.size()) != int64_t{n} * w)
        return std::unexpected(msg("Array resized by comparator"));
      reorder(*after, order);
    } else if (args.size() == 1 && w == 1) {
      TRY(vm::array_sort(ctx.vm, slot, 0, ctx.host));
    } else {
      return std::unexpected(msg("Unsupported array sort overload"));
    }
  }
  TRY(vm::heap::ref(ctx.vm.heap, slot));
  return vm::ret::Raw{slot};
}

enum class Bound { Search, Lower, Upper };

// The predicate answers three ways: negative when the element lies before the target, 0 on a
// match, positive when after. The array must already be ordered by those answers. For [1, 3, 3, 5]
// and target 3, Lower returns 1, Upper returns 3 and Search returns 1, the first match.
vm::HllFunction bound_fn(Bound which) {
  return vm::make_hll_function([which](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() != 2) return std::unexpected(msg("Invalid array search arguments"));
    const int32_t slot = TRY(arg::to_heap_slot(args[0]));
    const Page* p = TRY(page_of(ctx.vm, slot));
    const int32_t n = count(*p);
    if (const auto* cb = std::get_if<cell::Callback>(&args[1])) {
      const auto& fns = ctx.vm.image.functions;
      // The callback is checked up front, so a bad one is an error even on an empty array, where
      // the loop would never call it.
      if (cb->function < 0 || static_cast<std::size_t>(cb->function) >= fns.size() ||
          fns[static_cast<std::size_t>(cb->function)].nr_args < 1 || fns[static_cast<std::size_t>(cb->function)].vars.empty())
        return std::unexpected(VmError::invalid_array_callback());
    }
    int32_t lo = 0, hi = n;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const int32_t c = TRY(test_array_element(ctx.vm, slot, mid, args[1], ctx.host));
      // Moving past equal elements is all that separates Upper from the other two: it ends behind
      // the last match instead of on the first.
      if (c < 0 || (which == Bound::Upper && c == 0))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (which != Bound::Search) return vm::ret::Int{lo};
    // Past the end there is no element left to test, so the answer is -1 without another call.
    // Otherwise the element found is tested once more, as the loop only shows that it does not lie
    // before the target.
    if (lo == n) return vm::ret::Int{-1};
    return vm::ret::Int{TRY(test_array_element(ctx.vm, slot, lo, args[1], ctx.host)) == 0 ? lo : -1};
  });
}

// --- flat integer arrays -----------------------------------------------------

VmResult<const Page*> flat_ints(HllContext& ctx, int32_t slot) {
  // A null result means there is no array to look at, and both callers answer 0 for it. A page
  // that exists but is not a flat integer array is an error instead.
  if (slot < 0) return nullptr;
  const Page* p = TRY(page_or_null(ctx.vm, slot));
  if (p) TRY(check_flat_int_array(*p));
  return p;
}

VmResult<HllRet> nv_eneq(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.NV_eneq", args, 2));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const int32_t value = TRY(arg::to_int(args[1]));
  const Page* p = TRY(flat_ints(ctx, slot));
  if (!p) return vm::ret::Int{0};
  return vm::ret::Int{static_cast<int32_t>(std::count(p->values.begin(), p->values.end(), value))};
}

VmResult<HllRet> nv_sceq(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("Array.NV_sceq", args, 4));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const int32_t start = TRY(arg::to_int(args[1]));
  const int32_t value = TRY(arg::to_int(args[2]));
  const Page* p = TRY(flat_ints(ctx, slot));
  if (!p) return vm::ret::Int{0};
  const auto n = static_cast<int64_t>(p->values.size());
  int64_t hit = -1;
  // The sign bit of the start selects the direction. A start of 0 or more searches upward;
  // otherwise the low 31 bits are the index to search downward from, so 0x80000005 visits 5, 4 and
  // so on to 0. A downward start at or beyond the length finds nothing.
  if (start >= 0) {
    for (int64_t i = start; i < n && hit < 0; ++i)
      if (p->values[static_cast<std::size_t>(i)] == value) hit = i;
  } else {
    const int64_t j = start & 0x7FFFFFFF;
    for (int64_t i = j < n ? j : -1; i >= 0 && hit < 0; --i)
      if (p->values[static_cast<std::size_t>(i)] == value) hit = i;
  }
  if (hit < 0) return vm::ret::Int{0};
  // The index goes to the script through the fourth argument and only on a hit; without one that
  // variable keeps its old value and the call returns 0.
  TRY(arg::set_ref_int_at(args, 3, static_cast<int32_t>(hit)));
  return vm::ret::Int{1};
}

// The flat-integer family: known names whose calls do nothing.
constexpr std::string_view kFlatIntNames[] = {
#include "libs/core/flat_int_names.inc"
};

}  // namespace

vm::HllLibrary register_array_library() {
  auto lib = vm::HllLibrary::create("Array");
  for (std::string_view name : kFlatIntNames) lib.add_unimplemented(name);
  auto add = [&](std::string_view name, vm::HllFunction fn) { lib.add(name, std::move(fn)); };
  add("Alloc", vm::make_hll_function(alloc));
  add("Realloc", vm::make_hll_function(realloc));
  const auto clear = vm::make_hll_function(free_clear);
  add("Free", clear);
  add("Clear", clear);
  add("Numof", count_fn("Numof", Counting::Numof));
  add("Count", count_fn("Count", Counting::Count));
  add("Empty", count_fn("Empty", Counting::Empty));
  add("Any", count_fn("Any", Counting::Any));
  add("All", count_fn("All", Counting::All));
  // One body serves all three names. The number of arguments, not the name, decides between
  // appending and inserting.
  const auto push = vm::make_hll_function(push_back);
  add("PushBack", push);
  add("Add", push);
  add("Insert", push);
  add("Find", find_fn(Search::Find));
  add("FindLast", find_fn(Search::FindLast));
  add("IsExist", find_fn(Search::IsExist));
  const auto uniq = vm::make_hll_function(unique);
  add("Unique", uniq);
  add("UniqueSorted", uniq);
  add("Erase", erase_fn(false));
  add("EraseAll", erase_fn(true));
  add("PopBack", vm::make_hll_function(pop_back));
  add("Copy", vm::make_hll_function(array::copy));
  add("ShallowCopy", vm::make_hll_function(array::shallow_copy));
  add("Where", vm::make_hll_function(where));
  add("Fill", vm::make_hll_function(fill));
  const auto sorter = vm::make_hll_function(sort);
  add("Sort", sorter);
  add("QuickSort", sorter);
  add("BinarySearch", bound_fn(Bound::Search));
  add("LowerBound", bound_fn(Bound::Lower));
  add("UpperBound", bound_fn(Bound::Upper));
  // The name is passed twice: as the key to register under and as the text for argument errors.
  // The Pick value chooses the behaviour.
  for (auto [name, pick] : {std::pair{"At", Pick::At}, std::pair{"First", Pick::First}, std::pair{"Last", Pick::Last},
                            std::pair{"EmplaceBack", Pick::EmplaceBack}, std::pair{"Min", Pick::Min},
                            std::pair{"Max", Pick::Max}})
    add(name, element_access_fn(name, pick));
  add("NV_eneq", vm::make_hll_function(nv_eneq));
  add("NV_sceq", vm::make_hll_function(nv_sceq));
  add("AscSort", value_sort_fn("AscSort", false));
  add("DescSort", value_sort_fn("DescSort", true));
  add("Remain", vm::make_hll_function(remain));
  add("SYSTEMONLY_GetStructPageList", vm::make_hll_function(struct_page_list));
  add("Concat", concat_fn("Concat"));
  add("AddRange", concat_fn("AddRange"));
  add("Duplicate", vm::make_hll_function(duplicate));
  add("Reverse", vm::make_hll_function(reverse));
  add("Shuffle", vm::make_hll_function(shuffle));
  add("Equals", vm::make_hll_function(equals));
  return lib;
}

}  // namespace libs::core_lib
