// Text measuring and drawing over the glyph dispatcher, and the glyph blits.
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "core/numeric.h"
#include "core/utf8.h"
#include "gfx/coverage_sum.h"
#include "gfx/draw.h"
#include "gfx/draw_area.h"
#include "gfx/font.h"
#include "gfx/stroke_draw.h"

namespace gfx::font {

namespace {

// One character taken from the front of a text, with the number of bytes it used. The decoding
// loops cut length bytes off after each character, so it must be at least 1 to end the loop and
// must not exceed what is left.
struct Decoded {
  uint32_t code = 0;
  std::size_t length = 1;
};

// Swaps in U+00E9 for U+005E or U+FF89 when the manager's matching flag is set. Both the measuring
// and the drawing paths for outline faces go through here, so the width stays that of the
// character drawn; codes for bitmap faces skip it.
uint32_t substitute(const FontManager& m, uint32_t cp) {
  if ((cp == 0x5E && m.caret_as_e_acute) || (cp == 0xFF89 && m.kana_no_as_e_acute)) return 0xE9;
  return cp;
}

// One character of game text starting at bytes[0] (bytes is not empty).
Decoded next_game_char(const FontManager& m, std::span<const uint8_t> bytes, bool bitmap) {
  // Bitmap faces under Shift-JIS keep the raw byte code instead of a Unicode value: the bytes 0x82
  // 0xA0 give code 0x82A0 with length 2, and 0x41 gives 0x41 with length 1.
  if (bitmap && m.encoding == core::TextEncoding::ShiftJis) {
    const uint8_t b = bytes[0];
    // Bytes 0xA0 to 0xDF stand alone. A lead byte at the very end of the text has no partner and
    // is returned as a one-byte code, so the second byte is not read past the end.
    if (((b >= 0x80 && b <= 0x9F) || b >= 0xE0) && bytes.size() >= 2) return {(uint32_t{b} << 8) | bytes[1], 2};
    return {b, 1};
  }
  const auto [cp, len] = core::encoding::decode_char(bytes, m.encoding);
  // The clamp keeps the length usable whatever the decoder reports: 0 becomes 1 so that the caller
  // moves on, and a length beyond the end is cut so that subspan stays in range.
  const std::size_t n = std::clamp<std::size_t>(len, 1, bytes.size());
  // Under the other encodings a bitmap face gets its code from the Unicode value through
  // to_script_code; a value that is not a scalar passes through unchanged.
  if (bitmap) return {is_scalar_value(cp) ? to_script_code(cp) : cp, n};
  return {substitute(m, cp), n};
}

// The text up to its first zero byte, after the GBK kana repair.
std::span<const uint8_t> game_text(const FontManager& m, std::span<const uint8_t> text,
                                   std::optional<std::vector<uint8_t>>& fixed) {
  // The repaired bytes live in the caller's optional and the returned span may point into them, so
  // the caller has to keep that optional alive for as long as it reads the span.
  if (m.encoding == core::TextEncoding::Gbk) {
    fixed = core::encoding::fix_sjis_kana_in_gbk(text, m.encoding);
    if (fixed) text = *fixed;
  }
  const auto zero = std::find(text.begin(), text.end(), uint8_t{0});
  return text.first(static_cast<std::size_t>(zero - text.begin()));
}

// One UTF-8 character; a malformed sequence yields U+FFFD for its first byte.
Decoded next_utf8(std::string_view s) {
  const auto [cp, n] = utf8_char(s);
  return n == 0 ? Decoded{0xFFFD, 1} : Decoded{cp, n};
}

// Turns a bitmap-face code back into a character for the outline fallback and the half-width test.
// A set top bit marks the low 31 bits as the character itself; otherwise the code is split into
// its Shift-JIS bytes, so 0x82A0 becomes 0x82 0xA0 and 0x41 stays one byte. Shift-JIS is used here
// whatever the manager's encoding is.
uint32_t bitmap_code_to_char(uint32_t code) {
  if (code & 0x80000000u) return code & 0x7FFFFFFFu;
  uint8_t bytes[2];
  std::size_t n = 0;
  if (code > 0xFF) bytes[n++] = static_cast<uint8_t>(code >> 8);
  bytes[n++] = static_cast<uint8_t>(code);
  return core::encoding::decode_char(std::span<const uint8_t>(bytes, n), core::TextEncoding::ShiftJis).first;
}

// The widest of the four edges, which decides whether an edge is drawn at all. Widths that are not
// a number are skipped, and negative ones lose against the starting 0, so the result is never
// below 0.
float max_edge(const TextStyle& s) {
  float e = 0;
  for (float v : {s.edge_left, s.edge_up, s.edge_right, s.edge_down})
    if (!std::isnan(v)) e = std::max(e, v);
  return e;
}

// How a pass meets the pixels already there. Mode 0 replaces the colour and keeps the larger
// alpha, mode 3 leaves the colour and writes alpha, and the others mix the colour by source alpha
// and leave the target's alpha as it was.
BlendState mode_blend(uint8_t mode) {
  using F = BlendFactor;
  switch (mode) {
    case 0: {
      BlendState b = blend::make(F::One, F::Zero, F::One, F::Zero);
      b.eq_alpha = BlendEquation::Max;
      return b;
    }
    case 3: return blend::make(F::Zero, F::One, F::One, F::Zero);
    default: return blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::One);
  }
}

// Half of text_padding, since render_glyph_run adds it once before and once after a glyph. With
// bold 1.2 and left and right edges 1 and 2 it is 2 + 1.5 = 3.5, and the padding is 4 + 1 + 2 = 7.
// Change the two together, or measured and drawn widths drift apart.
float edge_offset_of(const FontManager& m, const TextStyle& s) {
  return m.edge_padding ? std::ceil(s.bold_width) + (s.edge_left + s.edge_right) * 0.5f : 0.0f;
}

}  // namespace

