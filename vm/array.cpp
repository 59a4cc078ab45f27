// Script arrays: allocation, resizing, copy, fill, search and sort.
#include "vm/array.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "script/ain.h"
#include "vm/vm.h"

namespace vm {

namespace {

// Element counts a script may ask for. A larger request is a runaway script or
// a corrupt save, and answering it would exhaust memory before anything failed.
constexpr int64_t kMaxArrayElements = int64_t{1} << 24;
// Dimensions of one ranked allocation; each one is a level of the builder's
// recursion, so the count is bounded well below the native stack.
constexpr int32_t kMaxArrayRank = 64;

VmError message(std::string text) { return VmError::message(std::move(text)); }
VmError not_an_array() { return message("Not an array"); }

// Array slot check: a live page slot; answers the page or null for a null page.
VmResult<Page*> array_slot(const Heap& h, int32_t s) {
  // An error and a null pointer are two different answers here. A bad slot fails, while a live
  // slot with a null page succeeds with nullptr, so callers must test the pointer as well: sort
  // and find treat null as an empty array, array_copy rejects it.
  if (!h.is_live(s) || h.slot(static_cast<std::size_t>(s)).is_string)
    return std::unexpected(VmError::invalid_page_index(s));
  const HeapSlot& slot = h.slot(static_cast<std::size_t>(s));
  if (slot.is_null_page()) return nullptr;
  if (Page* p = slot.page()) return p;
  return std::unexpected(VmError::invalid_page_index(s));
}

// The values vector is flat and counts words, not elements. Six stored words at two words per
// element make three elements.
std::size_t element_count(const Page& p) { return p.values.size() / static_cast<std::size_t>(page::element_words(p)); }

// The index is a word position in the flat vector, so callers holding an element number multiply
// it by element_words first.
int32_t word_type(const Vm& vm, const Page& p, std::size_t i) {
  return page::var_type(p, vm.image, static_cast<int32_t>(i));
}

// Releases the heap references among words that were taken out of `types` (a
// record no longer reachable through them) starting at word `first`.
VmResult<void> release_words(Vm& vm, const Page& types, std::span<const int32_t> words, std::size_t first,
                             bool backwards, VmHost& host) {
  for (std::size_t k = 0; k < words.size(); ++k) {
    // The type lookup uses first + j, so a detached tail is still typed by its old place in the
    // array: with first 4, words[0] is read as word 4.
    const std::size_t j = backwards ? words.size() - 1 - k : k;
    const int32_t w = words[j];
    // -1 marks a word that holds no slot, so there is nothing to give back.
    if (w == -1) continue;
    if (script::ain::is_heap_ref_type(word_type(vm, types, first + j))) TRY(heap::release(vm, w, host));
  }
  return {};
}

// Default element value; a struct element is built and constructed when asked.
VmResult<int32_t> new_element(Vm& vm, int32_t e, int32_t struct_type, bool construct, VmHost& host) {
  // Struct index precondition: the index below is used without a range check, so both allocators
  // and array_realloc test struct_type before a struct element is built.
  if (construct && e == code_of(AinDataType::Struct)) {
    const int32_t s = TRY(heap::new_struct(vm.heap, struct_type));
    const int32_t k = vm.image.structs[static_cast<std::size_t>(struct_type)].constructor;
    // The slot has to exist before its constructor can run on it. If the constructor fails, the
    // slot is dropped here and the caller gets just the error, with nothing to clean up.
    if (auto r = construct_struct(vm, struct_type, s, k, host); !r) {
      heap::unref(vm.heap, s);
      return std::unexpected(std::move(r).error());
    }
    return s;
  }
  return heap::default_value(vm.heap, e);
}

// Builds `n` new elements of a ranked array into `out`; on failure the ones
// already built are released and the error answered.
VmResult<void> build_elements(Vm& vm, std::vector<int32_t>& out, std::size_t n, int32_t rank,
                              std::span<const int32_t> sizes, int32_t array_code, int32_t struct_type, bool construct,
                              int32_t e, int32_t sub_elem, VmHost& host) {
  // The caller must pass `out` empty, because the failure path below gives back every word it
  // finds there. Memory for all n words is requested up front, before any element takes a slot.
  TRY(heap::reserve_bytes(vm.heap, n * sizeof(int32_t)));
  // Elements that hold no heap reference all take the same default value.
  if (rank == 1 && e != code_of(AinDataType::Struct) && !script::ain::is_heap_ref_type(e)) {
    out.insert(out.end(), n, heap::default_value(vm.heap, e));
    return {};
  }
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    VmResult<int32_t> w;
    // Elements that take slots stop at the heap's limits, not after them.
    if (vm.heap.over_limit()) [[unlikely]] {
      // The limit is turned into a failed element rather than an early return, so it goes through
      // the same clean-up as any other failure.
      w = std::unexpected(heap::limit_error(vm.heap));
    } else if (rank == 1) {
      w = new_element(vm, e, struct_type, construct, host);
    } else {
      // Each element is itself an array with one dimension fewer. With rank 2 and sizes {2, 3}, n
      // is 2 and each pass builds a rank 1 array of 3. If the sizes run out before the rank does,
      // the sub-array comes back as an empty page pointer.
      auto sub = alloc_ranked_array(vm, rank - 1, sizes.subspan(1), array_code, struct_type, construct, sub_elem, host);
      if (sub)
        w = heap::alloc_page(vm.heap, std::move(*sub));
      else
        w = std::unexpected(std::move(sub).error());
    }
    if (!w) {
      // Above rank 1 every built word is a sub-array slot whatever the element type is, so the
      // type is consulted at rank 1 alone. Clearing `out` keeps the caller's page from listing
      // slots that were just given back.
      for (int32_t built : out)
        if (built != -1 && (rank > 1 || script::ain::is_heap_ref_type(e))) heap::unref(vm.heap, built);
      out.clear();
      return std::unexpected(std::move(w).error());
    }
    out.push_back(*w);
  }
  return {};
}

// Checks the whole allocation a ranked request makes before any of it is made.
VmResult<void> check_ranked_size(int32_t rank, std::span<const int32_t> sizes) {
  if (rank > kMaxArrayRank) return std::unexpected(VmError::array_too_large());
  int64_t total = 1;
  for (int32_t d = 0; d < rank && static_cast<std::size_t>(d) < sizes.size(); ++d) {
    // Negative sizes count as 0. The 1 added at each dimension but the last keeps the total from
    // sticking at zero: sizes {0, 100} give 1, then 100, and {2, 3} give 3, then 9. The total is
    // at most 2^24 before each multiplication, so the 64-bit product cannot overflow.
    total *= std::max<int64_t>(sizes[static_cast<std::size_t>(d)], 0) + (d + 1 < rank ? 1 : 0);
    if (total > kMaxArrayElements) return std::unexpected(VmError::array_too_large());
  }
  return {};
}

// The page pointer must not be empty: callers handle the empty array before they come here. The
// answer is a plain pointer into `page`, which keeps ownership.
VmResult<Page*> rank1_page(OptPage& page, const char* multi_text) {
  if (page->page_type != PageType::ArrayPage) return std::unexpected(not_an_array());
  if (page->array_rank != 1) return std::unexpected(message(multi_text));
  return page.get();
}

// The declared type of a comparison function's first parameter, -1 for none.
int32_t first_param_type(const Vm& vm, int32_t f) {
  // The -1 answered for an unknown function or one without variables makes compare_argument hand
  // the word over unchanged.
  if (f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size()) return -1;
  const auto& fn = vm.image.functions[static_cast<std::size_t>(f)];
  if (fn.vars.empty()) return -1;
  return static_cast<int32_t>(fn.vars[0].type.data);
}

// An argument for a comparison function: struct, array, delegate and string
// parameters take ownership of what they are given, so those get a copy and
// the array's own element is never released by the call.
VmResult<int32_t> compare_argument(Vm& vm, int32_t word, int32_t param_type) {
  if (param_type == -1 || !script::ain::is_heap_ref_type(param_type) || script::ain::is_by_reference_type(param_type))
    return word;
  return heap::copy_value(vm.heap, word, param_type);
}

// Pushes `a` first, so it becomes the first parameter, and takes one word back as the result. The
// callers read that word differently: MergeSort looks at its sign, array_find takes anything but 0
// as a match.
VmResult<int32_t> call_compare(Vm& vm, int32_t f, int32_t a, int32_t b, VmHost& host) {
  push(vm, a);
  push(vm, b);
  TRY(run_function(vm, f, -1, host));
  return pop_value(vm);
}

// The answer points at the string held by the heap slot and is not a copy, so it must not be kept
// across a call that can run script code or free the slot.
VmResult<const core::VexlonString*> live_string(const Heap& h, int32_t s) {
  if (!h.is_live(s) || !h.slot(static_cast<std::size_t>(s)).is_string)
    return std::unexpected(VmError::invalid_string_index(s));
  const core::VexlonString* t = h.slot(static_cast<std::size_t>(s)).string();
  if (!t) return std::unexpected(VmError::invalid_string_index(s));
  return t;
}

// Comparison goes by unsigned byte values with no locale, and a prefix sorts before the longer
// text: "ab" comes before "abc".
bool bytes_less(const core::VexlonString& a, const core::VexlonString& b) {
  return std::string_view(a.view()) < std::string_view(b.view());
}

// Stable top-down merge sort with a three-way script comparison. The depth is
// the logarithm of the length, so the recursion stays shallow.
struct MergeSort {
  Vm& vm;
  VmHost& host;
  int32_t f;
  // Set when the elements are strings. Arguments are then fresh string slots whatever the function
  // declares; otherwise param_type decides whether a word is copied.
  bool strings;
  int32_t param_type;
  std::vector<int32_t> scratch;

