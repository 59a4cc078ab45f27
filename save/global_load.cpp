// A binary global save assigned from its payload: the checking pass, the
// heap's room, and the building pass.
#include "save/global_load.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "core/short_quote.h"
#include "core/try.h"
#include "save/globals.h"
#include "save/heap_room.h"
#include "script/ain_type.h"

namespace save {

namespace {

using script::AinDataType;
using script::ain::code_of;
using vm::VmError;
using vm::VmResult;
using Text = GlobalSaveView::Text;

VmError bad(std::string_view what) { return VmError::message(fmt::format("Bad save file: {}", what)); }
VmError too_deep() { return bad("values nested too deeply"); }
// The error the checking pass stops with once its count passes what any
// heap holds; the load turns it into its refusal.
VmError past_any_heap() { return VmError::heap_too_large(vm::Heap::kMaxBytes + 1, vm::Heap::kMaxBytes); }

using walk::is_plain_word;

std::string_view view_of(Text t) { return {reinterpret_cast<const char*>(t.data()), t.size()}; }

class Loader {
 public:
  Loader(vm::Vm& vm, const GlobalSaveView& save) : m_vm(vm), m_save(save), m_defaults(vm.image) {}

  // Checking (the default) counts what the values take in `need`; building
  // makes them.
  void start_building() { m_build = true; }
  const HeapNeed& need() const { return m_need; }

  VmResult<int32_t> value(int32_t type, int32_t struc, int32_t rank, int32_t stored, int depth) {
    if (depth > kMaxValueDepth) return std::unexpected(too_deep());
    m_deepest = std::max(m_deepest, depth);
    if (is_plain_word(type)) return stored;
    vm::Heap& h = m_vm.heap;
    switch (type) {
      case code_of(AinDataType::String): {
        if (stored == kEmptyStringIndex) {
          if (!m_build) return counted([&] { m_need.text(0); });
          return vm::heap::alloc_string(h, core::VexlonString());
        }
        if (stored < 0 || static_cast<std::size_t>(stored) >= m_save.string_count())
          return std::unexpected(bad("string index out of bounds"));
        const Text t = m_save.string(static_cast<std::size_t>(stored));
        if (!m_build) {
          // A text past the string limit is the load's refusal.
          TRY(vm::heap::check_string_size(t.size()));
          return counted([&] { m_need.text(t.size()); });
        }
        return vm::heap::alloc_string(h, core::VexlonString::from_slice(t));
      }
      case code_of(AinDataType::Struct):
        return once(m_record_seen, stored, {stored, struc, 0, 0}, depth,
                    [&] { return structure(struc, stored, depth); });
      case code_of(AinDataType::Delegate):
        if (!m_build) return counted([&] { m_need.null_page(); });
        return vm::heap::alloc_page(h, nullptr);
      default: break;
    }
    if (is_array_code(type))
      return once(m_array_seen, stored, {stored, struc, rank, type}, depth,
                  [&] { return array(type, struc, rank, stored, depth); });
    return -1;
  }

 private:
  // A file may name one record or array from many places, which a save
  // never does (it writes an item for each path): such an item's check is
  // made twice at most, and then its count is taken again as it was, as
  // long as the depth it is met at leaves room for what lies below it. So
  // a file of a few records that unfold into more values than any heap holds
  // is found at once.
  struct Seen {
    HeapNeed need;
    int below = 0;
  };
  using SeenKey = std::array<int32_t, 4>;
  template <typename Walk>
  VmResult<int32_t> once(std::vector<uint8_t>& met, int32_t index, const SeenKey& key, int depth, Walk walk) {
    if (m_build || index < 0) return walk();
    const auto i = static_cast<std::size_t>(index);
    if (met.size() <= i) met.resize(i + 1, 0);
    if (!met[i]) {
      met[i] = 1;
      return walk();
    }
    if (auto it = m_seen.find(key); it != m_seen.end() && depth + it->second.below <= kMaxValueDepth) {
      m_need.add(it->second.need);
      if (m_need.past_any_heap()) return std::unexpected(past_any_heap());
      return 0;
    }
    const HeapNeed before = m_need;
    const int deepest = m_deepest;
    m_deepest = depth;
    auto r = walk();
    if (r) m_seen[key] = Seen{HeapNeed{m_need.bytes - before.bytes, m_need.slots - before.slots}, m_deepest - depth};
    m_deepest = std::max(deepest, m_deepest);
    return r;
  }

