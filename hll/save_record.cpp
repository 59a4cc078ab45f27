// Save-record words, the record reader and writer, and storing a record into
// a script array.
#include "hll/save_record.h"

#include <bit>

#include "core/hostpath.h"
#include "hll/script_array.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace hll {

namespace save_record {

// string_words and read_game_string both split characters by this rule, so a changed range changes
// how existing records read. For UTF-8 every byte takes a word of its own.
bool is_lead_byte(uint8_t b, core::TextEncoding enc) {
  switch (enc) {
    case core::TextEncoding::Gbk:
    case core::TextEncoding::Cp949: return b >= 0x81 && b <= 0xFE;
    case core::TextEncoding::Cp1251:
    case core::TextEncoding::Utf8: return false;
    default: return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
  }
}

std::vector<int32_t> string_words(std::span<const uint8_t> bytes, core::TextEncoding enc) {
  std::vector<int32_t> out;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0; ++i) {
    const uint8_t b = bytes[i];
    // A pair needs a second byte that is not zero; otherwise the extra step would pass the
    // string's end. The first byte goes low: 0x82 0xA0 becomes 0xA082, or 41090.
    if (is_lead_byte(b, enc) && i + 1 < bytes.size() && bytes[i + 1] != 0) {
      out.push_back(static_cast<int32_t>(b | (static_cast<uint32_t>(bytes[i + 1]) << 8)));
      ++i;
    } else {
      // Sign-extended: 0xB1 becomes -79, and the reader's mask gives 0xB1 back. A zero byte ends
      // the loop, so no word here is 0 and the 0 word is free to close the string.
      out.push_back(static_cast<int32_t>(static_cast<int8_t>(b)));
    }
  }
  return out;
}

}  // namespace save_record

SaveRecordWriter SaveRecordWriter::with_tag(std::string_view tag, core::TextEncoding enc) {
  SaveRecordWriter w(enc);
  w.write_game_string(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(tag.data()), tag.size()));
  return w;
}

// Keeps the bits, not the value: 1.0f is stored as 1065353216, and read_float turns it back
// exactly.
void SaveRecordWriter::write_float(float v) { m_words.push_back(std::bit_cast<int32_t>(v)); }

void SaveRecordWriter::write_int3(const std::array<int32_t, 3>& v) {
  m_words.insert(m_words.end(), v.begin(), v.end());
}

void SaveRecordWriter::write_string(std::string_view utf8) { write_game_string(core::encoding::encode(utf8, m_enc)); }

// Absent and empty text both become a lone 0 word, so read_optional_string answers nullopt for
// either.
void SaveRecordWriter::write_optional_string(const std::optional<std::string>& utf8) {
  write_string(utf8 ? std::string_view(*utf8) : std::string_view());
}

void SaveRecordWriter::write_game_string(std::span<const uint8_t> bytes) {
  const auto w = save_record::string_words(bytes, m_enc);
  m_words.insert(m_words.end(), w.begin(), w.end());
  m_words.push_back(0);
}

bool SaveRecordReader::match_tag(std::string_view tag) {
  const std::size_t start = m_pos;
  // The flag is put back with the position, so a caller can try another tag after a mismatch. A
  // reader that had already failed never matches.
  const bool failed_before = m_failed;
  const std::vector<uint8_t> got = read_game_string();
  if (!m_failed && std::string_view(reinterpret_cast<const char*>(got.data()), got.size()) == tag) return true;
  m_pos = start;
  m_failed = failed_before;
  return false;
}

// Past the end this answers 0 and sets a flag that later reads leave set, so a caller can read a
// group of fields and test failed() once.
int32_t SaveRecordReader::read_int() {
  if (m_pos >= m_words.size()) {
    m_failed = true;
    return 0;
  }
  return m_words[m_pos++];
}

float SaveRecordReader::read_float() { return std::bit_cast<float>(read_int()); }

// Braces evaluate left to right, which keeps the three words in order.
std::array<int32_t, 3> SaveRecordReader::read_int3() { return {read_int(), read_int(), read_int()}; }

std::vector<uint8_t> SaveRecordReader::read_game_string() {
  std::vector<uint8_t> bytes;
  while (m_pos < m_words.size()) {
    const int32_t w = m_words[m_pos++];
    if (w == 0) return bytes;
    const auto low = static_cast<uint8_t>(w & 0xFF);
    bytes.push_back(low);
    if (save_record::is_lead_byte(low, m_enc)) bytes.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
  }
  // Ran out before the closing 0 word: a short record.
  m_failed = true;
  return bytes;
}

std::string SaveRecordReader::read_string() { return core::encoding::decode(read_game_string(), m_enc); }

std::optional<std::string> SaveRecordReader::read_optional_string() {
  std::string s = read_string();
  if (s.empty()) return std::nullopt;
  return s;
}

namespace state {

bool store_record(vm::Heap& heap, int32_t slot, const SaveRecordWriter& record) {
  // No array to save into (no live slot, or a string slot): nothing is
  // stored and the save succeeds. A page of another kind is never written
  // over, and that save fails.
  if (!heap.is_live(slot) || heap.live_string(slot)) return true;
  // Tests for a result, not for a page: a live slot with a null page gives a null pointer, which
  // counts as success here.
  if (!script_array::writable(heap, slot, script::AinDataType::Int)) return false;
  const auto& words = record.words();
  auto page = heap.new_page_record();
  *page = vm::page::make_array(14 /* ArrayInt */, -1, 1, words.size(), -1);
  page->local_struct_ptr = -1;
  page->local_parent = -1;
  page->values.assign(words.begin(), words.end());
  return vm::heap::replace_page(heap, slot, std::move(page)).has_value();
}

}  // namespace state
gfx::font::Color save_record::read_color(SaveRecordReader& r) {
  gfx::font::Color c;
  // One statement per channel fixes the order of the reads. The cast keeps the low byte, so 256
  // gives 0 and -1 gives 255.
  c.r = static_cast<uint8_t>(r.read_int());
  c.g = static_cast<uint8_t>(r.read_int());
  c.b = static_cast<uint8_t>(r.read_int());
  c.a = static_cast<uint8_t>(r.read_int());
  return c;
}

}  // namespace hll
