// Weak stand-ins for number formatters and the character count of the encoding
// layer, used only while that layer does not define them yet; its own
// definitions take precedence as soon as they exist.
#include <cstdio>
#include <string>

#include "core/encoding.h"
#include "core/vexlon_string.h"

namespace core::encoding {

namespace {

// Width counts characters before any widening, and text already that long is left alone. Zeros go
// after a minus sign, spaces before it: -5 at width 4 becomes -005 or two spaces and -5. With
// fullwidth each digit takes two bytes, 3 becoming 0x82 0x52, while sign, point and spaces stay
// single bytes.
std::vector<uint8_t> pad(std::string digits, int32_t width, bool zero_pad, bool fullwidth) {
  const bool neg = !digits.empty() && digits[0] == '-';
  while (static_cast<int32_t>(digits.size()) < width) {
    if (zero_pad)
      digits.insert(neg ? 1 : 0, 1, '0');
    else
      digits.insert(0, 1, ' ');
  }
  std::vector<uint8_t> out;
  for (char c : digits) {
    if (fullwidth && c >= '0' && c <= '9') {
      out.push_back(0x82);
      out.push_back(static_cast<uint8_t>(0x4f + (c - '0')));
    } else {
      out.push_back(static_cast<uint8_t>(c));
    }
  }
  return out;
}

}  // namespace

__attribute__((weak)) std::vector<uint8_t> format_int(int64_t value, int32_t width, bool zero_pad, bool fullwidth,
                                                      TextEncoding) {
  return pad(std::to_string(value), width, zero_pad, fullwidth);
}

__attribute__((weak)) std::vector<uint8_t> format_float_padded(float value, int32_t width, bool zero_pad,
                                                               int32_t precision, bool fullwidth, TextEncoding) {
  // The longest finite float has 39 digits before the point; with a sign, the point and the capped
  // 100 decimals that is 142 characters, well within the buffer.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", precision > 100 ? 100 : precision, static_cast<double>(value));
  return pad(buf, width, zero_pad, fullwidth);
}

}  // namespace core::encoding

namespace core::encoding {

// Counting stops at the first zero byte. A lead byte takes the next byte with it, but one at the
// very end counts as a character by itself, so the position never passes the end.
__attribute__((weak)) std::size_t char_count(std::span<const uint8_t> bytes, TextEncoding enc) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < bytes.size() && bytes[p] != 0; ++n) p += is_lead_byte(bytes[p], enc) && p + 1 < bytes.size() ? 2 : 1;
  return n;
}

__attribute__((weak)) VexlonString format_float(int32_t decimals, float value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals > 100 ? 100 : decimals, static_cast<double>(value));
  return VexlonString::from_raw(buf);
}

}  // namespace core::encoding
