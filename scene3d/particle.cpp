// The particle system of ".pae" effects.
#include "scene3d/particle.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"

namespace scene3d {

namespace pae = model3d::particle;

namespace particle {

namespace {

constexpr uint32_t G = kCounterStep;
constexpr float kDegToRad = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Written as a negated test so that a NaN length gives the zero vector too, as a zero length does.
// Callers take the zero vector to mean that there is no direction.
math::Vec3 normalised_or_zero(const math::Vec3& v) {
  float len = math::length(v);
  if (!(len > 0)) return {0, 0, 0};
  return math::scale(v, 1.0f / len);
}

// v turned by angle g about the unit axis n, through the quaternion (n sin(g/2), cos(g/2)).
math::Vec3 rotate_about(const math::Vec3& v, const math::Vec3& n, float g) {
  float s = std::sin(g / 2), w = std::cos(g / 2);
  math::Vec3 q = math::scale(n, s);
  // With t = 2(q x v), the sum v + wt + q x t is the full quaternion rotation without a matrix.
  // The axis has to be unit length. For v = (1,0,0) turned by 180 degrees about z, t is (0,2,0)
  // and the result (-1,0,0).
  math::Vec3 t = math::scale(math::cross(q, v), 2.0f);
  return math::add(math::add(v, math::scale(t, w)), math::cross(q, t));
}

// Adds the random units of a position to an offset, drawing from h.
math::Vec3 random_offset(const std::optional<pae::ParticlePos>& pos, uint32_t& h) {
  math::Vec3 out{};
  if (!pos) return out;
  for (const auto& unit : *pos) {
    // Other kinds are added by eval_pos. Skipping them draws nothing, so they do not shift the
    // random sequence.
    if (unit.kind != pae::PosUnitKind::RandomDirection && unit.kind != pae::PosUnitKind::RandomDirectionYPlus) continue;
    // Uses the draws one, two and three steps ahead and leaves h on the last one, so the next
    // reader starts with a fresh value.
    float r1 = rand01(h + G), r2 = rand01(h + 2 * G);
    h += 3 * G;
    float r3 = rand01(h);
    float R = unit.radius;
    // The spread is a box, not a ball: x and z run from -R up to R, and y does the same or, for
    // the YPlus kind, runs from 0 up to R.
    float y = unit.kind == pae::PosUnitKind::RandomDirection ? R * (2 * r2 - 1) : R * r2;
    out = math::add(out, {R * (2 * r1 - 1), y, R * (2 * r3 - 1)});
  }
  return out;
}

// Indices outside the list hold its first or last entry: in a list of four, -2 gives 0 and 9 gives
// 3. The list must not be empty, since length - 1 would wrap around.
std::size_t clamp_index(int32_t i, std::size_t length) {
  if (i <= 0) return 0;
  return std::min(static_cast<std::size_t>(i), length - 1);
}

// Requires a non-empty size2. The x and y lists are factors on it, and an empty one leaves that
// axis unscaled; the third component uses size2 alone.
std::array<float, 3> size_at(const pae::ParticleObject& o, int32_t i) {
  float a = o.size2[clamp_index(i, o.size2.size())];
  float ax = o.size_x.empty() ? a : a * o.size_x[clamp_index(i, o.size_x.size())];
  float ay = o.size_y.empty() ? a : a * o.size_y[clamp_index(i, o.size_y.size())];
  return {ax, ay, a};
}

}  // namespace

// Depends only on v, so equal counters give equal values, and 0 gives 0.
float rand01(uint32_t v) {
  v = (v ^ (v >> 16)) * 0x85EBCA6Bu;
  v = (v ^ (v >> 13)) * 0xC2B2AE35u;
  v = v ^ (v >> 16);
  // The upper 24 bits fit a float exactly, so the result can reach 0 but never rounds up to 1.
  return static_cast<float>(v >> 8) * (1.0f / 16777216.0f);
}

// Sums the contributions of all units. Random kinds add nothing here; their share is drawn once
// for each particle in new_particle_state. A missing position gives the origin.
math::Vec3 eval_pos(const std::optional<pae::ParticlePos>& pos, const crestor::TargetLinks& links) {
  math::Vec3 out{};
  if (!pos) return out;
  for (const auto& unit : *pos) {
    switch (unit.kind) {
      case pae::PosUnitKind::Absolute: out = math::add(out, unit.offset); break;
      case pae::PosUnitKind::Target: {
        auto t = links.column(unit.slot);
        if (!t) break;
        float a = t->column_angle * -kDegToRad;
        float s = std::sin(a), k = std::cos(a), r = t->column_radius;
        const auto& o = unit.offset;
        // The offset is measured in column sizes: x and z in radii, y in heights, then turned
        // about the vertical axis. With angle 90, radius 2 and height 10, the offset (1, 0.5, 0)
        // becomes (0, 5, 2).
        math::Vec3 local = {k * r * o[0] + s * r * o[2], t->column_height * o[1], -s * r * o[0] + k * r * o[2]};
        out = math::add(out, math::add(math::add(t->pos, t->column_pos), local));
        break;
      }
      case pae::PosUnitKind::Bone: {
        auto p = links.bone_position(unit.slot, unit.bone, unit.offset);
        // An unresolved bone falls back to the bare offset, whereas an unresolved target column
        // above adds nothing.
        out = math::add(out, p ? *p : unit.offset);
        break;
      }
      default: break;
    }
  }
  return out;
}

// Has to run for a frame before particle_matrix, which reads the end points, direction and side
// stored here. Target and bone positions are read anew on each call, so paths follow moving
// instances.
CameraQuake update_state(ParticleEffectState& state, const crestor::TargetLinks& links, float f) {
  CameraQuake result;
  const auto& objects = state.effect->definition.objects;
  for (auto& os : state.objects) {
    if (os.object_index >= objects.size()) continue;  // the state was built from this effect
    const pae::ParticleObject& o = objects[os.object_index];
    if (o.type == pae::kCameraQuake) {
      if (!state.camera_quake) continue;
      float d = f - static_cast<float>(o.begin_frame);
      float span = static_cast<float>(o.end_frame) - static_cast<float>(o.begin_frame);
      // The begin frame is included and the end frame is not. When several quake objects are
      // active, the last one replaces the others rather than adding to them.
      if (d >= 0 && d < span) {
        float rest = span - d;
        // The strength rises over the first four frames and falls over the last four: with a span
        // of 20 it is 0.5 at d = 2, 1 at d = 10 and 0.5 at d = 18. The falling part is tested
        // first and wins in short spans.
        float amplitude = rest < 4 ? rest * 0.25f : d < 4 ? d * 0.25f : 1.0f;
        // -8 a sin(1.1 t) and 12 a sin(1.7 t), multiplied in that order.
        result = {true, -8 * amplitude * std::sin(1.1f * d), 12 * amplitude * std::sin(1.7f * d)};
      }
      continue;
    }
    os.pos_a = eval_pos(o.pos[0], links);
    os.pos_b = eval_pos(o.pos[1], links);
    math::Vec3 v = math::sub(os.pos_b, os.pos_a);
    if (o.dir_type) {
      // In this mode the motion is flat: z is left out before normalising, and the side is the z
      // axis, so turns about it stay in the x-y plane.
      float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
      os.direction = len > 0 ? math::Vec3{v[0] / len, v[1] / len, 0} : math::Vec3{};
      os.side = {0, 0, 1};
    } else {
      const math::Vec3 d = normalised_or_zero(v);
      os.direction = d;
      float a = std::fabs(d[0]) + 0.5f;
      float h = a - std::trunc(a);
      // The products cancel in pairs, so this vector is perpendicular to d whatever h is. For d =
      // (0,0,1), h is 0.5 and the side is (0,-1,0). It can also come out as zero, which
      // particle_matrix tests for.
      os.side = normalised_or_zero({-d[1], d[0] - h * d[2], h * d[1]});
    }
  }
  return result;
}

std::pair<math::Vec3, math::Vec3> path_point(const ParticleObjectState& s, const pae::ParticleObject& o,
                                             const Particle& p, float t) {
  const math::Vec3 a = math::add(s.pos_a, p.offset_a);
  const math::Vec3 b = math::add(s.pos_b, p.offset_b);
  const math::Vec3 chord = math::sub(b, a);
  math::Vec3 q = b;
  float c = o.move_curve;
  // With a curve of 0 the point rests at b for its whole life, and only the revolution and the
  // bend below move it.
  if (c != 0) {
    // A positive curve starts slowly and a negative one ends slowly: at t = 0.5, 2 gives 0.25 and
    // -2 gives 0.75. The max keeps pow from a negative base, which gives NaN for a fractional
    // exponent.
    float w = c > 0 ? std::pow(std::max(t, 0.0f), c) : 1 - std::pow(std::max(1 - t, 0.0f), -c);
    q = math::add(math::scale(a, 1 - w), math::scale(b, w));
  }
  const float u = 1 - t;
  for (int axis = 0; axis < 3; ++axis) {
    float begin = o.revolution_begin[axis], end = o.revolution_end[axis];
    // Without any angle the axis is skipped altogether, so its revolution distance has no effect
    // either.
    if (begin == 0 && end == 0) continue;
    float angle = (end * t + begin * u) * kDegToRad;
    float dist = o.revolution_distance_end[axis] * t + o.revolution_distance_begin[axis] * u;
    float sn = std::sin(angle) * dist, cs = std::cos(angle) * dist;
    if (axis == 0) {
      q[1] += sn;
      q[2] -= cs;
    } else if (axis == 1) {
      q[0] += sn;
      q[2] -= cs;
    } else {
      q[1] += sn;
      q[0] += cs;
    }
  }
  // The bend is zero at both ends and largest halfway, where the factor is 4.9 x 0.25 = 1.225, so
  // it does not move the end points.
  q = math::add(q, math::scale(o.curve_length, t * 4.9f * (1 - t)));
  return {q, chord};
}

math::Mat4 particle_matrix(const math::Vec3& eye, const math::Vec3& view_direction, const ParticleObjectState& s,
                           const pae::ParticleObject& o, const Particle& p, float frame) {
  const float l = frame - p.begin_frame;
  const float life = p.end_frame - p.begin_frame;
  // A particle with no lifetime counts as finished, which avoids dividing by zero. The value is
  // not clamped, so a frame outside the lifetime gives t below 0 or above 1.
  const float t = life == 0 ? 1.0f : l / life;

  math::Vec3 q{}, up{0, 1, 0};
  if (o.move_type == 1) {
    auto [point, chord] = path_point(s, o, p, t);
    q = point;
    if (o.up_vec_type == 1) {
      up = normalised_or_zero(chord);
      // Coinciding end points leave no chord to align with, and the x axis stands in for it.
      if (up == math::Vec3{}) up = {1, 0, 0};
    }
  } else if (o.move_type == 2) {
    float span = static_cast<float>(o.end_frame) - static_cast<float>(o.begin_frame);
    // The parent is placed by the child's birth frame, not by the current one: over frames 0 to
    // 100, a child born at 25 starts from t = 0.25. It therefore does not drift along the parent's
    // path as it ages.
    float tp = span == 0 ? 1.0f : std::clamp((p.begin_frame - static_cast<float>(o.begin_frame)) / span, 0.0f, 1.0f);
    // clamp passes NaN through, so it is replaced separately.
    if (std::isnan(tp)) tp = 0;
    const math::Vec3 parent = path_point(s, o, p, tp).first;
    const math::Vec3 d = s.direction;
    const math::Vec3 side = normalised_or_zero(s.side);
    const bool has_side = side != math::Vec3{};
    math::Vec3 w = d;
    if (o.dir_type) {
      // In the flat mode the azimuth only chooses the sense of the turn, half of its range for
      // each, so the child stays in the plane.
      float angle = p.azimuth < kPi ? -p.polar : p.polar;
      if (has_side) w = rotate_about(d, side, angle);
    } else {
      // First tilt away from the direction, then spin about it. In the opposite order the spin
      // would do nothing, because w still lies on its own axis.
      if (has_side) w = rotate_about(w, side, p.polar);
      const math::Vec3 axis = normalised_or_zero(d);
      if (axis != math::Vec3{}) w = rotate_about(w, axis, p.azimuth);
    }
    const float L = o.child_length;
    math::Vec3 start = parent, end = math::add(parent, math::scale(w, L));
    // The child travels inwards, from the far end to the parent. w is negated as well, so that it
    // keeps pointing along the travel when it serves as the up vector.
    if (o.child_move_dir_type) {
      std::swap(start, end);
      w = math::scale(w, -1);
    }
    q = math::add(math::scale(start, 1 - t), math::scale(end, t));
    if (o.up_vec_type == 1) {
      up = s.direction;
    } else if (o.up_vec_type == 2) {
      up = L != 0 ? w : math::Vec3{1, 0, 0};
    }
    // Turns up in the plane by the angle that takes +y to w: the default (0,1,0) becomes (w[0],
    // w[1], 0). Its z component is left as it was.
    if (o.dir_type) up = {w[0] * up[1] + w[1] * up[0], w[1] * up[1] - w[0] * up[0], up[2]};
  } else {
    q = math::add(s.pos_a, p.offset_a);
  }

  // The basis columns: the identity, or for billboards the rows of the
  // view's rotation: right, up and the direction towards the camera.
  float basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (o.type == pae::kBillboard) {
    const math::Mat4 v = math::look_to(eye, view_direction, up);
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 3; ++r) basis[c][r] = v[r * 4 + c];
    }
  }

