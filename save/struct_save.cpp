// Struct save files and the conversions between machine values and SaveValue.
#include "save/struct_save.h"

#include <bit>
#include <filesystem>
#include <unordered_set>

#include <fmt/format.h>

#include "core/file.h"
#include "core/json_write.h"
#include "core/numeric.h"
#include "save/globals.h"
#include "save/heap_room.h"
#include "save/json_read.h"
#include "save/store.h"
#include "save/walk_count.h"
#include "vm/script_paths.h"

namespace save {

namespace {

using script::AinDataType;
using script::ain::code_of;
using vm::VmError;
using vm::VmResult;

VmError too_deep() { return VmError::message("values nested too deeply in a struct save"); }

// The largest struct file read and written: the machine's save file limit.
uint64_t file_limit(const vm::VmOptions& options) { return options.save_file_limit.value_or(kMaxSaveFileBytes); }

// What a struct file's load holds for one value beside the text: the parsed
// document's value and the value made from it.
constexpr std::size_t kDocumentValue = json_read::kDocumentValueBytes;

// At most the bytes of a value's own text, without its list's items: an int
// of 32 bits, or a float widened from 32 bits with its point (fmt's
// shortest text, at most 24 bytes), or the brackets of a list.
std::size_t text_bound(const SaveValue& v) {
  if (std::holds_alternative<int64_t>(v.v)) return 11;
  if (std::holds_alternative<double>(v.v)) return 24;
  if (const auto* s = std::get_if<std::string>(&v.v)) return core::json_write::string_size(*s);
  if (v.list()) return 2;
  return 5;
}

// What a value about to be stored in a struct save takes as its load will
// hold it: the text (with the comma before it), the parsed document's value
// and the value made from it, both with the bytes of a text.
std::size_t value_bytes(const SaveValue& v) {
  const auto* text = std::get_if<std::string>(&v.v);
  return text_bound(v) + 1 + kDocumentValue + (text ? text->size() : 0) + held_bytes(v);
}

VmError too_large(const SaveBudget& budget) {
  return VmError::message("values too large in a struct save: " + budget.reason());
}

bool is_int_like(int32_t type) {
  switch (type) {
    case code_of(AinDataType::Int):
    case code_of(AinDataType::Bool):
    case code_of(AinDataType::LongInt):
    case code_of(AinDataType::Enum2):
    case code_of(AinDataType::Enum): return true;
    default: return false;
  }
}

// A live slot holding a page (or, with null_ok, the null page, answered as
// nullptr).
VmResult<const vm::Page*> page_slot(const vm::Heap& h, int32_t slot, bool null_ok) {
  if (slot < 0 || !h.is_live(slot) || h.slot(slot).is_string) return std::unexpected(VmError::invalid_page_index(slot));
  if (const vm::Page* p = h.slot(slot).page()) return p;
  if (null_ok && h.slot(slot).is_null_page()) return nullptr;
  return std::unexpected(VmError::invalid_page_index(slot));
}

// Converts a value, counted in `walk` (save/walk_count.h): a save past its
// budget stops here, as a ring of structs stops at the depth limit. With
// `build` false nothing is kept: the walk only sums what the conversion would
// build.
VmResult<SaveValue> from_vm(const vm::Vm& vm, int32_t type, int32_t word, WalkCount& walk, bool build, int depth) {
  if (depth > kMaxValueDepth) return std::unexpected(too_deep());
  SaveValue out;
  if (is_int_like(type)) {
    out.v = int64_t{word};
  } else if (type == code_of(AinDataType::Float)) {
    out.v = double{std::bit_cast<float>(word)};
  } else if (type == code_of(AinDataType::String)) {
    const vm::Heap& h = vm.heap;
    if (word < 0 || !h.is_live(word) || !h.slot(word).is_string || !h.slot(word).string())
      return std::unexpected(VmError::invalid_string_index(word));
    const core::VexlonString& text = *h.slot(word).string();
    out.v = text.to_utf8_in(vm.options.encoding());
    if (!walk.take_text(word, text, value_bytes(out))) return std::unexpected(too_large(walk.budget()));
    if (!build) out.v = SaveValue::Null{};
    return out;
  } else if (type == code_of(AinDataType::Struct)) {
    const vm::Page* p = TRY(page_slot(vm.heap, word, false));
    if (p->index < 0 || static_cast<std::size_t>(p->index) >= vm.image.structs.size())
      return std::unexpected(VmError::invalid_struct_index(p->index));
    const script::AinStruct& st = vm.image.structs[static_cast<std::size_t>(p->index)];
    const WalkCount::Visit visit(walk, word);
    // A count-only walk passes over a struct it has met before: what it
    // would add counts in the budget, never in first().
    if (!build && visit.repeats()) return out;
    out.v = SaveValue::List{};
    if (!walk.take(value_bytes(out))) return std::unexpected(too_large(walk.budget()));
    SaveValue::List items;
    const std::size_t n = std::min(st.members.size(), p->values.size());
    if (build) items.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
      SaveValue item = TRY(from_vm(vm, code_of(st.members[j].type.data), p->values[j], walk, build, depth + 1));
      if (build) items.push_back(std::move(item));
    }
    out.v = std::move(items);
    return out;
  } else if (is_array_code(type)) {
    const vm::Page* p = TRY(page_slot(vm.heap, word, true));
    if (p) {
      const WalkCount::Visit visit(walk, word);
      if (!build && visit.repeats()) return out;
      out.v = SaveValue::List{};
      if (!walk.take(value_bytes(out))) return std::unexpected(too_large(walk.budget()));
      SaveValue::List items;
      if (build) items.reserve(p->values.size());
      for (std::size_t j = 0; j < p->values.size(); ++j) {
        const int32_t t = vm::page::var_decl(*p, vm.image, static_cast<int32_t>(j)).data;
        SaveValue item = TRY(from_vm(vm, t, p->values[j], walk, build, depth + 1));
        if (build) items.push_back(std::move(item));
      }
      out.v = std::move(items);
      return out;
    }
  }
  if (!walk.take(value_bytes(out))) return std::unexpected(too_large(walk.budget()));
  return out;
}

VmResult<void> load_members(vm::Vm& vm, int32_t slot, std::span<const SaveValue> items, int depth);

// The dimensions of a ranked array from its value: the list's length, then
// level by level the length of the first item of the level above.
std::vector<int32_t> dims_of(const SaveValue::List& list, int32_t rank) {
  std::vector<int32_t> dims;
  const SaveValue::List* level = &list;
  for (int32_t r = 0; r < rank; ++r) {
    dims.push_back(level ? static_cast<int32_t>(std::min<std::size_t>(level->size(), INT32_MAX)) : 0);
    level = level && !level->empty() ? (*level)[0].list() : nullptr;
  }
  return dims;
}

VmResult<int32_t> to_vm(vm::Vm& vm, int32_t type, int32_t struc, int32_t rank, const script::AinType* full,
                        const SaveValue& value, int depth) {
  if (depth > kMaxValueDepth) return std::unexpected(too_deep());
  vm::Heap& h = vm.heap;
  const auto* as_int = std::get_if<int64_t>(&value.v);
  const auto* as_float = std::get_if<double>(&value.v);
  const SaveValue::List* list = value.list();
  if (is_int_like(type)) {
    if (as_int) return static_cast<int32_t>(static_cast<uint32_t>(*as_int));
    if (as_float) return core::saturating_i32(*as_float);
    if (const auto* b = std::get_if<bool>(&value.v)) return *b ? 1 : 0;
    return 0;
  }
  if (type == code_of(AinDataType::Float)) {
    float f = 0.0f;
    if (as_int) f = static_cast<float>(*as_int);
    if (as_float) f = static_cast<float>(*as_float);
    return std::bit_cast<int32_t>(f);
  }
  if (type == code_of(AinDataType::String)) {
    // A text past the machine's string limit fails with its string-too-long
    // error; the loads refuse such a file as a damaged one.
    const auto* s = std::get_if<std::string>(&value.v);
    return vm::heap::alloc_checked_string(
        h, s ? core::VexlonString::from_str_in(*s, vm.options.encoding()) : core::VexlonString());
  }
  if (type == code_of(AinDataType::Struct)) {
    const int32_t slot = TRY(vm::heap::new_struct(h, struc));
    if (list && struc >= 0 && static_cast<std::size_t>(struc) < vm.image.structs.size() &&
        list->size() == vm.image.structs[static_cast<std::size_t>(struc)].members.size())
      TRY(load_members(vm, slot, *list, depth + 1));
    return slot;
  }
  if (type == code_of(AinDataType::Array) && vm.image.version > 10 && full && full->array_type &&
      script::ain::type_slot_count(*full->array_type, vm.image.version) < 2) {
    // An array of one-word elements of a declared type.
    const script::AinType& et = *full->array_type;
    const auto data = static_cast<int32_t>(et.data);
    // An array the heap cannot make is the load's refusal, found before it
    // is built.
    const int32_t n = list ? static_cast<int32_t>(std::min<std::size_t>(list->size(), INT32_MAX)) : 0;
    if (!vm::heap::check_array_size(1, std::span(&n, 1))) return std::unexpected(VmError::array_too_large());
    auto page = std::make_unique<vm::Page>(
        vm::page::make_array(script::ain::array_for_element(data), et.struc, 1, list ? list->size() : 0, data));
    auto layout = std::make_shared<vm::ElementLayout>();
    layout->type = std::make_shared<const script::AinType>(et);
    layout->words = 1;
    page->element_layout = std::move(layout);
    const int32_t slot = vm::heap::alloc_page(h, std::move(page));
    if (list) TRY(load_members(vm, slot, *list, depth + 1));
    return slot;
  }
  if (is_array_code(type)) {
    if (!list) return vm::heap::alloc_page(h, nullptr);
    const std::vector<int32_t> dims = dims_of(*list, rank);
    if (!vm::heap::check_array_size(rank, dims)) return std::unexpected(VmError::array_too_large());
    auto page = TRY(vm::heap::new_array(h, rank, dims, type, struc, -1));
    const int32_t slot = vm::heap::alloc_page(h, std::move(page));
    TRY(load_members(vm, slot, *list, depth + 1));
    return slot;
  }
  return -1;
}

VmResult<void> load_members(vm::Vm& vm, int32_t slot, std::span<const SaveValue> items, int depth) {
  if (depth > kMaxValueDepth) return std::unexpected(too_deep());
  if (!TRY(page_slot(vm.heap, slot, true))) return {};
  for (std::size_t j = 0;; ++j) {
    const vm::Page* p = vm.heap.live_page(slot);
    if (!p) return std::unexpected(VmError::out_of_bounds_page_access(slot, static_cast<int32_t>(j)));
    if (j >= p->values.size() || j >= items.size()) return {};
    const auto n = static_cast<int32_t>(j);
    const vm::VarDecl d = vm::page::var_decl(*p, vm.image, n);
    const script::AinType* full = vm::page::var_ain_type(*p, vm.image, n);
    const int32_t word = TRY(to_vm(vm, d.data, d.struc, d.rank, full, items[j], depth + 1));
    const int32_t old = TRY(vm::heap::read_var(vm.heap, slot, n));
    if (releases_slot(d.data) && old > 0) vm::heap::unref(vm.heap, old);
    TRY(vm::heap::write_var(vm.heap, slot, n, word));
  }
}

// What heap::new_array makes for these dimensions (outermost first): a page
// for every level's array and the default of every innermost element.
HeapNeed new_array_need(const ArrayShape& shape, int32_t rank, std::span<const int32_t> dims) {
  const auto n = static_cast<std::size_t>(std::max(0, dims[0]));
  HeapNeed one;
  if (rank > 1) {
    auto inner = array_shape(shape.code, shape.recorded);
    if (inner) one = new_array_need(*inner, rank - 1, dims.subspan(1));
  } else if (shape.element == code_of(AinDataType::String)) {
    one.text(0);
  } else if (is_array_code(shape.element) || shape.element == code_of(AinDataType::Delegate)) {
    one.null_page();
  }
  HeapNeed all;
  all.page(n);
  all.bytes += n * one.bytes;
  all.slots += n * one.slots;
  return all;
}

}  // namespace

