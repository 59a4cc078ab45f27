// Composition of one part, origin modes, and the own-parameter setters.
#include "parts/compose.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/numeric.h"
#include "parts/incremental.h"

namespace parts {
namespace {

// Positions are summed as 32-bit values that wrap.
int32_t wrap_add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrap_sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t sat_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}
constexpr float kNearOne = 1e-6f;
bool near_one(float v) { return std::fabs(v - 1.0f) < kNearOne; }
bool turned(float rotate_z) { return std::fabs(rotate_z) >= kNearOne; }
// Degrees to radians as the engine has always turned parts.
constexpr float kDegToRad = 0.017453292f;

// round(own / 255 * parent) in single precision. Every part of a tree runs
// this five times, so the usual case is cut short: a full own value gives the
// parent's exactly (own / 255 is then 1). Otherwise the product lies in
// 0..255; adding a half in double precision is exact there, so truncating
// rounds halves away from zero as round_i32 does.
uint8_t scale_byte(uint8_t own, uint8_t parent) {
  if (own == 255) return parent;
  const float v = (static_cast<float>(own) / 255.0f) * static_cast<float>(parent);
  return static_cast<uint8_t>(std::min(static_cast<int32_t>(static_cast<double>(v) + 0.5), 255));
}
uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The part, made when missing (null when the run's budget has no room for
// it); the lookup of one that exists (nearly every call of a setter) stays
// inline.
[[gnu::always_inline]] inline Part* part_for_set(PartsEngineState& e, int32_t n) {
  Part* p = e.find(n);
  return p ? p : make_part(e, n);
}

// Setters that recompose: nothing when the value is the same and the part is
// clean (`consult_dirty`), else store, mark dirty and recompose the part.
template <typename Same, typename Store>
void recompose_set(PartsEngineState& e, int32_t n, bool consult_dirty, Same same, Store store) {
  Part* const part = part_for_set(e, n);
  if (!part) [[unlikely]]
    return;
  Part& p = *part;
  if (same(p) && !(consult_dirty && p.dirty)) return;
  store(p);
  recompose_held_part(e, p, n);
}
bool same_float(float a, float b) { return a == b; }  // a NaN never equals

void apply_mode_all(Part& p, int32_t x, int32_t y) {
  for (PartState& s : p.states) apply_origin_mode(s, p.origin_mode, x, y);
}

}  // namespace

int32_t round_i32(float v) { return core::saturating_i32(std::round(static_cast<double>(v))); }

namespace {

struct ComposedPosition {
  int32_t x, y;
  float fx, fy;
};

// The position fields of compose: steps 1 to 6 of composing a part, which
// read nothing of the own values but the position and the rate flag.
// Inline in both callers: a move of a root runs nothing else of compose.
// `Own` is PartParams or WaitingMove: the same five fields.
template <typename Own>
[[gnu::always_inline]] inline ComposedPosition compose_position(const PartParams& parent, const Own& own,
                                                                int32_t screen_width, int32_t screen_height) {
  float x = own.fx, y = own.fy;
  if (own.pos_as_rate) {
    x = own.fx * static_cast<float>(screen_width);
    y = own.fy * static_cast<float>(screen_height);
  }
  x = x * parent.mag_x;
  y = y * parent.mag_y;
  if (turned(parent.rotate_z)) {
    const float a = parent.rotate_z * kDegToRad;
    const float ca = std::cos(a), sa = std::sin(a);
    const float tx = x * ca - y * sa;
    const float ty = y * ca + x * sa;
    x = tx;
    y = ty;
  }
  const float fx = x + parent.fx;
  const float fy = y + parent.fy;
  if (!own.pos_as_rate && near_one(parent.mag_x) && near_one(parent.mag_y) && !turned(parent.rotate_z))
    return {wrap_add(parent.x, own.x), wrap_add(parent.y, own.y), fx, fy};
  return {round_i32(fx), round_i32(fy), fx, fy};
}

}  // namespace

PartParams compose(const PartParams& parent, const PartParams& own, int32_t screen_width, int32_t screen_height) {
  const auto [ix, iy, fx, fy] = compose_position(parent, own, screen_width, screen_height);
  const int32_t sign = own.sub_color_mode ? -1 : 1;
  const auto offset = [&](int i, uint8_t own_add) {
    return static_cast<int16_t>(std::clamp(parent.color_offset[i] + own_add * sign, -255, 255));
  };
  // Built whole at the end: a record default-initialised first would have
  // every default stored and then overwritten.
  return PartParams{
      .x = ix,
      .y = iy,
      .fx = fx,
      .fy = fy,
      .pos_as_rate = own.pos_as_rate,
      .alpha = scale_byte(own.alpha, parent.alpha),
      .show = parent.show && own.show,
      .sub_color_mode = own.sub_color_mode,
      .mag_x = parent.mag_x * own.mag_x,
      .mag_y = parent.mag_y * own.mag_y,
      .z = wrap_add(parent.z, own.z),
      .rotate_x = parent.rotate_x + own.rotate_x,
      .rotate_y = parent.rotate_y + own.rotate_y,
      .rotate_z = parent.rotate_z + own.rotate_z,
      .add_color = {clamp_byte(parent.add_color.r + own.add_color.r), clamp_byte(parent.add_color.g + own.add_color.g),
                    clamp_byte(parent.add_color.b + own.add_color.b),
                    clamp_byte(parent.add_color.a + own.add_color.a)},
      .multiply_color = {scale_byte(own.multiply_color.r, parent.multiply_color.r),
                         scale_byte(own.multiply_color.g, parent.multiply_color.g),
                         scale_byte(own.multiply_color.b, parent.multiply_color.b),
                         scale_byte(own.multiply_color.a, parent.multiply_color.a)},
      .alpha_clipper = own.alpha_clipper != 0 ? own.alpha_clipper : parent.alpha_clipper,
      .color_offset = {offset(0, own.add_color.r), offset(1, own.add_color.g), offset(2, own.add_color.b)},
  };
}

void apply_origin_mode_in_area(PartState& s, int32_t mode, int32_t x, int32_t y) {
  const Rect& a = s.surface_area;
  const auto [fx, fy] = origin_offset(mode, a.width, a.height);
  s.origin_x = wrap_sub(fx, a.x);
  s.origin_y = wrap_sub(fy, a.y);
  const int32_t x0 = std::max(a.x, 0), x1 = std::min(sat_add(a.x, a.width), s.content_width);
  const int32_t y0 = std::max(a.y, 0), y1 = std::min(sat_add(a.y, a.height), s.content_height);
  if (s.content_width > 0 && s.content_height > 0 && a.width > 0 && a.height > 0 && x0 < x1 && y0 < y1) {
    s.draw_rect = {wrap_sub(wrap_add(wrap_add(x, fx), x0), a.x), wrap_sub(wrap_add(wrap_add(y, fy), y0), a.y), x1 - x0,
                   y1 - y0};
  } else {
    s.draw_rect = {wrap_add(x, fx), wrap_add(y, fy), 0, 0};
  }
}

void set_content_size(PartState& s, int32_t width, int32_t height, int32_t mode, int32_t x, int32_t y) {
  s.content_width = width;
  s.content_height = height;
  s.cached_image.reset();
  apply_origin_mode(s, mode, x, y);
}

Matrix3 invert_matrix3(const Matrix3& m) {
  const auto c = [&](int r0, int r1, int c0, int c1) { return m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]; };
  Matrix3 adj;
  adj[0][0] = c(1, 2, 1, 2);
  adj[0][1] = -c(0, 2, 1, 2);
  adj[0][2] = c(0, 1, 1, 2);
  adj[1][0] = -c(1, 2, 0, 2);
  adj[1][1] = c(0, 2, 0, 2);
  adj[1][2] = -c(0, 1, 0, 2);
  adj[2][0] = c(1, 2, 0, 1);
  adj[2][1] = -c(0, 2, 0, 1);
  adj[2][2] = c(0, 1, 0, 1);
  const float det = m[0][0] * adj[0][0] + m[0][1] * adj[1][0] + m[0][2] * adj[2][0];
  const float inv = 1.0f / det;
  for (auto& row : adj)
    for (float& v : row) v = v * inv;
  return adj;
}

