// Motion tracks, skinning matrices, world matrices and the per-frame update.
#include "scene3d/motion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "scene3d/effect_runtime.h"
#include "scene3d/particle.h"

namespace scene3d::crestor {

namespace {

constexpr float kDegToRad = 0.017453292f;
// Below this the world matrix is taken as singular and normals stay as they are.
constexpr float kSingularDeterminant = 1e-12f;

// A frame offset as a table index: truncated, saturating, NaN and negatives 0.
std::size_t frame_index(float f) {
  if (!(f > 0)) return 0;
  // Converting a float of 2^64 or more to a 64-bit integer is undefined, so such values stop at
  // the maximum.
  if (f >= 18446744073709551615.0f) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(f);
}

Quat normalised(const Quat& q) {
  float len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (!(len2 > 0)) return {0, 0, 0, 1};
  float inv = 1.0f / std::sqrt(len2);
  return {q[0] * inv, q[1] * inv, q[2] * inv, q[3] * inv};
}

// Interpolates towards b along the shorter arc and normalises.
Quat nlerp(const Quat& a, Quat b, float t) {
  float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // q and -q are the same rotation; flipping b when the dot product is negative avoids turning the
  // long way round.
  if (d < 0) b = {-b[0], -b[1], -b[2], -b[3]};
  return normalised(
      {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2]), a[3] + t * (b[3] - a[3])});
}

math::Vec3 lerp3(const math::Vec3& a, const math::Vec3& b, float t) {
  return {(1 - t) * a[0] + t * b[0], (1 - t) * a[1] + t * b[1], (1 - t) * a[2] + t * b[2]};
}

// The rotation of q with the translation p, column-major.
math::Mat4 rotation_translation(const Quat& q, const math::Vec3& p) {
  float x = q[0], y = q[1], z = q[2], w = q[3];
  math::Mat4 m{};
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y + z * w);
  m[2] = 2 * (x * z - y * w);
  m[4] = 2 * (x * y - z * w);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z + x * w);
  m[8] = 2 * (x * z + y * w);
  m[9] = 2 * (y * z - x * w);
  m[10] = 1 - 2 * (x * x + y * y);
  m[12] = p[0];
  m[13] = p[1];
  m[14] = p[2];
  m[15] = 1;
  return m;
}

// T(pos) Rx(pitch) Ry(yaw) Rz(roll) S(scale), written out.
math::Mat4 placement_matrix(const CrInstance& in) {
  // Scale multiplies the columns, so it acts before the rotation, along the model's own axes. With
  // roll 90, no other turn and scale (2, 1, 1), the point (1, 0, 0) lands at (0, 2, 0) plus the
  // position.
  float a = in.pitch * kDegToRad, b = in.yaw * kDegToRad, c = in.roll * kDegToRad;
  float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c), sc = std::sin(c);
  // Columns of Rx * Ry * Rz.
  math::Vec3 c0 = {cb * cc, sa * sb * cc + ca * sc, -ca * sb * cc + sa * sc};
  math::Vec3 c1 = {-cb * sc, -sa * sb * sc + ca * cc, ca * sb * sc + sa * cc};
  math::Vec3 c2 = {sb, -sa * cb, ca * cb};
  math::Mat4 m{};
  for (int r = 0; r < 3; ++r) {
    m[r] = c0[r] * in.scale[0];
    m[4 + r] = c1[r] * in.scale[1];
    m[8 + r] = c2[r] * in.scale[2];
    m[12 + r] = in.pos[r];
  }
  m[15] = 1;
  return m;
}

// The 3 x 4 skinning matrix (three rows) as a 4 x 4 column-major matrix.
math::Mat4 skin_matrix(const std::array<float, 12>& rows) {
  math::Mat4 m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) m[c * 4 + r] = rows[r * 4 + c];
  }
  m[15] = 1;
  return m;
}

