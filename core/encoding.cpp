// Placeholder until the code-page tables land: ASCII and UTF-8 only.
#include "core/encoding.h"

#include <atomic>

#include "core/vexlon_string.h"

namespace core::encoding {

namespace {
std::atomic<uint8_t> g_current{0};
}

void set_current(uint8_t code) { g_current.store(code, std::memory_order_relaxed); }
TextEncoding current() { return clamp(g_current.load(std::memory_order_relaxed)); }
uint8_t current_raw() { return g_current.load(std::memory_order_relaxed); }

std::string decode(std::span<const uint8_t> bytes, TextEncoding) {
  std::string out;
  for (uint8_t b : bytes) {
    if (b == 0) break;
    out += static_cast<char>(b);
  }
  return out;
}

std::vector<uint8_t> encode(std::string_view utf8, TextEncoding) { return {utf8.begin(), utf8.end()}; }

// Encoding names, compared ignoring ASCII case.
std::optional<TextEncoding> parse_name(std::string_view name) {
  std::string lower;
  for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "sjis" || lower == "shift-jis" || lower == "shift_jis" || lower == "cp932")
    return TextEncoding::ShiftJis;
  if (lower == "gbk" || lower == "cp936" || lower == "gb2312") return TextEncoding::Gbk;
  if (lower == "cp949" || lower == "949" || lower == "euckr" || lower == "euc-kr") return TextEncoding::Cp949;
  if (lower == "cp1251") return TextEncoding::Cp1251;
  if (lower == "utf8" || lower == "utf-8") return TextEncoding::Utf8;
  return std::nullopt;
}

}  // namespace core::encoding
