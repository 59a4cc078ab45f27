// The message window's settings, read-outs and per-update pass.
#include "parts/message_window.h"

#include "core/compiler.h"
#include "parts/flat_control.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/numeric.h"
#include "parts/asset_source.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/flat_control.h"
#include "parts/message_layout.h"
#include "parts/text_settings.h"

namespace parts {

namespace {

int32_t clamp255(int32_t v) { return std::clamp(v, 0, 255); }
Rgb clamped(Rgb c) { return {clamp255(c.r), clamp255(c.g), clamp255(c.b)}; }
// Comparing bit patterns makes a NaN equal to the same NaN, so storing it twice counts as no
// change; +0 and -0 count as different.
bool same_float(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

bool same_font(const MessageWindowFont& a, const MessageWindowFont& b) {
  return a.face == b.face && a.size == b.size && a.rgb == b.rgb && a.bold == b.bold && a.edge_rgb == b.edge_rgb &&
         a.edge == b.edge;
}

// Stores `value` in `field` and clears the settled flag when they differ.
template <typename T>
void store(MessageWindowWidget& w, T& field, const T& value) {
  // This early return keeps repeated script calls cheap: an unchanged value leaves the window
  // settled, and the next update skips the loading and layout checks.
  if (field == value) return;
  field = value;
  w.settled = false;
}

// Clamps again because the inactive and read colours are stored as given; without it the cast to a
// byte would wrap, turning 300 into 44 instead of 255.
gfx::font::Color color_of(Rgb c) {
  const Rgb k = clamped(c);
  return {static_cast<uint8_t>(k.r), static_cast<uint8_t>(k.g), static_cast<uint8_t>(k.b), 255};
}

}  // namespace

VEXLON_HOT_PATH const MessageWindowWidget* message_window(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p && p->widget ? p->widget->get<GuiWidgetKind::MessageWindow>() : nullptr;
}

// The pointer leads into engine state, so the update code below fetches it again after calls that
// create, release or reload parts instead of holding on to it.
VEXLON_HOT_PATH MessageWindowWidget* message_window_mut(PartsEngineState& e, int32_t n) {
  Part* p = e.find(n);
  return p && p->widget ? p->widget->get<GuiWidgetKind::MessageWindow>() : nullptr;
}

void set_message_window_cg_name(MessageWindowWidget& w, const core::VexlonString& name) { store(w, w.cg_name, name); }
void set_message_window_flat_name(MessageWindowWidget& w, const core::VexlonString& name) {
  store(w, w.flat_name, name);
}

void set_mode_mark_cg(MessageWindowWidget& w, int32_t index, const core::VexlonString& name, int32_t start_no,
                      int32_t count, int32_t time_per_cg) {
  // The range test must come before the cast, since a negative index would become a huge unsigned
  // one.
  if (index < 0 || index > 2) return;
  ModeMark& m = w.marks[static_cast<std::size_t>(index)];
  // The four fields are compared together because load_mark reads them as one choice: any non-zero
  // number asks for a numbered frame loop, all zeros for the single CG.
  if (m.cg_name == name && m.start_no == start_no && m.nr_cg == count && m.time_per_cg == time_per_cg) return;
  m.cg_name = name;
  m.start_no = start_no;
  m.nr_cg = count;
  m.time_per_cg = time_per_cg;
  w.settled = false;
}

void set_mode_mark_flat_name(MessageWindowWidget& w, int32_t index, const core::VexlonString& name) {
  if (index < 0 || index > 2) return;
  store(w, w.marks[static_cast<std::size_t>(index)].flat_name, name);
}

void set_mode_mark_pos(MessageWindowWidget& w, int32_t index, int32_t x, int32_t y, int32_t z) {
  if (index < 0 || index > 2) return;
  // The position is not part of the key that load_mark compares, so moving a mark never reloads
  // its picture.
  store(w, w.marks[static_cast<std::size_t>(index)].pos, std::array<int32_t, 3>{x, y, z});
}

void set_mode_mark_show(MessageWindowWidget& w, int32_t index, bool show) {
  if (index < 0 || index > 2) return;
  store(w, w.marks[static_cast<std::size_t>(index)].show, show);
}

ModeMark mode_mark(const MessageWindowWidget& w, int32_t index) {
  if (index < 0 || index > 2) return ModeMark{};
  return w.marks[static_cast<std::size_t>(index)];
}

VEXLON_HOT_PATH void set_message_window_text(MessageWindowWidget& w, const core::VexlonString& text,
                                             std::optional<bool> read) {
  if (w.text == text) return;
  // Of the setters, only this one rewinds the clock. A change of font, spacing or speed in the
  // middle of a reveal keeps the time already run, so characters that were due stay shown.
  w.text_clock = 0;
  w.text = text;
  if (read) w.read = *read;
  w.settled = false;
}

void set_message_window_text_font(MessageWindowWidget& w, MessageWindowFont font) {
  // Clamping before the comparison lets a repeated out-of-range colour match what was stored: 300
  // is kept as 255, and a second 300 then changes nothing.
  font.rgb = clamped(font.rgb);
  font.edge_rgb = clamped(font.edge_rgb);
  if (same_font(w.font, font)) return;
  w.font = font;
  w.settled = false;
}

void set_message_window_ruby_font(MessageWindowWidget& w, MessageWindowFont font) {
  font.rgb = clamped(font.rgb);
  font.edge_rgb = clamped(font.edge_rgb);
  // While no ruby font has been set there is nothing to compare with, so the first call stores its
  // font even if it equals the defaults.
  if (w.ruby_font && same_font(*w.ruby_font, font)) return;
  w.ruby_font = font;
  w.settled = false;
}

void set_message_window_active(MessageWindowWidget& w, bool active) { store(w, w.active, active); }
void set_message_window_inactive_color(MessageWindowWidget& w, Rgb color) { store(w, w.inactive_color, color); }
void set_message_window_text_area(MessageWindowWidget& w, int32_t x, int32_t y, int32_t width, int32_t height) {
  store(w, w.text_area, std::array<int32_t, 4>{x, y, width, height});
}
void set_message_window_origin_mode(MessageWindowWidget& w, int32_t mode) { store(w, w.origin_mode, mode); }
void set_message_window_text_speed(MessageWindowWidget& w, int32_t speed) { store(w, w.speed, speed); }
void set_message_window_speed_rate(MessageWindowWidget& w, float rate) {
  // Does not go through store(), whose == would find a NaN rate different from itself and unsettle
  // the window on every call.
  if (same_float(w.speed_rate, rate)) return;
  w.speed_rate = rate;
  w.settled = false;
}
void set_message_window_text_space(MessageWindowWidget& w, int32_t letter_space, int32_t line_space) {
  store(w, w.letter_space, letter_space);
  store(w, w.line_space, line_space);
}
void set_message_window_text_wrapping(MessageWindowWidget& w, bool wrapping) { store(w, w.text_wrapping, wrapping); }
void set_message_window_ruby_char_space(MessageWindowWidget& w, int32_t space) { store(w, w.ruby_char_space, space); }
void set_message_window_ruby_line_space(MessageWindowWidget& w, int32_t space) { store(w, w.ruby_line_space, space); }
VEXLON_HOT_PATH void set_message_window_read_rgb(MessageWindowWidget& w, std::optional<Rgb> color) {
  // The colour reaches the layout request only while the text is marked as read; otherwise the
  // request comes out as before and the laid-out glyphs are kept.
  store(w, w.read_rgb, color);
}
void set_message_window_flat_show_wait_frame(MessageWindowWidget& w, int32_t frame) {
  store(w, w.flat_show_wait_frame, frame);
}
void set_message_window_brightness(MessageWindowWidget& w, int32_t level) { w.brightness = level; }

void fix_message_window_text(MessageWindowWidget& w) {
  if (!w.cached_layout) return;
  // A pace of 0 makes reveal_text leave the segment at full opacity. The request stored in the
  // layout keeps its own pace, so the next update still finds it matching and does not lay the
  // text out again, which would undo this.
  for (MessageSegment& s : w.cached_layout->segments) s.ms_per_char = 0;
  // Forces one more painting; a texture already marked complete would otherwise be left as it is.
  w.text_complete = false;
}

bool is_message_window_text_fixed(const MessageWindowWidget* w) {
  if (!w || !w->cached_layout) return true;
  // reveal_text sets a segment's pace to 0 once its last character has faded in, so this turns
  // true by itself as the clock runs. An empty segment list also gives true.
  return std::ranges::all_of(w->cached_layout->segments, [](const MessageSegment& s) { return s.ms_per_char < 1; });
}

std::string message_window_source_text(const MessageWindowWidget& w, core::TextEncoding encoding,
                                       const std::function<std::string(std::string_view)>& lookup_form) {
  std::string utf8 = core::encoding::decode(w.text.bytes(), encoding);
  return lookup_form ? lookup_form(utf8) : utf8;
}

gfx::font::TextStyle message_window_text_style(const MessageWindowWidget& w) {
  // Must choose the colour as layout_request does, or the captured style would differ from the one
  // the glyphs were drawn with.
  return message_windows::style_of(w.font, w.read && w.read_rgb ? w.read_rgb : std::nullopt);
}

std::vector<VisibleGlyph> message_window_visible_glyphs(const MessageWindowWidget& w) {
  std::vector<VisibleGlyph> out;
  if (!w.cached_layout) return out;
  const MessageLayout& l = *w.cached_layout;
  for (const MessageSegment& s : l.segments) {
    for (uint32_t k = 0; k < s.glyph_count; ++k) {
      // Added in 64 bits so that a large first index cannot wrap round to a valid glyph; indexes
      // past the end are skipped.
      const uint64_t index = uint64_t{s.first_glyph} + k;
      if (index >= l.glyphs.size()) continue;
      const MessageGlyph& g = l.glyphs[index];
      // Written as a negated comparison so that a NaN box size is skipped too.
      if (g.text.empty() || !(g.box_width > 0) || !(g.box_height > 0)) continue;
      if (!w.text_complete && s.ms_per_char > 0) {
        // A glyph counts as visible from the moment its fade begins, not when it ends. With a
        // segment start of 100 and 50 per character, the glyph at k = 2 is listed from clock 200,
        // though reveal_text brings it to full opacity only at 400.
        const double reveal = static_cast<double>(s.start) + static_cast<double>(s.ms_per_char) * k;
        if (reveal > static_cast<double>(w.text_clock)) continue;
      }
      out.push_back({g.text, g.box_x, g.box_y, g.box_width, g.box_height});
    }
  }
  return out;
}

namespace message_windows {

namespace {

gfx::font::TextStyle built_in_mark_style() {
  gfx::font::TextStyle s;
  s.face = 0;
  // built_in_mark works out its image height from the same 24, so the two have to change together.
  s.size = 24.0f;
  s.bold_width = 0;
  s.weight = 400;
  s.edge_left = s.edge_up = s.edge_right = s.edge_down = 1.0f;
  s.color = {255, 255, 255, 255};
  s.edge_color = {0, 0, 0, 255};
  return s;
}

int32_t ceil_i32(double v) { return core::saturating_i32(std::ceil(v)); }

PartState* normal_state(PartsEngineState& e, int32_t n) {
  Part* p = e.find(n);
  return p ? &p->states[0] : nullptr;
}

// Plays the FLAT `name` in part n's normal state; false when it cannot be
// had, and the caller takes its fallback.
bool show_flat(PartsEngineState& e, int32_t n, const core::VexlonString& name, const assets::AssetManager* assets) {
  return load_flat(e, n, name, false, 1, assets);
}

// The player of the window's background FLAT: none without a window, its
// child parts, or a FLAT with data in the background's normal state.
template <class Engine>
auto* background_flat(Engine& e, int32_t window) {
  const MessageWindowWidget* w = message_window(e, window);
  auto* bg = w && w->sub_parts_exist ? e.find(w->sub_parts[0]) : nullptr;
  // The parent test keeps out a part that has the remembered number but does not belong to this
  // window.
  auto* c = bg && bg->parent == window && bg->states[0].kind == PartContentKind::Flat
                ? bg->states[0].template as<FlatContent>()
                : nullptr;
  return c && c->player.document ? &c->player : nullptr;
}

// False, with no sub-part left, when the run's budget has no room for them.
bool create_children(PartsEngineState& e, int32_t window) {
  // The window must exist: the pointer is used unchecked, here and in the other helpers of the
  // update. update_windows tests for it before calling update_one.
  MessageWindowWidget* w = message_window_mut(e, window);
  if (w->sub_parts_exist) {
    // The numbers are copied out, and w is fetched again after the loop, so that nothing depends
    // on w while parts are being released.
    const std::array<int32_t, 5> old = w->sub_parts;
    for (int32_t n : old) {
      const Part* p = e.find(n);
      // Only parts still parented to this window are released; a number that now belongs to
      // something else is left alone.
      if (p && p->parent == window) release_part(e, n);
    }
    w = message_window_mut(e, window);
    w->sub_parts_exist = false;
  }
  std::array<int32_t, 5> numbers{};
  for (auto it = numbers.begin(); it != numbers.end(); ++it) {
    int32_t& n = *it;
    n = free_system_part_number(e);
    if (!e.find(n)) {
      // Releases just the parts made before the failing one. sub_parts_exist is false at this
      // point, so the next update tries again from the start.
      for (auto made = numbers.begin(); made != it; ++made) release_part(e, *made);
      return false;
    }
    set_parent(e, n, window);
    Part& p = *e.find(n);
    p.own.z = 0;
    p.saved = 0;
    p.want_save_back_scene = 0;
    mark_dirty(e, n);
  }
  w = message_window_mut(e, window);
  w->sub_parts = numbers;
  w->sub_parts_exist = true;
  // Sends update_one, which called this, straight into its loading pass for the new parts.
  w->settled = false;
  // The new parts hold no pictures yet. With the old keys kept, load_background and load_mark
  // would see unchanged names and leave the parts blank.
  w->cached_background.reset();
  for (auto& k : w->cached_marks) k.reset();
  // The layout itself is kept, so a text that had finished revealing must be painted once more
  // into the new text part.
  w->text_complete = false;
  return true;
}

bool children_intact(const PartsEngineState& e, int32_t window, const MessageWindowWidget& w) {
  if (!w.sub_parts_exist) return false;
  // One lost or re-parented child is enough to have all five made again.
  return std::ranges::all_of(w.sub_parts, [&](int32_t n) {
    const Part* p = e.find(n);
    return p && p->parent == window;
  });
}

void load_background(PartsEngineState& e, int32_t window, const assets::AssetManager* assets) {
  MessageWindowWidget* w = message_window_mut(e, window);
  // The slots are fixed: 0 is the background, 1 the text, and 2 to 4 the marks.
  const int32_t bg = w->sub_parts[0];
  // Copied so that the names stay usable while the calls below change the engine state. Index 0
  // holds the CG and index 1 the FLAT, here and in the cache.
  const std::array<core::VexlonString, 2> names{w->cg_name, w->flat_name};
  if (!w->cached_background || (*w->cached_background)[0] != names[0] || (*w->cached_background)[1] != names[1]) {
    if (e.find(bg)) {
      reset_part_state(e, bg, 0, PartContentKind::Uninitialized);
      // The FLAT is tried first, then the CG, then the placeholder. The names are cached whichever
      // succeeds, so a picture that cannot be loaded is not tried again on every update, only
      // after a name changes or the children are made anew.
      bool shown = !names[1].is_empty() && show_flat(e, bg, names[1], assets);
      if (!shown && !names[0].is_empty()) shown = set_cg(e, bg, names[0], 0, 1, assets);
      if (!shown)
        show_texture(e, bg, gfx::texture::new_filled(kPlaceholderWidth, kPlaceholderHeight, kPlaceholderColor));
    }
    w = message_window_mut(e, window);
    w->cached_background = names;
  }
  // When names are given but neither loads, the size read here is still the placeholder's, because
  // show_texture stored it in the state.
  if (!names[0].is_empty() || !names[1].is_empty()) {
    const PartState* s = normal_state(e, bg);
    w->background_width = s ? s->content_width : 0;
    w->background_height = s ? s->content_height : 0;
  } else {
    w->background_width = kPlaceholderWidth;
    w->background_height = kPlaceholderHeight;
  }
}

// The built-in text mark: white text with a black edge on a clear image two
// pixels larger than the text on every side.
gfx::Texture built_in_mark(gfx::font::FontManager& fonts, std::string_view text) {
  const gfx::font::TextStyle style = built_in_mark_style();
  double sum = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const auto [c, n] = gfx::font::utf8_char(rest);
    // Bytes that do not decode report length 0; stepping over one byte keeps the loop moving to
    // its end.
    const std::size_t len = n == 0 ? 1 : n;
    sum += gfx::font::measure_utf8_text(fonts, style, rest.substr(0, len));
    rest.remove_prefix(len);
  }
  const int32_t width = std::max(ceil_i32(sum) + 4, 1);
  // A NaN scale is replaced here because it would otherwise carry into the image height.
  const float scale = std::isnan(fonts.text_scale) ? 1.0f : fonts.text_scale;
  const int32_t h = ceil_i32(std::max(scale * 24.0f, 1.0f));
  // The height is rounded up to an even number before the four border pixels are added: a scale of
  // 1 gives 24 and an image 28 high, while a scale of 1.02 gives 24.48, then 25, then 26, and an
  // image 30 high.
  gfx::Texture t = gfx::texture::new_filled(width, h + h % 2 + 4, 0);
  gfx::font::draw_utf8_text(fonts, t, 1, text, style, 1.0f, 0);
  return t;
}

void load_mark(PartsEngineState& e, int32_t window, std::size_t i, const assets::AssetManager* assets) {
  MessageWindowWidget* w = message_window_mut(e, window);
  const int32_t part = w->sub_parts[2 + i];
  // A copy, because the resets and loads below change the engine state the mark is stored in.
  const ModeMark mark = w->marks[i];
  // Only what decides the picture goes into the key. Depth and visibility are left out and applied
  // separately at the end, so toggling a mark does not restart its animation.
  const ModeMarkKey key{mark.cg_name, mark.flat_name, mark.start_no, mark.nr_cg, mark.time_per_cg};
  if (!e.find(part)) return;
  if (w->cached_marks[i] != key) {
    reset_part_state(e, part, 0, PartContentKind::Uninitialized);
    bool shown = !mark.flat_name.is_empty() && show_flat(e, part, mark.flat_name, assets);
    // Reached when no FLAT could be shown. In this branch the CG name is a prefix for numbered
    // frames; the built-in text mark belongs only to the branch where all three numbers are 0.
    if (!shown && (mark.start_no != 0 || mark.nr_cg != 0 || mark.time_per_cg != 0)) {
      std::vector<gfx::Texture> frames;
      // The cap bounds how many pictures are loaded, whatever the script asks for. A negative
      // count loads none.
      const int32_t count = std::min(mark.nr_cg, kMaxLoopCgFrames);
      for (int32_t k = 0; k < count; ++k) {
        // Counted in 64 bits so that a start number near the top of the int32 range ends the loop
        // instead of overflowing. A start of 5 with a count of 3 asks for 5, 6 and 7.
        const int64_t number = int64_t{mark.start_no} + k;
        if (number > std::numeric_limits<int32_t>::max()) break;
        const core::VexlonString name =
            core::VexlonString::concat(mark.cg_name, core::VexlonString::from_int(static_cast<int32_t>(number)));
        auto cg = lookup_cg(e, name, assets);
        // The first missing number ends the sequence, so the frames found before it still play.
        if (!cg) break;
        frames.push_back(gfx::texture::from_cg(*cg));
      }
      if (!frames.empty()) {
        // Shown first so that the state takes its size and origin from the first frame; only then
        // is the content replaced by the loop. The other way round, show_texture would reset the
        // animation to a CG. It gets a clone because the loop keeps the frame itself.
        show_texture(e, part, gfx::texture::clone(frames.front()));
        PartState& s = e.find(part)->states[0];
        LoopCgContent loop;
        // Read before the move on the next line empties the vector.
        loop.frame_count = static_cast<uint32_t>(frames.size());
        loop.frames = std::move(frames);
        loop.name_pattern = mark.cg_name;
        loop.first_number = mark.start_no;
        // Any time below 2, including 0 and negative values, becomes 1.
        loop.time_per_cg = mark.time_per_cg < 2 ? 1 : mark.time_per_cg;
        loop.loop = 1;
        s.kind = PartContentKind::Animation;
        s.content = std::move(loop);
        note_part_shape(e, part);
      }
    } else if (!shown) {
      if (!mark.cg_name.is_empty()) shown = set_cg(e, part, mark.cg_name, 0, 1, assets);
      if (!shown) show_texture(e, part, built_in_mark(e.fonts, kBuiltInMarkTexts[i]));
    }
    message_window_mut(e, window)->cached_marks[i] = key;
  }
  Part& p = *e.find(part);
  if (p.own.z != mark.pos[2] || p.own.show != mark.show) {
    p.own.z = mark.pos[2];
    p.own.show = mark.show;
    mark_dirty(e, part);
  }
}

void place(PartsEngineState& e, int32_t n, int32_t x, int32_t y) {
  const Part* p = e.find(n);
  // Runs for the children on every update, so a part already in position returns before set_pos is
  // called.
  if (!p || (p->own.x == x && p->own.y == y)) return;
  set_pos(e, n, x, y);
}

std::pair<float, float> origin_fraction(int32_t mode) {
  // Modes 1 to 9 are a 3 x 3 grid read row by row. Mode 6 gives column 2 and row 1, hence (1.0,
  // 0.5): right edge, middle height. Other modes fall back to the top left.
  if (mode < 1 || mode > 9) return {0.0f, 0.0f};
  return {static_cast<float>((mode - 1) % 3) * 0.5f, static_cast<float>((mode - 1) / 3) * 0.5f};
}

void reveal_text(PartsEngineState& e, int32_t window, int32_t ox, int32_t oy) {
  MessageWindowWidget* w = message_window_mut(e, window);
  if (!w->cached_layout) return;
  MessageLayout& l = *w->cached_layout;
  const float clock = w->text_clock;
  // Everything starts at full opacity, so the segments skipped below for having no pace are drawn
  // completely.
  std::vector<float> glyph_opacity(l.glyphs.size(), 1.0f);
  std::vector<float> segment_opacity(l.segments.size(), 1.0f);
  bool all_shown = true;
  for (std::size_t si = 0; si < l.segments.size(); ++si) {
    MessageSegment& s = l.segments[si];
    if (s.ms_per_char <= 0) continue;
    bool complete = true;
    for (uint32_t k = 0; k < s.glyph_count; ++k) {
      const float start = static_cast<float>(s.start) + static_cast<float>(s.ms_per_char) * static_cast<float>(k);
      // The factor 0.005 makes each fade last 200 units of the clock. With a segment start of 0
      // and 50 per character, the glyph at k = 2 begins at 100, is half opaque at 200 and full at
      // 300.
      const float o = std::clamp((clock - start) * 0.005f, 0.0f, 1.0f);
      const uint64_t g = uint64_t{s.first_glyph} + k;
      if (g < glyph_opacity.size()) glyph_opacity[g] = o;
      if (o < 1.0f) complete = false;
    }
    // The ruby image fades in over the whole segment rather than per character; the minimum of 1
    // avoids dividing by zero when start and end coincide.
    const int64_t span = std::max<int64_t>(int64_t{s.end} - s.start, 1);
    segment_opacity[si] = std::clamp((clock - static_cast<float>(s.start)) / static_cast<float>(span), 0.0f, 1.0f);
    // A finished segment gets pace 0, so later updates skip it and is_message_window_text_fixed
    // sees it as done.
    if (complete)
      s.ms_per_char = 0;
    else
      all_shown = false;
  }
  const int32_t text_part = w->sub_parts[1];
  // text_complete is set only after painting, so the pass in which the last fade ends still paints
  // the full text. Later passes leave the texture alone until something clears the flag.
  if (!(all_shown && w->text_complete)) {
    gfx::Texture t = gfx::texture::new_filled(l.texture_width, l.texture_height, 0);
    if (!t.empty()) {
      for (std::size_t g = 0; g < l.glyphs.size(); ++g)
        if (glyph_opacity[g] > 0)
          blend_glyph(t.pixels, t.width, t.height, l.glyphs[g].image, l.glyphs[g].image_x, l.glyphs[g].image_y,
                      glyph_opacity[g]);
      for (std::size_t si = 0; si < l.segments.size(); ++si) {
        const MessageSegment& s = l.segments[si];
        if (s.ruby_image && segment_opacity[si] > 0)
          blend_glyph(t.pixels, t.width, t.height, *s.ruby_image, s.ruby_x, s.ruby_y, segment_opacity[si]);
      }
    }
    w->text_complete = all_shown;
    show_texture(e, text_part, std::move(t));
    w = message_window_mut(e, window);
  }
  // Uses the mode the layout was made with. For modes outside 1 to 9 the text part is not moved.
  const int32_t t_mode = w->cached_layout->request.text_origin_mode;
  if (t_mode >= 1 && t_mode <= 9) {
    const auto [col, row] = origin_fraction(t_mode);
    const MessageLayout& lay = *w->cached_layout;
    const auto& a = w->text_area;
    // Lines up the chosen column of the text with the same column of the text area, then makes it
    // relative to the window's origin. The margin is subtracted so that the text, not the edge of
    // its texture, is aligned. With area x 40 and width 600, text width 200, margin 2, column 0.5
    // and ox 0, x is 300 + 40 - 2 - 100 = 238.
    const int64_t x = int64_t{core::saturating_i32(static_cast<double>(static_cast<float>(a[2]) * col))} + a[0] - ox -
                      lay.margin - core::saturating_i32(static_cast<double>(static_cast<float>(lay.text_width) * col));
    const int64_t y = int64_t{core::saturating_i32(static_cast<double>(static_cast<float>(a[3]) * row))} + a[1] - oy -
                      lay.text_top -
                      core::saturating_i32(static_cast<double>(static_cast<float>(lay.text_height) * row));
    place(e, text_part, core::saturating_i32(static_cast<double>(x)), core::saturating_i32(static_cast<double>(y)));
  }
}

// The order matters: children must exist before anything is loaded into them, the background's
// size must be known before positions are worked out, and the layout must be current before the
// text is revealed.
void update_one(PartsEngineState& e, int32_t window, int32_t elapsed, bool fast, const assets::AssetManager* assets,
                float weight, float alpha) {
  MessageWindowWidget* w = message_window_mut(e, window);
  // A window whose sub-parts cannot be made is not brought up to date.
  if (!children_intact(e, window, *w) && !create_children(e, window)) return;
  w = message_window_mut(e, window);
  if (!w->settled) {
    w->settled = true;
    load_background(e, window, assets);
    for (std::size_t i = 0; i < 3; ++i) load_mark(e, window, i, assets);
    w = message_window_mut(e, window);
    const MessageLayoutRequest request = layout_request(*w);
    // The layout is replaced only when the request differs, so changing a mark or the background
    // does not disturb a running reveal. A new layout brings fresh paces for its segments, while
    // the clock runs on.
    if (!w->cached_layout || !same_request(w->cached_layout->request, request)) {
      w->cached_layout = layout_text(request, e.fonts);
      w->text_complete = false;
    }
    update_matrix(e);
    for (int32_t n : w->sub_parts) {
      // Erased before being inserted so that a child already in the draw order does not end up in
      // it twice.
      e.draw_order.erase_all(n);
      insert_draw_order(e, n);
    }
  }

  // Colour and alpha of the background.
  const int32_t bg = w->sub_parts[0];
  const std::array<int32_t, 3> base =
      w->active ? std::array<int32_t, 3>{255, 255, 255}
                : std::array<int32_t, 3>{w->inactive_color.r, w->inactive_color.g, w->inactive_color.b};
  std::array<uint8_t, 3> rgb{};
  for (std::size_t c = 0; c < 3; ++c) {
    // Brightness is stored unclamped, so the subtraction is done in 64 bits. With base 255,
    // brightness 55 and weight 0.75, the result is 255 - 200 x 0.25 = 205.
    const float diff = static_cast<float>(int64_t{w->brightness} - base[c]);
    const float v = static_cast<float>(base[c]) + diff * (1.0f - weight);
    rgb[c] = static_cast<uint8_t>(std::clamp(core::saturating_i32(static_cast<double>(v)), 0, 255));
  }
  const uint8_t a = static_cast<uint8_t>(std::clamp(core::saturating_i32(static_cast<double>(alpha * 255.0f)), 0, 255));
  if (Part* p = e.find(bg)) {
    const Color want{rgb[0], rgb[1], rgb[2], 255};
    // Compared first because this runs on every update; an unchanged tint does not mark the part
    // dirty.
    if (p->own.multiply_color.packed() != want.packed() || p->own.alpha != a) {
      p->own.multiply_color = want;
      p->own.alpha = a;
      mark_dirty(e, bg);
    }
  }

  // Positions: the window's origin mode anchors the background.
  const Part* wp = e.find(window);
  // This is the origin mode of the part, separate from the widget's own origin mode, which aligns
  // the text. With mode 5 and a 1024 x 256 background, ox is 512 and oy 128, so the background is
  // placed at (-512, -128).
  const auto [col, row] = origin_fraction(wp ? wp->origin_mode : 1);
  const int32_t ox = core::saturating_i32(static_cast<double>(static_cast<float>(w->background_width) * col));
  const int32_t oy = core::saturating_i32(static_cast<double>(static_cast<float>(w->background_height) * row));
  // Despite its name this only narrows to 32 bits with saturation; callers do the negating
  // themselves, in 64 bits so that it cannot overflow.
  const auto neg = [](int64_t v) { return core::saturating_i32(static_cast<double>(v)); };
  place(e, bg, neg(-int64_t{ox}), neg(-int64_t{oy}));
  for (std::size_t i = 0; i < 3; ++i) {
    const ModeMark& m = message_window_mut(e, window)->marks[i];
    // Mark positions are given from the background's top left corner, so the same offset is taken
    // off them.
    place(e, message_window_mut(e, window)->sub_parts[2 + i], neg(int64_t{m.pos[0]} - ox), neg(int64_t{m.pos[1]} - oy));
  }

  reveal_text(e, window, ox, oy);

  w = message_window_mut(e, window);
  // The clock advances after the reveal, so the first pass after a text change paints at clock 0
  // and paced characters start out clear. Negative elapsed time never turns the clock back.
  const float step = static_cast<float>(std::max(elapsed, 0)) * (fast ? 3.0f : 1.0f);
  w->text_clock += step;
}

}  // namespace

gfx::font::TextStyle style_of(const MessageWindowFont& font, const std::optional<Rgb>& color_override) {
  gfx::font::TextStyle s;
  s.face = static_cast<uint32_t>(std::max(font.face, 0));
  s.size = static_cast<float>(std::max(font.size, 1));
  s.bold_width = font.bold;
  s.weight = weight_of_bold_width(font.bold);
  s.edge_left = s.edge_up = s.edge_right = s.edge_down = font.edge;
  // The override replaces the fill colour only; the edge keeps the font's own colour.
  s.color = color_of(color_override.value_or(font.rgb));
  s.edge_color = color_of(font.edge_rgb);
  s.scale_x = 1;
  s.space_scale_x = 1;
  s.font_spacing = 0;
  s.sr_fallback = false;
  return s;
}

MessageLayoutRequest layout_request(const MessageWindowWidget& w) {
  MessageLayoutRequest r;
  // Without a positive area width there is nothing to wrap against, so wrapping is turned off even
  // if the setting asks for it.
  r.wrap = w.text_wrapping && w.text_area[2] > 0 ? 1 : 0;
  r.wrap_width = w.text_area[2];
  r.main_style = style_of(w.font, w.read && w.read_rgb ? w.read_rgb : std::nullopt);
  if (w.ruby_font) r.ruby_style = style_of(*w.ruby_font, std::nullopt);
  r.text = w.text;
  r.letter_spacing = w.letter_space;
  r.line_spacing = w.line_space;
  // Speed 40 at rate 1.5 gives 60 per character. Large products saturate instead of overflowing.
  r.ms_per_char = core::saturating_i32(static_cast<double>(static_cast<float>(w.speed) * w.speed_rate));
  const int32_t m = w.origin_mode;
  // Only the column of the origin mode matters here: the middle column gives 8, the right column
  // 9, and the left column or any mode outside 1 to 9 gives 7.
  r.alignment = (m == 2 || m == 5 || m == 8) ? 8 : (m == 3 || m == 6 || m == 9) ? 9 : 7;
  r.text_origin_mode = w.origin_mode;
  r.ruby_char_space = w.ruby_char_space;
  r.ruby_line_space = w.ruby_line_space;
  return r;
}

void update_windows(PartsEngineState& e, int32_t elapsed, bool fast, const assets::AssetManager* assets, float weight,
                    float alpha) {
  if (e.parts.empty()) {
    update_matrix(e);
    return;
  }
  // The numbers are collected first because update_one can create and release parts, which must
  // not happen while e.parts is being iterated.
  std::vector<int32_t> windows;
  for (const auto& [n, part] : e.parts)
    if (part.widget && part.widget->is(GuiWidgetKind::MessageWindow)) windows.push_back(n);
  for (int32_t n : windows)
    if (message_window_mut(e, n)) update_one(e, n, elapsed, fast, assets, weight, alpha);
  // Run once more at the end, since placing the children may have moved them after the matrices
  // were last computed.
  update_matrix(e);
}

void show_texture(PartsEngineState& e, int32_t n, gfx::Texture texture) {
  Part* p = e.find(n);
  if (!p) return;
  // A state that already is a CG is not reset, so repainting the text on each update only swaps
  // its texture.
  if (p->states[0].kind != PartContentKind::Cg) reset_part_state(e, n, 0, PartContentKind::Cg);
  p = e.find(n);
  PartState& s = p->states[0];
  s.texture = std::move(texture);
  s.cached_image.reset();
  // The picture no longer comes from a named CG, so the old name must not stay with it.
  if (CgContent* cg = s.as<CgContent>()) cg->name.reset();
  // The sizes are stored before apply_origin_mode is given the state, so it sees those of the new
  // texture.
  s.content_width = s.texture.width;
  s.content_height = s.texture.height;
  apply_origin_mode(s, p->origin_mode, p->own.x, p->own.y);
  mark_dirty(e, n);
}

namespace {

// The rows of blend_glyph, rounding with `round_byte`.
template <typename Round>
void blend_rows(std::span<uint8_t> pixels, int32_t width, int32_t height, const gfx::Texture& image, int32_t x,
                int32_t y, const std::array<float, 256>& factor, Round round_byte) {
  // Four source pixels are passed over at once while all four are clear:
  // the alpha bytes of two of them in one 64-bit word.
  constexpr uint64_t kAlphas =
      std::endian::native == std::endian::little ? 0xFF000000FF000000ull : 0x000000FF000000FFull;
  // The ranges are in image coordinates, clipped to the target. For an image 20 wide at x = -3 on
  // a target 10 wide, columns 3 to 12 are drawn. The 64-bit arithmetic lets even the lowest int32
  // offset be negated.
  const int64_t row0 = std::max<int64_t>(0, -int64_t{y});
  const int64_t row1 = std::min<int64_t>(image.height, int64_t{height} - y);
  const int64_t col0 = std::max<int64_t>(0, -int64_t{x});
  const int64_t col1 = std::min<int64_t>(image.width, int64_t{width} - x);
  for (int64_t i = row0; i < row1; ++i) {
    const uint8_t* src = image.row(static_cast<int32_t>(i));
    uint8_t* dst = pixels.data() + ((static_cast<std::size_t>(y + i) * static_cast<std::size_t>(width)) * 4);
    for (int64_t j = col0; j < col1; ++j) {
      const uint8_t* s = src + j * 4;
      // Needs four whole pixels left in the clipped row, so the 16 bytes read never run past it.
      // memcpy is used because the pixels need not be aligned for a 64-bit load.
      if (j + 4 <= col1) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + 8, 8);
        if (((a | b) & kAlphas) == 0) {
          // Together with the loop's own increment this moves on by four pixels.
          j += 3;
          continue;
        }
      }
      if (s[3] == 0) continue;
      uint8_t* d = dst + (x + j) * 4;
      const float f = factor[s[3]];
      // Also skips a NaN factor, which fails every comparison.
      if (!(f > 0)) continue;
      if (d[3] == 0) {
        // Over a clear pixel the colour is the source's: s x f / f differs
        // from s by far less than the half that rounding would need.
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = round_byte(f * 255.0f);
        continue;
      }
      const float g = gfx::texture::kByteToFloat[d[3]];
      // The source covers f of the pixel and the old colour shows through the rest, weighted by
      // its own alpha g; dividing by the combined alpha returns to straight colour. With f and g
      // both 0.5, out is 0.75, and 255 over 0 gives 127.5 / 0.75 = 170.
      const float out = (1.0f - f) * g + f;
      for (int c = 0; c < 3; ++c)
        d[c] = round_byte((static_cast<float>(d[c]) * g * (1.0f - f) + static_cast<float>(s[c]) * f) / out);
      d[3] = round_byte(out * 255.0f);
    }
  }
}

}  // namespace

