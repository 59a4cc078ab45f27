// Fuzz target: game-text decoding and encoding in every encoding, and the
// game-string operations, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/encoding.h"
#include "core/utf8.h"
#include "core/vexlon_string.h"

namespace {

using core::TextEncoding;
using core::VexlonString;
namespace enc = core::encoding;

void check(bool ok) {
  if (!ok) std::abort();
}

// What a decoded text becomes after encoding and decoding again: Shift-JIS has
// no byte for U+FF60, which comes back as "?"; everything else survives.
std::string after_round_trip(const std::string& text, TextEncoding e) {
  if (e != TextEncoding::ShiftJis) return text;
  std::string out;
  const std::string ff60 = "\xEF\xBD\xA0";
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, ff60) == 0) {
      out += '?';
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::span<const uint8_t> in(data, size);
  for (uint8_t code = 0; code <= 4; ++code) {
    TextEncoding e = static_cast<TextEncoding>(code);
    std::string text = enc::decode(in, e);
    check(core::utf8::is_valid(text));
    std::vector<uint8_t> game = enc::encode(text, e);
    check(enc::decode(game, e) == after_round_trip(text, e));
    // Encoding never grows text, whatever the bytes.
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    check(enc::encode(raw, e).size() <= size);

    std::size_t count = enc::char_count(in, e);
    check(count <= size);
    std::size_t last = 0;
    for (std::size_t k = 0; k < count && k < 64; ++k) {
      auto off = enc::char_offset(in, k, e);
      if (!off) break;
      check(*off < size && (k == 0 || *off > last));
      last = *off;
    }
    check(enc::to_fullwidth(in, e).size() <= 511);

    VexlonString s;
    s.push_bytes(in);
    int32_t index = size > 0 ? static_cast<int32_t>(data[0] % 16) - 2 : 0;
    (void)s.char_at_in(index, e);
    (void)s.substring_in(index, size > 1 ? data[1] % 8 : 1, e);
    (void)s.to_int_in(e);
    VexlonString edited = s;
    (void)edited.set_char_at_in(index, size > 2 ? uint32_t{data[2]} | uint32_t{data[1]} << 8 : 0x41, e);
    edited.erase_at_in(index, e);
    edited.pop_back_in(e);
    edited.push_char_in(size > 3 ? data[3] : 0, e);
    check(s.size() == size);  // the copy-on-write left the original alone
    VexlonString needle = s.substring_in(index, 2, e);
    (void)s.find_in(needle, e);
  }
  auto fixed = enc::fix_sjis_kana_in_gbk(in, TextEncoding::Gbk);
  if (fixed) check(fixed->size() <= size);
  (void)VexlonString::from_slice(in).debug_in(TextEncoding::ShiftJis);
  return 0;
}
