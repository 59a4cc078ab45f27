// The binary global save: the values of some or all globals with everything
// they reach, flattened into tables (records, globals, strings, arrays,
// keyvals, struct layouts) that refer to each other by index. It is the
// payload of a GD container. Versions 4, 5, 7 and 8 read; 4, 5 and 7 are
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/vexlon_string.h"
#include "save/budget.h"
#include "save/error.h"

namespace save {

// The string index that stands for the empty string.
inline constexpr int32_t kEmptyStringIndex = 0x7FFFFFFF;
// The record kinds: a struct value, and the list of saved globals.
inline constexpr int32_t kRecordStruct = 13;
inline constexpr int32_t kRecordGlobals = 1000;

struct GsaveRecord {
  int32_t kind = kRecordStruct;
  int32_t struct_def = -1;
  // Versions 4 and 5: the struct's name (empty for the list of globals).
  std::optional<core::VexlonString> name;
  // Struct: keyval indexes, one per member; list of globals: global indexes.
  std::vector<int32_t> values;
  bool operator==(const GsaveRecord&) const = default;
};

struct GsaveGlobal {
  core::VexlonString name;
  int32_t type = 0;
  int32_t value = 0;
  // Versions 4 and 5 only; written as 1, never used.
  int32_t flag = 0;
  bool operator==(const GsaveGlobal&) const = default;
};

struct GsaveElement {
  int32_t value = 0;
  int32_t type = 0;
  bool operator==(const GsaveElement&) const = default;
};

struct GsaveFlatArray {
  // Stored from version 7 on; 0 when read from older files.
  int32_t element_type = 0;
  std::vector<GsaveElement> elements;
  bool operator==(const GsaveFlatArray&) const = default;
};

struct GsaveArray {
  // -1 for a null array.
  int32_t rank = -1;
  // Innermost length first, outermost last.
  std::vector<int32_t> dims;
  // The innermost arrays, depth first.
  std::vector<GsaveFlatArray> flat_arrays;
  bool operator==(const GsaveArray&) const = default;
};

struct GsaveKeyval {
  // Versions 4 and 5: the member's name and type code.
  std::optional<core::VexlonString> name;
  int32_t type = 0;
  int32_t value = 0;
  bool operator==(const GsaveKeyval&) const = default;
};

struct GsaveField {
  core::VexlonString name;
  int32_t type = 0;
  bool operator==(const GsaveField&) const = default;
};

struct GsaveStructDef {
  core::VexlonString name;
  std::vector<GsaveField> fields;
  bool operator==(const GsaveStructDef&) const = default;
};

struct BinaryGlobalSave {
  core::VexlonString key;
  uint32_t file_kind = kRecordGlobals;
  int32_t version = 7;
  uint32_t header_size = 56;
  int32_t ain_global_count = 0;
  std::optional<core::VexlonString> group;
  std::vector<GsaveRecord> records;
  std::vector<GsaveGlobal> globals;
  std::vector<core::VexlonString> strings;
  std::vector<GsaveArray> arrays;
  std::vector<GsaveKeyval> keyvals;
  std::vector<GsaveStructDef> struct_defs;

  bool operator==(const BinaryGlobalSave&) const = default;

