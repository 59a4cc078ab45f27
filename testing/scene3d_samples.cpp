// The sample 3-D data set: a skinned figure with a walk motion and a stage
// with a floor, written with the 3-D file writers.
#include "testing/scene3d_samples.h"

#include <cmath>

#include "testing/archive_writers.h"
#include "testing/model3d_writers.h"

namespace testing_support {

namespace {

using namespace model3d::parser;

PolVertex vertex(Vec3 p, std::vector<PolWeight> weights = {}) {
  PolVertex v;
  v.position = p;
  v.weights = std::move(weights);
  return v;
}

PolTriangle triangle(uint32_t a, uint32_t b, uint32_t c) {
  PolTriangle t;
  t.vertex = {a, b, c};
  t.uv = {a, b, c};
  t.normals = {Vec3{0, 1, 0}, Vec3{0, 1, 0}, Vec3{0, 1, 0}};
  return t;
}

PolBone bone(int32_t id, int32_t parent, std::string name, Vec3 position) {
  PolBone b;
  b.id = id;
  b.parent = parent;
  b.name = std::move(name);
  b.position = position;
  return b;
}

PolMaterial material(std::string name, std::string texture) {
  PolMaterial m;
  m.name = std::move(name);
  m.textures[1] = std::move(texture);
  return m;
}

// A 2 x 2 image of one colour.
ByteVec plain_tga(uint8_t r, uint8_t g, uint8_t b) {
  TgaSpec s;
  s.width = s.height = 2;
  for (int i = 0; i < 4; ++i) {
    s.rgba.push_back(r);
    s.rgba.push_back(g);
    s.rgba.push_back(b);
    s.rgba.push_back(255);
  }
  return write_tga(s);
}

ByteVec bytes_of(const std::string& s) { return ByteVec(s.begin(), s.end()); }

}  // namespace

PolFile sample_figure_model() {
  PolFile f;
  f.version = 2;
  f.materials = {material("skin", "skin.tga")};
  PolMesh body;
  body.name = "body";
  body.vertices = {vertex({-0.25f, 0, 0}, {{1, 1}}), vertex({-0.25f, 1, 0}, {{2, 0.5f}, {1, 0.5f}}),
                   vertex({0.25f, 0, 0}, {{1, 1}}), vertex({0.25f, 1, 0}, {{2, 1}})};
  body.uvs = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  body.triangles = {triangle(0, 1, 2), triangle(2, 1, 3)};
  f.meshes = {body};
  // A bone's position in the file is the offset that takes a point of the
  // model into the bone's own frame (the inverse of where the joint sits):
  // the arm's joint is 0.75 up, so its position is 0.75 down. The motion's
  // keys then place the joint at 0.75 up again, and at rest the two cancel.
  f.bones = {bone(1, -1, "root", {0, 0, 0}), bone(2, 1, "arm", {0, -0.75f, 0})};
  return f;
}

CrMotion sample_walk_motion() {
  CrMotion m;
  m.frame_count = 3;
  for (const char* name : {"root", "arm"}) {
    CrMotionBone b;
    b.name = name;
    for (int k = 0; k < 3; ++k) {
      CrMotionKey key;
      if (b.name == "arm") {
        // A swing of -0.5, 0 and 0.5 radians about z, about the joint 0.75
        // up from the root.
        const float half = 0.25f * static_cast<float>(k - 1);
        key.rotation = {0, 0, std::sin(half), std::cos(half)};
        key.position = {0, 0.75f, 0};
      }
      b.keys.push_back(key);
    }
    m.bones.push_back(b);
  }
  return m;
}

PolFile sample_stage_model() {
  PolFile f;
  f.version = 2;
  f.materials = {material("ground", "ground.tga")};
  PolMesh ground;
  ground.name = "ground";
  const float y = kSampleGroundHeight;
  const float side = 3 * kSampleCell;
  ground.vertices = {vertex({0, y, 0}), vertex({0, y, side}), vertex({side, y, 0}), vertex({side, y, side})};
  ground.uvs = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  ground.triangles = {triangle(0, 1, 2), triangle(2, 1, 3)};
  // The floor: cells (c, r) over x c..c + 1 and z r..r + 1 in cell sides,
  // all but the middle one, each two triangles facing up as the floor reader
  // expects.
  PolMesh floor;
  floor.name = "collision";
  for (int r = 0; r <= 3; ++r)
    for (int c = 0; c <= 3; ++c)
      floor.vertices.push_back(vertex({kSampleCell * float(c), kSampleFloorHeight, kSampleCell * float(r)}));
  const auto at = [](int c, int r) { return static_cast<uint32_t>(r * 4 + c); };
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (r == 1 && c == 1) continue;
      floor.triangles.push_back(triangle(at(c, r), at(c, r + 1), at(c + 1, r)));
      floor.triangles.push_back(triangle(at(c + 1, r), at(c, r + 1), at(c + 1, r + 1)));
    }
  }
  f.meshes = {ground, floor};
  return f;
}

std::vector<std::pair<std::string, ByteVec>> sample_3d_files() {
  return {{"hero\\hero.POL", write_pol(sample_figure_model())}, {"hero\\skin.tga", plain_tga(230, 180, 40)},
          {"hero\\walk.MOT", write_mot(sample_walk_motion())},  {"stage\\stage.POL", write_pol(sample_stage_model())},
          {"stage\\ground.tga", plain_tga(60, 140, 70)},        {"back\\sky.bmp", plain_tga(90, 150, 230)}};
}

ByteVec write_sample_3d_data() {
  std::vector<AarEntrySpec> entries;
  for (auto& [name, data] : sample_3d_files()) entries.push_back({.name = bytes_of(name), .data = std::move(data)});
  return write_aar(entries);
}

}  // namespace testing_support
