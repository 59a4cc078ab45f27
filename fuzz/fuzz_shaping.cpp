// Fuzz target: arbitrary bytes as shaped free text (translations and laid-out
// text come from outside): the UTF-8 walk, direction, directional runs, break
// units, words, Arabic forms, wrapping, line rendering and the text box.
// Properties: runs hold every character once, units and words put the text
// back together, wrapping gives at least one line, widths are finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "gfx/bidi.h"
#include "gfx/text_box.h"
#include "gfx/text_break.h"
#include "gfx/text_shaper.h"

namespace {

namespace sh = gfx::shaping;

sh::TextShaper& shaper() {
  static sh::TextShaper s = [] {
    sh::TextShaper t;
    sh::set_primary_font(t, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
    sh::add_fallback_font(t, "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf");
    return t;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks options; the rest, at most 512 bytes, is the text.
  const uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), std::min<std::size_t>(size - 1, 512));
  const std::u32string cps = core::utf8::decode(text);
  const std::string clean = core::utf8::encode(cps);  // malformed bytes as U+FFFD

  sh::text_is_rtl(text, (flags & 1) ? std::optional<std::string_view>("ar") : std::nullopt);
  std::size_t run_chars = 0;
  for (const sh::DirRun& run : sh::bidi_runs(text, flags & 2, flags & 4)) {
    if (run.text.empty()) __builtin_trap();
    run_chars += core::utf8::decode(run.text).size();
  }
  if (run_chars != cps.size()) __builtin_trap();

  std::string units, expected_units;
  for (const std::string& u : sh::break_units(text)) units += u;
  for (char32_t cp : cps)
    if (cp != 0x200B) core::utf8::append(expected_units, cp == '\t' ? U' ' : cp);
  if (units != expected_units) __builtin_trap();
  std::string words;
  for (const std::string& w : sh::split_words(text)) words += w;
  if (words != clean) __builtin_trap();
  sh::arabic_presentation_forms(text);

  sh::TextShaper& s = shaper();
  const float px = 6.0f + static_cast<float>(flags % 40);
  if (!std::isfinite(sh::measure_width(s, text, flags & 2, px))) __builtin_trap();
  if (sh::wrap_lines(s, text, flags & 2, static_cast<float>(flags), px).empty()) __builtin_trap();
  gfx::Texture target = gfx::texture::new_transparent(96, 48);
  gfx::font::TextStyle style;
  style.size = px;
  style.edge_left = static_cast<float>(flags & 3);
  sh::TextBoxOptions options;
  options.fit = flags & 8;
  options.single_line = flags & 16;
  options.shadow = flags & 32;
  options.shadow_color = 0x80000000u;
  options.align = static_cast<uint8_t>(flags >> 6);
  sh::draw_text_box(s, target, style, {2, 2, 90, 44}, text, options);
  return 0;
}
