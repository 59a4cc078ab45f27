// The .3de effect runtime: particles built from the counter sequence,
// creation points and direction cones, key evaluation, particle travel, the
// effect sound and camera objects, and the target access effects use.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "model_fixtures.h"
#include "scene3d/effect_runtime.h"
#include "scene3d/instance_load.h"
#include "scene3d/motion.h"
#include "scene3d/operations.h"
#include "scene3d/particle.h"
#include "scene3d/target_links.h"
#include "testing/log_capture.h"

namespace effect_runtime_test {

namespace {

using namespace scene3d;
using namespace scene3d::s3de;
using model3d::s3de::S3deObject;
using model3d::s3de::S3dePositionKey;

// An interp of 1 moves on towards the next key, while 0 holds the key's value until the next key's
// frame.
S3dePositionKey pkey(int32_t frame, math::Vec3 p, int32_t interp = 1) {
  S3dePositionKey k;
  k.frame = frame;
  k.interp = interp;
  k.x = p[0];
  k.y = p[1];
  k.z = p[2];
  return k;
}

// The emitter runs along +x at one unit per frame from frame 0 to 10, so position and frame are
// the same number. Births are spread evenly over the key range and each particle lives 30 frames;
// a count of 3 gives births at 0, 5 and 10.
S3deObject emitter(int32_t count) {
  S3deObject o;
  o.count = count;
  o.child_frame = 30;
  o.position_keys = {pkey(0, {0, 0, 0}), pkey(10, {10, 0, 0})};
  return o;
}

// Fills in the definition alone, with no textures or polygon models; building the state and moving
// particles do not need them.
std::shared_ptr<const Effect> effect_of(std::vector<S3deObject> objects) {
  auto e = std::make_shared<Effect>();
  e->definition.name = "fx\\boom";
  e->definition.objects = std::move(objects);
  return e;
}

TEST(EffectBuild, ParticleCountsAndBirthFrames) {
  auto camera = emitter(5);
  camera.kind = model3d::s3de::kKindCamera;
  auto no_keys = emitter(3);
  no_keys.position_keys.clear();
  // The order matters because the checks below go by index. A count of zero or less makes no
  // particles, and neither does a camera, even with a count of 5.
  auto s = build_state(effect_of({emitter(0), emitter(-2), camera, emitter(1), emitter(3), no_keys}), nullptr);
  ASSERT_EQ(s.objects.size(), 6u);
  EXPECT_TRUE(s.objects[0].particles.empty());
  EXPECT_TRUE(s.objects[1].particles.empty());
  EXPECT_TRUE(s.objects[2].particles.empty());
  ASSERT_EQ(s.objects[3].particles.size(), 1u);
  // A single particle is born at the first key. The even spacing (last - first) / (count - 1)
  // would divide by zero here.
  EXPECT_EQ(s.objects[3].particles[0].birth_frame, 0);
  ASSERT_EQ(s.objects[4].particles.size(), 3u);
  EXPECT_EQ(s.objects[4].particles[1].birth_frame, 5);
  EXPECT_EQ(s.objects[4].particles[2].birth_frame, 10);
  // Birth at 10 plus the lifetime of 30.
  EXPECT_EQ(s.objects[4].particles[2].death_frame, 40);
  // Without position keys there is no range to spread births over, so all of them fall on frame 0.
  for (const auto& p : s.objects[5].particles) EXPECT_EQ(p.birth_frame, 0);
  EXPECT_FALSE(s.sound);
  EXPECT_EQ(s.last_frame, 0);
  EXPECT_FALSE(s.sound_playing);
  // Built again, the same particles: the counter starts at 0 per object.
  auto again = build_state(effect_of({emitter(0), emitter(-2), camera, emitter(1), emitter(3), no_keys}), nullptr);
  EXPECT_EQ(again.objects[4].particles[1].direction, s.objects[4].particles[1].direction);
  auto dead = emitter(1);
  // A particle is alive from its birth frame up to, but not including, its death frame. With a
  // lifetime of 0 that range is empty.
  dead.child_frame = 0;
  auto d = build_state(effect_of({dead}), nullptr);
  EXPECT_FALSE(particle_motion(dead, d.objects[0], d.objects[0].particles[0], 1, 0).alive);
}

// Which counter each draw takes, worked out from the sequence: without a
// lifetime spread h' = h, the offsets read h' + G and c = h' + 2G, a fixed
// direction draws nothing, the ranges read b + G ... b + 18G with b = c, and
// the next particle starts at b + 18G. A spread moves h' to h + G.
TEST(EffectBuild, RangesDrawFromTheCounterSequence) {
  // The counters are unsigned 32-bit numbers, so multiples such as 21 * G wrap around. The
  // expected values must be computed in the same type to reach the same draws.
  const uint32_t G = particle::kCounterStep;
  const auto R = [](uint32_t x) { return particle::rand01(x); };
  S3deObject o = emitter(2);
  o.position_keys = {pkey(10, {0, 0, 0}), pkey(30, {4, 0, 0})};
  // Both keys carry the same polar pair, so the offset does not depend on the birth frame:
  // distance 2 at 90 degrees gives (0, 0, 2).
  o.position_keys[0].p = o.position_keys[1].p = 2;
  o.position_keys[0].q = o.position_keys[1].q = 90;
  o.dir_type = 1;
  // The length of 2 is deliberate, as the particle must receive the unit vector (0, 1, 0).
  o.direction = {0, 2, 0};
  // A range is a base and a full width around it: 10 + 4 * (R - 0.5) lies between 8 and 12.
  o.speed = {10, 4};
  o.offset_x = o.offset_y = {0, 1};
  o.begin_size = {1, 2};
  o.alpha_fade_out_frame = {5, 2};
  auto s = build_state(effect_of({o}), nullptr);
  ASSERT_EQ(s.objects[0].particles.size(), 2u);
  const auto& p0 = s.objects[0].particles[0];
  const auto& p1 = s.objects[0].particles[1];
  EXPECT_EQ(std::pair(p0.birth_frame, p1.birth_frame), std::pair(10.0f, 30.0f));
  EXPECT_EQ(p0.death_frame, 40);
  // With h' = 0 the offsets read G and 2G, and b is 2G. The speed then reads b + G = 3G,
  // begin_size b + 5G = 7G and the fade-out frame b + 18G = 20G. Adding, dropping or reordering a
  // draw shifts every later value.
  EXPECT_EQ(p0.offset_x, 1 * (R(G) - 0.5f));
  EXPECT_EQ(p0.offset_y, 1 * (R(2 * G) - 0.5f));
  EXPECT_EQ(p0.speed, 10 + 4 * (R(3 * G) - 0.5f));
  EXPECT_EQ(p0.begin_size, 1 + 2 * (R(7 * G) - 0.5f));
  EXPECT_EQ(p0.alpha_fade_out_frame, 5 + 2 * (R(20 * G) - 0.5f));
  // The second particle continues from 20G, so each of its counters is 20G above the first one's:
  // 21G for the offset and 23G for the speed.
  EXPECT_EQ(p1.offset_x, 1 * (R(21 * G) - 0.5f));
  EXPECT_EQ(p1.speed, 10 + 4 * (R(23 * G) - 0.5f));
  EXPECT_EQ(p0.direction, (math::Vec3{0, 1, 0}));
  // The polar offset (p cos q, 0, p sin q) of the key segment, then the
  // emitter's tangent around the birth frame.
  EXPECT_NEAR(p0.offset[0], 0, 1e-6);
  EXPECT_NEAR(p0.offset[2], 2, 1e-6);
  // The start position is where the emitter stands at the birth frame; at frame 30 the second key
  // puts it at x = 4.
  EXPECT_NEAR(p1.start_position[0], 4, 1e-6);
  EXPECT_EQ(p0.emitter_direction, (math::Vec3{1, 0, 0}));

  // The spread takes one draw at G and moves everything after it by G, so c becomes 3G. The random
  // direction then uses 4G and 5G, and the speed reads 6G instead of 3G.
  o.child_frame_spread = 10;
  o.dir_type = 0;
  auto t = build_state(effect_of({o}), nullptr);
  const auto& r0 = t.objects[0].particles[0];
  // The lifetime lies between 25 and 35 frames. The clamp at 0 keeps a spread wider than its base
  // from placing death before birth.
  EXPECT_EQ(r0.death_frame, 10 + std::max(0.0f, 30 + 10 * (R(G) - 0.5f)));
  EXPECT_EQ(r0.offset_x, 1 * (R(2 * G) - 0.5f));
  EXPECT_EQ(r0.offset_y, 1 * (R(3 * G) - 0.5f));
  // A random direction takes z = s(k + G) and the angle 2 pi R(k + 2G) at k = c.
  const float z = 2 * R(4 * G) - 1, a = 6.2831855f * R(5 * G);
  EXPECT_NEAR(r0.direction[2], z, 1e-6);
  // A height z and an angle around the axis give a unit vector when the circle at that height has
  // the radius sqrt(1 - z * z).
  EXPECT_NEAR(r0.direction[0], std::sqrt(1 - z * z) * std::cos(a), 1e-5);
  EXPECT_EQ(r0.speed, 10 + 4 * (R(6 * G) - 0.5f));
}

TEST(EffectBuild, CreationPointsStayInTheBallAndTheDisc) {
  auto ball = emitter(200);
  // Type 1 places particles in a ball of radius create_distance. Type 2, used below, places them
  // in a flat disc in the x-z plane, so y stays exactly 0.
  ball.create_pos_type = 1;
  ball.create_distance = 2;
  auto disc = emitter(200);
  disc.create_pos_type = 2;
  disc.create_distance = 3;
  auto s = build_state(effect_of({ball, disc}), nullptr);
  float largest = 0;
  for (const auto& p : s.objects[0].particles) {
    float len = math::length(p.offset);
    // The small allowance covers rounding when a point near the surface is scaled by the radius.
    EXPECT_LE(len, 2.0f + 1e-5f);
    largest = std::max(largest, len);
  }
  EXPECT_GT(largest, 1.0f) << "the ball is filled, not only its centre";
  for (const auto& p : s.objects[1].particles) {
    EXPECT_EQ(p.offset[1], 0);
    EXPECT_LE(std::hypot(p.offset[0], p.offset[2]), 3.0f + 1e-5f);
  }
  // The first particle's first attempt, worked out from the counters: with
  // no lifetime spread c = 2G, and attempt 0 reads c + G, c + 2G, c + 3G.
  const uint32_t G = particle::kCounterStep, c = 2 * G;
  auto s_ = [](uint32_t x) { return 2 * particle::rand01(x) - 1; };
  math::Vec3 first = {s_(c + G), s_(c + 2 * G), s_(c + 3 * G)};
  // A point is drawn from the cube of side 2 and kept if it lies in the unit ball, then scaled by
  // the distance. When attempt 0 falls outside the ball, the offset comes from a later attempt and
  // this comparison does not apply.
  if (math::dot(first, first) <= 1) {
    auto expect = math::scale(first, 2);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(s.objects[0].particles[0].offset[i], expect[i]);
  }
}

TEST(EffectBuild, DirectionCones) {
  auto up = emitter(100);
  up.dir_type = 1;
  up.direction = {0, 2, 0};
  // The angle is measured from the axis to the edge of the cone. A direction within 10 degrees of
  // +y has a y part of at least cos 10, about 0.9848.
  up.direction_angle = 10;
  auto along = emitter(20);
  along.dir_type = 2;  // the emitter's tangent, +x
  auto back = emitter(20);
  // Type 3 is the reverse of type 2: it sends particles back along the emitter's path, which is -x
  // here.
  back.dir_type = 3;
  auto spread = emitter(100);
  spread.create_pos_type = 1;
  spread.create_distance = 1;
  // Type 6 sends each particle outwards along its own creation offset, so the emitter needs a
  // creation volume to give that offset a length.
  spread.dir_type = 6;
  auto s = build_state(effect_of({up, along, back, spread}), nullptr);
  const float limit = std::cos(10 * 0.017453292f);
  for (const auto& p : s.objects[0].particles) {
    EXPECT_GE(p.direction[1], limit - 1e-6f);
    EXPECT_NEAR(math::length(p.direction), 1, 1e-5);
  }
  // Without this check, an angle that had no effect would pass, since particles exactly on the
  // axis lie inside the cone as well.
  EXPECT_NE(s.objects[0].particles[0].direction, s.objects[0].particles[1].direction);
  for (const auto& p : s.objects[1].particles) EXPECT_NEAR(p.direction[0], 1, 1e-6);
  for (const auto& p : s.objects[2].particles) EXPECT_NEAR(p.direction[0], -1, 1e-6);
  for (const auto& p : s.objects[3].particles) {
    auto n = math::scale(p.offset, 1 / math::length(p.offset));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.direction[i], n[i], 1e-5);
  }
}

// Sets the fields by hand so that no random draw takes part. The particle starts at the origin and
// moves along +x, so position[0] is the distance travelled.
S3deParticle mover(float speed, float acceleration) {
  S3deParticle p;
  p.birth_frame = 0;
  p.death_frame = 1000;
  p.direction = {1, 0, 0};
  p.speed = speed;
  p.acceleration = acceleration;
  p.begin_size = p.end_size = 1;
  return p;
}

TEST(EffectMotion, DeceleratingParticleStopsAtItsDistance) {
  S3deObject o;
  S3deObjectState s;
  auto p = mover(10, -5);
  // Stops at tau = 2, that is frame 66.67, after travelling 10.
  EXPECT_NEAR(particle_motion(o, s, p, 1, 33.333333f).position[0], 10 * 1 - 2.5f, 1e-4);
  EXPECT_NEAR(particle_motion(o, s, p, 1, 66.7f).position[0], 10, 1e-4);
  // Long after the stop the distance is still 10. Without the cut at tau = 2 the formula would
  // carry the particle backwards.
  EXPECT_NEAR(particle_motion(o, s, p, 1, 500).position[0], 10, 1e-4);
  // The death frame itself no longer counts as alive, and neither does any frame before birth.
  EXPECT_FALSE(particle_motion(o, s, p, 1, 1000).alive);
  EXPECT_FALSE(particle_motion(o, s, p, 1, -1).alive);
}

// The travel 0.5 g m^2 + v m and the fall 0.5 x 9.80665 x tau^2, each square
// taken before it is multiplied in, in 32-bit floats.
TEST(EffectMotion, TravelAndFallSquareTheirTimeFirst) {
  S3deObject o;
  S3deObjectState s;
  const float speeds[] = {3.7f, 11.3f, 0.9f, 25.1f};
  // Both signs are needed: a negative acceleration can reach the stop, a positive one has none.
  const float accelerations[] = {1.3f, -0.7f, 2.9f, -12.3f, 0.45f};
  const float frames[] = {7.3f, 13.9f, 31.7f, 44.1f, 58.3f};
  for (float v : speeds) {
    for (float g : accelerations) {
      auto p = mover(v, g);
      p.death_frame = 1000;
      for (float f : frames) {
        const float tau = f * 0.03f;
        float m = tau;
        // Time is cut at the moment the speed reaches zero. For v = 3.7 and g = -12.3 that is
        // about 0.30, or frame 10, so frame 7.3 is still moving while frame 13.9 has stopped.
        if (g < 0 && -v / g <= tau) m = -v / g;
        // The comparison is exact, so the order of the products counts: (g * m) * m may differ
        // from g * (m * m) in the last bit.
        EXPECT_EQ(particle_motion(o, s, p, 1, f).position[0], 0.5f * g * (m * m) + v * m) << v << " " << g << " " << f;
      }
    }
  }
  o.free_fall = true;
  // With no speed and no acceleration the fall is the only movement, and it shows in y alone.
  auto p = mover(0, 0);
  p.death_frame = 1000;
  for (float f : frames) {
    const float tau = f * 0.03f;
    EXPECT_EQ(particle_motion(o, s, p, 1, f).position[1], 0 - 0.5f * 9.80665f * (tau * tau)) << f;
  }
}

TEST(EffectMotion, DistanceCurves) {
  S3deObject o;
  S3deObjectState s;
  struct Row {
    float curve;
    float expect;  // at a quarter of the life
  };
  // At t = 0.25 a curve of 2 starts slowly with t * t = 0.0625, and -2 starts fast with 1 - 0.75 *
  // 0.75 = 0.4375. The values 1, -1 and 0 all mean a straight line.
  const Row rows[] = {{1, 0.25f}, {-1, 0.25f}, {0, 0.25f}, {2, 0.0625f}, {-2, 1 - 0.5625f}};
  for (const auto& row : rows) {
    auto p = mover(0, 0);
    p.death_frame = 100;
    // A move distance sets the whole travel over the lifetime, so the particle moves although its
    // speed is 0.
    p.move_distance = 1;
    p.move_curve = row.curve;
    EXPECT_NEAR(particle_motion(o, s, p, 1, 25).position[0], row.expect, 1e-6) << row.curve;
  }
}

TEST(EffectMotion, FreeFallLinksAndSizes) {
  S3deObject o;
  o.free_fall = true;
  S3deObjectState s;
  s.position = {0, 0, 5};
  s.size = 2;
  s.size_x = 3;
  auto p = mover(0, 0);
  p.start_position = {1, 0, 0};
  p.begin_size_x = p.end_size_x = 1;
  p.begin_size_y = p.end_size_y = 1;
  // Frame 100 is tau = 3, which gives a fall of 0.5 * 9.80665 * 9, about 44.13.
  auto pose = particle_motion(o, s, p, 0.5f, 100);  // tau 3
  EXPECT_NEAR(pose.position[1], -0.5f * 9.80665f * 9, 1e-3);
  // Without a link the particle stays with its own start position, so the emitter's current z of 5
  // plays no part.
  EXPECT_EQ(pose.position[0], 1);
  // The scale argument 0.5, the particle's size 1 and the object's size 2 multiply to 1. The
  // billboard width below is 3 * 1, without the scale argument.
  EXPECT_FLOAT_EQ(pose.size, 0.5f * 1 * 2);
  EXPECT_FLOAT_EQ(pose.billboard_size[0], 3 * 1.0f);
  o.free_fall = false;
  o.emitter_link_type = 1;  // follows the emitter's current position
  p.offset = {0, 1, 0};
  // Once linked, the emitter's current (0, 0, 5) plus the offset (0, 1, 0) replaces the start
  // position, and x drops from 1 to 0.
  EXPECT_EQ(particle_motion(o, s, p, 1, 100).position, (math::Vec3{0, 1, 5}));
}

TEST(EffectMotion, RotationsFollowTheAxisOrder) {
  const float k = 0.017453292f;
  S3deObject o;
  o.emitter_link_type = 2;
  o.rotation_keys = {model3d::s3de::S3deVectorKey{1, 0, 10, 20, 30}};
  auto st = build_state(effect_of({o}), nullptr);
  // update_state must run before particle_motion: it works out the object's rotation for this
  // frame, which the linked offset is then turned by.
  update_state(st, false, math::kIdentity, 0, 0, 0, 0);
  auto p = mover(0, 0);
  p.begin_rot = {0, 0, 0};
  // The three angles differ so that a swapped axis or a changed order shows, since turns about
  // different axes do not commute. Frame 5 of a life of 10 gives half of each.
  p.end_rot = {40, 80, 120};
  p.death_frame = 10;
  p.offset = {1, 2, 3};
  // Equal to the offset on purpose. If the start position were added as well, the result would be
  // too far out by (1, 2, 3).
  p.start_position = {1, 2, 3};
  auto pose = particle_motion(o, st.objects[0], p, 1, 5);
  // Half way: (20, 40, 60) degrees as Ry(-y) Rx(-x) Rz(z).
  auto want =
      math::multiply(math::rotation_y(-40 * k), math::multiply(math::rotation_x(-20 * k), math::rotation_z(60 * k)));
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(pose.rotation[i], want[i], 1e-6) << i;
  // The offset turns with the emitter: Rz(30) Rx(-10) Ry(-20).
  auto e =
      math::multiply(math::rotation_z(30 * k), math::multiply(math::rotation_x(-10 * k), math::rotation_y(-20 * k)));
  auto turned = math::transform_point(e, {1, 2, 3});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose.position[i], turned[i], 1e-5) << i;
}

