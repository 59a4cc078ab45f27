// The draw order of instances and the CPU drawing of one instance in one
// pass: polygon models (with and without bones), image billboards and
// ".pae" particle effects.
#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "formats/model3d/mpr.h"
#include "formats/model3d/pol.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/motion.h"
#include "scene3d/particle.h"

namespace scene3d::renderer {
namespace {

using crestor::CrInstance;
using crestor::CrPlugin;
using crestor::InstanceType;
namespace pol = model3d::parser;

constexpr float kDegToRad = 0.017453292f;

// Elements 12 to 14 hold the translation and are left out, so normals turn and scale with the
// object but are not moved by its position.
Mat3 mat3_of(const Mat4& m) { return {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]}; }

const pol::CrMotion* current_motion(const CrInstance& in) { return in.motion.motion.get(); }

// A track is set once a motion was given or the instance type keeps a track
// of its own (billboards and effects play frames without motion data).
bool has_motion(const CrInstance& in) { return in.motion.motion || in.motion.state != crestor::TrackState::kNone; }

// Null covers both an instance without a motion and a motion without this data; callers treat
// either as having no tracks. The pointer reaches into the instance's motion, so it must not
// outlive that motion.
const model3d::mpr::MprData* mpr_of(const CrInstance& in) {
  const pol::CrMotion* m = current_motion(in);
  return m && m->mpr ? &*m->mpr : nullptr;
}

// Inputs every draw of a plugin starts from.
CpuDrawState neutral_state(const CrPlugin& plugin, const CrInstance& in) {
  CpuDrawState s;
  // This is the plugin-wide choice only; mesh_state replaces it per mesh, while particle images
  // force the emissive type whatever the lighting is.
  s.diffuse_type = plugin.lighting > 0 ? kDiffuseNormal : kDiffuseEmissive;
  s.nolighting = plugin.lighting < 1;
  s.grayscale_rate = in.grayscale_rate;
  return s;
}

// The stored fog type counts only while the fog render mode is non-zero, so switching the mode off
// keeps the type for later.
int32_t plugin_fog(const CrPlugin& plugin) {
  return plugin.render_modes[static_cast<std::size_t>(crestor::RenderMode::kFog)] != 0
             ? static_cast<int32_t>(plugin.fog_type)
             : kFogNone;
}

bool shadow_enabled(const CrPlugin& plugin) {
  return plugin.render_modes[static_cast<std::size_t>(crestor::RenderMode::kShadow)] != 0;
}

// The per-draw inputs of one mesh of a model instance.
CpuDrawState mesh_state(const InstanceDrawContext& ctx, const CrInstance& in, const CrModel& model, const CrMesh& mesh,
                        const CrMaterial& material, uint32_t texture_index, const model3d::mpr::MprColor& color,
                        Pass pass) {
  const CrPlugin& plugin = ctx.plugin;
  CpuDrawState s = neutral_state(plugin, in);
  const uint32_t flags = mesh.flags;
  // A mesh is lit only when the plugin has lighting and the mesh does not opt out. Specular, fog
  // in version 0 and the diffuse type below all depend on this value.
  const bool lit = plugin.lighting > 0 && !(flags & pol::kMeshNoLighting);
  s.nolighting = !lit;
  s.fog_type = plugin_fog(plugin);
  // In version 0 an unlit mesh takes no fog; in other versions it keeps the plugin's fog.
  if (s.fog_type != kFogNone && plugin.version == 0 && !lit) s.fog_type = kFogNone;
  const float shininess = (flags & pol::kMeshOwnSpecularPower) ? mesh.specular_power : material.shininess;
  const bool specular_on = plugin.render_modes[static_cast<std::size_t>(crestor::RenderMode::kSpecular)] != 0;
  // When one of the three conditions fails, the specular fields keep their defaults, so even a
  // specular map on the material is not passed on.
  if (shininess > 0 && specular_on && lit) {
    s.specular_color = (flags & pol::kMeshOwnSpecularColor)
                           ? Vec3{mesh.specular_color[0], mesh.specular_color[1], mesh.specular_color[2]}
                           : Vec3{material.specular_level, material.specular_level, material.specular_level};
    s.specular_shininess = shininess;
    s.specular = material.specular_map.get();
  }
  s.rim_exponent = material.rim_exponent;
  s.rim_color = {material.rim_color[0], material.rim_color[1], material.rim_color[2]};
  // An index past the list falls back to the first texture: index 5 with 3 textures gives texture
  // 0. Without this an animated frame number could read outside the vector. A material with no
  // textures leaves diffuse unset.
  if (!material.textures.empty())
    s.diffuse =
        (texture_index < material.textures.size() ? material.textures[texture_index] : material.textures[0]).get();
  const bool shadows = shadow_enabled(plugin) && in.draw_shadow;
  const uint32_t no_receive = pol::kMeshBothSides | pol::kMeshSprite | pol::kMeshAlpha | pol::kMeshNoShadowReceive;
  const int32_t material_no_receive = pol::kMaterialSprite | pol::kMaterialAlpha;
  // Darkness stays 0 unless the render mode and the instance both allow shadows and neither the
  // mesh nor its material is excluded. Two-sided, sprite and alpha meshes therefore receive none.
  s.shadow_darkness =
      shadows && !(flags & no_receive) && !(material.flags & material_no_receive) ? material.shadow_darkness : 0.0f;
  const bool light_maps = plugin.render_modes[static_cast<std::size_t>(crestor::RenderMode::kLightMap)] != 0;
  // The order matters: an environment-mapped mesh keeps that type even when it is unlit, and a
  // light map is considered only for lit meshes. The light map also needs its UV flag, its render
  // mode and a loaded map, otherwise the mesh is drawn as normal diffuse.
  if (flags & pol::kMeshEnvMap) {
    s.diffuse_type = kDiffuseEnvMap;
  } else if (!lit) {
    s.diffuse_type = kDiffuseEmissive;
  } else if ((flags & pol::kMeshHasLightUv) && light_maps && material.light_map) {
    s.diffuse_type = kDiffuseLightMap;
    s.light = material.light_map.get();
  } else {
    s.diffuse_type = kDiffuseNormal;
  }
  const bool bump = plugin.render_modes[static_cast<std::size_t>(crestor::RenderMode::kBump)] != 0;
  if (in.draw_bump && bump && material.normal_map) s.normal = material.normal_map.get();
  // The pass picks between blending and testing, and the alpha map picks the variant, so the same
  // material can end up in four different modes.
  if (material.alpha_map) {
    s.alpha = material.alpha_map.get();
    s.alpha_mode = pass == Pass::kBlended ? kAlphaMapBlend : kAlphaMapTest;
  } else {
    s.alpha_mode = pass == Pass::kBlended ? kAlphaBlend : kAlphaTest;
  }
  if (material.blend_texture) s.blend = material.blend_texture.get();
  // Scroll speeds are per second: a speed of 0.5 at a clock of 3000 ms gives an offset of 1.5. The
  // offset comes from the absolute clock, so no state is kept between frames.
  const float seconds = static_cast<float>(ctx.clock_ms) / 1000.0f;
  s.uv_scroll = {mesh.uv_scroll[0] * seconds, mesh.uv_scroll[1] * seconds};
  s.uv_tiling = {material.uv_tiling[0], material.uv_tiling[1], material.blend_uv_tiling[0],
                 material.blend_uv_tiling[1]};
  s.alpha_mod = color.alpha;
  s.instance_ambient = color.ambient;
  s.diffuse_mod = color.diffuse;
  s.world = in.world_matrix;
  s.normal_matrix = in.normal_matrix;
  s.additive = (flags & pol::kMeshAdditive) != 0;
  s.cull = !(flags & pol::kMeshBothSides);
  s.depth_write = !(flags & pol::kMeshNoDepthWrite);
  (void)model;
  return s;
}

// Draws the meshes of one model that belong to the given pass. It must be called once for each
// pass, since every visible mesh is sorted into exactly one of them by its final alpha.
void submit_model(const InstanceDrawContext& ctx, const CrInstance& in, bool use_bones, Pass pass) {
  if (!in.model) return;
  const CrModel& model = *in.model;
  // Bones can move vertices outside the model's box, so only models drawn without bones are tested
  // against the frustum.
  if (!use_bones &&
      box_outside_frustum(model.bbox_min, model.bbox_max, math::multiply(ctx.lists.view_proj, in.world_matrix)))
    return;
  const auto* mpr = mpr_of(in);
  const float frame = in.motion.frame;
  const auto color = model3d::mpr::apply_object_tracks(mpr, in.alpha, in.ambient, in.diffuse, frame);
  const float a = color.alpha;
  // Skips a pass early when no mesh can belong to it. With alpha 1 and no alpha in the model, the
  // blended pass is needed only if the motion fades single meshes; with alpha 0.5 the opaque pass
  // is dropped. A model with its own alpha at full opacity goes through both passes.
  if (a >= 1 && !model.has_alpha) {
    if (pass == Pass::kBlended && (!mpr || !mpr->has_mesh_alpha)) return;
  } else if (pass == Pass::kOpaque && a < 1) {
    return;
  }
  // Hidden meshes are included too, so that entry i stays the material of mesh i.
  std::vector<uint32_t> mesh_materials;
  mesh_materials.reserve(model.meshes.size());
  for (const CrMesh& m : model.meshes) mesh_materials.push_back(static_cast<uint32_t>(m.material));
  const auto frames = model3d::mpr::mesh_texture_frames(static_cast<uint32_t>(model.materials.size()), mesh_materials,
                                                        static_cast<uint32_t>(in.anime_frame), mpr, frame);
  for (std::size_t i = 0; i < model.meshes.size(); ++i) {
    const CrMesh& mesh = model.meshes[i];
    // The material test also guards the two lookups by material index further down.
    if (mesh.hidden || mesh.material >= model.materials.size()) continue;
    const model3d::mpr::MprTrackSet* tracks =
        mpr && i < mpr->mesh_tracks.size() && mpr->mesh_tracks[i] ? &*mpr->mesh_tracks[i] : nullptr;
    const auto mc = model3d::mpr::apply_mesh_tracks(tracks, color, frame);
    // A mesh faded to nothing is left out of both passes.
    if (mc.alpha <= 0) continue;
    // Example: a track alpha of 0.8 makes a mesh blended, while 1 leaves it opaque unless the mesh
    // itself is marked as alpha.
    const Pass mesh_pass = (mc.alpha < 1 || mesh.alpha) ? Pass::kBlended : Pass::kOpaque;
    if (mesh_pass != pass) continue;
    const auto material_index = static_cast<std::size_t>(mesh.material);
    const uint32_t texture_index = material_index < frames.size() ? frames[material_index] : 0;
    CpuDrawState s = mesh_state(ctx, in, model, mesh, model.materials[material_index], texture_index, mc, pass);
    if (use_bones) {
      // The state points at the instance's own matrices rather than a copy, so they must stay
      // unchanged while the state is in use. The count is capped at kMaxBones.
      s.bones = in.bone_matrices.data();
      s.bone_count = static_cast<uint32_t>(std::min<std::size_t>(in.bone_matrices.size(), kMaxBones));
    }
    submit_mesh(ctx, s, mesh);
  }
}

// Corner i takes position i and UV i, so both arrays must use the same corner order. Zero bone
// weights mark the corners as unskinned.
std::array<CrVertex, 4> quad_vertices(const std::array<Vec3, 4>& pos, const std::array<std::array<float, 2>, 4>& uv) {
  std::array<CrVertex, 4> q{};
  for (int i = 0; i < 4; ++i) {
    q[i].position = pos[i];
    q[i].uv = uv[i];
    q[i].normal = {0, 0, 1};
    q[i].bone_weight = {0, 0, 0, 0};
  }
  return q;
}

// The effect quad: a unit square in x and y facing +z.
const std::array<CrVertex, 4>& effect_quad() {
  // Corners run from -1 to 1, so the quad is 2 units wide before scaling. The order is top left,
  // bottom left, top right, bottom right, with v growing downwards.
  static const std::array<CrVertex, 4> quad = quad_vertices({Vec3{-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}},
                                                            {std::array<float, 2>{0, 0}, {0, 1}, {1, 0}, {1, 1}});
  return quad;
}

// Draws an image that always faces the camera. The motion frame is used as an image number, first
// in the instance's own list and, if that list is empty, as a key into the plugin's cg_textures.
void draw_image_quad(const InstanceDrawContext& ctx, const CrInstance& in, Pass pass) {
  if (!in.draw || !has_motion(in)) return;
  const int32_t frame = core::saturating_i32(in.motion.frame);
  const model::Texture3d* image = nullptr;
  if (!in.images.empty()) {
    // A frame outside the list draws nothing instead of holding the last image: with 4 images,
    // frame 4 is already past the end.
    if (frame < 0 || static_cast<std::size_t>(frame) >= in.images.size()) return;
    image = in.images[static_cast<std::size_t>(frame)].get();
  } else {
    const auto found = ctx.plugin.renderer.cg_textures.find(static_cast<uint32_t>(frame));
    if (found == ctx.plugin.renderer.cg_textures.end()) return;
    image = found->second.get();
  }
  if (!image) return;
  // Only one pass draws the quad: blended when the image has alpha or the instance is faded,
  // otherwise opaque.
  const Pass quad_pass = (image->has_alpha || in.alpha < 1) ? Pass::kBlended : Pass::kOpaque;
  if (quad_pass != pass) return;
  const Mat4& v = ctx.view;
  // The rows of the view rotation: right, up and back.
  const Vec3 right{v[0], v[4], v[8]}, up{v[1], v[5], v[9]}, back{v[2], v[6], v[10]};
  // The camera axes become the columns of the world matrix, which undoes the view rotation. Each
  // axis is scaled by its own factor, and the position goes into the last column.
  Mat4 w = math::kIdentity;
  for (int i = 0; i < 3; ++i) {
    w[i] = in.scale[0] * right[i];
    w[4 + i] = in.scale[1] * up[i];
    w[8 + i] = in.scale[2] * back[i];
    w[12 + i] = in.pos[i];
  }
  CpuDrawState s = neutral_state(ctx.plugin, in);
  s.world = w;
  s.normal_matrix = mat3_of(w);
  s.diffuse = image;
  s.instance_ambient = in.ambient;
  s.alpha_mod = in.alpha;
  s.fog_type = plugin_fog(ctx.plugin);
  s.additive = in.draw_type != 0;
  s.depth_equal_passes = true;
  submit_quad(ctx, s, quad_vertices(in.vertex_pos, in.vertex_uv));
}

// Ramps from 0 to 1 after birth and back to 0 before death. With birth 10, death 50, fade-in 10
// and fade-out 20, t = 15 gives 5/10 = 0.5, t = 25 gives 1 and t = 40 gives 10/20 = 0.5. Where the
// ramps overlap, fade-in wins. A length of 0 skips its ramp and so avoids dividing by zero.
float fade_factor(float t, float birth, float death, float fade_in, float fade_out) {
  const float age = t - birth;
  if (fade_in > 0 && fade_in > age) return std::clamp(age / fade_in, 0.0f, 1.0f);
  const float remaining = (death - birth) - age;
  if (fade_out > 0 && fade_out > remaining) return std::clamp(remaining / fade_out, 0.0f, 1.0f);
  return 1;
}

// Particles are drawn in the blended pass only, whatever their textures hold. The motion frame
// serves as the effect's time.
void draw_particle_effect(const InstanceDrawContext& ctx, const CrInstance& in, Pass pass) {
  if (pass != Pass::kBlended || !in.particle_state || !has_motion(in)) return;
  const auto& state = *in.particle_state;
  if (!state.effect) return;
  const particle::Effect& effect = *state.effect;
  const float t = in.motion.frame;
  const crestor::CrCamera& cam = ctx.plugin.camera;
  // Camera shake is added only to the normal camera; an active override replaces the angles and
  // the position entirely.
  const float p = (cam.override_active ? cam.override_pitch : cam.pitch + cam.quake_pitch) * kDegToRad;
  const float y = (cam.override_active ? cam.override_yaw : cam.yaw + cam.quake_yaw) * kDegToRad;
  // Pitch 0 and yaw 0 look along -z; pitch 90 looks straight up.
  const Vec3 dir{-std::cos(p) * std::sin(y), std::sin(p), -std::cos(p) * std::cos(y)};
  const Vec3 eye = cam.override_active ? cam.override_pos : cam.pos;
  for (const auto& os : state.objects) {
    if (os.object_index >= effect.definition.objects.size()) continue;
    const auto& o = effect.definition.objects[os.object_index];
    CpuDrawState base = neutral_state(ctx.plugin, in);
    base.instance_ambient = in.ambient;
    // Without depth writes, a particle does not hide others drawn after it behind it.
    base.depth_write = false;
    base.additive = o.blend_type == 1;
    if (o.type == 1) {
      const CrModel* model =
          os.object_index < effect.polygon_models.size() ? effect.polygon_models[os.object_index].get() : nullptr;
      if (!model) continue;
      base.fog_type = plugin_fog(ctx.plugin);
      for (const auto& particle : os.particles) {
        // The lifetime includes its first frame but not its last: a particle from 10 to 20 is
        // drawn at 10 and gone at 20.
        if (!(particle.begin_frame <= t && t < particle.end_frame)) continue;
        CpuDrawState s = base;
        s.alpha_mod =
            fade_factor(t, particle.begin_frame, particle.end_frame, o.alpha_fade_in_frame, o.alpha_fade_out_frame);
        s.world = particle::particle_matrix(eye, dir, os, o, particle, t);
        s.normal_matrix = mat3_of(s.world);
        for (const CrMesh& mesh : model->meshes) {
          // Each mesh starts from a fresh copy, so the texture and tiling of one mesh do not carry
          // over to the next.
          CpuDrawState ms = s;
          if (mesh.material < model->materials.size()) {
            const CrMaterial& mat = model->materials[static_cast<std::size_t>(mesh.material)];
            ms.uv_tiling = {mat.uv_tiling[0], mat.uv_tiling[1], 1, 1};
            ms.diffuse = mat.textures.empty() ? nullptr : mat.textures[0].get();
          }
          // Consecutive vertex triples, whatever index list the mesh has.
          if (mesh.indices.empty()) {
            submit_mesh(ctx, ms, mesh);
          } else {
            // The model is shared and const, so the index list is cleared on a copy. This copies
            // the vertices too, for every indexed mesh of every live particle.
            CrMesh flat = mesh;
            flat.indices.clear();
            submit_mesh(ctx, ms, flat);
          }
        }
      }
    } else if (o.type == 0 && !o.textures.empty()) {
      base.diffuse_type = kDiffuseEmissive;
      base.fog_type = kFogNone;
      for (const auto& particle : os.particles) {
        if (!(particle.begin_frame <= t && t < particle.end_frame)) continue;
        const float age = t - particle.begin_frame;
        // Example: at age 7 with 3 frames per texture, floor(7 / 3) = 2, which wraps to texture 0
        // when there are 2 textures. A step of 0 or less stays on the first texture.
        const int64_t k = o.texture_anime_frame > 0 ? core::saturating_i64(std::floor(age / o.texture_anime_frame)) : 0;
        const auto n = static_cast<int64_t>(o.textures.size());
        const auto found = effect.textures.find(o.textures[static_cast<std::size_t>(((k % n) + n) % n)]);
        if (found == effect.textures.end() || !found->second) continue;
        CpuDrawState s = base;
        s.diffuse = found->second.get();
        float fade =
            fade_factor(t, particle.begin_frame, particle.end_frame, o.alpha_fade_in_frame, o.alpha_fade_out_frame);
        // An additive image without alpha fades by the square, so a factor of 0.5 becomes 0.25.
        if (o.blend_type == 1 && !found->second->has_alpha) fade = fade * fade;
        s.alpha_mod = fade;
        s.world = particle::particle_matrix(eye, dir, os, o, particle, t);
        s.normal_matrix = mat3_of(s.world);
        submit_quad(ctx, s, effect_quad());
      }
    }
  }
}

}  // namespace