  // Runs once for each side of each comparison, so a function that consumes its arguments uses up
  // these copies while the words being sorted stay valid.
  VmResult<int32_t> argument(int32_t w) {
    if (strings) {
      const core::VexlonString* t = TRY(live_string(vm.heap, w));
      return heap::alloc_string(vm.heap, *t);
    }
    return compare_argument(vm, w, param_type);
  }

  // Sorts each half in place, then merges the two through scratch. Five words split into 2 and 3.
  // Scratch can be filled only after both halves are done, since their own merges overwrite it.
  VmResult<void> sort(std::span<int32_t> v) {
    if (v.size() <= 1) return {};
    const std::size_t half = v.size() / 2;
    TRY(sort(v.subspan(0, half)));
    TRY(sort(v.subspan(half)));
    // The comparator may run a sort of its own, but never on this instance, so
    // one buffer per sort serves every level.
    scratch.assign(v.begin(), v.end());
    std::size_t l = 0, r = half, o = 0;
    while (l < half && r < v.size()) {
      const int32_t a = TRY(argument(scratch[l]));
      const int32_t b = TRY(argument(scratch[r]));
      const int32_t c = TRY(call_compare(vm, f, a, b, host));
      // On a tie the left word goes first, which is what makes the sort stable. A result of 0 or
      // below takes the left word, a positive one the right.
      v[o++] = c <= 0 ? scratch[l++] : scratch[r++];
    }
    while (l < half) v[o++] = scratch[l++];
    while (r < v.size()) v[o++] = scratch[r++];
    return {};
  }
};

// Writes a sorted snapshot back, after checking the slot again: the script
// code that ran meanwhile may have freed or emptied the array.
VmResult<void> write_back(Vm& vm, int32_t slot, std::vector<int32_t> words) {
  Page* p = TRY(array_slot(vm.heap, slot));
  // If the slot now holds a null page, the sorted words are dropped and the call still succeeds.
  if (p) p->values = std::move(words);
  return {};
}

}  // namespace

