// Frame composition: one image of the 2-D screen drawn from the scene list.
//
// The scene holds one entry per drawable, sorted by (z, sub-order); the
// records themselves stay with their owners. compose_frame walks the list and
// hands every entry to the drawer that its owner key names: table sprites to
// the sprite table, character sprites and multi-sprites to the lookups of
// their managers, parts to the parts hooks. An owner the run does not have
// (no lookup or hook given) draws nothing, and so does any record that is
// missing or free, so a frame never fails.
//
// Before drawing, a frame without translation overlays looks for a part that
// hides the whole screen behind opaque pixels, scanning from the top entry
// down: when one is found the clear, the wallpaper and everything listed
// below that part are skipped, and drawing starts with it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "gfx/context.h"
#include "gfx/sprite.h"
#include "parts/engine.h"
#include "parts/outside_content.h"
#include "translation/sprite_text_state.h"

namespace hll {
struct HllState;
}

namespace render {

// Owner namespaces of scene entries: the variant in the low 16 bits and the
// tag in the high 16 bits of one word.
constexpr uint32_t kCharSpriteSpace = 0x43530001u;
constexpr uint32_t kMultiSpriteSpace = 0x4D530001u;
constexpr uint32_t kPartSpace = 0x50450001u;
// Legacy sprites, numbered by their handles.
constexpr uint32_t kLegacySpriteSpace = 0x56530001u;
// The one entry (number 0) of a whole parts engine drawn at once: the back scene.
constexpr uint32_t kPartsEngineSpace = 0x42530001u;

// A multi-sprite entry numbers its record as group * 2^20 + index: 20 bits of
// index and 6 of group.
constexpr int32_t kMultiSpriteIndexBits = 20;
constexpr int32_t kMultiSpriteGroupMask = 63;

// How a parts engine takes part in a frame.
struct PartHooks {
  // Rebuilds the images of the GUI components that input or a refresh made
  // without the archives left waiting; runs first in a frame, so that a
  // frame composed outside the library's update shows them too.
  std::function<void()> refresh_components;
  // Brings the scene's part entries up to date (one per visible part) and
  // settles what this frame leaves out; called before anything is drawn.
  std::function<void(gfx::Scene& scene, int32_t width, int32_t height)> sync;
  // True when the part hides the whole width x height screen behind opaque pixels.
  std::function<bool(int32_t part, int32_t width, int32_t height)> covers_screen;
  std::function<void(int32_t part, gfx::Texture& target)> draw;
  // Draws parts listed one after another in the scene, as `draw` for each in
  // turn would; it may draw them together in bands of rows on the worker
  // pool. Without it each part goes to `draw`.
  std::function<void(std::span<const int32_t> parts, gfx::Texture& target)> draw_run;
  // Draws the whole back-scene engine.
  std::function<void(gfx::Texture& target)> draw_back_scene;
};

// What a frame draws besides the sprite table of the graphics context.
struct FrameSources {
  // The record of a character-sprite handle, or null when it is free or out of range.
  std::function<gfx::Sprite*(int32_t handle)> char_sprite;
  // The record of a multi-sprite, or null.
  std::function<gfx::Sprite*(int32_t group, int32_t index)> multi_sprite;
  PartHooks parts;
  // Draws the legacy sprite of a handle; absent when the legacy sprite table
  // was busy or poisoned as the frame began (its sprites sit that frame out).
  std::function<void(int32_t handle, gfx::Texture& target)> legacy_sprite;
  // Given the finished screen at the end of every frame: the legacy main
  // surface keeps a copy of what the player sees.
  std::function<void(const gfx::Texture& screen)> mirror;
  // Draws the picture under the scene onto the cleared screen: the main
  // surface a library showed.
  std::function<void(gfx::Texture& screen)> underlay;
  // Runs first in a frame, before the sprites' plug-ins are polled: the
  // field characters of the dungeon views take their sprites' images.
  std::function<void()> refresh_characters;
  // Handed to every sprite draw: with it a sprite's source rectangle picks the
  // part of its image drawn and its add colour applies.
  bool sprite_mode = true;
  // The translation step: leaves this frame's overlays beside their sources;
  // runs after the parts are synchronised and before anything is drawn.
  std::function<void()> translation;
  // Single-character texts the translation covers: the sprites, character
  // sprites and parts not drawn, and the overlays drawn in their place by z.
  const translation::SpriteTextState* sprite_text = nullptr;
};

// The first step of every frame: the screen cleared to the background colour
// and the scene's wallpaper drawn over it.
void clear_to_background(gfx::GfxContext& ctx);

// The namespace of an entry's owner key.
uint32_t owner_space(const gfx::SceneKey& key);

// The index of the topmost part entry that covers the whole screen, where a
// frame without overlays starts drawing; none when no part does (or no cover
// hook is given). Parts the translation hides are passed over.
std::optional<std::size_t> covering_entry(const gfx::GfxContext& ctx, const FrameSources& sources);

// Draws one frame into ctx.screen, clears the scene's dirty flag and counts
// the frame. Plug-ins of sprites are polled first, so their entries are fresh.
void compose_frame(gfx::GfxContext& ctx, const FrameSources& sources = {});

// The sources the library state offers: its character sprites and
// multi-sprites, and the parts of its screen engine and back scene. The
// sources borrow the state: they live no longer than the caller's lock.
FrameSources state_sources(hll::HllState& hs);
// The hooks of one parts engine (and the back-scene slot, when given): its
// parts in the scene, their cover tests and drawing, 3-D layers culled when
// a later opaque part hides them (only with a layer host).
PartHooks engine_hooks(parts::PartsEngineState& engine, const std::optional<parts::PartsEngineState>* back_scene,
                       gfx::SpriteTable* sprites, parts::PartsLayer3dHost* layer_host, gfx::WorkerPool* pool,
                       gfx::GlBackend* gl = nullptr);
// A frame of the library state's screen with those sources; nothing without a screen.
void compose_state_frame(hll::HllState& hs);
// The first step of a frame of the library state's screen, for the other
// composers of it: the field characters of the state's dungeon views take
// their sprites' images. Nothing without a screen or views.
void refresh_character_sprites(hll::HllState& hs);

}  // namespace render
