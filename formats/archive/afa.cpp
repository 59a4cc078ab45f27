// AFA archives: index lookups, and the version 1/2 header and INFO table reader.
#include "formats/archive/afa.h"

#include <cstring>

#include <fmt/format.h>

#include "formats/archive/afa3.h"
#include "core/try.h"
#include "core/zlib.h"

namespace archive {

namespace {

// Answers lookups by number, exact name or case-insensitive stem over an AFA index, and reads the
// header and table that fill it. AfaArchive::create checks the header, inflates the table and
// fills m_records through read_records, or takes the records from Afa3Archive::read_index when the
// file is version 3. A lookup turns its number or name into a position in m_records, and entry_at
// cuts the data out of m_content. The hash indexes are built on first use and hold views into
// m_records and m_stems, so the records must be complete before the first lookup and stay
// unchanged after it.
std::string_view view_of(core::Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Lookups build their key in one reused buffer per thread.
std::string_view stem_scratch(core::Bytes name, core::TextEncoding enc) {
  // The returned view points into this buffer, so the next call on the same thread overwrites it.
  // Use it for one find and never insert or keep it.
  thread_local std::string scratch;
  archive::stem_key_into(name, enc, scratch);
  return scratch;
}

}  // namespace

// Picks a power of two of at least twice the keys, so that a mask can replace the modulo: 20 keys
// give 64 slots. The slots are cleared, so on a filled index the keys must be inserted again, as
// insert() does.
void AfaIndexArchive::FlatIndex::reserve(std::size_t keys) {
  std::size_t size = 16;
  while (size < keys * 2) size *= 2;
  m_slots.assign(size, Slot{});
  m_mask = size - 1;
  m_keys.reserve(keys);
}

void AfaIndexArchive::FlatIndex::insert(std::string_view key, uint32_t position) {
  // At least half the slots stay empty, which is what ends the probe loops here and in find(). The
  // test also holds for an index with no slots yet. With 16 slots the ninth key grows the table to
  // 32.
  if ((m_keys.size() + 1) * 2 > m_slots.size()) {
    // Grow and re-insert; reserve() normally makes this unnecessary.
    auto keys = std::move(m_keys);
    reserve(std::max<std::size_t>(keys.size() * 2, 8));
    for (const auto& [k, p] : keys) insert(k, p);
  }
  const std::size_t h = std::hash<std::string_view>{}(key);
  // The low bits of the hash choose the slot and the high half is kept as a tag, so most keys that
  // merely share a slot are told apart without comparing strings.
  const auto tag = static_cast<uint32_t>(h >> 32);
  for (std::size_t at = h & m_mask;; at = (at + 1) & m_mask) {
    Slot& slot = m_slots[at];
    if (slot.key == 0) {
      m_keys.emplace_back(key, position);
      // The size after the append is the key's index plus one, which leaves 0 free to mean an
      // empty slot: the first key stores 1 and is read back as m_keys[0].
      slot = {tag, static_cast<uint32_t>(m_keys.size())};
      return;
    }
    if (slot.hash == tag && m_keys[slot.key - 1].first == key) return;
  }
}

std::optional<uint32_t> AfaIndexArchive::FlatIndex::find(std::string_view key) const {
  // Without slots the mask is 0 and the loop would read a slot that does not exist.
  if (m_slots.empty()) return std::nullopt;
  const std::size_t h = std::hash<std::string_view>{}(key);
  const auto tag = static_cast<uint32_t>(h >> 32);
  for (std::size_t at = h & m_mask;; at = (at + 1) & m_mask) {
    const Slot& slot = m_slots[at];
    if (slot.key == 0) return std::nullopt;
    if (slot.hash == tag && m_keys[slot.key - 1].first == key) return m_keys[slot.key - 1].second;
  }
}

const AfaIndexArchive::FlatIndex& AfaIndexArchive::exact_index() const {
  // Lookups are const and may come from several threads; call_once lets one build the index while
  // the others wait. The keys are views into the records' name pool.
  std::call_once(m_exact_once, [this] {
    m_exact.reserve(m_records.size());
    for (std::size_t i = 0; i < m_records.size(); ++i) m_exact.insert(m_records.name(i), static_cast<uint32_t>(i));
  });
  return m_exact;
}

const AfaIndexArchive::FlatIndex& AfaIndexArchive::ci_index() const {
  std::call_once(m_ci_once, [this] {
    // Full stem keys go in first, so a name given without its folder finds a
    // record by base name only when no record's full key is that name.
    m_stems.resize(m_records.size());
    // Each record can add a second key, its base name, so room for two per record avoids growing.
    m_ci.reserve(m_records.size() * 2);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
      // m_stems already has its final size. Growing it here could move the strings and leave the
      // views already inserted dangling.
      archive::stem_key_into(m_records.name_bytes(i), m_name_encoding, m_stems[i]);
      m_ci.insert(m_stems[i], static_cast<uint32_t>(i));
    }
    for (std::size_t i = 0; i < m_stems.size(); ++i) {
      std::string_view stem = m_stems[i];
      std::size_t slash = stem.rfind('\\');
      // A key without a folder went in during the first pass, and one that ends in a backslash has
      // no base name. For "dir\a" the extra key is "a"; if another folder also holds "a", the
      // lower position keeps it.
      if (slash == std::string_view::npos || slash + 1 == stem.size()) continue;
      m_ci.insert(stem.substr(slash + 1), static_cast<uint32_t>(i));
    }
  });
  return m_ci;
}

const std::unordered_map<int32_t, std::size_t>& AfaIndexArchive::number_index() const {
  std::call_once(m_number_once, [this] {
    m_numbers.reserve(m_records.size());
    // When a number occurs twice the first record keeps it, the same rule as for names.
    for (std::size_t i = 0; i < m_records.size(); ++i) m_numbers.try_emplace(m_records[i].number, i);
  });
  return m_numbers;
}

// In a numbered archive the number is a stored value that needs the map; otherwise it is the
// position itself. Negative numbers are refused in both cases, so a record that read_records gave
// a negative number cannot be fetched by number.
std::optional<std::size_t> AfaIndexArchive::position_of(int32_t number) const {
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

std::optional<ArchiveEntry> AfaIndexArchive::entry_at(std::size_t position) const {
  const auto& r = m_records[position];
  // Record offsets count from m_data_start and are not checked when the archive is opened. A range
  // that slice refuses makes just this entry unavailable. The sum is 64-bit, so it does not wrap.
  auto data = m_content.slice(m_data_start + r.offset, r.size);
  if (!data) return std::nullopt;
  core::Bytes name = m_records.name_bytes(position);
  return ArchiveEntry{std::move(*data), std::vector<uint8_t>(name.begin(), name.end()), r.number};
}

bool AfaIndexArchive::exists(int32_t number) const { return position_of(number).has_value(); }

std::optional<int32_t> AfaIndexArchive::find_number(core::Bytes name) const {
  // Stored names end at their first NUL, so the wanted name is cut the same way before comparing.
  auto pos = exact_index().find(view_of(core::cut_at_nul(name)));
  if (!pos) return std::nullopt;
  return m_records[*pos].number;
}

std::optional<int32_t> AfaIndexArchive::find_number_ci(core::Bytes name) const {
  // The key must be made by the same function and with the same encoding as the keys in
  // ci_index().
  auto pos = ci_index().find(stem_scratch(name, m_name_encoding));
  if (!pos) return std::nullopt;
  return m_records[*pos].number;
}

std::optional<ArchiveEntry> AfaIndexArchive::get(int32_t number) const {
  auto pos = position_of(number);
  if (!pos) return std::nullopt;
  return entry_at(*pos);
}

// Goes from name to position directly, not through the number, so it also reaches records whose
// number is negative or repeated.
std::optional<ArchiveEntry> AfaIndexArchive::get_by_name(core::Bytes name) const {
  auto pos = exact_index().find(view_of(core::cut_at_nul(name)));
  if (!pos) return std::nullopt;
  return entry_at(*pos);
}

std::optional<ArchiveEntry> AfaIndexArchive::get_by_name_ci(core::Bytes name) const {
  auto pos = ci_index().find(stem_scratch(name, m_name_encoding));
  if (!pos) return std::nullopt;
  return entry_at(*pos);
}

// Uses the table alone and does not touch the content, so an entry can be listed even if its data
// cannot be fetched. The slot must be below iter_slots().
std::optional<ArchiveEntryInfo> AfaIndexArchive::iter_item(std::size_t slot) const {
  const auto& r = m_records[slot];
  core::Bytes name = m_records.name_bytes(slot);
  return ArchiveEntryInfo{std::vector<uint8_t>(name.begin(), name.end()), r.size, r.number};
}

// ---------------------------------------------------------------------------

namespace {

// The size test comes first because the other two read up to byte 12.
bool has_afa3_header(core::Bytes b) { return b.size() >= 12 && std::memcmp(b.data(), "AFAH", 4) == 0 && core::u32_at(b, 8) == 3; }

std::vector<uint8_t> bytes_of(core::Bytes b, std::size_t at, std::size_t n) {
  return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at),
                              b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Reads the records straight from the table; at the first record that does not
// read cleanly, the record reader runs again from its start to give the error.
core::CoreResult<void> read_records(core::Bytes table, uint32_t count, bool numbered, afa::RecordTable& out) {
  // Every record takes at least 24 bytes, so the count is checked against the
  // table before any room is reserved for it.
  if (count <= table.size() / 24) out.reserve(count, table.size());
  const std::size_t len = table.size();
  std::size_t p = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t start = p;
    // p never passes len, so the subtraction cannot wrap.
    bool ok = len - p >= 8;
    uint32_t name_length = 0;
    int32_t stored = 0;
    if (ok) {
      name_length = core::u32_at(table, p);
      stored = static_cast<int32_t>(core::u32_at(table, p + 4));
      p += 8;
      const std::size_t tail = (numbered ? 4 : 0) + 16;
      // The sign is tested before the cast, since a negative length would become a huge one. With
      // the 8 bytes already read, the 16-byte tail makes the 24-byte minimum used above, or 28
      // with a number field.
      ok = stored >= 0 && len - p >= static_cast<std::size_t>(stored) + tail;
    }
    if (!ok) {
      core::Buffer reader(table);
      reader.seek(start);
      afa::IndexRecord r;
      r.number = static_cast<int32_t>(i);
      TRY(afa::read_index_entry(reader, numbered, r));
      return std::unexpected(core::CoreError::other("index record read twice with different results"));
    }
    // The name field takes up the stored length whatever the name's own length says: with lengths
    // 5 and 8, at most 5 bytes are kept and p still moves by 8.
    core::Bytes name =
        core::cut_at_nul(table.subspan(p, std::min<std::size_t>(name_length, static_cast<std::size_t>(stored))));
    p += static_cast<std::size_t>(stored);
    int32_t number = static_cast<int32_t>(i);
    if (numbered) {
      auto x = static_cast<int32_t>(core::u32_at(table, p));
      // Stored numbers start at 1, so 7 becomes 6. A value below 1 gives the negated position
      // instead: record 3 gets -3.
      number = x >= 1 ? x - 1 : -static_cast<int32_t>(i);
      p += 4;
    }
    // In the table the two unknown fields come first, then offset and size, which is not the order
    // of push's parameters.
    out.push(name, core::u32_at(table, p + 8), core::u32_at(table, p + 12), number, static_cast<int32_t>(core::u32_at(table, p)),
             static_cast<int32_t>(core::u32_at(table, p + 4)));
    p += 16;
  }
  return {};
}

}  // namespace

core::CoreResult<std::shared_ptr<AfaArchive>> AfaArchive::create(SharedBytes content, core::TextEncoding names) {
  core::Bytes b = content.bytes();
  const std::size_t n = b.size();
  auto from_v3 = [&]() -> core::CoreResult<std::shared_ptr<AfaArchive>> {
    afa3::Index index = TRY(Afa3Archive::read_index(b));
    auto a = std::make_shared<AfaArchive>();
    a->m_name_encoding = names;
    a->m_records = std::move(index.records);
    a->m_content = content;
    a->m_data_start = index.data_start;
    // read_index numbers the records by position, so position_of needs no map.
    a->m_numbered = false;
    a->m_version = 3;
    a->m_compressed_size = index.packed_size;
    a->m_unpacked_size = index.unpacked_size;
    a->m_data_size = n > index.data_start ? n - index.data_start : 0;
    return a;
  };
  // Versions 1 and 2 need 44 bytes of header, but a version 3 file may be shorter, so it is looked
  // for before the size is reported as an error.
  if (n < 44) {
    if (has_afa3_header(b)) return from_v3();
    return std::unexpected(core::CoreError::unexpected_eof(0, 44, n));
  }
  if (std::memcmp(b.data(), "AFAH", 4) != 0)
    return std::unexpected(core::CoreError::invalid_magic("AFAH", bytes_of(b, 0, 4)));
  // Version 3 has its version number where the older ones have this signature, so a mismatch here
  // is not yet an error.
  if (std::memcmp(b.data() + 8, "TovaArch", 8) != 0) {
    if (core::u32_at(b, 8) == 3) return from_v3();
    return std::unexpected(core::CoreError::invalid_magic("TovaArch", bytes_of(b, 8, 8)));
  }
  if (std::memcmp(b.data() + 28, "INFO", 4) != 0 || core::u32_at(b, 4) != 28)
    return std::unexpected(core::CoreError::format("AFA", "invalid AFAH/INFO header markers"));
  const uint32_t version = core::u32_at(b, 16);
  const uint32_t reserved = core::u32_at(b, 20);
  // Held in 64 bits so that the range checks below cannot wrap.
  const uint64_t data_offset = core::u32_at(b, 24);
  const uint32_t info_size = core::u32_at(b, 32);
  const uint32_t unpacked = core::u32_at(b, 36);
  const uint32_t count = core::u32_at(b, 40);
  if (info_size < 16)
    return std::unexpected(core::CoreError::format("AFA", fmt::format("INFO size {} smaller than 16", info_size)));
  if (data_offset + 8 > n)
    return std::unexpected(core::CoreError::unexpected_eof(data_offset, 8, data_offset < n ? n - data_offset : 0));
  if (std::memcmp(b.data() + data_offset, "DATA", 4) != 0)
    return std::unexpected(core::CoreError::invalid_magic("DATA", bytes_of(b, data_offset, 4)));
  const uint64_t data_size = core::u32_at(b, data_offset + 4);
  // The DATA size is measured from the chunk's marker, not from the end of its 8-byte header.
  if (data_offset + data_size > n)
    return std::unexpected(
        core::CoreError::format("AFA", fmt::format("DATA chunk ({} + {}) exceeds file size {}", data_offset, data_size, n)));
  // The INFO size includes the chunk's own 16 header bytes: a size of 116 means 100 compressed
  // bytes from offset 44. The check for less than 16 above keeps this from wrapping.
  const uint64_t compressed = info_size - 16;
  if (44 + compressed > n) return std::unexpected(core::CoreError::unexpected_eof(44, compressed, n - 44));

  auto table = core::zlib::inflate_exact(b.subspan(44, compressed), unpacked);
  if (!table && data_offset >= 44 && data_offset <= n && data_offset > 44 + compressed) {
    // Some archivers write a wrong INFO size; the stream then runs on up to the
    // DATA chunk.
    table = core::zlib::inflate_exact(b.subspan(44, data_offset - 44), unpacked);
  }
  if (!table) return std::unexpected(table.error());

  const bool numbered = afa::entries_have_number_field(version, count, *table);
  auto a = std::make_shared<AfaArchive>();
  a->m_name_encoding = names;
  TRY(read_records(*table, count, numbered, a->m_records));
  // If all records carry one number, number_index() would keep only the first. Positions are used
  // instead, and m_numbered can stay true because the map then leads each position to itself.
  if (numbered && a->m_records.size() >= 2) {
    bool all_same = true;
    for (std::size_t i = 0; i < a->m_records.size(); ++i)
      all_same = all_same && a->m_records[i].number == a->m_records[0].number;
    if (all_same)
      for (std::size_t i = 0; i < a->m_records.size(); ++i) a->m_records[i].number = static_cast<int32_t>(i);
  }
  // b is a view of content, so the move waits until b has been read for the last time.
  a->m_content = std::move(content);
  // Record offsets count from the DATA marker itself, so the chunk's 8 header bytes are not added.
  a->m_data_start = data_offset;
  a->m_numbered = numbered;
  a->m_version = version;
  a->m_reserved = reserved;
  a->m_compressed_size = static_cast<uint32_t>(compressed);
  a->m_unpacked_size = unpacked;
  a->m_data_size = data_size;
  return a;
}

}  // namespace archive