// Resolves the element type in order of precedence: the type stored on the page, then the one
// implied by the array code, then the code itself if it is a plain data type, and 0 as the last
// resort. It therefore never answers -1, which callers use to mean "not given".
int32_t array_element_type(const Page& p) {
  if (p.v11_elem_type != -1) return p.v11_elem_type;
  const int32_t e = script::ain::element_type_of(p.index);
  if (e != -1) return e;
  const int32_t k = script::ain::is_data_type(p.index) ? p.index : -1;
  return k == -1 ? 0 : k;
}

// Moves the page out of its slot so the caller owns it while changing it; until it is put back,
// the slot stays in place and reads as a null page. An empty pointer comes back for a null page,
// and the functions below that take an OptPage& accept that as an empty array.
VmResult<OptPage> take_array_page(Heap& h, int32_t slot) {
  TRY(array_slot(h, slot));
  HeapSlot& s = h.slot(static_cast<std::size_t>(slot));
  if (s.is_null_page()) return OptPage{};
  OptPage p = std::move(std::get<std::unique_ptr<Page>>(s.payload));
  s.payload = HeapSlot::NullPage{};
  return p;
}

// Releases from the last word to the first. The words themselves stay in the page, so the caller
// has to discard or empty it afterwards, or the same slots would be released twice.
VmResult<void> release_members(Vm& vm, const Page& page, VmHost& host) {
  return release_words(vm, page, page.values, 0, true, host);
}

VmResult<OptPage> alloc_ranked_array(Vm& vm, int32_t rank, std::span<const int32_t> sizes, int32_t t,
                                     int32_t struct_type, bool construct, int32_t e, VmHost& host) {
  // No dimensions means a null page, while a first size of 0 or less further down gives a real
  // page with no elements.
  if (rank <= 0 || sizes.empty()) return OptPage{};
  int32_t code = TRY(ain_type::array_type_of(t));
  if (e == -1) e = code == code_of(AinDataType::Array) ? code_of(AinDataType::Array) : script::ain::element_type_of(code);
  int32_t v11 = -1;
  // A generic array whose element has an array code of its own is stored under that code and v11
  // stays -1. Otherwise the page keeps the generic code and remembers the element type in v11. The
  // same v11 is handed to the sub-arrays, where -1 makes them derive the type from the code again.
  if (code == code_of(AinDataType::Array)) {
    const int32_t legacy = script::ain::array_for_element(e);
    if (legacy != code_of(AinDataType::Array))
      code = legacy;
    else
      v11 = e;
  }
  TRY(check_ranked_size(rank, sizes));
  // The index matters only where structs are really constructed, which is the innermost dimension.
  // Outer levels pass it down, and the recursion meets this check at rank 1.
  if (rank == 1 && construct && e == code_of(AinDataType::Struct) &&
      (struct_type < 0 || static_cast<std::size_t>(struct_type) >= vm.image.structs.size()))
    return std::unexpected(VmError::invalid_struct_index(struct_type));
  const auto n = static_cast<std::size_t>(std::max(sizes[0], 0));
  auto page = std::make_unique<Page>(page::make_array(code, struct_type, rank, 0, v11));
  TRY(build_elements(vm, page->values, n, rank, sizes, code, struct_type, construct, e, v11, host));
  return page;
}