TEST(EffectKeys, HoldLinearAndBezierGroups) {
  std::vector<S3dePositionKey> keys = {pkey(0, {0, 0, 0}, 0), pkey(10, {10, 0, 0}), pkey(20, {20, 10, 0})};
  EXPECT_EQ(position_at(keys, 0, 5), (math::Vec3{0, 0, 0})) << "a holding key";
  // Halfway between the keys at 10 and 20, so x is 15 and y is 5.
  EXPECT_EQ(position_at(keys, 0, 15), (math::Vec3{15, 5, 0}));
  // Frames outside the key range take the nearest end key and are not extrapolated; an empty list
  // gives the zero vector.
  EXPECT_EQ(position_at(keys, 0, -4), (math::Vec3{0, 0, 0}));
  EXPECT_EQ(position_at(keys, 0, 99), (math::Vec3{20, 10, 0}));
  EXPECT_EQ(position_at({}, 0, 3), (math::Vec3{}));
  // Four keys make one cubic group: at t = 0.5 the point is (p0 + 3 p1 + 3 p2 + p3) / 8.
  std::vector<S3dePositionKey> curve = {pkey(0, {0, 0, 0}), pkey(10, {0, 8, 0}), pkey(20, {8, 8, 0}),
                                        pkey(30, {8, 0, 0})};
  // The second argument selects the curve. Frame 15 of 0 to 30 is t = 0.5, so x = (0 + 0 + 24 + 8)
  // / 8 = 4 and y = (0 + 24 + 24 + 0) / 8 = 6.
  auto mid = position_at(curve, 1, 15);
  EXPECT_NEAR(mid[0], (3 * 8 + 8) / 8.0f, 1e-5);
  EXPECT_NEAR(mid[1], (3 * 8 + 3 * 8) / 8.0f, 1e-5);
  // Without keys a scalar is 1, which changes nothing when multiplied in, and a vector is the
  // default the caller passes.
  EXPECT_EQ(scalar_at({}, 4), 1.0f);
  EXPECT_EQ(vector_at({}, {1, 2, 3}, 4), (math::Vec3{1, 2, 3}));
}

