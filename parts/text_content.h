// The record of a text part state: the laid-out lines of glyphs, the ruby
// spans over them, the background boxes behind them, the two styles and the
// settings the text setters store.
//
// Lines hold the game-encoded bytes of every glyph, so drawing needs nothing
// but the record and the font manager. The stored text is the whole text the
// script handed in (tags included): a relayout lays it out again from the
// start, while an append lays out only the new piece at the saved pen.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/image_budget.h"
#include "core/vexlon_string.h"
#include "gfx/font.h"

namespace parts {

// The one to four bytes of one character in the game's encoding, held in the
// glyph itself: a long line costs no allocation per character.
class GlyphBytes {
 public:
  static constexpr std::size_t kCapacity = 4;
  GlyphBytes() = default;
  explicit GlyphBytes(std::span<const uint8_t> bytes) : m_size(static_cast<uint8_t>(std::min(bytes.size(), kCapacity))) {
    std::copy_n(bytes.begin(), m_size, m_bytes.begin());
  }
  const uint8_t* data() const { return m_bytes.data(); }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const uint8_t* begin() const { return m_bytes.data(); }
  const uint8_t* end() const { return m_bytes.data() + m_size; }
  uint8_t operator[](std::size_t i) const { return m_bytes[i]; }

 private:
  std::array<uint8_t, kCapacity> m_bytes{};
  uint8_t m_size = 0;
};

struct TextGlyph {
  GlyphBytes bytes;
  float advance = 0;  // measured advance plus the style's character spacing
  float extent = 0;   // the larger of the measured advance and the drawn width
  std::optional<gfx::font::Color> color;
};

struct TextLine {
  std::vector<TextGlyph> glyphs;
  float width = 0;
  int32_t height = 0;
  // The sum of the advances of the glyphs, added in order: where the next
  // glyph goes.
  float advance_sum = 0;
};

struct RubySpan {
  core::VexlonString text;
  std::size_t line = 0;
  std::size_t first = 0, end = 0;  // glyph indexes within the line, end exclusive
};

// A box drawn behind `count` glyphs from glyph `first` (counted over all
// lines); `value` is kept for whoever adds ranges and is read by nothing here.
struct TextBackgroundRange {
  int32_t value = 0;
  int32_t first = 0;
  int32_t count = 0;
  gfx::font::Color color{0, 0, 0, 0};
  bool operator==(const TextBackgroundRange& o) const {
    return value == o.value && first == o.first && count == o.count && color.packed() == o.color.packed();
  }
};

inline gfx::font::TextStyle default_text_style(float size) {
  gfx::font::TextStyle s;
  s.face = 0;
  s.size = size;
  s.bold_width = 0;
  s.weight = 400;
  s.color = {255, 255, 255, 255};
  s.edge_color = {0, 0, 0, 255};
  return s;
}

// A picture whose drawing waits for its first reader (text::settle_picture):
// an append leaves the texture empty and keeps here the size the drawing
// will have and the bytes reserved for it, so the budget counts exactly
// what it would if the picture had been drawn at once. Copies of the record
// share the one reservation, as copies of a drawn picture share its pixels.
struct TextPendingPicture {
  int32_t width = 0, height = 0;
  int64_t ruby_band = 0;
  std::shared_ptr<core::ImageBudget::Lease> lease;
};

// The size of every line but the last, summed as the lines are laid out: an
// append changes only the last line and adds new ones, so the size of the
// picture is known without walking every line again. It holds for the x
// offset and line spacing it was summed with.
struct TextMeasuredLines {
  std::size_t count = 0;
  int64_t width = 1;   // the widest drawn width, at least 1
  int64_t height = 0;  // line heights and the spacing after each
  bool any_glyph = false;
  float x_offset = 0;
  int32_t line_spacing = 0;
};

struct TextContent {
  std::vector<TextLine> lines;
  std::vector<RubySpan> rubies;
  std::vector<TextBackgroundRange> background_ranges;
  gfx::font::TextStyle style = default_text_style(16);
  gfx::font::TextStyle ruby_style = default_text_style(10);
  core::VexlonString text;
  int32_t line_spacing = 0;
  float pen_x = 0;
  int32_t pen_y = 0;
  int32_t ruby_char_spacing = 0;
  int32_t glyph_limit = 0;
  float x_offset = 0;
  int32_t text_position = 0;
  bool tags_enabled = false;
  // Set once a line is wider than the widest texture there can be: the
  // drawing is refused whatever follows, so later glyphs are kept unmeasured
  // (advance and extent 0, the pen stays) until the next clear or relayout.
  bool past_widest_texture = false;

  std::optional<TextPendingPicture> pending_picture;
  TextMeasuredLines measured;

  // What the layout and the stored text hold in memory (the glyph, line and
  // ruby storage as allocated, the ruby texts, the text's bytes), kept up to
  // date as they grow, and its reservation in the run's budget (through the
  // fonts), grown before any storage grows and trimmed to the bytes when a
  // layout is done: a text counts as its picture does, so no text can grow
  // past the budget. Copies of the record share the one reservation.
  uint64_t layout_bytes = 0;
  std::shared_ptr<core::ImageBudget::Lease> layout_lease;
  // Set while a layout runs when the budget refused storage a step needed:
  // the step did not happen and the layout is given up.
  bool layout_refused = false;
  // Set by an append whose piece or picture was refused (the budget, or a
  // picture past the image limit): the part setters answer false.
  bool append_refused = false;
};

}  // namespace parts
