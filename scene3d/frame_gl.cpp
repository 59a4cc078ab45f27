// The GL frame: shadow map, main passes with the per-draw inputs the
// instance drawing gives, and the outline pass.
#include "scene3d/frame_gl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/numeric.h"
#include "formats/model3d/pol.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "gl/functions.h"
#include "scene3d/camera.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/gl_programs.h"
#include "scene3d/gpu_copies.h"

namespace scene3d::renderer {
namespace {

using crestor::CrInstance;
using crestor::CrPlugin;
using U = CrestorUniform;
namespace pol = model3d::parser;

// Texture units of the program's samplers.
enum Unit : int32_t { kUnitTex, kUnitBlend, kUnitAlpha, kUnitLight, kUnitShadow, kUnitNormal, kUnitSpecular };

bool mode_on(const CrPlugin& plugin, crestor::RenderMode mode) {
  return plugin.render_modes[static_cast<std::size_t>(mode)] != 0;
}

bool uses_bones(const CrInstance& in) { return in.model && !in.model->bones.empty() && !in.bone_matrices.empty(); }

// Every index list of every model within its vertices: GL would read past
// them where the CPU skips the triangle.
bool indices_sound(const CrPlugin& plugin) {
  for (const auto& slot : plugin.instances) {
    if (!slot || !slot->model) continue;
    for (const CrMesh& mesh : slot->model->meshes)
      for (const uint16_t i : mesh.indices)
        if (i >= mesh.vertices.size()) return false;
  }
  return true;
}

// Whether every texture of the instances' models can be one GL texture: a
// side past the context's largest (a picture may be many screens long) sends
// the frame to the CPU, which draws it whole, rather than showing it white.
bool textures_fit(const CrPlugin& plugin, int32_t largest) {
  const auto fits = [largest](const SharedTexture& t) { return !t || (t->width <= largest && t->height <= largest); };
  for (const auto& slot : plugin.instances) {
    if (!slot || !slot->model) continue;
    for (const CrMaterial& m : slot->model->materials) {
      for (const SharedTexture& t : m.textures)
        if (!fits(t)) return false;
      for (const SharedTexture* t : {&m.specular_map, &m.alpha_map, &m.light_map, &m.normal_map, &m.blend_texture})
        if (!fits(*t)) return false;
    }
  }
  return true;
}

// The bone buffer of each skinned instance, by the address of its matrices
// (what a draw state points at): filled once at the start of the frame.
using BoneBuffers = std::unordered_map<const BoneRows*, uint32_t>;

// What a draw's shape adds to its state: whether every vertex alpha is at
// least 1, whether some vertex colour is not opaque white (as the CPU frame
// decides it: a mesh of white vertices is shaded with white itself, not with
// the interpolation of white), and whether some vertex has a bone the
// skinning reads in its third or fourth slot (the quads' constant bone
// index 0 is one).
struct DrawShape {
  bool vertex_alpha_one = true;
  bool vertex_colored = false;
  bool far_bone_slots = true;
};

// The bone indices the vertex stage's skinning reads; it skips the others.
bool bone_in_range(int32_t index) { return static_cast<uint32_t>(index) < kBoneBufferMatrices; }

DrawShape shape_of(const CrMesh& mesh) {
  // Every frame walks every vertex of every mesh it draws, so the walk keeps
  // to integer sums that need no branch, and stops only between blocks.
  constexpr uint32_t kOneBits = 0x3f800000u;  // 1.0f
  constexpr std::size_t kBlock = 64;
  uint32_t below_one = 0, not_white = 0, far_bones = 0;
  const std::span<const CrVertex> all(mesh.vertices);
  for (std::size_t at = 0; at < all.size(); at += kBlock) {
    for (const CrVertex& v : all.subspan(at, std::min(kBlock, all.size() - at))) {
      below_one |= static_cast<uint32_t>(!(v.color[3] >= 1.0f));
      for (const float c : v.color) not_white |= std::bit_cast<uint32_t>(c) ^ kOneBits;
      far_bones |= static_cast<uint32_t>(bone_in_range(v.bone_index[2])) |
                   static_cast<uint32_t>(bone_in_range(v.bone_index[3]));
    }
    if (below_one != 0 && not_white != 0 && far_bones != 0) break;
  }
  return DrawShape{below_one == 0, not_white != 0, far_bones != 0};
}

// The features of the main program a draw with this state runs code of.
// `opaque`: every fragment's alpha is at least 1, so the alpha test never
// discards.
uint32_t features_of(const CpuDrawState& s, uint32_t variant, bool opaque, const DrawShape& shape) {
  uint32_t out = shape.vertex_colored ? uint32_t{kWithVertexColor} : 0u;
  if (s.bones) out |= shape.far_bone_slots ? kWithBones | kWithFourBones : kWithBones;
  if (s.instance_ambient != Vec3{0, 0, 0} || s.diffuse_mod != Vec3{1, 1, 1}) out |= kWithInstanceColor;
  if (s.shadow_darkness > 0) out |= kWithShadow;
  if ((s.alpha_mode == kAlphaTest && !opaque) || s.alpha_mode == kAlphaMapTest) out |= kWithDiscard;
  if (s.blend || s.normal || s.specular || s.alpha_mode == kAlphaMapBlend || s.alpha_mode == kAlphaMapTest ||
      s.diffuse_type == kDiffuseLightMap || s.diffuse_type == kDiffuseEnvMap)
    out |= kWithExtraTextures;
  if (s.specular_color[0] > 0 || s.specular_color[1] > 0 || s.specular_color[2] > 0) out |= kWithSpecular;
  if (s.rim_exponent > 0) out |= kWithRim;
  if (s.fog_type != kFogNone) out |= kWithFog;
  if (s.diffuse_type == kDiffuseNormal || s.diffuse_type == kDiffuseLightMap) out |= kWithDiffuseLight;
  if (variant == 2 && !s.nolighting) out |= kWithToneMap;
  if (variant == 2 && s.grayscale_rate != 0) out |= kWithGrayscale;
  return out;
}

struct Frame {
  GlRenderer& r;
  const gl::Functions& f;
  const BoneBuffers& bones;
  const ShadingConstants* constants = nullptr;  // set before the main passes
  const CrestorUniforms* uniforms = nullptr;    // of the program in use
  uint32_t program = 0;                         // in use; 0 before the first draw
  uint32_t features = 0;                        // that the program in use was chosen for
  bool blending = true;                         // GL_BLEND is on (and every channel written)
  // Every alpha byte of the target is 255 as the frame starts, and so stays
  // (opaque draws write 255, blended ones keep the target's alpha).
  bool target_alpha_opaque = false;

