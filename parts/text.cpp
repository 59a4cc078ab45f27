// Text layout with its tags, and the drawing of laid-out text.
#include "parts/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string>

#include "core/numeric.h"
#include "core/utf8.h"
#include "gfx/draw.h"

namespace parts::text {

namespace {

using gfx::font::Color;
using gfx::font::FontManager;
using gfx::font::TextStyle;
using Bytes = std::span<const uint8_t>;

int32_t saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

std::string_view as_view(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Trimmed of white space, then of every leading and trailing double quote.
std::string_view unquote(std::string_view v) {
  v = core::utf8::trim_white_space(v);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return v;
}

std::optional<int32_t> read_int(std::string_view piece) {
  piece = core::utf8::trim_white_space(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc{} || end != piece.data() + piece.size() || piece.empty()) return std::nullopt;
  return v;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t channel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The layout of one append: the scan position, the bytes and the colour the
// tags set.
struct Scan {
  TextContent& content;
  FontManager& fonts;
  Bytes bytes;
  int32_t height;
  std::optional<Color> color;
};

// Whether the reservation holds `bytes` for the layout, grown to them when
// the budget has room; always true without a reservation (no budget). The
// layout is told to stop when not.
bool hold_layout(TextContent& c, uint64_t bytes) {
  core::ImageBudget::Lease* lease = c.layout_lease.get();
  if (!lease || bytes <= lease->bytes() || lease->grow(bytes - lease->bytes())) return true;
  c.layout_refused = true;
  return false;
}

// The slow half of push_counted: a full vector moves to twice its room, and
// for that moment holds its old storage and its new one, which the budget
// must hold first.
template <typename T>
void grow_counted(TextContent& c, std::vector<T>& v, T&& item) {
  const std::size_t before = v.capacity();
  const std::size_t after = before == 0 ? 1 : 2 * before;
  if (!hold_layout(c, c.layout_bytes + uint64_t{after} * sizeof(T))) return;
  v.reserve(after);
  v.push_back(std::move(item));
  c.layout_bytes += uint64_t{v.capacity() - before} * sizeof(T);
}

// Appends to one of the layout's vectors, counting what its storage grew by.
// Only a full vector grows, so only then is the budget asked; when it
// refuses, nothing is appended and the layout stops (layout_refused).
template <typename T>
void push_counted(TextContent& c, std::vector<T>& v, T&& item) {
  if (v.size() < v.capacity())
    v.push_back(std::move(item));
  else
    grow_counted(c, v, std::move(item));
}

void push_empty_line(TextContent& c, int32_t h) { push_counted(c, c.lines, TextLine{{}, 0, h}); }

// Gives back what the reservation holds beyond the layout.
void trim_lease(TextContent& c) {
  if (c.layout_lease) c.layout_lease->shrink_to(c.layout_bytes);
}

// Where a layout stood before an append, to go back to when the budget
// refuses what the append lays out.
struct LayoutMark {
  std::size_t lines = 0, glyphs = 0, rubies = 0;
  float width = 0, advance_sum = 0;
  int32_t height = 0;
  float pen_x = 0;
  int32_t pen_y = 0;
  bool past_widest_texture = false;
};

LayoutMark mark_of(const TextContent& c) {
  LayoutMark m;
  m.lines = c.lines.size();
  m.rubies = c.rubies.size();
  if (!c.lines.empty()) {
    const TextLine& l = c.lines.back();
    m.glyphs = l.glyphs.size();
    m.width = l.width;
    m.advance_sum = l.advance_sum;
    m.height = l.height;
  }
  m.pen_x = c.pen_x;
  m.pen_y = c.pen_y;
  m.past_widest_texture = c.past_widest_texture;
  return m;
}

// The layout as it was at the mark, the storage the append took given back.
void roll_back(TextContent& c, const LayoutMark& m) {
  c.lines.resize(m.lines);
  c.lines.shrink_to_fit();
  if (!c.lines.empty()) {
    TextLine& l = c.lines.back();
    l.glyphs.resize(m.glyphs);
    l.glyphs.shrink_to_fit();
    l.width = m.width;
    l.advance_sum = m.advance_sum;
    l.height = m.height;
  }
  c.rubies.resize(m.rubies);
  c.rubies.shrink_to_fit();
  c.pen_x = m.pen_x;
  c.pen_y = m.pen_y;
  c.past_widest_texture = m.past_widest_texture;
  c.layout_bytes = layout_bytes_of(c);
  c.layout_refused = false;
  trim_lease(c);
}

// The pixels a line takes in the texture from its left edge.
int64_t drawn_width(const TextLine& l, float x_offset) { return core::saturating_i32(std::ceil(l.width + x_offset)); }

// Lines, rubies and pen back to the start, their storage given back; the
// stored text stays.
void reset_layout(TextContent& c) {
  c.lines = {};
  c.rubies = {};
  c.pen_x = 0;
  c.pen_y = 0;
  c.past_widest_texture = false;
  c.measured = {};
  c.layout_bytes = layout_bytes_of(c);
  trim_lease(c);
}

// The ruby tag at '<' (index i) whose '>' is at j; the index to resume at, or
// none when it is no tag.
std::optional<std::size_t> ruby_tag(Scan& s, std::string_view content, std::size_t j) {
  const std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view ruby = unquote(content.substr(eq + 1));
  const std::string_view rest = as_view(s.bytes.subspan(j + 1));
  std::size_t close = std::string_view::npos, close_len = 0;
  for (std::string_view form : {"</r>", "</R>", "</ruby>", "</RUBY>"}) {
    if (rest.size() < form.size()) continue;
    const std::size_t at = rest.find(form);
    if (at != std::string_view::npos) {
      close = at;
      close_len = form.size();
      break;
    }
  }
  if (close == std::string_view::npos) return std::nullopt;
  TextContent& c = s.content;
  if (c.lines.empty()) push_empty_line(c, s.height);
  if (c.layout_refused) return j + 1 + close + close_len;
  const std::size_t lines_before = c.lines.size();
  const std::size_t glyphs_before = c.lines.back().glyphs.size();
  const Bytes base = s.bytes.subspan(j + 1, close);
  for (std::size_t i = 0; i < base.size() && base[i] != 0;) {
    // A base text may be as long as the whole text: it stops where the budget does.
    if (c.layout_refused) return j + 1 + close + close_len;
    const std::size_t n = char_length(base.subspan(i), s.fonts.encoding);
    append_glyph(c, base.subspan(i, n), s.color, s.height, s.fonts);
    i += n;
  }
  const std::size_t glyphs_after = c.lines.back().glyphs.size();
  if (c.lines.size() == lines_before && glyphs_after > glyphs_before && !c.layout_refused) {
    RubySpan span{core::VexlonString::from_str_in(ruby, s.fonts.encoding), c.lines.size() - 1, glyphs_before,
                  glyphs_after};
    c.layout_bytes += span.text.size();
    if (hold_layout(c, c.layout_bytes)) push_counted(c, c.rubies, std::move(span));
  }
  return j + 1 + close + close_len;
}

// The tag at '<' (index i): the index to resume at, or none when the '<' is
// laid out as a character.
std::optional<std::size_t> tag(Scan& s, std::size_t i) {
  const std::string_view all = as_view(s.bytes);
  const std::size_t j = all.find('>', i + 1);
  if (j == std::string_view::npos) return std::nullopt;
  const std::string_view raw = all.substr(i + 1, j - i - 1);
  if (!core::utf8::is_valid(raw)) return std::nullopt;
  const std::string_view content = core::utf8::trim_white_space(raw);
  if (content.empty()) return std::nullopt;
  const std::string key = ascii_lower(content);
  if (key == "n" || key == "br" || key == "br/") {
    new_line(s.content, s.height);
    return j + 1;
  }
  if (key == "/c" || key == "/color" || key == "/font") {
    s.color.reset();
    return j + 1;
  }
  std::optional<std::string_view> value;
  if (starts_with(key, "c ") || starts_with(key, "c="))
    value = std::string_view(key).substr(2);
  else if (starts_with(key, "color="))
    value = std::string_view(key).substr(6);
  if (value) {
    const auto color = parse_color(*value);
    if (!color) return std::nullopt;
    s.color = color;
    return j + 1;
  }
  if (starts_with(key, "r ") || starts_with(key, "ruby")) return ruby_tag(s, content, j);
  return std::nullopt;
}

}  // namespace

int32_t line_height(const TextStyle& style, const FontManager& fonts) {
  // Single precision, summed in this order: at a text scale of 1.1 a 20-pixel
  // font is 22 pixels high, where a double product would round it up to 23.
  const float size = std::max(style.size * fonts.text_scale, 1.0f);
  return core::saturating_i32(std::ceil(std::ceil(style.bold_width) * 2 + size + style.edge_up + style.edge_down));
}

std::size_t char_length(Bytes b, core::TextEncoding encoding) {
  if (b.empty()) return 0;
  const uint8_t c = b[0];
  const bool more = b.size() >= 2;
  switch (static_cast<uint8_t>(encoding)) {
    case static_cast<uint8_t>(core::TextEncoding::Gbk):
    case static_cast<uint8_t>(core::TextEncoding::Cp949): return c >= 0x81 && c <= 0xFE && more ? 2 : 1;
    case static_cast<uint8_t>(core::TextEncoding::Cp1251): return 1;
    case static_cast<uint8_t>(core::TextEncoding::Utf8): {
      const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      return std::min(n, b.size());
    }
    default: return ((c >= 0x80 && c <= 0x9F) || c >= 0xE0) && more ? 2 : 1;
  }
}

std::optional<Color> parse_color(std::string_view value) {
  value = unquote(value);
  if (value.size() == 7 && value[0] == '#') {
    int d[6];
    bool hex = true;
    for (int k = 0; k < 6; ++k) hex = hex && (d[k] = hex_digit(value[1 + k])) >= 0;
    if (hex)
      return Color{static_cast<uint8_t>(d[0] * 16 + d[1]), static_cast<uint8_t>(d[2] * 16 + d[3]),
                   static_cast<uint8_t>(d[4] * 16 + d[5]), 255};
  }
  int32_t n[3];
  int found = 0;
  while (found < 3) {
    const std::size_t comma = value.find(',');
    if (auto v = read_int(value.substr(0, comma))) n[found++] = *v;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  if (found < 3) return std::nullopt;
  return Color{channel(n[0]), channel(n[1]), channel(n[2]), 255};
}

uint64_t layout_bytes_of(const TextContent& c) {
  uint64_t n = uint64_t{c.lines.capacity()} * sizeof(TextLine) + uint64_t{c.rubies.capacity()} * sizeof(RubySpan) +
               c.text.size();
  for (const TextLine& l : c.lines) n += uint64_t{l.glyphs.capacity()} * sizeof(TextGlyph);
  for (const RubySpan& r : c.rubies) n += r.text.size();
  return n;
}

void clear(TextContent& c) {
  c.text = core::VexlonString();
  reset_layout(c);
}

void new_line(TextContent& c, int32_t h) {
  if (c.lines.empty()) push_empty_line(c, h);
  push_empty_line(c, h);
  c.pen_x = 0;
  c.pen_y = saturate(int64_t{c.pen_y} + h + c.line_spacing);
}

void append_glyph(TextContent& c, Bytes bytes, std::optional<Color> color, int32_t h, FontManager& fonts) {
  if (c.lines.empty()) push_empty_line(c, h);
  if (c.layout_refused) return;
  if (c.glyph_limit > 0 && c.lines.back().glyphs.size() >= static_cast<std::size_t>(c.glyph_limit)) new_line(c, h);
  if (c.layout_refused) return;
  TextLine& line = c.lines.back();
  line.height = std::max(line.height, h);
  if (c.past_widest_texture) {
    push_counted(c, line.glyphs, TextGlyph{GlyphBytes(bytes), 0, 0, color});
    return;
  }
  const TextStyle& st = c.style;
  // Measured once: the advance and the glyph's width both start from it.
  const float measured = gfx::font::measure_text(fonts, st, bytes);
  float d = measured;
  if (bytes.size() == 1) {
    if (bytes[0] == 0x20) d *= st.space_scale_x;
  } else if (bytes.size() == 2 && bytes[0] == 0x81 && (bytes[1] == 0x5C || bytes[1] == 0x5D)) {
    // The dashes are a full em wide whatever the face measures.
    d = std::max(st.size * fonts.text_scale, 1.0f) * st.scale_x;
  }
  const float e = gfx::font::measured_glyph_width(fonts, st, bytes, measured);
  const float x = line.advance_sum;
  const float extent = std::max(d, e);
  const float advance = d + st.font_spacing;
  push_counted(c, line.glyphs, TextGlyph{GlyphBytes(bytes), advance, extent, color});
  line.width = std::max(line.width, x + extent);
  line.advance_sum = x + advance;
  c.pen_x = x + d + st.font_spacing;
  if (drawn_width(line, c.x_offset) > core::kMaxImagePixels) c.past_widest_texture = true;
}

bool layout_append(TextContent& c, Bytes input, FontManager& fonts) {
  const LayoutMark mark = mark_of(c);
  const std::optional<std::vector<uint8_t>> fixed = gfx::font::normalize_text(fonts, input);
  const Bytes bytes = fixed ? Bytes(*fixed) : input;
  Scan s{c, fonts, bytes, line_height(c.style, fonts), std::nullopt};
  const auto refused = [&] {
    roll_back(c, mark);
    return false;
  };
  // The reservation the layout grows in; with none to be had (a budget past
  // its limit) the layout is refused at once.
  c.layout_refused = false;
  if (fonts.image_budget && !c.layout_lease) {
    std::optional<core::ImageBudget::Lease> none = fonts.image_budget->reserve(0);
    if (!none) return refused();
    c.layout_lease = std::make_shared<core::ImageBudget::Lease>(std::move(*none));
  }
  // What the layout holds already (a text about to be stored with it).
  if (!hold_layout(c, c.layout_bytes)) return refused();
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0;) {
    // A step the budget refused storage for was not taken: the layout stops.
    if (c.layout_refused) return refused();
    const uint8_t b = bytes[i];
    if (b == 0x0A || b == 0x0D) {
      new_line(c, s.height);
      i += b == 0x0D && i + 1 < bytes.size() && bytes[i + 1] == 0x0A ? 2 : 1;
      continue;
    }
    if (b == '<' && c.tags_enabled) {
      if (const auto next = tag(s, i)) {
        i = *next;
        continue;
      }
      append_glyph(c, bytes.subspan(i, 1), s.color, s.height, fonts);
      ++i;
      continue;
    }
    const std::size_t n = char_length(bytes.subspan(i), fonts.encoding);
    append_glyph(c, bytes.subspan(i, n), s.color, s.height, fonts);
    i += n;
  }
  if (c.layout_refused) return refused();
  trim_lease(c);
  return true;
}

namespace {

// What a picture of the content takes: whether any line holds a glyph, its
// size (before the image limits) and the ruby band above each line.
struct PictureSize {
  bool any_glyph = false;
  int64_t width = 1, height = 0;
  int64_t ruby_band = 0;
};

int64_t ruby_band_of(const TextContent& c, const FontManager& fonts) {
  return c.rubies.empty() ? 0 : int64_t{line_height(c.ruby_style, fonts)} + 1;
}

// Sums into `m` the lines past those it holds, all but the last (which
// alone an append can change), and gives the size with the last line added.
PictureSize size_with(TextMeasuredLines& m, const TextContent& c, const FontManager& fonts) {
  for (; m.count + 1 < c.lines.size(); ++m.count) {
    const TextLine& l = c.lines[m.count];
    m.any_glyph = m.any_glyph || !l.glyphs.empty();
    m.width = std::max(m.width, drawn_width(l, c.x_offset));
    m.height += int64_t{l.height} + c.line_spacing;
  }
  PictureSize z;
  z.any_glyph = m.any_glyph || (!c.lines.empty() && !c.lines.back().glyphs.empty());
  if (!z.any_glyph) return z;
  z.ruby_band = ruby_band_of(c, fonts);
  const TextLine& last = c.lines.back();
  z.width = std::max(m.width, drawn_width(last, c.x_offset));
  z.height = m.height + last.height + static_cast<int64_t>(c.lines.size()) * z.ruby_band;
  z.height = std::max<int64_t>(z.height, 1);
  return z;
}

// Every line walked.
PictureSize size_of_lines(const TextContent& c, const FontManager& fonts) {
  TextMeasuredLines m{.x_offset = c.x_offset, .line_spacing = c.line_spacing};
  return size_with(m, c, fonts);
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The same sums, carried over from the last call: the cost follows the lines
// added.
PictureSize size_of_lines_carried(TextContent& c, const FontManager& fonts) {
  TextMeasuredLines& m = c.measured;
  if (m.count > c.lines.size() || !same_bits(m.x_offset, c.x_offset) || m.line_spacing != c.line_spacing)
    m = {.x_offset = c.x_offset, .line_spacing = c.line_spacing};
  return size_with(m, c, fonts);
}

// The texture a picture of this size leaves before it is drawn, and the
// bytes reserved for it: false (and an empty texture, or the refused one
// with the texture layer's warning) when there is to be no picture.
bool admit_picture(const PictureSize& z, gfx::Texture& texture, FontManager& fonts,
                   std::optional<core::ImageBudget::Lease>& lease) {
  if (!z.any_glyph) {
    texture = gfx::texture::new_filled(0, 0, 0);
    return false;
  }
  if (!core::image_size_ok(z.width, z.height)) {
    // The texture layer refuses the size with its warning.
    texture = gfx::texture::new_filled(saturate(z.width), saturate(z.height), 0);
    return false;
  }
  // The old picture is let go first: it no longer counts against the budget
  // the new one is reserved from, and a refused one leaves no picture.
  texture = gfx::texture::new_filled(0, 0, 0);
  return gfx::font::reserve_text_picture(fonts, z.width, z.height, lease);
}

gfx::Texture draw_picture(const TextContent& c, int32_t width, int32_t height, int64_t ruby_band, FontManager& fonts) {
  gfx::Texture out = gfx::texture::new_filled(width, height, 0);
  TextStyle ruby_style = c.ruby_style;
  ruby_style.font_spacing = static_cast<float>(c.ruby_char_spacing);
  std::vector<std::pair<float, float>> spans;
  int64_t y = 0;
  int64_t k = 0;
  for (std::size_t li = 0; li < c.lines.size(); ++li) {
    const TextLine& line = c.lines[li];
    const int64_t t = y + ruby_band;
    float pen = c.x_offset;
    spans.clear();
    for (const TextGlyph& g : line.glyphs) {
      spans.emplace_back(pen, pen + std::max(g.advance, g.extent));
      bool boxed = false;
      for (const TextBackgroundRange& r : c.background_ranges) {
        if (r.first > k || k >= int64_t{r.first} + r.count) continue;
        boxed = true;
        const gfx::Rect box{core::saturating_i32(std::floor(pen)), saturate(t),
                            core::saturating_i32(std::ceil(std::max(g.advance, 1.0f))), line.height};
        gfx::draw::fill_with_alpha(out, box, r.color.r / 255.0f, r.color.g / 255.0f, r.color.b / 255.0f,
                                   r.color.a / 255.0f);
      }
      TextStyle st = c.style;
      st.font_spacing = 0;
      if (g.color) st.color = *g.color;
      gfx::font::draw_text_advance(fonts, out, saturate(t), g.bytes, st, pen, boxed ? 1 : 0);
      pen += g.advance;
      ++k;
    }
    for (const RubySpan& r : c.rubies) {
      if (r.line != li || !(r.first < r.end && r.end <= line.glyphs.size())) continue;
      const float x0 = spans[r.first].first, x1 = spans[r.end - 1].second;
      const float w = gfx::font::text_width(fonts, ruby_style, r.text.bytes());
      gfx::font::draw_text_advance(fonts, out, saturate(y), r.text.bytes(), ruby_style,
                                   std::max((x1 - x0 - w) * 0.5f + x0, 0.0f), 0);
    }
    y = t + line.height + c.line_spacing;
  }
  return out;
}

// The text after the old one: in place when the record alone holds it, so
// that appends one by one stay linear in the whole length.
void store_after(TextContent& c, const core::VexlonString& text) {
  if (c.text.is_empty())
    c.text = text;
  else
    c.text.push_str(text);
}

// The budget's warning for a text it cannot hold, `bytes` long.
void warn_refused(const FontManager& fonts, std::size_t bytes) {
  if (fonts.image_budget) fonts.image_budget->warn_refused("text", fmt::format("{} bytes", bytes));
}

// Lays out a piece and stores it after the text when the budget holds both;
// otherwise the layout is as it was, the piece is not stored and the budget
// warns.
bool append_held(TextContent& c, const core::VexlonString& text, FontManager& fonts) {
  // The stored text grows by the piece: that counts from the start.
  c.layout_bytes += text.size();
  if (!layout_append(c, text.bytes(), fonts)) {
    warn_refused(fonts, text.size());
    return false;
  }
  store_after(c, text);
  return true;
}

// What a refused piece leaves: the picture of what the content holds (the
// old text's, drawn or waiting), or none when it holds no line.
Size kept_picture(TextContent& c, gfx::Texture& texture) {
  if (c.lines.empty()) {
    c.pending_picture.reset();
    texture = gfx::texture::new_filled(0, 0, 0);
    return {0, 0};
  }
  if (c.pending_picture) return {c.pending_picture->width, c.pending_picture->height};
  return {texture.width, texture.height};
}

}  // namespace

namespace {

// The drawing of render; `refused` tells a picture refused (the image limit
// or the budget) from a content that has none.
Size render_picture(const TextContent& c, gfx::Texture& texture, FontManager& fonts, bool& refused) {
  const PictureSize z = size_of_lines(c, fonts);
  std::optional<core::ImageBudget::Lease> lease;
  refused = false;
  if (!admit_picture(z, texture, fonts, lease)) {
    refused = z.any_glyph;
    return {0, 0};
  }
  const auto width = static_cast<int32_t>(z.width), height = static_cast<int32_t>(z.height);
  gfx::Texture out = draw_picture(c, width, height, z.ruby_band, fonts);
  if (lease) gfx::texture::count_in_budget(out, std::move(*lease));
  texture = std::move(out);
  return {width, height};
}

}  // namespace

Size render(const TextContent& c, gfx::Texture& texture, FontManager& fonts) {
  bool refused = false;
  return render_picture(c, texture, fonts, refused);
}

Size append_text(TextContent& c, const core::VexlonString& text, gfx::Texture& texture, FontManager& fonts) {
  c.append_refused = !append_held(c, text, fonts);
  if (c.append_refused) return kept_picture(c, texture);
  c.pending_picture.reset();
  return render_picture(c, texture, fonts, c.append_refused);
}

Size append_text_later(TextContent& c, const core::VexlonString& text, gfx::Texture& texture, FontManager& fonts) {
  c.append_refused = !append_held(c, text, fonts);
  if (c.append_refused) return kept_picture(c, texture);
  c.pending_picture.reset();
  const PictureSize z = size_of_lines_carried(c, fonts);
  std::optional<core::ImageBudget::Lease> lease;
  if (!admit_picture(z, texture, fonts, lease)) {
    c.append_refused = z.any_glyph;
    return {0, 0};
  }
  TextPendingPicture& p = c.pending_picture.emplace();
  p.width = static_cast<int32_t>(z.width);
  p.height = static_cast<int32_t>(z.height);
  p.ruby_band = z.ruby_band;
  if (lease) p.lease = std::make_shared<core::ImageBudget::Lease>(std::move(*lease));
  return {p.width, p.height};
}

void settle_picture(TextContent& c, gfx::Texture& texture, FontManager& fonts) {
  if (!c.pending_picture) return;
  TextPendingPicture p = std::move(*c.pending_picture);
  c.pending_picture.reset();
  // A picture put in the state since (by a widget refresh) has replaced the
  // text's; the reservation goes with the one it stood for.
  if (texture.width != 0 || texture.height != 0 || !texture.pixels.empty()) return;
  gfx::Texture out = draw_picture(c, p.width, p.height, p.ruby_band, fonts);
  if (p.lease) gfx::texture::count_in_budget(out, std::move(*p.lease));
  texture = std::move(out);
}

void forget_picture(TextContent& c) { c.pending_picture.reset(); }

Size relayout(TextContent& c, gfx::Texture& texture, FontManager& fonts) {
  c.pending_picture.reset();
  reset_layout(c);
  // The old picture goes before the layout counts again, as it would before
  // the new picture is reserved: the two never need room at once.
  texture = gfx::texture::new_filled(0, 0, 0);
  // A text the budget cannot hold laid out again is refused whole: a part
  // shows no picture of a text it does not hold.
  if (!c.text.is_empty() && !layout_append(c, c.text.bytes(), fonts)) {
    warn_refused(fonts, c.text.size());
    clear(c);
    return {0, 0};
  }
  return render(c, texture, fonts);
}

}  // namespace parts::text
