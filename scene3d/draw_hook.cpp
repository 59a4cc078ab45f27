// The sprite draw hook of a bound plugin and the plugin's descriptions.
#include "scene3d/draw_hook.h"

#include <fmt/format.h>

#include <mutex>

#include "core/log.h"
#include "core/numeric.h"
#include "gfx/draw.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/frame_gl.h"

namespace scene3d::crestor {
namespace {

std::string vec3(const math::Vec3& v) { return fmt::format("[{}, {}, {}]", v[0], v[1], v[2]); }

const char* variant_name(uint32_t version) {
  switch (static_cast<EngineVariant>(version)) {
    case EngineVariant::kCrestor: return "Crestor";
    case EngineVariant::kGulvane: return "Gulvane";
    case EngineVariant::kOrvick: return "Orvick";
  }
  return "Unknown";
}

}  // namespace

std::string describe_camera(const CrCamera& c) {
  return fmt::format(
      "CrCamera {{ pos: {}, pitch: {}, roll: {}, yaw: {}, quake_pitch: {}, quake_yaw: {}, override_active: {}, "
      "override_pos: {}, override_pitch: {}, override_yaw: {}, override_roll: {} }}",
      vec3(c.pos), c.pitch, c.roll, c.yaw, c.quake_pitch, c.quake_yaw, c.override_active, vec3(c.override_pos),
      c.override_pitch, c.override_yaw, c.override_roll);
}

std::string describe_plugin(const CrPlugin& p) {
  return fmt::format(
      "CrPlugin {{ name: \"{}\", version: {}, sprite: {}, bound: {}, nr_instances: {}, camera: {}, suspended: {} }}",
      p.name, variant_name(p.version), p.sprite, p.bound, p.instances.size(), describe_camera(p.camera), p.suspended);
}

std::string CrestorDrawPlugin::debug() const {
  auto& mutex = m_plugin->mutex;
  if (!mutex.try_lock()) return "CrestorDrawPlugin { plugin: Mutex { data: <locked> } }";
  std::string inner = describe_plugin(m_plugin->plugin);
  bool poisoned = mutex.poisoned();
  mutex.unlock();
  return fmt::format("CrestorDrawPlugin {{ plugin: Mutex {{ data: {}, poisoned: {} }} }}", inner, poisoned);
}

void CrestorDrawPlugin::draw(gfx::Texture& target, gfx::Texture*, int32_t x, int32_t y, int32_t w, int32_t h,
                             gfx::GlBackend* gl) {
  std::lock_guard lock(m_plugin->mutex);
  CrPlugin& plugin = m_plugin->plugin;
  if (plugin.suspended) return;
  int32_t width = plugin.viewport[2] > 0 ? plugin.viewport[2] : w;
  int32_t height = plugin.viewport[3] > 0 ? plugin.viewport[3] : h;
  if (width < 1 || height < 1) return;
  // The picture follows the engine's image limit: a viewport past it draws
  // nothing, and says so once per binding rather than every frame.
  if (!core::image_size_ok(width, height)) {
    if (!m_warned_size) {
      core::logging::warn("3-D picture of {} x {} is over the image size limit; the plugin draws nothing", width,
                          height);
      m_warned_size = true;
    }
    return;
  }
  gfx::Texture picture = std::move(plugin.renderer.target);
  plugin.renderer.target = gfx::Texture{};
  if (picture.width != width || picture.height != height) {
    picture = gfx::texture::new_filled(width, height, 0xFF000000u);
  }
  // Every draw renders: the sprite's scene entry decides when it is drawn.
  // With a GL back end the frame draws with GL when it can, and is read
  // back once for the sprite's scene.
  renderer::draw_frame_gl(plugin, picture, gl, m_pool);
  gfx::texture::sync_from_gpu(picture);
  gfx::draw::draw_texture(target, picture, x, y, gfx::Rect{0, 0, width, height}, 255, 0xFFFFFFu, 0,
                          gfx::DrawMethod::Normal, true);
  plugin.renderer.target = std::move(picture);
}

}  // namespace scene3d::crestor
