// Plugin operations: binding to a sprite, viewport, suspension, the motion
// clock, the motion speed and the render size.
#include <mutex>

#include "core/log.h"
#include "core/numeric.h"
#include "gfx/sprite_ops.h"
#include "gfx/texture.h"
#include "scene3d/draw_hook.h"
#include "scene3d/operations.h"

namespace scene3d::crestor {

namespace {

// Hands out an owning copy, so the plugin and its mutex stay alive for the rest of an operation
// even if the slot is emptied meanwhile. Numbers other than 0 and 1 give null.
SharedPlugin plugin_of(const CrPluginTable& table, uint32_t number) {
  if (number >= 2) return nullptr;
  return table.slots[number];
}

// Sprite number 0 means that the plugin has no sprite, so there is no hook to remove.
void drop_hook(gfx::SpriteTable* sprites, int32_t sprite) {
  if (sprite == 0 || sprites == nullptr) return;
  if (gfx::Sprite* s = gfx::scene::get_sprite(*sprites, static_cast<uint32_t>(sprite)))
    gfx::scene::set_sprite_plugin(*s, nullptr);
}

// The sprite number is copied out under the lock, and the scene is then called with the plugin
// unlocked. The flag changes even when there is no sprite or no scene to show it on.
bool set_suspended(const CrPluginTable& table, uint32_t number, gfx::SpriteTable* sprites, gfx::Scene* scene,
                   bool suspended) {
  auto shared = plugin_of(table, number);
  if (!shared) return false;
  int32_t sprite;
  {
    std::lock_guard lock(shared->mutex);
    shared->plugin.suspended = suspended;
    sprite = shared->plugin.sprite;
  }
  if (sprite != 0 && sprites != nullptr && scene != nullptr) {
    if (gfx::Sprite* s = gfx::scene::get_sprite(*sprites, static_cast<uint32_t>(sprite)))
      gfx::scene::set_sprite_show(*s, *scene, !suspended);
  }
  return true;
}

}  // namespace

CrRenderState new_render_state() { return CrRenderState{}; }

void set_render_size(CrPlugin& plugin, int32_t width, int32_t height) {
  auto& r = plugin.renderer;
  // This has to be worked out before the two fields below are overwritten. Negative sizes count as
  // zero on both sides of the comparison.
  const bool same_request = r.render_width == std::max(width, 0) && r.render_height == std::max(height, 0);
  r.render_width = std::max(width, 0);
  r.render_height = std::max(height, 0);
  int32_t w = r.render_width, h = r.render_height;
  // The picture follows the engine's image limit: past it there is none, and
  // a request says so once rather than with every repeat.
  if (!core::image_size_ok(w, h)) {
    // A repeated oversized request stays silent only once the old picture is gone. The first such
    // request warns, as does one that still finds a picture to drop.
    if (!same_request || r.target.width != 0)
      core::logging::warn("3-D render size {} x {} is over the image size limit; the plugin draws nothing", w, h);
    w = h = 0;
  }
  // An unchanged size keeps the picture and its pixels. On a change the signature is cleared too,
  // so nothing remembered about the old picture carries over to the new one.
  if (w != r.target.width || h != r.target.height) {
    r.target = w > 0 && h > 0 ? gfx::texture::new_filled(w, h, 0xFF000000u) : gfx::Texture{};
    r.last_signature = 0;
  }
}

// Plugin and sprite are both looked up before anything is written, so a failed call leaves the
// plugin as it was.
bool bind_plugin(const CrPluginTable& table, uint32_t number, int32_t sprite, gfx::SpriteTable& sprites,
                 uint32_t now_ms, gfx::WorkerPool* pool) {
  auto shared = plugin_of(table, number);
  if (!shared) return false;
  gfx::Sprite* s = gfx::scene::get_sprite(sprites, static_cast<uint32_t>(sprite));
  if (!s) return false;
  {
    std::lock_guard lock(shared->mutex);
    CrPlugin& p = shared->plugin;
    p.sprite = sprite;
    p.bound = true;
    // Starting the clock at the present keeps the first update from counting the time before the
    // binding.
    p.renderer.last_update_ms = now_ms;
    set_render_size(p, s->width, s->height);
  }
  // The hook receives its own share of the plugin, so a bound sprite can keep it alive after the
  // table lets go. It is attached once the lock above has ended.
  gfx::scene::set_sprite_plugin(*s, std::make_unique<CrestorDrawPlugin>(shared, pool));
  return true;
}

bool unbind_plugin(const CrPluginTable& table, uint32_t number, gfx::SpriteTable* sprites) {
  auto shared = plugin_of(table, number);
  if (!shared) return false;
  std::lock_guard lock(shared->mutex);
  CrPlugin& p = shared->plugin;
  if (!p.bound) return false;
  // The hook is dropped while p.sprite still holds the number; clearing the field first would
  // leave nothing to find the sprite by. The local share keeps the mutex alive when the hook gives
  // up its own.
  drop_hook(sprites, p.sprite);
  p.bound = false;
  p.sprite = 0;
  // Picture, render size and clock all return to their defaults, while instances, viewport and
  // light parameters stay for a later binding.
  p.renderer = new_render_state();
  return true;
}

// The slot is emptied first, so later calls no longer find the plugin. The object itself goes when
// its last owner does, which may be the hook dropped below or an operation still running.
bool release_plugin(CrPluginTable& table, uint32_t number, gfx::SpriteTable* sprites) {
  if (number >= 2) return false;
  SharedPlugin shared = std::move(table.slots[number]);
  table.slots[number] = nullptr;
  if (!shared) return false;
  int32_t sprite;
  {
    std::lock_guard lock(shared->mutex);
    sprite = shared->plugin.sprite;
  }
  drop_hook(sprites, sprite);
  return true;
}

int32_t plugin_count(const CrPluginTable& table) {
  return static_cast<int32_t>(table.slots[0] != nullptr) + static_cast<int32_t>(table.slots[1] != nullptr);
}

// Without a binding only the viewport and render size are stored. With one, the sprite is created
// again at the new size and moved before the plugin's own values follow.
bool set_viewport(const CrPluginTable& table, uint32_t number, int32_t x, int32_t y, int32_t width, int32_t height,
                  gfx::SpriteTable& sprites, gfx::Scene& scene) {
  auto shared = plugin_of(table, number);
  if (!shared) return false;
  int32_t sprite;
  {
    std::lock_guard lock(shared->mutex);
    CrPlugin& p = shared->plugin;
    if (!p.bound) {
      restore_viewport(p, x, y, width, height);
      return true;
    }
    sprite = p.sprite;
  }
  // The scene is called with the plugin unlocked.
  gfx::Sprite* s = gfx::scene::get_sprite(sprites, static_cast<uint32_t>(sprite));
  // A sprite that is gone or has lost its hook ends the call with the plugin's viewport unchanged.
  if (!s || !s->plugin) return false;
  gfx::scene::create_sprite(*s, scene, width, height, 0, 0, 0, 255);
  gfx::scene::set_sprite_pos(*s, scene, x, y);
  // The first lock ended before the scene calls, so the plugin is locked again for the write.
  std::lock_guard lock(shared->mutex);
  restore_viewport(shared->plugin, x, y, width, height);
  return true;
}

// Takes no lock itself; set_viewport calls it with the plugin's mutex held. The render size
// follows the viewport's width and height, and its position has no effect on the picture.
void restore_viewport(CrPlugin& plugin, int32_t x, int32_t y, int32_t width, int32_t height) {
  plugin.viewport = {x, y, width, height};
  set_render_size(plugin, width, height);
}

bool suspend(const CrPluginTable& table, uint32_t number, gfx::SpriteTable* sprites, gfx::Scene* scene) {
  return set_suspended(table, number, sprites, scene, true);
}

bool resume(const CrPluginTable& table, uint32_t number, gfx::SpriteTable* sprites, gfx::Scene* scene) {
  return set_suspended(table, number, sprites, scene, false);
}

bool is_suspended(const CrPluginTable& table, uint32_t number) {
  auto shared = plugin_of(table, number);
  if (!shared) return false;
  std::lock_guard lock(shared->mutex);
  return shared->plugin.suspended;
}

void update_plugins(const CrPluginTable& table, uint32_t now_ms, const PluginSoundSink& sink) {
  for (std::size_t number = 0; number < table.slots.size(); ++number) {
    const auto& shared = table.slots[number];
    if (!shared) continue;
    std::lock_guard lock(shared->mutex);
    CrPlugin& p = shared->plugin;
    if (!(p.bound || p.layer_bound) || p.suspended) continue;
    // The clock wraps at 32 bits; a step back counts as no time.
    auto elapsed = static_cast<int32_t>(now_ms - p.renderer.last_update_ms);
    // From 0xFFFFFFF0 to 0x10 the unsigned difference is 32 ms, so a wrap passes unnoticed. From
    // 100 back to 90 it reads as -10 and is raised to 0.
    if (elapsed < 1) elapsed = 0;
    EffectSoundSink numbered;
    // The wrapper adds the plugin number to each sound command. Without a sink it stays empty. It
    // captures locals by reference, so it must not be kept beyond this pass of the loop.
    if (sink) {
      numbered = [&](std::size_t instance, const s3de::S3deEffectState& state, const s3de::S3deSoundCommand& command) {
        sink(static_cast<uint32_t>(number), instance, state, command);
      };
    }
    update(p, elapsed, numbered);
    p.renderer.last_update_ms = now_ms;
  }
}

// Applies to the plugins present now; one placed in a slot later keeps its own speed.
void set_mag_speed(const CrPluginTable& table, int32_t value) {
  for (const auto& shared : table.slots) {
    if (!shared) continue;
    std::lock_guard lock(shared->mutex);
    shared->plugin.mag_speed = value;
  }
}

}  // namespace scene3d::crestor
