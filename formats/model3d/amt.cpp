// The AMT reader.
#include "formats/model3d/amt.h"

#include "core/try.h"

namespace model3d::parser {

uint32_t amt_values_per_entry(uint32_t version) {
  static constexpr uint32_t kValues[] = {3, 5, 6, 7, 11, 15};
  // Version 1 maps to the first table slot. The 0 for other versions is what read_amt tests to
  // reject them.
  return version >= 1 && version <= 6 ? kValues[version - 1] : 0;
}

ReadResult<AmtFile> read_amt(std::span<const uint8_t> bytes, core::TextEncoding encoding) {
  using Kind = ReadError::Kind;
  ByteCursor cur(bytes);
  AmtFile f;
  auto magic = TRY(cur.bytes(4));
  // All four bytes count, the closing zero included, so a string compare would not do.
  if (std::memcmp(magic.data(), "AMT\0", 4) != 0) return std::unexpected(ReadError{Kind::BadMagic, 0});
  f.version = TRY(cur.u32());
  const uint32_t per_entry = amt_values_per_entry(f.version);
  if (per_entry == 0) return std::unexpected(ReadError{Kind::BadVersion, 4});
  const uint32_t count = TRY(cur.u31());
  // An entry takes at least one byte for its name plus its values, 13 bytes in version 1. Checking
  // this first keeps a false count from reserving a huge list.
  TRY(cur.check_fits(count, 1 + 4 * uint64_t{per_entry}));
  f.entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    AmtEntry e;
    e.name = TRY(cur.name(encoding));
    e.values.reserve(per_entry);
    for (uint32_t v = 0; v < per_entry; ++v) e.values.push_back(TRY(cur.u32()));
    f.entries.push_back(std::move(e));
  }
  return f;
}

std::optional<AmtFile> parse_amt(std::span<const uint8_t> bytes, core::TextEncoding encoding) {
  // For callers that need no reason: every read error becomes an empty result.
  auto f = read_amt(bytes, encoding);
  if (!f) return std::nullopt;
  return std::move(*f);
}

}  // namespace model3d::parser
