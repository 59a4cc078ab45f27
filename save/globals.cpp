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

using walk::format_version;
using walk::written_text;

// Gathering ---------------------------------------------------------------

// The walk's output that builds the save's tables.
class TableOut {
 public:
  explicit TableOut(BinaryGlobalSave& save) : m_save(save) {}

  bool names_in_records() const { return m_save.names_in_records(); }
  int32_t add_string(const core::VexlonString& text) { return m_save.add_string(text); }
  std::optional<int32_t> find_struct_def(const core::VexlonString& name) const { return m_save.find_struct_def(name); }
  int32_t add_struct_def(const script::AinStruct& st) {
    GsaveStructDef def{st.name, {}};
    for (const auto& m : st.members) def.fields.push_back({m.name, code_of(m.type.data)});
    return m_save.add_struct_def(std::move(def));
  }
  int32_t add_keyval(const std::optional<core::VexlonString>& name, int32_t type, int32_t value) {
    return m_save.add_keyval(GsaveKeyval{name, type, value});
  }
  int32_t add_record(int32_t struct_def, const std::optional<core::VexlonString>& name,
                     std::span<const int32_t> values) {
    GsaveRecord rec;
    rec.kind = kRecordStruct;
    rec.struct_def = struct_def;
    rec.name = name;
    rec.values.assign(values.begin(), values.end());
    return m_save.add_record(std::move(rec));
  }
  int32_t add_null_array() { return m_save.add_array(GsaveArray{}); }
  void begin_array(int32_t rank, std::span<const int32_t> dims) {
    m_open.push_back(GsaveArray{rank, std::vector<int32_t>(dims.begin(), dims.end()), {}});
  }
  void add_flat(int32_t element_type, std::span<const int32_t> stored) {
    GsaveFlatArray flat{element_type, {}};
    flat.elements.reserve(stored.size());
    for (int32_t v : stored) flat.elements.push_back({v, element_type});
    m_open.back().flat_arrays.push_back(std::move(flat));
  }
  int32_t end_array() {
    GsaveArray a = std::move(m_open.back());
    m_open.pop_back();
    return m_save.add_array(std::move(a));
  }
  VmResult<void> check() const { return {}; }

 private:
  BinaryGlobalSave& m_save;
  // The arrays being walked, the innermost last.
  std::vector<GsaveArray> m_open;
};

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

VmResult<CollectedGlobals> collect_globals(const vm::Vm& vm, const core::VexlonString& key,
                                           const core::VexlonString* group, uint64_t file_limit) {
  const auto& ain = vm.image;
  const std::vector<std::size_t> chosen = walk::chosen_globals(ain, group);
  CollectedGlobals out;
  out.save = BinaryGlobalSave::make(format_version(ain.version), key, static_cast<int32_t>(ain.globals.size()), group);
  out.save.init_globals(chosen.size());
  out.count = static_cast<int32_t>(chosen.size());
  SaveBudget budget = SaveBudget::within(vm.save_budget);
  TableOut table(out.save);
  walk::Walker<TableOut> w(vm, table, budget, false, file_limit);
  auto stored = walk::walk_globals(w, vm, out.save, chosen);
  if (!stored) {
    // The file limit refuses the save as a write it cannot make; every other
    // error is the call's.
    if (!w.past_file_limit()) return std::unexpected(stored.error());
    out.refused = fmt::format("its file would pass the save file limit of {} bytes", file_limit);
    return out;
  }
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const script::AinVariable& decl = ain.globals[chosen[i]];
    out.save.globals[i] =
        GsaveGlobal{decl.name, code_of(decl.type.data), (*stored)[i], out.save.names_in_records() ? 1 : 0};
  }
  if (w.ragged()) out.refused = "an array's rows differ in length, which the format cannot hold";
  return out;
}

std::size_t global_load_allowance(const vm::Vm& vm, const core::VexlonString* group) {
  const auto& ain = vm.image;
  const vm::Page* p = vm.heap.live_page(0);
  if (!p) return 0;
  SaveBudget unlimited(SIZE_MAX);
  walk::CountOut count{format_version(ain.version) < 7};
  walk::Walker<walk::CountOut> w(vm, count, unlimited, true);
  // A value the walk cannot convert (a save of it would fail) ends the sum
  // where it stands.
  for (std::size_t g : walk::chosen_globals(ain, group)) {
    p = vm.heap.live_page(0);
    if (g >= p->values.size()) break;
    if (!w.value(code_of(ain.globals[g].type.data), p->values[g], 0)) break;
  }
  return w.first();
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
