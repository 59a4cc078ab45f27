// Composed frames: the order of the scene, which owners draw, the background
// and wallpaper, and the saving of a full-screen cover.
#include "render/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "frame_golden.h"
#include "gfx/draw.h"
#include "hll/state.h"
#include "testing/headless_state.h"
#include "translation/sprite_text_state.h"

namespace frame_test {

namespace {

using gfx::SceneKey;
using gfx::Texture;
namespace scene = gfx::scene;

// A disc of colour c with a soft edge over transparent pixels.
Texture disc(int size, uint32_t c) {
  Texture t = gfx::texture::new_transparent(size, size);
  t.has_alpha = true;
  const float r = static_cast<float>(size) / 2.0f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - r, static_cast<float>(y) + 0.5f - r);
      uint8_t* p = t.row(y) + x * 4;
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(c >> (8 * i));
      p[3] = gfx::draw::to_byte(std::clamp((r - d) / 2.0f, 0.0f, 1.0f));
    }
  }
  return t;
}

// Gives the sprite an image, a place and a z, and lists it under `key`.
void place(gfx::Scene& s, gfx::Sprite& sprite, SceneKey key, int x, int y, int z, Texture image, int sub = 0) {
  sprite.x = x;
  sprite.y = y;
  sprite.width = image.width;
  sprite.height = image.height;
  sprite.node.z = z;
  sprite.node.sub_order = sub;
  sprite.node.shown = true;
  sprite.node.has_alpha = image.has_alpha;
  sprite.texture = std::move(image);
  scene::update_node(s, sprite.node, key);
}

gfx::Sprite& table_sprite(gfx::GfxContext& ctx, int32_t n, int x, int y, int z, Texture image, int sub = 0) {
  gfx::Sprite& s = scene::get_or_create_sprite(ctx.sprites, static_cast<uint32_t>(n));
  place(ctx.scene, s, SceneKey::table_sprite(n), x, y, z, std::move(image), sub);
  return s;
}

uint32_t pixel(const Texture& t, int x, int y) { return gfx::texture::get_pixel(t, x, y); }

struct Fixture {
  gfx::WorkerPool pool{1};
  gfx::GfxContext ctx = *gfx::new_context(64, 48, pool);
  // Records of other owners, as their managers would keep them.
  std::map<int32_t, gfx::Sprite> chars;
  std::map<std::pair<int32_t, int32_t>, gfx::Sprite> multis;
  std::vector<std::pair<int32_t, int32_t>> multi_lookups;
  render::FrameSources sources;

  Fixture() {
    gfx::set_background_color(ctx, 10, 20, 30, 255);
    sources.char_sprite = [this](int32_t h) -> gfx::Sprite* {
      auto it = chars.find(h);
      return it == chars.end() ? nullptr : &it->second;
    };
    sources.multi_sprite = [this](int32_t g, int32_t i) -> gfx::Sprite* {
      multi_lookups.emplace_back(g, i);
      auto it = multis.find({g, i});
      return it == multis.end() ? nullptr : &it->second;
    };
  }
};

TEST(ComposeFrame, EmptySceneShowsBackgroundAndWallpaper) {
  Fixture f;
  f.ctx.screen = gfx::texture::new_filled(64, 48, 0x11223344u);
  render::compose_frame(f.ctx, f.sources);
  EXPECT_EQ(pixel(f.ctx.screen, 0, 0), 0xFF1E140Au);
  EXPECT_EQ(pixel(f.ctx.screen, 63, 47), 0xFF1E140Au);
  EXPECT_FALSE(f.ctx.scene.dirty);
  EXPECT_EQ(f.ctx.frame_count, 1u);

  // An opaque wallpaper is copied colour only; one smaller than the screen leaves the rest.
  f.ctx.scene.wallpaper = gfx::texture::new_filled(32, 16, 0x80C0A060u);
  f.ctx.scene.wallpaper->has_alpha = false;
  render::compose_frame(f.ctx, f.sources);
  EXPECT_EQ(pixel(f.ctx.screen, 0, 0), 0xFFC0A060u);
  EXPECT_EQ(pixel(f.ctx.screen, 31, 15), 0xFFC0A060u);
  EXPECT_EQ(pixel(f.ctx.screen, 32, 0), 0xFF1E140Au);
  EXPECT_EQ(pixel(f.ctx.screen, 0, 16), 0xFF1E140Au);

  // A wallpaper with alpha is blended over the background.
  Texture half = gfx::texture::new_filled(64, 48, 0x80FFFFFFu);
  half.has_alpha = true;
  f.ctx.scene.wallpaper = std::move(half);
  render::compose_frame(f.ctx, f.sources);
  const uint32_t p = pixel(f.ctx.screen, 10, 10);
  EXPECT_EQ(p & 0xFF, 10u + (255u - 10u) * 128u / 255u + 1u);  // 0.502 * 245 rounds up
  EXPECT_EQ(f.ctx.frame_count, 3u);
}

