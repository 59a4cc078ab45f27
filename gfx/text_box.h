// The text box: free UTF-8 text laid out in a rectangle of a texture. It picks
// the direction, wraps the text, shrinks the font until the text fits when
// asked to, cuts a single line with an ellipsis, aligns the lines and draws
// each with a shadow, an outline and the glyphs. Lines come from the text
// shaper's run cache, so a box drawn every frame shapes each line once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gfx/font.h"
#include "gfx/text_shaper.h"
#include "gfx/texture.h"

namespace gfx::shaping {

enum class Align : uint8_t { Left = 0, Right = 1, Centre = 2, Automatic = 255 };

struct TextBoxOptions {
  bool shadow = false;
  int32_t shadow_dx = 0;
  int32_t shadow_dy = 0;
  uint32_t shadow_color = 0;            // packed R low; no shadow while its alpha is 0
  std::optional<std::string> language;  // the shaper's language when absent
  int32_t line_space = 0;
  bool fit = false;
  bool single_line = false;
  // 0 left, 1 right, 255 automatic (right for right-to-left text), any other
  // value centre.
  uint8_t align = static_cast<uint8_t>(Align::Automatic);
  uint8_t min_edge = 0;
};

struct TextBoxResult {
  uint64_t lines = 0;
  uint16_t size = 0;
  bool rtl = false;
  int32_t bottom = 0;
};

struct BoxRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Sizes of the box: a style size is scaled and kept in 10..128 pixels, and the
// size drawn in 10..256.
constexpr float kMinBoxSize = 10;
constexpr float kMaxBoxSize = 128;
constexpr int32_t kMaxDrawnBoxSize = 256;
// Outlines are at most this wide: wider ones swallow the glyphs at box sizes.
constexpr int32_t kMaxBoxEdge = 6;
// The fit loop shrinks by 10 % a round, at most this many rounds.
constexpr int kFitRounds = 10;

TextBoxResult draw_text_box(TextShaper& shaper, Texture& target, const font::TextStyle& style, BoxRect rect,
                            std::string_view text, const TextBoxOptions& options);

// A main text and, below it in smaller, dimmer type, a secondary text (for
// example a translation above its source) in one rectangle.
void draw_text_fitted(TextShaper& shaper, Texture& target, const font::TextStyle& style, BoxRect rect,
                      std::string_view main_text, std::string_view secondary_text, const TextBoxOptions& options);

}  // namespace gfx::shaping