VmResult<OptPage> alloc_array(Vm& vm, const script::AinType& t, std::span<const int32_t> sizes, bool construct,
                              VmHost& host) {
  const auto data = static_cast<int32_t>(t.data);
  // An element can take several words. The width is held to at least 1 because it is used as a
  // divisor and a stride.
  const int32_t w = std::max(1, script::ain::type_slot_count(t, vm.version()));
  auto page = std::make_unique<Page>(page::make_array(script::ain::array_for_element(data), t.struc, 1, 0, data));
  // The page carries the full element type and its width, since the type code alone does not tell
  // how the words are grouped or what an inner array contains.
  auto layout = std::make_shared<ElementLayout>();
  layout->type = std::make_shared<const script::AinType>(t);
  layout->words = w;
  page->element_layout = std::move(layout);
  if (sizes.empty()) return std::unexpected(message("Missing array length"));
  const int64_t n = std::max<int64_t>(sizes[0], 0);
  // The limit counts words: at two words per element the largest length is 2^23. Both factors are
  // 32-bit values, so the 64-bit product cannot overflow.
  if (n * w > kMaxArrayElements) return std::unexpected(VmError::array_too_large());
  // Each size is one level of recursion below, so the number of sizes bounds the depth.
  if (sizes.size() > kMaxArrayRank) return std::unexpected(VmError::array_too_large());
  TRY(heap::reserve_bytes(vm.heap, static_cast<std::size_t>(n * w) * sizeof(int32_t)));
  page->values.reserve(static_cast<std::size_t>(n * w));
  // On failure the elements built so far are given back with the page.
  auto fail = [&](VmError e) -> VmResult<OptPage> {
    // If giving the elements back fails too, that newer error replaces the one that started the
    // clean-up.
    if (auto r = release_words(vm, *page, page->values, 0, true, host); !r) return std::unexpected(r.error());
    return std::unexpected(std::move(e));
  };
  for (int64_t i = 0; i < n; ++i) {
    if (vm.heap.over_limit()) [[unlikely]]
      return fail(heap::limit_error(vm.heap));
    // The start of the element is noted before its words are appended. At width 2 the fourth
    // element starts at word 6. Only that first word is set at the end of the pass, and any
    // further words keep the 0 given here.
    const std::size_t at = page->values.size();
    page->values.insert(page->values.end(), static_cast<std::size_t>(w), 0);
    int32_t word;
    if (data == code_of(AinDataType::Option)) {
      // An empty option has -1 in its value words and 1 in its last word: width 3 gives -1, -1, 1.
      // push_array_element relies on this layout and takes 0 in the last word to mean a value is
      // present.
      for (int32_t k = 0; k + 1 < w; ++k) page->values[at + static_cast<std::size_t>(k)] = -1;
      page->values[at + static_cast<std::size_t>(w - 1)] = 1;
      continue;
    }
    // Sizes left over after this dimension need an element type that is itself an array with a
    // known inner type. That inner type and the remaining sizes describe the sub-array.
    if (sizes.size() > 1) {
      if (data != code_of(AinDataType::Array) || !t.array_type) return fail(message("Too many array dimensions"));
      auto sub = alloc_array(vm, *t.array_type, sizes.subspan(1), construct, host);
      if (!sub) return fail(std::move(sub).error());
      word = heap::alloc_page(vm.heap, std::move(*sub));
    } else if (!construct) {
      // Without construction, a type that may start with no slot gets -1, so no heap slot is spent
      // on it; other types get their usual default.
      const bool none = script::ain::starts_as_slot_or_none(data);
      word = none ? -1 : heap::default_value(vm.heap, data);
    } else if (data == code_of(AinDataType::Struct)) {
      if (t.struc < 0 || static_cast<std::size_t>(t.struc) >= vm.image.structs.size())
        return fail(VmError::invalid_struct_index(t.struc));
      auto s = new_element(vm, code_of(AinDataType::Struct), t.struc, true, host);
      if (!s) return fail(std::move(s).error());
      word = *s;
    } else if (data == code_of(AinDataType::Array) && t.array_type) {
      // An inner array for which no size was given still gets a typed page of its own, with length
      // 0. The construct flag passed is irrelevant, as there are no elements to build.
      const int32_t none = 0;
      auto sub = alloc_array(vm, *t.array_type, std::span(&none, 1), false, host);
      if (!sub) return fail(std::move(sub).error());
      word = heap::alloc_page(vm.heap, std::move(*sub));
    } else {
      word = heap::default_value(vm.heap, data);
    }
    page->values[at] = word;
  }
  return page;
}

VmResult<void> array_realloc(Vm& vm, OptPage& page, int32_t rank, std::span<const int32_t> sizes, int32_t t,
                             int32_t struct_type, bool construct, int32_t e, VmHost& host) {
  if (rank <= 0 || sizes.empty()) return std::unexpected(message("Tried to allocate 0-rank array"));
  const int32_t w = sizes[0];
  // A null page stands for an empty array: growing it is a fresh allocation, and asking for 0 or
  // fewer elements leaves it null.
  if (!page) {
    if (w > 0) page = TRY(alloc_ranked_array(vm, rank, sizes, t, struct_type, construct, e, host));
    return {};
  }
  if (page->page_type != PageType::ArrayPage) return std::unexpected(not_an_array());
  if (page->array_rank != rank) return std::unexpected(message("Attempt to reallocate array with different rank"));
  const std::size_t words = static_cast<std::size_t>(page::element_words(*page));
  const std::size_t len = element_count(*page);
  if (w <= 0) {
    // The page leaves first, so a failing destructor cannot leave it holding
    // slots that were already released.
    OptPage old = std::move(page);
    return release_words(vm, *old, old->values, 0, true, host);
  }
  const auto target = static_cast<std::size_t>(w);
  if (target < len) {
    // The cut-off words are set aside and the page shortened before anything is released, so the
    // array no longer lists slots that are going away. Going from 5 one-word elements to 3 moves
    // words 3 and 4 into the tail, released in that order.
    std::vector<int32_t> tail(page->values.begin() + static_cast<std::ptrdiff_t>(target * words), page->values.end());
    page->values.resize(target * words);
    return release_words(vm, *page, tail, target * words, false, host);
  }
  // An unchanged first size leaves the array as it is. Existing elements are not rebuilt, and
  // existing sub-arrays keep their lengths even if the later sizes differ.
  if (target == len) return {};
  TRY(check_ranked_size(rank, sizes));
  const int32_t elem = e != -1 ? e : array_element_type(*page);
  if (rank == 1 && construct && elem == code_of(AinDataType::Struct) &&
      (struct_type < 0 || static_cast<std::size_t>(struct_type) >= vm.image.structs.size()))
    return std::unexpected(VmError::invalid_struct_index(struct_type));
  // The new words are built apart, then copied in.
  TRY(heap::reserve_bytes(vm.heap, (target - len) * words * sizeof(int32_t)));
  std::vector<int32_t> fresh;
  // A separate vector is required: on failure build_elements releases everything in its output,
  // which would take the existing elements along if it wrote into the page. Later sizes shape just
  // the added part, so growing a rank 2 array from 2 to 5 builds three sub-arrays.
  TRY(build_elements(vm, fresh, target - len, rank, sizes, page->index, struct_type, construct, elem,
                     page->v11_elem_type != -1 ? page->v11_elem_type : e, host));
  page->values.insert(page->values.end(), fresh.begin(), fresh.end());
  return {};
}

