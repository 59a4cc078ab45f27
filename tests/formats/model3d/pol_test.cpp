// The POL reader: files written from records read back as those records, the
// edge cases of the format as a table, and hostile counts and truncations
// refused with their reason.
#include <gtest/gtest.h>

#include <cmath>

#include "core/buffer.h"
#include "formats/model3d/pol.h"
#include "testing/model3d_writers.h"
#include "tests/formats/model3d/model3d_fixtures.h"

namespace pol_test {

namespace {

using namespace model3d::parser;
using model3d::ReadError;
using Kind = ReadError::Kind;
using testing_support::ByteVec;
using testing_support::write_pol;

constexpr auto kUtf8 = core::TextEncoding::Utf8;

model3d::ReadResult<PolFile> read(const ByteVec& b) { return read_pol(b, kUtf8); }

TEST(Pol, FilesOfEveryVersionReadBackAsTheirRecords) {
  for (int32_t version : {1, 2, 4}) {
    const PolFile rec = model3d_fixtures::sample_pol(version);
    auto got = read(write_pol(rec));
    ASSERT_TRUE(got) << "version " << version << ": " << model3d::kind_name(got.error().kind) << " at "
                     << got.error().offset;
    EXPECT_EQ(*got, rec) << "version " << version;
  }
}

TEST(Pol, EveryTruncationOfAValidFileIsRefused) {
  for (int32_t version : {1, 2, 4}) {
    const ByteVec file = write_pol(model3d_fixtures::sample_pol(version));
    for (std::size_t n = 0; n < file.size(); ++n)
      ASSERT_FALSE(read(ByteVec(file.begin(), file.begin() + n))) << "version " << version << " cut at " << n;
    ByteVec longer = file;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    EXPECT_TRUE(read(longer)) << "bytes after the last bone are not read";
  }
}

// A file of one mesh and nothing else, from the bytes of its mesh record.
ByteVec one_mesh_file(int32_t version, const ByteVec& mesh_record, uint32_t materials = 0) {
  core::BufferWriter w;
  w.write_bytes_at("POL\0", 4);
  w.write_i32(version);
  w.write_u32(materials);
  w.write_i32(1);
  w.write_bytes_at(mesh_record.data(), mesh_record.size());
  w.write_i32(0);
  return w.take();
}

// The bytes of a mesh record written from a record.
ByteVec mesh_bytes(int32_t version, const PolMesh& mesh) {
  PolFile f;
  f.version = version;
  f.meshes = {mesh};
  ByteVec file = write_pol(f);
  return ByteVec(file.begin() + 16, file.end() - 4);
}

PolMesh bare_mesh(std::string name) {
  PolMesh m;
  m.name = std::move(name);
  return m;
}

TEST(Pol, EdgeCases) {
  struct Row {
    const char* what;
    int32_t version;
    PolMesh mesh;
    std::function<void(const PolMesh&)> check;
  };
  PolMesh rebased = bare_mesh("m");
  rebased.uvs = {{0, 0}, {1, 1}};
  rebased.light_uvs = {{0, 0}};
  rebased.blend_uvs = {{0, 0}};
  PolTriangle t;
  t.light_uv = {0, 0xFFFFFFFEu, 5};  // written plus 2: file indices 2, 0, 7
  t.blend_uv = {0, 0xFFFFFFFDu, 1};  // written plus 3: file indices 3, 0, 4
  rebased.triangles = {t};
  PolMesh no_light = bare_mesh("m");
  no_light.uvs = {{0, 0}};
  PolTriangle plain;
  plain.vertex = {1, 2, 3};
  plain.uv = {4, 5, 6};
  plain.color = {7, 8, 9};
  no_light.triangles = {plain};
  PolMesh bad_material = bare_mesh("m");
  bad_material.material = 5;
  const Row rows[] = {
      {"(alpha) and (both) give 0x108", 2, bare_mesh("x(alpha)y(both)"),
       [](const PolMesh& m) { EXPECT_EQ(m.flags, 0x108u); }},
      {"a capital marker sets nothing", 2, bare_mesh("x(Alpha)(BOTH)"),
       [](const PolMesh& m) { EXPECT_EQ(m.flags, 0u); }},
      {"every marker", 1, bare_mesh("(nolighting)(nomakeshadow)(env)(both)(sprite)(alpha)"),
       [](const PolMesh& m) { EXPECT_EQ(m.flags, 0x11Fu); }},
      {"light and blend uv indices rebased with wrap-around", 4, rebased,
       [](const PolMesh& m) {
         EXPECT_EQ(m.triangles[0].light_uv, (Corners{0, 0xFFFFFFFEu, 5}));
         EXPECT_EQ(m.triangles[0].blend_uv, (Corners{0, 0xFFFFFFFDu, 1}));
         EXPECT_EQ(m.flags, kMeshHasLightUv);
       }},
      {"a triangle of a mesh without light uvs carries no light-uv group", 2, no_light,
       [](const PolMesh& m) {
         EXPECT_EQ(m.triangles[0].light_uv, (Corners{0, 0, 0}));
         EXPECT_EQ(m.triangles[0].color, (Corners{7, 8, 9}));
       }},
      {"a material index past the list becomes 0", 2, bad_material,
       [](const PolMesh& m) { EXPECT_EQ(m.material, 0u); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto got = read(one_mesh_file(row.version, mesh_bytes(row.version, row.mesh)));
    ASSERT_TRUE(got) << model3d::kind_name(got.error().kind);
    ASSERT_EQ(got->meshes.size(), 1u);
    ASSERT_TRUE(got->meshes[0]);
    row.check(*got->meshes[0]);
  }
}

TEST(Pol, SlotWordOtherThanZeroIsAnEmptySlot) {
  for (uint32_t word : {1u, 7u, 0xFFFFFFFFu}) {
    core::BufferWriter w;
    w.write_bytes_at("POL\0", 4);
    w.write_i32(2);
    w.write_u32(0);
    w.write_i32(2);
    w.write_u32(word);
    const ByteVec mesh = mesh_bytes(2, bare_mesh("after"));
    w.write_bytes_at(mesh.data(), mesh.size());
    w.write_i32(0);
    auto got = read(w.take());
    ASSERT_TRUE(got);
    ASSERT_EQ(got->meshes.size(), 2u);
    EXPECT_FALSE(got->meshes[0]);
    ASSERT_TRUE(got->meshes[1]);
    EXPECT_EQ(got->meshes[1]->name, "after");
  }
}

TEST(Pol, VersionTwoColourCutAfterItsThirdByteIsAccepted) {
  PolMesh m = bare_mesh("m");
  m.colors = {{1, 0, 1}};
  ByteVec mesh = mesh_bytes(2, m);
  // Keep the record up to the colour's third byte: name, material, four
  // empty lists up to the colours, the colour count and three bytes.
  const std::size_t colour_end = 2 + 4 + 4 * 3 + 4 + 3;
  ByteVec file = one_mesh_file(2, ByteVec(mesh.begin(), mesh.begin() + 4 + colour_end));
  file.resize(file.size() - 4);  // no bone count either
  auto got = read(file);
  ASSERT_FALSE(got);
  // The colour took its three bytes; what fails is the alpha count after it.
  EXPECT_EQ(got.error(), (ReadError{Kind::Truncated, file.size()}));
}

TEST(Pol, WeightCountsPerVersion) {
  // Version 2 counts weights in 16 bits: 65535 of them read whole.
  PolMesh wide = bare_mesh("m");
  wide.vertices = {{std::vector<PolWeight>(65535, PolWeight{3, 0.5f}), {}}};
  auto got = read(one_mesh_file(2, mesh_bytes(2, wide)));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->meshes[0]->vertices[0].weights.size(), 65535u);
  EXPECT_EQ(got->meshes[0]->vertices[0].weights[65534], (PolWeight{3, 0.5f}));

  // Version 1 counts them in 31 bits: the top bit refuses the file.
  PolMesh one = bare_mesh("m");
  one.vertices = {{{{1, 1.0f}}, {}}};
  ByteVec mesh = mesh_bytes(1, one);
  const std::size_t count_at = 4 + 2 + 4 + 4 + 12;  // slot, name, material, vertex count, position
  mesh[count_at + 3] = 0x80;
  auto refused = read(one_mesh_file(1, mesh));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::TopBitSet);
}

TEST(Pol, TexturesByType) {
  core::BufferWriter w;
  w.write_bytes_at("POL\0", 4);
  w.write_i32(4);
  w.write_u32(1);
  w.write_cstring("mat");
  w.write_i32(0);  // plain
  w.write_u32(4);
  auto texture = [&](const char* name, int32_t type, float p1, float p2) {
    w.write_cstring(name);
    w.write_i32(type);
    w.write_f32(p1);
    w.write_f32(p2);
  };
  texture("first.tga", 1, 2, 3);
  texture("nine.tga", 9, 4, 5);
  texture("second.tga", 1, 6, 7);
  texture("light.tga", 7, 8, 9);
  w.write_i32(0);  // end word
  w.write_i32(0);  // meshes
  w.write_i32(0);  // bones
  auto got = read(w.take());
  ASSERT_TRUE(got);
  const PolMaterial& m = got->materials[0];
  EXPECT_EQ(m.textures[1], "second.tga");
  EXPECT_EQ(m.uv_tiling, (Vec2{6, 7}));
  EXPECT_EQ(m.textures[7], "light.tga");
  int present = 0;
  for (const auto& t : m.textures) present += t.has_value();
  EXPECT_EQ(present, 2) << "the type-9 entry is dropped";
}

TEST(Pol, CoordinateAndRotationConversions) {
  const Vec3 p = position_from_file(10, -20, 30);
  EXPECT_EQ(p, (Vec3{10 * 0.0254f, -20 * 0.0254f, -(30 * 0.0254f)}));
  EXPECT_EQ(normal_from_file(0.5f, -1, 2), (Vec3{0.5f, -1, -2}));
  // Stored (w, x, y, z) = (1, 2, 3, 4): (-2, -3, 4, 1) over its length.
  const Quat q = rotation_from_file(1, 2, 3, 4);
  const double len = std::sqrt(30.0);
  const double want[] = {-2 / len, -3 / len, 4 / len, 1 / len};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], want[i], 1e-7) << i;
  // In 32-bit floats: the length is the root of x x + y y + z z + w w of the
  // mirrored quaternion, and each component is divided by it.
  const float stored[][4] = {{1, 2, 3, 4},
                             {0.3f, -0.7f, 0.1f, 0.2f},
                             {0.9f, 0.1f, 0.3f, -0.2f},
                             {0.5f, 0.5f, 0.5f, 0.5f},
                             {-0.12f, 0.98f, 0.05f, 0.11f},
                             {7, -3, 11, 0.25f}};
  for (const auto& r : stored) {
    const Quat m = {-r[1], -r[2], r[3], r[0]};
    const float len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]);
    EXPECT_EQ(rotation_from_file(r[0], r[1], r[2], r[3]), (Quat{m[0] / len, m[1] / len, m[2] / len, m[3] / len}))
        << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
  }
  EXPECT_EQ(rotation_from_file(0, 0, 0, 0), (Quat{0, 0, 0, 1}));
  EXPECT_EQ(rotation_from_file(NAN, 0, 0, 0), (Quat{0, 0, 0, 1}));
  // Components whose squares overflow a float still give a unit rotation;
  // without a finite length the rotation is the identity, never NaN or zero.
  const Quat big = rotation_from_file(3e38f, 3e38f, 0, 0);
  EXPECT_NEAR(big[0], -0.70710678, 1e-7);
  EXPECT_NEAR(big[3], 0.70710678, 1e-7);
  EXPECT_EQ(rotation_from_file(INFINITY, 1, 0, 0), (Quat{0, 0, 0, 1}));
  // Nor do components whose squares fall below the normal floats.
  const Quat tiny = rotation_from_file(1e-22f, 1e-22f, 0, 0);
  EXPECT_NEAR(tiny[0], -0.70710678, 1e-7);
  EXPECT_NEAR(tiny[3], 0.70710678, 1e-7);

  // The same numbers through a bone record.
  PolFile f;
  f.version = 1;
  f.bones = {{q, "b", 3, -1, p}};
  auto got = read(write_pol(f));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bones[0].position, p);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got->bones[0].rotation[i], want[i], 1e-7);
}

