// The main .ex database of a game: one parsed file with a handle for every
// value in it, the value each handle stands for, and an index of the
// top-level names, so a lookup by name or handle costs a hash probe and a walk
// down the name's own steps instead of a scan of every entry.
//
// A database is built once and never changes; it is shared read-only. The
// value table points into the file it owns, so a database is not copied or
// moved once built (build hands out a shared pointer).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/data/ex.h"
#include "formats/data/ex_index.h"

namespace data::ex {

class ExDatabase {
 public:
  static std::shared_ptr<const ExDatabase> build(ExFile file);

  const ExFile& file() const { return m_file; }
  const ExIndex& index() const { return m_index; }
  // The value of a handle; nothing for 0, a negative or an unknown handle.
  const ExValue* resolve(int32_t handle) const {
    if (handle <= 0 || static_cast<std::size_t>(handle) >= m_values.size()) return nullptr;
    return m_values[static_cast<std::size_t>(handle)];
  }
  // The handle a dotted name designates (the same answer as find_named_path
  // over the file), or 0.
  int32_t find_name(Bytes name) const;

  explicit ExDatabase(ExFile file);
  ExDatabase(const ExDatabase&) = delete;
  ExDatabase& operator=(const ExDatabase&) = delete;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // The blocks of each name, in file order.
  using NameMap = std::unordered_map<std::string, std::vector<uint32_t>, Hash, std::equal_to<>>;

  int32_t answer_of(uint32_t block, Bytes name, std::size_t entry_length) const;

  ExFile m_file;
  ExIndex m_index;
  std::vector<const ExValue*> m_values;
  NameMap m_names;
};

// The value a dotted name designates in a file without an index (readers and
// named data files), or nothing.
const ExValue* find_named_value(const ExFile& file, Bytes name);
// The value the steps lead to from the top level, or nothing.
const ExValue* resolve_steps(const ExFile& file, std::span<const ExPathStep> steps);

}  // namespace data::ex