std::pair<uint32_t, std::size_t> utf8_char(std::string_view s) {
  const core::utf8::Char c = core::utf8::first_char(s);
  return {c.length ? static_cast<uint32_t>(c.code) : 0, c.length};
}

// Decodes a whole game text into codes of the form the face expects, so the result belongs to that
// face: bitmap faces and outline faces number the same character differently.
std::vector<TextChar> decode_text(const FontManager& m, std::span<const uint8_t> text, uint32_t face) {
  // Declared before the span because the span may view these bytes until the loop ends.
  std::optional<std::vector<uint8_t>> fixed;
  std::span<const uint8_t> t = game_text(m, text, fixed);
  const bool bitmap = bitmap_mode(m, face);
  std::vector<TextChar> out;
  while (!t.empty()) {
    const Decoded d = next_game_char(m, t, bitmap);
    // The space flag comes from the raw byte, before any conversion of the code, and later selects
    // space_scale_x in render_glyph_run.
    out.push_back({d.code, t[0] == 0x20});
    t = t.subspan(d.length);
  }
  return out;
}

std::vector<TextChar> utf8_chars(const FontManager& m, std::string_view text, uint32_t face) {
  const bool bitmap = bitmap_mode(m, face);
  std::vector<TextChar> out;
  while (!text.empty()) {
    const Decoded d = next_utf8(text);
    // The space test uses the decoded character, not the converted code, since to_script_code may
    // renumber it.
    out.push_back({bitmap ? to_script_code(d.code) : substitute(m, d.code), d.code == 0x20});
    text.remove_prefix(d.length);
  }
  return out;
}

// The nominal advance of one character: the rounded size for a full-width character and half of it
// for a half-width one, so 24 gives 24 or 12. No glyph is rasterised. A bitmap face under
// Shift-JIS answers with the slot's own advance where it has one.
float glyph_metrics(const FontManager& m, uint32_t face, uint32_t code, bool sr_fallback, float size) {
  const float s = effective_size(m, size);
  float used = s;
  uint32_t ch = code;
  if (bitmap_mode(m, face)) {
    const BitmapFont& slot = *m.custom_slots[face - kFirstBitmapFace];
    bool fall = true;
    if (!(code & 0x80000000u) && m.encoding == core::TextEncoding::ShiftJis) {
      const float w = bitmap_advance(slot, code, s);
      if (w != 0.0f) return w;
      // A zero advance means the slot offers no width for this code. Without the fallback the
      // character takes no room; with it, the nominal width is worked out below.
      if (!sr_fallback) return 0.0f;
    }
    if (fall) {
      const float b = nearest_bitmap_size(slot, s);
      ch = bitmap_code_to_char(code);
      // The fallback works at three quarters of the slot's nearest size: 32 gives 24, hence 12 for
      // a half-width character. pair_advance uses the same factor, so keep them equal.
      used = sr_fallback ? b * 0.75f : b;
    }
  }
  const int32_t z = std::max(1, round_i32(used));
  return is_half_width(ch) ? static_cast<float>(z) * 0.5f : static_cast<float>(z);
}

