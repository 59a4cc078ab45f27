// Frame composition: the full-screen cover scan, the clear and wallpaper, and
// the walk over the scene entries.
#include "render/frame.h"

#include <algorithm>
#include <memory>

#include "dungeon/context.h"
#include "gfx/affine.h"
#include "gfx/draw.h"
#include "hll/legacy_surface.h"
#include "hll/state.h"
#include "parts/draw.h"
#include "parts/refresh.h"
#include "parts/text_settings.h"

namespace render {

namespace {

// The wallpaper: blended over the background when it carries alpha, else
// copied in colour only (the screen keeps its alpha bytes).
void draw_wallpaper(gfx::Texture& screen, const gfx::Texture& wallpaper) {
  const int32_t w = wallpaper.width, h = wallpaper.height;
  if (w <= 0 || h <= 0 || wallpaper.pixels.empty()) return;
  if (!wallpaper.has_alpha) {
    gfx::draw::copy(screen, 0, 0, wallpaper, 0, 0, w, h);
    return;
  }
  constexpr gfx::BlendState kOver = gfx::blend::make(gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha,
                                                     gfx::BlendFactor::One, gfx::BlendFactor::Zero);
  const float cx = static_cast<float>(w) * 0.5f, cy = static_cast<float>(h) * 0.5f;
  gfx::draw::copy_rotate_zoom(screen, wallpaper, 0, 0, w, h, cx, cy, cx, cy, 0.0f, 1.0f, 1.0f, kOver);
}

bool is_sprite_space(uint32_t space) { return space == 0 || space == kCharSpriteSpace || space == kMultiSpriteSpace; }

// The sprite record of an entry of one of the sprite namespaces, or null.
gfx::Sprite* entry_sprite(gfx::GfxContext& ctx, const FrameSources& sources, const gfx::SceneEntry& entry) {
  const int32_t number = entry.key.number;
  switch (owner_space(entry.key)) {
    case 0: return gfx::scene::get_sprite(ctx.sprites, static_cast<uint32_t>(number));
    case kCharSpriteSpace: return number >= 0 && sources.char_sprite ? sources.char_sprite(number) : nullptr;
    case kMultiSpriteSpace:
      if (number >= 0 && sources.multi_sprite) {
        const int32_t group = (number >> kMultiSpriteIndexBits) & kMultiSpriteGroupMask;
        const int32_t index = number & ((1 << kMultiSpriteIndexBits) - 1);
        return sources.multi_sprite(group, index);
      }
      return nullptr;
    default: return nullptr;
  }
}

void draw_entry(gfx::GfxContext& ctx, const FrameSources& sources, const gfx::SceneEntry& entry) {
  const int32_t number = entry.key.number;
  switch (owner_space(entry.key)) {
    case kPartSpace:
      if (sources.parts.draw) sources.parts.draw(number, ctx.screen);
      return;
    case kLegacySpriteSpace:
      if (sources.legacy_sprite) sources.legacy_sprite(number, ctx.screen);
      return;
    case kPartsEngineSpace:
      if (number == 0 && sources.parts.draw_back_scene) sources.parts.draw_back_scene(ctx.screen);
      return;
    default: break;
  }
  // A plane whose image is not made yet is drawn from its colour, over the
  // part of it the screen shows. Owners the engine does not draw yet give null.
  if (gfx::Sprite* sprite = entry_sprite(ctx, sources, entry))
    gfx::scene::draw_sprite(*sprite, ctx.screen, sources.sprite_mode, ctx.gl.get());
}

// A translated single-character text hides its characters.
bool hidden_by_translation(const translation::SpriteTextState* st, const gfx::SceneKey& key) {
  if (!st) return false;
  const auto n = static_cast<uint32_t>(key.number);
  switch (owner_space(key)) {
    case 0: return st->hidden_sprites.contains(n);
    case kCharSpriteSpace: return st->hidden_char_sprites.contains(n);
    case kPartSpace: return st->hidden_parts.contains(n);
    default: return false;
  }
}

std::vector<const translation::SpriteTextOverlay*> overlays_by_z(const translation::SpriteTextState* st) {
  std::vector<const translation::SpriteTextOverlay*> out;
  if (!st) return out;
  for (const auto& o : st->overlays) out.push_back(&o);
  std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->z < b->z; });
  return out;
}

