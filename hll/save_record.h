// Save records: the flat sequences of 32-bit words that libraries hand to the
// script as the contents of an integer array, so that their state travels in
// the game's own save. Strings are one word per game-encoded character.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "gfx/font.h"

namespace vm {
class Heap;
}

namespace hll {

namespace save_record {
// Whether a byte starts a two-byte character in the record's string rule.
bool is_lead_byte(uint8_t b, core::TextEncoding enc);
// The words of a game-encoded string up to its first zero byte, without the
// closing 0 word.
std::vector<int32_t> string_words(std::span<const uint8_t> bytes, core::TextEncoding enc);
}  // namespace save_record

class SaveRecordWriter {
 public:
  explicit SaveRecordWriter(core::TextEncoding enc) : m_enc(enc) {}
  // A record that starts with its tag characters and a 0 word.
  static SaveRecordWriter with_tag(std::string_view tag, core::TextEncoding enc);

  void write_int(int32_t v) { m_words.push_back(v); }
  void write_bool(bool v) { m_words.push_back(v ? 1 : 0); }
  void write_float(float v);
  void write_int3(const std::array<int32_t, 3>& v);
  // UTF-8 text, encoded into the game encoding first.
  void write_string(std::string_view utf8);
  void write_optional_string(const std::optional<std::string>& utf8);
  void write_game_string(std::span<const uint8_t> bytes);

  const std::vector<int32_t>& words() const { return m_words; }

 private:
  std::vector<int32_t> m_words;
  core::TextEncoding m_enc;
};

class SaveRecordReader {
 public:
  SaveRecordReader(std::span<const int32_t> words, core::TextEncoding enc) : m_words(words), m_enc(enc) {}

  // Reads the tag and its 0 word; false (and the position unchanged) when they differ.
  bool match_tag(std::string_view tag);
  int32_t read_int();
  bool failed() const { return m_failed; }
  bool read_bool() { return read_int() != 0; }
  float read_float();
  std::array<int32_t, 3> read_int3();
  std::string read_string();
  std::optional<std::string> read_optional_string();
  std::vector<uint8_t> read_game_string();
  std::size_t position() const { return m_pos; }

 private:
  std::span<const int32_t> m_words;
  std::size_t m_pos = 0;
  bool m_failed = false;
  core::TextEncoding m_enc;
};

namespace save_record {
// A colour kept as four words, r, g, b and a, of which only the low byte counts.
gfx::font::Color read_color(SaveRecordReader& r);
}  // namespace save_record

namespace state {
// Replaces the int array of a slot (or its null page) with an integer array
// holding the record's words. A slot that holds no array to save into (not
// live, or a string slot) changes nothing and answers true; a page of another
// kind changes nothing and answers false.
bool store_record(vm::Heap& heap, int32_t slot, const SaveRecordWriter& record);
}  // namespace state

}  // namespace hll
