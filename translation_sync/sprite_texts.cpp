// Texts written one character per object: character sprites, one-string
// text sprites and one-character text parts, grouped into lines and
// paragraphs (ruby lines above a line dropped), looked up per paragraph, and
// drawn as one overlay per translated paragraph, placed inside the panel
// (a sprite or a part) behind it when there is one.
#include <algorithm>
#include <cmath>

#include "core/encoding.h"
#include "core/numeric.h"
#include "gfx/text_box.h"
#include "hll/state.h"
#include "translation/content_key.h"
#include "translation/state.h"
#include "translation/text_form.h"
#include "translation_sync/draw_common.h"
#include "translation_sync/sync.h"

namespace translation_sync {

namespace {

// Gathers visible single-character objects as items, sorts them by depth, row and column, and
// folds them into lines and then paragraphs, whose joined text is what the translation lookup
// gets. Lines hold pointers into the item vector, so that vector must stay unchanged until the
// paragraphs, which own copies, are built. Refs carry the source objects through both groupings,
// so a translated paragraph can hide its own characters and their ruby. The result lives in
// hs.sprite_text, where a hash of the items and the revision decides whether the earlier overlays
// stand or all are rebuilt.
enum class ItemKind : uint8_t { CharSprite = 0, TextSprite = 1, Part = 2 };

struct Item {
  std::string text;
  gfx::font::TextStyle style;
  ItemKind kind = ItemKind::CharSprite;
  int32_t number = 0;
  // z is the key that grouping compares: the node's z for sprites, order_key for parts. w and h
  // are never below the style size, so an object without a picture size still takes up room.
  int32_t z = 0, x = 0, y = 0, w = 0, h = 0;
};

// The number alone is ambiguous, since each kind numbers its objects separately; the kind picks
// the hidden set the number goes into.
struct Ref {
  ItemKind kind;
  int32_t number;
};

// top, size and style stay those of the first item, while left, right and bottom grow. Later items
// are thus measured against a fixed row, and a slightly slanted row can't drift down the screen.
struct Line {
  std::vector<const Item*> items;
  // Objects of the ruby lines above this one. They add nothing to the text but are hidden with it
  // once a translation is drawn.
  std::vector<Ref> ruby;
  gfx::font::TextStyle style;
  float size = 0;
  int32_t z = 0, top = 0, left = 0, right = 0, bottom = 0;
  bool is_ruby = false;
};

struct Paragraph {
  std::vector<std::string> lines;
  std::vector<Ref> refs;
  gfx::font::TextStyle style;
  int32_t z = 0, left = 0, top = 0, right = 0, bottom = 0;
};

struct Box {
  int32_t z = 0, x = 0, y = 0, w = 0, h = 0;
};

// Panels behind text are at least this large; small pictures that narrow a
// wide text box lie within these bounds.
constexpr int32_t kPanelMinWidth = 120;
constexpr int32_t kPanelMinHeight = 32;
// The ranges for panels and small pictures overlap: a 130 x 40 picture counts as both. One with a
// side under 9 pixels counts as neither.
constexpr int32_t kSmallMin = 9;
constexpr int32_t kSmallMaxWidth = 140;
constexpr int32_t kSmallMaxHeight = 120;

// A part linked to the message window vanishes with it, even while its own show flag is set.
bool part_shown(const parts::PartsEngineState& e, const parts::Part& p) {
  return p.composed.show && (e.message_window_shown || !p.message_window_show_link);
}

// The place of a part in the draw order: its controller's index while the
// engine uses controllers, else its composed z.
int32_t order_key(const parts::PartsEngineState& e, const parts::Part& p) {
  return e.controllers_in_use ? p.controller_index : p.composed.z;
}

// Builds the item list from three sources in turn. Hidden and textless objects are skipped here,
// so the later steps need no visibility test.
std::vector<Item> collect_items(hll::HllState& hs) {
  std::vector<Item> items;
  const core::TextEncoding enc = hs.context->encoding();
  for (size_t i = 0; i < hs.char_sprites.slot_count(); ++i) {
    auto rec = hs.char_sprites.lookup(static_cast<int32_t>(i));
    if (!rec) continue;
    const hll::CharSprite& c = **rec;
    if (!c.show || c.sprite.node.hidden || !c.text) continue;
    std::string text = core::encoding::decode(c.text->bytes(), enc);
    if (text.empty()) continue;
    const int32_t fs = to_int(c.style.size);
    items.push_back({std::move(text), c.style, ItemKind::CharSprite, static_cast<int32_t>(i), c.sprite.node.z,
                     c.sprite.x, c.sprite.y, std::max(c.sprite.width, fs), std::max(c.sprite.height, fs)});
  }
  if (hs.gfx) {
    for (const auto& [number, s] : hs.gfx->sprites) {
      if (s.node.hidden || !s.sprite_text || s.sprite_text->empty()) continue;
      const int32_t fs = to_int(s.sprite_text_style.size);
      items.push_back({*s.sprite_text, s.sprite_text_style, ItemKind::TextSprite, static_cast<int32_t>(number),
                       s.node.z, s.x, s.y, std::max(s.width, fs), std::max(s.height, fs)});
    }
  }
  const parts::PartsEngineState& e = hs.parts;
  for (const auto& [number, p] : e.parts) {
    if (!part_shown(e, p)) continue;
    const parts::PartState& st = p.state();
    const parts::TextContent* tc = st.kind == parts::PartContentKind::Text ? st.as<parts::TextContent>() : nullptr;
    if (!tc || tc->text.bytes().empty()) continue;
    std::string text = translation::normalize_source(core::encoding::decode(tc->text.bytes(), enc));
    // Counted after normalising, so that what matters is the text a lookup would see. Longer texts
    // are handled by sync_text_parts; taking just single characters here keeps a part from being
    // translated twice.
    if (translation::char_count(text) != 1) continue;
    const int32_t fs = to_int(tc->style.size);
    items.push_back({std::move(text), tc->style, ItemKind::Part, number, order_key(e, p),
                     sat_add(p.composed.x, st.origin_x), sat_add(p.composed.y, st.origin_y),
                     std::max(st.content_width, fs), std::max(st.content_height, fs)});
  }
  return items;
}

// Hashes what identifies the screen's characters. The revision is part of it, so a changed
// translation state forces a rebuild even when nothing on screen moved.
uint64_t items_key(uint64_t revision, const std::vector<Item>& items) {
  translation::SipHasher h;
  h.write_u64(revision);
  h.write_u64(items.size());
  for (const Item& it : items) {
    h.write_u64(static_cast<uint64_t>(it.kind));
    for (int32_t v : {it.number, it.z, it.x, it.y}) h.write_u32(static_cast<uint32_t>(v));
    h.write(it.text);
    // The byte 0xFF can't occur in UTF-8, so it marks where a text ends and keeps its bytes from
    // running into the next item's fields.
    const uint8_t end = 0xFF;
    h.write(std::span(&end, 1));
  }
  return h.finish();
}

// Expects the items sorted by z, y and x. Each item joins the most recent line that fits, or
// starts a new one.
std::vector<Line> group_lines(std::vector<const Item*> sorted) {
  std::vector<Line> lines;
  for (const Item* it : sorted) {
    const float s = it->style.size;
    // At size 24 the row tolerance is 11 pixels (0.45 * 24 = 10.8) and the reach is 96, as 3.5 *
    // 24 = 84 lies below the floor. At size 40 they are 18 and 140.
    const int32_t tol = std::max(round_half_away(0.45f * s), 5);
    const int32_t reach = std::max(round_half_away(3.5f * s), 96);
    Line* match = nullptr;
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
      // The reach counts on both sides because items arrive by y before x: a character one pixel
      // higher may open the line from its middle. At size 24, a line spanning 100 to 124 takes
      // items whose x lies from 4 to 220.
      if (l->z == it->z && std::abs(l->top - it->y) <= tol && std::fabs(l->size - s) <= 5.0f &&
          it->x >= sat_sub(l->left, reach) && it->x <= sat_add(l->right, reach)) {
        match = &*l;
        break;
      }
    }
    if (match) {
      match->items.push_back(it);
      match->left = std::min(match->left, it->x);
      match->right = std::max(match->right, sat_add(it->x, it->w));
      match->bottom = std::max(match->bottom, sat_add(it->y, it->h));
    } else {
      Line l;
      l.items = {it};
      l.style = it->style;
      l.size = s;
      l.z = it->z;
      l.top = it->y;
      l.left = it->x;
      l.right = sat_add(it->x, it->w);
      l.bottom = sat_add(it->y, it->h);
      lines.push_back(std::move(l));
    }
  }
  return lines;
}

// Finds lines that are clearly smaller than another line of the same z, overlap it sideways and
// start a little above it. With a base size of 24, a line of size 10 passes (the limit is 17.28)
// if it starts at most 30 pixels higher.
void mark_ruby(std::vector<Line>& lines) {
  for (size_t j = 0; j < lines.size(); ++j) {
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k == j) continue;
      const Line& a = lines[j];
      const Line& b = lines[k];
      const float d = static_cast<float>(b.top) - static_cast<float>(a.top);
      if (a.z == b.z && a.size < 0.72f * b.size && a.right > b.left && a.left < b.right && d > 0 &&
          d <= 1.25f * b.size) {
        lines[j].is_ruby = true;
        // The base line takes over the refs, because the ruby line itself is erased by the caller
        // before paragraphs are formed.
        for (const Item* it : lines[j].items) lines[k].ruby.push_back({it->kind, it->number});
        break;
      }
    }
  }
}

