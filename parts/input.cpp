// The input pass, hit testing, widget input and drag and drop.
#include "parts/input.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/log.h"
#include "core/numeric.h"
#include "core/utf8.h"
#include "parts/compose.h"
#include "parts/draw.h"
#include "parts/gui_api.h"
#include "parts/messages.h"
#include "parts/text_settings.h"
#include "parts/widget.h"

namespace parts::input {

namespace {

// The show-link walk looks at the part and at most this many ancestors, so a
// parent chain of any length (or a cycle) ends.
constexpr int kShowLinkWalk = 256;
// A magnification this close to 1 and a rotation this close to 0 count as none.
constexpr float kUnitEpsilon = 1e-5f;
// A transform whose determinant is smaller than this maps the part to nothing.
constexpr float kSingularEpsilon = 1e-8f;
constexpr float kDegreesToRadians = 0.017453292f;
// As a part's controller number this lets the part take input whichever controller is active; as
// the active controller it lets all parts through.
constexpr int32_t kNoController = 10000;
constexpr int32_t kMiddleButtonKey = 4;

// The records of the parts lie apart in memory and the pass reads a few
// lines of each: the placement block at the start, the state 0 placement, and
// the flags and widget slot further on. Asking for those lines of the part
// this many steps ahead lets the loads of several parts overlap.
constexpr std::size_t kFetchAhead = 8;
constexpr std::ptrdiff_t kCacheLine = 64;

// Prefetches are hints: asking for a line that turns out unneeded changes no result. The fields
// asked for one by one lie outside the block walked first, so a field the pass starts reading
// elsewhere in the record would need its own request here.
void fetch_pass_lines(const Part& p) {
  const char* base = reinterpret_cast<const char*>(&p);
  const char* placement_end = reinterpret_cast<const char*>(&p.states[0].texture);
  for (const char* at = base; at < placement_end; at += kCacheLine) __builtin_prefetch(at);
  __builtin_prefetch(&p.on_cursor_show_source);
  __builtin_prefetch(&p.input_enabled);
  __builtin_prefetch(&p.hover);
  __builtin_prefetch(reinterpret_cast<const char*>(&p.widget) + sizeof(p.widget) - 1);
}

// Sums of two 32-bit coordinates are formed in 64 bits and brought back here. 2147483647 + 1 stays
// at 2147483647 instead of wrapping to a negative place.
int32_t clamp_i32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// An unchecked box hides the part that links to it and, through the walk up the parents, the
// descendants of that part. A link to a part that is gone or is no check box hides nothing, and so
// does running out of steps.
bool hidden_by_show_link(const Part& part, const PartsEngineState& e) {
  const Part* x = &part;
  for (int seen = 0; x && seen < kShowLinkWalk; ++seen) {
    if (x->checkbox_show_link >= 0) {
      const Part* box = e.find(x->checkbox_show_link);
      const CheckBoxWidget* c = box && box->widget ? box->widget->check_box() : nullptr;
      if (c && !c->checked) return true;
    }
    if (x->parent < 0) break;
    x = e.find(x->parent);
  }
  return false;
}

// Each value tells on which side of one edge the point lies. The point is inside unless the signs
// are mixed, so either winding works and points on an edge count. For (0,0), (10,0), (10,10), the
// point (8,2) gives 20, 20, 60 and is inside; (2,8) gives 80, 80, -60 and is outside.
bool in_triangle(float ax, float ay, float bx, float by, float cx, float cy, float qx, float qy) {
  const float d1 = (ay - by) * (qx - bx) - (ax - bx) * (qy - by);
  const float d2 = (by - cy) * (qx - cx) - (bx - cx) * (qy - cy);
  const float d3 = (cy - ay) * (qx - ax) - (cx - ax) * (qy - ay);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

// The corners are offsets from the composed position; the part's rotation and magnification are
// not applied to them. The quad is split along the diagonal from corner 0 to corner 2, which
// covers a convex quad whose corners are given in order round its outline.
bool quad_hit(const Part& p, const RectDetectionContent& r, int32_t x, int32_t y) {
  float cx[4], cy[4];
  for (int k = 0; k < 4; ++k) {
    cx[k] = static_cast<float>(int64_t{p.composed.x} + r.corners[k].first);
    cy[k] = static_cast<float>(int64_t{p.composed.y} + r.corners[k].second);
  }
  const float qx = static_cast<float>(x), qy = static_cast<float>(y);
  return in_triangle(cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], qx, qy) ||
         in_triangle(cx[0], cy[0], cx[2], cy[2], cx[3], cy[3], qx, qy);
}

}  // namespace

// The hit test is one conjunction of tests that only read: the part's own
// placement is tried first, since it rejects nearly every part and reads only
// the record's first lines; the show links and clip areas of the ancestors
// are walked only for a point on the part.
bool hit_test(const Part& p, const PartsEngineState& e, int state_index, int32_t x, int32_t y) {
  if (state_index < 0 || state_index > 2) return false;
  if (!p.composed.show) return false;
  const PartState& s = p.states[static_cast<std::size_t>(state_index)];
  // Kept as a lambda so that both ways to a hit, the quad and the rectangle, can run it last. The
  // clip area is half open: x0 is inside and x1 is outside.
  const auto linked_and_clipped = [&] {
    if (hidden_by_show_link(p, e)) return false;
    if (const auto clip = effective_clip_rect(p, e)) {
      if (!(clip->x0 <= x && x < clip->x1 && clip->y0 <= y && y < clip->y1)) return false;
    }
    return true;
  };
  // A detection area without a quad falls through and is tested as a plain rectangle like other
  // content.
  if (s.kind == PartContentKind::RectDetection) {
    const RectDetectionContent* r = s.as<RectDetectionContent>();
    if (r && r->quad) return quad_hit(p, *r, x, y) && linked_and_clipped();
  }
  if (s.kind == PartContentKind::LayoutBox) return false;

  const PartParams& c = p.composed;
  int64_t lx = 0, ly = 0;
  // Without magnification or rotation the stored rectangle is enough, and the trigonometry and the
  // division are avoided.
  if (std::fabs(c.mag_x - 1.0f) < kUnitEpsilon && std::fabs(c.mag_y - 1.0f) < kUnitEpsilon &&
      std::fabs(c.rotate_z) < kUnitEpsilon) {
    const Rect& h = s.draw_rect;
    if (h.width <= 0 || h.height <= 0) return false;
    // The stored rectangle already counts the part's own position, so only the difference between
    // composed and own is added. With own x 30, composed x 130 and a rectangle starting at 35, the
    // left edge is 130 - 30 + 35 = 135.
    const int64_t left = int64_t{c.x} - p.own.x + h.x;
    const int64_t top = int64_t{c.y} - p.own.y + h.y;
    if (!(left <= x && x < left + h.width && top <= y && y < top + h.height)) return false;
    // From here on lx and ly are the point's offset in the content, in both branches, which is
    // what the pixel test needs.
    lx = int64_t{x} - (int64_t{c.x} + s.origin_x);
    ly = int64_t{y} - (int64_t{c.y} + s.origin_y);
  } else {
    if (s.content_width <= 0 || s.content_height <= 0) return false;
    const float a = c.rotate_z * kDegreesToRadians;
    const float cs = std::cos(a), sn = std::sin(a);
    // M = translate(composed) x rotate x scale x translate(draw offset).
    const float m00 = cs * c.mag_x, m01 = -sn * c.mag_y;
    const float m10 = sn * c.mag_x, m11 = cs * c.mag_y;
    const float ox = static_cast<float>(s.origin_x), oy = static_cast<float>(s.origin_y);
    // The point is taken back through the inverse of M. With both magnifications 2, no rotation,
    // composed x 100 and origin -10, tx is 100 - 20 = 80. A cursor at x 90 gives px = 10.5 (the
    // half aims at the pixel's centre), then ux = 2 * 10.5 / 4 = 5.25, so content column 5.
    const float tx = static_cast<float>(c.x) + (m00 * ox + m01 * oy);
    const float ty = static_cast<float>(c.y) + (m10 * ox + m11 * oy);
    const float det = m00 * m11 - m01 * m10;
    // Written as a negated comparison so that a determinant that is not a number is rejected too.
    // It must come before the divisions below.
    if (!(std::fabs(det) >= kSingularEpsilon)) return false;
    const float px = static_cast<float>(x) + 0.5f - tx;
    const float py = static_cast<float>(y) + 0.5f - ty;
    const float ux = (m11 * px - m01 * py) / det;
    const float uy = (-m10 * px + m00 * py) / det;
    // Rounding down matters just left of the content: -0.3 becomes -1 and misses, while a plain
    // cast would make it 0 and hit. Saturation keeps huge quotients within range for the cast.
    lx = core::saturating_i32(std::floor(ux));
    ly = core::saturating_i32(std::floor(uy));
    if (!(0 <= lx && lx < s.content_width && 0 <= ly && ly < s.content_height)) return false;
    // An area of zero width and zero height sets no limit. Zero width with another height, or a
    // negative size, can never be hit.
    const Rect& area = s.surface_area;
    if (area.width == 0) {
      if (area.height != 0) return false;
    } else {
      if (area.width <= 0 || area.height <= 0) return false;
      if (!(area.x <= lx && lx < int64_t{area.x} + area.width && area.y <= ly && ly < int64_t{area.y} + area.height))
        return false;
    }
  }

  if (!linked_and_clipped()) return false;
  const gfx::Texture& t = s.texture;
  const bool pixel_test = s.kind == PartContentKind::AlphaDetection || p.pixel_decide;
  // Without a pixel test, or with no picture to read, being inside the rectangle is a hit.
  if (!pixel_test || t.width <= 0 || t.height <= 0 || t.pixels.empty()) return true;
  // A mirrored part shows its picture reversed, so the column is reversed before the lookup: with
  // content width 100, column 10 reads column 89. Value 2 does the same for rows. The bounds check
  // that follows must come after this, since the texture can be smaller than the content.
  if (p.deform == 1) lx = int64_t{s.content_width} - 1 - lx;
  if (p.deform == 2) ly = int64_t{s.content_height} - 1 - ly;
  if (lx < 0 || ly < 0 || lx >= t.width || ly >= t.height) return false;
  // The top byte of the pixel is its alpha, and a nearly transparent pixel still counts as a hit.
  return (gfx::texture::get_pixel(t, static_cast<int32_t>(lx), static_cast<int32_t>(ly)) >> 24) != 0;
}

bool is_cursor_in(PartsEngineState& e, int32_t n, int32_t state, int32_t x, int32_t y) {
  // Callers number the states from 1 to 3, while hit_test counts from 0. Other numbers give false.
  if (state < 1 || state > 3) return false;
  // Must come before the hit test, which may read the pixels of a text picture.
  settle_text_pictures(e);
  const Part* p = e.find(n);
  return p && hit_test(*p, e, state - 1, x, y);
}

// Tells whether typed text would have somewhere to go: text_entry asks the same two conditions,
// enabled and not read-only, of the same two widget kinds.
bool focus_wants_text(const PartsEngineState& e) {
  const Part* p = e.input.focus_part != 0 ? e.find(e.input.focus_part) : nullptr;
  if (!p || !p->widget) return false;
  if (const TextBoxWidget* t = p->widget->get<GuiWidgetKind::TextBox>()) return t->enable && !t->read_only;
  if (const MultiTextBoxWidget* t = p->widget->get<GuiWidgetKind::MultiTextBox>()) return t->enable && !t->read_only;
  return false;
}

void begin_input(PartsEngineState& e) {
  e.input.begin_depth = clamp_i32(int64_t{e.input.begin_depth} + 1);
  e.input.began = true;
}

// Begin and end calls nest. Ending at depth 2 leaves depth 1 with input still begun; ending at
// depth 1 leaves 0 and stops it; a surplus end stays at 0. The click, the drag and the scrollbar
// grab are dropped at each end call, even an inner one, while the focus and the pressed part stay.
void end_input(PartsEngineState& e) {
  PartsInputState& in = e.input;
  const int32_t depth = in.begin_depth;
  in.began = depth >= 2;
  in.begin_depth = std::max(depth - 1, 0);
  if (depth <= 1) in.prev_global_left = in.prev_global_right = in.prev_global_middle = false;
  in.click_part = 0;
  in.drag_source.reset();
  in.drop_target.reset();
  in.drag_started = false;
  in.thumb_grab = false;
  in.scrollbar_press.reset();
}

namespace {

// One pass over the parts: the engine, the pass's facts and its outcome.
class Pass {
 public:
  Pass(PartsEngineState& e, const InputOptions& o, MotionSoundPlayer* sounds, int32_t elapsed)
      : m_e(e), m_in(e.input), m_o(o), m_sounds(sounds), m_elapsed(std::max(elapsed, 0)) {}