TEST(ComposeFrame, OwnersDrawOnlyLiveRecords) {
  struct Row {
    const char* what;
    SceneKey key;
    bool drawn;
  };
  const Row rows[] = {
      {"table sprite", SceneKey::table_sprite(4), true},
      {"table sprite missing from the table", SceneKey::table_sprite(99), false},
      {"character sprite", SceneKey::tagged(gfx::scene_tag::kCharSprite, 2), true},
      {"free character sprite", SceneKey::tagged(gfx::scene_tag::kCharSprite, 3), false},
      {"multi-sprite of the last group and index", SceneKey::tagged(gfx::scene_tag::kMultiSprite, 63 << 20 | 0xFFFFF),
       true},
      {"multi-sprite with a negative number", SceneKey::tagged(gfx::scene_tag::kMultiSprite, -1), false},
      {"part without a parts engine", SceneKey::tagged(gfx::scene_tag::kRootPart, 1), false},
      {"legacy sprite", SceneKey::tagged(gfx::scene_tag::kLegacySprite, 1), false},
      {"unknown owner", SceneKey::tagged(0x1234, 0), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Fixture f;
    gfx::Sprite& table = scene::get_or_create_sprite(f.ctx.sprites, 4);
    f.chars[2] = {};
    f.multis[{63, 0xFFFFF}] = {};
    gfx::Sprite* target = &table;
    if (row.key.variant == SceneKey::Variant::Tagged && row.key.tag == gfx::scene_tag::kCharSprite)
      target = &f.chars[2];
    if (row.key.variant == SceneKey::Variant::Tagged && row.key.tag == gfx::scene_tag::kMultiSprite)
      target = &f.multis[{63, 0xFFFFF}];
    // The record's node is listed under the row's key whether or not the owner can find it.
    place(f.ctx.scene, *target, row.key, 8, 8, 0, gfx::texture::new_filled(4, 4, 0xFF00FF00u));
    render::compose_frame(f.ctx, f.sources);
    EXPECT_EQ(pixel(f.ctx.screen, 9, 9), row.drawn ? 0xFF00FF00u : 0xFF1E140Au);
    if (row.key.number < 0) {
      EXPECT_TRUE(f.multi_lookups.empty());
    }
  }
}

// A part that claims the screen, drawn as a flat colour over its left half
// only, so that the test can see whether the screen was cleared.
struct CoverPart {
  int32_t number;
  bool covers;
  uint32_t color;
};

void add_parts(Fixture& f, std::vector<CoverPart> parts, std::vector<int32_t>* drawn) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto node = std::make_shared<gfx::SceneNode>();
    node->z = 10 * (static_cast<int32_t>(i) + 1);
    node->shown = true;
    scene::update_node(f.ctx.scene, *node, SceneKey::tagged(gfx::scene_tag::kRootPart, parts[i].number));
  }
  f.sources.parts.covers_screen = [parts](int32_t n, int32_t w, int32_t h) {
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    for (const CoverPart& p : parts)
      if (p.number == n) return p.covers;
    return false;
  };
  f.sources.parts.draw = [parts, drawn](int32_t n, Texture& t) {
    drawn->push_back(n);
    for (const CoverPart& p : parts)
      if (p.number == n) gfx::draw::fill_with_alpha(t, {0, 0, 32, 48}, (p.color & 0xFF) / 255.0f, 0, 0, 1);
  };
}

