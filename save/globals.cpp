// Gathering globals into a binary save and assigning them back.
#include "save/globals.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/short_quote.h"
#include "core/try.h"
#include "save/global_load.h"
#include "save/global_view.h"
#include "save/heap_room.h"
#include "save/struct_save.h"
#include "save/walk_count.h"
#include "script/ain_type.h"

namespace save {

namespace {

using script::AinDataType;
using script::ain::code_of;
using vm::VmError;
using vm::VmResult;

// The types whose value word is stored as it is, needing no table.
bool is_plain_word(int32_t type) {
  switch (type) {
    case code_of(AinDataType::Void):
    case code_of(AinDataType::Int):
    case code_of(AinDataType::Float):
    case code_of(AinDataType::FuncType):
    case code_of(AinDataType::Bool):
    case code_of(AinDataType::LongInt):
    case code_of(AinDataType::Enum2):
    case code_of(AinDataType::Enum): return true;
    default: return false;
  }
}

// Gathering ---------------------------------------------------------------

// The bytes a text takes in the payload: its bytes and a zero byte.
std::size_t written_text(std::size_t bytes) { return bytes + 1; }
std::size_t written_text(const std::optional<core::VexlonString>& t) { return written_text(t ? t->size() : 0); }

class Collector {
 public:
  // With `build` false the walk converts nothing: it only sums what the
  // conversions would build (WalkCount::first), for a load's allowance.
  // The payload it writes is held to `file_limit` bytes, counted as the walk
  // goes (see written).
  Collector(const vm::Vm& vm, BinaryGlobalSave& save, SaveBudget& budget, bool build = true,
            uint64_t file_limit = UINT64_MAX)
      : m_vm(vm), m_save(save), m_budget(budget), m_walk(vm.heap, budget), m_build(build), m_file_limit(file_limit) {}

  // Counts a fixed part of the save: its header, a global's entry, a struct
  // definition; the image bounds them, and they count in the budget whatever
  // the walk. `held` is what its tables hold, `bytes` what it writes.
  VmResult<void> take(std::size_t held, std::size_t bytes) {
    if (!m_budget.take(held + bytes)) return too_large();
    return written(bytes);
  }

  VmResult<int32_t> value(int32_t type, int32_t word, int depth) {
    if (depth > kMaxValueDepth)
      return std::unexpected(VmError::message("values nested too deeply while saving globals"));
    if (type == code_of(AinDataType::String)) {
      const vm::Heap& h = m_vm.heap;
      if (!h.is_live(word) || !h.slot(word).is_string || !h.slot(word).string())
        return std::unexpected(VmError::invalid_string_index(word));
      const core::VexlonString& text = *h.slot(word).string();
      // From version 7 on the empty string takes no entry.
      if (!text.is_empty() || m_save.names_in_records()) {
        if (!m_walk.take_text(word, text, held::string(text.size()) + written_text(text.size()))) return too_large();
        TRY(written(written_text(text.size())));
      }
      return m_build ? m_save.add_string(text) : 0;
    }
    // A count-only walk passes over a page it has converted before: what
    // it would add counts in the budget, never in first().
    if (type == code_of(AinDataType::Struct)) {
      const WalkCount::Visit visit(m_walk, word);
      if (!m_build && visit.repeats()) return 0;
      return structure(word, depth);
    }
    if (is_array_code(type)) {
      const WalkCount::Visit visit(m_walk, word);
      if (!m_build && visit.repeats()) return 0;
      return array(word, depth);
    }
    // A delegate's word is kept as it is; the load gives it a fresh null page.
    return is_plain_word(type) || type == code_of(AinDataType::Delegate) ? word : -1;
  }

  // Whether an array met had rows of different lengths (see flat_arrays).
  bool ragged() const { return m_ragged; }
  // Whether the payload passed the file limit, which stopped the walk with
  // an error, and how far it had come.
  bool past_file_limit() const { return m_payload > m_file_limit; }
  uint64_t payload() const { return m_payload; }
  // What the values' first conversions built (see save/walk_count.h).
  std::size_t first() const { return m_walk.first(); }