  // Meant to be called once per Pass: the outcome is moved out at the end, and the button and
  // cursor history in the engine has then advanced.
  InputOutcome run();

 private:
  using Vars = std::vector<MessageVariable>;

  static Vars ints(std::initializer_list<int32_t> values) {
    Vars v;
    for (int32_t i : values) v.push_back(MessageVariable::of_int(i));
    return v;
  }
  // Outside controller mode nothing is queued, while the looks and widget values still change.
  // With a null part the message keeps its default part fields, which is how the messages that
  // belong to no part are sent.
  void send(const Part* p, MessageType type, Vars vars) {
    if (!m_e.controller_mode) return;
    PartsMessage m;
    m.variables = std::move(vars);
    m.type = static_cast<int32_t>(type);
    if (p) {
      m.part = p->number;
      m.delegate_index = p->delegate_index;
      m.unique_id = p->event_unique_id;
    }
    push_message(m_e, std::move(m));
  }
  // The same number may be added several times in a pass; update_input drops the repeats.
  void touch(int32_t n) {
    m_out.touched.push_back(n);
    m_out.changed = true;
  }
  void play(int32_t sound) {
    if (m_sounds && sound >= 0) m_sounds->play_sound(sound);
  }
  // The previous position is stored only at the end of run, so the answer is the same throughout
  // the pass.
  bool cursor_moved() const { return m_x != m_in.prev_cursor_x || m_y != m_in.prev_cursor_y; }

