// Numeric conversions shared by every area.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace core {

// Every float-to-int conversion of the engine goes through here: values beyond
// the range saturate, NaN becomes 0, and the fraction is truncated toward zero.
inline int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

inline int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Image limit for every decoder and every size a script asks for: at most
// 64 Mpx in all, so no header or script value can make the engine allocate
// gigabytes. A side is bounded by that alone (a staff roll or a long scroll is
// one picture many screens tall) and, in a file, by its format's own header
// field; a product of two sides held to it fits 32 bits even times four.
constexpr int64_t kMaxImagePixels = 64ll * 1024 * 1024;
constexpr bool image_size_ok(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
         width * height <= kMaxImagePixels;
}

// The bytes of decoded images, text pictures and sounds one game run holds at once
// (ImageBudget): 2 GiB, eight images at the limit above, far more than a real
// game shows together, so that only a script that piles up huge pictures is
// refused one, and never the memory of the device.
constexpr uint64_t kMaxLiveImageBytes = 2ull * 1024 * 1024 * 1024;

}  // namespace core
