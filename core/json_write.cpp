// Compact JSON strings and numbers.
#include "core/json_write.h"

#include <cmath>
#include <cstring>

namespace core::json_write {

// Appends JSON text to the caller's string, keeping what it already holds. append_string copies
// unescaped stretches whole and breaks them only at a byte needing an escape; string_size sorts
// bytes by the same rules, so the two must change together. append_float takes its digits from
// to_chars and lays them out again by decimal exponent.
void append_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    out.append(text.data() + run, i - run);
    // The next run starts past the escaped byte, which is written only in its escaped form.
    run = i + 1;
    switch (u) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 15]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

std::size_t string_size(std::string_view text) {
  std::size_t n = 2;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != '"' && u != '\\')
      n += 1;
    else if (u == '"' || u == '\\' || u == '\b' || u == '\t' || u == '\n' || u == '\f' || u == '\r')
      n += 2;
    else
      n += 6;
  }
  return n;
}

void append_float(float v, std::string& out) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx.
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[16];
  int n = 0;
  const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<std::size_t>(r.ptr - p)));
  // Dropping the point leaves bare digits: 1.5e-03 gives "15", n = 2.
  for (const char* q = p; q < e; ++q)
    if (*q != '.') digits[n++] = *q;
  int exponent = 0;
  // from_chars reads a minus sign but refuses a plus, so the plus is stepped over.
  std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exponent);
  if (exponent < -6 || exponent > 12) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    append_int(exponent, out);
    return;
  }
  if (exponent < 0) {
    out += "0.";
    // For 0.0015 the exponent is -3: two zeros, then "15".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, static_cast<std::size_t>(n));
    return;
  }
  const int whole = exponent + 1;  // digits before the point
  // 1500 has whole = 4 and n = 2, so two zeros pad it to "1500.0"; zero comes out as "0.0".
  if (n <= whole) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(whole - n), '0');
    out += ".0";
  } else {
    // 12.5 has digits "125" and whole = 2, splitting into "12" and "5".
    out.append(digits, static_cast<std::size_t>(whole));
    out += '.';
    out.append(digits + whole, static_cast<std::size_t>(n - whole));
  }
}

}  // namespace core::json_write
