// An instance's look: its colours, opacity and grey mix, the draw flags and
// outline flag, the quad's corners and blend code, mesh visibility, and its
// shadow volume's radius and debug sphere.
#include <array>

#include "core/encoding.h"
#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/motion.h"
#include "scene3d/operations.h"
#include "vm/vm.h"

namespace libs::crestor {

namespace {

namespace arg = hll::hll_arg;
namespace ops = scene3d::crestor;
using scene3d::math::Vec3;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using InstanceColour = Vec3 Instance::*;

// The quad of a frame animation is blended normally (0) or added (1).
constexpr uint32_t kDrawTypes = 2;

// The returned function keeps the name as a string_view, which does not own its text, so callers
// must pass a string that outlives the function. The literals given in add_look_bodies last for
// the whole program. The same holds for scalar_output and corner_setter.
vm::HllFunction colour_setter(const hll::StateHandle& state, std::string_view name, InstanceColour field) {
  return vm::make_hll_function([state, name, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    // The colour starts at argument 2, after the plugin and instance numbers. It is read whole
    // before the instance is looked up, so a bad component cannot leave a half-written colour.
    const Vec3 v = TRY(read_vector(args, 2));
    return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                    in.*field = v;
                    return true;
                  }).value_or(false));
  });
}

// A scalar out through a by-reference float, written after success.
vm::HllFunction scalar_output(const hll::StateHandle& state, std::string_view name, InstanceScalar field) {
  return vm::make_hll_function([state, name, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 3, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    // The value is copied out of the record, so the script's variable is written only after
    // with_instance has returned.
    const std::optional<float> v =
        with_instance(state, plugin, index, [&](Plugin&, Instance& in) { return in.*field; });
    if (!v) return answer(false);
    // write_floats takes a run of floats, so the single value is wrapped in an array of one.
    const std::array<float, 1> out{*v};
    TRY(write_floats(args, 2, out));
    return answer(true);
  });
}

// The script numbers a quad's corners differently from the record.
constexpr std::array<std::size_t, 4> kCornerSlot{0, 2, 1, 3};

// A quad corner setter of N floats: a negative corner answers at once; a
// corner past 3 or an instance other than a frame animation answers false.
template <std::size_t N, typename Store>
vm::HllFunction corner_setter(const hll::StateHandle& state, std::string_view name, Store store) {
  return vm::make_hll_function([state, name, store](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    // N counts the floats that follow the plugin, instance and corner numbers: a position with N =
    // 3 needs 6 arguments, a UV pair with N = 2 needs 5.
    TRY(need_named(args, N + 3, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const int32_t corner = TRY(arg::to_int(args[2]));
    std::array<float, N> v{};
    // Every float is converted before the record is touched, so a bad one leaves the corner as it
    // was. It also fails the call when the corner is negative, since that test comes afterwards.
    for (std::size_t i = 0; i < N; ++i) v[i] = TRY(arg::to_float(args[3 + i]));
    if (corner < 0) return answer(false);
    return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                    // The size is cast to signed to match the corner. Negative corners were turned
                    // away above, so past this test the corner is 0 to 3 and can index the table.
                    if (corner >= static_cast<int32_t>(kCornerSlot.size()) ||
                        in.type != static_cast<uint32_t>(scene3d::crestor::InstanceType::kImageQuad))
                      return false;
                    // Corner 1 lands in slot 2 and corner 2 in slot 1, while 0 and 3 keep their
                    // places. The store function is given the slot and not the script's number, so
                    // positions and UVs follow the same order.
                    store(in, kCornerSlot[static_cast<std::size_t>(corner)], v);
                    return true;
                  }).value_or(false));
  });
}

}  // namespace

