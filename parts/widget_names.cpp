// Widget state names and the code-page guess.
#include "parts/widget_names.h"

#include "parts/refresh.h"
#include "parts/widget.h"

namespace parts::pactex {

using core::TextEncoding;
using core::VexlonString;

// Builds the CG names of widget states and guesses a name's code page. The two public name lists
// pass their suffixes to state_names, which translates each one and joins it to the base through
// join_name. The guess stands apart: it scans the bytes twice, as Shift-JIS and as GBK, and
// compares the counts.
VexlonString join_name(const VexlonString& base, std::string_view suffix_utf8, TextEncoding encoding) {
  return gui_api::join_name(base, suffix_utf8, encoding);
}

namespace {

template <std::size_t N>
std::array<VexlonString, N> state_names(const VexlonString& base, TextEncoding encoding, int32_t language,
                                        const std::array<std::string_view, N>& suffixes) {
  std::array<VexlonString, N> out;
  for (std::size_t i = 0; i < N; ++i)
    out[i] = join_name(base, gui_api::localize_cg_name(language != 0, suffixes[i]), encoding);
  return out;
}

}  // namespace

std::array<VexlonString, 3> button_state_names(const VexlonString& base, TextEncoding encoding, int32_t language) {
  static constexpr std::array<std::string_view, 3> kSuffixes = {"／通常", "／オン", "／ダウン"};
  return state_names(base, encoding, language, kSuffixes);
}

std::array<VexlonString, 4> check_box_state_names(const VexlonString& base, TextEncoding encoding, int32_t language) {
  // The order matches the slots check_box reads: 1 checked, 2 on-cursor, 3 disabled.
  static constexpr std::array<std::string_view, 4> kSuffixes = {"／通常", "／チェック／通常", "／オン", "／無効"};
  return state_names(base, encoding, language, kSuffixes);
}

TextEncoding pick_state_names(const VexlonString& name, TextEncoding default_encoding) {
  const auto b = name.bytes();
  const std::size_t size = b.size();
  // Kana read as Shift-JIS: hiragana 82 9F..F1, katakana 83 40..96.
  int32_t kana = 0;
  // Two-byte characters are stepped over whole, so a trail byte is not taken for a lead byte. The
  // bytes 82 A0 82 A2 count as two kana here and no hanzi below.
  for (std::size_t i = 0; size >= 2 && i + 1 < size;) {
    const uint8_t c = b[i];
    if (c >= 0x81 && c <= 0x9F) {
      const uint8_t d = b[i + 1];
      if ((c == 0x82 && d >= 0x9F && d <= 0xF1) || (c == 0x83 && d >= 0x40 && d <= 0x96)) ++kana;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xFC) {
      i += 2;
    } else {
      ++i;
    }
  }
  // Hanzi read as GBK: level-one lead bytes B0..C8, level-two C9..F7.
  int32_t low = 0, high = 0;
  for (std::size_t i = 0; size >= 2 && i + 1 < size;) {
    const uint8_t c = b[i];
    if (c <= 0x80) {
      ++i;
      continue;
    }
    const uint8_t d = b[i + 1];
    if (d >= 0xA1 && d <= 0xFE) {
      if (c >= 0xB0 && c <= 0xC8) ++low;
      if (c >= 0xC9 && c <= 0xF7) ++high;
    }
    i += 2;
  }
  const int32_t hanzi = low + high;
  // Also covers plain ASCII names, where both counts are 0.
  if (kana == hanzi) return default_encoding;
  if (kana > hanzi) return TextEncoding::ShiftJis;
  // Pairs that fit CP949's hangul lead bytes keep CP949.
  if (default_encoding == TextEncoding::Cp949 && high == 0) return TextEncoding::Cp949;
  return TextEncoding::Gbk;
}

}  // namespace parts::pactex
