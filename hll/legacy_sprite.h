// The legacy sprite table: handle-numbered sprites that show cells of legacy
// surfaces in the scene draw list under the legacy-sprite key namespace.
//
// The table lives behind a lock of its own, held by the library state
// through a shared handle. Library functions take this lock before the
// library state's; the frame composer, which already holds the library state,
// only tries it and leaves the legacy sprites out of a frame when it is busy
// or poisoned, so neither ever waits for the other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/poison_mutex.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "vm/id_pool.h"

namespace hll {

class SurfaceTable;

struct VmRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const VmRect&) const = default;
};

struct VmSpriteChild {
  int32_t dx = 0, dy = 0;
  int32_t surface = 0;
  int32_t type = 0;
};

struct VmSpriteAnimation {
  std::vector<int32_t> durations;
  uint32_t frame = 0;
  uint32_t start = 0;  // ms of the host clock
  int32_t first = 0, last = 0;
  int32_t total = 0;  // the durations' sum, wrapping
};

struct VmSprite {
  vm::IdPool<VmSpriteChild> children{0, 32};
  std::optional<VmSpriteAnimation> animation;
  gfx::SceneNode node;
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  int32_t surface = 0;
  int32_t type = 0;
  int32_t current = 0;
  int32_t id = -1;
  int32_t find = 0;
};

struct VmSpriteState {
  static constexpr int32_t kBase = 0x100000;
  // The layer below the first sprite's: new sprites stack above every table
  // sprite a game of this generation makes.
  static constexpr int32_t kFirstLayerCounter = 200000;
  vm::IdPool<VmSprite> pool{kBase, 32};
  VmRect changed;
  int32_t layer_counter = kFirstLayerCounter;
  bool initialised = false;
};

// The table and its lock, shared by the library state and the library.
struct LegacySprites {
  core::PoisonMutex mutex;
  VmSpriteState state;
};

// Draw methods of legacy sprites and children.
enum class VmDrawType : int32_t { Copy = 0, BlendAlpha = 1, ColorKey = 2, AddSaturate = 3 };

// What one draw of an own pattern or a child takes.
struct VmSpriteDrawEntry {
  bool child = false;
  int32_t dx = 0, dy = 0;
  int32_t surface = 0;
  int32_t type = 0;
  int32_t pattern = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
};

namespace vm_legacy_hll {

gfx::SceneKey sprite_key(int32_t handle);
// The union of two rectangles; an empty one (width or height not above 0)
// counts as nothing; edges saturate at the 32-bit range.
VmRect union_rect(const VmRect& a, const VmRect& b);
// Draws one entry from the legacy surface table: its cell of the surface by
// its draw type, or the overlay's cache picture blended when the surface has one.
void draw_sprite_entry(gfx::Texture& target, SurfaceTable& surfaces, const VmSpriteDrawEntry& entry);
// Draws the sprite of a handle: its own pattern (unless current is negative),
// then its children in index order; nothing for a handle that is not open.
void draw_sprite(const VmSpriteState& sprites, int32_t handle, gfx::Texture& target, SurfaceTable& surfaces);

}  // namespace vm_legacy_hll
}  // namespace hll
