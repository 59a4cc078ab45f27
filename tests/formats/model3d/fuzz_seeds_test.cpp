// The 3-D fuzz targets' seeds are files written by the fixture writers: the
// committed corpus must equal what the writers make now, and each seed must
// read. VEXLON_WRITE_FUZZ_SEEDS=1 rewrites the corpus instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/file.h"
#include "formats/model3d/amt.h"
#include "formats/model3d/effect_3de.h"
#include "formats/model3d/effect_pae.h"
#include "formats/model3d/mot.h"
#include "formats/model3d/pol.h"
#include "formats/model3d/tga3d.h"
#include "testing/data_writers.h"
#include "testing/model3d_writers.h"
#include "tests/formats/model3d/model3d_fixtures.h"

namespace fuzz_seeds_test {

namespace {

using namespace model3d::parser;
using testing_support::ByteVec;

ByteVec bytes(std::string_view s) { return ByteVec(s.begin(), s.end()); }

struct Seed {
  // The part before the first slash also selects the reader in the test that parses the seeds.
  std::string path;  // below fuzz/corpus
  ByteVec bytes;
};

// Builds the seeds in memory for both tests. The output must be the same on each run, as it is
// compared byte for byte with the committed files; changing a fixture or a writer means the corpus
// has to be rewritten.
std::vector<Seed> seeds() {
  namespace fx = model3d_fixtures;
  std::vector<Seed> out;
  for (int32_t v : {1, 2, 4})
    out.push_back({"pol/v" + std::to_string(v), testing_support::write_pol(fx::sample_pol(v))});
  out.push_back({"mot/walk", testing_support::write_mot(fx::sample_motion())});
  out.push_back({"mot/frames.txa", bytes("0, 1, 2, 1\n")});
  out.push_back({"amt/v4", testing_support::write_amt(fx::sample_amt())});
  model3d::mpr::MprData mpr;
  // One entry per mesh, in the order of the names passed to write_mpr below. Only the first mesh
  // has tracks.
  mpr.mesh_tracks = {model3d::mpr::MprTrackSet{{{0, 1}, {10, 0.5f}}, {{0, {1, 1, 1}}}, {{5, {0.1f, 0, 0}}}, {{0, 1}}},
                     std::nullopt, std::nullopt};
  mpr.object_tracks.mul_alpha = {{0, 1}, {30, 0}};
  mpr.has_mesh_alpha = true;
  out.push_back({"mpr/tracks", bytes(testing_support::write_mpr(mpr, {"body", "arm", "arm"}))});
  PolFile settings = fx::sample_pol(2);
  // The flag goes together with the value set on the next line.
  settings.meshes[0]->flags |= kMeshAdditive | kMeshOwnSpecularPower;
  settings.meshes[0]->specular_power = 20;
  settings.meshes[2]->edge_color = {255, 0, 0, 255};
  settings.meshes[2]->uv_scroll = {0.5f, 0};
  out.push_back({"mesh_settings/opr", bytes(testing_support::write_opr(settings))});
  using namespace testing_support;
  // One file holds both a mesh data tree and an emitter list, so a single seed covers both kinds
  // of block.
  data::ex::ExFile extra{
      {ex_block("メッシュ追加データ",
                ex_branch("root", {ex_branch("arm", {ex_leaf("エッジ", "エッジ", ex_int(0)),
                                                     ex_leaf("スペキュラ色", "スペキュラ色",
                                                             ex_list({ex_float(1), ex_int(0), ex_int(1)}))})})),
       ex_block("エミッタリスト", ex_branch("list", {ex_branch("e", {ex_leaf("個数", "個数", ex_int(3))})}))}};
  out.push_back({"mesh_settings/txtex", ex_file(extra)});
  model3d::s3de::S3deEffect effect;
  effect.loop_begin_frame = 0;
  effect.objects = {fx::full_3de_object()};
  out.push_back({"effect_3de/full", bytes(write_3de(effect))});
  model3d::particle::ParticleEffect pae;
  pae.objects = {fx::full_pae_object()};
  out.push_back({"effect_pae/full", bytes(write_pae(pae))});
  TgaSpec raw;
  raw.width = 3;
  raw.height = 2;
  raw.bits = 24;
  // Pixels are given as four bytes each whatever the file's depth: 3 x 2 x 4 = 24.
  raw.rgba = ByteVec(24, 0x40);
  out.push_back({"tga3d/raw24", write_tga(raw)});
  TgaSpec rle = raw;
  rle.bits = 32;
  rle.rle = true;
  rle.descriptor = 0x30;
  // Byte 5 belongs to the second pixel, so the image is no longer one uniform run.
  rle.rgba[5] = 0x90;
  out.push_back({"tga3d/rle32", write_tga(rle)});
  return out;
}

TEST(FuzzSeeds, CorpusMatchesTheWriters) {
  const std::filesystem::path corpus = std::filesystem::path(VEXLON_SOURCE_DIR) / "fuzz" / "corpus";
  // Only the variable's presence counts: setting it to 0 or to an empty string also rewrites the
  // corpus.
  const bool write = std::getenv("VEXLON_WRITE_FUZZ_SEEDS") != nullptr;
  for (const Seed& s : seeds()) {
    const auto path = corpus / s.path;
    if (write) {
      // An output stream does not create missing directories.
      std::filesystem::create_directories(path.parent_path());
      // Binary mode keeps line breaks in the text seeds from being translated on Windows. The
      // temporary stream closes at the end of the statement.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size());
      continue;
    }
    auto committed = core::file::read_all(path.string());
    // A missing file ends the test, while a differing one is only recorded, so all stale seeds
    // show up in one run.
    ASSERT_TRUE(committed) << s.path;
    EXPECT_EQ(*committed, s.bytes) << s.path << " differs from its writer";
  }
}

TEST(FuzzSeeds, EverySeedReads) {
  const auto enc = core::TextEncoding::Utf8;
  // Parses the freshly built bytes, not the committed files, so the result does not depend on the
  // corpus on disk.
  for (const Seed& s : seeds()) {
    const std::string text(s.bytes.begin(), s.bytes.end());
    // The directory is enough to choose a reader unless it holds more than one format; for "mot"
    // and "mesh_settings" the full path is compared.
    const std::string dir = s.path.substr(0, s.path.find('/'));
    bool ok = true;
    if (dir == "pol") ok = model3d::parser::parse_pol(s.bytes, enc).has_value();
    if (s.path == "mot/walk") ok = model3d::parser::parse_mot(s.bytes, "walk", enc).has_value();
    if (dir == "amt") ok = model3d::parser::parse_amt(s.bytes, enc).has_value();
    if (s.path == "mesh_settings/txtex") ok = data::ex::load(s.bytes).has_value();
    if (dir == "effect_3de") ok = model3d::s3de::parse_3de(text).has_value();
    if (dir == "effect_pae") ok = model3d::particle::parse_pae(text).has_value();
    if (dir == "tga3d") ok = model3d::math::decode_tga(s.bytes).has_value();
    EXPECT_TRUE(ok) << s.path;
  }
}

}  // namespace

}  // namespace fuzz_seeds_test