  std::optional<int32_t> uniform(U u) const { return (*uniforms)[static_cast<std::size_t>(u)]; }

  // Puts the smallest main program that has these features in use (the
  // full one where that cannot be built), giving it the frame's shared
  // uniforms the first time in the frame.
  void use_program_for(uint32_t wanted) {
    if (program != 0 && wanted == features) return;
    features = wanted;
    uint32_t id = r.crestor.id();
    const CrestorUniforms* u = &r.uniforms;
    uint64_t* stamp = &r.crestor_frame;
    if (wanted != kAllCrestorFeatures) {
      auto [it, fresh] = r.reduced.try_emplace(wanted);
      if (fresh)
        if (auto built = build_reduced_crestor(r, wanted)) it->second = std::move(*built);
      if (it->second) {
        id = it->second->program.id();
        u = &it->second->uniforms;
        stamp = &it->second->frame;
      }
    }
    if (id == program) return;
    program = id;
    uniforms = u;
    f.UseProgram(id);
    if (*stamp != r.frames) {
      *stamp = r.frames;
      set_shared();
    }
  }

  // The uniforms every draw of the frame shares.
  void set_shared() const {
    const ShadingConstants& k = *constants;
    set(U::kViewTransform, k.view);
    set(U::kProjTransform, k.projection);
    set(U::kShadowTransform, k.shadow_transform);
    set(U::kShadowBias, k.shadow_bias);
    set(U::kLsParams, k.ls_params);
    set(U::kLsLightDir, k.ls_light_dir);
    set(U::kLsLightColor, k.ls_light_color);
    set(U::kLsSunColor, k.ls_sun_color);
    set(U::kFogNear, k.fog_near);
    set(U::kFogFar, k.fog_far);
    set(U::kFogColor, k.fog_color);
    set(U::kCameraPos, k.camera_pos);
    set(U::kGlobalAmbient, k.global_ambient);
    constexpr U kLights[3][3] = {{U::kDirLight0Dir, U::kDirLight0Diffuse, U::kDirLight0GlobeDiffuse},
                                 {U::kDirLight1Dir, U::kDirLight1Diffuse, U::kDirLight1GlobeDiffuse},
                                 {U::kDirLight2Dir, U::kDirLight2Diffuse, U::kDirLight2GlobeDiffuse}};
    for (int i = 0; i < 3; ++i) {
      set(kLights[i][0], k.dir_lights[i].dir);
      set(kLights[i][1], k.dir_lights[i].diffuse);
      set(kLights[i][2], k.dir_lights[i].globe_diffuse);
    }
    set(U::kSpecularLightDir, k.specular_light_dir);
    set(U::kHemiLightDir, k.hemi_light_dir);
    set(U::kHemiSkyColor, k.hemi_sky_color);
    set(U::kHemiMidColor, k.hemi_mid_color);
    set(U::kHemiGroundColor, k.hemi_ground_color);
    set(U::kTonemapParam, k.tonemap_param);
    set(U::kTonemapParam2, k.tonemap_param2);
    set(U::kTonemapWhite, k.inv_white[0]);
    const std::pair<U, Unit> samplers[] = {{U::kTex, kUnitTex},
                                           {U::kBlendTex, kUnitBlend},
                                           {U::kAlphaTexture, kUnitAlpha},
                                           {U::kLightTexture, kUnitLight},
                                           {U::kShadowTexture, kUnitShadow},
                                           {U::kNormalTexture, kUnitNormal},
                                           {U::kSpecularTexture, kUnitSpecular}};
    for (const auto& [u, unit] : samplers) set(u, static_cast<int32_t>(unit));
  }

