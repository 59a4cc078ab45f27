// vmSprite: the table (handles, layers, children, arrays, hit tests), the
// changed area, composed frames with legacy sprites among table sprites by z,
// the four draw types, patterns, children and the overlay's cache picture,
// animation steps and the timed effects on the recording host's clock.
#include <functional>
#include <thread>

#include "dungeon/context.h"
#include "gfx/draw.h"
#include "gfx/sprite_ops.h"
#include "hll/legacy_sprite.h"
#include "hll/legacy_surface.h"
#include "legacy_fixture.h"
#include "picture.h"
#include "render/frame.h"

namespace legacy_test {
namespace sprite_test {

constexpr int32_t kH0 = 0x100000;

std::string I_(int32_t v) { return "Int(" + std::to_string(v) + ")"; }

std::size_t sleeps(const LegacyFixture& f) {
  return static_cast<std::size_t>(std::count_if(f.host.events.begin(), f.host.events.end(),
                                                [](const std::string& e) { return e.starts_with("sleep"); }));
}

hll::VmSprite* sprite(hll::HllState& hs, int32_t h) { return hs.legacy_sprites->state.pool.get(h); }

TEST(LegacySprite, HandlesLayersAndRelease) {
  LegacyFixture f;
  EXPECT_EQ(f.run("vmSprite", "Open", {I(0), I(0), I(4), I(4)}), I_(kH0));
  EXPECT_EQ(f.run("vmSprite", "GetLayer", {I(kH0)}), "Int(200001)");
  EXPECT_EQ(f.run("vmSprite", "Open", {I(0), I(0), I(4), I(4)}), I_(kH0 + 1));
  EXPECT_EQ(f.run("vmSprite", "GetLayer", {I(kH0 + 1)}), "Int(200002)");
  EXPECT_EQ(f.run("vmSprite", "GetShow", {I(kH0)}), "Int(0)");
  EXPECT_EQ(f.run("vmSprite", "GetID", {I(kH0)}), "Int(-1)");
  EXPECT_EQ(f.run("vmSprite", "Release"), "Int(1)");
  EXPECT_EQ(f.run("vmSprite", "Open", {I(0), I(0), I(4), I(4)}), I_(kH0));
  EXPECT_EQ(f.run("vmSprite", "GetLayer", {I(kH0)}), "Int(200003)");
  for (int i = 1; i < 33; ++i) f.run("vmSprite", "Open", {I(0), I(0), I(1), I(1)});
  EXPECT_EQ(f.run("vmSprite", "EnumHandle"), "Int(33)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.legacy_sprites->state.pool.size(); }), 288u);
  f.run("vmSprite", "Close", {I(kH0 + 5)});
  EXPECT_EQ(f.run("vmSprite", "Open", {I(0), I(0), I(1), I(1)}), I_(kH0 + 5));
  // Closed handles: setters answer 0 or nothing, getters 0.
  const int32_t closed = kH0 + 100;
  for (const auto& [fn, args, result] : std::vector<std::tuple<std::string, std::vector<HllValue>, std::string>>{
           {"SetLayer", {I(closed), I(1)}, "Int(0)"},
           {"SetCurrent", {I(closed), I(1)}, "Int(0)"},
           {"SetShow", {I(closed), I(1)}, "Int(0)"},
           {"SetChildSurface", {I(closed), I(0), I(0), I(0), I(0), I(0)}, "Int(0)"},
           {"ResetChildSurface", {I(closed), I(0)}, "Int(0)"},
           {"Reopen", {I(closed), I(0), I(0), I(1), I(1)}, "Int(0)"},
           {"SetAnime", {I(closed), I(0), I(0), A(f.ints({1}))}, "Int(0)"},
           {"SetPos", {I(closed), I(1), I(1)}, "Void"},
           {"SetRenewal", {I(closed)}, "Void"},
           {"Close", {I(closed)}, "Void"},
           {"GetX", {I(closed)}, "Int(0)"},
       })
    EXPECT_EQ(f.run("vmSprite", fn, args), result) << fn;
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.legacy_sprites->state.changed; }), (hll::VmRect{}));
  EXPECT_TRUE(f.run_hook("vmSprite", HllHookKind::ModuleFini).has_value());
  EXPECT_EQ(f.run("vmSprite", "EnumHandle"), "Int(0)");
}

