// Sprites that carry a text layer: the runs grouped into lines (ruby lines
// above a main line dropped), the text looked up whole and as speaker and
// body, reported when untranslated, and drawn into the sprite's overlay with
// an optional speaker plate, the box narrowed by a small picture at its right.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "hll/state.h"
#include "translation/content_key.h"
#include "translation/state.h"
#include "translation/text_form.h"
#include "translation_sync/draw_common.h"
#include "translation_sync/sync.h"

namespace translation_sync {

namespace {

// Text layers of sprites smaller than this are decoration, not text.
constexpr int32_t kMinTextSprite = 9;
// Small pictures that may stand in the right third of a message sprite.
constexpr int32_t kSmallMin = 9;
constexpr int32_t kSmallMaxWidth = 140;
constexpr int32_t kSmallMaxHeight = 120;
// A sprite this wide is a message box whose text a small picture may narrow.
constexpr int32_t kWideSprite = 260;

// The y is that of the first run and does not move as others join; left is the smallest pen_x;
// size and style come from the largest run. The runs stay in layer order until assemble sorts
// them.
struct LayerLine {
  int32_t y = 0, left = 0;
  float size = 0;
  gfx::font::TextStyle style;
  std::vector<std::pair<int32_t, std::string>> runs;
};

struct Assembled {
  std::string text;
  size_t lines = 0;
  gfx::font::TextStyle style;
  int32_t x = 0, y = 0;
};

// Whether a run at y of size s joins a line: its y within the slack (the
// difference saturated to 32 bits) and its size within 5.
bool joins(const LayerLine& l, int32_t y, float s, int32_t slack) {
  const int64_t d = std::clamp<int64_t>(int64_t{l.y} - y, INT32_MIN, INT32_MAX);
  return (d < 0 ? -d : d) <= slack && std::fabs(l.size - s) <= 5.0f;
}

// Groups the runs into lines by height and size, drops ruby lines, then joins each line's runs
// from left to right. The position covers the kept lines; the line count leaves out those that are
// empty after normalizing.
Assembled assemble(const gfx::Sprite& sprite) {
  std::vector<LayerLine> lines;
  // The lines by their y, so that a run looks only at the lines within its
  // slack: a page of many lines costs its runs, not runs x lines.
  std::multimap<int32_t, std::size_t> by_y;
  for (const auto& run : sprite.text_layers) {
    if (run.text.empty()) continue;
    const float s = run.style.size;
    // At size 24 the slack is 10.8, rounded to 11; small text still gets 4 pixels.
    const int32_t slack = std::max(round_half_away(s * 0.45f), 4);
    // The first line in creation order that the run joins.
    LayerLine* match = nullptr;
    // Worked out in 64 bits, since a pen_y near the lower limit would overflow when the slack is
    // taken off.
    const int64_t lo = int64_t{run.pen_y} - slack;
    // With the largest slack, joins accepts a saturated difference as well, so the search has to
    // run to the end instead of stopping at a key.
    const auto last = slack == INT32_MAX ? by_y.end() : by_y.upper_bound(sat_add(run.pen_y, slack));
    for (auto it = by_y.lower_bound(static_cast<int32_t>(std::max<int64_t>(lo, INT32_MIN))); it != last; ++it) {
      LayerLine& l = lines[it->second];
      // The lines lie in one vector that does not grow during this loop, so the lower address is
      // the line created first.
      if ((!match || &l < match) && joins(l, run.pen_y, s, slack)) match = &l;
    }
    if (match) {
      match->left = std::min(match->left, run.pen_x);
      if (s > match->size) {
        match->size = s;
        match->style = run.style;
      }
      match->runs.emplace_back(run.pen_x, run.text);
    } else {
      // The index is taken before the push and so names the line about to be added. The map holds
      // indices because growing the vector would break pointers.
      by_y.emplace(run.pen_y, lines.size());
      lines.push_back({run.pen_y, run.pen_x, s, run.style, {{run.pen_x, run.text}}});
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const LayerLine& a, const LayerLine& b) { return a.y < b.y; });
  float m = 0;
  for (const auto& l : lines) m = std::max(m, l.size);
  std::vector<const LayerLine*> kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    // With a largest size of 24, a line below 17.28 is ruby when the next line is at least 20.4 in
    // size and starts at most 30 pixels lower. Where the largest size is under 16, nothing is
    // dropped.
    const bool ruby = m >= 16 && lines[i].size < 0.72f * m && i + 1 < lines.size() &&
                      lines[i + 1].y - lines[i].y > 0 &&
                      static_cast<float>(lines[i + 1].y - lines[i].y) <= 1.25f * m && lines[i + 1].size >= 0.85f * m;
    if (!ruby) kept.push_back(&lines[i]);
  }
  Assembled out;
  if (kept.empty()) return out;
  out.style = kept.front()->style;
  float held = kept.front()->size;
  out.x = kept.front()->left;
  out.y = kept.front()->y;
  for (const LayerLine* l : kept) {
    // Equal sizes pass too, so among equally large lines the last one gives the style.
    if (l->size >= held) {
      held = l->size;
      out.style = l->style;
    }
    out.x = std::min(out.x, l->left);
    out.y = std::min(out.y, l->y);
    auto runs = l->runs;
    // A stable sort, so runs starting at the same x keep their layer order.
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string joined;
    for (const auto& r : runs) joined += r.second;
    std::string line = translation::normalize_source(joined);
    if (line.empty()) continue;
    if (!out.text.empty()) out.text += '\n';
    out.text += line;
    ++out.lines;
  }
  return out;
}

// The texture has the size of the sprite, so the boxes are in the sprite's own coordinates. The
// plate is a plain single line; the body may become bilingual, and its box height decides that.
gfx::Texture draw_sprite_overlay(gfx::shaping::TextShaper& shaper, const gfx::Sprite& sp, const Assembled& a,
                                 const std::optional<std::string>& plate, const std::string& body,
                                 const std::string& bilingual_source, const std::vector<SmallSprite>& smalls,
                                 uint8_t display_mode, const std::optional<std::string>& language, int32_t sw,
                                 int32_t sh) {
  SpriteGeometry g;
  g.number = sp.number;
  g.x = sp.x;
  g.y = sp.y;
  g.width = sp.width;
  g.height = sp.height;
  g.z = sp.node.z;
  g.text_x = a.x;
  g.text_y = a.y;
  g.size = a.style.size;
  g.lines = a.lines;
  g.line_space = sp.text_line_space;
  g.plate = plate.has_value();
  const SpriteBoxes boxes = sprite_boxes(g, smalls, sw, sh);
  gfx::Texture texture = gfx::texture::new_filled(sp.width, sp.height, 0);
  if (plate) {
    gfx::shaping::TextBoxOptions o = box_options(language);
    o.line_space = 2;
    o.single_line = true;
    gfx::shaping::draw_text_box(shaper, texture, a.style, boxes.plate, *plate, o);
  }
  gfx::shaping::TextBoxOptions o = box_options(language);
  o.line_space = std::max(sp.text_line_space, 2);
  o.single_line = boxes.single_line;
  draw_translation(shaper, texture, a.style, boxes.body, body, bilingual_source, o, display_mode, boxes.body.height);
  return texture;
}

}  // namespace

