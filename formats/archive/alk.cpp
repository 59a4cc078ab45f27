// ALK archives: entries are named after their slot numbers in decimal.
#include "formats/archive/alk.h"

#include <cstring>

#include <fmt/format.h>

#include "core/buffer.h"

namespace archive {

namespace {

// Reads archives made of a header and a table of offset and size pairs, in which an entry's name
// is just its slot number in decimal. create checks and copies the table and keeps the file bytes;
// after that the lookups use only m_slots, and get cuts its view out of m_content. A slot of size
// 0 is empty, and exists, find_number, count and iter_item all apply that same test. Names are
// made on demand by slot_name and never stored.
std::vector<uint8_t> slot_name(std::size_t n) {
  std::string s = fmt::format("{}", n);
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

core::CoreResult<std::shared_ptr<AlkArchive>> AlkArchive::create(SharedBytes content, core::TextEncoding names) {
  core::Bytes b = content.bytes();
  const std::size_t n = b.size();
  if (n < 8) return std::unexpected(core::CoreError::unexpected_eof(0, 8, n));
  if (std::memcmp(b.data(), "ALK0", 4) != 0)
    return std::unexpected(core::CoreError::invalid_magic("ALK0", std::vector<uint8_t>(b.begin(), b.begin() + 4)));
  auto count = static_cast<int32_t>(core::u32_at(b, 4));
  if (count < 0) return std::unexpected(core::CoreError::format("ALK", fmt::format("negative nr_files {}", count)));
  // Worked out in 64 bits, as 8 times a large count does not fit in 32. The length test comes
  // before the resize, so a count the file cannot hold fails here and allocates nothing: a count
  // of 3 needs 8 + 24 = 32 bytes.
  const uint64_t table = 8ull * static_cast<uint64_t>(count);
  if (n < 8 + table) return std::unexpected(core::CoreError::unexpected_eof(8, table, n - 8));
  auto a = std::make_shared<AlkArchive>();
  a->m_name_encoding = names;
  a->m_slots.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < a->m_slots.size(); ++i) a->m_slots[i] = {core::u32_at(b, 8 + 8 * i), core::u32_at(b, 12 + 8 * i)};
  a->m_content = std::move(content);
  return a;
}

bool AlkArchive::exists(int32_t number) const {
  return number >= 0 && static_cast<std::size_t>(number) < m_slots.size() && m_slots[number].size != 0;
}

// Compares the exact decimal text, so "12" finds slot 12 while "012" and "12.png" find nothing.
std::optional<int32_t> AlkArchive::find_number(core::Bytes name) const {
  core::Bytes cut = core::cut_at_nul(name);
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    if (m_slots[i].size == 0) continue;
    auto made = slot_name(i);
    if (made.size() == cut.size() && std::equal(made.begin(), made.end(), cut.begin())) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

std::optional<ArchiveEntry> AlkArchive::get(int32_t number) const {
  if (!exists(number)) return std::nullopt;
  const Slot& s = m_slots[number];
  auto data = m_content.slice(s.offset, s.size);
  // A slot whose range leaves the file still exists and is counted, but fetching it gives nothing.
  if (!data) return std::nullopt;
  return ArchiveEntry{std::move(*data), slot_name(static_cast<std::size_t>(number)), number};
}

uint32_t AlkArchive::count() const {
  uint32_t c = 0;
  for (const auto& s : m_slots) c += s.size != 0;
  return c;
}

// Does not check slot itself; the caller stays below iter_slots(), as EntryIterator does.
std::optional<ArchiveEntryInfo> AlkArchive::iter_item(std::size_t slot) const {
  if (m_slots[slot].size == 0) return std::nullopt;
  return ArchiveEntryInfo{slot_name(slot), m_slots[slot].size, static_cast<int32_t>(slot)};
}

}  // namespace archive
