// The cut of a long value quoted in a message.
#include "core/short_quote.h"

#include <cstring>

#include <fmt/format.h>

#include "core/file.h"
#include "core/vexlon_string.h"

namespace core {

static_assert(kQuotedPathBytes == file::kMaxPathBytes);

namespace {

// The bytes a decoded code point takes in UTF-8, as encoding::decode writes
// it: a surrogate or a value past U+10FFFF becomes one "?".
std::size_t utf8_size(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return cp >= 0xD800 && cp < 0xE000 ? 1 : 3;
  return cp > 0x10FFFF ? 1 : 4;
}

}  // namespace

std::string cut_mark(std::size_t left_out) {
  return fmt::format("... ({} more byte{})", left_out, left_out == 1 ? "" : "s");
}

std::size_t quote_cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t n = limit;
  // A character is at most four bytes: step back over three continuations at
  // most, so that text that is no UTF-8 still keeps a start.
  for (int back = 0; back < 3 && n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80; ++back) --n;
  return n;
}

std::string short_quote(std::string_view text, std::size_t limit) {
  const std::size_t n = quote_cut(text, limit);
  std::string out(text.substr(0, n));
  if (n < text.size()) out += cut_mark(text.size() - n);
  return out;
}

std::string short_quote(std::span<const uint8_t> bytes, TextEncoding enc, std::size_t limit) {
  // The text ends at its first NUL, as its decoded form does.
  if (const void* nul = std::memchr(bytes.data(), 0, bytes.size()))
    bytes = bytes.first(static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - bytes.data()));
  // Walk the characters of the start, each whole in the game's encoding,
  // until the next would take the decoded text past the limit.
  std::size_t kept = 0;
  std::size_t shown = 0;
  while (kept < bytes.size()) {
    const auto [cp, length] = encoding::decode_char(bytes.subspan(kept), enc);
    const std::size_t size = utf8_size(cp);
    if (shown + size > limit) break;
    shown += size;
    kept += length;
  }
  std::string out = encoding::decode(bytes.first(kept), enc);
  if (kept < bytes.size()) out += cut_mark(bytes.size() - kept);
  return out;
}

std::string short_quote(const VexlonString& text, TextEncoding enc, std::size_t limit) {
  return short_quote(text.bytes(), enc, limit);
}

}  // namespace core