  void set(U u, int32_t v) const {
    if (auto at = uniform(u)) f.Uniform1i(*at, v);
  }
  void set(U u, float v) const {
    if (auto at = uniform(u)) f.Uniform1f(*at, v);
  }
  void set(U u, float x, float y) const {
    if (auto at = uniform(u)) f.Uniform2f(*at, x, y);
  }
  void set(U u, const Vec3& v) const {
    if (auto at = uniform(u)) f.Uniform3f(*at, v[0], v[1], v[2]);
  }
  void set(U u, const Vec4& v) const {
    if (auto at = uniform(u)) f.Uniform4f(*at, v[0], v[1], v[2], v[3]);
  }
  void set(U u, const Mat4& m) const {
    if (auto at = uniform(u)) f.UniformMatrix4fv(*at, 1, GL_FALSE, m.data());
  }
  void set(U u, const Mat3& m) const {
    if (auto at = uniform(u)) f.UniformMatrix3fv(*at, 1, GL_FALSE, m.data());
  }

  // Binds the instance buffer that holds these bone rows at binding point 0,
  // or the default buffer without rows or when the upload failed.
  void bind_bones(const BoneRows* rows) const {
    uint32_t id = r.shadow.default_bones.id();
    if (rows != nullptr)
      if (const auto it = bones.find(rows); it != bones.end()) id = it->second;
    f.BindBufferBase(GL_UNIFORM_BUFFER, 0, id);
  }

