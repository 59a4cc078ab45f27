// The sprite table's operations and the drawing of one sprite.
#include "gfx/sprite.h"

#include <algorithm>

namespace gfx::scene {

Sprite& get_or_create_sprite(SpriteTable& table, uint32_t number) {
  auto [it, inserted] = table.try_emplace(number);
  if (inserted) it->second.number = static_cast<int32_t>(number);
  return it->second;
}

Sprite* get_sprite(SpriteTable& table, uint32_t number) {
  auto it = table.find(number);
  return it == table.end() ? nullptr : &it->second;
}

bool has_sprite(const SpriteTable& table, uint32_t number) { return table.contains(number); }

bool remove_sprite(SpriteTable& table, Scene& scene, uint32_t number) {
  auto node = table.extract(number);
  if (node.empty()) return false;
  remove_node(scene, node.mapped().node);
  return true;  // the sprite, its textures and plug-in are released with `node`
}

void clear_sprites(SpriteTable& table, Scene& scene) {
  for (auto& [number, sprite] : table) remove_node(scene, sprite.node);
  table.clear();
}

std::vector<uint32_t> sprite_numbers(const SpriteTable& table) {
  std::vector<uint32_t> out;
  out.reserve(table.size());
  for (const auto& [number, sprite] : table) out.push_back(number);
  std::sort(out.begin(), out.end());
  return out;
}

int32_t first_free_sprite_number(const SpriteTable& table, int32_t start) {
  int64_t n = start >= 2 ? start : 1;
  while (n <= INT32_MAX && table.contains(static_cast<uint32_t>(n))) ++n;
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

int32_t max_sprite_z(const SpriteTable& table) {
  if (table.empty()) return 0;
  int32_t z = INT32_MIN;
  for (const auto& [number, sprite] : table) z = std::max(z, sprite.node.z);
  return z;
}

void update_sprite_plugins(SpriteTable& table, Scene& scene) {
  for (auto& [number, sprite] : table)
    if (sprite.plugin && sprite.plugin->flag(number))
      update_node(scene, sprite.node, SceneKey::table_sprite(static_cast<int32_t>(number)));
}

void set_sprite_plugin(Sprite& sprite, std::unique_ptr<SpriteDrawPlugin> plugin) { sprite.plugin = std::move(plugin); }

Texture& sprite_texture(Sprite& sprite) {
  if (!sprite.texture) {
    const auto& c = sprite.create_color;
    const uint32_t rgba = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 24;
    sprite.texture = sprite.node.has_alpha ? texture::new_filled(sprite.width, sprite.height, rgba)
                                           : texture::new_opaque(sprite.width, sprite.height, rgba & 0xFFFFFFu);
  }
  return *sprite.texture;
}

void draw_sprite(Sprite& sprite, Texture& target, bool sprite_mode) {
  if (sprite.plugin) {
    Texture* image = nullptr;
    if (sprite.node.shown && sprite.width > 0 && sprite.height > 0) image = &sprite_texture(sprite);
    sprite.plugin->draw(target, image, sprite.x, sprite.y, sprite.width, sprite.height);
    return;
  }
  const DrawMethod method = sprite.draw_method >= 0 && sprite.draw_method < kDrawMethodCount
                                ? static_cast<DrawMethod>(sprite.draw_method)
                                : DrawMethod::Normal;
  const auto pack = [](const std::array<uint8_t, 3>& c) {
    return uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16;
  };
  const auto origin = [](int32_t pos, int32_t src) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{pos} - src, INT32_MIN, INT32_MAX));
  };
  const int32_t x = origin(sprite.x, sprite.src_rect.x), y = origin(sprite.y, sprite.src_rect.y);
  const auto rate = static_cast<uint8_t>(std::clamp(sprite.blend_rate, 0, 255));
  const auto draw = [&](const Texture& t) {
    draw::draw_texture(target, t, x, y, sprite.src_rect, rate, pack(sprite.multiply_color), pack(sprite.add_color),
                       method, sprite_mode);
  };
  // A plane made by create_sprite has no pixels until first used; drawing is
  // such a use, also for a sprite of no size.
  draw(sprite_texture(sprite));
  if (sprite.text_overlay)
    draw(*sprite.text_overlay);
  else if (sprite.text_texture)
    draw(*sprite.text_texture);
}

}  // namespace gfx::scene
