// GDAT tables: packed container, table image and cell queries.
#include "formats/data/gdat.h"

#include <cstring>

#include <fmt/format.h>

#include "core/format_constants.h"
#include "core/mt19937.h"
#include "core/try.h"
#include "core/zlib.h"

namespace data::gdat {

using core::Buffer;
using core::CoreError;

namespace {

constexpr uint8_t kMagic[4] = {0x44, 0x44, 0x01, 0x01};
constexpr std::size_t kHeader = 8;

// The fixed underlying type makes the cast in kind_of well defined for every stored code, also for
// those without an enumerator.
enum class TypeCode : int32_t { Int = 0, String = 2, Float = 3 };

// Codes without a case leave the switch and become Other, so an unknown type does not stop a table
// from parsing.
GdatCellKind kind_of(int32_t code) {
  switch (static_cast<TypeCode>(code)) {
    case TypeCode::Int: return GdatCellKind::Int;
    case TypeCode::String: return GdatCellKind::String;
    case TypeCode::Float: return GdatCellKind::Float;
  }
  return GdatCellKind::Other;
}

CoreResult<void> expect_tag(Buffer& buf, const char* tag) {
  // Taken before the read, so that the message names where the tag should start and not the
  // position after it.
  const std::size_t at = buf.pos();
  Bytes got = TRY(buf.read_bytes(4));
  if (std::memcmp(got.data(), tag, 4) != 0)
    return std::unexpected(CoreError::format("gdat", fmt::format("expected tag {} at offset {}", tag, at)));
  return {};
}

// A count of 0 or less means no entries.
CoreResult<int32_t> read_count(Buffer& buf) {
  const int32_t n = TRY(buf.read_i32());
  return n < 0 ? 0 : n;
}

// Consumes the tag only when the next four bytes are exactly it.
bool take_optional_tag(Buffer& buf, const char* tag) {
  // On a mismatch the cursor stays put, so the test for the next optional section looks at the
  // same bytes.
  if (buf.remaining() < 4 || std::memcmp(buf.data().data() + buf.pos(), tag, 4) != 0) return false;
  buf.seek(buf.pos() + 4);
  return true;
}

bool same_bytes(Bytes a, Bytes b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

template <typename T>
const T* at(const std::vector<T>& v, int64_t i) {
  // The 64-bit index takes both signed query arguments and unsigned cell values unchanged: -1 is
  // refused as negative, while a cell value of 0xFFFFFFFF stays 4294967295 and is refused as too
  // large.
  return i >= 0 && static_cast<uint64_t>(i) < v.size() ? &v[static_cast<std::size_t>(i)] : nullptr;
}

// Storage below grows with what is read: a count is never trusted for reserving.
CoreResult<void> read_strings(Buffer& buf, std::vector<VexlonString>& out) {
  const int32_t n = TRY(read_count(buf));
  for (int32_t i = 0; i < n; ++i) out.push_back(TRY(buf.read_cstring()));
  return {};
}

}  // namespace

bool matches(Bytes b) { return b.size() >= 4 && std::memcmp(b.data(), kMagic, 4) == 0; }

CoreResult<std::vector<uint8_t>> unpack(Bytes b) {
  if (b.size() < kHeader) return std::unexpected(CoreError::unexpected_eof(0, kHeader, b.size()));
  if (!matches(b)) return std::unexpected(CoreError::invalid_magic("DD\\1\\1", {b.begin(), b.begin() + 4}));
  // The size is read as signed, and a negative one counts as 0, so it never turns into a huge
  // expected size.
  const int32_t stated = static_cast<int32_t>(core::u32_at(b, 4));
  // The scrambling is undone in place, so it needs a copy of its own; the input is only a view.
  // The 8 header bytes are not scrambled and stay out of the copy, since the keystream has to
  // start at the first stream byte.
  std::vector<uint8_t> stream(b.begin() + kHeader, b.end());
  core::mt19937::xor_keystream(stream, core::format_constants::kGdatScrambleSeedPlaceholder);
  return core::zlib::inflate_exact(stream, stated < 0 ? 0 : static_cast<std::size_t>(stated));
}

CoreResult<GdatTable> GdatTable::parse(Bytes packed) {
  auto image = TRY(unpack(packed));
  return parse_image(image);
}

// The GDAT, LABL and DATA sections are required. The three pools may each be absent, but those
// present must come in the order INT_, FLOT, STRG, because each tag is tested only once.
CoreResult<GdatTable> GdatTable::parse_image(Bytes image) {
  Buffer buf(image);
  GdatTable t;
  TRY(expect_tag(buf, "GDAT"));
  const uint32_t version = TRY(buf.read_u32());
  if (version != 1) return std::unexpected(CoreError::format("gdat", fmt::format("unsupported version {}", version)));
  TRY(expect_tag(buf, "LABL"));
  TRY(read_strings(buf, t.labels));
  TRY(expect_tag(buf, "DATA"));
  const int32_t blocks = TRY(read_count(buf));
  for (int32_t b = 0; b < blocks; ++b) {
    // This reference and the row reference below stay valid because their vectors do not grow
    // again until the next pass of their own loop.
    GdatBlock& block = t.blocks.emplace_back();
    const int32_t rows = TRY(read_count(buf));
    for (int32_t r = 0; r < rows; ++r) {
      GdatRow& row = block.emplace_back();
      const int32_t cells = TRY(read_count(buf));
      for (int32_t c = 0; c < cells; ++c) {
        // A cell is 8 bytes, the type code and then the value. The raw code is kept beside the
        // kind, so that cells of kind Other can still be told apart.
        const int32_t code = TRY(buf.read_i32());
        const uint32_t value = TRY(buf.read_u32());
        row.push_back({kind_of(code), code, value});
      }
    }
  }
  if (take_optional_tag(buf, "INT_")) {
    const int32_t n = TRY(read_count(buf));
    for (int32_t i = 0; i < n; ++i) t.ints.push_back(TRY(buf.read_i32()));
  }
  if (take_optional_tag(buf, "FLOT")) {
    const int32_t n = TRY(read_count(buf));
    for (int32_t i = 0; i < n; ++i) t.floats.push_back(TRY(buf.read_f32()));
  }
  if (take_optional_tag(buf, "STRG")) TRY(read_strings(buf, t.strings));
  // This also catches pools that are out of order: with STRG before INT_, the INT_ test has
  // already failed when STRG is read, and the INT_ section is left over as unread bytes.
  if (!buf.at_end())
    return std::unexpected(
        CoreError::format("gdat", fmt::format("{} unread bytes at offset {}", buf.remaining(), buf.pos())));
  return t;
}

// The answer is the label's position in the LABL section; of equal labels the first one wins.
std::optional<int32_t> GdatTable::find_label(Bytes name) const {
  name = core::cut_at_nul(name);
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (same_bytes(labels[i].bytes(), name)) return static_cast<int32_t>(i);
  return std::nullopt;
}

// A block without rows answers 0, which differs from the empty answer for a block that does not
// exist.
std::optional<int32_t> GdatTable::row_count(int32_t block) const {
  const GdatBlock* b = at(blocks, block);
  return b ? std::optional(static_cast<int32_t>(b->size())) : std::nullopt;
}

// Rows of one block may differ in length, so the count holds for the given row only.
std::optional<int32_t> GdatTable::cell_count(int32_t block, int32_t row) const {
  const GdatBlock* b = at(blocks, block);
  const GdatRow* r = b ? at(*b, row) : nullptr;
  return r ? std::optional(static_cast<int32_t>(r->size())) : std::nullopt;
}

namespace {

// Each step passes a null on, so a bad block, row or column ends as null without a check of its
// own in the callers.
const GdatCell* cell_at(const GdatTable& t, int32_t block, int32_t row, int32_t column) {
  const GdatBlock* b = at(t.blocks, block);
  const GdatRow* r = b ? at(*b, row) : nullptr;
  return r ? at(*r, column) : nullptr;
}

// The pool entry a cell of the wanted kind indexes, or null.
template <typename T>
const T* pooled(const GdatCell* cell, GdatCellKind kind, const std::vector<T>& pool) {
  // The kind is compared before the value is used, since the same number means a different entry
  // in each pool. An Int cell with value 2 and ints {5, 7, 9} yields 9.
  return cell && cell->kind == kind ? at(pool, cell->value) : nullptr;
}

}  // namespace

std::optional<int32_t> GdatTable::get_int(int32_t block, int32_t row, int32_t column) const {
  const int32_t* v = pooled(cell_at(*this, block, row, column), GdatCellKind::Int, ints);
  return v ? std::optional(*v) : std::nullopt;
}

// Kinds are not converted: an Int cell answers nothing here, even if its number would be a valid
// index into floats.
std::optional<float> GdatTable::get_float(int32_t block, int32_t row, int32_t column) const {
  const float* v = pooled(cell_at(*this, block, row, column), GdatCellKind::Float, floats);
  return v ? std::optional(*v) : std::nullopt;
}

std::optional<VexlonString> GdatTable::get_string(int32_t block, int32_t row, int32_t column) const {
  const VexlonString* v = pooled(cell_at(*this, block, row, column), GdatCellKind::String, strings);
  return v ? std::optional(*v) : std::nullopt;
}

// Scans the rows in order and returns the first match. A row that is too short, or whose cell has
// another kind or a bad pool index, is passed over and does not end the search.
std::optional<int32_t> GdatTable::search_int(int32_t block, int32_t column, int32_t value) const {
  const GdatBlock* b = at(blocks, block);
  if (!b || column < 0) return std::nullopt;
  for (std::size_t r = 0; r < b->size(); ++r) {
    const int32_t* v = pooled(at((*b)[r], column), GdatCellKind::Int, ints);
    if (v && *v == value) return static_cast<int32_t>(r);
  }
  return std::nullopt;
}

std::optional<int32_t> GdatTable::search_string(int32_t block, int32_t column, Bytes value) const {
  const GdatBlock* b = at(blocks, block);
  if (!b || column < 0) return std::nullopt;
  // The wanted text is cut once here and each pooled string as it is compared, so a search for
  // "ab" followed by a NUL and more bytes finds "ab".
  value = core::cut_at_nul(value);
  for (std::size_t r = 0; r < b->size(); ++r) {
    const VexlonString* v = pooled(at((*b)[r], column), GdatCellKind::String, strings);
    if (v && same_bytes(core::cut_at_nul(v->bytes()), value)) return static_cast<int32_t>(r);
  }
  return std::nullopt;
}

}  // namespace data::gdat
