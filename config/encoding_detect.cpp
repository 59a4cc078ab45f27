// Byte statistics over game text and the encoding decisions made from them.
#include "config/encoding_detect.h"

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/vexlon_string.h"

namespace config {
namespace detect {

namespace {

// The image rule reads at most this many messages and strings: enough text to
// decide, and a bound on the time a huge image can take.
constexpr std::size_t kImageSampleEntries = 20000;
// Below this many recognisable pairs and letters in the messages, the strings
// are gathered too.
constexpr uint64_t kImageMessageScore = 200;

using u128 = unsigned __int128;

// In CP1251 the letters fill 0xC0 to 0xFF, with the pair for Ё and ё set apart at 0xA8 and 0xB8.
bool is_cyrillic_letter(uint8_t b) { return b >= 0xC0 || b == 0xA8 || b == 0xB8; }
bool is_cyrillic_lowercase(uint8_t b) { return b >= 0xE0 || b == 0xB8; }
// Capitals come first, then the small letters 0x20 above them, with Ё and ё ending each group. The
// rules ask for some vowels because real Cyrillic text has them, while double-byte text read as
// CP1251 need not.
bool is_cyrillic_vowel(uint8_t b) {
  switch (b) {
    case 0xC0:
    case 0xC5:
    case 0xC8:
    case 0xCE:
    case 0xD3:
    case 0xDB:
    case 0xDD:
    case 0xDE:
    case 0xDF:
    case 0xA8:
    case 0xE0:
    case 0xE5:
    case 0xE8:
    case 0xEE:
    case 0xF3:
    case 0xFB:
    case 0xFD:
    case 0xFE:
    case 0xFF:
    case 0xB8: return true;
    default: return false;
  }
}
// CP1251 punctuation that is common in prose: the ellipsis, curly quotes, dashes, guillemets and
// the numero sign. These bytes count neither for Cyrillic nor against it.
bool is_neutral_punctuation(uint8_t b) {
  switch (b) {
    case 0x85:
    case 0x93:
    case 0x94:
    case 0x96:
    case 0x97:
    case 0xAB:
    case 0xB9:
    case 0xBB: return true;
    default: return false;
  }
}
// High bytes that are rare in Cyrillic prose. Many of them speak against CP1251, and a single one
// disqualifies the run of high bytes it stands in.
bool is_non_letter_high(uint8_t b) {
  return b >= 0x80 && b <= 0xBF && b != 0xA8 && b != 0xB8 && !is_neutral_punctuation(b);
}

// Cyrillic, Hangul, kana, CJK ideographs and the full-width forms. Accented Latin is left out, so
// valid UTF-8 holding nothing but that gives no script characters.
bool is_script_char(uint32_t c) {
  return (c >= 0x0400 && c <= 0x04FF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0x30FF) ||
         (c >= 0x3130 && c <= 0x318F) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

// Counts the characters of counter 7 when the bytes are valid UTF-8 as a whole;
// nothing when they are not.
bool utf8_scan(std::span<const uint8_t> s, uint64_t& script_chars) {
  // Counted locally and added at the end, so a string that turns out invalid halfway leaves the
  // caller's total untouched.
  uint64_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    uint8_t b = s[i];
    uint32_t cp;
    std::size_t len;
    uint32_t min;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4, min = 0x10000;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The minimum for each length rejects overlong forms: C0 80 decodes to 0, below 0x80.
    // Surrogates and values past 0x10FFFF are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (is_script_char(cp)) ++count;
    i += len;
  }
  script_chars += count;
  return true;
}

}  // namespace

// Adds to the counters without clearing them, so calls over many strings sum up. The same bytes
// are read in separate passes, once as each family of encodings would pair them, and one text may
// therefore score in several counters.
void text_stats(std::span<const uint8_t> s, TextStats& st) {
  const std::size_t n = s.size();
  bool high = false;
  for (uint8_t b : s) high |= b >= 0x80;
  if (high) {
    ++st.high_byte_strings;
    if (utf8_scan(s, st.utf8_script_chars)) ++st.valid_utf8_strings;
  }
  for (std::size_t i = 0; i < n;) {
    uint8_t b = s[i];
    // Shift-JIS lead bytes. Stepping over both bytes keeps a trail byte from being taken for the
    // next lead.
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      if (i + 1 < n) {
        uint8_t t = s[i + 1];
        // Hiragana lie at 82 9F to 82 F1 and katakana at 83 40 to 83 96. Kana are counted rather
        // than kanji because Japanese text is full of them and their range is narrow.
        if ((b == 0x82 && t >= 0x9F && t <= 0xF1) || (b == 0x83 && t >= 0x40 && t <= 0x96)) ++st.sjis_kana_pairs;
      }
      i += 2;
    } else {
      ++i;
    }
  }
  for (std::size_t i = 0; i < n;) {
    uint8_t b = s[i];
    if (b >= 0x81 && b <= 0xFE) {
      if (i + 1 < n && s[i + 1] >= 0xA1 && s[i + 1] <= 0xFE) {
        // Leads B0 to C8 hold the Hangul syllables in CP949 but common hanzi in GBK, so these
        // pairs alone can't tell the two apart. Leads from C9 up are unusual in Korean text, which
        // makes the second counter evidence for GBK.
        if (b >= 0xB0 && b <= 0xC8) {
          ++st.gb_level1_pairs;
        } else if (b >= 0xC9 && b <= 0xF7) {
          ++st.gb_level2_pairs;
          if (b == 0xC9) ++st.lead_c9_pairs;
        }
      }
      i += 2;
    } else {
      ++i;
    }
  }
  // A run is a stretch of bytes from 0x80 up. Pairs of two high bytes always make an even run, so
  // an odd one hints at a single-byte encoding: "мир" in CP1251 is a run of three.
  std::size_t run_length = 0;
  bool run_clean = true;
  auto end_run = [&] {
    if (run_length > 0 && run_clean && run_length % 2 == 1) ++st.odd_letter_runs;
    run_length = 0;
    run_clean = true;
  };
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t b = s[i];
    if (is_cyrillic_letter(b)) {
      ++st.cyrillic_letters;
      if (is_cyrillic_lowercase(b)) ++st.cyrillic_lowercase;
      if (is_cyrillic_vowel(b)) ++st.cyrillic_vowels;
      if (b >= 0xF0) ++st.cyrillic_high_lowercase;
    } else if (is_non_letter_high(b)) {
      ++st.non_letter_high_bytes;
    }
    if (b >= 0x80) {
      ++run_length;
      if (is_non_letter_high(b)) run_clean = false;
    } else {
      end_run();
    }
    if (b == 0x20 && i > 0 && i + 1 < n && is_cyrillic_letter(s[i - 1]) && is_cyrillic_letter(s[i + 1]))
      ++st.spaced_letter_pairs;
  }
  // Closes a run that reaches the end of the text, which no low byte has ended.
  end_run();
}

