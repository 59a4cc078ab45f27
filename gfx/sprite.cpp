// The sprite table's operations and the drawing of one sprite.
#include "gfx/sprite.h"

#include <algorithm>

#include "gfx/draw_plane.h"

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

namespace {

// A texture of the plane's colour and kind: what its image is made of.
Texture plane_of(const Sprite& sprite, int32_t width, int32_t height) {
  const uint32_t rgba = plane_pixel(sprite);
  return sprite.node.has_alpha ? texture::new_filled(width, height, rgba)
                               : texture::new_opaque(width, height, rgba & 0xFFFFFFu);
}

// Draws a plane whose image is not made yet, in target rows [row0, row1).
// Every pixel of it is the same, and drawing works pixel by pixel, so the part
// the target shows drawn from one row of the colour gives the same bytes as
// the whole image would. The part is cut as draw::draw_texture cuts an image:
// to the source rectangle in sprite mode, then to the target; that one row is
// then drawn repeated down the part, in one call.
template <typename Draw>
void draw_plane(const Sprite& sprite, const Texture& target, int32_t x, int32_t y, bool sprite_mode, int32_t row0,
                int32_t row1, Draw draw) {
  if (target.empty() || sprite.width <= 0 || sprite.height <= 0) return;
  int64_t c0 = 0, c1 = sprite.width, r0 = 0, r1 = sprite.height;
  const Rect& rect = sprite.src_rect;
  if (sprite_mode && (rect.w != 0 || rect.h != 0)) {
    c0 = std::max<int64_t>(rect.x, 0);
    c1 = std::min<int64_t>(c1, int64_t{rect.x} + rect.w);
    r0 = std::max<int64_t>(rect.y, 0);
    r1 = std::min<int64_t>(r1, int64_t{rect.y} + rect.h);
  }
  c0 = std::max<int64_t>(c0, -int64_t{x});
  c1 = std::min<int64_t>(c1, int64_t{target.width} - x);
  r0 = std::max({r0, -int64_t{y}, int64_t{row0} - y});
  r1 = std::min({r1, int64_t{target.height} - y, int64_t{row1} - y});
  if (c0 >= c1 || r0 >= r1) return;
  const Texture row = plane_of(sprite, static_cast<int32_t>(c1 - c0), 1);
  draw(row, static_cast<int32_t>(x + c0), static_cast<int32_t>(y + r0), Rect{}, static_cast<int32_t>(r1 - r0));
}

// The layers of a sprite without a plug-in, image then text, each through
// `draw` (a draw_texture over the whole target or over a band of its rows; a
// plane's one row with the number of rows it is repeated, else 0).
template <typename Draw>
void draw_layers(const Sprite& sprite, Texture& target, bool sprite_mode, int32_t row0, int32_t row1, Draw draw_one) {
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
  const uint32_t multiply = pack(sprite.multiply_color), add = pack(sprite.add_color);
  const auto draw = [&](const Texture& t, int32_t at_x, int32_t at_y, Rect rect, int32_t repeat) {
    draw_one(t, at_x, at_y, rect, repeat, rate, multiply, add, method);
  };
  if (sprite.texture)
    draw(*sprite.texture, x, y, sprite.src_rect, 0);
  else
    draw_plane(sprite, target, x, y, sprite_mode, row0, row1, draw);
  if (sprite.text_overlay)
    draw(*sprite.text_overlay, x, y, sprite.src_rect, 0);
  else if (sprite.text_texture)
    draw(*sprite.text_texture, x, y, sprite.src_rect, 0);
}

}  // namespace

uint32_t plane_pixel(const Sprite& sprite) {
  const auto& c = sprite.create_color;
  const uint32_t rgba = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 24;
  return sprite.node.has_alpha ? rgba : rgba | 0xFF000000u;
}

bool has_image(const Sprite& sprite) { return sprite.texture.has_value() || sprite.plane_used; }

Texture& sprite_texture(Sprite& sprite) {
  if (!sprite.texture) {
    sprite.texture = plane_of(sprite, sprite.width, sprite.height);
    sprite.texture->pixels.keep_lease(std::move(sprite.plane_lease));
  }
  return *sprite.texture;
}

void draw_sprite(Sprite& sprite, Texture& target, bool sprite_mode, GlBackend* gl) {
  if (sprite.plugin) {
    Texture* image = nullptr;
    if (sprite.node.shown && sprite.width > 0 && sprite.height > 0) image = &sprite_texture(sprite);
    sprite.plugin->draw(target, image, sprite.x, sprite.y, sprite.width, sprite.height, gl);
    return;
  }
  if (!sprite.texture) sprite.plane_used = true;
  // A plane drawn row by row marks the target drawn as its whole image would.
  if (!sprite.texture && !target.empty() && sprite.width > 0 && sprite.height > 0) target.pixels.dirty = true;
  draw_layers(sprite, target, sprite_mode, 0, target.height,
              [&](const Texture& t, int32_t at_x, int32_t at_y, Rect rect, int32_t repeat, uint8_t rate,
                  uint32_t multiply, uint32_t add, DrawMethod method) {
                if (repeat == 0)
                  return draw::draw_texture(target, t, at_x, at_y, rect, rate, multiply, add, method, sprite_mode);
                texture::sync_from_gpu(target);
                draw::draw_repeated_row(target, t, repeat, at_x, at_y, rate, multiply, add, method, sprite_mode, 0,
                                        target.height);
              });
}

bool draws_in_bands(const Sprite& sprite, const Texture& target) {
  if (sprite.plugin) return false;
  const auto fits = [&](const std::optional<Texture>& t) { return !t || (!t->gpu_dirty && &*t != &target); };
  return !target.gpu_dirty && fits(sprite.texture) && fits(sprite.text_overlay) && fits(sprite.text_texture);
}

void begin_banded_draw(Sprite& sprite, Texture& target) {
  if (!sprite.texture) sprite.plane_used = true;
  // Whatever the bands reach marks the target as draw_sprite would.
  const bool plane = !sprite.texture && sprite.width > 0 && sprite.height > 0;
  const auto reaches = [&](const std::optional<Texture>& t) { return t && !t->empty(); };
  if (!target.empty() && (plane || reaches(sprite.texture) || reaches(sprite.text_overlay) ||
                          (!sprite.text_overlay && reaches(sprite.text_texture))))
    target.pixels.dirty = true;
}

void draw_sprite_rows(const Sprite& sprite, Texture& target, bool sprite_mode, int32_t row0, int32_t row1) {
  draw_layers(sprite, target, sprite_mode, row0, row1,
              [&](const Texture& t, int32_t at_x, int32_t at_y, Rect rect, int32_t repeat, uint8_t rate,
                  uint32_t multiply, uint32_t add, DrawMethod method) {
                if (repeat == 0)
                  return draw::draw_texture_rows(target, t, at_x, at_y, rect, rate, multiply, add, method, sprite_mode,
                                                 row0, row1);
                draw::draw_repeated_row(target, t, repeat, at_x, at_y, rate, multiply, add, method, sprite_mode, row0,
                                        row1);
              });
}

}  // namespace gfx::scene
