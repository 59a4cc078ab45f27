// Fuzzes text layout with tags: the first byte picks the encoding, the glyph
// limit and whether tags are read; the rest is the text. The picture drawn on
// first read is held to the one drawn at every call, the bytes the layout
// counts to the bytes it holds, and a small budget is never passed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/encoding.h"
#include "core/image_budget.h"
#include "parts/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::span<const uint8_t> text(data + 1, size - 1);
  gfx::font::FontManager fonts;
  // The engine reads an encoding byte of 5 or more as Shift-JIS, and so does this.
  fonts.encoding = core::encoding::clamp(control % 6);
  parts::TextContent c;
  c.tags_enabled = control & 0x08;
  c.glyph_limit = (control >> 4) & 0x07;
  gfx::Texture texture;
  const auto [width, height] = parts::text::append_text(c, core::VexlonString::from_slice(text), texture, fonts);
  if (width != texture.width || height != texture.height) __builtin_trap();
  if (c.layout_bytes != parts::text::layout_bytes_of(c)) __builtin_trap();

  // Every glyph is one character of one to four bytes, a line never holds
  // more than the limit, and a ruby's span lies inside its line.
  std::vector<uint8_t> laid;
  std::size_t lines_over = 0;
  for (const parts::TextLine& line : c.lines) {
    if (c.glyph_limit > 0 && line.glyphs.size() > static_cast<std::size_t>(c.glyph_limit)) ++lines_over;
    for (const parts::TextGlyph& g : line.glyphs) {
      if (g.bytes.empty() || g.bytes.size() > 4) __builtin_trap();
      laid.insert(laid.end(), g.bytes.begin(), g.bytes.end());
    }
  }
  if (lines_over) __builtin_trap();
  for (const parts::RubySpan& r : c.rubies)
    if (r.line >= c.lines.size() || r.first >= r.end || r.end > c.lines[r.line].glyphs.size()) __builtin_trap();
  // Without tags (and outside the GBK kana repair) the glyphs are the text
  // up to its first NUL without the line-break bytes that start a character.
  if (!c.tags_enabled && fonts.encoding != core::TextEncoding::Gbk) {
    const std::span<const uint8_t> stored = c.text.bytes();
    std::vector<uint8_t> want;
    for (std::size_t i = 0; i < stored.size() && stored[i] != 0;) {
      if (stored[i] == 0x0A || stored[i] == 0x0D) {
        ++i;
        continue;
      }
      const std::size_t n = parts::text::char_length(stored.subspan(i), fonts.encoding);
      want.insert(want.end(), stored.begin() + i, stored.begin() + i + n);
      i += n;
    }
    if (want != laid) __builtin_trap();
  }
  // Added in two pieces with the drawing left to the first read, the sizes
  // and the picture are those of the same pieces drawn at each call.
  {
    parts::TextContent now, later;
    now.tags_enabled = later.tags_enabled = c.tags_enabled;
    now.glyph_limit = later.glyph_limit = c.glyph_limit;
    gfx::Texture drawn, waiting;
    const std::size_t cut = text.size() / 2;
    for (const std::span<const uint8_t> piece : {text.first(cut), text.subspan(cut)}) {
      const auto piece_text = core::VexlonString::from_slice(piece);
      const auto a = parts::text::append_text(now, piece_text, drawn, fonts);
      const auto b = parts::text::append_text_later(later, piece_text, waiting, fonts);
      if (a != b) __builtin_trap();
    }
    parts::text::settle_picture(later, waiting, fonts);
    if (drawn.width != waiting.width || drawn.height != waiting.height || !(drawn.pixels == waiting.pixels))
      __builtin_trap();
  }
  // Against a budget of a few lines, pieces (and a relayout) never take it
  // past its limit; a refused piece leaves the text and glyphs as they were,
  // and what the layout counts is what it holds.
  {
    const auto budget = core::ImageBudget::create(1024 + 4 * text.size());
    gfx::font::FontManager counted;
    counted.encoding = fonts.encoding;
    counted.image_budget = budget;
    parts::TextContent small;
    small.tags_enabled = c.tags_enabled;
    small.glyph_limit = c.glyph_limit;
    gfx::Texture t;
    const std::size_t cut = text.size() / 3;
    for (const std::span<const uint8_t> piece : {text.first(cut), text.subspan(cut), text.first(cut)}) {
      const std::size_t stored = small.text.size();
      std::size_t before = 0;
      for (const parts::TextLine& line : small.lines) before += line.glyphs.size();
      parts::text::append_text_later(small, core::VexlonString::from_slice(piece), t, counted);
      if (budget->in_use() > budget->limit() || small.layout_bytes != parts::text::layout_bytes_of(small))
        __builtin_trap();
      if (small.text.size() == stored) {
        std::size_t after = 0;
        for (const parts::TextLine& line : small.lines) after += line.glyphs.size();
        if (after != before) __builtin_trap();
      }
    }
    parts::text::relayout(small, t, counted);
    if (budget->in_use() > budget->limit() || small.layout_bytes != parts::text::layout_bytes_of(small))
      __builtin_trap();
  }
  // A relayout of the stored text gives the same lines.
  const std::size_t glyphs = laid.size();
  parts::text::relayout(c, texture, fonts);
  if (c.layout_bytes != parts::text::layout_bytes_of(c)) __builtin_trap();
  std::size_t again = 0;
  for (const parts::TextLine& line : c.lines)
    for (const parts::TextGlyph& g : line.glyphs) again += g.bytes.size();
  if (again != glyphs) __builtin_trap();
  return 0;
}