 private:
  std::unexpected<VmError> too_large() const {
    return std::unexpected(VmError::message("values too large while saving globals: " + m_budget.reason()));
  }
  // Counts an item of a value's conversion, in the budget when sharing adds it.
  VmResult<void> take_item(std::size_t held, std::size_t bytes) {
    if (!m_walk.take(held + bytes)) return too_large();
    return written(bytes);
  }
  // Counts bytes of the payload. A load reads no payload past the file limit,
  // so the walk stops as soon as the save would write one: the save is
  // refused long before its file would be built.
  VmResult<void> written(std::size_t bytes) {
    m_payload += bytes;
    if (m_payload > m_file_limit) return std::unexpected(VmError::message("the save would pass the save file limit"));
    return {};
  }

  VmResult<int32_t> structure(int32_t word, int depth) {
    const vm::Page* p = m_vm.heap.live_page(word);
    if (!p) return std::unexpected(VmError::invalid_page_index(word));
    if (p->page_type != vm::PageType::StructPage)
      return std::unexpected(VmError::message("expected STRUCT_PAGE while saving globals"));
    const auto& ain = m_vm.image;
    if (p->index < 0 || static_cast<std::size_t>(p->index) >= ain.structs.size())
      return std::unexpected(VmError::invalid_struct_index(p->index));
    const script::AinStruct& st = ain.structs[static_cast<std::size_t>(p->index)];
    const bool old = m_save.names_in_records();
    GsaveRecord rec;
    rec.kind = kRecordStruct;
    if (old) {
      rec.name = st.name;
    } else if (auto found = m_save.find_struct_def(st.name)) {
      rec.struct_def = *found;
    } else {
      GsaveStructDef def{st.name, {}};
      std::size_t held = held::struct_def(st.name, st.members.size());
      std::size_t bytes = written_text(st.name.size()) + 4;
      for (const auto& m : st.members) {
        held += held::text(m.name.size());
        bytes += 4 + written_text(m.name.size());
      }
      TRY(take(held, bytes));
      for (const auto& m : st.members) def.fields.push_back({m.name, code_of(m.type.data)});
      rec.struct_def = m_save.add_struct_def(std::move(def));
    }
    const std::size_t n = std::min(st.members.size(), p->values.size());
    // The record with its kind or definition, its value count and values.
    TRY(take_item(held::record(n, rec.name), (old ? 4 + written_text(rec.name) : 4) + 4 + 4 * n));
    if (m_build) rec.values.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
      const int32_t type = code_of(st.members[j].type.data);
      const int32_t stored = TRY(value(type, p->values[j], depth + 1));
      GsaveKeyval kv;
      if (old) {
        kv.name = st.members[j].name;
        kv.type = type;
      }
      kv.value = stored;
      TRY(take_item(held::keyval(kv.name), old ? 8 + written_text(kv.name) : 4));
      if (m_build) rec.values.push_back(m_save.add_keyval(std::move(kv)));
    }
    return m_build ? m_save.add_record(std::move(rec)) : 0;
  }

  // A live page slot (or a null page): the arrays a script holds.
  VmResult<const vm::Page*> array_slot(int32_t word, bool null_ok) {
    const vm::Heap& h = m_vm.heap;
    if (!h.is_live(word) || h.slot(word).is_string) return std::unexpected(VmError::invalid_page_index(word));
    if (h.slot(word).is_null_page() && null_ok) return nullptr;
    const vm::Page* p = h.slot(word).page();
    if (!p) return std::unexpected(VmError::invalid_page_index(word));
    return p;
  }

  VmResult<int32_t> array(int32_t word, int depth) {
    const vm::Page* p = TRY(array_slot(word, true));
    if (!p) {
      // The rank and a flat-array count of 0.
      TRY(take_item(held::array(-1, 0), 8));
      return m_build ? m_save.add_array(GsaveArray{}) : 0;
    }
    if (p->page_type != vm::PageType::ArrayPage)
      return std::unexpected(VmError::message("expected ARRAY_PAGE while saving globals"));
    GsaveArray a;
    a.rank = std::max(p->array_rank, 1);
    // The rank, the dimensions and the flat-array count; each flat array is
    // counted as it is made.
    TRY(take_item(held::array(a.rank, 0), 8 + 4 * static_cast<std::size_t>(a.rank)));
    a.dims.assign(static_cast<std::size_t>(a.rank), 0);
    // Dimensions come from the first element of each level; the format holds
    // rectangular arrays only, which the walk below checks.
    const vm::Page* level = p;
    for (int32_t r = a.rank; r >= 1; --r) {
      a.dims[static_cast<std::size_t>(r - 1)] = static_cast<int32_t>(level->values.size());
      if (r == 1 || level->values.empty()) break;
      level = TRY(array_slot(level->values[0], false));
    }
    TRY(flat_arrays(*p, a, depth));
    return m_build ? m_save.add_array(std::move(a)) : 0;
  }

