// The Japanese page the text benchmarks lay out: 20 lines of 20 characters
// cycling through common kanji and kana, with the system's Gothic and Mincho
// faces.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gfx/font.h"

namespace bench_page {

inline constexpr const char* kGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
inline constexpr const char* kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
inline constexpr int kLines = 20, kPerLine = 20;

inline gfx::font::FontManager fonts() {
  auto gothic = gfx::font::load_face_file(kGothic);
  auto mincho = gfx::font::load_face_file(kMincho);
  gfx::font::FontManager m = gfx::font::make_manager(gothic ? std::move(*gothic) : gfx::font::FontFace{},
                                                     mincho ? std::move(*mincho) : gfx::font::FontFace{});
  // Tag contents are read as UTF-8: rubies in kana need a UTF-8 game.
  m.encoding = core::TextEncoding::Utf8;
  return m;
}

inline std::vector<std::string> page_lines() {
  static const char* kChars[] = {"漢", "字", "日", "本", "語", "の", "文", "章", "を", "表",
                                 "示", "す", "る", "た", "め", "に", "使", "う", "仮", "名"};
  std::vector<std::string> lines;
  for (int l = 0; l < kLines; ++l) {
    std::string line;
    for (int i = 0; i < kPerLine; ++i) line += kChars[(l * 7 + i) % 20];
    lines.push_back(line);
  }
  return lines;
}

}  // namespace bench_page
