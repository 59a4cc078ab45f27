// A small scene of sprites drawn with every draw method, compared with a
// committed picture.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/cg/cg.h"
#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx_test_util.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace render_test {

namespace {

using gfx::Texture;
namespace scene = gfx::scene;

// A disc of colour c with a soft edge over transparent pixels, brighter to the right.
Texture disc(int size, uint32_t c) {
  Texture t = gfx::texture::new_transparent(size, size);
  const float r = size / 2.0f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float d = std::hypot(x + 0.5f - r, y + 0.5f - r);
      const float a = std::clamp((r - d) / 3.0f, 0.0f, 1.0f);
      uint8_t* p = t.row(y) + x * 4;
      const float shade = 0.5f + 0.5f * static_cast<float>(x) / static_cast<float>(size);
      for (int i = 0; i < 3; ++i) p[i] = gfx::draw::to_byte(((c >> (8 * i)) & 0xFF) / 255.0f * shade);
      p[3] = gfx::draw::to_byte(a);
    }
  }
  return t;
}

gfx::Sprite& add_sprite(gfx::GfxContext& ctx, uint32_t n, int x, int y, int z, Texture image, int method) {
  gfx::Sprite& s = scene::get_or_create_sprite(ctx.sprites, n);
  s.x = x;
  s.y = y;
  s.width = image.width;
  s.height = image.height;
  s.node.z = z;
  s.node.shown = true;
  s.node.has_alpha = image.has_alpha;
  s.draw_method = method;
  s.texture = std::move(image);
  scene::update_node(ctx.scene, s.node, gfx::SceneKey::table_sprite(static_cast<int32_t>(n)));
  return s;
}

// Draws the listed sprites in scene order over the cleared screen.
void compose(gfx::GfxContext& ctx) {
  gfx::clear_screen(ctx);
  for (const gfx::SceneEntry& e : ctx.scene.entries) {
    if (e.key.variant != gfx::SceneKey::Variant::TableSprite) continue;
    if (gfx::Sprite* s = scene::get_sprite(ctx.sprites, static_cast<uint32_t>(e.key.number)))
      scene::draw_sprite(*s, ctx.screen, true);
  }
}

TEST(Render, SpritesWithEveryDrawMethod) {
  gfx::WorkerPool pool(2);
  gfx::GfxContext ctx = *gfx::new_context(96, 64, pool);
  gfx::set_background_color(ctx, 20, 30, 60, 255);

  // A striped opaque backdrop, then discs with each method on top.
  Texture stripes = gfx::texture::new_opaque(80, 48, 0x808080);
  for (int y = 0; y < 48; y += 8) gfx::draw::fill(stripes, {0, y, 80, 4}, 0.9f, 0.8f, 0.3f);
  add_sprite(ctx, 1, 8, 8, 0, std::move(stripes), 0);
  add_sprite(ctx, 2, 4, 4, 5, disc(32, 0x2040F0), 0);    // normal
  add_sprite(ctx, 3, 30, 6, 5, disc(32, 0x30C030), 1);   // screen
  add_sprite(ctx, 4, 56, 6, 4, disc(32, 0x4080FF), 2);   // multiply, under the others
  add_sprite(ctx, 5, 20, 28, 6, disc(32, 0xF02020), 3);  // additive
  gfx::Sprite& part = add_sprite(ctx, 6, 60, 34, 7, disc(32, 0xF0F0F0), 0);
  part.src_rect = {8, 8, 20, 20};  // a window of the disc, half transparent and tinted
  part.blend_rate = 160;
  part.multiply_color = {255, 200, 120};
  part.add_color = {0, 0, 40};
  gfx::Sprite& hidden = add_sprite(ctx, 7, 0, 0, 9, disc(16, 0xFFFFFF), 0);
  scene::set_visible(ctx.scene, hidden.node, gfx::SceneKey::table_sprite(7), false);

  compose(ctx);
  ASSERT_EQ(ctx.scene.entries.size(), 6u);

  // The general paths draw the same picture.
  Texture general = gfx::texture::new_opaque(96, 64, 0x3C1E14);
  for (const gfx::SceneEntry& e : ctx.scene.entries) {
    gfx::Sprite& s = *scene::get_sprite(ctx.sprites, static_cast<uint32_t>(e.key.number));
    const auto pack = [](const std::array<uint8_t, 3>& c) { return c[0] | c[1] << 8 | c[2] << 16; };
    gfx::draw::reference::draw_texture(general, *s.texture, s.x - s.src_rect.x, s.y - s.src_rect.y, s.src_rect,
                                       static_cast<uint8_t>(s.blend_rate), pack(s.multiply_color), pack(s.add_color),
                                       static_cast<gfx::DrawMethod>(s.draw_method), true);
  }
  EXPECT_EQ(gfx_test::first_difference(general, ctx.screen), "");

  // The picture as PNG against the committed one, read back by our reader and by ImageMagick.
  const cg::CgImage image = *gfx::texture::to_cg(ctx.screen);
  const auto png = cg::encode(image, cg::CgType::Png);
  ASSERT_TRUE(png);
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / "gfx_render_scene.png";
  {
    FILE* f = std::fopen(out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png->data(), 1, png->size(), f);
    std::fclose(f);
  }
  const auto expected_file = testing_support::read_file(VEXLON_SOURCE_DIR "/tests/data/gfx/scene_sprites.png");
  ASSERT_FALSE(expected_file.empty()) << "rendered picture written to " << out;
  const auto expected = cg::decode(expected_file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(*expected->pixels, ctx.screen.pixels) << "rendered picture written to " << out;
  if (testing_support::convert_available()) {
    EXPECT_EQ(testing_support::convert_to_rgba(*png, "png"), ctx.screen.pixels);
  }
}

}  // namespace

}  // namespace render_test
