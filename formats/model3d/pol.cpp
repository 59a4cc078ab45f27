// The POL reader: versions 1, 2 and 4, every count held to the bytes left.
#include "formats/model3d/pol.h"

#include <cmath>
#include <limits>

#include "core/try.h"

namespace model3d::parser {

namespace {

using Kind = ReadError::Kind;

// Smallest sizes of the records, so that a count is refused when even its
// smallest records could not fit in what is left of the file.
constexpr uint64_t kMinMaterial = 9;   // name NUL and two words
constexpr uint64_t kMinTexture = 5;    // name NUL and the type
constexpr uint64_t kMinMesh = 4;       // the slot word of an empty slot
constexpr uint64_t kMinBone = 37;      // NUL, id, parent, position, rotation
constexpr uint64_t kMinTriangle = 76;  // vertex, uv and colour groups, normals, sub-material
// Material groups nest two levels below the top at most: deeper is refused.
constexpr int kMaxGroupDepth = 1;

struct Reader {
  ByteCursor cur;
  core::TextEncoding encoding;
  int32_t version;

  ReadResult<Vec3> position() {
    const float x = TRY(cur.f32()), y = TRY(cur.f32()), z = TRY(cur.f32());
    return position_from_file(x, y, z);
  }
  ReadResult<Vec3> normal() {
    const float x = TRY(cur.f32()), y = TRY(cur.f32()), z = TRY(cur.f32());
    return normal_from_file(x, y, z);
  }
  ReadResult<Quat> rotation() {
    const float w = TRY(cur.f32()), x = TRY(cur.f32()), y = TRY(cur.f32()), z = TRY(cur.f32());
    return rotation_from_file(w, x, y, z);
  }

  ReadResult<void> textures(PolMaterial& m) {
    const uint32_t count = TRY(cur.u31());
    TRY(cur.check_fits(count, kMinTexture));
    for (uint32_t i = 0; i < count; ++i) {
      std::string file = TRY(cur.name(encoding));
      const int32_t type = TRY(cur.i32());
      float p1 = 0, p2 = 0;
      if (version == 4) {
        p1 = TRY(cur.f32());
        p2 = TRY(cur.f32());
      }
      if (type < 0 || type >= static_cast<int32_t>(kTextureTypes)) continue;
      m.textures[static_cast<std::size_t>(type)] = std::move(file);
      if (type == 1 && version == 4) m.uv_tiling = {p1, p2};
    }
    return {};
  }

  // Depth is a parameter, never a loop over file data: a group below the
  // second level is refused before anything under it is read, so the nesting
  // is at most three records deep whatever the file says.
  ReadResult<PolMaterial> material(int depth) {
    PolMaterial m;
    m.name = TRY(cur.name(encoding));
    if (m.name.find("(sprite)") != std::string::npos) m.flags |= kMaterialSprite;
    if (m.name.find("(alpha)") != std::string::npos) m.flags |= kMaterialAlpha;
    if (version != 4) {
      TRY(textures(m));
      if (depth == 0) {
        const uint32_t count = TRY(cur.u31());
        TRY(cur.check_fits(count, kMinMaterial - 4));
        m.sub_materials.reserve(count);
        for (uint32_t i = 0; i < count; ++i) m.sub_materials.push_back(TRY(material(depth + 1)));
      }
      return m;
    }
    const int32_t group = TRY(cur.i32());
    if (group == 0) {
      TRY(textures(m));
      if (TRY(cur.i32()) != 0) return cur.fail(Kind::BadWord);
      return m;
    }
    if (depth > kMaxGroupDepth) return cur.fail(Kind::GroupTooDeep);
    if (TRY(cur.i32()) != 0) return cur.fail(Kind::BadWord);
    const int32_t count = TRY(cur.i32());
    if (count < 0) return cur.fail(Kind::NegativeCount);
    if (depth == 1 && count != 2) return cur.fail(Kind::BadGroupSize);
    TRY(cur.check_fits(static_cast<uint32_t>(count), kMinMaterial + 4));
    m.sub_materials.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) m.sub_materials.push_back(TRY(material(depth + 1)));
    return m;
  }