VmResult<void> array_push_back(Vm& vm, OptPage& page, int32_t v, int32_t t, int32_t struct_type, int32_t e,
                               VmHost& host) {
  if (!page) {
    // A one-element array is allocated to get a page of the right type. Its default element is
    // then released, if it holds a slot, and `v` takes its place. The caller's page is set last,
    // so a failure on the way leaves it null.
    const int32_t one = 1;
    OptPage fresh = TRY(alloc_ranked_array(vm, 1, std::span(&one, 1), t, struct_type, false, e, host));
    const int32_t old = fresh->values[0];
    if (old != -1 && script::ain::is_heap_ref_type(array_element_type(*fresh))) TRY(heap::release(vm, old, host));
    fresh->values[0] = v;
    page = std::move(fresh);
    return {};
  }
  Page* p = TRY(rank1_page(page, "Tried pushing to a multi-dimensional array"));
  if (static_cast<int64_t>(p->values.size()) >= kMaxArrayElements) return std::unexpected(VmError::array_too_large());
  TRY(heap::reserve_growth(vm.heap, 1));
  // The word is stored without a copy, so the array takes over the caller's reference.
  p->values.push_back(v);
  return {};
}

VmResult<void> array_pop_back(Vm& vm, OptPage& page, VmHost& host) {
  if (!page) return {};
  Page* p = TRY(rank1_page(page, "Tried popping from a multi-dimensional array"));
  // Popping is a resize to one element fewer, and array_realloc releases what falls off. From
  // length 1 the target is 0 and the page becomes null; a page of length 0 gives -1 and takes the
  // same path.
  const int32_t len = static_cast<int32_t>(element_count(*p)) - 1;
  return array_realloc(vm, page, 1, std::span(&len, 1), p->index, p->array_struct_type, false, p->v11_elem_type, host);
}

VmResult<void> array_insert(Vm& vm, OptPage& page, int32_t i, int32_t v, int32_t t, int32_t struct_type, int32_t e,
                            VmHost& host) {
  if (!page) return array_push_back(vm, page, v, t, struct_type, e, host);
  Page* p = TRY(rank1_page(page, "Tried inserting into a multi-dimensional array"));
  if (static_cast<int64_t>(p->values.size()) >= kMaxArrayElements) return std::unexpected(VmError::array_too_large());
  TRY(heap::reserve_growth(vm.heap, 1));
  // An index at or past the end inserts before the last element: scripts rely
  // on this placement.
  const auto len = static_cast<int32_t>(element_count(*p));
  // With three elements a, b, c, inserting v at 3 gives a, b, v, c. On a page without elements
  // this yields -1, which the clamp on the next step turns into position 0, as it does for
  // negative indexes.
  if (i >= len) i = len - 1;
  const auto pos = static_cast<std::size_t>(std::max(i, 0)) * static_cast<std::size_t>(page::element_words(*p));
  p->values.insert(p->values.begin() + static_cast<std::ptrdiff_t>(pos), v);
  return {};
}

// Answers 1 if an element was removed and 0 if there was none to remove. A null page or an index
// out of range is therefore not an error.
VmResult<int32_t> array_erase(Vm& vm, OptPage& page, int32_t i, VmHost& host) {
  if (!page) return 0;
  Page* p = TRY(rank1_page(page, "Tried erasing from a multi-dimensional array"));
  const auto len = static_cast<int32_t>(element_count(*p));
  if (i < 0 || i >= len) return 0;
  const auto pos = static_cast<std::size_t>(i) * static_cast<std::size_t>(page::element_words(*p));
  // Type and word are read while the element is still in place, because after the erase this
  // position belongs to its successor.
  const int32_t t = word_type(vm, *p, pos);
  const int32_t w = p->values[pos];
  if (len == 1) {
    // Removing the last element leaves a null page, as array_realloc does. The page is detached
    // before the release, so the array is already empty when the release runs.
    OptPage old = std::move(page);
    if (w != -1 && script::ain::is_heap_ref_type(t)) TRY(heap::release(vm, w, host));
    return 1;
  }
  // The element goes whole: every word it takes.
  const auto at = p->values.begin() + static_cast<std::ptrdiff_t>(pos);
  p->values.erase(at, at + page::element_words(*p));
  if (w != -1 && script::ain::is_heap_ref_type(t)) TRY(heap::release(vm, w, host));
  return 1;
}