// The sphere model has radius 1, so the bounding radius serves directly as its scale.
void update_debug_sphere(CrInstance& instance) {
  if (!instance.shadow_volume_debug) return;
  CrInstance& sphere = *instance.shadow_volume_debug;
  sphere.pos = {instance.bounding_sphere[0], instance.bounding_sphere[1], instance.bounding_sphere[2]};
  float s = instance.bounding_sphere[3];
  sphere.scale = {s, s, s};
  compute_world_matrix(sphere);
}

float current_frame(const CrInstance& instance) {
  return instance.motion.state == TrackState::kNone ? 0.0f : instance.motion.frame;
}

}  // namespace

// Tracks in state kNone or kStop stay untouched, so a finished motion holds its last frame. A
// looping track may start ahead of loop_begin_frame: it plays that lead-in once and then repeats
// just the loop range.
void advance_track(CrMotionTrack& t, float frames) {
  if (t.state == TrackState::kNone || t.state == TrackState::kStop) return;
  t.frame += frames;
  if (t.frame < t.begin_frame) t.frame = t.begin_frame;
  if (t.state == TrackState::kLoop) {
    if (t.loop_begin_frame == t.loop_end_frame) {
      t.frame = t.loop_begin_frame;
    } else if (t.frame > t.loop_end_frame) {
      float span = t.loop_end_frame - t.loop_begin_frame;
      // Wrapping keeps the overshoot: in a loop from 10 to 20, frame 19 advanced by 3 reaches 22
      // and becomes 10 + fmod(12, 10) = 12. A range that runs backwards has no usable span and
      // pins the frame to its start.
      t.frame = span > 0 ? t.loop_begin_frame + std::fmod(t.frame - t.loop_begin_frame, span) : t.loop_begin_frame;
    }
  } else if (t.frame > t.end_frame) {
    t.frame = t.end_frame;
    t.state = TrackState::kStop;
  }
  // The texture table is counted from begin_frame. The value falls back to 0 when there is no
  // motion or the table is too short.
  std::size_t i = frame_index(t.frame - t.begin_frame);
  t.texture_frame = 0;
  if (t.motion && i < t.motion->texture_frames.size()) t.texture_frame = t.motion->texture_frames[i];
}

// Gives the pose of bone k relative to its parent at the track's current frame. A missing motion,
// an unknown bone or an empty track gives the identity, so callers need no special case.
std::pair<Quat, math::Vec3> sample_motion_bone(const CrMotionTrack& track, std::size_t k) {
  const std::pair<Quat, math::Vec3> identity{Quat{0, 0, 0, 1}, math::Vec3{}};
  if (!track.motion || k >= track.motion->bones.size()) return identity;
  const auto& keys = track.motion->bones[k].keys;
  std::size_t frames = track.motion->frame_count;
  if (keys.empty() || frames == 0) return identity;
  float f = track.frame > 0 ? track.frame : 0.0f;  // NaN counts as 0
  std::size_t c = frame_index(std::ceil(f));
  // Checking the upper key is enough, because the lower one is never after it. Frame 2.25 blends
  // keys 2 and 3 with t = 0.25; a whole frame uses the same key twice with t = 0.
  if (c < frames && c < keys.size()) {
    std::size_t i = frame_index(f);
    float t = f - static_cast<float>(i);
    const auto& a = keys[i];
    const auto& b = keys[c];
    return {nlerp(a.rotation, b.rotation, t), lerp3(a.position, b.position, t)};
  }
  // Past the final key the pose is held, not extrapolated: with 10 keys and 10 frames, frame 9.5
  // rounds up to 10 and so gives key 9. Both sizes are known to be non-zero here.
  const auto& last = keys[std::min(keys.size(), frames) - 1];
  return {last.rotation, last.position};
}