// ---- position ----

namespace {

// Whether part n's composed values are those of composing it now, but for
// the own value a setter has just stored: a clean root without children,
// composed in this epoch, that nothing has queued for the next pass. Its
// other composed fields then follow from own values the setter did not touch
// and from the screen root, and nothing measures or follows it (a root has
// no box above it; a box itself, a scroll-linked part or one with a parent
// request takes the general path).
// Inline in both callers, whose calls of it are the whole of the short paths.
[[gnu::always_inline]] inline bool composed_lone_root(const PartsEngineState& e, const Part& p, int32_t n) {
  const PassTracker& t = e.pass;
  // All three scroll links are negative: one test.
  const bool linked = (p.scroll_link_x & p.scroll_link_y & p.scroll_link_alpha) >= 0;
  return !(p.parent >= 0 || p.dirty || p.composed_epoch != t.epoch || linked || e.reference_pass || t.phase != 0 ||
           !p.children.empty() || (p.requested_parent != -2 && p.requested_parent != p.parent) ||
           p.states[0].kind == PartContentKind::LayoutBox || (!t.recompose.empty() && t.recompose.contains(n)) ||
           (!t.compose_alone.empty() && t.compose_alone.contains(n)));
}

// Both vibration offsets are 0 or -0 (a NaN counts as an offset): one test.
bool shaken(const Part& p) {
  return ((std::bit_cast<uint32_t>(p.vibration_x) | std::bit_cast<uint32_t>(p.vibration_y)) << 1) != 0;
}

// After a move of such a root, shaken by no vibration of its own, only its
// composed position can differ. The draw key (the composed Z) does not change.
bool move_composed_root(PartsEngineState& e, Part& p, int32_t n) {
  if (shaken(p) || !composed_lone_root(e, p, n)) return false;
  const ComposedPosition c = compose_position(e.screen_root, p.own, e.screen_width, e.screen_height);
  p.composed.x = c.x;
  p.composed.y = c.y;
  p.composed.fx = c.fx;
  p.composed.fy = c.fy;
  p.composed.pos_as_rate = p.own.pos_as_rate;
  return true;
}

// A later move of such a root, whose moves wait in the part map (w): it was
// reached by nothing but moves since the first found it such a root,
// composed and without vibration, and nothing queues a part or starts a new
// epoch without reaching it or every part (mark_all_changed's callers walk
// them all); every pass places all parts before it begins. It is clean, so a
// move to where it is does nothing.
[[gnu::always_inline]] inline void move_waiting_root(PartsEngineState& e, WaitingMove& w, int32_t x, int32_t y, float fx,
                                                     float fy, bool rate) {
  if (w.x == x && w.y == y && w.fx == fx && w.fy == fy && w.pos_as_rate == rate) return;
  w.x = x;
  w.y = y;
  w.fx = fx;
  w.fy = fy;
  w.pos_as_rate = rate;
  const ComposedPosition c = compose_position(e.screen_root, w, e.screen_width, e.screen_height);
  w.composed_x = c.x;
  w.composed_y = c.y;
  w.composed_fx = c.fx;
  w.composed_fy = c.fy;
  w.place_states = true;
}

// After a new Z of such a root only its composed Z can differ, and with it
// its place in the draw order, moved as composing it would move it.
bool rez_composed_root(PartsEngineState& e, Part& p, int32_t n) {
  if (!composed_lone_root(e, p, n)) return false;
  const int32_t z = wrap_add(e.screen_root.z, p.own.z);
  if (z == p.composed.z) return true;
  p.composed.z = z;
  resort_draw_order_one(e, n, DrawKey{e.controllers_in_use ? p.controller_index : 0, z});
  return true;
}

// Scripts move their parts walking them by number. While part n moves after
// part n - 1, the lines a first move of the part kMoveAhead numbers on
// touches are asked for, so that their reads from memory have begun when its
// turn comes. Memory answers in far more time than a move takes, so the part
// asked for is a few numbers on; a walk in another order asks for nothing.
// A move touches the record's first two lines; a new Z also the third and
// state 1's placement line. Later moves of a part whose moves wait touch
// only the part map's list, which such a walk reads in order.
constexpr int32_t kMoveAhead = 8;
constexpr int32_t kZAhead = 16;
// Whether part n moves right after part n - 1, `ahead` numbers on staying
// a number; notes n as the part moved last.
[[gnu::always_inline]] inline bool walking_by_number(PartsEngineState& e, int32_t n, int32_t ahead) {
  const bool walking = static_cast<int64_t>(e.last_moved_part) + 1 == n;
  e.last_moved_part = n;
  return walking && n <= INT32_MAX - ahead;
}
[[gnu::always_inline]] inline void prefetch_move_of(PartsEngineState& e, int32_t n, bool new_z) {
  if (!walking_by_number(e, n, kMoveAhead)) return;
  const Part* q = e.parts.get_for_move(n + kMoveAhead);
  if (!q) return;
  const char* b = reinterpret_cast<const char*>(q);
  __builtin_prefetch(b, 1);
  __builtin_prefetch(b + 64, 1);
  if (!new_z) return;
  __builtin_prefetch(b + 128, 0);
  __builtin_prefetch(&q->states[0], 0);
}

// A move of part n to the own position (x, y, fx, fy, rate), made when
// missing: a part whose moves wait moves in the list; a root without
// children is moved and its next moves wait; any other part is placed and
// composed as its setter would.
[[gnu::always_inline]] inline void move_part(PartsEngineState& e, int32_t n, int32_t x, int32_t y, float fx, float fy,
                                             bool rate) {
  const PartMap::ForMove m = e.parts.for_move(n);
  if (m.waiting) {
    move_waiting_root(e, *m.waiting, x, y, fx, fy, rate);
    return;
  }
  Part* const part = m.part ? m.part : make_part(e, n);
  if (!part) [[unlikely]]
    return;
  Part& p = *part;
  if (p.own.x == x && p.own.y == y && p.own.fx == fx && p.own.fy == fy && p.own.pos_as_rate == rate && !p.dirty)
    return;
  prefetch_move_of(e, n, false);
  p.own.x = x;
  p.own.y = y;
  p.own.fx = fx;
  p.own.fy = fy;
  p.own.pos_as_rate = rate;
  if (move_composed_root(e, p, n)) {
    e.parts.leave_moves_waiting(p, n);
    return;
  }
  apply_mode_all(p, p.own.x, p.own.y);
  recompose_held_part(e, p, n);
}

}  // namespace