namespace {

// One string with high bytes that is not valid UTF-8 is enough to fail this.
bool utf8_by_name_rule(const TextStats& st) {
  return st.high_byte_strings > 0 && st.high_byte_strings == st.valid_utf8_strings && st.utf8_script_chars > 0;
}

// Step 2 of the name and save-text rules: true for CP1251, false to go on.
bool cyrillic_by_name_rule(const TextStats& st) {
  // The 128-bit type keeps the products in these comparisons from overflowing 64-bit counters.
  const u128 letters = st.cyrillic_letters;
  bool shaped = letters >= 4 && st.cyrillic_vowels > 0 && u128(5) * st.non_letter_high_bytes <= letters &&
                st.sjis_kana_pairs == 0 &&
                (st.cyrillic_high_lowercase >= 2 || st.spaced_letter_pairs > 0 || st.odd_letter_runs > 0);
  // Double-byte text also yields bytes in the letter range, so the pairs must stay under half the
  // letters: with 10 letters, 4 pairs pass and 5 do not.
  return shaped && u128(2) * st.gb_level1_pairs < letters;
}

}  // namespace

core::TextEncoding name_rule(const TextStats& st, core::TextEncoding fallback) {
  if (utf8_by_name_rule(st)) return core::TextEncoding::Utf8;
  if (cyrillic_by_name_rule(st)) return core::TextEncoding::Cp1251;
  const u128 gb = u128(st.gb_level1_pairs) + st.gb_level2_pairs;
  // A tie decides nothing, and plain ASCII ties at 0 to 0, so it takes the fallback.
  if (st.sjis_kana_pairs == gb) return fallback;
  if (st.sjis_kana_pairs > gb) return core::TextEncoding::ShiftJis;
  // Without higher pairs the bytes fit both encodings, so CP949 is chosen just when the caller
  // already expects it.
  if (fallback == core::TextEncoding::Cp949 && st.gb_level2_pairs == 0) return core::TextEncoding::Cp949;
  return core::TextEncoding::Gbk;
}

