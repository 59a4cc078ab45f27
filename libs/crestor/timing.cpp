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
  bodies["SetInstanceFPS"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const float fps = TRY(arg::to_float(args[2]));
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        in.fps = fps;
                        return true;
                      }).value_or(false));
      });
  bodies["GetInstanceFPS"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        return answer(with_instance(state, plugin, index, [](Plugin&, Instance& in) { return in.fps; }).value_or(0.0f));
      });
  bodies["SetInstanceUseMagSpeed"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const bool on = TRY(arg::to_bool(args[2]));
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        in.use_mag_speed = on;
                        return true;
                      }).value_or(false));
      });
  bodies["IsInstanceUseMagSpeed"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        return answer(with_instance(state, plugin, index, [](Plugin&, Instance& in) {
                        return in.use_mag_speed;
                      }).value_or(false));
      });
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
