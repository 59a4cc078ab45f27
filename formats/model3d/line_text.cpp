// Lines, keys and value forms of the settings texts.
#include "formats/model3d/line_text.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/utf8.h"

namespace model3d::parser {

// Splits a settings text into decoded, trimmed lines and provides the parsers for what a line can
// hold. A caller takes the lines, splits each with key_value and hands the value to the parser of
// the form it expects. The parsers report a mismatch as none, and the views they return point into
// the caller's line, which must outlive them.
std::vector<std::string> decoded_lines(std::span<const uint8_t> bytes, core::TextEncoding encoding) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The bound is inclusive, so a text ending in a line feed yields a last empty line, and empty
  // input yields one empty line.
  while (start <= bytes.size()) {
    const uint8_t* begin = bytes.data() + start;
    const void* lf = start < bytes.size() ? std::memchr(begin, '\n', bytes.size() - start) : nullptr;
    const std::size_t end =
        lf ? static_cast<std::size_t>(static_cast<const uint8_t*>(lf) - bytes.data()) : bytes.size();
    auto line = bytes.subspan(start, end - start);
    if (const void* nul = line.empty() ? nullptr : std::memchr(line.data(), 0, line.size()))
      line = line.first(static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - line.data()));
    const std::string text = core::encoding::decode(line, encoding);
    lines.emplace_back(core::utf8::trim_white_space(text));
    if (!lf) break;
    start = end + 1;
  }
  return lines;
}

// Splits at the first "=", so "a=b=c" gives "a" and "b=c".
std::optional<std::pair<std::string_view, std::string_view>> key_value(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::pair{core::utf8::trim_white_space(line.substr(0, eq)), core::utf8::trim_white_space(line.substr(eq + 1))};
}

// Text after the ")" is ignored. "()" gives one empty item, not an empty list, so callers can rely
// on at least one.
std::optional<std::vector<std::string_view>> parse_paren_list(std::string_view value) {
  if (value.empty() || value[0] != '(') return std::nullopt;
  const auto close = value.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = value.substr(1, close - 1);
  std::vector<std::string_view> items;
  while (true) {
    const auto comma = inner.find(',');
    items.push_back(core::utf8::trim_white_space(inner.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return items;
}

// There are no escapes, and anything after the second quote is ignored.
std::optional<std::string_view> parse_quoted_value(std::string_view value) {
  if (value.empty() || value[0] != '"') return std::nullopt;
  const auto close = value.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return value.substr(1, close - 1);
}

std::optional<int32_t> parse_int_item(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Stopping here keeps long digit runs from overflowing v. Exactly 2^31 passes because
    // "-2147483648" is valid; the range test below rejects it without the minus.
    if (v > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<float> parse_float_item(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    // from_chars does not accept a leading "+", so it is removed first; "+-1" must then be refused
    // explicitly.
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Out-of-range values still read (as an infinity or zero), like the C library.
  if (ec == std::errc::invalid_argument || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // from_chars leaves v unchanged when out of range, so strtod supplies the result. The copy gives
  // it the terminating NUL that a view lacks.
  if (ec == std::errc::result_out_of_range) return static_cast<float>(std::strtod(std::string(text).c_str(), nullptr));
  return v;
}

}  // namespace model3d::parser
