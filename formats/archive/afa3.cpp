// AFA version 3: reads the packed bit-stream index.
#include "formats/archive/afa3.h"

#include <cstring>

#include <fmt/format.h>

#include "core/format_constants.h"
#include "core/try.h"
#include "core/zlib.h"

namespace archive {

namespace afa3 {

namespace fc = core::format_constants;

// Decodes the version 3 index, a bit stream in which a varying number of filler bits precedes each
// dictionary byte and name character. Afa3Archive::read_index reads the dictionary and a
// compressed table from the outer stream, inflates the table, and reads the file records from it
// as a second bit stream. Names in those records are indexes into the dictionary. The Generator
// tells how many bits to skip, so it must be seeded with the right count and advanced exactly once
// per item, or everything after is misread.
Generator::Generator(uint32_t seed) {
  m_s[0] = seed;
  for (uint32_t i = 1; i < 4; ++i) m_s[i] = fc::kAfa3SeedMultiplier * (m_s[i - 1] ^ (m_s[i - 1] >> 30)) + i;
  if ((m_s[0] | m_s[1] | m_s[2] | m_s[3]) == 0) m_s[0] = 1;  // an all-zero state would stay zero
}

// m_s[0] is the oldest of the last four words. It is mixed into the new word and dropped as the
// others move down, so t has to be taken before the shift.
uint32_t Generator::next() {
  uint32_t t = m_s[0] ^ (m_s[0] << 11);
  m_s[0] = m_s[1];
  m_s[1] = m_s[2];
  m_s[2] = m_s[3];
  m_s[3] = m_s[3] ^ (m_s[3] >> 19) ^ t ^ (t >> 8);
  return m_s[3];
}

uint32_t Generator::kShift() { return fc::kAfa3SkipShift; }

}  // namespace afa3

namespace {

namespace fc = core::format_constants;

// Most significant bit first; multi-byte values are bytes, least significant first.
class BitReader {
 public:
  explicit BitReader(core::Bytes data) : m_data(data) {}
  // m_bit never passes the end, because skip() and byte() check first; the subtraction therefore
  // cannot wrap.
  uint64_t remaining_bits() const { return m_data.size() * 8ull - m_bit; }
  // On failure the position stays where it was.
  bool skip(uint64_t n) {
    if (n > remaining_bits()) return false;
    m_bit += n;
    return true;
  }
  std::optional<uint8_t> byte() {
    if (remaining_bits() < 8) return std::nullopt;
    std::size_t i = m_bit / 8;
    unsigned shift = m_bit % 8;
    // Off a byte boundary the value spans two bytes: with shift 3 it is the low 5 bits of byte i
    // followed by the top 3 of byte i + 1. Having 8 bits left guarantees that the second byte
    // exists.
    uint8_t v = shift == 0 ? m_data[i] : static_cast<uint8_t>((m_data[i] << shift) | (m_data[i + 1] >> (8 - shift)));
    m_bit += 8;
    return v;
  }
  std::optional<uint32_t> u32() {
    if (remaining_bits() < 32) return std::nullopt;
    uint32_t v = 0;
    // The 32-bit check above covers all four bytes, so byte() cannot come back empty here.
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(*byte()) << (8 * k);
    return v;
  }