// Expects lines sorted by z, top and left with ruby lines already removed. It reorders the items
// inside the lines it is given.
std::vector<Paragraph> group_paragraphs(std::vector<Line>& lines) {
  std::vector<Paragraph> paragraphs;
  for (Line& line : lines) {
    // Items joined in order of y first, so a character set a pixel higher would come too early in
    // the text. Sorting by x restores the reading order.
    std::stable_sort(line.items.begin(), line.items.end(), [](const Item* a, const Item* b) { return a->x < b->x; });
    std::string joined;
    for (const Item* it : line.items) joined += it->text;
    std::string text = translation::normalize_source(joined);
    // A line that normalises to nothing forms no paragraph, and its objects are never hidden by
    // this pass.
    if (text.empty()) continue;
    std::vector<Ref> refs;
    for (const Item* it : line.items) refs.push_back({it->kind, it->number});
    refs.insert(refs.end(), line.ruby.begin(), line.ruby.end());
    const float s = line.size;
    // At size 24 the next line may start up to 14 pixels below the paragraph's bottom and its left
    // edge may differ by 36. Overlapping lines give a negative gap, which passes too.
    const int32_t vgap = std::max(round_half_away(0.6f * s), 12);
    const int32_t hgap = std::max(round_half_away(1.5f * s), 28);
    Paragraph* match = nullptr;
    for (auto p = paragraphs.rbegin(); p != paragraphs.rend(); ++p) {
      if (p->z == line.z && std::fabs(p->style.size - s) <= 4.0f && line.top >= p->top &&
          sat_sub(line.top, p->bottom) <= vgap && std::abs(sat_sub(p->left, line.left)) <= hgap) {
        match = &*p;
        break;
      }
    }
    if (match) {
      match->left = std::min(match->left, line.left);
      match->right = std::max(match->right, line.right);
      match->bottom = std::max(match->bottom, line.bottom);
      match->lines.push_back(std::move(text));
      match->refs.insert(match->refs.end(), refs.begin(), refs.end());
    } else {
      paragraphs.push_back(
          {{std::move(text)}, std::move(refs), line.style, line.z, line.left, line.top, line.right, line.bottom});
    }
  }
  return paragraphs;
}

