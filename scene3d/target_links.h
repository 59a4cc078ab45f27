// What an effect may ask about the instances in its two target slots while
// it is evaluated: the placement and collision column of a target, and the
// world matrix of one of a target's bones by name. A view of the instance
// table that lives for the evaluation of one instance.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "scene3d/plugin.h"

namespace scene3d::crestor {

// Engine space, as stored.
struct TargetColumn {
  math::Vec3 pos{};
  math::Vec3 column_pos{};
  float column_radius = 0, column_height = 0, column_angle = 0;
};

class TargetLinks {
 public:
  TargetLinks(std::span<const InstanceSlot> instances, std::array<int32_t, 2> targets)
      : m_instances(instances), m_targets(targets) {}

  // The first bone of the target's model named exactly `bone_name` (bytes
  // compared, letter case kept), taken to world space.
  std::optional<math::Mat4> bone_matrix(int64_t slot, std::string_view bone_name) const;
  // The bone's world matrix applied to a point in the bone's space; none
  // when bone_matrix gives none.
  std::optional<math::Vec3> bone_position(int64_t slot, std::string_view bone_name, const math::Vec3& offset) const;
  std::optional<TargetColumn> column(int64_t slot) const;

 private:
  const CrInstance* target(int64_t slot) const;

  std::span<const InstanceSlot> m_instances;
  std::array<int32_t, 2> m_targets;
};

}  // namespace scene3d::crestor
