// String.PrintfInt and String.PrintfFloat: one number formatted by a C-style
// format, with the rest of the format copied through.
//
// The conversions follow C's with one deliberate difference: %g chooses
// between fixed and exponent notation by the exponent of the value as it is,
// before rounding, so 999999.5 prints as "1000000" where C prints "1e+06".
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/string_lib.h"

namespace libs::core_lib {

namespace {

// A field wider than a page of text is no longer a layout; the width stops
// here so that no format can ask for an unbounded buffer.
constexpr int32_t kMaxWidth = 4096;
// Beyond 256 digits a float has shown every digit it holds many times over.
constexpr int32_t kMaxPrecision = 256;

struct Spec {
  bool space = false, alt = false, plus = false, left = false, zero = false;
  int32_t width = 0;
  bool has_precision = false;
  int32_t precision = 0;
  char conversion = 0;
};

bool int_conversion(char c) { return c == 'd' || c == 'i' || c == 'u' || c == 'o' || c == 'x' || c == 'X' || c == 'c'; }
bool float_conversion(char c) { return c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G'; }

void format_int(std::string& out, const Spec& s, int32_t v) {
  std::string prefix;
  std::string digits;
  const auto u = static_cast<uint32_t>(v);
  switch (s.conversion) {
    case 'c': pad_field(out, "", std::string(1, static_cast<char>(u & 0xFF)), s.width, s.left, false); return;
    case 'd':
    case 'i': {
      const int64_t wide = v;
      digits = fmt::format("{}", wide < 0 ? -wide : wide);
      prefix = v < 0 ? "-" : s.plus ? "+" : s.space ? " " : "";
      break;
    }
    case 'u': digits = fmt::format("{}", u); break;
    case 'o': digits = fmt::format("{:o}", u); break;
    case 'x': digits = fmt::format("{:x}", u); break;
    default: digits = fmt::format("{:X}", u); break;
  }
  if (s.has_precision) {
    if (s.precision == 0 && v == 0) digits.clear();
    if (digits.size() < static_cast<std::size_t>(s.precision))
      digits.insert(0, static_cast<std::size_t>(s.precision) - digits.size(), '0');
  }
  if (s.alt) {
    if (s.conversion == 'x' && v != 0) prefix = "0x";
    if (s.conversion == 'X' && v != 0) prefix = "0X";
    if (s.conversion == 'o' && (digits.empty() || digits[0] != '0')) prefix = "0";
  }
  pad_field(out, prefix, digits, s.width, s.left, s.zero && !s.left && !s.has_precision);
}

// Exponent notation with the given digits after the point; fmt rounds the
// exact binary value, a tie to the even digit, and writes at least two
// exponent digits as C does.
std::string exponent_text(double m, int32_t decimals, bool upper) {
  return upper ? fmt::format("{:.{}E}", m, decimals) : fmt::format("{:.{}e}", m, decimals);
}

// Trailing zeros after the point, then a point left last, go.
void strip_zeros(std::string& digits) {
  if (digits.find('.') == std::string::npos) return;
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
}

void format_float(std::string& out, const Spec& s, float v) {
  const bool nan = std::isnan(v);
  const bool upper = s.conversion == 'E' || s.conversion == 'F' || s.conversion == 'G';
  std::string prefix = nan ? "" : std::signbit(v) ? "-" : s.plus ? "+" : s.space ? " " : "";
  std::string body;
  if (nan || std::isinf(v)) {
    body = nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
  } else {
    const double m = std::fabs(static_cast<double>(v));
    const int32_t p0 = s.has_precision ? s.precision : 6;
    switch (s.conversion) {
      case 'f':
      case 'F':
        body = fmt::format("{:.{}f}", m, p0);
        if (s.alt && p0 == 0) body += '.';
        break;
      case 'e':
      case 'E':
        body = exponent_text(m, p0, upper);
        if (s.alt && p0 == 0) body.insert(1, ".");
        break;
      default: {
        const int32_t p = p0 == 0 ? 1 : p0;
        const double x = m == 0 ? 0.0 : std::floor(std::log10(m));
        const auto exp10 = static_cast<int32_t>(std::clamp(x, double{INT32_MIN}, double{INT32_MAX}));
        if (exp10 >= -4 && exp10 < p) {
          body = fmt::format("{:.{}f}", m, p - 1 - exp10);
          if (s.alt) {
            if (body.find('.') == std::string::npos) body += '.';
          } else {
            strip_zeros(body);
          }
        } else {
          body = exponent_text(m, p - 1, upper);
          if (s.alt && p == 1) body.insert(1, ".");
          if (!s.alt) {
            const std::size_t e = body.find_first_of("eE");
            std::string digits = body.substr(0, e);
            strip_zeros(digits);
            body = digits + body.substr(e);
          }
        }
      }
    }
  }
  pad_field(out, prefix, body, s.width, s.left, s.zero && !s.left && std::isfinite(v));
}

}  // namespace

void pad_field(std::string& out, std::string_view prefix, std::string_view body, std::size_t width, bool left,
               bool zeros) {
  const std::size_t used = prefix.size() + body.size();
  const std::size_t pad = width > used ? width - used : 0;
  if (left) {
    out.append(prefix).append(body).append(pad, ' ');
  } else if (zeros) {
    out.append(prefix).append(pad, '0').append(body);
  } else {
    out.append(pad, ' ').append(prefix).append(body);
  }
}

std::string printf_format(std::span<const uint8_t> format, PrintfValue value) {
  const std::string_view f(reinterpret_cast<const char*>(format.data()), format.size());
  const bool integer = std::holds_alternative<int32_t>(value);
  std::string out;
  out.reserve(f.size() + 32);
  bool converted = false;
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (converted || i + 1 == f.size()) {
      out += '%';
      ++i;
      continue;
    }
    Spec s;
    std::size_t j = i + 1;
    for (; j < f.size(); ++j) {
      const char flag = f[j];
      if (flag == ' ')
        s.space = true;
      else if (flag == '#')
        s.alt = true;
      else if (flag == '+')
        s.plus = true;
      else if (flag == '-')
        s.left = true;
      else if (flag == '0')
        s.zero = true;
      else
        break;
    }
    auto digits = [&](int32_t limit) {
      int32_t v = 0;
      for (; j < f.size() && f[j] >= '0' && f[j] <= '9'; ++j) v = std::min(v * 10 + (f[j] - '0'), limit);
      return v;
    };
    s.width = digits(kMaxWidth);
    if (j < f.size() && f[j] == '.') {
      ++j;
      s.has_precision = true;
      s.precision = digits(kMaxPrecision);
    }
    while (j < f.size() && (f[j] == 'h' || f[j] == 'j' || f[j] == 'l' || f[j] == 't' || f[j] == 'z')) ++j;
    if (j == f.size()) {
      // The format ends inside a conversion: it stands as written.
      out.append(f.substr(i));
      break;
    }
    s.conversion = f[j++];
    if (integer && int_conversion(s.conversion)) {
      format_int(out, s, std::get<int32_t>(value));
      converted = true;
    } else if (!integer && float_conversion(s.conversion)) {
      format_float(out, s, std::get<float>(value));
      converted = true;
    } else {
      out.append(f.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

vm::HllFunction printf_function(bool integer) {
  return vm::make_hll_function([integer](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    if (args.size() < 2)
      return std::unexpected(too_few_arguments(integer ? "String.PrintfInt" : "String.PrintfFloat", 2, args.size()));
    const core::VexlonString* format = TRY(hll::hll_arg::to_string(args[0]));
    PrintfValue value =
        integer ? PrintfValue{TRY(hll::hll_arg::to_int(args[1]))} : PrintfValue{TRY(hll::hll_arg::to_float(args[1]))};
    std::string text = printf_format(format->bytes(), value);
    return vm::ret::String{core::VexlonString::from_bytes({text.begin(), text.end()})};
  });
}

}  // namespace libs::core_lib