  ReadResult<void> pairs(std::vector<Vec2>& out) {
    const uint32_t count = TRY(cur.count_or_zero());
    TRY(cur.check_fits(count, 8));
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const float u = TRY(cur.f32()), v = TRY(cur.f32());
      out.push_back({u, v});
    }
    return {};
  }

  ReadResult<void> byte_fractions(std::vector<float>& out) {
    const uint32_t count = TRY(cur.count_or_zero());
    TRY(cur.check_fits(count, 1));
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) out.push_back(static_cast<float>(TRY(cur.u8())) / 255.0f);
    return {};
  }

  ReadResult<Corners> corners() {
    Corners c;
    for (auto& v : c) v = TRY(cur.u32());
    return c;
  }

  ReadResult<PolVertex> vertex() {
    PolVertex v;
    v.position = TRY(position());
    const uint32_t count = version == 1 ? TRY(cur.u31()) : TRY(cur.u16());
    TRY(cur.check_fits(count, version == 1 ? 8 : 6));
    v.weights.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t bone = version == 1 ? TRY(cur.u32()) : TRY(cur.u16());
      v.weights.push_back({bone, TRY(cur.f32())});
    }
    return v;
  }

  ReadResult<std::optional<PolMesh>> mesh(const std::vector<PolMaterial>& materials) {
    if (TRY(cur.u32()) != 0) return std::optional<PolMesh>();
    PolMesh m;
    m.name = TRY(cur.name(encoding));
    m.flags = mesh_flags_from_name(m.name);
    m.material = TRY(cur.u32());
    if (m.material >= materials.size()) m.material = 0;

    const uint32_t vertices = TRY(cur.count_or_zero());
    TRY(cur.check_fits(vertices, version == 1 ? 16 : 14));
    m.vertices.reserve(vertices);
    for (uint32_t i = 0; i < vertices; ++i) m.vertices.push_back(TRY(vertex()));
    TRY(pairs(m.uvs));
    TRY(pairs(m.light_uvs));
    if (!m.light_uvs.empty()) m.flags |= kMeshHasLightUv;
    if (version == 4) TRY(pairs(m.blend_uvs));

    const uint32_t colors = TRY(cur.count_or_zero());
    // A stored colour's fourth byte is unused and may be missing at the very end.
    TRY(cur.check_fits(colors, version == 1 ? 12 : 3));
    m.colors.reserve(colors);
    for (uint32_t i = 0; i < colors; ++i) {
      if (version == 1) {
        const float r = TRY(cur.f32()), g = TRY(cur.f32()), b = TRY(cur.f32());
        m.colors.push_back({r, g, b});
      } else {
        const float r = TRY(cur.u8()) / 255.0f, g = TRY(cur.u8()) / 255.0f, b = TRY(cur.u8()) / 255.0f;
        cur.skip_at_most(1);
        m.colors.push_back({r, g, b});
      }
    }
    if (version != 1) TRY(byte_fractions(m.alphas));
    if (version == 4) TRY(byte_fractions(m.blend_weights));

    const uint32_t triangles = TRY(cur.count_or_zero());
    TRY(cur.check_fits(triangles, kMinTriangle));
    m.triangles.reserve(triangles);
    const uint32_t uv_count = static_cast<uint32_t>(m.uvs.size());
    const uint32_t light_count = static_cast<uint32_t>(m.light_uvs.size());
    const std::size_t sub_count = materials.empty() ? 0 : materials[m.material].sub_materials.size();
    for (uint32_t i = 0; i < triangles; ++i) {
      PolTriangle t;
      t.vertex = TRY(corners());
      t.uv = TRY(corners());
      if (!m.light_uvs.empty()) {
        t.light_uv = TRY(corners());
        for (auto& v : t.light_uv) v -= uv_count;  // wraps, like the file's own arithmetic
      }
      if (!m.blend_uvs.empty()) {
        t.blend_uv = TRY(corners());
        for (auto& v : t.blend_uv) v -= uv_count + light_count;
      }
      t.color = TRY(corners());
      if (!m.alphas.empty()) t.alpha = TRY(corners());
      if (!m.blend_weights.empty()) t.blend_weight = TRY(corners());
      for (auto& n : t.normals) n = TRY(normal());
      t.sub_material = TRY(cur.u32());
      if (t.sub_material >= sub_count) t.sub_material = 0;
      m.triangles.push_back(t);
    }
    if (version == 1) TRY(cur.skip(8));
    return m;
  }

  ReadResult<PolBone> bone() {
    PolBone b;
    b.name = TRY(cur.name(encoding));
    b.id = TRY(cur.i32());
    b.parent = TRY(cur.i32());
    b.position = TRY(position());
    b.rotation = TRY(rotation());
    return b;
  }

  ReadResult<PolFile> file() {
    PolFile f;
    auto magic = TRY(cur.bytes(4));
    if (std::memcmp(magic.data(), "POL\0", 4) != 0) return std::unexpected(ReadError{Kind::BadMagic, 0});
    version = TRY(cur.i32());
    if (version != 1 && version != 2 && version != 4) return std::unexpected(ReadError{Kind::BadVersion, 4});
    f.version = version;
    const uint32_t materials = TRY(cur.u31());
    TRY(cur.check_fits(materials, kMinMaterial));
    f.materials.reserve(materials);
    for (uint32_t i = 0; i < materials; ++i) f.materials.push_back(TRY(material(0)));
    const int32_t meshes = TRY(cur.i32());
    if (meshes < 0) return cur.fail(Kind::NegativeCount);
    TRY(cur.check_fits(static_cast<uint32_t>(meshes), kMinMesh));
    f.meshes.reserve(static_cast<std::size_t>(meshes));
    for (int32_t i = 0; i < meshes; ++i) f.meshes.push_back(TRY(mesh(f.materials)));
    const int32_t bones = TRY(cur.i32());
    if (bones < 0) return cur.fail(Kind::NegativeCount);
    TRY(cur.check_fits(static_cast<uint32_t>(bones), kMinBone));
    f.bones.reserve(static_cast<std::size_t>(bones));
    for (int32_t i = 0; i < bones; ++i) f.bones.push_back(TRY(bone()));
    return f;
  }
};

}  // namespace