void draw_overlay(gfx::GfxContext& ctx, const translation::SpriteTextOverlay& o) {
  const int32_t x = static_cast<int32_t>(std::clamp<int64_t>(int64_t{o.x} + o.ink_x, INT32_MIN, INT32_MAX));
  const int32_t y = static_cast<int32_t>(std::clamp<int64_t>(int64_t{o.y} + o.ink_y, INT32_MIN, INT32_MAX));
  // A screen without alpha stays opaque: the overlay's blend writes its own
  // alpha, which such a screen must not keep. (A screen with rgb_storage
  // keeps its alpha bytes through the blend.)
  const bool opaque_screen = !ctx.screen.has_alpha && !ctx.screen.rgb_storage;
  gfx::draw::draw_texture(ctx.screen, o.texture, x, y, {}, 255, 0xFFFFFF, 0, gfx::DrawMethod::Normal, false);
  if (!opaque_screen) return;
  for (std::size_t i = 3; i < ctx.screen.pixels.size(); i += 4) ctx.screen.pixels[i] = 255;
}

// The clear of clear_to_background without a wallpaper, in rows [row0, row1).
void clear_rows(gfx::GfxContext& ctx, int32_t row0, int32_t row1) {
  const auto& f = gfx::texture::kByteToFloat;
  const uint32_t c = ctx.background;
  gfx::draw::fill_rows_with_alpha(ctx.screen, row0, row1, f[c & 0xFF], f[(c >> 8) & 0xFF], f[(c >> 16) & 0xFF],
                                  f[c >> 24]);
}

// Sprites listed one after another are drawn in bands of this many screen
// rows, each band one task that draws every sprite's rows in it in list
// order. 16 rows of a 1280-pixel screen (80 KiB) stay in a core's cache while
// all the sprites over them are blended.
constexpr int32_t kSpriteBandRows = 16;
// Below this many pixels of drawing (the clear counted) a run stays on the
// composing thread: handing out the bands would cost more than it saves.
constexpr int64_t kSpriteBandMinPixels = 65536;

bool worth_banding(const gfx::GfxContext& ctx, std::span<gfx::Sprite* const> run, bool clear) {
  if (ctx.screen.height < 2 * kSpriteBandRows) return false;
  int64_t pixels = clear ? int64_t{ctx.screen.width} * ctx.screen.height : 0;
  for (const gfx::Sprite* s : run) pixels += int64_t{std::max(s->width, 0)} * std::max(s->height, 0);
  return pixels >= kSpriteBandMinPixels;
}

// The run of sprites (with the clear before them, when asked) drawn in row
// bands on the pool: every band clears its rows and draws each sprite's rows
// in order, so the bytes are those of drawing them one by one.
void draw_sprite_bands(gfx::GfxContext& ctx, std::span<gfx::Sprite* const> run, bool clear, bool sprite_mode) {
  gfx::Texture& screen = ctx.screen;
  gfx::texture::sync_from_gpu(screen);
  // The screen's bytes are made its own here, once, before any task writes them.
  (void)screen.pixels.mut();
  for (gfx::Sprite* s : run) gfx::scene::begin_banded_draw(*s, screen);
  if (clear && !screen.empty()) screen.pixels.dirty = true;
  const int32_t bands = (screen.height + kSpriteBandRows - 1) / kSpriteBandRows;
  ctx.pool->for_jobs(bands, [&](int32_t band) {
    const int32_t row0 = band * kSpriteBandRows, row1 = std::min(screen.height, row0 + kSpriteBandRows);
    if (clear) clear_rows(ctx, row0, row1);
    for (const gfx::Sprite* s : run) gfx::scene::draw_sprite_rows(*s, screen, sprite_mode, row0, row1);
  });
}

}  // namespace

