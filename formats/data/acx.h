// ACX tables: one zlib-compressed table of lines and typed columns whose cells
// are integers or strings, with lookups by an integer key in the first column.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/buffer.h"
#include "core/vexlon_string.h"

namespace data::acx {

using core::Bytes;
using core::CoreResult;
using core::VexlonString;

// The stored type code of a column: 0 integer, 2 string; any other code is
// read as an integer column and kept as Other.
enum class AcxColumnKind : uint8_t { Int, String, Other };

struct AcxColumnType {
  AcxColumnKind kind = AcxColumnKind::Int;
  uint32_t code = 0;
  friend bool operator==(const AcxColumnType&, const AcxColumnType&) = default;
};

using AcxCell = std::variant<int32_t, VexlonString>;

struct Acx {
  std::vector<AcxColumnType> column_types;
  std::vector<AcxCell> cells;  // line by line
  int32_t column_count = 0;
  int32_t line_count = 0;

  static CoreResult<Acx> parse(Bytes bytes);
  static CoreResult<Acx> parse_table(Bytes table);
  std::optional<int32_t> find_int_by_key(int32_t key, int32_t column) const;
  std::optional<VexlonString> find_string_by_key(int32_t key, int32_t column) const;
  const AcxCell& cell(int32_t line, int32_t column) const {
    return cells[static_cast<std::size_t>(line) * static_cast<std::size_t>(column_count) +
                 static_cast<std::size_t>(column)];
  }
  friend bool operator==(const Acx&, const Acx&) = default;
};

bool matches(Bytes bytes);

}  // namespace data::acx
