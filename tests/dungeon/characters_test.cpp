// Field characters: binding to sprites and the per-frame refresh of their
// image copies.
#include <gtest/gtest.h>

#include <stdexcept>

#include "dungeon/context.h"
#include "gfx/draw.h"
#include "gfx/sprite_ops.h"

namespace characters_test {

using dungeon::DungeonVersion;

struct Views {
  gfx::SpriteTable sprites;
  gfx::Scene scene;
  dungeon::DungeonViews views;
  dungeon::DungeonContext* field = nullptr;

  Views() {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(sprites, 100);
    gfx::scene::create_sprite(s, scene, 8, 8, 0, 0, 0, 255);
    dungeon::init_view(views, DungeonVersion::DrawField, 100, sprites, scene, nullptr);
    field = &views.at(100)->ctx;
  }
  gfx::Sprite& sprite(uint32_t n, uint8_t red) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(sprites, n);
    gfx::scene::create_sprite(s, scene, 2, 2, red, 0, 0, 255);
    return s;
  }
};

TEST(FieldCharacterTest, BindingCopiesTheSpriteImage) {
  Views v;
  v.sprite(5, 10);
  for (int32_t bad : {300, 256, -1}) {
    v.field->set_character_sprite(bad, 5, &v.sprites);  // out of range: nothing
  }
  v.field->set_character_sprite(0, 5, &v.sprites);
  auto& c = (*v.field->characters)[0];
  EXPECT_EQ(c.sprite, 5);
  ASSERT_TRUE(c.cached_texture);
  EXPECT_EQ(gfx::texture::get_pixel(*c.cached_texture, 0, 0) & 0xFF, 10u);
  // A number without a sprite leaves the character without image.
  v.field->set_character_sprite(0, 6, &v.sprites);
  EXPECT_FALSE(c.cached_texture);
  // Views of other libraries have no characters.
  dungeon::DungeonContext d1(DungeonVersion::DrawDungeon1, 1, 4, 4);
  d1.set_character_sprite(0, 5, &v.sprites);
  EXPECT_FALSE(d1.characters);
}

TEST(FieldCharacterTest, RefreshFollowsShownCharactersOnly) {
  Views v;
  v.field->set_character_sprite(0, 6, &v.sprites);  // no sprite 6 yet
  v.field->set_character_sprite(1, 7, &v.sprites);
  auto& chars = *v.field->characters;
  chars[0].show = true;
  v.sprite(6, 20);
  v.sprite(7, 30);
  dungeon::field::refresh_character_sprites(v.views, v.sprites);
  ASSERT_TRUE(chars[0].cached_texture);  // shown: the image arrives
  EXPECT_EQ(gfx::texture::get_pixel(*chars[0].cached_texture, 0, 0) & 0xFF, 20u);
  EXPECT_FALSE(chars[1].cached_texture);  // hidden: not refreshed
  // A hidden character keeps the image it had.
  chars[0].show = false;
  gfx::draw::fill(*v.sprites.at(6).texture, {0, 0, 2, 2}, 1, 1, 1);
  dungeon::field::refresh_character_sprites(v.views, v.sprites);
  EXPECT_EQ(gfx::texture::get_pixel(*chars[0].cached_texture, 0, 0) & 0xFF, 20u);
  // Shown again, the changed image is copied; a vanished sprite keeps the copy.
  chars[0].show = true;
  dungeon::field::refresh_character_sprites(v.views, v.sprites);
  EXPECT_EQ(gfx::texture::get_pixel(*chars[0].cached_texture, 0, 0) & 0xFF, 255u);
  gfx::scene::remove_sprite(v.sprites, v.scene, 6);
  dungeon::field::refresh_character_sprites(v.views, v.sprites);
  EXPECT_TRUE(chars[0].cached_texture);
  // Sprite number 0 is none.
  chars[2].show = true;
  chars[2].sprite = 0;
  dungeon::field::refresh_character_sprites(v.views, v.sprites);
  EXPECT_FALSE(chars[2].cached_texture);
}

// A view whose lock was poisoned is passed over, untouched, and the views
// after it are still refreshed.
TEST(FieldCharacterTest, RefreshPassesOverAPoisonedView) {
  Views v;
  gfx::Sprite& first = gfx::scene::get_or_create_sprite(v.sprites, 50);
  gfx::scene::create_sprite(first, v.scene, 8, 8, 0, 0, 0, 255);
  ASSERT_TRUE(dungeon::init_view(v.views, DungeonVersion::DrawField, 50, v.sprites, v.scene, nullptr));
  ASSERT_EQ(v.views.begin()->first, 50u);  // visited before view 100
  auto& poisoned = *v.views.at(50);
  for (dungeon::DungeonContext* ctx : {&poisoned.ctx, v.field}) {
    (*ctx->characters)[0].sprite = 6;
    (*ctx->characters)[0].show = true;
  }
  v.sprite(6, 40);
  try {
    core::PoisonMutex::Guard hold(poisoned.mutex);
    throw std::runtime_error("a holder left while unwinding");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(poisoned.mutex.poisoned());
  dungeon::field::refresh_character_sprites(v.views, v.sprites);
  EXPECT_FALSE((*poisoned.ctx.characters)[0].cached_texture);
  ASSERT_TRUE((*v.field->characters)[0].cached_texture);
  EXPECT_EQ(gfx::texture::get_pixel(*(*v.field->characters)[0].cached_texture, 0, 0) & 0xFF, 40u);
}

}  // namespace characters_test
