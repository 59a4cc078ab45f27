// Text-box layout: fitting, ellipsis, alignment and the three drawing passes.
#include "gfx/text_box.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/numeric.h"
#include "core/utf8.h"
#include "gfx/bidi.h"
#include "gfx/text_break.h"

namespace gfx::shaping {

namespace {

// NaN takes the lower bound, because std::clamp would pass it on to the rounding and the narrowing
// cast.
uint16_t clamp_size(float size, float lo, float hi) {
  const float s = std::isnan(size) ? lo : std::clamp(size, lo, hi);
  return static_cast<uint16_t>(font::round_i32(s));
}

// The length test counts bytes, so "[]" is no group, while an empty pair of the full-width
// parentheses U+FF08 and U+FF09, six bytes long, is one.
bool is_bracket_group(std::string_view word) {
  const std::string_view body = core::utf8::trim_white_space(word);
  if (body.size() <= 2) return false;
  const std::u32string cps = core::utf8::decode(body);
  const char32_t first = cps.front(), last = cps.back();
  return (first == '[' && last == ']') || (first == '(' && last == ')') || (first == 0xFF08 && last == 0xFF09);
}

// Packs red lowest and takes the alpha from `a`; the colour's own alpha is ignored.
uint32_t with_alpha(const font::Color& c, uint8_t a) { return c.r | (c.g << 8) | (c.b << 16) | (uint32_t{a} << 24); }

// The line cut to its longest prefix that fits with an ellipsis after it, or
// whole when not even one character does.
std::string ellipsize(TextShaper& shaper, const std::string& line, bool rtl, float size, float W) {
  const std::u32string cps = core::utf8::decode(line);
  auto prefix = [&](std::size_t k) { return core::utf8::encode(std::u32string_view(cps).substr(0, k)) + "\u2026"; };
  std::size_t lo = 0, hi = cps.size();
  while (lo < hi) {
    // Rounding up keeps the search moving: with lo = 0 and hi = 1 it tries 1, where rounding down
    // would try 0 and set lo to 0 forever.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (measure_width(shaper, prefix(mid), rtl, size) <= W)
      lo = mid;
    else
      hi = mid - 1;
  }
  return (lo > 0 && lo < cps.size()) ? prefix(lo) : line;
}

}  // namespace

TextBoxResult draw_text_box(TextShaper& shaper, Texture& target, const font::TextStyle& style, BoxRect rect,
                            std::string_view text, const TextBoxOptions& options) {
  // begin_write comes last, so it is reached only when there is something to draw. The early
  // result reports no lines, the unscaled style size and the rectangle's top as bottom.
  if (text.empty() || rect.width <= 4 || rect.height <= 4 || target.empty() || !texture::begin_write(target))
    return {0, clamp_size(style.size, kMinBoxSize, kMaxBoxSize), false, rect.y};

  const std::optional<std::string_view> language =
      options.language ? std::optional<std::string_view>(*options.language)
                       : (shaper.language ? std::optional<std::string_view>(*shaper.language) : std::nullopt);
  const bool rtl = is_rtl(text, language);
  const uint8_t align = options.align != static_cast<uint8_t>(Align::Automatic) ? options.align : (rtl ? 1 : 0);

  const float scaled = style.size * shaper.text_scale;
  const float s = std::isnan(scaled) ? kMinBoxSize : std::clamp(scaled, kMinBoxSize, kMaxBoxSize);
  // The floor can lie above s: wrapped text with s = 10 gets 11. The fit loop then stops in its
  // first round, so text never grows.
  const float smallest = options.single_line ? std::max(0.55f * s, 9.5f) : std::max(0.62f * s, 11.0f);

  // NaN widths are skipped, and four of them leave minus infinity, which becomes an outline of 0.
  // A width of 1.2 becomes 2; min_edge can raise the result, but never past kMaxBoxEdge.
  float edge_max = -INFINITY;
  for (float e : {style.edge_left, style.edge_up, style.edge_right, style.edge_down})
    if (!std::isnan(e)) edge_max = std::max(edge_max, e);
  int32_t e = std::isfinite(edge_max) ? std::clamp(core::saturating_i32(std::ceil(edge_max)), 0, 255)
                                      : (edge_max > 0 ? 255 : 0);
  e = std::min(std::max(e, int32_t{options.min_edge}), kMaxBoxEdge);

  // Takes off the outline and a 4-pixel margin on both sides: width 200 with e = 2 leaves 188.
  // Narrow boxes still lay out at 16.
  float W = static_cast<float>(int64_t{rect.width} - (2 * e + 8));
  if (W < 17) W = 16;

  std::vector<std::string> lines;
  std::vector<std::string> groups;
  if (options.single_line) {
    lines.emplace_back(text);
  } else {
    lines = wrap_lines(shaper, text, rtl, W, s);
    for (const std::string& word : split_words(text))
      if (is_bracket_group(word)) groups.push_back(word);
  }

  float size = s;
  const int64_t line_gap = std::max(options.line_space, 2);
  if (options.fit) {
    // Each pass tests the lines at the current size before shrinking, and rewraps right after, so
    // on leaving the loop `lines` belongs to `size`. The last round always breaks.
    for (int round = 0; round < kFitRounds; ++round) {
      float widest = 0;
      for (const std::string& line : lines) widest = std::max(widest, measure_width(shaper, line, rtl, size));
      const bool groups_fit = std::all_of(groups.begin(), groups.end(), [&](const std::string& g) {
        return measure_width(shaper, g, rtl, size) <= W + 1;
      });
      const float next = std::max(0.9f * size, smallest);
      const bool last_chance = size <= smallest + 0.2f || round == kFitRounds - 1;
      if (widest <= W + 1) {
        if (options.single_line) break;
        // Three lines at size 20 with a gap of 2 need 66 pixels, which a height of 64 still
        // accepts through the allowance of 2. A bracketed group wider than the line also forces a
        // smaller size.
        const double needed = static_cast<double>(lines.size()) * (size + static_cast<float>(line_gap));
        if ((groups_fit && needed <= std::max<int64_t>(rect.height, 14) + 2) || last_chance) break;
      } else if (last_chance) {
        break;
      }
      size = next;
      if (!options.single_line) lines = wrap_lines(shaper, text, rtl, W, size);
    }
  }
  // Runs after the fit loop, so characters are cut only when shrinking was not enough or not asked
  // for.
  if (options.single_line && measure_width(shaper, lines[0], rtl, size) > W + 1)
    lines[0] = ellipsize(shaper, lines[0], rtl, size, W);

  const int32_t final_size = std::clamp(font::round_i32(size), static_cast<int32_t>(kMinBoxSize), kMaxDrawnBoxSize);
  const int64_t L = final_size + line_gap;
  // The last line needs no space below it, so line_space is added to the height first. With size
  // 20 and line_space 4, L is 24: height 68 holds three lines, 67 only two. One line is always
  // kept.
  const int64_t max_lines =
      options.single_line ? 1 : std::max<int64_t>(1, (int64_t{std::max(options.line_space, 0)} + rect.height) / L);
  if (static_cast<int64_t>(lines.size()) > max_lines) lines.resize(static_cast<std::size_t>(max_lines));

  const bool bold = style.bold_width > 0.25f || static_cast<uint32_t>(style.weight) >= 700;
  // From size 12 up the count grows with the size: 12 to 35 give 1, 36 to 59 give 2, and 60 or
  // more give 3.
  const uint8_t bold_passes =
      !bold ? 0 : (final_size < 12 ? 1 : static_cast<uint8_t>(std::min((final_size + 12) / 24, 3)));

  uint32_t outline_color;
  // Tests the style's own widths, not e, so an outline that comes only from min_edge gets a
  // contrasting colour: nearly opaque black around light text, white around dark.
  if (edge_max > 0.01f) {
    outline_color = with_alpha(style.edge_color, style.edge_color.a);
  } else {
    const float lum = 0.299f * style.color.r + 0.587f * style.color.g + 0.114f * style.color.b;
    outline_color = lum > 128 ? with_alpha({0, 0, 0, 0}, 235) : with_alpha({255, 255, 255, 0}, 220);
  }

  const int64_t x = rect.x, y = rect.y;
  // The clip reaches past the rectangle to leave room for outlines and tall glyphs, then is cut to
  // the target. At size 30 with e = 2 it starts 17 pixels above y.
  const ClipRect clip{
      static_cast<int32_t>(std::max<int64_t>(0, x - e - 2)),
      static_cast<int32_t>(std::max<int64_t>(0, y - e - std::max(final_size / 2, 12))),
      static_cast<int32_t>(std::min<int64_t>(target.width, x + rect.width + e + 2)),
      static_cast<int32_t>(std::min<int64_t>(target.height, y + rect.height + e + std::max(final_size / 3, 8)))};

  const int64_t ascent = font::round_i32(0.84 * final_size);
  auto shape = [&](const std::string& line) {
    return cached_shape(shaper, line, static_cast<uint16_t>(final_size), static_cast<uint8_t>(e), bold_passes, rtl);
  };

  // Moves all lines down together when the first one's image would start above the clip. An image
  // top 7 pixels too high shifts by 7, unless the free space below, counted as at least a third of
  // the size or 6, is smaller.
  int64_t shift = 0;
  if (!lines.empty()) {
    const LineRaster first = shape(lines[0]);
    if (first.has_image()) {
      // The glyph image decides; the clip top already leaves the outline's width.
      const int64_t image_top = y + ascent + first.top;
      if (image_top < clip.y0) {
        const int64_t free_below = std::max<int64_t>(int64_t{rect.height} - static_cast<int64_t>(lines.size()) * L,
                                                     std::max(final_size / 3, 6));
        shift = std::min<int64_t>(clip.y0 - image_top, free_below);
      }
    }
  }

  const uint32_t text_color = style.color.packed();
  int64_t bottom = y;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int64_t top = y + static_cast<int64_t>(i) * L + shift;
    // Tops only increase, so all later lines would lie below the clip too.
    if (top >= clip.y1) break;
    const int64_t baseline = y + ascent + static_cast<int64_t>(i) * L + shift;
    const LineRaster line = shape(lines[i]);
    if (!line.has_image()) continue;
    const int64_t w = font::round_i32(line.advance);
    int64_t pen;
    if (align == 0)
      pen = x + e + 4;
    else if (align == 1)
      pen = std::max(x + e + 4, x + rect.width - 4 - w - e);
    else
      pen = x + std::max<int64_t>((rect.width - w) / 2, e + 4);
    const int64_t limit = std::min<int64_t>(target.width - 1, x + rect.width - 2);
    const int64_t image_end = pen + line.left + static_cast<int64_t>(line.width);
    // Ink can reach beyond the advance, so the line is pulled left by the overshoot: an image
    // ending at 111 with a limit of 108 moves 3 pixels, but the pen stays at x + 1 or more.
    if (image_end > limit) pen = std::max(pen - (image_end - limit), x + 1);

    const int64_t gx = pen + line.left, gy = baseline + line.top;
    const uint32_t gw = static_cast<uint32_t>(line.width), gh = static_cast<uint32_t>(line.height);
    // The outline mask is e pixels larger on each side, hence its origin at gx - e, gy - e.
    const uint32_t ow = gw + 2 * static_cast<uint32_t>(e), oh = gh + 2 * static_cast<uint32_t>(e);
    auto at = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The shadow takes the outline's mask when there is one, so it matches the whole silhouette.
    // It is blended first, then the outline, then the glyphs on top.
    if (options.shadow && (options.shadow_color >> 24) != 0) {
      if (line.outline)
        blend_mask(target, *line.outline, ow, oh, at(gx - e + options.shadow_dx), at(gy - e + options.shadow_dy), clip,
                   options.shadow_color);
      else
        blend_mask(target, *line.image, gw, gh, at(gx + options.shadow_dx), at(gy + options.shadow_dy), clip,
                   options.shadow_color);
    }
    if (line.outline && (outline_color >> 24) != 0)
      blend_mask(target, *line.outline, ow, oh, at(gx - e), at(gy - e), clip, outline_color);
    blend_mask(target, *line.image, gw, gh, at(gx), at(gy), clip, text_color);
    bottom = std::max(bottom, top + L);
  }
  texture::pixels_mut(target);
  // The count is of the lines laid out, including those without an image or below the clip.
  return {lines.size(), static_cast<uint16_t>(final_size), rtl,
          static_cast<int32_t>(std::clamp<int64_t>(bottom, INT32_MIN, INT32_MAX))};
}

