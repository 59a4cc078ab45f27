// Tests for the scene draw list and the sprite table: ordering, removal,
// re-insertion, visibility, keys, wallpaper and the sprite defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gfx/sprite.h"

namespace scene_test {

namespace {

using gfx::Scene;
using gfx::SceneKey;
using gfx::SceneNode;
namespace scene = gfx::scene;

// Reads the ids in list order, so the expectations below can spell out the draw order directly. In
// these tests a node's id tells when it was first listed in its scene, counting from 1.
std::vector<gfx::SceneNodeId> ids(const Scene& s) {
  std::vector<gfx::SceneNodeId> out;
  for (const auto& e : s.entries) out.push_back(e.id);
  return out;
}

SceneNode shown(int32_t z, int32_t sub = 0) {
  SceneNode n;
  n.z = z;
  n.sub_order = sub;
  n.shown = true;
  return n;
}

TEST(Scene, OrderByZThenSubOrderThenInsertion) {
  Scene s;
  SceneNode a = shown(5), b = shown(5), c = shown(3), neg = shown(-1);
  scene::insert_node(s, a, SceneKey::table_sprite(1));
  scene::insert_node(s, b, SceneKey::table_sprite(2));
  scene::insert_node(s, c, SceneKey::table_sprite(3));
  // c was listed third but has z 3, so its id comes first. a and b tie at z 5 and keep their order
  // of insertion.
  EXPECT_EQ(ids(s), (std::vector<gfx::SceneNodeId>{3, 1, 2}));
  scene::insert_node(s, neg, SceneKey::table_sprite(4));
  EXPECT_EQ(ids(s).front(), 4u);

  Scene t;
  SceneNode hi = shown(5, 1), lo = shown(5, 0);
  scene::insert_node(t, hi, SceneKey::table_sprite(1));
  scene::insert_node(t, lo, SceneKey::table_sprite(2));
  // Sub order 0 goes ahead of 1 although lo was listed second. The ids start at 1 again because t
  // is a separate scene.
  EXPECT_EQ(ids(t), (std::vector<gfx::SceneNodeId>{2, 1}));

  // Listing a listed node again changes nothing; setting its own z moves it behind its equals.
  scene::insert_node(s, a, SceneKey::table_sprite(1));
  EXPECT_EQ(s.entries.size(), 4u);
  scene::set_z(s, a, SceneKey::table_sprite(1), 5);
  // Before this call the order was 4, 3, 1, 2. Setting z 5 on a node already at 5 still takes it
  // out and lists it again, so 1 lands behind 2.
  EXPECT_EQ(ids(s), (std::vector<gfx::SceneNodeId>{4, 3, 2, 1}));
  // A node that is not listed only takes the new z.
  SceneNode loose;
  scene::set_z(s, loose, SceneKey::table_sprite(9), -7);
  EXPECT_EQ(loose.z, -7);
  EXPECT_FALSE(loose.listed);
  EXPECT_EQ(s.entries.size(), 4u);
}

// Many nodes of few keys, listed, moved and taken out in a mixed order: the
// list is always the nodes sorted by (z, sub order), equals in the order they
// were last listed.
TEST(Scene, ListOrderHoldsThroughManyInsertsMovesAndRemovals) {
  Scene s;
  constexpr int kNodes = 300;
  std::vector<SceneNode> nodes(kNodes);
  // The model's tie-breaker: the clock value at which each node was last listed or moved.
  std::vector<uint64_t> listed_at(kNodes, 0);
  uint64_t clock = 0;
  uint32_t seed = 12345;
  // The comma expression first advances the seed, then returns a value from 0 to 6 taken from its
  // upper bits. Unsigned overflow wraps, and the fixed seed repeats the same sequence on each run,
  // so a failing round number can be reproduced.
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 7; };
  for (int round = 0; round < 4000; ++round) {
    // The node is picked from the seed as it stands before next() advances it. In round 0 that is
    // 12345 >> 8 = 48, so node 48 goes first, under key number 49.
    const int i = static_cast<int>((seed >> 8) % kNodes);
    next();
    SceneNode& n = nodes[static_cast<std::size_t>(i)];
    const SceneKey key = SceneKey::table_sprite(i + 1);
    // Of the seven values 0 to 6, three lead to an insert (0, 3, 6), two to a move and two to a
    // removal, so the list tends to fill up.
    switch (next() % 3) {
      case 0:
        // A listed node is skipped: inserting it again would not move it, so a new stamp would put
        // the model out of step, and writing z directly would make the node disagree with its
        // place in the list.
        if (!n.listed) {
          // Cast to signed before subtracting, which gives z from -3 to 3. With two sub orders
          // that makes 14 sort keys for up to 300 nodes, so ties are frequent.
          n.z = static_cast<int32_t>(next()) - 3;
          n.sub_order = static_cast<int32_t>(next() % 2);
          n.shown = true;
          scene::insert_node(s, n, key);
          listed_at[static_cast<std::size_t>(i)] = ++clock;
        }
        break;
      case 1:
        // Only a listed node gets a new stamp, since set_z puts it behind its equals even when z
        // stays the same. An unlisted one just stores z, which a later insert overwrites.
        if (n.listed) listed_at[static_cast<std::size_t>(i)] = ++clock;
        scene::set_z(s, n, key, static_cast<int32_t>(next()) - 3);
        break;
      default: scene::remove_node(s, n); break;
    }
    std::vector<int> want;
    for (int k = 0; k < kNodes; ++k)
      if (nodes[static_cast<std::size_t>(k)].listed) want.push_back(k);
    // Stamps of listed nodes are all different, so no two compare equal and std::sort need not be
    // stable.
    std::sort(want.begin(), want.end(), [&](int a, int b) {
      const SceneNode &x = nodes[static_cast<std::size_t>(a)], &y = nodes[static_cast<std::size_t>(b)];
      if (x.z != y.z) return x.z < y.z;
      if (x.sub_order != y.sub_order) return x.sub_order < y.sub_order;
      return listed_at[static_cast<std::size_t>(a)] < listed_at[static_cast<std::size_t>(b)];
    });
    // Must stop the test on a mismatch, because the loop below indexes entries by the size of
    // want.
    ASSERT_EQ(s.entries.size(), want.size()) << "round " << round;
    for (std::size_t k = 0; k < want.size(); ++k)
      ASSERT_EQ(s.entries[k].key.number, want[k] + 1) << "round " << round << " place " << k;
  }
}

TEST(Scene, UpdateRemovalAndVisibility) {
  Scene s;
  // Cleared first so that the check below proves update_node sets it, even when nothing gets
  // listed.
  s.dirty = false;
  SceneNode n;
  scene::update_node(s, n, SceneKey::table_sprite(1));  // neither shown nor hidden
  EXPECT_TRUE(s.dirty);
  EXPECT_TRUE(s.entries.empty());

  n.hidden = true;
  n.shown = true;
  scene::update_node(s, n, SceneKey::table_sprite(1));
  EXPECT_TRUE(s.entries.empty());  // a hidden node is never listed

  // Lists the node although hidden was set above, so set_visible has to lift that flag too.
  scene::set_visible(s, n, SceneKey::table_sprite(1), true);
  ASSERT_EQ(s.entries.size(), 1u);
  const gfx::SceneNodeId id = n.id;
  scene::set_visible(s, n, SceneKey::table_sprite(1), false);
  EXPECT_TRUE(s.entries.empty());
  EXPECT_FALSE(n.listed);
  // Changed while the node is off the list; the entry must pick up the new value when it is listed
  // again.
  n.has_alpha = true;
  scene::set_visible(s, n, SceneKey::table_sprite(1), true);
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].id, id);  // listed again under its old id
  EXPECT_TRUE(s.entries[0].has_alpha);

  // Removing what is not listed leaves the dirty flag alone.
  SceneNode other;
  s.dirty = false;
  scene::remove_node(s, other);
  EXPECT_FALSE(s.dirty);
  scene::remove_owner(s, SceneKey::tagged(gfx::scene_tag::kCharSprite, 42));
  EXPECT_FALSE(s.dirty);
}

