// CPU drawing of ".3de" effect instances: the objects in distance order, the
// polygon and billboard particles with their fades, and the particle
// matrices by posture.
#include <algorithm>
#include <cmath>

#include "formats/model3d/pol.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/effect_runtime.h"

namespace scene3d::renderer {
namespace {

using crestor::CrInstance;
namespace pol = model3d::parser;
namespace fx = model3d::s3de;

// Draws one pass of an effect instance by giving each live particle its own matrix. draw_effect3d
// takes the object order from sort_effect_objects, fills a base draw state per object and
// completes a copy of it for what it submits: polygon particles go through effect_polygon_matrix
// to submit_mesh, billboards through effect_billboard_matrix to submit_quad. Both matrix functions
// first ask s3de::particle_motion for the pose and return nothing when it is not alive. Matrices
// are column-major, with the position in elements 12 to 14.
constexpr float kDegToRad = 0.017453292f;

std::optional<Vec3> unit(const Vec3& v) {
  const float len = math::length(v);
  // The negated test refuses a NaN length as well as zero. Callers take the empty result as a
  // degenerate direction and fall back to another basis.
  if (!(len > 0)) return std::nullopt;
  return math::scale(v, 1.0f / len);
}

// Leaves the translation out, as fits a direction. Any scale in m remains, so callers normalise
// the result.
Vec3 times3(const Mat4& m, const Vec3& v) {
  return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
          m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}

Mat4 columns(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& p) {
  return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, p[0], p[1], p[2], 1};
}

Mat4 scaling(float x, float y, float z) {
  Mat4 m = math::kIdentity;
  m[0] = x;
  m[5] = y;
  m[10] = z;
  return m;
}

// The rows of the view rotation: right, up and back.
Vec3 view_row(const Mat4& view, int r) { return {view[r], view[4 + r], view[8 + r]}; }

Mat4 posture_none(const Mat4& world, const s3de::S3deParticlePose& pose, float scale_x) {
  Mat4 t = math::kIdentity;
  t[12] = pose.position[0];
  t[13] = pose.position[1];
  t[14] = pose.position[2];
  // World is applied on top of these sizes, so the division cancels a uniform scale of scale_x in
  // it: size 6 at scale 2 becomes 3 here. A zero scale gives zero size instead of infinity.
  const float sx = scale_x != 0 ? pose.billboard_size[0] / scale_x : 0.0f;
  const float sy = scale_x != 0 ? pose.billboard_size[1] / scale_x : 0.0f;
  const float sz = scale_x != 0 ? pose.size / scale_x : 0.0f;
  return math::multiply(math::multiply(math::multiply(world, t), pose.rotation), scaling(sx, sy, sz));
}

float fade_factor(float t, float birth, float death, float fade_in, float fade_out) {
  const float age = t - birth;
  if (fade_in > 0 && fade_in > age) return std::clamp(age / fade_in, 0.0f, 1.0f);
  const float remaining = (death - birth) - age;
  if (fade_out > 0 && fade_out > remaining) return std::clamp(remaining / fade_out, 0.0f, 1.0f);
  return 1;
}

}  // namespace

std::optional<Mat4> effect_polygon_matrix(const Mat4& world, const fx::S3deObject& object,
                                          const s3de::S3deObjectState& state, const s3de::S3deParticle& particle,
                                          const Mat4& view, float scale_x, float frame, const Vec3& camera) {
  const auto pose = s3de::particle_motion(object, state, particle, scale_x, frame);
  if (!pose.alive) return std::nullopt;
  const Vec3 p = math::transform_point(world, pose.position);
  // The bases built below are unit columns without the world's scale, so the sizes go in
  // undivided, unlike in posture_none.
  const Mat4 tail = math::multiply(pose.rotation, scaling(pose.billboard_size[0], pose.billboard_size[1], pose.size));
  if (object.posture_type >= 1 && object.posture_type <= 3) {
    // The z axis runs from the camera to the particle, and x is perpendicular to it and to the
    // view's up. A particle at the camera, or straight above or below it in view terms, has no
    // such x and ends in posture_none.
    const auto z = unit(math::sub(p, camera));
    const auto x = z ? unit(math::cross(view_row(view, 1), *z)) : std::nullopt;
    if (x) return math::multiply(columns(*x, math::cross(*z, *x), *z, p), tail);
  } else if (object.posture_type >= 4) {
    const auto y = unit(times3(world, particle.direction));
    if (y) {
      const Vec3& u = particle.emitter_direction;
      // Takes the part along y out of u, so that x is perpendicular to the movement: u = (1,1,0)
      // with y = (0,1,0) leaves (1,0,0). If u is parallel to y nothing remains, and posture_none
      // takes over.
      const auto x = unit(math::sub(u, math::scale(*y, math::dot(u, *y))));
      if (x) return math::multiply(columns(*x, *y, math::cross(*x, *y), p), tail);
    }
  }
  return posture_none(world, pose, scale_x);
}

