// The frame pass's sources in the parts engine and the legacy surfaces:
// message windows (their overlay kept in the window's text part), text parts,
// construction processes with text commands and the captured text of legacy
// surfaces. Every source is collected first
// and processed after, so nothing is changed while the part map is walked.
#include <algorithm>
#include <cmath>

#include "core/encoding.h"
#include "core/utf8.h"
#include "hll/state.h"
#include "parts/asset_source.h"
#include "parts/construction.h"
#include "parts/message_window.h"
#include "translation/content_key.h"
#include "translation/state.h"
#include "translation/text_form.h"
#include "translation_sync/draw_common.h"
#include "translation_sync/sync.h"

namespace translation_sync {

namespace {

// A window without a background size is anchored as the placeholder is.
constexpr int32_t kDefaultWindowWidth = 1024;
constexpr int32_t kDefaultWindowHeight = 256;
// A parent box smaller than this does not bound a text part's overlay.
constexpr int32_t kMinParentBox = 17;

// The passes drop an overlay by resetting its texture and leave revision and key as they were, so
// the texture test is what forces a new drawing after a reset.
bool slot_valid(const parts::OverlaySlot& slot, uint64_t revision, uint64_t key) {
  return slot.texture && slot.revision == revision && slot.key == key;
}

// Dialogue translations win over string translations. The callers hold the translation lock; the
// result is a copy, so it can be used after the lock is released.
std::optional<std::string> as_line(const translation::TranslationState& s, std::string_view text) {
  auto found = translation::lookup_dialogue(s, text);
  if (!found) found = translation::lookup_string(s, text);
  return found ? std::optional<std::string>(std::string(*found)) : std::nullopt;
}

// Shown unless the message-window flag hides the parts linked to it.
bool shown(const parts::PartsEngineState& e, const parts::Part& p) {
  return p.composed.show && (e.message_window_shown || !p.message_window_show_link);
}

// A snapshot of one message window, taken while the parts are walked. It refers to the part that
// keeps the overlay by number instead of by pointer, and that part is looked up when the snapshot
// is processed.
struct WindowSource {
  std::string text;
  gfx::font::TextStyle style;
  int32_t ax = 0, ay = 0, aw = 0, ah = 0, line_space = 0;
  int32_t window_w = 0, window_h = 0;
  int32_t px = 0, py = 0, origin_mode = 1;
  // Stays -1 for a window without sub parts; such a window has no slot to keep an overlay in.
  int32_t owner = -1;
  int32_t owner_x = 0, owner_y = 0;
};

// The shift is the place of the texture relative to the owner part's own position, not a screen
// position.
struct Drawn {
  gfx::Texture texture;
  int32_t shift_x = 0, shift_y = 0;
};

// Sizes the text box from the window's text area, cuts it at the screen edge and draws into a
// texture of just that size. The arithmetic saturates, so extreme script coordinates end at the
// limits of 32 bits instead of overflowing.
Drawn draw_window(gfx::shaping::TextShaper& shaper, const WindowSource& w, std::string_view shown_text,
                  uint8_t display_mode, const std::optional<std::string>& language, int32_t sw, int32_t sh) {
  int32_t anchor_x = 0, anchor_y = 0;
  if (w.origin_mode >= 1 && w.origin_mode <= 9) {
    // Modes 1 to 9 count through a 3 x 3 grid row by row. Mode 6 gives column 2 and row 1, so a
    // 1024 x 256 window is anchored at (1024, 128). Another mode keeps the top left corner.
    const int32_t c = (w.origin_mode - 1) % 3, r = (w.origin_mode - 1) / 3;
    anchor_x = to_int(static_cast<float>(w.window_w) * static_cast<float>(c) * 0.5f);
    anchor_y = to_int(static_cast<float>(w.window_h) * static_cast<float>(r) * 0.5f);
  }
  // A text area of 16 or less counts as not given and is derived from the window: 1024 wide with
  // the area at 40 gives 1024 - 40 - 16 = 968. The floor of 200 holds when the area starts near or
  // past the window's right edge.
  const int32_t aw = w.aw <= 16 ? std::max(sat_sub(sat_sub(w.window_w, w.ax), 16), 200) : w.aw;
  const int32_t ah = w.ah <= 16 ? std::max(sat_sub(sat_sub(w.window_h, w.ay), 12), 80) : w.ah;
  const int32_t dx = sat_sub(w.ax, anchor_x), dy = sat_sub(w.ay, anchor_y);
  // Limited by the screen with 8 pixels to spare: on a 1280 screen, text starting at 1000 gets 272
  // even if the area is 968 wide. The outer floor of 48 matters when the area itself is 17 to 47
  // wide.
  const int32_t tw = std::max(std::min(std::max(sat_sub(sw - 8, sat_add(w.px, dx)), 48), aw), 48);
  // An area height of 17 to 31 leaves this below 32, and the texture height is raised afterwards.
  // The two values differ only below 32, where both are too low for the bilingual drawing.
  const int32_t hm = std::min(std::max(sat_sub(sh - 8, sat_add(w.py, dy)), 32), ah);
  const int32_t th = std::max(hm, 32);
  // The overlay is kept in the owner part, so the owner's own position is taken off the
  // window-relative position.
  Drawn out{gfx::texture::new_filled(tw, th, 0), sat_sub(dx, w.owner_x), sat_sub(dy, w.owner_y)};
  gfx::shaping::TextBoxOptions o = box_options(language);
  o.line_space = std::max(w.line_space, 3);
  draw_translation(shaper, out.texture, w.style, {0, 0, tw, th}, shown_text, w.text, o, display_mode, hm);
  return out;
}

// A snapshot of one text part: px and py are its composed position, measured against the screen,
// while ox and oy are its own position, measured against the parent box. cw and ch are the content
// size of its current state.
struct TextPartSource {
  std::string text;
  gfx::font::TextStyle style;
  int32_t line_spacing = 0;
  uint32_t state = 0;
  int32_t px = 0, py = 0, ox = 0, oy = 0, cw = 0, ch = 0;
  int32_t origin_mode = 1;
  bool show_link = false;
  int32_t number = 0;
  std::optional<std::pair<int32_t, int32_t>> parent_box;
};

// The step from the anchor point to the top left corner of a w x h texture, for the same 3 x 3
// grid of modes. Halves are cut to whole pixels: mode 2 with a width of 101 gives -50. An unknown
// mode is treated as the top left.
std::pair<int32_t, int32_t> origin_offset(int32_t mode, int32_t w, int32_t h) {
  switch (mode) {
    case 2: return {-(w / 2), 0};
    case 3: return {-w, 0};
    case 4: return {0, -(h / 2)};
    case 5: return {-(w / 2), -(h / 2)};
    case 6: return {-w, -(h / 2)};
    case 7: return {0, -h};
    case 8: return {-(w / 2), -h};
    case 9: return {-w, -h};
    default: return {0, 0};
  }
}

// Picks a box that may be larger than the source text, since a translation often needs more room,
// but bounded by the parent box or the screen. It returns a slot without revision and key; the
// caller fills those in before storing it.
parts::OverlaySlot draw_text_part(gfx::shaping::TextShaper& shaper, const TextPartSource& t, std::string_view shown,
                                  uint8_t display_mode, const std::optional<std::string>& language, int32_t sw,
                                  int32_t sh) {
  const float s = t.style.size;
  const bool multi_line = t.text.find('\n') != std::string::npos;
  // Text counts as a single line when it has no line break and its content height is known and
  // under 1.9 times the font size: at size 24 a height of 45 is a single line, 46 is not.
  const bool single = !multi_line && t.ch >= 1 && static_cast<float>(t.ch) < s * 1.9f;
  // In a parent box the text may reach to 8 pixels before the parent's right edge: 400 wide with
  // the text at 20 gives 372. The limit is not less than the text's own width, so a part already
  // wider than its parent is not squeezed.
  const int32_t width_limit = t.parent_box
                                  ? std::max(t.cw, sat_sub(sat_sub(t.parent_box->first, std::max(t.ox, 0)), 8))
                                  : sat_sub(sw - 12, t.px);
  // Without a parent box this can drop below 48, even below 0, for text near or past the right
  // screen edge. The floors applied to tw below bring it back to a usable width.
  const int32_t w0 = std::min(std::max(sat_sub(sw - 8, t.px), 48), width_limit);
  int32_t tw;
  if (single) {
    // A single line may grow by 64 pixels or by half its width, whichever is more: 100 becomes at
    // most 164, 200 at most 300. The space found above still limits it unless the source text is
    // itself wider.
    tw = std::max(std::min(std::max({48, w0, t.cw}), std::max(sat_add(t.cw, 64), (3 * t.cw) / 2)), 24);
  } else {
    const int32_t a = std::max(w0, 80);
    // Wrapped text may take up to three quarters of the screen, 960 of 1280, even when the source
    // is narrow. Source text wider than that keeps its width as far as the space allows.
    tw = std::max(std::min(a, std::max(t.cw, std::min(a, (3 * sw) / 4))), 48);
  }
  const int32_t room = std::max(sat_sub(sh - 8, t.py), 24);
  // The vertical twin of the width limit, with 6 pixels kept free at the parent's lower edge.
  const int32_t height_limit = t.parent_box
                                   ? std::max(t.ch, sat_sub(sat_sub(t.parent_box->second, std::max(t.oy, 0)), 6))
                                   : sat_sub(sh - 8, t.py);
  // At size 24 a single line gets at least ceil(34.8) = 35 pixels when the room allows. Wrapped
  // text may grow by one font size, from 60 to 84, and keeps at least the content height even
  // where the screen leaves less room.
  int32_t th;
  if (single)
    th = std::max(std::min(room, std::max(t.ch, to_int(std::ceil(s * 1.45f)))), 18);
  else
    th = std::max(std::max(t.ch, std::min({room, height_limit, sat_add(t.ch, to_int(s))})), 24);
  parts::OverlaySlot slot;
  slot.texture = gfx::texture::new_filled(tw, th, 0);
  gfx::shaping::TextBoxOptions o = box_options(language);
  o.line_space = std::max(t.line_spacing, 3);
  o.single_line = single;
  draw_translation(shaper, *slot.texture, t.style, {0, 0, tw, th}, shown, t.text, o, display_mode, th);
  const auto [offset_x, offset_y] = origin_offset(t.origin_mode, tw, th);
  slot.offset_x = offset_x;
  slot.offset_y = offset_y;
  slot.width = tw;
  slot.height = th;
  const int32_t left = sat_add(t.px, offset_x);
  // Pulls the box back to end 4 pixels before the right screen edge: on a 1280 screen, left 1200
  // and width 164 give a shift of -88, so the box covers 1112 to 1276.
  if (sat_add(left, tw) > sw - 4) slot.shift_x = sat_sub(sat_sub(sw - 4, left), tw);
  // Tested after the right edge and replacing its shift, so a box too wide for both margins keeps
  // its start visible at 4.
  if (sat_add(left, slot.shift_x) < 4) slot.shift_x = sat_sub(4, left);
  return slot;
}

}  // namespace

// Looks up each active window's text as a whole and as speaker and body, and stores the drawing in
// state 0 of the owner part. The slot's revision and key let an unchanged window skip both lookup
// and drawing.
void sync_message_windows(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                          const std::optional<std::string>& language, int32_t sw, int32_t sh) {
  parts::PartsEngineState& e = hs.parts;
  const core::TextEncoding enc = hs.context->encoding();
  std::vector<WindowSource> windows;
  for (const auto& [number, p] : e.parts) {
    if (!p.composed.show || !p.widget) continue;
    const auto* w = p.widget->get<parts::GuiWidgetKind::MessageWindow>();
    if (!w || !w->active) continue;
    WindowSource src;
    src.text = parts::message_window_source_text(
        *w, enc, [](std::string_view t) { return translation::normalize_source(t); });
    src.style = parts::message_window_text_style(*w);
    src.ax = w->text_area[0];
    src.ay = w->text_area[1];
    src.aw = w->text_area[2];
    src.ah = w->text_area[3];
    src.line_space = w->line_space;
    // Both sizes have to be positive; with one missing, both defaults are taken, so a real width
    // is not paired with a default height.
    const bool sized = w->background_width > 0 && w->background_height > 0;
    src.window_w = sized ? w->background_width : kDefaultWindowWidth;
    src.window_h = sized ? w->background_height : kDefaultWindowHeight;
    src.px = p.composed.x;
    src.py = p.composed.y;
    src.origin_mode = p.origin_mode;
    // The overlay's owner is the second of the sub parts. If its part is not found, the owner
    // position stays 0 and nothing is stored later.
    if (w->sub_parts_exist) {
      src.owner = w->sub_parts[1];
      if (const parts::Part* owner = e.find(src.owner)) {
        src.owner_x = owner->own.x;
        src.owner_y = owner->own.y;
      }
    }
    windows.push_back(std::move(src));
  }
  for (const WindowSource& w : windows) {
    parts::Part* owner = w.owner >= 0 ? e.find(w.owner) : nullptr;
    // Empty text or text without a letter needs no translation, and the overlay of an earlier
    // message has to go or it would stay over the new one.
    if (w.text.empty() || !translation::has_letter(w.text)) {
      if (owner) owner->states[0].overlay.texture.reset();
      continue;
    }
    const uint64_t key = translation::hash_text(w.text);
    // A window without an owner has no slot to compare and goes on to the lookup, so its
    // untranslated line still becomes the current line.
    if (owner && slot_valid(owner->states[0].overlay, revision, key)) continue;
    translation::SpeakerSplit split = translation::split_speaker(w.text);
    std::optional<std::string> whole, body_tr, speaker_tr;
    {
      // The lock covers just the lookups and the report. The results are copied into strings, so
      // the slow drawing runs without holding it.
      std::lock_guard guard(hs.translation->mutex);
      translation::TranslationState& s = hs.translation->state;
      if (auto f = translation::lookup_dialogue(s, w.text)) whole = std::string(*f);
      if (auto f = translation::lookup_dialogue(s, split.line)) body_tr = std::string(*f);
      if (split.speaker)
        if (auto f = translation::lookup_string(s, *split.speaker)) speaker_tr = std::string(*f);
      // A missing speaker translation alone is not reported here: the body can be shown under the
      // source name.
      if (!whole && !body_tr) translation::set_current_line(s, split.line, split.speaker, {});
    }
    std::string shown_text;
    if (whole) {
      shown_text = *whole;
    } else if (body_tr) {
      // The speaker gets a line of its own above the body, and an untranslated speaker keeps the
      // source name.
      shown_text = split.speaker ? (speaker_tr ? *speaker_tr : *split.speaker) + "\n" + *body_tr : *body_tr;
    } else {
      if (owner) owner->states[0].overlay.texture.reset();
      continue;
    }
    Drawn drawn = draw_window(hs.gfx->shaper, w, shown_text, display_mode, language, sw, sh);
    // The owner is looked up again by number after drawing, and the result is dropped if the part
    // is gone.
    owner = w.owner >= 0 ? e.find(w.owner) : nullptr;
    if (!owner) continue;
    parts::OverlaySlot& slot = owner->states[0].overlay;
    // The size is read before the texture is moved into the slot, as a moved-from texture need not
    // keep it.
    slot.width = drawn.texture.width;
    slot.height = drawn.texture.height;
    slot.texture = std::move(drawn.texture);
    slot.revision = revision;
    slot.key = key;
    // The origin mode is already part of the shift made by draw_window, so an offset here would
    // apply the anchor twice.
    slot.offset_x = slot.offset_y = 0;
    slot.shift_x = drawn.shift_x;
    slot.shift_y = drawn.shift_y;
  }
}

// Translates the visible text parts, each in its current state. A valid slot is kept, a missing
// translation clears it, and a found one replaces the slot as a whole, its old offsets and shifts
// included.
void sync_text_parts(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                     const std::optional<std::string>& language, int32_t sw, int32_t sh) {
  parts::PartsEngineState& e = hs.parts;
  const core::TextEncoding enc = hs.context->encoding();
  std::vector<TextPartSource> sources;
  for (auto& [number, p] : e.parts) {
    if (!shown(e, p)) continue;
    parts::PartState& st = p.state();
    const parts::TextContent* tc = st.kind == parts::PartContentKind::Text ? st.as<parts::TextContent>() : nullptr;
    if (!tc || tc->text.bytes().empty()) continue;
    std::string text = translation::normalize_source(core::encoding::decode(tc->text.bytes(), enc));
    if (translation::char_count(text) < 2 || !translation::has_letter(text)) {
      // One character belongs to the single-character pass; an overlay
      // drawn for an earlier, longer text of the state no longer applies.
      st.overlay.texture.reset();
      continue;
    }
    TextPartSource src;
    src.text = std::move(text);
    src.style = tc->style;
    src.line_spacing = tc->line_spacing;
    // A state number of 3 or more falls back to 0, so the index used for the slot later stays
    // within 0 to 2.
    src.state = p.current_state < 3 ? p.current_state : 0;
    src.px = p.composed.x;
    src.py = p.composed.y;
    src.ox = p.own.x;
    src.oy = p.own.y;
    src.cw = st.content_width;
    src.ch = st.content_height;
    src.origin_mode = p.origin_mode;
    src.show_link = p.message_window_show_link != 0;
    src.number = number;
    // Both sides of the parent have to reach the minimum. Otherwise parent_box stays empty and
    // draw_text_part bounds the overlay by the screen alone.
    if (p.parent >= 0)
      if (const parts::Part* parent = e.find(p.parent)) {
        const parts::PartState& ps = parent->state();
        if (ps.content_width >= kMinParentBox && ps.content_height >= kMinParentBox)
          src.parent_box = std::pair{ps.content_width, ps.content_height};
      }
    sources.push_back(std::move(src));
  }
  for (const TextPartSource& t : sources) {
    parts::Part* p = e.find(t.number);
    if (!p) continue;
    const uint64_t key = translation::hash_text(t.text);
    // Compared before the lock is taken, so a steady screen of text parts costs neither lookups
    // nor drawing.
    if (slot_valid(p->states[t.state].overlay, revision, key)) continue;
    std::optional<std::string> tr;
    {
      std::lock_guard guard(hs.translation->mutex);
      translation::TranslationState& s = hs.translation->state;
      tr = as_line(s, t.text);
      if (!tr) {
        // Narrow single-line text outside the message window is queued as an interface string; on
        // a 1280 screen that means a content width below 426. Text linked to the window, with a
        // line break or wider is treated as dialogue and becomes the current line, its speaker
        // split off.
        if (!t.show_link && t.text.find('\n') == std::string::npos && t.cw < sw / 3) {
          translation::queue_string_request(s, t.text, translation::kInterfaceStringEntry);
        } else {
          translation::SpeakerSplit split = translation::split_speaker(t.text);
          translation::set_current_line(s, split.line, std::move(split.speaker), {});
        }
      }
    }
    // Without a translation the old overlay goes, so the part does not keep showing the
    // translation of its previous text.
    if (!tr) {
      p->states[t.state].overlay.texture.reset();
      continue;
    }
    parts::OverlaySlot slot = draw_text_part(hs.gfx->shaper, t, *tr, display_mode, language, sw, sh);
    slot.revision = revision;
    slot.key = key;
    p = e.find(t.number);
    if (p) p->states[t.state].overlay = std::move(slot);
  }
}

namespace {

// The key is the hash of the text before normalizing, while source holds the normalized form for
// the bilingual drawing. The reuse test hashes the same unnormalized text, so the two keys have to
// stay of one kind.
struct SurfaceJob {
  int32_t number = 0;
  std::string source;
  std::string translated;
  uint64_t key = 0;
};

// The captured style, limited to sizes and edges that read at overlay size.
gfx::Texture draw_surface(gfx::shaping::TextShaper& shaper, const hll::Surface& sf, const SurfaceJob& job,
                          uint8_t display_mode, const std::optional<std::string>& language) {
  // The surface must have captured text; sync_surfaces tests this right before the call.
  const hll::LegacySurfaceText& c = *sf.text;
  const int32_t aw = std::max(sf.width, 1), ah = std::max(sf.height, 1);
  gfx::Texture texture = gfx::texture::new_filled(aw, ah, 0);
  gfx::font::TextStyle style;
  style.size = std::clamp(c.size, 12.0f, 48.0f);
  // Comparisons with NaN are false, so the clamp cannot be relied on to bring such a size into
  // range.
  if (std::isnan(c.size)) style.size = 12.0f;
  style.color = c.color;
  style.edge_color = {0, 0, 0, 255};
  if (c.edge_width > 0) {
    // A captured edge of 0.4 is widened to 1 and one of 6 is cut to 3. An edge of 0 does not get
    // here and sets no edge widths.
    const float edge = std::clamp(c.edge_width, 1.0f, 3.0f);
    style.edge_left = style.edge_up = style.edge_right = style.edge_down = edge;
    style.edge_color = c.edge_color;
  }
  // The captured origin may take at most a quarter of the surface: on a width of 400 an origin of
  // 250 becomes 100, which leaves 400 - 100 - 4 = 296 for the text.
  const int32_t x0 = c.origin_x < 0 ? 0 : std::min(aw / 4, c.origin_x);
  const int32_t y0 = c.origin_y < 0 ? 0 : std::min(ah / 4, c.origin_y);
  // The height before its floor of 16 decides about the bilingual drawing, while the box uses the
  // floored one.
  const int32_t tested = sat_sub(sat_sub(ah, y0), 4);
  const gfx::shaping::BoxRect box{x0, y0, std::max(sat_sub(sat_sub(aw, x0), 4), 16), std::max(tested, 16)};
  gfx::shaping::TextBoxOptions o = box_options(language);
  if (c.shadow_offset >= 1) {
    o.shadow = true;
    o.shadow_dx = o.shadow_dy = c.shadow_offset;
    o.shadow_color = c.shadow_color.packed();
  }
  o.line_space = 3;
  o.min_edge = c.edge_width > 0 ? 1 : 0;
  draw_translation(shaper, texture, style, box, job.translated, job.source, o, display_mode, tested);
  return texture;
}

}  // namespace

// Rebuilds the hidden flags and refreshes the cached overlays of the legacy surfaces. Texts are
// looked up in a first walk and drawn after it; the flags are set at the very end.
void sync_surfaces(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                   const std::optional<std::string>& language) {
  vm::IdPool<hll::Surface>& table = hs.surfaces.legacy();
  const int32_t base = table.base();
  // Caps the count so that base + i stays within 32 bits for a base of 0 or more.
  const auto count = static_cast<int32_t>(std::min<std::size_t>(table.size(), INT32_MAX - static_cast<std::size_t>(base)));
  std::vector<SurfaceJob> jobs;
  std::vector<int32_t> to_hide;
  // The flags start from zero on each pass, so shadow and edge surfaces show again once their text
  // has no translation any more.
  for (int32_t i = 0; i < count; ++i)
    if (hll::Surface* sf = table.get(base + i)) sf->overlay_hidden = false;
  for (int32_t i = 0; i < count; ++i) {
    hll::Surface* sf = table.get(base + i);
    if (!sf) continue;
    if (!sf->text || sf->text->text.empty()) {
      if (sf->text) sf->text->derived_cache.reset();
      continue;
    }
    // Captured bytes that are no UTF-8 read with U+FFFD in their place.
    const std::string text = core::utf8::encode(core::utf8::decode(sf->text->text));
    if (!translation::has_letter(text)) continue;
    const uint64_t key = translation::hash_text(text);
    std::optional<std::string> tr;
    {
      std::lock_guard guard(hs.translation->mutex);
      translation::TranslationState& s = hs.translation->state;
      tr = as_line(s, text);
      if (!tr) translation::set_current_line(s, text, std::nullopt, {});
    }
    if (!tr) continue;
    // Noted before the reuse test below: a surface whose cached overlay is kept still needs its
    // shadow and edge surfaces hidden, as their flags were cleared above.
    to_hide.push_back(sf->text->shadow_surface);
    to_hide.push_back(sf->text->edge_surface);
    const hll::LegacySurfaceText& c = *sf->text;
    if (c.derived_cache && c.overlay_revision == revision && c.overlay_key == key) continue;
    jobs.push_back({base + i, translation::normalize_source(text), std::move(*tr), key});
  }
  for (const SurfaceJob& job : jobs) {
    hll::Surface* sf = table.get(job.number);
    if (!sf || !sf->text) continue;
    auto texture = std::make_shared<const gfx::Texture>(draw_surface(hs.gfx->shaper, *sf, job, display_mode, language));
    // A new texture replaces the cached one instead of being drawn over it, so another holder of
    // the old one keeps unchanged pixels.
    sf->text->derived_cache = std::move(texture);
    sf->text->overlay_revision = revision;
    sf->text->overlay_key = job.key;
  }
  // Runs after the flags were cleared, and a number without a surface is passed over.
  for (int32_t n : to_hide)
    if (hll::Surface* sf = table.get(n)) sf->overlay_hidden = true;
}

// Undoes both effects of sync_surfaces, the hidden flags and the cached overlays. With the cache
// gone, the next sync draws again even when revision and key still match.
void clear_surface_overlays(hll::SurfaceTable& surfaces) {
  vm::IdPool<hll::Surface>& table = surfaces.legacy();
  const int32_t base = table.base();
  const auto count = static_cast<int32_t>(std::min<std::size_t>(table.size(), INT32_MAX - static_cast<std::size_t>(base)));
  for (int32_t i = 0; i < count; ++i)
    if (hll::Surface* sf = table.get(base + i)) {
      sf->overlay_hidden = false;
      if (sf->text) sf->text->derived_cache.reset();
    }
}

namespace {

// Text commands of a construction process draw the string translations of
// their texts, in the overlay's font and language.
class ConstructionTexts final : public parts::construction::TranslatedTextProvider {
 public:
  // Keeps references to the state and the language, so both have to outlive the provider. It is a
  // local of the sync function, which holds to that.
  ConstructionTexts(hll::HllState& hs, uint8_t display_mode, const std::optional<std::string>& language)
      : m_hs(hs), m_mode(display_mode), m_language(language) {}
  // Normalizes the source as the collecting walk does, so a text counted there as translated is
  // found here under the same form.
  std::optional<std::string> lookup(std::string_view source_utf8) override {
    const std::string text = translation::normalize_source(source_utf8);
    if (text.empty() || !translation::has_letter(text)) return std::nullopt;
    // The caller holds the translation lock for the whole command list, so
    // every text of one process is drawn from the same translations.
    auto found = translation::lookup_string(m_hs.translation->state, text);
    return found ? std::optional<std::string>(std::string(*found)) : std::nullopt;
  }
  int32_t display_mode() override { return m_mode; }
  // The caller's options decide between the fitted and the plain drawing, so the height test of
  // draw_translation plays no part here.
  void draw_box(gfx::Texture& box, std::string_view translated, std::string_view source,
                const gfx::font::TextStyle& style, const BoxOptions& options) override {
    gfx::shaping::TextBoxOptions o = box_options(m_language);
    o.line_space = options.line_space;
    o.single_line = options.single_line;
    const gfx::shaping::BoxRect rect{0, 0, box.width, box.height};
    if (options.fitted)
      gfx::shaping::draw_text_fitted(m_hs.gfx->shaper, box, style, rect, translated, source, o);
    else
      gfx::shaping::draw_text_box(m_hs.gfx->shaper, box, style, rect, translated, o);
  }