Vec3 position_from_file(float x, float y, float z) { return {x * kInchToMetre, y * kInchToMetre, -z * kInchToMetre}; }

Vec3 normal_from_file(float x, float y, float z) { return {x, y, -z}; }

Quat rotation_from_file(float w, float x, float y, float z) {
  const Quat q{-x, -y, z, w};
  // The length in 32-bit floats, as every other rotation of the engine.
  const float sq32 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (std::isfinite(sq32) && sq32 >= std::numeric_limits<float>::min()) {
    const float len = std::sqrt(sq32);
    return {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
  }
  // Components whose squares overflow a float or sink below its normal
  // range: the length in double precision still gives their unit rotation,
  // where the float one would give no length or one off by whole percent.
  // A rotation without a finite length is no rotation the renderers can
  // use, and reads as the identity.
  double sq = 0;
  for (float c : q) sq += double{c} * double{c};
  if (!(sq > 0.0) || !std::isfinite(sq)) return {0, 0, 0, 1};
  const double len = std::sqrt(sq);
  Quat out;
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<float>(q[i] / len);
  return out;
}

uint32_t mesh_flags_from_name(std::string_view name) {
  struct Marker {
    std::string_view text;
    uint32_t flag;
  };
  static constexpr Marker kMarkers[] = {
      {"(nolighting)", kMeshNoLighting},
      {"(nomakeshadow)", kMeshNoMakeShadow},
      {"(env)", kMeshEnvMap},
      {"(both)", kMeshBothSides},
      {"(sprite)", kMeshSprite},
      {"(alpha)", kMeshAlpha},
  };
  uint32_t flags = 0;
  for (const Marker& m : kMarkers)
    if (name.find(m.text) != std::string_view::npos) flags |= m.flag;
  return flags;
}

ReadResult<PolFile> read_pol(std::span<const uint8_t> bytes, core::TextEncoding encoding) {
  Reader r{ByteCursor(bytes), encoding, 0};
  return r.file();
}

std::optional<PolFile> parse_pol(std::span<const uint8_t> bytes, core::TextEncoding encoding) {
  auto f = read_pol(bytes, encoding);
  if (!f) return std::nullopt;
  return std::move(*f);
}

}  // namespace model3d::parser
