// Motion values and easing, the queues, the clock and the application of
// motions to parts and to the screen.
#include "parts/motion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

#include "core/log.h"
#include "core/numeric.h"
#include "core/utf8.h"
#include "parts/asset_source.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/numeral.h"

namespace parts {

namespace {

// Single-precision conversion factors between degrees and radians.
constexpr float kDegToRad = 0.017453292f;
// Rotations are queued in radians and turned back into degrees when applied to a part.
constexpr float kRadToDeg = 57.29578f;
constexpr float kPi = 3.14159265358979323846f;

// Converts through the saturating helper because a plain cast of a float outside the int32 range
// is undefined.
int32_t trunc_i32(float v) { return core::saturating_i32(static_cast<double>(v)); }

// Adds as unsigned because signed overflow is undefined: INT32_MAX + 1 gives INT32_MIN.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// A point yields its x and a colour its red here, since both keep their first component in a.
int32_t as_int(const MotionValue& v) { return v.tag == MotionValue::Tag::Float ? trunc_i32(v.f) : v.a; }
float as_float(const MotionValue& v) { return v.tag == MotionValue::Tag::Float ? v.f : static_cast<float>(v.a); }
// A single number becomes (value, 0), and a colour gives its first two components.
std::pair<int32_t, int32_t> as_point(const MotionValue& v) {
  switch (v.tag) {
    case MotionValue::Tag::Int: return {v.a, 0};
    case MotionValue::Tag::Float: return {trunc_i32(v.f), 0};
    default: return {v.a, v.b};
  }
}
// A single number becomes a grey with three equal components; a point fills red and green and
// leaves blue 0.
std::array<int32_t, 3> as_rgb(const MotionValue& v) {
  switch (v.tag) {
    case MotionValue::Tag::Int: return {v.a, v.a, v.a};
    case MotionValue::Tag::Float: {
      const int32_t i = trunc_i32(v.f);
      return {i, i, i};
    }
    case MotionValue::Tag::Point: return {v.a, v.b, 0};
    case MotionValue::Tag::Rgb: return {v.a, v.b, v.c};
  }
  return {0, 0, 0};
}

// B + truncated((E - B) * eased), the difference and the sum wrapping.
int32_t lerp_int(int32_t b, int32_t e, float eased) {
  // Truncation is toward zero, so values lag toward the begin value: 10 to 20 at 0.39 gives 10 + 3
  // = 13, and 10 to 0 gives 10 - 3 = 7.
  return wrap_add(b, trunc_i32(static_cast<float>(wrap_sub(e, b)) * eased));
}

// Where a value lies between its ends: nullopt when t is at or past an end.
enum class Side { Begin, End, Between };
// The begin is tested first, so a motion with equal times has its begin value at that time and its
// end value after it. Between implies begin_time < end_time, so the progress division there has a
// positive divisor.
Side side(const Motion& m, int32_t t) {
  if (t <= m.begin_time) return Side::Begin;
  if (t >= m.end_time) return Side::End;
  return Side::Between;
}
float eased_at(const Motion& m, int32_t t) { return ease(m.curve, motion_progress(m, t)); }

uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Compares bits, so a NaN equals the same NaN and does not recompose the part on every update,
// while 0.0 and -0.0 count as different.
bool same_float(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

void recompose(PartsEngineState& e, int32_t n) {
  mark_dirty(e, n);
  update_part_matrix(e, n);
}

// Stores a float parameter unless it is unchanged on a clean part.
void set_float_param(PartsEngineState& e, int32_t n, float PartParams::*field, float v) {
  Part* const p = make_part(e, n);
  // A dirty part goes on even with an unchanged value, so that it is recomposed. When make_part
  // gives no part, the value is dropped.
  if (!p || (same_float(p->own.*field, v) && !p->dirty)) return;
  p->own.*field = v;
  recompose(e, n);
}

void set_color_param(PartsEngineState& e, int32_t n, Color PartParams::*field, Color c) {
  Part* const p = make_part(e, n);
  // Colours are compared in packed form, under the same rule as the float parameters: unchanged on
  // a clean part does nothing.
  if (!p || ((p->own.*field).packed() == c.packed() && !p->dirty)) return;
  p->own.*field = c;
  recompose(e, n);
}

// Puts a rate into one state of a part and redraws its gauge. The state counts from 1, so it must
// be at least 1 and within the part's states; apply_motion passes 1 to 3.
void apply_gauge(PartsEngineState& e, int32_t n, int32_t state, float rate, bool vertical) {
  Part* const p = make_part(e, n);
  if (!p) return;
  const PartContentKind kind = vertical ? PartContentKind::VGauge : PartContentKind::HGauge;
  PartState& s = p->states[static_cast<std::size_t>(state - 1)];
  if (s.kind != kind) reset_part_state(e, n, state - 1, kind);
  GaugeContent* g = s.as<GaugeContent>();
  // The kind is checked again after the reset, so nothing is written unless the state now really
  // holds the wanted gauge.
  if (s.kind != kind || !g) return;
  g->rate = rate;
  // The rate is also stored as a fraction over 1, which keeps numerator / denominator equal to it.
  g->numerator = rate;
  g->denominator = 1.0f;
  redraw_gauge(*g, s, vertical);
}

// A denominator closer to zero than 1e-8 gives 0 instead of a division. The result is not clamped:
// 30 / 120 is 0.25, and 3 / 2 stays 1.5.
float gauge_rate(float num, float den) { return std::fabs(den) < 1e-8f ? 0.0f : num / den; }

Motion make(MotionKind kind, MotionValue from, MotionValue to, int32_t begin, int32_t end, std::string_view curve) {
  Motion m;
  m.kind = kind;
  m.begin_value = from;
  m.end_value = to;
  m.begin_time = begin;
  m.end_time = end;
  m.curve = easing_curve_from_name(curve);
  return m;
}

// Turns a count into the inclusive last number: first 10 and count 5 give 14. A count below 1
// stays on the first. As interpolation truncates, a rising linear run shows its last number only
// from end_time on.
int32_t last_cg(int32_t first, int32_t count) { return count < 1 ? first : wrap_add(first, count - 1); }

}  // namespace

// Reduces the name to lower-case ASCII without blanks, hyphens and underscores, then looks it up,
// so "Ease-In_Out" becomes "easeinout" and selects QuadInOut. Unknown and empty names give Linear.
EasingCurve easing_curve_from_name(std::string_view name) {
  name = core::utf8::trim_white_space(name);
  std::string key;
  for (char c : name) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '-' || c == '_') continue;
    key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  struct Name {
    std::string_view key;
    EasingCurve curve;
  };
  // Keys must be written in the reduced form, or they can never match. "sin" means SineOut and
  // "cos" SineIn, after the function that ease() evaluates for them.
  static constexpr Name kNames[] = {
      {"linear", EasingCurve::Linear},
      {"none", EasingCurve::Linear},
      {"in", EasingCurve::QuadIn},
      {"acc", EasingCurve::QuadIn},
      {"easein", EasingCurve::QuadIn},
      {"quadin", EasingCurve::QuadIn},
      {"accelerate", EasingCurve::QuadIn},
      {"easeinquad", EasingCurve::QuadIn},
      {"out", EasingCurve::QuadOut},
      {"dec", EasingCurve::QuadOut},
      {"easeout", EasingCurve::QuadOut},
      {"quadout", EasingCurve::QuadOut},
      {"decelerate", EasingCurve::QuadOut},
      {"easeoutquad", EasingCurve::QuadOut},
      {"inout", EasingCurve::QuadInOut},
      {"easeinout", EasingCurve::QuadInOut},
      {"quadinout", EasingCurve::QuadInOut},
      {"easeinoutquad", EasingCurve::QuadInOut},
      {"cubicin", EasingCurve::CubicIn},
      {"easeincubic", EasingCurve::CubicIn},
      {"cubicout", EasingCurve::CubicOut},
      {"easeoutcubic", EasingCurve::CubicOut},
      {"cubicinout", EasingCurve::CubicInOut},
      {"easeinoutcubic", EasingCurve::CubicInOut},
      {"sin", EasingCurve::SineOut},
      {"sineout", EasingCurve::SineOut},
      {"easesineout", EasingCurve::SineOut},
      {"cos", EasingCurve::SineIn},
      {"cosine", EasingCurve::SineIn},
      {"sinein", EasingCurve::SineIn},
      {"easesinein", EasingCurve::SineIn},
      {"smooth", EasingCurve::Smoothstep},
      {"sigmoid", EasingCurve::Smoothstep},
      {"smoothstep", EasingCurve::Smoothstep},
  };
  for (const Name& n : kNames)
    if (n.key == key) return n.curve;
  return EasingCurve::Linear;
}

// Maps progress 0..1 to an eased fraction. The in-out curves join two halves at 0.5: QuadInOut
// gives 0.125 at 0.25 and 0.875 at 0.75. Rounding may miss exactly 1 at the end, which is why the
// value functions return their end values directly.
float ease(EasingCurve curve, float p) {
  switch (curve) {
    case EasingCurve::Linear: return p;
    case EasingCurve::QuadIn: return p * p;
    case EasingCurve::QuadOut: return 1.0f - (1.0f - p) * (1.0f - p);
    case EasingCurve::QuadInOut: {
      if (p < 0.5f) return p * (2.0f * p);
      const float q = 2.0f - 2.0f * p;
      return 1.0f - 0.5f * q * q;
    }
    case EasingCurve::CubicIn: return p * p * p;
    case EasingCurve::CubicOut: {
      const float q = 1.0f - p;
      return 1.0f - q * q * q;
    }
    case EasingCurve::CubicInOut: {
      if (p < 0.5f) return 4.0f * p * p * p;
      const float q = 2.0f - 2.0f * p;
      return 1.0f - 0.5f * q * q * q;
    }
    case EasingCurve::SineOut: return std::sin(p * kPi / 2.0f);
    case EasingCurve::SineIn: return 1.0f - std::cos(p * kPi / 2.0f);
    case EasingCurve::Smoothstep: return p * p * (3.0f - 2.0f * p);
  }
  return p;
}

// Begin 100, end 300 and t 150 give 0.25. The differences are taken in 64 bits so that far-apart
// times cannot overflow. Equal times at t itself give 0/0, a NaN, which becomes 0; the infinities
// at other times are clamped.
float motion_progress(const Motion& m, int32_t t) {
  const float p =
      static_cast<float>(int64_t{t} - m.begin_time) / static_cast<float>(int64_t{m.end_time} - m.begin_time);
  return std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f);
}