  void show_state(Part& p, uint32_t target);
  void show_on_cursor(Part& p) { show_state(p, has_content(p, 1) ? 1 : 0); }
  // A part without a picture for the wanted look falls back to the next lesser one: pressed, then
  // hovered, then normal.
  void show_key_down(Part& p) { show_state(p, has_content(p, 2) ? 2 : has_content(p, 1) ? 1 : 0); }
  static bool has_content(const Part& p, int i) { return p.states[i].kind != PartContentKind::Uninitialized; }

  // The cursor relative to the part's state 0 placement.
  int64_t across(const Part& p) const { return int64_t{m_x} - (int64_t{p.composed.x} + p.states[0].origin_x); }
  int64_t down(const Part& p) const { return int64_t{m_y} - (int64_t{p.composed.y} + p.states[0].origin_y); }
  int32_t axis(const Part& p, const ScrollbarWidget& s) const { return clamp_i32(s.vertical ? down(p) : across(p)); }

  // The reported position is remembered, so the next update_input, finding the same part in its
  // pending list, does not send a second message for it.
  void scroll_report(Part& p, ScrollbarWidget& s, int32_t before) {
    if (s.scroll_pos == before) return;
    s.notified_scroll_pos = s.scroll_pos;
    note_scrollbar_changed(m_e, p.number);
    send(&p, MessageType::Scroll, ints({s.scroll_pos, s.total_size}));
  }

  bool widget_wheel(Part& p);
  void list_hover(Part& p);
  void scrollbar_press(Part& p, ScrollbarWidget& s);
  void widget_click(Part& p);
  void text_entry(Part& p, std::u32string_view typed);
  void thumb_drag();
  void drag_step();
  void drop_step();
  void debug_dump();