// Room added around each character, not once per text: the bold width rounded up on both sides
// plus the left and right edges. It is 0 unless the manager asks for edge padding.
float text_padding(const FontManager& m, const TextStyle& s) {
  return m.edge_padding ? 2.0f * std::ceil(s.bold_width) + s.edge_left + s.edge_right : 0.0f;
}

// Sums the fixed metrics and the padding per character, then scales the sum. Font spacing and the
// separate scale for spaces do not enter here, whereas render_glyph_run applies both.
float text_width(const FontManager& m, const TextStyle& style, std::span<const uint8_t> text) {
  const float pad = text_padding(m, style);
  float total = 0;
  for (const TextChar& c : decode_text(m, text, style.face))
    total += glyph_metrics(m, style.face, c.code, style.sr_fallback, style.size) + pad;
  return total * style.scale_x;
}

// Measures the first character alone, however long the text is. Empty text, or text starting with
// a zero byte, measures 0 and is not handed to the decoder, which needs at least one byte.
float measure_raw(const FontManager& m, const TextStyle& style, std::span<const uint8_t> text) {
  if (text.empty() || text[0] == 0) return 0.0f;
  const Decoded d = next_game_char(m, text, bitmap_mode(m, style.face));
  return glyph_metrics(m, style.face, d.code, style.sr_fallback, style.size);
}

float measure_text(const FontManager& m, const TextStyle& style, std::span<const uint8_t> text) {
  return (measure_raw(m, style, text) + text_padding(m, style)) * style.scale_x;
}

float measure_text_glyph_width(FontManager& m, const TextStyle& style, std::span<const uint8_t> text) {
  return measured_glyph_width(m, style, text, measure_text(m, style, text));
}

// Widens an already measured width mt to the padded cell of the glyph if that is larger. With cell
// width 20, both scales 1, padding 2 and mt 18 the result is 22; with mt 25 it stays 25.
float measured_glyph_width(FontManager& m, const TextStyle& style, std::span<const uint8_t> text, float mt) {
  if (text.empty() || text[0] == 0) return mt;
  const Decoded d = next_game_char(m, text, bitmap_mode(m, style.face));
  // The glyph's cell, not the glyph: a layout measured for a picture that
  // turns out too large for the image limits or the budget draws nothing.
  const GlyphRef g = glyph_cell(m, style.face, d.code, weight_class(style.weight), style.sr_fallback, style.size);
  // Without a cell there is nothing to compare, so the nominal width stands.
  if (g.cell_width == 0) return mt;
  return std::max(mt, (m.x_scale * static_cast<float>(g.cell_width) + text_padding(m, style)) * style.scale_x);
}

float measure_utf8_raw(const FontManager& m, const TextStyle& style, std::string_view text) {
  if (text.empty()) return 0.0f;
  const uint32_t cp = next_utf8(text).code;
  // The same mapping as in utf8_chars, so that a character is measured under the code it is drawn
  // with.
  const uint32_t code = bitmap_mode(m, style.face) ? to_script_code(cp) : substitute(m, cp);
  return glyph_metrics(m, style.face, code, style.sr_fallback, style.size);
}

float measure_utf8_text(const FontManager& m, const TextStyle& style, std::string_view text) {
  return (measure_utf8_raw(m, style, text) + text_padding(m, style)) * style.scale_x;
}

// The font's own advance plus the kerning towards the next character, scaled from font units to
// pixels. At size 20 with 1000 units per em, an advance of 500 and a kerning of -50 give 10 - 1 =
// 9. A next value that is no scalar, such as a marker for the end of text, adds no kerning.
float kerned_advance(const FontFace& face, uint32_t code, uint32_t next, float size) {
  if (!is_scalar_value(code) || !face.font) return 0.0f;
  const int32_t z = std::isnan(size) ? 1 : std::max(1, round_i32(size));
  // A font that reports no units per em counts as 1000, and a reported 0 is raised to 1 so that
  // the division below stays finite.
  const uint32_t upem = std::max<uint32_t>(1, face.font->units_per_em().value_or(1000));
  const float f = static_cast<float>(z) / static_cast<float>(upem);
  const uint32_t gid = face.font->glyph_id(code);
  float a = static_cast<float>(face.font->advance(gid)) * f;
  if (is_scalar_value(next)) a += static_cast<float>(face.font->kerning(gid, face.font->glyph_id(next))) * f;
  return a;
}

