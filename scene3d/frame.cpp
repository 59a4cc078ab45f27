// The frame entry: the scene signature that lets an unchanged frame cost one
// hash, and the CPU render when it changed.
#include <bit>
#include <cmath>

#include "scene3d/cpu_renderer.h"
#include "scene3d/frame_gl.h"

namespace scene3d::renderer {
namespace {

using crestor::CrInstance;
using crestor::CrPlugin;
using crestor::InstanceType;

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr float kDegToRad = 0.017453292f;

// FNV-1a over words rather than bytes.
class Signature {
 public:
  // Xor first, then multiply, with the product wrapping modulo 2^64. The result depends on the
  // order of the values too, so the same fields fed in another order give another signature.
  void word(uint64_t w) { m_hash = (m_hash ^ w) * kFnvPrime; }
  void u32(uint32_t v) { word(v); }
  // Going through uint32_t keeps a negative value from being sign-extended: -1 enters as
  // 0xffffffff, as u32 would feed it.
  void i32(int32_t v) { word(static_cast<uint32_t>(v)); }
  void flag(bool b) { word(b ? 1 : 0); }
  // -0.0 and +0.0 draw the same picture.
  void f32(float v) { word(std::bit_cast<uint32_t>(v == 0.0f ? 0.0f : v)); }
  void raw(float v) { word(std::bit_cast<uint32_t>(v)); }
  void vec3(const Vec3& v) {
    for (float f : v) f32(f);
  }
  template <std::size_t N>
  void floats(const std::array<float, N>& a) {
    for (float f : a) f32(f);
  }
  uint64_t value() const { return m_hash; }