  PartsEngineState& m_e;
  PartsInputState& m_in;
  const InputOptions& m_o;
  MotionSoundPlayer* m_sounds;
  int32_t m_elapsed;
  InputOutcome m_out;
  int32_t m_x = 0, m_y = 0;
  bool m_left = false, m_press_edge = false, m_release_edge = false;
  int32_t m_wheel_forward = 0, m_wheel_backward = 0;
};

// Nothing happens when the state is already shown. The walk calls this in every pass, and without
// that test a hovered animation would be set back to frame 0 each time and never advance.
void Pass::show_state(Part& p, uint32_t target) {
  if (p.lock_input_state || p.current_state == target) return;
  PartState& s = p.states[target];
  if (p.reset_timer_by_input_status[target] && s.kind == PartContentKind::Animation) {
    if (LoopCgContent* loop = s.as<LoopCgContent>()) {
      loop->frame = 0;
      loop->accumulated = 0;
    }
  }
  p.current_state = target;
  mark_changed(m_e, p.number);
  m_out.changed = true;
}

bool Pass::widget_wheel(Part& p) {
  // Backward turns count as positive and raise the scroll position. With 20 per turn, two turns
  // backward take position 100 to 140, if the range allows it. Equal turns both ways cancel out
  // and report the wheel as unused.
  const int64_t step = int64_t{m_wheel_backward} - m_wheel_forward;
  if (step == 0 || !p.widget) return false;
  GuiWidget& w = *p.widget;
  if (ScrollbarWidget* s = w.scrollbar(); s && s->enable) {
    const int32_t before = s->scroll_pos;
    s->scroll_pos = gui_api::clamp_scroll(*s, s->scroll_pos + int64_t{std::max(s->move_size_by_wheel, 1)} * step);
    touch(p.number);
    scroll_report(p, *s, before);
    // An enabled widget uses the wheel even when it already stands at its limit, so the caller
    // still sends the Wheel message.
    return true;
  }
  if (ListBoxWidget* l = w.get<GuiWidgetKind::ListBox>(); l && l->enable) {
    const int64_t moved = l->scroll_pos + int64_t{std::max(l->line_height, 1)} * step;
    l->scroll_pos = clamp_i32(std::clamp<int64_t>(moved, 0, gui_api::list_box_scroll_max(*l)));
    touch(p.number);
    return true;
  }
  if (MultiTextBoxWidget* t = w.get<GuiWidgetKind::MultiTextBox>(); t && t->enable) {
    const TextStyle& ts = t->ts;
    // The height of one text line with its decoration: bold width 0.5, size 24 and edges of 1
    // above and below give 1 * 2 + 24 + 1 + 1 = 28. With a line space of 4 one wheel turn moves
    // 32. The lower limit of 1 keeps a negative line space from reversing the direction.
    const int64_t h =
        core::saturating_i32(std::ceil(std::ceil(double{ts.bold_width}) * 2 + ts.size + ts.edge_up + ts.edge_down));
    const int64_t line = std::max<int64_t>(h + t->line_space, 1);
    t->scroll_y = clamp_i32(std::max<int64_t>(t->scroll_y + line * step, 0));
    touch(p.number);
    return true;
  }
  return false;
}

void Pass::list_hover(Part& p) {
  ListBoxWidget* l = p.widget ? p.widget->get<GuiWidgetKind::ListBox>() : nullptr;
  if (!l) return;
  // Screen position to row: 50 down the part, margin 4, scrolled by 30 and lines of 20 give 76 /
  // 20, so row 3. The max guards the division against a line height of 0. Past the last item the
  // index becomes -1, for no row.
  const int64_t index = (down(p) - l->height_margin + l->scroll_pos) / std::max(l->line_height, 1);
  l->on_cursor_index = index < 0 || index >= static_cast<int64_t>(l->items.size()) ? -1 : static_cast<int32_t>(index);
}

// Handles the moment of the press. The bar is divided along its axis into the up button, the down
// button and the track between them; a press on the track grabs the thumb, moves one page or
// brings the thumb to the cursor.
void Pass::scrollbar_press(Part& p, ScrollbarWidget& s) {
  const int64_t a = axis(p, s);
  const int64_t n = s.vertical ? s.height : s.width;
  const int32_t before = s.scroll_pos;
  bool grab = false;
  int32_t offset = 0;
  if (s.up_size > 0 && a < s.up_size) {
    s.scroll_pos = gui_api::clamp_scroll(s, int64_t{s.scroll_pos} - std::max(s.move_size_by_button, 1));
  } else if (s.down_size > 0 && a >= n - s.down_size) {
    s.scroll_pos = gui_api::clamp_scroll(s, int64_t{s.scroll_pos} + std::max(s.move_size_by_button, 1));
  } else {
    const gui_api::ThumbRect t = gui_api::scrollbar_thumb_rect(s);
    const int64_t start = s.vertical ? t.y : t.x;
    const int64_t length = s.vertical ? t.height : t.width;
    if (start <= a && a < start + length) {
      grab = true;
      // Remembering where on the thumb it was grabbed keeps it from jumping. With the thumb at 40
      // and a press at 47 the offset is 7, so a cursor later at 60 asks for a thumb at 53.
      offset = clamp_i32(a - start);
    } else if ((s.up_size != 0 || s.down_size != 0) && !s.slider) {
      const int64_t page = std::max(s.view_size, 1);
      s.scroll_pos = gui_api::clamp_scroll(s, a < start ? int64_t{s.scroll_pos} - page : int64_t{s.scroll_pos} + page);
    } else {
      // The thumb is centred on the cursor and grabbed at once. With a length of 20 and a press at
      // 90, its start is asked for at 80 and the offset is 10, so the drag continues from there.
      const int64_t half = length / 2;
      gui_api::scroll_pos_from_thumb(s, clamp_i32(a - half));
      grab = true;
      offset = static_cast<int32_t>(half);
    }
  }
  // Recorded even when the position did not change: on release, run sees that the press was
  // handled here and skips widget_click, which would otherwise step the bar a second time.
  m_in.scrollbar_press = p.number;
  m_in.thumb_grab = grab;
  m_in.thumb_part = p.number;
  m_in.thumb_offset = offset;
  if (s.scroll_pos != before) {
    touch(p.number);
    scroll_report(p, s, before);
  }
}

// Applies a finished click to the widget. A check box is simply toggled here; the rule that one
// member of a radio group stays checked is applied later, when update_input goes through the
// touched parts.
void Pass::widget_click(Part& p) {
  if (!p.widget) return;
  GuiWidget& w = *p.widget;
  if (CheckBoxWidget* c = w.check_box(); c && c->enable) {
    c->checked = !c->checked;
    touch(p.number);
  } else if (ScrollbarWidget* s = w.scrollbar(); s && s->enable) {
    const int64_t a = axis(p, *s);
    const int64_t n = s->vertical ? s->height : s->width;
    const int32_t before = s->scroll_pos;
    const int64_t button = std::max(s->move_size_by_button, 1), page = std::max(s->view_size, 1);
    if (a < s->up_size) {
      s->scroll_pos = gui_api::clamp_scroll(*s, int64_t{s->scroll_pos} - button);
    } else if (a < n - s->down_size) {
      const gui_api::ThumbRect t = gui_api::scrollbar_thumb_rect(*s);
      const int64_t start = s->vertical ? t.y : t.x;
      const int64_t end = start + (s->vertical ? t.height : t.width);
      if (a < start)
        s->scroll_pos = gui_api::clamp_scroll(*s, int64_t{s->scroll_pos} - page);
      else if (a >= end)
        s->scroll_pos = gui_api::clamp_scroll(*s, int64_t{s->scroll_pos} + page);
    } else {
      s->scroll_pos = gui_api::clamp_scroll(*s, int64_t{s->scroll_pos} + button);
    }
    touch(p.number);
    scroll_report(p, *s, before);
  } else if (ListBoxWidget* l = w.get<GuiWidgetKind::ListBox>(); l && l->enable) {
    const int64_t index = (down(p) + l->scroll_pos - l->height_margin) / std::max(l->line_height, 1);
    if (index >= 0 && index < static_cast<int64_t>(l->items.size())) {
      l->select_index = static_cast<int32_t>(index);
      touch(p.number);
    }
  } else if (ComboBoxWidget* b = w.get<GuiWidgetKind::ComboBox>(); b && b->enable) {
    b->open = !b->open;
    touch(p.number);
  }
}

// Applies one pass's typed characters, backspaces included, to the text of an enabled, writable
// text box. For other widgets it does nothing.
void Pass::text_entry(Part& p, std::u32string_view typed) {
  if (!p.widget) return;
  core::VexlonString* text = nullptr;
  int32_t max_length = 0;
  bool multi_line = false;
  bool* selected_all = nullptr;
  if (TextBoxWidget* t = p.widget->get<GuiWidgetKind::TextBox>(); t && t->enable && !t->read_only) {
    text = &t->text;
    max_length = t->max_length;
    selected_all = &t->selected_all;
  } else if (MultiTextBoxWidget* m = p.widget->get<GuiWidgetKind::MultiTextBox>(); m && m->enable && !m->read_only) {
    text = &m->text;
    max_length = m->max_length;
    multi_line = true;
  } else {
    return;
  }
  // An encoding value outside the known range is read as Shift_JIS. The same encoding is used to
  // decode and to store, so text already in the box keeps its form.
  const core::TextEncoding enc = static_cast<uint8_t>(m_o.encoding) > 4 ? core::TextEncoding::ShiftJis : m_o.encoding;
  std::u32string work;
  // With everything selected the work string starts empty, so typing replaces the old text and a
  // lone backspace clears it.
  if (selected_all && *selected_all) {
    *selected_all = false;
  } else {
    // Editing on code points makes a backspace remove a whole character instead of one byte of it,
    // and makes max_length count characters.
    work = core::utf8::decode(core::encoding::decode(text->bytes(), enc));
  }
  for (char32_t ch : typed) {
    if (ch == U'\b') {
      if (!work.empty()) work.pop_back();
      continue;
    }
    const bool accepted = (ch >= 0x20 && !(ch >= 0x7F && ch <= 0x9F)) || (multi_line && ch == U'\n');
    if (!accepted) continue;
    // A character over the limit is skipped, but the loop goes on so that later backspaces still
    // work. With limit 3 and the text abc, typing d, backspace, e gives abe. A limit of 0 or less
    // means none.
    if (max_length > 0 && work.size() >= static_cast<std::size_t>(max_length)) continue;
    work.push_back(ch);
  }
  *text = core::VexlonString::from_str_in(core::utf8::encode(work), enc);
  touch(p.number);
}

// Follows a grabbed thumb wherever the cursor goes, on the bar or off it. The walk in run leaves
// this part's look alone for the same reason, and the pressed look is kept here even while the
// cursor rests.
void Pass::thumb_drag() {
  if (!m_in.thumb_grab || !m_left) return;
  Part* p = m_e.find(m_in.thumb_part);
  if (!p) return;
  show_key_down(*p);
  if (!cursor_moved() || !p->widget) return;
  ScrollbarWidget* s = p->widget->scrollbar();
  if (!s || !s->enable) return;
  const int32_t before = s->scroll_pos;
  gui_api::scroll_pos_from_thumb(*s, clamp_i32(int64_t{axis(*p, *s)} - m_in.thumb_offset));
  if (s->scroll_pos != before) {
    touch(p->number);
    scroll_report(*p, *s, before);
  }
}

// Works for a held button after the cursor has moved. It only reports where the part should go;
// update_input moves it once the pass is over.
void Pass::drag_step() {
  if (!m_in.drag_source || !m_left) return;
  const int32_t source = *m_in.drag_source;
  const Part* src = m_e.find(source);
  const bool draggable = src && src->draggable;
  if (!cursor_moved()) return;
  if (draggable) {
    // The place is measured from the press, not from the last pass, so clamping or rounding
    // elsewhere cannot add up. A part at 200 pressed at cursor 50 goes to 215 when the cursor
    // reaches 65.
    m_out.drag_move = DragMove{source, clamp_i32(int64_t{m_in.press_origin_x} + m_x - m_in.press_cursor_x),
                               clamp_i32(int64_t{m_in.press_origin_y} + m_y - m_in.press_cursor_y)};
    // The drag starts with the first movement, so a press and release on one spot sends no drag
    // messages.
    if (!m_in.drag_started) send(src, MessageType::DragBegin, {});
    send(src, MessageType::DragMove, ints({m_in.press_cursor_x, m_in.press_cursor_y, m_x, m_y}));
    m_in.drag_started = true;
  } else if (!m_in.drag_started) {
    return;
  }
  const Part* candidate = nullptr;
  // Walks from the front to the back. A part that passes the cursor on is only remembered, and a
  // later hit replaces it, so the target is the frontmost hit part that stops the cursor or, when
  // there is none, the rearmost one that was hit.
  for (auto it = m_e.draw_order.rbegin(); it != m_e.draw_order.rend(); ++it) {
    // The dragged part lies under the cursor itself and would otherwise hide the targets behind
    // it.
    if (*it == source) continue;
    const Part* t = m_e.find(*it);
    if (!t) continue;
    if (m_o.version14 && t->composed.alpha == 0) continue;
    if (!hit_test(*t, m_e, 0, m_x, m_y)) continue;
    candidate = t;
    if (!t->pass_cursor) break;
  }
  if (candidate) {
    if (m_in.drop_target == candidate->number) {
      send(candidate, MessageType::DropOver, ints({source, m_x, m_y}));
    } else {
      // The old target hears that the drag left before the new one hears that it entered, so at
      // most one target is entered at a time.
      if (m_in.drop_target)
        if (const Part* old = m_e.find(*m_in.drop_target)) send(old, MessageType::DropLeave, ints({source}));
      send(candidate, MessageType::DropEnter, ints({source}));
      m_in.drop_target = candidate->number;
    }
  } else if (m_in.drop_target) {
    if (const Part* old = m_e.find(*m_in.drop_target)) send(old, MessageType::DropLeave, ints({source}));
    m_in.drop_target.reset();
  }
}

// Must run before run clears the drag fields. The source hears DragEnd first, then the target
// hears Drop and DropLeave, which closes its DropEnter.
void Pass::drop_step() {
  if (!m_in.drag_source) return;
  const int32_t source = *m_in.drag_source;
  const Part* src = m_e.find(source);
  if (m_in.drag_started && src && src->draggable) send(src, MessageType::DragEnd, {});
  if (m_in.drop_target) {
    if (const Part* t = m_e.find(*m_in.drop_target)) {
      send(t, MessageType::Drop, ints({source, m_x, m_y}));
      send(t, MessageType::DropLeave, ints({source}));
    }
  }
}

// The names are indexed by the enum's value, so they must stay in the enum's order. A value past
// the list gives the first name.
const char* kind_debug_name(PartContentKind k) {
  static constexpr const char* kNames[] = {
      "Uninitialized",       "Cg",    "Text", "Animation", "Numeral",       "Hgauge",    "Vgauge",
      "ConstructionProcess", "Flash", "Flat", "Movie",     "RectDetection", "LayoutBox", "Layer3D",
      "AlphaDetection",
  };
  const auto i = static_cast<uint32_t>(k);
  return i < std::size(kNames) ? kNames[i] : kNames[0];
}

void Pass::debug_dump() {
  std::string& out = *m_o.hit_debug;
  for (auto it = m_e.draw_order.rbegin(); it != m_e.draw_order.rend(); ++it) {
    const Part* p = m_e.find(*it);
    if (!p || !hit_test(*p, m_e, 0, m_x, m_y)) continue;
    const PartState& s = p->states[0];
    // In the dump -1 means that the state has no picture and 0 can also mean that the point lies
    // outside it.
    int32_t pixel_alpha = -1;
    if (s.texture.width > 0 && s.texture.height > 0 && !s.texture.pixels.empty()) {
      const int64_t px = int64_t{m_x} - p->composed.x - s.origin_x, py = int64_t{m_y} - p->composed.y - s.origin_y;
      pixel_alpha =
          px < 0 || py < 0 || px >= s.texture.width || py >= s.texture.height
              ? 0
              : static_cast<int32_t>(
                    gfx::texture::get_pixel(s.texture, static_cast<int32_t>(px), static_cast<int32_t>(py)) >> 24);
    }
    out += fmt::format(
        "HIT {} ctrl={} grp={} input={} click={} pass={} dg={} z={} parent={} type={} wh={}x{} pos=Point {{ x: {}, y: "
        "{} }} alpha={} pixel_a={} pd={}\n",
        p->number, p->controller_index, p->group_number, p->input_enabled != 0, p->clickable != 0, p->pass_cursor != 0,
        p->delegate_index, p->composed.z, p->parent, kind_debug_name(s.kind), s.content_width, s.content_height,
        p->composed.x, p->composed.y, p->composed.alpha, pixel_alpha, p->pixel_decide != 0);
  }
  out += fmt::format("HIT end active_ctrl={} multi={} began={}\n", m_e.active_controller, m_e.controllers_in_use,
                     m_in.began);
}

InputOutcome Pass::run() {
  // The cursor and buttons are copied at the start, so the whole pass works with one set of
  // values.
  m_x = m_in.cursor_x;
  m_y = m_in.cursor_y;
  m_left = m_in.left;
  m_wheel_forward = m_in.wheel_forward;
  m_wheel_backward = m_in.wheel_backward;
  // Wheel turns, keys and typed text are taken out of the engine here, so each is handled by one
  // pass at most. They are used up even while input is not begun.
  m_in.wheel_forward = m_in.wheel_backward = 0;
  const bool wheel_moved = m_wheel_forward != 0 || m_wheel_backward != 0;
  const std::vector<int32_t> keys_down = std::exchange(m_in.keys_down, {});
  const std::vector<int32_t> keys_up = std::exchange(m_in.keys_up, {});
  const std::u32string typed = std::exchange(m_in.typed_text, {});
  // An edge is a difference from the previous pass, so it lasts exactly one pass: prev_left takes
  // the new value at the end.
  m_press_edge = m_left && !m_in.prev_left;
  m_release_edge = !m_left && m_in.prev_left;
  if (m_in.began) m_in.click_part = 0;
  m_in.active_part = 0;
  // Two separate claims: the first stops hit tests for the parts behind, the second gives a press
  // to a single part.
  bool cursor_taken = false, press_taken = false;

  if (m_press_edge && m_o.hit_debug) debug_dump();

  // The parts are looked up first, all at once: the lookups do not wait on
  // one another, and the walk can then ask for the lines of the parts ahead.
  // Nothing in the pass adds or removes parts, and a part's record stays where
  // it is while others come and go; a number whose part is gone is passed over.
  std::vector<Part*> order;
  order.reserve(m_e.draw_order.size());
  for (int32_t n : m_e.draw_order) order.push_back(m_e.find(n));
  // The draw order runs from back to front, so the walk starts at its end and the frontmost part
  // gets the first claim. The decrement inside the condition makes the loop end properly with the
  // unsigned index and handles an empty list.
  for (std::size_t i = order.size(); i-- > 0;) {
    if (i >= kFetchAhead && order[i - kFetchAhead]) fetch_pass_lines(*order[i - kFetchAhead]);
    Part* found = order[i];
    if (!found) continue;
    Part& p = *found;
    if (!p.input_enabled) continue;
    // Parts of another controller lose their hover and return to the normal look. The loop moves
    // on at once, so they get no CursorLeave message.
    if (m_e.controllers_in_use && m_e.active_controller != kNoController && p.controller_index != kNoController &&
        p.controller_index != m_e.active_controller) {
      p.hover = 0;
      show_state(p, 0);
      continue;
    }
    bool decide_click = true, decide_cursor = true;
    if (p.group_number >= 0) {
      // A group without an entry restricts nothing: both flags stay true.
      if (const auto g = m_in.groups.find(p.group_number); g != m_in.groups.end()) {
        decide_click = g->second.decide_click;
        decide_cursor = g->second.decide_on_cursor;
      }
    }
    bool hovered = false;
    if (decide_cursor && !(m_o.version14 && p.composed.alpha == 0))
      hovered = !cursor_taken && hit_test(p, m_e, 0, m_x, m_y);
    const bool was_hovered = p.hover != 0;
    p.hover = hovered ? 1 : 0;
    const bool input_part = p.clickable || p.draggable || p.widget.has_value();
    // Only a part that can take input claims the cursor. A plain picture may be hovered too, but
    // it does not block the parts behind it.
    if (input_part && hovered) {
      if (m_in.active_part == 0) m_in.active_part = p.number;
      if (!p.pass_cursor) cursor_taken = true;
    }
    // Another part's cursor can decide whether this one is shown, so a hover change asks for a new
    // composition even when no look changed.
    if (p.on_cursor_show_source >= 0 && was_hovered != hovered) m_out.changed = true;
    // The hover flags above are kept current even while input is not begun. Messages, looks and
    // clicks need it.
    if (!m_in.began) continue;

    if (hovered && !was_hovered) {
      send(&p, MessageType::CursorEnter, ints({m_x, m_y}));
      // The rest time starts at 0 and grows after each report, so with 16 elapsed per pass the
      // CursorRest messages carry 0, 16, 32.
      p.input_time = 0;
    }
    if (hovered) {
      send(&p, MessageType::CursorRest, ints({m_x, m_y, p.input_time}));
      p.input_time = clamp_i32(int64_t{p.input_time} + m_elapsed);
      if (cursor_moved()) send(&p, MessageType::CursorMove, ints({m_x, m_y}));
    }
    if (!hovered && was_hovered) send(&p, MessageType::CursorLeave, ints({m_x, m_y}));
    if (!hovered) {
      if (p.widget)
        if (ListBoxWidget* l = p.widget->get<GuiWidgetKind::ListBox>()) l->on_cursor_index = -1;
      if (!(m_in.thumb_grab && m_in.thumb_part == p.number)) show_state(p, 0);
      continue;
    }
    if (wheel_moved) {
      const bool used = widget_wheel(p);
      if (used || p.scrollable) send(&p, MessageType::Wheel, ints({m_wheel_forward, m_wheel_backward}));
    }
    list_hover(p);
    const bool eligible = input_part && decide_click;
    if (m_press_edge && m_o.hit_debug)
      *m_o.hit_debug +=
          fmt::format("HIT eligible {} {} consumed={} emit={}\n", p.number, eligible, press_taken, m_e.controller_mode);
    if (eligible && !press_taken) {
      if (m_press_edge) {
        // The part that takes the press also gets the keyboard focus, which stays after the
        // release, while pressed_part is cleared then.
        m_in.pressed_part = m_in.focus_part = p.number;
        press_taken = true;
        // Set for any pressed part, draggable or not; drag_step and drop_step check the flag
        // themselves. The origin is the part's own position, without its parents' share, as
        // set_pos is later given it.
        m_in.drag_source = p.number;
        m_in.press_origin_x = p.own.x;
        m_in.press_origin_y = p.own.y;
        m_in.press_cursor_x = m_x;
        m_in.press_cursor_y = m_y;
        if (p.widget)
          if (ScrollbarWidget* s = p.widget->scrollbar(); s && s->enable) scrollbar_press(p, *s);
        send(&p, MessageType::KeyDown, ints({1}));
      } else if (m_left && m_in.prev_left && m_in.pressed_part == p.number) {
        send(&p, MessageType::KeyHeld, ints({1}));
      }
      // While the button is held on the pressed part, the pressed look wins and the hover look and
      // sound below are skipped.
      if (m_in.pressed_part == p.number && m_left) {
        show_key_down(p);
        continue;
      }
      if (!was_hovered && m_sounds) play(p.on_cursor_sound);
      show_on_cursor(p);
      // A click needs the press and the release on the same part. The widget changes before the
      // Click message is queued, so a Scroll message caused by the click comes ahead of it.
      if (m_release_edge && p.clickable && m_in.pressed_part == p.number) {
        if (m_sounds) play(p.click_sound);
        m_in.click_part = p.number;
        if (m_in.scrollbar_press != p.number) widget_click(p);
        send(&p, MessageType::Click, ints({m_x, m_y, 1}));
        send(&p, MessageType::KeyUp, ints({1}));
      }
      continue;
    }
    // Parts that cannot take the press, or come after the one that did, still get the hover sound
    // and look.
    if (!was_hovered && m_sounds) play(p.on_cursor_sound);
    show_on_cursor(p);
  }

  // These messages name no part and report the buttons wherever the cursor is. They keep their own
  // history, which the outermost end_input clears, so a button still held when input begins again
  // is reported as a new KeyDown.
  if (m_o.version8 && m_in.began && m_e.controller_mode) {
    if (cursor_moved()) send(nullptr, MessageType::CursorMove, ints({m_x, m_y}));
    const bool middle = std::ranges::find(m_in.pressed_keys, kMiddleButtonKey) != m_in.pressed_keys.end();
    const std::tuple<bool, bool*, int32_t> buttons[] = {{m_left, &m_in.prev_global_left, 1},
                                                        {m_in.right, &m_in.prev_global_right, 2},
                                                        {middle, &m_in.prev_global_middle, 4}};
    // The second entry is a pointer so that the history can be updated in place. A release sends
    // Click and then KeyUp.
    for (const auto& [now, before, value] : buttons) {
      if (now && *before) {
        send(nullptr, MessageType::KeyHeld, ints({value}));
      } else if (!now && *before) {
        send(nullptr, MessageType::Click, ints({m_x, m_y, value}));
        send(nullptr, MessageType::KeyUp, ints({value}));
      } else if (now && !*before) {
        send(nullptr, MessageType::KeyDown, ints({value}));
      }
      *before = now;
    }
  }
  if (wheel_moved) send(nullptr, MessageType::Wheel, ints({m_wheel_forward, m_wheel_backward}));

  // Runs after the walk, so a press in this pass has already moved the focus and text typed in the
  // same pass goes to the new part.
  if (m_in.began && m_in.focus_part != 0) {
    if (Part* focus = m_e.find(m_in.focus_part)) {
      for (int32_t k : keys_down) send(focus, MessageType::KeyDown, ints({k}));
      for (int32_t k : keys_up) send(focus, MessageType::KeyUp, ints({k}));
      if (!typed.empty()) text_entry(*focus, typed);
    }
  }

  // Both steps need the button held, so they do nothing in the release pass; drop_step then uses
  // the target found in the last pass that moved the cursor.
  thumb_drag();
  drag_step();
  if (m_release_edge) {
    drop_step();
    m_in.drag_source.reset();
    m_in.drag_started = false;
    m_in.drop_target.reset();
    m_in.thumb_grab = false;
    m_in.scrollbar_press.reset();
    // The sound for a release whose press hit no part, so it must be decided before pressed_part
    // is cleared.
    if (m_in.began && m_in.pressed_part == 0 && m_sounds) play(m_in.click_miss_sound);
    m_in.pressed_part = 0;
  }
  // Stored last, since the edges and cursor_moved compare with the values of the pass before.
  m_in.prev_left = m_left;
  m_in.prev_cursor_x = m_x;
  m_in.prev_cursor_y = m_y;
  return std::move(m_out);
}

}  // namespace

InputOutcome process_input(PartsEngineState& e, const InputOptions& options, MotionSoundPlayer* sounds,
                           int32_t elapsed) {
  return Pass(e, options, sounds, elapsed).run();
}

}  // namespace parts::input

