// Shortest round-trip float text without an exponent.
#include "core/float_text.h"

#include <cmath>

#include <fmt/format.h>

namespace core {

std::string plain_float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, then written out in full.
  std::string shortest = fmt::format("{}", value);
  if (shortest.find('e') == std::string::npos) return shortest;
  std::size_t e = shortest.find('e');
  std::string mantissa = shortest.substr(0, e);
  int exponent = std::stoi(shortest.substr(e + 1));
  bool negative = mantissa.starts_with('-');
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  int point = 0;  // digits before the decimal point in the mantissa
  for (char c : mantissa) {
    if (c == '.') {
      point = static_cast<int>(digits.size());
      continue;
    }
    digits += c;
  }
  if (mantissa.find('.') == std::string::npos) point = static_cast<int>(digits.size());
  int int_digits = point + exponent;
  std::string out;
  if (int_digits <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-int_digits), '0') + digits;
  } else if (int_digits >= static_cast<int>(digits.size())) {
    out = digits + std::string(static_cast<std::size_t>(int_digits) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(int_digits)) + "." +
          digits.substr(static_cast<std::size_t>(int_digits));
  }
  return negative ? "-" + out : out;
}

}  // namespace core
