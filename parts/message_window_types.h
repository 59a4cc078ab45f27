// The message window's records: its fonts and mode marks, the request its
// text is laid out from, and the laid-out text with its pre-rendered glyphs.
//
// A layout is made once per request (text, styles, spacing, timing) and kept
// in the widget; every update only blends its glyph images into the text
// texture with their reveal opacities, so no text is drawn while a page fades
// in. A layout owns its images; the widget is a plain value, so copying a
// window copies them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/vexlon_string.h"
#include "gfx/font.h"
#include "gfx/texture.h"

namespace parts {

// A colour as scripts give it: three i32, clamped to 0..255 where used.
struct Rgb {
  int32_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct MessageWindowFont {
  int32_t face = 0;
  int32_t size = 26;
  Rgb rgb{255, 255, 255};
  float bold = 0;
  Rgb edge_rgb{0, 0, 0};
  float edge = 0;
};

// One mode mark: 0 auto mode, 1 skip mode, 2 key wait.
struct ModeMark {
  core::VexlonString cg_name;
  core::VexlonString flat_name;
  int32_t start_no = 0;
  int32_t nr_cg = 0;
  int32_t time_per_cg = 0;
  std::array<int32_t, 3> pos{};  // x, y, z
  bool show = false;
};

// What a mark part was last loaded from.
struct ModeMarkKey {
  core::VexlonString cg_name;
  core::VexlonString flat_name;
  int32_t start_no = 0, nr_cg = 0, time_per_cg = 0;
  bool operator==(const ModeMarkKey&) const = default;
};

// Everything the layout of a window's text depends on; a window lays its
// text out again exactly when this changes.
struct MessageLayoutRequest {
  uint32_t wrap = 0;
  int32_t wrap_width = 0;
  gfx::font::TextStyle main_style;
  std::optional<gfx::font::TextStyle> ruby_style;
  core::VexlonString text;
  int32_t letter_spacing = 0;
  int32_t line_spacing = 0;
  int32_t ms_per_char = 0;
  int32_t alignment = 7;
  int32_t text_origin_mode = 1;
  int32_t ruby_char_space = 0;
  int32_t ruby_line_space = 0;
};
// Field by field, floats by their bits (so a NaN setting does not lay the
// text out on every update), the text by its bytes.
bool same_request(const MessageLayoutRequest& a, const MessageLayoutRequest& b);
bool same_style_bits(const gfx::font::TextStyle& a, const gfx::font::TextStyle& b);

struct MessageGlyph {
  gfx::Texture image;
  std::string text;  // UTF-8; empty when the character decodes to nothing
  int32_t image_x = 0, image_y = 0;
  float box_x = 0, box_y = 0, box_width = 0, box_height = 0;
};

struct MessageSegment {
  std::optional<gfx::Texture> ruby_image;
  int32_t ruby_x = 0, ruby_y = 0;
  uint32_t first_glyph = 0;
  uint32_t glyph_count = 0;
  int32_t ms_per_char = 0;  // 0 once the segment is fully shown
  int32_t start = 0, end = 0;
};

struct MessageLayout {
  std::vector<MessageSegment> segments;
  std::vector<MessageGlyph> glyphs;
  MessageLayoutRequest request;
  int32_t texture_width = 1, texture_height = 1;
  int32_t text_width = 0, text_height = 0;
  int32_t margin = 2, text_top = 2;
};

}  // namespace parts
