// Kelvaro3 map files: header, info sections and the keyed blob tables.
#include "formats/data/kelvaro3.h"

#include <cstring>

#include <fmt/format.h>

#include "core/try.h"
#include "core/zlib.h"

namespace data::kelvaro3 {

using core::CoreError;

namespace {

// The header holds the magic at 0, the version at 4, section offsets at 8, 12 and 16 and table
// offsets at 20 and 24, which adds up to kHeaderSize. The enum values of sections and tables act
// as indices into these fields, so they must keep this order.
constexpr std::size_t kSectionOffsetField = 8;  // then 12, 16
constexpr std::size_t kTableOffsetField = 20;   // then 24
// Three 32-bit words: the map number, the blob size and the blob's file offset.
constexpr std::size_t kEntrySize = 12;
// A packed length and a blob size cover the 4-byte unpacked size before the stream.
constexpr uint32_t kMinPacked = 4;

CoreError damaged(std::string message) { return CoreError::format("kelvaro3", std::move(message)); }

// [at, at + n) inside the file, without overflow.
bool inside(Bytes file, uint64_t at, uint64_t n) { return at <= file.size() && n <= file.size() - at; }

}  // namespace

// Both loaders call this first; the size check is what allows them to read the offset fields
// without checking again.
CoreResult<void> check_header(Bytes file) {
  if (file.size() < kHeaderSize) return std::unexpected(CoreError::unexpected_eof(0, kHeaderSize, file.size()));
  if (std::memcmp(file.data(), kMagic, 4) != 0)
    return std::unexpected(CoreError::invalid_magic("KV3M", {file.begin(), file.begin() + 4}));
  const uint32_t version = core::u32_at(file, 4);
  if (version != kVersion) return std::unexpected(damaged(fmt::format("unsupported version {}", version)));
  return {};
}

CoreResult<Kelvaro3InfoTable> load_section(Bytes file, Kelvaro3Section section) {
  TRY(check_header(file));
  // BillboardInfo has the value 2, so its offset is read at 8 + 4 * 2 = 16.
  const uint64_t s = core::u32_at(file, kSectionOffsetField + 4 * static_cast<std::size_t>(section));
  if (!inside(file, s, 8)) return std::unexpected(damaged(fmt::format("section at {} beyond the file", s)));
  Kelvaro3InfoTable t;
  t.record_count = core::u32_at(file, s);
  const uint32_t packed = core::u32_at(file, s + 4);
  // Without this minimum, packed - 4 below would wrap to a huge length. It also ensures that the
  // unpacked size at s + 8 lies in the range checked next.
  if (packed < kMinPacked) return std::unexpected(damaged(fmt::format("packed length {} below 4", packed)));
  if (!inside(file, s + 8, packed))
    return std::unexpected(damaged(fmt::format("section at {} of {} bytes beyond the file", s, packed)));
  const uint32_t unpacked = core::u32_at(file, s + 8);
  // The stream starts after the record count, the packed length and the unpacked size: a packed
  // length of 100 leaves 96 stream bytes from s + 12.
  t.records = TRY(core::zlib::inflate_exact(file.subspan(s + 12, packed - 4), unpacked));
  return t;
}

CoreResult<std::optional<std::vector<uint8_t>>> load_map_blob(Bytes file, Kelvaro3Table table, int32_t map) {
  TRY(check_header(file));
  const uint64_t t = core::u32_at(file, kTableOffsetField + 4 * static_cast<std::size_t>(table));
  if (!inside(file, t, 4)) return std::unexpected(damaged(fmt::format("table at {} beyond the file", t)));
  // Read as signed, so a count of 0 or less skips the walk and the map is reported as not listed.
  const int32_t count = static_cast<int32_t>(core::u32_at(file, t));
  for (int32_t k = 0; k < count; ++k) {
    const uint64_t entry = t + 4 + kEntrySize * static_cast<uint64_t>(k);
    // Entries are checked one by one as they are reached, so an excessive count is an error only
    // if the map is not found before the file ends.
    if (!inside(file, entry, kEntrySize))
      return std::unexpected(damaged(fmt::format("table entry {} beyond the file", k)));
    if (static_cast<int32_t>(core::u32_at(file, entry)) != map) continue;
    const uint32_t size = core::u32_at(file, entry + 4);
    const uint64_t at = core::u32_at(file, entry + 8);
    if (size < kMinPacked) return std::unexpected(damaged(fmt::format("blob size {} below 4", size)));
    if (!inside(file, at, size))
      return std::unexpected(damaged(fmt::format("blob at {} of {} bytes beyond the file", at, size)));
    // The blob's own first 4 bytes give its unpacked size, and the stream takes up the other size
    // - 4 bytes.
    return TRY(core::zlib::inflate_exact(file.subspan(at + 4, size - 4), core::u32_at(file, at)));
  }
  return std::nullopt;
}

}  // namespace data::kelvaro3