// Works from plain numbers alone. The small pictures come in screen coordinates and the boxes go
// out relative to the sprite, hence the steps by g.x and g.y.
SpriteBoxes sprite_boxes(const SpriteGeometry& g, const std::vector<SmallSprite>& smalls, int32_t sw, int32_t sh) {
  const int32_t W = g.width, H = g.height;
  int32_t bw = std::max(std::min(W - 4, sat_sub(sw - 8, g.x)), 16);
  if (W >= kWideSprite) {
    for (const SmallSprite& k : smalls) {
      // The sprite itself can be in the list, and a picture with a lower z does not narrow the
      // text.
      if (k.number == g.number || k.z < g.z) continue;
      // For a sprite at x 100 and 600 wide, a picture at 550 that overlaps it vertically limits
      // the width to 550 - 100 - 6 = 444. At least 48 pixels right of the text's start are kept.
      if (k.y < sat_add(g.y, H - 4) && sat_add(k.y, k.h) > sat_add(g.y, 4) && k.x > sat_add(g.x, (2 * W) / 3) &&
          k.x < sat_add(g.x, W))
        bw = std::min(bw, std::max(sat_add(g.text_x, 48), sat_sub(sat_sub(k.x, g.x), 6)));
    }
  }
  const int32_t bh = std::max(std::min(H - 2, sat_sub(sh - 4, g.y)), 16);
  // Leaves 16 pixels after the start of the text; the inner maximum keeps the upper bound of the
  // clamp from falling below 2.
  const int32_t left = std::clamp(g.text_x, 2, std::max(bw - 16, 2));
  const int32_t top = std::clamp(g.text_y, 2, std::max(bh - 16, 2));
  const int32_t tw = std::max(bw - left, 16), th = std::max(bh - top, 16);
  const int32_t s = to_int(g.size);
  SpriteBoxes out;
  out.body = {left, top, tw, th};
  if (g.plate) {
    // At size 24 the plate is ceil(32.4) = 33 high, unless half the text height is less; 16 is the
    // floor.
    const int32_t ph = std::max(std::min(th / 2, to_int(std::ceil(g.size * 1.35f))), 16);
    out.plate = {left, top, tw, ph};
    // The body starts 2 pixels under the plate, but is moved up where fewer than 16 pixels would
    // remain.
    const int32_t top2 = std::min(top + ph + 2, bh - 16);
    out.body = {left, top2, tw, std::max(bh - top2, 16)};
  }
  // At size 24 the body has to be lower than 48 pixels, the source under two lines and the sprite
  // narrower than half the screen; otherwise the text may wrap.
  out.single_line = out.body.height < std::max(28, 2 * s) && g.lines < 2 && W < sw / 2;
  return out;
}