  // Empty tables; the group is dropped below version 5 and is the empty string
  // from version 5 on when none is given.
  static BinaryGlobalSave make(int32_t version, core::VexlonString key, int32_t ain_global_count,
                               const core::VexlonString* group);
  // The first table operation: record 0 lists globals 0 .. n-1, and n
  // placeholder globals wait to be overwritten.
  void init_globals(std::size_t n);
  int32_t add_record(GsaveRecord record);
  int32_t add_keyval(GsaveKeyval keyval);
  // From version 7 on the empty string is not stored: kEmptyStringIndex.
  int32_t add_string(core::VexlonString text);
  int32_t add_array(GsaveArray array);
  std::optional<int32_t> find_struct_def(const core::VexlonString& name) const;
  int32_t add_struct_def(GsaveStructDef def);
  bool names_in_records() const { return version < 7; }
};

// What the tables hold in memory, piece by piece, as the reader builds them:
// each item's record, its words and a buffer of its own for every text that
// is not empty. The reader counts these in its budget as it reads (with the
// payload's bytes, counted before it is unpacked); a save counts the same
// for each item it adds, with the bytes the item takes in the payload, so a
// save within its budget reads back within the same one.
namespace held {
// A text's buffer beside its bytes: its header and the allocator's
// bookkeeping, rounded up.
inline constexpr std::size_t kTextBuffer = 64;
inline std::size_t text(std::size_t bytes) { return bytes ? kTextBuffer + bytes : 0; }
inline std::size_t text(const std::optional<core::VexlonString>& t) { return t ? text(t->size()) : 0; }
inline std::size_t record(std::size_t values, const std::optional<core::VexlonString>& name) {
  return sizeof(GsaveRecord) + values * sizeof(int32_t) + text(name);
}
inline std::size_t global(const core::VexlonString& name) { return sizeof(GsaveGlobal) + text(name.size()); }
inline std::size_t string(std::size_t bytes) { return sizeof(core::VexlonString) + text(bytes); }
// An array's record with its dimensions and its flat arrays' records; each
// flat array's elements come on top.
inline std::size_t array(int32_t rank, std::size_t flats) {
  return sizeof(GsaveArray) + static_cast<std::size_t>(rank > 0 ? rank : 0) * sizeof(int32_t) +
         flats * sizeof(GsaveFlatArray);
}
inline std::size_t elements(std::size_t n) { return n * sizeof(GsaveElement); }
inline std::size_t keyval(const std::optional<core::VexlonString>& name) { return sizeof(GsaveKeyval) + text(name); }
// A definition's record, its name and its fields' records; each field's name
// comes on top.
inline std::size_t struct_def(const core::VexlonString& name, std::size_t fields) {
  return sizeof(GsaveStructDef) + text(name.size()) + fields * sizeof(GsaveField);
}
}  // namespace held

std::vector<uint8_t> write_global_save(const BinaryGlobalSave& save);
// UnsupportedFormat for an unknown version, InvalidSaveFile for anything else
// wrong. Key and group are not compared here. The tables read are counted in
// `budget` (held above): a payload whose tables would pass it is
// InvalidSaveFile, refused before they are built.
SaveResult<BinaryGlobalSave> read_global_save(std::span<const uint8_t> payload, SaveBudget& budget);
// The same within the saves' own limit.
SaveResult<BinaryGlobalSave> read_global_save(std::span<const uint8_t> payload);

// The type codes whose stored word indexes the arrays table.
bool is_array_code(int32_t code);

// The counts of a payload's tables, as its header tells them.
struct GsaveCounts {
  std::size_t records = 0, globals = 0, strings = 0, arrays = 0, keyvals = 0;
};
// How both readers check a stored word against the tables by its type code:
// an index into the table the type names (a string's may be the empty
// string's), any word for the types stored by value, and no word for a code
// no save writes.
enum class GsaveValueRule : uint8_t { StringIndex, RecordIndex, ArrayIndex, AnyWord, Refused };
GsaveValueRule value_rule(int32_t code);
inline bool value_ok(int32_t value, GsaveValueRule rule, const GsaveCounts& n) {
  switch (rule) {
    case GsaveValueRule::StringIndex:
      return value == kEmptyStringIndex || (value >= 0 && static_cast<std::size_t>(value) < n.strings);
    case GsaveValueRule::RecordIndex: return value >= 0 && static_cast<std::size_t>(value) < n.records;
    // Negative indexes pass here; the load refuses them.
    case GsaveValueRule::ArrayIndex: return value < 0 || static_cast<std::size_t>(value) < n.arrays;
    case GsaveValueRule::AnyWord: return true;
    case GsaveValueRule::Refused: return false;
  }
  return false;
}

}  // namespace save
