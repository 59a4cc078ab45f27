// The two motion tracks of an instance as a pair: blending between them,
// exchanging them and freeing the next one.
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

using TrackOp = bool (*)(ops::CrPlugin&, int64_t);

vm::HllFunction track_op(const hll::StateHandle& state, TrackOp op) {
  return vm::make_hll_function([state, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    return answer(with_plugin(state, plugin, [&](Plugin& p) { return op(p, index); }).value_or(false));
  });
}

}  // namespace

void add_motion_blend_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["SetInstanceMotionBlendRate"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const float rate = TRY(arg::to_float(args[2]));
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        in.motion_blend_rate = rate;
                        return true;
                      }).value_or(false));
      });
  bodies["SetInstanceMotionBlend"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const bool on = TRY(arg::to_bool(args[2]));
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        in.motion_blend = on;
                        return true;
                      }).value_or(false));
      });
  bodies["IsInstanceMotionBlend"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        return answer(
            with_instance(state, plugin, index, [](Plugin&, Instance& in) { return in.motion_blend; }).value_or(false));
      });
  bodies["SwapInstanceMotion"] = track_op(state, &ops::swap_instance_motion);
  bodies["FreeInstanceNextMotion"] = track_op(state, &ops::free_instance_next_motion);
}

}  // namespace libs::crestor
