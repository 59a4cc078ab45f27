// Multi-sprites: records by type and number, the view update (images, z,
// blend rate, origin modes) and the "MSP" save record.
#include "hll/multi_sprite.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <tuple>

#include "hll/save_record.h"
#include "testing/cg_writers.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace multi_sprite_test {

namespace {

using hll::MultiSprite;
using hll::MultiSpriteManager;

cg::CgImage image(int32_t w, int32_t h, bool alpha, uint32_t seed = 1) {
  cg::CgMetrics m;
  m.width = w;
  m.height = h;
  m.has_pixel = true;
  m.has_alpha = alpha;
  return cg::CgImage::from(m, testing_support::rgba_pattern(w, h, seed), cg::CgType::Png);
}

struct Table {
  gfx::Scene scene;
  MultiSpriteManager m;
  std::map<int32_t, cg::CgImage> cgs;
  hll::CgInMemory lookup = [this](int32_t cg) -> const cg::CgImage* {
    auto it = cgs.find(cg);
    return it == cgs.end() ? nullptr : &it->second;
  };
  MultiSprite& at(uint32_t type, uint32_t number) {
    MultiSprite* r = m.get_or_create(scene, type, number);
    EXPECT_NE(r, nullptr);
    return *r;
  }
  void update() { EXPECT_TRUE(m.update_view(scene, nullptr, lookup)); }
  const gfx::SceneEntry* entry(int32_t type, int32_t number) {
    for (const gfx::SceneEntry& e : scene.entries)
      if (e.key == hll::multi_sprite::key(type, number)) return &e;
    return nullptr;
  }
};

TEST(MultiSprite, RecordsStartListedAtTheirInitialValues) {
  Table r;
  EXPECT_EQ(r.m.get_or_create(r.scene, 64, 0), nullptr);
  EXPECT_EQ(r.m.get_or_create(r.scene, 0, 1048576), nullptr);
  EXPECT_EQ(r.m.row_length(0), 0u);
  r.m.init(r.scene);
  EXPECT_EQ(r.m.row_length(3), 16u);
  MultiSprite& far = r.at(3, 1000);
  EXPECT_EQ(r.m.row_length(3), 1256u);
  EXPECT_EQ(far.sprite.number, 3 << 20 | 1000);
  EXPECT_EQ(far.sprite.y, 0);
  EXPECT_FALSE(far.linked_to_frame);
  MultiSprite& frame = r.at(0, 2);
  EXPECT_EQ(frame.sprite.y, 300);
  EXPECT_TRUE(frame.linked_to_frame);
  EXPECT_EQ(frame.z, 1);
  EXPECT_EQ(frame.origin_mode, 1);
  EXPECT_EQ(frame.alpha, 255);
  // A new record is a 1 x 1 opaque black point on the scene until its first view update.
  EXPECT_EQ(frame.sprite.width, 1);
  EXPECT_EQ(gfx::scene::sprite_texture(frame.sprite).pixels, (std::vector<uint8_t>{0, 0, 0, 255}));
  ASSERT_NE(r.entry(0, 2), nullptr);
  EXPECT_TRUE(r.entry(0, 2)->shown);
  EXPECT_EQ(&r.at(0, 2), &frame);  // the same record again
  EXPECT_EQ(r.m.sprite_of(0, 2), &frame.sprite);
  EXPECT_EQ(r.m.sprite_of(0, 3), nullptr);
  EXPECT_EQ(r.m.sprite_of(64, 0), nullptr);
  EXPECT_EQ(r.m.sprite_of(-1, 2), nullptr);
  EXPECT_EQ(r.m.sprite_of(3, 5000), nullptr);
  r.m.clear(r.scene);
  EXPECT_TRUE(r.scene.entries.empty());
  EXPECT_EQ(r.m.row_length(3), 0u);
  EXPECT_EQ(r.m.sprite_of(0, 2), nullptr);
}

TEST(MultiSprite, OriginModesPlaceTheImage) {
  struct Case {
    int32_t mode, w, h, x, y;
    int32_t want_x, want_y;
  };
  const Case cases[] = {
      {1, 10, 10, 5, 6, 5, 6},          {2, 101, 51, 400, 300, 350, 300}, {3, 101, 51, 400, 300, 299, 300},
      {4, 101, 51, 400, 300, 400, 275}, {5, 101, 51, 400, 300, 350, 275}, {6, 101, 51, 400, 300, 299, 275},
      {7, 101, 51, 400, 300, 400, 249}, {8, 101, 51, 400, 300, 350, 249}, {9, 101, 51, 400, 300, 299, 249},
      {0, 100, 40, 10, 10, 10, 40},     {12, 100, 40, 10, 10, 22, 40},    {-3, 100, 41, 10, 10, 7, 40},
  };
  for (const Case& c : cases) {
    Table r;
    r.cgs[7] = image(c.w, c.h, false);
    MultiSprite& m = r.at(2, 1);
    m.cg = 7;
    m.dirty = true;
    m.origin_mode = c.mode;
    m.pos_x = c.x;
    m.pos_y = c.y;
    r.update();
    EXPECT_EQ(m.sprite.x, c.want_x) << "mode " << c.mode;
    EXPECT_EQ(m.sprite.y, c.want_y) << "mode " << c.mode;
  }
}

TEST(MultiSprite, ViewUpdateTakesImagesZAndAlpha) {
  Table r;
  r.cgs[4] = image(6, 3, true, 4);
  MultiSprite& a = r.at(1, 0);
  a.cg = 4;
  a.dirty = true;
  a.z = 9;
  a.alpha = 300;
  MultiSprite& missing = r.at(1, 1);
  missing.cg = 5;
  missing.dirty = true;
  missing.alpha = -3;
  MultiSprite& text = r.at(MultiSpriteManager::kTextType, 0);
  MultiSpriteManager::set_text(text, r.scene, 20, 8, {0, 0, 0, 0}, true);
  text.cg = 1;
  text.dirty = true;
  MultiSprite& none = r.at(1, 2);
  r.update();
  EXPECT_EQ(a.sprite.width, 6);
  EXPECT_EQ(a.sprite.cg_number, 4);
  EXPECT_TRUE(a.sprite.node.has_alpha);
  EXPECT_EQ(a.sprite.texture->pixels, testing_support::rgba_pattern(6, 3, 4));
  EXPECT_EQ(a.sprite.blend_rate, 255);
  EXPECT_EQ(r.entry(1, 0)->z, 9);
  EXPECT_FALSE(a.dirty);
  // A CG found nowhere leaves the record as it was, no longer to be redrawn.
  EXPECT_EQ(missing.sprite.width, 1);
  EXPECT_FALSE(missing.dirty);
  EXPECT_EQ(missing.sprite.blend_rate, 0);
  // A text record keeps the plane its text is drawn on.
  EXPECT_EQ(text.sprite.width, 20);
  EXPECT_EQ(text.sprite.height, 8);
  // A record without a CG becomes a transparent point once redrawn.
  none.dirty = true;
  r.update();
  EXPECT_EQ(gfx::scene::sprite_texture(none.sprite).pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
  // The image limit (64 Mpx) holds for a text plane; a side past 16384 is a plane.
  MultiSpriteManager::set_text(text, r.scene, 20000, 8, {0, 0, 0, 0}, true);
  EXPECT_EQ(text.sprite.width, 20000);
  MultiSpriteManager::set_text(text, r.scene, 8193, 8193, {0, 0, 0, 0}, true);
  EXPECT_EQ(text.sprite.width, 0);
  MultiSpriteManager::set_text(text, r.scene, -4, 8, {0, 0, 0, 0}, false);
  EXPECT_EQ(text.sprite.width, 0);
  EXPECT_EQ(text.sprite.height, 8);
  EXPECT_FALSE(text.sprite.node.has_alpha);
}

std::vector<int32_t> saved(const MultiSpriteManager& m) {
  vm::Heap heap(nullptr);
  auto p = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1));
  const int32_t slot = vm::heap::alloc_page(heap, std::move(p));
  EXPECT_TRUE(m.encode(heap, slot));
  return heap.live_page(slot)->values;
}

