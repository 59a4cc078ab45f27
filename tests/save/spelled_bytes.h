// The bytes of a save payload spelled out field by field, to hold a writer's
// output against the layout written out by hand: each i32 little-endian and
// each text with its zero byte.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace save_test_support {

struct Spelled {
  std::vector<uint8_t> b;
  Spelled& i(int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return *this;
  }
  Spelled& text(std::string_view t) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
    return *this;
  }
};

}  // namespace save_test_support