TEST(Scene, RemoveOwnerComparesTagsOfTaggedKeys) {
  Scene s;
  SceneNode sprite = shown(0), chr = shown(0), chr2 = shown(1);
  scene::insert_node(s, sprite, SceneKey::table_sprite(7));
  scene::insert_node(s, chr, SceneKey::tagged(gfx::scene_tag::kCharSprite, 7));
  scene::insert_node(s, chr2, SceneKey::tagged(gfx::scene_tag::kCharSprite, 7));
  // All three nodes carry the number 7. One call takes out both entries with the tagged key, while
  // the table sprite stays because its kind of key differs.
  scene::remove_owner(s, SceneKey::tagged(gfx::scene_tag::kCharSprite, 7));
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].key, SceneKey::table_sprite(7));

  const SceneKey k = SceneKey::tagged(gfx::scene_tag::kMultiSprite, -2);
  // The number fills the upper 32 bits, -2 as 0xFFFFFFFE, and the lower 32 tell the kinds of key
  // apart; they are zero for a table sprite. Unpacking must bring the negative number back.
  EXPECT_EQ(k.packed(), 0xFFFFFFFE4D530001ull);
  EXPECT_EQ(SceneKey::from_packed(k.packed()), k);
  EXPECT_EQ(SceneKey::table_sprite(3).packed(), 0x0000000300000000ull);
}