// Returns the indices of the occupied slots from farthest to nearest. It also refreshes outdated
// world matrices and stores each view depth, so it has to run before the instances are drawn with
// those matrices.
std::vector<uint32_t> draw_order(std::vector<crestor::InstanceSlot>& instances, const Mat4& view) {
  std::vector<std::pair<float, uint32_t>> order;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    auto& slot = instances[i];
    if (!slot) continue;
    CrInstance& in = *slot;
    if (in.transform_dirty) crestor::compute_world_matrix(in);
    if (in.shadow_volume_debug && in.shadow_volume_debug->transform_dirty)
      crestor::compute_world_matrix(*in.shadow_volume_debug);
    // A model is measured at the centre of its box in world space, because its origin may lie far
    // from its visible part; everything else uses its position.
    Vec3 point = in.pos;
    if (in.model) {
      const Vec3 centre = math::scale(math::add(in.model->bbox_min, in.model->bbox_max), 0.5f);
      point = math::transform_point(in.world_matrix, centre);
    }
    // This is z in view space, which grows towards the viewer. Depths -50 and -10 therefore sort
    // with -50, the farther one, first.
    const float depth = view[2] * point[0] + view[6] * point[1] + view[10] * point[2] + view[14];
    in.view_depth = depth;
    order.emplace_back(depth, static_cast<uint32_t>(i));
  }
  // Stability keeps instances of equal depth in slot order, so they do not swap from frame to
  // frame.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<uint32_t> out;
  out.reserve(order.size());
  for (const auto& [depth, index] : order) out.push_back(index);
  return out;
}

