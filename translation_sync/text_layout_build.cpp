// The text-layout snapshot of the screen: sprite text layers, text sprites,
// character sprites, message windows and text parts, the single characters
// grouped into lines and paragraphs.
#include <algorithm>
#include <cmath>

#include "core/encoding.h"
#include "core/utf8.h"
#include "hll/state.h"
#include "parts/message_window.h"
#include "translation_sync/sync.h"

namespace translation_sync {

namespace {

using translation::TextRole;
using translation::WritingMode;

// Walks the sprites, character sprites and parts and turns their visible characters into boxes in
// canvas coordinates. Sources that hold a whole text become a block at once, while single
// characters go into one shared list that is grouped into lines and paragraphs after all sources
// are read. The blocks are then sorted by draw order, so the order of the walk matters just for
// equal keys. Roles are guessed from a block's text and size, except for message windows, which
// keep the default of dialogue.
struct PendingCluster {
  std::string text;
  float x, y, w, h;
};

struct PendingBlock {
  std::string id;
  // order is the main sort key and tie decides between equal ones: z and number for sprites,
  // controller index and z for parts under controllers (otherwise z and 0), z and a running count
  // for grouped characters.
  int32_t order = 0, tie = 0;
  TextRole role = TextRole::Dialogue;
  std::vector<PendingCluster> clusters;
};

struct CharCell {
  std::string text;
  int32_t z = 0;
  // size is the scaled font size and is kept apart from h, which may come from a larger picture.
  // It serves to tell ruby from normal text.
  float x, y, w, h, size;
};

// Starts inside out, so the first box added sets all four edges. While nothing has been added,
// width and height come out as 0 instead of minus infinity.
struct Bounds {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void add(float x, float y, float w, float h) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + w);
    y1 = std::max(y1, y + h);
  }
  float width() const { return std::max(x1 - x0, 0.0f); }
  float height() const { return std::max(y1 - y0, 0.0f); }
};

// A name plate: one short line without sentence marks in a low or narrow box.
constexpr size_t kMaxSpeakerChars = 18;
constexpr float kSpeakerMaxHeight = 48;
constexpr float kSpeakerMaxWidth = 260;

// Rejects the control characters below 0x20 and from 0x7F to 0x9F. A space passes and gets a box
// of its own.
bool printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

bool has_printable(std::string_view text) {
  for (char32_t c : core::utf8::decode(text))
    if (printable(c)) return true;
  return false;
}

// The floor of 1 keeps boxes from becoming empty at tiny sizes.
float scaled(const gfx::font::FontManager& fonts, float size) { return std::max(size * fonts.x_scale, 1.0f); }

// A box that merely touches an edge is outside: at x = -20 with width 20, x + w is 0 and the test
// fails.
bool on_canvas(float x, float y, float w, float h, float cw, float ch) {
  return x < cw && x + w > 0 && y < ch && y + h > 0;
}

}  // namespace

// Being low or narrow is enough on its own: ten characters in a 600 x 40 box read as a name, in a
// 600 x 80 box they don't. Line breaks count after trimming, so one at the end does no harm.
bool guess_speaker(std::string_view text, float width, float height) {
  const std::string_view t = core::utf8::trim_white_space(text);
  if (t.empty() || t.find('\n') != std::string_view::npos) return false;
  for (std::string_view mark : {"\u3002", "\uFF01", "\uFF1F"})
    if (t.find(mark) != std::string_view::npos) return false;
  // Counts code points and not bytes; 18 kana take 54 bytes in UTF-8 and still pass.
  if (core::utf8::decode(t).size() > kMaxSpeakerChars) return false;
  return height <= kSpeakerMaxHeight || width <= kSpeakerMaxWidth;
}

