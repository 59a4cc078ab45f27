// Fuzz target: a 3-D plugin restored from the word list of a parts save.
// The input is a variant byte, then little-endian 32-bit words. The words
// are restored into a fresh plugin over a small archive that holds a
// skinned model with a motion, a back CG, a ".3de" effect and a ".pae"
// effect, so names in the words reach real loads. Properties: the restore
// ends (each count is bounded by the words left), the table grows only for
// records the words hold, a saved plugin's words are read exactly, and
// after one save and restore the words come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/archive/aar.h"
#include "scene3d/motion.h"
#include "scene3d/plugin_save.h"
#include "testing/archive_writers.h"
#include "testing/model3d_writers.h"

namespace {

using testing_support::ByteVec;

ByteVec bytes_of(std::string_view s) { return ByteVec(s.begin(), s.end()); }

model3d::parser::PolFile skinned() {
  using namespace model3d::parser;
  PolFile f;
  f.version = 2;
  PolMaterial m;
  m.name = "skin";
  f.materials = {m};
  PolMesh body;
  body.name = "body";
  for (Vec3 p : {Vec3{0, 0, 0}, Vec3{0, 1, 0}, Vec3{1, 0, 0}}) {
    PolVertex v;
    v.position = p;
    v.weights = {{1, 1}};
    body.vertices.push_back(v);
  }
  body.uvs = {{0, 0}, {0, 1}, {1, 0}};
  PolTriangle t;
  t.vertex = {0, 1, 2};
  t.uv = {0, 1, 2};
  t.normals = {Vec3{0, 1, 0}, Vec3{0, 1, 0}, Vec3{0, 1, 0}};
  body.triangles = {t};
  f.meshes = {body};
  PolBone root;
  root.id = 1;
  root.parent = -1;
  root.name = "root";
  f.bones = {root};
  return f;
}

std::shared_ptr<const archive::Archive> test_archive() {
  model3d::parser::CrMotion walk;
  walk.frame_count = 2;
  model3d::parser::CrMotionBone bone;
  bone.name = "root";
  bone.keys.resize(2);
  walk.bones = {bone};
  model3d::s3de::S3deEffect fx;
  model3d::s3de::S3deObject emitter;
  emitter.count = 3;
  emitter.child_frame = 10;
  fx.objects = {emitter};
  model3d::particle::ParticleEffect spark;
  model3d::particle::ParticleObject o;
  o.particle_count = 3;
  o.end_frame = 10;
  spark.objects = {o};
  testing_support::TgaSpec tga;
  tga.bits = 32;
  tga.rgba = {1, 2, 3, 4};
  std::vector<testing_support::AarEntrySpec> specs;
  auto add = [&](std::string name, ByteVec data) {
    testing_support::AarEntrySpec s;
    s.name = bytes_of(name);
    s.data = std::move(data);
    specs.push_back(std::move(s));
  };
  add("hero\\hero.POL", testing_support::write_pol(skinned()));
  add("hero\\walk.MOT", testing_support::write_mot(walk));
  add("sky.bmp", testing_support::write_tga(tga));
  add("fx\\fx.3de", bytes_of(testing_support::write_3de(fx)));
  add("spark\\spark.pae", bytes_of(testing_support::write_pae(spark)));
  auto a = archive::AarArchive::create(archive::SharedBytes::from_vector(testing_support::write_aar(specs)),
                                       core::TextEncoding::Utf8);
  return a ? *a : nullptr;
}

scene3d::crestor::CrPlugin fresh(uint32_t variant, const std::shared_ptr<const archive::Archive>& archive) {
  auto p = scene3d::crestor::new_plugin(variant, archive);
  p.encoding = core::TextEncoding::Utf8;
  return p;
}

std::vector<int32_t> save_words(const scene3d::crestor::CrPlugin& p) {
  scene3d::save::WordListWriter w(core::TextEncoding::Utf8);
  scene3d::save::save_plugin(p, w);
  return w.words();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const auto archive = test_archive();
  if (!archive) __builtin_trap();
  const uint32_t variant = data[0] % 3;
  std::vector<int32_t> words((size - 1) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);

  auto plugin = fresh(variant, archive);
  scene3d::save::WordListReader reader(words, core::TextEncoding::Utf8);
  scene3d::save::restore_plugin(plugin, reader, nullptr, nullptr, nullptr);
  // A record takes at least one word, and the table at most doubles past it.
  if (plugin.instances.size() > scene3d::crestor::kInitialInstances && plugin.instances.size() > 2 * words.size())
    __builtin_trap();
  scene3d::crestor::update(plugin, 33);

  // Saving and restoring settles after one more round: the first restore
  // may still drop what the words say (a motion named for an instance
  // without a model empties its track), after that the words come back as
  // they went out.
  auto round_trip = [&](const std::vector<int32_t>& in) {
    auto p = fresh(variant, archive);
    scene3d::save::WordListReader r(in, core::TextEncoding::Utf8);
    scene3d::save::restore_plugin(p, r, nullptr, nullptr, nullptr);
    if (r.is_exhausted() || r.words_left() != 0) __builtin_trap();
    return save_words(p);
  };
  const auto twice = round_trip(save_words(plugin));
  if (round_trip(twice) != twice) __builtin_trap();
  return 0;
}