TEST(MultiSprite, SaveRecordRoundTrip) {
  Table r;
  MultiSprite& a = r.at(0, 7);
  a.pos_x = -12;
  a.pos_y = 40;
  a.default_x = 3;
  a.default_y = 4;
  a.z = 6;
  a.origin_mode = 5;
  a.alpha = 128;
  a.cg = 2;
  a.moving = true;
  a.move_start_x = 1, a.move_start_y = 2, a.move_end_x = 3, a.move_end_y = 4;
  a.move_start_alpha = 5, a.move_end_alpha = 6, a.move_begin_time = 7, a.move_total_time = 8;
  a.move_param = 0.75f;
  a.transition_1 = 11, a.transition_2 = 12;
  a.linked_to_frame = false;
  a.style.size = 16.5f;
  a.style.edge_left = 2.75f;
  a.style.face = 257;
  a.style.color = {1, 2, 3, 4};
  a.style.edge_color = {5, 6, 7, 8};
  a.style.font_spacing = -1.5f;
  r.at(63, 0xFFFFF).alpha = 9;
  const std::vector<int32_t> words = saved(r.m);
  ASSERT_EQ(words.size(), 4u + 1 + 2 * 39);
  EXPECT_EQ((std::vector<int32_t>(words.begin(), words.begin() + 5)), (std::vector<int32_t>{'M', 'S', 'P', 0, 2}));
  EXPECT_EQ(words[5 + 19], std::bit_cast<int32_t>(0.75f));
  EXPECT_EQ(words[5 + 31], 16);  // sizes are saved whole

  Table back;
  back.at(4, 4);  // cleared by the decode
  ASSERT_TRUE(back.m.decode(back.scene, words));
  EXPECT_EQ(back.m.sprite_of(4, 4), nullptr);
  ASSERT_NE(back.m.sprite_of(63, 0xFFFFF), nullptr);
  const MultiSprite& b = back.at(0, 7);
  EXPECT_TRUE(b.dirty);
  EXPECT_EQ(b.pos_x, -12);
  EXPECT_EQ(b.origin_mode, 5);
  EXPECT_EQ(b.alpha, 128);
  EXPECT_EQ(b.cg, 2);
  EXPECT_TRUE(b.moving);
  EXPECT_EQ(b.move_total_time, 8);
  EXPECT_EQ(b.move_param, 0.75f);
  EXPECT_EQ(b.transition_2, 12);
  EXPECT_FALSE(b.linked_to_frame);
  EXPECT_EQ(b.style.size, 16.0f);
  EXPECT_EQ(b.style.edge_left, 2.0f);
  EXPECT_EQ(b.style.face, 257u);
  EXPECT_EQ(b.style.color.a, 4);
  EXPECT_EQ(b.style.edge_color.r, 5);
  EXPECT_EQ(b.style.font_spacing, -1.0f);
  EXPECT_EQ(saved(back.m), words);
}

