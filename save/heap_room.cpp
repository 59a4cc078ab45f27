// The heap's room for a load: what its let-go frees, and the check.
#include "save/heap_room.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/try.h"
#include "save/global_format.h"
#include "save/globals.h"
#include "script/ain_type.h"
#include "vm/page.h"

namespace save {

namespace {

// What letting go of the values frees, as the heap measures it: the slots
// whose last reference goes and the pages and texts they hold. The release
// is followed as heap::unref follows it (the local parent, then every
// variable of a heap-reference type), with a count of the references left
// for each slot met, so that an object held from elsewhere stops the walk
// and each object is looked at once.
struct Freed {
  std::size_t bytes = 0;
  std::size_t slots = 0;
};

Freed freed_by(const vm::Vm& vm, std::span<const HeldValue> let_go) {
  Freed out;
  const vm::Heap& h = vm.heap;
  // References left of each slot met; -1 for one not met yet.
  std::vector<int32_t> left;
  std::vector<int32_t> freed;
  auto drop = [&](int32_t s) {
    if (!h.in_table(s) || h.slot(static_cast<std::size_t>(s)).ref_count <= 0) return;
    if (left.empty()) left.assign(h.size(), -1);
    int32_t& l = left[static_cast<std::size_t>(s)];
    if (l == -1) l = h.slot(static_cast<std::size_t>(s)).ref_count;
    if (l == 0) return;
    if (--l == 0) freed.push_back(s);
  };
  for (const HeldValue& v : let_go)
    if (releases_slot(v.type) && v.word > 0) drop(v.word);
  while (!freed.empty()) {
    const int32_t s = freed.back();
    freed.pop_back();
    const vm::HeapSlot& hs = h.slot(static_cast<std::size_t>(s));
    ++out.slots;
    if (const vm::Page* p = hs.page()) {
      out.bytes += vm::Heap::kPageOverhead + (p->values.capacity() + p->delegate_envs.capacity()) * sizeof(int32_t);
      drop(p->local_parent);
      for (std::size_t i = 0; i < p->values.size(); ++i) {
        const int32_t w = p->values[i];
        if (w != -1 && script::ain::is_heap_ref_type(vm::page::var_type(*p, vm.image, static_cast<int32_t>(i))))
          drop(w);
      }
    } else if (const core::VexlonString* t = hs.string()) {
      // A text another holder keeps goes on being counted (by its share, which
      // only grows): only a sole holder's bytes come free.
      if (t->ref_count() == 1) out.bytes += t->size() + vm::Heap::kTextOverhead;
    }
  }
  return out;
}

}  // namespace

vm::VmResult<ArrayShape> array_shape(int32_t type, int32_t element) {
  constexpr int32_t kGeneric = script::ain::code_of(script::AinDataType::Array);
  ArrayShape s;
  s.code = TRY(vm::ain_type::array_type_of(type));
  s.element = element;
  if (element == -1 && s.code != kGeneric) {
    s.element = script::ain::element_type_of(s.code);
  } else if (s.code == kGeneric) {
    const int32_t typed = script::ain::array_for_element(element);
    if (typed != kGeneric)
      s.code = typed;
    else
      s.recorded = element;
  }
  return s;
}

vm::VmResult<HeapNeed> StructDefaults::of_at(int32_t n, int depth) {
  using script::AinDataType;
  if (auto it = m_known.find(n); it != m_known.end()) return it->second;
  if (n < 0 || static_cast<std::size_t>(n) >= m_ain.structs.size())
    return std::unexpected(vm::VmError::invalid_struct_index(n));
  // new_struct stops at this depth; an image declaring a struct inside
  // itself meets it.
  if (depth > 256) return std::unexpected(vm::VmError::message(fmt::format("struct nesting too deep at struct {}", n)));
  const script::AinStruct& st = m_ain.structs[static_cast<std::size_t>(n)];
  HeapNeed need;
  need.page(st.members.size());
  for (std::size_t i = 0; i < st.members.size(); ++i) {
    const script::AinType& t = st.members[i].type;
    using enum AinDataType;
    if (i == 0 && !st.vmethods.empty() && t.data == Array && t.array_type && t.array_type->data == Int) {
      need.page(st.vmethods.size());
    } else if (t.data == Struct && m_ain.version < 14) {
      need.add(TRY(of_at(t.struc, depth + 1)));
    } else if (t.data == Array && t.array_type) {
      need.page(0);
    } else if (t.data == String) {
      need.text(0);
    } else if (is_array_code(script::ain::code_of(t.data)) || t.data == Delegate) {
      need.null_page();
    }
    // An optional member the struct has no room for.
    if (m_ain.version >= 14 && t.data == Option) {
      const int64_t w = script::ain::type_slot_count(t, m_ain.version);
      if (w > 0 && static_cast<int64_t>(i) + w > static_cast<int64_t>(st.members.size()))
        return std::unexpected(vm::VmError::message("Truncated optional variable"));
    }
  }
  m_known.emplace(n, need);
  return need;
}

std::string past_heap_reason() {
  return fmt::format("its values would pass the heap's limits of {} bytes and {} objects", vm::Heap::kMaxBytes,
                     vm::Heap::kMaxSlots);
}

std::optional<std::string> heap_refuses(const vm::Vm& vm, const HeapNeed& need, std::span<const HeldValue> let_go) {
  const vm::Heap& h = vm.heap;
  if (need.past_any_heap()) return past_heap_reason();
  // Nothing to let go when the values fit beside what the heap holds; the
  // walk of what the let-go frees is made only when they do not.
  const std::size_t limit = h.byte_limit();
  const std::size_t held = vm.load_heap_room ? limit - std::min(*vm.load_heap_room, limit) : h.measure();
  auto fits = [&](const Freed& freed) -> std::optional<std::string> {
    const std::size_t free_slots = h.free_count() + freed.slots;
    const std::size_t steps =
        need.slots > free_slots ? (need.slots - free_slots + vm::Heap::kGrowth - 1) / vm::Heap::kGrowth : 0;
    if (h.size() + steps * vm::Heap::kGrowth > vm::Heap::kMaxSlots)
      return fmt::format("its values would pass the heap's limit of {} objects", vm::Heap::kMaxSlots);
    // The table counts all the room it takes as it grows, which it takes in
    // steps larger than the slots asked for.
    const std::size_t table = std::max(steps * vm::Heap::kGrowth * vm::Heap::kSlotBytes,
                                       h.slot_growth_bytes(need.slots - std::min(need.slots, freed.slots)));
    const std::size_t after = held - std::min(freed.bytes, held) + need.bytes + table;
    if (after > limit) return fmt::format("its values would pass the heap's limit of {} bytes", limit);
    return std::nullopt;
  };
  if (!fits(Freed{})) return std::nullopt;
  return fits(freed_by(vm, let_go));
}

}  // namespace save
