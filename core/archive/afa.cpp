// AFA archives: index lookups, and the version 1/2 header and INFO table reader.
#include "core/archive/afa.h"

#include <cstring>

#include <fmt/format.h>

#include "core/archive/afa3.h"
#include "core/zlib.h"
#include "core/try.h"

namespace core {

// Opens AFA archives and answers lookups by name or number. AfaArchive::open checks the header,
// inflates the INFO table and fills the records, or takes them from the version 3 reader. Lookups
// turn a name or number into a position in m_records, and entry_at slices that record's bytes out
// of the shared content. The name and number indexes are built on first use and not refreshed, so
// the records must be complete before the first lookup. Where records share a key, the first one
// keeps it, because try_emplace leaves an existing key alone.
const AfaIndexArchive::Index& AfaIndexArchive::exact_index() const {
  std::call_once(m_exact_once, [this] {
    m_exact.reserve(m_records.size());
    for (std::size_t i = 0; i < m_records.size(); ++i) m_exact.try_emplace(archive::as_string(m_records[i].name), i);
  });
  return m_exact;
}

const AfaIndexArchive::Index& AfaIndexArchive::ci_index() const {
  std::call_once(m_ci_once, [this] {
    // Full stem keys go in first, so a name given without its folder finds a
    // record by base name only when no record's full key is that name.
    std::vector<std::string> stems;
    stems.reserve(m_records.size());
    // A record adds at most two keys, its full stem and its base name.
    m_ci.reserve(m_records.size() * 2);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
      stems.push_back(archive::stem_key(m_records[i].name));
      m_ci.try_emplace(stems.back(), i);
    }
    for (std::size_t i = 0; i < stems.size(); ++i) {
      std::size_t slash = stems[i].rfind('\\');
      // A stem without a folder is already in the map, and one that ends in a backslash has no
      // base name to add. With the stems a\x and b\x, the name x finds the first.
      if (slash == std::string::npos || slash + 1 == stems[i].size()) continue;
      m_ci.try_emplace(stems[i].substr(slash + 1), i);
    }
  });
  return m_ci;
}

const std::unordered_map<int32_t, std::size_t>& AfaIndexArchive::number_index() const {
  std::call_once(m_number_once, [this] {
    m_numbers.reserve(m_records.size());
    for (std::size_t i = 0; i < m_records.size(); ++i) m_numbers.try_emplace(m_records[i].number, i);
  });
  return m_numbers;
}

// Maps a number to a position. A numbered archive searches its index, so numbers may have gaps;
// otherwise the number is itself the position and only needs to be below the record count.
std::optional<std::size_t> AfaIndexArchive::position_of(int32_t number) const {
  // Negative numbers are turned away before the cast below, which would make them huge unsigned
  // values. This holds for numbered archives too.
  if (number < 0) return std::nullopt;
  if (m_numbered) {
    const auto& idx = number_index();
    auto it = idx.find(number);
    if (it == idx.end()) return std::nullopt;
    return it->second;
  }
  if (static_cast<std::size_t>(number) >= m_records.size()) return std::nullopt;
  return static_cast<std::size_t>(number);
}

// The position must be below the record count; callers get it from position_of or an index. A
// record whose range cannot be sliced from the content gives nothing, so a number that exists can
// still yield no entry.
std::optional<ArchiveEntry> AfaIndexArchive::entry_at(std::size_t position) const {
  const auto& r = m_records[position];
  auto data = m_content.slice(m_data_start + r.offset, r.size);
  if (!data) return std::nullopt;
  return ArchiveEntry{std::move(*data), r.name, r.number};
}

bool AfaIndexArchive::exists(int32_t number) const { return position_of(number).has_value(); }

std::optional<int32_t> AfaIndexArchive::find_no(Bytes name) const {
  const auto& idx = exact_index();
  // The name is cut at its first NUL, so a name from a NUL-padded field matches as its text alone.
  auto it = idx.find(archive::as_string(archive::cut_at_nul(name)));
  if (it == idx.end()) return std::nullopt;
  return m_records[it->second].number;
}

std::optional<int32_t> AfaIndexArchive::find_no_ci(Bytes name) const {
  const auto& idx = ci_index();
  auto it = idx.find(archive::stem_key(name));
  if (it == idx.end()) return std::nullopt;
  return m_records[it->second].number;
}

std::optional<ArchiveEntry> AfaIndexArchive::get(int32_t number) const {
  auto pos = position_of(number);
  if (!pos) return std::nullopt;
  return entry_at(*pos);
}

std::optional<ArchiveEntry> AfaIndexArchive::get_by_name(Bytes name) const {
  const auto& idx = exact_index();
  auto it = idx.find(archive::as_string(archive::cut_at_nul(name)));
  if (it == idx.end()) return std::nullopt;
  return entry_at(it->second);
}

std::optional<ArchiveEntry> AfaIndexArchive::get_by_name_ci(Bytes name) const {
  const auto& idx = ci_index();
  auto it = idx.find(archive::stem_key(name));
  if (it == idx.end()) return std::nullopt;
  return entry_at(it->second);
}

std::optional<ArchiveEntryInfo> AfaIndexArchive::iter_item(std::size_t slot) const {
  const auto& r = m_records[slot];
  return ArchiveEntryInfo{r.name, r.size, r.number};
}

// ---------------------------------------------------------------------------

