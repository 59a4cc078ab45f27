// ".3de" effects: a text of "オブジェクト" blocks with Japanese keys, read into
// an S3deEffect definition, and the same definition in the data-file form
// (an ".txtex" file of emitters). Textures and polygon models named by the
// objects are loaded above this layer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "formats/data/ex.h"
#include "formats/model3d/value_lists.h"

namespace model3d::s3de {

// A value drawn per particle from a base and a spread.
struct S3deRange {
  float base = 0;
  float spread = 0;
  bool operator==(const S3deRange&) const = default;
};

using Pair = std::array<float, 2>;

enum S3deKind : int32_t { kKindBillboard = 0, kKindPolygon = 1, kKindCamera = 2 };

struct S3deObject {
  std::string name;
  std::vector<int32_t> damage_list;
  std::vector<S3dePositionKey> position_keys;
  std::vector<S3deScalarKey> size_keys, size_x_keys, size_y_keys, alpha_keys;
  std::vector<S3deVectorKey> rotation_keys, mul_color_keys, add_color_keys;
  std::optional<std::string> texture_name;
  std::optional<std::string> polygon_name;
  S3deRange begin_size, end_size, begin_size_x, end_size_x, begin_size_y, end_size_y;
  S3deRange offset_x, offset_y, offset_z;
  S3deRange speed, acceleration, move_distance, move_curve;
  S3deRange begin_rot_x, end_rot_x, begin_rot_y, end_rot_y, begin_rot_z, end_rot_z;
  Pair revolution_angle_x{}, revolution_angle_y{}, revolution_angle_z{};
  Pair revolution_distance_x{}, revolution_distance_y{}, revolution_distance_z{};
  S3deRange alpha_fade_in_frame, alpha_fade_out_frame;
  int32_t move_type = 0;
  int32_t blend_type = 0;
  int32_t kind = 0;
  int32_t create_pos_type = 0;
  int32_t emitter_link_type = 0;
  int32_t posture_type = 0;
  int32_t dir_type = 0;
  float create_distance = 0;
  int32_t count = 0;
  std::array<float, 3> direction{};
  float direction_angle = 0;
  float mass = 0;
  float air_resistance = 0;
  int32_t child_frame = 0;
  float child_frame_spread = 0;
  float texture_anime_frame = 1.0f;
  bool soft_fog_edge = false;
  bool free_fall = false;
  bool operator==(const S3deObject&) const = default;
};

struct S3deEffect {
  std::string name;
  std::vector<S3deObject> objects;
  int32_t loop_begin_frame = -1;
  int32_t loop_end_frame = -1;
  bool operator==(const S3deEffect&) const = default;
};

// The whole text (UTF-8); none when any part of it does not read.
std::optional<S3deEffect> parse_3de(std::string_view text);
// The data-file form; never fails (an absent emitter list gives no objects).
S3deEffect effect_from_ex(const data::ex::ExFile& file, core::TextEncoding encoding);

}  // namespace model3d::s3de
