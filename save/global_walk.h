// The walk of a global or group save: the chosen globals' values converted,
// in the order the format stores them, into an output that either builds the
// save's tables (BinaryGlobalSave, the format's own form) or writes their
// bytes as they come (save/global_writer.h). Both take the same walk, so a
// file written as it walks holds the payload the tables would write.
//
// The output is told each item as the walk completes it, which is the order
// of the tables: a string when it is met, a struct's keyval after the
// member's value, a struct's record after its members, an array after its
// elements. Output::
//   bool names_in_records() const;           versions 4 and 5
//   int32_t add_string(const VexlonString&); its index (0x7FFFFFFF for the
//                                            empty string from version 7 on)
//   std::optional<int32_t> find_struct_def(const VexlonString&) const;
//   int32_t add_struct_def(const AinStruct&);
//   int32_t add_keyval(const optional<VexlonString>& name, int32_t type, int32_t value);
//   int32_t add_record(int32_t struct_def, const optional<VexlonString>& name, span<const int32_t> values);
//   int32_t add_null_array();
//   void begin_array(int32_t rank, span<const int32_t> dims);
//   void add_flat(int32_t element_type, span<const int32_t> stored_values);
//   int32_t end_array();
//   VmResult<void> check();                  the output's own stop (a file
//                                            past its limit), after each item
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/try.h"
#include "save/budget.h"
#include "save/global_format.h"
#include "save/walk_count.h"
#include "script/ain_type.h"
#include "vm/vm.h"

