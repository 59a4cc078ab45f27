// The model build: bones in parent-first order and their failures, the
// flattened materials with frames, maps and parameters, skinned vertices,
// tangents, alpha rules, the floor and the bounds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "model_fixtures.h"
#include "scene3d/model.h"

namespace model_build_test {

namespace {

using namespace model_fixtures;
using namespace scene3d;

// Builds models from files put together in memory and compares the flattened result with values
// worked out by hand. skinned_model from the fixtures gives a two-bone body and a collision mesh;
// a test replaces the parts it cares about and passes the file to build, which uses the name m,
// and variant 1 unless told otherwise. The textures helper stores pictures under that same name,
// and the two must agree or no map is found. A broken skeleton shows up as a null model, a missing
// picture just as an absent map.
std::shared_ptr<CrModel> build(PolFile pol, const archive::Archive& archive, int32_t variant = 1,
                               const AmtFile* amt = nullptr) {
  return model::build_model(pol, amt, archive, "m", variant);
}

std::shared_ptr<archive::Archive> textures(std::vector<std::pair<std::string, ByteVec>> files) {
  for (auto& f : files) f.first = "m\\" + f.first;
  return archive_of(std::move(files));
}

TEST(ModelBones, ParentsFirstAndTheFailures) {
  auto empty = archive_of({});
  auto model = build(skinned_model(), *empty);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->bones.size(), 2u);
  EXPECT_EQ(model->bones[0].name, "root");
  EXPECT_EQ(model->bones[0].parent, -1);
  EXPECT_EQ(model->bones[1].name, "arm");
  EXPECT_EQ(model->bones[1].parent, 0);
  // The file lists arm first: its bone 0 lands in slot 1 and root in slot 0. bone_ids goes from a
  // file id to the slot, here id 1 to root's 0.
  EXPECT_EQ(model->bone_slots, (std::vector<uint64_t>{1, 0}));
  EXPECT_EQ(model->bone_ids.at(1), 0u);