  template <typename Count>
  VmResult<int32_t> counted(Count count) {
    count();
    if (m_need.past_any_heap()) return std::unexpected(past_any_heap());
    return 0;
  }

  // The image member each field of a struct definition names (-1 for none),
  // the first member of that name as the loader finds it.
  const std::vector<int32_t>& fields_of(int32_t def, int32_t struc) {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(def)) << 32) | static_cast<uint32_t>(struc);
    auto it = m_fields.find(key);
    if (it != m_fields.end()) return it->second;
    const auto& members = member_names(struc);
    std::vector<int32_t> out;
    for (const GlobalSaveView::Field& f : m_save.struct_def(static_cast<std::size_t>(def)).fields) {
      auto m = members.find(view_of(f.name));
      out.push_back(m == members.end() ? -1 : m->second);
    }
    return m_fields.emplace(key, std::move(out)).first->second;
  }
  // Each member name of struct `struc` with the first member bearing it.
  const std::unordered_map<std::string_view, int32_t>& member_names(int32_t struc) {
    auto it = m_names.find(struc);
    if (it != m_names.end()) return it->second;
    std::unordered_map<std::string_view, int32_t> names;
    const auto& members = m_vm.image.structs[static_cast<std::size_t>(struc)].members;
    for (std::size_t i = 0; i < members.size(); ++i) names.emplace(members[i].name.view(), static_cast<int32_t>(i));
    return m_names.emplace(struc, std::move(names)).first->second;
  }

  VmResult<int32_t> structure(int32_t struc, int32_t stored, int depth) {
    const auto& ain = m_vm.image;
    if (stored < 0 || static_cast<std::size_t>(stored) >= m_save.record_count())
      return std::unexpected(bad("record index out of bounds"));
    if (struc < 0 || static_cast<std::size_t>(struc) >= ain.structs.size())
      return std::unexpected(bad("invalid struct_type"));
    const GlobalSaveView::Record rec = m_save.record(static_cast<std::size_t>(stored));
    const GlobalSaveView::StructDef* def = nullptr;
    Text name = rec.name;
    if (!m_save.names_in_records()) {
      if (rec.struct_def < 0 || static_cast<std::size_t>(rec.struct_def) >= m_save.struct_def_count())
        return std::unexpected(bad("invalid struct_def index"));
      def = &m_save.struct_def(static_cast<std::size_t>(rec.struct_def));
      name = def->name;
    }
    const script::AinStruct& st = ain.structs[static_cast<std::size_t>(struc)];
    if (view_of(name) != st.name.view()) return std::unexpected(bad("structure name mismatch"));
    int32_t slot = -1;
    if (m_build) {
      slot = TRY(vm::heap::new_struct(m_vm.heap, struc));
    } else {
      m_need.add(TRY(m_defaults.of(struc)));
      if (m_need.past_any_heap()) return std::unexpected(past_any_heap());
    }
    const std::vector<int32_t>* fields = def ? &fields_of(rec.struct_def, struc) : nullptr;
    for (uint32_t j = 0; j < rec.count; ++j) {
      const int32_t k = rec.value(j);
      if (k < 0 || static_cast<std::size_t>(k) >= m_save.keyval_count())
        return std::unexpected(bad("keyval index out of bounds"));
      const GlobalSaveView::Keyval kv = m_save.keyval(static_cast<std::size_t>(k));
      int32_t member = -1;
      int32_t type = kv.type;
      if (def) {
        if (j >= def->fields.size()) return std::unexpected(bad("field index out of bounds"));
        member = (*fields)[j];
        type = def->fields[j].type;
      } else {
        const auto& names = member_names(struc);
        auto m = names.find(view_of(kv.name));
        if (m != names.end()) member = m->second;
      }
      // A member the struct no longer has is passed over.
      if (member < 0) continue;
      const script::AinType& decl = st.members[static_cast<std::size_t>(member)].type;
      if (code_of(decl.data) != type) return std::unexpected(bad("structure member type mismatch"));
      const int32_t word = TRY(value(type, struct_of(decl), decl.rank, kv.value, depth + 1));
      if (m_build) {
        vm::Page* p = m_vm.heap.live_page(slot);
        int32_t& at = p->values[static_cast<std::size_t>(member)];
        if (releases_slot(type) && at > 0) vm::heap::unref(m_vm.heap, at);
        // Releasing may move nothing, but look the page up again all the same.
        m_vm.heap.live_page(slot)->values[static_cast<std::size_t>(member)] = word;
      }
    }
    return slot;
  }

