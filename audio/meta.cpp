// Reading the .bgi and .wai tables, and the time-map index.
#include "audio/meta.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/buffer.h"
#include "core/format_constants.h"
#include "core/try.h"

namespace audio {
namespace {

// Takes an unsigned byte and a fixed ASCII set, so the result does not depend on the locale.
// Vertical tab is not in the set.
bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Optional sign and digits from `at`; digits wrap in 32-bit arithmetic.
std::optional<int32_t> read_number(std::string_view s, std::size_t& at) {
  bool negative = false;
  // The sign is consumed even when no digit follows, so after a nullopt `at` may have moved; both
  // callers stop there.
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
  std::size_t start = at;
  // Unsigned so that overflow wraps with a defined result: "4294967295" comes back as -1.
  uint32_t value = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') value = value * 10u + static_cast<uint32_t>(s[at++] - '0');
  if (at == start) return std::nullopt;
  // Negating while still unsigned lets "-2147483648" through without signed overflow.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

// The number list of one line: numbers separated by a comma with optional
// blanks before it; the list ends at the first character that does not fit.
std::vector<int32_t> number_list(std::string_view line) {
  std::vector<int32_t> numbers;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && is_space(static_cast<uint8_t>(line[at]))) ++at;
    auto n = read_number(line, at);
    if (!n) break;
    numbers.push_back(*n);
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    // "1, 2 ,3 x,4" gives 1, 2, 3, and "1,,2" gives just 1. A carriage return before the line feed
    // also ends the list harmlessly.
    if (at >= line.size() || line[at] != ',') break;
    ++at;
  }
  return numbers;
}

}  // namespace

void TimeMapTable::insert(const core::VexlonString& name, int32_t group, int32_t loop_start, int32_t loop_end) {
  SoundParams params{SoundParams::kGroup | SoundParams::kLoopPoints, group, 0, loop_start, loop_end, 0};
  // Pushed before the duplicate check, so records() lists repeated names too, while find answers
  // with the first one's parameters.
  m_records.push_back({name, params});
  std::string key(name.view());
  if (m_by_name.contains(key)) return;
  // An index rather than a pointer, because the vector moves its records when it grows.
  m_by_name.emplace(key, m_records.size() - 1);
  std::size_t at = 0;
  while (at < key.size() && is_space(static_cast<uint8_t>(key[at]))) ++at;
  auto number = read_number(key, at);
  if (!number) return;
  auto [it, fresh] = m_by_number.try_emplace(*number, key);
  // Several names can share a leading number; the smallest in byte order wins, whatever the
  // insertion order. "12.ogg" and "012.ogg" both give 12, and "012.ogg" is kept.
  if (!fresh && key < it->second) it->second = key;
}

std::optional<SoundParams> TimeMapTable::find(std::span<const uint8_t> name) const {
  // Without a zero byte this is the end of the span, and the whole name is the key.
  auto nul = std::find(name.begin(), name.end(), uint8_t{0});
  std::string key(name.begin(), nul);
  auto it = m_by_name.find(key);
  if (it == m_by_name.end()) return std::nullopt;
  return m_records[it->second].params;
}

std::optional<core::VexlonString> TimeMapTable::name_of_number(int32_t number) const {
  auto it = m_by_number.find(number);
  if (it == m_by_number.end()) return std::nullopt;
  return core::VexlonString::from_slice(
      {reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size()});
}