TEST(EffectSound, PlaysStopsAndRestartsAfterAJumpBack) {
  auto s = build_state(effect_of({emitter(0)}), nullptr);
  // An empty entry is enough: the commands depend on whether a sound is present, not on its data.
  s.sound = archive::ArchiveEntry{};
  using Op = SoundOp;
  struct Row {
    bool reset;
    float frame;
    std::vector<std::pair<Op, int32_t>> commands;
  };
  // The rows share one state, so their order matters. Start times are frame * 100 / 3 cut to whole
  // milliseconds: frame 3 gives 100 and frame 5 gives 166. The step from 8.6 back to 5 restarts
  // the sound. A second reset in a row adds no further stop, and a negative frame starts at 0.
  const Row rows[] = {
      {false, 3, {{Op::kPlay, 100}}},
      {false, 9, {}},
      {false, 8.6f, {}},  // back by 0.4 frame: keeps playing
      {false, 5, {{Op::kStop, 0}, {Op::kPlay, 166}}},
      {true, 5, {{Op::kStop, 0}}},
      {true, 6, {}},
      {false, -2, {{Op::kPlay, 0}}},
  };
  for (const auto& row : rows) {
    // update_state appends to the queue, so it is emptied here to see the commands of one row at a
    // time.
    s.sound_commands.clear();
    update_state(s, row.reset, math::kIdentity, row.frame, 0, 0, 0);
    std::vector<std::pair<Op, int32_t>> got;
    for (const auto& c : s.sound_commands) got.emplace_back(c.op, c.start_ms);
    EXPECT_EQ(got, row.commands) << row.frame;
    EXPECT_EQ(s.last_frame, row.frame);
  }
}

