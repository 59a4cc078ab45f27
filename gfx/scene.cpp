// The draw list's insertion, removal and reordering, and the wallpaper.
#include "gfx/scene.h"

#include <algorithm>

#include "gfx/draw.h"

namespace gfx {

// The tag goes in whatever the variant is, so two equal keys pack alike only while a table
// sprite's tag is 0, as table_sprite() makes it. tagged(0x4353, 2) packs to 0x0000000243530001.
uint64_t SceneKey::packed() const {
  return static_cast<uint64_t>(static_cast<uint16_t>(variant)) | static_cast<uint64_t>(tag) << 16 |
         static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32;
}

// Any non-zero low 16 bits read as Tagged, and the tag bits under a table sprite are dropped.
SceneKey SceneKey::from_packed(uint64_t value) {
  SceneKey k;
  k.variant = (value & 0xFFFF) == 0 ? Variant::TableSprite : Variant::Tagged;
  k.tag = k.variant == Variant::Tagged ? static_cast<uint16_t>(value >> 16) : 0;
  k.number = static_cast<int32_t>(static_cast<uint32_t>(value >> 32));
  return k;
}

namespace scene {

namespace {

bool erase_by_id(Scene& scene, SceneNodeId id) {
  auto it = std::find_if(scene.entries.begin(), scene.entries.end(), [id](const SceneEntry& e) { return e.id == id; });
  if (it == scene.entries.end()) return false;
  scene.entries.erase(it);
  return true;
}

}  // namespace

void insert_node(Scene& scene, SceneNode& node, SceneKey key) {
  if (node.listed) return;
  // The counter is raised before it is used, so the first id is 1 and 0 keeps its meaning of no
  // id. A node keeps its id when it is removed and listed again.
  if (node.id == 0) node.id = ++scene.next_id;
  // The list is in (z, sub order) order, equals in the order they came: the
  // node goes in front of the first entry that sorts after it.
  auto it = std::upper_bound(
      scene.entries.begin(), scene.entries.end(), node,
      [](const SceneNode& n, const SceneEntry& e) { return e.z > n.z || (e.z == n.z && e.sub_order > n.sub_order); });
  // The entry copies the node's fields, so a later change to the node reaches the list only
  // through the functions below. With entries at z 0, 5, 5, 9, a node of z 5 and equal sub order
  // lands between the second 5 and the 9.
  scene.entries.insert(it, SceneEntry{key, node.id, node.z, node.sub_order, node.shown, node.has_alpha});
  node.listed = true;
  scene.dirty = true;
}

void remove_node(Scene& scene, SceneNode& node) {
  if (!node.listed) return;
  erase_by_id(scene, node.id);
  node.listed = false;
  scene.dirty = true;
}

// Hidden wins over shown. An entry already listed gets only its flags refreshed, not its place: a
// new z has to go through set_z, which sorts the entry in again.
void update_node(Scene& scene, SceneNode& node, SceneKey key) {
  scene.dirty = true;
  if (node.hidden) {
    remove_node(scene, node);
  } else if (node.shown) {
    if (!node.listed) {
      insert_node(scene, node, key);
    } else {
      for (SceneEntry& e : scene.entries) {
        if (e.id != node.id) continue;
        e.shown = true;
        e.has_alpha = node.has_alpha;
        break;
      }
    }
  }
}

void set_z(Scene& scene, SceneNode& node, SceneKey key, int32_t z) {
  node.z = z;
  if (!node.listed) return;
  erase_by_id(scene, node.id);
  // insert_node returns at once for a listed node, so the flag must be cleared first. The node
  // then lands behind all entries equal to it, even when z has not changed.
  node.listed = false;
  scene.dirty = true;
  insert_node(scene, node, key);
}

void set_visible(Scene& scene, SceneNode& node, SceneKey key, bool visible) {
  node.hidden = !visible;
  update_node(scene, node, key);
}

void remove_owner(Scene& scene, SceneKey key) {
  const auto removed = std::erase_if(scene.entries, [&](const SceneEntry& e) { return e.key == key; });
  if (removed > 0) scene.dirty = true;
}

bool set_wallpaper_color(Scene& scene, int32_t r, int32_t g, int32_t b) {
  const auto c = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  // Each channel is clamped before it is shifted, so none spills into its neighbour: (300, -5, 16)
  // gives 0xFF1000FF.
  scene.wallpaper_color = c(r) | c(g) << 8 | c(b) << 16 | 0xFF000000u;
  scene.dirty = true;
  return true;
}

bool set_wallpaper_from_texture(Scene& scene, const Texture* texture) {
  if (texture) {
    Texture copy = texture::new_opaque(texture->width, texture->height, 0);
    draw::blit(copy, {0, 0, copy.width, copy.height}, texture, {0, 0, texture->width, texture->height}, false, false,
               ShaderKind::Sample, {}, blend::kCopyKeepAlpha);
    // The old wallpaper is replaced only after the blit has read the source, so the scene's
    // current wallpaper may itself be passed as the texture.
    scene.wallpaper = std::move(copy);
  } else {
    scene.wallpaper.reset();
  }
  scene.dirty = true;
  return true;
}

bool set_wallpaper_cg(Scene& scene, const cg::CgImage* image) {
  if (image)
    scene.wallpaper = texture::from_cg(*image);
  else
    scene.wallpaper.reset();
  scene.dirty = true;
  return true;
}

}  // namespace scene
}  // namespace gfx