// At or outside the ends the stored values are returned without easing. In between, 0 to 255 over
// times 0 to 1000 is 127 at 500 on a linear curve.
int32_t motion_int_at(const Motion& m, int32_t t) {
  switch (side(m, t)) {
    case Side::Begin: return as_int(m.begin_value);
    case Side::End: return as_int(m.end_value);
    case Side::Between: break;
  }
  return lerp_int(as_int(m.begin_value), as_int(m.end_value), eased_at(m, t));
}

float motion_float_at(const Motion& m, int32_t t) {
  switch (side(m, t)) {
    case Side::Begin: return as_float(m.begin_value);
    case Side::End: return as_float(m.end_value);
    case Side::Between: break;
  }
  const float b = as_float(m.begin_value);
  return b + (as_float(m.end_value) - b) * eased_at(m, t);
}

// Components are interpolated before they are clamped, so 0 to 510 on a linear curve reaches 255
// halfway and stays there. The alpha is fixed at 255.
Color motion_color_at(const Motion& m, int32_t t) {
  const auto b = as_rgb(m.begin_value), e = as_rgb(m.end_value);
  std::array<int32_t, 3> v{};
  const Side s = side(m, t);
  const float eased = s == Side::Between ? eased_at(m, t) : 0.0f;
  for (int i = 0; i < 3; ++i) v[i] = s == Side::Begin ? b[i] : s == Side::End ? e[i] : lerp_int(b[i], e[i], eased);
  return {clamp_byte(v[0]), clamp_byte(v[1]), clamp_byte(v[2]), 255};
}

