// 3-D motion benchmarks: the model matrix of one particle (billboard,
// straight and radial objects) and the pose of one .3de particle, at 1k and
// 10k particles, each beside the same matrix composition written with GLM
// and as plain column-major arithmetic (translate, basis, three axis
// rotations, scale); and the per-frame update of 20 skinned instances of 60
// bones.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <memory>
#include <vector>

#include "scene3d/effect_runtime.h"
#include "scene3d/motion.h"
#include "scene3d/particle.h"

namespace {

using namespace scene3d;
namespace pae = model3d::particle;

// --- The reference composition -------------------------------------------

struct M4 {
  // Column-major storage: row r of column c is m[c * 4 + r], so m[12] to m[14] hold the
  // translation. The brace lists in this file are therefore written one column after another.
  float m[16];
};

// Returns a * b for column vectors, so b acts on a point first and a second. The result goes into
// a separate o because each output cell reads a whole row of a and a whole column of b.
M4 mul(const M4& a, const M4& b) {
  M4 o;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      o.m[c * 4 + r] = a.m[r] * b.m[c * 4] + a.m[4 + r] * b.m[c * 4 + 1] + a.m[8 + r] * b.m[c * 4 + 2] +
                       a.m[12 + r] * b.m[c * 4 + 3];
    }
  }
  return o;
}

// Rotation by a radians about axis 0, 1 or 2 (x, y, z). It starts from the identity and overwrites
// the four cells of the plane the axis leaves free.
M4 axis_rotation(int axis, float a) {
  float c = std::cos(a), s = std::sin(a);
  M4 o = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  // Taking the next two axes in cyclic order gives all three rotations the same handedness. Axis 2
  // gives i = 0, j = 1, so s lands in m[1] and -s in m[4]; axis 1 gives i = 2, j = 0, so s lands
  // in m[8] and -s in m[2].
  int i = (axis + 1) % 3, j = (axis + 2) % 3;
  o.m[i * 4 + i] = c;
  o.m[i * 4 + j] = s;
  o.m[j * 4 + i] = -s;
  o.m[j * 4 + j] = c;
  return o;
}

M4 scaling(float x, float y, float z) { return {{x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}}; }

// The camera-facing basis with the position as fourth column.
M4 facing(const math::Vec3& q, const math::Vec3& dir, const math::Vec3& up) {
  // dir must not be zero and must not be parallel to up: either case divides by a zero length here
  // or at sl and fills the basis with NaN.
  float fl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  math::Vec3 f = {dir[0] / fl, dir[1] / fl, dir[2] / fl};
  math::Vec3 s = math::cross(f, up);
  float sl = std::sqrt(math::dot(s, s));
  s = {s[0] / sl, s[1] / sl, s[2] / sl};
  // Needs no normalising, since s and f are already perpendicular unit vectors. For dir (0, 0, -1)
  // and up (0, 1, 0), s is (1, 0, 0), u is (0, 1, 0) and -f is (0, 0, 1), so the basis is the
  // identity.
  math::Vec3 u = math::cross(s, f);
  return {{s[0], s[1], s[2], 0, u[0], u[1], u[2], 0, -f[0], -f[1], -f[2], 0, q[0], q[1], q[2], 1}};
}

// rot is in degrees and k turns it into radians. A point is scaled first, then rotated, then
// placed by base.
M4 reference_matrix(const math::Vec3& q, bool billboard, const math::Vec3& rot, float size) {
  constexpr float k = 0.017453292f;
  M4 base =
      billboard ? facing(q, {0, 0, -1}, {0, 1, 0}) : M4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, q[0], q[1], q[2], 1}};
  // Read from the right: y turns first, then x, then z, with x and y negated. glm_matrix has to
  // keep the same order and signs, or the two would time different compositions.
  M4 r = mul(axis_rotation(2, rot[2] * k), mul(axis_rotation(0, -rot[0] * k), axis_rotation(1, -rot[1] * k)));
  return mul(mul(base, r), scaling(size, size, size));
}

// The same composition with GLM.
glm::mat4 glm_matrix(const math::Vec3& q, bool billboard, const math::Vec3& rot, float size) {
  constexpr float k = 0.017453292f;
  const glm::mat4 one(1.0f);
  glm::mat4 base;
  if (billboard) {
    const glm::vec3 f = glm::normalize(glm::vec3(0, 0, -1));
    const glm::vec3 side = glm::normalize(glm::cross(f, glm::vec3(0, 1, 0)));
    const glm::vec3 up = glm::cross(side, f);
    base = glm::mat4(glm::vec4(side, 0), glm::vec4(up, 0), glm::vec4(-f, 0), glm::vec4(q[0], q[1], q[2], 1));
  } else {
    base = glm::translate(one, glm::vec3(q[0], q[1], q[2]));
  }
  // Each rotate starts from the identity, so the three factors stay separate matrices and the
  // products between them are part of the timed work, as in reference_matrix.
  const glm::mat4 r = glm::rotate(one, rot[2] * k, glm::vec3(0, 0, 1)) *
                      glm::rotate(one, -rot[0] * k, glm::vec3(1, 0, 0)) *
                      glm::rotate(one, -rot[1] * k, glm::vec3(0, 1, 0));
  return base * r * glm::scale(one, glm::vec3(size));
}

