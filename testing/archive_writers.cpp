// Archive fixture writers.
#include "testing/archive_writers.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/buffer.h"
#include "core/format_constants.h"
#include "core/try.h"
#include "core/zlib.h"
#include "formats/archive/afa3.h"

namespace testing_support {

namespace fc = core::format_constants;

ByteVec bytes_of(std::string_view text) { return ByteVec(text.begin(), text.end()); }

namespace {

ByteVec zlib_pack(const ByteVec& data) { return *core::zlib::compress(data, 6); }

// Writes v low byte first at `at`, so 0x01020304 becomes 04 03 02 01. When the four bytes do not
// fit, the buffer grows with zeros, which lets the same function patch a field and append one.
void put_u32(ByteVec& out, std::size_t at, uint32_t v) {
  if (out.size() < at + 4) out.resize(at + 4);
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

void append_u32(ByteVec& out, uint32_t v) { put_u32(out, out.size(), v); }

// Byte by byte: GCC 12 misreads a range insert into a fresh vector as an overflow.
void append(ByteVec& out, std::string_view s) {
  for (char c : s) out.push_back(static_cast<uint8_t>(c));
}

// Packs bits from the high end of each byte down. m_bits counts the bits written so far, so m_bits
// % 8 is the position inside the last byte. Bits not reached in the last byte stay zero.
class BitWriter {
 public:
  void bit(bool b) {
    // A byte is added only when a bit needs it, so nine bits take two bytes and eight take one.
    // The first bit of a byte lands on 0x80, the eighth on 0x01.
    if (m_bits % 8 == 0) m_out.push_back(0);
    if (b) m_out.back() |= static_cast<uint8_t>(0x80 >> (m_bits % 8));
    ++m_bits;
  }
  void zeros(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bit(false);
  }
  void byte(uint8_t v) {
    for (int i = 7; i >= 0; --i) bit((v >> i) & 1);
  }
  void u32(uint32_t v) {
    // The bytes go low first although the bits inside each go high first.
    for (int k = 0; k < 4; ++k) byte(static_cast<uint8_t>(v >> (8 * k)));
  }
  // Call this last: the buffer is moved out while m_bits keeps its count.
  ByteVec take() { return std::move(m_out); }

 private:
  ByteVec m_out;
  uint64_t m_bits = 0;
};

}  // namespace

// Builds the record table and the member data side by side, packs the table, then lays out a
// 44-byte head, the packed table, the gap and the DATA chunk. A size, count or offset override
// changes only its own field, so the bytes around it stay where they were.
ByteVec write_afa(const std::vector<AfaEntrySpec>& entries, const AfaOptions& o) {
  const bool numbered = o.number_field.value_or(o.version == 1);
  core::BufferWriter table;
  uint32_t offset = 8;  // members follow the DATA chunk's 8-byte head
  ByteVec data;
  for (const auto& e : entries) {
    ByteVec stored = e.name;
    // The padding goes into `stored` alone. A 5-byte name with 3 bytes of padding still has 5 in
    // the length field above, while 8 bytes are handed to write_pascal.
    stored.resize(stored.size() + e.name_padding, 0);
    table.write_u32(e.name_length.value_or(static_cast<uint32_t>(e.name.size())));
    table.write_pascal(stored);
    if (numbered) table.write_i32(e.stored_number.value_or(0));
    table.write_u32(0);
    table.write_u32(0);
    table.write_u32(e.offset.value_or(offset));
    table.write_u32(e.size.value_or(static_cast<uint32_t>(e.data.size())));
    data.insert(data.end(), e.data.begin(), e.data.end());
    // Advances by the real data size, not by an override, so one false record leaves the later
    // ones right. Members of 10 and 20 bytes start at 8 and 18.
    offset += static_cast<uint32_t>(e.data.size());
  }
  ByteVec raw = table.bytes();
  raw.insert(raw.end(), o.table_suffix.begin(), o.table_suffix.end());
  ByteVec packed = zlib_pack(raw);
  ByteVec out;
  append(out, "AFAH");
  append_u32(out, o.header_size);
  // The marker is cut or zero-filled to eight bytes, so the version field is at 16 whatever its
  // length.
  append(out, o.marker.substr(0, 8));
  out.resize(16, 0);
  append_u32(out, o.version);
  append_u32(out, 0);
  // 44 is the fixed head up to and including the count field. With a packed table of 100 bytes and
  // a gap of 4, DATA starts at 148.
  const uint32_t data_offset = static_cast<uint32_t>(44 + packed.size() + o.gap.size());
  append_u32(out, data_offset);
  append(out, o.info_tag.substr(0, 4));
  out.resize(32, 0);
  // The size covers the chunk's own 16 bytes (tag, this size, unpacked size, count) as well as the
  // packed table: 100 packed bytes give 116.
  append_u32(out, o.info_size.value_or(static_cast<uint32_t>(packed.size() + 16)));
  append_u32(out, o.unpacked_size.value_or(static_cast<uint32_t>(raw.size())));
  append_u32(out, o.count.value_or(static_cast<uint32_t>(entries.size())));
  out.insert(out.end(), packed.begin(), packed.end());
  out.insert(out.end(), o.gap.begin(), o.gap.end());
  append(out, o.data_tag.substr(0, 4));
  // Fills a short data tag to four bytes, so the size field keeps its place.
  out.resize(data_offset + 4, 0);
  append_u32(out, o.data_size.value_or(static_cast<uint32_t>(8 + data.size())));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Writes two nested bit streams. The inner one holds the records, with names as 16-bit dictionary
// indexes, and is zlib-packed. The outer one holds the dictionary, the two sizes and the packed
// inner bytes. Member data follows unpacked.
ByteVec write_afa3(const std::vector<AfaEntrySpec>& entries, const Afa3Options& o) {
  // The dictionary holds every masked name byte once.
  ByteVec dict;
  // Maps a masked byte to its index in `dict`, in order of first appearance: the name "aba" gives
  // two dictionary bytes and the indexes 0, 1, 0.
  std::map<uint8_t, uint16_t> where;
  for (const auto& e : entries)
    for (uint8_t c : e.name) {
      uint8_t masked = c ^ fc::kAfa3NameMask;
      if (!where.count(masked)) {
        where[masked] = static_cast<uint16_t>(dict.size());
        dict.push_back(masked);
      }
    }
  // Keeps index 0 valid even if every name is empty, since a forced name length fills the missing
  // characters with index 0.
  if (dict.empty()) dict.push_back(fc::kAfa3NameMask);

  BitWriter inner;
  inner.zeros(fc::kAfa3InnerSkipBits);
  inner.u32(o.file_count.value_or(static_cast<uint32_t>(entries.size())));
  uint32_t offset = 0;
  ByteVec data;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    inner.zeros(fc::kAfa3RecordSkipBits);
    uint32_t len = o.name_length.value_or(static_cast<uint32_t>(e.name.size()));
    inner.u32(len);
    // Stops after the length field of the last record. Its name, offset and size are left out, and
    // so is its data; the earlier records are whole.
    if (o.cut_last_record && i + 1 == entries.size()) break;
    // Seeded with the length as written, forced or not, so the skips before each character follow
    // from the field that precedes them. A fresh generator is made for each name.
    archive::afa3::Generator gen(len);
    for (uint32_t k = 0; k < len; ++k) {
      inner.zeros(gen.skip_bits());
      uint16_t at = k < e.name.size() ? where[static_cast<uint8_t>(e.name[k] ^ fc::kAfa3NameMask)] : 0;
      inner.byte(static_cast<uint8_t>(at));
      inner.byte(static_cast<uint8_t>(at >> 8));
    }
    inner.u32(0);
    inner.u32(0);
    // Offsets count from the end of the index, so the first member is at 0, not at 8 as in
    // write_afa.
    inner.u32(e.offset.value_or(offset));
    inner.u32(e.size.value_or(static_cast<uint32_t>(e.data.size())));
    data.insert(data.end(), e.data.begin(), e.data.end());
    offset += static_cast<uint32_t>(e.data.size());
  }
  ByteVec table = inner.take();
  ByteVec packed = zlib_pack(table);

  BitWriter outer;
  outer.zeros(fc::kAfa3OuterSkipBits);
  uint32_t dict_size = o.dict_size.value_or(static_cast<uint32_t>(dict.size()));
  outer.u32(dict_size);
  // A forced dictionary size also changes the seed and so the skips, while the loop still writes
  // the real dictionary bytes.
  archive::afa3::Generator gen(dict_size);
  for (uint8_t c : dict) {
    outer.zeros(gen.skip_bits());
    outer.byte(c);
  }
  outer.u32(o.packed_size.value_or(static_cast<uint32_t>(packed.size())));
  outer.u32(static_cast<uint32_t>(table.size()));
  // The packed bytes go through the bit writer too, because the skips before them need not end on
  // a byte border.
  for (uint8_t c : packed) outer.byte(c);
  ByteVec stream = outer.take();

  ByteVec out;
  append(out, "AFAH");
  const uint32_t data_start = static_cast<uint32_t>(12 + stream.size());
  // The size leaves out the first eight bytes but counts the version field: a 50-byte stream puts
  // the data at 62 and gives 54 here.
  append_u32(out, o.index_size.value_or(data_start - 8));
  append_u32(out, 3);
  out.insert(out.end(), stream.begin(), stream.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Builds each volume with its pointer table, room for the map where needed, and its members. The
// map is filled in only afterwards, because it collects the members of all volumes.
std::vector<std::optional<ByteVec>> write_ald(const std::vector<AldEntrySpec>& entries, const AldOptions& o) {
  std::size_t volumes = o.volumes;
  for (const auto& e : entries) volumes = std::max<std::size_t>(volumes, e.volume + 1u);
  int32_t records = o.map_records.value_or(0);
  if (!o.map_records)
    for (const auto& e : entries) records = std::max(records, e.number + 1);
  // The first volume not listed as absent carries the map. If all are absent this stays -1 and no
  // map is written.
  int first_present = -1;
  for (std::size_t v = 0; v < volumes; ++v)
    if (std::find(o.absent.begin(), o.absent.end(), v) == o.absent.end()) {
      first_present = static_cast<int>(v);
      break;
    }

  std::vector<std::optional<ByteVec>> out(volumes);
  std::vector<std::pair<uint8_t, uint16_t>> map(static_cast<std::size_t>(std::max(records, 0)), {0, 0});
  for (std::size_t v = 0; v < volumes; ++v) {
    std::vector<const AldEntrySpec*> members;
    for (const auto& e : entries)
      if (e.volume == v) members.push_back(&e);
    const std::size_t m = members.size();
    // Fields: size, member starts, the end of the last member, then a zero field.
    const uint32_t ptrsize = static_cast<uint32_t>((3 * (m + 3) + 255) / 256);
    const uint32_t mapsize =
        static_cast<int>(v) == first_present ? static_cast<uint32_t>((3 * map.size() + 255) / 256) : 0;
    ByteVec body;
    std::vector<uint32_t> starts;
    uint32_t sector = ptrsize + mapsize;
    for (std::size_t i = 0; i < m; ++i) {
      const auto& e = *members[i];
      starts.push_back(sector);
      // 16 fixed bytes, the name and a zero, rounded up to a multiple of 16: a 5-byte name needs
      // 22 and gets 32.
      uint32_t h = e.header_size.value_or(static_cast<uint32_t>((16 + e.name.size() + 1 + 15) / 16 * 16));
      // An override too small for the name still leaves room to copy it; only the size field then
      // holds the smaller value.
      ByteVec member(std::max<std::size_t>(h, 16 + e.name.size()), 0);
      put_u32(member, 0, h);
      put_u32(member, 4, e.data_size.value_or(static_cast<uint32_t>(e.data.size())));
      std::copy(e.name.begin(), e.name.end(), member.begin() + 16);
      member.resize(std::max<std::size_t>(h, member.size()));
      member.insert(member.end(), e.data.begin(), e.data.end());
      // Starts are given in sectors, so each member must fill whole ones: 332 bytes become 512.
      member.resize((member.size() + 255) / 256 * 256, 0);
      body.insert(body.end(), member.begin(), member.end());
      sector += static_cast<uint32_t>(member.size() / 256);
      // Volume and member number are both counted from one, which leaves {0, 0} for numbers that
      // have no entry.
      map[static_cast<std::size_t>(e.number)] = {static_cast<uint8_t>(v + 1), static_cast<uint16_t>(i + 1)};
    }
    ByteVec vol(static_cast<std::size_t>(ptrsize + mapsize) * 256, 0);
    auto put_field = [&](std::size_t i, uint32_t value) {
      vol[3 * i] = static_cast<uint8_t>(value);
      vol[3 * i + 1] = static_cast<uint8_t>(value >> 8);
      vol[3 * i + 2] = static_cast<uint8_t>(value >> 16);
    };
    put_field(0, ptrsize);
    for (std::size_t i = 0; i < m; ++i) put_field(i + 1, starts[i]);
    put_field(m + 1, sector);
    // Each byte is shifted on its own and wraps without a carry. The low and mid amounts count
    // only when the high one is set.
    if (o.obfuscate_high) {
      vol[0] = static_cast<uint8_t>(vol[0] + o.obfuscate_low);
      vol[1] = static_cast<uint8_t>(vol[1] + o.obfuscate_mid);
      vol[2] = static_cast<uint8_t>(vol[2] + *o.obfuscate_high);
    }
    vol.insert(vol.end(), body.begin(), body.end());
    out[v] = std::move(vol);
  }
  // Runs after the real records are in, so a raw record replaces them. Numbers outside the map are
  // ignored.
  for (const auto& [number, raw] : o.raw_map)
    if (number >= 0 && static_cast<std::size_t>(number) < map.size()) map[static_cast<std::size_t>(number)] = raw;
  if (first_present >= 0) {
    ByteVec& vol = *out[static_cast<std::size_t>(first_present)];
    std::size_t ptrsize = 0;
    // The table size as written before any obfuscation.
    for (std::size_t i = 0; i < 3; ++i) ptrsize |= std::size_t{vol[i]} << (8 * i);
    if (o.obfuscate_high) {
      // Subtracting byte by byte with the same wrap gives the size back: 2 + 255 is stored as 1,
      // and 1 - 255 is 2 again.
      ptrsize = static_cast<uint8_t>(vol[0] - o.obfuscate_low) |
                (std::size_t{static_cast<uint8_t>(vol[1] - o.obfuscate_mid)} << 8) |
                (std::size_t{static_cast<uint8_t>(vol[2] - *o.obfuscate_high)} << 16);
    }
    for (std::size_t r = 0; r < map.size(); ++r) {
      std::size_t p = ptrsize * 256 + 3 * r;
      vol[p] = map[r].first;
      vol[p + 1] = static_cast<uint8_t>(map[r].second);
      vol[p + 2] = static_cast<uint8_t>(map[r].second >> 8);
    }
  }
  // Dropped last, so map records that point into an absent volume remain.
  for (uint8_t a : o.absent)
    if (a < out.size()) out[a].reset();
  return out;
}

namespace {

ByteVec write_slots(std::string_view magic, const std::vector<SlotSpec>& slots, std::size_t table_slots,
                    std::optional<int32_t> count_field) {
  ByteVec out;
  append(out, magic);
  if (count_field) append_u32(out, static_cast<uint32_t>(*count_field));
  const std::size_t table_at = out.size();
  // The table is reserved before any data, so out.size() below is already the offset in the file.
  // With two slots and a count field after a 4-byte magic, data starts at 24. Slots without data
  // keep zeros unless overridden.
  out.resize(table_at + 8 * table_slots, 0);
  for (std::size_t i = 0; i < slots.size() && i < table_slots; ++i) {
    const auto& s = slots[i];
    uint32_t offset = 0, size = 0;
    if (s.data) {
      offset = static_cast<uint32_t>(out.size());
      size = static_cast<uint32_t>(s.data->size());
      out.insert(out.end(), s.data->begin(), s.data->end());
    }
    put_u32(out, table_at + 8 * i, s.offset.value_or(offset));
    put_u32(out, table_at + 8 * i + 4, s.size.value_or(size));
  }
  return out;
}

}  // namespace

ByteVec write_alk(const std::vector<SlotSpec>& slots, std::optional<int32_t> count) {
  return write_slots("ALK0", slots, slots.size(), count.value_or(static_cast<int32_t>(slots.size())));
}

ByteVec write_dlf(const std::vector<SlotSpec>& slots) {
  // The view needs its explicit length, as the literal contains zero bytes. Data starts at 8 + 300
  // * 8 = 2408.
  return write_slots(std::string_view("DLF\0\0\0\0\0", 8), slots, 300, std::nullopt);
}

ByteVec write_aar(const std::vector<AarEntrySpec>& entries, const AarOptions& o) {
  const uint8_t shift = o.version == 2 ? fc::kAarV2NameShift : 0;
  ByteVec index;
  std::vector<std::size_t> offset_at;
  for (const auto& e : entries) {
    // Records vary in length with their names, so the place of each offset field is kept and
    // patched once the data position is known. The 12 is the file head before the index.
    offset_at.push_back(12 + index.size());
    append_u32(index, 0);
    append_u32(index, e.size.value_or(static_cast<uint32_t>(e.data.size())));
    append_u32(index, static_cast<uint32_t>(e.type));
    for (uint8_t c : e.name) index.push_back(static_cast<uint8_t>(c + shift));
    if (!e.unterminated_name) index.push_back(0);
    if (o.version == 2) {
      for (uint8_t c : e.link_name) index.push_back(static_cast<uint8_t>(c + shift));
      index.push_back(0);
    }
  }
  ByteVec out;
  append(out, std::string_view("AAR\0", 4));
  append_u32(out, o.version);
  append_u32(out, o.count.value_or(static_cast<uint32_t>(entries.size())));
  out.insert(out.end(), index.begin(), index.end());
  // The index end, taken before data is appended. A forced first_entry_offset wins over the first
  // entry's own offset; with no entries it makes the file grow from 12 to 16 bytes.
  const uint32_t first = static_cast<uint32_t>(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    put_u32(out, offset_at[i], e.offset.value_or(static_cast<uint32_t>(out.size())));
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  // The first record's offset field doubles as the index end.
  if (!entries.empty() && !entries[0].offset)
    put_u32(out, 12, o.first_entry_offset.value_or(first));
  else if (o.first_entry_offset)
    put_u32(out, 12, *o.first_entry_offset);
  return out;
}

ByteVec write_zlb(const ByteVec& data, uint32_t version, std::optional<uint32_t> unpacked) {
  ByteVec packed = zlib_pack(data);
  ByteVec out;
  append(out, std::string_view("ZLB\0", 4));
  append_u32(out, version);
  append_u32(out, unpacked.value_or(static_cast<uint32_t>(data.size())));
  append_u32(out, static_cast<uint32_t>(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

ByteVec make_raw_cg(int32_t width, int32_t height, uint8_t fill) {
  ByteVec out;
  append(out, "RAWC");
  append_u32(out, static_cast<uint32_t>(width));
  append_u32(out, static_cast<uint32_t>(height));
  out.resize(out.size() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, fill);
  return out;
}

// Both callbacks share one header check, but only decode counts. A counter passed in is kept by
// pointer and must outlive the codec.
assets::CgCodec fake_cg_codec(int* decode_calls) {
  assets::CgCodec codec;
  auto header = [](std::span<const uint8_t> b) -> core::CoreResult<assets::CgHeader> {
    if (b.size() < 12 || std::memcmp(b.data(), "RAWC", 4) != 0)
      return std::unexpected(core::CoreError::other("unknown CG format"));
    assets::CgHeader m;
    m.width = static_cast<int32_t>(core::u32_at(b, 4));
    m.height = static_cast<int32_t>(core::u32_at(b, 8));
    m.bpp = 32;
    m.row_bytes = m.width * 4;
    m.has_pixel = true;
    m.has_alpha = true;
    return m;
  };
  codec.metadata = header;
  codec.decode = [header, decode_calls](std::span<const uint8_t> b,
                                        const archive::Archive&) -> core::CoreResult<cg::CgImage> {
    // Counted before the header is checked, so a failed decode counts too.
    if (decode_calls) ++*decode_calls;
    auto m = TRY(header(b));
    // Multiplied in 64 bits, as the product can pass the int32 range. The header check has already
    // refused fewer than 12 bytes, so the subtraction below cannot wrap.
    const uint64_t n = uint64_t(m.width) * uint64_t(m.height) * 4;
    if (b.size() - 12 != n) return std::unexpected(core::CoreError::other("bad raw CG size"));
    cg::CgImage image;
    image.width = m.width;
    image.height = m.height;
    image.has_alpha = m.has_alpha;
    image.has_pixel = true;
    image.pixels = std::make_shared<const std::vector<uint8_t>>(b.begin() + 12, b.end());
    return image;
  };
  return codec;
}

}  // namespace testing_support
