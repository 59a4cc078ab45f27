// Fuzzes message-window markup and layout: the first byte picks the
// encoding, the second the wrap width; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/encoding.h"
#include "parts/message_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  gfx::font::FontManager fonts;
  // The engine reads an encoding byte of 5 or more as Shift-JIS, and so does this.
  fonts.encoding = core::encoding::clamp(data[0] % 6);
  parts::MessageLayoutRequest request;
  request.wrap = data[1] & 1;
  request.wrap_width = data[1] >> 1;
  request.ms_per_char = 23;
  request.text = core::VexlonString::from_slice(std::span(data + 2, size - 2));
  const auto runs = parts::message_windows::make_runs(request, fonts.encoding);
  std::size_t characters = 0;
  for (const parts::MessageRun& r : runs) {
    // A line break holds no characters; every character is one to four bytes.
    if (r.line_break && !r.characters.empty()) __builtin_trap();
    for (const auto& c : r.characters)
      if (c.empty() || c.size() > 4) __builtin_trap();
    characters += r.characters.size();
  }
  const parts::MessageLayout l = parts::message_windows::layout_text(request, fonts);
  // Every character becomes one glyph, every segment names glyphs that
  // exist, reveal windows run forward, and the images stay in their budget.
  if (l.glyphs.size() != characters) __builtin_trap();
  int64_t pixels = 0, last_end = 0;
  for (const parts::MessageSegment& s : l.segments) {
    if (uint64_t{s.first_glyph} + s.glyph_count > l.glyphs.size()) __builtin_trap();
    if (s.start < last_end || s.end < s.start) __builtin_trap();
    last_end = s.end;
    if (s.ruby_image) pixels += int64_t{s.ruby_image->width} * s.ruby_image->height;
  }
  for (const parts::MessageGlyph& g : l.glyphs) pixels += int64_t{g.image.width} * g.image.height;
  if (pixels > parts::message_windows::kMaxLayoutImagePixels) __builtin_trap();
  if (l.texture_width < 1 || l.texture_height < 1) __builtin_trap();
  return 0;
}
