// Widget state images.
#include "parts/widget_images.h"

#include <algorithm>
#include <cmath>

#include "core/encoding.h"
#include "core/numeric.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "parts/refresh.h"
#include "parts/widget_names.h"

namespace parts::activity {

using core::VexlonString;
using gfx::Texture;
using gfx::font::TextStyle;

namespace {

// Turns a widget's description into three textures, for states 0, 1 and 2. build_widget_images
// picks a builder by the widget's type; the builder asks the CG callback through find_cg and,
// where no CG turns up, paints a substitute with fill and outline, then puts text on top. Kinds
// that look the same in every state build one texture and copy it with three, while buttons, check
// boxes and scrollbars compose each state in a loop of their own. A result of nullopt means no
// images at all, which is not the same as the three empty textures a panel can give.
struct Rgba {
  int32_t r = 0, g = 0, b = 0, a = 255;
};

// Saturates instead of wrapping, so 264 becomes 255 and not 8.
uint8_t clamp_byte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }
int32_t clamp_size(int32_t v) { return v < 2 ? 1 : v; }

// Colour bytes written as they are (alpha included) over a rectangle cut to
// the image.
void fill(Texture& t, int32_t x, int32_t y, int32_t w, int32_t h, Rgba c) {
  // The edges are worked out in 64 bits because x + w may pass the 32-bit range. A rectangle
  // wholly outside the image, or one with a negative size, ends up with its end before its start,
  // and the loops write nothing.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + w, t.width), y1 = std::min<int64_t>(int64_t{y} + h, t.height);
  const uint8_t px[4] = {clamp_byte(c.r), clamp_byte(c.g), clamp_byte(c.b), clamp_byte(c.a)};
  for (int64_t row = y0; row < y1; ++row) {
    uint8_t* p = t.row(static_cast<int32_t>(row));
    for (int64_t col = x0; col < x1; ++col) std::copy_n(px, 4, p + col * 4);
  }
  // Set even when the cut rectangle was empty.
  t.pixels.dirty = true;
}

Texture filled(int32_t w, int32_t h, Rgba c) {
  Texture t = gfx::texture::new_transparent(w, h);
  fill(t, 0, 0, w, h, c);
  t.has_alpha = true;
  return t;
}

// The one-pixel frame of the image in a colour.
void outline(Texture& t, Rgba c) {
  // The corner pixels are written twice. That changes nothing, as fill overwrites and does not
  // blend, so a translucent frame colour keeps its alpha there too.
  fill(t, 0, 0, t.width, 1, c);
  fill(t, 0, t.height - 1, t.width, 1, c);
  fill(t, 0, 0, 1, t.height, c);
  fill(t, t.width - 1, 0, 1, t.height, c);
}

Rgba rgba(const WidgetColor& c) { return {c.r, c.g, c.b, c.a}; }

// The bold width is rounded up before it is doubled: bold 1.2, size 24 and edges of 1 and 1 give 2
// * 2 + 24 + 2 = 30.
float line_height(const TextStyle& ts) { return std::ceil(ts.bold_width) * 2 + ts.size + ts.edge_up + ts.edge_down; }
int32_t whole(float v) { return core::saturating_i32(v); }
int32_t text_width(gfx::font::FontManager& fonts, const TextStyle& ts, const VexlonString& s) {
  return whole(std::ceil(gfx::font::text_width(fonts, ts, s.bytes())));
}

void draw_text(gfx::font::FontManager& fonts, Texture& t, const VexlonString& text, const TextStyle& ts, float x,
               int32_t y, uint8_t mode) {
  gfx::font::draw_text(fonts, t, y, text.bytes(), ts, x, mode);
}

// The image for state 0 and independent copies for states 1 and 2.
std::vector<Texture> three(Texture t) {
  std::vector<Texture> out;
  out.reserve(3);
  // Both copies have to be taken before t is moved into the vector, since the move gives its
  // contents away.
  Texture a = gfx::texture::clone(t), b = gfx::texture::clone(t);
  out.push_back(std::move(t));
  out.push_back(std::move(a));
  out.push_back(std::move(b));
  return out;
}

// An empty name never reaches the callback, and a null answer becomes nullopt, so callers can
// chain fallbacks with a plain test.
std::optional<Texture> find_cg(const CgByName& cgs, const VexlonString& name) {
  if (name.is_empty()) return std::nullopt;
  if (auto image = cgs(name)) return gfx::texture::from_cg(*image);
  return std::nullopt;
}

// A widget whose drawn image would be too large gets none.
bool drawable(int32_t w, int32_t h) { return core::image_size_ok(clamp_size(w), clamp_size(h)); }

std::optional<std::vector<Texture>> panel(const PanelWidget& p) {
  const int64_t w = p.size[0], h = p.size[1];
  // A panel without area still returns a result, three empty textures, and does not report
  // nullopt.
  if (w <= 0 || h <= 0) return three(Texture{});
  // An area of 2^29 pixels or more gives empty images; a smaller one beyond
  // what an image may be gets none at all.
  if (w > 0 && h > 0 && w * h >= (int64_t{1} << 29)) return three(Texture{});
  // With the two limits, 30000 x 20000 (600 million pixels) has already returned empty images
  // above, while 10000 x 10000 (100 million) gives nullopt here.
  if (!core::image_size_ok(w, h)) return std::nullopt;
  // Kept apart from the fill colour because the fade below scales this alpha again for each pixel.
  const int64_t a = std::clamp(p.rgba[3], 0, 255);
  Texture t = filled(static_cast<int32_t>(w), static_cast<int32_t>(h),
                     {std::clamp(p.rgba[0], 0, 255), std::clamp(p.rgba[1], 0, 255), std::clamp(p.rgba[2], 0, 255),
                      static_cast<int32_t>(a)});
  // Fade widths in pixels for the top, bottom, left and right edges. The fade rewrites alpha
  // alone; the colour bytes stay as filled. A negative width fades nothing.
  const int64_t g0 = p.gradient[0], g1 = p.gradient[1], g2 = p.gradient[2], g3 = p.gradient[3];
  if (g0 != 0 || g1 != 0 || g2 != 0 || g3 != 0) {
    for (int64_t y = 0; y < h; ++y) {
      // y is never negative, so y < g0 implies g0 > 0 and the division is sound. With g0 = 4 the
      // rows start at 0, 63, 127, 191 and then stay at 255.
      int64_t rf = y < g0 ? 255 * y / g0 : 255;
      // The bottom fade multiplies the top one, so overlapping fades combine. With h = 10 and g1 =
      // 4, rows 7, 8 and 9 get 192, 128 and 64: unlike the first row of the top fade, the last row
      // does not reach 0.
      if (g1 > 0 && y > h - g1) rf = (255 - 255 * (y - (h - g1)) / g1) * rf / 255;
      uint8_t* row = t.row(static_cast<int32_t>(y));
      for (int64_t x = 0; x < w; ++x) {
        int64_t cf = x < g2 ? 255 * x / g2 : 255;
        if (g3 > 0 && x > w - g3) cf = (255 - 255 * (x - (w - g3)) / g3) * cf / 255;
        // Row factor, column factor and panel alpha are multiplied with integer division at each
        // step: 127 and 127 give 63, and with an alpha of 200 the pixel gets 49.
        row[x * 4 + 3] = clamp_byte((cf * rf / 255) * a / 255);
      }
    }
  }
  return three(std::move(t));
}

std::vector<Texture> button(const ButtonWidget& b, const CgByName& cgs, gfx::font::FontManager& fonts) {
  const int32_t w = clamp_size(b.width), h = clamp_size(b.height);
  // A disabled button is drawn at half its alpha, 255 becoming 127. This touches the painted body
  // and frame only; a CG is used as it is.
  const int32_t body_alpha = std::clamp(b.enable ? b.alpha : b.alpha / 2, 0, 255);
  // Added to each colour channel per state: unchanged for normal, lighter for on-cursor, darker
  // for key-down. The sum is clamped, so a channel of 240 becomes 255 on-cursor.
  static constexpr int32_t kStep[3] = {0, 24, -18};
  std::vector<Texture> out;
  for (int k = 0; k < 3; ++k) {
    // Each state looks up its own CG, so one button may mix CGs with painted states.
    std::optional<Texture> image = find_cg(cgs, b.cg_names[static_cast<std::size_t>(k)]);
    if (!image) {
      image = filled(w, h,
                     {std::clamp(b.color.r + kStep[k], 0, 255), std::clamp(b.color.g + kStep[k], 0, 255),
                      std::clamp(b.color.b + kStep[k], 0, 255), body_alpha});
      outline(*image, {160, 170, 190, body_alpha});
    }
    // The caption goes over CGs as well as painted bodies. It is drawn once per state because the
    // three images are built separately and are not copies.
    if (!b.text.is_empty()) draw_text_at_origin(*image, b.text.bytes(), b.ts, b.text_origin_mode, fonts);
    out.push_back(std::move(*image));
  }
  return out;
}

std::vector<Texture> check_box(const CheckBoxWidget& c, const CgByName& cgs, gfx::font::FontManager& fonts) {
  const int32_t w = clamp_size(c.width), h = clamp_size(c.height);
  const float lh = line_height(c.ts);
  const int32_t th = whole(std::ceil(lh));
  // Side of the painted square. The lower bound of 4 can exceed a tiny widget; fill then cuts what
  // sticks out.
  const int32_t side = std::clamp(std::min(w, h), 4, 24);
  // The mark is inset by 3 pixels on each side, so the square needs a side of at least 7 for one
  // pixel of mark to remain.
  const bool mark = c.checked && std::min(w, h) >= 7;
  const int32_t tw = c.text.is_empty() ? 0 : text_width(fonts, c.ts, c.text);
  std::vector<Texture> out;
  for (int k = 0; k < 3; ++k) {
    // CG slots are 0 normal, 1 checked, 2 on-cursor and 3 disabled. The on-cursor slot, when
    // named, replaces the checked or normal one in state 1; state 2 keeps the checked or normal
    // one.
    std::size_t slot = c.checked ? 1 : 0;
    if (k == 1 && !c.cg_names[2].is_empty()) slot = 2;
    std::optional<Texture> cg;
    // For a disabled box the disabled CG comes first in all three states, and the slot chosen
    // above is the fallback.
    if (!c.enable) cg = find_cg(cgs, c.cg_names[3]);
    if (!cg) cg = find_cg(cgs, c.cg_names[slot]);
    if (cg) {
      // In button mode the CG is the whole image and the text is not added to it.
      if (c.button_mode || c.text.is_empty() || tw <= 0 || th <= 0) {
        out.push_back(std::move(*cg));
        continue;
      }
      // The caption stands to the right of the CG, both centred in height. A 20 x 16 CG with text
      // 50 wide and 30 high makes a 70 x 30 image, with the CG at y 7 and the text at x 20.
      const int32_t H = std::max(th, cg->height);
      const int64_t W = int64_t{tw} + cg->width;
      // If the caption would make the image too large, the CG is kept without it.
      if (!core::image_size_ok(W, H)) {
        out.push_back(std::move(*cg));
        continue;
      }
      Texture t = gfx::texture::new_transparent(static_cast<int32_t>(W), H);
      gfx::draw::copy_with_alpha_map(t, 0, (H - cg->height) / 2, *cg, 0, 0, cg->width, cg->height);
      draw_text(fonts, t, c.text, c.ts, static_cast<float>(cg->width), (H - th) / 2, 0);
      out.push_back(std::move(t));
      continue;
    }
    // State 1 uses a fixed colour; the other two use the widget's colour, made opaque.
    const Rgba box = k == 1 ? Rgba{80, 86, 104, 255} : Rgba{c.color.r, c.color.g, c.color.b, 255};
    int32_t W = w, H = h;
    bool caption = false;
    if (!c.button_mode && !c.text.is_empty()) {
      H = std::max(th, h);
      if (tw > 0) {
        // The image widens to hold square, 4-pixel gap and caption, but never gets narrower than
        // the widget: text 50, side 24 and width 60 give 78.
        W = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(int64_t{tw} + side + 4, w), INT32_MAX));
        caption = true;
      }
    }
    // Falling back to the widget's own size relies on build_widget_images having already accepted
    // that size.
    if (!core::image_size_ok(W, H)) W = w, H = h, caption = false;
    Texture t = gfx::texture::new_transparent(W, H);
    t.has_alpha = true;
    const int32_t by = (H - side) / 2;
    fill(t, 0, by, side, side, box);
    const Rgba frame{180, 190, 210, 255};
    fill(t, 0, by, side, 1, frame);
    fill(t, 0, by + side - 1, side, 1, frame);
    fill(t, 0, by, 1, side, frame);
    fill(t, side - 1, by, 1, side, frame);
    if (mark) fill(t, 3, by + 3, side - 6, side - 6, {90, 210, 130, 255});
    // In button mode the text is placed over the whole image by its origin mode; otherwise it
    // follows the square. A line taller than the image starts at the top instead of above it.
    if (c.button_mode && !c.text.is_empty()) {
      draw_text_at_origin(t, c.text.bytes(), c.ts, c.text_origin_mode, fonts);
    } else if (caption) {
      draw_text(fonts, t, c.text, c.ts, static_cast<float>(side + 4), whole(std::max(0.0f, (H - lh) * 0.5f)), 0);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// The background of the boxes: the CG when it is found, else the size filled
// and outlined.
Texture box_background(const VexlonString& cg_name, const CgByName& cgs, int32_t w, int32_t h, Rgba fill_colour,
                       Rgba frame) {
  // A CG keeps its own size, so the texture returned may differ from w x h. Callers go on laying
  // out by the widget's size and leave the cutting to the drawing calls.
  if (auto cg = find_cg(cgs, cg_name)) return std::move(*cg);
  Texture t = filled(w, h, fill_colour);
  outline(t, frame);
  return t;
}

std::vector<Texture> text_box(const TextBoxWidget& b, const CgByName& cgs, gfx::font::FontManager& fonts) {
  const int32_t w = clamp_size(b.width), h = clamp_size(b.height);
  Texture t = box_background(b.cg_name, cgs, w, h, rgba(b.bg_color), {120, 130, 150, 255});
  if (!b.text.is_empty()) {
    // The selection has to be painted before the text, because fill replaces pixels and would wipe
    // out the glyphs.
    if (b.selected_all) {
      const int32_t tw = text_width(fonts, b.ts, b.text);
      // The highlight is as wide as the text but stays within the margins: width 100, margin 5 and
      // text 200 wide give 90. Both sides are at least 1 pixel.
      fill(t, b.width_margin, b.height_margin,
           std::max<int32_t>(1, static_cast<int32_t>(std::min<int64_t>(int64_t{w} - 2 * int64_t{b.width_margin}, tw))),
           std::max<int32_t>(1, static_cast<int32_t>(std::max<int64_t>(int64_t{h} - 2 * int64_t{b.height_margin}, 1))),
           rgba(b.select_color));
    }
    draw_text(fonts, t, b.text, b.ts, static_cast<float>(b.width_margin), b.height_margin, 1);
  }
  return three(std::move(t));
}

std::vector<Texture> list_box(const ListBoxWidget& l, const CgByName& cgs, gfx::font::FontManager& fonts) {
  const int32_t w = clamp_size(l.width), h = clamp_size(l.height);
  Texture t = box_background(l.cg_name, cgs, w, h, rgba(l.bg_color), {110, 120, 140, 255});
  // At least 1, so that each item moves y down.
  const int64_t lh = l.line_height < 2 ? 1 : l.line_height;
  // 64 bits keep the running position from overflowing on long lists. With margin 4, scroll 50 and
  // line height 20 the items lie at -46, -26, -6 and 14; the first two are skipped and the third
  // is partly visible.
  int64_t y = int64_t{l.height_margin} - l.scroll_pos;
  for (std::size_t i = 0; i < l.items.size(); ++i, y += lh) {
    // Rows fully outside are skipped, while the loop header still advances y. What passes lies
    // between -lh and h, so the narrowing of y below loses nothing.
    if (y + lh <= 0 || y >= h) continue;
    // A negative select_index matches no item.
    if (static_cast<int64_t>(i) == l.select_index) {
      const int64_t top = std::max<int64_t>(0, y), bottom = std::min<int64_t>(y + lh, h);
      // Starts at column 1 and is 2 pixels narrower than the widget, which leaves the side lines
      // of a painted frame visible.
      fill(t, 1, static_cast<int32_t>(top),
           std::max<int32_t>(1, static_cast<int32_t>(std::max<int64_t>(int64_t{l.width} - 2, 1))),
           static_cast<int32_t>(bottom - top), rgba(l.select_color));
    }
    if (!l.items[i].is_empty())
      draw_text(fonts, t, l.items[i], l.ts, static_cast<float>(l.width_margin), static_cast<int32_t>(y), 1);
  }
  return three(std::move(t));
}

std::vector<Texture> combo_box(const ComboBoxWidget& c, const CgByName& cgs, gfx::font::FontManager& fonts) {
  const int32_t w = clamp_size(c.width), h = clamp_size(c.height);
  // The painted colours are fixed here, not taken from the widget.
  Texture t = box_background(c.cg_name, cgs, w, h, {42, 46, 58, 255}, {130, 140, 165, 255});
  if (!c.text.is_empty()) draw_text(fonts, t, c.text, c.ts, static_cast<float>(c.width_margin), c.height_margin, 1);
  return three(std::move(t));
}

std::vector<Texture> multi_text_box(const MultiTextBoxWidget& m, const CgByName& cgs, gfx::font::FontManager& fonts) {
  const int32_t w = clamp_size(m.width), h = clamp_size(m.height);
  Texture t = box_background(m.cg_name, cgs, w, h, rgba(m.bg_color), {110, 120, 140, 255});
  if (!m.text.is_empty()) {
    const std::string utf8 = core::encoding::decode(m.text.bytes(), fonts.encoding);
    const int64_t step = int64_t{whole(std::ceil(line_height(m.ts)))} + m.line_space;
    // A negative line_space can bring the step to zero or below; the lines still move down by at
    // least 1 pixel.
    const int64_t advance = std::max<int64_t>(1, step);
    int64_t y = int64_t{m.padding.top} - m.scroll_y;
    const float x = static_cast<float>(int64_t{m.padding.left} - m.scroll_x);
    std::string_view rest = utf8;
    while (true) {
      // Without a further newline, npos makes substr take all the rest, and the loop ends after
      // that line. Empty lines draw nothing but still take their height: "a\r\n\nb" puts b two
      // advances below a.
      const std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty() && y + step > 0 && y < h)
        gfx::font::draw_utf8_text(fonts, t, static_cast<int32_t>(y), line, m.ts, x, 1);
      y += advance;
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return three(std::move(t));
}

std::vector<Texture> cg_box(const CgBoxWidget& b, const CgByName& cgs) {
  const int32_t w = clamp_size(b.width), h = clamp_size(b.height);
  Texture t = gfx::texture::new_transparent(w, h);
  t.has_alpha = true;
  if (auto cg = find_cg(cgs, b.cg_name)) {
    // Mode 1 scales the whole CG to the widget; any other mode shows a scrolled cut-out at its own
    // scale.
    if (b.view_mode == 1) {
      gfx::draw::stretch_over(t, {0, 0, w, h}, *cg, {0, 0, cg->width, cg->height});
    } else {
      // What remains of the CG beyond the scroll offset. A CG 300 wide scrolled by 250 in a widget
      // 100 wide fills 50 columns and leaves the rest transparent; scrolled past its end, nothing
      // is drawn.
      const int64_t rw = int64_t{cg->width} - b.scroll_x, rh = int64_t{cg->height} - b.scroll_y;
      if (rw > 0 && rh > 0) {
        const int32_t dw = static_cast<int32_t>(std::min<int64_t>(w, rw));
        const int32_t dh = static_cast<int32_t>(std::min<int64_t>(h, rh));
        gfx::draw::stretch_over(t, {0, 0, dw, dh}, *cg, {b.scroll_x, b.scroll_y, dw, dh});
      }
    }
  }
  return three(std::move(t));
}

std::vector<Texture> label(const LabelWidget& l, gfx::font::FontManager& fonts) {
  Texture t = gfx::texture::new_transparent(clamp_size(l.width), clamp_size(l.height));
  t.has_alpha = true;
  if (!l.text.is_empty()) draw_text(fonts, t, l.text, l.ts, 0, 0, 0);
  return three(std::move(t));
}

// ---- scrollbars ----

VexlonString named(const ScrollbarWidget& s, const VexlonString& base, std::string_view suffix,
                   core::TextEncoding enc) {
  // The suffix is put into the widget's state-name language first and only then joined in the
  // game's encoding.
  return pactex::join_name(base, gui_api::localize_cg_name(s.state_names == StateNames::Chinese, suffix), enc);
}

std::vector<Texture> scrollbar_default(const ScrollbarWidget& s) {
  // The painted look shares the thumb geometry with the CG look; the three images differ only in
  // thumb colour.
  const gui_api::ThumbRect bar = gui_api::scrollbar_thumb_rect(s);
  static constexpr Rgba kBar[3] = {{130, 138, 160, 255}, {160, 170, 195, 255}, {110, 118, 140, 255}};
  std::vector<Texture> out;
  for (int k = 0; k < 3; ++k) {
    Texture t = filled(clamp_size(s.width), clamp_size(s.height), {36, 38, 46, 220});
    outline(t, {90, 96, 112, 255});
    fill(t, bar.x, bar.y, bar.width, bar.height, kBar[k]);
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<std::vector<Texture>> scrollbar(const ScrollbarWidget& s, const CgByName& cgs, core::TextEncoding enc) {
  if (s.cg_name.is_empty() && s.override_up_cg_name.is_empty() && s.override_down_cg_name.is_empty() &&
      s.override_bar_cg_name.is_empty() && s.override_bg_cg_name.is_empty()) {
    if (!drawable(s.width, s.height)) return std::nullopt;
    return scrollbar_default(s);
  }
  const auto find = [&](const VexlonString& name) { return find_cg(cgs, name); };
  std::optional<Texture> bg;
  // A background override is tried as a full name first, then with the background and normal
  // suffixes. When it is set the base name is not tried for the background, even if nothing is
  // found.
  if (!s.override_bg_cg_name.is_empty()) {
    bg = find(s.override_bg_cg_name);
    if (!bg) bg = find(named(s, s.override_bg_cg_name, "／背景", enc));
    if (!bg) bg = find(named(s, s.override_bg_cg_name, "／通常", enc));
  } else if (!s.cg_name.is_empty()) {
    bg = find(named(s, s.cg_name, "／背景", enc));
  }
  const gui_api::CgLookup lookup = [&](const VexlonString& n) { return cgs(n); };
  std::array<std::optional<Texture>, 3> bars;
  for (int k = 0; k < 3; ++k)
    if (auto image = gui_api::load_scrollbar_bar_image(s, lookup, k, enc)) bars[k] = gfx::texture::from_cg(*image);
  // End buttons alone do not make a CG scrollbar: without a background and a normal thumb, the
  // painted one is used.
  if (!bg && !bars[0]) {
    if (!drawable(s.width, s.height)) return std::nullopt;
    return scrollbar_default(s);
  }
  // An end button shows its disabled look when there is nowhere to go. With a total of 500 and a
  // view of 100 the range is 400, so "up" is disabled at 0 and "down" at 400.
  const int64_t range = std::max<int64_t>(0, int64_t{s.total_size} - s.view_size);
  const std::string_view up_word = s.enable && s.scroll_pos > 0 ? "通常" : "無効";
  const std::string_view down_word = s.enable && s.scroll_pos < range ? "通常" : "無効";
  static constexpr std::string_view kUpV[] = {"上ボタン"}, kDownV[] = {"下ボタン"};
  // Horizontal bars try the left and right words first, then the vertical ones.
  static constexpr std::string_view kUpH[] = {"左ボタン", "上ボタン"}, kDownH[] = {"右ボタン", "下ボタン"};
  std::optional<Texture> up, down;
  if (s.up_size > 0)
    up = scrollbar_button_image(s, cgs, s.override_up_cg_name,
                                s.vertical ? std::span<const std::string_view>(kUpV) : std::span(kUpH), up_word, enc);
  if (s.down_size > 0)
    down = scrollbar_button_image(s, cgs, s.override_down_cg_name,
                                  s.vertical ? std::span<const std::string_view>(kDownV) : std::span(kDownH), down_word,
                                  enc);
  const auto cross = [&](const Texture& t) { return s.vertical ? t.width : t.height; };
  // T is the thickness across the bar and grows to the thickest piece; L is the length along it
  // and stays the widget's.
  int32_t T = s.vertical ? s.width : s.height;
  for (const auto* piece : {&bg, &up, &down, &bars[0], &bars[1], &bars[2]})
    if (*piece) T = std::max(T, cross(**piece));
  T = clamp_size(T);
  const int32_t L = clamp_size(s.vertical ? s.height : s.width);
  // Checked here and not by the caller, because the pieces may have made the image thicker than
  // the widget.
  if (!drawable(s.vertical ? T : L, s.vertical ? L : T)) return std::nullopt;
  Texture base = gfx::texture::new_transparent(s.vertical ? T : L, s.vertical ? L : T);
  base.has_alpha = true;
  // Puts a piece at its own size, centred across the bar: a piece 16 thick on a bar of 20 is
  // shifted by 2.
  const auto put = [&](Texture& dst, const Texture& piece, int64_t along) {
    const int32_t off = (T - cross(piece)) / 2;
    const int32_t a = static_cast<int32_t>(std::clamp<int64_t>(along, INT32_MIN, INT32_MAX));
    const gfx::Rect d =
        s.vertical ? gfx::Rect{off, a, piece.width, piece.height} : gfx::Rect{a, off, piece.width, piece.height};
    gfx::draw::stretch_over(dst, d, piece, {0, 0, piece.width, piece.height});
  };
  // The background goes first so that the buttons lie over it; it starts right after the up
  // button's space.
  if (bg) put(base, *bg, std::max(0, s.up_size));
  if (up) put(base, *up, 0);
  if (down) put(base, *down, int64_t{L} - s.down_size);
  const gui_api::ThumbRect rect = gui_api::scrollbar_thumb_rect(s);
  const int32_t p = s.vertical ? rect.y : rect.x;
  std::vector<Texture> out;
  for (int k = 0; k < 3; ++k) {
    // Each state starts from a fresh copy of the base, so no thumb is drawn over another.
    Texture t = gfx::texture::clone(base);
    // A state without a thumb CG borrows the normal one.
    const std::optional<Texture>& bar = bars[k] ? bars[k] : bars[0];
    if (bar) put(t, *bar, p);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

void draw_text_at_origin(Texture& image, std::span<const uint8_t> text, const TextStyle& style, int32_t origin_mode,
                         gfx::font::FontManager& fonts) {
  const float W = static_cast<float>(image.width), H = static_cast<float>(image.height);
  const float tw = gfx::font::text_width(fonts, style, text);
  const float lh = line_height(style);
  float x;
  // Columns follow the keypad: left and right keep 4 pixels from the edge, and any other mode,
  // including one outside 1..9, is centred. Text wider than the image starts at 0, so its
  // beginning stays visible.
  switch (origin_mode) {
    case 1:
    case 4:
    case 7: x = 4.0f; break;
    case 3:
    case 6:
    case 9: x = std::max(0.0f, W - tw - 4); break;
    default: x = std::max(0.0f, (W - tw) * 0.5f); break;
  }
  int32_t y;
  // Rows: 1 to 3 at the top, 7 to 9 at the bottom, the rest in the middle. With a height of 40 and
  // a line of 30, the bottom row starts at 8 and the middle one at 5.
  switch (origin_mode) {
    case 1:
    case 2:
    case 3: y = 2; break;
    case 7:
    case 8:
    case 9: y = whole(std::max(0.0f, H - lh - 2)); break;
    default: y = whole(std::max(0.0f, (H - lh) * 0.5f)); break;
  }
  gfx::font::draw_text(fonts, image, y, text, style, x, 1);
}

std::optional<Texture> scrollbar_button_image(const ScrollbarWidget& s, const CgByName& cgs,
                                              const VexlonString& override_name,
                                              std::span<const std::string_view> words, std::string_view state_word,
                                              core::TextEncoding enc) {
  const std::string state_suffix = std::string("／") + std::string(state_word);
  if (!override_name.is_empty()) {
    // From the most specific name to the least: the state's look, the normal look, then the
    // override name by itself.
    if (auto t = find_cg(cgs, named(s, override_name, state_suffix, enc))) return t;
    if (auto t = find_cg(cgs, named(s, override_name, "／通常", enc))) return t;
    return find_cg(cgs, override_name);
  }
  if (s.cg_name.is_empty()) return std::nullopt;
  // Both looks of one word are tried before the next word, so a normal left button is preferred to
  // a disabled up button.
  for (std::string_view word : words) {
    const std::string base = std::string("／") + std::string(word);
    if (auto t = find_cg(cgs, named(s, s.cg_name, base + state_suffix, enc))) return t;
    if (auto t = find_cg(cgs, named(s, s.cg_name, base + "／通常", enc))) return t;
  }
  return std::nullopt;
}

std::optional<std::vector<Texture>> build_widget_images(const GuiWidget& widget, const CgByName& cgs,
                                                        gfx::font::FontManager& fonts) {
  // Tests the widget's size before a builder allocates anything. Panels and scrollbars skip it
  // because they apply size rules of their own.
  const auto sized = [](int32_t w, int32_t h) { return drawable(w, h); };
  return std::visit(
      [&](const auto& w) -> std::optional<std::vector<Texture>> {
        using T = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<T, PanelWidget>) {
          return panel(w);
        } else if constexpr (std::is_same_v<T, ButtonWidget>) {
          if (!sized(w.width, w.height)) return std::nullopt;
          return button(w, cgs, fonts);
        } else if constexpr (std::is_same_v<T, CheckBoxWidget>) {
          if (!sized(w.width, w.height)) return std::nullopt;
          return check_box(w, cgs, fonts);
        } else if constexpr (std::is_same_v<T, ScrollbarWidget>) {
          return scrollbar(w, cgs, fonts.encoding);
        } else if constexpr (std::is_same_v<T, TextBoxWidget>) {
          if (!sized(w.width, w.height)) return std::nullopt;
          return text_box(w, cgs, fonts);
        } else if constexpr (std::is_same_v<T, ListBoxWidget>) {
          if (!sized(w.width, w.height)) return std::nullopt;
          return list_box(w, cgs, fonts);
        } else if constexpr (std::is_same_v<T, ComboBoxWidget>) {
          if (!sized(w.width, w.height)) return std::nullopt;
          return combo_box(w, cgs, fonts);
        } else if constexpr (std::is_same_v<T, MultiTextBoxWidget>) {
          if (!sized(w.width, w.height)) return std::nullopt;
          return multi_text_box(w, cgs, fonts);
        } else if constexpr (std::is_same_v<T, CgBoxWidget>) {
          if (!sized(w.width, w.height)) return std::nullopt;
          return cg_box(w, cgs);
        } else if constexpr (std::is_same_v<T, LabelWidget>) {
          if (!sized(w.width, w.height)) return std::nullopt;
          return label(w, fonts);
        } else {
          // Widget kinds without a builder have no images.
          return std::nullopt;
        }
      },
      widget.value);
}

}  // namespace parts::activity