// A sink, when present, takes the mesh in place of the CPU lists. The call in the other branch is
// the overload that takes the lists, not a recursion.
void submit_mesh(const InstanceDrawContext& ctx, const CpuDrawState& state, const CrMesh& mesh) {
  if (ctx.sink)
    ctx.sink->mesh(state, mesh);
  else
    submit_mesh(ctx.lists, ctx.constants, state, mesh);
}

void submit_quad(const InstanceDrawContext& ctx, const CpuDrawState& state, const std::array<CrVertex, 4>& quad) {
  if (ctx.sink)
    ctx.sink->quad(state, quad);
  else
    submit_quad(ctx.lists, ctx.constants, state, quad);
}

// Draws one instance's share of a pass. Types not listed draw nothing.
void draw_instance_cpu(const InstanceDrawContext& ctx, const CrInstance& in, Pass pass) {
  switch (static_cast<InstanceType>(in.type)) {
    case InstanceType::kModel:
      if (in.draw) submit_model(ctx, in, false, pass);
      break;
    case InstanceType::kSkinnedModel: {
      if (!in.draw || !in.model) break;
      // If bones, motion or matrices are missing, the model is still drawn, but rigidly and with
      // the frustum test.
      const bool bones = !in.model->bones.empty() && has_motion(in) && !in.bone_matrices.empty();
      submit_model(ctx, in, bones, pass);
      // The debug volume is drawn after its owner and has its own draw flag. Only its blended
      // meshes appear, as it is never submitted in the opaque pass.
      if (pass == Pass::kBlended && in.shadow_volume_debug && in.shadow_volume_debug->draw)
        submit_model(ctx, *in.shadow_volume_debug, false, pass);
      break;
    }
    case InstanceType::kImageQuad: draw_image_quad(ctx, in, pass); break;
    case InstanceType::kEffect:
      if (!in.draw) break;
      // An instance with effect_state never reaches the particle path, even if it also has a
      // particle_state.
      if (in.effect_state) {
        if (has_motion(in)) draw_effect3d(ctx, in, pass, effect_quad());
      } else {
        draw_particle_effect(ctx, in, pass);
      }
      break;
    default: break;
  }
}

}  // namespace scene3d::renderer
