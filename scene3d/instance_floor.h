// Floor queries on one instance (its own floor, else its model's, in script
// coordinates: z is negated on the way in and out) and on the plugin's world
// floor, which joins every placed instance's floor.
#pragma once

#include <optional>

#include "scene3d/plugin.h"

namespace scene3d::collision {

const CrFloorMesh* instance_floor(const crestor::CrInstance& instance);
std::optional<float> instance_floor_height(const crestor::CrInstance& instance, float x, float z);
std::optional<Vec3> instance_move_on_floor(const crestor::CrInstance& instance, float from_x, float from_z, float to_x,
                                           float to_z, float radius);
// Gives the instance its own copy of its model's floor when it has none yet.
CrFloorMesh* ensure_instance_floor(crestor::CrInstance& instance);
bool instance_optimize_path(crestor::CrInstance& instance);
// The world floor of the live instances whose models have floors, placed by
// their world matrices; rebuilt only when a placement changed.
const CrFloorMesh& build_floor_triangles(crestor::CrPlugin& plugin);
// The floor point under a screen position, through the plugin's camera and
// projection: on the world floor, or on one instance's floor as stored.
std::optional<Vec3> eye_ray_floor_hit(crestor::CrPlugin& plugin, float screen_x, float screen_y);
std::optional<Vec3> instance_eye_ray_hit(crestor::CrPlugin& plugin, int64_t index, float screen_x, float screen_y);

}  // namespace scene3d::collision
