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

// Wraps an operation on (plugin, instance) as a script function. An argument that cannot be read
// as an int fails the call, while a plugin that with_plugin cannot give turns into a plain false
// through value_or.
vm::HllFunction track_op(const hll::StateHandle& state, TrackOp op) {
  return vm::make_hll_function([state, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    // The index is widened to int64_t with its sign, so -1 reaches the operation as -1.
    return answer(with_plugin(state, plugin, [&](Plugin& p) { return op(p, index); }).value_or(false));
  });
}

}  // namespace

void add_motion_blend_bodies(Bodies& bodies, const hll::StateHandle& state) {
  // The rate and the flag are plain instance fields, reached by member pointer; swapping and
  // freeing act on the tracks and run as plugin operations.
  bodies["SetInstanceMotionBlendRate"] = instance_float_setter(state, &Instance::motion_blend_rate);
  bodies["SetInstanceMotionBlend"] = instance_flag_setter(state, &Instance::motion_blend);
  bodies["IsInstanceMotionBlend"] = instance_flag_getter(state, &Instance::motion_blend);
  bodies["SwapInstanceMotion"] = track_op(state, &ops::swap_instance_motion);
  bodies["FreeInstanceNextMotion"] = track_op(state, &ops::free_instance_next_motion);
}

}  // namespace libs::crestor