TEST(EffectSound, UpdateHandsCommandsToTheSinkAndEmptiesTheQueue) {
  crestor::CrPlugin p = crestor::new_plugin(2, nullptr);
  // Slot 3 is used instead of 0 so that the index handed to the sink can be told from a default
  // value.
  p.instances[3] = crestor::init_instance(2);
  auto& in = *p.instances[3];
  crestor::set_instance_type(in, 8);
  in.effect_state = build_state(effect_of({emitter(0)}), nullptr);
  in.effect_state->sound = archive::ArchiveEntry{};
  in.motion.state = crestor::TrackState::kLoop;
  // The loop is 10 frames long and 100 ms are 3 frames, so the 20 updates below cover 60 frames
  // and wrap several times. Each wrap is a jump back that stops and restarts the sound.
  in.motion.loop_end_frame = in.motion.end_frame = 10;
  std::vector<std::pair<std::size_t, SoundOp>> heard;
  auto sink = [&](std::size_t i, const S3deEffectState&, const S3deSoundCommand& c) { heard.emplace_back(i, c.op); };
  for (int k = 0; k < 20; ++k) crestor::update(p, 100, sink);
  EXPECT_TRUE(in.effect_state->sound_commands.empty());
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), (std::pair<std::size_t, SoundOp>{3, SoundOp::kPlay}));
  // Looping every 10 frames restarts the sound; without a sink nothing piles up.
  EXPECT_GT(heard.size(), 2u);
  // The queue must be emptied even when nobody listens, or each wrap would add commands that stay
  // there.
  for (int k = 0; k < 20; ++k) crestor::update(p, 100);
  EXPECT_TRUE(in.effect_state->sound_commands.empty());
}