TEST(Scene, WallpaperColourAndImage) {
  Scene s;
  EXPECT_TRUE(scene::set_wallpaper_color(s, 10, 300, -1));
  // Out-of-range channels are clamped, not wrapped: 300 becomes 0xFF and -1 becomes 0. Red sits in
  // the lowest byte and alpha is full.
  EXPECT_EQ(s.wallpaper_color, 0xFF00FF0Au);

  gfx::Texture img = gfx::texture::new_filled(2, 1, 0x10203040);
  EXPECT_TRUE(scene::set_wallpaper_from_texture(s, &img));
  ASSERT_TRUE(s.wallpaper);
  EXPECT_TRUE(s.wallpaper->rgb_storage);
  // The fill's alpha of 0x10 does not survive: the wallpaper is stored opaque, with 255 in each
  // fourth byte.
  EXPECT_EQ(s.wallpaper->pixels, (std::vector<uint8_t>{0x40, 0x30, 0x20, 255, 0x40, 0x30, 0x20, 255}));
  EXPECT_TRUE(scene::set_wallpaper_from_texture(s, nullptr));
  EXPECT_FALSE(s.wallpaper);
}

// A plug-in that reports a change on demand and records its draws.
struct FakePlugin : gfx::SpriteDrawPlugin {
  bool changed = false;
  int draws = 0;
  // Shared with the test, so the count can still be read after the plug-in is destroyed.
  std::shared_ptr<int> released;
  std::string debug() const override { return "FakePlugin"; }
  std::string name() const override { return "Fake"; }
  bool flag(uint32_t) override { return changed; }
  void draw(gfx::Texture&, gfx::Texture* image, int32_t, int32_t, int32_t, int32_t, gfx::GlBackend*) override {
    // Keeps both kinds of call apart in one number: units count draws with an image, hundreds
    // those without.
    draws += image != nullptr ? 1 : 100;
  }
  ~FakePlugin() override {
    if (released) ++*released;
  }
};