std::optional<Mat4> effect_billboard_matrix(const Mat4& world, const fx::S3deObject& object,
                                            const s3de::S3deObjectState& state, const s3de::S3deParticle& particle,
                                            const Mat4& view, float scale_x, float frame, const Vec3& angles) {
  const auto pose = s3de::particle_motion(object, state, particle, scale_x, frame);
  if (!pose.alive) return std::nullopt;
  const Vec3 p = math::transform_point(world, pose.position);
  const Vec3 right = view_row(view, 0), up = view_row(view, 1), back = view_row(view, 2);
  // This camera-facing basis is what posture 1 uses, and what the direction postures keep when
  // their direction is zero or parallel to the axis it is crossed with.
  Mat4 basis = columns(right, up, back, p);
  const int32_t posture = object.posture_type;
  if (posture == 0) {
    const Mat4 r =
        math::multiply(math::multiply(math::rotation_x(angles[0] * kDegToRad), math::rotation_y(angles[1] * kDegToRad)),
                       math::rotation_z(angles[2] * kDegToRad));
    basis = r;
    // The rotations carry no translation, so the particle's position is put in afterwards.
    basis[12] = p[0];
    basis[13] = p[1];
    basis[14] = p[2];
  } else if (posture != 1) {
    const auto d = unit(times3(world, particle.direction));
    if (d && (posture == 2 || posture >= 5)) {
      // With z = -back, the cross product below makes y the part of d that lies in the view plane.
      // The quad therefore keeps facing the camera and only turns to follow the direction as seen
      // on screen.
      if (const auto x = unit(math::cross(back, *d))) {
        const Vec3 z = math::scale(back, -1);
        basis = columns(*x, math::cross(z, *x), z, p);
      }
    } else if (d) {
      const Vec3 u = posture == 3 ? Vec3{object.direction[0], object.direction[1], object.direction[2]}
                                  : particle.emitter_direction;
      // Here y is d itself and x is perpendicular to d and u, so the quad is fixed in space and
      // can be seen edge-on.
      if (const auto x = unit(math::cross(u, *d))) basis = columns(*x, *d, math::cross(*x, *d), p);
    }
  }
  Mat4 m = math::multiply(
      basis, math::multiply(pose.rotation, scaling(pose.billboard_size[0], pose.billboard_size[1], pose.size)));
  // The offsets count in the finished columns, which already hold rotation and size: offset_x =
  // 0.5 with a first column of (4,0,0) moves the quad by -2 in x. Only the position changes, so
  // both columns stay valid during the loop.
  for (int i = 0; i < 3; ++i) m[12 + i] -= particle.offset_x * m[i] + particle.offset_y * m[4 + i];
  return m;
}