void clear_to_background(gfx::GfxContext& ctx) {
  const auto& f = gfx::texture::kByteToFloat;
  const uint32_t c = ctx.background;
  gfx::draw::fill_with_alpha(ctx.screen, {0, 0, ctx.screen.width, ctx.screen.height}, f[c & 0xFF], f[(c >> 8) & 0xFF],
                             f[(c >> 16) & 0xFF], f[c >> 24]);
  if (ctx.scene.wallpaper) draw_wallpaper(ctx.screen, *ctx.scene.wallpaper);
}

uint32_t owner_space(const gfx::SceneKey& key) {
  return static_cast<uint32_t>(key.variant) | uint32_t{key.variant == gfx::SceneKey::Variant::Tagged ? key.tag : 0u}
                                                  << 16;
}

std::optional<std::size_t> covering_entry(const gfx::GfxContext& ctx, const FrameSources& sources) {
  if (!sources.parts.covers_screen) return std::nullopt;
  const auto& entries = ctx.scene.entries;
  for (std::size_t j = entries.size(); j-- > 0;) {
    if (owner_space(entries[j].key) != kPartSpace || hidden_by_translation(sources.sprite_text, entries[j].key))
      continue;
    if (sources.parts.covers_screen(entries[j].key.number, ctx.screen.width, ctx.screen.height)) return j;
  }
  return std::nullopt;
}

void compose_frame(gfx::GfxContext& ctx, const FrameSources& sources) {
  if (sources.parts.refresh_components) sources.parts.refresh_components();
  if (sources.refresh_characters) sources.refresh_characters();
  gfx::scene::update_sprite_plugins(ctx.sprites, ctx.scene);
  if (sources.parts.sync) sources.parts.sync(ctx.scene, ctx.screen.width, ctx.screen.height);
  if (sources.translation) sources.translation();
  const std::vector<const translation::SpriteTextOverlay*> overlays = overlays_by_z(sources.sprite_text);
  // Under a cover nothing below it shows, so neither the clear nor the
  // wallpaper nor the entries below it are drawn. The saving is made only in
  // frames without overlays: those are always drawn whole, every overlay
  // merged into the entries by z.
  const std::optional<std::size_t> cover = overlays.empty() ? covering_entry(ctx, sources) : std::nullopt;
  // With more than one thread, sprites listed one after another are drawn in
  // row bands, and so is the clear before them when nothing is drawn between
  // (no wallpaper, no underlay); the clear waits for the first draw.
  const bool banded = ctx.pool && ctx.pool->threads() > 1;
  bool clear_pending = false;
  if (!cover) {
    if (banded && !ctx.scene.wallpaper && !sources.underlay) {
      clear_pending = true;
    } else {
      clear_to_background(ctx);
      if (sources.underlay) sources.underlay(ctx.screen);
    }
  }
  const auto settle_clear = [&] {
    if (clear_pending) clear_to_background(ctx);
    clear_pending = false;
  };
  const std::size_t start = cover.value_or(0);
  std::size_t next_overlay = 0;
  std::vector<int32_t> run;
  std::vector<gfx::Sprite*> sprite_run;
  // Drawing may not change the list (owners change it only from script
  // calls), but walk by index so that a drawer that does cannot invalidate it.
  for (std::size_t j = start; j < ctx.scene.entries.size(); ++j) {
    const gfx::SceneEntry& entry = ctx.scene.entries[j];
    if (next_overlay < overlays.size() && overlays[next_overlay]->z < entry.z) settle_clear();
    while (next_overlay < overlays.size() && overlays[next_overlay]->z < entry.z)
      draw_overlay(ctx, *overlays[next_overlay++]);
    if (owner_space(entry.key) == kPartSpace && sources.parts.draw_run) {
      settle_clear();
      // The parts that follow up to the next other entry or overlay are drawn together.
      run.clear();
      std::size_t k = j;
      for (; k < ctx.scene.entries.size(); ++k) {
        const gfx::SceneEntry& next = ctx.scene.entries[k];
        if (owner_space(next.key) != kPartSpace) break;
        if (k > j && next_overlay < overlays.size() && overlays[next_overlay]->z < next.z) break;
        if (!hidden_by_translation(sources.sprite_text, next.key)) run.push_back(next.key.number);
      }
      sources.parts.draw_run(run, ctx.screen);
      j = k - 1;
      continue;
    }
    if (banded && is_sprite_space(owner_space(entry.key))) {
      // The sprites that follow up to the next other entry, overlay or
      // sprite that must be drawn alone (a plug-in's draw may do anything).
      sprite_run.clear();
      std::size_t k = j;
      for (; k < ctx.scene.entries.size(); ++k) {
        const gfx::SceneEntry& next = ctx.scene.entries[k];
        if (!is_sprite_space(owner_space(next.key))) break;
        if (k > j && next_overlay < overlays.size() && overlays[next_overlay]->z < next.z) break;
        if (hidden_by_translation(sources.sprite_text, next.key)) continue;
        gfx::Sprite* s = entry_sprite(ctx, sources, next);
        if (!s) continue;
        if (!gfx::scene::draws_in_bands(*s, ctx.screen)) break;
        sprite_run.push_back(s);
      }
      if (k > j) {
        if (worth_banding(ctx, sprite_run, clear_pending)) {
          draw_sprite_bands(ctx, sprite_run, clear_pending, sources.sprite_mode);
          clear_pending = false;
        } else {
          settle_clear();
          for (gfx::Sprite* s : sprite_run) gfx::scene::draw_sprite(*s, ctx.screen, sources.sprite_mode, ctx.gl.get());
        }
        j = k - 1;
        continue;
      }
    }
    settle_clear();
    if (!hidden_by_translation(sources.sprite_text, entry.key)) draw_entry(ctx, sources, entry);
  }
  settle_clear();
  while (next_overlay < overlays.size()) draw_overlay(ctx, *overlays[next_overlay++]);
  // Whatever GL drew is read back once a frame: the host and every reader of
  // the screen after the frame see its bytes.
  gfx::texture::sync_from_gpu(ctx.screen);
  ctx.scene.dirty = false;
  ++ctx.frame_count;
  if (sources.mirror) sources.mirror(ctx.screen);
}