// Fills both lists from visible sprites and parts. Without a graphics state both stay empty, and
// place then falls back to the text's own bounds.
void collect_boxes(hll::HllState& hs, std::vector<Box>& panels, std::vector<Box>& smalls) {
  if (!hs.gfx) return;
  for (const auto& [number, s] : hs.gfx->sprites) {
    // Text sprites are the characters themselves; left in, they could be taken for pictures that
    // cut a text box short.
    if (s.node.hidden || s.sprite_text) continue;
    if (s.width >= kPanelMinWidth && s.height >= kPanelMinHeight)
      panels.push_back({s.node.z, s.x, s.y, s.width, s.height});
  }
  const parts::PartsEngineState& e = hs.parts;
  for (const auto& [number, p] : e.parts) {
    if (!part_shown(e, p)) continue;
    const parts::PartState& st = p.state();
    if (st.kind != parts::PartContentKind::Cg && st.kind != parts::PartContentKind::ConstructionProcess) continue;
    if (st.content_width >= kPanelMinWidth && st.content_height >= kPanelMinHeight)
      panels.push_back({order_key(e, p), sat_add(p.composed.x, st.origin_x), sat_add(p.composed.y, st.origin_y),
                        st.content_width, st.content_height});
  }
  for (const auto& [number, s] : hs.gfx->sprites) {
    if (s.node.hidden || s.sprite_text) continue;
    if (s.width >= kSmallMin && s.width <= kSmallMaxWidth && s.height >= kSmallMin && s.height <= kSmallMaxHeight)
      smalls.push_back({s.node.z, s.x, s.y, s.width, s.height});
  }
  for (const auto& [number, p] : e.parts) {
    if (!part_shown(e, p)) continue;
    const parts::PartState& st = p.state();
    // Animations count as small pictures but not as panels.
    if (st.kind != parts::PartContentKind::Cg && st.kind != parts::PartContentKind::Animation &&
        st.kind != parts::PartContentKind::ConstructionProcess)
      continue;
    if (st.content_width >= kSmallMin && st.content_width <= kSmallMaxWidth && st.content_height >= kSmallMin &&
        st.content_height <= kSmallMaxHeight)
      smalls.push_back({order_key(e, p), sat_add(p.composed.x, st.origin_x), sat_add(p.composed.y, st.origin_y),
                        st.content_width, st.content_height});
  }
}

