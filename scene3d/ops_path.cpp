// Path, height and picking operations.
#include "scene3d/camera.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/floor.h"
#include "scene3d/gl_programs.h"
#include "scene3d/instance_floor.h"
#include "scene3d/operations.h"
#include "scene3d/ops_common.h"

namespace scene3d::crestor {

using ops::with_instance;
using ops::with_plugin;

namespace {

// Built anew on each call, so a path search works with the camera as it stands at that moment.
math::Mat4 clip_matrix(const CrPlugin& p) { return math::multiply(p.projection, camera_view_matrix(p.camera)); }

// Turns stored z back into script z. The three lists grow together, so one index addresses one
// point across all of them.
void append(PointList& out, const math::Vec3& v) {
  out.x.push_back(v[0]);
  out.y.push_back(v[1]);
  out.z.push_back(-v[2]);
}

}  // namespace

bool find_path(const CrPluginTable& table, uint32_t number, float sx, float sy, float sz, float gx, float gy,
               float gz) {
  return with_plugin(table, number, false, [&](CrPlugin& p) {
    const math::Mat4 clip = clip_matrix(p);
    // The floor has to be built before the search, which runs on the world floor held by the
    // plugin and leaves the path there for path_line.
    collision::build_floor_triangles(p);
    return collision::find_path(p.world_floor.floor, {sx, sy, -sz}, {gx, gy, -gz}, clip);
  });
}

// An empty optional means no plugin or no floor triangles, while an empty list means that there is
// a floor but no points to report.
std::optional<PointList> path_line(const CrPluginTable& table, uint32_t number, bool straighten) {
  return with_plugin(table, number, std::optional<PointList>{}, [&](CrPlugin& p) -> std::optional<PointList> {
    collision::build_floor_triangles(p);
    auto& floor = p.world_floor.floor;
    if (floor.triangles.empty()) return std::nullopt;
    PointList out;
    if (!straighten) {
      for (const auto& v : floor.path) append(out, v);
      return out;
    }
    // The result is read back from floor.path, so it is the stored path that gets reworked here,
    // not a private copy.
    collision::optimize_path(floor);
    // The loop starts at 1, so the starting point is not reported. Points that differ from the one
    // before only in height are dropped too: (0,0,0), (0,5,0), (2,5,0) yields just (2,5,0).
    for (std::size_t i = 1; i < floor.path.size(); ++i) {
      const auto& a = floor.path[i - 1];
      const auto& b = floor.path[i];
      if (b[0] != a[0] || b[2] != a[2]) append(out, b);
    }
    return out;
  });
}

// Searches the instance's own floor, apart from the world floor, so its path is read through
// instance_path_line and not path_line. An instance that yields no floor answers false.
bool find_instance_path(const CrPluginTable& table, uint32_t number, int64_t index, float sx, float sy, float sz,
                        float gx, float gy, float gz) {
  return with_instance(table, number, index, false, [&](CrPlugin& p, CrInstance& in) {
    const math::Mat4 clip = clip_matrix(p);
    collision::CrFloorMesh* floor = collision::ensure_instance_floor(in);
    if (!floor) return false;
    return collision::find_path(*floor, {sx, sy, -sz}, {gx, gy, -gz}, clip);
  });
}

// Returns the stored points as they are, the first included, with no straightening.
std::optional<PointList> instance_path_line(const CrPluginTable& table, uint32_t number, int64_t index) {
  return with_instance(table, number, index, std::optional<PointList>{},
                       [&](CrPlugin&, CrInstance& in) -> std::optional<PointList> {
                         const collision::CrFloorMesh* floor = collision::instance_floor(in);
                         if (!floor) return std::nullopt;
                         PointList out;
                         for (const auto& v : floor->path) append(out, v);
                         return out;
                       });
}

// A missing instance answers 0, which is also a possible height, so callers that care have to
// check the instance separately.
float instance_height_at(const CrPluginTable& table, uint32_t number, int64_t index, float x, float z) {
  // Script z runs the other way from stored z.
  return with_instance(table, number, index, 0.0f,
                       [&](CrPlugin& p, CrInstance& in) {
                         // Without GL state the last argument is null, and the height has to be
                         // found without the shadow program.
                         return renderer::instance_height(in, x, -z, p.renderer.gl ? &p.renderer.gl->shadow : nullptr);
                       });
}

// The hit arrives in stored coordinates and is converted for the script; a ray that hits nothing
// gives an empty result.
std::optional<math::Vec3> intersect_eye_vec(const CrPluginTable& table, uint32_t number, int64_t index, int32_t pixel_x,
                                            int32_t pixel_y) {
  return with_plugin(table, number, std::optional<math::Vec3>{}, [&](CrPlugin& p) -> std::optional<math::Vec3> {
    auto hit = collision::instance_eye_ray_hit(p, index, static_cast<float>(pixel_x), static_cast<float>(pixel_y));
    if (!hit) return std::nullopt;
    return ops::to_script(*hit);
  });
}

}  // namespace scene3d::crestor