// The kerned counterpart of glyph_metrics, with the same order of choices: the slot's own advance
// first, then 0 without the fallback, then an outline face. Both codes must be in the form
// decode_text gives for this face.
float pair_advance(FontManager& m, uint32_t face, uint32_t code, uint32_t next, bool sr_fallback, float size) {
  const float s = effective_size(m, size);
  if (bitmap_mode(m, face)) {
    const BitmapFont& slot = *m.custom_slots[face - kFirstBitmapFace];
    if (!(code & 0x80000000u) && m.encoding == core::TextEncoding::ShiftJis) {
      const float w = bitmap_advance(slot, code, s);
      if (w != 0.0f) return w;
      if (!sr_fallback) return 0.0f;
    }
    const float b = nearest_bitmap_size(slot, s);
    const uint32_t c1 = bitmap_code_to_char(code), c2 = bitmap_code_to_char(next);
    return kerned_advance(face_of_choice(m, face_for_char(m, 0, c1)), c1, c2, sr_fallback ? b * 0.75f : b);
  }
  return kerned_advance(face_of_choice(m, face_for_char(m, face, code)), code, next, s);
}

float actual_font_size(const FontManager& m, uint32_t face, float size) {
  const float c = effective_size(m, size);
  if (bitmap_mode(m, face)) return nearest_bitmap_size(*m.custom_slots[face - kFirstBitmapFace], c);
  return static_cast<float>(std::max(1, round_i32(c)));
}

// Differs from actual_font_size for bitmap faces alone, where it asks the slot for the size below
// instead of the nearest; outline faces round the same way in both.
float actual_font_size_round_down(const FontManager& m, uint32_t face, float size) {
  const float c = effective_size(m, size);
  if (bitmap_mode(m, face)) return bitmap_size_round_down(*m.custom_slots[face - kFirstBitmapFace], c);
  return static_cast<float>(std::max(1, round_i32(c)));
}

// Draws one pass of glyphs from left to right and returns how far the pen moved from p.x, not its
// end position. draw_chars may call it twice with the same start, once for the edge and once for
// the fill.
float render_glyph_run(FontManager& m, Texture& target, std::span<const TextChar> chars, const GlyphRunParams& p) {
  float pen = p.x;
  const BlendState blend = mode_blend(p.mode);
  const Color& col = p.color;
  for (const TextChar& c : chars) {
    pen += p.edge_offset;
    const GlyphRef g = rasterise_glyph(m, p.face, c.code, static_cast<int32_t>(p.weight_class), p.sr_fallback, p.size);
    if (!g.image) continue;
    // These modes copy the glyph's cell without bold or edges: the source rectangle starts at the
    // origin inside the image, which leaves out the margin around the cell.
    if (p.mode == 2 || p.mode == 3) {
      ShaderParams sp;
      if (p.mode == 2)
        sp.param = {col.r / 255.0f, col.g / 255.0f, col.b / 255.0f, 0.01f};
      else
        sp.param = {1.0f, 1.0f, 1.0f, 0.0f};
      const Rect d{core::saturating_i32(pen), p.y + g.baseline_shift, round_i32(g.cell_width * m.x_scale),
                   g.cell_height};
      draw::blit(target, d, g.image.get(), Rect{g.origin_x, g.origin_y, g.cell_width, g.cell_height}, false, false,
                 ShaderKind::Glyph, sp, blend);
    } else if (p.edges_differ) {
      // The image is wider than the cell, so it is placed back by its origin to bring the cell
      // onto the pen: with the pen at 50 and origin_x 3 the image starts at column 47.
      draw::draw_glyph_edge(target, *g.image, pen - static_cast<float>(g.origin_x), p.y + g.baseline_shift - g.origin_y,
                            m.x_scale, col.packed(), p.mode == 1, p.edges[0], p.edges[1], p.edges[2], p.edges[3],
                            g.strokes.get());
    } else {
      ShaderParams sp;
      sp.param = {col.r / 255.0f, col.g / 255.0f, col.b / 255.0f, 0.01f};
      // A width below 0.01, or one that is not a number, draws the plain glyph.
      const bool bold = p.width >= 0.01f;
      sp.level = bold ? p.width : 0.0f;
      const Rect d{round_i32(pen - static_cast<float>(g.origin_x)), p.y + g.baseline_shift - g.origin_y,
                   round_i32(g.image->width * m.x_scale), g.image->height};
      // A stroke costs many times the glyph's own coverage: it is recorded
      // once beside the glyph in the cache, by face, size, weight and kind.
      if (bold)
        draw::blit_glyph_bold(target, d, *g.image, sp, blend, g.strokes.get());
      else
        draw::blit(target, d, g.image.get(), Rect{0, 0, g.image->width, g.image->height}, false, false,
                   ShaderKind::Glyph, sp, blend);
    }
    const float scale = c.is_space ? p.space_scale_x : p.scale_x;
    // The spacing is added after scaling and is not scaled itself. With scale 1, advance 12,
    // x_scale 1, spacing 2 and edge offset 1, a glyph moves the pen by 1 + 14 + 1 = 16.
    pen += (scale * g.advance * m.x_scale + p.font_spacing) + p.edge_offset;
  }
  return pen - p.x;
}