// --- Fixtures --------------------------------------------------------------

pae::ParticleObject object_of(int32_t move_type, int32_t type, int32_t count) {
  pae::ParticleObject o;
  o.type = type;
  o.move_type = move_type;
  o.particle_count = count;
  o.end_frame = 60;
  o.move_curve = 1.5f;
  o.child_frame = 20;
  o.child_length = 3;
  o.child_begin_slope = -0.5f;
  o.child_end_slope = 0.5f;
  o.child_create_end_frame = 40;
  o.size = {0.5f, 1.5f};
  o.rotation_end = {30, 60, 90};
  // Value-initialised, so only the first unit of each position is set to something. The path runs
  // from a random direction of radius 1 to the fixed point (0, 5, 0).
  pae::ParticlePos a{}, b{};
  a[0].kind = pae::PosUnitKind::RandomDirection;
  a[0].radius = 1;
  b[0].kind = pae::PosUnitKind::Absolute;
  b[0].offset = {0, 5, 0};
  o.pos = {a, b};
  return o;
}

void particle_matrices(benchmark::State& state, int32_t move_type, int32_t type) {
  const auto count = static_cast<int32_t>(state.range(0));
  auto effect = std::make_shared<particle::Effect>();
  effect->definition.objects = {object_of(move_type, type, count)};
  auto ps = crestor::new_particle_state(effect, crestor::kParticleSeed);
  const crestor::TargetLinks links({}, {-1, -1});
  // Done once, outside the timed loop, so that the loop measures the matrices alone and not the
  // state update.
  particle::update_state(ps, links, 10);
  const auto& os = ps.objects[0];
  const auto& o = effect->definition.objects[0];
  for (auto _ : state) {
    for (const auto& p : os.particles) {
      // Every particle is posed 7 frames after its own begin_frame, so they share one age whatever
      // their start.
      auto m = particle::particle_matrix({0, 0, 10}, {0, 0, -1}, os, o, p, p.begin_frame + 7);
      benchmark::DoNotOptimize(m);
    }
  }
  // One item is one particle. The figure uses the requested count, so it holds only while
  // os.particles has that many entries.
  state.SetItemsProcessed(state.iterations() * count);
}

// The same work per particle as the engine's straight particles: the life
// fraction, the eased point between two anchors, interpolated angles and size.
template <class Compose>
void composed_matrices(benchmark::State& state, bool billboard, Compose compose) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<float> begin(count);
  // Start frames repeat 0 to 39, so the inputs vary from particle to particle.
  for (std::size_t i = 0; i < count; ++i) begin[i] = static_cast<float>(i % 40);
  const math::Vec3 a = {0, 0, 0}, b = {0, 5, 0};
  for (auto _ : state) {
    for (float start : begin) {
      // Runs from 47/60 = 0.78 for start 0 down to 8/60 = 0.13 for start 39. The divisor 60, the
      // exponent 1.5, the angles 30, 60, 90 and the size 0.5 to 1.5 repeat values from object_of;
      // change them together.
      float t = (47 - start) / 60;
      // The clamp keeps pow from returning NaN for a negative base with a fractional exponent. At
      // t = 0.78, w is about 0.69 and the point sits near y = 3.5.
      float w = std::pow(std::max(t, 0.0f), 1.5f);
      math::Vec3 q = {a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w, a[2] + (b[2] - a[2]) * w};
      auto m = compose(q, billboard, {30 * t, 60 * t, 90 * t}, 0.5f + t);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

void BM_ParticleMatrixBillboard(benchmark::State& s) { particle_matrices(s, 1, pae::kBillboard); }
void BM_ParticleMatrixStraight(benchmark::State& s) { particle_matrices(s, 1, pae::kPolygon); }
// Has no hand-written counterpart, because composed_matrices only moves along a straight line
// between two fixed points.
void BM_ParticleMatrixRadial(benchmark::State& s) { particle_matrices(s, 2, pae::kPolygon); }
void BM_ReferenceMatrixBillboard(benchmark::State& s) { composed_matrices(s, true, reference_matrix); }
void BM_ReferenceMatrixPlain(benchmark::State& s) { composed_matrices(s, false, reference_matrix); }
void BM_GlmMatrixBillboard(benchmark::State& s) { composed_matrices(s, true, glm_matrix); }
void BM_GlmMatrixPlain(benchmark::State& s) { composed_matrices(s, false, glm_matrix); }
BENCHMARK(BM_ParticleMatrixBillboard)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ParticleMatrixStraight)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ParticleMatrixRadial)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ReferenceMatrixBillboard)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ReferenceMatrixPlain)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GlmMatrixBillboard)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GlmMatrixPlain)->Arg(1000)->Arg(10000);

