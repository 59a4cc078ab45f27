// The camera: its place and angles, set in all three variants and read back
// in Orvick's, its three axes, the projection of a point to target pixels,
// and the camera quake flag of a loaded particle effect.
#include <array>

#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/operations.h"

namespace libs::crestor {

namespace {

namespace ops = scene3d::crestor;
namespace arg = hll::hll_arg;
using scene3d::math::Vec3;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using AngleSet = bool (*)(const ops::CrPluginTable&, uint32_t, float);
using AngleGet = std::optional<float> (*)(const ops::CrPluginTable&, uint32_t);
using VectorGet = std::optional<Vec3> (*)(const ops::CrPluginTable&, uint32_t);

// Operation form: one angle in degrees, stored as given.
vm::HllFunction angle_setter(const hll::StateHandle& state, AngleSet op) {
  // The operation is captured as a function pointer, so yaw, pitch and roll share this body and
  // differ in the pointer alone.
  return vm::make_hll_function([state, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const float v = TRY(arg::to_float(args[1]));
    // The lambda hands over the plugin table without locking a plugin, since the operation takes
    // that lock itself. The cast turns a negative number into a large one: -1 arrives as
    // 4294967295, far from the plugin numbers 0 and 1.
    return answer(with_operation(
        state, [&](hll::HllState& hs) { return op(hs.crestor_host, static_cast<uint32_t>(plugin), v); }));
  });
}

// Operation form: one angle out through a by-reference float.
vm::HllFunction angle_getter(std::string_view name, const hll::StateHandle& state, AngleGet op) {
  return vm::make_hll_function([state, name, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 2, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    // The angle is copied out here, so the state lock is already released when the script's
    // argument is written.
    const std::optional<float> v =
        with_operation(state, [&](hll::HllState& hs) { return op(hs.crestor_host, static_cast<uint32_t>(plugin)); });
    // Leaves before the output is touched, so the script's variable keeps its old value when there
    // is no angle.
    if (!v) return answer(false);
    // write_floats takes a span, hence an array of one for a single angle.
    const std::array<float, 1> out{*v};
    TRY(write_floats(args, 1, out));
    return answer(true);
  });
}

// Operation form: a point or axis out through three by-reference floats.
vm::HllFunction vector_getter(std::string_view name, const hll::StateHandle& state, VectorGet op) {
  // The count of 4 covers the plugin number and the outputs at arguments 1 to 3. They are written
  // once the operation has given a vector and the state lock is released.
  return vm::make_hll_function([state, name, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 4, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const std::optional<Vec3> v =
        with_operation(state, [&](hll::HllState& hs) { return op(hs.crestor_host, static_cast<uint32_t>(plugin)); });
    if (!v) return answer(false);
    TRY(write_floats(args, 1, *v));
    return answer(true);
  });
}

}  // namespace

void add_camera_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["SetCameraPos"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 4));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const float x = TRY(arg::to_float(args[1]));
        const float y = TRY(arg::to_float(args[2]));
        const float z = TRY(arg::to_float(args[3]));
        // x, y and z have been converted by now, so a bad z fails the call with the camera unmoved
        // instead of half changed.
        return answer(with_operation(state, [&](hll::HllState& hs) {
          return ops::set_camera_pos(hs.crestor_host, static_cast<uint32_t>(plugin), x, y, z);
        }));
      });
  // The plain name is the yaw, the P form the pitch and the B form the roll; the getters below
  // must keep the same pairing.
  bodies["SetCameraAngle"] = angle_setter(state, &ops::set_camera_yaw);
  bodies["SetCameraAngleP"] = angle_setter(state, &ops::set_camera_pitch);
  bodies["SetCameraAngleB"] = angle_setter(state, &ops::set_camera_roll);
  bodies["GetCameraAngle"] = angle_getter("GetCameraAngle", state, &ops::camera_yaw);
  bodies["GetCameraAngleP"] = angle_getter("GetCameraAngleP", state, &ops::camera_pitch);
  bodies["GetCameraAngleB"] = angle_getter("GetCameraAngleB", state, &ops::camera_roll);
  // Picks the three-parameter vector_getter of this file, which wraps an operation, and not the
  // four-parameter one of call.h, which reads a plugin field. The names given here are literals,
  // so the views the bodies keep stay valid.
  bodies["GetCameraPos"] = vector_getter("GetCameraPos", state, &ops::camera_pos);
  bodies["GetCameraXVector"] = vector_getter("GetCameraXVector", state, &ops::camera_x_vector);
  bodies["GetCameraYVector"] = vector_getter("GetCameraYVector", state, &ops::camera_y_vector);
  bodies["GetCameraZVector"] = vector_getter("GetCameraZVector", state, &ops::camera_z_vector);

  bodies["TransformPosToViewPos"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        // Six arguments: the plugin, the point at 1 to 3, and the two pixel outputs at 4 and 5.
        TRY(need_named(args, 6, "TransformPosToViewPos"));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const float x = TRY(arg::to_float(args[1]));
        const float y = TRY(arg::to_float(args[2]));
        const float z = TRY(arg::to_float(args[3]));
        const auto pixel = with_operation(state, [&](hll::HllState& hs) {
          return ops::transform_pos_to_view_pos(hs.crestor_host, static_cast<uint32_t>(plugin), x, y, z);
        });
        // Without a projected pixel neither output is touched.
        if (!pixel) return answer(false);
        // Written in order, so if argument 5 is of the wrong kind the call fails with argument 4
        // already changed.
        TRY(arg::set_ref_int_at(args, 4, (*pixel)[0]));
        TRY(arg::set_ref_int_at(args, 5, (*pixel)[1]));
        return answer(true);
      });

  // The quake flag lives in a loaded particle effect's state; an instance
  // without one has no flag.
  bodies["GetCameraQuakeEffectFlag"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        // Uses the plain form, as the flag is reached through the instance and not through an
        // operation. False can mean a missing plugin or instance, no particle effect, or a flag
        // that is off. The pointer is tested before it is followed.
        return answer(with_instance(state, plugin, index, [](Plugin&, Instance& in) {
                        return in.particle_state && in.particle_state->camera_quake;
                      }).value_or(false));
      });
  bodies["SetCameraQuakeEffectFlag"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        // Converted before the lookup, so a value of the wrong kind is an error even when the
        // instance is missing.
        const bool flag = TRY(arg::to_bool(args[2]));
        // True means the flag was stored, not that it is on: clearing it on a loaded effect also
        // answers true. An instance without an effect answers false from inside the lambda, a
        // missing one through value_or.
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        if (!in.particle_state) return false;
                        in.particle_state->camera_quake = flag;
                        return true;
                      }).value_or(false));
      });
}

}  // namespace libs::crestor