// Draws the edge first and the text over it, from one set of parameters that is adjusted between
// the passes. The order matters, because the edge stroke also covers the glyph's inside. The
// advance returned is that of the second pass.
float draw_chars(FontManager& m, Texture& target, int32_t y, std::span<const TextChar> chars, const TextStyle& style,
                 float x, uint8_t mode) {
  GlyphRunParams p;
  p.weight_class = static_cast<uint64_t>(weight_class(style.weight));
  p.edge_offset = edge_offset_of(m, style);
  p.edges = {style.edge_left, style.edge_up, style.edge_right, style.edge_down};
  p.x = x;
  p.y = y;
  p.scale_x = style.scale_x;
  p.space_scale_x = style.space_scale_x;
  p.font_spacing = style.font_spacing;
  p.face = style.face;
  p.size = style.size;
  p.sr_fallback = style.sr_fallback;
  const float e = max_edge(style);
  bool edge_pass = false;
  if (e > 0.01f) {
    edge_pass = true;
    p.edges_differ = false;
    // Equal edges can be drawn as one round stroke of width e, while unequal ones need the
    // four-sided stroke: 2, 2, 2, 2 takes the first way and 2, 2, 2, 0 the second. An edge that is
    // not a number fails this comparison and so does not count as different.
    for (float v : p.edges)
      if (std::fabs(v - e) > 0.01f) p.edges_differ = true;
    p.color = style.edge_color;
    p.width = e;
    p.mode = mode;
    render_glyph_run(m, target, chars, p);
  }
  p.edges_differ = false;
  p.color = style.color;
  p.width = style.bold_width;
  // After an edge pass the text has to blend over it. Mode 0 would replace the colour and wipe out
  // the edge under the glyph's soft border.
  p.mode = edge_pass ? 1 : mode;
  return render_glyph_run(m, target, chars, p);
}

float draw_text_advance(FontManager& m, Texture& target, int32_t y, std::span<const uint8_t> text,
                        const TextStyle& style, float x, uint8_t mode) {
  const std::vector<TextChar> chars = decode_text(m, text, style.face);
  return draw_chars(m, target, y, chars, style, x, mode);
}

int32_t draw_text(FontManager& m, Texture& target, int32_t y, std::span<const uint8_t> text, const TextStyle& style,
                  float x, uint8_t mode) {
  return round_i32(draw_text_advance(m, target, y, text, style, x, mode));
}

float draw_utf8_text(FontManager& m, Texture& target, int32_t y, std::string_view text, const TextStyle& style, float x,
                     uint8_t mode) {
  const std::vector<TextChar> chars = utf8_chars(m, text, style.face);
  return draw_chars(m, target, y, chars, style, x, mode);
}