void draw_text_fitted(TextShaper& shaper, Texture& target, const font::TextStyle& style, BoxRect rect,
                      std::string_view main_text, std::string_view secondary_text, const TextBoxOptions& options) {
  // Too small to split: the main text gets the whole rectangle at its full style size, and the
  // secondary text is not drawn.
  if (rect.width <= 8 || rect.height <= 16) {
    draw_text_box(shaper, target, style, rect, main_text, options);
    return;
  }
  // The main text gets 62 % of the height less 4, at least 16: height 100 gives 59.
  const int32_t h1 = std::max<int32_t>(16, static_cast<int32_t>((62 * int64_t{rect.height} - 248) / 100));
  font::TextStyle main_style = style;
  main_style.size = std::max(0.9f * style.size, 12.0f);
  const TextBoxResult main =
      draw_text_box(shaper, target, main_style, {rect.x, rect.y, rect.width, h1}, main_text, options);

  if (core::utf8::trim_white_space(secondary_text).empty()) return;
  // The second box moves up when the main text ends early. With y = 0, height 100, h1 = 59 and a
  // main bottom of 44, it starts at 48 and is 52 high.
  const int64_t m = std::min<int64_t>(int64_t{rect.y} + h1, main.bottom);
  const int64_t height = std::max<int64_t>({14, int64_t{rect.y} + rect.height - m - 4, int64_t{rect.height} - h1 - 4});
  font::TextStyle second = style;
  second.size = std::max(0.74f * style.size, 11.0f);
  // Fixed-point scaling by about 0.85 for red and green and 0.92 for blue, so white becomes 216,
  // 216, 234.
  second.color.r = static_cast<uint8_t>((uint32_t{style.color.r} * 445655u) >> 19);
  second.color.g = static_cast<uint8_t>((uint32_t{style.color.g} * 445655u) >> 19);
  second.color.b = static_cast<uint8_t>((uint32_t{style.color.b} * 482356u) >> 19);
  second.color.a = 235;
  TextBoxOptions second_options = options;
  // The caller's language applies to the main text only; the secondary text falls back to the
  // shaper's. It is also always left-aligned, whatever its direction.
  second_options.language.reset();
  second_options.line_space = 2;
  second_options.fit = true;
  second_options.align = 0;
  draw_text_box(shaper, target, second,
                {rect.x, static_cast<int32_t>(std::clamp<int64_t>(m + 4, INT32_MIN, INT32_MAX)), rect.width,
                 static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX))},
                secondary_text, second_options);
}

}  // namespace gfx::shaping
