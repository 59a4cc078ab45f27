// GDAT tables: the packed data files a game ships as data assets ("DD" 1 1, an
// unpacked size and a scrambled zlib stream) and the table image inside them,
// blocks of rows of typed cells whose values index three pools.
//
// A cell never holds its datum: its value is an index into the pool of its
// type, checked at every query, so a table parses without cross-checking
// indices and a bad index only makes that one query answer its failure value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/buffer.h"
#include "core/vexlon_string.h"

namespace data::gdat {

using core::Bytes;
using core::CoreResult;
using core::VexlonString;

// Type codes 0, 2 and 3 select a pool; code 1 and every code from 4 up are kept
// as Other and never match a query.
enum class GdatCellKind : uint8_t { Int, String, Float, Other };

struct GdatCell {
  GdatCellKind kind = GdatCellKind::Int;
  int32_t code = 0;  // the stored type code
  uint32_t value = 0;
  friend bool operator==(const GdatCell&, const GdatCell&) = default;
};

using GdatRow = std::vector<GdatCell>;
using GdatBlock = std::vector<GdatRow>;

struct GdatTable {
  std::vector<VexlonString> labels;
  std::vector<GdatBlock> blocks;
  std::vector<int32_t> ints;
  std::vector<float> floats;
  std::vector<VexlonString> strings;

  // The table image (the unpacked bytes); the image must end after its last section.
  static CoreResult<GdatTable> parse_image(Bytes image);
  // A whole packed file: header check, unscrambling, inflating, then the image.
  static CoreResult<GdatTable> parse(Bytes packed);

  // Queries answer nothing for a negative or out-of-range index, a cell of
  // another type or a pooled index beyond its pool. Texts compare as bytes up
  // to their first NUL.
  std::optional<int32_t> find_label(Bytes name) const;
  std::optional<int32_t> row_count(int32_t block) const;
  std::optional<int32_t> cell_count(int32_t block, int32_t row) const;
  std::optional<int32_t> get_int(int32_t block, int32_t row, int32_t column) const;
  std::optional<float> get_float(int32_t block, int32_t row, int32_t column) const;
  std::optional<VexlonString> get_string(int32_t block, int32_t row, int32_t column) const;
  std::optional<int32_t> search_int(int32_t block, int32_t column, int32_t value) const;
  std::optional<int32_t> search_string(int32_t block, int32_t column, Bytes value) const;

  friend bool operator==(const GdatTable&, const GdatTable&) = default;
};

// The packed header's magic: "DD", then 1, 1.
bool matches(Bytes bytes);
// The unscrambled, inflated image of a packed file, checked against its stated size.
CoreResult<std::vector<uint8_t>> unpack(Bytes packed);

}  // namespace data::gdat
