// Text helpers of the debugger.
#include "debugger/text.h"

#include "core/file.h"
#include "core/utf8.h"

namespace debugger::text_util {

// Turns raw input into values for the debugger: file bytes into a string, typed digits into a
// checked 64-bit integer, and a command line into words. Failures come back in the result: an
// error text from reading, an empty optional from parsing.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes) {
  auto bytes = core::file::read_all(path, max_bytes);
  if (!bytes) return std::unexpected(bytes.error().text);
  return std::string(bytes->begin(), bytes->end());
}

std::optional<int64_t> parse_int64(std::string_view s, int base) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  // The negative side reaches one further, so -9223372036854775808 is accepted.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    // Tested before multiplying, so magnitude cannot wrap.
    if (magnitude > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Negated as unsigned, because 2^63 has no positive int64_t form.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::string cur;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto c = core::utf8::first_char(line.substr(i));
    // An undecodable byte advances by one and stays in the word.
    const std::size_t n = c.length ? c.length : 1;
    if (c.length && core::utf8::is_white_space(c.code)) {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(line.substr(i, n));
    }
    i += n;
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

}  // namespace debugger::text_util