  VmResult<int32_t> array(int32_t type, int32_t struc, int32_t rank, int32_t stored, int depth) {
    if (static_cast<uint32_t>(stored) >= m_save.array_count()) return std::unexpected(bad("array index out of bounds"));
    const GlobalSaveView::Array a = m_save.array(static_cast<std::size_t>(stored));
    if (a.rank == -1) {
      if (!m_build) return counted([&] { m_need.null_page(); });
      return vm::heap::alloc_page(m_vm.heap, nullptr);
    }
    if (a.rank != rank) return std::unexpected(bad("array rank mismatch"));
    // The dimensions outermost first, as new_array takes them; an array the
    // heap cannot make is the load's refusal, found before it is built.
    std::vector<int32_t> sizes(static_cast<std::size_t>(rank));
    for (int32_t d = 0; d < rank; ++d) sizes[static_cast<std::size_t>(rank - 1 - d)] = a.dim(d);
    if (!vm::heap::check_array_size(rank, sizes)) return std::unexpected(VmError::array_too_large());
    int32_t element = -1;
    if (type == code_of(AinDataType::Array) && a.flat_count > 0) {
      const int32_t e = m_save.flat_at(a.first_flat).element_type;
      element = script::ain::is_data_type(e) ? e : -1;
    }
    const ArrayShape shape = TRY(array_shape(type, element));
    std::size_t next = a.first_flat;
    vm::OptPage page = TRY(level(shape, struc, rank, sizes, next, depth + 1));
    if (!m_build) return 0;
    return vm::heap::alloc_page(m_vm.heap, std::move(page));
  }