// Turns the sampled poses into skinning matrices and a bounding sphere. Without a model, bones or
// a running motion it returns early and leaves the earlier matrices and sphere in place.
void compute_bone_matrices(CrInstance& instance) {
  if (!instance.model || instance.model->bones.empty()) return;
  if (instance.motion.state == TrackState::kNone || !instance.motion.motion) return;
  const auto& bones = instance.model->bones;
  const std::size_t n = bones.size();
  if (instance.bone_matrices.size() != n) instance.bone_matrices.assign(n, {});
  // The second track mixes in by motion_blend_rate: 0 shows the current motion alone, 1 the next
  // one.
  const bool blend = instance.next_motion.state != TrackState::kNone && instance.motion_blend &&
                     instance.next_motion.motion != nullptr;
  const float t = instance.motion_blend_rate;

  std::vector<math::Mat4> global(n);
  math::Vec3 lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                std::numeric_limits<float>::infinity()};
  math::Vec3 hi{-lo[0], -lo[1], -lo[2]};
  for (std::size_t k = 0; k < n; ++k) {
    auto [q, p] = sample_motion_bone(instance.motion, k);
    if (blend) {
      auto [qn, pn] = sample_motion_bone(instance.next_motion, k);
      q = nlerp(q, qn, t);
      p = lerp3(p, pn, t);
    }
    math::Mat4 local = rotation_translation(q, p);
    int32_t parent = bones[k].parent;
    // A parent always comes earlier (the model build orders them so).
    global[k] = parent >= 0 && static_cast<std::size_t>(parent) < k
                    ? math::multiply(global[static_cast<std::size_t>(parent)], local)
                    : local;
    // The bone's own matrix acts on a vertex first, then the animated pose of the bone and its
    // ancestors. `global` must stay free of it, since children build on their parent's pose.
    math::Mat4 skin = math::multiply(global[k], bones[k].matrix);
    auto& rows = instance.bone_matrices[k];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) rows[r * 4 + c] = skin[c * 4 + r];
    }
    // The bounds follow the joint positions, not the skinned vertices; shadow_volume_bone_radius
    // is added to the radius afterwards to allow for the body around the joints.
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], global[k][12 + a]);
      hi[a] = std::max(hi[a], global[k][12 + a]);
    }
  }
  math::Vec3 centre = math::scale(math::add(lo, hi), 0.5f);
  float radius = math::length(math::sub(hi, lo)) / 2;
  // The centre is in model space, so an up-to-date world matrix is needed before it can be placed.
  // bone_matrices is already filled here, which makes compute_world_matrix leave the sphere to
  // this function.
  if (instance.transform_dirty) compute_world_matrix(instance);
  math::Vec3 c = math::transform_point(instance.world_matrix, centre);
  instance.bounding_sphere = {c[0], c[1], c[2], radius * instance.scale[0] + instance.shadow_volume_bone_radius};
  update_debug_sphere(instance);
}

// Lets callers with a const instance see a pending move: the matrix is computed afresh while
// transform_dirty is set, and nothing is stored.
math::Mat4 current_world_matrix(const CrInstance& instance) {
  return instance.transform_dirty ? placement_matrix(instance) : instance.world_matrix;
}

void compute_world_matrix(CrInstance& instance) {
  const math::Mat4 m = placement_matrix(instance);
  instance.world_matrix = m;
  // The inverse transpose of the upper 3 x 3 is its cofactor matrix over the determinant.
  auto e = [&](int r, int c) { return m[c * 4 + r]; };
  float cof[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Taking the next two rows and columns cyclically builds the cofactor's sign in. For r = 0,
      // c = 1 this gives e(1, 2) * e(2, 0) - e(1, 0) * e(2, 2), already negated.
      int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1);
    }
  }
  float det = e(0, 0) * cof[0][0] + e(0, 1) * cof[0][1] + e(0, 2) * cof[0][2];
  // Normals need the inverse of the scale: with scale (2, 1, 1) and no rotation, det is 2 and the
  // x factor becomes 1 / 2, while y and z become 2 / 2 = 1.
  if (std::fabs(det) > kSingularDeterminant) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) instance.normal_matrix[c * 3 + r] = cof[r][c] / det;
    }
  } else {
    instance.normal_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  }
  instance.transform_dirty = false;
  // Once an instance has bone matrices its sphere comes from the joints in compute_bone_matrices;
  // the model's box serves the rest.
  if (!instance.bone_matrices.empty() || !instance.model) return;
  const auto& mdl = *instance.model;
  math::Vec3 lo = mdl.bbox_min, hi = mdl.bbox_max;
  math::Vec3 centre = math::scale(math::add(lo, hi), 0.5f);
  float half = math::length(math::sub(hi, lo)) / 2;
  // The largest scale factor; a NaN factor is passed over (fmax takes the other).
  const float s = std::fmax(std::fmax(std::fmax(0.0f, std::fabs(instance.scale[0])), std::fabs(instance.scale[1])),
                            std::fabs(instance.scale[2]));
  math::Vec3 c = math::transform_point(m, centre);
  instance.bounding_sphere = {c[0], c[1], c[2], s * half + instance.shadow_volume_bone_radius};
}

