// DLF dungeon archives: names follow from the slot number (map05.tes is slot 17).
#include "formats/archive/dlf.h"

#include <cstring>

#include <fmt/format.h>

#include "core/buffer.h"

namespace archive {

namespace {

// Reads archives with a fixed table of offset and size pairs, where the slot number alone decides
// an entry's name. create checks length and magic, copies the table and keeps the file bytes,
// which get later slices without copying. A slot counts as present when its offset is not 0, and
// exists, find_number, count and iter_item share that test. slot_name turns a number into a name,
// and find_number reverses it by trying the present slots in turn.
std::vector<uint8_t> slot_name(std::size_t n) {
  static constexpr const char* kExt[3] = {"dgn", "dtx", "tes"};
  std::string s = fmt::format("map{:02}.{}", n / 3, kExt[n % 3]);
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

core::CoreResult<std::shared_ptr<DlfArchive>> DlfArchive::create(SharedBytes content, core::TextEncoding names) {
  core::Bytes b = content.bytes();
  const std::size_t n = b.size();
  // 8 + 8 * 300 = 2408 bytes. This one test covers the magic comparison and every table read
  // below; slot 17, for instance, sits at bytes 144 to 151.
  const std::size_t need = 8 + 8 * kSlots;
  if (n < need) return std::unexpected(core::CoreError::unexpected_eof(0, need, n));
  static const uint8_t kMagic[8] = {'D', 'L', 'F', 0, 0, 0, 0, 0};
  if (std::memcmp(b.data(), kMagic, 8) != 0)
    return std::unexpected(
        core::CoreError::invalid_magic("DLF\\0\\0\\0\\0\\0", std::vector<uint8_t>(b.begin(), b.begin() + 8)));
  auto a = std::make_shared<DlfArchive>();
  a->m_name_encoding = names;
  for (std::size_t i = 0; i < kSlots; ++i) a->m_slots[i] = {core::u32_at(b, 8 + 8 * i), core::u32_at(b, 12 + 8 * i)};
  a->m_content = std::move(content);
  return a;
}

// The size plays no part, so an entry of length 0 with an offset exists, and get returns it with
// empty data if the offset lies within the file.
bool DlfArchive::exists(int32_t number) const {
  return number >= 0 && static_cast<std::size_t>(number) < kSlots && m_slots[number].offset != 0;
}

std::optional<int32_t> DlfArchive::find_number(core::Bytes name) const {
  core::Bytes cut = core::cut_at_nul(name);
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (m_slots[i].offset == 0) continue;
    auto made = slot_name(i);
    // The match is exact and case-sensitive, with at least two digits: "map5.tes" and "MAP05.TES"
    // both miss.
    if (made.size() == cut.size() && std::equal(made.begin(), made.end(), cut.begin())) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

std::optional<ArchiveEntry> DlfArchive::get(int32_t number) const {
  if (!exists(number)) return std::nullopt;
  const Slot& s = m_slots[number];
  auto data = m_content.slice(s.offset, s.size);
  if (!data) return std::nullopt;
  return ArchiveEntry{std::move(*data), slot_name(static_cast<std::size_t>(number)), number};
}

uint32_t DlfArchive::count() const {
  uint32_t c = 0;
  for (const auto& s : m_slots) c += s.offset != 0;
  return c;
}

std::optional<ArchiveEntryInfo> DlfArchive::iter_item(std::size_t slot) const {
  if (m_slots[slot].offset == 0) return std::nullopt;
  return ArchiveEntryInfo{slot_name(slot), m_slots[slot].size, static_cast<int32_t>(slot)};
}

}  // namespace archive