  // One level of an array: its page (when building) with its sub-arrays, or
  // at the innermost level its elements from the next flat array.
  VmResult<vm::OptPage> level(const ArrayShape& shape, int32_t struc, int32_t rank, std::span<const int32_t> sizes,
                              std::size_t& next, int depth) {
    if (depth > kMaxValueDepth) return std::unexpected(too_deep());
    m_deepest = std::max(m_deepest, depth);
    const auto n = static_cast<std::size_t>(std::max(0, sizes[0]));
    vm::OptPage page;
    if (m_build) {
      page = m_vm.heap.new_page_record();
      *page = vm::page::make_array(shape.code, struc, rank, 0, shape.recorded);
      page->local_struct_ptr = -1;
      page->local_parent = -1;
    } else {
      m_need.page(n);
      if (m_need.past_any_heap()) return std::unexpected(past_any_heap());
    }
    if (rank > 1) {
      const ArrayShape inner = TRY(array_shape(shape.code, shape.recorded));
      if (m_build) page->values.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        vm::OptPage row = TRY(level(inner, struc, rank - 1, sizes.subspan(1), next, depth + 1));
        if (m_build) page->values.push_back(vm::heap::alloc_page(m_vm.heap, std::move(row)));
      }
      if (m_build) vm::heap::count_built_page(m_vm.heap, *page);
      return page;
    }
    // The reader made sure that every innermost array has its flat array, of
    // the innermost length.
    const GlobalSaveView::FlatArray flat = m_save.flat_at(next);
    next = m_save.flat_after(flat);
    // An array page of one element type: every element is declared alike.
    vm::Page shape_page = vm::page::make_array(shape.code, struc, 1, 0, shape.recorded);
    const vm::VarDecl d = vm::page::var_decl(shape_page, m_vm.image, 0);
    auto element_type = [&](uint32_t j) -> VmResult<void> {
      if (flat.type(j) == d.data) return {};
      const char* name =
          script::ain::is_data_type(d.data) ? script::ain::data_type_name(static_cast<AinDataType>(d.data)) : "?";
      return std::unexpected(VmError::message(
          fmt::format("Bad save file: unexpected array element type (element {}: {} in the page, {} in the file)", j,
                      name, flat.type(j))));
    };
    if (is_plain_word(d.data)) {
      // Plain words are the elements themselves: checked by their type, then
      // copied whole.
      if (flat.pairs || flat.element_type != d.data)
        for (uint32_t j = 0; j < flat.count; ++j) TRY(element_type(j));
      if (!m_build) return page;
      page->values.resize(n);
      if (flat.pairs) {
        for (uint32_t j = 0; j < flat.count; ++j) page->values[j] = flat.value(j);
      } else if (n) {
        std::memcpy(page->values.data(), flat.elements, 4 * n);
      }
      vm::heap::count_built_page(m_vm.heap, *page);
      return page;
    }
    if (m_build) page->values.reserve(n);
    for (uint32_t j = 0; j < flat.count; ++j) {
      TRY(element_type(j));
      const int32_t word = TRY(value(d.data, d.struc, d.rank, flat.value(j), depth + 1));
      if (m_build) page->values.push_back(word);
    }
    if (m_build) vm::heap::count_built_page(m_vm.heap, *page);
    return page;
  }

  vm::Vm& m_vm;
  const GlobalSaveView& m_save;
  bool m_build = false;
  HeapNeed m_need;
  StructDefaults m_defaults;
  int m_deepest = 0;
  std::vector<uint8_t> m_record_seen, m_array_seen;
  std::map<SeenKey, Seen> m_seen;
  std::unordered_map<uint64_t, std::vector<int32_t>> m_fields;
  std::unordered_map<int32_t, std::unordered_map<std::string_view, int32_t>> m_names;
};

VmError wrong_key(const vm::Vm& vm, const core::VexlonString& key) {
  return VmError::message(
      fmt::format("Attempted to load save data with wrong key: {}", core::short_quote(key, vm.options.encoding())));
}

VmError wrong_group(const vm::Vm& vm, const core::VexlonString& group) {
  return VmError::message(fmt::format("Attempted to load save data with wrong group name: '{}'",
                                      core::short_quote(group, vm.options.encoding())));
}

// The globals the save names, in order: the first list record that has
// values, or without one every global with a type or a name.
std::vector<uint32_t> entries_of(const GlobalSaveView& save) {
  std::vector<uint32_t> entries;
  for (std::size_t i = 0; i < save.record_count(); ++i) {
    const GlobalSaveView::Record r = save.record(i);
    if (r.kind != kRecordGlobals || r.count == 0) continue;
    for (uint32_t j = 0; j < r.count; ++j)
      if (r.value(j) >= 0 && static_cast<std::size_t>(r.value(j)) < save.global_count())
        entries.push_back(static_cast<uint32_t>(r.value(j)));
    return entries;
  }
  for (std::size_t i = 0; i < save.global_count(); ++i)
    if (save.global(i).type != 0 || !save.global(i).name.empty()) entries.push_back(static_cast<uint32_t>(i));
  return entries;
}

}  // namespace

