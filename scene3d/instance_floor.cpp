// Instance and plugin floor queries.
#include "scene3d/instance_floor.h"

#include <cmath>

#include "scene3d/motion.h"

namespace scene3d::collision {

// The instance's own floor hides the model's, so changes made to the copy from
// ensure_instance_floor show in later queries. The pointer aims into the instance or its model and
// holds only until that floor is replaced.
const CrFloorMesh* instance_floor(const crestor::CrInstance& instance) {
  if (instance.floor) return &*instance.floor;
  if (instance.model && instance.model->collision) return &*instance.model->collision;
  return nullptr;
}

// Stored floors run z the other way, so a query at script z 5 looks at floor z -5; the height
// needs no change.
std::optional<float> instance_floor_height(const crestor::CrInstance& instance, float x, float z) {
  const CrFloorMesh* floor = instance_floor(instance);
  if (!floor) return std::nullopt;
  return floor_height_at(*floor, x, -z);
}

std::optional<Vec3> instance_move_on_floor(const crestor::CrInstance& instance, float from_x, float from_z, float to_x,
                                           float to_z, float radius) {
  const CrFloorMesh* floor = instance_floor(instance);
  if (!floor) return std::nullopt;
  // The result is already in floor coordinates, so the height lookup takes it unnegated and only
  // the returned z is flipped: moved {2, -5} comes back with z 5.
  auto moved = move_on_floor(*floor, from_x, -from_z, to_x, -to_z, radius);
  if (!moved) return std::nullopt;
  auto height = floor_height_at(*floor, (*moved)[0], (*moved)[1]);
  if (!height) return std::nullopt;
  return Vec3{(*moved)[0], *height, -(*moved)[1]};
}

// The model is shared and read-only, so a caller that changes the floor needs this copy. Later
// calls return the same copy; nullptr means there was no floor to clone.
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
  for (auto& slot : plugin.instances) {
    // Empty slots and instances without a floor add no placement.
    if (!slot || !slot->model || !slot->model->collision) continue;
    // A placement changed since the matrix was made: the floor goes where
    // the instance now stands.
    if (slot->transform_dirty) crestor::compute_world_matrix(*slot);
    placements.push_back({slot->model.get(), &*slot->model->collision, slot->world_matrix});
  }
  return build_world_floor(plugin.world_floor, placements);
}

namespace {

struct Ray {
  Vec3 origin, direction;
};

// Carries the pixel back through the inverse of projection times view, once on the near plane and
// once on the far one; the ray runs from the first point towards the second.
std::optional<Ray> screen_ray(const crestor::CrPlugin& plugin, float sx, float sy, float width, float height) {
  if (width < 1 || height < 1) return std::nullopt;
  math::Mat4 clip = math::multiply(plugin.projection, crestor::camera_view_matrix(plugin.camera));
  auto inv = math::inverse(clip);
  if (!inv) return std::nullopt;
  // Pixels count down from the top and clip y counts up, hence the flip: in 800 by 600, pixel
  // (200, 150) becomes (-0.5, 0.5).
  float x = 2 * sx / width - 1, y = 1 - 2 * sy / height;
  math::Vec4 near = math::transform(*inv, {x, y, -1, 1});
  math::Vec4 far = math::transform(*inv, {x, y, 1, 1});
  // A w this close to zero has no usable perspective divide.
  if (std::fabs(near[3]) < 1e-8f || std::fabs(far[3]) < 1e-8f) return std::nullopt;
  Vec3 origin = {near[0] / near[3], near[1] / near[3], near[2] / near[3]};
  Vec3 to = {far[0] / far[3], far[1] / far[3], far[2] / far[3]};
  Vec3 dir = math::sub(to, origin);
  float len = math::length(dir);
  if (len > 0) dir = math::scale(dir, 1 / len);
  return Ray{origin, dir};
}

}  // namespace

std::optional<Vec3> eye_ray_floor_hit(crestor::CrPlugin& plugin, float screen_x, float screen_y) {
  auto ray = screen_ray(plugin, screen_x, screen_y, static_cast<float>(plugin.viewport[2]),
                        static_cast<float>(plugin.viewport[3]));
  if (!ray) return std::nullopt;
  return ray_floor_hit(build_floor_triangles(plugin), ray->origin, ray->direction);
}

// Width and height fall back to the viewport separately, each when its render size is not
// positive.
std::optional<Vec3> instance_eye_ray_hit(crestor::CrPlugin& plugin, int64_t index, float screen_x, float screen_y) {
  const auto& r = plugin.renderer;
  float width = static_cast<float>(r.render_width > 0 ? r.render_width : plugin.viewport[2]);
  float height = static_cast<float>(r.render_height > 0 ? r.render_height : plugin.viewport[3]);
  auto ray = screen_ray(plugin, screen_x, screen_y, width, height);
  if (!ray) return std::nullopt;
  const crestor::CrInstance* instance = crestor::instance_at(plugin, index);
  if (!instance) return std::nullopt;
  const CrFloorMesh* floor = instance_floor(*instance);
  if (!floor) return std::nullopt;
  return ray_floor_hit(*floor, ray->origin, ray->direction);
}

}  // namespace scene3d::collision