// None until compute_bone_matrices has filled the matrices, as well as for a negative or too large
// k. The negative test must come before the cast, which would turn -1 into a huge index.
std::optional<math::Mat4> bone_world_matrix(const CrInstance& instance, int64_t k) {
  if (!instance.model || k < 0) return std::nullopt;
  auto index = static_cast<uint64_t>(k);
  if (index >= instance.model->bones.size() || index >= instance.bone_matrices.size()) return std::nullopt;
  return math::multiply(current_world_matrix(instance), skin_matrix(instance.bone_matrices[index]));
}

// The point passes through the bone's own matrix, then the animated pose, then the instance's
// placement.
std::optional<math::Vec3> bone_local_to_world(const CrInstance& instance, int64_t k, const math::Vec3& p) {
  auto m = bone_world_matrix(instance, k);
  if (!m) return std::nullopt;
  return math::transform_point(*m, p);
}

// Builds a sphere of radius 1 around the origin, so positions double as normals. 17 rings and 17
// columns of points span 16 by 16 cells, which makes 16 * 16 * 6 = 1536 vertices.
std::shared_ptr<const CrModel> build_sphere_model(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  constexpr int kRings = 17, kSegments = 17;
  constexpr float kPi = 3.14159265f;
  auto model = std::make_shared<CrModel>();
  model->name = "sphere";
  CrMesh mesh;
  mesh.name = "sphere";
  mesh.edge_size = model::kDefaultEdgeSize;
  std::vector<CrVertex> grid;
  for (int i = 0; i < kRings; ++i) {
    float polar = static_cast<float>(i) * kPi / 16;
    for (int j = 0; j < kSegments; ++j) {
      float azimuth = static_cast<float>(j) * 2 * kPi / 16;
      CrVertex v;
      v.position = {-std::cos(azimuth) * std::sin(polar), std::cos(polar), std::sin(azimuth) * std::sin(polar)};
      v.normal = v.position;
      grid.push_back(v);
    }
  }
  // Two triangles per grid cell; the last column repeats the first, which closes the sphere.
  for (int i = 0; i + 1 < kRings; ++i) {
    for (int j = 0; j + 1 < kSegments; ++j) {
      int v00 = i * kSegments + j, v01 = v00 + 1, v10 = v00 + kSegments, v11 = v10 + 1;
      for (int idx : {v00, v10, v01, v01, v10, v11}) mesh.vertices.push_back(grid[static_cast<std::size_t>(idx)]);
    }
  }
  math::Vec3 lo = grid[0].position, hi = grid[0].position;
  for (const auto& v : grid) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], v.position[c]);
      hi[c] = std::max(hi[c], v.position[c]);
    }
  }
  mesh.bbox_min = model->bbox_min = lo;
  mesh.bbox_max = model->bbox_max = hi;
  model::Texture3d pixel;
  pixel.pixels = {r, g, b, a};
  // Any alpha below 255 marks texture, material, mesh and model alike. The flags are set by hand
  // because build_model, which otherwise derives them, is not used here.
  pixel.has_alpha = a != 255;
  CrMaterial material;
  material.textures.push_back(std::make_shared<const model::Texture3d>(std::move(pixel)));
  material.alpha = a != 255;
  mesh.alpha = material.alpha;
  model->has_alpha = material.alpha;
  model->materials.push_back(std::move(material));
  model->meshes.push_back(std::move(mesh));
  return model;
}