TEST(LegacySprite, ChildrenArraysAndHitTests) {
  LegacyFixture f;
  f.run("vmSprite", "Open", {I(0), I(0), I(10), I(10)});
  f.run("vmSprite", "Open", {I(0), I(0), I(10), I(10)});
  EXPECT_EQ(f.run("vmSprite", "SetChildSurface", {I(kH0), I(-1), I(0), I(0), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmSprite", "SetChildSurface", {I(kH0), I(40), I(0), I(0), I(0), I(0)}), "Int(1)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return sprite(hs, kH0)->children.size(); }), 296u);
  EXPECT_EQ(f.run("vmSprite", "SetChildSurface", {I(kH0), I(2147483647), I(0), I(0), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmSprite", "ResetChildSurface", {I(kH0), I(1000)}), "Int(1)");
  const int32_t handles = f.ints({kH0, kH0 + 1, 5}), three = f.ints({1, 2, 3}), four = f.ints({1, 2, 3, 4});
  EXPECT_EQ(f.run("vmSprite", "SetCurrentArray2", {A(handles), A(four)}), "Int(0)");
  EXPECT_EQ(f.run("vmSprite", "SetCurrentArray2", {A(handles), A(f.grid2d({1, 2, 3}))}),
            "VM error: Not a flat integer array");
  EXPECT_EQ(f.run("vmSprite", "SetCurrentArray1", {A(f.null_array()), I(1)}), "Int(0)");
  EXPECT_EQ(f.run("vmSprite", "SetCurrentArray2", {A(handles), A(three)}), "Int(1)");
  EXPECT_EQ(f.run("vmSprite", "GetCurrent", {I(kH0 + 1)}), "Int(2)");
  EXPECT_EQ(f.run("vmSprite", "SetShowArray1", {A(handles), I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmSprite", "GetShow", {I(kH0)}), "Int(1)");
  EXPECT_EQ(f.run("vmSprite", "SetAnime", {I(kH0), I(0), I(0), A(-3)}), "invalid page index: -3");
  // Hit tests: equal layers give the higher handle; find 1 skips hidden sprites.
  f.run("vmSprite", "SetLayer", {I(kH0), I(5)});
  f.run("vmSprite", "SetLayer", {I(kH0 + 1), I(5)});
  f.run("vmSprite", "SetFind", {I(kH0), I(1)});
  f.run("vmSprite", "SetFind", {I(kH0 + 1), I(1)});
  EXPECT_EQ(f.run("vmSprite", "FindPos", {I(3), I(3)}), I_(kH0 + 1));
  EXPECT_EQ(f.run("vmSprite", "FindPos", {I(10), I(3)}), "Int(0)");
  f.run("vmSprite", "SetShow", {I(kH0 + 1), I(0)});
  EXPECT_EQ(f.run("vmSprite", "FindPos", {I(3), I(3)}), I_(kH0));
  f.run("vmSprite", "SetFind", {I(kH0 + 1), I(2)});
  EXPECT_EQ(f.run("vmSprite", "FindPos", {I(3), I(3)}), I_(kH0 + 1));
}

TEST(LegacySprite, RectangleUnion) {
  using hll::VmRect;
  const struct {
    VmRect a, b, out;
  } rows[] = {
      {{0, 0, 0, 5}, {10, 10, 2, 2}, {10, 10, 2, 2}},
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}},
      {{0, 0, 0, 0}, {0, 0, -1, 4}, {0, 0, 0, 0}},
      {{2147483600, 0, 100, 1}, {0, 0, 1, 1}, {0, 0, 2147483647, 1}},
  };
  for (const auto& r : rows) EXPECT_EQ(hll::vm_legacy_hll::union_rect(r.a, r.b), r.out);
}

// Only the refreshing functions add to the changed area: SetShow even when
// the visibility stays, never Reopen, SetLayer, an unchanged SetCurrent,
// SetAnime, SetChildSurface or Close; an empty AddRect adds nothing.
TEST(LegacySprite, OnlyRefreshesGrowTheChangedArea) {
  LegacyFixture f;
  auto changed = [&] { return f.with([](hll::HllState& hs) { return hs.legacy_sprites->state.changed; }); };
  f.run("vmSprite", "Open", {I(1), I(0), I(10), I(10)});
  f.run("vmSprite", "SetPos", {I(kH0), I(5), I(5)});
  EXPECT_EQ(changed(), (hll::VmRect{0, 0, 15, 15}));
  f.run("vmSprite", "Reopen", {I(kH0), I(1), I(0), I(20), I(20)});
  EXPECT_EQ(changed(), (hll::VmRect{0, 0, 15, 15}));
  f.run("vmSprite", "SetShow", {I(kH0), I(0)});  // hidden already
  const hll::VmRect grown{0, 0, 25, 25};
  EXPECT_EQ(changed(), grown);
  f.run("vmSprite", "SetLayer", {I(kH0), I(5)});
  f.run("vmSprite", "SetCurrent", {I(kH0), I(0)});
  f.run("vmSprite", "SetAnime", {I(kH0), I(0), I(0), A(f.ints({100, 100}))});
  f.run("vmSprite", "SetChildSurface", {I(kH0), I(0), I(1), I(0), I(100), I(100)});
  EXPECT_EQ(f.run("vmSprite", "AddRect", {I(-5), I(0), I(0), I(3)}), "Int(1)");
  EXPECT_EQ(changed(), grown);
  f.run("vmSprite", "Close", {I(kH0)});
  EXPECT_EQ(changed(), grown);
  f.run("vmSprite", "Release");
  EXPECT_EQ(changed(), (hll::VmRect{}));
}

// A run with a 32 x 16 screen and three surfaces: a 16 x 8 sheet of four
// 8 x 4 cells (red with an orange right half, green, blue, white), a 4 x 4
// half-transparent yellow and a 6 x 6 magenta square with a cyan centre.
struct Scene : LegacyFixture {
  Scene() : LegacyFixture(32, 16) {
    run("vmSurface", "New");
    run("vmSurface", "Create", {I(16), I(8), I(0)});  // kSheet
    run("vmSurface", "Create", {I(4), I(4), I(0)});   // kYellow
    run("vmSurface", "Create", {I(6), I(6), I(0)});   // kKeyed
    with([](hll::HllState& hs) {
      auto& pool = hs.surfaces.legacy();
      gfx::Texture& sheet = pool.get(kSheet)->texture;
      gfx::draw::fill_with_alpha(sheet, {0, 0, 4, 8}, 1, 0, 0, 1);
      gfx::draw::fill_with_alpha(sheet, {4, 0, 4, 8}, 1, 0.5f, 0, 1);
      gfx::draw::fill_with_alpha(sheet, {8, 0, 8, 8}, 0, 1, 0, 1);
      gfx::draw::fill_with_alpha(sheet, {0, 4, 8, 4}, 0, 0, 1, 1);
      gfx::draw::fill_with_alpha(sheet, {8, 4, 8, 4}, 1, 1, 1, 1);
      gfx::draw::fill_with_alpha(pool.get(kYellow)->texture, {0, 0, 4, 4}, 1, 1, 0, 0.5f);
      gfx::Texture& keyed = pool.get(kKeyed)->texture;
      gfx::draw::fill_with_alpha(keyed, {0, 0, 6, 6}, 1, 0, 1, 1);
      gfx::draw::fill_with_alpha(keyed, {2, 2, 2, 2}, 0, 1, 1, 1);
    });
  }
  static constexpr int32_t kSheet = kH0 + 1, kYellow = kH0 + 2, kKeyed = kH0 + 3;
  int32_t open(int32_t surface, int32_t type, int32_t w, int32_t h, int32_t x, int32_t y) {
    const int32_t handle = std::stoi(run("vmSprite", "Open", {I(surface), I(type), I(w), I(h)}).substr(4));
    run("vmSprite", "SetPos", {I(handle), I(x), I(y)});
    run("vmSprite", "SetShow", {I(handle), I(1)});
    return handle;
  }
  gfx::Texture frame() {
    return with([](hll::HllState& hs) {
      render::compose_state_frame(hs);
      return gfx::texture::clone(hs.gfx->screen);
    });
  }
};

TEST(LegacySprite, ComposedAmongTableSpritesByLayer) {
  Scene f;
  // A purple table sprite at the first legacy sprite's layer, listed after
  // it, lies between the two legacy sprites.
  const int32_t low = f.open(Scene::kSheet, 0, 8, 4, 2, 2);    // red/orange cell 0 at layer 200001
  const int32_t high = f.open(Scene::kSheet, 0, 8, 4, 10, 6);  // layer 200002
  f.run("vmSprite", "SetCurrent", {I(high), I(3)});            // white cell (8, 4)
  f.with([](hll::HllState& hs) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 7);
    gfx::scene::create_sprite(s, hs.gfx->scene, 12, 8, 128, 0, 128, 255);
    gfx::scene::set_sprite_pos(s, hs.gfx->scene, 6, 4);
    gfx::scene::set_sprite_z(s, hs.gfx->scene, 200001);  // after the first legacy sprite of equal z
    gfx::scene::set_sprite_show(s, hs.gfx->scene, true);
  });
  (void)low;
  // Type 1 blends by the source alpha; type 2 leaves magenta out; type 3 adds.
  f.open(Scene::kYellow, 1, 4, 4, 24, 2);
  f.open(Scene::kKeyed, 2, 6, 6, 24, 8);
  f.open(Scene::kYellow, 3, 4, 4, 2, 10);
  // A sprite that hides its own pattern but shows a child at its offset.
  const int32_t parent = f.open(Scene::kSheet, 0, 8, 4, 14, 0);
  f.run("vmSprite", "SetCurrent", {I(parent), I(-1)});
  f.run("vmSprite", "SetChildSurface", {I(parent), I(0), I(Scene::kYellow), I(0), I(2), I(10)});
  expect_matches_picture(f.frame(), "legacy_sprites_by_layer.png");
  // The main surface follows the composed frame.
  f.with([](hll::HllState& hs) { EXPECT_EQ(hs.surfaces.legacy_main()->texture.pixels[0 + 4 * (32 * 3 + 3)], 255); });
}

TEST(LegacySprite, PatternsCells) {
  Scene f;
  const int32_t s = f.open(Scene::kSheet, 0, 8, 4, 0, 0);
  auto top_left = [&] { return f.frame().pixels; };
  struct Case {
    int32_t pattern;
    std::array<uint8_t, 3> rgb;
  };
  // A 16-wide sheet of 8 x 4 cells: two columns.
  for (const Case& c : {Case{0, {255, 0, 0}}, Case{1, {0, 255, 0}}, Case{2, {0, 0, 255}}, Case{3, {255, 255, 255}}}) {
    f.run("vmSprite", "SetCurrent", {I(s), I(c.pattern)});
    const auto px = top_left();
    EXPECT_EQ((std::array<uint8_t, 3>{px[0], px[1], px[2]}), c.rgb) << c.pattern;
  }
  // A sprite wider than half the sheet takes every pattern from the first column.
  f.run("vmSprite", "Reopen", {I(s), I(Scene::kSheet), I(0), I(9), I(4)});
  f.run("vmSprite", "SetCurrent", {I(s), I(1)});
  const auto px = top_left();
  EXPECT_EQ((std::array<uint8_t, 3>{px[0], px[1], px[2]}), (std::array<uint8_t, 3>{0, 0, 255}));
}

// Type 3 adds the source colour weighed by the source's alpha, saturating,
// whatever alpha the target has; the target keeps its alpha.
TEST(LegacySprite, AddTypeWeighsTheSourceByItsOwnAlpha) {
  struct Case {
    uint8_t source_alpha, target_red, target_alpha;
    int want_red;
  };
  for (const Case& c : {Case{128, 10, 255, 110}, Case{128, 10, 0, 110}, Case{255, 10, 0, 210}, Case{255, 100, 255, 255},
                        Case{0, 10, 255, 10}}) {
    hll::SurfaceTable surfaces;
    const auto number = surfaces.create_legacy_maps(2, 2, 200u | uint32_t{c.source_alpha} << 24, true, true);
    ASSERT_TRUE(number);
    gfx::Texture target = gfx::texture::new_filled(2, 2, c.target_red | uint32_t{c.target_alpha} << 24);
    hll::vm_legacy_hll::draw_sprite_entry(target, surfaces, {false, 0, 0, *number, 3, 0, 0, 0, 2, 2});
    EXPECT_NEAR(target.pixels[0], c.want_red, 1) << int{c.source_alpha} << " over alpha " << int{c.target_alpha};
    EXPECT_EQ(target.pixels[3], c.target_alpha);
  }
}

TEST(LegacySprite, CachePictureAndHiddenSurfaces) {
  Scene f;
  f.open(Scene::kSheet, 2, 8, 4, 0, 0);
  f.with([](hll::HllState& hs) {
    hll::Surface* s = hs.surfaces.legacy().get(Scene::kSheet);
    s->text.emplace();
    s->text->derived_cache = std::make_shared<const gfx::Texture>(gfx::texture::new_filled(8, 4, 0xff00ffffu));
  });
  auto px = f.frame().pixels;
  EXPECT_EQ((std::array<uint8_t, 4>{px[0], px[1], px[2], px[3]}), (std::array<uint8_t, 4>{255, 255, 0, 255}));
  f.with([](hll::HllState& hs) { hs.surfaces.legacy().get(Scene::kSheet)->overlay_hidden = true; });
  f.with([](hll::HllState& hs) { hs.gfx->scene.dirty = true; });
  px = f.frame().pixels;
  EXPECT_EQ((std::array<uint8_t, 3>{px[0], px[1], px[2]}), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(LegacySprite, BusyTableLeavesLegacySpritesOutOfAFrameConcurrent) {
  Scene f;
  f.open(Scene::kSheet, 0, 8, 4, 0, 0);
  std::shared_ptr<hll::LegacySprites> table = f.with([](hll::HllState& hs) { return hs.legacy_sprites; });
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    table->mutex.lock();
    held = true;
    while (!done) std::this_thread::yield();
    table->mutex.unlock();
  });
  while (!held) std::this_thread::yield();
  auto px = f.frame().pixels;
  EXPECT_EQ(px[0], 0);  // left out: the background shows
  done = true;
  holder.join();
  f.with([](hll::HllState& hs) { hs.gfx->scene.dirty = true; });
  px = f.frame().pixels;
  EXPECT_EQ(px[0], 255);
}

TEST(LegacySprite, AnimationSteps) {
  Scene f;
  const int32_t s = f.open(Scene::kSheet, 0, 8, 4, 0, 0);
  f.host.clock_ms = 1000;
  EXPECT_EQ(f.run("vmSprite", "SetAnime", {I(s), I(0), I(0), A(f.ints({100, 100, 100}))}), "Int(1)");
  auto frame_at = [&](uint32_t t) {
    f.host.clock_ms = t;
    f.run("vmSprite", "Draw", {I(0)});
    return f.with([&](hll::HllState& hs) { return sprite(hs, s)->animation->frame; });
  };
  EXPECT_EQ(frame_at(1050), 0u);
  EXPECT_EQ(frame_at(1150), 1u);
  EXPECT_EQ(frame_at(1250), 2u);
  EXPECT_EQ(frame_at(1350), 0u);
  // The drawn pattern is current + frame.
  frame_at(1150);
  f.with([](hll::HllState& hs) {
    const auto& px = hs.gfx->screen.pixels;
    EXPECT_EQ((std::array<uint8_t, 3>{px[0], px[1], px[2]}), (std::array<uint8_t, 3>{0, 255, 0}));
  });
  f.run("vmSprite", "SetCurrent", {I(s), I(1)});  // outside [0, 0]: no animation
  EXPECT_EQ(frame_at(1250), 0u);
  // Two durations of 50 at 170 ms in: frame 1.
  f.run("vmSprite", "SetCurrent", {I(s), I(0)});
  f.host.clock_ms = 0;
  f.run("vmSprite", "SetAnime", {I(s), I(0), I(0), A(f.ints({50, 50}))});
  EXPECT_EQ(frame_at(170), 1u);
}

TEST(LegacySprite, DrawComposesOnlyWhenTheSceneChanged) {
  Scene f;
  const int32_t s = f.open(Scene::kSheet, 0, 8, 4, 0, 0);
  f.run("vmSprite", "Draw", {I(1)});
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.legacy_sprites->state.changed; }), (hll::VmRect{}));
  const uint64_t frames = f.with([](hll::HllState& hs) { return hs.gfx->frame_count; });
  f.run("vmSprite", "Draw", {I(1)});
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.gfx->frame_count; }), frames);
  f.run("vmSprite", "SetPos", {I(s), I(4), I(0)});
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.legacy_sprites->state.changed; }), (hll::VmRect{0, 0, 12, 4}));
  f.run("vmSprite", "AddRect", {I(20), I(10), I(2), I(2)});
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.legacy_sprites->state.changed; }), (hll::VmRect{0, 0, 22, 12}));
  f.run("vmSprite", "Draw", {I(0)});
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.gfx->frame_count; }), frames + 1);
}

