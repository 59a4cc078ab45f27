// The UTF-8 decoder of one character, the validator and the encoder.
#include "core/utf8.h"

#include <cstdint>

namespace core::utf8 {

// Returns the character only when the whole sequence checks out; each failure gives the default
// Char with length 0, so callers test length and not code, since U+0000 is a valid character of
// length 1.
Char first_char(std::string_view s) {
  if (s.empty()) return {};
  const auto b = static_cast<uint8_t>(s[0]);
  if (b < 0x80) return {b, 1};
  std::size_t len = 0;
  // The smallest code point that needs this length goes into min. The bytes C0 80 decode to 0,
  // below 0x80, and are refused as an overlong form.
  char32_t cp = 0, min = 0;
  if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a character.
    return {};
  }
  if (s.size() < len) return {};
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<uint8_t>(s[k]);
    if ((c & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E3 81 82 gives 0x3, then 0xC1, then 0x3042.
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

// Empty text is valid. A nonzero length is never more than what is left, so each pass shortens the
// view and the loop ends.
bool is_valid(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = first_char(text).length;
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

void append(std::string& out, char32_t c) {
  // Replaced before the length is chosen, so the branches below see only scalar values.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append(out, c);
  return out;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  // Each pass consumes at least one byte per code point, so this room is enough.
  out.reserve(text.size());
  while (!text.empty()) {
    const Char c = first_char(text);
    out += c.length ? c.code : U'\uFFFD';
    // One byte is skipped after a failure, so a cut-off E3 81 becomes two U+FFFD.
    text.remove_prefix(c.length ? c.length : 1);
  }
  return out;
}

bool is_white_space(char32_t code) {
  // The whole property of Unicode 14: short and stable enough to list.
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
         (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F ||
         code == 0x3000;
}

// The result is a view into the caller's bytes and lives no longer than they do.
std::string_view trim_white_space(std::string_view text) {
  // Text that starts and ends with such a byte (nearly all text) is answered
  // without decoding either end.
  if (!text.empty() && is_solid_ascii(text.front()) && is_solid_ascii(text.back())) return text;
  while (!text.empty()) {
    const Char c = first_char(text);
    if (c.length == 0 || !is_white_space(c.code)) break;
    text.remove_prefix(c.length);
  }
  while (!text.empty()) {
    // Step back to the start of the last character: at most four bytes.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const Char c = first_char(text.substr(start));
    // The decoded character must fill the whole tail. In "A" followed by a stray 0x80, the step
    // back lands on "A", whose length 1 is not 2, so trimming stops.
    if (c.length != text.size() - start || !is_white_space(c.code)) break;
    text.remove_suffix(c.length);
  }
  return text;
}

}  // namespace core::utf8