// The sphere is created the first time it is switched on and then kept; switching off just clears
// its draw flag. Its position and size come from update_debug_sphere at the end of
// compute_bone_matrices.
bool set_debug_shadow_volume(CrInstance& instance, int32_t on) {
  if (on != 0 && !instance.shadow_volume_debug) {
    auto sphere = std::make_shared<CrInstance>(init_instance(instance.version));
    sphere->draw_param = instance.draw_param;
    sphere->type = static_cast<uint32_t>(InstanceType::kModel);
    sphere->model = build_sphere_model(255, 0, 0, 64);
    instance.shadow_volume_debug = std::move(sphere);
  }
  if (!instance.shadow_volume_debug) return true;
  instance.shadow_volume_debug->draw = on != 0;
  return true;
}

// Works in two passes: all tracks and skeletons advance before any effect runs, so effects that
// follow other instances meet this frame's poses whatever the table order.
bool update(CrPlugin& plugin, int32_t ms, const EffectSoundSink& sink) {
  CrCamera& camera = plugin.camera;
  // Quake and camera override last for one update, so they lapse as soon as no effect sets them
  // again.
  camera.quake_pitch = camera.quake_yaw = 0;
  camera.override_active = false;

  for (auto& slot : plugin.instances) {
    if (!slot) continue;
    CrInstance& in = *slot;
    // Milliseconds become motion frames: at 30 fps, 16 ms advance a track by 0.48 frames.
    float d = in.fps * static_cast<float>(ms) / 1000.0f;
    if (in.use_mag_speed) d *= static_cast<float>(plugin.mag_speed);
    advance_track(in.motion, d);
    advance_track(in.next_motion, d);
    if (in.type == static_cast<uint32_t>(InstanceType::kSkinnedModel)) compute_bone_matrices(in);
    in.anime_frame = in.motion.state == TrackState::kNone ? 0 : in.motion.texture_frame;
  }

  for (std::size_t i = 0; i < plugin.instances.size(); ++i) {
    auto& slot = plugin.instances[i];
    if (!slot || slot->type != static_cast<uint32_t>(InstanceType::kEffect)) continue;
    // Particle state runs just when the instance has no effect state, so one instance does not run
    // both.
    if (slot->particle_state && !slot->effect_state) {
      // The state leaves the record while it runs so that the target
      // lookups can read the whole table, this record included.
      auto state = std::move(*slot->particle_state);
      slot->particle_state.reset();
      TargetLinks links(plugin.instances, slot->target_instances);
      auto quake = particle::update_state(state, links, current_frame(*slot));
      plugin.instances[i]->particle_state = std::move(state);
      // With several quakes in one update the last instance in the table wins; they are not added
      // up. The camera override below works the same way.
      if (quake.set) {
        camera.quake_pitch = quake.pitch;
        camera.quake_yaw = quake.yaw;
      }
    }
    CrInstance& in = *plugin.instances[i];
    if (in.effect_state) {
      // The effect is handed world_matrix itself, so a pending move has to be applied first.
      if (in.transform_dirty) compute_world_matrix(in);
      bool reset = in.motion.state == TrackState::kNone || in.motion.state == TrackState::kStop;
      auto pose =
          s3de::update_state(*in.effect_state, reset, in.world_matrix, current_frame(in), in.pitch, in.yaw, in.roll);
      if (sink) {
        for (const auto& command : in.effect_state->sound_commands) sink(i, *in.effect_state, command);
      }
      // Cleared whether or not there is a sink, so unheard commands do not pile up and heard ones
      // are not sent twice.
      in.effect_state->sound_commands.clear();
      if (pose) {
        camera.override_active = true;
        camera.override_pos = pose->position;
        camera.override_pitch = pose->pitch;
        camera.override_yaw = pose->yaw;
        camera.override_roll = pose->roll;
      }
    }
  }
  return true;
}

}  // namespace scene3d::crestor
