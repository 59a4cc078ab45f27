// POL polygon models: materials with their texture names, meshes (vertices
// with bone weights, texture coordinates, colours, triangles with per-corner
// normals) and the bone hierarchy, read into a transient PolFile that the
// mesh settings adjust and the model build turns into a drawable model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "formats/model3d/read_error.h"

namespace model3d::parser {

// Lengths in the files are inches; the engine works in metres.
constexpr float kInchToMetre = 0.0254f;
// Texture slots 0 to 8 of a material.
constexpr std::size_t kTextureTypes = 9;

// The flag word of a mesh: markers in its name, the reader and the mesh settings.
enum MeshFlags : uint32_t {
  kMeshNoLighting = 0x1,
  kMeshNoMakeShadow = 0x2,
  kMeshEnvMap = 0x4,
  kMeshBothSides = 0x8,
  kMeshSprite = 0x10,
  kMeshAdditive = 0x20,
  kMeshNoEdge = 0x40,
  kMeshAlpha = 0x100,
  kMeshHasLightUv = 0x200,
  kMeshNoDepthWrite = 0x400,
  kMeshHeightDetection = 0x800,
  kMeshOwnSpecularColor = 0x1000,
  kMeshOwnSpecularPower = 0x2000,
  kMeshNoShadowReceive = 0x4000,
};

enum MaterialFlags : int32_t {
  kMaterialSprite = 1,
  kMaterialAlpha = 2,
};

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // x, y, z, w

struct PolMaterial {
  std::string name;
  std::array<std::optional<std::string>, kTextureTypes> textures;
  Vec2 uv_tiling{1.0f, 1.0f};
  int32_t flags = 0;
  std::vector<PolMaterial> sub_materials;
  bool operator==(const PolMaterial&) const = default;
};

struct PolWeight {
  uint32_t bone_id = 0;
  float weight = 0;
  bool operator==(const PolWeight&) const = default;
};

struct PolVertex {
  std::vector<PolWeight> weights;
  Vec3 position{};
  bool operator==(const PolVertex&) const = default;
};

using Corners = std::array<uint32_t, 3>;

struct PolTriangle {
  Corners vertex{}, uv{}, light_uv{}, color{}, alpha{}, blend_uv{}, blend_weight{};
  std::array<Vec3, 3> normals{};
  uint32_t sub_material = 0;
  bool operator==(const PolTriangle&) const = default;
};

struct PolMesh {
  std::string name;
  std::vector<PolVertex> vertices;
  std::vector<Vec2> uvs, light_uvs;
  std::vector<Vec3> colors;
  std::vector<float> alphas;
  std::vector<Vec2> blend_uvs;
  std::vector<float> blend_weights;
  std::vector<PolTriangle> triangles;
  Vec2 uv_scroll{};
  uint32_t flags = 0;
  uint32_t material = 0;
  std::array<uint8_t, 4> edge_color{};
  float edge_size = 0;
  Vec3 specular_color{};
  float specular_power = 0;
  bool operator==(const PolMesh&) const = default;
};

struct PolBone {
  Quat rotation{0, 0, 0, 1};
  std::string name;
  int32_t id = 0;
  int32_t parent = -1;
  Vec3 position{};
  bool operator==(const PolBone&) const = default;
};

struct PolFile {
  std::vector<PolMaterial> materials;
  std::vector<std::optional<PolMesh>> meshes;
  std::vector<PolBone> bones;
  int32_t version = 1;
  bool operator==(const PolFile&) const = default;
};

// The conversions of the files' mirrored, inch-based space.
Vec3 position_from_file(float x, float y, float z);
Vec3 normal_from_file(float x, float y, float z);
// From the stored order (w, x, y, z) to a unit (x, y, z, w), z kept and x, y
// mirrored; a quaternion without length becomes the identity.
Quat rotation_from_file(float w, float x, float y, float z);
// The mesh flags that the markers in a decoded mesh name set.
uint32_t mesh_flags_from_name(std::string_view name);

// The reader with its reason for refusing a file.
ReadResult<PolFile> read_pol(std::span<const uint8_t> bytes, core::TextEncoding encoding);
std::optional<PolFile> parse_pol(std::span<const uint8_t> bytes, core::TextEncoding encoding);

}  // namespace model3d::parser
