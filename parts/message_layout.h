// Message text: the markup of a window's text turned into runs (stretches
// of characters with one style, timing and alignment, and line breaks), and
// the runs wrapped, measured, placed and rendered into glyph images.
//
// Markup: "${" tag "}" for font, time, pos and ruby, 0x0A for a line break.
// The scanner works on the game-encoded bytes and never misreads a trail
// byte as a tag or line break; tag texts are decoded to UTF-8 to be read.
// Errors in markup are never reported: an unknown or unclosed tag shows as
// text, and values that do not parse are ignored.
//
// Sizes: a tag can set any font size. Metrics and images use the font
// layer's largest size at most. The glyph images count in the run's image
// budget through the fonts' lease: the first one it refuses warns, and it
// and the glyphs after it keep their boxes and timing without an image. Fonts
// that keep no budget hold the glyph images of one layout to
// kMaxLayoutImagePixels instead, past which glyphs go without images in the
// same way (one warning per layout).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "core/vexlon_string.h"
#include "gfx/font.h"
#include "parts/message_window_types.h"

namespace parts {

struct MessageRuby {
  core::VexlonString text;
  gfx::font::TextStyle style;
};

struct MessageRun {
  std::vector<std::vector<uint8_t>> characters;
  gfx::font::TextStyle style;
  std::optional<MessageRuby> ruby;
  int32_t letter_spacing = 0;
  int32_t ms_per_char = 0;
  int32_t alignment = 7;
  bool line_break = false;
};

namespace message_windows {

// Pixels of glyph and ruby images one layout holds at most when its fonts
// keep no image budget: 80 Mpx, over four times a full 1920 x 1080 page of
// edged text at the largest host text scale (some 990 characters of 17,700
// pixels each).
inline constexpr int64_t kMaxLayoutImagePixels = 80ll * 1024 * 1024;

// The characters of `bytes` cut by the game encoding.
std::vector<std::vector<uint8_t>> cut_characters(std::span<const uint8_t> bytes, core::TextEncoding encoding);

// First phase: the runs of the request's text.
std::vector<MessageRun> make_runs(const MessageLayoutRequest& request, core::TextEncoding encoding);
void push_run(int32_t letter_spacing, std::vector<MessageRun>& runs, bool& pending_line_break, bool line_break,
              std::span<const uint8_t> bytes, const gfx::font::TextStyle& style, int32_t ms_per_char, int32_t alignment,
              std::optional<MessageRuby> ruby, core::TextEncoding encoding);
void apply_font_attributes(gfx::font::TextStyle& style, std::string_view tag);
std::optional<int32_t> parse_int_prefix(std::string_view s);
std::optional<float> parse_float_prefix(std::string_view s);

// H(style): the size with the text scale, rounded up to even, plus the edge
// or bold pad above and below.
int32_t style_height(const gfx::font::FontManager& fonts, const gfx::font::TextStyle& style);

// Both phases.
MessageLayout layout_text(const MessageLayoutRequest& request, gfx::font::FontManager& fonts);
// The second phase over given runs.
MessageLayout layout_runs(std::vector<MessageRun> runs, const MessageLayoutRequest& request,
                          gfx::font::FontManager& fonts);

}  // namespace message_windows
}  // namespace parts