 private:
  core::Bytes m_data;
  uint64_t m_bit = 0;
};

core::CoreError afa3_error(std::string message) { return core::CoreError::format("AFA3", std::move(message)); }

}  // namespace

core::CoreResult<afa3::Index> Afa3Archive::read_index(core::Bytes b) {
  const std::size_t n = b.size();
  if (n <= 11) return std::unexpected(core::CoreError::unexpected_eof(0, 12, n));
  if (std::memcmp(b.data(), "AFAH", 4) != 0)
    return std::unexpected(core::CoreError::invalid_magic("AFAH", std::vector<uint8_t>(b.begin(), b.begin() + 4)));
  if (uint32_t v = core::u32_at(b, 8); v != 3)
    return std::unexpected(afa3_error(fmt::format("expected AFA version 3, got {}", v)));
  if (n == 12) return std::unexpected(afa3_error("truncated outer bitstream"));

  BitReader outer(b.subspan(12));
  if (!outer.skip(fc::kAfa3OuterSkipBits)) return std::unexpected(afa3_error("truncated outer bitstream"));
  auto dict_size = outer.u32();
  if (!dict_size) return std::unexpected(afa3_error("truncated dictionary size"));
  if (*dict_size > 1000000)
    return std::unexpected(afa3_error(fmt::format("unreasonable dictionary size {}", *dict_size)));
  std::vector<uint8_t> dict;
  // An entry takes at least 9 bits, one skipped and eight read, so the room reserved is limited by
  // the data present and not just by the stated size.
  dict.reserve(std::min<uint64_t>(*dict_size, outer.remaining_bits() / 9 + 1));
  // The seed is the number of entries that follow, as it is for names below.
  afa3::Generator gen(*dict_size);
  for (uint32_t i = 0; i < *dict_size; ++i) {
    if (!outer.skip(gen.skip_bits())) return std::unexpected(afa3_error("truncated dictionary skip bits"));
    auto v = outer.byte();
    if (!v) return std::unexpected(afa3_error("truncated dictionary byte"));
    dict.push_back(*v);
  }
  auto packed = outer.u32();
  if (!packed) return std::unexpected(afa3_error("truncated packed_size"));
  auto unpacked = outer.u32();
  if (!unpacked) return std::unexpected(afa3_error("truncated unpacked_size"));
  // Checked before the buffer is allocated, so a false size cannot ask for more memory than the
  // file's length.
  if (*packed > n) return std::unexpected(afa3_error(fmt::format("packed_size {} exceeds file size {}", *packed, n)));
  if (outer.remaining_bits() < uint64_t{*packed} * 8)
    return std::unexpected(afa3_error("truncated packed index table"));
  std::vector<uint8_t> table_z(*packed);
  for (auto& c : table_z) c = *outer.byte();
  std::vector<uint8_t> table = TRY(core::zlib::inflate_exact(table_z, *unpacked));

  if (table.empty()) return std::unexpected(afa3_error("truncated inner bitstream"));
  BitReader inner(table);
  if (!inner.skip(fc::kAfa3InnerSkipBits)) return std::unexpected(afa3_error("truncated inner bitstream"));
  auto file_count = inner.u32();
  if (!file_count) return std::unexpected(afa3_error("truncated nr_files"));

  afa3::Index index;
  index.packed_size = *packed;
  index.unpacked_size = *unpacked;
  for (uint32_t i = 0; i < *file_count; ++i) {
    // A stream that ends cleanly before a record ends the index there.
    if (inner.remaining_bits() < 8) break;
    // Too few bits for the record's filler also counts as the end of the index. Past this point a
    // short read is an error.
    if (!inner.skip(fc::kAfa3RecordSkipBits)) break;
    auto len = inner.u32();
    if (!len) return std::unexpected(afa3_error("truncated encrypted filename length"));
    if (*len > 65536) return std::unexpected(afa3_error(fmt::format("unreasonable filename length {}", *len)));
    std::vector<uint8_t> name;
    // Each name starts a new generator from its own length, so its skips do not depend on the
    // names before it.
    afa3::Generator name_gen(*len);
    bool ended = false;
    for (uint32_t k = 0; k < *len; ++k) {
      if (!inner.skip(name_gen.skip_bits())) return std::unexpected(afa3_error("truncated filename skip bits"));
      auto lo = inner.byte();
      if (!lo) return std::unexpected(afa3_error("truncated filename lo byte"));
      auto hi = inner.byte();
      if (!hi) return std::unexpected(afa3_error("truncated filename hi byte"));
      // The index is two bytes, low one first: 0x34 then 0x12 is entry 0x1234.
      uint32_t at = *lo | (uint32_t{*hi} << 8);
      if (at >= dict.size())
        return std::unexpected(afa3_error(fmt::format("dictionary index {} out of bounds ({})", at, dict.size())));
      uint8_t c = dict[at] ^ fc::kAfa3NameMask;
      // A zero after unmasking ends the name, but the remaining characters are still read so that
      // the stream stands at the fields that follow.
      if (c == 0) ended = true;
      if (!ended) name.push_back(c);
    }
    auto u0 = inner.u32();
    if (!u0) return std::unexpected(afa3_error("truncated entry unknown0"));
    auto u1 = inner.u32();
    if (!u1) return std::unexpected(afa3_error("truncated entry unknown1"));
    auto off = inner.u32();
    if (!off) return std::unexpected(afa3_error("truncated entry off"));
    auto size = inner.u32();
    if (!size) return std::unexpected(afa3_error("truncated entry size"));
    // The position becomes the record's number, since the stream stores none.
    index.records.push(name, *off, *size, static_cast<int32_t>(index.records.size()), static_cast<int32_t>(*u0),
                       static_cast<int32_t>(*u1));
  }
  uint32_t index_size = core::u32_at(b, 4);
  // Limits the start to what fits in 32 bits: the largest size accepted gives 0xFFFFFFFF. A size
  // field of 100 puts the data at 108.
  if (index_size > 0xFFFFFFF7u) return std::unexpected(afa3_error("AFA3 data_start overflow"));
  index.data_start = uint64_t{index_size} + 8;
  return index;
}

// The index owns copies of the names, so content can be moved once read_index has returned.
core::CoreResult<std::shared_ptr<Afa3Archive>> Afa3Archive::create(SharedBytes content, core::TextEncoding names) {
  afa3::Index index = TRY(read_index(content.bytes()));
  auto a = std::make_shared<Afa3Archive>();
  a->m_name_encoding = names;
  a->m_records = std::move(index.records);
  a->m_content = std::move(content);
  a->m_data_start = index.data_start;
  a->m_numbered = false;
  a->m_packed_size = index.packed_size;
  a->m_unpacked_size = index.unpacked_size;
  return a;
}

}  // namespace archive