uint8_t image_rule(const TextStats& st) {
  const u128 letters = st.cyrillic_letters;
  const u128 gb = u128(st.gb_level1_pairs) + st.gb_level2_pairs;
  // Tolerates a few broken strings, unlike the name rule: 19 valid of 20 pass (1900 >= 1900), 18
  // do not.
  if (st.high_byte_strings > 0 && u128(100) * st.valid_utf8_strings >= u128(95) * st.high_byte_strings &&
      st.utf8_script_chars > 15)
    return static_cast<uint8_t>(core::TextEncoding::Utf8);
  if (letters >= 16 && u128(2) * st.cyrillic_lowercase >= letters && st.cyrillic_vowels >= 4 &&
      u128(5) * st.non_letter_high_bytes <= letters &&
      (st.odd_letter_runs > 0 || st.cyrillic_high_lowercase > 3 || st.spaced_letter_pairs >= 2) &&
      u128(4) * st.sjis_kana_pairs < letters && u128(3) * st.gb_level1_pairs < letters)
    return static_cast<uint8_t>(core::TextEncoding::Cp1251);
  // Fewer than 20 pairs are too little to choose a double-byte encoding, and the caller is told so
  // instead of getting a guess.
  if (u128(st.sjis_kana_pairs) + gb < 20) return kEncodingUndecided;
  if (u128(4) * gb <= st.sjis_kana_pairs) return static_cast<uint8_t>(core::TextEncoding::ShiftJis);
  if (u128(5) * st.gb_level2_pairs >= gb) return static_cast<uint8_t>(core::TextEncoding::Gbk);
  // Reached when higher pairs are under a fifth. Lead C9 in more than one pair of 50 still means
  // GBK: of 100 pairs, 3 suffice (100 < 150) but 2 do not.
  if (gb < u128(50) * st.lead_c9_pairs) return static_cast<uint8_t>(core::TextEncoding::Gbk);
  return static_cast<uint8_t>(core::TextEncoding::Cp949);
}

core::TextEncoding save_rule(const TextStats& st) {
  if (utf8_by_name_rule(st)) return core::TextEncoding::Utf8;
  if (cyrillic_by_name_rule(st)) return core::TextEncoding::Cp1251;
  const u128 gb = u128(st.gb_level1_pairs) + st.gb_level2_pairs;
  // There is no fallback here, so a tie, including text with no pairs at all, gives Shift-JIS.
  if (gb <= st.sjis_kana_pairs) return core::TextEncoding::ShiftJis;
  if (st.gb_level1_pairs == 0) return core::TextEncoding::Gbk;
  if (u128(5) * st.gb_level2_pairs < gb && st.lead_c9_pairs == 0) return core::TextEncoding::Cp949;
  return core::TextEncoding::Gbk;
}

core::TextEncoding guess_name_encoding(std::span<const uint8_t> bytes, core::TextEncoding fallback) {
  TextStats st;
  text_stats(bytes, st);
  return name_rule(st, fallback);
}

uint8_t guess_image_encoding(std::span<const core::VexlonString> messages, std::span<const core::VexlonString> strings) {
  TextStats st;
  for (std::size_t i = 0; i < messages.size() && i < kImageSampleEntries; ++i) text_stats(messages[i].bytes(), st);
  uint64_t score =
      st.gb_level1_pairs + st.sjis_kana_pairs + st.gb_level2_pairs + st.cyrillic_letters + st.utf8_script_chars;
  // The strings join the same counters, so the messages' share is kept and image_rule judges both
  // together.
  if (score < kImageMessageScore)
    for (std::size_t i = 0; i < strings.size() && i < kImageSampleEntries; ++i) text_stats(strings[i].bytes(), st);
  return image_rule(st);
}

core::TextEncoding guess_save_encoding(std::span<const uint8_t> bytes) {
  TextStats st;
  text_stats(bytes, st);
  return save_rule(st);
}

core::TextEncoding guess_save_encoding_many(const core::VexlonString* first, std::span<const core::VexlonString> rest) {
  TextStats st;
  // The first text may be absent, passed as null. All texts are summed before the rule runs, so
  // they share one answer.
  if (first) text_stats(first->bytes(), st);
  for (const core::VexlonString& s : rest) text_stats(s.bytes(), st);
  return save_rule(st);
}

}  // namespace detect

std::expected<uint8_t, std::string> parse_encoding_setting(std::string_view setting) {
  std::string_view t = setting;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  const std::string lower = core::ascii::lower(t);
  // An empty or blank setting means the same as "auto": the caller has to detect the encoding.
  if (lower.empty() || lower == "auto" || lower == "automatic") return kEncodingUndecided;
  if (auto code = core::encoding::parse_name(lower)) return static_cast<uint8_t>(*code);
  return std::unexpected(
      fmt::format("Unknown text encoding \"{}\" (expected sjis, gbk, cp949, cp1251, or utf8)", setting));
}

}  // namespace config