// A field view on table sprite 100 whose character 0 is shown on table
// sprite 5, a 2 x 2 picture of red 10.
void bind_field_character(LegacyFixture& f) {
  f.with([](hll::HllState& hs) {
    gfx::GfxContext& g = *hs.gfx;
    gfx::scene::create_sprite(gfx::scene::get_or_create_sprite(g.sprites, 100), g.scene, 8, 8, 0, 0, 0, 255);
    gfx::scene::create_sprite(gfx::scene::get_or_create_sprite(g.sprites, 5), g.scene, 2, 2, 10, 0, 0, 255);
    ASSERT_TRUE(
        dungeon::init_view(hs.dungeon_views, dungeon::DungeonVersion::DrawField, 100, g.sprites, g.scene, nullptr));
    dungeon::DungeonContext& field = hs.dungeon_views.at(100)->ctx;
    field.set_character_sprite(0, 5, &g.sprites);
    (*field.characters)[0].show = true;
  });
}

// The red of the character's copy of its sprite's image.
uint32_t character_red(LegacyFixture& f) {
  return f.with([](hll::HllState& hs) {
    const auto& c = (*hs.dungeon_views.at(100)->ctx.characters)[0];
    return c.cached_texture ? gfx::texture::get_pixel(*c.cached_texture, 0, 0) & 0xFF : 999u;
  });
}