  VmResult<void> flat_arrays(const vm::Page& page, GsaveArray& a, int depth) {
    if (depth > kMaxValueDepth)
      return std::unexpected(VmError::message("values nested too deeply while saving globals"));
    const int32_t rank = std::max(page.array_rank, 1);
    // The format holds rectangular arrays only, and its reader refuses a file
    // whose rows differ in length from the first one. The walk goes on as for
    // any array, so the conversion's errors stay those of a rectangular save,
    // but such a save is never written over the one in the slot.
    if (static_cast<int32_t>(page.values.size()) != a.dims[static_cast<std::size_t>(rank - 1)]) m_ragged = true;
    if (rank < 2) {
      // The declared element type, also for an empty array: a generic array
      // rebuilt from the file takes its element type from here.
      const int32_t c = vm::page::var_decl(page, m_vm.image, 0).data;
      const std::size_t n = page.values.size();
      // Its record and elements; in the payload its count, then the element
      // type and the values, or in versions 4 and 5 (value, type) pairs.
      TRY(take_item(sizeof(GsaveFlatArray) + held::elements(n), 4 + (m_save.names_in_records() ? 8 * n : 4 + 4 * n)));
      GsaveFlatArray flat{c, {}};
      if (m_build) flat.elements.reserve(n);
      for (int32_t w : page.values) {
        const int32_t stored = TRY(value(c, w, depth + 1));
        if (m_build) flat.elements.push_back({stored, c});
      }
      if (m_build) a.flat_arrays.push_back(std::move(flat));
      return {};
    }
    for (int32_t w : page.values) {
      const vm::Page* row = TRY(array_slot(w, false));
      const WalkCount::Visit visit(m_walk, w);
      if (!m_build && visit.repeats()) continue;
      TRY(flat_arrays(*row, a, depth + 1));
    }
    return {};
  }

  const vm::Vm& m_vm;
  BinaryGlobalSave& m_save;
  SaveBudget& m_budget;
  WalkCount m_walk;
  bool m_build;
  uint64_t m_file_limit;
  uint64_t m_payload = 0;
  bool m_ragged = false;
};

int32_t format_version(int32_t image_version) {
  if (image_version >= 6) return 7;
  return image_version == 5 ? 5 : 4;
}

// Assigning ---------------------------------------------------------------

// Lets go of a global's value before a load builds the one that replaces it,
// so that the heap holds the two trees one after the other, never both: a
// load of what the heap held when it saved always fits where it was. A load
// lets go only once its checking pass found that it applies whole.
VmResult<void> let_go_of(vm::Vm& vm, int32_t g) {
  const int32_t type = code_of(vm.image.globals[static_cast<std::size_t>(g)].type.data);
  if (!releases_slot(type)) return {};
  const int32_t old = TRY(vm::heap::read_var(vm.heap, 0, g));
  TRY(vm::heap::write_var(vm.heap, 0, g, -1));
  if (old > 0) vm::heap::unref(vm.heap, old);
  return {};
}

VmResult<void> set_global(vm::Vm& vm, int32_t g, int32_t word) {
  const auto& ain = vm.image;
  if (g >= 0 && static_cast<std::size_t>(g) < ain.globals.size()) {
    const int32_t type = code_of(ain.globals[static_cast<std::size_t>(g)].type.data);
    const int32_t old = TRY(vm::heap::read_var(vm.heap, 0, g));
    if (releases_slot(type) && old > 0) vm::heap::unref(vm.heap, old);
  }
  const vm::Page* p = vm.heap.live_page(0);
  if (!p || g < 0 || static_cast<std::size_t>(g) >= p->values.size())
    return std::unexpected(VmError::out_of_bounds_page_access(0, g));
  return vm::heap::write_var(vm.heap, 0, g, word);
}

VmError wrong_key(const vm::Vm& vm, const core::VexlonString& key) {
  return VmError::message(
      fmt::format("Attempted to load save data with wrong key: {}", core::short_quote(key, vm.options.encoding())));
}

VmError wrong_group(const vm::Vm& vm, const core::VexlonString& group) {
  return VmError::message(fmt::format("Attempted to load save data with wrong group name: '{}'",
                                      core::short_quote(group, vm.options.encoding())));
}

}  // namespace

