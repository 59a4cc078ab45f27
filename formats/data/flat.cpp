// FLAT files: the section chain, the header in its two forms, the quick header
// reader, the region list and the name lookups.
#include "formats/data/flat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "core/format_constants.h"
#include "core/try.h"
#include "core/zlib.h"

namespace data::flat {

using core::CoreError;

namespace {

// The quick header reader inflates no more than this: the longest header
// (64 bytes) after an "ELNA" section and the header's own tag and size.
constexpr std::size_t kHeaderPeek = 128;
// A stream cut short may still hold a usable header: "ELNA" with an empty
// payload (8 bytes) and a 32-byte header (40 bytes) need this many.
constexpr std::size_t kHeaderPeekMinimum = 40;

// Keeps the bits of the stored word, so 0xFFFFFFFF reads as -1.
int32_t i32_at(Bytes b, std::size_t at) { return static_cast<int32_t>(core::u32_at(b, at)); }

// Header values of a section's payload by the declared size; `form` is kept
// even when the payload is too short for it.
FlatHeader header_from(uint32_t declared, Bytes payload) {
  // `valid` starts false and is set only past the length checks, so a known size with too few
  // bytes gives form 1 or 2 but stays unusable.
  FlatHeader h;
  if (declared == 32) {
    h.form = 1;
    if (payload.size() < 32) return h;
    for (int i = 0; i < 7; ++i) h.values[i] = i32_at(payload, i * 4);
    h.version = i32_at(payload, 28);
  } else if (declared == 64) {
    // This form puts the version first, the seven values at 4 to 28 and `extra` at 32, so 36 of
    // its 64 bytes are enough.
    h.form = 2;
    if (payload.size() < 36) return h;
    h.version = i32_at(payload, 0);
    for (int i = 0; i < 7; ++i) h.values[i] = i32_at(payload, 4 + i * 4);
    h.extra = i32_at(payload, 32);
  } else {
    return h;
  }
  h.valid = true;
  return h;
}

bool find_header_section(Buffer& buf, FlatSection& out) {
  // A miss changes neither the buffer position nor `out`, so the three tags are tried at the same
  // place and the first hit wins.
  return find_section("FLAT", buf, out) || find_section("FLHD", buf, out) || find_section("HEDR", buf, out);
}

// Up to kHeaderPeek inflated bytes, and whether the stream failed on the way.
std::pair<std::vector<uint8_t>, bool> inflate_prefix(Bytes stream) {
  std::vector<uint8_t> out(kHeaderPeek);
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return {{}, true};
  s.next_in = const_cast<Bytef*>(stream.data());
  // zlib counts input in a uInt, so a longer stream is clamped rather than having its size wrap.
  s.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), UINT32_MAX));
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  int rc = Z_OK;
  while (rc == Z_OK && s.avail_out > 0) rc = inflate(&s, Z_NO_FLUSH);
  // Input that runs out before the stream ends stops the loop with Z_BUF_ERROR, which counts as a
  // failure here.
  const bool failed = rc != Z_OK && rc != Z_STREAM_END;
  // avail_out is the part not written: 88 left of 128 means 40 bytes came out.
  out.resize(out.size() - s.avail_out);
  inflateEnd(&s);
  // Once the output is full the prefix is complete, so an error at that point is not reported.
  return {std::move(out), failed && s.avail_out > 0};
}

}  // namespace

bool matches(Bytes b) {
  if (b.size() < 8) return false;
  for (const char* tag : {"ELNA", "ZLIB", "FLAT", "FLHD", "HEDR"})
    if (std::memcmp(b.data(), tag, 4) == 0) return true;
  return false;
}

bool find_section(const char tag[4], Buffer& buf, FlatSection& out) {
  const std::size_t p = buf.pos(), n = buf.size();
  // Testing p > n first keeps the unsigned n - p from wrapping; 8 bytes are the tag and the size.
  if (p > n || n - p < 8 || std::memcmp(buf.data().data() + p, tag, 4) != 0) return false;
  out = {p, core::u32_at(buf.data(), p + 4)};
  // Leaves the buffer behind the payload, ready for the next tag: a section at 0 with size 4 moves
  // it to 12. A size reaching past the data stops at its end instead of failing.
  buf.seek(static_cast<std::size_t>(std::min<uint64_t>(uint64_t(p) + 8 + out.size, n)));
  return true;
}