void BM_S3deParticleMotion(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  model3d::s3de::S3deObject o;
  o.count = count;
  o.child_frame = 60;
  o.emitter_link_type = 2;
  o.free_fall = true;
  o.move_distance = {2, 1};
  o.move_curve = {2, 0};
  o.speed = {3, 1};
  o.end_rot_z = {90, 30};
  model3d::s3de::S3dePositionKey k0, k1;
  k1.frame = 30;
  k1.x = 10;
  o.position_keys = {k0, k1};
  o.rotation_keys = {model3d::s3de::S3deVectorKey{1, 0, 0, 0, 0}, model3d::s3de::S3deVectorKey{1, 30, 10, 20, 30}};
  auto effect = std::make_shared<s3de::Effect>();
  // The effect takes a copy of o, while the timed loop passes the local o. Any change to the
  // object belongs above this line so that both stay equal.
  effect->definition.objects = {o};
  auto st = s3de::build_state(effect, nullptr);
  s3de::update_state(st, false, math::kIdentity, 20, 0, 0, 0);
  const auto& os = st.objects[0];
  for (auto _ : state) {
    for (const auto& p : os.particles) {
      auto pose = s3de::particle_motion(o, os, p, 1, p.birth_frame + 10);
      benchmark::DoNotOptimize(pose);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_S3deParticleMotion)->Arg(1000)->Arg(10000);

void BM_UpdateSkinnedInstances(benchmark::State& state) {
  constexpr int kBones = 60, kInstances = 20, kFrames = 30;
  auto model = std::make_shared<CrModel>();
  for (int b = 0; b < kBones; ++b) {
    CrBone bone;
    // The bones form a single chain: bone 0 gets parent -1 and each later bone hangs from the one
    // before, so a parent's index is below its child's.
    bone.parent = b - 1;
    bone.matrix[13] = -0.1f * static_cast<float>(b);
    model->bones.push_back(bone);
  }
  auto motion = std::make_shared<model3d::parser::CrMotion>();
  motion->frame_count = kFrames;
  for (int b = 0; b < kBones; ++b) {
    model3d::parser::CrMotionBone mb;
    for (int f = 0; f < kFrames; ++f) {
      // The sine and cosine make a unit quaternion about y with w last. Adding b shifts the angle,
      // so neighbouring bones hold different keys at the same frame.
      float a = 0.01f * static_cast<float>(f + b);
      mb.keys.push_back({{0, std::sin(a), 0, std::cos(a)}, {0, 0.1f, 0}});
    }
    motion->bones.push_back(mb);
  }
  crestor::CrPlugin p = crestor::new_plugin(2, nullptr);
  // More slots than instances: 20 of the 32 are filled below.
  p.instances.resize(32);
  for (int i = 0; i < kInstances; ++i) {
    auto in = crestor::init_instance(2);
    in.type = static_cast<uint32_t>(crestor::InstanceType::kSkinnedModel);
    in.model = model;
    // Both tracks play the same motion object, and all instances share it and the model. With
    // motion_blend on at 0.3, there are two tracks to blend.
    in.motion.motion = in.next_motion.motion = motion;
    in.motion.state = in.next_motion.state = crestor::TrackState::kLoop;
    // End frames are the last key's index, 29 for 30 keys.
    in.motion.end_frame = in.motion.loop_end_frame = kFrames - 1;
    in.next_motion.end_frame = in.next_motion.loop_end_frame = kFrames - 1;
    in.motion_blend = true;
    in.motion_blend_rate = 0.3f;
    in.transform_dirty = true;
    p.instances[i] = std::move(in);
  }
  for (auto _ : state) {
    // The plugin is not reset between iterations, so each update continues from the last one; the
    // looping tracks let this go on for any number of iterations.
    crestor::update(p, 16);
    benchmark::DoNotOptimize(p.instances[0]->bone_matrices.data());
  }
  // One item is a whole instance of 60 bones, not a bone.
  state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_UpdateSkinnedInstances);

}  // namespace
