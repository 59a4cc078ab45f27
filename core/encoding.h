// Game text encodings: conversion between game bytes and UTF-8, character
// counting, and the number formatting of the printf-style script functions.
//
// Every operation names its encoding: two games in one process may use two
// encodings, so the engine keeps a game's encoding in its context
// (core/game_context.h) and never in the process.
//
// The conversions are the engine's own code over tables generated from the
// published code pages (core/encoding_tables.cpp); no platform converter is used
// for game text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

class VexlonString;

enum class TextEncoding : uint8_t {
  ShiftJis = 0,
  Gbk = 1,
  Cp949 = 2,
  Cp1251 = 3,
  Utf8 = 4,
};

namespace encoding {

// A stored encoding byte of 5 or more reads as Shift-JIS.
constexpr TextEncoding clamp(uint8_t code) { return code <= 4 ? static_cast<TextEncoding>(code) : TextEncoding::ShiftJis; }

// Lead bytes of the double-byte encodings; never true for CP1251 and UTF-8.
constexpr bool is_lead_byte(uint8_t b, TextEncoding enc) {
  switch (enc) {
    case TextEncoding::ShiftJis: return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
    case TextEncoding::Gbk:
    case TextEncoding::Cp949: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

std::optional<TextEncoding> parse_name(std::string_view name);
// (code point, byte length) of the first character; (0, 0) for no bytes.
std::pair<uint32_t, std::size_t> decode_char(std::span<const uint8_t> bytes, TextEncoding enc);
std::string decode(std::span<const uint8_t> bytes, TextEncoding enc);
// decode, into `out` (its room is kept for the next text).
void decode_into(std::span<const uint8_t> bytes, TextEncoding enc, std::string& out);
// decode, as a view: of `bytes` themselves when they are plain ASCII up to
// their end or first NUL, else of `storage`, which the text is decoded into.
std::string_view decode_view(std::span<const uint8_t> bytes, TextEncoding enc, std::string& storage);
std::vector<uint8_t> encode(std::string_view utf8, TextEncoding enc);
std::size_t char_count(std::span<const uint8_t> bytes, TextEncoding enc);
std::optional<std::size_t> char_offset(std::span<const uint8_t> bytes, std::size_t index, TextEncoding enc);
std::vector<uint8_t> to_fullwidth(std::span<const uint8_t> bytes, TextEncoding enc);
std::vector<uint8_t> format_int(int64_t value, int32_t width, bool zero_pad, bool fullwidth, TextEncoding enc);
VexlonString format_float(int32_t decimals, float value);
std::vector<uint8_t> format_float_padded(float value, int32_t width, bool zero_pad, int32_t precision, bool fullwidth,
                                         TextEncoding enc);
// Only a GBK game repairs Shift-JIS kana; for any other encoding nothing changes.
std::optional<std::vector<uint8_t>> fix_sjis_kana_in_gbk(std::span<const uint8_t> bytes, TextEncoding enc);

}  // namespace encoding
}  // namespace core