void set_pos(PartsEngineState& e, int32_t n, int32_t x, int32_t y) {
  move_part(e, n, x, y, static_cast<float>(x), static_cast<float>(y), false);
}

void set_pos_float(PartsEngineState& e, int32_t n, float x, float y) {
  move_part(e, n, round_i32(x), round_i32(y), x, y, false);
}

void set_pos_rate(PartsEngineState& e, int32_t n, float rx, float ry) {
  move_part(e, n, round_i32(static_cast<float>(e.screen_width) * rx),
            round_i32(static_cast<float>(e.screen_height) * ry), rx, ry, true);
}

int32_t get_x(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).own.x; }
int32_t get_y(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).own.y; }
int32_t get_z(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).own.z; }

// ---- recomposing setters ----

namespace {
// A new Z of a part whose moves do not wait (p, or made when null), or that
// draws by its controller.
[[gnu::noinline]] void set_z_on_record(PartsEngineState& e, Part* part, int32_t n, int32_t z) {
  Part* const q = part ? part : part_for_set(e, n);
  if (!q) return;
  Part& p = *q;
  if (p.own.z == z) return;
  prefetch_move_of(e, n, true);
  p.own.z = z;
  if (!rez_composed_root(e, p, n)) {
    recompose_held_part(e, p, n);
    return;
  }
  // Its next moves wait as a move's do; a shaken part's position does not.
  if (!shaken(p)) e.parts.leave_moves_waiting(p, n, false);
}
}  // namespace