translation::TextLayoutSnapshot build_text_layout(hll::HllState& hs, uint32_t canvas_width, uint32_t canvas_height) {
  translation::TextLayoutSnapshot snap;
  snap.canvas_width = canvas_width;
  snap.canvas_height = canvas_height;
  // Without a canvas or graphics state the snapshot holds the canvas size and no text.
  if (canvas_width == 0 || canvas_height == 0 || !hs.gfx) return snap;
  const float cw = static_cast<float>(canvas_width), ch = static_cast<float>(canvas_height);
  const gfx::font::FontManager& fonts = hs.gfx->fonts;
  std::vector<PendingBlock> blocks;
  std::vector<CharCell> cells;

  // A. Sprites, by number so that equal keys keep one order.
  std::vector<uint32_t> numbers;
  for (const auto& [n, s] : hs.gfx->sprites) numbers.push_back(n);
  std::sort(numbers.begin(), numbers.end());
  for (uint32_t n : numbers) {
    const gfx::Sprite& s = hs.gfx->sprites.at(n);
    if (s.node.hidden || s.blend_rate <= 0) continue;
    if (!s.text_layers.empty()) {
      float max_size = 0;
      for (const auto& run : s.text_layers) max_size = std::max(max_size, scaled(fonts, run.style.size));
      PendingBlock block{fmt::format("sprite-{}", static_cast<int32_t>(n)), s.node.z, static_cast<int32_t>(n)};
      Bounds b;
      for (const auto& run : s.text_layers) {
        const float h = scaled(fonts, run.style.size);
        // Drops ruby runs: with a largest run of 24, those up to 14.88 high are left out. Below a
        // largest size of 14 nothing is dropped, as small differences say little there.
        if (max_size >= 14 && h <= 0.62f * max_size) continue;
        float pen = static_cast<float>(run.pen_x) + static_cast<float>(s.x);
        const float top = static_cast<float>(run.pen_y) + static_cast<float>(s.y);
        const bool row_visible = top < ch && top + h > 0;
        for (size_t pos = 0; pos < run.text.size();) {
          core::utf8::Char c = core::utf8::first_char(std::string_view(run.text).substr(pos));
          // An undecodable position reports length 0; stepping one byte then keeps the loop from
          // standing still.
          const size_t len = c.length ? c.length : 1;
          const std::string one = run.text.substr(pos, len);
          pos += len;
          // Unprintable characters are skipped before the pen moves, so they take up no width.
          if (c.length == 0 || !printable(c.code)) continue;
          const float w = std::max(gfx::font::measure_utf8_text(fonts, run.style, one), 1.0f);
          if (pen < cw && pen + w > 0 && row_visible) {
            block.clusters.push_back({one, pen, top, w, h});
            b.add(pen, top, w, h);
          }
          // The pen also moves past characters that lie outside the canvas, or those after them
          // would land too far left.
          pen += w + run.style.font_spacing;
        }
      }
      if (!block.clusters.empty()) {
        std::string text;
        for (const auto& c : block.clusters) text += c.text;
        // The bounds and text cover just the characters that got a box, so a sprite partly off the
        // canvas is judged by its visible part.
        block.role = guess_speaker(text, b.width(), b.height()) ? TextRole::Speaker : TextRole::Dialogue;
        blocks.push_back(std::move(block));
      }
    } else if (s.sprite_text && !s.sprite_text->empty()) {
      const float size = scaled(fonts, s.sprite_text_style.size);
      const float x = static_cast<float>(s.x), y = static_cast<float>(s.y);
      const float w = std::max(static_cast<float>(s.width), size), h = std::max(static_cast<float>(s.height), size);
      if (on_canvas(x, y, w, h, cw, ch)) cells.push_back({*s.sprite_text, s.node.z, x, y, w, h, size});
    }
  }

  // B. Character sprites.
  const core::TextEncoding enc = hs.context->encoding();
  for (size_t i = 0; i < hs.char_sprites.slot_count(); ++i) {
    auto rec = hs.char_sprites.lookup(static_cast<int32_t>(i));
    if (!rec) continue;
    const hll::CharSprite& c = **rec;
    if (!c.show || c.sprite.node.hidden || c.sprite.blend_rate < 1 || !c.text) continue;
    std::string text = core::encoding::decode(c.text->bytes(), enc);
    if (text.empty() || !has_printable(text)) continue;
    const float size = scaled(fonts, c.style.size);
    const float x = static_cast<float>(c.sprite.x), y = static_cast<float>(c.sprite.y);
    const float w = std::max(static_cast<float>(c.sprite.width), size);
    const float h = std::max(static_cast<float>(c.sprite.height), size);
    if (on_canvas(x, y, w, h, cw, ch)) cells.push_back({std::move(text), c.sprite.node.z, x, y, w, h, size});
  }

  // C. Parts, in ascending number.
  const parts::PartsEngineState& e = hs.parts;
  auto shown = [](const parts::Part& p) { return p.composed.show && p.composed.alpha != 0; };
  // A magnification of practically 0 counts as 1, so that boxes don't collapse into a point.
  // Negative values pass through and mirror positions, which is why sizes use the absolute value.
  auto scale_of = [](float m) { return std::fabs(m) <= 0.0001f ? 1.0f : m; };
  for (const auto& [number, p] : e.parts) {
    if (!shown(p) || (!e.message_window_shown && p.message_window_show_link)) continue;
    const int32_t order = e.controllers_in_use ? p.controller_index : p.composed.z;
    const int32_t tie = e.controllers_in_use ? p.composed.z : 0;
    const auto* window = p.widget ? p.widget->get<parts::GuiWidgetKind::MessageWindow>() : nullptr;
    if (window) {
      const std::vector<parts::VisibleGlyph> glyphs = parts::message_window_visible_glyphs(*window);
      if (glyphs.empty()) continue;
      // The glyph boxes lie in the window's text picture, which its text
      // part shows; without that part, at the text area of the window.
      float base_x, base_y, sx, sy;
      const parts::Part* text_part = window->sub_parts_exist ? e.find(window->sub_parts[1]) : nullptr;
      if (text_part) {
        // If the text part exists but is hidden, the window's text isn't on screen, and the window
        // is skipped instead of falling back to its text area.
        if (!shown(*text_part)) continue;
        const parts::PartState& ts = text_part->state();
        // Added in 64 bits, so that extreme positions can't overflow before the conversion to
        // float.
        base_x = static_cast<float>(int64_t{text_part->composed.x} + ts.origin_x);
        base_y = static_cast<float>(int64_t{text_part->composed.y} + ts.origin_y);
        sx = scale_of(text_part->composed.mag_x);
        sy = scale_of(text_part->composed.mag_y);
      } else {
        base_x = static_cast<float>(int64_t{p.composed.x} + window->text_area[0]);
        base_y = static_cast<float>(int64_t{p.composed.y} + window->text_area[1]);
        sx = scale_of(p.composed.mag_x);
        sy = scale_of(p.composed.mag_y);
      }
      PendingBlock block{fmt::format("mw-{}", number), order, tie};
      for (const parts::VisibleGlyph& g : glyphs) {
        // Glyph positions are relative to the text picture, so they are scaled first and moved
        // after: x 10 and width 20 at scale 2 and base 100 give x 120 and width 40.
        const float x = g.x * sx + base_x, y = g.y * sy + base_y;
        const float w = std::max(g.width * std::fabs(sx), 1.0f), h = std::max(g.height * std::fabs(sy), 1.0f);
        if (on_canvas(x, y, w, h, cw, ch)) block.clusters.push_back({g.text, x, y, w, h});
      }
      if (!block.clusters.empty()) blocks.push_back(std::move(block));
      // A message window is finished here in either case; it never goes on to the text content
      // handling below.
      continue;
    }
    const parts::PartState& st = p.state();
    const parts::TextContent* tc = st.kind == parts::PartContentKind::Text ? st.as<parts::TextContent>() : nullptr;
    if (!tc || tc->lines.empty()) continue;
    const float sx = scale_of(p.composed.mag_x), sy = scale_of(p.composed.mag_y);
    const float x0 = static_cast<float>(int64_t{p.composed.x} + st.origin_x) + tc->x_offset * sx;
    const float y0 = static_cast<float>(int64_t{p.composed.y} + st.origin_y);
    size_t glyph_count = 0;
    for (const parts::TextLine& line : tc->lines) glyph_count += line.glyphs.size();
    auto decoded = [&](const parts::TextGlyph& g) {
      return core::encoding::decode(core::VexlonString::from_slice(g.bytes).bytes(), enc);
    };
    if (glyph_count == 1) {
      // One glyph: a single character, grouped with its neighbours below.
      const parts::TextLine& first = tc->lines.front();
      if (first.glyphs.size() != 1) continue;
      const parts::TextGlyph& g = first.glyphs.front();
      std::string text = decoded(g);
      if (!has_printable(text)) continue;
      const float fs = scaled(fonts, tc->style.size);
      // The largest of advance, extent and font size is used, so a narrow glyph still gets a box
      // about as wide as its neighbours, which suits the grouping.
      const float w = std::max(std::max({g.advance, g.extent, fs}) * std::fabs(sx), 1.0f);
      const float h = std::max(std::max(static_cast<float>(first.height), 1.0f) * std::fabs(sy), 1.0f);
      if (on_canvas(x0, y0, w, h, cw, ch)) cells.push_back({std::move(text), order, x0, y0, w, h, std::fabs(sy) * fs});
      continue;
    }
    PendingBlock block{fmt::format("part-{}", number), order, tie};
    // Counted in unscaled pixels and scaled on use: with line height 30, spacing 4 and a vertical
    // scale of 2, the second line starts 68 below y0.
    int64_t line_y = 0;
    for (const parts::TextLine& line : tc->lines) {
      const float lh = std::max(static_cast<float>(line.height), 1.0f) * std::fabs(sy);
      const float top = sy * static_cast<float>(line_y) + y0;
      const bool visible = top < ch && top + lh > 0;
      float pen = 0;
      for (const parts::TextGlyph& g : line.glyphs) {
        const float adv = std::max(g.advance, 1.0f);
        std::string text = decoded(g);
        if (!text.empty()) {
          const float w = std::max(std::fabs(sx) * adv, 1.0f);
          const float x = sx * pen + x0;
          if (has_printable(text) && lh > 0 && x < cw && x + w > 0 && visible)
            block.clusters.push_back({std::move(text), x, top, w, lh});
        }
        // Moves on even when the glyph got no box, so the rest of the line keeps its place. The
        // pen is unscaled, as sx is applied when x is computed.
        pen += adv;
      }
      line_y += int64_t{line.height} + tc->line_spacing;
    }
    if (!block.clusters.empty()) {
      std::string text;
      for (const auto& c : block.clusters) text += c.text;
      // Unlike sprites, a part is judged by its whole content size and not by the bounds of its
      // visible characters.
      const float bw = std::fabs(sx) * std::max(static_cast<float>(st.content_width), 1.0f);
      const float bh = std::fabs(sy) * std::max(static_cast<float>(st.content_height), 1.0f);
      block.role = guess_speaker(text, bw, bh) ? TextRole::Speaker : TextRole::Dialogue;
      blocks.push_back(std::move(block));
    }
  }

  // D. Single characters into lines and paragraphs.
  if (!cells.empty()) {
    std::vector<float> sizes;
    for (const auto& c : cells) sizes.push_back(c.size);
    std::sort(sizes.begin(), sizes.end());
    // The upper quartile stands for the normal text size, so that many small ruby characters don't
    // pull it down as an average would. With 8 cells it is the seventh smallest; the index is
    // below the count for any list that isn't empty.
    const float p = sizes[(3 * sizes.size()) / 4];
    // With p = 24, cells of size 15.6 or less are dropped as ruby. This comes before the grouping,
    // where ruby would form rows of its own.
    if (p >= 14) std::erase_if(cells, [&](const CharCell& c) { return c.size <= 0.65f * p; });
    // Two cells of height 24 share a row if their tops differ by at most 13.2. The floor of 12
    // leaves 6.6 pixels of play for tiny characters.
    auto same_row = [](const CharCell& a, const CharCell& b) {
      return std::fabs(a.y - b.y) <= 0.55f * std::max({a.h, b.h, 12.0f});
    };
    std::stable_sort(cells.begin(), cells.end(), [&](const CharCell& a, const CharCell& b) {
      if (same_row(a, b)) return a.x < b.x;
      return a.y < b.y;
    });
    // These lines point into cells, so cells must not be sorted or changed from here on.
    std::vector<std::vector<const CharCell*>> lines;
    for (const auto& c : cells) {
      if (!lines.empty() && same_row(*lines.back().front(), c))
        lines.back().push_back(&c);
      else
        lines.push_back({&c});
    }
    int32_t counter = 0;
    PendingBlock para;
    Bounds pb;
    float previous_bottom = 0;
    // Finishes the current paragraph and starts an empty one. The counter moves just for
    // paragraphs that hold characters, so the ids run without gaps.
    auto close = [&] {
      if (para.clusters.empty()) return;
      para.id = fmt::format("chars-{}", counter);
      para.tie = counter++;
      std::string text;
      for (const auto& c : para.clusters) text += c.text;
      para.role = guess_speaker(text, pb.width(), pb.height()) ? TextRole::Speaker : TextRole::Dialogue;
      blocks.push_back(std::move(para));
      para = PendingBlock{};
      pb = Bounds{};
    };
    for (auto& line : lines) {
      std::stable_sort(line.begin(), line.end(), [](const CharCell* a, const CharCell* b) { return a->x < b->x; });
      float top = INFINITY, bottom = -INFINITY;
      for (const CharCell* c : line) {
        top = std::min(top, c->y);
        bottom = std::max(bottom, c->y + c->h);
      }
      const float threshold = std::max(bottom - top, 12.0f) * 1.8f;
      if (!para.clusters.empty() && top - previous_bottom > threshold) close();
      // The whole paragraph takes the z of its first line's leftmost character as its place in the
      // draw order.
      if (para.clusters.empty()) para.order = line.front()->z;
      for (const CharCell* c : line) {
        para.clusters.push_back({c->text, c->x, c->y, c->w, c->h});
        pb.add(c->x, c->y, c->w, c->h);
      }
      previous_bottom = bottom;
    }
    // The loop closes a paragraph just when a later line starts a new one, so the last is still
    // open here.
    close();
  }

  // Being stable, the sort leaves blocks with equal keys as they were collected: sprites, then
  // parts, then grouped characters.
  std::stable_sort(blocks.begin(), blocks.end(), [](const PendingBlock& a, const PendingBlock& b) {
    if (a.order != b.order) return a.order < b.order;
    return a.tie < b.tie;
  });
  for (const auto& b : blocks)
    for (const auto& c : b.clusters) snap.add_cluster(b.id, b.role, WritingMode::Ltr, c.text, c.x, c.y, c.w, c.h);
  return snap;
}

// The size is tested while still signed, since a negative one would turn into a huge canvas when
// cast. A missing graphics state counts as size 0 and clears the slot, so no outdated layout
// remains.
void publish_text_layout(hll::HllState& hs, translation::TextLayoutSlot& slot) {
  const int32_t w = hs.gfx ? hs.gfx->screen.width : 0;
  const int32_t h = hs.gfx ? hs.gfx->screen.height : 0;
  if (w > 0 && h > 0)
    slot.store(build_text_layout(hs, static_cast<uint32_t>(w), static_cast<uint32_t>(h)));
  else
    slot.clear();
}

}  // namespace translation_sync
