// ALD volume sets: table sizes, the entry map, and the obfuscated size field.
#include "formats/archive/ald.h"

#include <fmt/format.h>

#include "formats/archive/names.h"
#include "core/format_constants.h"
#include "core/try.h"

namespace archive {

namespace {

// Opens a set of ALD volumes as one archive, in which a shared map leads each entry number to a
// volume and a pointer in it. AldArchive::create reads each volume's pointer table, and takes the
// map from the first volume present. Lookups go through locate(), which gives a volume and byte
// offset, and then read the entry header found there. Tables are measured in 256-byte sectors and
// their fields are 3 bytes, least significant first.
uint32_t field_at(core::Bytes b, std::size_t i) {
  return b[3 * i] | (uint32_t{b[3 * i + 1]} << 8) | (uint32_t{b[3 * i + 2]} << 16);
}

// Infers the true table size of an obfuscated volume A from its pointer fields,
// which grow from member to member until the table's zero padding; the size is
// the number of sectors that hold the field where the growth stops.
core::CoreResult<std::array<uint8_t, 3>> detect_offsets(core::Bytes b) {
  // Field 1 is the sector where the map ends, so the pointer table must stop before it.
  const uint64_t map_end = uint64_t{field_at(b, 1)} * 256;
  uint32_t previous = 0;
  for (uint64_t i = core::format_constants::kAldDetectFirstField;; ++i) {
    uint64_t p = 3 * i;
    if (p >= map_end) return std::unexpected(core::CoreError::format("ALD", "failed to detect obfuscated ALD magic"));
    if (p + 3 > b.size())
      return std::unexpected(core::CoreError::format("ALD", "truncated ALD pointer table while detecting magic"));
    uint32_t v = field_at(b, i);
    // previous starts at 0, so a zero field ends the search even if it is the first one looked at.
    if (v <= previous) {
      // Rounds the end of the stopping field up to whole sectors: a field at byte 765 ends at 768,
      // which gives 3.
      uint64_t inferred = (p + 3 + 255) / 256;
      std::array<uint8_t, 3> off;
      // The offset is the stored byte minus the true one, modulo 256. If the size is 5 and the
      // first byte is 0x15, the offset is 0x10, and create() subtracts it again to get 5.
      for (int k = 0; k < 3; ++k) off[k] = static_cast<uint8_t>(b[k] - static_cast<uint8_t>(inferred >> (8 * k)));
      if (off[2] == 0) return std::unexpected(core::CoreError::format("ALD", "failed to detect obfuscated ALD magic"));
      return off;
    }
    previous = v;
  }
}

}  // namespace

core::CoreResult<std::shared_ptr<AldArchive>> AldArchive::create(std::vector<std::optional<SharedBytes>> volumes,
                                                                 core::TextEncoding names) {
  if (volumes.empty() || volumes.size() > 255)
    return std::unexpected(core::CoreError::format("ALD", fmt::format("invalid ALD volume count {}", volumes.size())));
  auto a = std::make_shared<AldArchive>();
  a->m_name_encoding = names;
  bool have_map = false;
  bool any = false;
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    // A missing volume still takes a place in both vectors, because the map refers to volumes by
    // their position.
    if (!volumes[v]) {
      a->m_volumes.emplace_back();
      a->m_volume_bytes.emplace_back();
      continue;
    }
    any = true;
    core::Bytes b = volumes[v]->bytes();
    const uint64_t len = b.size();
    const int64_t blocks = static_cast<int64_t>((len + 255) / 256);
    if (len < 6) return std::unexpected(core::CoreError::unexpected_eof(0, 6, len));
    // Only the first volume is examined; offsets found there are then applied to the size field of
    // the later ones too.
    if (v == 0 && b[2] != 0) a->m_offsets = TRY(detect_offsets(b));
    int64_t ptrsize = 0;
    for (int k = 0; k < 3; ++k) ptrsize |= int64_t{static_cast<uint8_t>(b[k] - a->m_offsets[k])} << (8 * k);
    // The map size is the difference of two sector numbers. Signed arithmetic lets a pointer table
    // larger than the map's end show up as a negative value.
    const int64_t mapsize = int64_t{field_at(b, 1)} - ptrsize;
    if (mapsize < 0 || ptrsize > blocks || mapsize > blocks)
      return std::unexpected(core::CoreError::format(
          "ALD", fmt::format("invalid ALD table sizes (ptrsize={}, mapsize={}, blocks={})", ptrsize, mapsize, blocks)));
    const uint64_t table_bytes = static_cast<uint64_t>(ptrsize) * 256;
    if (len < table_bytes) return std::unexpected(core::CoreError::unexpected_eof(0, table_bytes, len));
    if (!have_map) {
      const uint64_t map_bytes = static_cast<uint64_t>(mapsize) * 256;
      if (table_bytes + map_bytes > len)
        return std::unexpected(core::CoreError::unexpected_eof(table_bytes, map_bytes, len - table_bytes));
      const std::size_t records = map_bytes / 3;
      a->m_map_volume.resize(records);
      a->m_map_pointer.resize(records);
      for (std::size_t r = 0; r < records; ++r) {
        std::size_t at = table_bytes + 3 * r;
        // Volume numbers are stored from 1. A stored 0 wraps to 65535, above the limit of 255
        // volumes, so locate() refuses it.
        a->m_map_volume[r] = static_cast<uint16_t>(b[at] - 1);
        // Pointers also start at 1; a stored 0 becomes -1, which locate() refuses.
        a->m_map_pointer[r] = static_cast<int32_t>(core::u16_at(b, at + 1)) - 1;
      }
      have_map = true;
    }
    Volume vol;
    vol.content = *volumes[v];
    const std::size_t p = table_bytes / 3;
    vol.slots.assign(p, 0);
    // Field 0 holds the table size, so slot j comes from field j + 1, turned from sectors into
    // bytes: 5 becomes 1280. The last slot has no field and stays 0.
    for (std::size_t j = 0; j + 1 < p; ++j) vol.slots[j] = uint64_t{field_at(b, j + 1)} * 256;
    a->m_volume_bytes.emplace_back(b);
    a->m_volumes.emplace_back(std::move(vol));
  }
  if (!any) return std::unexpected(core::CoreError::format("ALD", "no non-empty ALD volumes provided"));
  return a;
}