void set_z(PartsEngineState& e, int32_t n, int32_t z) {
  const PartMap::ForMove m = e.parts.for_move(n);
  // A part whose moves wait is a root without children, composed (see
  // move_waiting_root); with controllers its draw key needs its record.
  if (!m.waiting || e.controllers_in_use) [[unlikely]] {
    set_z_on_record(e, m.part, n, z);
    return;
  }
  WaitingMove& w = *m.waiting;
  if (w.z == z) return;
  w.z = z;
  const int32_t composed_z = wrap_add(e.screen_root.z, z);
  if (composed_z == w.composed_z) return;
  w.composed_z = composed_z;
  // Walking by number, the draw order's record of the part kZAhead numbers
  // on is asked for (the part map's waiting moves are read in order; the
  // draw order's records in runs of eight, spread over its index).
  if (walking_by_number(e, n, kZAhead)) e.draw_order.prefetch_place_of(n + kZAhead);
  resort_draw_order_one(e, n, DrawKey{0, composed_z});
}
void set_show(PartsEngineState& e, int32_t n, bool show) {
  recompose_set(e, n, false, [&](Part& p) { return p.own.show == show; }, [&](Part& p) { p.own.show = show; });
}
void set_alpha(PartsEngineState& e, int32_t n, int32_t alpha) {
  const uint8_t a = clamp_byte(alpha);
  recompose_set(e, n, false, [&](Part& p) { return p.own.alpha == a; }, [&](Part& p) { p.own.alpha = a; });
}
void set_add_color(PartsEngineState& e, int32_t n, int32_t r, int32_t g, int32_t b) {
  const Color c{clamp_byte(r), clamp_byte(g), clamp_byte(b), 255};
  recompose_set(
      e, n, true,
      [&](Part& p) {
        const Color& o = p.own.add_color;
        return o.r == c.r && o.g == c.g && o.b == c.b && o.a == c.a;
      },
      [&](Part& p) { p.own.add_color = c; });
}
std::array<int32_t, 3> get_add_color(PartsEngineState& e, int32_t n) {
  const Color& c = get_or_create_part(e, n).own.add_color;
  return {c.r, c.g, c.b};
}
void set_multiply_color(PartsEngineState& e, int32_t n, int32_t r, int32_t g, int32_t b) {
  const Color c{clamp_byte(r), clamp_byte(g), clamp_byte(b), 255};
  recompose_set(
      e, n, true,
      [&](Part& p) {
        const Color& o = p.own.multiply_color;
        return o.r == c.r && o.g == c.g && o.b == c.b && o.a == c.a;
      },
      [&](Part& p) { p.own.multiply_color = c; });
}
std::array<int32_t, 3> get_multiply_color(PartsEngineState& e, int32_t n) {
  const Color& c = get_or_create_part(e, n).own.multiply_color;
  return {c.r, c.g, c.b};
}