// What a refused decode must leave alone: the saved form and the scene's list.
std::vector<std::tuple<uint64_t, gfx::SceneNodeId, int32_t, bool>> listed(const gfx::Scene& scene) {
  std::vector<std::tuple<uint64_t, gfx::SceneNodeId, int32_t, bool>> out;
  for (const gfx::SceneEntry& e : scene.entries) out.emplace_back(e.key.packed(), e.id, e.z, e.shown);
  return out;
}

TEST(MultiSprite, RefusedRecordsLeaveTheTableAsItWas) {
  Table src;
  src.at(2, 1).z = 5;
  src.at(2, 2).z = 6;
  const std::vector<int32_t> good = saved(src.m);
  struct Case {
    std::string what;
    std::vector<int32_t> words;
  };
  auto with = [&](std::size_t at, int32_t v) {
    auto w = good;
    w[at] = v;
    return w;
  };
  std::vector<Case> cases = {
      {"another tag", {'C', 'S', 'M', 0, 0}},
      {"no count", {'M', 'S', 'P', 0}},
      {"a count over the limit", {'M', 'S', 'P', 0, 100001}},
      {"a count at the limit with no entries", {'M', 'S', 'P', 0, 100000}},
      {"one entry more than the record holds", with(4, 3)},
  };
  // Cut anywhere, the record is refused.
  for (std::size_t n = 0; n < good.size(); ++n)
    cases.push_back({"cut to " + std::to_string(n) + " words", std::vector<int32_t>(good.begin(), good.begin() + n)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table r;
    r.at(9, 9).z = 4;
    r.at(0, 3).alpha = 7;
    r.update();
    const std::vector<int32_t> before = saved(r.m);
    const auto scene_before = listed(r.scene);
    EXPECT_FALSE(r.m.decode(r.scene, c.words));
    EXPECT_EQ(saved(r.m), before);
    EXPECT_EQ(listed(r.scene), scene_before);
    EXPECT_FALSE(r.at(9, 9).dirty);
    EXPECT_EQ(r.m.row_length(9), 9u + 256);
  }

  // Good records replace the table whole; an entry out of range is skipped.
  std::vector<int32_t> out_of_range = good;
  out_of_range[5] = 64;  // the first entry's type
  struct Good {
    const char* what;
    std::vector<int32_t> words;
    std::vector<std::pair<int32_t, int32_t>> present;
  };
  const Good goods[] = {
      {"no records", {'M', 'S', 'P', 0, 0}, {}},
      {"an entry out of range", out_of_range, {{2, 2}}},
      {"whole", good, {{2, 1}, {2, 2}}},
  };
  for (const Good& g : goods) {
    SCOPED_TRACE(g.what);
    Table r;
    r.at(9, 9);
    EXPECT_TRUE(r.m.decode(r.scene, g.words));
    std::vector<std::pair<int32_t, int32_t>> present;
    for (int32_t t = 0; t < 64; ++t)
      for (int32_t n = 0; n < 300; ++n)
        if (r.m.sprite_of(t, n)) present.emplace_back(t, n);
    EXPECT_EQ(present, g.present);
    EXPECT_EQ(r.scene.entries.size(), g.present.size());
  }
}

}  // namespace

}  // namespace multi_sprite_test
