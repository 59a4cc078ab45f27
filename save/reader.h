// The cursor every save reader reads through: the core buffer with each short
// read turned into InvalidSaveFile, and the count checks that come before any
// reservation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/buffer.h"
#include "core/try.h"
#include "core/vexlon_string.h"
#include "save/error.h"

namespace save {

class SaveReader {
 public:
  explicit SaveReader(std::span<const uint8_t> bytes) : m_buf(bytes) {}

  std::size_t pos() const { return m_buf.pos(); }
  std::size_t remaining() const { return m_buf.remaining(); }
  std::size_t size() const { return m_buf.size(); }

  SaveResult<int32_t> i32() {
    auto v = m_buf.read_i32();
    if (!v) return std::unexpected(SaveFileError::invalid());
    return *v;
  }
  SaveResult<uint32_t> u32() {
    auto v = m_buf.read_u32();
    if (!v) return std::unexpected(SaveFileError::invalid());
    return *v;
  }
  // An i32 that must have the given value.
  SaveResult<void> expect_i32(int32_t want) {
    if (TRY(i32()) != want) return std::unexpected(SaveFileError::invalid());
    return {};
  }
  // Bytes up to the next zero byte, which is consumed.
  SaveResult<core::VexlonString> text() {
    auto v = m_buf.read_cstring();
    if (!v) return std::unexpected(SaveFileError::invalid());
    return std::move(*v);
  }
  SaveResult<std::span<const uint8_t>> bytes(std::size_t n) {
    auto v = m_buf.read_bytes(n);
    if (!v) return std::unexpected(SaveFileError::invalid());
    return *v;
  }
  // A count that is not negative and leaves at least `unit` bytes per element
  // (unit 0 asks only for a count not above the bytes left).
  SaveResult<std::size_t> count(std::size_t unit) {
    const int32_t n = TRY(i32());
    if (n < 0) return std::unexpected(SaveFileError::invalid());
    const std::size_t need = static_cast<std::size_t>(n) * (unit ? unit : 1);
    if (need > remaining()) return std::unexpected(SaveFileError::invalid());
    return static_cast<std::size_t>(n);
  }
  // n words after a checked count.
  SaveResult<std::vector<int32_t>> words(std::size_t n) {
    if (n > remaining() / 4) return std::unexpected(SaveFileError::invalid());
    std::vector<int32_t> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(TRY(i32()));
    return out;
  }

 private:
  core::Buffer m_buf;
};

}  // namespace save