SaveValueCheck::SaveValueCheck(const vm::Vm& vm) : m_vm(vm), m_defaults(vm.image) {}

VmResult<void> SaveValueCheck::counted() const {
  if (m_need.past_any_heap()) return std::unexpected(VmError::heap_too_large(m_need.bytes, vm::Heap::kMaxBytes));
  return {};
}

VmResult<void> SaveValueCheck::value(int32_t type, int32_t struc, int32_t rank, const script::AinType* full,
                                     const SaveValue& value, int depth) {
  if (depth > kMaxValueDepth) return std::unexpected(too_deep());
  const SaveValue::List* list = value.list();
  if (is_int_like(type) || type == code_of(AinDataType::Float)) return {};
  if (type == code_of(AinDataType::String)) {
    const auto* s = std::get_if<std::string>(&value.v);
    const std::size_t n = s ? core::VexlonString::from_str_in(*s, m_vm.options.encoding()).size() : 0;
    TRY(vm::heap::check_string_size(n));
    m_need.text(n);
    return counted();
  }
  if (type == code_of(AinDataType::Struct)) {
    m_need.add(TRY(m_defaults.of(struc)));
    TRY(counted());
    if (list && list->size() == m_vm.image.structs[static_cast<std::size_t>(struc)].members.size()) {
      vm::Page shape;
      shape.page_type = vm::PageType::StructPage;
      shape.index = struc;
      TRY(members(shape, list->size(), *list, depth + 1));
    }
    return {};
  }
  if (type == code_of(AinDataType::Array) && m_vm.image.version > 10 && full && full->array_type &&
      script::ain::type_slot_count(*full->array_type, m_vm.image.version) < 2) {
    const script::AinType& et = *full->array_type;
    const auto data = static_cast<int32_t>(et.data);
    const int32_t n = list ? static_cast<int32_t>(std::min<std::size_t>(list->size(), INT32_MAX)) : 0;
    if (!vm::heap::check_array_size(1, std::span(&n, 1))) return std::unexpected(VmError::array_too_large());
    m_need.page(static_cast<std::size_t>(n));
    TRY(counted());
    if (!list) return {};
    vm::Page shape = vm::page::make_array(script::ain::array_for_element(data), et.struc, 1, 0, data);
    auto layout = std::make_shared<vm::ElementLayout>();
    layout->type = std::make_shared<const script::AinType>(et);
    layout->words = 1;
    shape.element_layout = std::move(layout);
    return members(shape, list->size(), *list, depth + 1);
  }
  if (is_array_code(type)) {
    if (!list) {
      m_need.null_page();
      return counted();
    }
    const std::vector<int32_t> dims = dims_of(*list, rank);
    if (!vm::heap::check_array_size(rank, dims)) return std::unexpected(VmError::array_too_large());
    const ArrayShape shape = TRY(array_shape(type, -1));
    m_need.add(new_array_need(shape, rank, dims));
    TRY(counted());
    return members(vm::page::make_array(shape.code, struc, rank, 0, shape.recorded),
                   static_cast<std::size_t>(std::max(0, dims[0])), *list, depth + 1);
  }
  return {};
}

