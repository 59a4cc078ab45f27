// The heap: slot table, allocation, release without destructors, deep copies,
// struct and array construction.
#include "vm/heap.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/compiler.h"
#include "script/ain.h"
#include "vm/vm.h"

namespace vm {

namespace {

// Struct members that are structs themselves are built inside their owner; an
// image that nests deeper than this (or declares a struct inside itself) is refused.
constexpr int kMaxStructNesting = 256;
constexpr std::size_t kSlotBytes = Heap::kSlotBytes;

// The table doubles its room while it is small. Past kFirstLargeRoom slots
// it takes room for kLargeRoom at once (36 MiB of the budget, for a table
// few games pass), and doubles from there: a game that makes a few hundred
// thousand objects at its start moves the table once past the small steps,
// not once for every doubling up to its size.
constexpr std::size_t kFirstLargeRoom = std::size_t{1} << 16;
constexpr std::size_t kLargeRoom = std::size_t{1} << 20;

// The room the table takes when it needs at least `need` slots and has `had`.
std::size_t next_capacity(std::size_t had, std::size_t need) {
  std::size_t cap = std::max({2 * had, need, Heap::kGrowth});
  if (cap > kFirstLargeRoom) cap = std::max(cap, kLargeRoom);
  return cap;
}

// The entries heap::unref's list keeps room for between releases.
constexpr std::size_t kKeptReleaseRoom = 256;

VEXLON_HOT_PATH void recycle(Heap& h, HeapSlot::Payload& payload) {
  if (auto* p = std::get_if<std::unique_ptr<Page>>(&payload); p && *p) h.keep_empty_page_record(std::move(*p));
  payload = HeapSlot::Empty{};
}

// True when the release walk would find nothing to release in the page: no
// parent environment, and an array of one element type (no element layout)
// whose type is not a heap reference, or whose values are all -1. The type
// is looked at once instead of per element; every other page takes the walk.
bool releases_nothing_else(const Heap& h, const Page& page) {
  if (h.in_table(page.local_parent) || page.page_type != PageType::ArrayPage || page.element_layout) return false;
  const auto first = std::ranges::find_if(page.values, [](int32_t w) { return w != -1; });
  if (first == page.values.end()) return true;
  const auto i = static_cast<int32_t>(first - page.values.begin());
  // An optional element's type depends on its words: the walk reads them.
  if (page::var_decl(page, h.ain(), i).data == static_cast<int32_t>(script::AinDataType::Option)) return false;
  return !script::ain::is_heap_ref_type(page::var_type(page, h.ain(), i));
}

}  // namespace

Heap::Heap(const script::Ain* ain) : m_ain(ain) {
  // The first step and the spare one kept beyond it (see grow).
  reserve_table(2 * kGrowth);
  heap::reset(*this);
}

void Heap::grow() {
  const std::size_t old = m_slots.size();
  const std::size_t want = old + kGrowth;
  // No spare step: the table was put back from a save, or the spare was used
  // up within one call after the heap went over its limit (a library making
  // slots past it before the run loop stops the script). The table takes the
  // room regardless, as no allocation can be refused a slot, and as much of
  // it as it would have taken, so that such a call moves it a few times, not
  // once a step.
  if (want > m_slots.capacity()) [[unlikely]] {
    const std::size_t cap = next_capacity(m_slots.capacity(), want + kGrowth);
    count((cap - m_slots.capacity()) * kSlotBytes);
    reserve_table(cap);
  }
  m_slots.resize(want);
  m_free_slots.resize(want);
  for (std::size_t i = 0; i < kGrowth; ++i) m_free_slots[old + i] = static_cast<int32_t>(old + i);
  // The table keeps room for one more step beyond its slots, and takes the
  // room for the steps after that (see next_capacity) while the budget has
  // it: the new buffers are counted whole, and the table moves into them
  // while the old ones are still held. Without that room the heap is over its limit, and
  // the spare step serves the instruction that is running until the run loop
  // stops the script, so the table never moves past the budget.
  if (want + kGrowth > m_slots.capacity()) {
    const std::size_t cap = next_capacity(m_slots.capacity(), want + kGrowth);
    const std::size_t room = (cap - m_slots.capacity()) * kSlotBytes;
    if (make_room(room)) {
      reserve_table(cap);
    } else {
      // Counted as asked for, so that the budget's error names what the
      // table would have taken.
      m_counted += room;
      m_over_limit = true;
    }
  }
  if (want > kMaxSlots) m_over_limit = true;
}

std::size_t Heap::slot_growth_bytes(std::size_t n) const {
  if (n <= free_count()) return 0;
  // The steps grow() would add, and the room it would take for them and the
  // spare step beyond, at each step that needs more.
  const std::size_t steps = (n - free_count() + kGrowth - 1) / kGrowth;
  const std::size_t size = m_slots.size() + steps * kGrowth;
  std::size_t cap = m_slots.capacity();
  while (cap < size + kGrowth) cap = next_capacity(cap, cap + 1);
  return (cap - m_slots.capacity()) * kSlotBytes;
}

void Heap::reserve_table(std::size_t slots) {
  m_slots.reserve(slots);
  m_free_slots.reserve(slots);
}

const std::shared_ptr<const ElementLayout>& Heap::declared_layout(const script::AinType& element) {
  auto [it, made] = m_layouts.try_emplace(&element);
  if (made) {
    auto layout = std::make_shared<ElementLayout>();
    layout->type = std::make_shared<const script::AinType>(element);
    layout->words = std::max(1, script::ain::type_slot_count(element, m_ain->version));
    it->second = std::move(layout);
  }
  return it->second;
}

std::size_t Heap::measure() const {
  const auto page_bytes = [](const Page& p) {
    return kPageOverhead + (p.values.capacity() + p.delegate_envs.capacity()) * sizeof(int32_t);
  };
  // The table's buffers count whole, the room kept for growth with them.
  std::size_t total = m_slots.capacity() * sizeof(HeapSlot) + m_free_slots.capacity() * sizeof(int32_t);
  for (const auto& p : m_page_pool) total += page_bytes(*p);
  for (const HeapSlot& s : m_slots) {
    if (s.ref_count <= 0) continue;
    if (const Page* p = s.page()) {
      total += page_bytes(*p);
    } else if (const core::VexlonString* t = s.string()) {
      total += (t->capacity() + kTextOverhead) / std::max<uint32_t>(1, t->ref_count());
    }
  }
  return total;
}

void Heap::recount() {
  m_counted = measure();
  m_over_limit = m_slots.size() > kMaxSlots || m_counted > m_byte_limit;
}

bool Heap::make_room_measured(std::size_t bytes) {
  recount();
  if (m_counted + bytes > m_byte_limit) return false;
  m_counted += bytes;
  return true;
}

namespace heap {

namespace {

void reset_to(std::size_t free_pos, RelocatingTable<HeapSlot>& slots, RelocatingTable<int32_t>& free_slots,
              std::size_t& pos, uint32_t& next_seq) {
  const std::size_t n = std::max(Heap::kGrowth, slots.size());
  slots.clear();
  slots.resize(n);
  free_slots.resize(n);
  for (std::size_t i = 0; i < n; ++i) free_slots[i] = static_cast<int32_t>(i);
  next_seq = 1;
  pos = free_pos;
}

VmError page_index_error(int32_t s) { return VmError::invalid_page_index(s); }

}  // namespace

void reset(Heap& h) {
  reset_to(1, h.m_slots, h.m_free_slots, h.m_free_pos, h.m_next_seq);
  h.recount();
}
void clear(Heap& h) {
  reset_to(0, h.m_slots, h.m_free_slots, h.m_free_pos, h.m_next_seq);
  h.recount();
}

VmError limit_error(const Heap& h) {
  if (h.size() > Heap::kMaxSlots) return VmError::too_many_heap_objects(Heap::kMaxSlots);
  return VmError::heap_too_large(h.counted_bytes(), h.byte_limit());
}

void rebuild_free_list(Heap& h) {
  h.m_free_slots.assign(h.m_slots.size(), 0);
  std::size_t live = 0;
  for (const auto& s : h.m_slots)
    if (s.ref_count > 0) ++live;
  h.m_free_pos = live;
  std::size_t pos = live;
  for (std::size_t i = 0; i < h.m_slots.size(); ++i)
    if (h.m_slots[i].ref_count <= 0) h.m_free_slots[pos++] = static_cast<int32_t>(i);
  h.recount();
}

void install_global_page(Heap& h, std::size_t n) {
  auto page = h.new_page_record();
  page->page_type = PageType::GlobalPage;
  page->index = 0;
  page->array_rank = 0;
  page->values.assign(n, 0);
  if (h.size() == 0) reset(h);
  h.count(Heap::kPageOverhead + n * sizeof(int32_t));
  // Slot 0 is reserved by the reset, outside the free list's use.
  auto& slot = h.slot(0);
  slot.payload = std::move(page);
  slot.ref_count = 1;
  slot.is_string = false;
  slot.seq = h.m_next_seq++;
}

VEXLON_HOT_PATH int32_t take_slot(Heap& h, bool is_string) {
  if (!h.has_free_slot()) h.grow();
  const int32_t s = h.take_free_slot(is_string);
  auto& slot = h.slot(static_cast<std::size_t>(s));
  if (is_string)
    slot.payload = core::VexlonString();
  else
    recycle(h, slot.payload), slot.payload = HeapSlot::NullPage{};
  return s;
}

VEXLON_HOT_PATH int32_t alloc_page(Heap& h, OptPage page) {
  if (!page) return take_slot(h, false);
  if (!h.has_free_slot()) h.grow();
  const int32_t s = h.take_free_slot(false);
  HeapSlot::Payload& payload = h.slot(static_cast<std::size_t>(s)).payload;
  // A free slot is empty; a record left in one is kept, as take_slot keeps it.
  if (!std::holds_alternative<HeapSlot::Empty>(payload)) [[unlikely]]
    recycle(h, payload);
  // The page's words were counted where they were made.
  h.count(Heap::kPageOverhead);
  payload.emplace<std::unique_ptr<Page>>(std::move(page));
  return s;
}

VEXLON_HOT_PATH std::unique_ptr<Page> take_back_lent_page(Heap& h, int32_t s, const Page* page) {
  if (!page || !h.in_table(s)) return nullptr;
  HeapSlot& hs = h.slot(static_cast<std::size_t>(s));
  if (hs.ref_count != 1 || hs.is_string || hs.page() != page) return nullptr;
  auto out = std::move(*std::get_if<std::unique_ptr<Page>>(&hs.payload));
  h.give_back_slot(s);
  return out;
}

// The release order is the owner's parent environment first, then its
// variables from first to last, each released completely before the next, then
// the owner's slot. An explicit stack keeps that order for object graphs of any
// depth without native recursion.
VEXLON_HOT_PATH void unref(Heap& h, int32_t slot) {
  if (!h.in_table(slot)) return;
  HeapSlot& hs = h.slot(slot);
  if (hs.ref_count <= 0) return;
  if (hs.ref_count > 1) {
    --hs.ref_count;
    return;
  }
  // The last reference to a slot that holds no page (a string, most often),
  // or to an array of plain values (the common int, float and bool arrays):
  // there is nothing to walk, and the slot (and record) go back at once, as
  // the walk would give them back.
  const Page* page = hs.page();
  if (!page) {
    h.give_back_slot(slot);
    return;
  }
  if (releases_nothing_else(h, *page)) {
    HeapSlot::Payload payload = std::move(hs.payload);
    h.give_back_slot(slot);
    recycle(h, payload);
    return;
  }
  std::vector<Heap::Release>& stack = h.m_releasing;
  // Left over only when an earlier release was cut short by an exception.
  stack.clear();
  auto enter = [&](int32_t s) {
    if (!h.in_table(s) || h.slot(s).ref_count <= 0) return;
    auto& hs = h.slot(s);
    if (hs.ref_count > 1) {
      --hs.ref_count;
      return;
    }
    // Counted as free from here on, so that a reference cycle back to this slot
    // is ignored instead of releasing it twice.
    hs.ref_count = 0;
    stack.push_back(Heap::Release{s, std::move(hs.payload)});
    hs.payload = HeapSlot::Empty{};
  };
  enter(slot);
  while (!stack.empty()) {
    Heap::Release& f = stack.back();
    Page* page = nullptr;
    if (auto* p = std::get_if<std::unique_ptr<Page>>(&f.payload)) page = p->get();
    if (page) {
      if (!f.parent_done) {
        f.parent_done = true;
        enter(page->local_parent);
        continue;
      }
      bool descended = false;
      while (f.next < page->values.size()) {
        const auto i = static_cast<int32_t>(f.next++);
        const int32_t w = page->values[i];
        if (w == -1 || !script::ain::is_heap_ref_type(page::var_type(*page, h.ain(), i))) continue;
        const std::size_t depth = stack.size();
        enter(w);
        if (stack.size() != depth) {
          descended = true;
          break;
        }
      }
      if (descended) continue;
    }
    h.give_back_slot(f.slot);
    HeapSlot::Payload payload = std::move(f.payload);
    stack.pop_back();
    recycle(h, payload);
  }
  // The list keeps its room for the next release, unless a deep graph grew it.
  if (stack.capacity() > kKeptReleaseRoom) std::vector<Heap::Release>().swap(stack);
}

VEXLON_HOT_PATH VmResult<void> ref(Heap& h, int32_t slot) {
  if (!h.is_live(slot)) return std::unexpected(VmError::invalid_heap_index(slot));
  ++h.slot(slot).ref_count;
  return {};
}

VmResult<int32_t> read_var(const Heap& h, int32_t s, int32_t n) {
  const Page* p = h.is_live(s) ? h.slot(s).page() : nullptr;
  if (!p || n < 0 || static_cast<std::size_t>(n) >= p->values.size())
    return std::unexpected(VmError::out_of_bounds_page_access(s, n));
  return p->values[n];
}

VmResult<void> write_var(Heap& h, int32_t s, int32_t n, int32_t word) {
  Page* p = h.is_live(s) ? h.slot(s).page() : nullptr;
  if (!p || n < 0 || static_cast<std::size_t>(n) >= p->values.size())
    return std::unexpected(VmError::out_of_bounds_page_access(s, n));
  p->values[n] = word;
  return {};
}

VmResult<void> check_string_size(std::size_t bytes) {
  if (bytes > Vm::kMaxStringBytes) [[unlikely]]
    return std::unexpected(VmError::string_too_long(bytes, Vm::kMaxStringBytes));
  return {};
}

VmResult<int32_t> alloc_checked_string(Heap& h, core::VexlonString text) {
  TRY(check_string_size(text.size()));
  return alloc_string(h, std::move(text));
}

VmResult<void> set_string(Heap& h, int32_t s, core::VexlonString text) {
  if (!h.is_live(s) || !h.slot(s).is_string) return std::unexpected(VmError::invalid_string_index(s));
  h.count_text(text);
  h.slot(s).payload = std::move(text);
  return {};
}

VEXLON_HOT_PATH VmResult<const core::VexlonString*> string_at(const Heap& h, int32_t s) {
  const auto* str = h.live_string(s);
  if (!str) return std::unexpected(VmError::invalid_string_index(s));
  return str;
}

VmResult<Page*> page_at(const Heap& h, int32_t s) {
  Page* p = h.live_page(s);
  if (!p) return std::unexpected(page_index_error(s));
  return p;
}

VmResult<void> replace_page(Heap& h, int32_t s, OptPage page) {
  if (!h.is_live(s) || h.slot(s).is_string) return std::unexpected(page_index_error(s));
  recycle(h, h.slot(s).payload);
  if (page)
    h.slot(s).payload = std::move(page);
  else
    h.slot(s).payload = HeapSlot::NullPage{};
  return {};
}

int32_t default_value(Heap& h, int32_t t) {
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(t)) {
    case String: return alloc_string(h, core::VexlonString());
    case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case ArrayFuncType: case ArrayBool: case ArrayLongInt: case Delegate: case ArrayDelegate: case Array:
      return alloc_page(h, nullptr);
    case Struct: case RefInt: case RefFloat: case RefString: case RefStruct: case RefArrayInt: case RefArrayFloat: case RefArrayString: case RefArrayStruct: case RefFuncType: case RefArrayFuncType:
    case RefBool: case RefArrayBool: case RefLongInt: case RefArrayLongInt: case RefDelegate: case RefArrayDelegate: case RefArray: case Wrap: case UnknownType87: case Iface: case RefEnum: case IfaceWrap:
      return -1;
    default:
      return 0;
  }
}

namespace {

bool is_page_copy_type(int32_t t) {
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(t)) {
    case Struct: case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case ArrayFuncType: case ArrayBool: case ArrayLongInt: case Delegate: case ArrayDelegate: case Array:
      return true;
    default:
      return false;
  }
}

// The source page of a page-copying value: the page, or none for a NullPage slot.
VmResult<const Page*> copy_source(const Heap& h, int32_t s) {
  if (!h.is_live(s) || h.slot(s).is_string) return std::unexpected(page_index_error(s));
  const auto& slot = h.slot(s);
  if (slot.is_null_page()) return nullptr;
  if (const Page* p = slot.page()) return p;
  return std::unexpected(page_index_error(s));
}

// A copy of the page's record whose environments hold references of their own;
// the values are filled in by the caller.
VmResult<OptPage> shallow_copy(Heap& h, const Page& src) {
  auto out = h.new_page_record();
  out->page_type = src.page_type;
  out->index = src.index;
  out->local_struct_ptr = src.local_struct_ptr;
  out->local_parent = src.local_parent;
  out->array_struct_type = src.array_struct_type;
  out->array_rank = src.array_rank;
  out->v11_elem_type = src.v11_elem_type;
  out->element_layout = src.element_layout;
  out->delegate_envs = src.delegate_envs;
  if (h.over_limit()) [[unlikely]]
    return std::unexpected(limit_error(h));
  TRY(reserve_bytes(h, src.values.size() * sizeof(int32_t)));
  out->values.assign(src.values.size(), 0);
  if (src.local_parent != -1 && h.in_table(src.local_parent)) TRY(ref(h, src.local_parent));
  for (int32_t e : src.delegate_envs)
    if (e != -1 && h.in_table(e)) TRY(ref(h, e));
  return out;
}

// Deep copy of a page graph with an explicit stack. A nested page's slot is
// taken after everything inside it is copied, as a recursive copy would do.
VmResult<OptPage> deep_copy(Heap& h, const Page& root) {
  struct Frame {
    OptPage dest;
    const Page* src;
    std::size_t next = 0;
    std::size_t parent_var = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({TRY(shallow_copy(h, root)), &root});
  const int32_t version = h.ain().version;
  while (true) {
    Frame& f = stack.back();
    bool descended = false;
    while (f.next < f.src->values.size()) {
      const auto i = static_cast<int32_t>(f.next++);
      const int32_t v = f.src->values[i];
      const int32_t t = page::var_type(*f.src, h.ain(), i);
      if (is_page_copy_type(t) && !(version >= 14 && v == -1)) {
        const Page* inner = TRY(copy_source(h, v));
        if (!inner) {
          f.dest->values[i] = alloc_page(h, nullptr);
          continue;
        }
        OptPage dest = TRY(shallow_copy(h, *inner));
        stack.push_back({std::move(dest), inner, 0, static_cast<std::size_t>(i)});
        descended = true;
        break;
      }
      f.dest->values[i] = TRY(copy_value(h, v, t));
    }
    if (descended) continue;
    if (stack.size() == 1) return std::move(stack.back().dest);
    Frame done = std::move(stack.back());
    stack.pop_back();
    stack.back().dest->values[done.parent_var] = alloc_page(h, std::move(done.dest));
  }
}

}  // namespace

VmResult<int32_t> copy_value(Heap& h, int32_t v, int32_t t) {
  const int32_t version = h.ain().version;
  if (version >= 14 && v == -1) return v;
  if (t == script::ain::code_of(script::AinDataType::String)) {
    const core::VexlonString* s = TRY(string_at(h, v));
    return alloc_string(h, *s);
  }
  if (is_page_copy_type(t)) {
    OptPage copy = TRY(copy_page_slot(h, v));
    return alloc_page(h, std::move(copy));
  }
  if (script::ain::is_shared_reference_type(t, version)) {
    if (v != -1 && h.in_table(v)) TRY(ref(h, v));
    return v;
  }
  return v;
}

VmResult<OptPage> copy_page_slot(Heap& h, int32_t s) {
  const Page* src = TRY(copy_source(h, s));
  if (!src) return OptPage{};
  return deep_copy(h, *src);
}

VmResult<OptPage> copy_page(Heap& h, const Page* page) {
  if (!page) return OptPage{};
  return deep_copy(h, *page);
}

namespace {

VmResult<int32_t> new_struct_at_depth(Heap& h, int32_t n, int depth) {
  const script::Ain& ain = h.ain();
  if (n < 0 || static_cast<std::size_t>(n) >= ain.structs.size())
    return std::unexpected(VmError::invalid_struct_index(n));
  if (depth > kMaxStructNesting)
    return std::unexpected(VmError::message(fmt::format("struct nesting too deep at struct {}", n)));
  const auto& st = ain.structs[n];
  if (h.over_limit()) [[unlikely]]
    return std::unexpected(limit_error(h));
  TRY(reserve_bytes(h, st.members.size() * sizeof(int32_t)));
  auto page = h.new_page_record();
  page->page_type = PageType::StructPage;
  page->index = n;
  page->array_rank = 0;
  page->values.assign(st.members.size(), 0);
  const int32_t slot = alloc_page(h, std::move(page));
  for (std::size_t i = 0; i < st.members.size(); ++i) {
    const auto& type = st.members[i].type;
    using enum script::AinDataType;
    const auto t = type.data;
    int32_t word;
    if (i == 0 && !st.vmethods.empty() && t == Array && type.array_type && type.array_type->data == Int) {
      auto arr = h.new_page_record();
      *arr = page::make_array(script::ain::code_of(ArrayInt), -1, 1, 0, -1);
      arr->values = st.vmethods;
      word = alloc_page(h, std::move(arr));
    } else if (t == Struct && ain.version < 14) {
      word = TRY(new_struct_at_depth(h, type.struc, depth + 1));
    } else if (t == Array && type.array_type) {
      word = alloc_page(h, new_declared_array(h, *type.array_type));
    } else {
      word = default_value(h, script::ain::code_of(t));
    }
    // Building members may grow the table; look the page up again.
    h.slot(slot).page()->values[i] = word;
  }
  TRY(init_optionals(h, slot, 0));
  return slot;
}

}  // namespace

VmResult<int32_t> new_struct(Heap& h, int32_t n) { return new_struct_at_depth(h, n, 0); }

std::unique_ptr<Page> new_declared_array(Heap& h, const script::AinType& element) {
  auto arr = h.new_page_record();
  const auto data = static_cast<int32_t>(element.data);
  *arr = page::make_array(script::ain::array_for_element(data), element.struc, 1, 0, data);
  arr->element_layout = h.declared_layout(element);
  return arr;
}

VEXLON_HOT_PATH VmResult<void> init_optionals(Heap& h, int32_t s, int32_t first) {
  const script::Ain& ain = h.ain();
  if (ain.version < 14) return {};
  Page* p = h.live_page(s);
  if (!p) return std::unexpected(page_index_error(s));
  for (int32_t i = std::max(first, 0); static_cast<std::size_t>(i) < p->values.size(); ++i) {
    if (page::var_decl(*p, ain, i).data != script::ain::code_of(script::AinDataType::Option)) continue;
    script::AinType full;
    const script::AinType* tp = nullptr;
    if (p->page_type == PageType::ArrayPage && p->element_layout) {
      tp = p->element_layout->type.get();
    } else {
      const script::AinVariable* v = nullptr;
      if (p->page_type == PageType::GlobalPage) v = &ain.globals[i];
      else if (p->page_type == PageType::LocalPage) v = &ain.functions[p->index].vars[i];
      else if (p->page_type == PageType::StructPage) v = &ain.structs[p->index].members[i];
      if (v) tp = &v->type;
    }
    if (!tp) continue;
    const int64_t w = script::ain::type_slot_count(*tp, ain.version);
    if (w <= 0) continue;
    if (static_cast<int64_t>(i) + w > static_cast<int64_t>(p->values.size()))
      return std::unexpected(VmError::message("Truncated optional variable"));
    for (int64_t k = 0; k < w; ++k) p->values[i + k] = -1;
    p->values[i + w - 1] = 1;
  }
  return {};
}

VmResult<void> check_array_size(int32_t rank, std::span<const int32_t> sizes) {
  int64_t total = 1;
  for (int32_t d = 0; d < rank && static_cast<std::size_t>(d) < sizes.size(); ++d) {
    total *= std::max<int64_t>(sizes[d], 0) + (d + 1 < rank ? 1 : 0);
    if (total > kMaxArrayElements)
      return std::unexpected(VmError::message(fmt::format("array too large: {} elements", sizes[0])));
  }
  return {};
}

VmResult<OptPage> new_array(Heap& h, int32_t rank, std::span<const int32_t> sizes, int32_t c, int32_t struct_type,
                            int32_t e) {
  if (rank <= 0 || sizes.empty()) return OptPage{};
  c = TRY(ain_type::array_type_of(c));
  int32_t v11 = -1;
  constexpr int32_t kGenericArray = script::ain::code_of(script::AinDataType::Array);
  if (e == -1 && c != kGenericArray) {
    e = script::ain::element_type_of(c);
  } else if (c == kGenericArray) {
    const int32_t typed = script::ain::array_for_element(e);
    if (typed != kGenericArray) c = typed;
    else v11 = e;
  }
  // The whole allocation is checked before any of it is made.
  TRY(check_array_size(rank, sizes));
  const auto n = static_cast<std::size_t>(std::max(0, sizes[0]));
  TRY(reserve_bytes(h, n * sizeof(int32_t)));
  auto page = h.new_page_record();
  *page = page::make_array(c, struct_type, rank, n, v11);
  page->local_struct_ptr = -1;
  page->local_parent = -1;
  for (auto& w : page->values) {
    // Elements that take slots stop at the heap's limits, not after them.
    if (h.over_limit()) [[unlikely]]
      return std::unexpected(limit_error(h));
    if (rank == 1) {
      w = e == code_of(AinDataType::Struct) ? -1 : default_value(h, e);
    } else {
      OptPage sub = TRY(new_array(h, rank - 1, sizes.subspan(1), c, struct_type, v11));
      w = alloc_page(h, std::move(sub));
    }
  }
  return page;
}

VmResult<int32_t> array_dim_len(const Heap& h, const Page* p, int32_t d) {
  if (!p || d < 1) return 0;
  while (true) {
    if (d > p->array_rank) return 0;
    if (d == 1) return static_cast<int32_t>(p->values.size() / static_cast<std::size_t>(page::element_words(*p)));
    if (p->values.empty()) return 0;
    const int32_t s = p->values[0];
    if (!h.is_live(s) || h.slot(s).is_string) return std::unexpected(page_index_error(s));
    if (h.slot(s).is_null_page()) return 0;
    p = h.slot(s).page();
    if (!p) return std::unexpected(page_index_error(s));
    --d;
  }
}

}  // namespace heap
}  // namespace vm