  // R = Rz(az) Rx(ax) Ry(ay), written out; the columns of basis x R.
  const float u = 1 - t;
  const float az = (o.rotation_end[2] * t + o.rotation_begin[2] * u) * kDegToRad;
  const float ax = (o.rotation_end[0] * t + o.rotation_begin[0] * u) * -kDegToRad;
  const float ay = (o.rotation_end[1] * t + o.rotation_begin[1] * u) * -kDegToRad;
  const float cz = std::cos(az), sz = std::sin(az), cx = std::cos(ax), sx = std::sin(ax);
  const float cy = std::cos(ay), sy = std::sin(ay);
  const float rot[3][3] = {{cz * cy - sz * sx * sy, -sz * cx, cz * sy + sz * sx * cy},
                           {sz * cy + cz * sx * sy, cz * cx, sz * sy - cz * sx * cy},
                           {-cx * sy, sx, cx * cy}};
  math::Mat4 m{};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      m[c * 4 + r] = basis[0][r] * rot[0][c] + basis[1][r] * rot[1][c] + basis[2][r] * rot[2][c];
    }
  }
  // Translation goes in after the rotation; the scaling loop below stops at column 2 and so leaves
  // it untouched.
  m[12] = q[0];
  m[13] = q[1];
  m[14] = q[2];
  m[15] = 1;

  std::array<float, 3> sc;
  // Without a size table the size runs linearly over the lifetime, from size[0] to size[1].
  if (o.size2.empty()) {
    float v = o.size[0] + t * (o.size[1] - o.size[0]);
    sc = {v, v, v};
  } else {
    // The table holds one entry per frame of age. At age 2.25, entry 2 counts 0.75 and entry 3
    // counts 0.25. Past the end, both indices clamp to the last entry and the size holds there.
    int32_t i0 = core::saturating_i32(l), i1 = core::saturating_i32(std::ceil(l));
    float frac = l - static_cast<float>(i0);
    auto s0 = size_at(o, i0), s1 = size_at(o, i1);
    for (int k = 0; k < 3; ++k) sc[k] = s1[k] * frac + s0[k] * (1 - frac);
  }
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) m[c * 4 + r] *= sc[c];
  }
  // Has to follow the scaling: the columns now carry the size, so the offsets count in particle
  // sizes and turn with the particle. An offset_x of 1 shifts it back by one full scaled x column.
  for (int r = 0; r < 3; ++r) m[12 + r] = m[12 + r] - o.offset_x * m[r] - o.offset_y * m[4 + r];
  return m;
}

}  // namespace particle

