// ACX tables: container, table data and keyed lookups.
#include "formats/data/acx.h"

#include <cstring>

#include <fmt/format.h>

#include "core/try.h"
#include "core/zlib.h"

namespace data::acx {

using core::Buffer;
using core::CoreError;

namespace {

// Reads an ACX file into a flat list of typed cells and answers lookups by key. Acx::parse checks
// the 16-byte header and inflates the data behind it, and parse_table reads that data in order:
// column count, type codes, line count, then the cells line by line. Both lookups go through
// keyed_cell and differ only in the cell type they accept.
constexpr std::size_t kHeader = 16;
constexpr uint32_t kIntColumn = 0;
constexpr uint32_t kStringColumn = 2;

// The line whose first cell is the integer key, or nothing.
const AcxCell* keyed_cell(const Acx& acx, int32_t key, int32_t column) {
  if (column < 0 || column >= acx.column_count || acx.line_count <= 0) return nullptr;
  // The scan is linear and the first matching line wins, so later lines with the same key are
  // never reached. A line whose first cell is a string cannot match.
  for (int32_t line = 0; line < acx.line_count; ++line) {
    auto* first = std::get_if<int32_t>(&acx.cell(line, 0));
    if (first && *first == key) return &acx.cell(line, column);
  }
  return nullptr;
}

}  // namespace

bool matches(Bytes b) { return b.size() >= 4 && std::memcmp(b.data(), "ACX\0", 4) == 0; }

CoreResult<Acx> Acx::parse(Bytes b) {
  if (b.size() < kHeader) return std::unexpected(CoreError::unexpected_eof(0, kHeader, b.size()));
  if (!matches(b)) return std::unexpected(CoreError::invalid_magic("ACX\\0", {b.begin(), b.begin() + 8}));
  const uint32_t compressed = core::u32_at(b, 8), inflated = core::u32_at(b, 12);
  // The header check above guarantees at least 16 bytes, so the subtraction cannot wrap.
  if (b.size() - kHeader < compressed)
    return std::unexpected(CoreError::unexpected_eof(kHeader, compressed, b.size() - kHeader));
  auto table = TRY(core::zlib::inflate_exact(b.subspan(kHeader, compressed), inflated));
  return parse_table(table);
}

CoreResult<Acx> Acx::parse_table(Bytes table) {
  Buffer buf(table);
  Acx acx;
  acx.column_count = TRY(buf.read_i32());
  // A negative count must stop here, since converted to an unsigned size it would become huge.
  if (acx.column_count < 0)
    return std::unexpected(CoreError::format("acx", fmt::format("negative column count {}", acx.column_count)));
  // Each type code takes 4 bytes.
  acx.column_types.reserve(std::min<std::size_t>(acx.column_count, buf.remaining() / 4));
  for (int32_t c = 0; c < acx.column_count; ++c) {
    const uint32_t code = TRY(buf.read_u32());
    const AcxColumnKind kind = code == kIntColumn      ? AcxColumnKind::Int
                               : code == kStringColumn ? AcxColumnKind::String
                                                       : AcxColumnKind::Other;
    acx.column_types.push_back({kind, code});
  }
  acx.line_count = TRY(buf.read_i32());
  if (acx.line_count < 0)
    return std::unexpected(CoreError::format("acx", fmt::format("negative line count {}", acx.line_count)));
  // Without columns a line takes no bytes, so the loop below would run through any declared line
  // count without reaching the end of the data.
  if (acx.column_count == 0) return acx;
  // A string cell takes at least its terminating zero byte.
  const uint64_t cells = uint64_t(acx.line_count) * uint64_t(acx.column_count);
  // Reserving no more cells than bytes left keeps a false count from causing a huge allocation;
  // the reads still fail when the data ends.
  acx.cells.reserve(static_cast<std::size_t>(std::min<uint64_t>(cells, buf.remaining())));
  for (int32_t line = 0; line < acx.line_count; ++line) {
    for (const AcxColumnType& type : acx.column_types) {
      if (type.kind == AcxColumnKind::String)
        acx.cells.emplace_back(TRY(buf.read_cstring()));
      else
        acx.cells.emplace_back(TRY(buf.read_i32()));
    }
  }
  return acx;
}

std::optional<int32_t> Acx::find_int_by_key(int32_t key, int32_t column) const {
  const AcxCell* cell = keyed_cell(*this, key, column);
  // A cell that exists but holds a string gives nothing, just like a missing key or column.
  if (auto* v = cell ? std::get_if<int32_t>(cell) : nullptr) return *v;
  return std::nullopt;
}

std::optional<VexlonString> Acx::find_string_by_key(int32_t key, int32_t column) const {
  const AcxCell* cell = keyed_cell(*this, key, column);
  if (auto* v = cell ? std::get_if<VexlonString>(cell) : nullptr) return *v;
  return std::nullopt;
}

}  // namespace data::acx
