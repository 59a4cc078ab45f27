// Loading models and motions from a data archive built by write_aar: the
// name rules, the companion files and their order, motion checks, track
// order and the shared motion cache, and the effect loaders' polygon models.
#include <gtest/gtest.h>

#include <thread>

#include "model_fixtures.h"
#include "scene3d/effect_loader.h"
#include "scene3d/model.h"
#include "testing/data_writers.h"

namespace model_load_test {

namespace {

using namespace model_fixtures;
using namespace scene3d;

ByteVec pol_bytes(const PolFile& f) { return testing_support::write_pol(f); }

// Bone ids count up from 0 in the order of bone_names, so a test sets the file's bone order
// through the argument. frames must be at least 1, because the first key of each bone is written
// below.
ByteVec motion_bytes(std::vector<std::string> bone_names, uint32_t frames = 2) {
  CrMotion m;
  m.frame_count = frames;
  int32_t id = 0;
  for (auto& name : bone_names) {
    CrMotionBone b;
    b.name = name;
    b.id = id++;
    b.keys.resize(frames);
    // id was already raised two lines up, so the first bone is stored with id 0 but x position 1,
    // and the second with id 1 and x position 2.
    b.keys[0].position = {float(id), 0, 0};
    m.bones.push_back(b);
  }
  return testing_support::write_mot(m);
}

// The entry looked up is the given name, a backslash, the last folder's name and ".POL". A
// separator at the end of the name is kept, so "hero\" leads to an entry with two backslashes,
// while the base name is still "hero".
TEST(LoadModel, NamesFolderAndBaseName) {
  struct Case {
    const char* what;
    std::string name;
    std::string entry;
  };
  const Case cases[] = {
      {"folder and name", "chara\\hero", "chara\\hero\\hero.POL"},
      {"a slash", "chara/hero", "chara/hero\\hero.POL"},
      {"a separator at the end", "hero\\", "hero\\\\hero.POL"},
      {"no separator", "hero", "hero\\hero.POL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = archive_of({{c.entry, pol_bytes(skinned_model())}});
    auto model = model::load_model(*archive, c.name, 1, kUtf8);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name, c.name);
    // Loading a model reads no motions, even when their files lie beside it; load_motion fills
    // this map later.
    EXPECT_TRUE(model->motions.empty());
  }
  auto broken = archive_of({{"hero\\hero.POL", bytes("POL\0 but nothing more")}});
  EXPECT_FALSE(model::load_model(*broken, "hero", 1, kUtf8));
  PolFile cycle = skinned_model();
  // Bones 1 and 2 name each other as parent, so there is no root and a walk up the parents would
  // never end. The loader has to answer nothing here rather than loop.
  cycle.bones = {bone(1, 2), bone(2, 1)};
  auto cyclic = archive_of({{"hero\\hero.POL", pol_bytes(cycle)}});
  EXPECT_FALSE(model::load_model(*cyclic, "hero", 1, kUtf8));
}

TEST(LoadModel, CompanionFilesInTheirOrder) {
  PolFile pol = skinned_model();
  // The settings text makes the body an additive mesh.
  PolFile with_settings = pol;
  // The flag is set on a copy. The .POL written further down comes from pol, so an additive body
  // can come from nowhere but the .opr text.
  with_settings.meshes[0]->flags |= kMeshAdditive;
  ByteVec opr = bytes(testing_support::write_opr(with_settings));
  // The extra data makes the body a floor mesh.
  data::ex::ExFile extra{{testing_support::ex_block(
      "メッシュ追加データ",
      testing_support::ex_branch(
          "root", {testing_support::ex_branch("body", {testing_support::ex_leaf("高さ当たり判定", "高さ当たり判定",
                                                                                testing_support::ex_int(1))})}))}};
  // The same bytes serve as .txtex and as .txtex.ex, so those rows differ in the entry name alone.
  ByteVec txtex = testing_support::ex_file(extra);
  // Without a "collision" mesh the body's flag decides whether there is a floor.
  pol.meshes.pop_back();

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, ByteVec>> companions;
    bool additive, floor;
  };
  const Case cases[] = {
      {"none", {}, false, false},
      {".opr and .txtex: only the .opr", {{"m\\m.opr", opr}, {"m\\m.txtex", txtex}}, true, false},
      {".txtex", {{"m\\m.txtex", txtex}}, false, true},
      {".txtex.ex when there is no .txtex", {{"m\\m.txtex.ex", txtex}}, false, true},
      {"an unreadable .txtex is skipped, not replaced",
       {{"m\\m.txtex", bytes("junk")}, {"m\\m.txtex.ex", txtex}},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The row is const, so its list is copied before the .POL is appended. The companions thus
    // stand before the model in the archive.
    auto files = c.companions;
    files.push_back({"m\\m.POL", pol_bytes(pol)});
    auto archive = archive_of(files);
    auto model = model::load_model(*archive, "m", 1, kUtf8);
    ASSERT_TRUE(model);
    // The two checks tell which companion was read: the .opr changes just the additive flag, the
    // extra data just the floor. In the row with both files, additive without a floor shows that
    // the .txtex was left alone.
    EXPECT_EQ((model->meshes[0].flags & kMeshAdditive) != 0, c.additive);
    EXPECT_EQ(model->collision.has_value(), c.floor);
  }
}

// Each motion serves one case: walk has both companion files, run and jump have none, and fly has
// a third bone that the two-bone model lacks.
std::shared_ptr<archive::Archive> hero_archive() {
  return archive_of({{"hero\\hero.POL", pol_bytes(skinned_model())},
                     {"hero\\skin.tga", tga(false)},
                     {"hero\\walk.MOT", motion_bytes({"arm", "root"})},
                     {"hero\\walk.txa", bytes("3 1 4")},
                     {"hero\\walk.mpr", bytes("")},
                     {"hero\\run.MOT", motion_bytes({"arm", "root"})},
                     {"hero\\jump.MOT", motion_bytes({"arm", "root"})},
                     {"hero\\fly.MOT", motion_bytes({"arm", "root", "wing"})}});
}

TEST(LoadMotion, ChecksTrackOrderAndTheCache) {
  auto archive = hero_archive();
  auto model = model::load_model(*archive, "hero", 1, kUtf8);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->materials[0].textures.size(), 1u);
  // The floor comes from the fixture's mesh named "collision"; no companion file is needed for it.
  ASSERT_TRUE(model->collision);