namespace {

// The size test comes first because the version field ends at byte 12.
bool has_afa3_header(Bytes b) { return b.size() >= 12 && std::memcmp(b.data(), "AFAH", 4) == 0 && u32_at(b, 8) == 3; }

// Copies n bytes from at; the caller has checked that the range lies inside b.
std::vector<uint8_t> bytes_of(Bytes b, std::size_t at, std::size_t n) {
  return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

}  // namespace

CoreResult<std::shared_ptr<AfaArchive>> AfaArchive::open(SharedBytes content) {
  Bytes b = content.bytes();
  const std::size_t n = b.size();
  auto from_v3 = [&]() -> CoreResult<std::shared_ptr<AfaArchive>> {
    afa3::Index index = TRY(Afa3Archive::open(b));
    auto a = std::make_shared<AfaArchive>();
    a->m_records = std::move(index.records);
    a->m_content = content;
    a->m_data_start = index.data_start;
    a->m_numbered = false;
    a->m_version = 3;
    a->m_compressed_size = index.packed_size;
    a->m_unpacked_size = index.unpacked_size;
    // The sizes are unsigned, so a data start at or past the end of the file must give 0 rather
    // than wrap around.
    a->m_data_size = n > index.data_start ? n - index.data_start : 0;
    return a;
  };
  // The fixed header of versions 1 and 2 is 44 bytes, its last field being the count at 40. A
  // version 3 file may be shorter, so it is looked for before the length is refused.
  if (n < 44) {
    if (has_afa3_header(b)) return from_v3();
    return std::unexpected(CoreError::unexpected_eof(0, 44, n));
  }
  if (std::memcmp(b.data(), "AFAH", 4) != 0) return std::unexpected(CoreError::invalid_magic("AFAH", bytes_of(b, 0, 4)));
  // Version 3 has its version number at offset 8, where versions 1 and 2 carry the TovaArch mark.
  if (std::memcmp(b.data() + 8, "TovaArch", 8) != 0) {
    if (u32_at(b, 8) == 3) return from_v3();
    return std::unexpected(CoreError::invalid_magic("TovaArch", bytes_of(b, 8, 8)));
  }
  if (std::memcmp(b.data() + 28, "INFO", 4) != 0 || u32_at(b, 4) != 28)
    return std::unexpected(CoreError::format("AFA", "invalid AFAH/INFO header markers"));
  const uint32_t version = u32_at(b, 16);
  const uint32_t reserved = u32_at(b, 20);
  // Held in 64 bits so that the sums with it below cannot wrap: an offset of 0xFFFFFFFF plus 8
  // still compares as larger than the file.
  const uint64_t data_offset = u32_at(b, 24);
  const uint32_t info_size = u32_at(b, 32);
  const uint32_t unpacked = u32_at(b, 36);
  const uint32_t count = u32_at(b, 40);
  // The INFO size counts the chunk's own 16 header bytes, from 28 to 44. A smaller value would
  // wrap in the subtraction that gives the compressed size.
  if (info_size < 16) return std::unexpected(CoreError::format("AFA", fmt::format("INFO size {} smaller than 16", info_size)));
  if (data_offset + 8 > n)
    return std::unexpected(CoreError::unexpected_eof(data_offset, 8, data_offset < n ? n - data_offset : 0));
  if (std::memcmp(b.data() + data_offset, "DATA", 4) != 0)
    return std::unexpected(CoreError::invalid_magic("DATA", bytes_of(b, data_offset, 4)));
  const uint64_t data_size = u32_at(b, data_offset + 4);
  if (data_offset + data_size > n)
    return std::unexpected(
        CoreError::format("AFA", fmt::format("DATA chunk ({} + {}) exceeds file size {}", data_offset, data_size, n)));
  const uint64_t compressed = info_size - 16;
  if (44 + compressed > n) return std::unexpected(CoreError::unexpected_eof(44, compressed, n - 44));

  auto table = zlib::inflate_exact(b.subspan(44, compressed), unpacked);
  // The retry runs only when there are more bytes before DATA than the INFO size covers. With an
  // INFO size of 116 the stream is 100 bytes and ends at 144; if DATA starts at 200, the second
  // try takes 156 bytes.
  if (!table && data_offset >= 44 && data_offset <= n && data_offset > 44 + compressed) {
    // Some archivers write a wrong INFO size; the stream then runs on up to the
    // DATA chunk.
    table = zlib::inflate_exact(b.subspan(44, data_offset - 44), unpacked);
  }
  if (!table) return std::unexpected(table.error());

  // The record layout is settled once for the whole table, before the first record is read.
  const bool numbered = afa::entries_have_number_field(version, count, *table);
  auto a = std::make_shared<AfaArchive>();
  Buffer reader(*table);
  // Every record takes at least 24 bytes, so the count is checked against the
  // table before any room is reserved for it.
  if (count <= table->size() / 24) a->m_records.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    afa::IndexRecord r;
    // The position is preset as the number, which is what position_of assumes for a table without
    // a number field.
    r.number = static_cast<int32_t>(i);
    TRY(afa::read_index_entry(reader, numbered, r));
    a->m_records.push_back(std::move(r));
  }
  // When two or more records all carry the same number, the field cannot tell them apart and a
  // number lookup would reach only the first. They are renumbered by position: 7, 7, 7 becomes 0,
  // 1, 2. A single record keeps its number, as there is nothing to compare it with.
  if (numbered && a->m_records.size() >= 2) {
    bool all_same = true;
    for (const auto& r : a->m_records) all_same = all_same && r.number == a->m_records[0].number;
    if (all_same)
      for (std::size_t i = 0; i < a->m_records.size(); ++i) a->m_records[i].number = static_cast<int32_t>(i);
  }
  a->m_content = std::move(content);
  // This is the offset of the DATA mark itself, so record offsets count from the mark and not from
  // the bytes after the chunk header.
  a->m_data_start = data_offset;
  a->m_numbered = numbered;
  a->m_version = version;
  a->m_reserved = reserved;
  a->m_compressed_size = static_cast<uint32_t>(compressed);
  a->m_unpacked_size = unpacked;
  a->m_data_size = data_size;
  return a;
}

}  // namespace core