Bytes section_payload(Bytes data, const FlatSection& s) {
  const uint64_t n = data.size();
  // The sums are taken in 64 bits and both ends are clamped, so begin never passes end: offset 100
  // and size 50 in 120 bytes give 108 to 120, a payload of 12 bytes.
  const uint64_t begin = std::min<uint64_t>(s.offset + 8, n), end = std::min<uint64_t>(s.offset + 8 + s.size, n);
  return data.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

CoreResult<FlatFile> parse(Bytes bytes) {
  FlatFile file;
  Buffer outer(bytes);
  FlatSection s;
  // Sections are matched only at the current position, so their order is fixed: an unexpected tag
  // is not skipped but makes the next required section count as missing.
  if (find_section("ELNA", outer, s)) file.elna = s;
  if (find_section("ZLIB", outer, s)) {
    file.zlib = s;
    Bytes payload = section_payload(bytes, s);
    if (payload.size() < 4) return std::unexpected(CoreError::format("flat", "ZLIB section too small"));
    // The payload opens with the inflated size as four bytes, and the zlib stream follows them.
    file.data = TRY(core::zlib::inflate_exact(payload.subspan(4), core::u32_at(payload, 0)));
  } else {
    // Without a wrapper the whole input is copied, leading ELNA section included, which is why the
    // inner scan starts at 0 and looks for that tag again.
    file.data.assign(bytes.begin(), bytes.end());
  }
  const Bytes data = file.data;
  Buffer inner(data);
  if (find_section("ELNA", inner, s)) file.elna = s;
  if (!find_header_section(inner, s)) return std::unexpected(CoreError::format("flat", "missing FLAT header section"));
  file.header_section = s;
  if (find_section("TMNL", inner, s)) file.tmnl = s;
  if (!find_section("MTLC", inner, s)) return std::unexpected(CoreError::format("flat", "missing MTLC section"));
  file.mtlc = s;
  if (!find_section("LIBL", inner, s)) return std::unexpected(CoreError::format("flat", "missing LIBL section"));
  file.libl = s;
  if (find_section("TALT", inner, s)) file.talt = s;

  file.header = header_from(file.header_section->size, section_payload(data, *file.header_section));
  // An unusable header does not fail the file: the timelines stay empty, and the library is read
  // in the version 0 layout.
  const int32_t version = file.header.valid ? file.header.version : 0;
  // The completeness flag is dropped on purpose of leniency, so the timelines read before any
  // damage are kept.
  if (file.header.valid) file.timelines = read_timelines(Buffer(section_payload(data, *file.mtlc)), version).first;
  // scrambled() looks at file.elna, so this call has to come after both scans for that section.
  file.items = read_library(section_payload(data, *file.libl), file.libl->offset + 8, version, file.scrambled());
  if (file.talt) file.regions = read_regions(section_payload(data, *file.talt), file.talt->offset + 8);
  return file;
}

std::optional<FlatHeader> read_header(Bytes bytes) {
  Buffer outer(bytes);
  FlatSection s;
  find_section("ELNA", outer, s);
  // Declared outside the branch because `data` views these bytes until the header has been read.
  std::vector<uint8_t> inflated;
  Bytes data = bytes;
  if (find_section("ZLIB", outer, s)) {
    Bytes payload = section_payload(bytes, s);
    if (payload.size() < 4) return std::nullopt;
    bool failed = false;
    std::tie(inflated, failed) = inflate_prefix(payload.subspan(4));
    if (failed && inflated.size() < kHeaderPeekMinimum) return std::nullopt;
    data = inflated;
  }
  Buffer buf(data);
  find_section("ELNA", buf, s);
  if (buf.remaining() < 8 || !find_header_section(buf, s)) return std::nullopt;
  // The same lengths that header_from asks for; SIZE_MAX turns down any other declared size, so a
  // header returned from here is valid.
  const std::size_t needed = s.size == 32 ? 32 : s.size == 64 ? 36 : SIZE_MAX;
  Bytes payload = section_payload(data, s);
  if (payload.size() < needed) return std::nullopt;
  return header_from(s.size, payload);
}

std::vector<FlatRegionGroup> read_regions(Bytes payload, uint64_t payload_offset) {
  std::vector<FlatRegionGroup> groups;
  Buffer buf(payload);
  auto count = buf.read_u32();
  if (!count) return groups;
  // Rounds the position up to a multiple of 4 counted from the payload's start, 13 to 16 for
  // example, and stops at the end when the last padding is absent.
  auto pad = [&] { buf.seek(std::min<std::size_t>((buf.pos() + 3) & ~std::size_t{3}, buf.size())); };
  // A name: its length, then that many raw bytes, padded to 4.
  auto read_name = [&](std::vector<uint8_t>& name, uint32_t& length, uint32_t& offset) -> bool {
    auto n = buf.read_u32();
    if (!n || *n > buf.remaining()) return false;
    length = *n;
    // Taken after the length word, so it points at the first name byte, counted in the inner data.
    offset = static_cast<uint32_t>(payload_offset + buf.pos());
    Bytes b = buf.read_bytes(*n).value();
    name.assign(b.begin(), b.end());
    pad();
    return true;
  };
  // A group takes at least 8 bytes, an empty name's length and a region count, so a huge count
  // with 80 bytes left reserves 10 entries. The 20 below is a name length and four values.
  groups.reserve(std::min<uint64_t>(*count, buf.remaining() / 8));
  for (uint32_t g = 0; g < *count; ++g) {
    FlatRegionGroup group;
    if (!read_name(group.name, group.name_length, group.name_offset)) break;
    auto regions = buf.read_u32();
    if (!regions) break;
    group.regions.reserve(std::min<uint64_t>(*regions, buf.remaining() / 20));
    for (uint32_t r = 0; r < *regions; ++r) {
      FlatRegion region;
      if (!read_name(region.name, region.name_length, region.name_offset)) break;
      bool whole = true;
      for (auto& v : region.values) {
        auto value = buf.read_u32();
        if (!value) {
          whole = false;
          break;
        }
        v = *value;
      }
      // A region missing one of its values is dropped, while the group keeps the regions before
      // it.
      if (!whole) break;
      group.regions.push_back(std::move(region));
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

std::optional<std::size_t> find_by_raw_name(const std::vector<FlatItem>& items, Bytes name) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto n = items[i].name.bytes();
    // The sizes are compared first because std::equal reads as many bytes of `name` as the item's
    // name has. With duplicate names the lowest index is returned.
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin())) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_by_name(const std::vector<FlatItem>& items, const VexlonString& name) {
  return find_by_raw_name(items, name.bytes());
}

VexlonString unscramble_string(Bytes raw) {
  std::vector<uint8_t> plain(raw.begin(), raw.end());
  // XOR with a fixed byte undoes itself, so the same step scrambles and unscrambles; it runs on a
  // copy because `raw` is a view of the caller's bytes.
  for (auto& b : plain) b ^= core::format_constants::kFlatScrambleBytePlaceholder;
  return VexlonString::from_bytes(std::move(plain));
}

}  // namespace data::flat