TEST(EffectSound, EveryPluginsUpdateNamesThePluginOfEachCommand) {
  crestor::CrPluginTable table = crestor::new_plugin_table();
  for (std::size_t k : {0u, 1u}) {
    auto shared = std::make_shared<crestor::LockedPlugin>();
    shared->plugin = crestor::new_plugin(2, nullptr);
    crestor::CrPlugin& p = shared->plugin;
    p.bound = true;
    // Plugin k's effect sits in instance k + 2; plugin 1's has no sound.
    p.instances[k + 2] = crestor::init_instance(2);
    auto& in = *p.instances[k + 2];
    crestor::set_instance_type(in, 8);
    in.effect_state = build_state(effect_of({emitter(0)}), nullptr);
    if (k == 0) in.effect_state->sound = archive::ArchiveEntry{};
    in.motion.state = crestor::TrackState::kLoop;
    in.motion.loop_end_frame = in.motion.end_frame = 100;
    table.slots[k] = std::move(shared);
  }
  std::vector<std::tuple<uint32_t, std::size_t, SoundOp, int32_t>> heard;
  auto sink = [&](uint32_t plugin, std::size_t i, const S3deEffectState&, const S3deSoundCommand& c) {
    heard.emplace_back(plugin, i, c.op, c.start_ms);
  };
  // 200 ms bring the motion to frame 6, and 6 * 100 / 3 is the start time of 200 checked below.
  // The soundless effect in the other plugin adds nothing.
  crestor::update_plugins(table, 200, sink);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], std::make_tuple(0u, std::size_t{2}, SoundOp::kPlay, 200));
}