// Fields that need no more than a copy go through the helpers with a member pointer; the others
// get a lambda that checks the value or passes it to an operation. Those lambdas capture the state
// handle by value, so they do not depend on this function's parameter once it returns.
void add_look_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["SetInstanceDiffuse"] = colour_setter(state, "SetInstanceDiffuse", &Instance::diffuse);
  bodies["SetInstanceGlobeDiffuse"] = colour_setter(state, "SetInstanceGlobeDiffuse", &Instance::globe_diffuse);
  bodies["SetInstanceAmbient"] = colour_setter(state, "SetInstanceAmbient", &Instance::ambient);

  bodies["SetInstanceAlpha"] = instance_float_setter(state, &Instance::alpha);
  // Opacity and grey mix come back through a by-reference third argument, and the call's own
  // answer says whether the instance was found. The bone radius getter below is built by a
  // different helper.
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
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const bool on = TRY(arg::to_bool(args[2]));
        // The instance is still looked up, so "off" answers true only for one that exists; "on"
        // answers false either way.
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance&) { return !on; }).value_or(false));
      });
  // The draw type is checked before anything is locked.
  bodies["SetInstanceDrawType"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const int32_t type = TRY(arg::to_int(args[2]));
        // Cast to unsigned, -1 becomes 4294967295, so this one test refuses negative types as well
        // as 2 and above.
        if (static_cast<uint32_t>(type) >= kDrawTypes) return answer(false);
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        in.draw_type = type;
                        return true;
                      }).value_or(false));
      });
  bodies["GetInstanceDrawType"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        // on_instance is given the arguments themselves, so the plugin and instance numbers are
        // not converted here.
        return on_instance(state, args, 0, [](Instance& in) { return in.draw_type; });
      });

  // The 3 is spelled out because N cannot be deduced from the lambda, while the lambda's own type
  // can. The k it receives is a slot in the record's order, already checked to be 0 to 3.
  bodies["SetInstanceVertexPos"] =
      corner_setter<3>(state, "SetInstanceVertexPos", [](Instance& in, std::size_t k, std::array<float, 3> v) {
        in.vertex_pos[k] = {v[0], v[1], v[2]};
      });
  bodies["SetInstanceVertexUV"] = corner_setter<2>(
      state, "SetInstanceVertexUV", [](Instance& in, std::size_t k, std::array<float, 2> v) { in.vertex_uv[k] = v; });

  // Mesh visibility lives in the shared model: every instance of the same
  // model shows the change.
  bodies["SetInstanceMeshShow"] =
      vm::make_hll_function([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 4));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const core::VexlonString name_arg = TRY(arg::string_at(args, 2));
        // The name is decoded from the game's encoding before the instance is looked up. The
        // lambda below borrows it by reference, which holds because with_instance runs it before
        // returning.
        const std::string name = core::encoding::decode(name_arg.bytes(), ctx.vm.options.encoding());
        const bool show = TRY(arg::to_bool(args[3]));
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        return ops::set_instance_mesh_show(in, name, show);
                      }).value_or(false));
      });

  // The outline flag, reached only with the kind that matches the plugin's
  // variant; the state stays locked for the whole call.
  bodies["SetInstanceDrawParam"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 4));
        std::array<int32_t, 4> v{};
        // The four integers are the plugin, the instance, the kind and the flag's value, in that
        // order. They are converted before with_operation is entered, whereas the getter converts
        // its arguments inside it.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = TRY(arg::to_int(args[i]));
        return answer(with_operation(state, [&](hll::HllState& hs) {
          return ops::set_instance_draw_param(hs.crestor_host, static_cast<uint32_t>(v[0]), v[1], v[2], v[3]);
        }));
      });
  bodies["GetInstanceDrawParam"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need_named(args, 4, "GetInstanceDrawParam"));
        // Two layers come back. TRY unwraps the outer result and ends the call if an argument did
        // not convert; the optional inside is empty when the operation has no flag to give. The
        // lambda's return type is written out because it returns errors as well as a flag.
        const std::optional<bool> on =
            TRY(with_operation(state, [&](hll::HllState& hs) -> VmResult<std::optional<bool>> {
              const int32_t plugin = TRY(arg::to_int(args[0]));
              const int32_t index = TRY(arg::to_int(args[1]));
              const int32_t kind = TRY(arg::to_int(args[2]));
              return ops::instance_draw_param(hs.crestor_host, static_cast<uint32_t>(plugin), index, kind);
            }));
        // This tests the optional and not the flag: a flag that is off is still a value and goes
        // on to write 0, and only an empty optional answers false.
        if (!on) return answer(false);
        TRY(arg::set_ref_int_at(args, 3, *on ? 1 : 0));
        return answer(true);
      });

  // The shadow volume's debug sphere: made on the first switch-on, kept
  // when switched off.
  bodies["SetInstanceDebugDrawShadowVolume"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const bool on = TRY(arg::to_bool(args[2]));
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        // The operation's own answer is passed on, so a false may come from the
                        // instance lookup or from the operation.
                        return scene3d::crestor::set_debug_shadow_volume(in, on ? 1 : 0);
                      }).value_or(false));
      });
  bodies["GetInstanceDebugDrawShadowVolume"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        return on_instance(state, args, false,
                           [](Instance& in) { return in.shadow_volume_debug && in.shadow_volume_debug->draw; });
      });
}

}  // namespace libs::crestor