// Every composition of the screen starts as a frame does: a field character
// shown on a table sprite takes the sprite's image as it is now, whether the
// frame composer, Draw or either kind of DrawEffect composes.
TEST(LegacySprite, CompositionsRefreshTheFieldCharacters) {
  struct Row {
    const char* what;
    std::function<void(Scene&)> compose;
  };
  const auto effect = [](int32_t number) {
    return [number](Scene& f) { f.run("vmSprite", "DrawEffect", {I(number), I(0)}); };
  };
  const Row rows[] = {
      {"the frame composer", [](Scene& f) { f.frame(); }},
      {"Draw", [](Scene& f) { f.run("vmSprite", "Draw", {I(0)}); }},
      {"a transition", effect(3)},
      {"the turning effect", effect(22)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Scene f;
    const int32_t s = f.open(Scene::kSheet, 0, 8, 4, 0, 0);
    bind_field_character(f);
    EXPECT_EQ(character_red(f), 10u);
    // The sprite's image changes and the scene with it; the next composition copies the image.
    f.with([](hll::HllState& hs) { gfx::draw::fill(*hs.gfx->sprites.at(5).texture, {0, 0, 2, 2}, 1, 1, 1); });
    f.run("vmSprite", "SetPos", {I(s), I(4), I(0)});
    row.compose(f);
    EXPECT_EQ(character_red(f), 255u);
  }
}

TEST(LegacySprite, EffectsSteppedOnTheHostClock) {
  Scene f;
  const int32_t s = f.open(Scene::kSheet, 0, 8, 4, 0, 0);
  f.run("vmSprite", "Draw", {I(0)});
  // Effect 22 with an empty changed area does nothing at all.
  const std::size_t sleeps0 = sleeps(f);
  EXPECT_EQ(f.run("vmSprite", "DrawEffect", {I(22), I(500)}), "Void");
  EXPECT_EQ(sleeps(f), sleeps0);
  f.run("vmSprite", "SetPos", {I(s), I(20), I(0)});
  EXPECT_EQ(f.run("vmSprite", "DrawEffect", {I(22), I(100)}), "Void");
  // Paced at 16 ms a step on the recording clock until the duration is used up.
  EXPECT_GE(sleeps(f) - sleeps0, 6u);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.legacy_sprites->state.changed; }), (hll::VmRect{}));
  f.with([](hll::HllState& hs) {
    const auto& px = hs.gfx->screen.pixels;
    EXPECT_EQ(px[(20) * 4], 255);  // the new frame is on the screen
    EXPECT_EQ(px[0], 0);
    EXPECT_FALSE(hs.gfx->transition.active);
  });
  // A transition with duration 0 is drawn once at its end; effect 0 presents nothing.
  f.run("vmSprite", "SetPos", {I(s), I(0), I(8)});
  const uint64_t presented = f.with([](hll::HllState& hs) { return hs.gfx->frame_count; });
  EXPECT_EQ(f.run("vmSprite", "DrawEffect", {I(5), I(0)}), "Void");
  f.with([&](hll::HllState& hs) {
    EXPECT_FALSE(hs.gfx->transition.active);
    EXPECT_EQ(hs.surfaces.legacy_main()->texture.pixels[(8 * 32) * 4], 255);
    EXPECT_GT(hs.gfx->frame_count, presented);
  });
  f.run("vmSprite", "SetPos", {I(s), I(0), I(0)});
  EXPECT_EQ(f.run("vmSprite", "DrawEffect", {I(0), I(500)}), "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.legacy_sprites->state.changed; }), (hll::VmRect{}));
}

}  // namespace sprite_test
}  // namespace legacy_test