struct Placement {
  // ox and oy are the overlay's origin on screen, tw and th its size. tested_height is the height
  // before the final floor of 18 is applied.
  int32_t ox = 0, oy = 0, tw = 0, th = 0, tested_height = 0;
  bool single_line = false;
  // The text box's alignment: automatic, or centred for a short label in
  // the panel behind it (a button's caption).
  uint8_t align = static_cast<uint8_t>(gfx::shaping::Align::Automatic);
};

// Picks the panel behind the paragraph, then an origin and a far edge for the text box, shortens
// the box before small pictures at its right, and last fits it to the screen.
Placement place(const Paragraph& p, bool wide, const std::vector<Box>& panels, const std::vector<Box>& smalls,
                int32_t sw, int32_t sh) {
  // On an 800 x 600 screen the origin stays within 4 to 768 and 4 to 576, and the far edge taken
  // from a panel or from a short text ends by 792 and 594. The floor of 4 keeps the clamp range
  // valid on tiny screens.
  const int32_t olx = std::max(sw - 32, 4), oly = std::max(sh - 24, 4);
  const int32_t flx = sw - 8, fly = sh - 6;
  auto clamp_x = [&](int32_t v) { return v < 4 ? 4 : std::min(v, olx); };
  auto clamp_y = [&](int32_t v) { return v < 4 ? 4 : std::min(v, oly); };
  const Box* panel = nullptr;
  int64_t best_area = 0;
  for (const Box& b : panels) {
    // A panel must lie at or below the text in z and enclose it with 8 pixels of slack on each
    // side. One as wide as the screen is a background and doesn't count.
    if (b.z <= p.z && b.x <= sat_add(p.left, 8) && b.y <= sat_add(p.top, 8) &&
        sat_add(b.x, b.w) >= sat_sub(p.right, 8) && b.w < sw && sat_add(b.y, b.h) >= sat_sub(p.bottom, 8)) {
      const int64_t area = int64_t{b.w} * b.h;
      // The smallest enclosing panel wins, so a button is preferred to the window around it; on
      // equal area the first stays. The area is 64-bit because the product of two 32-bit sides can
      // overflow.
      if (!panel || area < best_area) {
        panel = &b;
        best_area = area;
      }
    }
  }
  Placement out;
  int32_t ox, oy, fx, fy;
  if (wide && panel) {
    ox = clamp_x(p.left), oy = clamp_y(p.top);
    fx = std::min(sat_sub(sat_add(panel->x, panel->w), 12), flx);
    fy = std::min(sat_sub(sat_add(panel->y, panel->h), 8), fly);
  } else if (wide) {
    ox = clamp_x(p.left), oy = clamp_y(p.top);
    fx = sw - 24, fy = sh - 12;
  } else if (panel) {
    // A short label spans the panel's width instead of starting at its own left edge, so that
    // centring works on the button: a panel at x 100 and 200 wide gives a box from 106 to 294.
    ox = clamp_x(sat_add(panel->x, 6)), oy = clamp_y(p.top);
    fx = std::min(sat_sub(sat_add(panel->x, panel->w), 6), flx);
    fy = std::min(sat_sub(sat_add(panel->y, panel->h), 4), fly);
    out.single_line = true;
    out.align = static_cast<uint8_t>(gfx::shaping::Align::Centre);
  } else {
    ox = clamp_x(p.left), oy = clamp_y(p.top);
    fx = std::min(sat_add(p.right, 96), flx);
    fy = std::min(sat_add(p.bottom, 8), fly);
    out.single_line = true;
  }
  if (wide && sat_sub(fx, ox) >= 260) {
    // The width is taken once, before any cut, so the two-thirds mark doesn't move while fx
    // shrinks. With ox 40 and width 600, a picture at x 500 ends the box at 490, while one at x
    // 400 is left of the mark (440) and ignored.
    const int32_t w0 = sat_sub(fx, ox);
    for (const Box& b : smalls)
      if (b.y < fy - 4 && sat_add(b.y, b.h) > oy + 4 && b.x >= ox + (2 * w0) / 3 && b.x < fx)
        fx = std::min(fx, std::max(b.x - 10, ox + 120));
  }
  // The box is at least as large as the source text and at least 32 x 20, but the distance to the
  // screen's edge has the last word.
  const int32_t sx = std::min(sat_sub(sw - 4, ox), std::max({sat_sub(fx, ox), sat_sub(p.right, p.left), 32}));
  const int32_t sy = std::min(sat_sub(sh - 4, oy), std::max({sat_sub(fy, oy), sat_sub(p.bottom, p.top), 20}));
  out.ox = ox;
  out.oy = oy;
  // On a 1 x 1 screen sx is 1 - 4 - 4 = -7; these floors keep the texture size positive.
  out.tw = std::max(sx, 24);
  out.th = std::max(sy, 18);
  out.tested_height = sy;
  return out;
}

}  // namespace

