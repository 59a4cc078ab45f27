// UTF-8 in one place: the character at the start of a text, whether a text is
// valid UTF-8, and the encoder. Valid means shortest-form sequences of
// Unicode scalar values: no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::utf8 {

struct Char {
  char32_t code = 0;
  // 0 when the bytes at the start are not a valid sequence (or there are none).
  std::size_t length = 0;
};

Char first_char(std::string_view text);
bool is_valid(std::string_view text);
// A code point that is no Unicode scalar value (a surrogate, or past
// U+10FFFF) is written as U+FFFD, so the output is always valid.
void append(std::string& out, char32_t code);
inline std::string of(char32_t code) {
  std::string out;
  append(out, code);
  return out;
}
std::string encode(std::u32string_view text);
// The code points of a text; each byte that does not start a valid sequence
// becomes U+FFFD.
std::u32string decode(std::string_view text);

// Unicode White_Space: the controls U+0009 to U+000D and U+0085 and the
// separators (among them the no-break and the ideographic space U+3000).
bool is_white_space(char32_t code);
// The text without leading and trailing White_Space characters; a byte that
// starts no valid sequence is no white space and ends the trimming.
std::string_view trim_white_space(std::string_view text);
// An ASCII byte that is no white space: a character by itself, never part of
// another's sequence, so trimming stops at it.
inline bool is_solid_ascii(char b) {
  const auto u = static_cast<unsigned char>(b);
  return u < 0x80 && u != 0x20 && (u < 0x09 || u > 0x0D);
}

}  // namespace core::utf8