std::pair<int32_t, int32_t> motion_point_at(const Motion& m, int32_t t) {
  const auto b = as_point(m.begin_value), e = as_point(m.end_value);
  switch (side(m, t)) {
    case Side::Begin: return b;
    case Side::End: return e;
    case Side::Between: break;
  }
  // Both axes share one eased fraction, so the point moves along a straight line whatever the
  // curve.
  const float eased = eased_at(m, t);
  return {lerp_int(b.first, e.first, eased), lerp_int(b.second, e.second, eased)};
}

// The begin value holds the size of the shaking and the end value the resting position. The size
// shrinks as the motion proceeds: width 20 halfway through a linear motion gives 10, so x moves by
// -5 to 4 around the rest.
std::pair<int32_t, int32_t> vibration_at(const Motion& m, int32_t t, core::Mt19937& random) {
  const auto rest = as_point(m.end_value);
  // The end time itself is already at rest, and a motion without duration never shakes. No random
  // numbers are used on this path.
  if (t < m.begin_time || t >= m.end_time || m.end_time <= m.begin_time) return rest;
  const auto amp = as_point(m.begin_value);
  const float width = static_cast<float>(amp.first);
  const float height = m.begin_value.tag == MotionValue::Tag::Int || m.begin_value.tag == MotionValue::Tag::Float
                           ? 0.0f
                           : static_cast<float>(amp.second);
  const float fade = t == m.begin_time ? 0.0f : eased_at(m, t);
  const int32_t ax = trunc_i32(width * (1.0f - fade));
  const int32_t ay = trunc_i32(height * (1.0f - fade));
  // The offset lies in [-(a/2), a - 1 - a/2]; no number is drawn for a size of 0.
  const auto offset = [&](int32_t a) {
    if (a <= 0) return 0;
    return wrap_sub(static_cast<int32_t>(random.next_u32() % static_cast<uint32_t>(a)), a / 2);
  };
  // x takes its random number before y, and this order fixes what a given generator state
  // produces. With a width of 0, y takes the first number.
  const int32_t dx = offset(ax);
  const int32_t dy = offset(ay);
  return {wrap_add(rest.first, dx), wrap_add(rest.second, dy)};
}