VmResult<void> array_copy(Vm& vm, int32_t dst, int32_t di, int32_t src, int32_t si, int32_t n, VmHost& host) {
  // A count of 0 or less succeeds before either slot is looked at, even if the slots are invalid.
  if (n <= 0) return {};
  const Page* d = TRY(array_slot(vm.heap, dst));
  if (!d) return std::unexpected(VmError::invalid_page_index(dst));
  const Page* s = TRY(array_slot(vm.heap, src));
  if (!s) return std::unexpected(VmError::invalid_page_index(src));
  if (d->page_type != PageType::ArrayPage || s->page_type != PageType::ArrayPage)
    return std::unexpected(not_an_array());
  if (d->array_rank != 1 || s->array_rank != 1)
    return std::unexpected(message("Tried to copy to/from a multi-dimensional array"));
  const int64_t w = page::element_words(*d);
  if (d->index != s->index || w != page::element_words(*s)) return std::unexpected(message("Array types do not match"));
  // The sums are 64-bit, so an index near the 32-bit maximum plus n is rejected and does not wrap
  // round to a small number.
  if (di < 0 || si < 0 || int64_t{di} + n > static_cast<int64_t>(element_count(*d)) ||
      int64_t{si} + n > static_cast<int64_t>(element_count(*s)))
    return std::unexpected(message("Out of bounds array access"));
  // Every copy is taken before anything is written, so a copy within one
  // array reads the old contents.
  const auto first = static_cast<std::size_t>(si * w);
  const auto count = static_cast<std::size_t>(n * w);
  std::vector<int32_t> copies;
  // Each copy's type is kept beside it so that a failure halfway can drop the copies already made.
  std::vector<int32_t> types;
  copies.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const Page* sp = vm.heap.live_page(src);
    if (!sp) return std::unexpected(VmError::invalid_page_index(src));
    const int32_t t = word_type(vm, *sp, first + k);
    auto c = heap::copy_value(vm.heap, sp->values[first + k], t);
    if (!c) {
      for (std::size_t j = 0; j < copies.size(); ++j) unref_value(vm, copies[j], types[j]);
      return std::unexpected(std::move(c).error());
    }
    copies.push_back(*c);
    types.push_back(t);
  }
  const auto to = static_cast<std::size_t>(di * w);
  for (std::size_t k = 0; k < count; ++k) {
    // The destination is looked up again for each word, because assigning over an old value can
    // run script code. If the array is gone or emptied by then, the copy ends in an error and no
    // stale pointer is used.
    const Page* dp = TRY(array_slot(vm.heap, dst));
    if (!dp) return std::unexpected(VmError::invalid_page_index(dst));
    const auto idx = static_cast<int32_t>(to + k);
    TRY(assign_page_var(vm, dst, idx, word_type(vm, *dp, to + k), copies[k], host));
  }
  return {};
}

VmResult<int32_t> array_fill(Vm& vm, int32_t slot, int32_t start, int32_t n, int32_t v, VmHost& host) {
  const Page* p = TRY(array_slot(vm.heap, slot));
  if (p && p->page_type != PageType::ArrayPage) return std::unexpected(not_an_array());
  const int32_t e = p ? array_element_type(*p) : -1;
  const int64_t len = p ? static_cast<int64_t>(element_count(*p)) : 0;
  int64_t s = start, count = n;
  // A negative start uses up part of the count: start -2 with count 5 fills elements 0, 1 and 2.
  if (s < 0) {
    count += s;
    s = 0;
  }
  // The fill value is consumed in every case: a start at or past the end, an
  // empty array included, releases it like a count of nothing does.
  if (count <= 0 || s >= len) {
    if (p && script::ain::is_heap_ref_type(e) && v != -1) TRY(heap::release(vm, v, host));
    return 0;
  }
  // The count is cut at the end of the array. With length 10, start 8 and count 5, two elements
  // are written, and that number is the answer.
  const int64_t written = s + count < len ? count : len - s;
  const int64_t w = page::element_words(*p);
  for (int64_t k = 0; k < written; ++k) {
    // Each element gets a copy of its own, since sharing one slot would let the first element
    // released take the value from the others. The original is given up once, after the loop.
    const int32_t c = TRY(heap::copy_value(vm.heap, v, e));
    TRY(assign_page_var(vm, slot, static_cast<int32_t>((s + k) * w), e, c, host));
  }
  TRY(heap::release_value(vm, v, e, true, host));
  return static_cast<int32_t>(written);
}

VmResult<int32_t> array_find(Vm& vm, int32_t slot, int32_t start, int32_t end, int32_t v, int32_t f, VmHost& host) {
  const Page* p = TRY(array_slot(vm.heap, slot));
  if (!p) return -1;
  // The search runs over a copy of the words, because a comparison function may change or free the
  // array and leave `p` dangling.
  const std::vector<int32_t> snapshot = p->values;
  const int32_t e = array_element_type(*p);
  const std::size_t w = static_cast<std::size_t>(page::element_words(*p));
  const int64_t len = static_cast<int64_t>(snapshot.size() / w);
  // The end is exclusive and both bounds are clamped: start -3 and end 100 on four elements search
  // 0 to 3.
  const int64_t from = std::max<int64_t>(start, 0), to = std::min<int64_t>(len, end);
  if (from >= to) return -1;
  if (f != 0) {
    const int32_t param = first_param_type(vm, f);
    for (int64_t i = from; i < to; ++i) {
      // Both arguments are prepared anew for each call, since the function may consume them. The
      // wanted value goes first and the element second.
      const int32_t a = TRY(compare_argument(vm, v, param));
      const int32_t b = TRY(compare_argument(vm, snapshot[static_cast<std::size_t>(i) * w], param));
      if (TRY(call_compare(vm, f, a, b, host)) != 0) return static_cast<int32_t>(i);
    }
    return -1;
  }
  if (e == code_of(AinDataType::String)) {
    const core::VexlonString* needle = TRY(live_string(vm.heap, v));
    for (int64_t i = from; i < to; ++i) {
      const core::VexlonString* x = TRY(live_string(vm.heap, snapshot[static_cast<std::size_t>(i) * w]));
      // Strings match by content, so two different slots with the same text are equal. The pointer
      // test saves the comparison when both are the same object.
      if (x == needle || x->view() == needle->view()) return static_cast<int32_t>(i);
    }
    return -1;
  }
  // Other types match on the raw word. A struct is found by its slot number and not by its
  // members, and a float by its bit pattern, so 0.0 does not match -0.0.
  for (int64_t i = from; i < to; ++i)
    if (snapshot[static_cast<std::size_t>(i) * w] == v) return static_cast<int32_t>(i);
  return -1;
}

