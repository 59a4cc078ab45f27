// Buffer and BufferWriter: the little-endian read cursor and growable writer
// through which every binary format is read and most are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace core {

class VexlonString;

using Bytes = std::span<const uint8_t>;

// The bytes up to the first NUL (all of them when there is none).
inline Bytes cut_at_nul(Bytes b) {
  const void* nul = b.empty() ? nullptr : std::memchr(b.data(), 0, b.size());
  return nul ? b.first(static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - b.data())) : b;
}

// A read cursor over borrowed bytes. Reads that fail leave the cursor where the
// error says, so the caller can still quote the position.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(Bytes data) : m_data(data) {}
  Buffer(const void* data, std::size_t size) : m_data(static_cast<const uint8_t*>(data), size) {}

  Bytes data() const { return m_data; }
  std::size_t size() const { return m_data.size(); }
  std::size_t pos() const { return m_pos; }
  void seek(std::size_t pos) { m_pos = pos; }
  std::size_t remaining() const { return m_pos < m_data.size() ? m_data.size() - m_pos : 0; }
  bool at_end() const { return remaining() == 0; }

  CoreResult<Bytes> read_bytes(std::size_t n);
  CoreResult<void> skip(std::size_t n);
  bool match_bytes(const void* expected, std::size_t m);
  bool match_bytes(std::string_view expected) { return match_bytes(expected.data(), expected.size()); }
  CoreResult<uint8_t> read_u8();
  CoreResult<uint16_t> read_u16();
  CoreResult<uint32_t> read_u32();
  CoreResult<int32_t> read_i32();
  CoreResult<uint64_t> read_u64();
  CoreResult<int64_t> read_i64();
  CoreResult<float> read_f32();
  CoreResult<Bytes> read_cstring_bytes();
  CoreResult<VexlonString> read_cstring();
  CoreResult<Bytes> read_pascal_bytes();
  CoreResult<VexlonString> read_pascal_string();

 private:
  CoreResult<const uint8_t*> take(std::size_t n);

  Bytes m_data;
  std::size_t m_pos = 0;
};

// Little-endian loads at a byte index; the caller guarantees the bytes exist.
inline uint16_t u16_at(Bytes bytes, std::size_t index) {
  return static_cast<uint16_t>(bytes[index] | (bytes[index + 1] << 8));
}
inline uint32_t u32_at(Bytes bytes, std::size_t index) {
  return static_cast<uint32_t>(bytes[index]) | (static_cast<uint32_t>(bytes[index + 1]) << 8) |
         (static_cast<uint32_t>(bytes[index + 2]) << 16) | (static_cast<uint32_t>(bytes[index + 3]) << 24);
}

// A growable byte buffer with a write position. Writing past the end leaves a
// zero-filled gap between the old end and the position.
class BufferWriter {
 public:
  std::size_t pos() const { return m_pos; }
  void set_pos(std::size_t pos) { m_pos = pos; }
  std::size_t size() const { return m_bytes.size(); }
  const std::vector<uint8_t>& bytes() const { return m_bytes; }
  std::vector<uint8_t> take() { return std::move(m_bytes); }

  void write_bytes_at(Bytes bytes);
  void write_bytes_at(const void* data, std::size_t n) { write_bytes_at(Bytes(static_cast<const uint8_t*>(data), n)); }
  void write_u8(uint8_t v) { write_bytes_at(&v, 1); }
  void write_u16(uint16_t v);
  void write_u32(uint32_t v);
  void write_i32(int32_t v) { write_u32(static_cast<uint32_t>(v)); }
  void write_u64(uint64_t v);
  void write_f32(float v);
  // The bytes followed by one NUL byte.
  void write_cstring(std::string_view s);
  void write_cstring(Bytes s);
  // An i32 length, then the bytes.
  void write_pascal(Bytes s);

 private:
  std::vector<uint8_t> m_bytes;
  std::size_t m_pos = 0;
};

}  // namespace core