// Builds a header and a material list from words, for the refusal table.
struct Words {
  core::BufferWriter w;
  Words& magic(const char* m = "POL") {
    w.write_bytes_at(m, 4);
    return *this;
  }
  Words& i32(int32_t v) {
    w.write_i32(v);
    return *this;
  }
  Words& name(const char* n) {
    w.write_cstring(n);
    return *this;
  }
  Words& raw(const ByteVec& b) {
    w.write_bytes_at(b.data(), b.size());
    return *this;
  }
  ByteVec take() { return w.take(); }
};

TEST(Pol, HostileFilesAreRefusedWithTheirReason) {
  ByteVec unterminated = Words().magic().i32(1).i32(1).take();
  unterminated.insert(unterminated.end(), 20, 'a');
  struct Row {
    const char* what;
    ByteVec file;
    Kind kind;
  };
  const Row rows[] = {
      {"magic", Words().magic("POX").i32(1).i32(0).i32(0).i32(0).take(), Kind::BadMagic},
      {"version 0", Words().magic().i32(0).i32(0).i32(0).i32(0).take(), Kind::BadVersion},
      {"version 3", Words().magic().i32(3).i32(0).i32(0).i32(0).take(), Kind::BadVersion},
      {"version 5", Words().magic().i32(5).i32(0).i32(0).i32(0).take(), Kind::BadVersion},
      {"material count with its top bit", Words().magic().i32(1).i32(INT32_MIN).take(), Kind::TopBitSet},
      {"material count past the data", Words().magic().i32(1).i32(0x7FFFFFFF).i32(0).take(), Kind::CountTooLarge},
      {"negative mesh count", Words().magic().i32(1).i32(0).i32(-1).take(), Kind::NegativeCount},
      {"mesh count past the data", Words().magic().i32(1).i32(0).i32(1000).i32(0).take(), Kind::CountTooLarge},
      {"negative bone count", Words().magic().i32(1).i32(0).i32(0).i32(-1).take(), Kind::NegativeCount},
      {"bone count past the data", Words().magic().i32(1).i32(0).i32(0).i32(2).raw(ByteVec(60, 0)).take(),
       Kind::CountTooLarge},
      {"vertex count past the data",
       Words().magic().i32(1).i32(0).i32(1).i32(0).name("m").i32(0).i32(0x10000000).take(), Kind::CountTooLarge},
      {"triangle count past the data",
       Words().magic().i32(2).i32(0).i32(1).i32(0).name("m").i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(100).take(),
       Kind::CountTooLarge},
      {"name without its zero", unterminated, Kind::Unterminated},
      {"version 4 end word", Words().magic().i32(4).i32(1).name("m").i32(0).i32(0).i32(1).take(), Kind::BadWord},
      {"version 4 group reserved word", Words().magic().i32(4).i32(1).name("g").i32(1).i32(9).i32(0).take(),
       Kind::BadWord},
      {"negative group size", Words().magic().i32(4).i32(1).name("g").i32(1).i32(0).i32(-1).take(),
       Kind::NegativeCount},
      {"second-level group of three",
       Words().magic().i32(4).i32(1).name("g").i32(1).i32(0).i32(1).name("h").i32(1).i32(0).i32(3).take(),
       Kind::BadGroupSize},
      // The third level is refused at its group word: nothing below it is read.
      {"group at depth 2",
       Words()
           .magic()
           .i32(4)
           .i32(1)
           .name("g")
           .i32(1)
           .i32(0)
           .i32(1)
           .name("h")
           .i32(1)
           .i32(0)
           .i32(2)
           .name("i")
           .i32(1)
           .raw(ByteVec(40, 1))
           .take(),
       Kind::GroupTooDeep},
  };
  for (const Row& row : rows) {
    auto got = read(row.file);
    ASSERT_FALSE(got) << row.what;
    EXPECT_EQ(got.error().kind, row.kind) << row.what << ": " << model3d::kind_name(got.error().kind);
    EXPECT_FALSE(parse_pol(row.file, kUtf8)) << row.what;
  }
}

TEST(Pol, NegativeListCountsReadAsEmpty) {
  auto got = read(Words()
                      .magic()
                      .i32(1)
                      .i32(0)
                      .i32(1)
                      .i32(0)
                      .name("m")
                      .i32(0)
                      .i32(-5)  // vertices
                      .i32(-1)  // uvs
                      .i32(-1)  // light uvs
                      .i32(-3)  // colours
                      .i32(-9)  // triangles
                      .i32(0)
                      .i32(0)  // the two words of version 1
                      .i32(0)
                      .take());
  ASSERT_TRUE(got) << model3d::kind_name(got.error().kind);
  EXPECT_EQ(*got->meshes[0], bare_mesh("m"));
}

TEST(Pol, NamesDecodeFromTheGameEncoding) {
  // "腕" in Shift-JIS.
  auto got = read_pol(
      Words().magic().i32(1).i32(0).i32(0).i32(1).raw({0x98, 0x72, 0}).i32(0).i32(-1).raw(ByteVec(28, 0)).take(),
      core::TextEncoding::ShiftJis);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bones[0].name, "腕");
}

}  // namespace

}  // namespace pol_test