#define VEXLON_FLOAT_SETTER(name, field)                                                                          \
  void set_##name(PartsEngineState& e, int32_t n, float v) {                                                      \
    recompose_set(e, n, true, [&](Part& p) { return same_float(p.own.field, v); }, [&](Part& p) { p.own.field = v; }); \
  }                                                                                                               \
  float get_##name(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).own.field; }
VEXLON_FLOAT_SETTER(mag_x, mag_x)
VEXLON_FLOAT_SETTER(mag_y, mag_y)
VEXLON_FLOAT_SETTER(rotate_x, rotate_x)
VEXLON_FLOAT_SETTER(rotate_y, rotate_y)
VEXLON_FLOAT_SETTER(rotate_z, rotate_z)
#undef VEXLON_FLOAT_SETTER

void set_sub_color_mode(PartsEngineState& e, int32_t n, bool on) {
  recompose_set(e, n, true, [&](Part& p) { return p.own.sub_color_mode == on; },
                [&](Part& p) { p.own.sub_color_mode = on; });
}
bool is_sub_color_mode(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p && p->own.sub_color_mode;
}
void set_alpha_clipper(PartsEngineState& e, int32_t n, int32_t clipper) {
  const int32_t v = clipper < 0 ? 0 : clipper;
  recompose_set(e, n, true, [&](Part& p) { return p.own.alpha_clipper == v; },
                [&](Part& p) { p.own.alpha_clipper = v; });
}
int32_t get_alpha_clipper(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).own.alpha_clipper; }