VmResult<int32_t> pop_compare_function(Vm& vm) {
  // The function lies on top of the stack. With sort_operand_flag set, an object page lies under
  // it and has to be popped as well, and -1 is the one value accepted there.
  const int32_t f = TRY(pop_value(vm));
  if (vm.sort_operand_flag) {
    const int32_t o = TRY(pop_value(vm));
    if (o != -1)
      return std::unexpected(message(fmt::format("$array compare method on object page {} is not supported", o)));
  }
  return f;
}

VmResult<void> array_sort(Vm& vm, int32_t slot, int32_t f, VmHost& host) {
  const Page* p = TRY(array_slot(vm.heap, slot));
  if (!p) return {};
  std::vector<int32_t> v = p->values;
  // With one word or none there is nothing to order, so neither the function nor the element type
  // is looked at.
  if (v.size() <= 1) return {};
  const int32_t e = array_element_type(*p);
  const int32_t code = p->index;
  if (f != 0) {
    MergeSort m{vm, host, f, e == code_of(AinDataType::String), first_param_type(vm, f), {}};
    // The sort works on the copied words, so an error from the comparison function returns here
    // with the array still in its old order.
    TRY(m.sort(v));
    return write_back(vm, slot, std::move(v));
  }
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(e)) {
    case Int:
    case Bool:
    case LongInt:
    case Enum2:
    case Enum: std::stable_sort(v.begin(), v.end()); break;
    case Float:
      std::stable_sort(v.begin(), v.end(), [](int32_t a, int32_t b) {
        float x, y;
        // The words hold float bits and must be compared as floats. As signed integers, the bits
        // of -2.0 (0xC0000000) are greater than those of -1.0 (0xBF800000), which would reverse
        // negative numbers.
        std::memcpy(&x, &a, 4);
        std::memcpy(&y, &b, 4);
        return x < y;
      });
      break;
    case String: {
      std::vector<const core::VexlonString*> texts;
      texts.reserve(v.size());
      // All strings are looked up before sorting, because the comparison passed to the standard
      // sort has no way to report a bad slot.
      for (int32_t w : v) texts.push_back(TRY(live_string(vm.heap, w)));
      std::vector<std::size_t> order(v.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      // Positions are sorted, not words, so each text stays matched with its slot. For "b", "c",
      // "a" the order becomes 2, 0, 1, and the slots are then picked in that sequence.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return bytes_less(*texts[a], *texts[b]); });
      std::vector<int32_t> sorted;
      sorted.reserve(v.size());
      for (std::size_t i : order) sorted.push_back(v[i]);
      v = std::move(sorted);
      break;
    }
    // Other element types have no built-in order and need a comparison function. The message
    // reports the array's own type code, not that of its elements.
    default: return std::unexpected(message(fmt::format("A_SORT(&NULL) called on ain_data_type {}", code)));
  }
  return write_back(vm, slot, std::move(v));
}

VmResult<void> sort_array_by_member(Vm& vm, int32_t slot, int32_t m) {
  const Page* p = TRY(array_slot(vm.heap, slot));
  if (!p) return {};
  // The array must hold structs, and both the struct type and the member index are range checked
  // below before they are used to look up the member's type.
  if (p->page_type != PageType::ArrayPage || array_element_type(*p) != code_of(AinDataType::Struct))
    return std::unexpected(message("A_SORT_MEM called on something other than an array of structs"));
  const int32_t st = p->array_struct_type;
  if (st < 0 || static_cast<std::size_t>(st) >= vm.image.structs.size())
    return std::unexpected(message("A_SORT_MEM called with invalid struct_type"));
  const auto& members = vm.image.structs[static_cast<std::size_t>(st)].members;
  if (m < 0 || static_cast<std::size_t>(m) >= members.size())
    return std::unexpected(message("A_SORT_MEM called with invalid member index"));
  const bool by_text = members[static_cast<std::size_t>(m)].type.data == script::AinDataType::String;
  std::vector<int32_t> v = p->values;
  // Every key is read and checked before sorting, so the first bad element
  // reports its error and the comparison itself cannot fail.
  std::vector<int32_t> keys;
  std::vector<const core::VexlonString*> texts;
  for (int32_t w : v) {
    const Page* el = vm.heap.live_page(w);
    if (!el) return std::unexpected(VmError::invalid_page_index(w));
    const int32_t k = TRY(page::value_at(*el, m));
    keys.push_back(k);
    if (by_text) texts.push_back(TRY(live_string(vm.heap, k)));
  }
  std::vector<std::size_t> order(v.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts positions so that keys, texts and words stay aligned; structs with equal keys keep their
  // order. `texts` is filled only for a string member, so it must not be read in the other case.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return by_text ? bytes_less(*texts[a], *texts[b]) : keys[a] < keys[b];
  });
  std::vector<int32_t> sorted;
  sorted.reserve(v.size());
  for (std::size_t i : order) sorted.push_back(v[i]);
  // The struct slots only change places. None is copied or released, so their references stay
  // balanced.
  return write_back(vm, slot, std::move(sorted));
}

namespace core_hll {

// Tells push_array_element which element words refer to heap values that need a copy of their own
// before a callback receives them by value.
bool is_heap_kind(int32_t code) {
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(code)) {
    case String: case Struct: case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case ArrayFuncType:
    case ArrayBool: case ArrayLongInt: case Delegate: case ArrayDelegate: case Array:
      return true;
    default: return false;
  }
}

