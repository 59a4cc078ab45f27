// Field characters: binding a character to a script sprite and the per-frame
// refresh of the characters' image copies.
#include <cstring>

#include "dungeon/context.h"

namespace dungeon {

void DungeonContext::set_character_sprite(int32_t index, int32_t sprite, gfx::SpriteTable* sprites) {
  if (!characters || index < 0 || static_cast<std::size_t>(index) >= characters->size()) return;
  DrawFieldCharacter& c = (*characters)[static_cast<std::size_t>(index)];
  c.sprite = sprite;
  if (!sprites) return;
  gfx::Sprite* s = gfx::scene::get_sprite(*sprites, static_cast<uint32_t>(sprite));
  if (s)
    c.cached_texture = gfx::texture::clone(gfx::scene::sprite_texture(*s));
  else
    c.cached_texture.reset();
}

namespace field {

namespace {

// The held copy already shows the sprite's image: the same size, bytes and
// the flags drawing reads.
bool same_image(const gfx::Texture& held, const gfx::Texture& now) {
  return held.width == now.width && held.height == now.height && held.has_alpha == now.has_alpha &&
         held.pixels.size() == now.pixels.size() &&
         (held.pixels.empty() || std::memcmp(held.pixels.data(), now.pixels.data(), held.pixels.size()) == 0);
}

}  // namespace

void refresh_character_sprites(DungeonViews& views, gfx::SpriteTable& sprites) {
  for (auto& [number, shared] : views) {
    core::PoisonMutex::Guard guard(shared->mutex);
    if (guard.poisoned()) continue;
    DungeonContext& ctx = shared->ctx;
    if (!ctx.characters) continue;
    for (DrawFieldCharacter& c : *ctx.characters) {
      if (!c.show || c.sprite <= 0) continue;
      gfx::Sprite* s = gfx::scene::get_sprite(sprites, static_cast<uint32_t>(c.sprite));
      if (!s) continue;
      const gfx::Texture& image = gfx::scene::sprite_texture(*s);
      // Copying only a changed image keeps the copy equal to the sprite's
      // image at draw time while an unchanged one costs a comparison.
      if (c.cached_texture && same_image(*c.cached_texture, image)) continue;
      c.cached_texture = gfx::texture::clone(image);
    }
  }
}

}  // namespace field
}  // namespace dungeon