// Keeps the list sorted by begin time, which the early break in set_motion_time relies on. Only a
// strictly later begin stops the search, so motions with equal begins keep the order they were
// added in. The end time only grows here.
void insert_motion_by_begin_time(std::vector<Motion>& list, int32_t& end_time, Motion m) {
  end_time = std::max(end_time, m.end_time);
  const auto at = std::find_if(list.begin(), list.end(), [&](const Motion& o) { return o.begin_time > m.begin_time; });
  list.insert(at, std::move(m));
}

namespace {
// Whether a queue may take one more entry; the first refusal of a run says so.
bool queue_has_room(PartsEngineState& e, std::size_t size, std::string_view what) {
  // One warning flag serves the part queues, the whole-screen queue and the sound list, so after
  // one of them has reported, a refusal by another is silent.
  if (size < kMaxQueuedMotions) return true;
  if (!e.queue_limit_warned)
    core::logging::warn("motion: {} holds {} entries; further ones are dropped", what, kMaxQueuedMotions);
  e.queue_limit_warned = true;
  return false;
}
}  // namespace

// Adds a motion to a part, creating the part if needed. Both refusals come before the insertion,
// so a dropped motion does not extend motion_end_time.
void queue_motion(PartsEngineState& e, int32_t n, Motion m) {
  Part* const p = make_part(e, n);
  if (!p) return;
  auto& motions = p->motions;
  if (!queue_has_room(e, motions.size(), "a part's motion queue")) return;
  // The queue's storage counts with the part: room for its first motion is
  // in what a new part counts already.
  if (motions.capacity() == 0) {
    motions.reserve(1);
  } else if (!core::reserve_counted_within(motions, motions.size() + 1, p->lease.lease(), e.pool().lease())) {
    // Without the counted room the motion is dropped and the queue stays as it was.
    p->lease.warn_refused("A motion of part {}", n);
    return;
  }
  insert_motion_by_begin_time(motions, e.motion_end_time, std::move(m));
}