  // Whether every alpha byte of the texture is 255 (the white texture's are).
  bool opaque_texture(const model::Texture3d* t) const {
    if (t == nullptr) return true;
    auto [it, fresh] = r.opaque_textures.try_emplace(t->serial, false);
    if (fresh) {
      bool all = t->pixels.size() >= 4;
      for (std::size_t i = 3; all && i < t->pixels.size(); i += 4) all = t->pixels[i] == 255;
      it->second = all;
    }
    return it->second;
  }

  // Blending "over" with a source alpha of 1 writes the source colour as it
  // is, so a draw whose every fragment has alpha 1 draws with blending off;
  // the target's alpha is kept either way. Where it is 255 everywhere, the
  // fragments' alpha (at least 1, so 255) is written over it: a rasteriser
  // writes whole pixels faster than it keeps one channel of each.
  void set_blending(bool on) {
    if (on == blending) return;
    blending = on;
    if (on) {
      f.Enable(GL_BLEND);
      f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else {
      f.Disable(GL_BLEND);
      f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, target_alpha_opaque ? GL_TRUE : GL_FALSE);
    }
  }

  void bind_texture(Unit unit, const model::Texture3d* t) const {
    uint32_t id = r.white_texture.id();
    if (t) {
      if (auto made = model::gpu_texture(*t, r.context)) id = *made;
    }
    f.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    f.BindTexture(GL_TEXTURE_2D, id);
  }
};

void draw_mesh_arrays(const gl::Functions& f, const CrMesh& mesh) {
  if (!mesh.indices.empty())
    f.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size() / 3 * 3), GL_UNSIGNED_SHORT, nullptr);
  else
    f.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mesh.vertices.size() / 3 * 3));
}

class GlSink final : public DrawSink {
 public:
  explicit GlSink(Frame& frame) : m_frame(frame) {}

  void mesh(const CpuDrawState& s, const CrMesh& mesh) override {
    if (mesh.vertices.empty()) return;
    auto vao = model::gpu_mesh_buffers(mesh, m_frame.r.context);
    if (!vao) return;  // skipped, as a mesh without a copy is
    prepare(s, shape_of(mesh));
    const gl::Functions& f = m_frame.f;
    f.BindVertexArray(*vao);
    draw_mesh_arrays(f, mesh);
    f.BindVertexArray(0);
  }

  void quad(const CpuDrawState& s, const std::array<CrVertex, 4>& quad) override {
    // The quad arrays give every vertex the constant colour opaque white.
    prepare(s, DrawShape{});
    std::array<std::array<float, 5>, 4> corners{};
    for (int i = 0; i < 4; ++i)
      corners[i] = {quad[i].position[0], quad[i].position[1], quad[i].position[2], quad[i].uv[0], quad[i].uv[1]};
    const gl::Functions& f = m_frame.f;
    f.BindBuffer(GL_ARRAY_BUFFER, m_frame.r.stream_quad_buffer.id());
    // New storage for every billboard: writing into the storage that the
    // last one's draw still reads would make a driver wait for that draw.
    f.BufferData(GL_ARRAY_BUFFER, sizeof(corners), corners.data(), GL_STREAM_DRAW);
    f.BindBuffer(GL_ARRAY_BUFFER, 0);
    f.BindVertexArray(m_frame.r.stream_quad_array.id());
    f.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    f.BindVertexArray(0);
  }

 private:
  // Whether every fragment of the draw has alpha 1 or more: the diffuse
  // texture (and no blend texture) and every vertex alpha are opaque, the
  // draw's own alpha is at least 1 and no alpha map scales it.
  bool opaque(const CpuDrawState& s, const DrawShape& shape) const {
    return !m_frame.r.blend_every_draw && !s.additive && s.alpha_mode != kAlphaMapBlend && s.alpha_mod >= 1.0f &&
           shape.vertex_alpha_one && s.blend == nullptr && m_frame.opaque_texture(s.diffuse);
  }

