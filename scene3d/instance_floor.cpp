// Instance and plugin floor queries.
#include "scene3d/instance_floor.h"

namespace scene3d::collision {

const CrFloorMesh* instance_floor(const crestor::CrInstance& instance) {
  if (instance.floor) return &*instance.floor;
  if (instance.model && instance.model->collision) return &*instance.model->collision;
  return nullptr;
}

std::optional<float> instance_floor_height(const crestor::CrInstance& instance, float x, float z) {
  const CrFloorMesh* floor = instance_floor(instance);
  if (!floor) return std::nullopt;
  return floor_height_at(*floor, x, -z);
}

std::optional<Vec3> instance_move_on_floor(const crestor::CrInstance& instance, float from_x, float from_z, float to_x,
                                           float to_z, float radius) {
  const CrFloorMesh* floor = instance_floor(instance);
  if (!floor) return std::nullopt;
  auto moved = move_on_floor(*floor, from_x, -from_z, to_x, -to_z, radius);
  if (!moved) return std::nullopt;
  auto height = floor_height_at(*floor, (*moved)[0], (*moved)[1]);
  if (!height) return std::nullopt;
  return Vec3{(*moved)[0], *height, -(*moved)[1]};
}

CrFloorMesh* ensure_instance_floor(crestor::CrInstance& instance) {
  if (!instance.floor) {
    if (!instance.model || !instance.model->collision) return nullptr;
    instance.floor = clone_floor(*instance.model->collision);
  }
  return &*instance.floor;
}

bool instance_optimize_path(crestor::CrInstance& instance) {
  CrFloorMesh* floor = ensure_instance_floor(instance);
  return floor && optimize_path(*floor);
}

const CrFloorMesh& build_floor_triangles(crestor::CrPlugin& plugin) {
  std::vector<FloorPlacement> placements;
  for (const auto& slot : plugin.instances) {
    if (!slot || !slot->model || !slot->model->collision) continue;
    placements.push_back({slot->model.get(), &*slot->model->collision, slot->world_matrix});
  }
  return build_world_floor(plugin.world_floor, placements);
}

}  // namespace scene3d::collision
