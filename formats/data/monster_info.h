// Monster display data: the text entries that describe each 3-D monster's view
// name, model, wear effect, scale, position, shadow switches and numbered
// motions. The parser takes the entry as UTF-8 and keeps nothing of a text
// that breaks the format anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/encoding.h"
#include "core/vexlon_string.h"

namespace data::monster_info {

using core::VexlonString;

struct MonsterMotion {
  std::optional<VexlonString> motion_name;
  std::optional<VexlonString> motion_data_name;
  std::optional<VexlonString> motion_effect_name;
  int32_t motion_type = 0;  // 2 for a looping motion
  int32_t begin_frame = 0;
  int32_t end_frame = 0;
  int32_t begin_loop_frame = 0;
  int32_t end_loop_frame = 0;
  friend bool operator==(const MonsterMotion&, const MonsterMotion&) = default;
};

struct MonsterRecord {
  std::vector<MonsterMotion> motions;
  std::optional<VexlonString> view_name;
  std::optional<VexlonString> poly_name;
  std::optional<VexlonString> wear_effect_name;
  float scale = 1.0f;
  float pos_x = 0.0f;
  float pos_y = 0.0f;
  float pos_z = 0.0f;
  float shadow_bone_radius = 0.0f;
  bool make_shadow = true;
  bool draw_shadow = true;
  friend bool operator==(const MonsterRecord&, const MonsterRecord&) = default;
};

// Monster and motion numbers make their lists that long, and a text of a few
// bytes can name 4294967295. The monsters and motions of one text together may
// number at most this many (some megabytes of records); a text that names more
// is refused like any other broken text.
inline constexpr std::size_t kMaxMonsterElements = std::size_t(1) << 16;

// The records a UTF-8 entry text describes, with its strings converted into
// `encoding`; nothing when the text breaks the format.
std::optional<std::vector<MonsterRecord>> parse_monster_info(std::string_view utf8, core::TextEncoding encoding);

}  // namespace data::monster_info
