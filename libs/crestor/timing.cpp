// Instance timing and light: frames per second, whether the plugin's speed
// factor applies, the factor itself, and the copies of the light parameter
// block between a plugin and a light-holder instance.
#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/operations.h"

namespace libs::crestor {

namespace {

namespace ops = scene3d::crestor;
namespace arg = hll::hll_arg;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using LightCopy = bool (*)(const ops::CrPluginTable&, uint32_t, int64_t);

// Operation form: the state stays locked while the block is copied.
vm::HllFunction light_copy(const hll::StateHandle& state, LightCopy op) {
  return vm::make_hll_function([state, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    return answer(with_operation(
        state, [&](hll::HllState& hs) { return op(hs.crestor_host, static_cast<uint32_t>(plugin), index); }));
  });
}

}  // namespace

void add_timing_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["SetInstanceFPS"] = instance_float_setter(state, &Instance::fps);
  bodies["GetInstanceFPS"] = instance_float_getter(state, &Instance::fps);
  bodies["SetInstanceUseMagSpeed"] = instance_flag_setter(state, &Instance::use_mag_speed);
  bodies["IsInstanceUseMagSpeed"] = instance_flag_getter(state, &Instance::use_mag_speed);
  // Both plugins take the factor, one after the other, under the state lock.
  bodies["SetMagSpeed"] = vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 1));
    const int32_t speed = TRY(arg::to_int(args[0]));
    with_operation(state, [&](hll::HllState& hs) { ops::set_mag_speed(hs.crestor_host, speed); });
    return vm::ret::Void{};
  });
  bodies["LoadInstanceLightParam"] = light_copy(state, &ops::load_instance_light_params);
  bodies["StoreInstanceLightParam"] = light_copy(state, &ops::store_instance_light_params);
}

}  // namespace libs::crestor