namespace parts {

void update_input(PartsEngineState& e, const input::InputOptions& options, MotionSoundPlayer* sounds, int32_t elapsed) {
  // The hit tests read pictures by pixel.
  settle_text_pictures(e);
  // The list is emptied before it is worked through. Scroll changes made by calls since the last
  // update are reported here, even when input is disabled, and only if the position differs from
  // the one last reported.
  const std::vector<int32_t> pending = std::exchange(e.pending_component_updates, {});
  for (int32_t n : pending) {
    Part* p = e.find(n);
    ScrollbarWidget* s = p && p->widget ? p->widget->scrollbar() : nullptr;
    if (!s || s->notified_scroll_pos == s->scroll_pos) continue;
    s->notified_scroll_pos = s->scroll_pos;
    push_message(e, PartsMessage{{MessageVariable::of_int(s->scroll_pos), MessageVariable::of_int(s->total_size)},
                                 n,
                                 p->delegate_index,
                                 p->event_unique_id,
                                 static_cast<int32_t>(input::MessageType::Scroll)});
  }
  if (e.input_disabled) return;
  // The pass tests against composed placements, so these are brought up to date first.
  update_matrix(e);
  // The engine's own hit-debug switch sends the pass's lines to the log.
  std::string debug_lines;
  input::InputOptions pass_options = options;
  // A sink given by the caller takes precedence; only without one are the lines gathered here and
  // logged.
  if (e.hit_debug && !pass_options.hit_debug) pass_options.hit_debug = &debug_lines;
  input::InputOutcome out = input::process_input(e, pass_options, sounds, elapsed);
  for (std::string_view rest = debug_lines; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    core::logging::info("{}", rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  // The move waits until the pass is over, so the pass works with one set of placements
  // throughout.
  if (out.drag_move && e.find(out.drag_move->part)) set_pos(e, out.drag_move->part, out.drag_move->x, out.drag_move->y);
  std::vector<int32_t> seen;
  for (int32_t n : out.touched) {
    if (std::ranges::find(seen, n) != seen.end()) continue;
    seen.push_back(n);
    gui_api::queue_refresh(e, n);
    // A touched member of a radio group is always set to checked, which also unchecks the others.
    // Clicking the member that is already checked toggles it off in widget_click and on again
    // here, so a click cannot leave the group empty.
    if (gui_api::is_radio_member_check_box(e, n)) gui_api::set_check_box_checked(e, n, true);
  }
  // Composes again only when the pass changed something, so the new looks are in place when this
  // returns.
  if (out.changed) update_matrix(e);
}

}  // namespace parts