int32_t struct_of(const script::AinType& t) {
  for (const script::AinType* p = &t; p; p = p->array_type.get())
    if (p->struc >= 0) return p->struc;
  return -1;
}

bool is_heap_refusal(const VmError& e) {
  return e.kind == VmError::Kind::StringTooLong || e.kind == VmError::Kind::ArrayTooLarge;
}

std::string refusal_reason(const VmError& e) {
  if (e.kind == VmError::Kind::ArrayTooLarge)
    return fmt::format("it holds an array past the machine's limit of {} elements", vm::heap::kMaxArrayElements);
  return fmt::format("it holds a text past the machine's limit of {} bytes", e.limit);
}

std::optional<std::string> refusal_of(const VmError& e) {
  if (is_heap_refusal(e)) return refusal_reason(e);
  if (e.kind == VmError::Kind::HeapTooLarge) return past_heap_reason();
  return std::nullopt;
}

void warn_refused(const vm::VmOptions& options, std::string_view call, const core::VexlonString& file,
                  std::string_view why) {
  core::logging::warn("{}: '{}' refused: {}", call, core::short_quote(file, options.encoding(), core::kQuotedPathBytes),
                      why);
}

bool releases_slot(int32_t type) {
  return type == code_of(AinDataType::String) || type == code_of(AinDataType::Struct) || is_array_code(type) ||
         type == code_of(AinDataType::Delegate);
}

namespace {

// The globals a save of all globals, or of one group, holds: none for a group
// the image does not declare.
std::vector<std::size_t> chosen_globals(const script::Ain& ain, const core::VexlonString* group) {
  std::vector<std::size_t> chosen;
  if (!group) {
    for (std::size_t g = 0; g < ain.globals.size(); ++g) chosen.push_back(g);
    return chosen;
  }
  for (std::size_t gi = 0; gi < ain.global_groups.size(); ++gi) {
    if (ain.global_groups[gi] != *group) continue;
    for (std::size_t g = 0; g < ain.globals.size(); ++g)
      if (ain.globals[g].group_index == static_cast<int32_t>(gi)) chosen.push_back(g);
    break;
  }
  return chosen;
}

}  // namespace

VmResult<CollectedGlobals> collect_globals(const vm::Vm& vm, const core::VexlonString& key,
                                           const core::VexlonString* group, uint64_t file_limit) {
  const auto& ain = vm.image;
  const std::vector<std::size_t> chosen = chosen_globals(ain, group);
  CollectedGlobals out;
  out.save = BinaryGlobalSave::make(format_version(ain.version), key, static_cast<int32_t>(ain.globals.size()), group);
  out.save.init_globals(chosen.size());
  SaveBudget budget = SaveBudget::within(vm.save_budget);
  Collector c(vm, out.save, budget, true, file_limit);
  out.count = static_cast<int32_t>(chosen.size());
  auto walk = [&]() -> VmResult<void> {
    // The payload's key, fixed header and group, the struct definitions'
    // count (from version 7 on), and record 0 with the list of globals.
    const bool old = out.save.names_in_records();
    const std::size_t header = written_text(key.size()) + 16 + 8 * (out.save.version == 8 ? 6 : 5) +
                               (out.save.group ? written_text(out.save.group) : 0) + (old ? 0 : 4);
    TRY(c.take(held::record(chosen.size(), out.save.records[0].name),
               header + (old ? 4 + written_text(out.save.records[0].name) : 4) + 4 + 4 * chosen.size()));
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      const int32_t g = static_cast<int32_t>(chosen[i]);
      const vm::Page* p = vm.heap.live_page(0);
      if (!p || chosen[i] >= p->values.size()) return std::unexpected(VmError::out_of_bounds_page_access(0, g));
      const script::AinVariable& decl = ain.globals[chosen[i]];
      const int32_t type = code_of(decl.type.data);
      TRY(c.take(held::global(decl.name), 8 + written_text(decl.name.size()) + (old ? 4 : 0)));
      const int32_t stored = TRY(c.value(type, p->values[chosen[i]], 0));
      out.save.globals[i] = GsaveGlobal{decl.name, type, stored, out.save.names_in_records() ? 1 : 0};
    }
    return {};
  };
  if (auto done = walk(); !done) {
    // The file limit refuses the save as a write it cannot make; every other
    // error is the call's.
    if (!c.past_file_limit()) return std::unexpected(done.error());
    out.refused = fmt::format("its file would pass the save file limit of {} bytes", file_limit);
    return out;
  }
  if (c.ragged()) out.refused = "an array's rows differ in length, which the format cannot hold";
  return out;
}