void sync_sprite_texts(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                       const std::optional<std::string>& target_language, int32_t screen_width, int32_t screen_height) {
  translation::SpriteTextState& record = hs.sprite_text;
  std::vector<Item> items = collect_items(hs);
  // With no characters left, the old overlays and hidden sets must go too, or they would outlive
  // their text.
  if (items.empty()) {
    record.clear();
    return;
  }
  const uint64_t key = items_key(revision, items);
  if (key == record.last_key) return;
  record.clear();
  // Stored even if no paragraph turns out to have a translation, so an unchanged screen isn't
  // looked up or reported again until the revision moves.
  record.last_key = key;

  std::vector<const Item*> sorted;
  for (const Item& it : items) sorted.push_back(&it);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Item* a, const Item* b) {
    if (a->z != b->z) return a->z < b->z;
    if (a->y != b->y) return a->y < b->y;
    return a->x < b->x;
  });
  std::vector<Line> lines = group_lines(sorted);
  mark_ruby(lines);
  std::erase_if(lines, [](const Line& l) { return l.is_ruby; });
  // Sorted again because a line's left edge may have moved while items joined it, which changes
  // the order of lines with the same top.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    if (a.z != b.z) return a.z < b.z;
    if (a.top != b.top) return a.top < b.top;
    return a.left < b.left;
  });
  const std::vector<Paragraph> paragraphs = group_paragraphs(lines);
  std::vector<Box> panels, smalls;
  collect_boxes(hs, panels, smalls);

  gfx::Texture scratch;
  for (const Paragraph& p : paragraphs) {
    std::string text;
    for (const std::string& l : p.lines) {
      if (!text.empty()) text += '\n';
      text += l;
    }
    if (!translation::has_letter(text)) continue;
    // Wide means running text, as opposed to a short label. Several lines are always wide; a
    // single line narrower than a third of the screen is so just from 10 characters on. At 1280
    // pixels, a 200 pixel line of 4 characters is a label.
    bool wide = true;
    if (p.lines.size() == 1 && sat_sub(p.right, p.left) < screen_width / 3) wide = translation::char_count(text) >= 10;
    std::optional<std::string> tr;
    {
      // The lock covers the lookup and the report but not the drawing, so the translation is
      // copied out before it is released.
      std::lock_guard guard(hs.translation->mutex);
      translation::TranslationState& s = hs.translation->state;
      auto found = translation::lookup_dialogue(s, text);
      if (!found) found = translation::lookup_string(s, text);
      if (found) {
        tr = std::string(*found);
      } else if (wide) {
        translation::SpeakerSplit split = translation::split_speaker(text);
        translation::set_current_line(s, split.line, std::move(split.speaker), {});
      } else {
        translation::queue_string_request(s, text, translation::kInterfaceStringEntry);
      }
    }
    if (!tr) continue;
    for (const Ref& r : p.refs) {
      const auto n = static_cast<uint32_t>(r.number);
      if (r.kind == ItemKind::CharSprite)
        record.hidden_char_sprites.insert(n);
      else if (r.kind == ItemKind::TextSprite)
        record.hidden_sprites.insert(n);
      else
        record.hidden_parts.insert(n);
    }
    const Placement at = place(p, wide, panels, smalls, screen_width, screen_height);
    // Overlays of one size share one transparent picture to draw in; each
    // keeps only the part its text inked.
    if (scratch.width != at.tw || scratch.height != at.th) scratch = gfx::texture::new_filled(at.tw, at.th, 0);
    gfx::shaping::TextBoxOptions options = box_options(target_language);
    options.line_space = 4;
    options.single_line = at.single_line;
    options.align = at.align;
    draw_translation(hs.gfx->shaper, scratch, p.style, {0, 0, at.tw, at.th}, *tr, text, options, display_mode,
                     at.tested_height);
    Inked ink = take_ink(scratch);
    // The texture is just the inked cut-out, so its offset within the box is stored beside the
    // box's origin and full size.
    record.overlays.push_back({std::move(ink.texture), p.z, at.ox, at.oy, ink.x, ink.y, at.tw, at.th});
  }
}

}  // namespace translation_sync
