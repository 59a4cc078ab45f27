// The ".3de" effect runtime: particle building, keys, the update and particle poses.
#include "scene3d/effect_runtime.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "scene3d/particle.h"
#include "scene3d/texture.h"

namespace scene3d::s3de {

namespace fx = model3d::s3de;

namespace {

// Random draws are addressed by counter: each draw reads R at a multiple of G past the last
// counter used, and build_particle hands the final counter on to the next particle. Adding,
// dropping or reordering one draw therefore changes all later draws of the same object. The sums
// are unsigned, so wrapping round is well defined.
constexpr uint32_t G = particle::kCounterStep;
constexpr float kDegToRad = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;
// Frames either side of the birth frame that give the emitter's tangent.
constexpr float kTangentStep = 0.1f;
// Seconds per frame of particle travel (exactly 0.03, not 1/30).
constexpr float kTravelSecondsPerFrame = 0.03f;
constexpr float kGravity = 9.80665f;
// A jump back by more than this many frames restarts the sound.
constexpr float kSoundRestartFrames = 0.5f;

float R(uint32_t x) { return particle::rand01(x); }
float signed_unit(uint32_t x) { return 2 * R(x) - 1; }
// The spread is the full width, centred on the base: base 10 and spread 4 run from 8 at r = 0 to
// 12 at r = 1.
float draw(const fx::S3deRange& range, float r) { return range.base + range.spread * (r - 0.5f); }

math::Vec3 normalised_or_zero(const math::Vec3& v) {
  float len = math::length(v);
  // Written as a negated test so that a NaN length also gives the zero vector.
  if (!(len > 0)) return {0, 0, 0};
  return math::scale(v, 1.0f / len);
}

// A uniform height z with a uniform angle covers the unit sphere evenly by area. It uses counters
// k + G and k + 2G, so the caller must move on by 2G afterwards.
math::Vec3 sphere_sample(uint32_t k) {
  float z = signed_unit(k + G);
  float a = kTwoPi * R(k + 2 * G);
  float r = std::sqrt(std::max(0.0f, 1 - z * z));
  return {r * std::cos(a), r * std::sin(a), z};
}

// Rz(rz) Rx(-rx) Ry(-ry) of angles in degrees.
math::Mat4 emitter_rotation(const math::Vec3& rot) {
  return math::multiply(math::rotation_z(rot[2] * kDegToRad),
                        math::multiply(math::rotation_x(-rot[0] * kDegToRad), math::rotation_y(-rot[1] * kDegToRad)));
}

math::Vec3 rotate(const math::Mat4& m, const math::Vec3& v) {
  // The w of 0 keeps any translation in the matrix out of the result.
  auto r = math::transform(m, {v[0], v[1], v[2], 0});
  return {r[0], r[1], r[2]};
}

// The segment of a sorted key list that holds f: (k, t) with frame(k) <= f
// < frame(k + 1), t = 0 for a hold. Frames outside the list give the end key.
template <class Key>
std::pair<std::size_t, float> segment(const std::vector<Key>& keys, float f) {
  // The list must not be empty, which callers check first. A NaN frame also fails this comparison
  // and gets the first key.
  if (!(f > static_cast<float>(keys.front().frame))) return {0, 0.0f};
  if (f >= static_cast<float>(keys.back().frame)) return {keys.size() - 1, 0.0f};
  // Of several keys on one frame the last one wins: with frames 0, 10, 10, 20 and f = 10 the scan
  // ends at k = 2. The bound in the loop keeps k + 1 a valid index.
  std::size_t k = 0;
  while (k + 2 < keys.size() && static_cast<float>(keys[k + 1].frame) <= f) ++k;
  const Key& a = keys[k];
  const Key& b = keys[k + 1];
  if (a.interp == fx::kInterpHold || a.frame == b.frame) return {k, 0.0f};
  // Frames 10 and 20 with f = 15 give 0.5. A nonzero t is only returned here, so callers may read
  // keys[k + 1] whenever t is not 0.
  return {k, (f - static_cast<float>(a.frame)) / static_cast<float>(b.frame - a.frame)};
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

math::Vec3 key_position(const fx::S3dePositionKey& k) { return {k.x, k.y, k.z}; }

math::Vec3 bezier_position(const std::vector<fx::S3dePositionKey>& keys, float f) {
  // Groups of up to four keys, each sharing its last key with the next; a
  // group that starts at a holding key only holds until the next key.
  std::size_t i = 0;
  while (i + 1 < keys.size()) {
    // n counts the steps from the group's first key to its last. Five keys make a group over keys
    // 0 to 3 and then a straight one over 3 to 4. Only the first key's interp is looked at, so a
    // hold on an inner key has no effect.
    std::size_t n = keys[i].interp == fx::kInterpHold ? 1 : std::min<std::size_t>(3, keys.size() - 1 - i);
    if (f < static_cast<float>(keys[i + n].frame)) {
      if (keys[i].interp == fx::kInterpHold) return key_position(keys[i]);
      float span = static_cast<float>(keys[i + n].frame - keys[i].frame);
      // Time runs over the whole group, and the frames of its inner keys play no part: keys at 0,
      // 1, 2 and 30 give t = 0.5 at f = 15.
      float t = span == 0 ? 0.0f : (f - static_cast<float>(keys[i].frame)) / span;
      std::array<math::Vec3, 4> p{};
      for (std::size_t j = 0; j <= n; ++j) p[j] = key_position(keys[i + j]);
      // De Casteljau's scheme in place: each level blends neighbouring points until one is left. j
      // must go upwards, because p[j + 1] has to hold the previous level's value when p[j] is
      // overwritten.
      for (std::size_t level = n; level > 0; --level) {
        for (std::size_t j = 0; j < level; ++j) {
          p[j] = math::add(math::scale(p[j], 1 - t), math::scale(p[j + 1], t));
        }
      }
      return p[0];
    }
    i += n;
  }
  return key_position(keys.back());
}

// The polar creation offset of the position key segment at f.
math::Vec3 polar_offset(const std::vector<fx::S3dePositionKey>& keys, float f) {
  if (keys.empty()) return {};
  auto [k, t] = segment(keys, f);
  float p = keys[k].p, q = keys[k].q;
  // Radius and angle are blended separately, so the offset sweeps round in the xz plane rather
  // than cutting straight across between two keys.
  if (t != 0) {
    p = lerp(p, keys[k + 1].p, t);
    q = lerp(q, keys[k + 1].q, t);
  }
  return {p * std::cos(q * kDegToRad), 0, p * std::sin(q * kDegToRad)};
}

// h comes in as the last counter used by the previous particle and leaves as the last one used
// here, so an object's particles must be built in order of j.
S3deParticle build_particle(const fx::S3deObject& o, int32_t j, uint32_t& h) {
  S3deParticle p;
  const auto& keys = o.position_keys;
  float first = keys.empty() ? 0.0f : static_cast<float>(keys.front().frame);
  float last = keys.empty() ? 0.0f : static_cast<float>(keys.back().frame);
  // Births are spaced evenly from the first position key to the last, both included: five
  // particles over frames 0 to 40 are born at 0, 10, 20, 30 and 40. Below two particles the
  // division would be by zero.
  p.birth_frame =
      o.count < 2 ? first : first + (last - first) * static_cast<float>(j) / static_cast<float>(o.count - 1);

  uint32_t hp = h;
  float lifetime = static_cast<float>(o.child_frame);
  // The lifetime takes a draw only when it has a spread; without one, all later draws sit one
  // counter earlier.
  if (o.child_frame_spread != 0) {
    hp = h + G;
    // A lifetime clamped to 0 makes birth and death the same frame, and particle_motion never
    // shows such a particle.
    lifetime = std::max(0.0f, static_cast<float>(o.child_frame) + o.child_frame_spread * (R(hp) - 0.5f));
  }
  p.death_frame = p.birth_frame + lifetime;
  const uint32_t c = hp + 2 * G;
  p.offset_x = draw(o.offset_x, R(hp + G));
  p.offset_y = draw(o.offset_y, R(c));

  math::Vec3 creation = polar_offset(keys, p.birth_frame);
  uint32_t k = c;
  if (o.create_distance != 0 && (o.create_pos_type == 1 || o.create_pos_type == 2)) {
    const bool ball = o.create_pos_type == 1;
    const uint32_t per = ball ? 3 : 2;
    math::Vec3 point{1, 0, 0};
    // This is the counter after every attempt has failed, in which case the point stays at (1, 0,
    // 0). A hit replaces it with the end of the accepted attempt: a ball point found on the third
    // try leaves k at c + 9G.
    k = c + static_cast<uint32_t>(kMaxSampleAttempts) * per * G;
    for (uint32_t a = 0; a < static_cast<uint32_t>(kMaxSampleAttempts); ++a) {
      math::Vec3 v = ball ? math::Vec3{signed_unit(c + (3 * a + 1) * G), signed_unit(c + (3 * a + 2) * G),
                                       signed_unit(c + (3 * a + 3) * G)}
                          : math::Vec3{signed_unit(c + (2 * a + 1) * G), 0, signed_unit(c + (2 * a + 2) * G)};
      // Dropping the corners of the cube or square leaves points spread evenly through the unit
      // ball or disc, none further out than create_distance once scaled.
      if (math::dot(v, v) <= 1) {
        point = v;
        k = c + per * (a + 1) * G;
        break;
      }
    }
    creation = math::add(creation, math::scale(point, o.create_distance));
  }
  p.start_position = math::add(position_at(keys, o.move_type, p.birth_frame), creation);
  // Kept apart from start_position so that particle_motion can move or turn the offset with the
  // emitter.
  p.offset = creation;
  // A difference across the birth frame. On the first or last key one of the samples clamps to
  // that key, which still leaves a direction; an emitter at rest gives zero.
  p.emitter_direction = normalised_or_zero(math::sub(position_at(keys, o.move_type, p.birth_frame + kTangentStep),
                                                     position_at(keys, o.move_type, p.birth_frame - kTangentStep)));

  const math::Vec3 field = {o.direction[0], o.direction[1], o.direction[2]};
  switch (o.dir_type) {
    case 1:
    case 2:
    case 3: {
      math::Vec3 axis = o.dir_type == 1   ? normalised_or_zero(field)
                        : o.dir_type == 2 ? p.emitter_direction
                                          : math::scale(p.emitter_direction, -1);
      // Only the fixed axis has a fallback. Types 2 and 3 keep a zero axis when the emitter is at
      // rest.
      if (o.dir_type == 1 && axis == math::Vec3{}) axis = {0, 1, 0};
      p.direction = axis;
      if (o.direction_angle > 0) {
        // The angle is measured from the axis to the cone's edge: 60 degrees accepts samples whose
        // dot product with the axis is at least about 0.5. With a zero axis the dot product is 0,
        // so a limit above 0 rejects every attempt and the direction stays zero.
        const float limit = std::cos(o.direction_angle * kDegToRad);
        // If no sample falls in the cone, the axis itself remains the direction and the counters
        // of all attempts count as used.
        uint32_t next = k + 2 * static_cast<uint32_t>(kMaxSampleAttempts) * G;
        for (uint32_t a = 0; a < static_cast<uint32_t>(kMaxSampleAttempts); ++a) {
          math::Vec3 s = sphere_sample(k + 2 * a * G);
          if (math::dot(s, axis) >= limit) {
            p.direction = s;
            next = k + 2 * (a + 1) * G;
            break;
          }
        }
        k = next;
      }
      break;
    }
    case 4: {
      // The field is turned by the emitter's rotation at birth, so later turns do not alter this
      // stored direction. No draws are used.
      auto rot = vector_at(o.rotation_keys, {0, 0, 0}, p.birth_frame);
      p.direction = rotate(emitter_rotation(rot), normalised_or_zero(field));
      break;
    }
    case 5: {
      math::Vec3 u = sphere_sample(k);
      k += 2 * G;
      // The cross product with a random vector gives a random direction at right angles to the
      // field; without a field any direction will do.
      p.direction = field == math::Vec3{} ? u : normalised_or_zero(math::cross(field, u));
      break;
    }
    // Outwards from the emitter's position at birth; a particle created exactly there gets no
    // direction and does not travel along one.
    case 6: p.direction = normalised_or_zero(creation); break;
    default:
      p.direction = sphere_sample(k);
      k += 2 * G;
      break;
  }

  // From here the draws are a fixed block of 18, each value at its own counter. The step added to
  // h at the end must match the last index used.
  const uint32_t b = k;
  p.speed = draw(o.speed, R(b + G));
  p.acceleration = draw(o.acceleration, R(b + 2 * G));
  p.move_distance = draw(o.move_distance, R(b + 3 * G));
  p.move_curve = draw(o.move_curve, R(b + 4 * G));
  p.begin_size = draw(o.begin_size, R(b + 5 * G));
  p.end_size = draw(o.end_size, R(b + 6 * G));
  p.begin_size_x = draw(o.begin_size_x, R(b + 7 * G));
  p.end_size_x = draw(o.end_size_x, R(b + 8 * G));
  p.begin_size_y = draw(o.begin_size_y, R(b + 9 * G));
  p.end_size_y = draw(o.end_size_y, R(b + 10 * G));
  p.begin_rot = {draw(o.begin_rot_x, R(b + 11 * G)), draw(o.begin_rot_y, R(b + 12 * G)),
                 draw(o.begin_rot_z, R(b + 13 * G))};
  p.end_rot = {draw(o.end_rot_x, R(b + 14 * G)), draw(o.end_rot_y, R(b + 15 * G)), draw(o.end_rot_z, R(b + 16 * G))};
  p.alpha_fade_in_frame = draw(o.alpha_fade_in_frame, R(b + 17 * G));
  p.alpha_fade_out_frame = draw(o.alpha_fade_out_frame, R(b + 18 * G));
  h = b + 18 * G;
  return p;
}

}  // namespace

// Returns nothing as soon as one object or the running total passes its cap. Four objects of 65536
// reach the total exactly and pass; one more particle fails. Stopping early also keeps the sum
// from overflowing.
std::optional<int64_t> checked_particle_count(const fx::S3deEffect& effect) {
  int64_t total = 0;
  for (const auto& o : effect.objects) {
    if (o.kind == fx::kKindCamera) continue;
    if (o.count > kMaxParticlesPerObject) return std::nullopt;
    if (o.count > 0) total += o.count;
    if (total > kMaxParticlesPerEffect) return std::nullopt;
  }
  return total;
}

// Applies no caps, unlike checked_particle_count.
int64_t particle_total(const fx::S3deEffect& effect) {
  int64_t total = 0;
  for (const auto& o : effect.objects) {
    if (o.kind != fx::kKindCamera) total += std::max<int64_t>(o.count, 0);
  }
  return total;
}

// The effect pointer must not be null. Without an archive the state simply has no sound, and
// update_state then skips all sound handling.
S3deEffectState build_state(std::shared_ptr<const Effect> effect, const archive::Archive* archive) {
  S3deEffectState state;
  const std::string& name = effect->definition.name;
  if (archive) {
    auto sep = name.rfind('\\');
    // The part after the last backslash, or the whole name if there is none. It is a view into the
    // definition's own string.
    std::string_view base = sep == std::string::npos ? std::string_view(name) : std::string_view(name).substr(sep + 1);
    state.sound = model::archive_lookup(*archive, name, base, ".wav");
  }
  for (const auto& o : effect->definition.objects) {
    S3deObjectState os;
    if (o.kind != fx::kKindCamera && o.count >= 1) {
      // The loader refuses effects over the caps; the clamp keeps a caller
      // that skipped that check from allocating without bound.
      const int32_t count = static_cast<int32_t>(std::min<int64_t>(o.count, kMaxParticlesPerObject));
      os.particles.reserve(static_cast<std::size_t>(count));
      // Each object starts its sequence afresh, so its particles do not depend on the other
      // objects in the effect.
      uint32_t h = 0;
      for (int32_t j = 0; j < count; ++j) os.particles.push_back(build_particle(o, j, h));
    }
    // Cameras and empty objects get a state too, because update_state pairs states with
    // definitions by index.
    state.objects.push_back(std::move(os));
  }
  state.effect = std::move(effect);
  return state;
}

math::Vec3 position_at(const std::vector<fx::S3dePositionKey>& keys, int32_t move_type, float f) {
  if (keys.empty()) return {};
  // Both ends are settled before the curve is chosen, so the Bezier and linear paths only see
  // frames strictly inside the list.
  if (!(f > static_cast<float>(keys.front().frame))) return key_position(keys.front());
  if (f >= static_cast<float>(keys.back().frame)) return key_position(keys.back());
  if (move_type == 1) return bezier_position(keys, f);
  auto [k, t] = segment(keys, f);
  if (t == 0) return key_position(keys[k]);
  const auto& a = keys[k];
  const auto& b = keys[k + 1];
  return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)};
}

