// The struct record walks: writing a page, reading one back (File and Data
// forms) and filling one from a JSON array.
#include "libs/data/struct_record.h"

#include <bit>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/json_read.h"
#include "core/try.h"
#include "core/zlib.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/save_budget.h"

namespace libs::data_lib::record {

using script::AinDataType;
using vm::Page;
using vm::PageType;
using vm::VmError;
using vm::VmResult;
namespace ain = script::ain;

namespace {

std::string type_name(int32_t code) {
  const char* name = ain::is_data_type(code) ? ain::data_type_name(static_cast<AinDataType>(code)) : nullptr;
  return name ? std::string(name) : std::to_string(code);
}

VmError too_deep() { return VmError::message(fmt::format("struct record nested deeper than {}", kMaxNesting)); }

// What a walk counts beside the bytes of the values: a word for every page it
// enters, so that a walk through pages that hold nothing to read or write
// (empty structs, absent arrays) also ends.
constexpr std::size_t kPageEntryBytes = 4;

// Counts bytes a walk is about to write or read. Past the budget the walk
// stops, as a ring of pages stops at the depth limit: a page that several
// values share is walked once for every path to it.
VmResult<void> take(vm::SaveBudget& budget, std::size_t bytes, std::string_view what) {
  if (!budget.take(bytes)) return std::unexpected(VmError::message("struct record too large: " + budget.reason(what)));
  return {};
}

bool is_word_type(int32_t t) {
  using enum AinDataType;
  switch (static_cast<AinDataType>(t)) {
    case Int: case Float: case Bool: case LongInt: case Enum2: case Enum: return true;
    default: return false;
  }
}

bool is_record_array(int32_t t) {
  using enum AinDataType;
  switch (static_cast<AinDataType>(t)) {
    case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case ArrayBool: case Array:
    case ArrayLongInt: case ArrayFuncType: case ArrayDelegate:
      return true;
    default:
      return false;
  }
}

// An array slot: nothing to walk for the null page; an error for a slot that
// is out of range, free or a string.
VmResult<bool> array_present(const vm::Heap& h, int32_t s) {
  if (!h.is_live(s) || h.slot(s).is_string || h.slot(s).is_empty())
    return std::unexpected(VmError::invalid_page_index(s));
  return !h.slot(s).is_null_page();
}

// How many variables the walk visits, or the error for the page's kind.
VmResult<std::size_t> variable_count(const vm::Vm& vm, const Page& p, std::string_view bad_struct) {
  if (p.page_type == PageType::StructPage) {
    const auto& structs = vm.image.structs;
    if (p.index < 0 || static_cast<std::size_t>(p.index) >= structs.size())
      return std::unexpected(VmError::message(std::string(bad_struct)));
    return structs[static_cast<std::size_t>(p.index)].members.size();
  }
  if (p.page_type == PageType::ArrayPage) return p.values.size();
  return std::unexpected(
      VmError::message(fmt::format("Unsupported page type {}", vm::page_type_name(p.page_type))));
}

// The declared type of each variable a walk visits, looked up once per page:
// a struct's members, or the one element type of an array.
class PageTypes {
 public:
  PageTypes(const Page& p, const script::Ain& ain) {
    if (p.page_type == PageType::StructPage) {
      m_members = &ain.structs[static_cast<std::size_t>(p.index)].members;
    } else if (p.element_layout && p.element_layout->words > 1) {
      m_per_element = true;
    } else {
      m_element = vm::page::var_decl(p, ain, 0).data;
    }
  }
  int32_t at(const Page& p, const script::Ain& ain, std::size_t n) const {
    if (m_members) return static_cast<int32_t>((*m_members)[n].type.data);
    return m_per_element ? vm::page::var_decl(p, ain, static_cast<int32_t>(n)).data : m_element;
  }