PartHooks engine_hooks(parts::PartsEngineState& engine, const std::optional<parts::PartsEngineState>* back_scene,
                       gfx::SpriteTable* sprites, parts::PartsLayer3dHost* layer_host, gfx::WorkerPool* pool,
                       gfx::GlBackend* gl) {
  // The 3-D layers a later opaque part hides: decided once per frame by
  // sync, read by every part draw of that frame.
  auto culled = std::make_shared<std::vector<int32_t>>();
  const parts::DrawServices services{sprites, layer_host, pool, gl};
  PartHooks hooks;
  hooks.sync = [&engine, culled, layer_host, sprites](gfx::Scene& scene, int32_t width, int32_t height) {
    // Sprites of movie states that are gone leave the screen with them.
    if (sprites) parts::release_queued_movie_sprites(engine, *sprites, scene);
    // Every reader of part pictures in this frame comes after the sync.
    parts::settle_text_pictures(engine);
    parts::sync_parts_to_scene(scene, engine);
    culled->clear();
    if (!layer_host) return;
    std::vector<int32_t> order;
    bool any_layer = false;
    for (const gfx::SceneEntry& entry : scene.entries) {
      if (owner_space(entry.key) != kPartSpace) continue;
      order.push_back(entry.key.number);
      const parts::Part* p = engine.find(entry.key.number);
      any_layer = any_layer || (p && p->composed.show && p->state().kind == parts::PartContentKind::Layer3d);
    }
    if (any_layer) *culled = parts::culled_layers(engine, order, *layer_host, width, height);
  };
  hooks.covers_screen = [&engine](int32_t number, int32_t width, int32_t height) {
    const parts::Part* p = engine.find(number);
    return p && parts::covers_screen_opaquely(*p, engine, width, height);
  };
  hooks.draw = [&engine, culled, services](int32_t number, gfx::Texture& target) {
    if (std::find(culled->begin(), culled->end(), number) != culled->end()) return;
    parts::draw_part(number, engine, target, services);
  };
  hooks.draw_run = [&engine, culled, services](std::span<const int32_t> numbers, gfx::Texture& target) {
    std::vector<int32_t> drawn;
    drawn.reserve(numbers.size());
    for (int32_t n : numbers)
      if (std::find(culled->begin(), culled->end(), n) == culled->end()) drawn.push_back(n);
    parts::draw_parts(drawn, engine, target, services);
  };
  if (back_scene) {
    hooks.draw_back_scene = [back_scene, services](gfx::Texture& target) {
      if (*back_scene) parts::draw_engine(**back_scene, target, services);
    };
  }
  return hooks;
}