std::optional<std::pair<std::size_t, uint64_t>> AldArchive::locate(int32_t number) const {
  if (number < 0 || static_cast<std::size_t>(number) >= m_map_volume.size()) return std::nullopt;
  std::size_t v = m_map_volume[number];
  if (v >= m_volumes.size() || !m_volumes[v]) return std::nullopt;
  const auto& slots = m_volumes[v]->slots;
  int64_t k = m_map_pointer[number];
  if (k < 0 || static_cast<std::size_t>(k) + 1 >= slots.size()) return std::nullopt;
  // An entry exists only if its pointer is non-zero and below the next one, so the last pointer
  // before the zero padding marks an end, not an entry.
  if (slots[k] == 0 || slots[k] >= slots[k + 1]) return std::nullopt;
  return std::pair{v, slots[k]};
}

// Looks at the tables alone; get() can still return nothing if the entry's header or data cannot
// be read.
bool AldArchive::exists(int32_t number) const { return locate(number).has_value(); }

std::optional<ArchiveEntryInfo> AldArchive::entry_info(int32_t number) const {
  auto at = locate(number);
  if (!at) return std::nullopt;
  auto h = ald::read_entry_header(m_volume_bytes, at->first, at->second);
  if (!h) return std::nullopt;
  return ArchiveEntryInfo{std::move(h->name), h->data_size, number};
}

std::optional<ArchiveEntry> AldArchive::get(int32_t number) const {
  auto at = locate(number);
  if (!at) return std::nullopt;
  auto h = ald::read_entry_header(m_volume_bytes, at->first, at->second);
  if (!h) return std::nullopt;
  // The pointer leads to the entry's header, and the data follows directly after it.
  auto data = m_volumes[at->first]->content.slice(at->second + h->header_size, h->data_size);
  if (!data) return std::nullopt;
  return ArchiveEntry{std::move(*data), std::move(h->name), number};
}

// Reads entry headers one after another, as no name index is kept, so the cost grows with the map.
// The match is byte for byte, and the lowest number wins.
std::optional<int32_t> AldArchive::find_number(core::Bytes name) const {
  core::Bytes cut = core::cut_at_nul(name);
  for (std::size_t n = 0; n < m_map_volume.size(); ++n) {
    auto info = entry_info(static_cast<int32_t>(n));
    if (info && info->name.size() == cut.size() && std::equal(cut.begin(), cut.end(), info->name.begin()))
      return static_cast<int32_t>(n);
  }
  return std::nullopt;
}

// Counts the entries that exist, not the map's length. Numbers can have gaps, so a valid number
// may be higher than the count.
uint32_t AldArchive::count() const {
  uint32_t c = 0;
  for (std::size_t n = 0; n < m_map_volume.size(); ++n) c += exists(static_cast<int32_t>(n));
  return c;
}

}  // namespace archive