void queue_whole_motion(PartsEngineState& e, Motion m) {
  if (!queue_has_room(e, e.whole_motions.size(), "the whole-screen motion queue")) return;
  insert_motion_by_begin_time(e.whole_motions, e.motion_end_time, std::move(m));
}

void add_motion_pos(PartsEngineState& e, int32_t n, int32_t bx, int32_t by, int32_t ex, int32_t ey, int32_t begin,
                    int32_t end, std::string_view curve) {
  queue_motion(
      e, n,
      make(MotionKind::Position, MotionValue::of_point(bx, by), MotionValue::of_point(ex, ey), begin, end, curve));
}
void add_motion_alpha(PartsEngineState& e, int32_t n, int32_t from, int32_t to, int32_t begin, int32_t end,
                      std::string_view curve) {
  queue_motion(e, n, make(MotionKind::Alpha, MotionValue::of_int(from), MotionValue::of_int(to), begin, end, curve));
}
void add_motion_cg(PartsEngineState& e, int32_t n, int32_t cg, int32_t count, int32_t begin, int32_t end,
                   std::string_view curve) {
  // The motion runs over CG numbers, from cg to cg + count - 1.
  queue_motion(
      e, n,
      make(MotionKind::CgNumber, MotionValue::of_int(cg), MotionValue::of_int(last_cg(cg, count)), begin, end, curve));
}
void add_motion_cg_name(PartsEngineState& e, int32_t n, const core::VexlonString& pattern, int32_t number,
                        int32_t count, int32_t begin, int32_t end, std::string_view curve) {
  Motion m = make(MotionKind::CgName, MotionValue::of_int(number), MotionValue::of_int(last_cg(number, count)), begin,
                  end, curve);
  // The pattern travels with the motion and is expanded with the current number on each
  // application; a CgName motion without one does nothing.
  m.cg_pattern = pattern;
  queue_motion(e, n, std::move(m));
}
void add_motion_cg_termination(PartsEngineState& e, int32_t n, int32_t time) {
  // A motion of no duration whose value is 0 at both ends: from that time on it sets CG number 0,
  // overriding CG number motions that began earlier.
  queue_motion(e, n, make(MotionKind::CgNumber, MotionValue::of_int(0), MotionValue::of_int(0), time, time, {}));
}
void add_motion_hgauge_rate(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve,
                            float bn, float bd, float en, float ed) {
  // The fractions become rates when queued, and the rate is what gets interpolated: 0/10 to 5/10
  // on a linear curve passes 0.25 halfway, whatever the denominators.
  queue_motion(e, n,
               make(MotionKind::HGaugeRate, MotionValue::of_float(gauge_rate(bn, bd)),
                    MotionValue::of_float(gauge_rate(en, ed)), begin, end, curve));
}
void add_motion_vgauge_rate(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve,
                            float bn, float bd, float en, float ed) {
  queue_motion(e, n,
               make(MotionKind::VGaugeRate, MotionValue::of_float(gauge_rate(bn, bd)),
                    MotionValue::of_float(gauge_rate(en, ed)), begin, end, curve));
}
void add_motion_numeral_number(PartsEngineState& e, int32_t n, int32_t from, int32_t to, int32_t begin, int32_t end,
                               std::string_view curve) {
  queue_motion(e, n,
               make(MotionKind::NumeralNumber, MotionValue::of_int(from), MotionValue::of_int(to), begin, end, curve));
}
void add_motion_mag_x(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                      float to) {
  queue_motion(e, n, make(MotionKind::MagX, MotionValue::of_float(from), MotionValue::of_float(to), begin, end, curve));
}
void add_motion_mag_y(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                      float to) {
  queue_motion(e, n, make(MotionKind::MagY, MotionValue::of_float(from), MotionValue::of_float(to), begin, end, curve));
}
namespace {
// Takes degrees and stores radians; apply_motion converts back, so the two must change together.
void add_rotation(PartsEngineState& e, int32_t n, MotionKind kind, int32_t begin, int32_t end, std::string_view curve,
                  float from, float to) {
  queue_motion(
      e, n,
      make(kind, MotionValue::of_float(from * kDegToRad), MotionValue::of_float(to * kDegToRad), begin, end, curve));
}
}  // namespace
void add_motion_rotate_x(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                         float to) {
  add_rotation(e, n, MotionKind::RotateX, begin, end, curve, from, to);
}
void add_motion_rotate_y(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                         float to) {
  add_rotation(e, n, MotionKind::RotateY, begin, end, curve, from, to);
}
void add_motion_rotate_z(PartsEngineState& e, int32_t n, int32_t begin, int32_t end, std::string_view curve, float from,
                         float to) {
  add_rotation(e, n, MotionKind::RotateZ, begin, end, curve, from, to);
}
void add_motion_vibration_size(PartsEngineState& e, int32_t n, int32_t width, int32_t height, int32_t begin,
                               int32_t end) {
  const Part* const p = make_part(e, n);
  if (!p) return;
  // The resting position is the part's position at the time of this call. Moving the part
  // afterwards does not move it, and the vibration ends by placing the part there.
  queue_motion(e, n,
               make(MotionKind::VibrationSize, MotionValue::of_point(width, height),
                    MotionValue::of_point(p->own.x, p->own.y), begin, end, {}));
}
void add_whole_motion_vibration_size(PartsEngineState& e, int32_t width, int32_t height, int32_t begin, int32_t end) {
  // The rest is (0, 0) because the result is used as the offset of the whole screen.
  queue_whole_motion(e, make(MotionKind::VibrationSize, MotionValue::of_point(width, height),
                             MotionValue::of_point(0, 0), begin, end, {}));
}
void add_motion_sound(PartsEngineState& e, int32_t sound, int32_t time) {
  if (!queue_has_room(e, e.motion_sounds.size(), "the motion sound list")) return;
  // The end time is extended to the sound's time, or the motion could end and clear the list
  // before the sound is due.
  e.motion_end_time = std::max(e.motion_end_time, time);
  const auto at =
      std::find_if(e.motion_sounds.begin(), e.motion_sounds.end(), [&](const MotionSound& s) { return s.time > time; });
  e.motion_sounds.insert(at, MotionSound{time, sound, false});
}

