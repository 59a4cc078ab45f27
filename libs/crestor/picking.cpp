// Detection and picking: the floor's height at a point, a body moved over
// the floor towards a target, and the surface point under a screen position,
// on the plugin's whole floor or on one instance's own.
#include <array>

#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/floor.h"
#include "scene3d/instance_floor.h"
#include "scene3d/operations.h"

namespace libs::crestor {

namespace {

namespace ops = scene3d::crestor;
namespace collision = scene3d::collision;
namespace arg = hll::hll_arg;
using scene3d::math::Vec3;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using Fn = std::function<VmResult<HllRet>(HllContext&, std::span<vm::HllValue>)>;
vm::HllFunction body(Fn fn) { return vm::make_hll_function(std::move(fn)); }

// A point out through the references from argument `first` on.
VmResult<HllRet> answer_point(std::span<vm::HllValue> args, std::size_t first, const std::optional<Vec3>& point) {
  if (!point) return answer(false);
  const std::array<float, 3> out{(*point)[0], (*point)[1], (*point)[2]};
  TRY(write_floats(args, first, out));
  return answer(true);
}

// The eye-ray pick against one instance's floor, in script space; one body
// under two names, whose count message always names the first.
vm::HllFunction intersect_eye_vec(const hll::StateHandle& state) {
  return body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 7, "CalcIntersectEyeVec"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const int32_t sx = TRY(arg::to_int(args[2]));
    const int32_t sy = TRY(arg::to_int(args[3]));
    const std::optional<Vec3> hit = with_operation(state, [&](hll::HllState& hs) {
      return ops::intersect_eye_vec(hs.crestor_host, static_cast<uint32_t>(plugin), index, sx, sy);
    });
    return answer_point(args, 4, hit);
  });
}

}  // namespace

void add_picking_bodies(Bodies& bodies, const hll::StateHandle& state) {
  // The plugin's floor: every placed instance's floor joined in the world.
  bodies["Calc2DDetectionHeight"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 4, "Calc2DDetectionHeight"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const float x = TRY(arg::to_float(args[1]));
    const float z = TRY(arg::to_float(args[2]));
    const auto height = with_plugin(state, plugin, [&](Plugin& p) {
      return collision::floor_height_at(collision::build_floor_triangles(p), x, -z);
    });
    if (!height || !*height) return answer(false);
    TRY(hll::hll_arg::set_ref_float_at(args, 3, **height));
    return answer(true);
  });
  // The heights of y0 and y1 play no part and are not read.
  bodies["Calc2DDetection"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 11, "Calc2DDetection"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const float x0 = TRY(arg::to_float(args[1]));
    const float z0 = TRY(arg::to_float(args[3]));
    const float x1 = TRY(arg::to_float(args[4]));
    const float z1 = TRY(arg::to_float(args[6]));
    const float radius = TRY(arg::to_float(args[7]));
    const auto point = with_plugin(state, plugin, [&](Plugin& p) -> std::optional<Vec3> {
      const collision::CrFloorMesh& floor = collision::build_floor_triangles(p);
      const auto moved = collision::move_on_floor(floor, x0, -z0, x1, -z1, radius);
      if (!moved) return std::nullopt;
      const auto height = collision::floor_height_at(floor, (*moved)[0], (*moved)[1]);
      if (!height) return std::nullopt;
      return Vec3{(*moved)[0], *height, -(*moved)[1]};
    });
    return answer_point(args, 8, point ? *point : std::nullopt);
  });
  // Unlike the instance pick, the hit's z is handed back as the engine keeps it.
  bodies["Calc2DDetectionIntersectEyeVector"] =
      body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need_named(args, 6, "Calc2DDetectionIntersectEyeVector"));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t sx = TRY(arg::to_int(args[1]));
        const int32_t sy = TRY(arg::to_int(args[2]));
        const auto hit = with_plugin(state, plugin, [&](Plugin& p) {
          return collision::eye_ray_floor_hit(p, static_cast<float>(sx), static_cast<float>(sy));
        });
        return answer_point(args, 3, hit ? *hit : std::nullopt);
      });

  // One instance's own floor, as stored: its placement does not apply.
  bodies["CalcInstance2DDetection"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 12, "CalcInstance2DDetection"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const Vec3 from = TRY(read_vector(args, 2));
    const Vec3 to = TRY(read_vector(args, 5));
    const float radius = TRY(arg::to_float(args[11]));
    const auto point = with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
      return collision::instance_move_on_floor(in, from[0], from[2], to[0], to[2], radius);
    });
    return answer_point(args, 8, point ? *point : std::nullopt);
  });
  bodies["CalcInstance2DDetectionHeight"] =
      body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 4));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const float x = TRY(arg::to_float(args[2]));
        const float z = TRY(arg::to_float(args[3]));
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        return collision::instance_floor_height(in, x, z).value_or(0.0f);
                      }).value_or(0.0f));
      });
  // The height of the model's surface seen from above, from a grid made on first use.
  bodies["CalcInstanceHeightDetection"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 4));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const float x = TRY(arg::to_float(args[2]));
    const float z = TRY(arg::to_float(args[3]));
    return answer(with_operation(state, [&](hll::HllState& hs) {
      return ops::instance_height_at(hs.crestor_host, static_cast<uint32_t>(plugin), index, x, z);
    }));
  });
  bodies["CalcIntersectEyeVec"] = intersect_eye_vec(state);
  bodies["CalcPathFinderIntersectEyeVec"] = intersect_eye_vec(state);
}

}  // namespace libs::crestor
