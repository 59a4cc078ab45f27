// Why a binary 3-D file was refused, and the bounded little-endian cursor the
// binary readers share.
//
// The 3-D file readers turn the bytes of one file into a definition and
// nothing more: POL models (pol.h) with the mesh settings that adjust them
// (mesh_settings.h), MOT motions (mot.h), AMT parameters (amt.h), MPR
// material programs (mpr.h), ".3de" and ".pae" effects (effect_3de.h,
// effect_pae.h) over one lexical layer (text_cursor.h), and the TGA reader of
// the 3-D textures (tga3d.h). Finding files in an archive, textures and
// models belong to the 3-D scene above. Every count a file gives is held to
// the bytes left before anything is reserved, and no file drives recursion.
// The readers answer their callers with an absent result only; the reason (a
// kind and the byte offset where reading stopped) is kept so that tests can
// tell a truncation from a count that could never fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>

#include "core/encoding.h"

namespace model3d {

struct ReadError {
  enum class Kind : uint8_t {
    BadMagic,
    BadVersion,
    Truncated,      // a read ran past the end of the data
    Unterminated,   // a name has no NUL before the end of the data
    TopBitSet,      // a 31-bit count with its top bit set
    NegativeCount,  // a count that may not be negative
    CountTooLarge,  // a count whose records cannot fit in the bytes left
    BadWord,        // a word that must be 0 is not
    GroupTooDeep,   // a material group below the second level
    BadGroupSize,   // a second-level group without exactly two members
    BadHeader,      // an image header outside what the reader takes
    ImageTooLarge,  // an image over the engine's size limit
  };
  Kind kind = Kind::Truncated;
  std::size_t offset = 0;
  bool operator==(const ReadError&) const = default;
};

const char* kind_name(ReadError::Kind kind);

template <typename T>
using ReadResult = std::expected<T, ReadError>;

// Every read checks the bytes left first; a failed read leaves the position.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> data) : m_data(data) {}

  std::size_t pos() const { return m_pos; }
  std::size_t remaining() const { return m_data.size() - m_pos; }
  std::unexpected<ReadError> fail(ReadError::Kind kind) const { return std::unexpected(ReadError{kind, m_pos}); }

  ReadResult<std::span<const uint8_t>> bytes(std::size_t n) {
    if (n > remaining()) return fail(ReadError::Kind::Truncated);
    auto out = m_data.subspan(m_pos, n);
    m_pos += n;
    return out;
  }
  ReadResult<void> skip(std::size_t n) {
    if (n > remaining()) return fail(ReadError::Kind::Truncated);
    m_pos += n;
    return {};
  }
  // Skips up to n bytes, fewer when the data ends first.
  void skip_at_most(std::size_t n) { m_pos += n < remaining() ? n : remaining(); }
  ReadResult<uint8_t> u8() {
    if (remaining() < 1) return fail(ReadError::Kind::Truncated);
    return m_data[m_pos++];
  }
  ReadResult<uint16_t> u16() {
    if (remaining() < 2) return fail(ReadError::Kind::Truncated);
    const uint16_t v = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
  }
  ReadResult<uint32_t> u32() {
    if (remaining() < 4) return fail(ReadError::Kind::Truncated);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | m_data[m_pos + static_cast<std::size_t>(i)];
    m_pos += 4;
    return v;
  }
  ReadResult<int32_t> i32() {
    auto v = u32();
    if (!v) return std::unexpected(v.error());
    return static_cast<int32_t>(*v);
  }
  ReadResult<float> f32() {
    auto v = u32();
    if (!v) return std::unexpected(v.error());
    float f;
    std::memcpy(&f, &*v, 4);
    return f;
  }
  // A 32-bit count whose top bit must be clear.
  ReadResult<uint32_t> u31() {
    if (remaining() >= 4 && (m_data[m_pos + 3] & 0x80)) return fail(ReadError::Kind::TopBitSet);
    return u32();
  }
  // A signed 32-bit count where a negative value reads as 0.
  ReadResult<uint32_t> count_or_zero() {
    auto v = i32();
    if (!v) return std::unexpected(v.error());
    return *v < 0 ? 0u : static_cast<uint32_t>(*v);
  }
  // Refuses `count` records of at least `min_size` bytes each that cannot fit in
  // the bytes left, before the caller reserves anything for them.
  ReadResult<void> check_fits(uint64_t count, uint64_t min_size) const {
    if (min_size != 0 && count > remaining() / min_size) return fail(ReadError::Kind::CountTooLarge);
    return {};
  }
  // A NUL-terminated name in the game's encoding, decoded to UTF-8.
  ReadResult<std::string> name(core::TextEncoding encoding) {
    const void* nul = remaining() ? std::memchr(m_data.data() + m_pos, 0, remaining()) : nullptr;
    if (!nul) return fail(ReadError::Kind::Unterminated);
    const std::size_t n = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - (m_data.data() + m_pos));
    std::string out = core::encoding::decode(m_data.subspan(m_pos, n), encoding);
    m_pos += n + 1;
    return out;
  }

 private:
  std::span<const uint8_t> m_data;
  std::size_t m_pos = 0;
};

}  // namespace model3d
