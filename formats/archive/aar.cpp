// AAR archives and ZLB blobs.
#include "formats/archive/aar.h"

#include <cstring>

#include <fmt/format.h>

#include "core/buffer.h"
#include "core/format_constants.h"
#include "core/try.h"
#include "core/zlib.h"

namespace archive {

namespace zlb {

// Unpacks ZLB blobs and reads AAR archives. `create` checks the header and walks the whole index
// once, filling the entry list and a map from normalized name to entry number. Lookups turn a name
// into a number, and `get` turns a number into data, following links through the same map and
// passing packed members to `zlb::inflate`. The entry list and name map stay unchanged after
// `create`; the stem map alone is built later, on first use.
core::CoreResult<std::vector<uint8_t>> inflate(core::Bytes b) {
  if (b.size() < 16) return std::unexpected(core::CoreError::unexpected_eof(0, 16, b.size()));
  static const uint8_t kMagic[4] = {'Z', 'L', 'B', 0};
  if (std::memcmp(b.data(), kMagic, 4) != 0)
    return std::unexpected(core::CoreError::invalid_magic("ZLB\\0", std::vector<uint8_t>(b.begin(), b.begin() + 4)));
  if (uint32_t v = core::u32_at(b, 4); v != 0)
    return std::unexpected(core::CoreError::format("ZLB", fmt::format("unknown ZLB version {}", v)));
  const uint32_t unpacked = core::u32_at(b, 8);
  // Held in 64 bits so that adding the 16 header bytes can't wrap: 0xFFFFFFF8 + 16 would be 8 in
  // 32 bits and pass the check below. Bytes after the packed stream are ignored.
  const uint64_t packed = core::u32_at(b, 12);
  if (b.size() < 16 + packed) return std::unexpected(core::CoreError::format("ZLB", "bad ZLB compressed size"));
  return core::zlib::inflate_exact(b.subspan(16, packed), unpacked);
}

}  // namespace zlb

namespace {

// Links may chain; a chain that needs this many redirections is treated as a loop.
constexpr int kMaxRedirections = 64;

core::CoreError aar_error(std::string message) { return core::CoreError::format("AAR", std::move(message)); }

}  // namespace

core::CoreResult<std::shared_ptr<AarArchive>> AarArchive::create(SharedBytes content, core::TextEncoding names) {
  core::Bytes b = content.bytes();
  const std::size_t n = b.size();
  if (n < 12) return std::unexpected(core::CoreError::unexpected_eof(0, 12, n));
  static const uint8_t kMagic[4] = {'A', 'A', 'R', 0};
  if (std::memcmp(b.data(), kMagic, 4) != 0)
    return std::unexpected(core::CoreError::invalid_magic("AAR\\0", std::vector<uint8_t>(b.begin(), b.begin() + 4)));
  auto a = std::make_shared<AarArchive>();
  a->m_name_encoding = names;
  a->m_version = core::u32_at(b, 4);
  if (a->m_version > 2) return std::unexpected(aar_error(fmt::format("unsupported AAR version {}", a->m_version)));
  const uint32_t count = core::u32_at(b, 8);
  a->m_content = content;
  // An empty archive ends after the count, so 12 bytes are enough for it.
  if (count == 0) return a;
  if (n < 16) return std::unexpected(core::CoreError::unexpected_eof(12, 4, n - 12));
  // This is the offset field of entry 0, read early: the first member's data starts where the
  // index ends, so `first` also serves as the index's end. The loop reads the same field again as
  // part of the entry, which is why `pos` starts at 12.
  const std::size_t first = core::u32_at(b, 12);
  if (first < 16 || first > n)
    return std::unexpected(aar_error(fmt::format("invalid first_entry_offset {} (file len {})", first, n)));
  const uint8_t shift = a->m_version == 2 ? core::format_constants::kAarV2NameShift : 0;
  std::size_t pos = 12;
  auto read_name = [&](std::vector<uint8_t>& out, uint8_t by) -> core::CoreResult<void> {
    for (;;) {
      // Names are bounded by the index, not the file, so a missing terminator can't run on into
      // member data.
      if (pos >= first) return std::unexpected(aar_error("unterminated string in AAR index"));
      uint8_t c = b[pos++];
      // The terminator is tested on the raw byte, before the shift is undone.
      if (c == 0) return {};
      out.push_back(static_cast<uint8_t>(c - by));
    }
  };
  // Each record takes at least 13 bytes of the index, so the count is bounded
  // by the index before room is reserved.
  if (count <= (first - 12) / 13) a->m_entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 12 > first) return std::unexpected(aar_error("truncated AAR index entry"));
    AarEntry e;
    e.offset = core::u32_at(b, pos);
    e.size = core::u32_at(b, pos + 4);
    auto type = static_cast<int32_t>(core::u32_at(b, pos + 8));
    // Only -1, 0 and 1 pass, so the cast below yields a named kind.
    if (type < -1 || type > 1) return std::unexpected(aar_error(fmt::format("unknown AAR entry type {}", type)));
    e.kind = static_cast<AarEntryKind>(type);
    pos += 12;
    TRY(read_name(e.name, shift));
    // Only version 2 has a link name, stored shifted as the name is.
    if (a->m_version == 2) TRY(read_name(e.link_name, shift));
    // With duplicate names the first entry keeps the name; later ones can still be reached by
    // number.
    a->m_names.try_emplace(archive::normalized_key(e.name, names), static_cast<int32_t>(i));
    a->m_entries.push_back(std::move(e));
  }
  // The entries must fill the index exactly; leftover bytes mean the count and the offset
  // disagree.
  if (pos != first)
    return std::unexpected(aar_error(fmt::format("unexpected AAR index end {} (expected {})", pos, first)));
  return a;
}

