// Shared fixtures of the model tests: archives from write_aar, small images,
// and a skinned POL model with a floor.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/archive/aar.h"
#include "formats/model3d/pol.h"
#include "testing/archive_writers.h"
#include "testing/model3d_writers.h"

namespace model_fixtures {

using testing_support::ByteVec;
constexpr auto kUtf8 = core::TextEncoding::Utf8;

inline ByteVec bytes(std::string_view s) { return ByteVec(s.begin(), s.end()); }

inline std::shared_ptr<archive::Archive> archive_of(std::vector<std::pair<std::string, ByteVec>> files) {
  std::vector<testing_support::AarEntrySpec> specs;
  for (auto& [name, data] : files) {
    testing_support::AarEntrySpec s;
    s.name = bytes(name);
    s.data = std::move(data);
    specs.push_back(std::move(s));
  }
  auto a = archive::AarArchive::create(archive::SharedBytes::from_vector(testing_support::write_aar(specs)), kUtf8);
  EXPECT_TRUE(a);
  return a ? *a : nullptr;
}

// A 1 x 1 TGA; 32-bit ones carry alpha, 24-bit ones do not.
inline ByteVec tga(bool alpha) {
  testing_support::TgaSpec s;
  s.bits = alpha ? 32 : 24;
  s.rgba = {10, 20, 30, 128};
  return testing_support::write_tga(s);
}

using namespace model3d::parser;

inline PolVertex vertex(Vec3 p, std::vector<PolWeight> weights = {}) {
  PolVertex v;
  v.position = p;
  v.weights = std::move(weights);
  return v;
}

inline PolTriangle triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t sub = 0) {
  PolTriangle t;
  t.vertex = {a, b, c};
  t.uv = {a, b, c};
  t.normals = {Vec3{0, 1, 0}, Vec3{0, 1, 0}, Vec3{0, 1, 0}};
  t.sub_material = sub;
  return t;
}

inline PolBone bone(int32_t id, int32_t parent, std::string name = "b") {
  PolBone b;
  b.id = id;
  b.parent = parent;
  b.name = std::move(name);
  return b;
}

// One textured material, a skinned body mesh of two triangles, a floor mesh
// named "collision" (a 2 x 1 strip) and a root bone with one child.
inline PolFile skinned_model() {
  PolFile f;
  f.version = 2;
  PolMaterial m;
  m.name = "skin";
  m.textures[1] = "skin.tga";
  f.materials = {m};
  PolMesh body;
  body.name = "body";
  body.vertices = {vertex({0, 0, 0}, {{1, 1}}), vertex({0, 1, 0}, {{2, 0.5f}, {1, 0.5f}}), vertex({1, 0, 0}, {{2, 1}}),
                   vertex({1, 1, 0.5f}, {{2, 1}})};
  body.uvs = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  body.triangles = {triangle(0, 1, 2), triangle(2, 1, 3)};
  PolMesh floor;
  floor.name = "collision";
  floor.vertices = {vertex({0, 0, 0}), vertex({0, 0, 1}), vertex({1, 0, 0}),
                    vertex({1, 0, 1}), vertex({2, 0, 0}), vertex({2, 0, 1})};
  floor.triangles = {triangle(0, 1, 2), triangle(2, 1, 3), triangle(2, 3, 4), triangle(4, 3, 5)};
  f.meshes = {body, floor};
  f.bones = {bone(2, 1, "arm"), bone(1, -1, "root")};
  return f;
}

}  // namespace model_fixtures