  void prepare(const CpuDrawState& s, const DrawShape& shape) {
    Frame& fr = m_frame;
    const gl::Functions& f = fr.f;
    const bool whole = opaque(s, shape);
    fr.use_program_for(features_of(s, fr.r.variant, whole, shape));
    fr.set_blending(!whole);
    fr.set(U::kLocalTransform, s.world);
    fr.set(U::kNormalTransform, s.normal_matrix);
    fr.set(U::kHasBones, s.bones ? 1 : 0);
    fr.set(U::kUseVertexColor, shape.vertex_colored ? 1 : 0);
    fr.bind_bones(s.bone_count > 0 ? s.bones : nullptr);
    fr.set(U::kAlphaMod, s.alpha_mod);
    fr.set(U::kInstanceAmbient, s.instance_ambient);
    fr.set(U::kDiffuseMod, s.diffuse_mod);
    fr.set(U::kDiffuseType, s.diffuse_type);
    fr.set(U::kFogType, s.fog_type);
    fr.set(U::kGrayscaleRate, s.grayscale_rate);
    fr.set(U::kNolighting, s.nolighting ? 1 : 0);
    fr.set(U::kSpecularColor, s.specular_color);
    fr.set(U::kSpecularShininess, s.specular_shininess);
    fr.set(U::kUseSpecularMap, s.specular ? 1 : 0);
    fr.set(U::kRimExponent, s.rim_exponent);
    fr.set(U::kRimColor, s.rim_color);
    fr.set(U::kShadowDarkness, s.shadow_darkness);
    fr.set(U::kAlphaMode, s.alpha_mode);
    fr.set(U::kUseNormalMap, s.normal ? 1 : 0);
    fr.set(U::kUseBlendTexture, s.blend ? 1 : 0);
    fr.set(U::kUvScroll, s.uv_scroll[0], s.uv_scroll[1]);
    fr.set(U::kUvTiling, s.uv_tiling);
    fr.bind_texture(kUnitTex, s.diffuse);
    fr.bind_texture(kUnitBlend, s.blend);
    fr.bind_texture(kUnitAlpha, s.alpha);
    fr.bind_texture(kUnitLight, s.light);
    fr.bind_texture(kUnitNormal, s.normal);
    fr.bind_texture(kUnitSpecular, s.specular);
    f.ActiveTexture(GL_TEXTURE0);
    if (s.cull)
      f.Enable(GL_CULL_FACE);
    else
      f.Disable(GL_CULL_FACE);
    f.DepthMask(s.depth_write ? GL_TRUE : GL_FALSE);
    f.DepthFunc(s.depth_equal_passes ? GL_LEQUAL : GL_LESS);
    // The target keeps its own alpha, as the CPU frame's does.
    f.BlendFuncSeparate(GL_SRC_ALPHA, s.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  }

  Frame& m_frame;
};

void draw_shadow_map(const CrPlugin& plugin, Frame& fr, const Mat4& light) {
  const gl::Functions& f = fr.f;
  const ShadowPass& sp = fr.r.shadow;
  f.BindFramebuffer(GL_FRAMEBUFFER, sp.framebuffer.id());
  f.Viewport(0, 0, kShadowMapSide, kShadowMapSide);
  f.DepthMask(GL_TRUE);
  f.ClearDepthf(1.0f);
  f.Clear(GL_DEPTH_BUFFER_BIT);
  f.UseProgram(sp.program.id());
  if (sp.view_transform) f.UniformMatrix4fv(*sp.view_transform, 1, GL_FALSE, light.data());
  f.Enable(GL_DEPTH_TEST);
  f.DepthFunc(GL_LESS);
  f.Disable(GL_CULL_FACE);
  for (const auto& slot : plugin.instances) {
    if (!slot || !slot->draw || !slot->draw_make_shadow || !slot->model) continue;
    const CrInstance& in = *slot;
    const bool bones = uses_bones(in);
    if (sp.has_bones) f.Uniform1i(*sp.has_bones, bones ? 1 : 0);
    fr.bind_bones(bones ? in.bone_matrices.data() : nullptr);
    if (sp.local_transform) f.UniformMatrix4fv(*sp.local_transform, 1, GL_FALSE, in.world_matrix.data());
    for (const CrMesh& mesh : in.model->meshes) {
      if (mesh.hidden || (mesh.flags & pol::kMeshNoMakeShadow) || mesh.vertices.empty()) continue;
      auto vao = model::gpu_mesh_buffers(mesh, fr.r.context);
      if (!vao) continue;
      f.BindVertexArray(*vao);
      draw_mesh_arrays(f, mesh);
    }
  }
  f.BindVertexArray(0);
  f.Disable(GL_DEPTH_TEST);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void draw_outlines(const CrPlugin& plugin, Frame& fr, const Mat4& view, const Mat4& projection) {
  const gl::Functions& f = fr.f;
  const OutlineUniforms& u = fr.r.outline_uniforms;
  f.UseProgram(fr.r.outline.id());
  f.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  f.DepthMask(GL_TRUE);
  f.DepthFunc(GL_LESS);
  if (u.view_transform) f.UniformMatrix4fv(*u.view_transform, 1, GL_FALSE, view.data());
  if (u.proj_transform) f.UniformMatrix4fv(*u.proj_transform, 1, GL_FALSE, projection.data());
  const bool own = plugin.version == 1;
  if (!own) {
    if (u.outline_color)
      f.Uniform3f(*u.outline_color, plugin.edge_color[0], plugin.edge_color[1], plugin.edge_color[2]);
    if (u.outline_thickness) f.Uniform1f(*u.outline_thickness, (1 - plugin.edge_reduction_rate) * plugin.edge_length);
  }
  f.Enable(GL_CULL_FACE);
  f.CullFace(GL_FRONT);
  for (const auto& slot : plugin.instances) {
    if (!slot || !slot->draw || !slot->draw_param || !slot->model) continue;
    const CrInstance& in = *slot;
    const bool bones = uses_bones(in);
    if (u.has_bones) f.Uniform1i(*u.has_bones, bones ? 1 : 0);
    fr.bind_bones(bones ? in.bone_matrices.data() : nullptr);
    if (u.local_transform) f.UniformMatrix4fv(*u.local_transform, 1, GL_FALSE, in.world_matrix.data());
    if (u.normal_transform) f.UniformMatrix3fv(*u.normal_transform, 1, GL_FALSE, in.normal_matrix.data());
    for (const CrMesh& mesh : in.model->meshes) {
      if (mesh.hidden || (mesh.flags & pol::kMeshNoEdge) || mesh.vertices.empty()) continue;
      if (own) {
        if (u.outline_color) f.Uniform3f(*u.outline_color, mesh.edge_color[0], mesh.edge_color[1], mesh.edge_color[2]);
        if (u.outline_thickness) f.Uniform1f(*u.outline_thickness, mesh.edge_size);
      }
      auto vao = model::gpu_mesh_buffers(mesh, fr.r.context);
      if (!vao) continue;
      f.BindVertexArray(*vao);
      draw_mesh_arrays(f, mesh);
    }
  }
  f.BindVertexArray(0);
  f.CullFace(GL_BACK);
}

// Whether every alpha byte of the RGBA pixels is 255.
bool alpha_all_opaque(std::span<const uint8_t> pixels) {
  for (std::size_t i = 3; i < pixels.size(); i += 4)
    if (pixels[i] != 255) return false;
  return true;
}

// Whether paste_back_cgs pastes anything.
bool shows_back_cgs(const CrPlugin& plugin) {
  for (const auto& cg : plugin.back_cgs)
    if (cg.show && cg.texture && cg.texture->width >= 1 && cg.texture->height >= 1 && !cg.texture->pixels.empty())
      return true;
  return false;
}

// The renderer of the back end's context and the plugin's variant, built
// when the plugin has none for them; null when it cannot be built.
GlRenderer* renderer_for(CrPlugin& plugin, gfx::GlBackend& backend) {
  const gl::ContextHandle& context = backend.context;
  auto& state = plugin.renderer;
  auto& kept = state.gl;
  if (kept && kept->context == context && kept->variant == plugin.version && context->alive()) return kept.get();
  // A failed build leaves the kept renderer as it is: frames of its own
  // context and variant draw with it again.
  if (state.gl_failed_context.lock() == context && state.gl_failed_variant == plugin.version) return nullptr;
  auto built = build_gl_renderer(context, true, plugin.version, backend.break_shaders);
  if (!built) {
    gfx::gl_backend::note_program_failure(backend, built.error().message);
    state.gl_failed_context = context;
    state.gl_failed_variant = plugin.version;
    return nullptr;
  }
  kept = std::make_shared<GlRenderer>(std::move(*built));  // the old one is released in its own context
  return kept.get();
}

bool draw_gl(CrPlugin& plugin, gfx::Texture& target, gfx::GlBackend& backend) {
  const gl::ContextHandle& context = backend.context;
  if (!context || !context->alive() || !context->make_current()) return false;
  if (target.width > context->max_texture_size() || target.height > context->max_texture_size()) return false;
  if (!indices_sound(plugin) || !textures_fit(plugin, context->max_texture_size())) return false;
  GlRenderer* r = renderer_for(plugin, backend);
  if (!r) return false;
  const gl::Functions& f = context->fn();

  // The picture starts as the CPU frame's does: opaque black with the back
  // CGs pasted. Every pixel is drawn anew, so a newer GPU copy from the last
  // frame is not read back. With back CGs shown the start is made on the CPU
  // and goes up; without, the GPU copy is cleared to opaque black in place.
  const int32_t width = target.width, height = target.height;
  const std::size_t pixel_count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  target.pixels.resize(pixel_count * 4);
  target.gpu_dirty = false;
  const bool clear_on_gpu = !shows_back_cgs(plugin);
  if (clear_on_gpu) {
    target.pixels.dirty = false;  // a copy still to be made takes the bytes as they are, then is cleared
  } else {
    static constexpr uint8_t kOpaqueBlack[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < pixel_count; ++i) std::memcpy(target.pixels.data() + i * 4, kOpaqueBlack, 4);
    paste_back_cgs(plugin, target);
    target.pixels.dirty = true;
  }
  if (!gfx::texture::ensure_gpu(target, context) || !target.gpu || !target.gpu->framebuffer) {
    target.pixels.dirty = true;
    return false;
  }
  if (r->depth_width != width || r->depth_height != height) {
    f.BindRenderbuffer(GL_RENDERBUFFER, r->depth_renderbuffer.id());
    f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    f.BindRenderbuffer(GL_RENDERBUFFER, 0);
    r->depth_width = width;
    r->depth_height = height;
  }

  // The target with the depth attachment must be complete before anything is drawn.
  f.BindFramebuffer(GL_FRAMEBUFFER, target.gpu->framebuffer.id());
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, r->depth_renderbuffer.id());
  const GLenum status = f.CheckFramebufferStatus(GL_FRAMEBUFFER);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) return false;

