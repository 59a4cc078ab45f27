// Drawable models: the records the renderers, the motion player and the
// floor queries work on, built from a parsed POL file after its mesh
// settings were applied, and loaded by name from a plugin's data archive.
//
// A CrModel is immutable once built and shared by handle between the
// plugin's model cache, instances and effect objects. Only its motion cache
// changes afterwards, under its own mutex, which is never held while a file
// is read: two loads of one motion may both read it, and the later insert
// replaces the earlier one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "formats/archive/archive.h"
#include "formats/model3d/amt.h"
#include "formats/model3d/mot.h"
#include "formats/model3d/pol.h"
#include "scene3d/floor.h"
#include "scene3d/texture.h"

namespace scene3d {

// One corner of a drawn triangle, in the layout the vertex stage reads.
struct CrVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  std::array<float, 2> uv{};
  std::array<int32_t, 4> bone_index{};
  std::array<float, 4> bone_weight{};
  std::array<float, 2> light_uv{};
  std::array<float, 4> color{1, 1, 1, 1};
  std::array<float, 4> tangent{1, 0, 0, 1};  // x, y, z, handedness
  float blend_weight = 0;
  std::array<float, 2> blend_uv{};
};
static_assert(sizeof(CrVertex) == 116, "the vertex stage reads 116-byte vertices");

using SharedTexture = std::shared_ptr<const model::Texture3d>;

struct CrMaterial {
  std::vector<SharedTexture> textures;  // the colour map, then its animation frames
  std::array<float, 2> uv_tiling{1, 1};
  std::array<float, 2> blend_uv_tiling{1, 1};
  SharedTexture specular_map, alpha_map, light_map, normal_map, blend_texture;
  int32_t flags = 0;
  float specular_level = 0;
  float shininess = 0;
  float shadow_darkness = 1;
  float rim_exponent = 0;
  std::array<float, 3> rim_color{};
  bool alpha = false;
};

struct CrMesh {
  std::string name;
  std::vector<CrVertex> vertices;  // three per triangle, an unindexed list
  std::vector<uint16_t> indices;   // empty for models built from POL files
  std::array<float, 3> bbox_min{}, bbox_max{};
  uint64_t material = 0;
  std::array<float, 2> uv_scroll{};
  uint32_t flags = 0;
  std::array<float, 3> edge_color{};
  float edge_size = 0;
  std::array<float, 3> specular_color{};
  float specular_power = 0;
  bool alpha = false;  // drawn in the blended pass
  bool hidden = false;
  GpuNames gpu;  // vertex array, vertex buffer and (with indices) index buffer of the last context
};

struct CrBone {
  math::Mat4 matrix = math::kIdentity;  // R(rotation) * T(position)
  uint64_t index = 0;
  std::string name;
  int32_t parent = -1;  // always an earlier bone
};

using SharedMotion = std::shared_ptr<const model3d::parser::CrMotion>;

struct CrModel {
  std::string name;
  std::vector<CrMesh> meshes;
  std::vector<CrMaterial> materials;
  std::vector<CrBone> bones;
  std::vector<uint64_t> bone_slots;  // per POL bone in file order: its index in `bones`
  std::optional<collision::CrFloorMesh> collision;
  std::map<int32_t, uint64_t> bone_ids;
  std::array<float, 3> bbox_min{}, bbox_max{};
  bool has_alpha = false;
  uint64_t serial = next_serial();

  mutable std::mutex motions_mutex;
  mutable std::map<std::string, SharedMotion, std::less<>> motions;
};

namespace model {

// Bone hierarchies deeper or wider than the vertex stage's bone buffer do not load.
constexpr std::size_t kMaxBones = 308;
// Texture slots of a POL material.
enum TextureType : std::size_t {
  kColorMap = 1,
  kSpecularMap = 4,
  kAlphaMap = 6,
  kLightMap = 7,
  kNormalMap = 8,
};
// An edge size of 0 in the file means this outline width.
constexpr float kDefaultEdgeSize = 0.003f;

SharedTexture load_texture(const archive::Archive& archive, std::string_view model_name, std::string_view file_name);

// Converts one bone, its parents first, and answers its index. Fails on a
// parent id that names no bone and on a parent chain that comes back to
// itself.
std::optional<uint64_t> build_bone(const model3d::parser::PolFile& pol, const model3d::parser::PolBone& bone,
                                   std::vector<CrBone>& bones, std::map<int32_t, uint64_t>& bone_ids);
CrMaterial build_material(const model3d::parser::PolMaterial& material, const model3d::parser::AmtFile* amt,
                          const archive::Archive& archive, std::string_view model_name, int32_t variant);
// Sorts and normalises the weights of the vertices it uses in place.
std::optional<CrMesh> build_mesh(model3d::parser::PolMesh& mesh, uint32_t sub_material, uint64_t material_index,
                                 const std::vector<CrMaterial>& materials, const std::map<int32_t, uint64_t>& bone_ids,
                                 bool has_bones, int32_t variant);
// The whole build; none when the bones do not convert.
std::shared_ptr<CrModel> build_model(model3d::parser::PolFile& pol, const model3d::parser::AmtFile* amt,
                                     const archive::Archive& archive, std::string_view name, int32_t variant);

// The last component of a model name; a separator at its very end is ignored.
std::string_view model_base_name(std::string_view name);

std::shared_ptr<const CrModel> load_model(const archive::Archive& archive, std::string_view name, int32_t variant,
                                          core::TextEncoding encoding);
SharedMotion load_motion(const CrModel& model, std::string_view motion_name, const archive::Archive& archive,
                         int32_t variant, core::TextEncoding encoding);
bool motion_is_loaded(const CrModel& model, std::string_view motion_name);

// The loader the effect loaders take, reading names in the given encoding.
ModelLoader model_loader(core::TextEncoding encoding);

}  // namespace model
}  // namespace scene3d