 private:
  hll::HllState& m_hs;
  uint8_t m_mode;
  const std::optional<std::string>& m_language;
};

// The commands are copied, so running them does not depend on the part's content staying in place.
struct ConstructionJob {
  std::vector<parts::ConstructionCommand> commands;
  uint32_t state = 0;
  uint64_t key = 0;
  int32_t number = 0;
  int32_t origin_mode = 1;
};

// Gives the text commands one common view; a command of another kind yields null and is skipped by
// the caller.
const parts::construction::TextCommand* text_command(const parts::ConstructionCommand& c) {
  if (const auto* t = std::get_if<parts::construction::DrawText>(&c)) return t;
  if (const auto* t = std::get_if<parts::construction::CopyText>(&c)) return t;
  if (const auto* t = std::get_if<parts::construction::AlphaBlendText>(&c)) return t;
  return nullptr;
}

}  // namespace

// Runs a construction process a second time into a texture of its own, with a provider that
// supplies the translated texts. The part's own picture is not touched; the result becomes the
// overlay of its current state.
void sync_construction_processes(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                                 const std::optional<std::string>& language) {
  parts::PartsEngineState& e = hs.parts;
  const core::TextEncoding enc = hs.context->encoding();
  std::vector<ConstructionJob> jobs;
  for (auto& [number, p] : e.parts) {
    if (!shown(e, p)) continue;
    const parts::PartState& st = p.state();
    const auto* content =
        st.kind == parts::PartContentKind::ConstructionProcess ? st.as<parts::ConstructionContent>() : nullptr;
    if (!content || content->commands.empty()) continue;
    std::vector<std::string> texts;
    for (const parts::ConstructionCommand& c : content->commands)
      if (const auto* t = text_command(c)) {
        std::string text = translation::normalize_source(core::encoding::decode(t->text.bytes(), enc));
        if (translation::has_letter(text)) texts.push_back(std::move(text));
      }
    if (texts.empty()) continue;
    std::string joined;
    for (const std::string& t : texts) {
      // The separator keeps the borders between texts in the key: "ab", "c" and "a", "bc" would
      // otherwise join to the same string and share one overlay.
      if (!joined.empty()) joined += '\x1F';
      joined += t;
    }
    const uint64_t key = translation::hash_text(joined);
    const uint32_t state = p.current_state < 3 ? p.current_state : 0;
    if (slot_valid(p.states[state].overlay, revision, key)) continue;
    bool any = false;
    {
      std::lock_guard guard(hs.translation->mutex);
      translation::TranslationState& s = hs.translation->state;
      for (const std::string& t : texts) {
        // One translated text is enough to draw the process. The loop still runs to its end, so
        // each missing text is queued in the same pass.
        if (translation::lookup_string(s, t))
          any = true;
        else
          translation::queue_string_request(s, t, translation::kInterfaceStringEntry);
      }
    }
    if (any) jobs.push_back({content->commands, state, key, number, p.origin_mode});
  }
  if (jobs.empty()) return;
  parts::construction::CgSource cgs;
  const assets::AssetManager* assets = hs.assets.get();
  // The callbacks hold the parts state by reference and the asset manager by plain pointer, so
  // they are not to be kept beyond this call.
  cgs.by_number = [&e, assets](int32_t number) { return parts::lookup_cg_by_number(e, number, assets); };
  cgs.by_name = [&e, assets](const core::VexlonString& name) { return parts::lookup_cg(e, name, assets); };
  ConstructionTexts provider(hs, display_mode, language);
  for (ConstructionJob& job : jobs) {
    gfx::Texture texture = gfx::texture::new_transparent(0, 0);
    {
      // Held through the whole run because the provider reads the translations without locking.
      std::lock_guard guard(hs.translation->mutex);
      parts::construction::execute(job.commands, texture, cgs, e.fonts, &provider);
    }
    parts::Part* p = e.find(job.number);
    if (!p || texture.width < 1 || texture.height < 1 || texture.pixels.empty()) continue;
    parts::OverlaySlot& slot = p->states[job.state].overlay;
    // The offset comes from the size the commands gave the texture, so it can be worked out only
    // after they have run.
    const auto [offset_x, offset_y] = origin_offset(job.origin_mode, texture.width, texture.height);
    slot.width = texture.width;
    slot.height = texture.height;
    slot.texture = std::move(texture);
    slot.revision = revision;
    slot.key = job.key;
    slot.offset_x = offset_x;
    slot.offset_y = offset_y;
    slot.shift_x = slot.shift_y = 0;
  }
}

// Dropping the textures is enough to make every slot invalid, whatever revision and key it still
// holds.
void clear_part_overlays(parts::PartsEngineState& e) {
  for (auto& [number, p] : e.parts)
    for (parts::PartState& st : p.states) st.overlay.texture.reset();
}

}  // namespace translation_sync
