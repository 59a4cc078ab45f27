// Game text encodings: conversion between game bytes and UTF-8, character
// counting and the full-width and number formatting of game text.
#include "core/encoding.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/ascii.h"
#include "core/compiler.h"
#include "core/encoding_tables.h"
#include "core/utf8.h"
#include "core/vexlon_string.h"

namespace core::encoding {

namespace {

using Enc = TextEncoding;

constexpr uint32_t kQuestion = '?';
// Half-width katakana (and U+FF60) sit at a fixed offset from their Shift-JIS byte.
constexpr uint32_t kHalfwidthKanaOffset = 0xFEC0;
// The formatting operations take field widths and precisions up to this value;
// larger ones (the script formatting can pass any int) are clamped to it rather
// than refused, so a script asking for a huge field still gets its number.
constexpr int32_t kMaxFieldWidth = 65535;
// to_fullwidth stops once the output holds more than this many bytes, so the
// result never exceeds 511 bytes.
constexpr std::size_t kFullwidthStopAfter = 509;
// Digits after the point of the longest exact decimal form of a float.
constexpr int32_t kFloatExactDecimals = 149;

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The first character of valid UTF-8 at s (n > 0 bytes), as (code point, length);
// length 0 when the bytes do not start with a complete, valid sequence.
// Inlined: the encoders take it once a character.
[[gnu::always_inline]] inline std::pair<uint32_t, std::size_t> utf8_first(const uint8_t* s, std::size_t n) {
  uint8_t b0 = s[0];
  if (b0 < 0x80) return {b0, 1};
  if (b0 < 0xC2) return {0, 0};
  if (b0 < 0xE0) {
    if (n < 2 || !is_continuation(s[1])) return {0, 0};
    return {(uint32_t{b0} & 0x1F) << 6 | (s[1] & 0x3F), 2};
  }
  if (b0 < 0xF0) {
    if (n < 3 || !is_continuation(s[1]) || !is_continuation(s[2])) return {0, 0};
    if (b0 == 0xE0 && s[1] < 0xA0) return {0, 0};   // overlong
    if (b0 == 0xED && s[1] >= 0xA0) return {0, 0};  // surrogate
    return {(uint32_t{b0} & 0x0F) << 12 | (uint32_t{s[1]} & 0x3F) << 6 | (s[2] & 0x3F), 3};
  }
  if (b0 < 0xF5) {
    if (n < 4 || !is_continuation(s[1]) || !is_continuation(s[2]) || !is_continuation(s[3])) return {0, 0};
    if (b0 == 0xF0 && s[1] < 0x90) return {0, 0};   // overlong
    if (b0 == 0xF4 && s[1] >= 0x90) return {0, 0};  // above U+10FFFF
    return {(uint32_t{b0} & 0x07) << 18 | (uint32_t{s[1]} & 0x3F) << 12 | (uint32_t{s[2]} & 0x3F) << 6 | (s[3] & 0x3F),
            4};
  }
  return {0, 0};
}

// Writes cp as UTF-8 at out (room for 4 bytes); non-scalar values become "?".
inline std::size_t put_utf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    if (cp >= 0xD800 && cp < 0xE000) {
      out[0] = '?';
      return 1;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp > 0x10FFFF) {
    out[0] = '?';
    return 1;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// decode_char over raw bytes, b0 >= 0x80 and n >= 1.
std::pair<uint32_t, std::size_t> decode_high(const uint8_t* s, std::size_t n, Enc enc) {
  uint8_t b0 = s[0];
  switch (enc) {
    case Enc::ShiftJis: {
      if (b0 >= 0xA0 && b0 <= 0xDF) return {kHalfwidthKanaOffset + b0, 1};
      if (n >= 2) {
        uint8_t b1 = s[1];
        if ((b1 >= 0x40 && b1 <= 0x7E) || (b1 >= 0x80 && b1 <= 0xFC))
          return {tables::sjis_decode[b0 - 0x80][b1 - 0x40], 2};
      }
      return {kQuestion, 1};
    }
    case Enc::Gbk: {
      if (n < 2 || b0 == 0x80 || b0 == 0xFF) return {kQuestion, 1};
      uint8_t b1 = s[1];
      if (b1 < 0x40 || b1 == 0x7F || b1 == 0xFF) return {kQuestion, 1};
      uint16_t cp = tables::gbk_decode[b0 - 0x81][b1 - 0x40];
      return {cp ? cp : kQuestion, 2};
    }
    case Enc::Cp949: {
      if (n < 2 || b0 == 0x80 || b0 == 0xFF) return {kQuestion, 1};
      uint8_t b1 = s[1];
      if (b1 < 0x41 || b1 == 0xFF) return {kQuestion, 1};
      uint16_t cp = tables::cp949_decode[b0 - 0x81][b1 - 0x41];
      return {cp ? cp : kQuestion, 2};
    }
    case Enc::Cp1251: {
      uint16_t cp = tables::cp1251_decode[b0 - 0x80];
      return {cp ? cp : kQuestion, 1};
    }
    case Enc::Utf8: {
      auto r = utf8_first(s, std::min<std::size_t>(n, 4));
      if (r.second == 0) return {kQuestion, 1};
      return r;
    }
  }
  return {kQuestion, 1};
}

// A reverse table maps a BMP code point to lead x 256 + second byte (0 = none).
using ReverseTable = std::array<uint16_t, 65536>;

// Walking the decode table from the highest pair to the lowest lets the lowest
// pair win where several decode to one character, which is what the standard
// encoders of these code pages choose.
const ReverseTable* build_reverse(Enc enc) {
  auto* table = new ReverseTable{};
  auto put = [&](unsigned lead, unsigned trail, uint16_t cp) {
    if (cp != 0) (*table)[cp] = static_cast<uint16_t>(lead << 8 | trail);
  };
  for (unsigned lead = 0xFF; lead >= 0x81; --lead) {
    if (enc == Enc::ShiftJis) {
      if (lead >= 0xA0 && lead <= 0xDF) continue;
      for (unsigned trail = 0xFF; trail >= 0x40; --trail) put(lead, trail, tables::sjis_decode[lead - 0x80][trail - 0x40]);
    } else if (lead <= 0xFE) {
      if (enc == Enc::Gbk) {
        for (unsigned trail = 0xFE; trail >= 0x40; --trail) put(lead, trail, tables::gbk_decode[lead - 0x81][trail - 0x40]);
      } else {
        for (unsigned trail = 0xFE; trail >= 0x41; --trail)
          put(lead, trail, tables::cp949_decode[lead - 0x81][trail - 0x41]);
      }
    }
  }
  return table;
}

// Built once per encoding on first use and kept for the life of the process;
// the function-local statics give the thread-safe one-time initialisation.
const ReverseTable& reverse_table(Enc enc) {
  switch (enc) {
    case Enc::Gbk: {
      static const ReverseTable* t = build_reverse(Enc::Gbk);
      return *t;
    }
    case Enc::Cp949: {
      static const ReverseTable* t = build_reverse(Enc::Cp949);
      return *t;
    }
    default: {
      static const ReverseTable* t = build_reverse(Enc::ShiftJis);
      return *t;
    }
  }
}

uint8_t encode_cp1251(uint32_t cp) {
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<uint8_t>(cp - 0x350);
  for (std::size_t i = 0; i < 128; ++i)
    if (tables::cp1251_decode[i] == cp) return static_cast<uint8_t>(0x80 + i);
  return '?';
}

// Length of the character at p by the walking step (UTF-8 sequences whole), or 0
// for a truncated pair.
std::size_t step_len(const uint8_t* s, std::size_t len, std::size_t p, Enc enc) {
  uint8_t b = s[p];
  if (enc == Enc::Utf8) {
    if (b < 0x80) return 1;
    std::size_t n = 1;
    while (n < 4 && p + n < len && is_continuation(s[p + n])) ++n;
    return n;
  }
  if (!is_lead_byte(b, enc)) return 1;
  if (p + 1 >= len || s[p + 1] == 0) return 0;
  return 2;
}

// Right-aligns text (which may start with "-") in a field of width characters.
std::string pad_field(std::string text, int32_t width, bool zero_pad) {
  width = std::min(width, kMaxFieldWidth);
  if (width <= 0 || text.size() >= static_cast<std::size_t>(width)) return text;
  std::size_t fill = static_cast<std::size_t>(width) - text.size();
  if (zero_pad) {
    std::size_t at = (!text.empty() && text[0] == '-') ? 1 : 0;
    text.insert(at, fill, '0');
  } else {
    text.insert(0, fill, ' ');
  }
  return text;
}

std::string float_text(int32_t decimals, float value) {
  if (decimals < 0) decimals = 6;
  decimals = std::min(decimals, kMaxFieldWidth);
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // A float widens to double exactly, and fmt rounds the exact binary value.
  // The exact value of a float ends within 149 digits after the point (its
  // smallest step is 2 to the power -149), so longer precisions only add zeros;
  // they are appended here because fmt drops digits past about 767 places.
  int32_t exact = std::min(decimals, kFloatExactDecimals);
  std::string text = fmt::format("{:.{}f}", static_cast<double>(value), exact);
  text.append(static_cast<std::size_t>(decimals - exact), '0');
  return text;
}

std::vector<uint8_t> to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

std::optional<TextEncoding> parse_name(std::string_view name) {
  struct Entry {
    std::string_view name;
    Enc enc;
  };
  static constexpr Entry kNames[] = {
      {"sjis", Enc::ShiftJis},      {"shift_jis", Enc::ShiftJis}, {"shift-jis", Enc::ShiftJis},
      {"cp932", Enc::ShiftJis},     {"gbk", Enc::Gbk},            {"gb2312", Enc::Gbk},
      {"cp936", Enc::Gbk},          {"cp949", Enc::Cp949},        {"949", Enc::Cp949},
      {"euc-kr", Enc::Cp949},       {"euckr", Enc::Cp949},        {"euc_kr", Enc::Cp949},
      {"uhc", Enc::Cp949},          {"korean", Enc::Cp949},       {"kr", Enc::Cp949},
      {"ko", Enc::Cp949},           {"ks_c_5601-1987", Enc::Cp949}, {"cp1251", Enc::Cp1251},
      {"1251", Enc::Cp1251},        {"win1251", Enc::Cp1251},     {"windows1251", Enc::Cp1251},
      {"windows-1251", Enc::Cp1251}, {"russian", Enc::Cp1251},    {"cyrillic", Enc::Cp1251},
      {"ru", Enc::Cp1251},          {"utf8", Enc::Utf8},          {"utf-8", Enc::Utf8},
      {"utf_8", Enc::Utf8},
  };
  std::string_view trimmed = utf8::trim_white_space(name);
  for (const Entry& e : kNames)
    if (ascii::iequals(trimmed, e.name)) return e.enc;
  return std::nullopt;
}

namespace {

// The number of bytes before the first NUL or byte from 0x80, eight looked
// at together: a word stops the run when a byte in it is either.
std::size_t plain_ascii_prefix(const uint8_t* s, std::size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if ((((w - kOnes) & ~w) | w) & kHighs) break;
  }
  while (i < n && s[i] != 0 && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

std::pair<uint32_t, std::size_t> decode_char(std::span<const uint8_t> bytes, TextEncoding enc) {
  if (bytes.empty()) return {0, 0};
  if (bytes[0] < 0x80) return {bytes[0], 1};
  return decode_high(bytes.data(), bytes.size(), enc);
}

std::string decode(std::span<const uint8_t> bytes, TextEncoding enc) {
  std::string out;
  decode_into(bytes, enc, out);
  return out;
}

void decode_into(std::span<const uint8_t> bytes, TextEncoding enc, std::string& out) {
  const uint8_t* s = bytes.data();
  // Every encoding keeps ASCII as it is, so a run of it at the start (often
  // the whole text) is copied in one go.
  std::size_t i = plain_ascii_prefix(s, bytes.size());
  out.assign(reinterpret_cast<const char*>(s), i);
  if (i == bytes.size() || s[i] == 0) return;
  // The text ends at its first NUL.
  const void* nul = std::memchr(s + i, 0, bytes.size() - i);
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - s) : bytes.size();
  // Written through a pointer into a string kept at least 4 bytes ahead: one
  // decoded character never takes more than 4 bytes of UTF-8.
  out.resize(i + 2 * (n - i) + 4);
  char* w = out.data() + i;
  char* limit = out.data() + out.size() - 4;
  while (i < n) {
    if (w > limit) {
      std::size_t used = static_cast<std::size_t>(w - out.data());
      out.resize(out.size() + (n - i) * 3 + 4);
      w = out.data() + used;
      limit = out.data() + out.size() - 4;
    }
    uint8_t b = s[i];
    if (b < 0x80) {
      *w++ = static_cast<char>(b);
      ++i;
      continue;
    }
    auto [cp, len] = decode_high(s + i, n - i, enc);
    w += put_utf8(w, cp);
    i += len;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

VEXLON_HOT_PATH std::string_view decode_view(std::span<const uint8_t> bytes, TextEncoding enc, std::string& storage) {
  const std::size_t i = plain_ascii_prefix(bytes.data(), bytes.size());
  if (i == bytes.size() || bytes[i] == 0) return {reinterpret_cast<const char*>(bytes.data()), i};
  decode_into(bytes, enc, storage);
  return storage;
}

namespace {

// The characters of `n` bytes of UTF-8 at s written in the encoding E at w;
// the end of what was written. One loop an encoding, so that a character
// pays for no test of the encoding.
template <Enc E>
uint8_t* encode_into(const uint8_t* s, std::size_t n, uint8_t* w, const ReverseTable* reverse) {
  std::size_t i = 0;
  while (i < n) {
    uint8_t b = s[i];
    if (b < 0x80) {
      *w++ = b;
      ++i;
      continue;
    }
    auto [cp, len] = utf8_first(s + i, n - i);
    if (len == 0) {
      *w++ = '?';
      ++i;
      continue;
    }
    i += len;
    if constexpr (E == Enc::Cp1251) {
      *w++ = encode_cp1251(cp);
    } else {
      if (cp > 0xFFFF) {
        *w++ = '?';
        continue;
      }
      if (E == Enc::ShiftJis && cp >= 0xFF61 && cp <= 0xFF9F) {
        *w++ = static_cast<uint8_t>(cp - kHalfwidthKanaOffset);
        continue;
      }
      uint16_t pair = (*reverse)[cp];
      if (pair == 0) {
        *w++ = '?';
        continue;
      }
      *w++ = static_cast<uint8_t>(pair >> 8);
      *w++ = static_cast<uint8_t>(pair);
    }
  }
  return w;
}

}  // namespace

std::vector<uint8_t> encode(std::string_view utf8, TextEncoding enc) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  std::size_t n = utf8.size();
  if (enc == Enc::Utf8) return {s, s + n};
  // Every character gives at most as many bytes as its UTF-8 form, and each
  // byte that is not valid UTF-8 gives one "?", so n bytes always suffice.
  std::vector<uint8_t> out(n);
  uint8_t* w = out.data();
  switch (enc) {
    case Enc::ShiftJis: w = encode_into<Enc::ShiftJis>(s, n, w, &reverse_table(enc)); break;
    case Enc::Gbk: w = encode_into<Enc::Gbk>(s, n, w, &reverse_table(enc)); break;
    case Enc::Cp949: w = encode_into<Enc::Cp949>(s, n, w, &reverse_table(enc)); break;
    case Enc::Cp1251: w = encode_into<Enc::Cp1251>(s, n, w, nullptr); break;
    case Enc::Utf8: break;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

std::size_t char_count(std::span<const uint8_t> bytes, TextEncoding enc) {
  const uint8_t* s = bytes.data();
  std::size_t len = bytes.size();
  std::size_t p = 0;
  std::size_t count = 0;
  while (p < len && s[p] != 0) {
    std::size_t k = step_len(s, len, p, enc);
    ++count;
    if (k == 0) break;  // a truncated pair ends the text
    p += k;
  }
  return count;
}

std::optional<std::size_t> char_offset(std::span<const uint8_t> bytes, std::size_t index, TextEncoding enc) {
  const uint8_t* s = bytes.data();
  std::size_t len = bytes.size();
  std::size_t p = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (p >= len || s[p] == 0) return std::nullopt;
    std::size_t k = step_len(s, len, p, enc);
    if (k == 0) return std::nullopt;
    p += k;
  }
  if (p < len && s[p] != 0) return p;
  return std::nullopt;
}

std::vector<uint8_t> to_fullwidth(std::span<const uint8_t> bytes, TextEncoding enc) {
  const bool chinese_korean = enc == Enc::Gbk || enc == Enc::Cp949;
  std::vector<uint8_t> out;
  out.reserve(std::min<std::size_t>(bytes.size() * 2, kFullwidthStopAfter + 2));
  for (uint8_t b : bytes) {
    if (out.size() > kFullwidthStopAfter) break;
    uint8_t lead = 0, trail = 0;
    if (b >= '0' && b <= '9') {
      lead = chinese_korean ? 0xA3 : 0x82;
      trail = static_cast<uint8_t>(chinese_korean ? b + 0x80 : b + 0x1F);
    } else if (b == ' ') {
      lead = chinese_korean ? 0xA1 : 0x81;
      trail = chinese_korean ? 0xA1 : 0x40;
    } else if (b == '-') {
      lead = chinese_korean ? 0xA3 : 0x81;
      trail = chinese_korean ? 0xAD : 0x7C;
    } else if (b == '.') {
      lead = chinese_korean ? 0xA3 : 0x81;
      trail = chinese_korean ? 0xAE : 0x44;
    }
    if (lead == 0) {
      out.push_back(b);
    } else {
      out.push_back(lead);
      out.push_back(trail);
    }
  }
  return out;
}

std::vector<uint8_t> format_int(int64_t value, int32_t width, bool zero_pad, bool fullwidth, TextEncoding enc) {
  std::string text = pad_field(fmt::format("{}", value), width, zero_pad);
  if (fullwidth) return to_fullwidth({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, enc);
  return to_bytes(text);
}

VexlonString format_float(int32_t decimals, float value) { return VexlonString::from_raw(float_text(decimals, value)); }

std::vector<uint8_t> format_float_padded(float value, int32_t width, bool zero_pad, int32_t precision, bool fullwidth,
                                         TextEncoding enc) {
  std::string text = pad_field(float_text(precision, value), width, zero_pad);
  if (!fullwidth) return to_bytes(text);
  std::vector<uint8_t> out = to_fullwidth({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, enc);
  out.push_back('F');
  return out;
}

std::optional<std::vector<uint8_t>> fix_sjis_kana_in_gbk(std::span<const uint8_t> bytes, TextEncoding enc) {
  if (enc != Enc::Gbk) return std::nullopt;
  const uint8_t* s = bytes.data();
  const std::size_t len = bytes.size();
  auto is_trail = [](uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; };
  auto is_kana_row = [&](std::size_t at) { return s[at] >= 0x81 && s[at] <= 0x9F && is_trail(s[at + 1]); };

  std::optional<std::vector<uint8_t>> out;
  std::size_t n = 0;
  while (n < len) {
    // Scan one run of pairs that look like Shift-JIS kana (and the kanji among them).
    std::size_t e = n;
    std::size_t kana_rows = 0, kanji_rows = 0;
    bool kana_seen = false;
    while (len - e >= 2) {
      uint8_t b0 = s[e], b1 = s[e + 1];
      if (is_kana_row(e)) {
        ++kana_rows;
        if ((b0 == 0x82 && b1 >= 0x9F && b1 <= 0xF1) || (b0 == 0x83 && b1 < 0x97)) kana_seen = true;
        e += 2;
        continue;
      }
      if (kana_seen && b0 >= 0xE0 && b0 <= 0xEA && is_trail(b1)) {
        // A high second byte is also a plausible GBK pair, so it counts as a
        // kanji only when more Shift-JIS follows.
        if (b1 < 0xA1 || (len - e >= 4 && is_kana_row(e + 2))) {
          ++kanji_rows;
          e += 2;
          continue;
        }
      }
      break;
    }
    if (e > n && kana_rows >= 2 && kana_rows > kanji_rows && kana_seen) {
      std::string text = decode(bytes.subspan(n, e - n), Enc::ShiftJis);
      if (text.find('?') == std::string::npos) {
        std::vector<uint8_t> gbk = encode(text, Enc::Gbk);
        if (std::find(gbk.begin(), gbk.end(), uint8_t{'?'}) == gbk.end()) {
          if (!out) out.emplace(s, s + n);
          out->insert(out->end(), gbk.begin(), gbk.end());
          n = e;
          continue;
        }
      }
    }
    if (e > n) {
      if (out) out->insert(out->end(), s + n, s + e);
      n = e;
      continue;
    }
    std::size_t one = (s[n] >= 0x81 && s[n] <= 0xFE && n + 1 < len) ? 2 : 1;
    if (out) out->insert(out->end(), s + n, s + n + one);
    n += one;
  }
  return out;
}

}  // namespace core::encoding