  // The bone matrices do not change within a frame: each skinned instance's
  // go up once, into its own buffer, and every pass binds that buffer.
  BoneBuffers bones;
  for (auto& slot : plugin.instances)
    if (slot && uses_bones(*slot))
      if (const uint32_t buffer = upload_bones(*slot, context)) bones.emplace(slot->bone_matrices.data(), buffer);
  Frame fr{*r, f, bones};
  fr.target_alpha_opaque = clear_on_gpu || alpha_all_opaque({target.pixels.data(), target.pixels.size()});
  const Mat4 view = crestor::camera_view_matrix(plugin.camera);
  const std::vector<uint32_t> order = draw_order(plugin.instances, view);
  Mat4 light = math::kIdentity;
  if (mode_on(plugin, crestor::RenderMode::kShadow)) {
    // Cleared to the far depth even without casters.
    const auto m = shadow_light_matrix(plugin);
    if (m) light = *m;
    draw_shadow_map(plugin, fr, light);
  }
  Mat4 projection = plugin.projection;
  projection[5] = -projection[5];
  const ShadingConstants k = shading_constants(plugin, view, projection, light);
  fr.constants = &k;
  ++r->frames;

  const uint32_t target_fbo = target.gpu->framebuffer.id();
  f.BindFramebuffer(GL_FRAMEBUFFER, target_fbo);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, r->depth_renderbuffer.id());
  f.Viewport(0, 0, width, height);
  f.DepthMask(GL_TRUE);
  f.ClearDepthf(1.0f);
  if (clear_on_gpu) {
    f.ClearColor(0, 0, 0, 1);
    f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f.ClearColor(0, 0, 0, 0);
  } else {
    f.Clear(GL_DEPTH_BUFFER_BIT);
  }
  f.Enable(GL_DEPTH_TEST);
  f.DepthFunc(GL_LESS);
  f.Enable(GL_CULL_FACE);
  f.CullFace(GL_BACK);
  f.FrontFace(GL_CW);
  f.Enable(GL_BLEND);
  f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  f.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  f.ActiveTexture(GL_TEXTURE0 + kUnitShadow);
  f.BindTexture(GL_TEXTURE_2D, r->shadow.depth_texture.id());
  f.ActiveTexture(GL_TEXTURE0);

  CpuFrameLists lists;
  lists.view_proj = math::multiply(projection, view);
  GlSink sink(fr);
  const InstanceDrawContext ctx{lists, k, plugin, view, plugin.renderer.last_update_ms, &sink};
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (const auto& slot = plugin.instances[*it]) draw_instance_cpu(ctx, *slot, Pass::kOpaque);
  for (uint32_t index : order)
    if (const auto& slot = plugin.instances[index]) draw_instance_cpu(ctx, *slot, Pass::kBlended);
  f.DepthMask(GL_TRUE);
  fr.set_blending(true);
  if (plugin.draw_option != 0 && r->outline) draw_outlines(plugin, fr, view, projection);

  // Back to the defaults the other GL paths expect.
  f.FrontFace(GL_CCW);
  f.CullFace(GL_BACK);
  f.DepthFunc(GL_LESS);
  f.DepthMask(GL_TRUE);
  f.Disable(GL_DEPTH_TEST);
  f.Disable(GL_CULL_FACE);
  f.UseProgram(0);
  f.BindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
  for (int unit = kUnitSpecular; unit >= kUnitTex; --unit) {
    f.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    f.BindTexture(GL_TEXTURE_2D, 0);
  }
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gfx::gl_backend::reset_blend(backend);
  target.pixels.dirty = false;
  target.gpu_dirty = true;
  return true;
}

}  // namespace

void draw_frame_gl(CrPlugin& plugin, gfx::Texture& target, gfx::GlBackend* backend, gfx::WorkerPool* pool) {
  if (plugin.suspended || target.width < 1 || target.height < 1) return;
  // The size picking and projections of screen points go by.
  plugin.renderer.render_width = target.width;
  plugin.renderer.render_height = target.height;
  if (backend && draw_gl(plugin, target, *backend)) return;
  draw_frame_cpu(plugin, target, pool);
}

}  // namespace scene3d::renderer