// Draws with the manager's current face, size, weight, colour and spacing instead of a TextStyle,
// then adds underline and strike-out as solid bars as long as the rounded advance.
void draw_text_to_map(FontManager& m, Texture& target, int32_t x, int32_t y, std::span<const uint8_t> text,
                      uint8_t mode) {
  const uint32_t face = static_cast<uint32_t>(m.draw_face);
  const std::vector<TextChar> chars = decode_text(m, text, face);
  GlyphRunParams p;
  p.weight_class = static_cast<uint64_t>(weight_class(m.draw_weight));
  p.x = static_cast<float>(x);
  p.y = y;
  p.color = m.draw_color;
  p.font_spacing = static_cast<float>(m.draw_space);
  p.face = face;
  p.size = static_cast<float>(m.draw_size);
  p.mode = mode;
  const int32_t a = round_i32(render_glyph_run(m, target, chars, p));
  // With no advance there is no length for the bars.
  if (a <= 0) return;
  const float h = effective_size(m, static_cast<float>(m.draw_size));
  // Bars are 6 percent of the size and at least one pixel thick: size 40 gives 2.4, so 2, and size
  // 24 gives 1.44, so 1.
  const int32_t t = std::max(1, round_i32(0.06 * h));
  const int32_t hi = static_cast<int32_t>(h);
  ShaderParams sp;
  BlendState b;
  // The bars write the same channels as the glyphs of the mode: alpha alone for mode 3, colour
  // alone otherwise.
  if (mode == 3) {
    sp.param = {0, 0, 0, 1};
    b = blend::make(BlendFactor::Zero, BlendFactor::One, BlendFactor::One, BlendFactor::Zero);
  } else {
    sp.param = {m.draw_color.r / 255.0f, m.draw_color.g / 255.0f, m.draw_color.b / 255.0f, 1};
    b = blend::make(BlendFactor::One, BlendFactor::Zero, BlendFactor::Zero, BlendFactor::One);
  }
  // The underline ends at the bottom of the size box: with y 100, size 40 and thickness 2 it
  // covers rows 138 and 139.
  if (m.draw_underline)
    draw::blit(target, Rect{x, y + hi - t, a, t}, nullptr, Rect{0, 0, 1, 1}, false, false, ShaderKind::Solid, sp, b);
  if (m.draw_strike_out)
    draw::blit(target, Rect{x, y + hi / 2, a, t}, nullptr, Rect{0, 0, 1, 1}, false, false, ShaderKind::Solid, sp, b);
}

void draw_text_to_pmap(FontManager& m, Texture& target, int32_t x, int32_t y, std::span<const uint8_t> text) {
  draw_text_to_map(m, target, x, y, text, 2);
}

void draw_text_to_amap(FontManager& m, Texture& target, int32_t x, int32_t y, std::span<const uint8_t> text) {
  draw_text_to_map(m, target, x, y, text, 3);
}

// Draws a horizontal bar as if it were a glyph: it is painted into a transparent texture of the
// target's size, then put on the target with the same edge and fill passes as draw_chars uses, so
// a dash matches the text around it.
void draw_dash(FontManager& m, Texture& target, const TextStyle& style) {
  const int32_t w = target.width, h = target.height;
  if (w <= 0 || h <= 0) return;
  Texture bar = texture::new_transparent(w, h);
  const float c = effective_size(m, style.size);
  const int32_t margin = round_i32(0.12 * c);
  // The margin is left free at both ends: with width 60 and size 50 it is 6, leaving a bar of 48.
  // In a target too narrow for both margins the bar texture stays empty.
  const int32_t len = w - 2 * margin;
  if (len > 0) {
    const int32_t t = std::max(1, round_i32(0.06 * c));
    ShaderParams sp;
    sp.param = {1, 1, 1, 1};
    draw::blit(bar, Rect{margin, core::saturating_i32((c - static_cast<float>(t)) * 0.5f), len, t}, nullptr,
               Rect{0, 0, 1, 1}, false, false, ShaderKind::Solid, sp, blend::kReplace);
  }
  const float e = max_edge(style);
  const Rect whole{0, 0, w, h};
  // One pass over the whole target. From a radius of 0.01 the bar is thickened like bold text;
  // below that it is drawn as it is.
  auto pass = [&](const Color& col, float radius, uint8_t mode) {
    ShaderParams sp;
    sp.param = {col.r / 255.0f, col.g / 255.0f, col.b / 255.0f, 0.01f};
    sp.level = radius >= 0.01f ? radius : 0.0f;
    draw::blit(target, whole, &bar, whole, false, false, radius >= 0.01f ? ShaderKind::GlyphBold : ShaderKind::Glyph,
               sp, mode_blend(mode));
  };
  if (e > 0.01f) {
    bool differ = false;
    for (float v : {style.edge_left, style.edge_up, style.edge_right, style.edge_down})
      if (std::fabs(v - e) > 0.01f) differ = true;
    if (differ)
      draw::draw_glyph_edge(target, bar, 0, 0, 1.0f, style.edge_color.packed(), false, style.edge_left, style.edge_up,
                            style.edge_right, style.edge_down);
    else
      pass(style.edge_color, e, 0);
    // Mode 1 keeps the edge just drawn visible around the bar; without an edge, the fill below is
    // the first pass and uses mode 0.
    pass(style.color, style.bold_width, 1);
  } else {
    pass(style.color, style.bold_width, 0);
  }
}

