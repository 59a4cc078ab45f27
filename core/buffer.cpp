// Buffer reads and BufferWriter writes.
#include "core/buffer.h"

#include <bit>

#include <fmt/format.h>

#include "core/vexlon_string.h"

namespace core {

// Reads and writes little-endian values at a moving position. The fixed-size reads go through
// take, which checks the remaining bytes and advances only on success, so a read that runs short
// leaves the cursor where it was. Strings build on these reads: a C string is found by its NUL, a
// pascal string by its i32 length. On the write side everything ends in write_bytes_at, which
// overwrites, appends or fills a gap depending on the position.
CoreResult<const uint8_t*> Buffer::take(std::size_t n) {
  std::size_t left = remaining();
  if (left < n) return std::unexpected(CoreError::unexpected_eof(m_pos, n, left));
  const uint8_t* p = m_data.data() + m_pos;
  m_pos += n;
  return p;
}

// The result is a view into the buffer's data and is valid only as long as that data is.
CoreResult<Bytes> Buffer::read_bytes(std::size_t n) {
  auto p = take(n);
  if (!p) return std::unexpected(p.error());
  return Bytes(*p, n);
}

CoreResult<void> Buffer::skip(std::size_t n) {
  auto p = take(n);
  if (!p) return std::unexpected(p.error());
  return {};
}

// Moves past m bytes whether or not they match, so a caller that wants to try another mark must
// seek back. With too few bytes left it stops at the end: at position 8 of 10, a 4-byte match
// returns false and leaves the cursor at 10.
bool Buffer::match_bytes(const void* expected, std::size_t m) {
  if (remaining() < m) {
    m_pos = std::min(m_data.size(), m_pos + m);
    return false;
  }
  bool same = m == 0 || std::memcmp(m_data.data() + m_pos, expected, m) == 0;
  m_pos += m;
  return same;
}

CoreResult<uint8_t> Buffer::read_u8() {
  auto p = take(1);
  if (!p) return std::unexpected(p.error());
  return **p;
}

CoreResult<uint16_t> Buffer::read_u16() {
  auto p = take(2);
  if (!p) return std::unexpected(p.error());
  return static_cast<uint16_t>((*p)[0] | ((*p)[1] << 8));
}

CoreResult<uint32_t> Buffer::read_u32() {
  auto p = take(4);
  if (!p) return std::unexpected(p.error());
  return u32_at(Bytes(*p, 4), 0);
}

CoreResult<int32_t> Buffer::read_i32() {
  auto v = read_u32();
  if (!v) return std::unexpected(v.error());
  return static_cast<int32_t>(*v);
}

CoreResult<uint64_t> Buffer::read_u64() {
  auto p = take(8);
  if (!p) return std::unexpected(p.error());
  Bytes b(*p, 8);
  // The low word comes first; the high word is widened before the shift so its bits are kept.
  return static_cast<uint64_t>(u32_at(b, 0)) | (static_cast<uint64_t>(u32_at(b, 4)) << 32);
}

CoreResult<int64_t> Buffer::read_i64() {
  auto v = read_u64();
  if (!v) return std::unexpected(v.error());
  return static_cast<int64_t>(*v);
}

CoreResult<float> Buffer::read_f32() {
  auto v = read_u32();
  if (!v) return std::unexpected(v.error());
  return std::bit_cast<float>(*v);
}

CoreResult<Bytes> Buffer::read_cstring_bytes() {
  // seek accepts any position, so the start is clamped before a pointer is formed from it.
  std::size_t start = std::min(m_pos, m_data.size());
  const uint8_t* begin = m_data.data() + start;
  const void* nul = start < m_data.size() ? std::memchr(begin, 0, m_data.size() - start) : nullptr;
  if (!nul) return std::unexpected(CoreError::unexpected_eof(m_pos, 1, 0));
  std::size_t k = static_cast<const uint8_t*>(nul) - begin;
  // The cursor steps over the NUL, which the returned bytes leave out.
  m_pos = start + k + 1;
  return Bytes(begin, k);
}

CoreResult<VexlonString> Buffer::read_cstring() {
  auto bytes = read_cstring_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  return VexlonString::from_slice(*bytes);
}

CoreResult<Bytes> Buffer::read_pascal_bytes() {
  auto n = read_i32();
  if (!n) return std::unexpected(n.error());
  // Tested before the cast, which would turn -1 into a huge length. The four length bytes have
  // been consumed by then.
  if (*n < 0) return std::unexpected(CoreError::format("buffer", fmt::format("negative pascal string length {}", *n)));
  return read_bytes(static_cast<std::size_t>(*n));
}

CoreResult<VexlonString> Buffer::read_pascal_string() {
  auto bytes = read_pascal_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  return VexlonString::from_slice(*bytes);
}

// The bytes must not view this writer's own storage, which can move as it grows.
void BufferWriter::write_bytes_at(Bytes bytes) {
  if (m_pos == m_bytes.size()) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  } else {
    // With 4 bytes held and the position at 6, writing 2 bytes grows the buffer to 8 and leaves
    // bytes 4 and 5 zero.
    if (m_pos + bytes.size() > m_bytes.size()) m_bytes.resize(m_pos + bytes.size(), 0);
    if (!bytes.empty()) std::memcpy(m_bytes.data() + m_pos, bytes.data(), bytes.size());
  }
  m_pos += bytes.size();
}

void BufferWriter::write_u16(uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  write_bytes_at(b, 2);
}

void BufferWriter::write_u32(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  write_bytes_at(b, 4);
}

void BufferWriter::write_u64(uint64_t v) {
  write_u32(static_cast<uint32_t>(v));
  write_u32(static_cast<uint32_t>(v >> 32));
}

void BufferWriter::write_f32(float v) { write_u32(std::bit_cast<uint32_t>(v)); }

void BufferWriter::write_cstring(std::string_view s) {
  write_bytes_at(s.data(), s.size());
  write_u8(0);
}

void BufferWriter::write_cstring(Bytes s) {
  write_bytes_at(s);
  write_u8(0);
}

void BufferWriter::write_pascal(Bytes s) {
  write_i32(static_cast<int32_t>(s.size()));
  write_bytes_at(s);
}

}  // namespace core