VmResult<void> SaveValueCheck::members(const vm::Page& shape, std::size_t count, std::span<const SaveValue> items,
                                       int depth) {
  if (depth > kMaxValueDepth) return std::unexpected(too_deep());
  for (std::size_t j = 0; j < count && j < items.size(); ++j) {
    const auto n = static_cast<int32_t>(j);
    const vm::VarDecl d = vm::page::var_decl(shape, m_vm.image, n);
    TRY(value(d.data, d.struc, d.rank, vm::page::var_ain_type(shape, m_vm.image, n), items[j], depth + 1));
  }
  return {};
}

namespace {

// File text ----------------------------------------------------------------

using json_read::Fields;
using json_read::json;

constexpr const char* kFileFields[] = {"comment", "structs"};
constexpr const char* kStructFields[] = {"name", "values"};

json_read::Read<SerializedStructFile> file_from_json(const json& root, SaveBudget& budget) {
  auto take = [&budget](std::size_t bytes) -> json_read::Read<void> {
    if (!budget.take(bytes)) return json_read::Fail("document too large");
    return {};
  };
  const Fields f = TRY(Fields::of(root, kFileFields));
  SerializedStructFile out;
  out.comment = TRY(json_read::text(*TRY(f.get(0))));
  TRY(take(out.comment.size()));
  const json& structs = *TRY(f.get(1));
  if (!structs.is_array()) return json_read::Fail("invalid type: expected a sequence");
  TRY(take(structs.size() * sizeof(SerializedStruct)));
  out.structs.reserve(structs.size());
  for (const json& s : structs) {
    const Fields sf = TRY(Fields::of(s, kStructFields));
    SerializedStruct entry;
    entry.name = TRY(json_read::text(*TRY(sf.get(0))));
    TRY(take(entry.name.size()));
    entry.values = TRY(save_value_from_json(*TRY(sf.get(1)), budget));
    out.structs.push_back(std::move(entry));
  }
  return out;
}

// What a load of a struct file holds for the file's record and for one
// struct's record beside the values: the text around them, the parsed
// document's object with its members (a text and a list for the file, a
// text for the struct, each with its key), and the records made from them.
// The values member's own value counts with the values.
std::size_t file_record_bytes(const std::string& comment) {
  return 25 + core::json_write::string_size(comment) + kDocumentValue + 2 * (2 * kDocumentValue + 7) +
         comment.size() * 2;
}
std::size_t struct_record_bytes(const std::string& name) {
  return 20 + core::json_write::string_size(name) + kDocumentValue + (2 * kDocumentValue + 4) + (kDocumentValue + 6) +
         sizeof(SerializedStruct) + name.size() * 2;
}

}  // namespace

