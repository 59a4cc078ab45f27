// GlobalSaveView: a binary global save read in place. The payload stays as
// it came out of its container; one pass checks it by the reader's rules
// (read_global_save, save/global_format.h) and notes where each record,
// string, array and keyval begins, so that a load builds every value straight
// from the bytes. What the load holds is the payload and four bytes for each
// item it indexes, instead of a table record (and a buffer of its own for
// every text) for each: a save of millions of values loads in about the size
// of its payload, and values that no global reaches cost only their bytes.
//
// The view is the fast form of the tables read_global_save builds; `to_save`
// gives those tables back, and every file either reads with both or with
// neither (fuzz/fuzz_save_global.cpp holds them to it).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "save/budget.h"
#include "save/error.h"
#include "save/gd.h"
#include "save/global_format.h"

namespace save {

class GlobalSaveView {
 public:
  // A text of the payload: its bytes without the zero byte after them.
  using Text = std::span<const uint8_t>;

  struct Record {
    int32_t kind = kRecordStruct;
    int32_t struct_def = -1;
    // Versions 4 and 5.
    Text name;
    uint32_t count = 0;
    // `count` little-endian words.
    const uint8_t* values = nullptr;
    int32_t value(uint32_t j) const { return word_at(values, j); }
  };
  struct Global {
    Text name;
    int32_t type = 0;
    int32_t value = 0;
  };
  struct Keyval {
    // Versions 4 and 5: the member's name and type code.
    Text name;
    int32_t type = 0;
    int32_t value = 0;
  };
  struct Field {
    Text name;
    int32_t type = 0;
  };
  struct StructDef {
    Text name;
    std::vector<Field> fields;
  };
  // One innermost array: `count` elements, in versions 7 and 8 words of
  // `element_type`, in versions 4 and 5 (value, type) pairs.
  struct FlatArray {
    int32_t element_type = 0;
    uint32_t count = 0;
    const uint8_t* elements = nullptr;
    bool pairs = false;
    int32_t value(uint32_t j) const { return word_at(elements, pairs ? 2 * j : j); }
    int32_t type(uint32_t j) const { return pairs ? word_at(elements, 2 * j + 1) : element_type; }
  };
  struct Array {
    int32_t rank = -1;
    // `rank` words, innermost first.
    const uint8_t* dims = nullptr;
    uint32_t flat_count = 0;
    // Where the first flat array begins; each one's end is where the next
    // begins (flat_after).
    std::size_t first_flat = 0;
    int32_t dim(int32_t i) const { return word_at(dims, static_cast<uint32_t>(i)); }
  };

  // UnsupportedFormat for an unknown version, InvalidSaveFile for anything
  // else the reader refuses. The index counts in `budget` as it is made
  // (four bytes a record, string, array or old keyval, and the records of
  // the globals and struct layouts): a payload of more items than it allows
  // is InvalidSaveFile.
  static SaveResult<GlobalSaveView> read(PayloadBytes payload, SaveBudget& budget);
  static SaveResult<GlobalSaveView> read(std::span<const uint8_t> payload);

  int32_t version() const { return m_version; }
  bool names_in_records() const { return m_version < 7; }
  Text key() const { return m_key; }
  // Absent in version 4.
  std::optional<Text> group() const { return m_group; }

  std::size_t record_count() const { return m_record_at.size(); }
  std::size_t global_count() const { return m_globals.size(); }
  std::size_t string_count() const { return m_string_at.empty() ? 0 : m_string_at.size() - 1; }
  std::size_t array_count() const { return m_array_at.size(); }
  std::size_t keyval_count() const { return m_keyval_count; }
  std::size_t struct_def_count() const { return m_struct_defs.size(); }

  Record record(std::size_t i) const;
  const Global& global(std::size_t i) const { return m_globals[i]; }
  Text string(std::size_t i) const {
    return {m_payload.data.get() + m_string_at[i], m_string_at[i + 1] - m_string_at[i] - 1};
  }
  Array array(std::size_t i) const;
  // The flat array at `offset` (Array::first_flat, or flat_after of the one
  // before).
  FlatArray flat_at(std::size_t offset) const;
  std::size_t flat_after(const FlatArray& f) const;
  Keyval keyval(std::size_t i) const;
  const StructDef& struct_def(std::size_t i) const { return m_struct_defs[i]; }

  // The tables read_global_save makes of the same payload.
  BinaryGlobalSave to_save() const;

 private:
  static int32_t word_at(const uint8_t* p, uint32_t j) {
    int32_t w;
    std::memcpy(&w, p + 4 * static_cast<std::size_t>(j), 4);
    return w;
  }

  PayloadBytes m_payload;
  int32_t m_version = 7;
  uint32_t m_file_kind = kRecordGlobals;
  uint32_t m_header_size = 56;
  int32_t m_ain_global_count = 0;
  Text m_key;
  std::optional<Text> m_group;
  std::vector<uint32_t> m_record_at;
  std::vector<Global> m_globals;
  // One more than there are strings: the last is where the section ends.
  std::vector<uint32_t> m_string_at;
  std::vector<uint32_t> m_array_at;
  // Versions 7 and 8: the first keyval's word; 4 and 5: each keyval.
  std::size_t m_keyvals_at = 0;
  std::vector<uint32_t> m_keyval_at;
  std::size_t m_keyval_count = 0;
  std::vector<StructDef> m_struct_defs;
};

}  // namespace save