math::Vec3 vector_at(const std::vector<fx::S3deVectorKey>& keys, const math::Vec3& fallback, float f) {
  if (keys.empty()) return fallback;
  auto [k, t] = segment(keys, f);
  const auto& a = keys[k];
  if (t == 0) return {a.first, a.second, a.third};
  const auto& b = keys[k + 1];
  return {lerp(a.first, b.first, t), lerp(a.second, b.second, t), lerp(a.third, b.third, t)};
}

float scalar_at(const std::vector<fx::S3deScalarKey>& keys, float f) {
  // An object without keys is neutral: the value 1 leaves the product it goes into unchanged.
  if (keys.empty()) return 1.0f;
  auto [k, t] = segment(keys, f);
  return t == 0 ? keys[k].value : lerp(keys[k].value, keys[k + 1].value, t);
}

std::optional<CameraPose> update_state(S3deEffectState& state, bool reset, const math::Mat4& instance_matrix, float f,
                                       float base_pitch, float base_yaw, float base_roll) {
  if (state.sound) {
    bool start = false;
    // A reset only stops the sound; the next update without a reset starts it again from that
    // update's frame.
    if (state.sound_playing && reset) {
      state.sound_commands.push_back({SoundOp::kStop, 0});
      state.sound_playing = false;
    } else if (state.sound_playing && !reset && state.last_frame > f + kSoundRestartFrames) {
      state.sound_commands.push_back({SoundOp::kStop, 0});
      start = true;
    } else if (!state.sound_playing && !reset) {
      start = true;
    }
    if (start) {
      // Playback starts where the effect is, not at the beginning: frame 45 gives 1500 ms.
      // Negative frames start at 0.
      int32_t ms = core::saturating_i32(1000.0f * f / kSoundFramesPerSecond);
      state.sound_commands.push_back({SoundOp::kPlay, std::max(ms, 0)});
      state.sound_playing = true;
    }
    state.last_frame = f;
  }

  const auto& objects = state.effect->definition.objects;
  const std::size_t n = std::min(objects.size(), state.objects.size());
  // particle_motion reads the values left here, so the update for a frame must come before the
  // poses of that frame.
  for (std::size_t i = 0; i < n; ++i) {
    const fx::S3deObject& o = objects[i];
    S3deObjectState& s = state.objects[i];
    s.position = position_at(o.position_keys, o.move_type, f);
    s.rotation = vector_at(o.rotation_keys, {0, 0, 0}, f);
    s.emitter_matrix = emitter_rotation(s.rotation);
    if (o.kind == fx::kKindCamera) continue;
    s.size = scalar_at(o.size_keys, f);
    s.size_x = scalar_at(o.size_x_keys, f);
    s.size_y = scalar_at(o.size_y_keys, f);
    s.alpha = scalar_at(o.alpha_keys, f);
    s.mul_color = vector_at(o.mul_color_keys, {1, 1, 1}, f);
    s.add_color = vector_at(o.add_color_keys, {0, 0, 0}, f);
  }

  // The first running camera drives; else the finished one that ended last
  // (then the later start, then the earlier object) holds its last pose.
  std::optional<std::size_t> running, finished;
  for (std::size_t i = 0; i < n; ++i) {
    const fx::S3deObject& o = objects[i];
    if (o.kind != fx::kKindCamera || o.position_keys.empty()) continue;
    float first = static_cast<float>(o.position_keys.front().frame);
    float last = static_cast<float>(o.position_keys.back().frame);
    // The last frame is not included, so a camera whose keys share one frame never runs and counts
    // as finished at once.
    if (first <= f && f < last) {
      running = i;
      break;
    }
    if (f >= last) {
      if (!finished) {
        finished = i;
      } else {
        const auto& w = objects[*finished].position_keys;
        float wl = static_cast<float>(w.back().frame), wf = static_cast<float>(w.front().frame);
        // Strict comparisons let the earlier object win a full tie.
        if (last > wl || (last == wl && first > wf)) finished = i;
      }
    }
  }
  std::optional<std::size_t> driver = running ? running : finished;
  if (!driver) return std::nullopt;
  const S3deObjectState& s = state.objects[*driver];
  math::Vec3 pos = s.position;
  // Only the position is held at the last key. The rotation was evaluated from its own keys at f
  // and can go on turning after the position keys have ended.
  if (!running) {
    const auto& last = objects[*driver].position_keys.back();
    pos = key_position(last);
  }
  CameraPose pose;
  pose.position = math::transform_point(instance_matrix, pos);
  // The instance matrix moves the position but not the angles, which are only added to the base.
  // Roll is negated after the sum: base 10 and key 5 give -15.
  pose.pitch = base_pitch + s.rotation[0];
  pose.yaw = base_yaw + s.rotation[1];
  pose.roll = -(base_roll + s.rotation[2]);
  return pose;
}