std::string struct_file_text(const SerializedStructFile& file) {
  std::string out = "{\"comment\":";
  append_json_string(file.comment, out);
  out += ",\"structs\":[";
  for (std::size_t i = 0; i < file.structs.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    append_json_string(file.structs[i].name, out);
    out += ",\"values\":";
    write_save_value(file.structs[i].values, out);
    out += '}';
  }
  out += "]}";
  return out;
}

std::optional<SerializedStructFile> parse_struct_file(std::span<const uint8_t> text, SaveBudget& budget) {
  // The text, its document and the records made from it count in the budget.
  auto root = parse_counted(text, json_read::DeepValues::Discard, budget);
  if (!root) return std::nullopt;
  auto file = file_from_json(*root, budget);
  if (!file) return std::nullopt;
  return std::move(*file);
}

std::optional<SerializedStructFile> parse_struct_file(std::span<const uint8_t> text) {
  SaveBudget budget(kMaxSaveBuildBytes);
  return parse_struct_file(text, budget);
}

namespace {

// The bytes of a struct file, or none for a name outside the save folder and
// a file that cannot be read.
std::optional<std::vector<uint8_t>> read_struct_bytes(const vm::VmOptions& options, const core::VexlonString& file) {
  const std::string path = vm::resolve_save_path(options, file);
  if (path.empty()) return std::nullopt;
  auto bytes = core::file::read_all(path, file_limit(options));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::optional<SerializedStructFile> read_struct_file(const vm::VmOptions& options, const core::VexlonString& file,
                                                     SaveBudget budget) {
  auto bytes = read_struct_bytes(options, file);
  if (!bytes) return std::nullopt;
  return parse_struct_file(*bytes, budget);
}

bool write_struct_file(const vm::VmOptions& options, const core::VexlonString& file,
                       const SerializedStructFile& contents, std::string_view call) {
  const std::string path = vm::resolve_save_path(options, file);
  if (path.empty()) return false;
  const std::string text = struct_file_text(contents);
  // A file past what the reader takes is not written, and that is told.
  if (text.size() > file_limit(options)) {
    warn_refused(options, call, file,
                 fmt::format("its file would pass the save file limit of {} bytes", file_limit(options)));
    return false;
  }
  return core::file::write_atomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
      .has_value();
}

namespace {

// What a save of the structs in `slots` builds for their values beside what
// sharing adds: the room a load into them gets beyond its budget. A value
// that does not convert ends the sum where it stands.
std::size_t struct_load_allowance(const vm::Vm& vm, std::span<const int32_t> slots) {
  SaveBudget unlimited(SIZE_MAX);
  WalkCount walk(vm.heap, unlimited);
  for (int32_t slot : slots)
    if (!from_vm(vm, code_of(AinDataType::Struct), slot, walk, false, 0)) break;
  return walk.first();
}

// The budget of a load into those structs: beyond the machine's own, what
// their save builds for their values and what the heap's free room can take.
SaveBudget load_budget(const vm::Vm& vm, std::span<const int32_t> slots) {
  return SaveBudget::loading(vm.save_budget, struct_load_allowance(vm, slots), load_room(vm.heap, vm.load_heap_room));
}

}  // namespace

VmResult<bool> serialize_struct(vm::Vm& vm, const core::VexlonString& file, std::span<const int32_t> slots) {
  SerializedStructFile out;
  // The file in the slot most often holds these structs as they were: it is
  // read within what their own save builds, a figure only counted once
  // there is a file to read.
  if (auto bytes = read_struct_bytes(vm.options, file)) {
    SaveBudget room = load_budget(vm, slots);
    if (auto old = parse_struct_file(*bytes, room)) out.comment = std::move(old->comment);
  }
  // The file is held to what its load may build, counted as it is made: the
  // structs' values once each, and in the budget what sharing adds.
  SaveBudget budget = SaveBudget::within(vm.save_budget);
  WalkCount walk(vm.heap, budget);
  auto take = [&budget](std::size_t bytes) -> VmResult<void> {
    if (!budget.take(bytes)) return std::unexpected(too_large(budget));
    return {};
  };
  TRY(take(file_record_bytes(out.comment) + slots.size() * sizeof(SerializedStruct)));
  out.structs.reserve(slots.size());
  for (int32_t slot : slots) {
    const vm::Page* p = TRY(page_slot(vm.heap, slot, false));
    if (p->index < 0 || static_cast<std::size_t>(p->index) >= vm.image.structs.size())
      return std::unexpected(VmError::invalid_struct_index(p->index));
    SerializedStruct entry;
    entry.name = vm.image.structs[static_cast<std::size_t>(p->index)].name.to_utf8_in(vm.options.encoding());
    TRY(take(struct_record_bytes(entry.name)));
    entry.values = TRY(from_vm(vm, code_of(AinDataType::Struct), slot, walk, true, 0));
    out.structs.push_back(std::move(entry));
  }
  return write_struct_file(vm.options, file, out);
}

VmResult<bool> deserialize_struct(vm::Vm& vm, const core::VexlonString& file, std::span<const int32_t> slots) {
  // The load fills the structs anew: it may build what their own save would,
  // a figure only counted once there is a file to read.
  const auto bytes = read_struct_bytes(vm.options, file);
  if (!bytes) return false;
  SaveBudget room = load_budget(vm, slots);
  const auto read = parse_struct_file(*bytes, room);
  if (!read) {
    warn_refused(vm.options, "system.DeserializeStruct", file, "it holds no struct save that loads");
    return false;
  }
  if (read->structs.size() != slots.size()) return false;
  // The checking pass: every struct's name and member count, and what its
  // members' new values take. A mismatch answers false and an error ends the
  // call, with nothing filled either way.
  SaveValueCheck check(vm);
  std::vector<HeldValue> let_go;
  std::vector<int32_t> targets;
  std::unordered_set<int32_t> listed;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const vm::Page* p = TRY(page_slot(vm.heap, slots[i], false));
    if (p->index < 0 || static_cast<std::size_t>(p->index) >= vm.image.structs.size()) return false;
    const script::AinStruct& st = vm.image.structs[static_cast<std::size_t>(p->index)];
    const SerializedStruct& entry = read->structs[i];
    const SaveValue::List* items = entry.values.list();
    if (st.name.to_utf8_in(vm.options.encoding()) != entry.name || !items || items->size() != st.members.size())
      return false;
    if (auto checked = check.members(*p, p->values.size(), *items, 0); !checked) {
      if (auto why = refusal_of(checked.error())) {
        warn_refused(vm.options, "system.DeserializeStruct", file, *why);
        return false;
      }
      return std::unexpected(checked.error());
    }
    // A struct listed twice lets go of its members once.
    if (!listed.insert(slots[i]).second) continue;
    targets.push_back(slots[i]);
    for (std::size_t j = 0; j < st.members.size() && j < p->values.size(); ++j)
      let_go.push_back({p->values[j], vm::page::var_decl(*p, vm.image, static_cast<int32_t>(j)).data});
  }
  if (auto no_room = heap_refuses(vm, check.need(), let_go)) {
    warn_refused(vm.options, "system.DeserializeStruct", file, *no_room);
    return false;
  }
  // The building pass. Each struct is held while its members are let go (one
  // may hold another), and the members are let go before the new ones are
  // made, so that the heap never holds both.
  for (int32_t t : targets) TRY(vm::heap::ref(vm.heap, t));
  for (int32_t t : targets) {
    vm::Page* p = vm.heap.live_page(t);
    for (std::size_t j = 0;
         p && j < vm.image.structs[static_cast<std::size_t>(p->index)].members.size() && j < p->values.size(); ++j) {
      if (!releases_slot(vm::page::var_decl(*p, vm.image, static_cast<int32_t>(j)).data)) continue;
      const int32_t old = p->values[j];
      p->values[j] = -1;
      if (old > 0) vm::heap::unref(vm.heap, old);
      p = vm.heap.live_page(t);
    }
  }
  // Their kept page records go too, so that the room they leave is the room
  // the check counted.
  vm.heap.drop_kept_records();
  vm.heap.recount();
  for (std::size_t i = 0; i < slots.size(); ++i)
    TRY(load_struct_members(vm, slots[i], *read->structs[i].values.list()));
  for (int32_t t : targets) vm::heap::unref(vm.heap, t);
  return true;
}

std::optional<core::VexlonString> read_struct_comment(const vm::VmOptions& options, const core::VexlonString& file,
                                                      SaveBudget budget) {
  auto read = read_struct_file(options, file, std::move(budget));
  if (!read) return std::nullopt;
  return core::VexlonString::from_str_in(read->comment, options.encoding());
}

bool write_struct_comment(const vm::VmOptions& options, const core::VexlonString& file,
                          const core::VexlonString& comment, SaveBudget budget) {
  SerializedStructFile contents;
  if (auto read = read_struct_file(options, file, std::move(budget))) {
    contents = std::move(*read);
  } else {
    // Only a missing file starts afresh: the structs of a file that exists
    // but does not read are never thrown away.
    const std::string path = vm::resolve_save_path(options, file);
    std::error_code ec;
    if (path.empty() || std::filesystem::exists(path, ec) || ec) return false;
  }
  contents.comment = comment.to_utf8_in(options.encoding());
  return write_struct_file(options, file, contents, "system.WriteSerializeStructComment");
}

std::optional<core::VexlonString> read_struct_comment(const vm::Vm& vm, const core::VexlonString& file) {
  return read_struct_comment(vm.options, file, load_budget(vm, {}));
}

bool write_struct_comment(const vm::Vm& vm, const core::VexlonString& file, const core::VexlonString& comment) {
  return write_struct_comment(vm.options, file, comment, load_budget(vm, {}));
}

VmResult<SaveValue> save_value_from_vm(const vm::Vm& vm, int32_t type, int32_t word) {
  SaveBudget budget = SaveBudget::within(vm.save_budget);
  WalkCount walk(vm.heap, budget);
  return from_vm(vm, type, word, walk, true, 0);
}

VmResult<int32_t> value_from_save_value(vm::Vm& vm, int32_t type, int32_t struc, int32_t rank,
                                        const script::AinType* full, const SaveValue& value) {
  return to_vm(vm, type, struc, rank, full, value, 0);
}

VmResult<void> load_struct_members(vm::Vm& vm, int32_t slot, std::span<const SaveValue> items) {
  return load_members(vm, slot, items, 0);
}

VmResult<bool> load_struct_members_whole(vm::Vm& vm, int32_t slot, std::span<const SaveValue> items, std::string* why) {
  const vm::Page* p = TRY(page_slot(vm.heap, slot, true));
  if (!p) return true;
  SaveValueCheck check(vm);
  if (auto checked = check.members(*p, p->values.size(), items); !checked) {
    if (auto reason = refusal_of(checked.error())) {
      if (why) *why = *reason;
      return false;
    }
    return std::unexpected(checked.error());
  }
  // Each member's old value goes only once its new one is made: the heap may
  // hold both for that member.
  if (auto no_room = heap_refuses(vm, check.need(), {})) {
    if (why) *why = *no_room;
    return false;
  }
  TRY(load_members(vm, slot, items, 0));
  return true;
}

}  // namespace save