namespace save {

// Values nest (structs in arrays in structs ...) at most this deep on either
// side. Heap graphs and files can hold cycles; no real game nests saved data
// beyond a handful of levels.
inline constexpr int kMaxValueDepth = 64;

namespace walk {

// The types whose value word is stored as it is, needing no table.
constexpr bool is_plain_word(int32_t type) {
  using script::AinDataType;
  using script::ain::code_of;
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

// The bytes a text takes in the payload: its bytes and a zero byte.
inline std::size_t written_text(std::size_t bytes) { return bytes + 1; }
inline std::size_t written_text(const std::optional<core::VexlonString>& t) { return written_text(t ? t->size() : 0); }

// The format version a script image's saves are written in.
constexpr int32_t format_version(int32_t image_version) {
  if (image_version >= 6) return 7;
  return image_version == 5 ? 5 : 4;
}

template <typename Output>
class Walker {
 public:
  // With `counting` the walk only sums what the conversions would build
  // (WalkCount::first), for a load's allowance, passing over every page it
  // has met before. The payload is held to `file_limit` bytes, counted as
  // the walk goes (see written).
  Walker(const vm::Vm& vm, Output& out, SaveBudget& budget, bool counting = false, uint64_t file_limit = UINT64_MAX)
      : m_vm(vm),
        m_out(out),
        m_budget(budget),
        m_walk(vm.heap, budget),
        m_counting(counting),
        m_file_limit(file_limit) {}

  // Counts a fixed part of the save: its header, a global's entry, a struct
  // definition; the image bounds them, and they count in the budget whatever
  // the walk. `held` is what its tables hold, `bytes` what it writes.
  vm::VmResult<void> take(std::size_t held, std::size_t bytes) {
    if (!m_budget.take(held + bytes)) return too_large();
    return written(bytes);
  }

  vm::VmResult<int32_t> value(int32_t type, int32_t word, int depth) {
    using script::AinDataType;
    using script::ain::code_of;
    if (depth > kMaxValueDepth) return std::unexpected(too_deep());
    if (type == code_of(AinDataType::String)) {
      const vm::Heap& h = m_vm.heap;
      if (!h.is_live(word) || !h.slot(word).is_string || !h.slot(word).string())
        return std::unexpected(vm::VmError::invalid_string_index(word));
      const core::VexlonString& text = *h.slot(word).string();
      // From version 7 on the empty string takes no entry.
      if (!text.is_empty() || m_out.names_in_records()) {
        if (!m_walk.take_text(word, text, held::string(text.size()) + written_text(text.size()))) return too_large();
        TRY(written(written_text(text.size())));
      }
      const int32_t index = m_out.add_string(text);
      TRY(m_out.check());
      return index;
    }
    // A count-only walk passes over a page it has converted before: what
    // it would add counts in the budget, never in first().
    if (type == code_of(AinDataType::Struct)) {
      const WalkCount::Visit visit(m_walk, word);
      if (m_counting && visit.repeats()) return 0;
      return structure(word, depth);
    }
    if (is_array_code(type)) {
      const WalkCount::Visit visit(m_walk, word);
      if (m_counting && visit.repeats()) return 0;
      return array(word, depth);
    }
    // A delegate's word is kept as it is; the load gives it a fresh null page.
    return stored_as_is(type) ? word : -1;
  }

  // Whether an array met had rows of different lengths (see flat_arrays).
  bool ragged() const { return m_ragged; }
  // Whether the payload passed the file limit, which stopped the walk with
  // an error.
  bool past_file_limit() const { return m_payload > m_file_limit; }
  // The payload's bytes so far.
  uint64_t payload() const { return m_payload; }
  // What the values' first conversions built (see save/walk_count.h).
  std::size_t first() const { return m_walk.first(); }

 private:
  static vm::VmError too_deep() { return vm::VmError::message("values nested too deeply while saving globals"); }
  static bool stored_as_is(int32_t type) {
    return is_plain_word(type) || type == script::ain::code_of(script::AinDataType::Delegate);
  }
  std::unexpected<vm::VmError> too_large() const {
    return std::unexpected(vm::VmError::message("values too large while saving globals: " + m_budget.reason()));
  }
  // Counts an item of a value's conversion, in the budget when sharing adds it.
  vm::VmResult<void> take_item(std::size_t held, std::size_t bytes) {
    if (!m_walk.take(held + bytes)) return too_large();
    return written(bytes);
  }
  // Counts bytes of the payload. A load reads no payload past the file limit,
  // so the walk stops as soon as the save would write one: the save is
  // refused long before its file would be built.
  vm::VmResult<void> written(std::size_t bytes) {
    m_payload += bytes;
    if (m_payload > m_file_limit)
      return std::unexpected(vm::VmError::message("the save would pass the save file limit"));
    return {};
  }

  vm::VmResult<int32_t> structure(int32_t word, int depth) {
    using script::ain::code_of;
    const vm::Page* p = m_vm.heap.live_page(word);
    if (!p) return std::unexpected(vm::VmError::invalid_page_index(word));
    if (p->page_type != vm::PageType::StructPage)
      return std::unexpected(vm::VmError::message("expected STRUCT_PAGE while saving globals"));
    const auto& ain = m_vm.image;
    if (p->index < 0 || static_cast<std::size_t>(p->index) >= ain.structs.size())
      return std::unexpected(vm::VmError::invalid_struct_index(p->index));
    const script::AinStruct& st = ain.structs[static_cast<std::size_t>(p->index)];
    const bool old = m_out.names_in_records();
    std::optional<core::VexlonString> name;
    int32_t def = -1;
    if (old) {
      name = st.name;
    } else if (auto found = m_out.find_struct_def(st.name)) {
      def = *found;
    } else {
      std::size_t held = held::struct_def(st.name, st.members.size());
      std::size_t bytes = written_text(st.name.size()) + 4;
      for (const auto& m : st.members) {
        held += held::text(m.name.size());
        bytes += 4 + written_text(m.name.size());
      }
      TRY(take(held, bytes));
      def = m_out.add_struct_def(st);
    }
    const std::size_t n = std::min(st.members.size(), p->values.size());
    // The record with its kind or definition, its value count and values.
    TRY(take_item(held::record(n, name), (old ? 4 + written_text(name) : 4) + 4 + 4 * n));
    std::vector<int32_t> keyvals;
    keyvals.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
      const int32_t type = code_of(st.members[j].type.data);
      const int32_t stored = TRY(value(type, p->values[j], depth + 1));
      std::optional<core::VexlonString> member;
      if (old) member = st.members[j].name;
      TRY(take_item(held::keyval(member), old ? 8 + written_text(member) : 4));
      keyvals.push_back(m_out.add_keyval(member, old ? type : 0, stored));
      TRY(m_out.check());
    }
    const int32_t record = m_out.add_record(def, name, keyvals);
    TRY(m_out.check());
    return record;
  }

  // A live page slot (or a null page): the arrays a script holds.
  vm::VmResult<const vm::Page*> array_slot(int32_t word, bool null_ok) {
    const vm::Heap& h = m_vm.heap;
    if (!h.is_live(word) || h.slot(word).is_string) return std::unexpected(vm::VmError::invalid_page_index(word));
    if (h.slot(word).is_null_page() && null_ok) return nullptr;
    const vm::Page* p = h.slot(word).page();
    if (!p) return std::unexpected(vm::VmError::invalid_page_index(word));
    return p;
  }

  vm::VmResult<int32_t> array(int32_t word, int depth) {
    const vm::Page* p = TRY(array_slot(word, true));
    if (!p) {
      // The rank and a flat-array count of 0.
      TRY(take_item(held::array(-1, 0), 8));
      const int32_t index = m_out.add_null_array();
      TRY(m_out.check());
      return index;
    }
    if (p->page_type != vm::PageType::ArrayPage)
      return std::unexpected(vm::VmError::message("expected ARRAY_PAGE while saving globals"));
    const int32_t rank = std::max(p->array_rank, 1);
    // The rank, the dimensions and the flat-array count; each flat array is
    // counted as it is made.
    TRY(take_item(held::array(rank, 0), 8 + 4 * static_cast<std::size_t>(rank)));
    std::vector<int32_t> dims(static_cast<std::size_t>(rank), 0);
    // Dimensions come from the first element of each level; the format holds
    // rectangular arrays only, which the walk below checks.
    const vm::Page* level = p;
    for (int32_t r = rank; r >= 1; --r) {
      dims[static_cast<std::size_t>(r - 1)] = static_cast<int32_t>(level->values.size());
      if (r == 1 || level->values.empty()) break;
      level = TRY(array_slot(level->values[0], false));
    }
    m_out.begin_array(rank, dims);
    TRY(flat_arrays(*p, dims, depth));
    const int32_t index = m_out.end_array();
    TRY(m_out.check());
    return index;
  }

  vm::VmResult<void> flat_arrays(const vm::Page& page, std::span<const int32_t> dims, int depth) {
    if (depth > kMaxValueDepth) return std::unexpected(too_deep());
    const int32_t rank = std::max(page.array_rank, 1);
    // The format holds rectangular arrays only, and its reader refuses a file
    // whose rows differ in length from the first one. The walk goes on as for
    // any array, so the conversion's errors stay those of a rectangular save,
    // but such a save is never written over the one in the slot.
    if (static_cast<int32_t>(page.values.size()) != dims[static_cast<std::size_t>(rank - 1)]) m_ragged = true;
    if (rank < 2) {
      // The declared element type, also for an empty array: a generic array
      // rebuilt from the file takes its element type from here.
      const int32_t c = vm::page::var_decl(page, m_vm.image, 0).data;
      const std::size_t n = page.values.size();
      // Its record and elements; in the payload its count, then the element
      // type and the values, or in versions 4 and 5 (value, type) pairs.
      TRY(take_item(sizeof(GsaveFlatArray) + held::elements(n), 4 + (m_out.names_in_records() ? 8 * n : 4 + 4 * n)));
      if (stored_as_is(c)) {
        // The words are the stored values themselves.
        m_out.add_flat(c, page.values);
      } else {
        std::vector<int32_t> stored;
        stored.reserve(n);
        for (int32_t w : page.values) stored.push_back(TRY(value(c, w, depth + 1)));
        m_out.add_flat(c, stored);
      }
      return m_out.check();
    }
    for (int32_t w : page.values) {
      const vm::Page* row = TRY(array_slot(w, false));
      const WalkCount::Visit visit(m_walk, w);
      if (m_counting && visit.repeats()) continue;
      TRY(flat_arrays(*row, dims, depth + 1));
    }
    return {};
  }

  const vm::Vm& m_vm;
  Output& m_out;
  SaveBudget& m_budget;
  WalkCount m_walk;
  bool m_counting;
  uint64_t m_file_limit;
  uint64_t m_payload = 0;
  bool m_ragged = false;
};

// The walk's output for a count alone: every index is 0.
struct CountOut {
  bool old = false;
  bool names_in_records() const { return old; }
  int32_t add_string(const core::VexlonString&) { return 0; }
  std::optional<int32_t> find_struct_def(const core::VexlonString&) const { return 0; }
  int32_t add_struct_def(const script::AinStruct&) { return 0; }
  int32_t add_keyval(const std::optional<core::VexlonString>&, int32_t, int32_t) { return 0; }
  int32_t add_record(int32_t, const std::optional<core::VexlonString>&, std::span<const int32_t>) { return 0; }
  int32_t add_null_array() { return 0; }
  void begin_array(int32_t, std::span<const int32_t>) {}
  void add_flat(int32_t, std::span<const int32_t>) {}
  int32_t end_array() { return 0; }
  vm::VmResult<void> check() const { return {}; }
};

// The globals a save of all globals, or of one group, holds: none for a group
// the image does not declare.
inline std::vector<std::size_t> chosen_globals(const script::Ain& ain, const core::VexlonString* group) {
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

// The bytes of the payload before its sections: the key, the fixed header,
// the group (from version 5 on).
inline std::size_t header_bytes(int32_t version, const core::VexlonString& key,
                                const std::optional<core::VexlonString>& group) {
  return written_text(key.size()) + 16 + 8 * (version == 8 ? 6 : 5) + (version >= 5 ? written_text(group) : 0);
}

// Walks the chosen globals into the output, as a save writes them: record 0
// listing them, then each global's value. Answers the globals' stored words,
// or the walk's error.
template <typename Output>
vm::VmResult<std::vector<int32_t>> walk_globals(Walker<Output>& w, const vm::Vm& vm, const BinaryGlobalSave& shape,
                                                std::span<const std::size_t> chosen) {
  using script::ain::code_of;
  const bool old = shape.names_in_records();
  // The payload's key, fixed header and group, the struct definitions'
  // count (from version 7 on), and record 0 with the list of globals.
  TRY(w.take(held::record(chosen.size(), shape.records[0].name),
             header_bytes(shape.version, shape.key, shape.group) + (old ? 0 : 4) +
                 (old ? 4 + written_text(shape.records[0].name) : 4) + 4 + 4 * chosen.size()));
  std::vector<int32_t> stored;
  stored.reserve(chosen.size());
  for (std::size_t g : chosen) {
    const vm::Page* p = vm.heap.live_page(0);
    if (!p || g >= p->values.size())
      return std::unexpected(vm::VmError::out_of_bounds_page_access(0, static_cast<int32_t>(g)));
    const script::AinVariable& decl = vm.image.globals[g];
    TRY(w.take(held::global(decl.name), 8 + written_text(decl.name.size()) + (old ? 4 : 0)));
    stored.push_back(TRY(w.value(code_of(decl.type.data), p->values[g], 0)));
  }
  return stored;
}

}  // namespace walk

}  // namespace save
