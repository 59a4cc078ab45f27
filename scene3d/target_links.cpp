// Target access for effect evaluation.
#include "scene3d/target_links.h"

#include "scene3d/motion.h"

namespace scene3d::crestor {

const CrInstance* TargetLinks::target(int64_t slot) const {
  // Checked before the cast, so a negative or large slot never indexes the two-element array.
  if (slot != 0 && slot != 1) return nullptr;
  int32_t number = m_targets[static_cast<std::size_t>(slot)];
  // A negative number or one past the table means no target; an empty record is turned into null
  // below. The pointer returned refers into the caller's instance table, which must outlive its
  // use.
  if (number < 0 || static_cast<std::size_t>(number) >= m_instances.size()) return nullptr;
  const auto& record = m_instances[static_cast<std::size_t>(number)];
  return record ? &*record : nullptr;
}

std::optional<math::Mat4> TargetLinks::bone_matrix(int64_t slot, std::string_view bone_name) const {
  const CrInstance* in = target(slot);
  if (!in) return std::nullopt;
  // Stays -1 when the target has no model or no bone matches. That is not an early exit:
  // bone_world_matrix receives the -1 and its result is returned.
  int64_t index = -1;
  if (in->model) {
    const auto& bones = in->model->bones;
    for (std::size_t k = 0; k < bones.size(); ++k) {
      if (bones[k].name == bone_name) {
        index = static_cast<int64_t>(k);
        break;
      }
    }
  }
  return bone_world_matrix(*in, index);
}

std::optional<math::Vec3> TargetLinks::bone_position(int64_t slot, std::string_view bone_name,
                                                     const math::Vec3& offset) const {
  auto m = bone_matrix(slot, bone_name);
  if (!m) return std::nullopt;
  return math::transform_point(*m, offset);
}

std::optional<TargetColumn> TargetLinks::column(int64_t slot) const {
  const CrInstance* in = target(slot);
  if (!in) return std::nullopt;
  // Copies of the values, so the result stays valid after the instance changes.
  return TargetColumn{in->pos, in->column_pos, in->column_radius, in->column_height, in->column_angle};
}

}  // namespace scene3d::crestor