void set_origin_pos_mode(PartsEngineState& e, int32_t n, int32_t mode) {
  recompose_set(e, n, false, [&](Part& p) { return p.origin_mode == mode; },
                [&](Part& p) {
                  p.origin_mode = mode;
                  apply_mode_all(p, p.own.x, p.own.y);
                });
}
int32_t get_origin_pos_mode(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).origin_mode; }

void set_vibration_pos(PartsEngineState& e, int32_t n, float x, float y) {
  recompose_set(e, n, true, [&](Part& p) { return same_float(p.vibration_x, x) && same_float(p.vibration_y, y); },
                [&](Part& p) {
                  p.vibration_x = x;
                  p.vibration_y = y;
                });
}
void set_reverse_lr(PartsEngineState& e, int32_t n, bool on) {
  const uint8_t v = on ? 1 : 0;
  recompose_set(e, n, true, [&](Part& p) { return p.reverse_lr == v; }, [&](Part& p) { p.reverse_lr = v; });
}
void set_reverse_tb(PartsEngineState& e, int32_t n, bool on) {
  const uint8_t v = on ? 1 : 0;
  recompose_set(e, n, true, [&](Part& p) { return p.reverse_tb == v; }, [&](Part& p) { p.reverse_tb = v; });
}
int32_t get_alpha(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).own.alpha; }
bool is_show(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).own.show; }

// ---- plain setters ----

#define VEXLON_FLAG(set_name, get_name, field)                                                           \
  void set_name(PartsEngineState& e, int32_t n, bool v) { get_or_create_part(e, n).field = v ? 1 : 0; } \
  bool get_name(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).field != 0; }
VEXLON_FLAG(set_clickable, is_clickable, clickable)
VEXLON_FLAG(set_pass_cursor, is_pass_cursor, pass_cursor)
VEXLON_FLAG(set_pixel_decide, is_pixel_decide, pixel_decide)
VEXLON_FLAG(set_want_save_back_scene, is_want_save_back_scene, want_save_back_scene)
VEXLON_FLAG(set_message_window_show_link, get_message_window_show_link, message_window_show_link)
VEXLON_FLAG(set_message_window_effect_link, is_message_window_effect_link, message_window_effect_link)
#undef VEXLON_FLAG

void set_wheelable(PartsEngineState& e, int32_t n, bool v) { get_or_create_part(e, n).scrollable = v ? 1 : 0; }
void set_lock_update(PartsEngineState& e, int32_t n, bool v) { get_or_create_part(e, n).lock_update = v ? 1 : 0; }
bool is_lock_update(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p && p->lock_update;
}
void set_draw_filter(PartsEngineState& e, int32_t n, int32_t v) { get_or_create_part(e, n).draw_filter = v; }
int32_t get_draw_filter(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).draw_filter; }
void set_group_number(PartsEngineState& e, int32_t n, int32_t v) { get_or_create_part(e, n).group_number = v; }
void set_delegate_index(PartsEngineState& e, int32_t n, int32_t v) { get_or_create_part(e, n).delegate_index = v; }