 private:
  const std::vector<script::AinVariable>* m_members = nullptr;
  bool m_per_element = false;
  int32_t m_element = 0;
};

void put_u32(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

VmResult<void> write_at(const vm::Vm& vm, int32_t slot, std::vector<uint8_t>& out, vm::SaveBudget& budget, int depth) {
  if (depth > kMaxNesting) return std::unexpected(too_deep());
  const Page* p = TRY(vm::heap::page_at(vm.heap, slot));
  TRY(take(budget, kPageEntryBytes, "save"));
  const std::size_t count = TRY(variable_count(vm, *p, "Invalid struct index in File.Write"));
  const PageTypes types(*p, vm.image);
  for (std::size_t n = 0; n < count; ++n) {
    p = TRY(vm::heap::page_at(vm.heap, slot));
    if (n >= p->values.size())
      return std::unexpected(VmError::out_of_bounds_page_access(slot, static_cast<int32_t>(n)));
    const int32_t type = types.at(*p, vm.image, n);
    const int32_t word = p->values[n];
    if (is_word_type(type)) {
      TRY(take(budget, 4, "save"));
      put_u32(out, static_cast<uint32_t>(word));
    } else if (type == ain::code_of(AinDataType::String)) {
      const core::VexlonString* s = TRY(vm::heap::string_at(vm.heap, word));
      const core::Bytes text = core::cut_at_nul(s->bytes());
      TRY(take(budget, text.size() + 1, "save"));
      out.insert(out.end(), text.begin(), text.end());
      out.push_back(0);
    } else if (type == ain::code_of(AinDataType::Struct)) {
      TRY(write_at(vm, word, out, budget, depth + 1));
    } else if (is_record_array(type)) {
      if (TRY(array_present(vm.heap, word))) TRY(write_at(vm, word, out, budget, depth + 1));
    } else {
      return std::unexpected(VmError::message(fmt::format("Unsupported value type {}", type_name(type))));
    }
  }
  return {};
}

// The error of a short read, its offset counted from where the record began.
VmError short_read(std::string_view walk, std::string_view what, const core::CoreError& e) {
  return VmError::message(fmt::format("{}.Read {} failed: {}", walk, what, e.message()));
}

// File's walk: the cursor counts from where the File.Read began.
VmResult<void> read_at(vm::Vm& vm, vm::VmHost& host, int32_t slot, core::Buffer& in, vm::SaveBudget& budget,
                       int depth) {
  if (depth > kMaxNesting) return std::unexpected(too_deep());
  Page* p = TRY(vm::heap::page_at(vm.heap, slot));
  TRY(take(budget, kPageEntryBytes, "read"));
  const std::size_t count = TRY(variable_count(vm, *p, "Invalid struct index in File.Read"));
  const PageTypes types(*p, vm.image);
  for (std::size_t n = 0; n < count; ++n) {
    // Only a string or a nested page can move the slot table; the page is
    // looked up again after each.
    const auto var = static_cast<int32_t>(n);
    if (n >= p->values.size()) return std::unexpected(VmError::out_of_bounds_page_access(slot, var));
    const int32_t type = types.at(*p, vm.image, n);
    const int32_t word = p->values[n];
    if (is_word_type(type)) {
      // The common case read in place; the reader's own call gives the error.
      if (in.remaining() >= 4) {
        TRY(take(budget, 4, "read"));
        p->values[n] = static_cast<int32_t>(core::u32_at(in.data(), in.pos()));
        in.seek(in.pos() + 4);
        continue;
      }
      const bool is_float = type == ain::code_of(AinDataType::Float);
      auto v = in.read_i32();
      return std::unexpected(short_read("File", is_float ? "float" : "int", v.error()));
    }
    if (type == ain::code_of(AinDataType::String)) {
      auto bytes = in.read_cstring_bytes();
      if (!bytes) return std::unexpected(short_read("File", "string", bytes.error()));
      TRY(vm::heap::check_string_size(bytes->size()));
      TRY(take(budget, bytes->size() + 1, "read"));
      const int32_t s = vm::heap::alloc_string(vm.heap, core::VexlonString::from_slice(*bytes));
      TRY(vm::assign_page_var(vm, slot, var, type, s, host));
    } else if (type == ain::code_of(AinDataType::Struct)) {
      TRY(read_at(vm, host, word, in, budget, depth + 1));
    } else if (is_record_array(type)) {
      if (TRY(array_present(vm.heap, word))) TRY(read_at(vm, host, word, in, budget, depth + 1));
    } else {
      return std::unexpected(VmError::message(fmt::format("Unsupported value type {}", type_name(type))));
    }
    p = TRY(vm::heap::page_at(vm.heap, slot));
  }
  return {};
}

// Data's walk over a cursor, with the budget of the one record it reads.
struct DataIn {
  core::Buffer& in;
  vm::SaveBudget& budget;
};

VmResult<void> read_data_struct(vm::Vm& vm, vm::VmHost& host, int32_t slot, DataIn in, int depth);

// One variable of Data's walk: `var` of the page in `slot`, of type `decl`.
VmResult<void> read_data_value(vm::Vm& vm, vm::VmHost& host, int32_t slot, int32_t var, vm::VarDecl decl, DataIn in,
                               int depth);

VmResult<void> read_data_array(vm::Vm& vm, vm::VmHost& host, int32_t slot, DataIn in, int depth) {
  if (depth > kMaxNesting) return std::unexpected(too_deep());
  if (slot <= 0) return {};
  if (!TRY(array_present(vm.heap, slot))) return {};
  const Page* p = TRY(vm::heap::page_at(vm.heap, slot));
  if (p->page_type != PageType::ArrayPage) return std::unexpected(VmError::message("Data.Read of non-array"));
  TRY(take(in.budget, kPageEntryBytes, "read"));
  const bool nested = p->array_rank > 1;
  for (std::size_t i = 0;; ++i) {
    p = TRY(vm::heap::page_at(vm.heap, slot));
    if (i >= p->values.size()) break;
    const auto var = static_cast<int32_t>(i);
    if (nested) {
      TRY(read_data_array(vm, host, p->values[i], in, depth + 1));
    } else {
      vm::VarDecl decl = vm::page::var_decl(*p, vm.image, var);
      decl.struc = p->array_struct_type;
      TRY(read_data_value(vm, host, slot, var, decl, in, depth + 1));
    }
  }
  return {};
}

VmResult<void> read_data_value(vm::Vm& vm, vm::VmHost& host, int32_t slot, int32_t var, vm::VarDecl decl, DataIn in,
                               int depth) {
  using enum AinDataType;
  const int32_t type = decl.data;
  const int32_t word = TRY(vm::heap::read_var(vm.heap, slot, var));
  switch (static_cast<AinDataType>(type)) {
    case Int: case Bool: case Enum2: case Enum: case Float: {
      auto v = in.in.read_i32();
      if (!v) return std::unexpected(short_read("Data", type == ain::code_of(Float) ? "float" : "int", v.error()));
      TRY(take(in.budget, 4, "read"));
      return vm::assign_page_var(vm, slot, var, type, *v, host);
    }
    case String: {
      auto bytes = in.in.read_cstring_bytes();
      if (!bytes) return std::unexpected(short_read("Data", "string", bytes.error()));
      TRY(vm::heap::check_string_size(bytes->size()));
      TRY(take(in.budget, bytes->size() + 1, "read"));
      const int32_t s = vm::heap::alloc_string(vm.heap, core::VexlonString::from_slice(*bytes));
      return vm::assign_page_var(vm, slot, var, type, s, host);
    }
    case Struct: {
      if (word > 0) {
        if (!vm.heap.is_live(word) || vm.heap.slot(word).is_string || vm.heap.slot(word).is_empty())
          return std::unexpected(VmError::invalid_page_index(word));
        const Page* sub = vm.heap.live_page(word);
        if (sub && sub->page_type == PageType::StructPage) return read_data_struct(vm, host, word, in, depth + 1);
      }
      const int32_t made = TRY(vm::heap::new_struct(vm.heap, decl.struc));
      if (auto r = read_data_struct(vm, host, made, in, depth + 1); !r) {
        (void)vm::heap::release(vm, made, host);
        return r;
      }
      return vm::assign_page_var(vm, slot, var, type, made, host);
    }
    case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case ArrayBool: case Array:
      return read_data_array(vm, host, word, in, depth + 1);
    default:
      return std::unexpected(VmError::message(fmt::format("Data.Read: unsupported data type {}", type_name(type))));
  }
}

VmResult<void> read_data_struct(vm::Vm& vm, vm::VmHost& host, int32_t slot, DataIn in, int depth) {
  if (depth > kMaxNesting) return std::unexpected(too_deep());
  const Page* p = TRY(vm::heap::page_at(vm.heap, slot));
  if (p->page_type != PageType::StructPage) return std::unexpected(VmError::message("Data.Read of non-struct"));
  TRY(take(in.budget, kPageEntryBytes, "read"));
  for (std::size_t n = 0;; ++n) {
    p = TRY(vm::heap::page_at(vm.heap, slot));
    if (n >= p->values.size()) break;
    const auto var = static_cast<int32_t>(n);
    TRY(read_data_value(vm, host, slot, var, vm::page::var_decl(*p, vm.image, var), in, depth));
  }
  return {};
}

// JSON integers: the low 32 bits; an unsigned number of 2^63 or more is 0.
int32_t json_word(const nlohmann::json& j) {
  if (j.is_number_unsigned()) {
    const uint64_t u = j.get<uint64_t>();
    return u >= (uint64_t{1} << 63) ? 0 : static_cast<int32_t>(static_cast<uint32_t>(u));
  }
  if (j.is_number_integer()) return static_cast<int32_t>(static_cast<uint32_t>(j.get<int64_t>()));
  return 0;
}

VmResult<void> fill_at(vm::Vm& vm, vm::VmHost& host, int32_t slot, const nlohmann::json& array, int depth);

// The value a JSON element gives a variable of the declared type.
VmResult<int32_t> json_value(vm::Vm& vm, vm::VmHost& host, vm::VarDecl decl, const nlohmann::json& j, int depth) {
  using enum AinDataType;
  const int32_t type = decl.data;
  if (is_word_type(type) && type != ain::code_of(Float)) return json_word(j);
  if (type == ain::code_of(Float)) {
    const float f = j.is_number() ? j.get<float>() : 0.0f;
    return std::bit_cast<int32_t>(f);
  }
  if (type == ain::code_of(String)) {
    auto s = j.is_string() ? core::VexlonString::from_str_in(j.get_ref<const std::string&>(), vm.options.encoding())
                           : core::VexlonString::empty();
    return vm::heap::alloc_checked_string(vm.heap, std::move(s));
  }
  if (type == ain::code_of(Struct)) {
    const int32_t made = TRY(vm::heap::new_struct(vm.heap, decl.struc));
    if (j.is_array()) {
      if (auto r = fill_at(vm, host, made, j, depth + 1); !r) {
        (void)vm::heap::release(vm, made, host);
        return std::unexpected(r.error());
      }
    }
    return made;
  }
  if (ain::array_type_of(type) != -1) {
    if (!j.is_array()) return vm::heap::alloc_page(vm.heap, nullptr);
    std::vector<int32_t> sizes;
    const nlohmann::json* level = &j;
    for (int32_t d = 0; d < std::max(decl.rank, 1); ++d) {
      const bool has = level && level->is_array() && !level->empty();
      sizes.push_back(level && level->is_array() ? static_cast<int32_t>(level->size()) : 0);
      level = has ? &(*level)[0] : nullptr;
    }
    vm::OptPage page = TRY(vm::heap::new_array(vm.heap, std::max(decl.rank, 1), sizes, ain::array_type_of(type),
                                               decl.struc, -1));
    const int32_t made = vm::heap::alloc_page(vm.heap, std::move(page));
    if (vm.heap.live_page(made)) {
      if (auto r = fill_at(vm, host, made, j, depth + 1); !r) {
        (void)vm::heap::release(vm, made, host);
        return std::unexpected(r.error());
      }
    }
    return made;
  }
  return -1;
}

VmResult<void> fill_at(vm::Vm& vm, vm::VmHost& host, int32_t slot, const nlohmann::json& array, int depth) {
  if (depth > kMaxNesting) return std::unexpected(too_deep());
  for (std::size_t i = 0; i < array.size(); ++i) {
    const auto var = static_cast<int32_t>(i);
    const Page* p = vm.heap.live_page(slot);
    if (!p || i >= p->values.size()) return std::unexpected(VmError::out_of_bounds_page_access(slot, var));
    const vm::VarDecl decl = vm::page::var_decl(*p, vm.image, var);
    const int32_t v = TRY(json_value(vm, host, decl, array[i], depth));
    TRY(vm::assign_page_var(vm, slot, var, decl.data, v, host));
  }
  return {};
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The extent of the value that starts at `pos`, found by matching brackets and
// quotes with a counter (no recursion), and how many values and members its
// document can hold at most: one for the value, two for each array or object
// (itself and its first item), one more for each comma and colon outside its
// strings. Nothing for an unterminated value.
struct ValueExtent {
  std::size_t end = 0;
  std::size_t values = 1;
};

std::optional<ValueExtent> value_end(std::string_view t, std::size_t pos) {
  const char first = t[pos];
  if (first != '[' && first != '{' && first != '"') {
    std::size_t e = pos;
    while (e < t.size() && !is_json_space(t[e]) && t[e] != ',' && t[e] != ']' && t[e] != '}' && t[e] != '[' &&
           t[e] != '{' && t[e] != '"')
      ++e;
    return ValueExtent{e};
  }
  ValueExtent out;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = pos; i < t.size(); ++i) {
    const char c = t[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') {
        in_string = false;
        if (depth == 0) return ValueExtent{i + 1, out.values};
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
      out.values += 2;
    } else if (c == ',' || c == ':') {
      ++out.values;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) return ValueExtent{i + 1, out.values};
    }
  }
  return std::nullopt;
}

}  // namespace

VmResult<void> write_page(const vm::Vm& vm, int32_t slot, std::vector<uint8_t>& out) {
  // The records buffered before count: the file as a whole is held to it.
  vm::SaveBudget budget = vm::SaveBudget::within(vm.save_budget);
  TRY(take(budget, out.size(), "save"));
  return write_at(vm, slot, out, budget, 0);
}

VmResult<std::size_t> read_page(vm::Vm& vm, vm::VmHost& host, int32_t slot, std::span<const uint8_t> data) {
  core::Buffer in(data);
  vm::SaveBudget budget = vm::SaveBudget::within(vm.save_budget);
  TRY(read_at(vm, host, slot, in, budget, 0));
  return in.pos();
}

VmResult<std::size_t> read_data_page(vm::Vm& vm, vm::VmHost& host, int32_t slot, std::span<const uint8_t> data) {
  core::Buffer in(data);
  vm::SaveBudget budget = vm::SaveBudget::within(vm.save_budget);
  TRY(read_data_struct(vm, host, slot, DataIn{in, budget}, 0));
  return in.pos();
}

VmResult<void> fill_from_json(vm::Vm& vm, vm::VmHost& host, int32_t slot, const nlohmann::json& array) {
  return fill_at(vm, host, slot, array, 0);
}

std::optional<JsonValue> next_json_value(std::string_view text, std::size_t pos, std::size_t room) {
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
  if (pos >= text.size()) return std::nullopt;
  const auto extent = value_end(text, pos);
  if (!extent || extent->end == pos) return std::nullopt;
  // The document is built only when all it could hold fits the room: its
  // text and, for each value it can have, what a value of a parsed document
  // takes at most.
  const std::size_t length = extent->end - pos;
  if (length > room || extent->values > (room - length) / core::json_read::kDocumentValueBytes) return std::nullopt;
  auto value = nlohmann::json::parse(text.substr(pos, length), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return JsonValue{std::move(value), extent->end};
}

bool is_packed(std::span<const uint8_t> b) {
  return b.size() >= 7 && b[4] == 0x78 && (b[5] == 0x01 || b[5] == 0x5E || b[5] == 0x9C || b[5] == 0xDA);
}

std::optional<std::vector<uint8_t>> unpack(std::span<const uint8_t> b, std::size_t limit) {
  if (b.size() < 4) return std::nullopt;
  const uint32_t n = core::u32_at(b, 0);
  if (n > limit) return std::nullopt;
  auto data = core::zlib::inflate_exact(b.subspan(4), n);
  if (!data) return std::nullopt;
  return std::move(*data);
}

}  // namespace libs::data_lib::record