std::size_t global_load_allowance(const vm::Vm& vm, const core::VexlonString* group) {
  const auto& ain = vm.image;
  const vm::Page* p = vm.heap.live_page(0);
  if (!p) return 0;
  BinaryGlobalSave scratch = BinaryGlobalSave::make(format_version(ain.version), core::VexlonString(),
                                                    static_cast<int32_t>(ain.globals.size()), group);
  SaveBudget unlimited(SIZE_MAX);
  Collector c(vm, scratch, unlimited, false);
  // A value the walk cannot convert (a save of it would fail) ends the sum
  // where it stands.
  for (std::size_t g : chosen_globals(ain, group)) {
    if (g >= p->values.size()) break;
    if (!c.value(code_of(ain.globals[g].type.data), p->values[g], 0)) break;
  }
  return c.first();
}

VmResult<vm::SaveCount> apply_global_save(vm::Vm& vm, const BinaryGlobalSave& save, const core::VexlonString& key,
                                          const core::VexlonString* group, std::string* why) {
  // The load reads the tables as a file holds them: a save that no file
  // could hold (one the reader would refuse) loads as no file.
  auto view = GlobalSaveView::read(write_global_save(save));
  if (!view) {
    if (why) *why = view.error().message();
    return vm::SaveCount{0, 0};
  }
  return apply_global_view(vm, *view, key, group, why);
}

VmResult<vm::SaveCount> apply_json_global_save(vm::Vm& vm, const JsonGlobalSave& save, const core::VexlonString& key,
                                               const core::VexlonString* group, std::string* why) {
  const core::TextEncoding enc = vm.options.encoding();
  if (key.to_utf8_in(enc) != save.key) return std::unexpected(wrong_key(vm, key));
  // A save without a group loads with any group name.
  if (group && save.group && group->to_utf8_in(enc) != *save.group) return std::unexpected(wrong_group(vm, *group));
  // The checking pass, as the binary load's: an index outside the image
  // stops the load with the count before it, and nothing is assigned.
  SaveValueCheck check(vm);
  std::vector<HeldValue> let_go;
  std::vector<bool> letting_go(vm.image.globals.size(), false);
  const vm::Page* globals = vm.heap.live_page(0);
  int32_t count = 0;
  for (const JsonGlobalEntry& e : save.globals) {
    if (e.index < 0 || static_cast<std::size_t>(e.index) >= vm.image.globals.size()) return vm::SaveCount{0, count};
    if (!globals || static_cast<std::size_t>(e.index) >= globals->values.size())
      return std::unexpected(VmError::out_of_bounds_page_access(0, e.index));
    const script::AinType& decl = vm.image.globals[static_cast<std::size_t>(e.index)].type;
    if (auto checked = check.value(code_of(decl.data), struct_of(decl), decl.rank, &decl, e.value); !checked) {
      if (auto reason = refusal_of(checked.error())) {
        if (why) *why = *reason;
        return vm::SaveCount{0, 0};
      }
      return std::unexpected(checked.error());
    }
    if (!letting_go[static_cast<std::size_t>(e.index)]) {
      letting_go[static_cast<std::size_t>(e.index)] = true;
      let_go.push_back({globals->values[static_cast<std::size_t>(e.index)], code_of(decl.data)});
    }
    ++count;
  }
  if (auto no_room = heap_refuses(vm, check.need(), let_go)) {
    if (why) *why = *no_room;
    return vm::SaveCount{0, 0};
  }
  // The building pass: the values replaced are let go first, so that the
  // heap never holds both.
  for (std::size_t g = 0; g < letting_go.size(); ++g)
    if (letting_go[g]) TRY(let_go_of(vm, static_cast<int32_t>(g)));
  // Their kept page records go too, so that the room they leave is the room
  // the check counted.
  vm.heap.drop_kept_records();
  vm.heap.recount();
  for (const JsonGlobalEntry& e : save.globals) {
    const script::AinType& decl = vm.image.globals[static_cast<std::size_t>(e.index)].type;
    const int32_t word = TRY(value_from_save_value(vm, code_of(decl.data), struct_of(decl), decl.rank, &decl, e.value));
    TRY(set_global(vm, e.index, word));
  }
  return vm::SaveCount{1, count};
}

}  // namespace save
