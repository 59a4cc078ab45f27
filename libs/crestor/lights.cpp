// Scene-wide lighting of a plugin: the block of 41 light parameters, the
// global ambient colour, the shadow settings and the outline settings.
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

// The shadow depth bias has one slot a script can set.
constexpr int32_t kShadowBiasSlot = 0;

// The two shadow direction setters: normalised and mirrored by the
// operation, the state locked throughout.
vm::HllFunction shadow_dir_setter(const hll::StateHandle& state) {
  return vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 4));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const Vec3 v = TRY(read_vector(args, 1));
    return answer(with_operation(state, [&](hll::HllState& hs) {
      // The plugin number is passed on as unsigned, so -1 arrives as 4294967295; finding the
      // plugin is left to the operation, unlike the setters that use with_plugin.
      return ops::set_shadow_light_dir(hs.crestor_host, static_cast<uint32_t>(plugin), v[0], v[1], v[2]);
    }));
  });
}

}  // namespace

// Two routes lead to the plugin here. with_plugin hands the lambda the plugin itself and gives an
// empty optional when there is none, which value_or turns into the answer; with_operation hands
// over the whole state, for operations that take the plugin's number.
void add_light_bodies(Bodies& bodies, const hll::StateHandle& state) {
  // A negative index ends the call before any lock; the operation answers
  // the default for one past the block.
  bodies["SetLightParam"] = vm::make_hll_function([state](HllContext&,
                                                          std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const float value = TRY(arg::to_float(args[2]));
    // All three arguments are converted first, so a value that is not a float fails the call even
    // when the index is negative. This test must come before the cast below: -1 widened to
    // uint64_t would be 18446744073709551615.
    if (index < 0) return answer(false);
    return answer(with_operation(state, [&](hll::HllState& hs) {
      return ops::set_light_param(hs.crestor_host, static_cast<uint32_t>(plugin), static_cast<uint64_t>(index), value);
    }));
  });
  bodies["GetLightParam"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        // A refused index answers 0.0, which a script cannot tell from a parameter whose value is
        // 0.
        if (index < 0) return answer(0.0f);
        return answer(with_operation(state, [&](hll::HllState& hs) {
          return ops::light_param(hs.crestor_host, static_cast<uint32_t>(plugin), static_cast<uint64_t>(index));
        }));
      });
  bodies["ResetLightParam"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 1));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        return answer(with_plugin(state, plugin, [](Plugin& p) {
                        ops::reset_light_params(p);
                        return true;
                      }).value_or(false));
      });

  bodies["SetGlobalAmbient"] = vector_setter(state, &Plugin::global_ambient);
  // The last argument is true here and for the outline colour, while the fog colours pass false; a
  // table shared by both groups would have to carry that flag for each row.
  bodies["GetGlobalAmbient"] = vector_getter("GetGlobalAmbient", state, &Plugin::global_ambient, true);
  bodies["SetEdgeColor"] = vector_setter(state, &Plugin::edge_color);
  bodies["GetEdgeColor"] = vector_getter("GetEdgeColor", state, &Plugin::edge_color, true);
  bodies["SetEdgeLength"] = float_setter(state, &Plugin::edge_length);
  bodies["GetEdgeLength"] = float_getter(state, &Plugin::edge_length);
  bodies["SetEdgeReductionRate"] = float_setter(state, &Plugin::edge_reduction_rate);
  bodies["GetEdgeReductionRate"] = float_getter(state, &Plugin::edge_reduction_rate);

  bodies["SetShadowMapLightDir"] = shadow_dir_setter(state);
  // Both names run the same operation, so whichever is called last decides the direction. Only
  // this one has a getter of the matching name below.
  bodies["SetShadowLightVector"] = shadow_dir_setter(state);
  bodies["GetShadowLightVector"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need_named(args, 4, "GetShadowLightVector"));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const std::optional<Vec3> v = with_operation(state, [&](hll::HllState& hs) {
          return ops::shadow_light_vector(hs.crestor_host, static_cast<uint32_t>(plugin));
        });
        // Without a vector the three output arguments keep their values and the answer is false.
        // GetLSLightDir returns nothing in the same case, so only here can a script see the
        // failure.
        if (!v) return answer(false);
        TRY(write_floats(args, 1, *v));
        return answer(true);
      });

  // The map type is read and dropped: there is one kind of shadow map.
  bodies["SetShadowMapType"] = vm::make_hll_function([](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    // Converted for the check alone: an argument that is not an integer still fails the call. The
    // plugin is not looked up, so two integers are enough for true.
    TRY(arg::to_int(args[0]));
    TRY(arg::to_int(args[1]));
    return answer(true);
  });
  bodies["SetShadowMapResolutionLevel"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t level = TRY(arg::to_int(args[1]));
        return answer(with_plugin(state, plugin, [&](Plugin& p) {
                        p.shadow_map_resolution_level = level;
                        return true;
                      }).value_or(false));
      });
  bodies["GetShadowMapResolutionLevel"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 1));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        // A missing plugin reads as level 0, the same answer as a plugin whose level is 0.
        return answer(with_plugin(state, plugin, [](Plugin& p) { return p.shadow_map_resolution_level; }).value_or(0));
      });
  bodies["SetShadowBias"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t slot = TRY(arg::to_int(args[1]));
        const float bias = TRY(arg::to_float(args[2]));
        return answer(with_plugin(state, plugin, [&](Plugin& p) {
                        // Slot 1 with a bias of 0.5 answers false and leaves the stored bias
                        // alone, as does a negative slot. The test runs after the plugin is found,
                        // but a missing plugin gives the same false.
                        if (slot != kShadowBiasSlot) return false;
                        p.shadow_bias = bias;
                        return true;
                      }).value_or(false));
      });
}

}  // namespace libs::crestor