  auto walk = model::load_motion(*model, "walk", *archive, 1, kUtf8);
  ASSERT_TRUE(walk);
  // The file lists arm then root; the model built root first.
  EXPECT_EQ(walk->bones[0].name, "root");
  EXPECT_EQ(walk->bones[1].name, "arm");
  EXPECT_EQ(walk->texture_frames, (std::vector<int32_t>{3, 1, 4}));
  // hero\walk.mpr is in the archive, but variant 1 does not read it.
  EXPECT_FALSE(walk->mpr);
  EXPECT_TRUE(model::motion_is_loaded(*model, "walk"));
  // The cache compares names with their case.
  EXPECT_FALSE(model::motion_is_loaded(*model, "Walk"));

  // A second load answers from the cache without looking at the archive.
  auto empty = archive_of({});
  // The archive passed here has no entries, and shared pointers compare by address, so equality
  // proves that the very same motion came back.
  EXPECT_EQ(model::load_motion(*model, "walk", *empty, 1, kUtf8), walk);

  // One bone too many: nothing, and nothing cached.
  EXPECT_FALSE(model::load_motion(*model, "fly", *archive, 1, kUtf8));
  EXPECT_FALSE(model::motion_is_loaded(*model, "fly"));
  EXPECT_FALSE(model::load_motion(*model, "missing", *archive, 1, kUtf8));

  // Variant 2 reads the material program instead of the texture numbers.
  auto v2 = model::load_model(*archive, "hero", 2, kUtf8);
  auto walk2 = model::load_motion(*v2, "walk", *archive, 2, kUtf8);
  ASSERT_TRUE(walk2);
  EXPECT_TRUE(walk2->mpr);
  EXPECT_TRUE(walk2->texture_frames.empty());

  // A model without bones loads no motion.
  PolFile still = skinned_model();
  still.bones.clear();
  // The motion has no bones either, so the two counts agree at 0. The refusal therefore comes from
  // the model having no bones, not from a mismatch.
  auto still_archive = archive_of({{"s\\s.POL", pol_bytes(still)}, {"s\\walk.MOT", motion_bytes({})}});
  auto s = model::load_model(*still_archive, "s", 1, kUtf8);
  ASSERT_TRUE(s);
  EXPECT_FALSE(model::load_motion(*s, "walk", *still_archive, 1, kUtf8));
}

TEST(LoadMotion, ConcurrentLoadsShareOneCache) {
  auto archive = hero_archive();
  auto model = model::load_model(*archive, "hero", 1, kUtf8);
  ASSERT_TRUE(model);
  const std::vector<std::string> names = {"walk", "run", "jump"};
  // Sized before the threads start and never resized, so each thread can append to its own list
  // without a lock.
  std::vector<std::vector<SharedMotion>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (const auto& n : names) got[t].push_back(model::load_motion(*model, n, *archive, 1, kUtf8));
      }
    });
  }
  // The join comes before any ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable ends the program.
  for (auto& t : threads) t.join();
  for (const auto& list : got) {
    // 5 rounds of 3 names give 15 answers per thread.
    ASSERT_EQ(list.size(), 15u);
    for (const auto& m : list) EXPECT_TRUE(m);
  }
  // 60 calls leave one entry per name, however the threads overlapped.
  EXPECT_EQ(model->motions.size(), 3u);
  // Once in the cache a name always answers the cached motion.
  for (const auto& n : names) EXPECT_EQ(model::load_motion(*model, n, *archive, 1, kUtf8), model->motions.at(n));
}

TEST(LoadEffect, PolygonObjectsLoadTheirModels) {
  const char* effect =
      "オブジェクト \"a\" = {\n ポリゴン = \"shard\"\n}\nオブジェクト \"b\" = {\n ポリゴン = \"none\"\n}\n";
  auto archive = archive_of(
      {{"fx\\spark\\spark.3de", bytes(effect)}, {"fx\\spark\\shard\\shard.POL", pol_bytes(skinned_model())}});
  auto e = s3de::load_effect(*archive, "fx\\spark", kUtf8, model::model_loader(kUtf8));
  ASSERT_TRUE(e);
  // Both objects get a slot, so an index into this list still matches the object when a model is
  // not found.
  ASSERT_EQ(e->polygon_models.size(), 2u);
  ASSERT_TRUE(e->polygon_models[0]);
  // The polygon's name is resolved below the effect's own folder.
  EXPECT_EQ(e->polygon_models[0]->name, "fx\\spark\\shard");
  // The fixture has two meshes; the one named "collision" is not kept among the drawn ones.
  EXPECT_EQ(e->polygon_models[0]->meshes.size(), 1u);
  EXPECT_FALSE(e->polygon_models[1]);
}

}  // namespace

}  // namespace model_load_test