void set_anchor(PartsEngineState& e, int32_t n, int32_t top, int32_t bottom, int32_t left, int32_t right) {
  // Saturated to 16 bits unsigned, then kept as a byte read as signed: 1..255
  // stay, up to 32767 become 255, anything from 32768 on reads as 0.
  const auto byte = [](int32_t v) -> uint8_t {
    if (v <= 0 || v >= 32768) return 0;
    return static_cast<uint8_t>(std::min(v, 255));
  };
  get_or_create_part(e, n).anchor = {byte(top), byte(bottom), byte(left), byte(right)};
}

bool set_input_state(PartsEngineState& e, int32_t n, int32_t state) {
  Part* const part = make_part(e, n);
  if (!part || state < 1 || state > 3) return false;
  Part& p = *part;
  if (p.current_state != static_cast<uint32_t>(state - 1)) {
    p.current_state = static_cast<uint32_t>(state - 1);
    mark_changed(e, n);  // measurement reads the state shown
  }
  return true;
}
int32_t get_input_state(PartsEngineState& e, int32_t n) {
  return static_cast<int32_t>(get_or_create_part(e, n).current_state) + 1;
}

namespace {
bool set_sound(int32_t& field, int32_t sound, bool (*exists)(int32_t)) {
  if (exists && sound >= 0 && !exists(sound)) return false;
  field = sound;
  return true;
}
}  // namespace
bool set_click_sound_number(PartsEngineState& e, int32_t n, int32_t sound, bool (*exists)(int32_t)) {
  Part* const p = make_part(e, n);
  return p && set_sound(p->click_sound, sound, exists);
}
bool set_on_cursor_sound_number(PartsEngineState& e, int32_t n, int32_t sound, bool (*exists)(int32_t)) {
  Part* const p = make_part(e, n);
  return p && set_sound(p->on_cursor_sound, sound, exists);
}

void clear_input_refs(PartsInputState& in, int32_t n) {
  // The drag source heads the press: with it go the drag, the drop target
  // and any scrollbar press or thumb grab of the same press.
  if (in.drag_source == n) {
    in.drag_source.reset();
    in.drag_started = false;
    in.drop_target.reset();
    in.scrollbar_press.reset();
    in.thumb_grab = false;
  } else if (in.drop_target == n) {
    in.drop_target.reset();
  }
  if (in.scrollbar_press == n) in.scrollbar_press.reset();
  if (in.thumb_grab && in.thumb_part == n) in.thumb_grab = false;
  // The click of the open input phase is what the phase answers to the
  // script until it ends; it names a part but is no hold on it.
  for (int32_t* v : {&in.pressed_part, &in.focus_part, &in.active_part, &in.thumb_part})
    if (*v == n) *v = 0;
}

void clear_all_input_refs(PartsInputState& in) {
  in.drag_source.reset();
  in.drag_started = false;
  in.drop_target.reset();
  in.scrollbar_press.reset();
  in.thumb_grab = false;
  in.pressed_part = in.focus_part = in.active_part = in.thumb_part = 0;
}

void set_enable_input_process(PartsEngineState& e, int32_t n, bool on) {
  Part& p = get_or_create_part(e, n);
  p.input_enabled = on ? 1 : 0;
  if (!on) {
    p.input_time = 0;
    p.hover = 0;
    clear_input_refs(e.input, n);
  }
}

void set_on_cursor_show_link(PartsEngineState& e, int32_t n, int32_t link) {
  Part* const p = make_part(e, n);
  if (!p) return;
  if (link < 0) {
    p->on_cursor_show_link = -1;
    return;
  }
  // A link to a part that cannot be made is not set.
  Part* const linked = make_part(e, link);
  if (!linked) return;
  linked->on_cursor_show_source = n;
  p->on_cursor_show_link = link;
}
int32_t get_on_cursor_show_link(PartsEngineState& e, int32_t n) {
  return get_or_create_part(e, n).on_cursor_show_link;
}

