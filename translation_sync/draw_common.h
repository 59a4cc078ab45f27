// What every overlay drawing shares: saturating coordinate arithmetic, the
// text-box options of translated text, and the choice between the plain and
// the bilingual drawing.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/numeric.h"
#include "gfx/text_box.h"

namespace translation_sync {

inline int32_t sat_add(int32_t a, int32_t b) {
  return core::saturating_i32(static_cast<double>(a) + static_cast<double>(b));
}
inline int32_t sat_sub(int32_t a, int32_t b) {
  return core::saturating_i32(static_cast<double>(a) - static_cast<double>(b));
}
// A float made an integer: truncated, saturated, 0 for NaN.
inline int32_t to_int(float v) { return std::isnan(v) ? 0 : core::saturating_i32(std::trunc(static_cast<double>(v))); }
// Rounded halves away from zero, then made an integer.
inline int32_t round_half_away(float v) { return to_int(std::round(v)); }

// The bilingual drawing needs room for two texts: boxes at least this high.
constexpr int32_t kBilingualMinHeight = 48;

// No shadow, the pass's language, shrink to fit, one or more lines.
inline gfx::shaping::TextBoxOptions box_options(const std::optional<std::string>& language) {
  gfx::shaping::TextBoxOptions o;
  o.language = language;
  o.fit = true;
  return o;
}

// The translation alone, or in the bilingual mode above its smaller source
// text when the box is high enough and not a single line.
inline void draw_translation(gfx::shaping::TextShaper& shaper, gfx::Texture& target, const gfx::font::TextStyle& style,
                             gfx::shaping::BoxRect box, std::string_view translated, std::string_view source,
                             const gfx::shaping::TextBoxOptions& options, uint8_t display_mode, int32_t tested_height) {
  if (display_mode == 2 && tested_height >= kBilingualMinHeight && !options.single_line)
    gfx::shaping::draw_text_fitted(shaper, target, style, box, translated, source, options);
  else
    gfx::shaping::draw_text_box(shaper, target, style, box, translated, options);
}

}  // namespace translation_sync