// The parameter type `d` decides what the callback finds on the stack: a reference into the array,
// a copy of a heap value, or the plain words. The number of words pushed differs between these
// cases, so `d` has to match what the callback declares.
VmResult<void> push_array_element(Vm& vm, int32_t slot, int32_t i, const script::AinType& d) {
  const Page* p = vm.heap.live_page(slot);
  if (!p || p->page_type != PageType::ArrayPage) return std::unexpected(VmError::invalid_page_index(slot));
  const int32_t w = page::element_words(*p);
  const int64_t first = int64_t{i} * w;
  // A callback may have shrunk the array since the caller counted it.
  if (i < 0 || first + w > static_cast<int64_t>(p->values.size()))
    return std::unexpected(message("Array changed during comparison"));
  const auto at = static_cast<std::size_t>(first);
  const int32_t v = p->values[at];
  const auto push_reference = [&] {
    push(vm, slot);
    // A reference is the array's slot followed by a word position, not an element number: element
    // 3 at width 2 is word 6.
    push(vm, static_cast<int32_t>(first));
  };
  using enum script::AinDataType;
  const script::AinType* inner = d.array_type.get();
  switch (d.data) {
    case RefInt:
    case RefFloat:
    case RefFuncType:
    case RefBool:
    case RefLongInt:
    case UnknownType87:
    case RefEnum: push_reference(); return {};
    case Wrap:
      if (!inner || is_heap_kind(static_cast<int32_t>(inner->data))) {
        // The wrapped heap value is passed as the element's own slot number, without the copy that
        // a by-value parameter gets.
        push(vm, v);
      } else if (inner->data == Iface || inner->data == IfaceWrap) {
        // An interface in a wrapper is a pair on the stack; an element that
        // is itself a wrapper holds only the object, the pair's second word is 0.
        push(vm, v);
        if (array_element_type(*p) == code_of(Wrap)) push(vm, 0);
      } else {
        push_reference();
      }
      return {};
    case Option: {
      // The callback takes as many words as its declared type has, so an element of another width
      // would leave the stack out of step.
      if (w != script::ain::type_slot_count(d, vm.version()))
        return std::unexpected(message("Invalid optional array callback"));
      std::vector<int32_t> words(p->values.begin() + static_cast<std::ptrdiff_t>(at),
                                 p->values.begin() + static_cast<std::ptrdiff_t>(at) + w);
      // The last word is the option's empty mark: 0 means a value is present.
      if (words.back() == 0 && inner && is_heap_kind(static_cast<int32_t>(inner->data)))
        words[0] = TRY(heap::copy_value(vm.heap, words[0], static_cast<int32_t>(inner->data)));
      for (int32_t word : words) push(vm, word);
      return {};
    }
    case Iface:
    case IfaceWrap:
      if (w != 2) return std::unexpected(message("Invalid interface array callback"));
      push(vm, v);
      push(vm, p->values[at + 1]);
      return {};
    default:
      if (is_heap_kind(static_cast<int32_t>(d.data))) {
        // The callback gets its own copy, so the array's element stays valid if the callback
        // releases its argument.
        push(vm, TRY(heap::copy_value(vm.heap, v, static_cast<int32_t>(d.data))));
        return {};
      }
      push(vm, v);
      return {};
  }
}

VmResult<void> push_array_element(Vm& vm, int32_t slot, int32_t i, int32_t param_type) {
  return push_array_element(vm, slot, i, script::AinType(static_cast<script::AinDataType>(param_type), -1, 0));
}

}  // namespace core_hll

namespace {

// Merge sort over element positions instead of words. The elements are read from the live array at
// each comparison, and the sort itself does not write to it.
struct IndexSort {
  Vm& vm;
  VmHost& host;
  int32_t slot;
  // These are references, so the types must outlive the sort.
  const script::AinType &first_type, &second_type;
  int32_t f, struct_page;
  std::vector<int32_t> scratch;

  VmResult<void> sort(std::span<int32_t> v) {
    if (v.size() <= 1) return {};
    const std::size_t half = v.size() / 2;
    TRY(sort(v.subspan(0, half)));
    TRY(sort(v.subspan(half)));
    scratch.assign(v.begin(), v.end());
    std::size_t l = 0, r = half, o = 0;
    while (l < half && r < v.size()) {
      // The right element goes first and the left one second, so the function is asked whether the
      // right one belongs before the left. With 5 on the left and 3 on the right, a "less than"
      // function gets (3, 5), answers non-zero, and the right index is taken. Equal elements
      // answer 0 and keep their order.
      TRY(core_hll::push_array_element(vm, slot, scratch[r], first_type));
      TRY(core_hll::push_array_element(vm, slot, scratch[l], second_type));
      TRY(run_function(vm, f, struct_page, host));
      const int32_t c = TRY(pop_value(vm));
      v[o++] = c != 0 ? scratch[r++] : scratch[l++];
    }
    while (l < half) v[o++] = scratch[l++];
    while (r < v.size()) v[o++] = scratch[r++];
    return {};
  }
};

}  // namespace

// Reorders `indices` and leaves the array alone, so applying the order is up to the caller. If a
// comparison fails, the merge stops partway and `indices` may contain repeated entries, so it must
// be discarded on error.
VmResult<void> sort_by_script_function(Vm& vm, std::vector<int32_t>& indices, int32_t slot,
                                       const script::AinType& first_type, const script::AinType& second_type,
                                       int32_t f, int32_t struct_page, VmHost& host) {
  IndexSort s{vm, host, slot, first_type, second_type, f, struct_page, {}};
  return s.sort(indices);
}

}  // namespace vm