// Evaluates one motion at time t and hands the value to the setter of its kind. Setters are
// skipped only where a kind says so, so a motion before its begin still applies its begin value;
// callers decide which motions are due.
void apply_motion(PartsEngineState& e, int32_t n, const Motion& m, int32_t t, const assets::AssetManager* assets) {
  const Part* existing = e.find(n);
  // Turns the 0-based current state into the 1-based number the setters take, capped at 3: a
  // current_state of 5 gives 3. A part that does not exist yet uses state 1.
  const int32_t state = existing ? static_cast<int32_t>(std::min<uint32_t>(existing->current_state, 2)) + 1 : 1;
  switch (m.kind) {
    case MotionKind::Position: {
      const auto [x, y] = motion_point_at(m, t);
      set_pos(e, n, x, y);
      break;
    }
    case MotionKind::Alpha: {
      // The interpolated value is clamped to a byte, so an end value of 300 holds at 255, and the
      // part is recomposed only when the byte changes.
      const uint8_t a = clamp_byte(motion_int_at(m, t));
      Part* const p = make_part(e, n);
      if (p && p->own.alpha != a) {
        p->own.alpha = a;
        recompose(e, n);
      }
      break;
    }
    case MotionKind::CgNumber: {
      const int32_t c = motion_int_at(m, t);
      // The part's own deform is passed back in, so changing the CG keeps it.
      set_cg_by_number(e, n, c, get_or_create_part(e, n).deform, state, assets);
      break;
    }
    case MotionKind::HGaugeRate:
    case MotionKind::VGaugeRate:
      apply_gauge(e, n, state, motion_float_at(m, t), m.kind == MotionKind::VGaugeRate);
      break;
    case MotionKind::NumeralNumber: set_numeral_number(e, n, motion_int_at(m, t), state); break;
    case MotionKind::MagX: set_float_param(e, n, &PartParams::mag_x, motion_float_at(m, t)); break;
    case MotionKind::MagY: set_float_param(e, n, &PartParams::mag_y, motion_float_at(m, t)); break;
    case MotionKind::RotateX: set_float_param(e, n, &PartParams::rotate_x, motion_float_at(m, t) * kRadToDeg); break;
    case MotionKind::RotateY: set_float_param(e, n, &PartParams::rotate_y, motion_float_at(m, t) * kRadToDeg); break;
    case MotionKind::RotateZ: set_float_param(e, n, &PartParams::rotate_z, motion_float_at(m, t) * kRadToDeg); break;
    case MotionKind::VibrationSize: {
      // Running vibrations draw from the engine's shared generator on each application, so
      // applying the same time twice can give different positions.
      const auto [x, y] = vibration_at(m, t, e.random);
      set_pos(e, n, x, y);
      break;
    }
    case MotionKind::AddColor: set_color_param(e, n, &PartParams::add_color, motion_color_at(m, t)); break;
    case MotionKind::MultiplyColor: set_color_param(e, n, &PartParams::multiply_color, motion_color_at(m, t)); break;
    case MotionKind::CgName: {
      const int32_t c = motion_int_at(m, t);
      if (!m.cg_pattern) break;
      const int32_t deform = get_or_create_part(e, n).deform;
      // An empty pattern selects CG number 0 instead of a name.
      if (m.cg_pattern->is_empty()) {
        set_cg_by_number(e, n, 0, deform, state, assets);
        break;
      }
      // A negative number leaves the pattern unexpanded, so it is used as the name itself.
      const core::VexlonString name = c < 0 ? *m.cg_pattern : expand_cg_name_number(*m.cg_pattern, c);
      set_cg(e, n, name, deform, state, assets);
      break;
    }
  }
}