FrameSources state_sources(hll::HllState& hs) {
  FrameSources sources;
  sources.char_sprite = [&hs](int32_t handle) { return hs.char_sprites.sprite_of(handle); };
  sources.multi_sprite = [&hs](int32_t group, int32_t index) { return hs.multi_sprites.sprite_of(group, index); };
  sources.parts =
      engine_hooks(hs.parts, &hs.back_scene_parts, hs.gfx ? &hs.gfx->sprites : nullptr, hs.parts_layer_host.get(),
                   hs.gfx ? hs.gfx->pool : nullptr, hs.gfx ? hs.gfx->gl.get() : nullptr);
  // The sync takes the sprites of movie states that went out of the table;
  // their bytes come back as it ends.
  sources.parts.sync = [&hs, sync = std::move(sources.parts.sync)](gfx::Scene& scene, int32_t width, int32_t height) {
    const bool queued = !hs.parts.movie_sprites_to_release.empty();
    sync(scene, width, height);
    if (queued) hll::state::count_sprites(hs);
  };
  sources.parts.refresh_components = [&hs] { parts::gui_api::refresh_touched_components(hs.parts, hs.assets.get()); };
  if (hs.translation_pass) sources.translation = [&hs] { hs.translation_pass(hs); };
  sources.sprite_text = &hs.sprite_text;
  // A main surface a library showed lies under the scene and stays the
  // game's picture; otherwise the main surface takes the finished frame.
  if (hs.surfaces.main_shown)
    sources.underlay = [&hs](gfx::Texture&) { hll::vm_legacy_hll::present_main_surface(hs); };
  else
    sources.mirror = [&hs](const gfx::Texture&) { hll::vm_legacy_hll::capture_screen(hs); };
  // The legacy sprite table's lock is only tried: a library call that holds it
  // leaves the legacy sprites out of this frame rather than block the frame.
  if (const std::shared_ptr<hll::LegacySprites> legacy = hs.legacy_sprites; legacy && legacy->mutex.try_lock()) {
    if (legacy->mutex.poisoned()) {
      legacy->mutex.unlock();
    } else {
      // The sources hold the lock until they are dropped at the end of the frame.
      const std::shared_ptr<void> held(nullptr, [legacy](void*) { legacy->mutex.unlock(); });
      sources.legacy_sprite = [&hs, legacy, held](int32_t handle, gfx::Texture& target) {
        hll::vm_legacy_hll::draw_sprite(legacy->state, handle, target, hs.surfaces);
      };
    }
  }
  if (hs.gfx && !hs.dungeon_views.empty()) sources.refresh_characters = [&hs] { refresh_character_sprites(hs); };
  return sources;
}

void refresh_character_sprites(hll::HllState& hs) {
  if (hs.gfx && !hs.dungeon_views.empty()) dungeon::field::refresh_character_sprites(hs.dungeon_views, hs.gfx->sprites);
}

void compose_state_frame(hll::HllState& hs) {
  if (hs.gfx) compose_frame(*hs.gfx, state_sources(hs));
}

}  // namespace render
