// The UTF-8 name lookups of every archive, and the AFA and ALD record readers.
#include "formats/archive/names.h"
#include "core/try.h"

#include <algorithm>

namespace archive {

namespace {

// Turns UTF-8 text into lookups by stored name, and decodes the index records of two archive
// families. The four Archive methods differ only in the lookup they hand to lookup_text. For AFA,
// entries_have_number_field settles the record layout, which read_index_entry takes as its
// numbered flag. For ALD, read_entry_header checks a header against its volume before it copies
// the name.
bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// Encoded in the game encoding first; names that some tools stored as UTF-8
// are found on the second try. ASCII text encodes to itself, so it is tried once.
template <typename Op>
auto lookup_text(std::string_view text, core::TextEncoding enc, Op op) -> decltype(op(core::Bytes{})) {
  // This vector owns the bytes that op sees through a view, so it has to live until op returns.
  std::vector<uint8_t> encoded = core::encoding::encode(text, enc);
  if (auto hit = op(core::Bytes(encoded))) return hit;
  if (all_ascii(text)) return std::nullopt;
  return op(archive::as_bytes(text));
}

}  // namespace

// Goes through the virtual find_number, so each format's own matching applies to both tries.
std::optional<int32_t> Archive::find_number_str(std::string_view text) const {
  return lookup_text(text, m_name_encoding, [this](core::Bytes b) { return find_number(b); });
}
std::optional<int32_t> Archive::find_number_str_ci(std::string_view text) const {
  return lookup_text(text, m_name_encoding, [this](core::Bytes b) { return find_number_ci(b); });
}
std::optional<ArchiveEntry> Archive::get_str(std::string_view text) const {
  return lookup_text(text, m_name_encoding, [this](core::Bytes b) { return get_by_name(b); });
}
std::optional<ArchiveEntry> Archive::get_str_ci(std::string_view text) const {
  return lookup_text(text, m_name_encoding, [this](core::Bytes b) { return get_by_name_ci(b); });
}

namespace afa {

core::CoreResult<void> read_index_entry(core::Buffer& reader, bool numbered, IndexRecord& entry) {
  const int32_t position = entry.number;
  uint32_t name_length = TRY(reader.read_u32());
  core::Bytes stored = TRY(reader.read_pascal_bytes());
  // The stored block may be longer than the name; the smaller length is used, so a name_length
  // beyond the block cannot read past it.
  core::Bytes name = core::cut_at_nul(stored.first(std::min<std::size_t>(name_length, stored.size())));
  entry.name.assign(name.begin(), name.end());
  // Without the field, entry.number keeps the position the caller put there. The fields are read
  // in file order, so a wrong flag shifts all that follow by 4 bytes.
  if (numbered) {
    int32_t x = TRY(reader.read_i32());
    entry.number = x >= 1 ? x - 1 : -position;
  }
  entry.unknown0 = TRY(reader.read_i32());
  entry.unknown1 = TRY(reader.read_i32());
  entry.offset = TRY(reader.read_u32());
  entry.size = TRY(reader.read_u32());
  return {};
}

// Walks the table as if each record had 8 bytes of lengths, d name bytes and five 4-byte fields.
// One record with d = 8 then takes 36 bytes; without the number it has 32, leaving 24 after the
// lengths where 28 are needed, so the answer is false.
bool entries_have_number_field(uint32_t version, uint32_t count, core::Bytes index) {
  if (version == 1) return true;
  const std::size_t len = index.size();
  std::size_t p = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (len - p < 8) return false;
    uint32_t d = core::u32_at(index, p + 4);
    p += 8;
    // The sum is made in 64 bits so that a huge d cannot wrap. As p never passes len, the
    // subtraction cannot wrap either.
    if (len - p < static_cast<uint64_t>(d) + 20) return false;
    p += static_cast<std::size_t>(d) + 20;
  }
  return p == len;
}

}  // namespace afa

namespace ald {

std::optional<EntryHeader> read_entry_header(const std::vector<std::optional<core::Bytes>>& volumes, std::size_t volume,
                                             uint64_t offset) {
  if (volume >= volumes.size() || !volumes[volume]) return std::nullopt;
  core::Bytes v = *volumes[volume];
  // The first test keeps offset + 16 from wrapping round to a small value.
  if (offset > UINT64_MAX - 16 || offset + 16 > v.size()) return std::nullopt;
  auto h = static_cast<int32_t>(core::u32_at(v, offset));
  uint32_t s = core::u32_at(v, offset + 4);
  // Read as signed, a header size with its top bit set is negative and fails too. At least 16 is
  // needed because the name length below is h - 16.
  if (h < 16 || (s & 0x80000000u) != 0) return std::nullopt;
  // With offset 512, h = 48 and s = 100 the entry ends at 660, and its name field is the 32 bytes
  // from 528.
  uint64_t end = offset + static_cast<uint64_t>(h) + s;
  if (end > v.size()) return std::nullopt;
  EntryHeader out;
  out.header_size = static_cast<uint32_t>(h);
  out.data_size = s;
  core::Bytes name = core::cut_at_nul(v.subspan(offset + 16, static_cast<std::size_t>(h) - 16));
  out.name.assign(name.begin(), name.end());
  return out;
}

}  // namespace ald
}  // namespace archive