// Evaluates the vibrations in list order and sets the offset once, from the last one. Without any
// vibration the screen offset is left alone.
void apply_whole_motions(PartsEngineState& e, int32_t t) {
  std::optional<std::pair<int32_t, int32_t>> offset;
  for (const Motion& m : e.whole_motions)
    if (m.kind == MotionKind::VibrationSize) offset = vibration_at(m, t, e.random);
  if (offset) set_screen_offset(e, offset->first, offset->second);
}

void set_screen_offset(PartsEngineState& e, int32_t x, int32_t y) {
  PartParams& root = e.screen_root;
  // An unchanged offset stops here, since going on marks all parts dirty and recomputes the
  // matrices.
  if (root.x == x && root.y == y) return;
  root.x = x;
  root.y = y;
  // The float copies must follow x and y.
  root.fx = static_cast<float>(x);
  root.fy = static_cast<float>(y);
  for (auto& [n, p] : e.parts) p.dirty = 1;
  mark_all_changed(e);
  update_matrix(e);
}

// Starts the clock at 0 and puts parts at their starting values. Nothing happens while input is
// open. Sounds are not played here; one at time 0 plays on the first clock change.
void begin_motion(PartsEngineState& e) {
  if (e.input.input_open) return;
  e.motion_clock = 0;
  e.motion_running = true;
  e.motion_paused = false;
  // The order and each part's motions are copied because applying a motion can create or change
  // parts while these loops run. Parts are looked up again by number for the same reason.
  const std::vector<int32_t> order = e.draw_order;
  for (int32_t n : order) {
    const Part* p = e.find(n);
    if (!p) continue;
    const std::vector<Motion> motions = p->motions;
    std::array<bool, kMotionKindCount> seen{};
    for (const Motion& m : motions) {
      const auto k = static_cast<std::size_t>(m.kind);
      // Only the first motion of a kind, the one that begins earliest, is applied. With moves
      // beginning at 0 and 500, applying both would start the part at the second move's begin
      // position.
      if (k >= seen.size() || seen[k]) continue;
      apply_motion(e, n, m, 0, nullptr);
      seen[k] = true;
    }
  }
  apply_whole_motions(e, 0);
}