TEST(ComposeFrame, FullScreenCoverSkipsClearWallpaperAndWhatLiesBelow) {
  Fixture f;
  f.ctx.screen = gfx::texture::new_filled(64, 48, 0xFF0000FFu);  // the previous frame
  f.ctx.scene.wallpaper = gfx::texture::new_filled(64, 48, 0xFF00FF00u);
  std::vector<int32_t> drawn;
  // Parts 1 (z 10), 2 (z 20, covers), 3 (z 30, covers too: the topmost cover wins).
  add_parts(f, {{1, true, 0x40}, {2, true, 0x80}, {3, false, 0xC0}}, &drawn);
  table_sprite(f.ctx, 1, 40, 0, 5, gfx::texture::new_filled(4, 4, 0xFFFFFFFFu));   // below the cover
  table_sprite(f.ctx, 2, 40, 8, 25, gfx::texture::new_filled(4, 4, 0xFF00FFFFu));  // above it
  ASSERT_EQ(render::covering_entry(f.ctx, f.sources), std::optional<std::size_t>(2));
  render::compose_frame(f.ctx, f.sources);
  EXPECT_EQ(drawn, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(pixel(f.ctx.screen, 50, 40), 0xFF0000FFu) << "the screen was cleared or the wallpaper drawn";
  EXPECT_EQ(pixel(f.ctx.screen, 41, 1), 0xFF0000FFu) << "a sprite below the cover was drawn";
  EXPECT_EQ(pixel(f.ctx.screen, 41, 9), 0xFF00FFFFu);
  EXPECT_EQ(pixel(f.ctx.screen, 0, 0), 0xFF0000C0u);

  // Without a cover everything is drawn over the cleared screen and the wallpaper.
  Fixture g;
  drawn.clear();
  g.ctx.scene.wallpaper = gfx::texture::new_filled(64, 48, 0xFF00FF00u);
  add_parts(g, {{1, false, 0x40}, {2, false, 0x80}}, &drawn);
  table_sprite(g.ctx, 1, 40, 0, 5, gfx::texture::new_filled(4, 4, 0xFFFFFFFFu));
  EXPECT_EQ(render::covering_entry(g.ctx, g.sources), std::nullopt);
  render::compose_frame(g.ctx, g.sources);
  EXPECT_EQ(drawn, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(pixel(g.ctx.screen, 50, 40), 0xFF00FF00u);
  EXPECT_EQ(pixel(g.ctx.screen, 41, 1), 0xFFFFFFFFu);
}

// Translation overlays merge into the scene by z: each is drawn before the
// first entry of a higher z, after entries of its own z, in the overlay's
// order among equals. With any overlay the cover scan is not made, so the
// screen is cleared and everything below a covering part is drawn too; a
// part the translation hides never counts as a cover.
TEST(ComposeFrame, OverlaysInterleaveWithEntriesByZ) {
  const auto square = [](uint32_t c) { return gfx::texture::new_filled(8, 8, c); };
  constexpr uint32_t kLow = 0xFF00FF00u, kAtCover = 0xFFFF00FFu, kBelowSprite = 0xFF00FFFFu, kFirst = 0xFF808080u,
                     kSecond = 0xFFFFFFFFu, kSprite = 0xFFFF0000u, kCleared = 0xFF1E140Au, kPrevious = 0xFF0000FFu;
  Fixture f;
  f.ctx.screen = gfx::texture::new_filled(64, 48, kPrevious);
  std::vector<int32_t> drawn;
  // Part 1 at z 10; part 2 at z 20 claims the whole screen but paints only
  // its left half.
  add_parts(f, {{1, false, 0x40}, {2, true, 0x80}}, &drawn);
  table_sprite(f.ctx, 3, 40, 0, 30, gfx::texture::new_filled(4, 4, kSprite));
  translation::SpriteTextState text;
  text.overlays.push_back({square(kFirst), 40, 50, 30});
  text.overlays.push_back({square(kBelowSprite), 25, 40, 0});
  text.overlays.push_back({square(kLow), 5, 40, 12});
  text.overlays.push_back({square(kAtCover), 20, 8, 8});
  text.overlays.push_back({square(kSecond), 40, 52, 32});
  f.sources.sprite_text = &text;
  render::compose_frame(f.ctx, f.sources);
  const auto at = [&](int x, int y) { return pixel(f.ctx.screen, x, y); };
  EXPECT_EQ(drawn, (std::vector<int32_t>{1, 2})) << "the parts below the cover are drawn";
  EXPECT_EQ(at(60, 45), kCleared) << "the screen is cleared";
  EXPECT_EQ(at(41, 13), kLow) << "an overlay below the cover is drawn";
  EXPECT_EQ(at(9, 9), kAtCover) << "an overlay of the cover's z comes after it";
  EXPECT_EQ(at(0, 0), 0xFF000080u);
  EXPECT_EQ(at(41, 1), kSprite) << "the sprite at z 30 over the overlay at z 25";
  EXPECT_EQ(at(46, 6), kBelowSprite);
  EXPECT_EQ(at(53, 33), kSecond) << "equal z keeps the overlay's order";
  EXPECT_EQ(at(51, 31), kFirst);

  // Without overlays the cover scan runs, but passes over a part the
  // translation hides: the screen is cleared and the hidden part not drawn.
  Fixture g;
  g.ctx.screen = gfx::texture::new_filled(64, 48, kPrevious);
  drawn.clear();
  add_parts(g, {{1, false, 0x40}, {2, true, 0x80}}, &drawn);
  translation::SpriteTextState hides;
  hides.hidden_parts.insert(2);
  g.sources.sprite_text = &hides;
  EXPECT_EQ(render::covering_entry(g.ctx, g.sources), std::nullopt);
  render::compose_frame(g.ctx, g.sources);
  EXPECT_EQ(drawn, (std::vector<int32_t>{1}));
  EXPECT_EQ(pixel(g.ctx.screen, 60, 45), kCleared);
}

// On a screen that keeps alpha (the context's own screen has rgb_storage):
// a wallpaper with alpha replaces the screen's alpha by its own, an opaque
// one keeps the background's, and a screen without alpha is opaque again
// after every overlay.
TEST(ComposeFrame, AlphaOfWallpapersAndOverlays) {
  struct Wallpaper {
    uint8_t background_alpha;
    int32_t w, h;
    uint32_t colour;
    bool has_alpha;
    uint32_t inside, outside;  // pixels (5, 5) and (20, 5)
  };
  const Wallpaper wallpapers[] = {
      {255, 64, 48, 0x80FFFFFFu, true, 0x80808080u, 0x80808080u},
      {0x40, 16, 8, 0xFF00FF00u, false, 0x4000FF00u, 0x40000000u},
  };
  for (const Wallpaper& wp : wallpapers) {
    Fixture f;
    f.ctx.screen = gfx::texture::new_filled(64, 48, 0x11223344u);
    gfx::set_background_color(f.ctx, 0, 0, 0, wp.background_alpha);
    Texture w = gfx::texture::new_filled(wp.w, wp.h, wp.colour);
    w.has_alpha = wp.has_alpha;
    f.ctx.scene.wallpaper = std::move(w);
    render::compose_frame(f.ctx, f.sources);
    EXPECT_EQ(pixel(f.ctx.screen, 5, 5), wp.inside) << wp.has_alpha;
    EXPECT_EQ(pixel(f.ctx.screen, 20, 5), wp.outside) << wp.has_alpha;
  }
  for (bool screen_alpha : {false, true}) {
    // Overlays without any scene entry are drawn after the clear, by z.
    Fixture f;
    f.ctx.screen = gfx::texture::new_filled(64, 48, 0x11223344u);
    f.ctx.screen.has_alpha = screen_alpha;
    gfx::set_background_color(f.ctx, 0, 0, 0, 0x40);
    translation::SpriteTextState text;
    text.overlays.push_back({gfx::texture::new_filled(4, 4, 0xFFFF0000u), 9, 2, 2});
    text.overlays.push_back({gfx::texture::new_filled(4, 4, 0xFF0000FFu), 3, 2, 2});
    f.sources.sprite_text = &text;
    render::compose_frame(f.ctx, f.sources);
    EXPECT_EQ(pixel(f.ctx.screen, 3, 3), 0xFFFF0000u) << "z 9 is drawn last";
    EXPECT_EQ(pixel(f.ctx.screen, 20, 20) >> 24, screen_alpha ? 0x40u : 0xFFu) << screen_alpha;
  }
}

// The translation hides the sprites and character sprites it replaces, by
// number: the same number in the other table still draws.
TEST(ComposeFrame, TranslationHidesSpritesByTheirOwnTable) {
  for (int hide = 0; hide < 3; ++hide) {
    Fixture f;
    table_sprite(f.ctx, 4, 2, 2, 1, gfx::texture::new_filled(4, 4, 0xFF00FF00u));
    place(f.ctx.scene, f.chars[4], SceneKey::tagged(gfx::scene_tag::kCharSprite, 4), 20, 2, 1,
          gfx::texture::new_filled(4, 4, 0xFFFF0000u));
    translation::SpriteTextState text;
    if (hide == 1) text.hidden_sprites.insert(4);
    if (hide == 2) text.hidden_char_sprites.insert(4);
    f.sources.sprite_text = &text;
    render::compose_frame(f.ctx, f.sources);
    EXPECT_EQ(pixel(f.ctx.screen, 3, 3), hide == 1 ? 0xFF1E140Au : 0xFF00FF00u) << hide;
    EXPECT_EQ(pixel(f.ctx.screen, 21, 3), hide == 2 ? 0xFF1E140Au : 0xFFFF0000u) << hide;
  }
}

// The back scene is the one entry numbered 0 of its namespace.
TEST(ComposeFrame, BackSceneEntryDrawsOnlyAsNumberZero) {
  for (int32_t number : {0, 1, -1}) {
    Fixture f;
    int calls = 0;
    f.sources.parts.draw_back_scene = [&](Texture&) { ++calls; };
    auto node = std::make_shared<gfx::SceneNode>();
    node->shown = true;
    scene::update_node(f.ctx.scene, *node, SceneKey::tagged(gfx::scene_tag::kPartsEngine, number));
    render::compose_frame(f.ctx, f.sources);
    EXPECT_EQ(calls, number == 0 ? 1 : 0) << number;
  }
}

TEST(ComposeFrame, SmallSceneMatchesPicture) {
  Fixture f;
  // Wallpaper: a vertical gradient with alpha, blended over the background.
  Texture wall = gfx::texture::new_transparent(64, 48);
  wall.has_alpha = true;
  for (int y = 0; y < 48; ++y)
    gfx::draw::fill_with_alpha(wall, {0, y, 64, 1}, 0.9f, 0.7f, 0.2f, static_cast<float>(y) / 47.0f);
  f.ctx.scene.wallpaper = std::move(wall);
  // Equal z: the lower sub-order is drawn first, then the order of listing.
  table_sprite(f.ctx, 1, 4, 4, 3, disc(24, 0x2040F0), 2);
  table_sprite(f.ctx, 2, 14, 8, 3, disc(24, 0x30C030), 1);
  table_sprite(f.ctx, 3, 24, 12, 3, disc(24, 0xF02020), 2);
  gfx::Sprite& hidden = table_sprite(f.ctx, 4, 30, 2, 9, disc(24, 0xFFFFFF));
  scene::set_visible(f.ctx.scene, hidden.node, SceneKey::table_sprite(4), false);
  // A character sprite between them and a translucent multi-sprite on top.
  place(f.ctx.scene, f.chars[0], SceneKey::tagged(gfx::scene_tag::kCharSprite, 0), 40, 24, 2, disc(16, 0xF0F0F0));
  gfx::Sprite& top = f.multis[{5, 7}];
  top.blend_rate = 128;
  place(f.ctx.scene, top, SceneKey::tagged(gfx::scene_tag::kMultiSprite, 5 << 20 | 7), 36, 20, 20,
        gfx::texture::new_filled(20, 20, 0xFF808000u));
  render::compose_frame(f.ctx, f.sources);
  render_test::expect_matches_picture(f.ctx.screen, "small_scene.png");
}

// The library state's own sources: its character sprites and its
// multi-sprites draw in a frame of the state's screen, in z order.
TEST(ComposeFrame, StateSourcesDrawCharacterAndMultiSprites) {
  gfx::WorkerPool pool{1};
  hll::HllState hs = testing_support::headless_state(16, 8);
  hs.gfx.emplace(std::move(*gfx::new_context(16, 8, pool)));
  gfx::Scene& sc = hs.gfx->scene;
  const cg::CgImage red = *gfx::texture::to_cg(gfx::texture::new_filled(4, 4, 0xFF0000FFu));
  hll::MultiSprite& m = *hs.multi_sprites.get_or_create(sc, 2, 9);
  m.cg = 3;
  m.dirty = true;
  m.pos_x = 2;
  m.pos_y = 2;
  m.z = 5;
  ASSERT_TRUE(hs.multi_sprites.update_view(sc, nullptr, [&](int32_t cg) { return cg == 3 ? &red : nullptr; }));
  const int32_t handle = hs.char_sprites.create_handle();
  gfx::Sprite& c = *hs.char_sprites.sprite_of(handle);
  place(sc, c, SceneKey::tagged(gfx::scene_tag::kCharSprite, handle), 4, 4, 6,
        gfx::texture::new_filled(4, 4, 0xFF00FF00u));
  render::compose_state_frame(hs);
  EXPECT_EQ(pixel(hs.gfx->screen, 2, 2), 0xFF0000FFu);
  EXPECT_EQ(pixel(hs.gfx->screen, 5, 5), 0xFF00FF00u);  // the character sprite lies above
  EXPECT_EQ(pixel(hs.gfx->screen, 10, 2), 0xFF000000u);
  hs.multi_sprites.clear(sc);
  render::compose_state_frame(hs);
  EXPECT_EQ(pixel(hs.gfx->screen, 2, 2), 0xFF000000u);
}

}  // namespace

}  // namespace frame_test