namespace {
// The flags of an input group, its entry made when missing; null when the
// run's budget has no room for a new one.
InputGroupFlags* group_flags(PartsEngineState& e, int32_t group) {
  PartsInputState& in = e.input;
  if (const auto it = in.groups.find(group); it != in.groups.end()) return &it->second;
  if (!in.group_lease.counts()) in.group_lease = new_table_lease(e);
  // The entries held now are counted again first, so that those gone since
  // come back.
  in.group_lease.hold(uint64_t{in.groups.size()} * kInputGroupBytes);
  if (!in.group_lease.grow(kInputGroupBytes)) {
    in.group_lease.warn_refused("Input group {}", group);
    return nullptr;
  }
  return &in.groups[group];
}
}  // namespace

void set_group_decide_click(PartsEngineState& e, int32_t group, bool v) {
  if (InputGroupFlags* g = group_flags(e, group)) g->decide_click = v;
}
void set_group_decide_on_cursor(PartsEngineState& e, int32_t group, bool v) {
  if (InputGroupFlags* g = group_flags(e, group)) g->decide_on_cursor = v;
}

// ---- surface areas and placement queries ----

bool set_surface_area_rect(PartsEngineState& e, int32_t n, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t state) {
  if (state < 1 || state > 3) return false;
  Part* const part = make_part(e, n);
  if (!part) return false;
  Part& p = *part;
  if (x < 0 || y < 0) return true;
  PartState& s = p.states[state - 1];
  s.surface_area = {x, y, width, height};
  apply_origin_mode(s, p.origin_mode, p.own.x, p.own.y);
  mark_changed(e, n);
  return true;
}

Rect get_surface_area(const PartsEngineState& e, int32_t n, int32_t state) {
  const Part* p = e.find(n);
  if (!p || state < 1 || state > 3) return {};
  return p->states[state - 1].surface_area;
}

namespace {
int32_t upper_left(int32_t pos, int32_t offset, float mag) {
  if (std::fabs(mag - 1.0f) >= kNearOne) offset = round_i32(static_cast<float>(offset) * mag);
  return wrap_add(pos, offset);
}
}  // namespace
int32_t get_upper_left_x(PartsEngineState& e, int32_t n, int32_t state) {
  if (state < 1 || state > 3) return 0;
  const Part& p = get_or_create_part(e, n);
  return upper_left(p.composed.x, p.states[state - 1].origin_x, p.composed.mag_x);
}
int32_t get_upper_left_y(PartsEngineState& e, int32_t n, int32_t state) {
  if (state < 1 || state > 3) return 0;
  const Part& p = get_or_create_part(e, n);
  return upper_left(p.composed.y, p.states[state - 1].origin_y, p.composed.mag_y);
}

float get_absolute_x(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p ? static_cast<float>(p->composed.x) : 0.0f;
}
float get_absolute_y(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p ? static_cast<float>(p->composed.y) : 0.0f;
}
int32_t get_absolute_z(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p ? p->composed.z : 0;
}
namespace {
// The largest composed Z of part n and its descendants; a listed number
// without a part is passed over, or counts as Z 0 when `missing_is_zero`.
int32_t subtree_max_z(const PartsEngineState& e, int32_t n, bool missing_is_zero) {
  const Part* p = e.find(n);
  if (!p) return 0;
  int32_t best = p->composed.z;
  // The tree has no cycles; the visit bound keeps even a damaged one finite.
  std::vector<int32_t> stack(p->children.begin(), p->children.end());
  std::size_t visits = 0;
  while (!stack.empty() && visits++ <= e.parts.size()) {
    const Part* c = e.find(stack.back());
    stack.pop_back();
    if (!c) {
      if (missing_is_zero) best = std::max(best, 0);
      continue;
    }
    best = std::max(best, c->composed.z);
    stack.insert(stack.end(), c->children.begin(), c->children.end());
  }
  return best;
}
}  // namespace

int32_t get_absolute_max_z(const PartsEngineState& e, int32_t n) { return subtree_max_z(e, n, false); }
int32_t absolute_max_z(const PartsEngineState& e, int32_t n) { return subtree_max_z(e, n, true); }

}  // namespace parts