// No value means the text can be used as it stands, which is how game_text reads the result of the
// same repair.
std::optional<std::vector<uint8_t>> normalize_text(const FontManager& m, std::span<const uint8_t> text) {
  if (m.encoding != core::TextEncoding::Gbk) return std::nullopt;
  return core::encoding::fix_sjis_kana_in_gbk(text, m.encoding);
}

}  // namespace gfx::font

namespace gfx::draw {

namespace {

int32_t round_box(float v) {
  if (std::isnan(v)) return 0;
  return core::saturating_i32(static_cast<double>(v + (v < 0 ? -0.49999997f : 0.49999997f)));
}

// The counterparts of mode_blend's modes 1 and 0: mix over the target, or replace the colour and
// keep the larger alpha.
BlendState glyph_blend(bool over) {
  using F = BlendFactor;
  if (over) return blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::One);
  BlendState b = blend::make(F::One, F::Zero, F::One, F::Zero);
  b.eq_alpha = BlendEquation::Max;
  return b;
}

// Where an edge stroke lands: the glyph's box at column k and row y, bw
// columns wide, cut to the destination, with the colour and blend it draws
// in; none when the call draws nothing.
struct EdgeBox {
  int32_t k = 0, bw = 0;
  fast::Area area{};
  std::array<float, 3> colour{};
  BlendState blend;
};

std::optional<EdgeBox> edge_box(Texture& dst, const Texture& glyph, float x, int32_t y, float scale_x, uint32_t color,
                                bool over, float e_left, float e_up, float e_right, float e_down) {
  float m = 0;
  for (float v : {e_left, e_up, e_right, e_down})
    if (!std::isnan(v)) m = std::max(m, v);
  // The width is tested first, so a call without a visible edge does not prepare the destination
  // for writing.
  if (m < 0.01f || !texture::begin_write(dst)) return std::nullopt;
  EdgeBox box;
  box.k = round_box(x);
  box.bw = round_box(scale_x * static_cast<float>(glyph.width));
  if (glyph.width <= 0 || glyph.height <= 0 || box.bw <= 0) return std::nullopt;
  box.blend = area::for_target(dst, glyph_blend(over));
  box.colour = {(color & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, ((color >> 16) & 0xFF) / 255.0f};
  // Rows and columns of the box inside the destination (an empty cut draws
  // no pixel but still marks the destination drawn).
  box.area.y0 = static_cast<int32_t>(std::max<int64_t>(y, 0));
  // The sum is formed in 64 bits, so a box near the end of the int32 range cannot overflow before
  // it is cut. A box at column -3 that is 10 wide is cut to columns 0 up to 7, the end excluded.
  box.area.y1 = static_cast<int32_t>(std::min<int64_t>(dst.height, int64_t{y} + glyph.height));
  box.area.x0 = static_cast<int32_t>(std::max<int64_t>(box.k, 0));
  box.area.x1 = static_cast<int32_t>(std::min<int64_t>(dst.width, int64_t{box.k} + box.bw));
  return box;
}

}  // namespace

// Draws a single glyph image from loose arguments instead of a manager and style. The stroke is
// worked out by blit on each call and not kept on a shelf, unlike the bold text of
// render_glyph_run.
void draw_char(Texture& dst, const Texture& glyph, float x, int32_t y, float scale_x, uint32_t color, bool over,
               float bold) {
  ShaderParams sp;
  sp.param = {(color & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, ((color >> 16) & 0xFF) / 255.0f, 0.01f};
  // Only a width below the threshold draws the plain glyph: a width that is
  // not a number emboldens by nothing and so draws no pixel.
  const bool is_bold = !(bold < 0.01f);
  sp.level = is_bold ? bold : 0.0f;
  const Rect d{round_box(x), y, round_box(scale_x * static_cast<float>(glyph.width)), glyph.height};
  blit(dst, d, &glyph, Rect{0, 0, glyph.width, glyph.height}, false, false,
       is_bold ? ShaderKind::GlyphBold : ShaderKind::Glyph, sp, glyph_blend(over));
}

// Strokes the four-sided edge of a glyph, through a kept coverage record when the caller hands
// over a shelf and directly otherwise.
void draw_glyph_edge(Texture& dst, const Texture& glyph, float x, int32_t y, float scale_x, uint32_t color, bool over,
                     float e_left, float e_up, float e_right, float e_down, StrokeShelf* kept) {
  const std::optional<EdgeBox> box = edge_box(dst, glyph, x, y, scale_x, color, over, e_left, e_up, e_right, e_down);
  if (!box) return;
  if (box->area.x0 < box->area.x1 && box->area.y0 < box->area.y1) {
    // A glyph drawn into itself changes under the draw, so a record kept for it would no longer
    // match its pixels.
    if (kept && &glyph != &dst) {
      // The whole box, in its own coordinates: the sample positions of a
      // pixel depend only on its place in the box.
      auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
      // The glyph is not part of the key, so a shelf must serve one glyph image only. Position,
      // colour and blend are left out because they do not change the coverage, which lets one
      // record serve them all. Widths are compared as bits, since a float that is not a number
      // does not equal itself.
      const StrokeKey key{
          StrokeKey::Kind::Edge, box->bw, glyph.height, {bits(e_left), bits(e_up), bits(e_right), bits(e_down)}};
      // The record covers the uncut box, because a later draw may show a part that is outside the
      // destination now. The cut is applied when the record is painted.
      const std::shared_ptr<const StrokeCoverage> record = kept->get(key, [&] {
        return fast::edge_coverage({0, 0, box->bw, glyph.height}, glyph, 0, 0, box->bw, e_left, e_up, e_right, e_down);
      });
      fast::draw_coverage(dst, box->area, *record, box->k, y, box->colour, box->blend);
    } else {
      fast::glyph_edge(dst, box->area, glyph, box->k, y, box->bw, box->colour, box->blend, e_left, e_up, e_right,
                       e_down);
    }
  }
  // Reached for an empty cut as well, but not when edge_box returned nothing.
  dst.pixels.dirty = true;
}

// The per-pixel form of the edge stroke. It shares edge_box with the routine above, so both agree
// on place, cut, colour and blend, and differ in how they sum the coverage.
void reference::draw_glyph_edge(Texture& dst, const Texture& glyph, float x, int32_t y, float scale_x, uint32_t color,
                                bool over, float e_left, float e_up, float e_right, float e_down) {
  const std::optional<EdgeBox> box = edge_box(dst, glyph, x, y, scale_x, color, over, e_left, e_up, e_right, e_down);
  if (!box) return;
  const float gw = static_cast<float>(glyph.width), gh = static_cast<float>(glyph.height);
  const EdgeWalk walk = edge_walk(glyph, e_left, e_up, e_right, e_down);
  // Strokes up to kExactStrokeRadius are summed exactly from the glyph, wider ones through
  // CoverageRows. The negated test sends a width that is not a number to the exact sum.
  const bool exact = !(walk.widest > kExactStrokeRadius);
  // The sums read the glyph as it was before the draw, also when it is drawn into itself.
  std::optional<Texture> before;
  if (exact && &glyph == &dst) before = glyph;
  const Texture& source = before ? *before : glyph;
  std::optional<CoverageRows> rows;
  if (!exact) rows.emplace(glyph);
  for (int64_t row = box->area.y0; row < box->area.y1; ++row) {
    for (int64_t col = box->area.x0; col < box->area.x1; ++col) {
      // Samples sit at pixel centres measured from the uncut box, so cutting does not shift them:
      // in a box 10 wide the first column samples at 0.05 and the last at 0.95.
      const float u = (static_cast<float>(col - box->k) + 0.5f) / static_cast<float>(box->bw);
      const float v = (static_cast<float>(row - y) + 0.5f) / gh;
      float s = 0.0f;
      if (exact) {
        s = edge_coverage_exact(source, u, v, e_left, e_up, e_right, e_down);
        // Coverage below 0.01 leaves the pixel untouched, and so does a sum that is not a number.
        if (!(s >= 0.01f)) continue;
      } else {
        const double wide = edge_coverage(*rows, sample_point(u * gw, v * gh), walk);
        if (wide < 0.01) continue;
        s = static_cast<float>(std::min(wide, 1.0));
      }
      uint8_t* px = dst.row(static_cast<int32_t>(row)) + col * 4;
      const Rgba dest{texture::kByteToFloat[px[0]], texture::kByteToFloat[px[1]], texture::kByteToFloat[px[2]],
                      texture::kByteToFloat[px[3]]};
      const auto& c = box->colour;
      // The coverage acts as source alpha and is capped at 1, since the sum over a stroke can
      // exceed full cover.
      const Rgba o = apply_blend(Rgba{c[0], c[1], c[2], std::min(s, 1.0f)}, dest, box->blend);
      for (int k = 0; k < 4; ++k) px[k] = to_byte(o[static_cast<std::size_t>(k)]);
    }
  }
  dst.pixels.dirty = true;
}

}  // namespace gfx::draw