S3deParticlePose particle_motion(const fx::S3deObject& o, const S3deObjectState& s, const S3deParticle& p, float scale,
                                 float f) {
  S3deParticlePose pose;
  // Alive from the birth frame up to, but not including, the death frame; otherwise the pose keeps
  // its defaults with alive false.
  if (f < p.birth_frame || f >= p.death_frame) return pose;
  pose.alive = true;
  const float life = p.death_frame - p.birth_frame;
  const float t = life > 0 ? (f - p.birth_frame) / life : 0.0f;
  const float tau = (f - p.birth_frame) * kTravelSecondsPerFrame;

  float m = tau;
  const float v = p.speed, g = p.acceleration;
  // A particle that brakes halts when its speed reaches zero instead of running back. With speed
  // 6, acceleration -2 and tau 5, time is cut to 3 and the distance is 9; uncut it would have
  // fallen back to 5.
  if (g < 0) {
    float stop = -v / g;
    if (stop <= tau) m = stop;
  }
  // The squares are taken first: 0.5 g (m m), and 0.5 gravity (tau tau) below.
  float dist = 0.5f * g * (m * m) + v * m;
  if (p.move_distance != 0) {
    float e = life > 0 ? std::min(t, 1.0f) : 0.0f;
    float power = p.move_curve;
    // The curve shapes how move_distance is spread over the life. Halfway through, power 2 gives
    // 0.25 (slow start) and power -2 gives 0.75 (fast start); powers from -1 to 1 stay linear.
    if (power > 1) {
      e = std::pow(e, power);
    } else if (power < -1) {
      e = 1 - std::pow(1 - e, -power);
    }
    dist += p.move_distance * e;
  }
  math::Vec3 displacement = math::scale(p.direction, dist);
  if (o.free_fall) {
    // Fall with drag proportional to speed, which levels off at mass times gravity over
    // resistance: mass 2 and resistance 4 approach about 4.9 units per second. Both values must be
    // nonzero because each is a divisor.
    if (o.mass != 0 && o.air_resistance != 0) {
      float M = o.mass, k = o.air_resistance;
      displacement[1] -= (tau - (M / k) * (1 - std::exp(-k * tau / M))) * M * kGravity / k;
    } else {
      displacement[1] -= 0.5f * kGravity * (tau * tau);
    }
  }

  // Type 1 follows the emitter's position, type 2 its turn about the place where it stood at
  // birth, and type 3 both. Any other type stays where it was launched.
  switch (o.emitter_link_type) {
    case 1: pose.position = math::add(math::add(p.offset, s.position), displacement); break;
    case 2:
    case 3: {
      // The displacement turns along with the offset, and the fall is already part of it, so for
      // these types falling follows the emitter's tilted y axis.
      math::Vec3 turned = rotate(s.emitter_matrix, math::add(p.offset, displacement));
      pose.position = o.emitter_link_type == 2 ? math::add(turned, math::sub(p.start_position, p.offset))
                                               : math::add(turned, s.position);
      break;
    }
    default: pose.position = math::add(p.start_position, displacement); break;
  }

  // scale enlarges the particle but not its path. The billboard sizes below are built on this
  // value, so they already include it.
  pose.size = scale * lerp(p.begin_size, p.end_size, t) * s.size;
  pose.billboard_size = {s.size_x * pose.size * lerp(p.begin_size_x, p.end_size_x, t),
                         s.size_y * pose.size * lerp(p.begin_size_y, p.end_size_y, t)};
  math::Vec3 rot = {lerp(p.begin_rot[0], p.end_rot[0], t), lerp(p.begin_rot[1], p.end_rot[1], t),
                    lerp(p.begin_rot[2], p.end_rot[2], t)};
  // Ry(-y) Rx(-x) Rz(z), written out.
  const float a = -rot[0] * kDegToRad, b = -rot[1] * kDegToRad, c = rot[2] * kDegToRad;
  const float cx = std::cos(a), sx = std::sin(a), cy = std::cos(b), sy = std::sin(b);
  const float cz = std::cos(c), sz = std::sin(c);
  // clang-format off
  pose.rotation = {cy * cz + sy * sx * sz,  cx * sz, -sy * cz + cy * sx * sz, 0,
                   -cy * sz + sy * sx * cz, cx * cz, sy * sz + cy * sx * cz,  0,
                   sy * cx,                 -sx,     cy * cx,                 0,
                   0,                       0,       0,                       1};
  // clang-format on
  return pose;
}

}  // namespace scene3d::s3de