 private:
  uint64_t m_hash = kFnvOffset;
};

// The mode's whole value, not just on or off, so a change from 1 to 2 also alters the signature.
int32_t mode_word(const CrPlugin& p, crestor::RenderMode m) { return p.render_modes[static_cast<std::size_t>(m)]; }

// Hashes one drawn instance that is not a light or an effect; true when it
// scrolls a texture.
bool hash_drawn_instance(Signature& s, const CrInstance& in, uint32_t version) {
  bool scrolls = false;
  s.vec3(in.pos);
  s.f32(in.pitch);
  s.f32(in.roll);
  s.f32(in.yaw);
  s.vec3(in.scale);
  s.f32(in.alpha);
  s.f32(in.grayscale_rate);
  s.flag(in.draw_param);
  s.flag(in.draw_shadow);
  s.flag(in.draw_make_shadow);
  s.flag(in.draw_bump);
  s.vec3(in.diffuse);
  s.vec3(in.ambient);
  s.i32(in.anime_frame);
  // The matrix counts only while it is not marked dirty; otherwise the position, angles and scale
  // above stand for the placement.
  if (!in.transform_dirty) s.floats(in.world_matrix);
  if (in.model) {
    // Vertices are not read here: the serial stands for the model's content, and only the mesh
    // fields below are hashed by value.
    s.word(in.model->serial);
    for (const CrMesh& mesh : in.model->meshes) {
      s.flag(mesh.hidden);
      s.word(mesh.flags);
      s.f32(mesh.edge_size);
      s.floats(mesh.edge_color);
      if (!mesh.hidden && version != 0 && (mesh.uv_scroll[0] != 0 || mesh.uv_scroll[1] != 0)) scrolls = true;
    }
  }
  // Billboards keep a playing track without motion data: its frame picks the image.
  if (in.motion.motion || in.motion.state != crestor::TrackState::kNone) {
    s.f32(in.motion.frame);
    s.i32(in.motion.texture_frame);
    if (in.motion.motion) s.word(in.motion.motion->serial);
  }
  // The count goes in ahead of the matrices, so a shorter pose is told apart by more than its
  // missing values.
  s.word(in.bone_matrices.size());
  for (const auto& m : in.bone_matrices) s.floats(m);
  if (in.type == static_cast<uint32_t>(InstanceType::kImageQuad)) {
    s.i32(in.draw_type);
    for (const auto& v : in.vertex_pos) s.vec3(v);
    for (const auto& uv : in.vertex_uv) s.floats(uv);
    s.word(in.images.size());
    // Each image by its serial too: a reload of another picture under the
    // same count must render.
    for (const auto& image : in.images) s.word(image ? image->serial : 0);
  }
  if (in.shadow_volume_debug) {
    const CrInstance& d = *in.shadow_volume_debug;
    // While the debug volume is not drawn, only this flag counts, and moving it does not cause a
    // render.
    s.flag(d.draw);
    if (d.draw) {
      s.vec3(d.pos);
      s.f32(d.pitch);
      s.f32(d.yaw);
      s.f32(d.roll);
      s.vec3(d.scale);
      s.f32(d.alpha);
      s.word(d.model ? d.model->serial : 0);
    }
  }
  return scrolls;
}

}  // namespace

// Returns 0 when the frame must be drawn whatever came before, otherwise a nonzero hash that
// draw_frame compares with the last one. Any state that newly affects the CPU picture has to be
// hashed here as well, or a change in it leaves the old picture standing.
uint64_t frame_signature(const CrPlugin& p) {
  Signature s;
  const gfx::Texture& target = p.renderer.target;
  s.i32(target.width);
  s.i32(target.height);
  s.u32(p.version);
  const auto& cam = p.camera;
  s.vec3(cam.override_active ? cam.override_pos : cam.pos);
  if (cam.override_active) {
    s.f32(cam.override_pitch * kDegToRad);
    s.f32(cam.override_yaw * kDegToRad);
    s.f32(cam.override_roll * kDegToRad);
  } else {
    // Only the sum counts: pitch 10 with quake 2 hashes like pitch 12 with quake 0. The override
    // branch takes no quake at all.
    s.f32((cam.pitch + cam.quake_pitch) * kDegToRad);
    s.f32((cam.yaw + cam.quake_yaw) * kDegToRad);
    s.f32(cam.roll * kDegToRad);
  }
  s.floats(p.projection);
  s.i32(mode_word(p, crestor::RenderMode::kShadow));
  s.vec3(p.shadow_light_vector);
  s.f32(p.shadow_bias);
  s.i32(mode_word(p, crestor::RenderMode::kBump));
  s.i32(mode_word(p, crestor::RenderMode::kFog));
  s.u32(p.fog_type);
  s.f32(p.fog_near);
  s.f32(p.fog_far);
  s.vec3(p.fog_color);
  s.f32(p.ls_beta_r);
  s.f32(p.ls_beta_m);
  s.f32(p.ls_g);
  s.f32(p.ls_distance);
  s.vec3(p.ls_light_dir);
  s.vec3(p.ls_light_color);
  s.vec3(p.ls_sun_color);
  s.i32(mode_word(p, crestor::RenderMode::kSpecular));
  s.i32(mode_word(p, crestor::RenderMode::kLightMap));
  s.vec3(p.global_ambient);
  s.u32(p.draw_option);
  s.i32(p.lighting);
  // Version 1 outlines take color and thickness from the meshes, whose edge values
  // hash_drawn_instance covers; the plugin-wide values enter from version 2 on.
  if (p.version > 1) {
    s.floats(p.light_params);
    s.f32(p.edge_length);
    s.f32(p.edge_reduction_rate);
    s.vec3(p.edge_color);
  }
  for (const auto& cg : p.back_cgs) {
    s.flag(cg.show);
    if (!cg.show) continue;
    s.f32(cg.dest_x);
    s.f32(cg.dest_y);
    s.f32(cg.mag);
    s.f32(cg.blend_rate);
    s.i32(cg.cg_num);
    if (cg.texture) {
      s.i32(cg.texture->width);
      s.i32(cg.texture->height);
      s.word(cg.texture_serial);
    }
  }
  bool time_dependent = false;
  for (std::size_t i = 0; i < p.instances.size(); ++i) {
    const auto& slot = p.instances[i];
    if (!slot) continue;
    const CrInstance& in = *slot;
    // Empty slots are skipped, so the index records where an instance sits; moving it from slot 2
    // to slot 3 changes the hash.
    s.word(i);
    s.u32(in.type);
    s.flag(in.draw);
    switch (static_cast<InstanceType>(in.type)) {
      case InstanceType::kLight:
        s.vec3(in.vector);
        s.vec3(in.diffuse);
        s.vec3(in.globe_diffuse);
        break;
      case InstanceType::kSpecularDirection: s.vec3(in.vector); break;
      case InstanceType::kEffect:
        // A drawn effect with live state gives up on the signature at once, and the hash so far is
        // dropped.
        if (in.draw && (in.effect_state || in.particle_state)) return 0;
        break;
      default:
        if (in.draw && hash_drawn_instance(s, in, p.version)) time_dependent = true;
        break;
    }
  }
  // The clock enters only when a visible mesh scrolls its texture; otherwise passing time alone
  // would force a render.
  if (time_dependent) s.u32(p.renderer.last_update_ms);
  const uint64_t v = s.value();
  // 0 is kept for "always draw", so a hash that happens to be 0 becomes 1.
  return v == 0 ? 1 : v;
}

// Returns true when a picture was drawn, false when the plugin is suspended, the target has no
// area or the last picture still holds.
bool draw_frame(CrPlugin& plugin, gfx::WorkerPool* pool, gfx::GlBackend* gl) {
  auto& r = plugin.renderer;
  if (plugin.suspended || gl != nullptr || r.target.width < 1 || r.target.height < 1 || r.target.pixels.empty()) {
    // A GL frame leaves its picture on the GPU, where no signature can vouch
    // for it: every frame of a run with a back end is drawn.
    const bool drawn = !plugin.suspended && r.target.width >= 1 && r.target.height >= 1;
    // The target is moved out for the call and must be moved back afterwards. The size checks
    // above have to come first, since they read r.target.
    gfx::Texture target = std::move(r.target);
    r.target = gfx::Texture{};
    draw_frame_gl(plugin, target, gl, pool);
    r.target = std::move(target);
    // No computed hash is ever compared equal to 0, so the next CPU frame is sure to render.
    r.last_signature = 0;
    return drawn;
  }
  // Taken while r.target is still in place, because its width and height are part of the hash.
  const uint64_t signature = frame_signature(plugin);
  if (signature != 0 && signature == r.last_signature) return false;
  r.render_width = r.target.width;
  r.render_height = r.target.height;
  gfx::Texture target = std::move(r.target);
  r.target = gfx::Texture{};
  draw_frame_cpu(plugin, target, pool);
  r.target = std::move(target);
  // A stored 0 does no harm: the test above skips a frame only for a nonzero match.
  r.last_signature = signature;
  return true;
}

}  // namespace scene3d::renderer