namespace legacy_test {
namespace sprite_test {

// A frame thread that behaves like the engine pump (the library state's lock,
// then a composed frame that only tries the sprite table's lock) runs beside
// library calls that take the sprite table's lock first, the library state's
// second, and sleep with neither held. Neither side ever waits for the other
// in the wrong order, so the run ends.
TEST(LegacySprite, LibraryCallsBesideAConcurrentPump) {
  Scene f;
  const int32_t s = f.open(Scene::kSheet, 0, 8, 4, 0, 0);
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::thread pump([&] {
    while (!done) {
      f.state->with([](hll::HllState& hs) {
        hll::vm_legacy_hll::present_main_surface(hs);
        render::compose_state_frame(hs);
      });
      ++frames;
    }
  });
  for (int32_t i = 0; i < 40; ++i) {
    f.run("vmSprite", "SetPos", {I(s), I(i % 24), I(0)});
    f.run("vmSprite", "SetCurrent", {I(s), I(i % 4)});
    f.run("vmSprite", "Draw", {I(1)});
    if (i % 10 == 0) f.run("vmSprite", "DrawEffect", {I(i % 20 == 0 ? 22 : 3), I(48)});
    f.run("vmGraph", "Fill", {I(Scene::kYellow), I(0), I(0), I(4), I(4), I(i), I(0), I(0), I(255)});
  }
  while (frames < 5) std::this_thread::yield();
  done = true;
  pump.join();
  EXPECT_EQ(f.run("vmSprite", "GetX", {I(s)}), "Int(15)");
}

}  // namespace sprite_test
}  // namespace legacy_test
