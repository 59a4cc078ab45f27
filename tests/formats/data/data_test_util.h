// Small helpers shared by the data format tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/vexlon_string.h"

namespace data_test {

// "ok", or the display text of the error.
template <typename T>
std::string msg(const core::CoreResult<T>& r) {
  return r ? "ok" : r.error().message();
}

inline core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

// A hand-built little-endian byte stream: words, length-prefixed strings and raw bytes.
struct Stream {
  std::vector<uint8_t> b;
  Stream& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Stream& str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Stream& bytes(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
};

}  // namespace data_test