// Drops the queued motions and sounds and recentres the screen, while parts keep the values last
// applied to them. Does nothing while input is open, so the motion then stays running.
void end_motion(PartsEngineState& e) {
  if (e.input.input_open) return;
  e.motion_clock = 0;
  e.motion_end_time = 0;
  e.motion_running = false;
  e.motion_paused = false;
  for (auto& [n, p] : e.parts) p.motions.clear();
  e.whole_motions.clear();
  e.motion_sounds.clear();
  set_screen_offset(e, 0, 0);
}

void pause_motion(PartsEngineState& e, bool paused) {
  if (e.input.input_open || !e.motion_running || e.motion_paused == paused) return;
  e.motion_paused = paused;
  // Pausing recentres the screen so that it does not stay displaced. Resuming does not put the
  // offset back; the next clock change computes it again.
  if (paused) set_screen_offset(e, 0, 0);
}

// Moves the clock to t, in either direction, and applies what is due there. It does not look at
// the pause flag, so a seek works on a paused motion. Setting the current time again does nothing.
void set_motion_time(PartsEngineState& e, int32_t t, MotionSoundPlayer* sounds, const assets::AssetManager* assets) {
  if (!e.motion_running || t == e.motion_clock) return;
  e.motion_clock = t;
  const std::vector<int32_t> order = e.draw_order;
  for (int32_t n : order) {
    const Part* p = e.find(n);
    if (!p) continue;
    const std::vector<Motion> motions = p->motions;
    for (const Motion& m : motions) {
      // The list is sorted by begin time, so the rest has not begun either. Finished motions are
      // still applied with their end values, so a jump across several lands correctly, and of two
      // motions of one kind the later one wins.
      if (m.begin_time > t) break;
      apply_motion(e, n, m, t, assets);
    }
  }
  apply_whole_motions(e, t);
  for (MotionSound& s : e.motion_sounds) {
    if (s.time > t) break;
    // The flag keeps a sound from playing again on later updates or after the clock is moved back.
    // It is set even without a player.
    if (s.played) continue;
    if (sounds) sounds->play_sound(s.sound);
    s.played = true;
  }
  // Ending comes last, because it clears the lists whose end values and sounds were just used.
  if (t >= e.motion_end_time) end_motion(e);
}

void update_motion_time(PartsEngineState& e, int32_t delta, bool skip, MotionSoundPlayer* sounds,
                        const assets::AssetManager* assets) {
  if (!e.motion_running || e.motion_paused) return;
  // The speed-up counts only while skipping: a delta of 16 at rate 3 moves the clock by 48,
  // otherwise by 16.
  const int32_t rate = skip && e.speed_up_rate >= 2 ? e.speed_up_rate : 1;
  const int32_t step = static_cast<int32_t>(static_cast<uint32_t>(delta) * static_cast<uint32_t>(rate));
  set_motion_time(e, wrap_add(e.motion_clock, step), sounds, assets);
}

void seek_end_motion(PartsEngineState& e, MotionSoundPlayer* sounds, const assets::AssetManager* assets) {
  // Stops one step before the end, for example at 999 of 1000, so the motion is still running and
  // the next update finishes it. With an end time of 0 the target is 0. The subtraction is done in
  // 64 bits so it cannot overflow.
  const int64_t t = int64_t{e.motion_end_time} - 1;
  set_motion_time(e, t < 0 ? 0 : static_cast<int32_t>(t), sounds, assets);
}

int32_t set_speedup_rate(PartsEngineState& e, int32_t rate) {
  // Rates below 2, including 0 and negative ones, are stored as 1, and the stored rate is
  // returned.
  e.speed_up_rate = rate < 2 ? 1 : rate;
  return e.speed_up_rate;
}

// Reads the part's own flag, not the engine's rate; a part that does not exist gives false.
bool is_speedup_enabled(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p && p->speed_up != 0;
}

}  // namespace parts
