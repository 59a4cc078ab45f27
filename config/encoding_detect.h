// Text encoding detection: byte statistics over game text and the rules that
// decide the game encoding from them, plus the host's encoding setting.
//
// One routine gathers counters over byte strings into a TextStats record; the
// image rule (the text of a script image), the name rule (one short text with a
// default) and the save-text rule read that record.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/encoding.h"

namespace core {
class VexlonString;
}  // namespace core

namespace config {


// The answer of the image rule when nothing decides, and of the host setting
// when it asks for automatic detection.
constexpr uint8_t kEncodingUndecided = 255;

struct TextStats {
  uint64_t sjis_kana_pairs = 0;
  uint64_t gb_level1_pairs = 0;
  uint64_t gb_level2_pairs = 0;
  uint64_t lead_c9_pairs = 0;
  uint64_t high_byte_strings = 0;
  uint64_t valid_utf8_strings = 0;
  uint64_t utf8_script_chars = 0;
  uint64_t cyrillic_letters = 0;
  uint64_t cyrillic_lowercase = 0;
  uint64_t cyrillic_vowels = 0;
  uint64_t cyrillic_high_lowercase = 0;
  uint64_t odd_letter_runs = 0;
  uint64_t spaced_letter_pairs = 0;
  uint64_t non_letter_high_bytes = 0;
  bool operator==(const TextStats&) const = default;
};

namespace detect {

// Adds one byte string's counts to the record.
void text_stats(std::span<const uint8_t> bytes, TextStats& stats);

core::TextEncoding guess_name_encoding(std::span<const uint8_t> bytes, core::TextEncoding fallback);
// The image rule over a script image's message list and string list; returns a
// TextEncoding code or kEncodingUndecided.
uint8_t guess_image_encoding(std::span<const core::VexlonString> messages, std::span<const core::VexlonString> strings);
core::TextEncoding guess_save_encoding(std::span<const uint8_t> bytes);
core::TextEncoding guess_save_encoding_many(const core::VexlonString* first, std::span<const core::VexlonString> rest);

// The decisions themselves, over gathered statistics.
core::TextEncoding name_rule(const TextStats& stats, core::TextEncoding fallback);
uint8_t image_rule(const TextStats& stats);
core::TextEncoding save_rule(const TextStats& stats);

}  // namespace detect

// The host's encoding setting: a TextEncoding code, kEncodingUndecided for
// automatic, or the error text for a name nobody knows.
std::expected<uint8_t, std::string> parse_encoding_setting(std::string_view setting);

}  // namespace config