VmResult<vm::SaveCount> apply_global_view(vm::Vm& vm, const GlobalSaveView& save, const core::VexlonString& key,
                                          const core::VexlonString* group, std::string* why) {
  if (!std::ranges::equal(save.key(), key.bytes())) return std::unexpected(wrong_key(vm, key));
  const Text stored_group = save.group().value_or(Text{});
  const core::VexlonString given_group = group ? *group : core::VexlonString();
  if (!std::ranges::equal(stored_group, given_group.bytes())) return std::unexpected(wrong_group(vm, given_group));

  // The checking pass: what each entry assigns, in order, and what its value
  // takes. An entry the image cannot take stops the load with the count
  // before it, and nothing is assigned.
  struct Assign {
    uint32_t entry;
    int32_t global;
  };
  std::vector<Assign> assigns;
  std::vector<HeldValue> let_go;
  std::vector<bool> letting_go(vm.image.globals.size(), false);
  Loader check(vm, save);
  int32_t count = 0;
  auto refuse = [&](const VmError& e) -> VmResult<vm::SaveCount> {
    if (why) *why = e.kind == VmError::Kind::HeapTooLarge ? past_heap_reason() : refusal_reason(e);
    return vm::SaveCount{0, 0};
  };
  const vm::Page* globals = vm.heap.live_page(0);
  for (uint32_t e : entries_of(save)) {
    const GlobalSaveView::Global& g = save.global(e);
    if (g.type == 0 && g.name.empty()) continue;
    const auto index = vm.image.global_index(g.name);
    if (!index) return vm::SaveCount{0, count};
    const script::AinVariable& decl = vm.image.globals[static_cast<std::size_t>(*index)];
    if (code_of(decl.type.data) != g.type) return vm::SaveCount{0, count};
    ++count;
    if (g.type == code_of(AinDataType::Delegate)) continue;
    if (!globals || static_cast<std::size_t>(*index) >= globals->values.size())
      return std::unexpected(VmError::out_of_bounds_page_access(0, *index));
    auto checked = check.value(g.type, struct_of(decl.type), decl.type.rank, g.value, 0);
    if (!checked) {
      if (is_heap_refusal(checked.error()) || checked.error().kind == VmError::Kind::HeapTooLarge)
        return refuse(checked.error());
      return std::unexpected(checked.error());
    }
    assigns.push_back({e, *index});
    if (!letting_go[static_cast<std::size_t>(*index)]) {
      letting_go[static_cast<std::size_t>(*index)] = true;
      let_go.push_back({globals->values[static_cast<std::size_t>(*index)], g.type});
    }
  }
  if (auto no_room = heap_refuses(vm, check.need(), let_go)) {
    if (why) *why = *no_room;
    return vm::SaveCount{0, 0};
  }

  // The building pass. The values replaced are let go first, so that the
  // heap never holds both; then each entry's value is built and assigned.
  for (std::size_t g = 0; g < letting_go.size(); ++g) {
    if (!letting_go[g]) continue;
    vm::Page* p = vm.heap.live_page(0);
    const int32_t old = p->values[g];
    p->values[g] = -1;
    if (releases_slot(code_of(vm.image.globals[g].type.data)) && old > 0) vm::heap::unref(vm.heap, old);
  }
  // Their kept page records go too, so that the room they leave is the room
  // the check counted.
  vm.heap.drop_kept_records();
  vm.heap.recount();
  Loader build(vm, save);
  build.start_building();
  for (const Assign& a : assigns) {
    const GlobalSaveView::Global& g = save.global(a.entry);
    const script::AinType& decl = vm.image.globals[static_cast<std::size_t>(a.global)].type;
    // The checking pass met every fault this pass could: an error here would
    // be the heap's own, and is passed on as it is.
    const int32_t word = TRY(build.value(g.type, struct_of(decl), decl.rank, g.value, 0));
    vm::Page* p = vm.heap.live_page(0);
    int32_t& at = p->values[static_cast<std::size_t>(a.global)];
    if (releases_slot(g.type) && at > 0) vm::heap::unref(vm.heap, at);
    vm.heap.live_page(0)->values[static_cast<std::size_t>(a.global)] = word;
  }
  return vm::SaveCount{1, count};
}

}  // namespace save
