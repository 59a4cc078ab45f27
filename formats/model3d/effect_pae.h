// ".pae" particle effects: a text of "オブジェクト" blocks with Japanese keys,
// read into a ParticleEffect definition. Textures and polygon models are
// loaded above this layer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace model3d::particle {

using Vec3 = std::array<float, 3>;

// The kinds of a position unit, numbered as the scripts see them (3 is unused).
enum class PosUnitKind : int32_t {
  None = 0,
  Target = 1,
  Bone = 2,
  RandomDirection = 4,
  RandomDirectionYPlus = 5,
  Absolute = 6,
};

struct ParticlePosUnit {
  PosUnitKind kind = PosUnitKind::None;
  int32_t slot = 0;  // target and bone
  std::string bone;  // bone
  Vec3 offset{};     // target, bone and absolute (z mirrored)
  float radius = 0;  // random directions
  bool operator==(const ParticlePosUnit&) const = default;
};

// One to three units joined by "+"; the ones the file leaves out are none.
using ParticlePos = std::array<ParticlePosUnit, 3>;

enum ParticleType : int32_t { kBillboard = 0, kPolygon = 1, kSwordBlur = 2, kCameraQuake = 3 };

struct ParticleObject {
  std::string name;
  int32_t type = 0;
  int32_t particle_count = 0;
  std::array<std::optional<ParticlePos>, 2> pos;
  int32_t begin_frame = 0, end_frame = 0;
  int32_t stop_frame = 0;
  int32_t move_type = 1;
  float move_curve = 0;
  Vec3 curve_length{};
  bool dir_type = false;
  bool child_move_dir_type = false;
  int32_t up_vec_type = 0;
  std::array<float, 2> size{};
  std::vector<float> size2, size_x, size_y;
  std::vector<int32_t> size_type, size_x_type, size_y_type;
  Vec3 rotation_begin{}, rotation_end{};
  Vec3 revolution_begin{}, revolution_end{};
  Vec3 revolution_distance_begin{}, revolution_distance_end{};
  float offset_x = 0, offset_y = 0;
  std::vector<std::string> textures;
  float texture_anime_frame = 1.0f;
  int32_t texture_anime_time = 0;
  int32_t blend_type = 0;
  float alpha_fade_in_frame = 0, alpha_fade_out_frame = 0;
  int32_t alpha_fade_in_time = 0, alpha_fade_out_time = 0;
  int32_t frame_reference_type = 0;
  int32_t frame_reference_param = 0;
  int32_t child_frame = 0;
  float child_length = 0;
  float child_begin_slope = 0;
  float child_end_slope = 1.0f;
  float child_create_begin_frame = 0, child_create_end_frame = 0;
  std::vector<int32_t> damage;
  std::optional<std::string> polygon_name;
  bool operator==(const ParticleObject&) const = default;
};

struct ParticleEffect {
  std::string name;
  std::vector<ParticleObject> objects;
  bool operator==(const ParticleEffect&) const = default;
};

// The whole text (UTF-8); none when any part of it does not read.
std::optional<ParticleEffect> parse_pae(std::string_view text);

}  // namespace model3d::particle
