// An instance's look: its colours, opacity and grey mix, the draw flags, the
// quad blend code and the radius added to its shadow volume.
#include <array>

#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"

namespace libs::crestor {

namespace {

namespace arg = hll::hll_arg;
using scene3d::math::Vec3;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using InstanceColour = Vec3 Instance::*;

// The quad of a frame animation is blended normally (0) or added (1).
constexpr uint32_t kDrawTypes = 2;

vm::HllFunction colour_setter(const hll::StateHandle& state, std::string_view name, InstanceColour field) {
  return vm::make_hll_function([state, name, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, name));
    const Vec3 v = TRY(read_vector(args, 2));
    return on_instance(state, args, false, [&](Instance& in) {
      in.*field = v;
      return true;
    });
  });
}

// A scalar out through a by-reference float, written after success.
vm::HllFunction scalar_output(const hll::StateHandle& state, std::string_view name, InstanceScalar field) {
  return vm::make_hll_function([state, name, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 3, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const std::optional<float> v =
        with_instance(state, plugin, index, [&](Plugin&, Instance& in) { return in.*field; });
    if (!v) return answer(false);
    const std::array<float, 1> out{*v};
    TRY(write_floats(args, 2, out));
    return answer(true);
  });
}

}  // namespace

void add_look_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["SetInstanceDiffuse"] = colour_setter(state, "SetInstanceDiffuse", &Instance::diffuse);
  bodies["SetInstanceGlobeDiffuse"] = colour_setter(state, "SetInstanceGlobeDiffuse", &Instance::globe_diffuse);
  bodies["SetInstanceAmbient"] = colour_setter(state, "SetInstanceAmbient", &Instance::ambient);

  bodies["SetInstanceAlpha"] = instance_float_setter(state, &Instance::alpha);
  bodies["GetInstanceAlpha"] = scalar_output(state, "GetInstanceAlpha", &Instance::alpha);
  bodies["SetInstanceGrayscaleRate"] = instance_float_setter(state, &Instance::grayscale_rate);
  bodies["GetInstanceGrayscaleRate"] = scalar_output(state, "GetInstanceGrayscaleRate", &Instance::grayscale_rate);
  bodies["SetInstanceShadowVolumeBoneRadius"] = instance_float_setter(state, &Instance::shadow_volume_bone_radius);
  bodies["GetInstanceShadowVolumeBoneRadius"] = instance_float_getter(state, &Instance::shadow_volume_bone_radius);

  struct FlagRow {
    const char* setter;
    const char* getter;
    InstanceFlag field;
  };
  const FlagRow flags[] = {
      {"SetInstanceDraw", "GetInstanceDraw", &Instance::draw},
      {"SetInstanceDrawShadow", "GetInstanceDrawShadow", &Instance::draw_shadow},
      {"SetInstanceDrawMakeShadow", "GetInstanceDrawMakeShadow", &Instance::draw_make_shadow},
      {"SetInstanceDrawBump", "GetInstanceDrawBump", &Instance::draw_bump},
  };
  for (const FlagRow& r : flags) {
    bodies[r.setter] = instance_flag_setter(state, r.field);
    bodies[r.getter] = instance_flag_getter(state, r.field);
  }

  // There are no back shadows: only "off" is accepted, and nothing is stored.
  bodies["SetInstanceDrawBackShadow"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const bool on = TRY(arg::to_bool(args[2]));
        return on_instance(state, args, false, [&](Instance&) { return !on; });
      });
  // The draw type is checked before anything is locked.
  bodies["SetInstanceDrawType"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const int32_t type = TRY(arg::to_int(args[2]));
        if (static_cast<uint32_t>(type) >= kDrawTypes) return answer(false);
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        in.draw_type = type;
                        return true;
                      }).value_or(false));
      });
  bodies["GetInstanceDrawType"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        return on_instance(state, args, 0, [](Instance& in) { return in.draw_type; });
      });
}

}  // namespace libs::crestor