TEST(EffectCamera, TwoCameraTable) {
  auto first = emitter(0);
  first.kind = model3d::s3de::kKindCamera;
  first.position_keys = {pkey(0, {0, 0, 0}), pkey(60, {60, 0, 0})};
  auto second = emitter(0);
  second.kind = model3d::s3de::kKindCamera;
  // The ranges overlap from frame 30 to 60, which tests which camera wins while both have keys.
  second.position_keys = {pkey(30, {100, 0, 0}), pkey(90, {160, 0, 0})};
  second.rotation_keys = {model3d::s3de::S3deVectorKey{1, 0, 0, 0, 4}};
  auto s = build_state(effect_of({first, second}), nullptr);
  math::Mat4 placed = math::kIdentity;
  // Element 14 is the z translation of the instance's matrix, so each camera position must come
  // out moved by 5 in z.
  placed[14] = 5;
  struct Row {
    float frame;
    std::optional<float> x;
    float roll;
  };
  // Before the first key there is no camera pose. At 45 the first camera still leads with x = 45,
  // although the second would be at 115. At 60 the first one's range is over and the second takes
  // over at 130; past frame 90 it holds its last key at 160. The roll is the negated sum of the
  // given 10 and the key's z angle, so -10 and then -14.
  const Row rows[] = {{-5, std::nullopt, 0}, {10, 10, -10},  {45, 45, -10},
                      {60, 130, -14},        {90, 160, -14}, {200, 160, -14}};
  for (const auto& row : rows) {
    auto pose = update_state(s, false, placed, row.frame, 1, 2, 10);
    ASSERT_EQ(pose.has_value(), row.x.has_value()) << row.frame;
    if (!pose) continue;
    EXPECT_FLOAT_EQ(pose->position[0], *row.x) << row.frame;
    EXPECT_FLOAT_EQ(pose->position[2], 5) << row.frame;
    EXPECT_FLOAT_EQ(pose->roll, row.roll) << row.frame;
    EXPECT_FLOAT_EQ(pose->pitch, 1) << row.frame;
  }
}

