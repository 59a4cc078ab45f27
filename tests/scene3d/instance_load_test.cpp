// Loading instances from a plugin's archive: shared models with their floors
// and motions, image sequences, light files, unloading, and the floor
// queries on instances and on the plugin's world floor.
#include <gtest/gtest.h>

#include <bit>

#include "model_fixtures.h"
#include "scene3d/instance_floor.h"
#include "scene3d/instance_load.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/temp_dir.h"

namespace instance_load_test {

namespace {

using namespace model_fixtures;
using namespace scene3d;
using namespace scene3d::crestor;

// Writes small archives in memory, loads instances from them by record number and checks what the
// records, the shared caches and the floors hold afterwards. The instance tests follow one path:
// plugin_with makes a plugin over the archive, fresh puts a typed instance in a record, and then
// load_instance runs, since the type decides which kind of file is looked for. Motions come after
// the model, whose bones they are matched against. The back CG test works on a layer and a game
// folder instead.
ByteVec motion_bytes(std::vector<std::string> bone_names) {
  CrMotion m;
  m.frame_count = 3;
  for (auto& name : bone_names) {
    CrMotionBone b;
    b.name = name;
    b.keys.resize(3);
    m.bones.push_back(b);
  }
  return testing_support::write_mot(m);
}

// The size must be at least 8 for the two header words. A file of 172 bytes is 8 + 41 * 4: float i
// holds 0.5 * i for i up to 39, and the last word, at offset 168, is a raw bit pattern. Sizes 171
// and 173 hold the same 40 floats.
ByteVec light_file(std::size_t size, uint32_t word4 = 0) {
  ByteVec b(size, 0);
  std::memcpy(b.data(), "LITP", 4);
  std::memcpy(b.data() + 4, &word4, 4);
  for (std::size_t i = 0; i < 40 && 8 + 4 * i + 4 <= size; ++i) {
    float v = 0.5f * static_cast<float>(i);
    std::memcpy(b.data() + 8 + 4 * i, &v, 4);
  }
  if (size >= 172) {
    uint32_t raw = 0x7fc00001;  // a signalling-looking NaN pattern, kept as it is
    std::memcpy(b.data() + 168, &raw, 4);
  }
  return b;
}

CrPlugin plugin_with(uint32_t version, std::vector<std::pair<std::string, ByteVec>> files) {
  CrPlugin p = new_plugin(version, archive_of(std::move(files)));
  p.encoding = kUtf8;
  return p;
}

// Replaces whatever the record held. The type must be set before a load, and the instance is made
// for the plugin's own version.
CrInstance& fresh(CrPlugin& p, std::size_t index, uint32_t type) {
  p.instances[index] = init_instance(p.version);
  set_instance_type(*p.instances[index], type);
  return *p.instances[index];
}

TEST(LoadInstance, SkinnedModelWithMotionsAndFloor) {
  auto p = plugin_with(1, {{"hero\\hero.POL", testing_support::write_pol(skinned_model())},
                           {"hero\\skin.tga", tga(false)},
                           {"hero\\walk.MOT", motion_bytes({"arm", "root"})},
                           {"hero\\fly.MOT", motion_bytes({"arm", "root", "wing"})}});
  fresh(p, 0, 2);
  fresh(p, 1, 2);
  ASSERT_TRUE(load_instance(p, 0, "hero"));
  ASSERT_TRUE(load_instance(p, 1, "hero"));
  auto& a = *p.instances[0];
  auto& b = *p.instances[1];
  EXPECT_EQ(a.model, b.model) << "one model file, loaded once, shared";
  EXPECT_EQ(p.model_cache.size(), 1u);
  EXPECT_EQ(a.bone_matrices.size(), 2u);
  EXPECT_EQ(a.bone_matrices[0], (std::array<float, 12>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_TRUE(a.transform_dirty);
  ASSERT_TRUE(a.floor);
  EXPECT_NE(&*a.floor, &*a.model->collision) << "the instance has its own copy";

  ASSERT_TRUE(load_motion(p, 0, "walk"));
  EXPECT_EQ(a.motion.state, TrackState::kStop);
  // The file lists arm before root; the loaded motion follows the model's bone order, root first.
  EXPECT_EQ(a.motion.motion->bones[0].name, "root");
  ASSERT_TRUE(load_next_motion(p, 1, "walk"));
  EXPECT_EQ(b.next_motion.motion, a.motion.motion) << "the model's motion cache is shared";
  // The skeleton has no wing bone, so the load fails, and it also clears the track that walk had
  // filled.
  EXPECT_FALSE(load_motion(p, 0, "fly"));
  EXPECT_EQ(a.motion.state, TrackState::kNone);
  EXPECT_FALSE(a.motion.motion);

  // Floor queries in script coordinates: the floor spans x 0..2, stored z 0..1.
  EXPECT_EQ(collision::instance_floor_height(a, 1.5f, -0.5f), 0.0f);
  // Script z has the opposite sign to stored z: -0.5 above lands at stored 0.5, on the floor,
  // while 0.5 here lands at -0.5, beside it.
  EXPECT_FALSE(collision::instance_floor_height(a, 1.5f, 0.5f).has_value());
  auto moved = collision::instance_move_on_floor(a, 0.5f, -0.5f, 5, -0.5f, 0.1f);
  ASSERT_TRUE(moved);
  // The move towards x = 5 stops the radius of 0.1 short of the floor's edge: 2 - 0.1 = 1.9.
  EXPECT_NEAR((*moved)[0], 1.9f, 1e-3f);
  EXPECT_EQ((*moved)[2], -0.5f);
  math::Mat4 see_all{};
  // Coordinates shrink by 0.01 and w stays 1, so x = 3.9 becomes 0.039 and the points used here
  // stay well inside -1 to 1.
  see_all[0] = see_all[5] = see_all[10] = 0.01f;
  see_all[15] = 1;
  // find_path takes stored z, so 0.5 here is the -0.5 of the script queries above. It writes to
  // the instance's own floor.
  ASSERT_TRUE(collision::find_path(*a.floor, {0.1f, 0, 0.5f}, {1.9f, 0, 0.5f}, see_all));
  EXPECT_TRUE(a.model->collision->path.empty()) << "the shared model's floor is untouched";
  EXPECT_TRUE(collision::instance_optimize_path(a));

  // The world floor joins both instances; moving the second next to the first stitches them.
  b.pos = {2, 0, 0};
  // pos is written directly, so the flag has to be raised by hand for the new place to count.
  b.transform_dirty = true;
  const auto& world = collision::build_floor_triangles(p);
  EXPECT_EQ(world.triangles.size(), 8u);
  // Two floors of 4 triangles and 6 edges are joined: the two edges that meet at x = 2 drop out,
  // 12 - 2 = 10.
  EXPECT_EQ(world.edges.size(), 10u);
  EXPECT_TRUE(collision::find_path(p.world_floor.floor, {0.1f, 0, 0.5f}, {3.9f, 0, 0.5f}, see_all));

  // Unloading by an empty name keeps the record, drops what it had.
  EXPECT_TRUE(load_instance(p, 0, ""));
  EXPECT_FALSE(a.model || a.floor || a.name);
  EXPECT_TRUE(a.bone_matrices.empty());
}

TEST(LoadInstance, TypesVariantsAndFailures) {
  ByteVec png = tga(true);
  std::vector<std::pair<std::string, ByteVec>> files = {
      {"tree\\tree.png", png},          {"tree\\tree[1].png", png},
      {"tree\\tree[2].png", png},       {"tree\\tree[4].png", png},
      {"bush\\bush[1].png", png},       {"sun.litp", light_file(172)},
      {"short.litp", light_file(171)},  {"long.litp", light_file(173)},
      {"odd.litp", light_file(172, 1)}, {"hero\\hero.POL", testing_support::write_pol(skinned_model())}};
  struct Case {
    const char* what;
    uint32_t version, type;
    std::string name;
    bool loads;
  };
  const Case cases[] = {
      {"image sequence stops at the gap", 2, 3, "tree", true},
      {"image sequence without its first picture", 2, 3, "bush", false},
      {"image sequence in variant 1 is CG numbers", 1, 3, "tree", false},
      {"light file", 2, 4, "sun.litp", true},
      {"light file of 171 bytes", 2, 4, "short.litp", false},
      {"light file of 173 bytes", 2, 4, "long.litp", false},
      {"light file with a non-zero second word", 2, 4, "odd.litp", false},
      {"light in variant 0", 0, 4, "sun.litp", false},
      {"effect", 2, 8, "hero", false},
      {"type 5", 1, 5, "hero", false},
      {"missing model", 1, 1, "nobody", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = plugin_with(c.version, files);
    CrInstance& i = fresh(p, 3, c.type);
    EXPECT_EQ(load_instance(p, 3, c.name), c.loads);
    ASSERT_TRUE(p.instances[3]);
    EXPECT_EQ(p.instances[3]->name, c.name) << "the name stays whatever the result";
    if (std::string(c.what) == "image sequence stops at the gap") {
      // tree.png, tree[1].png and tree[2].png load; [3] is missing, so [4] is not reached.
      EXPECT_EQ(i.images.size(), 3u);
      EXPECT_EQ(p.renderer.images.size(), 3u);
    }
    if (std::string(c.what) == "light file") {
      EXPECT_EQ(i.light_params[3], 1.5f);
      // Compared as bits because a NaN is not equal to itself.
      EXPECT_EQ(std::bit_cast<uint32_t>(i.light_params[40]), 0x7fc00001u);
    }
  }

  // A sequence in a folder names its frames by the last component alone:
  // fx\fire reads fx\fire\fire.png and fx\fire\fire[1].png; only a
  // backslash separates, so fx/fire names a folder of that whole name.
  {
    // The third file is a decoy: a lookup that repeated the whole name inside the folder would
    // find it and give one image, not two.
    auto p = plugin_with(2, {{"fx\\fire\\fire.png", png},
                             {"fx\\fire\\fire[1].png", png},
                             {"fx\\fire\\fx\\fire.png", png},
                             {"fx/fire\\fx/fire.png", png}});
    CrInstance& i = fresh(p, 3, 3);
    EXPECT_TRUE(load_instance(p, 3, "fx\\fire"));
    EXPECT_EQ(i.images.size(), 2u);
    CrInstance& j = fresh(p, 4, 3);
    EXPECT_TRUE(load_instance(p, 4, "fx/fire"));
    EXPECT_EQ(j.images.size(), 1u);
  }

  // A light restored without a block of its own (a save may hold one) has
  // nowhere to put the file: the load answers false and changes nothing.
  {
    auto p = plugin_with(2, files);
    fresh(p, 3, 4).has_light_params = false;
    const CrLightParams before = p.instances[3]->light_params;
    EXPECT_FALSE(load_instance(p, 3, "sun.litp"));
    EXPECT_EQ(p.instances[3]->light_params, before);
  }

  // Invalid numbers, free records and a plugin without archive.
  auto p = plugin_with(1, files);
  EXPECT_FALSE(load_instance(p, 2, "hero")) << "a free record";
  EXPECT_FALSE(load_instance(p, -1, "hero"));
  EXPECT_FALSE(load_instance(p, 16, "hero"));
  // Without an archive a named load fails but still stores the name, while the empty name succeeds
  // because unloading reads no file.
  CrPlugin bare = new_plugin(1, nullptr);
  fresh(bare, 0, 1);
  EXPECT_FALSE(load_instance(bare, 0, "hero"));
  EXPECT_EQ(bare.instances[0]->name, "hero");
  EXPECT_TRUE(load_instance(bare, 0, ""));
  EXPECT_FALSE(load_motion(bare, 0, "walk"));
}

TEST(LoadInstance, ReloadKeepsTheTrackOnlyForImageQuads) {
  auto p = plugin_with(2, {{"tree\\tree.png", tga(false)}});
  CrInstance& quad = fresh(p, 0, 3);
  quad.motion.end_frame = 9;
  ASSERT_TRUE(load_instance(p, 0, "tree"));
  EXPECT_EQ(p.instances[0]->motion.end_frame, 9);
  EXPECT_EQ(p.instances[0]->motion.state, TrackState::kStop);

  CrInstance& model = fresh(p, 1, 1);
  model.motion.state = TrackState::kLoop;
  // The archive has no model for this name, so the result is ignored; the looping track is reset
  // even so.
  load_instance(p, 1, "tree");
  EXPECT_EQ(p.instances[1]->motion.state, TrackState::kNone);
}

}  // namespace

namespace {

// Column-major matrix for a 90 degree view looking down -z: w becomes -z, a depth of near maps to
// -1 and far to 1. near must differ from far, or the divisor is zero.
math::Mat4 perspective_90(float near, float far) {
  math::Mat4 m{};
  m[0] = m[5] = 1;
  m[10] = (far + near) / (near - far);
  m[11] = -1;
  m[14] = 2 * far * near / (near - far);
  return m;
}

TEST(EyeRay, ScreenPointsPickTheFloorBelow) {
  auto p = plugin_with(1, {{"hero\\hero.POL", testing_support::write_pol(skinned_model())}});
  fresh(p, 0, 1);
  ASSERT_TRUE(load_instance(p, 0, "hero"));
  p.projection = perspective_90(0.1f, 100);
  p.camera.pos = {1, 5, 0.5f};
  p.camera.pitch = -90;  // looking straight down, screen right along +x, screen up along -z
  p.viewport = {0, 0, 100, 100};
  struct Case {
    const char* what;
    float sx, sy;
    std::optional<Vec3> want;
  };
  // From a height of 5 the 90 degree view covers 10 units over 100 pixels, so a pixel is 0.1: sx
  // 55 gives x = 1 + 0.5, sy 52 gives z = 0.5 + 0.2, and sy 40 gives z = -0.5, off the floor.
  const Case cases[] = {
      {"the centre", 50, 50, Vec3{1, 0, 0.5f}},
      {"right of the centre", 55, 50, Vec3{1.5f, 0, 0.5f}},
      {"below the centre", 50, 52, Vec3{1, 0, 0.7f}},
      {"above, off the floor", 50, 40, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool world : {false, true}) {
      // No build_floor_triangles call comes first, so the world pick has to get its floor ready
      // itself.
      auto hit =
          world ? collision::eye_ray_floor_hit(p, c.sx, c.sy) : collision::instance_eye_ray_hit(p, 0, c.sx, c.sy);
      ASSERT_EQ(hit.has_value(), c.want.has_value());
      if (!hit) continue;
      for (int i = 0; i < 3; ++i) EXPECT_NEAR((*hit)[i], (*c.want)[i], 1e-4f);
    }
  }
  // The render size, when set, is the instance pick's screen.
  p.renderer.render_width = 200;
  // 110 of 200 is a tenth of the way from the centre to the right side, 0.1 * 5 = 0.5 units, so x
  // is 1.5. On the viewport's width of 100 the same point would miss the floor.
  auto hit = collision::instance_eye_ray_hit(p, 0, 110, 50);
  ASSERT_TRUE(hit);
  EXPECT_NEAR((*hit)[0], 1.5f, 1e-4f);
  EXPECT_FALSE(collision::instance_eye_ray_hit(p, 1, 50, 50)) << "a free record";
  p.viewport = {0, 0, 0, 100};
  EXPECT_FALSE(collision::eye_ray_floor_hit(p, 50, 50));
  p.viewport = {0, 0, 100, 100};
  p.projection = math::Mat4{};
  EXPECT_FALSE(collision::eye_ray_floor_hit(p, 50, 50)) << "no inverse";
}

}  // namespace

namespace {

TEST(BackCg, ByArchiveNameByNumberAndCgFrames) {
  const int32_t w = 4, h = 2;
  ByteVec px = testing_support::rgba_pattern(w, h, 3);
  testing_support::TempDir dir;
  testing_support::GameFolderSpec spec;
  spec.files = {{"GameCG.afa", testing_support::write_afa(
                                   {{testing_support::bytes_of("bg01.qnt"), testing_support::qnt_file(w, h, px)}})}};
  testing_support::write_game_folder(dir.path(), spec);
  auto assets = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("Game.ain"),
                                             core::TextEncoding::ShiftJis);
  ASSERT_TRUE(assets);
  auto archive = archive_of({{"sky.bmp", tga(false)}, {"bad.bmp", bytes("no image")}});

  CrBackCg layer;
  layer.blend_rate = 0.5f;
  EXPECT_TRUE(set_back_cg_name(layer, "sky", archive.get()));
  ASSERT_TRUE(layer.texture);
  EXPECT_EQ(layer.cg_name, "sky");
  // A picture that can't be decoded still takes over the layer: the old texture goes and the new
  // name is stored.
  EXPECT_FALSE(set_back_cg_name(layer, "bad", archive.get()));
  EXPECT_FALSE(layer.texture);
  EXPECT_EQ(layer.cg_name, "bad");
  EXPECT_FALSE(set_back_cg_name(layer, "sky", nullptr));
  EXPECT_TRUE(set_back_cg_name(layer, "", nullptr));

  EXPECT_TRUE(restore_back_cg_num(layer, 1, &*assets));
  ASSERT_TRUE(layer.texture);
  EXPECT_EQ(layer.texture->width, w);
  EXPECT_FALSE(layer.cg_name);
  EXPECT_EQ(layer.cg_num, 1);
  EXPECT_FALSE(restore_back_cg_num(layer, 2, &*assets)) << "no CG of that number";
  EXPECT_FALSE(restore_back_cg_num(layer, 1, nullptr));
  EXPECT_TRUE(set_back_cg_num(layer, 0, nullptr));
  EXPECT_FALSE(set_back_cg_num(layer, 5, nullptr));
  EXPECT_EQ(layer.blend_rate, 0.5f) << "the layer's placement is not touched";

  auto p = plugin_with(0, {});
  // Order matters: the null call fails while there is no frame 1, and the same call succeeds after
  // the manager has made it.
  EXPECT_FALSE(prepare_cg_frame(p, 1, nullptr));
  EXPECT_TRUE(prepare_cg_frame(p, 1, &*assets));
  EXPECT_FALSE(prepare_cg_frame(p, 2, &*assets));
  EXPECT_TRUE(prepare_cg_frame(p, 1, nullptr)) << "once made, the frame stays";
  EXPECT_EQ(p.renderer.cg_textures.at(1)->width, w);
}

}  // namespace

}  // namespace instance_load_test
