// The hook through which a bound plugin draws into its sprite: each draw
// renders the plugin's scene into the plugin's own picture (sized by the
// viewport, else by the sprite) and copies that picture onto the target.
#pragma once

#include <string>

#include "gfx/sprite.h"
#include "scene3d/plugin.h"

namespace gfx {
class WorkerPool;
}

namespace scene3d::crestor {

class CrestorDrawPlugin : public gfx::SpriteDrawPlugin {
 public:
  // Band jobs run on `pool` when one is given, else on the drawing thread.
  explicit CrestorDrawPlugin(SharedPlugin plugin, gfx::WorkerPool* pool = nullptr)
      : m_plugin(std::move(plugin)), m_pool(pool) {}

  std::string debug() const override;
  std::string name() const override { return "CrestorEngine"; }
  bool flag(uint32_t) override { return false; }
  void draw(gfx::Texture& target, gfx::Texture* image, int32_t x, int32_t y, int32_t w, int32_t h,
            gfx::GlBackend* gl) override;

  const SharedPlugin& plugin() const { return m_plugin; }
  gfx::WorkerPool* pool() const { return m_pool; }

 private:
  SharedPlugin m_plugin;
  gfx::WorkerPool* m_pool = nullptr;
  bool m_warned_size = false;
};

std::string describe_camera(const CrCamera& camera);
std::string describe_plugin(const CrPlugin& plugin);

}  // namespace scene3d::crestor