TEST(SpriteTable, DefaultsAndNumbers) {
  gfx::SpriteTable table;
  Scene s;
  const gfx::Sprite& sp = scene::get_or_create_sprite(table, 12);
  EXPECT_EQ(sp.number, 12);
  EXPECT_EQ(sp.blend_rate, 255);
  EXPECT_EQ(sp.multiply_color, (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(sp.add_color, (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(sp.node.id, 0u);
  EXPECT_FALSE(sp.node.listed);
  EXPECT_FALSE(sp.texture);
  EXPECT_TRUE(sp.text_layers.empty());
  EXPECT_TRUE(s.entries.empty());
  EXPECT_EQ(sp.draw_method, 0);

  gfx::SpriteTable t2;
  for (uint32_t n : {1u, 2u, 4u}) scene::get_or_create_sprite(t2, n);
  // A start below 1 counts as 1. Numbers 1 and 2 are taken, so the first gap is 3.
  for (int start : {0, -7, 1}) EXPECT_EQ(scene::first_free_sprite_number(t2, start), 3);
  EXPECT_EQ(scene::first_free_sprite_number(t2, 4), 5);
  EXPECT_EQ(scene::first_free_sprite_number(gfx::SpriteTable{}, 10), 10);

  gfx::SpriteTable t3;
  for (uint32_t n : {30u, 2u, 17u}) scene::get_or_create_sprite(t3, n);
  EXPECT_EQ(scene::sprite_numbers(t3), (std::vector<uint32_t>{2, 17, 30}));
  EXPECT_EQ(scene::max_sprite_z(gfx::SpriteTable{}), 0);
  scene::get_sprite(t3, 2)->node.z = -5;
  scene::get_sprite(t3, 17)->node.z = -2;
  scene::get_sprite(t3, 30)->node.z = -9;
  // The highest z may be negative; the 0 above is the answer for an empty table, not a lower
  // limit.
  EXPECT_EQ(scene::max_sprite_z(t3), -2);
}

TEST(SpriteTable, RemovalAndPlugins) {
  gfx::SpriteTable table;
  Scene s;
  auto released = std::make_shared<int>(0);
  for (uint32_t n : {1u, 2u}) {
    gfx::Sprite& sp = scene::get_or_create_sprite(table, n);
    sp.node.shown = true;
    scene::update_node(s, sp.node, SceneKey::table_sprite(static_cast<int32_t>(n)));
  }
  s.dirty = false;
  EXPECT_FALSE(scene::remove_sprite(table, s, 9));
  EXPECT_FALSE(s.dirty);
  EXPECT_TRUE(scene::remove_sprite(table, s, 1));
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].key, SceneKey::table_sprite(2));

  gfx::Sprite& sp = *scene::get_sprite(table, 2);
  auto plugin = std::make_unique<FakePlugin>();
  plugin->released = released;
  // Stays valid only while the sprite owns the plug-in, so it must not be used after
  // clear_sprites.
  FakePlugin* raw = plugin.get();
  scene::set_sprite_plugin(sp, std::move(plugin));
  sp.node.has_alpha = true;
  scene::update_sprite_plugins(table, s);
  // The entry holds its own has_alpha, so the node's new value reaches it only once flag() returns
  // true.
  EXPECT_FALSE(s.entries[0].has_alpha);  // no change reported
  raw->changed = true;
  scene::update_sprite_plugins(table, s);
  EXPECT_TRUE(s.entries[0].has_alpha);

  // A plug-in draws with the sprite's image only when it is shown with a size.
  gfx::Texture target = gfx::texture::new_opaque(4, 4, 0);
  scene::draw_sprite(sp, target, true);
  // The sprite still has no size, so the plug-in is called with a null image, which adds 100.
  EXPECT_EQ(raw->draws, 100);
  sp.width = sp.height = 2;
  scene::draw_sprite(sp, target, true);
  // With a size of 2 by 2 the image is made on demand and passed along, adding 1.
  EXPECT_EQ(raw->draws, 101);
  ASSERT_TRUE(sp.texture);
  EXPECT_EQ(sp.texture->width, 2);

  scene::clear_sprites(table, s);
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(s.entries.empty());
  // Clearing the table destroys the plug-in along with its sprite, exactly once.
  EXPECT_EQ(*released, 1);
}

TEST(SpriteTable, ImageMadeOnFirstUse) {
  gfx::Sprite opaque;
  opaque.width = 2;
  opaque.height = 1;
  opaque.create_color = {1, 2, 3, 4};
  const gfx::Texture& t = scene::sprite_texture(opaque);
  // Without has_alpha the fill's alpha of 4 is replaced by 255; the sprite below, with has_alpha
  // set, keeps it.
  EXPECT_EQ(t.pixels, (std::vector<uint8_t>{1, 2, 3, 255, 1, 2, 3, 255}));
  EXPECT_TRUE(t.rgb_storage);
  gfx::Sprite clear;
  clear.width = clear.height = 1;
  clear.create_color = {1, 2, 3, 4};
  clear.node.has_alpha = true;
  EXPECT_EQ(scene::sprite_texture(clear).pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(scene::sprite_texture(clear).has_alpha);
}

}  // namespace

}  // namespace scene_test