namespace meta {

// XOR with one constant is its own inverse, so both directions use the same operation and must
// keep the same constant.
uint8_t bgi_descramble(uint8_t stored) { return stored ^ core::format_constants::kBgiByteScramblePlaceholder; }
uint8_t bgi_scramble(uint8_t plain) { return plain ^ core::format_constants::kBgiByteScramblePlaceholder; }

std::vector<BgiEntry> read_bgi(std::span<const uint8_t> bytes) {
  std::string text(bytes.size(), '\0');
  // Line feeds are scrambled as well, so the whole text is restored before it is split.
  for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<char>(bgi_descramble(bytes[i]));
  std::vector<std::vector<int32_t>> lines;
  // `<=` yields one empty last line after a final line feed; it holds no numbers and is dropped by
  // the size checks below.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(number_list(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  // Form A (fifth number -1) until a line says otherwise; then the whole file is
  // read again as form B.
  bool form_b = false;
  for (const auto& n : lines)
    if (n.size() >= 5 && n[4] != -1) {
      form_b = true;
      break;
    }
  std::vector<BgiEntry> entries;
  for (const auto& n : lines) {
    BgiEntry e;
    e.number = n.size() > 0 ? n[0] : 0;
    if (!form_b) {
      // "3,0,100,200,-1" becomes number 3 with loop count 0 and loop points 100 to 200.
      if (n.size() < 5) continue;
      e.params = {SoundParams::kLoopCount | SoundParams::kLoopPoints, 0, n[1], n[2], n[3], 0};
      for (std::size_t i = 0; i < 3 && 5 + i < n.size(); ++i) e.extra[i] = n[5 + i];
    } else {
      // A five-number line, enough for form A, is dropped here because the sixth number is the
      // volume.
      if (n.size() < 6) continue;
      e.params = {SoundParams::kGroup | SoundParams::kLoopCount | SoundParams::kLoopPoints | SoundParams::kVolume,
                  n[4], n[1], n[2], n[3], n[5]};
      for (std::size_t i = 0; i < 3 && 6 + i < n.size(); ++i) e.extra[i] = n[6 + i];
    }
    entries.push_back(e);
  }
  return entries;
}

core::CoreResult<WaiIndex> read_wai(std::span<const uint8_t> bytes) {
  constexpr std::size_t kMinSize = 48;
  // Also keeps the header subtraction below from wrapping, as both header sizes are under 48.
  if (bytes.size() < kMinSize) return std::unexpected(core::CoreError::unexpected_eof(0, kMinSize, bytes.size()));
  if (std::memcmp(bytes.data(), "XI2\0", 4) != 0)
    return std::unexpected(core::CoreError::invalid_magic("XI2\\0", {bytes.begin(), bytes.begin() + 4}));
  core::Buffer b(bytes);
  b.seek(8);
  uint32_t stored = TRY(b.read_u32());
  uint32_t version = TRY(b.read_u32());
  // The stored value is one more than the entry count: 5 means 4 entries, and 0 wraps to -1 and is
  // refused.
  int32_t count = static_cast<int32_t>(stored - 1u);
  if (count < 0) return std::unexpected(core::CoreError::format("wai", "invalid .wai count: " + std::to_string(count)));
  if (version != 3 && version != 4)
    return std::unexpected(core::CoreError::format(
        "wai", "unsupported .wai version: " + std::to_string(static_cast<int32_t>(version))));
  std::size_t header = version == 3 ? 36 : 40;
  std::size_t entry_size = version == 3 ? 12 : 16;
  // Sizes in 64 bits: a count near 2^31 times the entry size must not wrap.
  uint64_t needed = static_cast<uint64_t>(count) * entry_size;
  // Checked before the reserve, so a huge count in a short file cannot trigger a huge allocation.
  // Bytes after the last entry are ignored.
  if (bytes.size() - header < needed)
    return std::unexpected(core::CoreError::unexpected_eof(header, static_cast<std::size_t>(needed), bytes.size() - header));
  WaiIndex index;
  index.version = version;
  index.entries.reserve(static_cast<std::size_t>(count));
  b.seek(header);
  for (int32_t i = 0; i < count; ++i) {
    WaiEntry e;
    // Version 3 reads three words and leaves the fourth at its initial 0.
    for (std::size_t w = 0; w < entry_size / 4; ++w) e.words[w] = TRY(b.read_u32());
    e.params = {SoundParams::kGroup, static_cast<int32_t>(e.words[2]), 0, 0, 0, 0};
    e.number = i + 1;
    index.entries.push_back(e);
  }
  return index;
}

// Rows go in order and the first insert of a name wins, so rows merged earlier take precedence
// over later ones in find.
void merge_sound_info(TimeMapTable& table, std::span<const SoundInfoRow> rows) {
  for (const SoundInfoRow& row : rows) table.insert(row.name, row.group, row.loop_begin, row.loop_end);
}

}  // namespace meta
}  // namespace audio
