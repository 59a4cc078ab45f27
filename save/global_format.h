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

std::vector<uint8_t> write_global_save(const BinaryGlobalSave& save);
// UnsupportedFormat for an unknown version, InvalidSaveFile for anything else
// wrong. Key and group are not compared here.
SaveResult<BinaryGlobalSave> read_global_save(std::span<const uint8_t> payload);

// The type codes whose stored word indexes the arrays table.
bool is_array_code(int32_t code);

}  // namespace save