namespace crestor {

// Gives nothing when a single object or the running sum exceeds its cap. Testing after each
// addition keeps the sum small however many objects there are. Negative counts add nothing.
std::optional<int64_t> checked_particle_count(const pae::ParticleEffect& effect) {
  int64_t total = 0;
  for (const auto& o : effect.objects) {
    if (o.particle_count > kMaxParticlesPerObject) return std::nullopt;
    if (o.particle_count > 0) total += o.particle_count;
    if (total > kMaxParticlesPerEffect) return std::nullopt;
  }
  return total;
}

// Applies no caps, unlike checked_particle_count; the 64-bit sum leaves room for large counts.
int64_t particle_total(const pae::ParticleEffect& effect) {
  int64_t total = 0;
  for (const auto& o : effect.objects) total += std::max<int64_t>(o.particle_count, 0);
  return total;
}

// The same effect and seed give the same particles. One counter runs through all objects in order,
// so an added or removed draw changes each random value after it. The effect must not be null, as
// it is read at once.
particle::ParticleEffectState new_particle_state(std::shared_ptr<const particle::Effect> effect, uint32_t seed) {
  using particle::G;
  particle::ParticleEffectState state;
  uint32_t h = seed;
  const auto& objects = effect->definition.objects;
  for (std::size_t index = 0; index < objects.size(); ++index) {
    const pae::ParticleObject& o = objects[index];
    particle::ParticleObjectState os;
    os.object_index = index;
    // The loader refuses effects over the caps; the clamp keeps a caller
    // that skipped that check from allocating without bound.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(o.particle_count, kMaxParticlesPerObject));
    if (count > 0) os.particles.reserve(static_cast<std::size_t>(count));
    for (int32_t j = 0; j < count; ++j) {
      particle::Particle p;
      if (o.move_type == 2) {
        // The tilt lies between the two slopes. The later mapping to polar takes -1 to 0 (along
        // the direction), 0 to a quarter turn and 1 to a half turn.
        float tilt = particle::rand01(h + G) * (o.child_end_slope - o.child_begin_slope) + o.child_begin_slope;
        // Slopes above 1 are folded back into the range 0.5 to 1: a tilt of 2 becomes 0.75.
        if (tilt > 1.0f) tilt = 0.5f / tilt + 0.5f;
        h += 2 * G;
        float a = particle::rand01(h);
        // Births are spread evenly, with the window's end left out: five particles between 0 and
        // 10 start at 0, 2, 4, 6 and 8.
        float spawn = (o.child_create_end_frame - o.child_create_begin_frame) *
                          (static_cast<float>(j) / static_cast<float>(count)) +
                      o.child_create_begin_frame;
        p.begin_frame = spawn;
        // The lifetime counts from birth, so late children can outlast the creation window.
        p.end_frame = spawn + static_cast<float>(o.child_frame);
        p.polar = (tilt + 1) * particle::kHalfPi;
        p.azimuth = a * particle::kTwoPi;
      } else {
        p.begin_frame = static_cast<float>(o.begin_frame);
        p.end_frame = static_cast<float>(o.end_frame);
      }
      // The order of these two draws is part of the sequence. The offsets stay fixed for the
      // particle's life, while the end points they are added to may move.
      p.offset_a = particle::random_offset(o.pos[0], h);
      p.offset_b = particle::random_offset(o.pos[1], h);
      os.particles.push_back(p);
    }
    state.objects.push_back(std::move(os));
  }
  state.effect = std::move(effect);
  state.camera_quake = true;
  return state;
}

// Covers the earliest begin and the latest end over all objects; an effect without objects gives 0
// to 0.
std::pair<float, float> particle_frame_range(const pae::ParticleEffect& effect) {
  if (effect.objects.empty()) return {0.0f, 0.0f};
  int32_t begin = effect.objects[0].begin_frame;
  int32_t end = std::numeric_limits<int32_t>::min();
  for (const auto& o : effect.objects) {
    begin = std::min(begin, o.begin_frame);
    // The last child's end counts too: created by frame 60 and living 30 gives 90, which extends
    // an object that ends at 80. This is done whatever the move type, and the sum saturates rather
    // than overflowing an int32.
    int32_t e = core::saturating_i32(static_cast<float>(o.child_frame) + o.child_create_end_frame);
    end = std::max({end, o.end_frame, e});
  }
  return {static_cast<float>(begin), static_cast<float>(end)};
}

}  // namespace crestor
}  // namespace scene3d