bool AarArchive::exists(int32_t number) const {
  return number >= 0 && static_cast<std::size_t>(number) < m_entries.size();
}

std::optional<int32_t> AarArchive::find_number(core::Bytes name) const {
  auto it = m_names.find(archive::normalized_key(name, m_name_encoding));
  if (it == m_names.end()) return std::nullopt;
  return it->second;
}

std::optional<int32_t> AarArchive::find_number_ci(core::Bytes name) const {
  // Built once, on the first stem lookup, even if several threads arrive together; afterwards the
  // map is only read. The first entry with a given stem wins.
  std::call_once(m_stem_once, [this] {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
      m_stems.try_emplace(archive::stem_key(m_entries[i].name, m_name_encoding), static_cast<int32_t>(i));
  });
  auto it = m_stems.find(archive::stem_key(name, m_name_encoding));
  if (it == m_stems.end()) return std::nullopt;
  return it->second;
}

std::optional<ArchiveEntry> AarArchive::get(int32_t number) const {
  if (!exists(number)) return std::nullopt;
  std::size_t current = static_cast<std::size_t>(number);
  int redirections = 0;
  // Moves `current` only when the target exists, so a failed lookup leaves the member being read
  // in place.
  auto follow = [&](core::Bytes target) -> bool {
    auto it = m_names.find(archive::normalized_key(target, m_name_encoding));
    if (it == m_names.end()) return false;
    current = static_cast<std::size_t>(it->second);
    return true;
  };
  for (;;) {
    const AarEntry& e = m_entries[current];
    if (e.kind == AarEntryKind::Link) {
      if (!follow(e.link_name)) return std::nullopt;
      // The 64th redirection gives up, so two links naming each other end in no entry instead of
      // looping forever.
      if (++redirections >= kMaxRedirections) return std::nullopt;
      continue;
    }
    // Summed in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and pass.
    if (uint64_t{e.offset} + e.size > m_content.size()) return std::nullopt;
    core::Bytes member = m_content.bytes().subspan(e.offset, e.size);
    // A second form of link, kept in the member's data: "LN", two zero bytes, then the target
    // name. Unlike a Link entry, one whose target is empty or unknown is not an error; it falls
    // through and is returned as ordinary data.
    if (e.size > 4 && member[0] == 'L' && member[1] == 'N' && member[2] == 0 && member[3] == 0) {
      core::Bytes target = core::cut_at_nul(member.subspan(4));
      if (!target.empty() && follow(target)) {
        if (++redirections >= kMaxRedirections) return std::nullopt;
        continue;
      }
    }
    EntryData data;
    if (e.kind == AarEntryKind::Zlb) {
      auto unpacked = zlb::inflate(member);
      if (!unpacked) return std::nullopt;
      data = EntryData::owned(std::move(*unpacked));
    } else {
      // Dereferenced without a test, relying on the range check above.
      data = *m_content.slice(e.offset, e.size);
    }
    // Name and number are those of the entry asked for, even when the data came through links.
    return ArchiveEntry{std::move(data), m_entries[number].name, number};
  }
}

// Links are not followed here, and a packed member reports its packed size. `slot` must be below
// `iter_slots()`.
std::optional<ArchiveEntryInfo> AarArchive::iter_item(std::size_t slot) const {
  const AarEntry& e = m_entries[slot];
  return ArchiveEntryInfo{e.name, e.size, static_cast<int32_t>(slot)};
}

}  // namespace archive