void blend_glyph(std::span<uint8_t> pixels, int32_t width, int32_t height, const gfx::Texture& image, int32_t x,
                 int32_t y, float opacity) {
  if (image.empty() || width <= 0 || height <= 0) return;
  // A buffer smaller than the stated size draws nothing; blend_rows relies on this, as it clips
  // against width and height only.
  if (pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return;
  // The source factor of each alpha byte, computed as the per-pixel
  // expression would compute it.
  std::array<float, 256> factor;
  for (int a = 0; a < 256; ++a) factor[static_cast<std::size_t>(a)] = static_cast<float>(a) / 255.0f * opacity;
  // A NaN opacity fails this test and takes the general path, where its NaN factors leave the
  // pixels untouched.
  if (opacity >= 0.0f && opacity <= 1.0f) {
    // Every factor is then in 0..1, and every value rounded lies in 0..255
    // give or take a float's error, below 255.5: rounding half up is the
    // add and the truncation, which the general form below comes to.
    blend_rows(pixels, width, height, image, x, y, factor,
               [](float v) { return static_cast<uint8_t>(static_cast<int32_t>(v + 0.49999997f)); });
    return;
  }
  // Rounds half away from zero as the float value it is: add just under a
  // half with the sign, then truncate.
  blend_rows(pixels, width, height, image, x, y, factor, [](float v) {
    const float r = v + std::copysign(0.49999997f, v);
    return static_cast<uint8_t>(std::clamp(core::saturating_i32(static_cast<double>(r)), 0, 255));
  });
}

void rewind_flat(PartsEngineState& e, int32_t n) {
  // The parts:: qualifier names the player's own rewind rather than this function of the same
  // name.
  if (FlatPlayer* p = background_flat(e, n)) parts::rewind_flat(*p);
}

bool flat_to_final_frame(PartsEngineState& e, int32_t n) {
  FlatPlayer* p = background_flat(e, n);
  // Without a background FLAT there is nothing to step, and the answer is false.
  return p && step_flat_to_final_frame(*p);
}

bool is_over_flat_wait_frame(const PartsEngineState& e, int32_t n) {
  const MessageWindowWidget* w = message_window(e, n);
  if (!w) return true;
  // With a FLAT the wait ends when its current frame reaches the set one: a wait frame of 30
  // answers false up to frame 29. Without a FLAT no frame ever advances, so only a wait frame of 0
  // or less counts as passed.
  if (const FlatPlayer* p = background_flat(e, n))
    return flat_current_frame(*p) >= w->flat_show_wait_frame;
  return w->flat_show_wait_frame <= 0;
}

}  // namespace message_windows
}  // namespace parts
