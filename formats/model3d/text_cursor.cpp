// The shared lexical layer of the effect texts.
#include "formats/model3d/text_cursor.h"

#include <charconv>
#include <cstdlib>

namespace model3d {

namespace {

// Each reader measures a token at the front of the remaining text, then cuts it off, so the cursor
// moves only forward. A reader that finds no token reports that and leaves the token's text in
// place, though white space before it may already be gone. Returned views point into the original
// text, which must outlive them. The number readers let scan_number fix the extent before
// converting just that piece.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_at(std::string_view t, std::size_t i) {
  std::size_t n = 0;
  while (i + n < t.size() && is_digit(t[i + n])) ++n;
  return n;
}

}  // namespace

std::size_t scan_number(std::string_view text, bool allow_fraction) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = digits_at(text, i);
  i += digits;
  if (allow_fraction && i < text.size() && text[i] == '.') {
    const std::size_t frac = digits_at(text, i + 1);
    // A lone "." is not a number, while "5." (length 2) and ".5" both are.
    if (digits + frac > 0) {
      i += 1 + frac;
      digits += frac;
    }
  }
  if (digits == 0) return 0;
  if (allow_fraction && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exp = digits_at(text, j);
    // Without exponent digits i stays before the "e": "1e+5" gives 4, but "1e+" gives 1.
    if (exp > 0) i = j + exp;
  }
  return i;
}

void TextCursor::skip_space() {
  std::size_t i = 0;
  while (i < m_rest.size() && is_space(m_rest[i])) ++i;
  m_rest.remove_prefix(i);
}

void TextCursor::skip_space_and_comments() {
  while (true) {
    skip_space();
    if (!m_rest.starts_with("//")) return;
    const auto lf = m_rest.find('\n');
    // A comment on the last line may lack a line feed and then takes all that remains.
    m_rest.remove_prefix(lf == std::string_view::npos ? m_rest.size() : lf + 1);
  }
}

bool TextCursor::literal(std::string_view text) {
  skip_space();
  return keyword(text);
}

bool TextCursor::keyword(std::string_view text) {
  // Only a prefix is compared, so "key" also matches the start of "keys".
  if (!m_rest.starts_with(text)) return false;
  m_rest.remove_prefix(text.size());
  return true;
}

std::optional<std::string_view> TextCursor::ident() {
  skip_space();
  std::size_t n = 0;
  while (n < m_rest.size() && !is_space(m_rest[n]) && m_rest[n] != ',' && m_rest[n] != '}') ++n;
  if (n == 0) return std::nullopt;
  const std::string_view out = m_rest.substr(0, n);
  m_rest.remove_prefix(n);
  return out;
}

std::optional<std::string_view> TextCursor::quoted() {
  skip_space();
  if (m_rest.empty() || m_rest[0] != '"') return std::nullopt;
  // The search starts past the opening quote; "" yields an empty view, not none.
  const auto close = m_rest.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view out = m_rest.substr(1, close - 1);
  m_rest.remove_prefix(close + 1);
  return out;
}

std::optional<int32_t> TextCursor::int32() {
  skip_space();
  const std::size_t n = scan_number(m_rest, false);
  if (n == 0) return std::nullopt;
  std::string_view t = m_rest.substr(0, n);
  // from_chars accepts a minus sign but no plus.
  if (t[0] == '+') t.remove_prefix(1);
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // A value such as 2147483648 is refused here, before the cursor moves past it.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  m_rest.remove_prefix(n);
  return v;
}

std::optional<float> TextCursor::float32() {
  skip_space();
  const std::size_t n = scan_number(m_rest, true);
  if (n == 0) return std::nullopt;
  // strtof reads what the scanner took the same way, out-of-range values as
  // an infinity or zero.
  const std::string t(m_rest.substr(0, n));
  const float v = std::strtof(t.c_str(), nullptr);
  m_rest.remove_prefix(n);
  return v;
}

}  // namespace model3d