  // Bone i hangs from bone i - 1 and bone 0 from -1, so n bones make a chain n deep.
  auto chain = [](std::size_t n) {
    PolFile f;
    for (std::size_t i = 0; i < n; ++i) f.bones.push_back(bone(int32_t(i), int32_t(i) - 1));
    return f;
  };
  struct Case {
    const char* what;
    PolFile pol;
    bool loads;
  };
  PolFile deep = chain(308);
  std::reverse(deep.bones.begin(), deep.bones.end());  // the deepest bone first: one long walk up
  Case cases[] = {
      {"308 bones", chain(308), true},
      {"308 bones listed children first", deep, true},
      {"309 bones", chain(309), false},
      {"a repeated id",
       [] {
         PolFile f;
         f.bones = {bone(1, -1), bone(1, -1)};
         return f;
       }(),
       false},
      {"a missing parent",
       [] {
         PolFile f;
         f.bones = {bone(1, -1), bone(2, 7)};
         return f;
       }(),
       false},
      {"a bone naming itself",
       [] {
         PolFile f;
         f.bones = {bone(1, 1)};
         return f;
       }(),
       false},
      {"two bones naming each other",
       [] {
         PolFile f;
         f.bones = {bone(1, 2), bone(2, 1)};
         return f;
       }(),
       false},
      {"a cycle above a good root",
       [] {
         PolFile f;
         // Bones 1, 3 and 2 name each other in a ring; the sound root 0 doesn't save the file.
         f.bones = {bone(0, -1), bone(1, 3), bone(2, 1), bone(3, 2)};
         return f;
       }(),
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = build(c.pol, *empty);
    EXPECT_EQ(m != nullptr, c.loads);
    if (!m) continue;
    // A parent comes before its children, so one forward pass can use a parent's result; a root's
    // -1 passes too.
    for (const auto& b : m->bones) EXPECT_LT(b.parent, static_cast<int32_t>(b.index));
  }

  // The matrix is R(q) T(p): a quarter turn about y moves the position with it.
  PolFile turned;
  turned.bones = {bone(1, -1)};
  turned.bones[0].rotation = {0, std::sqrt(0.5f), 0, std::sqrt(0.5f)};
  turned.bones[0].position = {1, 2, 3};
  auto t = build(turned, *empty);
  ASSERT_TRUE(t);
  const auto& mat = t->bones[0].matrix;
  EXPECT_NEAR(mat[0], 0, 1e-6f);
  EXPECT_NEAR(mat[2], -1, 1e-6f);  // first column (1 - 2(y²+z²), 2(xy+zw), 2(xz-yw))
  // (1, 2, 3) turned a quarter about y is (3, 2, -1); multiplying in the other order would keep
  // (1, 2, 3) here.
  EXPECT_NEAR(mat[12], 3, 1e-5f);
  EXPECT_NEAR(mat[13], 2, 1e-5f);
  EXPECT_NEAR(mat[14], -1, 1e-5f);
  EXPECT_EQ(mat[15], 1.0f);
}

TEST(ModelVertices, WeightsBoneIndicesAndDefaults) {
  auto empty = archive_of({});
  PolFile f = skinned_model();
  // Bones with ids 10..15; the vertex weights name them.
  f.bones.clear();
  // All are roots listed in order, so id 10 + i gets index i: a weight for id 11 goes to bone 1.
  for (int i = 0; i < 6; ++i) f.bones.push_back(bone(10 + i, -1));
  auto& body = *f.meshes[0];
  body.vertices[0].weights = {{10, 0.1f}, {11, 0.4f}, {12, 0.1f}, {13, 0.2f}, {14, 0.1f}, {15, 0.1f}};
  // A lone 0.5 is divided by its own sum and becomes 1; the unused places hold -1 with weight 0.
  body.vertices[1].weights = {{12, 0.5f}};
  body.vertices[2].weights = {{99, 1.0f}};                  // an id that names no bone
  body.triangles = {triangle(0, 1, 2), triangle(0, 1, 7)};  // 7 is past the vertex list
  auto m = build(f, *empty);
  ASSERT_TRUE(m);
  const auto& v = m->meshes[0].vertices;
  // Two triangles give six vertices, one for each corner and none shared, so v[3] is vertex 0
  // again and v[5] is the corner numbered 7, which falls back to a default vertex.
  ASSERT_EQ(v.size(), 6u);
  // Sorted largest first (ties keep their order), the top four over their sum 0.8.
  EXPECT_EQ(v[0].bone_index, (std::array<int32_t, 4>{1, 3, 0, 2}));
  EXPECT_FLOAT_EQ(v[0].bone_weight[0], 0.4f / 0.8f);
  EXPECT_FLOAT_EQ(v[0].bone_weight[1], 0.2f / 0.8f);
  EXPECT_FLOAT_EQ(v[0].bone_weight[2], 0.1f / 0.8f);
  EXPECT_FLOAT_EQ(v[0].bone_weight[3], 0.1f / 0.8f);
  EXPECT_EQ(v[1].bone_index, (std::array<int32_t, 4>{2, -1, -1, -1}));
  EXPECT_EQ(v[1].bone_weight, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(v[2].bone_index[0], -1);
  EXPECT_EQ(v[5].position, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(v[5].bone_index, (std::array<int32_t, 4>{-1, -1, -1, -1}));
  // The vertex read a second time was already sorted and normalised in place.
  EXPECT_EQ(v[3].bone_index, v[0].bone_index);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v[3].bone_weight[i], v[0].bone_weight[i]);

  f.bones.clear();
  auto unboned = build(f, *empty);
  ASSERT_TRUE(unboned);
  // With no bones at all the indices are 0 with zero weights, not the -1 of an unknown bone.
  EXPECT_EQ(unboned->meshes[0].vertices[0].bone_index, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(unboned->meshes[0].vertices[0].bone_weight, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(unboned->meshes[0].vertices[0].tangent, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(unboned->meshes[0].vertices[0].color, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(unboned->meshes[0].edge_size, model::kDefaultEdgeSize);
}

TEST(ModelVertices, TangentsFromPositionsAndUvs) {
  auto archive = textures({{"skin.tga", tga(false)}, {"bump.tga", tga(false)}});
  PolFile f = skinned_model();
  // Slot 8 is the normal map. The builds in the test above have no maps and keep the default
  // tangent {1, 0, 0, 1}.
  f.materials[0].textures[8] = "bump.tga";
  auto& body = *f.meshes[0];
  body.vertices = {vertex({0, 0, 0}), vertex({2, 0.5f, 0}), vertex({0.3f, 0, 1.5f})};
  body.uvs = {{0.1f, 0.2f}, {0.9f, 0.3f}, {0.2f, 0.8f}};
  body.triangles = {triangle(0, 1, 2)};
  // Not of unit length: its square is 0.86. The expected values below use it as it stands, so
  // normalising it in the build would turn the tangent another way and fail.
  Vec3 n = {0.2f, 0.9f, -0.1f};
  body.triangles[0].normals = {n, n, Vec3{0, -1, 0}};
  auto m = build(f, *archive);
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->materials[0].normal_map);
  const auto& v = m->meshes[0].vertices;

  // The tangent frame solved here as a 2 x 2 system in double precision:
  // [e1; e2] = [[du1, dv1], [du2, dv2]] [T; B].
  double e1[3] = {2, 0.5, 0}, e2[3] = {0.3, 0, 1.5};
  // Differences from corner 0: 0.9 - 0.1 = 0.8 and 0.3 - 0.2 = 0.1, then 0.2 - 0.1 and 0.8 - 0.2.
  // det is 0.48 - 0.01 = 0.47; at zero the uvs would span no area and the system would have no
  // solution.
  double du1 = 0.8, dv1 = 0.1, du2 = 0.1, dv2 = 0.6;
  double det = du1 * dv2 - dv1 * du2;
  double T[3], B[3];
  for (int i = 0; i < 3; ++i) {
    T[i] = (dv2 * e1[i] - dv1 * e2[i]) / det;
    B[i] = (-du2 * e1[i] + du1 * e2[i]) / det;
  }
  for (int corner = 0; corner < 3; ++corner) {
    SCOPED_TRACE(corner);
    auto nn = body.triangles[0].normals[corner];
    double d = nn[0] * T[0] + nn[1] * T[1] + nn[2] * T[2];
    // Takes the part along the normal out of T before scaling to length 1, so corners of one
    // triangle can have different tangents.
    double o[3] = {T[0] - nn[0] * d, T[1] - nn[1] * d, T[2] - nn[2] * d};
    double len = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[corner].tangent[i], o[i] / len, 1e-5);
    double c[3] = {nn[1] * T[2] - nn[2] * T[1], nn[2] * T[0] - nn[0] * T[2], nn[0] * T[1] - nn[1] * T[0]};
    // The sign of (n x T) . B: negative at the first two corners, whose normals point up, and
    // positive at the third.
    double hand = c[0] * B[0] + c[1] * B[1] + c[2] * B[2] < 0 ? -1 : 1;
    EXPECT_EQ(v[corner].tangent[3], hand);
  }
  EXPECT_EQ(v[0].tangent[3], -v[2].tangent[3]) << "the flipped normal flips the handedness";
}

TEST(ModelMaterials, FramesMapsAndParameters) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, ByteVec>> files;
    std::string color_name;
    std::size_t textures;
  };
  const Case cases[] = {
      {"frames 1 and 2, not 3",
       {{"a.tga", tga(false)}, {"a[1].tga", tga(false)}, {"a[2].tga", tga(false)}},
       "a.tga",
       3},
      {"frame 2 without frame 1", {{"a.tga", tga(false)}, {"a[2].tga", tga(false)}}, "a.tga", 1},
      {"the last dot splits", {{"a.b.tga", tga(false)}, {"a.b[1].tga", tga(false)}}, "a.b.tga", 2},
      {"no dot, no frames", {{"plain", tga(false)}, {"plain[1]", tga(false)}}, "plain", 1},
      {"a missing colour map", {{"a[1].tga", tga(false)}}, "a.tga", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto archive = textures(c.files);
    PolMaterial m;
    m.name = "x";
    m.textures[1] = c.color_name;
    // Counts the colour map itself plus frames [1], [2] and on up to the first gap; a.tga with [2]
    // but no [1] stays at 1.
    EXPECT_EQ(model::build_material(m, nullptr, *archive, "m", 1).textures.size(), c.textures);
  }

  auto archive = textures({{"c.tga", tga(true)}, {"s.tga", tga(false)}, {"l.tga", tga(false)}});
  AmtFile amt;
  amt.version = 3;
  auto words = [](std::vector<float> v) {
    std::vector<uint32_t> w;
    for (float f : v) w.push_back(std::bit_cast<uint32_t>(f));
    return w;
  };
  // The entry is found by material name, and the first x wins over the second with its 7s. Words 0
  // and 2 are specular level and shininess, 6 is the shadow value in version 4, and in version 3
  // word 7 is the rim exponent and 8 to 10 the rim colour.
  amt.entries = {{"other", words({9, 9, 9})},
                 {"x", words({0.5f, 0, 12, 0, 0, 0, 0.3f, 1e-5f, 0.1f, 0.2f, 0.3f})},
                 {"x", words({7, 7, 7})}};
  PolMaterial m;
  m.name = "x";
  m.textures[1] = "c.tga";
  m.textures[4] = "s.tga";
  m.textures[6] = "c.tga";  // the alpha map is the colour map itself
  m.textures[7] = "l.tga";
  m.textures[8] = "missing.tga";
  auto built = model::build_material(m, &amt, *archive, "m", 1);
  EXPECT_TRUE(built.specular_map);
  EXPECT_FALSE(built.alpha_map);
  EXPECT_TRUE(built.light_map);
  EXPECT_FALSE(built.normal_map);
  EXPECT_EQ(built.specular_level, 0.5f);
  EXPECT_EQ(built.shininess, 12.0f);
  EXPECT_EQ(built.shadow_darkness, 1.0f) << "version 3 has no shadow value";
  EXPECT_EQ(built.rim_exponent, 0.0f) << "below the smallest step";
  EXPECT_EQ(built.rim_color, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
  amt.version = 4;
  built = model::build_material(m, &amt, *archive, "m", 1);
  EXPECT_EQ(built.shadow_darkness, 0.3f);
  EXPECT_EQ(built.rim_color, (std::array<float, 3>{0, 0, 0})) << "version 4 has no rim values";

  // Without its colour map a material keeps no maps and no parameters.
  m.textures[1] = "gone.tga";
  built = model::build_material(m, &amt, *archive, "m", 1);
  EXPECT_FALSE(built.specular_map || built.light_map || built.alpha_map);
  EXPECT_EQ(built.specular_level, 0.0f);
}

TEST(ModelMaterials, AlphaByVariant) {
  auto archive = textures({{"opaque.tga", tga(false)}, {"clear.tga", tga(true)}, {"mask.tga", tga(false)}});
  struct Case {
    const char* what;
    const char* color;
    const char* alpha_map;
    int32_t flags;
    uint32_t mesh_flags;
    bool material_alpha_v0, material_alpha_v1, mesh_alpha_v0, mesh_alpha_v1;
  };
  // Variant 0 takes alpha from the colour picture or the alpha map unless the material is a
  // sprite; variant 1 also wants the (alpha) flag. In variant 1 mesh flags 0x20 and 0x100 make a
  // mesh alpha by themselves. Mesh flag 0x10 takes alpha from the mesh while its material keeps
  // it, as the variant 0 columns show.
  const Case cases[] = {
      {"clear colour map", "clear.tga", nullptr, 0, 0, true, false, true, false},
      {"clear and (alpha)", "clear.tga", nullptr, 2, 0, true, true, true, true},
      {"clear and (sprite)", "clear.tga", nullptr, 1, 0, false, false, false, false},
      {"opaque with an alpha map and (alpha)", "opaque.tga", "mask.tga", 2, 0, true, true, true, true},
      {"opaque and (alpha)", "opaque.tga", nullptr, 2, 0, false, false, false, false},
      {"additive mesh", "opaque.tga", nullptr, 0, 0x20, false, false, false, true},
      {"alpha mesh flag", "opaque.tga", nullptr, 0, 0x100, false, false, false, true},
      {"sprite mesh of a clear material", "clear.tga", nullptr, 0, 0x10, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PolFile f = skinned_model();
    f.materials[0].textures[1] = c.color;
    if (c.alpha_map) f.materials[0].textures[6] = c.alpha_map;
    f.materials[0].flags = c.flags;
    f.meshes[0]->flags = c.mesh_flags;
    auto v0 = build(f, *archive, 0);
    auto v1 = build(f, *archive, 1);
    ASSERT_TRUE(v0 && v1);
    EXPECT_EQ(v0->materials[0].alpha, c.material_alpha_v0);
    EXPECT_EQ(v1->materials[0].alpha, c.material_alpha_v1);
    EXPECT_EQ(v0->meshes[0].alpha, c.mesh_alpha_v0);
    EXPECT_EQ(v1->meshes[0].alpha, c.mesh_alpha_v1);
    // One mesh is drawn, the floor being left out, so the model's flag equals that mesh's.
    EXPECT_EQ(v1->has_alpha, c.mesh_alpha_v1);
  }
}

TEST(ModelMeshes, SubMaterialsDefaultMaterialFloorAndBounds) {
  auto archive = textures({{"a.tga", tga(false)}, {"b.tga", tga(false)}, {"blend.tga", tga(false)}});
  PolFile f = skinned_model();
  PolMaterial first;
  first.name = "first";
  PolMaterial group;
  group.name = "group";
  PolMaterial sub_a, sub_b, blend_a, blend_b;
  sub_a.textures[1] = "a.tga";
  blend_a.textures[1] = "b.tga";
  blend_b.textures[1] = "blend.tga";
  blend_b.uv_tiling = {2, 3};
  // sub_b has two sub-materials of its own: they fold into one material, with b.tga as the colour
  // map and blend.tga as the blend texture with its own tiling.
  sub_b.sub_materials = {blend_a, blend_b};
  group.sub_materials = {sub_a, sub_b};
  // The flattened order is first 0, sub_a 1, sub_b 2. A triangle with material 1 and sub-material
  // 1 therefore ends at 1 + 1 = 2.
  f.materials = {first, group};
  f.meshes[0]->material = 1;
  for (auto& t : f.meshes[0]->triangles) t.sub_material = 1;
  auto m = build(f, *archive);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->materials.size(), 3u);
  ASSERT_EQ(m->meshes.size(), 1u) << "the floor mesh is not drawn, and sub-material 0 has no triangles";
  EXPECT_EQ(m->meshes[0].material, 2u);
  EXPECT_TRUE(m->materials[2].blend_texture);
  EXPECT_EQ(m->materials[2].blend_uv_tiling, (std::array<float, 2>{2, 3}));
  ASSERT_TRUE(m->collision);
  EXPECT_EQ(m->collision->triangles.size(), 4u);
  EXPECT_EQ(m->collision->edges.size(), 6u);
  EXPECT_EQ(m->bbox_min, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(m->bbox_max, (std::array<float, 3>{2, 1, 1})) << "the floor mesh counts towards the bounds";
  EXPECT_EQ(m->meshes[0].bbox_max, (std::array<float, 3>{1, 1, 0.5f}));

  // Meshes but no materials: one plain material for all of them.
  PolFile bare = skinned_model();
  bare.materials.clear();
  auto b = build(bare, *archive);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->materials.size(), 1u);
  EXPECT_EQ(b->meshes[0].material, 0u);
  EXPECT_TRUE(b->materials[0].textures.empty());

  // Without a "collision" mesh, meshes flagged as floor give link-less floor triangles and stay drawn.
  PolFile flagged = skinned_model();
  flagged.meshes[1]->name = "ground";
  flagged.meshes[1]->flags = kMeshHeightDetection;
  // The same mesh is pushed a second time by pointer, to give 2 * 4 = 8 floor triangles and, with
  // the body, 3 drawn meshes.
  flagged.meshes.push_back(flagged.meshes[1]);
  auto g = build(flagged, *archive);
  ASSERT_TRUE(g && g->collision);
  EXPECT_EQ(g->collision->triangles.size(), 8u);
  EXPECT_TRUE(g->collision->edges.empty());
  EXPECT_EQ(g->collision->triangles[0].neighbours[0], -1);
  EXPECT_EQ(g->meshes.size(), 3u);

  // An empty file is not a failure: it gives a model with no floor and bounds of zero.
  PolFile nothing;
  auto n = build(nothing, *archive);
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->collision);
  EXPECT_EQ(n->bbox_max, (std::array<float, 3>{0, 0, 0}));
}

}  // namespace

}  // namespace model_build_test