// Collects the visible text sprites and small pictures first, then handles each text sprite by
// number. Two tests avoid work: the version of the runs before assembling, the text key before
// lookup and drawing.
void sync_sprite_layers(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                        const std::optional<std::string>& language, int32_t sw, int32_t sh) {
  std::vector<uint32_t> text_sprites;
  std::vector<SmallSprite> smalls;
  for (const auto& [n, s] : hs.gfx->sprites) {
    if (s.node.hidden) continue;
    if (!s.text_layers.empty() && s.width >= kMinTextSprite && s.height >= kMinTextSprite) text_sprites.push_back(n);
    if (s.width >= kSmallMin && s.width <= kSmallMaxWidth && s.height >= kSmallMin && s.height <= kSmallMaxHeight)
      smalls.push_back({s.number, s.node.z, s.x, s.y, s.width, s.height});
  }
  for (uint32_t n : text_sprites) {
    gfx::Sprite* sp = gfx::scene::get_sprite(hs.gfx->sprites, n);
    if (!sp) continue;
    // Runs unchanged since the overlay's key was taken give that key again:
    // a steady sprite is not assembled.
    const uint64_t version = sp->text_layers.version();
    if (sp->text_overlay && sp->overlay_revision == revision && sp->overlay_runs_version == version) continue;
    const Assembled a = assemble(*sp);
    if (a.text.empty() || !translation::has_letter(a.text)) {
      sp->text_overlay.reset();
      continue;
    }
    translation::SpeakerSplit split = translation::split_speaker(a.text);
    const uint64_t key = translation::sprite_text_key(translation::hash_text(a.text), sp->text_layers.size());
    if (sp->text_overlay && sp->overlay_revision == revision && sp->overlay_key == key) {
      // The runs were touched but give the same key; noting their version lets the next pass stop
      // at the first test.
      sp->overlay_runs_version = version;
      continue;
    }
    std::optional<std::string> whole, speaker_tr, body_tr;
    {
      std::lock_guard guard(hs.translation->mutex);
      translation::TranslationState& s = hs.translation->state;
      auto as_line = [&](std::string_view t) -> std::optional<std::string> {
        auto f = translation::lookup_dialogue(s, t);
        if (!f) f = translation::lookup_string(s, t);
        return f ? std::optional<std::string>(std::string(*f)) : std::nullopt;
      };
      whole = as_line(a.text);
      if (split.speaker) {
        if (auto f = translation::lookup_string(s, *split.speaker)) speaker_tr = std::string(*f);
        body_tr = as_line(split.line);
      }
      // A split text with just one half translated is drawn below and still reported, so the
      // missing half can be requested.
      if (!whole && (!split.speaker || !speaker_tr || !body_tr)) {
        // On a 1280 screen, a one-line sprite under 426 wide counts as an interface string; the
        // rest becomes the current line.
        if (sp->width < sw / 3 && a.lines < 2)
          translation::queue_string_request(s, a.text, translation::kInterfaceStringEntry);
        else if (split.speaker)
          translation::set_current_line(s, split.line, split.speaker, {});
        else
          translation::set_current_line(s, a.text, std::nullopt, {});
      }
    }
    std::optional<std::string> plate;
    std::string body;
    if (whole) {
      body = *whole;
    } else if (split.speaker && (speaker_tr || body_tr)) {
      // Whichever half lacks a translation is shown in the source language.
      plate = speaker_tr ? *speaker_tr : *split.speaker;
      body = body_tr ? *body_tr : split.line;
    } else {
      sp->text_overlay.reset();
      continue;
    }
    // The speaker is left out of the bilingual source, even when the text was translated as a
    // whole.
    const std::string& source = split.speaker ? split.line : a.text;
    sp->text_overlay = draw_sprite_overlay(hs.gfx->shaper, *sp, a, plate, body, source, smalls, display_mode,
                                           language, sw, sh);
    // Stored together with the new overlay: the tests above trust these values as long as the
    // overlay exists.
    sp->overlay_revision = revision;
    sp->overlay_key = key;
    sp->overlay_runs_version = version;
  }
}

}  // namespace translation_sync