TEST(EffectCamera, UpdateTakesOverThePluginCamera) {
  auto cam = emitter(0);
  cam.kind = model3d::s3de::kKindCamera;
  crestor::CrPlugin p = crestor::new_plugin(2, nullptr);
  p.instances[0] = crestor::init_instance(2);
  auto& in = *p.instances[0];
  crestor::set_instance_type(in, 8);
  in.pos = {0, 1, 0};
  // The position was set directly, so the flag is needed for update to rebuild the matrix that
  // places the camera at y = 1.
  in.transform_dirty = true;
  in.effect_state = build_state(effect_of({cam}), nullptr);
  in.motion.state = crestor::TrackState::kLoop;
  in.motion.loop_end_frame = in.motion.end_frame = 10;
  crestor::update(p, 100);  // frame 3
  EXPECT_TRUE(p.camera.override_active);
  EXPECT_FLOAT_EQ(p.camera.override_pos[0], 3);
  EXPECT_FLOAT_EQ(p.camera.override_pos[1], 1);
  // With the effect gone, the next update must hand the camera back; otherwise the plugin would
  // keep looking from the effect's last pose.
  in.effect_state.reset();
  crestor::update(p, 100);
  EXPECT_FALSE(p.camera.override_active);
}

TEST(EffectLoad, VariantTwoLoadsTheEffectItsSoundAndItsLoopRange) {
  using namespace model_fixtures;
  model3d::s3de::S3deEffect def;
  def.objects = {emitter(4)};
  def.loop_begin_frame = 0;  // below 1: the range starts at 0
  def.loop_end_frame = 48;
  model3d::s3de::S3deEffect open_end = def;
  open_end.loop_begin_frame = 12;
  open_end.loop_end_frame = -1;  // negative: the range ends where it starts
  model3d::s3de::S3deEffect huge = def;
  // One particle over the limit, which makes the count 65537 that the log line must name.
  huge.objects = {emitter(kMaxParticlesPerObject + 1)};
  // The sound is the .wav with the effect's own name. Its four bytes are no complete sound file,
  // so loading takes the entry as it is and does not decode it. fx\open has no .wav and must load
  // without a sound.
  auto p = crestor::new_plugin(2, archive_of({{"fx\\boom\\boom.3de", bytes(testing_support::write_3de(def))},
                                              {"fx\\boom\\boom.wav", bytes("RIFF")},
                                              {"fx\\open\\open.3de", bytes(testing_support::write_3de(open_end))},
                                              {"fx\\huge\\huge.3de", bytes(testing_support::write_3de(huge))}}));
  p.encoding = kUtf8;
  for (int i = 0; i < 3; ++i) {
    p.instances[i] = crestor::init_instance(2);
    crestor::set_instance_type(*p.instances[i], 8);
  }
  ASSERT_TRUE(crestor::load_instance(p, 0, "fx\\boom"));
  const auto& in = *p.instances[0];
  ASSERT_TRUE(in.effect_state);
  EXPECT_TRUE(in.effect_state->sound);
  EXPECT_EQ(in.effect_state->objects[0].particles.size(), 4u);
  // Loading sets the loop range but leaves the motion stopped; starting it is a separate step.
  EXPECT_EQ(in.motion.state, crestor::TrackState::kStop);
  EXPECT_EQ(in.motion.begin_frame, 0);
  EXPECT_EQ(in.motion.loop_end_frame, 48);
  ASSERT_TRUE(crestor::load_instance(p, 1, "fx\\open"));
  EXPECT_FALSE(p.instances[1]->effect_state->sound);
  EXPECT_EQ(p.instances[1]->motion.begin_frame, 12);
  EXPECT_EQ(p.instances[1]->motion.end_frame, 12);

  // Capturing starts after the two good loads, so the single line counted below belongs to the
  // refused effect.
  testing_support::LogCapture log;
  EXPECT_FALSE(crestor::load_instance(p, 2, "fx\\huge"));
  // The effect is refused as a whole rather than cut down to the limit, and the instance gets no
  // effect state.
  EXPECT_FALSE(p.instances[2]->effect_state);
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("fx\\huge"), std::string::npos);
  EXPECT_NE(lines[0].find("65537"), std::string::npos);
}

