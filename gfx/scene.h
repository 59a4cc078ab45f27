// Scene: the z-ordered draw list of the 2-D screen and its wallpaper.
//
// Drawables live with their owners (the sprite table, the sprite libraries,
// the parts engine); each embeds a SceneNode and the scene keeps one entry per
// listed node, sorted by (z, sub_order) with equal pairs in insertion order.
// A node is `listed` exactly while an entry with its id is in the list, except
// after remove_owner, which drops entries by owner without touching nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/cg/cg_image.h"
#include "gfx/texture.h"

namespace gfx {

// The owner of an entry: a sprite of the sprite table, or another drawable
// named by a tag and a number. As one 64-bit value: bits 0-15 the variant
// (0 table sprite, 1 tagged), 16-31 the tag, 32-63 the number.
struct SceneKey {
  enum class Variant : uint16_t { TableSprite = 0, Tagged = 1 };
  Variant variant = Variant::TableSprite;
  uint16_t tag = 0;
  int32_t number = 0;

  static SceneKey table_sprite(int32_t number) { return {Variant::TableSprite, 0, number}; }
  static SceneKey tagged(uint16_t tag, int32_t number) { return {Variant::Tagged, tag, number}; }
  uint64_t packed() const;
  static SceneKey from_packed(uint64_t value);
  // Tags compare only for tagged keys.
  bool operator==(const SceneKey& o) const {
    return variant == o.variant && number == o.number && (variant == Variant::TableSprite || tag == o.tag);
  }
};

// The owner tags of drawables other than table sprites.
namespace scene_tag {
constexpr uint16_t kCharSprite = 0x4353;
constexpr uint16_t kMultiSprite = 0x4D53;
constexpr uint16_t kLegacySprite = 0x5653;
constexpr uint16_t kRootPart = 0x5045;
constexpr uint16_t kPartsEngine = 0x4253;
}  // namespace scene_tag

// Node ids are 64-bit so that a long run that lists nodes again and again
// never wraps the counter into ids already in use.
using SceneNodeId = uint64_t;

struct SceneEntry {
  SceneKey key;
  SceneNodeId id = 0;
  int32_t z = 0;
  int32_t sub_order = 0;
  bool shown = false;
  bool has_alpha = false;
};

struct SceneNode {
  SceneNodeId id = 0;  // 0: no id yet
  int32_t z = 0;
  int32_t sub_order = 0;
  bool shown = false;      // the drawable has something to show
  bool has_alpha = false;  // its image carries alpha
  bool hidden = false;     // switched off by the script
  bool listed = false;     // the scene holds an entry for it
};

struct Scene {
  std::vector<SceneEntry> entries;
  std::optional<Texture> wallpaper;
  SceneNodeId next_id = 0;  // the last id handed out
  uint32_t wallpaper_color = 0xFF000000u;
  bool dirty = true;  // set by every change; the frame composer clears it
};

namespace scene {

void insert_node(Scene& scene, SceneNode& node, SceneKey key);
void remove_node(Scene& scene, SceneNode& node);
// Brings the list in line with the node after any property change.
void update_node(Scene& scene, SceneNode& node, SceneKey key);
void set_z(Scene& scene, SceneNode& node, SceneKey key, int32_t z);
void set_visible(Scene& scene, SceneNode& node, SceneKey key, bool visible);
void remove_owner(Scene& scene, SceneKey key);

bool set_wallpaper_color(Scene& scene, int32_t r, int32_t g, int32_t b);
bool set_wallpaper_from_texture(Scene& scene, const Texture* texture);
bool set_wallpaper_cg(Scene& scene, const cg::CgImage* image);

}  // namespace scene
}  // namespace gfx