std::vector<std::size_t> sort_effect_objects(const CrInstance& in, const Vec3& camera, Pass pass) {
  std::vector<std::pair<float, std::size_t>> keyed;
  if (!in.effect_state) return {};
  const auto& objects = in.effect_state->objects;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Vec3 d = math::sub(math::transform_point(in.world_matrix, objects[i].position), camera);
    const float d2 = math::dot(d, d);
    // Squared distances order the same as distances. Opaque objects go near to far, blended ones
    // far to near through the negated key: distances 2 and 5 give -4 and -25, so the farther comes
    // first. The stable sort keeps equal keys in object order.
    keyed.emplace_back(pass == Pass::kOpaque ? d2 : -d2, i);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> out;
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

void draw_effect3d(const InstanceDrawContext& ctx, const CrInstance& in, Pass pass,
                   const std::array<CrVertex, 4>& quad) {
  if (!in.effect_state || !in.effect_state->effect) return;
  const auto& state = *in.effect_state;
  const s3de::Effect& effect = *state.effect;
  const float t = in.motion.frame;
  const crestor::CrCamera& cam = ctx.plugin.camera;
  const Vec3 eye = cam.override_active ? cam.override_pos : cam.pos;
  for (std::size_t index : sort_effect_objects(in, eye, pass)) {
    const s3de::S3deObjectState& os = state.objects[index];
    // States and definitions are paired by index; a state beyond the definitions is skipped.
    if (index >= effect.definition.objects.size()) continue;
    const fx::S3deObject& o = effect.definition.objects[index];
    CpuDrawState base;
    base.grayscale_rate = in.grayscale_rate;
    base.nolighting = ctx.plugin.lighting < 1;
    base.instance_ambient = math::add(in.ambient, os.add_color);
    base.diffuse_mod = os.mul_color;
    // Blended particles leave the depth buffer alone, so they do not hide what is drawn behind
    // them later.
    base.depth_write = pass == Pass::kOpaque;
    if (o.kind == 1) {
      const CrModel* model = index < effect.polygon_models.size() ? effect.polygon_models[index].get() : nullptr;
      if (!model) continue;
      base.diffuse_type = ctx.plugin.lighting > 0 ? kDiffuseNormal : kDiffuseEmissive;
      for (const auto& particle : os.particles) {
        // The birth frame is included and the death frame is not.
        if (!(particle.birth_frame <= t && t < particle.death_frame)) continue;
        const float a = fade_factor(t, particle.birth_frame, particle.death_frame, particle.alpha_fade_in_frame,
                                    particle.alpha_fade_out_frame) *
                        os.alpha;
        // A particle that is not fully opaque belongs to the blended pass with all its meshes;
        // stopping here saves computing its matrix.
        if (a < 1 && pass == Pass::kOpaque) continue;
        const auto m = effect_polygon_matrix(in.world_matrix, o, os, particle, ctx.view, in.scale[0], t, eye);
        if (!m) continue;
        for (const CrMesh& mesh : model->meshes) {
          // The pass is chosen per mesh, so one particle at full alpha can have some meshes drawn
          // in the opaque pass and its alpha meshes in the blended one.
          const Pass mesh_pass = (a < 1 || mesh.alpha) ? Pass::kBlended : Pass::kOpaque;
          if (mesh_pass != pass) continue;
          CpuDrawState s = base;
          s.alpha_mod = a;
          s.world = *m;
          s.normal_matrix = {(*m)[0], (*m)[1], (*m)[2], (*m)[4], (*m)[5], (*m)[6], (*m)[8], (*m)[9], (*m)[10]};
          s.cull = !(mesh.flags & pol::kMeshBothSides);
          // A material index out of range leaves the mesh untextured with a tiling of 1.
          if (mesh.material < model->materials.size()) {
            const CrMaterial& mat = model->materials[static_cast<std::size_t>(mesh.material)];
            s.uv_tiling = {mat.uv_tiling[0], mat.uv_tiling[1], 1, 1};
            s.diffuse = mat.textures.empty() ? nullptr : mat.textures[0].get();
          }
          if (mesh.indices.empty()) {
            submit_mesh(ctx, s, mesh);
          } else {
            // The model is only reachable as const, so the indices are cleared on a copy.
            CrMesh flat = mesh;
            flat.indices.clear();
            submit_mesh(ctx, s, flat);
          }
        }
      }
    } else if (o.kind == 0 && pass == Pass::kBlended && o.texture_name) {
      const auto found = effect.textures.find(*o.texture_name);
      // Billboards appear in the blended pass alone, even at full alpha; without a loaded texture
      // the whole object is dropped.
      if (found == effect.textures.end() || !found->second) continue;
      base.diffuse_type = kDiffuseEmissive;
      base.additive = o.blend_type == 1;
      base.cull = false;
      base.diffuse = found->second.get();
      for (const auto& particle : os.particles) {
        if (!(particle.birth_frame <= t && t < particle.death_frame)) continue;
        // The instance's angles matter to posture 0 only.
        const auto m = effect_billboard_matrix(in.world_matrix, o, os, particle, ctx.view, in.scale[0], t,
                                               {in.pitch, in.yaw, in.roll});
        if (!m) continue;
        CpuDrawState s = base;
        s.alpha_mod = fade_factor(t, particle.birth_frame, particle.death_frame, particle.alpha_fade_in_frame,
                                  particle.alpha_fade_out_frame) *
                      os.alpha;
        s.world = *m;
        s.normal_matrix = {(*m)[0], (*m)[1], (*m)[2], (*m)[4], (*m)[5], (*m)[6], (*m)[8], (*m)[9], (*m)[10]};
        submit_quad(ctx, s, quad);
      }
    }
  }
}

}  // namespace scene3d::renderer