TEST(TargetLinks, SlotsNumbersAndBoneNames) {
  auto model = std::make_shared<CrModel>();
  CrBone a, b, c;
  // Two of the names differ in case alone and two are equal, which tests exact matching and the
  // choice among duplicates.
  a.name = "Hand";
  b.name = "hand";
  c.name = "hand";
  c.matrix[12] = 9;  // a second bone of the same name
  model->bones = {a, b, c};
  std::vector<crestor::InstanceSlot> table(4);
  table[0] = crestor::init_instance(2);
  table[0]->model = model;
  table[0]->pos = {1, 2, 3};
  // Each bone matrix is three rows of four with the translation at the end of a row, so the bones
  // sit at x = 0, 5 and 7.
  table[0]->bone_matrices = {
      {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0}};
  table[0]->transform_dirty = true;
  table[1] = crestor::init_instance(2);
  table[1]->column_radius = 4;
  // The list maps a link slot to a record in the table: slot 0 to record 0 and slot 1 to record 2,
  // which holds no instance.
  crestor::TargetLinks links(table, {0, 2});
  auto col = links.column(0);
  ASSERT_TRUE(col);
  EXPECT_EQ(col->pos, (math::Vec3{1, 2, 3}));
  EXPECT_FALSE(links.column(1)) << "record 2 is free";
  EXPECT_FALSE(links.column(2)) << "there is no slot 2";
  // A record number of -1 or one past the four records gives no result and must not be used as an
  // index.
  EXPECT_FALSE(crestor::TargetLinks(table, {-1, 9}).column(0));
  EXPECT_FALSE(crestor::TargetLinks(table, {-1, 9}).column(1));
  auto m = links.bone_matrix(0, "hand");
  ASSERT_TRUE(m);
  // The result is a 4 x 4 matrix with its x translation in element 12: the instance's 1 plus the
  // bone's 5. Picking the later bone of that name would give 8.
  EXPECT_EQ((*m)[12], 1 + 5) << "the first bone of that name, in world space";
  EXPECT_FALSE(links.bone_matrix(0, "HAND"));
  // The point is given in the bone's space. This bone is the identity, so (1, 0, 0) is just moved
  // by the instance's (1, 2, 3).
  EXPECT_EQ(links.bone_position(0, "Hand", {1, 0, 0}), (math::Vec3{2, 2, 3}));
  EXPECT_FALSE(crestor::TargetLinks(table, {1, 0}).bone_matrix(0, "hand")) << "no model";
}

}  // namespace

}  // namespace effect_runtime_test
